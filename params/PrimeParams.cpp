#include "params/PrimeParams.h"

#include <algorithm>
#include <cmath>

CPrimeParams::CPrimeParams() : CPrimeParams(nullptr) {}

CPrimeParams::CPrimeParams(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Prime Parameters";
    m_nVersion = 2013040201;
}

unsigned CPrimeParams::LargestPrimeFactor(unsigned n)
{
    if (n < 2)
        return n;
    // The first divisor found from the square root down splits n into two parts of at most n/2.
    for (unsigned d = static_cast<unsigned>(std::sqrt(static_cast<double>(n))); d >= 2; --d) {
        if (n % d == 0)
            return std::max(LargestPrimeFactor(d), LargestPrimeFactor(n / d));
    }
    return n;
}
