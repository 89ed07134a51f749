/*
 * Computes pictures of the sample from the slice records: one slice's amplitude or phase, or the
 * phases summed through the stack. A stack position is first resolved to a slice record, the
 * grating and the target size are checked, a variant is drawn at random, and its values are copied
 * into the periodic repeats. The size check has to come before the tiling, which writes without
 * bounds tests. Because of the random draw, two calls with the same input can give different
 * pictures.
 */
#include "app/ObjectData.h"

#include "params/LogFile.h"
#include "platform/Format.h"
#include "platform/Rand15.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace objectdata {

namespace {

// Repeat counts below 1 count as one tile.
int Repeat(int r) { return std::max(r, 1); }

// Fills data (w x h) with the tiled amplitude or phase of values (nx x ny); the caller checked the sizes.
void Tile(const CSliceParams::Complex* values, int nx, int ny, int rx, int ry, bool phase, float* data, size_t w)
{
    // Each value is computed once and copied to its tiles. With a 4 x 2 grid and w = 8, pixel (1,
    // 1) in tile (1, 1) goes to row 3, column 5, index 29. The phase lies between -pi and pi.
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const CSliceParams::Complex c = values[size_t(y) * size_t(nx) + size_t(x)];
            const float v = phase ? std::atan2(c.imag(), c.real()) : std::sqrt(c.real() * c.real() + c.imag() * c.imag());
            for (int j = 0; j < ry; ++j)
                for (int i = 0; i < rx; ++i)
                    data[(size_t(y) + size_t(j) * size_t(ny)) * w + size_t(x) + size_t(i) * size_t(nx)] = v;
        }
}

bool Fits(const CMultiSliceParams& ms, const CSliceParams& slice, unsigned w, unsigned h)
{
    // Multiplied in 64 bits, so a wrapped product cannot pass for a match. A grid of 128 with 3
    // repeats needs w = 384.
    return uint64_t(slice.m_nNX) * uint64_t(Repeat(ms.m_nRepeatX)) == w &&
           uint64_t(slice.m_nNY) * uint64_t(Repeat(ms.m_nRepeatY)) == h;
}

const CSliceParams::Complex* DrawnVariant(CSliceParams& slice)
{
    return slice.GetVariation(int(DrawVariant(slice.m_nVariations, Rand15())));
}

}  // namespace

CSliceParams* StackSlice(CMultiSliceParams& ms, int position)
{
    if (position < 0 || size_t(position) >= ms.m_SliceStack.size())
        return nullptr;
    const unsigned index = ms.m_SliceStack[size_t(position)];
    // The stack holds indices into the slice records, and an index beyond them gives null.
    return index < ms.m_Slices.size() ? &ms.m_Slices[index] : nullptr;
}

CSliceParams* CurrentSlice(CMultiSliceParams& ms, int d)
{
    const int s = int(ms.m_SliceStack.size());
    if (d >= 1 && d <= s)
        return StackSlice(ms, d - 1);
    return ms.m_Slices.empty() ? nullptr : &ms.m_Slices.front();
}

void DataSize(const CMultiSliceParams& ms, const CSliceParams* slice, unsigned& w, unsigned& h)
{
    if (!slice) {
        w = h = 256;
        return;
    }
    // Negative grid sizes count as 0, giving an empty picture.
    w = unsigned(std::max(slice->m_nNX, 0)) * unsigned(Repeat(ms.m_nRepeatX));
    h = unsigned(std::max(slice->m_nNY, 0)) * unsigned(Repeat(ms.m_nRepeatY));
}

unsigned DrawVariant(unsigned variants, int r)
{
    // Keeps variants - 1 from wrapping and the modulo from dividing by zero.
    if (variants == 0)
        return 0;
    const unsigned v = unsigned(double(r) * double(variants - 1) / 32768.0);
    return v % variants;
}

bool HasGrating(CSliceParams& slice)
{
    return slice.m_nNX > 0 && slice.m_nNY > 0 && slice.m_nVariations > 0 && slice.GetVariation(0) != nullptr;
}

int FillSliceFunction(CMultiSliceParams& ms, CSliceParams& slice, int content, float* data, unsigned w, unsigned h)
{
    // Everything is checked before the first write, so a refusal leaves data as it was.
    if (!data || !HasGrating(slice) || !Fits(ms, slice, w, h))
        return 0;
    const CSliceParams::Complex* values = DrawnVariant(slice);
    if (!values)
        return 0;
    Tile(values, slice.m_nNX, slice.m_nNY, Repeat(ms.m_nRepeatX), Repeat(ms.m_nRepeatY), content == kSlicePhase,
         data, w);
    return 1;
}

int SumPhaseGratings(CMultiSliceParams& ms, float* data, unsigned w, unsigned h, CLogFile* log)
{
    auto debug = [&](const std::string& text, unsigned level) {
        if (log)
            log->WriteDebug("CMultiSliceParams::GetTotalPhase: " + text, level);
    };
    debug("init.", 4);
    const int s = int(ms.m_SliceStack.size());
    if (!data || ms.m_Slices.empty() || s < 1)
        return 0;
    const size_t n = size_t(w) * size_t(h);
    // Needed because Tile overwrites its target; the sum has to build up in a separate array.
    std::unique_ptr<float[]> scratch(new (std::nothrow) float[n]);
    if (!scratch)
        return 0;
    std::fill(data, data + n, 0.0f);
    const int count = std::min(s, ms.m_nObjectSlices);
    int k = 0;
    for (; k < count; ++k) {
        CSliceParams* slice = StackSlice(ms, k);
        if (!slice || !HasGrating(*slice))
            break;
        // Slices made for another grid have no place in this picture.
        if (slice->m_nNX != ms.m_nNX || slice->m_nNY != ms.m_nNY || !Fits(ms, *slice, w, h)) {
            debug(Format("skipping slice %u at stack position %d: grid %d x %d differs from %d x %d.",
                         ms.m_SliceStack[size_t(k)], k, slice->m_nNX, slice->m_nNY, ms.m_nNX, ms.m_nNY),
                  1);
            // The slice still counts as handled: k moves on, so a skipped slice does not make the
            // result 0.
            continue;
        }
        const CSliceParams::Complex* values = DrawnVariant(*slice);
        if (!values)
            break;
        // Fits was checked above, so the tiles cover the whole scratch array and nothing of the
        // previous slice remains in it.
        Tile(values, slice->m_nNX, slice->m_nNY, Repeat(ms.m_nRepeatX), Repeat(ms.m_nRepeatY), true, scratch.get(),
             w);
        for (size_t i = 0; i < n; ++i)
            data[i] += scratch[i];
    }
    // Only a break leaves k short, and data then holds the partial sum. A count of 0 or less
    // succeeds with a zeroed picture.
    if (k < std::max(count, 0))
        return 0;
    debug("success.", 4);
    return 1;
}

int FollowedThickness(int before, int oldSize, int after, int newSize)
{
    // With the stack growing from 10 to 14, a thickness of 10 becomes 14, while 6 keeps the value
    // in after. A thickness of 5 that the editor set to 0 also becomes 14.
    const bool atEnd = before >= oldSize;
    const bool emptied = before > 0 && after <= 0;
    return atEnd || emptied ? newSize : after;
}

}  // namespace objectdata
