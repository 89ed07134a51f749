/*
 * Formats and parses numbers under one shared C locale object: formatting switches the calling
 * thread to it and back, while parsing hands it straight to strtod_l.
 */
#include "dovrin/NumberText.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace dovrin {

namespace {
locale_t CLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Switches the calling thread to the C locale for the lifetime of the object.
class ScopedCLocale {
public:
    // uselocale acts on the calling thread alone, so other threads keep their own decimal
    // separator.
    ScopedCLocale()
        : m_previous(uselocale(CLocale()))
    {
    }
    ~ScopedCLocale() { uselocale(m_previous); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};
} // namespace

std::string FormatC(const char* format, ...)
{
    ScopedCLocale c;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it reads a copy and leaves args for the
    // second pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One byte more for the terminator vsnprintf writes, trimmed off again below.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

bool ParseNumber(std::string_view token, double& value)
{
    if (token.empty() || token.size() > 64)
        return false;
    std::string copy(token);
    char* end = nullptr;
    double parsed = strtod_l(copy.c_str(), &end, CLocale());
    // For "1.5x" end stops at the x, so the token is refused and value stays untouched.
    if (end != copy.c_str() + copy.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::string FormatShortest(double value)
{
    for (int digits = 6; digits <= 17; ++digits) {
        std::string text = FormatC("%.*g", digits, value);
        double back = 0.0;
        if (ParseNumber(text, back) && back == value)
            return text;
    }
    // Infinities and NaN end up here, as ParseNumber rejects their text at every precision.
    return FormatC("%.17g", value);
}

} // namespace dovrin
