// The GPU half of the detector set-up and registration on the host emulation of the device layer.
#include "engine/MultiSlice.h"
#include "engine/gpu/emu/DeviceEmu.h"
#include "tests/support/EngineStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The product, 48, is the number of items in one detector row, and it is the step by which Row
// moves through the device buffers.
constexpr int kNX = 8, kNY = 6, kNXY = kNX * kNY;

// Gives each test an engine that already has its grid, supercell and stack, on a freshly reset
// emulation. Armed failures and allocation counts belong to the emulation and not to the engine,
// so without the reset one test could disturb the next.
class DetectorEmu : public testing::Test {
protected:
    void SetUp() override
    {
        kdevemu::Reset();
        m_ms.SetGridSize(kNX, kNY);
        m_ms.SetSupercellSize(1.f, 1.f, 1.f);
        testsupport::PlaceStack(m_ms, 10);
    }
    void TearDown() override
    {
        // Cleanup comes before the reset because m_ms is destroyed only after TearDown and would
        // otherwise still hold device buffers when the emulation is reset.
        m_ms.Cleanup();
        kdevemu::Reset();
    }
    // Copies one row of kNXY items back to the host so that it can be compared as a vector; row 1
    // starts at item 48. A failed copy is recorded but does not end the test.
    template <class T> static std::vector<T> Row(const T* device, int row)
    {
        std::vector<T> host(kNXY);
        EXPECT_EQ(kdev::Memcpy(host.data(), device + (size_t)row * kNXY, kNXY * sizeof(T),
                               kdev::CopyKind::DeviceToHost),
                  0);
        return host;
    }
    QMultiSlice m_ms;
};

TEST_F(DetectorEmu, AllocatesTheDeviceReadoutsOfTheFlags)
{
    ASSERT_EQ(m_ms.DetectorSetup(CodeGPU, 3, 2, 0x1ff, 4), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusDetectors, StatusDetectors);
    // The GPU path keeps one set of planes, whatever the CPU slot count.
    const uint64_t planes = 5;
    // With 4-byte float and int the first term is 48 * 2 * 8 = 768 bytes for the functions and
    // masks of two detectors. The second is 2 * 5 * 48 = 480 items of 8 + 16 bytes, 11520, which
    // gives 12288 in total.
    const uint64_t want = kNXY * 2 * (sizeof(float) + sizeof(int)) +
                          2 * planes * kNXY * (2 * sizeof(float) + 2 * 2 * sizeof(float));
    EXPECT_EQ(kdevemu::AllocatedBytes(), want);
    ASSERT_NE(m_ms.GetIntegratedChannelsGPU_h(), nullptr);
    for (uint64_t i = 0; i < 2 * planes; ++i)
        EXPECT_EQ(m_ms.GetIntegratedChannelsGPU_h()[i], 0.f);
    // A repeat without the flags releases the device buffers.
    ASSERT_EQ(m_ms.DetectorSetup(CodeGPU, 3, 2, 0, 4), 0);
    // The detector count is still 2 here, so a count of zero shows that the function and mask rows
    // go too, not just the readout planes.
    EXPECT_EQ(kdevemu::LiveAllocations(), 0);
}

TEST_F(DetectorEmu, RegistrationCopiesFunctionAndMaskRows)
{
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU | CodeGPU, 0, 3, DetIntegrated, 1), 0);
    std::vector<float> f(kNXY);
    for (int i = 0; i < kNXY; ++i)
        f[i] = 0.25f * (float)i;
    std::vector<int> mask = {4, 7, 30};
    ASSERT_EQ(m_ms.SetDetectorData(CodeCPU | CodeGPU, 1, f.data(), 3, mask.data()), 0);
    EXPECT_EQ(Row(m_ms.GetDetectorFunctions_d(), 1), f);
    // The three entries fill the start of the row and the other 45 stay 0. Such a 0 is padding and
    // not an index, which is why the mask length is kept separately.
    std::vector<int> wantMask(kNXY, 0);
    std::copy(mask.begin(), mask.end(), wantMask.begin());
    EXPECT_EQ(Row(m_ms.GetDetectorMasks_d(), 1), wantMask);
    // Rows 0 and 2 were not registered, so they must still be zero; a wrong row offset or copy
    // size would show up here.
    EXPECT_EQ(Row(m_ms.GetDetectorFunctions_d(), 0), std::vector<float>(kNXY, 0.f));
    EXPECT_EQ(Row(m_ms.GetDetectorFunctions_d(), 2), std::vector<float>(kNXY, 0.f));
    // Re-registering without a mask clears the row.
    ASSERT_EQ(m_ms.SetDetectorData(CodeGPU, 1, f.data(), 0, mask.data()), 0);
    // The mask pointer was passed again, but the length of 0 decides: the old entries 4, 7 and 30
    // must be gone.
    EXPECT_EQ(Row(m_ms.GetDetectorMasks_d(), 1), std::vector<int>(kNXY, 0));
    EXPECT_EQ(m_ms.GetDetectorMaskLength(1), 0);
}

TEST_F(DetectorEmu, DeviceFailuresReturnTheirCodes)
{
    ASSERT_EQ(m_ms.DetectorSetup(CodeGPU, 0, 2, DetIntegrated, 1), 0);
    std::vector<float> f(kNXY, 1.f);
    std::vector<int> mask = {1, 2};
    struct Case {
        kdevemu::Call call;
        int result;
        const char* text;
    };
    for (const Case& c :
         {Case{kdevemu::Call::Memcpy, 102, "(SetDetectorData): Failed to copy detector function data to GPU devices"},
          Case{kdevemu::Call::Memset, 103, "(SetDetectorData): Failed to preset detector mask on GPU devices"}}) {
        // Armed only after DetectorSetup has made its own device calls, so that the failure hits
        // the registration.
        kdevemu::FailNext(c.call, kdev::ErrorInvalidValue);
        CaptureStderr();
        EXPECT_EQ(m_ms.SetDetectorData(CodeGPU, 0, f.data(), 2, mask.data()), c.result);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        // The return value names the step that failed, while the device layer's own code is kept
        // in this member.
        EXPECT_EQ(m_ms.m_nLastCUDAError, kdev::ErrorInvalidValue);
    }
}

// Each case asks for a single readout, and all but the first have no detectors, so the one armed
// Malloc failure falls on the buffer under test. In the first case two detectors are set and the
// function rows are the first to be allocated.
TEST_F(DetectorEmu, AllocationFailuresNameTheBuffer)
{
    struct Case {
        int ndet;
        int flags;
        int result;
        const char* buffer;
    };
    for (const Case& c : {Case{2, DetIntegrated, 103, "detector functions"},
                          Case{0, DetImage, 105, "image planes"},
                          Case{0, DetDiffraction, 106, "diffraction planes"},
                          Case{0, DetWaveReal, 107, "real-space wavefunction"},
                          Case{0, DetWaveFourier, 109, "Fourier-space wavefunction"},
                          Case{0, DetImageAvg, 111, "averaged image planes"},
                          Case{0, DetDiffractionAvg, 112, "averaged diffraction planes"},
                          Case{0, DetWaveRealAvg, 114, "averaged real-space wavefunction"},
                          Case{0, DetWaveFourierAvg, 115, "averaged Fourier-space wavefunction"}}) {
        kdevemu::FailNext(kdevemu::Call::Malloc, kdev::ErrorMemoryAllocation);
        CaptureStderr();
        EXPECT_EQ(m_ms.DetectorSetup(CodeGPU, 0, c.ndet, c.flags, 1), c.result);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find(std::string("(DetectorSetup): Failed to allocate device memory (") + c.buffer + ")"),
                  std::string::npos)
            << err;
        // A set-up that failed halfway must not leave the detectors marked as ready.
        EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusDetectors, 0);
    }
}

} // namespace
