/*
 * Formats text and reads numbers so that a decimal point stays a point in any process locale.
 * FormatV switches the calling thread's locale around the printf call, while StrToD hands the same
 * shared locale object to the C library directly. AtoI64 scans the digits itself and needs no
 * locale.
 */
#include "platform/Format.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {

locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Switches this thread to the C locale for the scope.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    // uselocale returned the thread's earlier locale on entry, so nested scopes unwind correctly.
    ~CLocaleScope() { uselocale(m_previous); }

private:
    locale_t m_previous;
};

} // namespace

std::string FormatV(const char* format, va_list args)
{
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // The first pass uses up its argument list; the copy leaves args intact for the second.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = FormatV(format, args);
    va_end(args);
    return s;
}

int64_t AtoI64(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Tests before multiplying. With value -922337203685477580, digit 8 still gives INT64_MIN,
        // but digit 9 makes the bound -922337203685477579 and saturates.
        if (value < (INT64_MIN + digit) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // "9223372036854775808" accumulates to exactly INT64_MIN, which has no positive counterpart.
    return value == INT64_MIN ? INT64_MAX : -value;
}

double StrToD(const char* text, char** end)
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    return strtod_l(text, end, CLocale());
}

double AtoF(const char* text)
{
    return StrToD(text, nullptr);
}
