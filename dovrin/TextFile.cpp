/*
 * Moves whole files between disk and strings and turns numbers into text. The file functions
 * report failure through a FileResult, never by exception of their own, and work in binary mode,
 * so line ends pass unchanged. ReadTextFile hands over its result only after every check has
 * passed.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dovrin/Dovrin.h"
#include "dovrin/NumberText.h"
#include "dovrin/StructureFiles.h"

namespace dovrin {

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
} // namespace

FileResult ReadTextFile(const std::string& path, std::string& text)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return { DOVRIN_ERR_FILE, "Cannot open \"" + path + "\": " + std::strerror(errno) + "." };
    std::string content;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // Tested before appending, so the content never grows past the limit.
        if (content.size() + got > kMaxStructureFileBytes)
            return { DOVRIN_ERR_TOO_LARGE, "The file \"" + path + "\" is too large for a structure file." };
        content.append(buffer, got);
    }
    // A read of 0 bytes means either end of file or an error; only this test tells them apart.
    if (std::ferror(file.get()))
        return { DOVRIN_ERR_FILE, "Failed to read \"" + path + "\"." };
    // Editors on some systems put a UTF-8 byte-order mark before the first line.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        content.erase(0, 3);
    text = std::move(content);
    return {};
}

FileResult WriteTextFile(const std::string& path, const std::string& text)
{
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return { DOVRIN_ERR_FILE, "Cannot create \"" + path + "\": " + std::strerror(errno) + "." };
    bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // release() keeps the deleter from closing the file a second time. fclose stands first so that
    // it runs even after a short write, and its result counts because buffered data may fail only
    // here.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok)
        return { DOVRIN_ERR_FILE, "Failed to write \"" + path + "\"." };
    return {};
}

FileResult WriteTextStream(std::FILE* stream, const std::string& text)
{
    if (!stream)
        return { DOVRIN_ERR_ARGUMENT, "Missing stream." };
    const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (!ok)
        return { DOVRIN_ERR_FILE, std::string("Failed to write the structure file: ") + std::strerror(errno) + "." };
    return {};
}

bool FloatFinite(double value) { return std::isfinite(static_cast<float>(value)); }

std::string FormatValue(double value)
{
    const float target = static_cast<float>(value);
    // Nine significant digits identify any finite float. 0.1 passes at six digits; 16777216 needs
    // eight, since seven give 16777220.
    for (int digits = 6; digits <= 9; ++digits) {
        std::string text = FormatC("%.*g", digits, static_cast<double>(target));
        double back = 0.0;
        if (ParseNumber(text, back) && static_cast<float>(back) == target)
            return text == "-0" ? "0" : text;
    }
    // NaN ends up here, as it never compares equal to itself.
    return FormatC("%.9g", static_cast<double>(target));
}

} // namespace dovrin
