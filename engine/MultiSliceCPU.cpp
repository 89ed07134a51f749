// The CPU multislice pass of the engine object: per-pass choice of grating variants, the slice
// loop on a slot's FFT core, the host readouts at the detection planes and their detector
// integrals. The pass works only in memory made by InitCore: no allocation, no lock of its own,
// no output (the shared random source serialises its draws itself).
#include "engine/GridMath.h"
#include "engine/FloatSum.h"
#include "engine/MultiSlice.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using gridmath::Points;
using gridmath::SatMul;

void AddScaled(float* plane, const float* v, float w, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        plane[i] += w * v[i];
}

void AddScaled(fcmplx* plane, const fcmplx* v, float w, uint64_t n)
{
    float* p = reinterpret_cast<float*>(plane);
    const float* q = reinterpret_cast<const float*>(v);
    for (uint64_t i = 0; i < 2 * n; ++i)
        p[i] += w * q[i];
}

} // namespace

int QMultiSlice::AllocVariantState(VariantState& state, int slots)
{
    ReleaseVariantState(state);
    const uint64_t S = (uint64_t)std::max(slots, 0);
    const int nobj = std::max(m_nObjSlices, 0), nslc = std::max(m_nSlices, 0);
    const int nvar = std::max(m_nMaxVariants, 1);
    const char* op = "InitCore";
    if (AllocMem_h(state.table, SatMul(SatMul(S, (uint64_t)nobj), sizeof(int)), op, "slice variant table", false) ||
        AllocMem_h(state.pool, SatMul(SatMul(S, (uint64_t)nslc), SatMul((uint64_t)nvar, sizeof(int))), op,
                   "slice variant pools", false) ||
        AllocMem_h(state.left, SatMul(SatMul(S, (uint64_t)nslc), sizeof(int)), op, "slice variant counts", false) ||
        AllocMem_h(state.last, SatMul(SatMul(S, (uint64_t)nslc), sizeof(int)), op, "slice variant last draws", false))
        return 1;
    state.nobj = nobj;
    state.nslc = nslc;
    state.nvar = nvar;
    return 0;
}

void QMultiSlice::ReleaseVariantState(VariantState& state)
{
    FreeMem_h(state.table);
    FreeMem_h(state.pool);
    FreeMem_h(state.left);
    FreeMem_h(state.last);
    state.nobj = 0;
    state.nslc = 0;
    state.nvar = 0;
}

int* QMultiSlice::ChoosePassVariants(VariantState& state, int slot)
{
    const int nobj = m_nObjSlices;
    if (nobj <= 0 || state.table == nullptr || nobj > state.nobj || m_nSlices > state.nslc ||
        m_nMaxVariants > state.nvar || m_pVariants == nullptr || m_pObjSliceID == nullptr)
        return nullptr;
    const uint64_t s = (uint64_t)slot;
    int* table = state.table + s * (uint64_t)state.nobj;
    ChooseVariants(table, state.pool + s * (uint64_t)state.nslc * (uint64_t)state.nvar,
                   state.left + s * (uint64_t)state.nslc, state.last + s * (uint64_t)state.nslc, state.nvar);
    return table;
}

int QMultiSlice::AllocPassBuffers_h(int slots)
{
    ReleasePassBuffers_h();
    const uint64_t S = (uint64_t)std::max(slots, 0);
    const uint64_t nxy = Points(m_nX, m_nY);
    const char* op = "InitCore";
    if (AllocMem_h(m_pPassPow, SatMul(SatMul(S, nxy), sizeof(float)), op, "readout intensity", false) ||
        AllocMem_h(m_pPassWave, SatMul(SatMul(S, nxy), sizeof(fcmplx)), op, "readout wave function", false))
        return 1;
    return AllocVariantState(m_VarCPU, slots);
}

void QMultiSlice::ReleasePassBuffers_h()
{
    FreeMem_h(m_pPassPow);
    FreeMem_h(m_pPassWave);
    ReleaseVariantState(m_VarCPU);
}

int QMultiSlice::DrawBelow(int n)
{
    const double u = (double)m_pRng->UniformInt();
    return (int)((int64_t)(u * QRng::kIntToUnit * (double)n) % (int64_t)n);
}

int QMultiSlice::ChooseVariants(int* table, int* pool, int* left, int* last, int poolStride)
{
    std::fill(left, left + m_nSlices, 0);
    std::fill(last, last + m_nSlices, -1);
    for (int j = 0; j < m_nObjSlices; ++j) {
        const int d = m_pObjSliceID[j];
        const int n = (d >= 0 && d < m_nSlices) ? std::min(m_pVariants[d], poolStride) : 0;
        if (n <= 1) {
            table[j] = 0;
            continue;
        }
        int* p = pool + (uint64_t)d * (uint64_t)poolStride;
        if (left[d] < 1) {
            for (int k = 0; k < n; ++k)
                p[k] = k;
            left[d] = n;
        }
        const int k0 = DrawBelow(n);
        int k = k0;
        while (p[k] < 0 || p[k] == last[d]) {
            k = (k + 1) % n;
            if (k == k0)
                break;
        }
        int v;
        if (p[k] < 0) {
            v = DrawBelow(n);
            left[d] = 0;
        } else {
            v = p[k];
            p[k] = -1;
            --left[d];
        }
        table[j] = v;
        last[d] = v;
    }
    return 0;
}

int QMultiSlice::ChooseSliceVariants(int* table)
{
    if (table == nullptr)
        return 1;
    if (m_pVariants == nullptr || m_pObjSliceID == nullptr || m_nSlices <= 0 || m_nObjSlices <= 0)
        return 2;
    const int stride = std::max(m_nMaxVariants, 1);
    // Outside the pass: the state may live on the heap here.
    std::vector<int> pool((size_t)m_nSlices * (size_t)stride), left((size_t)m_nSlices), last((size_t)m_nSlices);
    return ChooseVariants(table, pool.data(), left.data(), last.data(), stride);
}

int QMultiSlice::PositionVariant(int position, const int* table, int& slice)
{
    slice = -1;
    if (m_pObjSliceID == nullptr || position < 0 || position >= m_nObjSlices)
        return -1;
    slice = m_pObjSliceID[position];
    const int n = GetNumVariants(slice);
    if (n <= 0)
        return -1;
    const int v = table != nullptr ? table[position] : DrawBelow(n);
    return (v >= 0 && v < n) ? v : -1;
}

const fcmplx* QMultiSlice::GetPhaseGrating_h(int position, const int* table)
{
    int d = -1;
    if (m_pObjSliceID == nullptr || position < 0 || position >= m_nObjSlices ||
        GetPhaseGratingAddress(m_pObjSliceID[position]) == nullptr)
        return nullptr;
    const int v = PositionVariant(position, table, d);
    if (v < 0)
        return nullptr;
    return GetPhaseGratingAddress(d) + (uint64_t)v * (uint64_t)m_nPX * (uint64_t)m_nPY;
}

const fcmplx* QMultiSlice::GetPropagator_h(int position) const
{
    if (m_pObjSliceID == nullptr || position < 0 || position >= m_nObjSlices || Points(m_nX, m_nY) < 1)
        return nullptr;
    const int index = GetPropagatorIndex(m_pObjSliceID[position]);
    return index >= 0 ? GetPropagatorAddress(index) : nullptr;
}

float QMultiSlice::DotProduct_h(const float* a, const float* b, uint64_t n)
{
    if (n == 0 || a == nullptr || b == nullptr)
        return 0.f;
    // Term i is the product pair (2i, 2i+1), the last one single for odd n.
    auto term = [a, b, n](uint64_t i) {
        const uint64_t k = 2 * i;
        return k + 1 < n ? a[k] * b[k] + a[k + 1] * b[k + 1] : a[k] * b[k];
    };
    return floatsum::Pairwise(term, 0, (n + 1) / 2);
}

float QMultiSlice::MaskedDotProduct_h(const int* mask, const float* a, const float* b, uint64_t n)
{
    if (n == 0 || mask == nullptr || a == nullptr || b == nullptr)
        return 0.f;
    auto term = [mask, a, b, n](uint64_t i) {
        const uint64_t k = 2 * i;
        const int m0 = mask[k];
        if (k + 1 >= n)
            return a[m0] * b[m0];
        const int m1 = mask[k + 1];
        return a[m0] * b[m0] + a[m1] * b[m1];
    };
    return floatsum::Pairwise(term, 0, (n + 1) / 2);
}

int QMultiSlice::ReadoutPlane_h(int position, int slot) const
{
    if (m_nPlanes <= 0 || m_pCoresCPU == nullptr || Points(m_nX, m_nY) == 0 || !ValidCPUSlot(slot) ||
        slot >= m_nMaxCPUSlots)
        return -1;
    return GetDetectionPlane(position);
}

template <class T>
void QMultiSlice::AddToPlanes_h(int plainFlag, int averagedFlag, int slot, int plane, const T* values, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    for (int f : {plainFlag, averagedFlag})
        if (m_nDetFlags & f)
            if (T* out = static_cast<T*>(GetReadout_h(f, slot, plane)))
                AddScaled(out, values, weight, nxy);
}

int QMultiSlice::ReadoutDifDet_h(int position, int slot, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    const int plane = ReadoutPlane_h(position, slot);
    if (plane < 0)
        return 0;
    const int flags = m_nDetFlags;
    const bool integrate = m_nDet > 0 && (flags & DetIntegrated) && m_h_det_int != nullptr && m_pDetFunc != nullptr;
    float* pow = nullptr;
    if (integrate || (flags & (DetDiffraction | DetDiffractionAvg))) {
        if (m_pPassPow == nullptr)
            return 1;
        pow = m_pPassPow + (uint64_t)slot * nxy;
        if (m_nDescan != 0) {
            if (DescanDifN(CodeCPU, m_pDescanX[slot], m_pDescanY[slot], pow, slot) > 0)
                return 2;
        } else if (m_pCoresCPU[slot].GetDataPow(pow) != 0)
            return 2;
    }
    fcmplx* wave = nullptr;
    if (flags & (DetWaveFourier | DetWaveFourierAvg)) {
        if (m_pPassWave == nullptr)
            return 3;
        wave = m_pPassWave + (uint64_t)slot * nxy;
        if (m_nDescan != 0) {
            if (DescanDifWavN_h(m_pDescanX[slot], m_pDescanY[slot], wave, slot) > 0)
                return 4;
        } else if (m_pCoresCPU[slot].GetDataC(wave) != 0)
            return 5;
    }
    if (integrate) {
        float* channels = static_cast<float*>(GetReadout_h(DetIntegrated, slot, plane));
        for (int i = 0; i < m_nDet; ++i) {
            const float* f = m_pDetFunc[i];
            if (f == nullptr)
                continue; // not registered: reads nothing
            const int length = GetDetectorMaskLength(i);
            const int* mask = m_pDetMask != nullptr ? m_pDetMask[i] : nullptr;
            const float v = (mask != nullptr && length > 0) ? MaskedDotProduct_h(mask, pow, f, (uint64_t)length)
                                                            : DotProduct_h(pow, f, nxy);
            channels[i] += v * weight;
        }
    }
    AddToPlanes_h(DetDiffraction, DetDiffractionAvg, slot, plane, pow, weight);
    AddToPlanes_h(DetWaveFourier, DetWaveFourierAvg, slot, plane, wave, weight);
    return 0;
}

int QMultiSlice::ReadoutImgDet_h(int position, int slot, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    const int plane = ReadoutPlane_h(position, slot);
    if (plane < 0)
        return 0;
    const int flags = m_nDetFlags;
    if (flags & (DetImage | DetImageAvg)) {
        if (m_pPassPow == nullptr)
            return 1;
        float* pow = m_pPassPow + (uint64_t)slot * nxy;
        if (m_pCoresCPU[slot].GetDataPow(pow) != 0)
            return 1;
        AddToPlanes_h(DetImage, DetImageAvg, slot, plane, pow, weight);
    }
    if (flags & (DetWaveReal | DetWaveRealAvg)) {
        if (m_pPassWave == nullptr)
            return 2;
        fcmplx* wave = m_pPassWave + (uint64_t)slot * nxy;
        if (m_pCoresCPU[slot].GetDataC(wave) != 0)
            return 2;
        AddToPlanes_h(DetWaveReal, DetWaveRealAvg, slot, plane, wave, weight);
    }
    return 0;
}

int QMultiSlice::CPUMultislice(int accumulate, float weight, int slot)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (!ValidCPUSlot(slot) || m_pWave == nullptr || nxy < 1)
        return 1;
    // Readout buffers are sized by the last detector set-up, which may grant fewer slots.
    if (m_nDetFlags != 0 && slot >= m_nMaxCPUSlots)
        return 1;
    if (accumulate == 0)
        ClearDetMem_h(slot);
    QFFTMKLcore& core = m_pCoresCPU[slot];
    if (core.SetDataC(m_pWave + (uint64_t)slot * nxy) != 0)
        return 3;

    const int nobj = m_nObjSlices;
    int* table = ChoosePassVariants(m_VarCPU, slot);

    std::optional<QPlasmonMC> plasmon;
    if (m_nPlasmonMC == 1) {
        plasmon.emplace(m_PlasmonMC);
        plasmon->SetRng(m_pRng);
        plasmon->Init();
    }

    const int flags = m_nDetFlags;
    const bool fourierOut = (flags & 0x155) != 0;
    const bool realOut = (flags & 0xaa) != 0;
    const bool fullGrating = PhaseGratingCoversGrid();
    // With slice passes a slice is one row pass (inverse rows, grating, forward rows) and one column pass
    // (forward columns, propagator, and the next slice's inverse columns), two passes over the wave
    // instead of six. `mixed`: the inverse columns of this slice are done already; `rowsDone`: the
    // forward rows of this slice are done, its forward columns still due. Readouts and plasmon shifts
    // need a whole wave and take the separate steps.
    const bool sliced = core.HasSlicePasses();
    bool mixed = false;
    int r = 0;
    for (int j = 0; j < nobj; ++j) {
        const int d = m_pObjSliceID != nullptr ? m_pObjSliceID[j] : -1;
        const bool plane = GetDetectionPlane(j) >= 0;
        if (plane && fourierOut && (r = ReadoutDifDet_h(j, slot, weight)) > 0)
            return 100 + r;
        const fcmplx* grating = GetPhaseGrating_h(j, table);
        bool rowsDone = false;
        if (sliced && !(plane && realOut) && grating != nullptr) {
            if (!mixed && (r = core.ColumnsIFT()) != 0)
                return 200 + r;
            if ((r = core.RowsIFTMultiplyFT(grating, m_nPX, m_nPY)) != 0)
                return 200 + r;
            rowsDone = true;
        } else {
            if ((r = mixed ? core.RowsIFT() : core.IFT()) != 0)
                return 200 + r;
            if (plane && realOut && (r = ReadoutImgDet_h(j, slot, weight)) > 0)
                return 300 + r;
            r = fullGrating ? core.MultiplyC(grating) : core.MultiplySub2dC(grating, m_nPX, m_nPY);
            if (r != 0)
                return 400 + r;
            if ((r = sliced ? core.RowsFT() : core.FT()) != 0)
                return 500 + r;
            rowsDone = sliced;
        }
        mixed = false;
        int dx = 0, dy = 0;
        if (plasmon) {
            const float dz = GetSliceThickness(d);
            if (plasmon->ScatteringMC(dz, m_fSupercellX, m_fSupercellY, dx, dy) <= 0)
                dx = dy = 0;
        }
        const fcmplx* propagator = GetPropagator_h(j);
        if (rowsDone && dx == 0 && dy == 0 && propagator != nullptr) {
            const bool next = j + 1 < nobj && !(fourierOut && GetDetectionPlane(j + 1) >= 0);
            if ((r = core.ColumnsFTMultiply(propagator, next)) != 0)
                return 500 + r;
            mixed = next;
            continue;
        }
        if (rowsDone && (r = core.ColumnsFT()) != 0)
            return 500 + r;
        if ((dx != 0 || dy != 0) && (r = core.CShift2d(dx, dy)) != 0)
            return 500 + r;
        if ((r = core.MultiplyC(propagator)) != 0)
            return 600 + r;
    }

    if (fourierOut && (r = ReadoutDifDet_h(nobj, slot, weight)) > 0)
        return 700 + r;
    if (realOut) {
        if ((r = core.IFT()) != 0)
            return 800 + r;
        if ((r = ReadoutImgDet_h(nobj, slot, weight)) > 0)
            return 900 + r;
    }
    if (flags & (DetImageAvg | DetDiffractionAvg))
        if (float* w = GetAverageWeight_h(false, slot))
            *w += weight;
    if (flags & (DetWaveRealAvg | DetWaveFourierAvg))
        if (float* w = GetAverageWeight_h(true, slot))
            *w += weight;
    return 0;
}
