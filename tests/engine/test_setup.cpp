// Object set-up and core initialisation of the engine object on the CPU path, and the GPU path on a
// machine without a CUDA device.
#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class Setup : public testing::Test {
protected:
    // The gratings of kPx x kPy cover half the grid in each direction. Tests that go on to a core
    // use gratings of the full grid size instead.
    static constexpr int kNx = 8, kNy = 6, kPx = 4, kPy = 3;
    void SetUp() override
    {
        m_ms.SetHighTension(200.f);
        m_ms.SetGridSize(kNx, kNy);
        m_ms.SetSupercellSize(2.f, 1.5f, 1.f);
    }
    // Two distinct slices with one variant each, a stack of three, one propagator.
    void BuildObject(int code)
    {
        // The order matters: the stack's IDs are checked against the number of slices from the
        // first call, and the propagator table has one entry per distinct slice. No data and no
        // core are set up here. A failed assertion returns only from this helper, not from the
        // calling test.
        const int variants[] = {1, 1};
        ASSERT_EQ(m_ms.PhaseGratingSetup(code, kNx, kNy, 2, 1, variants), 0);
        const int ids[] = {0, 1, 0};
        ASSERT_EQ(m_ms.ObjectSliceSetup(3, ids), 0);
        const int prop[] = {0, 0};
        ASSERT_EQ(m_ms.PropagatorSetup(code, 1, prop), 0);
    }
    QMultiSlice m_ms;
};

TEST_F(Setup, VariantCountsAboveMaximumAndOffsets)
{
    // The second slice asks for 5 variants with a maximum of 4 and gets 4, without an error code.
    const int variants[] = {3, 5};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 2, 4, variants), 0);
    EXPECT_EQ(m_ms.GetNumSlices(), 2);
    EXPECT_EQ(m_ms.GetMaxVariants(), 4);
    EXPECT_EQ(m_ms.GetNumVariants(0), 3);
    EXPECT_EQ(m_ms.GetNumVariants(1), 4);
    EXPECT_EQ(m_ms.GetGratingOffset_d(0), 0u);
    // Offsets count complex elements, not bytes: the 3 variants of slice 0 take 3 * 4 * 3 = 36 of
    // them, so slice 1 starts at 36.
    EXPECT_EQ(m_ms.GetGratingOffset_d(1), 3u * kPx * kPy);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), StatusPhaseGratings);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0);
    EXPECT_FALSE(m_ms.PhaseGratingCoversGrid());
}

TEST_F(Setup, NegativeCountsAreClampedAtZero)
{
    const int variants[] = {-2, 2, 1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 3, 3, variants), 0);
    EXPECT_EQ(m_ms.GetNumVariants(0), 0);
    EXPECT_EQ(m_ms.GetNumVariants(1), 2);
    // A slice without variants takes no room, so slices 0 and 1 share offset 0, and slice 2 starts
    // at 2 * 12 = 24.
    EXPECT_EQ(m_ms.GetGratingOffset_d(1), 0u);
    EXPECT_EQ(m_ms.GetGratingOffset_d(2), 2u * kPx * kPy);
    // A negative maximum becomes 0, and this in turn caps the requested counts 2 and 1 at 0.
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 3, -1, variants), 0);
    EXPECT_EQ(m_ms.GetMaxVariants(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_ms.GetNumVariants(i), 0) << i;
}

TEST_F(Setup, EmptyPhaseGratingSetupOnlyResets)
{
    // A valid set-up comes first, so that the reset has something to clear.
    const int variants[] = {2, 2};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 2, 2, variants), 0);
    struct Case {
        int nslc;
        const int* counts;
    };
    for (const Case& c : {Case{0, variants}, Case{-3, variants}, Case{2, nullptr}}) {
        // No slices, a negative number and a missing count list are treated alike: success, with
        // the maximum back at 1 instead of the 5 passed in. Both paths get the status bit, so the
        // bit alone does not prove that gratings exist.
        ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU | CodeGPU, kPx, kPy, c.nslc, 5, c.counts), 0);
        EXPECT_EQ(m_ms.GetNumSlices(), 0);
        EXPECT_EQ(m_ms.GetMaxVariants(), 1);
        EXPECT_EQ(m_ms.GetNumVariants(0), 0);
        EXPECT_EQ(m_ms.GetStatus(CodeCPU), StatusPhaseGratings);
        EXPECT_EQ(m_ms.GetStatus(CodeGPU), StatusPhaseGratings);
    }
}

TEST_F(Setup, SetPhaseGratingDataBorrowsAndLowersCounts)
{
    const int variants[] = {3, 3, 3};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 3, 3, variants), 0);
    // One buffer, large enough for the biggest count passed, serves all slices. The getter must
    // return this very address, which shows that the engine keeps the caller's pointer; the buffer
    // has to outlive its use there.
    std::vector<fcmplx> g(5 * kPx * kPy);
    struct Case {
        int slice;
        int count;
        fcmplx* data;
        int result;
        int variantsAfter; // of slice 0 .. 2, -1 for "slice outside the table"
        bool borrowed;
    };
    // The cases run in order on one object and build on each other: slice 1 drops from 3 to 2
    // variants, and the following request for 3 finds only 2 left. A count of zero or below
    // returns 1 and empties the slice.
    const Case cases[] = {
        {-1, 2, g.data(), 0, -1, false},    // outside: nothing happens
        {3, 2, g.data(), 0, -1, false},
        {0, 2, nullptr, 0, 3, false},       // no data: nothing happens
        {0, 5, g.data(), 0, 3, true},       // more than announced: only the announced ones
        {1, 2, g.data(), 0, 2, true},       // fewer: the count shrinks
        {1, 3, g.data(), 0, 2, true},       // and never grows again
        {2, 0, g.data(), 1, 0, false},
        {2, -4, g.data(), 1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_ms.SetPhaseGratingData(CodeCPU, c.slice, c.count, c.data), c.result) << c.slice << " " << c.count;
        // For slices outside the table only the return value is checked.
        if (c.variantsAfter >= 0) {
            EXPECT_EQ(m_ms.GetNumVariants(c.slice), c.variantsAfter) << c.slice << " " << c.count;
        }
        if (c.borrowed) {
            EXPECT_EQ(m_ms.GetPhaseGratingAddress(c.slice), g.data());
        }
    }
    EXPECT_EQ(m_ms.GetPhaseGratingAddress(2), nullptr);
}

TEST_F(Setup, SetPhaseGratingDataWithoutAddressList)
{
    const int variants[] = {1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(0, kPx, kPy, 1, 1, variants), 0); // no path: no address list
    std::vector<fcmplx> g(kPx * kPy);
    // The slice and the data are valid, so code 2 comes from the missing list alone.
    EXPECT_EQ(m_ms.SetPhaseGratingData(CodeCPU, 0, 1, g.data()), 2);
}

TEST_F(Setup, ObjectSliceIDsAreChecked)
{
    const int variants[] = {1, 1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kPx, kPy, 2, 1, variants), 0);
    struct Case {
        std::vector<int> ids;
        int result;
        int nobj;
    };
    // With two slices the valid IDs are 0 and 1, so 2 is the first one refused. The refusal also
    // discards the four-slice stack of the first case. An empty stack is accepted and counts as a
    // finished stage.
    const Case cases[] = {
        {{0, 1, 1, 0}, 0, 4},
        {{0, 2}, 2, 0},
        {{-1, 0}, 2, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        CaptureStderr();
        const int r = m_ms.ObjectSliceSetup((int)c.ids.size(), c.ids.empty() ? nullptr : c.ids.data());
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(m_ms.GetNumObjSlices(), c.nobj);
        // The stack belongs to no single path, so both report the same bit, and a refused stack
        // clears it on both.
        const int bit = c.result == 0 ? StatusObjectSlices : 0;
        EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusObjectSlices, bit);
        EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusObjectSlices, bit);
        EXPECT_EQ(err.empty(), c.result == 0) << err;
    }
}

TEST_F(Setup, ObjectSlicesBeforeAnyGratingAreRefused)
{
    // Without gratings there are zero slices, so even ID 0 is out of range.
    const int ids[] = {0};
    CaptureStderr();
    EXPECT_EQ(m_ms.ObjectSliceSetup(1, ids), 2);
    EXPECT_NE(GetCapturedStderr().find("Error (ObjectSliceSetup)"), std::string::npos);
}

TEST_F(Setup, StatusBitsAfterEachStage)
{
    const int variants[] = {1, 1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 2, 1, variants), 0);
    EXPECT_TRUE(m_ms.PhaseGratingCoversGrid());
    // Each stage adds one bit: 0x1 for the gratings, 0x2 for the stack, 0x4 for the propagators
    // and 0x10 for the core, which makes 0x17 at the end. The GPU path shows only 0x2, as the
    // stack is the one stage here that counts for both.
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x1);
    const int ids[] = {1, 0};
    ASSERT_EQ(m_ms.ObjectSliceSetup(2, ids), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x3);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0x2);
    const int prop[] = {0, 0};
    ASSERT_EQ(m_ms.PropagatorSetup(CodeCPU, 1, prop), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x7);
    ASSERT_EQ(m_ms.InitCore(CodeCPU, 0), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x17);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0x2);
    // Zero slots were requested, yet one exists: a core has at least one.
    EXPECT_EQ(m_ms.GetNumCPUSlots(), 1);
    m_ms.Cleanup();
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0);
}

TEST_F(Setup, RerunWithNewSliceCountDropsLaterStages)
{
    BuildObject(CodeCPU);
    ASSERT_EQ(m_ms.InitCore(CodeCPU, 0), 0);
    // Same count: the later stages stay.
    const int two[] = {1, 1};
    // What decides is the number of slices, not the fact of a rerun: two again, so stack,
    // propagators and core survive.
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 2, 1, two), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x17);
    EXPECT_EQ(m_ms.GetNumObjSlices(), 3);
    // New count: the stack and the propagator table were sized for the old one.
    const int one[] = {1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 1, 1, one), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), StatusPhaseGratings);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0);
    EXPECT_EQ(m_ms.GetNumObjSlices(), 0);
    EXPECT_EQ(m_ms.GetNumPropagators(), 0);
    // Slice 0 still exists after the rerun, but it has no propagator until PropagatorSetup runs
    // again.
    EXPECT_EQ(m_ms.GetPropagatorIndex(0), -1);
    EXPECT_EQ(m_ms.GetNumCPUSlots(), 0);
}

TEST_F(Setup, NewStackSizeDropsCore)
{
    BuildObject(CodeCPU);
    ASSERT_EQ(m_ms.InitCore(CodeCPU, 0), 0);
    // Other IDs but the same length of three: the core stays. Only the change to four slices drops
    // it, taking the status from 0x17 to 0x7 while the earlier stages remain.
    const int same[] = {1, 1, 0};
    ASSERT_EQ(m_ms.ObjectSliceSetup(3, same), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusCore, StatusCore);
    const int longer[] = {1, 1, 0, 0};
    ASSERT_EQ(m_ms.ObjectSliceSetup(4, longer), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0x7);
    EXPECT_EQ(m_ms.GetNumCPUSlots(), 0);
}

TEST_F(Setup, PropagatorIndicesOutsideTableAreMissing)
{
    const int variants[] = {1, 1, 1, 1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 4, 1, variants), 0);
    // Two propagators allow the indices 0 and 1. Index 2 is stored as -1, just like an explicit
    // -1, and the set-up still succeeds, so a caller has to look at the index to notice a missing
    // propagator.
    const int prop[] = {1, -1, 2, 0};
    ASSERT_EQ(m_ms.PropagatorSetup(CodeCPU, 2, prop), 0);
    const int want[] = {1, -1, -1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_ms.GetPropagatorIndex(i), want[i]) << i;
    EXPECT_EQ(m_ms.GetPropagatorIndex(4), -1);
    EXPECT_EQ(m_ms.GetPropagatorIndex(-1), -1);
}

TEST_F(Setup, PropagatorSetupWithoutPropagators)
{
    const int variants[] = {1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 1, 1, variants), 0);
    const int prop[] = {0};
    ASSERT_EQ(m_ms.PropagatorSetup(CodeCPU, 1, prop), 0);
    // A count of zero or below drops the table made above, but still reports success and keeps the
    // status bit. The bit tells that the stage ran, not that there is a propagator.
    for (int n : {0, -2}) {
        ASSERT_EQ(m_ms.PropagatorSetup(CodeCPU, n, prop), 0);
        EXPECT_EQ(m_ms.GetNumPropagators(), 0);
        EXPECT_EQ(m_ms.GetPropagatorIndex(0), -1);
        EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusPropagators, StatusPropagators);
    }
}

TEST_F(Setup, SetPropagatorDataCodes)
{
    const int variants[] = {1};
    ASSERT_EQ(m_ms.PhaseGratingSetup(CodeCPU, kNx, kNy, 1, 1, variants), 0);
    const int prop[] = {1};
    ASSERT_EQ(m_ms.PropagatorSetup(CodeCPU, 2, prop), 0);
    std::vector<fcmplx> p(kNx * kNy);
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, 2, p.data()), 0); // outside [0, nprop): ignored
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, -1, p.data()), 0);
    // Null data are ignored with code 0, so the address stays null until the valid call further
    // down.
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, 1, nullptr), 0);
    EXPECT_EQ(m_ms.GetPropagatorAddress(1), nullptr);
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, 1, p.data()), 0);
    EXPECT_EQ(m_ms.GetPropagatorAddress(1), p.data());
    EXPECT_EQ(m_ms.GetPropagatorAddress(2), nullptr);

    // No CPU address list when the set-up asked for no path.
    ASSERT_EQ(m_ms.PropagatorSetup(0, 2, prop), 0);
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, 1, p.data()), 2);
    m_ms.SetGridSize(0, kNy);
    // The address list is still missing, which gave 2 just above. Getting 1 now shows that the
    // empty grid is detected before the list is looked at.
    EXPECT_EQ(m_ms.SetPropagatorData(CodeCPU, 1, p.data()), 1);
}

TEST_F(Setup, InitCoreCodes)
{
    // A path with no set-up stage is left alone.
    EXPECT_EQ(m_ms.InitCore(CodeCPU | CodeGPU, 1), 0);
    EXPECT_EQ(m_ms.GetStatus(CodeCPU), 0);
    EXPECT_EQ(m_ms.GetNumCPUSlots(), 0);
    BuildObject(CodeCPU);
    // No detector set-up granted CPU slots: any slot beyond that is refused, 0 counts as one.
    struct Case {
        int slots;
        int result;
        int created;
    };
    // The refused requests come first, so that their zero slots and cleared core bit are seen
    // before a core exists. A refusal does no lasting harm: the next request, for 0 slots, creates
    // one.
    for (const Case& c : {Case{1, 1, 0}, Case{4, 1, 0}, Case{0, 0, 1}, Case{-3, 0, 1}}) {
        EXPECT_EQ(m_ms.InitCore(CodeCPU, c.slots), c.result) << c.slots;
        EXPECT_EQ(m_ms.GetNumCPUSlots(), c.created) << c.slots;
        EXPECT_EQ(m_ms.GetStatus(CodeCPU) & StatusCore, c.result == 0 ? StatusCore : 0) << c.slots;
    }
    // An empty grid initialises nothing.
    m_ms.SetGridSize(0, 0);
    // Five slots would be refused with 1 on a real grid; the result 0 shows that the empty grid
    // ends the call before slots are counted.
    EXPECT_EQ(m_ms.InitCore(CodeCPU, 5), 0);
}

// The GPU path where no CUDA device exists.
class SetupNoDevice : public Setup {
protected:
    void SetUp() override
    {
        Setup::SetUp();
        // Looking for devices may print an error on such a machine, so the output is captured and
        // thrown away. The capture ends before the skip, which would otherwise leave it open.
        CaptureStderr();
        const int n = m_ms.GetGPUNum();
        GetCapturedStderr();
        if (n > 0)
            GTEST_SKIP() << "a CUDA device is present; these tests cover the machine without one";
    }
};

TEST_F(SetupNoDevice, PhaseGratingsFallBackThenFail)
{
    const int variants[] = {2};
    // The call first switches to single grating mode and reports it, then fails as well. The
    // switched mode remains after the failure, while the status bit and the device pointer stay
    // unset.
    CaptureStderr();
    EXPECT_EQ(m_ms.PhaseGratingSetup(CodeGPU, kPx, kPy, 1, 2, variants), 104);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("\n  - Setting single phase grating mode on GPU.\n"), std::string::npos) << err;
    EXPECT_EQ(m_ms.GetGPUPhaseGratingMode(), 1);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU), 0);
    EXPECT_EQ(m_ms.GetPhaseGratings_d(), nullptr);
}

TEST_F(SetupNoDevice, PropagatorsAndCoreFail)
{
    // Built for the CPU only, yet the stack marks its stage on the GPU path too. InitCore
    // therefore does not skip that path, as it does on a fresh object, and returns 103.
    BuildObject(CodeCPU);
    const int prop[] = {0, 0};
    CaptureStderr();
    EXPECT_EQ(m_ms.PropagatorSetup(CodeGPU, 1, prop), 102);
    // Ending this capture and opening a new one keeps the propagator's output out of the text
    // searched for the core message.
    GetCapturedStderr();
    CaptureStderr();
    EXPECT_EQ(m_ms.InitCore(CodeGPU, 0), 103); // the stack set the GPU bit of object slices
    EXPECT_NE(GetCapturedStderr().find("Error: (InitCore): Failed to initialize GPU core.\n"), std::string::npos);
    EXPECT_EQ(m_ms.GetStatus(CodeGPU) & StatusCore, 0);
}

} // namespace
