// File fixtures of the view-parameter tests: lines with CR LF, files opened for reading or
// writing, a log whose entries can be read back, and the cases of a failing block read.
#pragma once

#include "params/LogFile.h"
#include "platform/File.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace viewtest {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Lines joined with CR LF, as the program writes them.
inline std::string CrLf(std::initializer_list<std::string> lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

inline std::unique_ptr<CStdioFile> OpenRead(const fs::path& p)
{
    auto f = std::make_unique<CStdioFile>();
    EXPECT_TRUE(f->Open(p.string(), CFile::modeRead));
    return f;
}

inline std::unique_ptr<CStdioFile> OpenWrite(const fs::path& p)
{
    auto f = std::make_unique<CStdioFile>();
    EXPECT_TRUE(f->Open(p.string(), CFile::modeCreate | CFile::modeWrite));
    return f;
}

// A block read that must fail: the file text, the log message expected and the state left.
enum class After { Unchanged, Defaults, PartlyRead };
struct ReadFailureCase {
    const char* name;
    std::string text;
    const char* message;
    After after;
};

// A log in the test folder.
struct TestLog {
    explicit TestLog(const fs::path& dir) : path(dir / "Log.txt") { log.SetPath(path.string()); }
    std::string Text() const { return ReadBytes(path); }
    fs::path path;
    CLogFile log;
};

} // namespace viewtest
