// Parameter-file text as a user's editor may leave it: one value line of a block replaced by any text,
// such as a value that is no number ("0x10", "nan", "abc").
#pragma once

#include <string>

namespace testsupport {

// The text with value line `line` (from 1, after the title and version lines) of the first block
// titled `block` replaced by `value`; empty when the file has no such line.
inline std::string ReplaceValueLine(const std::string& file, const std::string& block, int line, const std::string& value)
{
    const size_t title = file.find("'[" + block + "]'");
    if (title == std::string::npos || line < 1)
        return {};
    size_t start = title;
    for (int k = 0; k < line + 1 && start != std::string::npos; ++k)
        start = file.find('\n', start + 1);
    if (start == std::string::npos || start + 1 >= file.size())
        return {};
    ++start;
    const size_t end = file.find_first_of("\r\n", start);
    return file.substr(0, start) + value + file.substr(end == std::string::npos ? file.size() : end);
}

}  // namespace testsupport
