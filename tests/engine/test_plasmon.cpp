/*
 * Drives the plasmon Monte-Carlo through its two entry points. SampleExcitations returns the count
 * and summed angles of one slice under a given allowance, while ScatteringMC also keeps a running
 * count and angle sum in the object and returns whole-pixel shifts. The statistical tests compare
 * samples with closed-form distributions, and the bookkeeping tests compare returned shifts and
 * counts with the fields of the object. The fixed seed makes a statistical check give the same
 * verdict on each run.
 */
#include "engine/PlasmonMC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Filled by position in the tests, so the member order is part of their meaning.
struct Params {
    int nExMax;
    float qE, qC, mfp;
};

// A Monte-Carlo on a fixed-seed generator.
class PlasmonTest : public ::testing::Test {
protected:
    // Declared before mc and so destroyed after it, because mc keeps a pointer to this generator.
    QRng rng{4242u};
    QPlasmonMC mc;

    // Init comes last because it works on the fields set before it: it squares the two angles and
    // makes the path positive. A repeated call also starts a new pass, as tests that loop over
    // cases expect the count to begin at 0 again.
    void Setup(const Params& p)
    {
        mc.m_nExMax = p.nExMax;
        mc.m_fQE = p.qE;
        mc.m_fQC = p.qC;
        mc.m_fMfp = p.mfp;
        mc.SetRng(&rng);
        mc.Init();
    }
};

} // namespace

TEST_F(PlasmonTest, InvalidParametersExciteNothingAndDrawNothing)
{
    const Params invalid[] = {
        {100, 0.5f, 0.2f, 50.f},  // qE above qC
        {100, 0.1f, 1.0f, 0.f},   // no mean free path
        {100, 0.f, 1.0f, 50.f},   // no characteristic angle
        {100, -0.1f, 1.0f, 50.f}, // negative characteristic angle
    };
    for (const Params& p : invalid) {
        Setup(p);
        // A twin generator with the same seed. Its next number equals that of rng after the 20
        // calls only if none of them advanced rng.
        QRng ref(4242u);
        rng.Seed(4242u);
        for (int i = 0; i < 20; ++i) {
            // The 7s show that a refused call writes zeros instead of leaving the outputs alone.
            int dx = 7, dy = 7;
            EXPECT_EQ(mc.ScatteringMC(500.f, 10.f, 10.f, dx, dy), 0);
            EXPECT_EQ(dx, 0);
            EXPECT_EQ(dy, 0);
        }
        EXPECT_EQ(rng.UniformInt(), ref.UniformInt()) << "a draw was consumed, qE " << p.qE;
        EXPECT_EQ(mc.m_nExCount, 0);
    }
}

TEST_F(PlasmonTest, InitAndCopy)
{
    // The negative path must come out as 80, and the squares as 0.25 * 0.25 = 0.0625 and 2 * 2 =
    // 4.
    Setup({5, 0.25f, 2.f, -80.f});
    EXPECT_FLOAT_EQ(mc.m_fQE2, 0.0625f);
    EXPECT_FLOAT_EQ(mc.m_fQC2, 4.f);
    EXPECT_EQ(mc.m_fMfp, 80.f);
    mc.m_nExCount = 3;
    mc.m_fPx = 1.5f;
    mc.m_fPy = -2.5f;

    QPlasmonMC copy(mc);
    EXPECT_EQ(copy.m_nExMax, 5);
    EXPECT_EQ(copy.m_fQE, 0.25f);
    EXPECT_EQ(copy.m_fQC, 2.f);
    EXPECT_EQ(copy.m_fMfp, 80.f);
    EXPECT_EQ(copy.m_nExCount, 3);
    EXPECT_EQ(copy.m_fPx, 1.5f);
    EXPECT_EQ(copy.m_fPy, -2.5f);
    // The copy takes over parameters and running state, but its derived squares start at 0.
    EXPECT_EQ(copy.m_fQE2, 0.f);
    EXPECT_EQ(copy.m_fQC2, 0.f);
    // The copy draws from a generator of its own, not from the one the original was pointed at.
    EXPECT_NE(copy.GetRng(), &rng);
    EXPECT_NE(copy.GetRng(), nullptr);
    copy.SetRng(&rng);
    EXPECT_EQ(copy.GetRng(), &rng);
    copy.SetRng(nullptr);
    EXPECT_NE(copy.GetRng(), &rng);

    // Clears the state of the pass only; the parameters survive.
    mc.ResetMC();
    EXPECT_EQ(mc.m_nExCount, 0);
    EXPECT_EQ(mc.m_fPx, 0.f);
    EXPECT_EQ(mc.m_fPy, 0.f);
    EXPECT_EQ(mc.m_nExMax, 5);
}

TEST_F(PlasmonTest, ExcitationCountIsPoissonOfThicknessOverPath)
{
    const float mfp = 120.f;
    // The huge maximum and allowance keep the Poisson tail from being cut, which would lower both
    // mean and variance.
    Setup({1000000, 0.05f, 1.f, mfp});
    const int n = 20000;
    for (float dz : {2.f, 60.f, 300.f}) {
        double s = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
            int k;
            float sx, sy;
            mc.SampleExcitations(dz, 0xFFFFFFFFu, k, sx, sy);
            s += k;
            s2 += double(k) * k;
        }
        const double m = dz / mfp;
        const double mean = s / n, var = (s2 - n * mean * mean) / (n - 1);
        // Five standard errors of a Poisson mean: for dz = 60, m = 0.5 and the tolerance is 5 *
        // sqrt(0.5 / 20000) = 0.025.
        EXPECT_NEAR(mean, m, 5 * std::sqrt(m / n)) << dz;
        // For a Poisson law the variance equals the mean, so the ratio is 1. Its squared standard
        // error is about (1 / m + 2) / n, which for m = 0.5 gives a tolerance of 0.07.
        EXPECT_NEAR(var / m, 1.0, 5 * std::sqrt((1 / m + 2) / n)) << dz;
    }
}

TEST_F(PlasmonTest, AnglesFollowTheCutOffLorentzian)
{
    // One excitation per call (a large mean, an allowance of 1): theta = |(sx, sy)|.
    const float qE = 0.04f, qC = 1.3f;
    // With a path of 1 and slices of 40 the mean is 40, so an empty draw has probability exp(-40)
    // and k is 1 in practice.
    Setup({1000000, qE, qC, 1.f});
    const int n = 20000;
    std::vector<double> theta;
    double cx = 0, cy = 0;
    for (int i = 0; i < n; ++i) {
        int k;
        float sx, sy;
        mc.SampleExcitations(40.f, 1u, k, sx, sy);
        ASSERT_EQ(k, 1);
        const double t = std::hypot(double(sx), double(sy));
        theta.push_back(t);
        if (t > 0) {
            cx += sx / t;
            cy += sy / t;
        }
    }
    std::sort(theta.begin(), theta.end());
    // Kolmogorov-Smirnov distance to F(t) = ln(1 + t^2/qE^2) / ln(1 + qC^2/qE^2).
    const double norm = std::log1p(double(qC) * qC / (double(qE) * qE));
    double d = 0;
    for (int i = 0; i < n; ++i) {
        const double f = std::log1p(theta[i] * theta[i] / (double(qE) * qE)) / norm;
        // The empirical distribution jumps from i / n to (i + 1) / n at each sorted angle, so the
        // largest distance has to be sought on both sides of the step.
        d = std::max({d, std::fabs(f - double(i) / n), std::fabs(f - double(i + 1) / n)});
    }
    EXPECT_LT(d, 1.63 / std::sqrt(double(n)));  // 1 % level
    EXPECT_LE(theta.back(), qC * 1.0001);
    // Azimuths uniform: the mean unit vector vanishes.
    EXPECT_NEAR(cx / n, 0.0, 5 / std::sqrt(2.0 * n));
    EXPECT_NEAR(cy / n, 0.0, 5 / std::sqrt(2.0 * n));
}

TEST_F(PlasmonTest, EqualAnglesKeepEveryAngleWithinQE)
{
    const float q = 0.3f;
    Setup({1000000, q, q, 1.f});
    for (int i = 0; i < 2000; ++i) {
        int k;
        float sx, sy;
        mc.SampleExcitations(3.f, 1u, k, sx, sy);
        // The mean is 3, so about 5 % of the calls excite nothing and have no angle to check.
        if (k == 1) {
            ASSERT_LE(std::hypot(sx, sy), q * (1 + 1e-5f));
        }
    }
}

TEST_F(PlasmonTest, MaximumLimitsThePass)
{
    Setup({1, 0.05f, 1.f, 10.f});
    int total = 0, dx, dy;
    for (int i = 0; i < 50; ++i)
        total += mc.ScatteringMC(20.f, 8.f, 8.f, dx, dy);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(mc.m_nExCount, 1);

    // The maximum is compared unsigned: a negative value stands for an unreachable limit.
    Setup({-1, 0.05f, 1.f, 10.f});
    total = 0;
    for (int i = 0; i < 50; ++i)
        total += mc.ScatteringMC(20.f, 8.f, 8.f, dx, dy);
    // The mean is 2 per slice, hence about 100 in total with a deviation of 10; 50 lies five
    // deviations below.
    EXPECT_GT(total, 50);
    EXPECT_EQ(mc.m_nExCount, total);
}

TEST_F(PlasmonTest, ShiftsAddUpToTheRoundedTotal)
{
    struct Case {
        float dz, a, b, qE, qC, mfp;
    };
    const Case cases[] = {
        {0.2f, 4.f, 6.f, 0.05f, 2.f, 100.f},  // thin slices: most excite nothing
        {5.f, 3.1f, 2.7f, 0.1f, 5.f, 20.f},
        {1.f, 50.f, 50.f, 0.01f, 0.5f, 1.f},
    };
    for (const Case& c : cases) {
        Setup({100000, c.qE, c.qC, c.mfp});
        long long sumX = 0, sumY = 0;
        int excited = 0, quietSlices = 0;
        for (int i = 0; i < 400; ++i) {
            const float px = mc.m_fPx, py = mc.m_fPy;
            int dx = 99, dy = 99;
            const int k = mc.ScatteringMC(c.dz, c.a, c.b, dx, dy);
            if (k == 0) {
                ++quietSlices;
                ASSERT_EQ(dx, 0);
                ASSERT_EQ(dy, 0);
                ASSERT_EQ(mc.m_fPx, px);
                ASSERT_EQ(mc.m_fPy, py);
            }
            excited += k;
            sumX += dx;
            sumY += dy;
        }
        EXPECT_EQ(mc.m_nExCount, excited);
        // The shifts are whole pixels, yet their sum must match the rounded running total. Running
        // totals of 0.4, 0.8 and 1.2 pixels need shifts 0, 1, 0; rounding each 0.4 alone would
        // give 0 and lose the pixel.
        EXPECT_EQ(sumX, std::lround(mc.m_fPx * c.a));
        EXPECT_EQ(sumY, std::lround(mc.m_fPy * c.b));
        // Only the first case qualifies: 0.2 / 100 = 0.002 excitations per slice, so about 399 of
        // 400 slices are quiet.
        if (c.dz / c.mfp < 0.01f) {
            EXPECT_GT(quietSlices, 300);
        }
    }
}

TEST_F(PlasmonTest, UniformRealIsTheUnitMapping)
{
    Setup({1, 0.05f, 1.f, 10.f});
    QRng ref(4242u);
    rng.Seed(4242u);
    for (int i = 0; i < 100; ++i) {
        const double u = mc.UniformReal();
        // Exact equality over 100 rounds also shows that a call takes one number from the
        // generator, since a second draw would put rng and ref out of step.
        ASSERT_EQ(u, QRng::MapUniform(ref.UniformInt(), 0.0, 1.0));
        ASSERT_GE(u, 0.0);
        ASSERT_LE(u, 1.0);
    }
}
