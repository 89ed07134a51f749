// The values a number field takes, and the sentence that names them. Shared by the dialogs that
// refuse a typed value and by the calculation start that refuses a stored one.
#pragma once

#include <cfloat>
#include <string>

struct NumberRange {
    double minimum = -FLT_MAX;
    double maximum = FLT_MAX;
    bool aboveMinimum = false;  // the minimum itself is refused
    bool integer = false;       // whole numbers only
    // False for NaN; for an integer range also for a value with a fraction.
    bool Contains(double value) const;
};

// "a number between 1 and 10000", "a number above 0 and at most 1500", "an integer between 1 and
// 8192", "a number above 0" or "a number of at least 0" without an upper limit, "a number" for every
// finite float.
std::string RangeText(const NumberRange& range);
// "Enter " + RangeText + ".".
std::string RangeMessage(const NumberRange& range);
