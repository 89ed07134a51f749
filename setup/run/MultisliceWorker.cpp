// The job workers: repeated multislice passes over an optional focal-spread kernel and an optional
// ring of beam tilts, each pass weighted so that a job's weights add up to 1, then the readouts.
#include "setup/run/MultisliceJob.h"

#include "engine/FocalKernel.h"
#include "engine/MultiSlice.h"
#include "platform/Format.h"
#include "setup/run/PrecessionTilt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

void MultisliceJob::Reset(QMultiSlice* ms, JobSignal* signal)
{
    m_nState.store(JobIdle);
    m_bAbort.store(0);
    m_bBusy.store(0);
    m_nCPUCore = 0;
    m_nGPU = -1;
    m_nError = 0;
    m_strError.clear();
    m_nReadout = 0;
    m_bAccumulate = 0;
    m_pMS = ms;
    m_pSignal = signal;
    m_nIndex = 0;
    m_bOffsetWave = 1;
    m_fPosX = m_fPosY = m_fDefocus = 0.f;
    m_nPasses = 1;
    m_bFocalSpread = 0;
    m_nFocalSteps = 7;
    m_fFocusSpread = 0.f;
    m_fKernelWidth = 2.f;
    m_bTiltAverage = 0;
    m_fTiltMin = m_fTiltMax = 0.f;
    m_nTiltStep = 0;
    m_fWeight = 0.f;
    m_pfIntegrated = m_pfImages = m_pfDiffraction = nullptr;
}

namespace {

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Tilts of the job's ring with the engine's grid, cell and wavelength; the untilted beam alone when
// the average is off or the ring holds no frequency.
std::vector<PrecessionTilt> JobTilts(const MultisliceJob& job, const QMultiSlice& ms)
{
    if (job.m_bTiltAverage) {
        int nx = 0, ny = 0;
        float sx = 0, sy = 0, sz = 0;
        ms.GetGridSize(nx, ny);
        ms.GetSupercellSize(sx, sy, sz);
        const float lambda = ms.GetWavelength();
        const unsigned n =
            ListPrecessionTilts(nx, ny, sx, sy, lambda, job.m_fTiltMin, job.m_fTiltMax, job.m_nTiltStep);
        if (n > 0) {
            std::vector<PrecessionTilt> tilts(n);
            ListPrecessionTilts(nx, ny, sx, sy, lambda, job.m_fTiltMin, job.m_fTiltMax, job.m_nTiltStep,
                                tilts.data(), n);
            return tilts;
        }
    }
    return std::vector<PrecessionTilt>(1);
}

// Samples of the focal kernel, 0 when it is off. The kernel decides: a spread or width it cannot use
// (0, or not finite from a hand-edited file) leaves it one sample, and then no focal rounds are run.
int KernelSamples(const MultisliceJob& job)
{
    if (!job.m_bFocalSpread)
        return 0;
    const int n = QFocalKernel(job.m_fFocusSpread, job.m_fKernelWidth, job.m_nFocalSteps).Size();
    return n >= 2 ? n : 0;
}

unsigned RunJob(MultisliceJob* job, bool gpu)
{
    const int code = gpu ? CodeGPU : CodeCPU;
    const int core = gpu ? 0 : job->m_nCPUCore;
    job->m_nState = JobStarted;
    job->m_nError = 0;
    QMultiSlice* ms = job->m_pMS;
    const auto fail = [&](int error, const std::string& text) {
        job->m_nError = error;
        job->m_strError = text;
        job->m_nState = JobFailed;
    };
    auto finish = [&]() -> unsigned {
        if (job->m_bAbort.load())
            job->m_nState = JobAborted;
        const unsigned result = (unsigned)job->m_nError;
        JobSignal* signal = job->m_pSignal;
        // Last write: from here on the record belongs to the control thread again.
        job->m_bBusy.store(0, std::memory_order_release);
        if (signal)
            signal->Raise();
        return result;
    };

    if (gpu) {
        if (job->m_nGPU < 0 || !ms) {
            fail(JobErrorGPUSetup, job->m_nGPU < 0 ? "(DoMultisliceGPU) Invalid GPU ID."
                                                   : "(DoMultisliceGPU) QMultiSlice object is not set.");
            return finish();
        }
        // A failure is reported by the engine; the calls below report their own.
        ms->SetCurrentGPU(job->m_nGPU);
    }
    if (!ms) {
        fail(JobErrorCPUOffset, "(QMultiSlice::OffsetIncomingWave) failed on CPU (no engine)");
        return finish();
    }

    if (!job->m_bAccumulate)
        job->m_fWeight = 0.f;
    int accumulate = job->m_bAccumulate;

    // Focal-spread kernel: n defocus samples over +-w*s with Gaussian weights. Every sample occurs
    // passes / n times per tilt, so a pass of sample k weighs n times its normalised weight over the
    // passes; a pass without the wave offset has no sample and weighs 1 / passes. Either way the
    // weights of a tilt add up to 1.
    const int n = KernelSamples(*job);
    const QFocalKernel kernel(job->m_fFocusSpread, job->m_fKernelWidth, n);
    const int passes = JobPassCount(*job);
    const double passWeight = 1.0 / (double)passes;

    const std::vector<PrecessionTilt> tilts = JobTilts(*job, *ms);
    const float tiltWeight = 1.f / (float)tilts.size();

    for (const PrecessionTilt& tilt : tilts) {
        int k = 0;
        for (int j = 0; j < passes; ++j) {
            if (job->m_bAbort.load())
                return finish();
            double v = (double)tiltWeight * passWeight;
            if (job->m_bOffsetWave) {
                job->m_nState = JobOffsetting;
                float dz = 0.f;
                if (n > 0) {
                    dz = (float)kernel.Offset(k);
                    v *= (double)n * kernel.NormalisedWeight(k);
                    k = (k + 1) % n;
                }
                const int r = ms->OffsetIncomingWave(code, job->m_fPosX, job->m_fPosY, dz + job->m_fDefocus, core,
                                                     tilt.m_nFreqX, tilt.m_nFreqY);
                if (r > 0) {
                    fail(gpu ? JobErrorGPUOffset : JobErrorCPUOffset,
                         Format("(QMultiSlice::OffsetIncomingWave) failed on %s (code %d)", gpu ? "GPU" : "CPU", r));
                    return finish();
                }
                if (job->m_bTiltAverage)
                    ms->SetDescanPixels(code, tilt.m_nFreqX, tilt.m_nFreqY, core);
                if (job->m_bAbort.load())
                    return finish();
            }
            job->m_nState = JobPass;
            const float weight = (float)v;
            const int r = gpu ? ms->GPUMultislice(0, accumulate, weight) : ms->CPUMultislice(accumulate, weight, core);
            job->m_fWeight += weight;
            if (r > 0) {
                fail(gpu ? JobErrorGPUPass : JobErrorCPUPass,
                     Format(gpu ? "(QMultiSlice::GPUMultislice) failed on GPU (code %d)"
                                : "(QMultiSlice::CPUMultislice) failed on CPU (code %d)",
                            r));
                return finish();
            }
            accumulate = 1;
        }
    }
    if (job->m_bAbort.load())
        return finish();

    job->m_nState = JobCopying;
    const bool coreExists = gpu || core < ms->GetNumCPUSlots();
    if (ms->GetNumDetPlanes() > 0 && coreExists) {
        // A readout that could not be copied (from the device) leaves the destination unfilled: the job fails
        // rather than hand it on as a result.
        const auto copy = [&](int kind, void* destination) {
            const int r = ms->GetResult(code, kind, destination, core);
            if (r != 0)
                fail(gpu ? JobErrorGPUPass : JobErrorCPUPass,
                     Format("(QMultiSlice::GetResult) failed to copy the readouts (code %d)", r));
            return r == 0;
        };
        if ((job->m_nReadout & ReadoutIntegrated) && job->m_pfIntegrated && ms->GetNumDetectors() > 0 &&
            !copy(DetIntegrated, job->m_pfIntegrated))
            return finish();
        if ((job->m_nReadout & ReadoutImages) && job->m_pfImages && !copy(DetImage, job->m_pfImages))
            return finish();
        if ((job->m_nReadout & ReadoutDiffraction) && job->m_pfDiffraction &&
            !copy(DetDiffraction, job->m_pfDiffraction))
            return finish();
    }
    job->m_nState = JobDone;
    return finish();
}

}  // namespace

int JobPassCount(const MultisliceJob& job)
{
    const int n = KernelSamples(job);
    int passes = job.m_nPasses > 1 ? job.m_nPasses : 1;
    if (n > 0)
        passes = (int)std::min<int64_t>((int64_t)passes - passes % n + n, INT32_MAX - INT32_MAX % n);
    return passes;
}

unsigned DoMultisliceGPU(MultisliceJob* job) { return RunJob(job, true); }

unsigned DoMultisliceCPU(MultisliceJob* job) { return RunJob(job, false); }

unsigned ServeJobs(MultisliceJob* job, bool gpu)
{
    // Right after a job the worker polls a short while before it sleeps: the control thread hands
    // the next job over within microseconds of its collection, and a sleep costs a wake-up per job.
    constexpr auto kPoll = std::chrono::microseconds(100);
    bool poll = false;
    for (;;) {
        // Read before the checks: a hand-over or quit after them changes it and ends the wait.
        const unsigned wake = job->m_nWake.load(std::memory_order_acquire);
        // A job first, so that no record is left busy after its worker ends.
        if (job->m_bBusy.load(std::memory_order_acquire)) {
            RunJob(job, gpu);
            poll = true;
            continue;
        }
        if (job->m_bQuit.load(std::memory_order_acquire))
            return 0;
        if (poll) {
            poll = false;
            const auto end = std::chrono::steady_clock::now() + kPoll;
            do {
                for (int i = 0; i < 64 && job->m_nWake.load(std::memory_order_relaxed) == wake; ++i)
                    CpuRelax();
            } while (job->m_nWake.load(std::memory_order_relaxed) == wake && std::chrono::steady_clock::now() < end);
            continue;
        }
        job->m_nWake.wait(wake, std::memory_order_acquire);
    }
}
