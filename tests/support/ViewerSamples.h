// What the viewers show in the tests and benchmarks of their zoom and timer: a CBED pattern of 512 x
// 512 pixels and the slices of SrTiO3 [001] over 16 x 16 cells of 32 x 32 pixels.
#pragma once

#include "params/MultiSliceParams.h"

#include <vector>

namespace testsupport {

constexpr int kViewerSide = 512;

// A bright central disc and faint discs on a square around it (1.5 % of its height).
inline std::vector<float> CbedPattern()
{
    const int n = kViewerSide;
    std::vector<float> v(size_t(n) * n, 0.0f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int gy = -2; gy <= 2; ++gy)
                for (int gx = -2; gx <= 2; ++gx) {
                    const double dx = x - n / 2 - 16.0 * gx, dy = y - n / 2 - 16.0 * gy;
                    if (dx * dx + dy * dy < 36.0)
                        v[size_t(y) * n + x] += gx == 0 && gy == 0 ? 1.0f : 0.015f;
                }
    return v;
}

// An Sr-O plane and a Ti-O2 plane stacked 16 times, repeated 16 x 16 times; false when an atom was
// refused.
inline bool SrTiO3Slices(CMultiSliceParams& ms)
{
    const float a = 0.3905f;
    bool ok = true;
    ms.m_Slices.clear();
    for (int plane = 0; plane < 2; ++plane) {
        CSliceParams s;
        s.m_fThickness = a / 2;
        s.m_Structure.m_fCellA = s.m_Structure.m_fCellB = a;
        s.m_Structure.m_fCellC = a / 2;
        if (plane == 0) {
            ok &= s.m_Structure.AddAtom(38, 0, 0.005f, 1, 0.0f, 0.0f, 0.5f) == 1;
            ok &= s.m_Structure.AddAtom(8, 0, 0.005f, 1, 0.5f, 0.5f, 0.5f) == 1;
        } else {
            ok &= s.m_Structure.AddAtom(22, 0, 0.005f, 1, 0.5f, 0.5f, 0.5f) == 1;
            ok &= s.m_Structure.AddAtom(8, 0, 0.005f, 1, 0.5f, 0.0f, 0.5f) == 1;
            ok &= s.m_Structure.AddAtom(8, 0, 0.005f, 1, 0.0f, 0.5f, 0.5f) == 1;
        }
        ms.m_Slices.push_back(std::move(s));
    }
    ms.m_SliceStack.clear();
    for (int k = 0; k < 16; ++k)
        ms.m_SliceStack.push_back(unsigned(k % 2));
    ms.m_nObjectSlices = 16;
    ms.m_fCellX = ms.m_fCellY = a;
    ms.m_nRepeatX = ms.m_nRepeatY = 16;
    return ok;
}

} // namespace testsupport
