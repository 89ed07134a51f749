// Largest prime factor of a grid size: FFTs are fastest for sizes with small prime factors.
#pragma once

#include "params/ParamBlock.h"

class CPrimeParams : public CParamBlock {
public:
    CPrimeParams();
    explicit CPrimeParams(CLogFile* log);

    // 0 for 0, 1 for 1, otherwise the largest prime factor of n.
    unsigned LargestPrimeFactor(unsigned n);
};
