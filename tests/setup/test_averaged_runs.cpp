// The probe propagation and precession diffraction runs through the real engine (and the slice
// library for SrTiO3), run functions called directly: normalisation and the aperture disc in vacuum,
// the statistics of the random probe offsets, symmetric patterns on SrTiO3 [001], CPU slots that
// agree, the precession job list, and intermediate results while jobs run.
#include "CalcFixtures.h"

#include "platform/Format.h"
#include "platform/ui/UiTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

namespace {

using namespace calctest;

constexpr double kPi = 3.14159265358979323846;

class AvgCalc : public RecordingCalc {
public:
    explicit AvgCalc(int type)
    {
        ms.m_nCalcType = type;
        ms.m_nGPU = 0;
        ms.m_bSourceSize = 0;
        ms.m_bFocusSpread = 0;
        ms.m_nRepeatsPerPixel = 1;
        stem.m_fHighTension = 300.f;
        stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
        stem.m_fAperture = 15.f;
        stem.m_fApertureSmoothness = 0.f;
    }
    int Planes() const { return QMultiSlice::GetDetectionPlanes(ms.m_nReadoutPeriod, (int)ms.m_SliceStack.size(), nullptr); }
    size_t Area() const { return (size_t)ms.m_nNX * (size_t)ms.m_nNY; }
    // Value at pixel (x, y) of plane p of the block starting at `offset`.
    float At(size_t offset, int p, int x, int y) const
    {
        return result[offset + (size_t)p * Area() + (size_t)y * (size_t)ms.m_nNX + (size_t)x];
    }
};

// Propagation of a vacuum probe, no coherence switches: the real-space planes hold the whole
// probe, the diffraction planes the aperture disc of radius alpha/lambda around (nx/2, ny/2).
TEST(PropagationRun, VacuumProbeIsNormalisedAndItsDiffractionIsTheApertureDisc)
{
    AvgCalc c(CalcProbePropagation);
    UseVacuum(c.ms, 64, 64, 2.f, 6, 0.2f);
    c.ms.m_nReadoutPeriod = 2;
    const int np = c.Planes();
    ASSERT_GT(np, 1);
    const size_t a = c.Area();
    c.Run(2 * (size_t)np * a);
    ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
    ASSERT_EQ(c.ends, std::vector<int>{IDOK});
    const double lambda = c.m_MS.GetWavelength(), radius = 0.015 / lambda;  // 1/nm
    for (int p = 0; p < np; ++p) {
        double image = 0.0, dif = 0.0, inside = 0.0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                image += c.At(0, p, x, y);
                const float v = c.At((size_t)np * a, p, x, y);
                dif += v;
                const double k = std::hypot((x - 32) / 2.0, (y - 32) / 2.0);
                if (k < radius - 0.5) {
                    EXPECT_GT(v, 0.f) << p << ":" << x << "," << y;
                }
                if (k > radius + 0.5) {
                    EXPECT_NEAR(v, 0.f, 1e-7f) << p << ":" << x << "," << y;
                }
                if (k < radius)
                    inside += v;
            }
        EXPECT_NEAR(image, 1.0, 1e-3) << p;
        EXPECT_NEAR(dif, 1.0, 1e-3) << p;
        EXPECT_GT(inside, 0.9) << p;
    }
    EXPECT_EQ(c.status.back(), "Propagation calculation finished.");
    EXPECT_NE(std::find(c.status.begin(), c.status.end(), "Reading final results."), c.status.end());
}

TEST(PropagationRun, ManyPropagationsWithoutCoherenceSwitchesEqualOne)
{
    std::vector<float> results[2];
    for (int jobs : {1, 7}) {
        AvgCalc c(CalcProbePropagation);
        UseVacuum(c.ms, 64, 64, 2.f, 4, 0.2f);
        c.ms.m_nRepeatsPerPixel = jobs;
        c.m_nCPUSlots = 3;
        c.ms.m_nCPUThreadsMS = 3;
        c.Run(2 * c.Area());
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_TRUE(c.Logged(Format("(CMultisliceDlg::WavePropagation): Launching %d jobs on 3 CPU and 0 GPU threads.", jobs)));
        results[jobs > 1] = c.result;
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6f + 1e-5f * results[0][i]) << i;
}

// Draws of the probe offsets with a fixed seed against the distributions they stand for.
TEST(PropagationRun, RandomProbeOffsetsFollowTheSourceProfiles)
{
    AvgCalc c(CalcProbePropagation);
    const int n = 40000;
    const float r = 0.08f;
    c.ms.m_fScanOffsetX = 1.f;
    c.ms.m_fScanOffsetY = -2.f;
    c.TakeScanFrame();  // as the dialog does before the run starts
    c.stem.m_fSourceRadius = -r;  // the magnitude counts
    const auto draw = [&](int profile, bool source, bool focus, std::vector<std::array<double, 3>>& out) {
        c.stem.m_nSourceProfile = profile;
        c.ms.m_bSourceSize = source;
        c.ms.m_bFocusSpread = focus;
        c.m_MS.GetRng()->Seed(20241217);
        out.clear();
        for (int i = 0; i < n; ++i) {
            float x = 0, y = 0, z = 0;
            ASSERT_EQ(c.RandomProbeOffset(x, y, z), 1);
            out.push_back({x - 1.0, y + 2.0, z});
        }
    };
    std::vector<std::array<double, 3>> d;
    const auto moment = [&](auto f) {
        double s = 0;
        for (const auto& v : d)
            s += f(v);
        return s / n;
    };

    // Gaussian of half width r at half maximum: sigma = r / sqrt(2 ln 2) on each axis.
    draw(1, true, false, d);
    const double sigma = r / std::sqrt(2.0 * std::log(2.0));
    EXPECT_NEAR(std::sqrt(moment([](auto& v) { return v[0] * v[0]; })), sigma, 0.02 * sigma);
    EXPECT_NEAR(std::sqrt(moment([](auto& v) { return v[1] * v[1]; })), sigma, 0.02 * sigma);
    EXPECT_NEAR(moment([](auto& v) { return v[0]; }), 0.0, 0.02 * sigma);
    EXPECT_EQ(moment([](auto& v) { return v[2]; }), 0.0);

    // Uniform in the disc: every offset inside, mean squared radius r^2 / 2.
    draw(3, true, false, d);
    for (const auto& v : d)
        ASSERT_LE(std::hypot(v[0], v[1]), r * (1 + 1e-6));
    EXPECT_NEAR(moment([](auto& v) { return v[0] * v[0] + v[1] * v[1]; }), r * r / 2.0, 0.02 * r * r / 2.0);

    // Focus spread: density exp(-(z/spread)^2), sigma = spread / sqrt(2).
    c.stem.m_fFocusSpread = -4.f;
    draw(0, true, true, d);
    EXPECT_NEAR(std::sqrt(moment([](auto& v) { return v[2] * v[2]; })), 4.0 / std::sqrt(2.0), 0.02 * 4.0 / std::sqrt(2.0));
    EXPECT_EQ(moment([](auto& v) { return v[0] * v[0] + v[1] * v[1]; }), 0.0);  // profile 0: no offset

    // Lorentz: radii against F(rho) = ln(1 + rho^2/a^2) / ln(1 + R^2/a^2), a^2 = 1.7024145 r^2, R = 10 r
    // (Kolmogorov-Smirnov distance); azimuths uniform.
    draw(2, true, false, d);
    std::vector<double> rho;
    double cosine = 0;
    for (const auto& v : d) {
        rho.push_back(std::hypot(v[0], v[1]));
        cosine += v[0] / std::max(1e-12, rho.back());
    }
    std::sort(rho.begin(), rho.end());
    const double a2 = 1.7024145 * r * r, norm = std::log1p(100.0 * r * r / a2);
    double ks = 0;
    for (size_t i = 0; i < rho.size(); ++i) {
        const double f = std::log1p(rho[i] * rho[i] / a2) / norm;
        ks = std::max({ks, std::fabs(f - (double)i / n), std::fabs(f - (double)(i + 1) / n)});
    }
    EXPECT_LT(ks, 1.63 / std::sqrt((double)n));  // 1 % level
    EXPECT_LE(rho.back(), 10.0 * r * (1 + 1e-6));
    EXPECT_NEAR(cosine / n, 0.0, 0.02);

    // Switched off: the beam position itself.
    draw(1, false, false, d);
    EXPECT_EQ(moment([](auto& v) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]); }), 0.0);
}

// (x, y) turned by 90 degrees about the pattern centre (nx/2, ny/2) of a square grid.
int Turned(int x, int y, int n, bool wantX) { return wantX ? n / 2 - (y - n / 2) : n / 2 + (x - n / 2); }

void ExpectFourFold(const std::vector<float>& r, size_t offset, int n, const char* what)
{
    float peak = 0;
    for (size_t i = 0; i < (size_t)n * n; ++i)
        peak = std::max(peak, r[offset + i]);
    ASSERT_GT(peak, 0.f);
    for (int y = 1; y < n; ++y)
        for (int x = 1; x < n; ++x) {
            const int tx = Turned(x, y, n, true), ty = Turned(x, y, n, false);
            EXPECT_NEAR(r[offset + (size_t)y * n + x], r[offset + (size_t)ty * n + tx], 2e-4f * peak)
                << what << " " << x << "," << y;
        }
}

TEST(PropagationRun, SrTiO3CBEDOnASrColumnIsFourFoldAndSlotsAgree)
{
    std::vector<float> results[2];
    for (int slots : {1, 4}) {
        AvgCalc c(CalcProbePropagation);
        UseSrTiO3(c.ms, SrTiO3(1, 64, 300.f), 4);
        c.ms.m_nRepeatsPerPixel = 8;
        c.ms.m_bFocusSpread = 1;  // the same drawn defoci in both runs
        c.stem.m_fFocusSpread = 3.f;
        c.m_nCPUSlots = 4;
        c.ms.m_nCPUThreadsMS = slots;
        c.m_MS.GetRng()->Seed(99);
        c.Run(2 * c.Area());
        ASSERT_EQ(c.m_nState, RunFinishing);
        results[slots == 4] = c.result;
    }
    ExpectFourFold(results[0], 64 * 64, 64, "CBED");
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6f + 1e-4f * results[0][i]) << i;
}

TEST(PropagationRun, TooSmallResultArrayStopsBeforeAnyJob)
{
    AvgCalc c(CalcProbePropagation);
    UseVacuum(c.ms, 32, 32, 1.f, 2, 0.2f);
    c.Run(2 * c.Area() - 1);
    EXPECT_EQ(c.m_nState, RunFailed);
    EXPECT_TRUE(c.Logged("Error (CMultisliceDlg::WavePropagation): The result array holds 2047 values, the calculation "
                         "needs 2048."));
    for (float v : c.result)
        ASSERT_EQ(v, -1.f);
}

// In vacuum, every tilted probe of the ring de-scanned is the untilted aperture disc. The tilted
// discs stay inside the grid's band limit (2/3 of 31.5 mrad for 0.03125 nm pixels).
TEST(PrecessionRun, DescannedVacuumPatternIsTheUntiltedDisc)
{
    AvgCalc untilted(CalcProbePropagation);
    UseVacuum(untilted.ms, 128, 128, 4.f, 3, 0.2f);
    untilted.stem.m_fAperture = 6.f;
    untilted.Run(2 * untilted.Area());
    ASSERT_EQ(untilted.m_nState, RunFinishing);

    AvgCalc c(CalcPrecession);
    UseVacuum(c.ms, 128, 128, 4.f, 3, 0.2f);
    c.stem.m_fAperture = 6.f;
    c.ms.m_fPrecessionMin = 6.f;
    c.ms.m_fPrecessionMax = 10.f;
    c.ms.m_nPrecessionStep = 3;
    c.m_nCPUSlots = 2;
    c.ms.m_nCPUThreadsMS = 2;
    c.Run(c.Area());
    ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
    c.ms.m_nPrecessionStep = 3;
    const unsigned tilts = c.CountPrecessionTilts(128, 128, 4.f, 4.f);
    ASSERT_GT(tilts, 10u);
    EXPECT_TRUE(c.Logged(Format("(CMultisliceDlg::PrecessionDiffraction): Launching %u jobs on 2 CPU and 0 GPU threads.", tilts)));
    for (size_t i = 0; i < c.Area(); ++i)
        EXPECT_NEAR(c.result[i], untilted.result[c.Area() + i], 1e-7f + 1e-3f * untilted.result[c.Area() + i]) << i;
    EXPECT_EQ(c.status.back(), "Precession diffraction calculation finished.");
}

TEST(PrecessionRun, RingWithoutAFrequencyStopsBeforeAnyJob)
{
    const float nan = std::nanf("");
    // Beyond the grid, and bounds that are not numbers.
    for (auto [inner, outer] : {std::pair{500.f, 510.f}, std::pair{0.f, nan}, std::pair{nan, 10.f}}) {
        AvgCalc c(CalcPrecession);
        UseVacuum(c.ms, 32, 32, 1.f, 2, 0.2f);
        c.ms.m_fPrecessionMin = inner;
        c.ms.m_fPrecessionMax = outer;
        c.Run(c.Area());
        EXPECT_EQ(c.m_nState, RunFailed) << inner << ".." << outer;
        EXPECT_TRUE(c.Logged("Error (CMultisliceDlg::PrecessionDiffraction): Setup failure, invalid precession "
                             "parameters. Reduce step size and/or increase angular range."))
            << inner << ".." << outer;
        EXPECT_EQ(c.steps, 0);
        EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL});
    }
}

// Ten tilts on a 2 x 1 nm cell: every tilt equally often, at least as many jobs as repeats.
TEST(PrecessionRun, JobCountCoversTheRepeatsWithWholeRings)
{
    for (auto [repeats, jobs] : {std::pair{25, 30}, std::pair{5, 10}, std::pair{10, 10}, std::pair{11, 20}}) {
        AvgCalc c(CalcPrecession);
        UseVacuum(c.ms, 32, 32, 2.f, 1, 0.2f);
        c.ms.m_fCellY = 1.f;
        c.ms.m_fPrecessionMin = 1.f;
        c.ms.m_fPrecessionMax = 1.55f;
        c.ms.m_nRepeatsPerPixel = repeats;
        ASSERT_EQ(c.CountPrecessionTilts(32, 32, 2.f, 1.f), 10u);
        c.Run(c.Area());
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_TRUE(c.Logged(Format("(CMultisliceDlg::PrecessionDiffraction): Launching %d jobs on 1 CPU and 0 GPU threads.", jobs)))
            << repeats;
        EXPECT_TRUE(c.Logged(Format("(CMultisliceDlg::PrecessionDiffraction): Job distribution: 0 on GPU, %d on CPU.", jobs)));
        EXPECT_FALSE(c.Logged("(CMultisliceDlg::PrecessionDiffraction): Warning: Low number of precession tilts (10)."));
    }
}

TEST(PrecessionRun, SrTiO3PatternIsFourFoldAndSlotsAgree)
{
    std::vector<float> results[2];
    for (int slots : {1, 4}) {
        AvgCalc c(CalcPrecession);
        UseSrTiO3(c.ms, SrTiO3(1, 64, 300.f), 4);
        c.ms.m_fPrecessionMin = 10.f;
        c.ms.m_fPrecessionMax = 20.f;
        c.m_nCPUSlots = 4;
        c.ms.m_nCPUThreadsMS = slots;
        c.Run(c.Area());
        ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
        results[slots == 4] = c.result;
    }
    ExpectFourFold(results[0], 0, 64, "precession");
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_NEAR(results[0][i], results[1][i], 1e-6f + 1e-4f * results[0][i]) << i;
}

// A clock the test moves: intermediate results appear while the jobs run; a cancel keeps the
// average of the jobs done.
class ClockCalc : public AvgCalc {
public:
    using AvgCalc::AvgCalc;
    int64_t Now() const override { return clock.load(); }
    std::atomic<int64_t> clock{0};  // no refresh before the test moves it
};

TEST(PropagationRun, IntermediateResultsWhileJobsRunAndACancelKeepsTheAverage)
{
    ClockCalc c(CalcProbePropagation);
    UseVacuum(c.ms, 64, 64, 2.f, 30, 0.2f);
    c.ms.m_nRepeatsPerPixel = 100000;
    c.m_nCPUSlots = 4;
    c.ms.m_nCPUThreadsMS = 4;
    c.result.assign(2 * c.Area(), -1.f);
    c.m_pfResult = c.result.data();
    c.m_nResultSize = c.result.size();
    c.InitJobRecords();
    c.TakeScanFrame();
    c.m_nState = RunInitJobs;
    std::thread control([&] { CMultisliceCalc::CalculationThread(&c); });
    const auto seen = [&] { return std::atomic_ref<float>(c.result[0]).load(std::memory_order_relaxed) != -1.f; };
    bool appeared = false;
    for (int i = 0; i < 20000 && !appeared; ++i) {
        c.clock += 5;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        appeared = seen();
    }
    EXPECT_TRUE(appeared);
    EXPECT_EQ(c.m_nState, RunRunning);  // still running
    // The first pixel shows that a refresh has begun; the clock stands still now, so no other refresh
    // starts, and the one under way completes the image.
    double image = 0;
    for (int i = 0; i < 2000; ++i) {
        image = 0;
        for (size_t k = 0; k < c.Area(); ++k)
            image += std::atomic_ref<float>(c.result[k]).load(std::memory_order_relaxed);
        if (std::abs(image - 1.0) <= 1e-3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NEAR(image, 1.0, 1e-3);
    // Cancel as the dialog does.
    c.m_bCancel = 1;
    control.join();
    EXPECT_EQ(c.m_nState, RunFinishing);
    EXPECT_TRUE(c.ends.empty());  // no IDOK after a cancel
    EXPECT_NE(std::find(c.status.begin(), c.status.end(), "Propagation calculation cancelled ..."), c.status.end());
    double total[2] = {0, 0};
    for (int half = 0; half < 2; ++half)
        for (size_t i = 0; i < c.Area(); ++i)
            total[half] += c.result[half * c.Area() + i];
    EXPECT_NEAR(total[0], 1.0, 1e-3);
    EXPECT_NEAR(total[1], 1.0, 1e-3);
}

}  // namespace
