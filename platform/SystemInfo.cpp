/*
 * Answers questions about the machine and the user's folders, and starts other programs. The
 * folder functions build on two sources: the link to the running executable and the XDG variables
 * with $HOME behind them; an unusable source gives an empty string or a fixed default. Processor
 * and memory facts are read afresh on each call from CPUID, the C++ library or /proc.
 * SpawnDetached starts a child and hands its process id to a detached thread, which waits for it
 * and passes its status to the callback; OpenInDefaultApplication goes the same way.
 */
#include "platform/SystemInfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ExecutablePath()
{
    std::error_code ec;
    // The kernel's own link names the binary whatever argv[0] or the working folder says.
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string WithSlash(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

} // namespace

std::string GetProgramFolder()
{
    const std::string exe = ExecutablePath();
    return exe.empty() ? std::string("./") : WithSlash(fs::path(exe).parent_path().string());
}

std::string GetProgramBaseName()
{
    const std::string exe = ExecutablePath();
    return exe.empty() ? std::string("kestran") : fs::path(exe).stem().string();
}

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the fallback under $HOME; empty
// without a usable home.
std::string XdgBase(const char* variable, const char* underHome)
{
    const char* xdg = std::getenv(variable);
    // A relative value is ignored: XDG_DATA_HOME=data falls through to $HOME.
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    std::string base = home;
    // "/home/u//" becomes "/home/u"; a lone "/" survives here and is dropped below, giving
    // "/.cache" and not "//.cache".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base == "/" ? std::string() : base) + underHome;
}

} // namespace

std::string GetDataRoot()
{
    const std::string base = XdgBase("XDG_DATA_HOME", "/.local/share");
    return base.empty() ? std::string() : WithSlash(base);
}

std::string GetDataFolder()
{
    const std::string base = GetDataRoot();
    const std::string name = GetProgramBaseName();
    // With an empty name the result would be the data root itself, which other programs share.
    if (base.empty() || name.empty())
        return {};
    return WithSlash(base + name);
}

std::string GetCacheFolder()
{
    const std::string base = XdgBase("XDG_CACHE_HOME", "/.cache");
    // The name is fixed here, while the data folder follows the executable's name: a renamed
    // executable keeps this cache but gets another data folder.
    return base.empty() ? std::string() : WithSlash(base) + "kestran/";
}

bool CreateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // Judged by what stands there afterwards, since create_directories also returns false for a
    // folder that existed already. A plain file at the path gives false.
    return fs::is_directory(path, ec);
}

std::string GetCPUBrand()
{
#if defined(__x86_64__) || defined(__i386__)
    // Three leaves of four 4-byte registers each: 48 characters of brand text.
    unsigned regs[12] = {};
    // The highest extended leaf is a register value; clang's <cpuid.h> hands it over as int.
    const unsigned highestLeaf = static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr));
    if (highestLeaf >= 0x80000004u) {
        for (unsigned i = 0; i < 3; ++i)
            __get_cpuid(0x80000002u + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
        std::string brand(reinterpret_cast<const char*>(regs), sizeof regs);
        // Cuts the text at its first NUL; the sized constructor above kept all 48 bytes.
        brand = brand.c_str();
        // An all-blank brand finds no first character and goes on to /proc/cpuinfo.
        const size_t first = brand.find_first_not_of(' ');
        if (first != std::string::npos)
            return brand.substr(first);
    }
#endif
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "Unknown processor";
}

unsigned GetCPUCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

uint64_t GetAvailableMemory()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        // Takes the rest of the line, with or without a unit, so the next key starts on a fresh
        // line.
        std::getline(in, unit);
        // The value is in units of 1024 bytes: 2048 kB gives 2097152.
        if (key == "MemAvailable:")
            return value * 1024u;
    }
    return 0;
}

bool SpawnDetached(const std::vector<std::string>& argv, ProgramEnded ended, int* error)
{
    if (error)
        *error = 0;
    if (argv.empty()) {
        if (error)
            *error = EINVAL;
        return false;
    }
    // The pointers borrow the strings of argv, which outlive the spawn call.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH for a name without a slash, and returns the error number instead of setting
    // errno.
    const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        if (error)
            *error = rc;
        return false;
    }
    // The caller goes on at once; a thread of its own waits for the end, so no zombie stays.
    const auto reap = [pid, ended = std::move(ended)] {
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Tested only after the wait: the child is reaped even when nobody asked for its status.
        if (!ended)
            return;
        // Exit status 3 is passed on as 3; an end by SIGKILL (9) gives 137.
        if (r != pid)
            ended(-1);
        else
            ended(WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // Without a thread the program still runs; it is reaped when this process ends.
    }
    return true;
}

bool OpenInDefaultApplication(const std::string& path, ProgramEnded ended, int* error)
{
    if (path.empty()) {
        if (error)
            *error = ENOENT;
        return false;
    }
    // "--" is not understood by xdg-open; a leading '-' is made harmless with "./".
    std::string target = path;
    if (target[0] == '-')
        target = "./" + target;
    // True means only that xdg-open started; whether it found a viewer arrives later through
    // ended.
    return SpawnDetached({"xdg-open", target}, std::move(ended), error);
}
