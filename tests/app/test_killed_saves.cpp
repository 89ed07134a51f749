// Saves killed half-way, as a user's program is killed: a separate program is started, caught in the
// middle of a save and killed. No file of a final name is ever short, and the next save into the
// folder, by the next program started, clears the temporary file the killed one left.
#include "../support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t Start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    const std::string program = KESTRAN_SAVE_CHILD;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

int Finish(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The first entry of folder of exactly `bytes` bytes, once one is there (the save caught half-way).
std::string WaitForFileOfLength(const fs::path& folder, uintmax_t bytes, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec) && e.file_size(ec) == bytes && !ec)
                return e.path().string();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

std::vector<std::string> Leftovers(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".kestran-") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

TEST(KilledSaves, NoFileOfAFinalNameIsShortAndTheNextSaveClearsTheLeftover)
{
    constexpr uintmax_t kPattern = 64 * 64 * 4;  // one 64 x 64 pattern of floats
    constexpr uintmax_t kBig = 8u << 20;
    struct Case {
        const char* what;
        std::vector<std::string> before;  // a complete run first, when given
        std::vector<std::string> args;
        uintmax_t caughtAt;           // bytes in the file being saved when the program is killed
        std::regex finalNames;        // files the killed program saved completely
        uintmax_t finalLength;
        size_t minFinal;
    };
    testsupport::ScratchDir scratch;
    const std::string folder = scratch.path().string();
    const Case cases[] = {
        {"a big result file over its previous version", {"save", folder + "/big1.mrc", std::to_string(kBig)},
         {"save", folder + "/big1.mrc", std::to_string(kBig), std::to_string(kBig / 2)}, kBig / 2,
         std::regex("big1\\.mrc"), kBig, 1},
        {"a scan with 4D-STEM pattern files", {}, {"scan", folder, "40"}, kPattern / 2,
         std::regex("scan_[0-9]{4}_[0-9]{4}\\.dat"), kPattern, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        if (!c.before.empty()) {
            const pid_t first = Start(c.before);
            ASSERT_GT(first, 0);
            ASSERT_EQ(Finish(first), 0);
        }
        const pid_t pid = Start(c.args);
        ASSERT_GT(pid, 0);
        const std::string caught = WaitForFileOfLength(folder, c.caughtAt, std::chrono::seconds(300));
        kill(pid, SIGKILL);
        EXPECT_EQ(Finish(pid), 128 + SIGKILL);
        ASSERT_FALSE(caught.empty()) << "the program was never caught half-way";

        // Every file that carries a final name is whole; the half-written one has a temporary name.
        size_t whole = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (name.find(".kestran-") != std::string::npos)
                continue;
            EXPECT_TRUE(std::regex_match(name, c.finalNames)) << name;
            EXPECT_EQ(e.file_size(), c.finalLength) << name;
            ++whole;
        }
        EXPECT_GE(whole, c.minFinal);
        const std::vector<std::string> left = Leftovers(folder);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], caught);

        // The program is started again a few seconds later (the leftover must be older than any save
        // of the new program could be) and saves into the folder: the leftover goes, the saved files stay.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        const pid_t next = Start({"save", folder + "/next.prm", "100"});
        ASSERT_GT(next, 0);
        EXPECT_EQ(Finish(next), 0);
        EXPECT_TRUE(Leftovers(folder).empty());
        EXPECT_EQ(fs::file_size(folder + "/next.prm"), 100u);
        size_t kept = 0;
        for (const auto& e : fs::directory_iterator(folder))
            kept += std::regex_match(e.path().filename().string(), c.finalNames) ? 1 : 0;
        EXPECT_EQ(kept, whole);
    }
}

} // namespace
