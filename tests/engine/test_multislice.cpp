/*
 * Exercises QMultiSlice objects on which no core has been set up: high tension and wavelength,
 * frequency indices, plain setters, cleanup and host allocation. The tests either create their own
 * object or call static helpers, so no state passes between them. Setting the high tension also
 * determines the wavelength, and the tests check the two together, after refused values as well.
 * Cleanup is then shown to drop the working state while the physical parameters and the last
 * recorded device error stay. Where a failure is provoked, stderr is captured around the call and
 * its text compared.
 */
#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Relativistic electron wavelengths from h, m0, e and c (CODATA), independent of the engine's
// formula constants: lambda = h c / sqrt(eU (2 m0 c^2 + eU)).
double ReferenceWavelengthNm(double kV)
{
    // With h c in eV nm and energies in eV the result is in nm. At 300 kV the root is sqrt(300000
    // * 1321997.9) = 629761 eV, and 1239.842 / 629761 gives 0.00196875 nm.
    const double hc = 1239.8419843320026;      // eV nm
    const double m0c2 = 510998.95000;          // eV
    const double eU = kV * 1000.0;
    return hc / std::sqrt(eU * (2.0 * m0c2 + eU));
}

TEST(MultiSliceWavelength, TableMatchesRelativisticFormula)
{
    struct Row {
        float kV;
        float nm;
    };
    // Published wavelengths (nm) at common high tensions.
    const Row rows[] = {{60.f, 0.00486606f}, {80.f, 0.00417572f}, {100.f, 0.00370144f},
                        {120.f, 0.00334922f}, {200.f, 0.00250793f}, {300.f, 0.00196875f}};
    // One object serves all rows, so each new tension must fully replace the wavelength of the row
    // before.
    QMultiSlice ms;
    for (const Row& r : rows) {
        ms.SetHighTension(r.kV);
        EXPECT_NEAR(ms.GetWavelength(), r.nm, 2e-8) << r.kV << " kV";
        // The relative bound is the stricter check, about 2e-9 nm at 300 kV. The absolute one
        // above has to allow for the rounding of the table to eight decimals.
        EXPECT_NEAR(ms.GetWavelength(), ReferenceWavelengthNm(r.kV), 1e-6 * ReferenceWavelengthNm(r.kV)) << r.kV;
        EXPECT_FLOAT_EQ(ms.GetHighTension(), r.kV);
    }
}

TEST(MultiSliceWavelength, ReturnsPreviousHighTension)
{
    QMultiSlice ms;
    // The return value is the tension that was in force before the call, and a new object starts
    // at 0.
    EXPECT_EQ(ms.SetHighTension(200.f), 0.f);
    EXPECT_EQ(ms.SetHighTension(300.f), 200.f);
    EXPECT_NEAR(ms.GetWavelength(), 0.00196874887f, 1e-10f);
}

TEST(MultiSliceWavelength, InvalidHighTensionKeepsPreviousAndReports)
{
    QMultiSlice ms;
    ms.SetHighTension(300.f);
    const float lambda = ms.GetWavelength();
    // -2000 kV is the subtle case: both factors under the root turn negative, their product is
    // positive, and the formula would yield a finite wavelength. Testing the result for NaN or
    // infinity would not catch it, so the tension itself must be checked.
    for (float bad : {0.f, -100.f, -2000.f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
        CaptureStderr();
        EXPECT_EQ(ms.SetHighTension(bad), 300.f);
        const std::string err = GetCapturedStderr();
        EXPECT_NE(err.find("SetHighTension"), std::string::npos) << bad;
        EXPECT_EQ(ms.GetHighTension(), 300.f);
        EXPECT_EQ(ms.GetWavelength(), lambda);
        EXPECT_TRUE(std::isfinite(ms.GetWavelength()));
    }
}

TEST(MultiSliceFrequencyIndex, FftOrderForEvenAndOddSizes)
{
    struct Case {
        int n;
        std::vector<int> expected;
    };
    // Indices count up from 0 and the upper half continues with i - n. For even n the middle entry
    // is negative: n = 4 has -2 at index 2, while n = 5 still has +2 there and -2 at index 3.
    const Case cases[] = {{1, {0}}, {2, {0, -1}}, {4, {0, 1, -2, -1}}, {5, {0, 1, 2, -2, -1}},
                          {6, {0, 1, 2, -3, -2, -1}}};
    for (const Case& c : cases) {
        // Filled with 99, which no expected table contains, so an entry left unwritten is noticed.
        std::vector<int> table(c.n, 99);
        QMultiSlice::FillFrequencyIndex(c.n, table.data());
        EXPECT_EQ(table, c.expected) << "n = " << c.n;
    }
}

TEST(MultiSliceSetters, PlasmonSwitchNeedsOnAndNonZeroMaximum)
{
    struct Case {
        bool on;
        int maxEx;
        int flag;
    };
    // The maximum only has to differ from zero: -1 switches the flag on as well.
    const Case cases[] = {{true, 0, 0}, {true, 3, 1}, {false, 3, 0}, {false, 0, 0}, {true, -1, 1}};
    for (const Case& c : cases) {
        QMultiSlice ms;
        // The three lengths and wave numbers are given negative and must be stored as magnitudes,
        // whereas the maximum keeps its sign. All are stored even when the switch ends up off.
        ms.SetPlasmonMC(c.on, -0.5f, -2.5f, -120.f, c.maxEx);
        EXPECT_EQ(ms.GetPlasmonMCFlag(), c.flag) << c.on << " " << c.maxEx;
        const QPlasmonMC& p = ms.GetPlasmonMC();
        EXPECT_EQ(p.m_fQE, 0.5f);
        EXPECT_EQ(p.m_fQC, 2.5f);
        EXPECT_EQ(p.m_fMfp, 120.f);
        EXPECT_EQ(p.m_nExMax, c.maxEx);
    }
}

TEST(MultiSliceSetters, GpuGratingModeIsOneOnlyForOne)
{
    QMultiSlice ms;
    EXPECT_EQ(ms.GetGPUPhaseGratingMode(), 0);
    // The order matters: 2 and 7 each follow a mode other than their own, and 7 comes right after
    // 1, which shows that an unknown mode resets to 0 instead of keeping the last one.
    for (int mode : {1, 0, 2, -1, 1, 7}) {
        EXPECT_EQ(ms.SetGPUPhaseGratingMode(mode), 0);
        EXPECT_EQ(ms.GetGPUPhaseGratingMode(), mode == 1 ? 1 : 0) << mode;
    }
}

TEST(MultiSliceSetters, GridSupercellDescanAndRng)
{
    QMultiSlice ms;
    ms.SetGridSize(256, 128);
    ms.SetSupercellSize(2.5f, 3.5f, 4.5f);
    int nx = 0, ny = 0;
    float ax = 0, ay = 0, az = 0;
    ms.GetGridSize(nx, ny);
    ms.GetSupercellSize(ax, ay, az);
    EXPECT_EQ(nx, 256);
    EXPECT_EQ(ny, 128);
    EXPECT_EQ(ax, 2.5f);
    EXPECT_EQ(ay, 3.5f);
    EXPECT_EQ(az, 4.5f);
    // Returns the new state of the flag, unlike SetHighTension, which returns the old value.
    EXPECT_EQ(ms.SetDescanFlag(true), 1);
    EXPECT_EQ(ms.SetDescanFlag(false), 0);
    ASSERT_NE(ms.GetRng(), nullptr);
    const int k = ms.GetRng()->UniformInt();
    EXPECT_GE(k, 0);
    // No slice table before set-up: thickness reads 0 and writes are ignored.
    ms.SetSliceThickness(0, 1.f);
    EXPECT_EQ(ms.GetSliceThickness(0), 0.f);
    EXPECT_EQ(ms.GetSliceThickness(-1), 0.f);
}

TEST(MultiSliceCleanup, TwiceIsHarmlessAndKeepsPhysicalSetup)
{
    QMultiSlice ms;
    ms.SetHighTension(200.f);
    ms.SetGridSize(64, 32);
    ms.SetSupercellSize(1.f, 2.f, 3.f);
    ms.SetDescanFlag(true);
    ms.SetPlasmonMC(true, 0.1f, 1.f, 100.f, 5);
    ms.SetGPUPhaseGratingMode(1);
    CaptureStderr();
    // Records a non-zero code, so that the checks below can tell a kept error from one that was
    // reset.
    ms.PostCUDAError("(test): recorded", 2);
    GetCapturedStderr();
    const float lambda = ms.GetWavelength();

    // The second round runs on an object that is already cleaned up, and must find nothing left to
    // release twice.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ms.Cleanup(), 0);
        EXPECT_EQ(ms.GetStatus(CodeCPU), 0);
        EXPECT_EQ(ms.GetStatus(CodeGPU), 0);
        EXPECT_EQ(ms.GetNumDetectors(), 0);
        EXPECT_EQ(ms.GetNumDetPlanes(), 0);
        EXPECT_EQ(ms.GetNumCPUSlots(), 0);
        EXPECT_EQ(ms.GetHighTension(), 200.f);
        EXPECT_EQ(ms.GetWavelength(), lambda);
        int nx, ny;
        float ax, ay, az;
        ms.GetGridSize(nx, ny);
        ms.GetSupercellSize(ax, ay, az);
        EXPECT_EQ(nx, 64);
        EXPECT_EQ(ny, 32);
        EXPECT_EQ(az, 3.f);
        EXPECT_EQ(ms.GetDescanFlag(), 1);
        EXPECT_EQ(ms.GetPlasmonMCFlag(), 1);
        EXPECT_EQ(ms.GetPlasmonMC().m_nExMax, 5);
        EXPECT_EQ(ms.GetGPUPhaseGratingMode(), 1);
        EXPECT_EQ(ms.m_nLastCUDAError, 2);
        EXPECT_FALSE(ms.m_strLastCUDAError.empty());
    }
}

TEST(MultiSliceHostMemory, AllocZeroFreeAndImpossibleSize)
{
    // The slot must start as null, because an allocation first releases whatever block the slot
    // points to.
    float* p = nullptr;
    ASSERT_EQ(QMultiSlice::AllocMem_h(p, 64 * sizeof(float), "Test", "buffer", true), 0);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p[i], 0.f);
    // Reallocation releases the old block first; 0 bytes leaves the slot null.
    ASSERT_EQ(QMultiSlice::AllocMem_h(p, 0, "Test", "buffer", true), 0);
    EXPECT_EQ(p, nullptr);

    // Gives the slot a block again, so that the failing request below has something to release;
    // the slot must be null afterwards, not left pointing at freed memory.
    ASSERT_EQ(QMultiSlice::AllocMem_h(p, 16, "Test", "buffer", false), 0);
    CaptureStderr();
    // This is 2^64 - 4096 bytes, more than any allocator can supply, yet adding up to 4095 bytes
    // of overhead does not wrap it round to a small size. Shifted right by 20 it prints as
    // 17592186044415 MB.
    const uint64_t huge = UINT64_MAX - 4095;
    EXPECT_EQ(QMultiSlice::AllocMem_h(p, huge, "DetectorSetup", "image planes", true), 1);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(err, "Error (DetectorSetup): Failed to allocate host memory (image planes)\n"
                   "- requested size [MB]: " + std::to_string(huge >> 20) + "\n");
    // Freeing a slot that is already null is allowed and leaves it null.
    QMultiSlice::FreeMem_h(p);
    EXPECT_EQ(p, nullptr);
}

} // namespace
