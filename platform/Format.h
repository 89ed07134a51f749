// Text formatting and number parsing in the C locale, whatever locale the process runs in:
// parameter files and dialogs always show a decimal point.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// printf-style formatting; no length limit.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// The C library's atol/atof/strtod in the C locale.
// AtoI64: leading blanks skipped, optional sign, decimal digits up to the first other
// character; 0 without digits; saturates at the 64-bit limits instead of overflowing.
int64_t AtoI64(const char* text);
double AtoF(const char* text);
// strtod in the C locale; *end points after the number (or at text when none).
double StrToD(const char* text, char** end);
