// Shared by the parameter-file fuzz targets: the input as a file, files read whole, and a check
// that stops the run as a finding.
#pragma once

#include "platform/File.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace paramfuzz {

// A file of this process in /tmp, so parallel runs do not share it.
inline std::string TempPath(const char* name)
{
    return "/tmp/kestran_fuzz_" + std::to_string(::getpid()) + "_" + name;
}

inline void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline std::string ReadAll(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// The input as a file of this process; empty when it cannot be written.
inline std::string InputFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = TempPath(name);
    return WriteInput(path, data, size) ? path : std::string();
}

// The property every settings file lives by: what the program writes after any read reads back
// completely and is written again byte for byte. write(value, path) and read(value, path) give
// true on success; fresh() makes the value to read into.
template <class T, class Fresh, class Read, class Write>
void CheckWrittenReadsBack(T& value, Fresh fresh, Read read, Write write)
{
    static const std::string first = TempPath("first"), second = TempPath("second");
    Check(write(value, first));
    std::unique_ptr<T> back = fresh();
    Check(read(*back, first));
    Check(write(*back, second));
    Check(ReadAll(first) == ReadAll(second));
}

} // namespace paramfuzz

// Every target: file errors would otherwise flood standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetFileErrorHook([](const CFileException&) {});
    return 0;
}
