// Records the set-up tests build again and again.
#pragma once

#include "params/DetectorParams.h"
#include "params/MainParams.h"

#include <string>

inline CDetectorParams MakeDetector(const std::string& name, float inner, float outer, const std::string& profile = {},
                                    int moment = 0)
{
    CDetectorParams d;
    d.m_strName = name;
    d.m_fTheta1 = inner;
    d.m_fTheta2 = outer;
    d.m_strProfile = profile;
    d.m_nMoment = moment;
    return d;
}

// A calculation set-up at 300 kV with a 25 mrad aperture: a 1 nm cell on a 256 x 256 grid, repeated
// 2 x 2, and a 1 x 1 nm scan frame of 100 x 100 positions.
inline void FillCalcSetup(CMainParams& params)
{
    params.m_STEM.m_fHighTension = 300.0f;
    params.m_STEM.m_fAperture = 25.0f;
    CMultiSliceParams& ms = params.m_MSParams;
    ms.m_fCellX = ms.m_fCellY = 1.0f;
    ms.m_nNX = ms.m_nNY = 256;
    ms.m_nRepeatX = ms.m_nRepeatY = 2;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 1.0f;
    ms.m_nScanColumns = ms.m_nScanRows = 100;
    // Bulk plasmons of about 15 eV at 300 kV: a characteristic angle of E / 2E0, a critical one near
    // sqrt(E / E0).
    ms.m_fPlasmonPath = 100.0f;
    ms.m_fPlasmonAngleE = 0.025f;
    ms.m_fPlasmonAngleC = 7.0f;
}
