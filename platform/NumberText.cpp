/*
 * Reads numbers by first measuring the text against its own decimal grammar and only then letting
 * the C library convert the measured piece. ReadFloatText narrows what ReadDoubleText returns,
 * while ReadIntegerText scans and converts on its own. The readers write their output only on
 * success. IsNumberPrefix converts nothing and accepts unfinished text that the readers refuse.
 */
#include "platform/NumberText.h"

#include "platform/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool Digit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p)
{
    while (Blank(*p))
        ++p;
    return p;
}

// Length of the decimal number at the start of p: sign, digits with at most one point, and an
// exponent only when digits follow it; 0 without a digit in the mantissa.
size_t DecimalLength(const char* p)
{
    size_t i = 0, digits = 0;
    if (p[i] == '+' || p[i] == '-')
        ++i;
    for (; Digit(p[i]); ++i)
        ++digits;
    if (p[i] == '.')
        for (++i; Digit(p[i]); ++i)
            ++digits;
    // "5." and ".5" pass with one digit each; a lone "." or "-" stops here.
    if (digits == 0)
        return 0;
    if (p[i] == 'e' || p[i] == 'E') {
        size_t e = i + 1;
        if (p[e] == '+' || p[e] == '-')
            ++e;
        // In "1e-" no digit follows, so i stays behind the 1 and the length is 1; "1e-5" gives 4.
        if (Digit(p[e])) {
            while (Digit(p[e]))
                ++e;
            i = e;
        }
    }
    return i;
}

// "0x10" is no 0 followed by text: whoever wrote it meant a hexadecimal number.
bool Hexadecimal(const char* p)
{
    // Steps over one sign, so "-0x10" is caught as well.
    const char* sign = p + (*p == '+' || *p == '-');
    return sign[0] == '0' && (sign[1] == 'x' || sign[1] == 'X');
}

}  // namespace

NumberText ReadDoubleText(const std::string& text, double& value, bool whole)
{
    const char* p = SkipBlanks(text.c_str());
    if (!*p)
        return NumberText::Empty;
    const size_t length = DecimalLength(p);
    if (length == 0 || Hexadecimal(p))
        return NumberText::NotANumber;
    // The C library sets errno on a range error but does not clear it on success, so an old ERANGE
    // would look like an overflow.
    errno = 0;
    // Only the measured characters are passed on, so the conversion cannot read past them.
    const double v = StrToD(std::string(p, length).c_str(), nullptr);
    const char* end = p + length;
    // An underflow reads as the tiny value (or 0) it is; an overflow is out of range.
    const bool overflow = errno == ERANGE && std::fabs(v) > 1.0;
    if (!overflow && !std::isfinite(v))
        return NumberText::NotANumber;
    // Checked before the overflow is reported: with whole, "1e999 x" is NotANumber, not
    // OutOfRange.
    if (whole && *SkipBlanks(end))
        return NumberText::NotANumber;
    if (overflow)
        return NumberText::OutOfRange;
    value = v;
    return NumberText::Number;
}

NumberText ReadFloatText(const std::string& text, float& value, bool whole)
{
    double v = 0;
    const NumberText read = ReadDoubleText(text, v, whole);
    if (read != NumberText::Number)
        return read;
    const float f = float(v);
    // "1e39" is a finite double but becomes infinite as a float. A value too small for a float,
    // such as "1e-60", becomes 0 and is accepted.
    if (!std::isfinite(f))
        return NumberText::OutOfRange;
    value = f;
    return NumberText::Number;
}

NumberText ReadIntegerText(const std::string& text, int64_t& value, bool whole)
{
    const char* p = SkipBlanks(text.c_str());
    if (!*p)
        return NumberText::Empty;
    if (Hexadecimal(p))
        return NumberText::NotANumber;
    const char* digits = p + (*p == '+' || *p == '-');
    const char* end = digits;
    while (Digit(*end))
        ++end;
    // Without this, "12.5" would read as 12 when whole is false.
    if (end == digits || *end == '.' || *end == 'e' || *end == 'E')
        return NumberText::NotANumber;
    if (whole && *SkipBlanks(end))
        return NumberText::NotANumber;
    errno = 0;
    // The piece starts at p, not at digits, to keep the sign; that way the lowest 64-bit value
    // converts too.
    const long long v = std::strtoll(std::string(p, size_t(end - p)).c_str(), nullptr, 10);
    if (errno == ERANGE)
        return NumberText::OutOfRange;
    value = v;
    return NumberText::Number;
}

bool IsNumberPrefix(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && Blank(text[i]))
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    for (; i < n && Digit(text[i]); ++i)
        ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && Digit(text[i]); ++i)
            ++digits;
    // An exponent needs a mantissa digit before it: "1e" may go on, "e5" may not.
    if (i < n && (text[i] == 'e' || text[i] == 'E') && digits > 0) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        while (i < n && Digit(text[i]))
            ++i;
    }
    while (i < n && Blank(text[i]))
        ++i;
    // A character left over cannot be mended by typing on, as in "1x" or "1 2".
    return i == n;
}
