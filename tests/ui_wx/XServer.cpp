/*
 * Runs one X server for the whole process and starts helper programs with a time limit. The first
 * call of Start launches Xvfb, reads the display number it reports through a pipe and sets
 * DISPLAY; the outcome is kept in a global, so later calls only compare sizes and repeat it. The
 * global's destructor stops the server at normal program exit. Run shares the spawning helper but
 * waits for its child itself.
 */
#include "XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace XServer {

namespace {

struct Server {
    pid_t pid = -1;
    bool tried = false;
    bool ok = false;
    int width = 0, height = 0;
    std::string why;

    // A polite request comes first: up to 100 looks 20 ms apart, about 2 s, then a kill. Once the
    // loop has reaped the child, the next waitpid returns -1 rather than 0, so no kill goes to a
    // pid that is gone.
    ~Server()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

Server g_server;

pid_t Spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions)
{
    // The pointers refer into `args`, which must outlive the call; the list has to end in a null
    // pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

}  // namespace

bool Start(std::string& why, int width, int height)
{
    Server& s = g_server;
    if (!s.tried) {
        // Set before anything can fail, so a failed start is remembered too and not tried again.
        s.tried = true;
        s.width = width;
        s.height = height;
        int fds[2];
        if (pipe(fds) != 0) {
            s.why = "no pipe for the X server";
        } else {
            // Only the read end is closed on exec; the write end must stay open in the child under
            // the number given on its command line.
            fcntl(fds[0], F_SETFD, FD_CLOEXEC);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            // -displayfd: the server takes a free display number and writes it here once it accepts clients.
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            s.pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                           "tcp", "-noreset"},
                          &actions);
            posix_spawn_file_actions_destroy(&actions);
            // With the parent's copy closed, the read below meets end of file if Xvfb exits,
            // instead of waiting out the 20 s.
            close(fds[1]);
            std::string number;
            if (s.pid <= 0) {
                s.why = "Xvfb could not be started (is the xvfb package installed?)";
            } else {
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
                    pollfd p{fds[0], POLLIN, 0};
                    if (poll(&p, 1, 200) <= 0)
                        continue;
                    char buf[16];
                    ssize_t n = read(fds[0], buf, sizeof buf);
                    if (n <= 0)
                        break;
                    number.append(buf, size_t(n));
                }
                while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
                    number.pop_back();
                if (number.empty()) {
                    s.why = "Xvfb did not report a display within 20 s";
                } else {
                    // A report of "5" and a line end has been cut to "5" and gives DISPLAY ":5".
                    setenv("DISPLAY", (":" + number).c_str(), 1);
                    s.ok = true;
                }
            }
            close(fds[0]);
        }
    }
    why = s.why;
    // A request for another size fails without changing the stored result: a later call with the
    // first size still succeeds.
    if (s.ok && (width != s.width || height != s.height)) {
        why = "this process's X server has a screen of " + std::to_string(s.width) + " x " + std::to_string(s.height) +
              ", not " + std::to_string(width) + " x " + std::to_string(height) +
              " (a test of another screen size runs in a process of its own, as ctest runs each test)";
        return false;
    }
    return s.ok;
}

int Run(const std::vector<std::string>& args, int timeoutMs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0)
        return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A program ended by a signal has no exit code and counts as -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace XServer
