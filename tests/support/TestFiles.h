// Small file helpers shared by the tests: a scratch folder per test and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

// A fresh folder named after the running test, removed again at the end of the scope. Made by
// mkdtemp: suites of several builds run at once here, and never share a folder.
class ScratchDir {
public:
    ScratchDir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kestran_") + (info ? info->test_suite_name() : "test") + "_" +
                           (info ? info->name() : "x");
        for (char& c : name)
            if (c == '/')
                c = '_';
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
        m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline std::string ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The last write of a file, folder or link (not what it points to) set back by an hour: only a lock
// can then keep a clean-up of what killed saves left from taking it.
inline void AnHourOld(const std::filesystem::path& entry)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

} // namespace testsupport
