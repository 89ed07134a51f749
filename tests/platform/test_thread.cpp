/*
 * Runs CWinThread through its life: suspended start, resume, exit code, join and destruction. The
 * tests steer the thread through a Job: the procedure counts itself in started, then waits until
 * release is set and returns result. A test can thus hold a thread in its running state for as
 * long as it needs, and must set release before it joins or destroys the thread.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The two atomics are shared while the thread runs. The plain result is written before Begin and
// only read after that.
struct Job {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    unsigned result = 0;
};

unsigned WaitingProcedure(void* p)
{
    Job* job = static_cast<Job*>(p);
    job->started.fetch_add(1);
    while (!job->release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return job->result;
}

} // namespace

TEST(Thread, SuspendedStartRunsOnlyAfterResume)
{
    Job job;
    job.result = 7;
    auto thread = CWinThread::Begin(&WaitingProcedure, &job, THREAD_PRIORITY_BELOW_NORMAL, 100000, CREATE_SUSPENDED);
    ASSERT_TRUE(thread);
    // Gives a thread that wrongly ignores the suspend flag time to show itself in started.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(job.started.load(), 0) << "a suspended thread does not run";
    EXPECT_EQ(thread->GetExitCode(), STILL_ACTIVE);
    EXPECT_TRUE(thread->ResumeThread());
    // The thread is no longer suspended, so a second resume has nothing to do and reports false.
    EXPECT_FALSE(thread->ResumeThread());
    while (job.started.load() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(thread->IsRunning());
    job.release = true;
    thread->Join();
    EXPECT_EQ(thread->GetExitCode(), 7u);
    EXPECT_FALSE(thread->IsRunning());
}

TEST(Thread, ExitCodesAndManyThreads)
{
    // Sized once and never grown: each thread keeps a pointer to its element, and a Job with
    // atomics cannot be moved.
    std::vector<Job> jobs(16);
    std::vector<std::unique_ptr<CWinThread>> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].result = static_cast<unsigned>(i);
        jobs[i].release = true;
        threads.push_back(CWinThread::Begin(&WaitingProcedure, &jobs[i]));
        ASSERT_TRUE(threads.back());
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        threads[i]->Join();
        EXPECT_EQ(threads[i]->GetExitCode(), i);
    }
    // A result equal to the running marker must still read as ended.
    Job odd;
    odd.result = STILL_ACTIVE;
    odd.release = true;
    auto t = CWinThread::Begin(&WaitingProcedure, &odd);
    t->Join();
    EXPECT_FALSE(t->IsRunning());
    EXPECT_EQ(CWinThread::Begin(nullptr, nullptr), nullptr);
}

TEST(Thread, DestroyingANeverResumedThreadEndsIt)
{
    Job job;
    // Set beforehand because destruction lets the procedure run to its end; without it the block
    // below would never be left.
    job.release = true;
    {
        auto thread = CWinThread::Begin(&WaitingProcedure, &job, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        ASSERT_TRUE(thread);
    }
    // A count of 1 right after the block shows that the destructor ran the procedure instead of
    // dropping it.
    EXPECT_EQ(job.started.load(), 1);
}
