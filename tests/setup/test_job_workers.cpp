// The job workers on the real engine: pass weights that add up to one over passes, focal kernel and
// tilt ring, the probe placed where the job says, abort during a pass, and the failure codes.
#include "CalcFixtures.h"

#include "engine/MultiSlice.h"
#include "setup/run/MultisliceJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace calctest;
constexpr double kPi = 3.14159265358979323846;

// Runs a worker to its end; its result.
unsigned RunWorker(MultisliceJob& job, bool gpu)
{
    StartWorker(job, gpu);
    if (!job.m_pThread)
        return ~0u;
    job.m_pThread->Join();
    return job.m_pThread->GetExitCode();
}

// Vacuum of 2 x 2 SrTiO3 cells on 128 x 128 pixels (band limit near 107 mrad at 300 kV), a 20 mrad
// probe and one detector that holds the probe at every tilt below 30 mrad.
class VacuumWorkers : public testing::Test {
protected:
    void SetUp() override
    {
        UseVacuum(c.ms, 128, 128, 2 * kLattice, 4, 0.2f);
        c.stem.m_fAperture = 20.f;
        c.stem.m_Detectors = {Ring(0.f, 60.f)};
        c.stem.m_nDetectors = 1;
        c.PrepareCPU(1, DetIntegrated);
        ASSERT_EQ(c.m_MS.GetNumDetPlanes(), 1);
    }
    RecordingCalc c;
};

TEST_F(VacuumWorkers, IntegratedIntensityOverTheJobWeightIsOneForEveryPassPlan)
{
    struct Case {
        int passes;
        int focal, samples;
        float spread, width;
        int tilt;
        float tiltMin, tiltMax;
        int step;
    };
    const Case cases[] = {
        {0, 0, 7, 0, 2, 0, 0, 0, 0},      {1, 0, 7, 0, 2, 0, 0, 0, 0},      {5, 0, 7, 0, 2, 0, 0, 0, 0},
        {3, 1, 7, 4.f, 2.f, 0, 0, 0, 0},  {7, 1, 7, 4.f, 2.f, 0, 0, 0, 0},  {2, 1, 5, -3.f, 1.5f, 0, 0, 0, 0},
        {2, 1, 1, 4.f, 2.f, 0, 0, 0, 0},  {2, 1, 7, 0.f, 2.f, 0, 0, 0, 0},  {1, 0, 7, 0, 2, 1, 5.f, 12.f, 0},
        {3, 1, 3, 5.f, 1.f, 1, 0.f, 8.f, 1},  {1, 0, 7, 0, 2, 1, 0.5f, 0.6f, 0},
        // Wide kernels whose samples all lie far out in the Gaussian's tails.
        {1, 1, 2, 4.f, 9.4f, 0, 0, 0, 0}, {3, 1, 2, 4.f, 11.f, 0, 0, 0, 0}, {1, 1, 4, 2.f, 100.f, 0, 0, 0, 0},
        {1, 1, 20, 3.f, 20.f, 0, 0, 0, 0}, {2, 1, 2, 4.f, 11.f, 1, 0.f, 8.f, 1},
        // A spread or width that is not a number (a hand-edited file): the kernel's one sample, one pass.
        {1, 1, 7, NAN, 2.f, 0, 0, 0, 0}, {1, 1, 7, 4.f, INFINITY, 0, 0, 0, 0}, {2, 1, 7, -INFINITY, 2.f, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        MultisliceJob job;
        c.InitJob(&job);
        job.m_nReadout = ReadoutIntegrated;
        float integrated = -1.f;
        job.m_pfIntegrated = &integrated;
        job.m_nPasses = k.passes;
        job.m_bFocalSpread = k.focal;
        job.m_nFocalSteps = k.samples;
        job.m_fFocusSpread = k.spread;
        job.m_fKernelWidth = k.width;
        job.m_bTiltAverage = k.tilt;
        job.m_fTiltMin = k.tiltMin;
        job.m_fTiltMax = k.tiltMax;
        job.m_nTiltStep = k.step;
        job.m_fPosX = 0.3f;
        job.m_fPosY = 0.5f;
        EXPECT_EQ(RunWorker(job, false), 0u);
        EXPECT_EQ(job.m_nState, JobDone);
        EXPECT_EQ(job.m_bBusy, 0);
        EXPECT_EQ(job.m_nError, 0);
        EXPECT_NEAR(job.m_fWeight, 1.f, 2e-5f) << k.passes << " passes, " << k.samples << " samples";
        EXPECT_NEAR(integrated / job.m_fWeight, 1.f, 2e-4f) << k.passes << " passes, " << k.samples << " samples";
    }
    // Passes on the wave the core holds take no kernel sample: each weighs 1 / passes, also with a
    // kernel whose absolute weights underflow.
    MultisliceJob held;
    c.InitJob(&held);
    held.m_bOffsetWave = 0;
    held.m_nPasses = 3;
    held.m_bFocalSpread = 1;
    held.m_nFocalSteps = 2;
    held.m_fFocusSpread = 4.f;
    held.m_fKernelWidth = 11.f;
    EXPECT_EQ(RunWorker(held, false), 0u);
    EXPECT_EQ(held.m_nState, JobDone);
    EXPECT_NEAR(held.m_fWeight, 1.f, 2e-5f);
}

TEST_F(VacuumWorkers, FocalKernelRunsWholeRoundsOfItsSamples)
{
    struct Case {
        int passes, samples, expected;
    };
    for (Case k : {Case{3, 7, 7}, Case{7, 7, 14}, Case{1, 7, 7}, Case{0, 3, 3}, Case{8, 3, 9}, Case{9, 3, 12}}) {
        MultisliceJob job;
        c.InitJob(&job);
        job.m_nPasses = k.passes;
        job.m_bFocalSpread = 1;
        job.m_nFocalSteps = k.samples;
        job.m_fFocusSpread = 3.f;
        EXPECT_EQ(JobPassCount(job), k.expected) << k.passes << " passes of " << k.samples;
    }
    MultisliceJob off;
    c.InitJob(&off);
    off.m_nPasses = 4;
    off.m_nFocalSteps = 7;
    off.m_fFocusSpread = 3.f;
    EXPECT_EQ(JobPassCount(off), 4);  // switch off
    off.m_bFocalSpread = 1;
    off.m_fKernelWidth = 0.f;
    EXPECT_EQ(JobPassCount(off), 4);  // no kernel width
    // Whatever the kernel cannot use leaves it one sample: the passes asked for, no rounds of 7.
    for (auto [spread, width] : {std::pair{NAN, 2.f}, std::pair{INFINITY, 2.f}, std::pair{3.f, NAN}, std::pair{3.f, -INFINITY}}) {
        off.m_fFocusSpread = spread;
        off.m_fKernelWidth = width;
        EXPECT_EQ(JobPassCount(off), 4) << spread << ", " << width;
    }
}

TEST_F(VacuumWorkers, ImagePlaneShowsTheProbeAtTheJobsPosition)
{
    RecordingCalc r;
    UseVacuum(r.ms, 128, 128, 2 * kLattice, 2, 0.2f);
    r.stem.m_fAperture = 25.f;
    r.PrepareCPU(1, DetImage);
    const float cell = 2 * kLattice;
    for (auto [x, y] : {std::pair{0.2f, 0.55f}, std::pair{0.6f, 0.1f}}) {
        MultisliceJob job;
        r.InitJob(&job);
        std::vector<float> image(128 * 128, -1.f);
        job.m_nReadout = ReadoutImages;
        job.m_pfImages = image.data();
        job.m_fPosX = x;
        job.m_fPosY = y;
        ASSERT_EQ(RunWorker(job, false), 0u);
        // Circular mean of the intensity over the periodic cell.
        double cx = 0, sx = 0, cy = 0, sy = 0;
        for (int j = 0; j < 128; ++j)
            for (int i = 0; i < 128; ++i) {
                const double v = image[(size_t)j * 128 + i], px = 2 * kPi * i / 128, py = 2 * kPi * j / 128;
                cx += v * std::cos(px);
                sx += v * std::sin(px);
                cy += v * std::cos(py);
                sy += v * std::sin(py);
            }
        const double fx = std::fmod(std::atan2(sx, cx) / (2 * kPi) + 1, 1), fy = std::fmod(std::atan2(sy, cy) / (2 * kPi) + 1, 1);
        EXPECT_NEAR(fx * cell, x, 0.01);
        EXPECT_NEAR(fy * cell, y, 0.01);
    }
}

TEST(JobWorkers, AbortDuringAPassEndsAbortedWithoutCopying)
{
    RecordingCalc c;
    UseSrTiO3(c.ms, SrTiO3(2, 128, 300.f), 10);
    c.stem.m_Detectors = {Ring(0.f, 20.f), Ring(60.f, 200.f)};
    c.stem.m_nDetectors = 2;
    c.PrepareCPU(1, DetIntegrated | DetDiffraction);
    MultisliceJob job;
    c.InitJob(&job);
    job.m_nPasses = 1000000;
    job.m_nReadout = ReadoutIntegrated | ReadoutDiffraction;
    std::vector<float> integrated(2, -7.f), diffraction(128 * 128, -7.f);
    job.m_pfIntegrated = integrated.data();
    job.m_pfDiffraction = diffraction.data();
    StartWorker(job, false);
    for (int i = 0; i < 20000 && job.m_nState != JobPass; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_EQ(job.m_nState, JobPass);
    job.m_bAbort = 1;
    job.m_pThread->Join();
    EXPECT_EQ(job.m_pThread->GetExitCode(), 0u);
    EXPECT_EQ(job.m_nState, JobAborted);
    EXPECT_EQ(job.m_bBusy, 0);
    EXPECT_EQ(job.m_bAbort, 1);  // never cleared by the worker
    EXPECT_GT(job.m_fWeight, 0.f);
    EXPECT_LT(job.m_fWeight, 1e-3f);
    EXPECT_EQ(integrated, std::vector<float>(2, -7.f));
    EXPECT_EQ(diffraction, std::vector<float>(128 * 128, -7.f));
}

TEST_F(VacuumWorkers, AbortSetBeforeTheWorkerRunsIsKept)
{
    // A cancel between the launch and the worker's start: the worker must see it, not clear it.
    MultisliceJob job;
    c.InitJob(&job);
    float integrated = -7.f;
    job.m_nReadout = ReadoutIntegrated;
    job.m_pfIntegrated = &integrated;
    job.m_bAbort = 1;
    EXPECT_EQ(RunWorker(job, false), 0u);
    EXPECT_EQ(job.m_nState, JobAborted);
    EXPECT_EQ(job.m_bAbort, 1);
    EXPECT_EQ(job.m_bBusy, 0);
    EXPECT_EQ(job.m_fWeight, 0.f);  // no pass ran
    EXPECT_EQ(integrated, -7.f);
}

// A slot's worker as a run uses it: started once, handed jobs one after the other through its
// record (each collected before the next), then told to quit.
TEST_F(VacuumWorkers, OneWorkerServesJobsInTurnAndEndsOnQuit)
{
    MultisliceJob job;
    c.InitJob(&job);
    job.m_pThread = CWinThread::Begin(+[](void* j) { return ServeJobs(static_cast<MultisliceJob*>(j), false); }, &job);
    ASSERT_NE(job.m_pThread, nullptr);
    const auto waitIdle = [&] {
        for (int i = 0; i < 200000 && job.m_bBusy.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return job.m_bBusy.load(std::memory_order_acquire) == 0;
    };
    const float positions[] = {0.1f, 0.7f, 1.3f, 0.4f, 0.9f};
    for (int round = 0; round < 2; ++round)  // the second round after the worker has slept
        for (float x : positions) {
            c.InitJob(&job);
            float integrated = -1.f;
            job.m_nReadout = ReadoutIntegrated;
            job.m_pfIntegrated = &integrated;
            job.m_fPosX = x;
            job.HandOver();
            ASSERT_TRUE(waitIdle()) << x;
            EXPECT_EQ(job.m_nState, JobDone);
            EXPECT_NEAR(job.m_fWeight, 1.f, 2e-5f);
            EXPECT_NEAR(integrated, 1.f, 2e-4f) << x;
            if (round == 0 && x == positions[4])
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    EXPECT_TRUE(job.m_pThread->IsRunning());  // idle between jobs, not ended

    // A job handed over together with the quit and an abort is still taken: the record ends idle.
    c.InitJob(&job);
    job.m_bAbort = 1;
    job.HandOver();
    job.RequestQuit();
    job.m_pThread->Join();
    EXPECT_EQ(job.m_pThread->GetExitCode(), 0u);
    EXPECT_EQ(job.m_bBusy, 0);
    EXPECT_EQ(job.m_nState, JobAborted);
    EXPECT_EQ(job.m_fWeight, 0.f);
}

TEST(JobWorkers, FailuresSetTheirCodesAndTexts)
{
    RecordingCalc c;
    UseVacuum(c.ms, 32, 32, 1.f, 2, 0.2f);
    c.stem.m_Detectors = {Ring(0.f, 20.f)};
    c.PrepareCPU(1, DetIntegrated);

    MultisliceJob gpu;
    c.InitJob(&gpu);
    ASSERT_EQ(gpu.m_nGPU, -1);
    EXPECT_EQ(RunWorker(gpu, true), 666u);
    EXPECT_EQ(gpu.m_nState, JobFailed);
    EXPECT_EQ(gpu.m_nError, 666);
    EXPECT_EQ(gpu.m_strError, "(DoMultisliceGPU) Invalid GPU ID.");

    MultisliceJob noEngine;
    noEngine.Reset(nullptr);
    noEngine.m_nGPU = 0;
    EXPECT_EQ(RunWorker(noEngine, true), 666u);
    EXPECT_EQ(noEngine.m_strError, "(DoMultisliceGPU) QMultiSlice object is not set.");
    noEngine.m_nGPU = -1;
    EXPECT_EQ(RunWorker(noEngine, true), 666u);
    EXPECT_EQ(noEngine.m_strError, "(DoMultisliceGPU) Invalid GPU ID.");

    // A core the engine does not have: its pass fails.
    MultisliceJob core;
    c.InitJob(&core);
    core.m_nCPUCore = 3;
    EXPECT_EQ(RunWorker(core, false), 2u);
    EXPECT_EQ(core.m_nState, JobFailed);
    EXPECT_EQ(core.m_strError.rfind("(QMultiSlice::CPUMultislice) failed on CPU (code ", 0), 0u) << core.m_strError;

    // Without a cell the wave offset fails.
    c.m_MS.SetSupercellSize(0.f, 0.f, 0.f);
    MultisliceJob offset;
    c.InitJob(&offset);
    EXPECT_EQ(RunWorker(offset, false), 1u);
    EXPECT_EQ(offset.m_nState, JobFailed);
    EXPECT_EQ(offset.m_strError, "(QMultiSlice::OffsetIncomingWave) failed on CPU (code 1)");
    EXPECT_EQ(offset.m_fWeight, 0.f);

    // Without an initialised core the pass itself fails; its weight still counts.
    c.m_MS.Cleanup();
    MultisliceJob pass;
    c.InitJob(&pass);
    pass.m_bOffsetWave = 0;
    pass.m_nPasses = 2;
    EXPECT_EQ(RunWorker(pass, false), 2u);
    EXPECT_EQ(pass.m_nState, JobFailed);
    EXPECT_EQ(pass.m_strError.rfind("(QMultiSlice::CPUMultislice) failed on CPU (code ", 0), 0u) << pass.m_strError;
    EXPECT_FLOAT_EQ(pass.m_fWeight, 0.5f);
}

}  // namespace
