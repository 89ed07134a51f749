// Numbers in text files, always in the C locale: the program may run under a decimal-comma locale.
#pragma once

#include <string>
#include <string_view>

namespace dovrin {

// printf-style formatting in the C locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses the whole token as a finite number in the C locale; false for anything else.
bool ParseNumber(std::string_view token, double& value);

// Shortest text that reads back as the same double ("0.3905", "1e-05").
std::string FormatShortest(double value);

} // namespace dovrin
