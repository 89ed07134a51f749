// One job slot of a calculation, shared by the control thread and the slot's worker thread, and the
// worker procedures (GPU path, one CPU core of the engine).
//
// A slot's worker is started once per run and serves one job after the other (ServeJobs); the
// single-job procedures run one job on a thread of its own.
//
// Hand-over: the control thread fills the record while it is idle (busy 0), sets busy = 1 and clears
// abort, then wakes the worker (HandOver); the worker writes its readouts, weight, error and final
// state and clears busy as its very last write of the job (release). The control thread reads
// anything but the state and busy only after it has seen busy 0 (acquire). Only the control thread
// touches m_pThread.
#pragma once

#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QMultiSlice;

// Job states.
enum MultisliceJobState : int {
    JobIdle = 15,         // may be launched; the previous job's results are collected
    JobAssigned = 11,     // handed to the worker, not yet running
    JobStarted = 12,
    JobOffsetting = 5,    // offsetting the incident wave
    JobPass = 7,          // multislice pass running
    JobCopying = 17,      // copying readouts
    JobDone = 14,         // readouts ready for collection
    JobFailed = 13,       // m_nError and m_strError set
    JobAborted = 21,      // ended on request, no results
};

// Readout copy flags of m_nReadout.
enum : int { ReadoutIntegrated = 1, ReadoutImages = 2, ReadoutDiffraction = 4 };

// Failure codes of the workers.
enum : int {
    JobErrorCPUOffset = 1,
    JobErrorCPUPass = 2,
    JobErrorGPUOffset = 101,
    JobErrorGPUPass = 102,
    JobErrorGPUSetup = 666,
};

// Raised by a worker once it has handed its record back, so that the control thread refills a slot
// at once instead of finding it on its next poll.
class JobSignal {
public:
    uint64_t Count() const { return m_count.load(std::memory_order_acquire); }
    void Raise()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_count.fetch_add(1, std::memory_order_release);
        }
        m_raised.notify_all();
    }
    // Until the count differs from seen, at most timeout.
    void Wait(uint64_t seen, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_raised.wait_for(guard, timeout, [&] { return m_count.load(std::memory_order_acquire) != seen; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_raised;
    std::atomic<uint64_t> m_count{0};
};

struct MultisliceJob {
    MultisliceJob() = default;
    // A worker still serving the record is told to quit and waited for.
    ~MultisliceJob()
    {
        if (m_pThread) {
            RequestQuit();
            m_pThread.reset();
        }
    }
    MultisliceJob(const MultisliceJob&) = delete;
    MultisliceJob& operator=(const MultisliceJob&) = delete;

    // Every field to its idle value, the job run on `ms`, its end raised on `signal` (optional).
    // Not while a worker owns the record.
    void Reset(QMultiSlice* ms, JobSignal* signal = nullptr);

    std::atomic<int> m_nState{JobIdle};
    std::atomic<unsigned char> m_bAbort{0};
    std::atomic<unsigned char> m_bBusy{0};
    int m_nCPUCore = 0;              // engine CPU core of a CPU job (the slot index)
    int m_nGPU = -1;                 // CUDA device of a GPU job; -1 none
    int m_nError = 0;
    std::string m_strError;
    int m_nReadout = 0;              // ReadoutIntegrated | ReadoutImages | ReadoutDiffraction
    int m_bAccumulate = 0;           // 0: the first pass clears the engine's detector memory
    QMultiSlice* m_pMS = nullptr;
    JobSignal* m_pSignal = nullptr;  // raised after busy is cleared; outlives the worker
    int m_nIndex = 0;                // scan pixel, propagation or tilt number
    unsigned char m_bOffsetWave = 1; // start every pass from the offset incident wave
    float m_fPosX = 0.f;             // nm
    float m_fPosY = 0.f;
    float m_fDefocus = 0.f;          // nm
    int m_nPasses = 1;
    int m_bFocalSpread = 0;
    int m_nFocalSteps = 7;
    float m_fFocusSpread = 0.f;      // nm
    float m_fKernelWidth = 2.f;      // relative to the focus spread
    int m_bTiltAverage = 0;          // every pass averaged over the precession tilt ring
    float m_fTiltMin = 0.f;          // mrad
    float m_fTiltMax = 0.f;
    int m_nTiltStep = 0;
    float m_fWeight = 0.f;           // accumulated pass weight
    float* m_pfIntegrated = nullptr; // planes x detectors
    float* m_pfImages = nullptr;     // planes x ny x nx
    float* m_pfDiffraction = nullptr;// planes x ny x nx, FFT order
    std::unique_ptr<CWinThread> m_pThread;

    // Worker control, left alone by Reset. m_nWake counts hand-overs and the quit request; the
    // worker sleeps on it between jobs.
    std::atomic<unsigned> m_nWake{0};
    std::atomic<unsigned char> m_bQuit{0};
    // Busy set and the slot's worker woken: the filled record belongs to the worker from here on.
    void HandOver()
    {
        m_bBusy.store(1, std::memory_order_release);
        Wake();
    }
    // The worker ends after the job it holds (set abort first to cut that short).
    void RequestQuit()
    {
        m_bQuit.store(1, std::memory_order_release);
        Wake();
    }

private:
    void Wake()
    {
        m_nWake.fetch_add(1, std::memory_order_release);
        m_nWake.notify_one();
    }
};

// Passes a job runs: m_nPasses (at least 1), with the focal kernel rounded up past a multiple of its
// samples so that every sample occurs equally often.
int JobPassCount(const MultisliceJob& job);

// Worker procedures: the failure code (0 for a job that ended done or aborted). The record must be
// handed over busy, as the header says.
unsigned DoMultisliceGPU(MultisliceJob* job);
unsigned DoMultisliceCPU(MultisliceJob* job);
// A slot's worker for a whole run: runs every job handed over on the record until RequestQuit; a job
// handed over before the quit is still run (it ends at once when aborted). Returns 0.
unsigned ServeJobs(MultisliceJob* job, bool gpu);
