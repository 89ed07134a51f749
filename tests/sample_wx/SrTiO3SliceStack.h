// The two slices of one SrTiO3 cell along [001], SrO and TiO2 of 0.19525 nm each, as the sample dialog's
// "Slice Data Setup" page shows them after slice creation.
#pragma once

#include "params/MainParams.h"

inline void UseSrTiO3SliceStack(CMainParams& params)
{
    CMultiSliceParams& ms = params.m_MSParams;
    for (int k = 0; k < 2; ++k) {
        CSliceParams slice;
        slice.SetTitle(k == 0 ? "SrO" : "TiO2");
        slice.m_fThickness = 0.19525f;
        ms.m_Slices.push_back(slice);
    }
    ms.m_SliceStack = {0, 1};
    params.m_nSampleSetupTab = 1;
}
