// Detection planes, the detector set-up of the readout buffers, detector registration, and the
// GPU branches on a machine without a device.
#include "engine/MultiSlice.h"
#include "tests/support/EngineStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The table has nobj + 1 entries, one for each position from the entrance (0) to the exit (nobj).
// An entry is the number of the plane at that position, or -1 where nothing is detected.
struct PlaneCase {
    int period;
    int nobj;
    std::vector<int> table;
};

class DetectionPlanes : public testing::TestWithParam<PlaneCase> {};

TEST_P(DetectionPlanes, TableAndCount)
{
    const PlaneCase& c = GetParam();
    // The fill value 77 is no valid result here, so an entry that GetDetectionPlanes leaves
    // unwritten fails the comparison.
    std::vector<int> table(c.table.size(), 77);
    const int n = QMultiSlice::GetDetectionPlanes(c.period, c.nobj, table.data());
    EXPECT_EQ(table, c.table);
    // The expected count comes from the table itself. For period 3 and 10 slices the entries at 0,
    // 3, 6, 9 and 10 are not negative, which makes 5.
    int expected = 0;
    for (int v : c.table)
        expected += v >= 0;
    EXPECT_EQ(n, expected);
    // A null table is allowed and gives the same count, so a caller can ask for the number of
    // planes alone.
    EXPECT_EQ(QMultiSlice::GetDetectionPlanes(c.period, c.nobj, nullptr), expected);
    // The exit plane has the highest number.
    EXPECT_EQ(table.back(), n - 1);
}

// With period 5 the exit is also a multiple of the period and must be numbered once, not twice. A
// period of 0 or below leaves the exit plane alone, without the entrance. A period longer than the
// stack keeps entrance and exit, and with no slices these two are the same entry.
INSTANTIATE_TEST_SUITE_P(
    Periods, DetectionPlanes,
    testing::Values(PlaneCase{3, 10, {0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 4}},
                    PlaneCase{5, 10, {0, -1, -1, -1, -1, 1, -1, -1, -1, -1, 2}},
                    PlaneCase{0, 10, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0}},
                    PlaneCase{-2, 4, {-1, -1, -1, -1, 0}}, PlaneCase{1, 3, {0, 1, 2, 3}},
                    PlaneCase{20, 10, {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1}}, PlaneCase{0, 0, {0}},
                    PlaneCase{3, 0, {0}}));

// The period is the largest 32-bit int, so adding it to any position after 0 would overflow. The
// planes must still be the entrance, numbered 0, and the exit, numbered 1.
TEST(DetectionPlanesLimits, PeriodNearIntMaxEndsAndNumbersTheExit)
{
    std::vector<int> table(11, 77);
    EXPECT_EQ(QMultiSlice::GetDetectionPlanes(2147483647, 10, table.data()), 2);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[10], 1);
}

// The grid of 8 x 6 gives the 48 pixels that the array sizes in the tests rely on. SetUp places no
// slices, because one test needs their absence; the others call Stack before DetectorSetup.
class DetectorSetupTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_ms.SetGridSize(8, 6);
        m_ms.SetSupercellSize(1.f, 1.f, 1.f);
    }
    void Stack(int nobj) { testsupport::PlaceStack(m_ms, nobj); }
    QMultiSlice m_ms;
};

// Sets the low nine bits. With this value each of the nine readout kinds walked through in
// AllocatesEveryReadoutPerSlotAndPlane must get a buffer.
constexpr int kAllFlags = 0x1ff;

TEST_F(DetectorSetupTest, RefusesWithoutObjectSlices)
{
    struct Case {
        int code;
        int result;
        std::vector<const char*> lines;
    };
    const char* cpu = "Error: (DetectorSetup): no previous object slice setup for CPU code.\n";
    const char* gpu = "Error: (DetectorSetup): no previous object slice setup for GPU code.\n";
    // With both code paths requested, both messages are expected, CPU first, and the result is the
    // GPU's 101. A refusal on the CPU side therefore must not end the call before the GPU side is
    // checked.
    for (const Case& c : {Case{CodeCPU, 1, {cpu}}, Case{CodeGPU, 101, {gpu}}, Case{CodeCPU | CodeGPU, 101, {cpu, gpu}}}) {
        CaptureStderr();
        EXPECT_EQ(m_ms.DetectorSetup(c.code, 3, 2, kAllFlags, 2), c.result);
        const std::string err = GetCapturedStderr();
        std::string want;
        for (const char* l : c.lines)
            want += l;
        EXPECT_EQ(err, want);
        EXPECT_EQ(m_ms.GetNumDetectors(), 0);
        EXPECT_EQ(m_ms.GetNumDetPlanes(), 0);
        EXPECT_EQ(m_ms.GetMaxCPUSlots(), 0);
        // The refused call asked for all flags, so finding the default here shows that its
        // arguments were not stored.
        EXPECT_EQ(m_ms.GetDetectorFlags(), DetIntegrated);
        EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusDetectors, 0);
    }
}

TEST_F(DetectorSetupTest, AllocatesEveryReadoutPerSlotAndPlane)
{
    Stack(10);
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 3, 2, kAllFlags, 3), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusDetectors, StatusDetectors);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusDetectors, 0);
    EXPECT_EQ(m_ms.GetNumDetPlanes(), 5);
    EXPECT_EQ(m_ms.GetNumDetectors(), 2);
    EXPECT_EQ(m_ms.GetMaxCPUSlots(), 3);
    EXPECT_EQ(m_ms.GetDetectionPeriod(), 3);
    EXPECT_EQ(m_ms.GetDetectorFlags(), kAllFlags);
    const int planes[] = {0, -1, -1, 1, -1, -1, 2, -1, -1, 3, 4};
    for (int j = 0; j <= 10; ++j)
        EXPECT_EQ(m_ms.GetDetectionPlane(j), planes[j]) << j;
    // Positions outside 0 to 10 give -1, the same answer as a slice without a plane.
    EXPECT_EQ(m_ms.GetDetectionPlane(-1), -1);
    EXPECT_EQ(m_ms.GetDetectionPlane(11), -1);

    // Every element of every slot and plane is zeroed and writable (the sanitizer checks the bounds);
    // slot blocks follow each other without overlap.
    const size_t nxy = 48;
    struct Kind {
        int flag;
        size_t floats;
    };
    // The second number is the count of floats in one plane of one slot: one for each of the 2
    // detectors, one per pixel for images (48), and two per pixel for complex waves (96).
    for (const Kind k : {Kind{DetIntegrated, 2}, Kind{DetImage, nxy}, Kind{DetDiffraction, nxy},
                         Kind{DetWaveReal, 2 * nxy}, Kind{DetWaveFourier, 2 * nxy}, Kind{DetImageAvg, nxy},
                         Kind{DetDiffractionAvg, nxy}, Kind{DetWaveRealAvg, 2 * nxy},
                         Kind{DetWaveFourierAvg, 2 * nxy}}) {
        const auto* base = static_cast<float*>(m_ms.GetReadout_h(k.flag, 0, 0));
        ASSERT_NE(base, nullptr) << k.flag;
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < 5; ++p) {
                auto* f = static_cast<float*>(m_ms.GetReadout_h(k.flag, s, p));
                // Planes lie next to each other within a slot, and slots follow in turn. Slot 2,
                // plane 1 of an image starts (2 * 5 + 1) * 48 = 528 floats after the base.
                ASSERT_EQ(f, base + (size_t)(s * 5 + p) * k.floats) << k.flag;
                for (size_t i = 0; i < k.floats; ++i) {
                    // Blocks visited earlier are already filled with ones, so a zero here also
                    // shows that this block does not overlap any of them.
                    ASSERT_EQ(f[i], 0.f);
                    f[i] = 1.f;
                }
            }
        EXPECT_EQ(m_ms.GetReadout_h(k.flag, 3, 0), nullptr);
        EXPECT_EQ(m_ms.GetReadout_h(k.flag, 0, 5), nullptr);
        EXPECT_EQ(m_ms.GetReadout_h(k.flag, -1, 0), nullptr);
    }
    // There is a separate weight for each slot and for each value of the flag. Slot 2 is the last
    // valid one of three, slot 3 the first that must give null.
    for (bool waves : {false, true}) {
        ASSERT_NE(m_ms.GetAverageWeight_h(waves, 2), nullptr);
        EXPECT_EQ(*m_ms.GetAverageWeight_h(waves, 2), 0.f);
        EXPECT_EQ(m_ms.GetAverageWeight_h(waves, 3), nullptr);
    }
}

TEST_F(DetectorSetupTest, OnlyFlaggedReadoutsExist)
{
    Stack(4);
    // Zero slots are requested, yet one is granted because readouts are flagged. Period 0 leaves
    // the exit as the single plane.
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 0, 3, DetDiffraction | DetWaveRealAvg, 0), 0);
    EXPECT_EQ(m_ms.GetMaxCPUSlots(), 1);
    EXPECT_EQ(m_ms.GetNumDetPlanes(), 1);
    EXPECT_NE(m_ms.GetReadout_h(DetDiffraction, 0, 0), nullptr);
    EXPECT_NE(m_ms.GetReadout_h(DetWaveRealAvg, 0, 0), nullptr);
    for (int flag : {DetIntegrated, DetImage, DetWaveReal, DetWaveFourier, DetImageAvg, DetDiffractionAvg,
                     DetWaveFourierAvg})
        EXPECT_EQ(m_ms.GetReadout_h(flag, 0, 0), nullptr) << flag;
    // Without integrating detectors there is no address list to register into.
    std::vector<float> f(48, 1.f);
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 0, nullptr), 2);
}

TEST_F(DetectorSetupTest, NoFlagsGrantNoSlotsButMarkTheStage)
{
    Stack(4);
    // Four slots are requested, but without any flag none is granted. The planes are still
    // counted: period 2 over 4 slices gives 0, 2 and 4.
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 2, 2, 0, 4), 0);
    EXPECT_EQ(m_ms.GetMaxCPUSlots(), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusDetectors, StatusDetectors);
    EXPECT_EQ(m_ms.GetNumDetPlanes(), 3);
    EXPECT_EQ(m_ms.GetReadout_h(DetIntegrated, 0, 0), nullptr);
    EXPECT_EQ(m_ms.GetAverageWeight_h(false, 0), nullptr);
}

TEST_F(DetectorSetupTest, RepeatWithFewerSlotsLimitsTheReadouts)
{
    Stack(6);
    // Period 2 over 6 slices gives planes at 0, 2, 4 and 6, so slot 3, plane 3 below is the very
    // last block.
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 2, 1, kAllFlags, 4), 0);
    ASSERT_EQ(m_ms.InitCore(CodeCPU, 4), 0);
    ASSERT_NE(m_ms.GetReadout_h(DetImage, 3, 3), nullptr);
    // Period 3 now gives planes at 0, 3 and 6. The repeat shrinks slots, planes and flags
    // together, so getters that still used an old limit would hand out blocks beyond the new
    // buffers.
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 3, 1, DetImage | DetIntegrated, 2), 0);
    // Four cores remain, but only two slots have readouts.
    EXPECT_EQ(m_ms.GetNumCPUSlots(), 4);
    EXPECT_EQ(m_ms.GetMaxCPUSlots(), 2);
    EXPECT_EQ(m_ms.GetNumDetPlanes(), 3);
    EXPECT_NE(m_ms.GetReadout_h(DetImage, 1, 2), nullptr);
    for (int slot : {2, 3}) {
        EXPECT_EQ(m_ms.GetReadout_h(DetImage, slot, 0), nullptr);
        EXPECT_EQ(m_ms.GetReadout_h(DetIntegrated, slot, 0), nullptr);
        EXPECT_EQ(m_ms.GetAverageWeight_h(false, slot), nullptr);
    }
    // Buffers of flags dropped by the repeat are gone.
    EXPECT_EQ(m_ms.GetReadout_h(DetWaveFourierAvg, 0, 0), nullptr);
}

TEST_F(DetectorSetupTest, RegistersFunctionsAndMasks)
{
    Stack(2);
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 0, 2, DetIntegrated, 1), 0);
    std::vector<float> f(48, 0.5f);
    std::vector<int> mask = {3, 9, 12};
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 3, mask.data()), 0);
    EXPECT_EQ(m_ms.GetDetectorMaskLength(0), 3);
    // A length without a mask, or a mask of length 0, registers the detector without a mask.
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 1, f.data(), 5, nullptr), 0);
    EXPECT_EQ(m_ms.GetDetectorMaskLength(1), 0);
    // Registering again replaces the earlier entry, so the mask of 3 pixels must not survive.
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 0, mask.data()), 0);
    EXPECT_EQ(m_ms.GetDetectorMaskLength(0), 0);
    // A mask cannot list more pixels than the grid has.
    std::vector<int> big(48);
    // The length 1000 is cut to 8 * 6 = 48. The mask array holds exactly 48 entries, so reading by
    // the requested length would run past its end.
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 1000, big.data()), 0);
    EXPECT_EQ(m_ms.GetDetectorMaskLength(0), 48);
    // Out of range or without a function: nothing happens.
    for (int i : {-1, 2})
        EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, i, f.data(), 3, mask.data()), 0);
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 1, nullptr, 3, mask.data()), 0);
    // Detector 1 was last registered without a mask. A length of 3 here would mean that the call
    // with a null function had taken effect.
    EXPECT_EQ(m_ms.GetDetectorMaskLength(1), 0);
    // A grid of no points.
    m_ms.SetGridSize(0, 6);
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 3, mask.data()), 1);
}

TEST_F(DetectorSetupTest, CleanupDropsTheDetectors)
{
    Stack(2);
    ASSERT_EQ(m_ms.DetectorSetup(CodeCPU, 1, 2, kAllFlags, 2), 0);
    m_ms.Cleanup();
    EXPECT_EQ(m_ms.GetNumDetectors(), 0);
    EXPECT_EQ(m_ms.GetNumDetPlanes(), 0);
    EXPECT_EQ(m_ms.GetMaxCPUSlots(), 0);
    // With period 1, position 0 held plane 0 before the clean-up, so -1 shows that the plane table
    // is gone too.
    EXPECT_EQ(m_ms.GetDetectionPlane(0), -1);
    EXPECT_EQ(m_ms.GetReadout_h(DetImage, 0, 0), nullptr);
}

// The GPU branches without a device report their codes.
class DetectorNoDevice : public DetectorSetupTest {
protected:
    void SetUp() override
    {
        DetectorSetupTest::SetUp();
        CaptureStderr();
        const int n = m_ms.GetGPUNum();
        GetCapturedStderr();
        // The skip returns from SetUp, so no stack is placed, and the test body does not run
        // either.
        if (n > 0)
            GTEST_SKIP() << "a CUDA device is present; these tests cover the machine without one";
        // Without slices DetectorSetup would stop with 101 before it tried any device buffer.
        Stack(4);
    }
};

TEST_F(DetectorNoDevice, DeviceBuffersFailWithTheirCodes)
{
    struct Case {
        int ndet;
        int flags;
        int result;
    };
    // Each case flags a single readout kind, so the returned code tells which buffer could not be
    // made.
    for (const Case c : {Case{2, DetIntegrated, 103}, Case{0, DetImage, 105}, Case{2, DetDiffraction, 106},
                         Case{0, DetWaveReal, 107}, Case{0, DetWaveFourier, 109}, Case{0, DetImageAvg, 111},
                         Case{0, DetDiffractionAvg, 112}, Case{0, DetWaveRealAvg, 114},
                         Case{0, DetWaveFourierAvg, 115}}) {
        CaptureStderr();
        EXPECT_EQ(m_ms.DetectorSetup(CodeGPU, 0, c.ndet, c.flags, 1), c.result) << c.flags;
        GetCapturedStderr();
        EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusDetectors, 0);
    }
    // The CPU half of a two-path set-up is in place when the GPU half fails.
    CaptureStderr();
    // The code belongs to the integrated readout, although the image was requested too: the first
    // device buffer that fails ends the GPU half.
    EXPECT_EQ(m_ms.DetectorSetup(CodeCPU | CodeGPU, 0, 1, DetIntegrated | DetImage, 2), 103);
    GetCapturedStderr();
    EXPECT_NE(m_ms.GetReadout_h(DetImage, 1, 0), nullptr);
    std::vector<float> f(48, 1.f);
    // The GPU path has no detectors to register into and answers 101, while the same call on the
    // CPU path succeeds.
    EXPECT_EQ(m_ms.SetDetectorData(CodeGPU, 0, f.data(), 0, nullptr), 101);
    EXPECT_EQ(m_ms.SetDetectorData(CodeCPU, 0, f.data(), 0, nullptr), 0);
}

TEST_F(DetectorNoDevice, NoFlagsNeedNoDevice)
{
    // With no flags there is no buffer to allocate, so the call succeeds and marks the stage even
    // without a device.
    EXPECT_EQ(m_ms.DetectorSetup(CodeGPU, 0, 2, 0, 1), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusDetectors, StatusDetectors);
}

} // namespace
