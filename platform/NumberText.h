// The one reader of decimal numbers in text, for what a user types and for what a file holds: C locale,
// leading blanks skipped, and only decimal text is a number ("inf", "nan" and hexadecimal "0x10", which
// the C library would read, are none).
#pragma once

#include <cstdint>
#include <string>

// What the text of a number holds.
enum class NumberText {
    Number,      // a finite number
    Empty,       // nothing but blanks
    NotANumber,  // no number where one must be ("abc", "inf", "nan", "0x10", a lone sign)
    OutOfRange,  // a number beyond the range of its type ("1e39" for a float)
};

// The decimal number at the start of `text` as a finite double; `value` is set only for
// NumberText::Number. With `whole`, nothing but blanks may follow the number.
NumberText ReadDoubleText(const std::string& text, double& value, bool whole = false);
// The same as a finite float.
NumberText ReadFloatText(const std::string& text, float& value, bool whole = false);
// The whole number at the start of `text`: a sign and digits, not followed by a fraction, an exponent
// or a hexadecimal mark ("12.5", "1e3" and "0x10" are no whole numbers).
NumberText ReadIntegerText(const std::string& text, int64_t& value, bool whole = false);
// Whether typing on can still make `text` a number: a number itself, or a start of one such as "",
// "-", "+", ".", "-." or "1e-".
bool IsNumberPrefix(const std::string& text);
