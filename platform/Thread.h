// Worker threads as the program starts them: a procedure with one argument, a stack size and a
// priority (both hints here), optionally created suspended and resumed once its job record is
// filled, and an exit code that reads STILL_ACTIVE while the thread runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

constexpr unsigned STILL_ACTIVE = 259;

enum ThreadPriority {
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
};

constexpr unsigned CREATE_SUSPENDED = 0x4;

class CWinThread {
public:
    using Procedure = unsigned (*)(void* param);

    // Starts a thread; nullptr when the system refuses one. The caller owns the object; its
    // destructor waits for the thread to end, so no thread outlives the object that owns it.
    static std::unique_ptr<CWinThread> Begin(Procedure procedure, void* param,
                                             int priority = THREAD_PRIORITY_NORMAL, size_t stackSize = 0,
                                             unsigned flags = 0);
    ~CWinThread();

    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Lets a suspended thread run; true when it was suspended.
    bool ResumeThread();
    // STILL_ACTIVE while the thread runs (also while suspended), else the procedure's result.
    unsigned GetExitCode() const;
    bool IsRunning() const { return GetExitCode() == STILL_ACTIVE; }
    // Waits for the end of the thread (resuming it first when it never ran).
    void Join();

    int m_nPriority = THREAD_PRIORITY_NORMAL;

private:
    CWinThread() = default;
    static void* Start(void* self);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    unsigned long m_handle = 0;
    bool m_joined = false;
};
