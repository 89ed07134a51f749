// The CPU path of the engine object: per-pass choice of grating variants, the stages of the pass
// on a CpuSlot's FFT core (the pass itself is MultiSlicePass.h), the host readouts at the detection
// planes and their detector integrals. The pass works only in memory made by InitCore: no
// allocation, no lock of its own, no output (the shared random source serialises its draws itself).
#include "engine/GridMath.h"
#include "engine/FloatSum.h"
#include "engine/MultiSlice.h"
#include "engine/MultiSlicePass.h"
#include "engine/gpu/ArrayOpsElem.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using gridmath::Points;
using gridmath::SatMul;

// plane += w * v with the device's element function (64-bit counts: the host grid may exceed 2^32).
void AddScaled(float* plane, const float* v, float w, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        arrayop::FAdd2::apply(0, plane + i, plane + i, v + i, w);
}

// A complex plane adds as its 2n floats.
void AddScaled(fcmplx* plane, const fcmplx* v, float w, uint64_t n)
{
    // Relies on fcmplx being two adjacent floats; because w is real, scaling both parts separately
    // equals scaling the complex value.
    AddScaled(reinterpret_cast<float*>(plane), reinterpret_cast<const float*>(v), w, 2 * n);
}

} // namespace

// Replaces the arrays in variants and returns 1 at the first allocation that fails. Arrays
// obtained before that point stay in the struct for ReleaseVariantTable to free.
int QMultiSlice::AllocVariantTable(VariantTable& variants)
{
    ReleaseVariantTable(variants);
    const int nobj = std::max(m_Plan.nobj, 0), nslc = std::max(m_Plan.nslc, 0);
    const int nvar = std::max(m_Plan.maxVariants, 1);
    const char* op = "InitCore";
    // The pool is one row of nvar ints per slice type, so 3 slice types with up to 4 variants take
    // 12 ints and row 2 starts at entry 8.
    if (AllocMem_h(variants.table, SatMul((uint64_t)nobj, sizeof(int)), op, "slice variant table", false) ||
        AllocMem_h(variants.pool, SatMul((uint64_t)nslc, SatMul((uint64_t)nvar, sizeof(int))), op,
                   "slice variant pools", false) ||
        AllocMem_h(variants.left, SatMul((uint64_t)nslc, sizeof(int)), op, "slice variant counts", false) ||
        AllocMem_h(variants.last, SatMul((uint64_t)nslc, sizeof(int)), op, "slice variant last draws", false))
        return 1;
    // The counts are recorded once all four arrays exist; ChoosePassVariants compares the plan
    // with them before it writes.
    variants.nobj = nobj;
    variants.nslc = nslc;
    variants.nvar = nvar;
    return 0;
}

void QMultiSlice::ReleaseVariantTable(VariantTable& variants)
{
    FreeMem_h(variants.table);
    FreeMem_h(variants.pool);
    FreeMem_h(variants.left);
    FreeMem_h(variants.last);
    // Resetting the whole struct drops the counts together with the pointers, so no size outlives
    // the memory it described.
    variants = VariantTable{};
}

// Fills the preallocated table for one pass and returns it, or returns null when there is nothing
// to choose or the plan does not fit. With a null table PositionVariant draws anew on each call.
int* QMultiSlice::ChoosePassVariants(VariantTable& variants)
{
    const int nobj = m_Plan.nobj;
    // The plan may differ from the one the arrays were sized for. A smaller plan fits, a larger
    // one would be written past their ends.
    if (nobj <= 0 || variants.table == nullptr || nobj > variants.nobj || m_Plan.nslc > variants.nslc ||
        m_Plan.maxVariants > variants.nvar || m_Plan.variants == nullptr || m_Plan.sliceID == nullptr)
        return nullptr;
    // The row stride is the allocated nvar, not the plan's current maxVariants, because the pool
    // was laid out with it.
    ChooseVariants(variants.table, variants.pool, variants.left, variants.last, variants.nvar);
    return variants.table;
}

// Takes one number from the random source and scales it to 0..n-1; n must be positive, since it is
// also the divisor. A unit value of 0.6 with n = 4 gives 2.4, hence 2. The modulo folds a product
// that reaches n back to 0.
int QMultiSlice::DrawBelow(int n)
{
    const double u = (double)m_pRng->UniformInt();
    return (int)((int64_t)(u * QRng::kIntToUnit * (double)n) % (int64_t)n);
}

// Draws without replacement for each slice type: a variant comes back after all others of its
// slice have been used, and not twice in a row across a refill. With n = 3 and variant 1 used, a
// second draw of 1 moves on to 2, then 0 is left, and the next visit refills the row.
int QMultiSlice::ChooseVariants(int* table, int* pool, int* left, int* last, int poolStride)
{
    // A count of 0 makes the first visit to each slice type fill its pool row, so the pool may
    // come in uninitialised. The value -1 equals no variant, so nothing is excluded at first.
    std::fill(left, left + m_Plan.nslc, 0);
    std::fill(last, last + m_Plan.nslc, -1);
    for (int j = 0; j < m_Plan.nobj; ++j) {
        const int d = m_Plan.sliceID[j];
        // An unknown slice type counts as having no variants; the limit to poolStride keeps the
        // entries inside the row.
        const int n = (d >= 0 && d < m_Plan.nslc) ? std::min(m_Plan.variants[d], poolStride) : 0;
        // With at most one variant the choice is fixed, and no random number is consumed.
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
        // Steps from the drawn entry past used ones and past the previous choice, wrapping at n.
        // Coming back to k0 ends the search after one full circle.
        while (p[k] < 0 || p[k] == last[d]) {
            k = (k + 1) % n;
            if (k == k0)
                break;
        }
        int v;
        // If the search ended on a used entry, a plain draw decides, and a count of 0 makes the
        // next visit refill the row.
        if (p[k] < 0) {
            v = DrawBelow(n);
            left[d] = 0;
        } else {
            v = p[k];
            // The entry is marked used and the count lowered together, so the count reaches 0 when
            // all n entries are spent.
            p[k] = -1;
            --left[d];
        }
        table[j] = v;
        last[d] = v;
    }
    return 0;
}

// Fills a caller's table of nobj entries with the same rules as a pass, but on scratch memory of
// its own. It still draws from the shared random source. Returns 1 for a null table and 2 for a
// plan without slices.
int QMultiSlice::ChooseSliceVariants(int* table)
{
    if (table == nullptr)
        return 1;
    if (m_Plan.variants == nullptr || m_Plan.sliceID == nullptr || m_Plan.nslc <= 0 || m_Plan.nobj <= 0)
        return 2;
    const int stride = std::max(m_Plan.maxVariants, 1);
    // Outside the pass: the state may live on the heap here.
    std::vector<int> pool((size_t)m_Plan.nslc * (size_t)stride), left((size_t)m_Plan.nslc), last((size_t)m_Plan.nslc);
    return ChooseVariants(table, pool.data(), left.data(), last.data(), stride);
}

// Returns the variant for a position, or -1, and hands out the slice type through slice, which is
// set even if the variant is then rejected. Without a table two calls for one position may give
// different variants.
int QMultiSlice::PositionVariant(int position, const int* table, int& slice)
{
    slice = -1;
    if (m_Plan.sliceID == nullptr || position < 0 || position >= m_Plan.nobj)
        return -1;
    slice = m_Plan.sliceID[position];
    const int n = GetNumVariants(slice);
    if (n <= 0)
        return -1;
    const int v = table != nullptr ? table[position] : DrawBelow(n);
    // A table entry beyond the variant count is refused here, before it can become an address
    // offset.
    return (v >= 0 && v < n) ? v : -1;
}

const fcmplx* QMultiSlice::GetPhaseGrating_h(int position, const int* table)
{
    int d = -1;
    // The grating address is tested before the variant is chosen, so a position without grating
    // data uses up no random number.
    if (m_Plan.sliceID == nullptr || position < 0 || position >= m_Plan.nobj ||
        GetPhaseGratingAddress(m_Plan.sliceID[position]) == nullptr)
        return nullptr;
    const int v = PositionVariant(position, table, d);
    if (v < 0)
        return nullptr;
    // The variants of a slice lie one after another, px * py values each: with 256 x 256 values,
    // variant 2 starts at element 131072.
    return GetPhaseGratingAddress(d) + (uint64_t)v * (uint64_t)m_Plan.px * (uint64_t)m_Plan.py;
}

// Finds the propagator through the slice type at the position; null means a position outside the
// plan, an empty grid or a slice type with no propagator index.
const fcmplx* QMultiSlice::GetPropagator_h(int position) const
{
    if (m_Plan.sliceID == nullptr || position < 0 || position >= m_Plan.nobj || Points(m_nX, m_nY) < 1)
        return nullptr;
    const int index = GetPropagatorIndex(m_Plan.sliceID[position]);
    return index >= 0 ? GetPropagatorAddress(index) : nullptr;
}

float QMultiSlice::DotProduct_h(const float* a, const float* b, uint64_t n)
{
    if (n == 0 || a == nullptr || b == nullptr)
        return 0.f;
    // Term i is the product pair (2i, 2i+1), the last one single for odd n; the products are the
    // device reductions' terms.
    const arrayop::TDotProduct product{a, b};
    auto term = [product, n](uint64_t i) {
        const uint64_t k = 2 * i;
        return k + 1 < n ? product(k) + product(k + 1) : product(k);
    };
    // Rounding up keeps the single last product: n = 5 gives the three terms (0,1), (2,3) and (4).
    return floatsum::Pairwise(term, 0, (n + 1) / 2);
}

// Here n counts the entries of mask, not pixels; a and b are passed as whole planes.
float QMultiSlice::MaskedDotProduct_h(const int* mask, const float* a, const float* b, uint64_t n)
{
    if (n == 0 || mask == nullptr || a == nullptr || b == nullptr)
        return 0.f;
    const arrayop::maskedTDotProduct product{mask, a, b};
    auto term = [product, n](uint64_t i) {
        const uint64_t k = 2 * i;
        return k + 1 < n ? product(k) + product(k + 1) : product(k);
    };
    return floatsum::Pairwise(term, 0, (n + 1) / 2);
}

// Gives the detection plane of a position, or a negative value when there is nothing to read out.
// The read-outs take that as success, not as an error.
int QMultiSlice::ReadoutPlane_h(int position, int slot) const
{
    if (m_Plan.nplanes <= 0 || Points(m_nX, m_nY) == 0 || !ValidCPUSlot(slot) ||
        slot >= m_nMaxCPUSlots)
        return -1;
    return GetDetectionPlane(position);
}

template <class T>
void QMultiSlice::AddToPlanes_h(int plainFlag, int averagedFlag, int slot, int plane, const T* values, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    // The flag is tested before values is used: the callers may pass null when neither flag is
    // set. T must match the element type behind the flag, since GetReadout_h returns an untyped
    // pointer.
    for (int f : {plainFlag, averagedFlag})
        if (m_nDetFlags & f)
            if (T* out = static_cast<T*>(GetReadout_h(f, slot, plane)))
                AddScaled(out, values, weight, nxy);
}

// Expects the slot's core to hold the Fourier-space wave. Power and wave are each extracted at
// most once into the slot's buffers and then added to every output that wants them; a non-zero
// result tells which extraction failed.
int QMultiSlice::ReadoutDifDet_h(int position, int slot, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    const int plane = ReadoutPlane_h(position, slot);
    if (plane < 0)
        return 0;
    const int flags = m_nDetFlags;
    const bool integrate = m_nDet > 0 && (flags & DetIntegrated) && m_h_det_int != nullptr && m_pDetFunc != nullptr;
    float* pow = nullptr;
    // The integrals need the power too, even when no diffraction plane was requested.
    if (integrate || (flags & (DetDiffraction | DetDiffractionAvg))) {
        pow = m_Cpu.slots[slot].power;
        if (pow == nullptr)
            return 1;
        // With descan on, the shifted pattern is fetched through the descan routine, so that
        // integrals and planes both see the same shifted data.
        if (m_nDescan != 0) {
            if (DescanDifN(CodeCPU, m_Cpu.slots[slot].descanX, m_Cpu.slots[slot].descanY, pow, slot) > 0)
                return 2;
        } else if (m_Cpu.slots[slot].core.GetDataPow(pow) != 0)
            return 2;
    }
    fcmplx* wave = nullptr;
    if (flags & (DetWaveFourier | DetWaveFourierAvg)) {
        wave = m_Cpu.slots[slot].readout;
        if (wave == nullptr)
            return 3;
        if (m_nDescan != 0) {
            if (DescanDifWavN_h(m_Cpu.slots[slot].descanX, m_Cpu.slots[slot].descanY, wave, slot) > 0)
                return 4;
        } else if (m_Cpu.slots[slot].core.GetDataC(wave) != 0)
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
            // With a pixel list the sum runs over the listed pixels; an empty or absent list means
            // the sum over the full grid.
            const float v = (mask != nullptr && length > 0) ? MaskedDotProduct_h(mask, pow, f, (uint64_t)length)
                                                            : DotProduct_h(pow, f, nxy);
            // Adds to the channel, so passes with accumulate set build up a weighted sum.
            channels[i] += v * weight;
        }
    }
    AddToPlanes_h(DetDiffraction, DetDiffractionAvg, slot, plane, pow, weight);
    AddToPlanes_h(DetWaveFourier, DetWaveFourierAvg, slot, plane, wave, weight);
    return 0;
}

// The real-space counterpart of ReadoutDifDet_h: the core must hold the wave after the inverse
// transform, and no descan is applied.
int QMultiSlice::ReadoutImgDet_h(int position, int slot, float weight)
{
    const int plane = ReadoutPlane_h(position, slot);
    if (plane < 0)
        return 0;
    const int flags = m_nDetFlags;
    if (flags & (DetImage | DetImageAvg)) {
        float* pow = m_Cpu.slots[slot].power;
        if (pow == nullptr || m_Cpu.slots[slot].core.GetDataPow(pow) != 0)
            return 1;
        AddToPlanes_h(DetImage, DetImageAvg, slot, plane, pow, weight);
    }
    if (flags & (DetWaveReal | DetWaveRealAvg)) {
        fcmplx* wave = m_Cpu.slots[slot].readout;
        if (wave == nullptr || m_Cpu.slots[slot].core.GetDataC(wave) != 0)
            return 2;
        AddToPlanes_h(DetWaveReal, DetWaveRealAvg, slot, plane, wave, weight);
    }
    return 0;
}

// The CPU path's stages on one slot: the FFT core's transforms and products, the host read-outs.
struct QMultiSlice::CpuStages : SlotStages<CpuSlot> {
    // Clears the slot's readouts unless the pass accumulates, then loads the slot's wave into the
    // core. Returns 1 if the pass cannot run on this slot and 3 if loading fails.
    int Start(int accumulate)
    {
        if (Empty())
            return 1;
        // Readout buffers are sized by the last detector set-up, which may grant fewer slots.
        if (ms.m_nDetFlags != 0 && slot.index >= ms.m_nMaxCPUSlots)
            return 1;
        if (accumulate == 0)
            ms.ClearDetMem_h(slot.index);
        return slot.core.SetDataC(slot.wave) != 0 ? 3 : 0;
    }
    int ReadFourier(int position, float weight) { return ms.ReadoutDifDet_h(position, slot.index, weight); }
    int ReadReal(int position, float weight) { return ms.ReadoutImgDet_h(position, slot.index, weight); }
    // The CPU path's slice step, all in one place: inverse transform, transmission, transform and
    // propagation on the slot's FFT core, whole or as slice passes. `columnsInverted`: the inverse columns
    // of this slice came with the last column pass; `columnsDue`: a row pass left the forward columns due.
    bool columnsInverted = false, columnsDue = false;
    // No position is -1, so the first request of a pass fetches; a null result is remembered as
    // well.
    int gratingAt = -1;
    const fcmplx* grating = nullptr;

    // The grating of a position once per pass: without a variant table each fetch draws a variant.
    const fcmplx* Grating(int position, const int* table)
    {
        if (gratingAt != position) {
            grating = ms.GetPhaseGrating_h(position, table);
            gratingAt = position;
        }
        return grating;
    }
    int IFT()
    {
        // If the last column pass already inverted the columns for this slice, the rows alone are
        // left; a full inverse would transform the columns twice.
        const int r = columnsInverted ? slot.core.RowsIFT() : slot.core.IFT();
        columnsInverted = false;
        return r;
    }
    int Transmit(int position, const int* table)
    {
        const fcmplx* g = Grating(position, table);
        // A grating smaller than the grid goes through the product that takes its size px, py.
        return ms.PhaseGratingCoversGrid() ? slot.core.MultiplyC(g)
                                           : slot.core.MultiplySub2dC(g, ms.m_Plan.px, ms.m_Plan.py);
    }
    // With slice passes the columns stay due after this call. FuseColumns or FinishColumns must
    // complete them before the data is read as Fourier space.
    int FT()
    {
        if (!slot.core.HasSlicePasses())
            return slot.core.FT();
        columnsDue = true;
        return slot.core.RowsFT();
    }
    int Propagate(int position) { return slot.core.MultiplyC(ms.GetPropagator_h(position)); }
    // Does inverse rows, transmission and forward rows in one pass, after the inverse columns if
    // these are still missing. False means nothing was done and the separate stages are needed;
    // true means the step was taken, with its error code in r.
    bool FuseRows(int position, const int* table, int& r)
    {
        if (!slot.core.HasSlicePasses() || Grating(position, table) == nullptr)
            return false;
        r = columnsInverted ? 0 : slot.core.ColumnsIFT();
        if (r == 0)
            r = slot.core.RowsIFTMultiplyFT(grating, ms.m_Plan.px, ms.m_Plan.py);
        columnsInverted = false;
        columnsDue = true;
        return true;
    }
    // Completes the due forward columns and applies the propagator in the same pass. With next set
    // it also inverts the columns for the following slice, so the data is then half transformed
    // and must go on to IFT or FuseRows.
    bool FuseColumns(int position, bool next, int& r)
    {
        const fcmplx* propagator = columnsDue ? ms.GetPropagator_h(position) : nullptr;
        if (propagator == nullptr)
            return false;
        r = slot.core.ColumnsFTMultiply(propagator, next);
        columnsDue = false;
        columnsInverted = next;
        return true;
    }
    // Completes a transform whose columns were left due, for the case that no propagation was
    // fused with them; otherwise it does nothing.
    int FinishColumns()
    {
        if (!columnsDue)
            return 0;
        columnsDue = false;
        return slot.core.ColumnsFT();
    }
    void AddWeight(bool waves, float weight)
    {
        // A slot without averaging weights is skipped, not treated as an error.
        if (float* w = ms.GetAverageWeight_h(waves, slot.index))
            *w += weight;
    }
};

int QMultiSlice::CPUMultislice(int accumulate, float weight, int slot)
{
    if (!ValidCPUSlot(slot))
        return 1;
    // The stages object is new for each pass, so neither a cached grating nor a half-done
    // transform carries over from the last one.
    CpuStages path{{*this, m_Cpu.slots[slot]}};
    return MultislicePass(path, accumulate, weight);
}
