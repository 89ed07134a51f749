// Float-to-int conversions clamped in floating point first, so no value (huge, infinite, not a number)
// can overflow the conversion: not a number gives 0, values beyond the int range give its ends.
#pragma once

#include <climits>
#include <cmath>

// Truncates toward zero.
inline int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// Nearest integer, halves away from zero.
inline int RoundToInt(double v)
{
    return TruncToInt(std::round(v));
}
