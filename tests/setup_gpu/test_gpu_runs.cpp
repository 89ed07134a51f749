// The calculation runs with the GPU slot on the host emulation of the device layer: the same results
// as the CPU slots, and a failed GPU job that stops the run.
#include "../setup/CalcFixtures.h"

#include "engine/gpu/emu/DeviceEmu.h"
#include "platform/ui/UiTypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace calctest;

// Runs whole calculations through RecordingCalc, once on the GPU slot and once on the CPU slots,
// and compares the two result arrays value by value. Configure gives both runs the same specimen,
// detectors and scan, so they differ only in who does the work. The emulated device keeps its
// state between tests, so it is reset before and after each one; otherwise an injected failure
// could reach the next test.
class GpuRuns : public testing::Test {
protected:
    void SetUp() override { kdevemu::Reset(); }
    void TearDown() override { kdevemu::Reset(); }

    // SrTiO3, two cells thick, on the GPU alone (gpu) or on two CPU slots.
    static void Configure(RecordingCalc& c, int type, bool gpu)
    {
        UseSrTiO3(c.ms, SrTiO3(1, 64, 300.f), 2);
        c.ms.m_nCalcType = type;
        c.stem.m_fHighTension = 300.f;
        c.stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
        c.stem.m_fAperture = 20.f;
        c.stem.m_Detectors = {Ring(0.f, 20.f), Ring(40.f, 100.f)};
        c.stem.m_nDetectors = 2;
        // Counts from 1, with 0 for no GPU: the value 1 is logged as GPU 0.
        c.ms.m_nGPU = gpu ? 1 : 0;
        c.m_nCPUSlots = 2;
        c.ms.m_nCPUThreadsMS = gpu ? 0 : 2;
        c.ms.m_nScanColumns = 4;
        c.ms.m_nScanRows = 3;
        c.ms.m_fScanSizeX = c.ms.m_fScanSizeY = 0.39f;
    }
};

TEST_F(GpuRuns, ScanOnTheGPUEqualsTheCPU)
{
    RecordingCalc gpu, cpu;
    Configure(gpu, CalcScanImage, true);
    Configure(cpu, CalcScanImage, false);
    // 4 x 3 scan points with 2 detectors each give 24 values.
    gpu.Run(24);
    cpu.Run(24);
    ASSERT_EQ(gpu.m_nState, RunFinishing) << (gpu.log.empty() ? "" : gpu.log.back());
    ASSERT_EQ(cpu.m_nState, RunFinishing);
    EXPECT_TRUE(gpu.Logged("(CMultisliceDlg::ScanImage): Using GPU 0 for scan image calculation."));
    EXPECT_TRUE(gpu.Logged("(CMultisliceDlg::ScanImage): Job distribution: 12 on GPU, 0 on CPU."));
    for (size_t i = 0; i < 24; ++i) {
        // Two results that both still held -1 would agree with each other, so the reference is
        // checked first.
        EXPECT_NE(cpu.result[i], -1.f);
        // The tolerance is absolute up to 1 and relative above it: 1e-4 for a value of 0.5, 4e-4
        // for a value of 4.
        EXPECT_NEAR(gpu.result[i], cpu.result[i], 1e-4f * std::max(1.f, cpu.result[i])) << i;
    }
}

// Precession: the GPU prepares its tilted waves through PrepareTiltedWave, the CPU slots their own.
TEST_F(GpuRuns, PrecessionAndPropagationOnTheGPUEqualTheCPU)
{
    for (int type : {CalcPrecession, CalcProbePropagation}) {
        RecordingCalc gpu, cpu;
        for (RecordingCalc* c : {&gpu, &cpu}) {
            Configure(*c, type, c == &gpu);
            c->ms.m_fPrecessionMin = 10.f;
            c->ms.m_fPrecessionMax = 20.f;
            c->ms.m_nRepeatsPerPixel = 3;
            c->Run(2 * 64 * 64);
            ASSERT_EQ(c->m_nState, RunFinishing) << type << ": " << (c->log.empty() ? "" : c->log.back());
        }
        float peak = 0.f;
        for (float v : cpu.result)
            peak = std::max(peak, v);
        // A reference without a positive value would prove nothing and would leave a tolerance of
        // zero.
        ASSERT_GT(peak, 0.f);
        // Precession gives one 64 x 64 pattern, so only the first half of the buffer is compared;
        // propagation fills both halves.
        const size_t values = type == CalcPrecession ? 64 * 64 : 2 * 64 * 64;
        for (size_t i = 0; i < values; ++i)
            EXPECT_NEAR(gpu.result[i], cpu.result[i], 1e-4f * peak) << type << ": " << i;
    }
}

TEST_F(GpuRuns, AFailedGPUJobStopsTheRun)
{
    RecordingCalc c;
    Configure(c, CalcScanImage, true);
    // Armed after the set-up and just before the run, so that the failure hits an FFT of the job.
    kdevemu::FailNext(kdevemu::Call::FftExec, kdev::FftExecFailed);
    c.Run(24);
    EXPECT_EQ(c.m_nState, RunFailed);
    // Comparing the whole vector also rules out a second end of the run.
    EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL});
    EXPECT_EQ(c.m_bRunning, 0);
    EXPECT_EQ(c.m_GPUJob.m_bBusy, 0);
    EXPECT_EQ(c.m_GPUJob.m_pThread, nullptr);
    bool stopped = false;
    for (const std::string& line : c.log)
        stopped |= line.rfind("Error (CMultisliceDlg::ScanImage): ", 0) == 0;
    EXPECT_TRUE(stopped);
}

}  // namespace
