// Small file fixtures for the view-parameter tests: a fresh folder per test, files written byte
// by byte, a text file opened for reading, and a log whose entries can be read back.
#pragma once

#include "params/LogFile.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

namespace viewtest {

namespace fs = std::filesystem;

inline fs::path TempDir()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() /
                         ("kestran_view_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                          info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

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
