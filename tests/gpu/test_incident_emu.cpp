// GPU branches of the incident wave, de-scan, averages and result copies on the host emulation of
// the device layer, compared with the CPU path and with closed forms.
#include "engine/MultiSlice.h"
#include "engine/gpu/emu/DeviceEmu.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <complex>
#include <memory>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Every test starts with a complete object on both paths and with all outputs switched on, but
// before any pass has run. Tests can therefore rely on zeroed readouts and on weights of 0.
class IncidentEmu : public testing::Test {
protected:
    void SetUp() override
    {
        kdevemu::Reset();
        m_obj.code = CodeCPU | CodeGPU;
        m_obj.flags = 0x1ff;
        m_ms = std::make_unique<QMultiSlice>();
        ASSERT_NO_FATAL_FAILURE(m_obj.Build(*m_ms));
    }
    void TearDown() override
    {
        // The engine must release its device blocks before the emulation is reset.
        m_ms.reset();
        kdevemu::Reset();
    }
    template <class T> static std::vector<T> Read(const T* device, size_t n)
    {
        std::vector<T> host(n);
        EXPECT_EQ(kdev::Memcpy(host.data(), device, n * sizeof(T), kdev::CopyKind::DeviceToHost), 0);
        return host;
    }
    // Owns a device buffer for the length of a test. The destructor runs when the test body ends,
    // before TearDown resets the emulation, so the block is still known when it is freed.
    struct DeviceBlock {
        void* p = nullptr;
        explicit DeviceBlock(uint64_t bytes) { EXPECT_EQ(kdev::Malloc(&p, bytes), 0); }
        ~DeviceBlock() { kdev::Free(p); }
    };
    testsupport::PassObject m_obj;
    std::unique_ptr<QMultiSlice> m_ms;
};

TEST_F(IncidentEmu, OffsetMatchesTheCPUPath)
{
    std::vector<float> plate(m_obj.Points());
    // Phases from 0 to 0.2 in steps of 0.02, repeating every 11 points, so that a plate applied at
    // the wrong points shows up as a difference.
    for (size_t i = 0; i < plate.size(); ++i)
        plate[i] = 0.02f * (float)(i % 11);
    ASSERT_EQ(m_ms->SetIncidentPhasePlate(CodeCPU | CodeGPU, plate.data()), 0);
    struct Case {
        float x, y, dz;
        int ix, iy;
    };
    // The first case applies the plate alone, the second adds shift and defocus, and the third
    // also a tilt by whole pixels in both directions.
    for (const Case c : {Case{0.f, 0.f, 0.f, 0, 0}, Case{0.3f, -0.7f, 25.f, 0, 0}, Case{0.1f, 0.2f, -8.f, 3, -20}}) {
        ASSERT_EQ(m_ms->OffsetIncomingWave(CodeCPU | CodeGPU, c.x, c.y, c.dz, 0, c.ix, c.iy), 0);
        const fcmplx* cpu = m_ms->GetIncomingWave_h(0);
        const std::vector<DevComplex> gpu = Read(m_ms->GetIncomingWave_d(), m_obj.Points());
        for (size_t p = 0; p < gpu.size(); ++p) {
            ASSERT_NEAR(gpu[p].re, cpu[p].real(), 2e-5f) << p;
            ASSERT_NEAR(gpu[p].im, cpu[p].imag(), 2e-5f) << p;
        }
    }
    // Without plate, shift, defocus and tilt the offset must hand back the incident wave bit for
    // bit, so the check below is exact. This also shows that the plate is really gone from the
    // device.
    ASSERT_EQ(m_ms->ClearPhasePlate(CodeGPU), 0);
    ASSERT_EQ(m_ms->OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    const std::vector<DevComplex> gpu = Read(m_ms->GetIncomingWave_d(), m_obj.Points());
    for (size_t p = 0; p < gpu.size(); ++p)
        ASSERT_EQ(std::complex<float>(gpu[p].re, gpu[p].im), m_obj.incident[p]) << p;
}

// Tilts the incident wave by whole pixels, de-scans it by the same amount and expects the untilted
// wave back, once as intensity and once as complex values.
TEST_F(IncidentEmu, DescanUndoesTheTiltOnTheDevice)
{
    m_ms->SetDescanFlag(true);
    const uint64_t n = m_obj.Points();
    DeviceBlock pow(n * sizeof(float)), wave(n * sizeof(DevComplex));
    for (const auto& [ix, iy] : {std::pair{3, -2}, std::pair{-5, 17}, std::pair{0, 0}}) {
        ASSERT_EQ(m_ms->OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, ix, iy), 0);
        // The de-scan reads its input from the core, so the tilted wave has to be loaded there
        // first. Both calls below use this one load, which means that the first must leave the
        // core's data unchanged for the second.
        ASSERT_EQ(m_ms->GetCoreGPU().SetDataC_d(m_ms->GetIncomingWave_d()), 0);
        ASSERT_EQ(m_ms->DescanDifN(CodeGPU, ix, iy, static_cast<float*>(pow.p), 0), 0);
        ASSERT_EQ(m_ms->DescanDifWavN_d(ix, iy, static_cast<DevComplex*>(wave.p)), 0);
        const std::vector<float> intensity = Read(static_cast<const float*>(pow.p), n);
        const std::vector<DevComplex> w = Read(static_cast<const DevComplex*>(wave.p), n);
        for (size_t p = 0; p < n; ++p) {
            // Tilt and de-scan by whole pixels only move values, so no tolerance is needed. The
            // pair {0, 0} checks that a zero shift still fills both output buffers.
            ASSERT_EQ(intensity[p], std::norm(m_obj.incident[p])) << p;
            ASSERT_EQ(std::complex<float>(w[p].re, w[p].im), m_obj.incident[p]) << p;
        }
    }
    // A device failure inside the de-scan is reported with the operation's code.
    for (int k = 0; k < 2; ++k) {
        kdevemu::FailNext(kdevemu::Call::Launch, kdev::ErrorInvalidConfiguration);
        CaptureStderr();
        EXPECT_EQ(k == 0 ? m_ms->DescanDifN(CodeGPU, 1, 0, static_cast<float*>(pow.p), 0)
                         : m_ms->DescanDifWavN_d(1, 0, static_cast<DevComplex*>(wave.p)),
                  5);
        EXPECT_FALSE(GetCapturedStderr().empty());
    }
}

TEST_F(IncidentEmu, DeviceFailuresGiveTheirCodes)
{
    // The lambdas capture nothing and so convert to plain function pointers. Engine and wave are
    // passed in by the loop.
    struct Case {
        kdevemu::Call call;
        int code;
        int (*run)(QMultiSlice&, const std::vector<fcmplx>&);
    };
    // The two launch cases of OffsetIncomingWave differ only in the tilt. With a tilt of 1 pixel
    // the first kernel launched is the tilt, which gives 105; with no tilt that launch is left out
    // and the failure hits the next stage, which gives 106.
    const Case cases[] = {
        {kdevemu::Call::Memcpy, 102, [](QMultiSlice& ms, const std::vector<fcmplx>& w) { return ms.SetIncidentWave(CodeGPU, w.data()); }},
        {kdevemu::Call::Memcpy, 102, [](QMultiSlice& ms, const std::vector<fcmplx>& w) { return ms.SetIncomingWaveGPU(w.data()); }},
        {kdevemu::Call::Memset, 101, [](QMultiSlice& ms, const std::vector<fcmplx>&) { return ms.ClearPhasePlate(CodeGPU); }},
        {kdevemu::Call::Launch, 105, [](QMultiSlice& ms, const std::vector<fcmplx>&) { return ms.OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, 1, 0); }},
        {kdevemu::Call::Launch, 106, [](QMultiSlice& ms, const std::vector<fcmplx>&) { return ms.OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, 0, 0); }},
        {kdevemu::Call::Memset, 101, [](QMultiSlice& ms, const std::vector<fcmplx>&) { return ms.ResetImageAverage(CodeGPU, 0); }},
        {kdevemu::Call::Memset, 103, [](QMultiSlice& ms, const std::vector<fcmplx>&) { return ms.ResetWaveAverage(CodeGPU, 0); }},
    };
    // All cases share one engine, so each also shows that the failure before it left the engine
    // usable.
    for (const Case& c : cases) {
        kdevemu::FailNext(c.call, kdev::ErrorInvalidValue);
        CaptureStderr();
        EXPECT_EQ(c.run(*m_ms, m_obj.incident), c.code);
        // The text is not checked, but the capture has to end here, as only one capture of stderr
        // may be active at a time.
        GetCapturedStderr();
        // The return value names the failed operation, while this member keeps the error code of
        // the device call itself.
        EXPECT_EQ(m_ms->m_nLastCUDAError, kdev::ErrorInvalidValue);
    }
}

// Works without the fixture, whose set-up would already have built the core and the device
// buffers.
TEST(IncidentEmuNoCore, GPUBranchesNeedTheCore)
{
    // The GPU path is in use (gratings set up) but has no core and no device buffers yet.
    kdevemu::Reset();
    {
        QMultiSlice ms;
        ms.SetHighTension(300.f);
        ms.SetGridSize(8, 8);
        ms.SetSupercellSize(1.f, 1.f, 1.f);
        const int variants[] = {1};
        ASSERT_EQ(ms.PhaseGratingSetup(CodeGPU, 8, 8, 1, 1, variants), 0);
        std::vector<fcmplx> w(64, fcmplx(1.f, 0.f));
        std::vector<float> f(64, 0.f);
        EXPECT_EQ(ms.SetIncidentWave(CodeGPU, w.data()), 102);
        EXPECT_EQ(ms.SetIncidentPhasePlate(CodeGPU, f.data()), 102);
        EXPECT_EQ(ms.ClearPhasePlate(CodeGPU), 101);
        EXPECT_EQ(ms.SetIncomingWaveGPU(w.data()), 101);
        EXPECT_EQ(ms.OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, 1, 0), 105);
        EXPECT_EQ(ms.DescanDifN(CodeGPU, 1, 0, f.data(), 0), 5);
        // The cast only satisfies the parameter type. The call returns its code for the lacking
        // core, so the host array is not used as device memory.
        EXPECT_EQ(ms.DescanDifWavN_d(1, 0, reinterpret_cast<DevComplex*>(w.data())), 5);
        // The CPU path is not in use: its branches are skipped.
        EXPECT_EQ(ms.SetIncidentWave(CodeCPU, w.data()), 0);
        // Unlike SetIncidentWave, which skips a path that is not in use and returns 0, this call
        // reports it with 1.
        EXPECT_EQ(ms.SetIncomingWaveCPU(w.data(), 0), 1);
    }
    kdevemu::Reset();
}

TEST_F(IncidentEmu, ResultsOfTheGPUPath)
{
    const size_t planes = (size_t)m_ms->GetNumDetPlanes();
    // The targets start at -1, so a call that returns 0 without copying anything would fail the
    // comparison with zeros.
    std::vector<float> img(planes * m_obj.Points(), -1.f);
    ASSERT_EQ(m_ms->GetResult(CodeGPU, DetImage, img.data(), 0), 0);
    EXPECT_EQ(img, std::vector<float>(img.size(), 0.f)); // zeroed by the set-up, copied from the device
    std::vector<float> channels(planes, -1.f);
    ASSERT_EQ(m_ms->GetResult(CodeGPU, DetIntegrated, channels.data(), 0), 0);
    EXPECT_EQ(channels, std::vector<float>(planes, 0.f));
    // Two floats per point, for the real and imaginary parts.
    std::vector<float> wav(2 * planes * m_obj.Points(), -1.f);
    float weight = -1.f;
    ASSERT_EQ(m_ms->GetAvgResult(CodeGPU, DetWaveFourierAvg, wav.data(), weight, 0), 0);
    // No pass has run, so nothing has been averaged. A caller that divides by the weight has to
    // expect 0.
    EXPECT_EQ(weight, 0.f);
    EXPECT_EQ(wav, std::vector<float>(wav.size(), 0.f));
    ASSERT_EQ(m_ms->ResetImageAverage(CodeGPU, 0), 0);
    ASSERT_EQ(m_ms->ResetWaveAverage(CodeGPU, 0), 0);
}

TEST_F(IncidentEmu, FailedResultCopiesAreReported)
{
    // A pass gives the averages a weight, so that a weight of 0 after the failure means something.
    ASSERT_EQ(m_ms->OffsetIncomingWave(CodeGPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    ASSERT_EQ(m_ms->GPUMultislice(0, 0, 2.f), 0);
    const size_t planes = (size_t)m_ms->GetNumDetPlanes();
    std::vector<float> img(planes * m_obj.Points(), -1.f);
    // One capture spans both failures, so both messages are searched for in the same text.
    testing::internal::CaptureStderr();
    kdevemu::FailNext(kdevemu::Call::Memcpy, kdev::ErrorInvalidValue);
    // The result functions return the device's own error code here, not a stage number as the pass
    // and the incident wave calls do.
    EXPECT_EQ(m_ms->GetResult(CodeGPU, DetImage, img.data(), 0), kdev::ErrorInvalidValue);
    std::vector<float> wav(2 * planes * m_obj.Points(), -1.f);
    float weight = -1.f;
    kdevemu::FailNext(kdevemu::Call::Memcpy, kdev::ErrorInvalidValue);
    EXPECT_EQ(m_ms->GetAvgResult(CodeGPU, DetWaveFourierAvg, wav.data(), weight, 0), kdev::ErrorInvalidValue);
    // The averages do carry a weight of 2 at this point. A failed copy still reports 0, so its
    // buffer cannot be mistaken for a weighted result.
    EXPECT_EQ(weight, 0.f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(GetResult): Failed to copy result from GPU device"), std::string::npos) << err;
    EXPECT_NE(err.find("(GetAvgResult): Failed to copy result from GPU device"), std::string::npos) << err;
    // Once the device copies again, the same calls succeed and report the weight.
    EXPECT_EQ(m_ms->GetResult(CodeGPU, DetImage, img.data(), 0), 0);
    EXPECT_EQ(m_ms->GetAvgResult(CodeGPU, DetWaveFourierAvg, wav.data(), weight, 0), 0);
    EXPECT_EQ(weight, 2.f);
}

} // namespace
