/*
 * Tests a value against a range and words that range for a message. RangeMessage wraps RangeText,
 * which prints its limits through Limit.
 */
#include "platform/NumberRange.h"

#include "platform/Format.h"

#include <cmath>

namespace {

std::string Limit(const NumberRange& range, double limit)
{
    // An integer limit is written in full: %.6g would turn 10000000 into 1e+07.
    return range.integer ? Format("%.0f", limit) : Format("%.6g", limit);
}

}  // namespace

bool NumberRange::Contains(double value) const
{
    // NaN differs from itself and is refused here; for other ranges the comparisons below fail on
    // it.
    if (integer && value != std::trunc(value))
        return false;
    // Numbers are stored as floats: a limit is the float it names, so that a typed 0.999 is inside
    // a range up to 0.999.
    const double lo = integer ? minimum : double(float(minimum));
    const double hi = integer ? maximum : double(float(maximum));
    return (aboveMinimum ? value > lo : value >= lo) && value <= hi;
}

std::string RangeText(const NumberRange& range)
{
    const char* noun = range.integer ? "an integer" : "a number";
    // Limits at or beyond the float range count as no limit and are not printed.
    if (range.minimum <= -FLT_MAX && range.maximum >= FLT_MAX)
        return noun;
    if (range.maximum >= FLT_MAX)
        return Format(range.aboveMinimum ? "%s above %s" : "%s of at least %s", noun, Limit(range, range.minimum).c_str());
    return Format(range.aboveMinimum ? "%s above %s and at most %s" : "%s between %s and %s", noun,
                  Limit(range, range.minimum).c_str(), Limit(range, range.maximum).c_str());
}

std::string RangeMessage(const NumberRange& range) { return "Enter " + RangeText(range) + "."; }
