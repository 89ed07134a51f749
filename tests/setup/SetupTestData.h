// Records the set-up tests build again and again.
#pragma once

#include "params/DetectorParams.h"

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
