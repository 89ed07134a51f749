// Saves that fail part-way: a previous file of the target's name, then a disk that fails the save's
// writes (full from the start, or failing with a hardware error after four bytes), and the checks
// that the previous file is byte-identical and nothing temporary is left.
#pragma once

#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

enum class SaveFault { FullDisk, ErrorAfterFourBytes };

inline const char* SaveFaultName(SaveFault fault)
{
    return fault == SaveFault::FullDisk ? "a full disk" : "a write error after 4 bytes";
}

inline std::vector<SaveFault> AllSaveFaults() { return {SaveFault::FullDisk, SaveFault::ErrorAfterFourBytes}; }

// The file-error cause a save that met the fault reports.
inline int SaveFaultCause(SaveFault fault)
{
    return fault == SaveFault::FullDisk ? CFileException::diskFull : CFileException::hardIO;
}

inline std::string PreviousContent(const std::string& target) { return "previous content of " + target + "\r\n"; }

// Puts a fault on the saves of one target while it lives (any thread).
class ScopedSaveFault {
public:
    ScopedSaveFault(std::string target, SaveWriteFault fault)
    {
        m_Previous = SetSaveFaultHook([target = std::move(target), fault](const std::string& path)
                                          -> std::optional<SaveWriteFault> {
            if (path == target)
                return fault;
            return std::nullopt;
        });
    }
    ~ScopedSaveFault() { SetSaveFaultHook(std::move(m_Previous)); }
    ScopedSaveFault(const ScopedSaveFault&) = delete;
    ScopedSaveFault& operator=(const ScopedSaveFault&) = delete;

private:
    SaveFaultHook m_Previous;
};

// Fails the steps of saves named "<step> <final path>" (as "rename /data/ScanDump.dat") with err while
// it lives (any thread), as the system could fail them; the other steps go on.
class ScopedStepFault {
public:
    ScopedStepFault(std::vector<std::string> steps, int err)
    {
        m_Previous = SetSaveStepHook([steps = std::move(steps), err](const char* step, const std::string& target) {
            const std::string named = std::string(step) + " " + target;
            for (const std::string& s : steps)
                if (s == named)
                    return err;
            return 0;
        });
    }
    ~ScopedStepFault() { SetSaveStepHook(std::move(m_Previous)); }
    ScopedStepFault(const ScopedStepFault&) = delete;
    ScopedStepFault& operator=(const ScopedStepFault&) = delete;

private:
    SaveStepHook m_Previous;
};

inline SaveWriteFault FaultOf(SaveFault fault)
{
    return fault == SaveFault::FullDisk ? SaveWriteFault{0, ENOSPC} : SaveWriteFault{4, EIO};
}

// Writes the previous file and puts the fault on the saves of target until the result goes.
[[nodiscard]] inline std::unique_ptr<ScopedSaveFault> ArrangeSaveFault(const std::string& target, SaveFault fault)
{
    std::filesystem::remove_all(target);
    {
        std::ofstream out(target, std::ios::binary);
        out << PreviousContent(target);
    }
    return std::make_unique<ScopedSaveFault>(target, FaultOf(fault));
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

// After the failed save: the previous file as it was and no temporary file.
inline void ExpectPreviousKept(const std::string& target)
{
    std::ifstream in(target, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), PreviousContent(target)) << target;
    const std::vector<std::string> left = TemporaryLeftovers(target);
    EXPECT_TRUE(left.empty()) << left.front();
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
