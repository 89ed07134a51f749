/*
 * Checks the incident wave in Fourier space, as the aperture with a separate phase plate and as
 * the combined complex wave. Both use transform order, with the zero frequency at index 0, and are
 * scaled to a total power of one. One test sends the wave through the inverse transform and
 * compares it with the coherent probe image, which ties the two calculations together. The others
 * count aperture points, follow the tilted disc and test the phase on even and odd grids.
 */
#include "engine/FFTMKLcore.h"
#include "engine/ProbeGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kLambda300 = 0.00196875f;

// Sums |c|^2 in double; std::norm is already the squared modulus.
double Power(const std::vector<fcmplx>& v)
{
    double s = 0.0;
    for (const fcmplx& c : v)
        s += std::norm(c);
    return s;
}

// Frequency of transform index i on n points over a frame L.
double Freq(int i, int n, double L)
{
    // Maps the upper half of the indices to negative frequencies. For n = 64, index 31 gives 31 /
    // L, 32 gives -32 / L and 63 gives -1 / L; for n = 63, index 31 gives 31 / L and 32 gives -31
    // / L.
    const int h = n / 2;
    return ((h + i) % n - h) / L;
}

} // namespace

TEST(IncidentWave, NullOutputsAndEmptyAperture)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 20.f;
    std::vector<float> phase(16, 4.f);
    EXPECT_EQ(gen.CalculateApertureAndPhasePlate(p, 4, 4, 1.f, 1.f, nullptr, phase.data()), 1);
    EXPECT_EQ(phase[0], 4.f) << "nothing written";
    EXPECT_EQ(gen.CalculateProbeWave(p, 4, 4, 1.f, 1.f, nullptr), 1);
    // A tilt that moves the disc off the grid leaves zeros and reports it instead of dividing by 0.
    p.m_fTiltX = 500.f;
    // The arrays start nonzero, so a power of 0 below proves that they were cleared even though
    // the call reports code 2.
    std::vector<fcmplx> ap(64 * 64, fcmplx(3.f, 3.f)), wave(64 * 64, fcmplx(3.f, 3.f));
    std::vector<float> ph(64 * 64);
    EXPECT_EQ(gen.CalculateApertureAndPhasePlate(p, 64, 64, 2.f, 2.f, ap.data(), ph.data()), 2);
    EXPECT_EQ(gen.CalculateProbeWave(p, 64, 64, 2.f, 2.f, wave.data()), 2);
    EXPECT_EQ(Power(ap), 0.0);
    EXPECT_EQ(Power(wave), 0.0);
}

TEST(IncidentWave, HardApertureCountAndValue)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 20.f;
    p.m_fApertureSmoothness = 0.f;
    // Different point counts and frame lengths per axis expose a swap of x and y that a square
    // grid would hide.
    const int nx = 96, ny = 80;
    const float Lx = 3.2f, Ly = 2.5f;
    std::vector<fcmplx> ap(nx * ny), wave(nx * ny);
    std::vector<float> phase(nx * ny, 1.f);
    ASSERT_EQ(gen.CalculateApertureAndPhasePlate(p, nx, ny, Lx, Ly, ap.data(), phase.data()), 0);
    ASSERT_EQ(gen.CalculateProbeWave(p, nx, ny, Lx, Ly, wave.data()), 0);
    // Count the points inside the radius independently.
    const double R = std::sin(0.020) / kLambda300;  // sin(theta) = lambda k
    int inside = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            if (std::hypot(Freq(i, nx, Lx), Freq(j, ny, Ly)) < R)
                ++inside;
    // Guards the division below and makes sure the comparison rests on a real disc; about 2590
    // points are expected.
    ASSERT_GT(inside, 50);
    // N equal amplitudes v carry the power N v^2, so unit power needs v = 1 / sqrt(N).
    const float value = static_cast<float>(1.0 / std::sqrt(double(inside)));
    int nonzero = 0;
    for (int e = 0; e < nx * ny; ++e) {
        if (ap[static_cast<size_t>(e)] != fcmplx(0.f, 0.f)) {
            ++nonzero;
            EXPECT_NEAR(ap[static_cast<size_t>(e)].real(), value, 1e-6f);
            EXPECT_EQ(ap[static_cast<size_t>(e)].imag(), 0.f);
        }
        EXPECT_EQ(phase[static_cast<size_t>(e)], 0.f) << "no aberrations, no phase";
        EXPECT_EQ(wave[static_cast<size_t>(e)], ap[static_cast<size_t>(e)]) << "the wave equals the aperture";
    }
    EXPECT_EQ(nonzero, inside);
    EXPECT_NEAR(Power(ap), 1.0, 1e-5);
}

TEST(IncidentWave, PhaseEverywhereAndTiltMovesOnlyTheDisc)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 15.f;
    p.m_afAberrations[2] = 30.f;  // defocus
    const int n = 64;
    const float L = 2.f;
    std::vector<fcmplx> ap(n * n);
    std::vector<float> phase(n * n);
    ASSERT_EQ(gen.CalculateApertureAndPhasePlate(p, n, n, L, L, ap.data(), phase.data()), 0);
    EXPECT_NEAR(Power(ap), 1.0, 1e-5);
    // The highest frequency of the grid, far outside the aperture.
    const double kmax = Freq(n / 2, n, L);
    EXPECT_NEAR(phase[static_cast<size_t>(n / 2)], kPi * kLambda300 * 30 * kmax * kmax, 1e-3);

    QProbeParams tilted = p;
    tilted.m_fTiltX = 10.f;  // 10 mrad: the disc centre moves to 10e-3 / lambda = 5.08 1/nm
    std::vector<fcmplx> ap2(n * n);
    std::vector<float> phase2(n * n);
    ASSERT_EQ(gen.CalculateApertureAndPhasePlate(tilted, n, n, L, L, ap2.data(), phase2.data()), 0);
    EXPECT_EQ(phase, phase2) << "the tilt does not change the phase";
    // The intensity-weighted mean frequency locates the disc centre. The disc reaches to about 5.1
    // + 7.6 = 12.7 1/nm and so stays inside the grid limit of 16, as clipping would pull the mean
    // back.
    double cx = 0.0, w = 0.0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double a = std::norm(ap2[static_cast<size_t>(j * n + i)]);
            cx += a * Freq(i, n, L);
            w += a;
        }
    EXPECT_NEAR(cx / w, 0.010 / kLambda300, 0.05);
}

TEST(IncidentWave, ImageShiftGivesALinearPhase)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 25.f;
    p.m_afAberrations[0] = 0.37f;
    p.m_afAberrations[1] = -0.21f;
    const int n = 64;
    const float L = 1.6f;
    std::vector<fcmplx> wave(n * n);
    ASSERT_EQ(gen.CalculateProbeWave(p, n, n, L, L, wave.data()), 0);
    EXPECT_NEAR(Power(wave), 1.0, 1e-5);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const fcmplx v = wave[static_cast<size_t>(j * n + i)];
            // Outside the aperture the amplitude vanishes and its argument carries no information.
            if (std::abs(v) < 1e-4f)
                continue;
            // The wave holds exp(-i chi), hence the minus sign before the image shift phase.
            const double expected = -2 * kPi * (Freq(i, n, L) * 0.37 + Freq(j, n, L) * -0.21);
            // The argument is known only up to full turns. An expected -7 shows up as -0.717, and
            // the remainder turns that difference of 2 pi into 0.
            const double diff = std::remainder(std::arg(v) - expected, 2 * kPi);
            ASSERT_NEAR(diff, 0.0, 2e-4) << i << " " << j;
        }
}

TEST(IncidentWave, BackTransformEqualsCoherentProbeShiftedByHalfTheFrame)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 21.f;
    p.m_afAberrations[2] = -12.f;
    p.m_afAberrations[4] = 4.f;
    p.m_afAberrations[6] = 300.f;
    const int n = 128;
    const float s = 0.01f;
    std::vector<fcmplx> wave(n * n);
    ASSERT_EQ(gen.CalculateProbeWave(p, n, n, n * s, n * s, wave.data()), 0);
    QFFTMKLcore core;
    const int dims[2] = {n, n};
    // The core needs its dimensions before it can take data.
    ASSERT_EQ(core.Init(dims), 0);
    core.SetDataC(wave.data());
    core.IFT();
    // The inverse transform is not scaled, so the unit power grows by the number of points, 128 *
    // 128 = 16384.
    EXPECT_NEAR(core.GetDataTotalPow(), float(n * n), n * n * 1e-4f) << "unit intensity times nx*ny after the transform";
    // The transform leaves the probe around index 0, whereas the probe image has it at n / 2;
    // moving by 64 pixels on both axes aligns them.
    core.CShift2d(n / 2, n / 2);
    std::vector<float> shifted(n * n);
    core.GetDataPow(shifted.data());
    const double total = std::accumulate(shifted.begin(), shifted.end(), 0.0);
    std::vector<float> probe(n * n);
    ASSERT_EQ(gen.CalculateProbeFunction(0, p, n, s, probe.data()), 0);
    const float peak = *std::max_element(probe.begin(), probe.end());
    for (int e = 0; e < n * n; ++e)
        ASSERT_NEAR(shifted[static_cast<size_t>(e)] / total, probe[static_cast<size_t>(e)], 1e-4f * peak) << e;
}

TEST(IncidentWave, OddGrids)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = kLambda300;
    p.m_fAperture = 30.f;
    p.m_afAberrations[2] = 10.f;
    const int n = 63;
    const float L = 1.f;
    std::vector<fcmplx> ap(n * n);
    std::vector<float> phase(n * n);
    ASSERT_EQ(gen.CalculateApertureAndPhasePlate(p, n, n, L, L, ap.data(), phase.data()), 0);
    EXPECT_EQ(phase[0], 0.f) << "index 0 holds the zero frequency";
    const double kpos = 31.0 / L;  // (n - 1) / 2 / L
    // Expected is 0.06185 * 961 = 59.4 rad, from a frequency of 31 1/nm.
    EXPECT_NEAR(phase[31], kPi * kLambda300 * 10 * kpos * kpos, 1e-3);
    // An odd grid has a positive partner for its most negative frequency, so defocus, which
    // depends on k^2, gives equal phases at both indices.
    EXPECT_NEAR(phase[32], phase[31], 1e-3) << "index 32 holds -31/L";
}
