// Object set-up and core initialisation on the GPU path, run on the host emulation of the device.
#include "engine/MultiSlice.h"
#include "engine/gpu/emu/DeviceEmu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Holds an engine with voltage, grid and cell set but no object, so each test decides how far the
// set-up goes.
class SetupEmu : public testing::Test {
protected:
    // The gratings of the grating tests have half the grid size in both directions: 4 x 2 = 8
    // points against 32 on the grid. BuildObject uses the full grid instead.
    static constexpr int kNx = 8, kNy = 4, kPx = 4, kPy = 2;
    void SetUp() override { Start(1ull << 30); }
    void TearDown() override
    {
        m_ms.reset(); // frees its device blocks before the emulation forgets them
        kdevemu::Reset();
    }
    // Starts again with a device of the given size. A test may call it a second time, so the old
    // engine is destroyed before the reset.
    void Start(uint64_t deviceBytes)
    {
        m_ms.reset();
        kdevemu::Reset(deviceBytes);
        m_ms = std::make_unique<QMultiSlice>();
        m_ms->SetHighTension(200.f);
        m_ms->SetGridSize(kNx, kNy);
        m_ms->SetSupercellSize(2.f, 0.5f, 1.f);
    }
    template <class T> static std::vector<T> Read(const T* device, size_t n)
    {
        std::vector<T> host(n);
        EXPECT_EQ(kdev::Memcpy(host.data(), device, n * sizeof(T), kdev::CopyKind::DeviceToHost), 0);
        return host;
    }
    // Prepares what InitCore builds on: one distinct slice with one variant, used at two positions
    // and sharing one propagator.
    void BuildObject()
    {
        const int variants[] = {1};
        ASSERT_EQ(m_ms->PhaseGratingSetup(CodeCPU | CodeGPU, kNx, kNy, 1, 1, variants), 0);
        const int ids[] = {0, 0};
        ASSERT_EQ(m_ms->ObjectSliceSetup(2, ids), 0);
        const int prop[] = {0};
        ASSERT_EQ(m_ms->PropagatorSetup(CodeCPU | CodeGPU, 1, prop), 0);
    }
    std::unique_ptr<QMultiSlice> m_ms;
};

TEST_F(SetupEmu, AllGratingsOnDeviceAtTheirOffsets)
{
    const int variants[] = {3, 5};
    ASSERT_EQ(m_ms->PhaseGratingSetup(CodeGPU, kPx, kPy, 2, 4, variants), 0);
    // The limit of 4 variants per slice cuts the second count from 5 to 4, so 3 + 4 = 7 gratings
    // are stored.
    EXPECT_EQ(kdevemu::AllocatedBytes(), 7u * kPx * kPy * sizeof(DevComplex));
    EXPECT_EQ(m_ms->GetStatus(CodeGPU), StatusPhaseGratings);
    // The mode is locked while gratings exist, because it decides how much device memory they
    // occupy. After Cleanup below the same call returns 0.
    EXPECT_EQ(m_ms->SetGPUPhaseGratingMode(1), 1);

    std::vector<fcmplx> g(4 * kPx * kPy);
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = fcmplx((float)i, -(float)i);
    ASSERT_EQ(m_ms->SetPhaseGratingData(CodeGPU, 1, 4, g.data()), 0);
    // Slice 1 starts behind the three gratings of slice 0, at element 3 * 8 = 24, and fills 32
    // elements. The first 24 must still be zero, which shows that nothing was written in front of
    // the offset.
    const auto dev = Read(m_ms->GetPhaseGratings_d(), 7 * kPx * kPy);
    for (size_t i = 0; i < 3u * kPx * kPy; ++i)
        ASSERT_EQ(dev[i].re, 0.f) << i;
    for (size_t i = 0; i < g.size(); ++i) {
        ASSERT_EQ(dev[3 * kPx * kPy + i].re, g[i].real()) << i;
        ASSERT_EQ(dev[3 * kPx * kPy + i].im, g[i].imag()) << i;
    }
    EXPECT_EQ(m_ms->GetPhaseGratingAddress(1), nullptr); // copied, not borrowed

    kdevemu::FailNext(kdevemu::Call::Memcpy, kdev::ErrorInvalidValue);
    CaptureStderr();
    // A failed copy gives 102 as the return value and leaves the device's own code in
    // m_nLastCUDAError.
    EXPECT_EQ(m_ms->SetPhaseGratingData(CodeGPU, 0, 3, g.data()), 102);
    EXPECT_EQ(GetCapturedStderr().rfind(
                  "Error: (SetPhaseGratingData): Failed to copy phase grating data to GPU devices, code: 1\n", 0),
              0u);
    EXPECT_EQ(m_ms->m_nLastCUDAError, kdev::ErrorInvalidValue);
    m_ms->Cleanup();
    EXPECT_EQ(kdevemu::AllocatedBytes(), 0u);
    EXPECT_EQ(m_ms->SetGPUPhaseGratingMode(1), 0);
}

TEST_F(SetupEmu, SingleGratingModeWhenTheDeviceIsTooSmall)
{
    // Room for one grating, not for all five.
    Start(3 * kPx * kPy * sizeof(DevComplex));
    const int variants[] = {5};
    CaptureStderr();
    // Five gratings need more than the room for three given above. The set-up does not fail but
    // falls back to a buffer for one grating, reports this on stderr and still returns 0.
    ASSERT_EQ(m_ms->PhaseGratingSetup(CodeGPU, kPx, kPy, 1, 5, variants), 0);
    EXPECT_NE(GetCapturedStderr().find("  - Setting single phase grating mode on GPU.\n"), std::string::npos);
    EXPECT_EQ(m_ms->GetGPUPhaseGratingMode(), 1);
    EXPECT_EQ(kdevemu::AllocatedBytes(), (uint64_t)kPx * kPy * sizeof(DevComplex));
    // In this mode the host gratings are borrowed, also for the GPU path alone.
    std::vector<fcmplx> g(5 * kPx * kPy);
    EXPECT_EQ(m_ms->SetPhaseGratingData(CodeGPU, 0, 5, g.data()), 0);
    // The engine keeps only the pointer, so the caller's array must outlive every pass that reads
    // from it.
    EXPECT_EQ(m_ms->GetPhaseGratingAddress(0), g.data());
}

TEST_F(SetupEmu, PropagatorsCopiedToTheirIndex)
{
    const int variants[] = {1, 1};
    ASSERT_EQ(m_ms->PhaseGratingSetup(CodeGPU, kNx, kNy, 2, 1, variants), 0);
    // The map is crossed, slice 0 using propagator 1 and slice 1 using propagator 0, so that a
    // mix-up of slice and propagator index would show.
    const int prop[] = {1, 0};
    ASSERT_EQ(m_ms->PropagatorSetup(CodeGPU, 2, prop), 0);
    EXPECT_EQ(m_ms->GetStatus(CodeGPU), StatusPhaseGratings | StatusPropagators);
    std::vector<fcmplx> p(kNx * kNy);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = fcmplx(1.f + (float)i, 0.5f);
    ASSERT_EQ(m_ms->SetPropagatorData(CodeGPU, 1, p.data()), 0);
    // Propagator 1 lies behind propagator 0, at element 8 * 4 = 32.
    const auto dev = Read(m_ms->GetPropagators_d(), 2 * kNx * kNy);
    for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(dev[kNx * kNy + i].re, p[i].real()) << i;
    EXPECT_EQ(m_ms->GetPropagatorAddress(1), nullptr);

    kdevemu::FailNext(kdevemu::Call::Memcpy, kdev::ErrorInvalidValue);
    CaptureStderr();
    EXPECT_EQ(m_ms->SetPropagatorData(CodeGPU, 0, p.data()), 102);
    EXPECT_NE(GetCapturedStderr().find("(SetPropagatorData): Failed to copy propagator data to GPU devices"),
              std::string::npos);
    // A CPU-only set-up leaves no device propagators behind.
    ASSERT_EQ(m_ms->PropagatorSetup(CodeCPU, 2, prop), 0);
    EXPECT_EQ(m_ms->GetPropagators_d(), nullptr);
    EXPECT_EQ(m_ms->GetStatus(CodeGPU) & StatusPropagators, 0);
    // 101 stands for no device buffer at all, in contrast to the 102 above for a copy that failed.
    EXPECT_EQ(m_ms->SetPropagatorData(CodeGPU, 0, p.data()), 101);
}

TEST_F(SetupEmu, InitCoreBuildsFrequencyFields)
{
    BuildObject();
    ASSERT_EQ(m_ms->InitCore(CodeCPU | CodeGPU, 0), 0);
    EXPECT_EQ(m_ms->GetStatus(CodeGPU) & StatusCore, StatusCore);
    EXPECT_EQ(m_ms->GetStatus(CodeCPU) & StatusCore, StatusCore);
    const auto kx = Read(m_ms->GetKxField_d(), kNx * kNy);
    const auto ky = Read(m_ms->GetKyField_d(), kNx * kNy);
    // FFT order on 8 columns over 2 nm and 4 rows over 0.5 nm.
    const int ix[kNx] = {0, 1, 2, 3, -4, -3, -2, -1};
    const int iy[kNy] = {0, 1, -2, -1};
    for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x) {
            EXPECT_FLOAT_EQ(kx[(size_t)y * kNx + x], ix[x] / 2.f) << x << "," << y;
            EXPECT_FLOAT_EQ(ky[(size_t)y * kNx + x], iy[y] / 0.5f) << x << "," << y;
        }
    m_ms->Cleanup();
    EXPECT_EQ(kdevemu::AllocatedBytes(), 0u);
}

TEST_F(SetupEmu, InitCoreDeviceFailures)
{
    BuildObject();
    struct Case {
        kdevemu::Call call;
        int result;
        const char* text;
    };
    // The first allocation belongs to the core itself and the first copy to the kx field, so a
    // single armed failure is enough to reach each stage.
    const Case cases[] = {
        {kdevemu::Call::Malloc, 103, "Error: (InitCore): Failed to initialize GPU core.\n"},
        {kdevemu::Call::Memcpy, 120, "(InitCore): Failed to copy kx data to device."},
    };
    for (const Case& c : cases) {
        kdevemu::FailNext(c.call, kdev::ErrorMemoryAllocation);
        CaptureStderr();
        EXPECT_EQ(m_ms->InitCore(CodeGPU, 0), c.result);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        // A failed start must not leave the core marked as ready. The next case then calls
        // InitCore again on the same engine.
        EXPECT_EQ(m_ms->GetStatus(CodeGPU) & StatusCore, 0);
    }
    // A cell without size gives no frequency fields.
    m_ms->SetSupercellSize(0.f, 0.5f, 1.f);
    CaptureStderr();
    EXPECT_EQ(m_ms->InitCore(CodeGPU, 0), 122);
    GetCapturedStderr();
    m_ms->SetSupercellSize(2.f, 0.5f, 1.f);
    // After three failed attempts the same engine still initialises once the cell has a size
    // again, without a new object set-up.
    EXPECT_EQ(m_ms->InitCore(CodeGPU, 0), 0);
}

} // namespace
