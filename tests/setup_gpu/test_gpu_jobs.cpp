// The GPU worker and the GPU side of the preparation on the host emulation of the device layer:
// the same readouts as a CPU core for the same job on SrTiO3, concurrent GPU and CPU workers on one
// engine, the device-memory check of the propagators and the tilted wave of a precession job.
#include "../setup/CalcFixtures.h"

#include "engine/MultiSlice.h"
#include "engine/gpu/emu/DeviceEmu.h"
#include "setup/run/MultisliceJob.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace calctest;

class GpuJobs : public testing::Test {
protected:
    void SetUp() override { kdevemu::Reset(); }
    void TearDown() override
    {
        c.m_MS.Cleanup();
        kdevemu::Reset();
    }

    // SrTiO3 on both paths: two cells thick, a bright-field disc and an annular detector.
    void Prepare(int cpuCores, int flags)
    {
        UseSrTiO3(c.ms, SrTiO3(2, 64, 300.f), 2);
        c.stem.m_fAperture = 20.f;
        c.stem.m_Detectors = {Ring(0.f, 20.f), Ring(40.f, 100.f)};
        c.stem.m_nDetectors = 2;
        c.SetUpEngine();
        ASSERT_EQ(c.m_MS.SetCurrentGPU(0), 0);
        ASSERT_EQ(c.PrepareObjectAndPropagators(1, cpuCores), 1) << c.m_strMessage;
        ASSERT_EQ(c.PrepareDetectors(1, cpuCores, flags), 1) << c.m_strMessage;
        ASSERT_EQ(c.m_MS.InitCore(CodeGPU | (cpuCores > 0 ? CodeCPU : 0), cpuCores), 0);
        ASSERT_EQ(c.PrepareIncidentWave(1, cpuCores), 1) << c.m_strMessage;
    }

    RecordingCalc c;
};

TEST_F(GpuJobs, GPUAndCPUWorkersReadTheSameDetectorsConcurrently)
{
    Prepare(1, DetIntegrated);
    float gpuOut[2] = {-1, -1}, cpuOut[2] = {-1, -1};
    MultisliceJob gpu, cpu;
    for (MultisliceJob* j : {&gpu, &cpu}) {
        c.InitJob(j);
        j->m_nReadout = ReadoutIntegrated;
        j->m_fPosX = 0.21f;
        j->m_fPosY = 0.4f;
        j->m_nPasses = 3;
    }
    gpu.m_nGPU = 0;
    gpu.m_pfIntegrated = gpuOut;
    cpu.m_pfIntegrated = cpuOut;
    StartWorker(gpu, true);
    StartWorker(cpu, false);
    gpu.m_pThread->Join();
    cpu.m_pThread->Join();
    ASSERT_EQ(gpu.m_nState, JobDone) << gpu.m_strError;
    ASSERT_EQ(cpu.m_nState, JobDone) << cpu.m_strError;
    EXPECT_FLOAT_EQ(gpu.m_fWeight, 1.f);
    for (int d = 0; d < 2; ++d)
        EXPECT_NEAR(gpuOut[d], cpuOut[d], 1e-4f * std::max(1.f, cpuOut[d])) << d;
    // Most of the probe stays in the bright field; some of it is scattered to high angles.
    EXPECT_GT(cpuOut[0], 0.5f);
    EXPECT_GT(cpuOut[1], 1e-4f);
    EXPECT_LT(cpuOut[0] + cpuOut[1], 1.f);
}

TEST_F(GpuJobs, AFailedGPUPassGivesCode102)
{
    Prepare(0, DetIntegrated);
    MultisliceJob job;
    c.InitJob(&job);
    job.m_nGPU = 0;
    kdevemu::FailNext(kdevemu::Call::FftExec, kdev::FftExecFailed);
    StartWorker(job, true);
    job.m_pThread->Join();
    EXPECT_EQ(job.m_pThread->GetExitCode(), 102u);
    EXPECT_EQ(job.m_nState, JobFailed);
    EXPECT_EQ(job.m_strError.rfind("(QMultiSlice::GPUMultislice) failed on GPU (code ", 0), 0u) << job.m_strError;
}

TEST_F(GpuJobs, AReadoutThatCannotBeCopiedFailsTheJob)
{
    Prepare(0, DetImage);
    std::vector<float> images(64 * 64 * 4, -1.f);
    const auto run = [&](MultisliceJob& job) {
        c.InitJob(&job);
        job.m_nGPU = 0;
        job.m_nReadout = ReadoutImages;
        job.m_pfImages = images.data();
        StartWorker(job, true);
        job.m_pThread->Join();
    };
    // A job that succeeds: its last host-device copy is the readout's.
    MultisliceJob good;
    const uint64_t before = kdevemu::CallCount(kdevemu::Call::Memcpy);
    run(good);
    ASSERT_EQ(good.m_nState, JobDone) << good.m_strError;
    const uint64_t copies = kdevemu::CallCount(kdevemu::Call::Memcpy) - before;
    ASSERT_GE(copies, 1u);
    MultisliceJob job;
    kdevemu::FailAfter(kdevemu::Call::Memcpy, static_cast<int>(copies - 1), 1);
    run(job);
    EXPECT_EQ(job.m_pThread->GetExitCode(), 102u);
    EXPECT_EQ(job.m_nState, JobFailed);
    EXPECT_EQ(job.m_strError.rfind("(QMultiSlice::GetResult) failed to copy the readouts (code ", 0), 0u)
        << job.m_strError;
}

TEST_F(GpuJobs, PropagatorsNeedTheirDeviceMemory)
{
    UseSrTiO3(c.ms, SrTiO3(2, 64, 300.f), 2);
    c.SetUpEngine();
    // Two propagators of 64 x 64 complex floats need 64 KiB; leave less than that free.
    kdevemu::Reset(1ull << 20);
    ASSERT_EQ(c.m_MS.SetCurrentGPU(0), 0);
    void* block = nullptr;
    ASSERT_EQ(kdev::Malloc(&block, (1ull << 20) - 32768), 0);
    EXPECT_EQ(c.PrepareObjectAndPropagators(1, 0), 0);
    EXPECT_EQ(c.m_strMessage, "Insufficient available memory on GPU device (0 MB) for propagator data (0 MB).");
    kdev::Free(block);
}

TEST_F(GpuJobs, TiltedWaveGoesIntoTheGPUWaveBuffer)
{
    Prepare(0, DetDiffractionAvg);
    QProbeParams p;
    c.GetProbeParams(p, c.m_MS.GetWavelength());
    p.m_fTiltX = 5.f;
    ASSERT_EQ(c.PrepareTiltedWave(&p), 1) << c.m_strMessage;
    // The wave in the device buffer: unit intensity, as the probe generator normalises it.
    std::vector<fcmplx> w(64 * 64);
    ASSERT_EQ(kdev::Memcpy(w.data(), c.m_MS.GetIncomingWave_d(), w.size() * sizeof(fcmplx), kdev::CopyKind::DeviceToHost), 0);
    double total = 0;
    for (const fcmplx& v : w)
        total += std::norm(v);
    EXPECT_NEAR(total, 1.0, 1e-4);
}

}  // namespace
