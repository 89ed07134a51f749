/*
 * Runs the probe calculation on whole grids and compares the images with theory: the Airy pattern,
 * image shifts, normalisation, focal spread, source kernels, the phase plate and the Ronchigram.
 * CalculateProbeFunction selects the output by a type number and writes a square image with its
 * origin at pixel n / 2, while CalculateSourceKernel puts the origin at index 0. A generator
 * object keeps the amorphous object of the Ronchigram between calls, so the order of calls matters
 * in the cache test.
 */
#include "engine/ProbeGen.h"
#include "platform/Rand15.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kLambda300 = 0.00196875f;

double Sum(const std::vector<float>& v)
{
    // The start value 0.0 makes the running sum a double; a float one would lose small pixels on
    // large grids.
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// Returns row * width + column of the first maximum, or 0 for an empty vector.
size_t ArgMax(const std::vector<float>& v)
{
    return static_cast<size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

// A probe at 300 kV without aberrations.
QProbeParams Probe300(float aperture, float smoothness)
{
    // Fields not set here keep the defaults of QProbeParams, among them zero aberrations.
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = aperture;
    p.m_fApertureSmoothness = smoothness;
    return p;
}

} // namespace

TEST(ProbeFunctions, DispatcherRejectsBadInput)
{
    QProbeGen gen;
    QProbeParams p = Probe300(20.f, 0.03f);
    std::vector<float> out(64 * 64, 7.f);
    // Each call in this block spoils a single argument, so a code of 1 can be traced to it.
    EXPECT_EQ(gen.CalculateProbeFunction(9, p, 64, 0.01f, out.data()), 1);
    EXPECT_EQ(gen.CalculateProbeFunction(-1, p, 64, 0.01f, out.data()), 1);
    EXPECT_EQ(gen.CalculateProbeFunction(0, p, 8193, 0.01f, out.data()), 1);
    EXPECT_EQ(gen.CalculateProbeFunction(0, p, -64, 0.01f, out.data()), 1);
    EXPECT_EQ(gen.CalculateProbeFunction(0, p, 64, 0.f, out.data()), 1);
    EXPECT_EQ(gen.CalculateProbeFunction(0, p, 64, 0.01f, nullptr), 1);
    QProbeParams noAperture = p;
    noAperture.m_fAperture = 0.f;
    EXPECT_EQ(gen.CalculateProbeFunction(0, noAperture, 64, 0.01f, out.data()), 1);
    QProbeParams noWavelength = p;
    noWavelength.m_fWavelength = 0.f;
    EXPECT_EQ(gen.CalculateProbeFunction(0, noWavelength, 64, 0.01f, out.data()), 1);
    for (float v : out)
        ASSERT_EQ(v, 7.f) << "nothing written";
    // A grid of 0 passes the check but is refused by the transform instead of crashing.
    EXPECT_NE(gen.CalculateProbeFunction(0, p, 0, 0.01f, out.data()), 0);
    // Type 8 answers an empty grid with 1, as CalculateAmorphousPhase does for a size of 0.
    EXPECT_EQ(gen.CalculateProbeFunction(8, p, 0, 0.01f, out.data()), 1);
    EXPECT_EQ(out[0], 7.f);
}

TEST(ProbeFunctions, AiryProbe)
{
    // 300 kV, 30 mrad, hard aperture: the intensity is [2 J1(v)/v]^2 with v = 2 pi alpha r / lambda,
    // first zero at 0.6098 lambda / alpha = 0.04002 nm.
    QProbeGen gen;
    const QProbeParams p = Probe300(30.f, 0.f);
    const int n = 512;
    // The frame is 512 * 0.004 = 2.048 nm, so the aperture radius of 15.24 1/nm spans about 31
    // frequency steps, enough for the pixelated disc to act like a round one.
    const float s = 0.004f;
    std::vector<float> out(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(0, p, n, s, out.data()), 0);
    EXPECT_GT(gen.m_dCalcTime, 0.0);
    EXPECT_NEAR(Sum(out), 1.0, 1e-4);
    const int h = n / 2;
    ASSERT_EQ(ArgMax(out), static_cast<size_t>(h * n + h));
    const double peak = out[static_cast<size_t>(h * n + h)];
    const double alpha = 0.030, lambda = kLambda300;
    EXPECT_NEAR(0.6098 * lambda / alpha, 0.04002, 2e-5);
    double worst = 0.0;
    // Starts at 1 because the Airy expression divides by v, which is 0 at the centre.
    for (int d = 1; d <= 30; ++d) {
        const double r = d * s;
        // At d = 10 this is 2 pi * 15.24 * 0.04 = 3.83, the first zero of J1.
        const double v = 2 * kPi * alpha * r / lambda;
        const double airy = std::pow(2 * std::cyl_bessel_j(1.0, v) / v, 2);
        // Along x and along the diagonal.
        worst = std::max(worst, std::fabs(out[static_cast<size_t>(h * n + h + d)] / peak - airy));
        const double rd = d * s * std::sqrt(2.0);
        const double vd = 2 * kPi * alpha * rd / lambda;
        const double airyd = std::pow(2 * std::cyl_bessel_j(1.0, vd) / vd, 2);
        worst = std::max(worst, std::fabs(out[static_cast<size_t>((h + d) * n + h + d)] / peak - airyd));
    }
    EXPECT_LT(worst, 0.01) << "radial profile against the Airy pattern";
    // The first minimum along x lies at 0.04002 nm = 10.0 pixels.
    int minimum = 1;
    // The search ends before the second dark ring, which lies near pixel 18 and would be a rival
    // minimum.
    for (int d = 2; d < 14; ++d)
        if (out[static_cast<size_t>(h * n + h + d)] < out[static_cast<size_t>(h * n + h + minimum)])
            minimum = d;
    EXPECT_EQ(minimum, 10);
    EXPECT_LT(out[static_cast<size_t>(h * n + h + 10)] / peak, 2e-3);
}

TEST(ProbeFunctions, ImageShiftMovesTheMaximum)
{
    QProbeGen gen;
    QProbeParams p = Probe300(25.f, 0.03f);
    const int n = 128;
    const float s = 0.01f;
    p.m_afAberrations[0] = 0.12f;  // 12 pixels
    p.m_afAberrations[1] = -0.05f; // -5 pixels
    std::vector<float> out(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(0, p, n, s, out.data()), 0);
    const size_t at = ArgMax(out);
    // The remainder is the column and the quotient the row, so the maximum is expected at column
    // 76, row 59, or index 59 * 128 + 76 = 7628.
    EXPECT_EQ(static_cast<int>(at % n), n / 2 + 12);
    EXPECT_EQ(static_cast<int>(at / n), n / 2 - 5);
}

TEST(ProbeFunctions, IntensitiesSumToOneAndWaveIsNormalised)
{
    QProbeGen gen;
    QProbeParams p = Probe300(22.f, 0.03f);
    // Aberration i starts at 2 * i in this array, so 2, 4 and 10 address the x parts of
    // aberrations 1, 2 and 5.
    p.m_afAberrations[2] = 5.f;          // defocus
    p.m_afAberrations[4] = 3.f;          // astigmatism
    p.m_afAberrations[10] = 2e5f;        // Cs
    // Spread and source size lie above the limits under which they are ignored, so the partially
    // coherent types really average here.
    p.m_fFocusSpread = 4.f;
    p.m_fSourceRadius = 0.03f;
    p.m_nSourceProfile = 1;
    const int n = 96;
    const float s = 0.012f;
    for (int type : {0, 2, 3, 4, 8}) {
        std::vector<float> out(n * n);
        ASSERT_EQ(gen.CalculateProbeFunction(type, p, n, s, out.data()), 0) << type;
        EXPECT_NEAR(Sum(out), 1.0, 1e-4) << "type " << type;
        for (float v : out)
            ASSERT_GE(v, -1e-6f) << "type " << type;
    }
    std::vector<float> re(n * n), im(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(5, p, n, s, re.data()), 0);
    ASSERT_EQ(gen.CalculateProbeFunction(6, p, n, s, im.data()), 0);
    // The real and imaginary parts have no fixed sum of their own; only their squares together add
    // up to the unit intensity.
    double total = 0.0;
    for (size_t i = 0; i < re.size(); ++i)
        total += double(re[i]) * re[i] + double(im[i]) * im[i];
    EXPECT_NEAR(total, 1.0, 1e-4);
    // The phase lies in [-pi, pi].
    std::vector<float> phase(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(1, p, n, s, phase.data()), 0);
    for (float v : phase)
        ASSERT_LE(std::fabs(v), 3.1416f);
}

TEST(ProbeFunctions, PartialCoherenceWithoutSpreadEqualsCoherent)
{
    QProbeGen gen;
    QProbeParams p = Probe300(20.f, 0.03f);
    p.m_afAberrations[2] = 8.f;
    p.m_fFocusSpread = 0.005f;    // below 0.01 nm: one focal step
    p.m_fSourceRadius = 0.0005f;  // below 0.001 nm: a point source
    p.m_nSourceProfile = 1;
    const int n = 64;
    const float s = 0.015f;
    std::vector<float> ref(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(0, p, n, s, ref.data()), 0);
    for (int type : {2, 3, 4}) {
        std::vector<float> out(n * n);
        ASSERT_EQ(gen.CalculateProbeFunction(type, p, n, s, out.data()), 0);
        // The absolute part of the tolerance serves the dark pixels, where a purely relative one
        // would demand more than float accuracy.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], ref[i], 1e-6f + 1e-5f * ref[i]) << "type " << type << " pixel " << i;
    }
}

TEST(ProbeFunctions, FocalSpreadSteps)
{
    QProbeParams p;
    p.m_fFocusSpread = 3.f;
    p.m_fKernelWidth = 2.f;
    p.m_nKernelSize = 7;
    std::vector<float> offsets, weights;
    // The steps run evenly over plus and minus width * spread = 6 nm, seven of them 2 nm apart.
    // The weight is exp(-(offset / spread)^2), so an offset of 4 gives exp(-16 / 9) = 0.169; the
    // weights are not normalised.
    QProbeGen::FocalSpreadKernel(p, offsets, weights);
    const double d = 3.0;
    const double expectedOffsets[] = {-2 * d, -4 * d / 3, -2 * d / 3, 0, 2 * d / 3, 4 * d / 3, 2 * d};
    const double expectedWeights[] = {std::exp(-4.0), std::exp(-16.0 / 9), std::exp(-4.0 / 9), 1.0,
                                      std::exp(-4.0 / 9), std::exp(-16.0 / 9), std::exp(-4.0)};
    ASSERT_EQ(offsets.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(offsets[i], expectedOffsets[i], 1e-5);
        EXPECT_NEAR(weights[i], expectedWeights[i], 1e-6);
    }
    p.m_fFocusSpread = 0.009f;
    // Reuses the filled vectors, so the method also has to drop the seven old entries.
    QProbeGen::FocalSpreadKernel(p, offsets, weights);
    EXPECT_EQ(offsets.size(), 1u);
    EXPECT_EQ(weights[0], 1.f);
    p.m_fFocusSpread = 3.f;
    // A negative number of steps falls back to a single one.
    p.m_nKernelSize = -4;
    QProbeGen::FocalSpreadKernel(p, offsets, weights);
    EXPECT_EQ(offsets.size(), 1u);
}

TEST(ProbeFunctions, SourceKernelsHaveTheirHalfWidth)
{
    QProbeGen gen;
    const int n = 64;
    const float L = 6.4f;   // 0.1 nm per pixel
    const float sigma = 0.5f;  // 5 pixels
    for (int profile : {1, 2, 3}) {
        std::vector<float> k(n * n);
        ASSERT_EQ(gen.CalculateSourceKernel(profile, sigma, n, n, L, L, k.data()), 0);
        EXPECT_NEAR(Sum(k), 1.0, 1e-5) << profile;
        // Sigma is the half width at half maximum for these profiles, not a standard deviation:
        // index 5 lies 0.5 nm from the origin at index 0.
        EXPECT_NEAR(k[5] / k[0], 0.5, 1e-4) << "half maximum at sigma along x, profile " << profile;
        // Negative positions wrap to the end of the array, so row n - 5 stands for y = -5 pixels.
        EXPECT_NEAR(k[static_cast<size_t>((n - 5) * n)] / k[0], 0.5, 1e-4) << "and along -y, profile " << profile;
    }
    std::vector<float> g(n * n);
    gen.CalculateSourceKernel(1, sigma, n, n, L, L, g.data());
    // Index 15 is 1.5 nm, exactly 3 sigma, and still counts; index 16 at 1.6 nm is cut.
    EXPECT_GT(g[15], 0.f) << "3 sigma is inside";
    EXPECT_EQ(g[16], 0.f) << "beyond 3 sigma";
    std::vector<float> disk(n * n);
    gen.CalculateSourceKernel(3, sigma, n, n, L, L, disk.data());
    // Index 4 is 0.8 sigma, on the flat part, and index 8 is 1.6 sigma, past the cut.
    EXPECT_NEAR(disk[4] / disk[0], 1.f, 1e-5f) << "inside the sharp edge";
    EXPECT_EQ(disk[8], 0.f) << "beyond 1.5 sigma";
    // Unknown profiles give a point source: one at the origin and zero elsewhere. The filler 3
    // shows that the whole array is rewritten.
    for (int profile : {0, 7, -1}) {
        std::vector<float> point(n * n, 3.f);
        gen.CalculateSourceKernel(profile, sigma, n, n, L, L, point.data());
        EXPECT_EQ(point[0], 1.f);
        EXPECT_EQ(Sum(point), 1.0);
    }
}

TEST(ProbeFunctions, PhasePlate)
{
    QProbeGen gen;
    QProbeParams p = Probe300(1.f, 0.03f);
    p.m_afAberrations[2] = 50.f;  // defocus only
    const int n = 64, h = 32;
    const float s = 0.02f;
    const double L = n * s;
    std::vector<float> out(n * n, 9.f);
    ASSERT_EQ(gen.CalculateProbeFunction(7, p, n, s, out.data()), 0);
    EXPECT_EQ(out[static_cast<size_t>(h * n + h)], 0.f);
    // One pixel from the centre is one frequency step, 1 / 1.28 nm, which gives 0.3093 / 1.6384 =
    // 0.189 rad.
    EXPECT_NEAR(out[static_cast<size_t>(h * n + h + 1)], kPi * kLambda300 * 50 / (L * L), 1e-6);
    // Far outside the 1 mrad aperture the phase plate still holds chi.
    const double kmax = h / L;
    // Column 0 holds the frequency -25 1/nm, so the phase is about 193 rad: type 7 does not wrap
    // its values into one turn.
    EXPECT_NEAR(out[static_cast<size_t>(h * n)], kPi * kLambda300 * 50 * kmax * kmax, 1e-3);
}

TEST(ProbeFunctions, RonchigramCacheIsReusedAndRenewed)
{
    // Fixes the random sequence so that the amorphous object repeats from run to run.
    SeedRand15(42);
    QProbeGen gen;
    QProbeParams p = Probe300(25.f, 0.03f);
    p.m_afAberrations[2] = -20.f;
    const int n = 64;
    std::vector<float> a(n * n), b(n * n), c(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(8, p, n, 0.02f, a.data()), 0);
    ASSERT_NE(gen.m_pAmorphousObject, nullptr);
    EXPECT_EQ(gen.m_nAmorphousSize, n);
    // A deep copy, needed because a later call with another sampling replaces the object behind
    // the pointer.
    const std::vector<fcmplx> object(gen.m_pAmorphousObject, gen.m_pAmorphousObject + n * n);
    // A pure phase object of mean phase 0.4 rad.
    double meanPhase = 0.0;
    for (const fcmplx& t : object) {
        ASSERT_NEAR(std::abs(t), 1.f, 1e-5f);
        meanPhase += std::arg(t);
    }
    EXPECT_NEAR(meanPhase / (n * n), 0.4, 1e-3);
    ASSERT_EQ(gen.CalculateProbeFunction(8, p, n, 0.02f, b.data()), 0);
    EXPECT_EQ(a, b) << "the same grid gives the same image";
    // The sampling differs by 5e-5, which is inside the limit for reuse; the 0.021 further down is
    // 1e-3 away and forces a new object.
    ASSERT_EQ(gen.CalculateProbeFunction(8, p, n, 0.02005f, b.data()), 0);
    EXPECT_TRUE(std::equal(object.begin(), object.end(), gen.m_pAmorphousObject))
        << "a sampling change within 1e-4 reuses the object";
    ASSERT_EQ(gen.CalculateProbeFunction(8, p, n, 0.021f, c.data()), 0);
    EXPECT_FLOAT_EQ(gen.m_fAmorphousSampling, 0.021f);
    // One object is kept at a time, so returning to 0.02 does not bring back the first one, and
    // the image differs from a on an identical grid.
    ASSERT_EQ(gen.CalculateProbeFunction(8, p, n, 0.02f, c.data()), 0);
    EXPECT_NE(a, c) << "a new object was drawn";
    EXPECT_NEAR(Sum(c), 1.0, 1e-4);
    EXPECT_EQ(gen.CalculateAmorphousPhase(0, 0.02f), 1);
    EXPECT_EQ(gen.CalculateAmorphousPhase(n, 0.f), 1);
}

TEST(ProbeFunctions, NoIntensityLeavesZeros)
{
    // An aperture far smaller than the Fourier pixel has no grid point inside: zeros, not NaN.
    QProbeGen gen;
    QProbeParams p = Probe300(25.f, 0.03f);
    // 200 mrad puts the disc near 100 1/nm, while the grid of 32 pixels over 1.6 nm ends at 10
    // 1/nm.
    p.m_fTiltX = 200.f;  // the disc lies beyond the grid
    const int n = 32;
    // Types 1 and 7 are left out because they return phases, not amplitudes or intensities.
    for (int type : {0, 2, 3, 4, 5, 6, 8}) {
        std::vector<float> out(n * n, 5.f);
        gen.CalculateProbeFunction(type, p, n, 0.05f, out.data());
        for (float v : out)
            ASSERT_EQ(v, 0.f) << "type " << type;
    }
}
