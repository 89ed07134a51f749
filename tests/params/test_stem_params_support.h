// Small helpers shared by the microscope, detector and aberration-table tests: a scratch folder
// per test, byte-exact file access and a log whose messages can be listed.
#pragma once

#include "params/LogFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stemtest {

inline std::filesystem::path TempDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kestran_stem_") + info->test_suite_name() + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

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

// Joins lines with CR LF, the line end of the files the program writes.
inline std::string CrLf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// A log in the test's folder; Messages() lists the entries without their time stamps.
struct TestLog {
    explicit TestLog(const std::filesystem::path& dir) : path(dir / "Log.txt") { log.SetPath(path.string()); }

    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadBytes(path));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t p = line.find(": ");
            if (p != std::string::npos)
                out.push_back(line.substr(p + 2));
        }
        return out;
    }

    int Count(const std::string& message) const
    {
        const auto m = Messages();
        return static_cast<int>(std::count(m.begin(), m.end(), message));
    }

    std::filesystem::path path;
    CLogFile log;
};

} // namespace stemtest
