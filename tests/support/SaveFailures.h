// Saves that fail part-way: a previous file of the target's name, then a fault where the save's
// temporary file goes (a folder in its place, or a link to the full device), and the checks that the
// previous file is byte-identical and nothing temporary is left.
#pragma once

#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

enum class SaveFault { FolderAtTemporaryName, FullDevice };

inline const char* SaveFaultName(SaveFault fault)
{
    return fault == SaveFault::FolderAtTemporaryName ? "a folder at the temporary name" : "the full device";
}

inline std::vector<SaveFault> AllSaveFaults()
{
    std::vector<SaveFault> faults{SaveFault::FolderAtTemporaryName};
    if (std::filesystem::exists("/dev/full"))
        faults.push_back(SaveFault::FullDevice);
    return faults;
}

inline std::string PreviousContent(const std::string& target) { return "previous content of " + target + "\r\n"; }

// Writes the previous file and sets the fault up for a save by the calling thread.
inline void ArrangeSaveFault(const std::string& target, SaveFault fault)
{
    std::filesystem::remove_all(target);
    {
        std::ofstream out(target, std::ios::binary);
        out << PreviousContent(target);
    }
    const std::string temp = ReplacingTempPath(target);
    std::filesystem::remove_all(temp);
    if (fault == SaveFault::FolderAtTemporaryName)
        std::filesystem::create_directory(temp);
    else
        std::filesystem::create_symlink("/dev/full", temp);
}

// Entries of the target's folder whose names mark a temporary file of a save.
inline std::vector<std::string> TemporaryLeftovers(const std::string& target)
{
    std::vector<std::string> found;
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".kestran-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// After the failed save: the previous file as it was and no temporary file but the test's folder;
// the fault is then removed.
inline void ExpectPreviousKept(const std::string& target, SaveFault fault)
{
    std::ifstream in(target, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), PreviousContent(target)) << target;
    const std::string temp = ReplacingTempPath(target);
    std::vector<std::string> left = TemporaryLeftovers(target);
    if (fault == SaveFault::FolderAtTemporaryName) {
        EXPECT_TRUE(std::filesystem::is_directory(temp));
        std::erase(left, temp);
    }
    EXPECT_TRUE(left.empty()) << left.front();
    std::filesystem::remove_all(temp);
}

// After a save that succeeded: the file holds new content, at least minBytes of it, and nothing
// temporary is left.
inline std::string ExpectReplaced(const std::string& target, std::uintmax_t minBytes = 1)
{
    std::ifstream in(target, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_NE(bytes.str(), PreviousContent(target)) << target;
    EXPECT_GE(bytes.str().size(), minBytes) << target;
    const std::vector<std::string> left = TemporaryLeftovers(target);
    EXPECT_TRUE(left.empty()) << left.front();
    return bytes.str();
}

} // namespace testsupport
