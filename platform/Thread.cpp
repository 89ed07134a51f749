/*
 * Runs a procedure on a POSIX thread and lets its owner resume it, poll its exit code and wait for
 * it. Begin fills a shared state and starts the thread in Start, which waits there while
 * suspended, then runs the procedure and stores its result. Join, also called by the destructor,
 * resumes the thread before waiting.
 */
#include "platform/Thread.h"

#include <algorithm>
#include <pthread.h>

// The lock guards suspended alone; exitCode is atomic, so it can be polled without the lock.
struct CWinThread::Shared {
    Procedure procedure = nullptr;
    void* param = nullptr;
    std::mutex lock;
    std::condition_variable resumed;
    bool suspended = false;
    std::atomic<unsigned> exitCode{STILL_ACTIVE};
};

namespace {

// Stacks below this are raised: the sanitizers and the C library need room of their own.
constexpr size_t kMinimumStack = size_t(1) << 20;

} // namespace

std::unique_ptr<CWinThread> CWinThread::Begin(Procedure procedure, void* param, int priority, size_t stackSize,
                                              unsigned flags)
{
    if (!procedure)
        return nullptr;
    std::unique_ptr<CWinThread> thread(new CWinThread());
    // Only stored: nothing here passes it to the system.
    thread->m_nPriority = priority;
    thread->m_shared = std::make_shared<Shared>();
    thread->m_shared->procedure = procedure;
    thread->m_shared->param = param;
    thread->m_shared->suspended = (flags & CREATE_SUSPENDED) != 0;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return nullptr;
    // The default stackSize of 0 becomes 1 MiB.
    pthread_attr_setstacksize(&attr, std::max(stackSize, kMinimumStack));
    // The thread keeps its own reference to the shared state.
    auto* shared = new std::shared_ptr<Shared>(thread->m_shared);
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, &CWinThread::Start, shared);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete shared;
        return nullptr;
    }
    thread->m_handle = static_cast<unsigned long>(handle);
    return thread;
}

void* CWinThread::Start(void* arg)
{
    // Takes over the heap-held reference from Begin and frees it when the thread returns.
    std::unique_ptr<std::shared_ptr<Shared>> holder(static_cast<std::shared_ptr<Shared>*>(arg));
    Shared& s = **holder;
    {
        std::unique_lock<std::mutex> lock(s.lock);
        // The condition is tested before sleeping, so a resume that came first is not missed.
        s.resumed.wait(lock, [&] { return !s.suspended; });
    }
    // Runs outside the lock, so ResumeThread never waits for the procedure. A result of 259 is
    // stored as 260.
    const unsigned code = s.procedure(s.param);
    // A procedure returning the "still active" value must not look like a running thread.
    s.exitCode.store(code == STILL_ACTIVE ? STILL_ACTIVE + 1 : code);
    return nullptr;
}

bool CWinThread::ResumeThread()
{
    std::lock_guard<std::mutex> lock(m_shared->lock);
    const bool was = m_shared->suspended;
    m_shared->suspended = false;
    m_shared->resumed.notify_all();
    return was;
}

unsigned CWinThread::GetExitCode() const
{
    return m_shared->exitCode.load();
}

void CWinThread::Join()
{
    // A thread may be joined only once, and the destructor comes here again after an explicit
    // Join.
    if (m_joined)
        return;
    ResumeThread();
    pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    m_joined = true;
}

CWinThread::~CWinThread()
{
    Join();
}
