/*
 * Checks folder lookup, machine queries, detached program start and runtime library loading
 * against the real system the tests run on. Each environment case sits in its own block, so its
 * EnvScope objects end before the next case sets the same variables. The spawn tests start real
 * programs and learn the outcome either from a file the program makes or from the exit callback,
 * and they wait for it because the start call returns first. The library test takes its path from
 * a library already loaded in the process.
 */
#include "platform/DynamicLibrary.h"
#include "platform/SystemInfo.h"
#include "tests/support/EnvScope.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <future>
#include <link.h>
#include <memory>
#include <unistd.h>

using testsupport::EnvScope;

TEST(SystemInfo, ProgramAndDataFolders)
{
    const std::string program = GetProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    // The folder ends in a slash, so plain joining with the base name must give the path of the
    // running test program.
    EXPECT_TRUE(std::filesystem::exists(program + GetProgramBaseName()));

    const std::string name = GetProgramBaseName();
    {
        EnvScope xdg("XDG_DATA_HOME", "/tmp/xdgdata");
        EXPECT_EQ(GetDataFolder(), "/tmp/xdgdata/" + name + "/");
    }
    {
        // A relative XDG path is passed over and HOME is used instead. HOME's own trailing slash
        // must not double: "/home/someone/" gives "/home/someone/.local/share/".
        EnvScope xdg("XDG_DATA_HOME", "relative/not/allowed");
        EnvScope home("HOME", "/home/someone/");
        EXPECT_EQ(GetDataFolder(), "/home/someone/.local/share/" + name + "/");
    }
    {
        EnvScope xdg("XDG_DATA_HOME", nullptr);
        // With the root as HOME the joined path must start with one slash, not two.
        EnvScope home("HOME", "/");
        EXPECT_EQ(GetDataFolder(), "/.local/share/" + name + "/");
    }
    {
        EnvScope xdg("XDG_DATA_HOME", nullptr);
        EnvScope home("HOME", nullptr);
        EXPECT_EQ(GetDataFolder(), "") << "never the root folder";
    }
    {
        // The cache folder ends in the fixed name "kestran", where the data folder ends in the
        // program's base name.
        EnvScope xdg("XDG_CACHE_HOME", "/tmp/xdgcache/");
        EXPECT_EQ(GetCacheFolder(), "/tmp/xdgcache/kestran/");
    }
    {
        EnvScope xdg("XDG_CACHE_HOME", "relative");
        EnvScope home("HOME", "/home/someone");
        EXPECT_EQ(GetCacheFolder(), "/home/someone/.cache/kestran/");
    }
    {
        EnvScope xdg("XDG_CACHE_HOME", "");
        EnvScope home("HOME", nullptr);
        EXPECT_EQ(GetCacheFolder(), "");
    }
    testsupport::ScratchDir scratch;
    const std::string nested = scratch.file("a/b/c");
    EXPECT_TRUE(CreateFolder(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_FALSE(CreateFolder(""));
}

TEST(SystemInfo, MachineFacts)
{
    EXPECT_FALSE(GetCPUBrand().empty());
    EXPECT_GE(GetCPUCount(), 1u);
    EXPECT_GT(GetAvailableMemory(), uint64_t(1) << 20);
}

TEST(SystemInfo, SpawnWithoutShell)
{
    testsupport::ScratchDir scratch;
    // A shell would split this name at the semicolon into a touch and an rm command, and no file
    // with the full name would appear.
    const std::string marker = scratch.file("made; rm -rf x");
    // The argument reaches the program as one word: no shell interprets it.
    ASSERT_TRUE(SpawnDetached({"touch", marker}));
    // Polls for at most 200 * 10 ms, about two seconds, because the call returns without waiting
    // for touch to finish.
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(SpawnDetached({"/no/such/program"}));
    EXPECT_FALSE(SpawnDetached({}));
}

TEST(SystemInfo, SpawnReturnsAtOnceAndReportsHowTheProgramEnded)
{
    struct Case {
        std::vector<std::string> argv;
        int status;  // as the end is reported
    };
    // A normal end reports the exit code; an end by a signal reports 128 plus the signal number,
    // so kill -9 gives 137.
    const Case cases[] = {{{"false"}, 1}, {{"true"}, 0}, {{"sh", "-c", "exit 3"}, 3}, {{"sh", "-c", "kill -9 $$"}, 128 + 9}};
    for (const Case& c : cases) {
        // The callback shares ownership of the promise, so the promise is still there if a failed
        // assertion leaves the test before the program ends.
        auto ended = std::make_shared<std::promise<int>>();
        std::future<int> status = ended->get_future();
        // Starting at -1 makes the later check for 0 prove that a successful start writes the
        // value.
        int error = -1;
        ASSERT_TRUE(SpawnDetached(c.argv, [ended](int s) { ended->set_value(s); }, &error)) << c.argv.back();
        EXPECT_EQ(error, 0);
        // The wait has a limit, so a callback that never comes fails the test instead of blocking
        // it in get().
        ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.argv.back();
        EXPECT_EQ(status.get(), c.status) << c.argv.back();
    }
    // A program that runs on: the call has returned long before it ends.
    auto done = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(SpawnDetached({"sleep", "2"}, [done](int) { *done = true; }));
    EXPECT_FALSE(done->load());
    // A program that is not there cannot be started, and says why.
    int error = 0;
    EXPECT_FALSE(SpawnDetached({"/no/such/program"}, {}, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(SpawnDetached({}, {}, &error));
    EXPECT_NE(error, 0);
    // Waits for the sleeping program's callback, so that it does not arrive in the middle of a
    // later test.
    while (!done->load())
        usleep(10000);
}

TEST(DynamicLibrary, LoadsByAbsolutePathOnly)
{
    // Find the absolute path of the loaded maths library through one of its symbols.
    Dl_info info{};
    // The cast picks the double overload of std::cos, whose name alone stands for several
    // functions. dladdr returns 0 when it fails.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string libm = info.dli_fname;

    CDynamicLibrary lib;
    // The system loader would search its own folders for a bare name like this, so the refusal has
    // to come from the class.
    EXPECT_FALSE(lib.Load("libm.so.6")) << "relative names are refused";
    EXPECT_NE(lib.GetError().find("absolute"), std::string::npos);
    EXPECT_FALSE(lib.Load("/no/such/library.so"));
    EXPECT_FALSE(lib.GetError().empty());
    // Both loads above failed, so a lookup must give null instead of finding the cos already in
    // the process.
    EXPECT_EQ(lib.Symbol("cos"), nullptr);
    // The loader reports the path as it recorded it, which need not be absolute. Load would refuse
    // such a path, so the rest is skipped.
    if (libm[0] != '/')
        GTEST_SKIP() << "cos does not come from a library with an absolute path: " << libm;
    ASSERT_TRUE(lib.Load(libm)) << lib.GetError();
    auto* f = reinterpret_cast<double (*)(double)>(lib.Symbol("cos"));
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f(0.0), 1.0);
    EXPECT_EQ(lib.Symbol("no_such_symbol_here"), nullptr);
    EXPECT_FALSE(lib.GetError().empty());
    lib.Unload();
    EXPECT_FALSE(lib.IsLoaded());
}
