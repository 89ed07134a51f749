// Helpers shared by the microscope, detector and aberration-table tests: CR LF text and a log
// whose messages can be listed.
#pragma once

#include "params/LogFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stemtest {

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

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
