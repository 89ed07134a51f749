// The stage sequence of a multislice pass, written once for both paths. A path's stages act on one
// slot and read the object plan:
//   Start(accumulate)       0, or the code of a pass that cannot start (1-4)
//   Variants()              the grating variant of each stack position for this pass (null: drawn when used)
//   ReadFourier(j, weight)  read-outs at the detection plane before position j, Fourier space
//   IFT(), FT()             the slot's transforms
//   ReadReal(j, weight)     read-outs at the same plane in real space
//   Transmit(j, variants)   multiply by the phase grating of position j
//   Shift(dx, dy)           cyclic shift in Fourier space (plasmon scattering)
//   Propagate(j)            multiply by the propagator of position j
//   AddWeight(waves, w)     count the pass into the averaged outputs' weight (images and patterns, or waves)
// A path with slice passes (CPU cores where they were timed faster) does a slice as one row pass
// (inverse rows, grating, forward rows) and one column pass (forward columns, propagator, and the next
// slice's inverse columns): two passes over the wave instead of six. Read-outs and plasmon shifts need a
// whole wave and take the separate steps, which finish a half-done transform first.
//   FuseRows(j, variants, r)    true when it took the row pass for IFT, Transmit and FT (r: its code)
//   FuseColumns(j, next, r)     true when it took the column pass for FT's columns and Propagate, with the
//                               next slice's inverse columns when next (r: its code)
//   FinishColumns()             the forward columns still due after a row pass, before Shift or Propagate
// Stage failures return their code plus the stage's offset: 100 Fourier read-out, 200 inverse
// transform, 300 real-space read-out, 400 transmission, 500 transform or shift, 600 propagation,
// 700 to 900 the read-outs after the last slice. Internal to the engine's pass files.
#pragma once

#include "engine/GridMath.h"
#include "engine/MultiSlice.h"

#include <optional>

// What the stages of both paths do alike on their slot: the check for a start wave, the variant
// draw into the slot's table, the plasmon shift on the core.
template <class Slot> struct QMultiSlice::SlotStages {
    QMultiSlice& ms;
    Slot& slot;

    bool Empty() const { return slot.wave == nullptr || gridmath::Points(ms.m_nX, ms.m_nY) < 1; }
    const int* Variants() { return ms.ChoosePassVariants(slot.variants); }
    int Shift(int dx, int dy) { return slot.core.CShift2d(dx, dy); }
    // Without slice passes: the whole transforms only.
    bool FuseRows(int, const int*, int&) { return false; }
    bool FuseColumns(int, bool, int&) { return false; }
    int FinishColumns() { return 0; }
};

template <class Stages> int QMultiSlice::MultislicePass(Stages& path, int accumulate, float weight)
{
    if (const int r = path.Start(accumulate); r != 0)
        return r;
    const int nobj = m_Plan.nobj;
    const int* table = path.Variants();

    std::optional<QPlasmonMC> plasmon;
    if (m_nPlasmonMC == 1) {
        plasmon.emplace(m_PlasmonMC);
        plasmon->SetRng(m_pRng);
        plasmon->Init();
    }

    const int flags = m_nDetFlags;
    const bool fourierOut = (flags & DetFourierSpaceOutputs) != 0;
    const bool realOut = (flags & DetRealSpaceOutputs) != 0;
    int r = 0;
    // The random draws come in one order on both paths: the grating variant, then the plasmon step.
    for (int j = 0; j < nobj; ++j) {
        const bool plane = m_Plan.PlaneAt(j) >= 0;
        if (plane && fourierOut && (r = path.ReadFourier(j, weight)) > 0)
            return 100 + r;
        if (!(plane && realOut) && path.FuseRows(j, table, r)) {
            if (r != 0)
                return 200 + r;
        } else {
            if ((r = path.IFT()) != 0)
                return 200 + r;
            if (plane && realOut && (r = path.ReadReal(j, weight)) > 0)
                return 300 + r;
            if ((r = path.Transmit(j, table)) != 0)
                return 400 + r;
            if ((r = path.FT()) != 0)
                return 500 + r;
        }
        int dx = 0, dy = 0;
        if (plasmon &&
            plasmon->ScatteringMC(GetSliceThickness(m_Plan.SliceAt(j)), m_fSupercellX, m_fSupercellY, dx, dy) <= 0)
            dx = dy = 0;
        // The next slice's inverse columns join this column pass unless a Fourier read-out needs the wave first.
        const bool next = j + 1 < nobj && !(fourierOut && m_Plan.PlaneAt(j + 1) >= 0);
        if (dx == 0 && dy == 0 && path.FuseColumns(j, next, r)) {
            if (r != 0)
                return 500 + r;
            continue;
        }
        if ((r = path.FinishColumns()) != 0)
            return 500 + r;
        // An unshifted wave would pass for a scattered one: a failed shift ends the pass.
        if ((dx != 0 || dy != 0) && (r = path.Shift(dx, dy)) != 0)
            return 500 + r;
        if ((r = path.Propagate(j)) != 0)
            return 600 + r;
    }

    if (fourierOut && (r = path.ReadFourier(nobj, weight)) > 0)
        return 700 + r;
    if (realOut) {
        if ((r = path.IFT()) != 0)
            return 800 + r;
        if ((r = path.ReadReal(nobj, weight)) > 0)
            return 900 + r;
    }
    // The pass counts into the averaged outputs' weights (images and patterns, waves).
    if (flags & (DetImageAvg | DetDiffractionAvg))
        path.AddWeight(false, weight);
    if (flags & (DetWaveRealAvg | DetWaveFourierAvg))
        path.AddWeight(true, weight);
    return 0;
}
