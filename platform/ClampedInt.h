// Float to int without undefined behaviour: the value is truncated toward zero and limited to the
// range in floating point before it is converted. Not a number gives the lower limit.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

inline int TruncToInt(double value, int lowest = INT_MIN, int highest = INT_MAX)
{
    if (std::isnan(value))
        return lowest;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(lowest), static_cast<double>(highest)));
}
