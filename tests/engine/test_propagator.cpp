// The slice propagator against closed forms: band limit, norm, composition, the small-angle limit
// and the phase of plane waves for a tilted and an untilted slice.
#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

constexpr double kPi = 3.14159265358979323846;

// lambda = h c / sqrt(eU (2 m0 c^2 + eU)) from CODATA values, independent of the engine's constants.
double WavelengthNm(double kV)
{
    const double eU = kV * 1000.0;
    return 1239.8419843320026 / std::sqrt(eU * (2.0 * 510998.95 + eU));
}

int FreqIndex(int i, int n)
{
    return i < (n + 1) / 2 ? i : i - n;
}

class Propagator : public testing::Test {
protected:
    void Grid(int nx, int ny, float ax, float ay)
    {
        m_nx = nx;
        m_ny = ny;
        m_ax = ax;
        m_ay = ay;
        m_ms.SetHighTension(300.f);
        m_ms.SetGridSize(nx, ny);
        m_ms.SetSupercellSize(ax, ay, 1.f);
    }
    std::vector<fcmplx> Calc(float dz, float tx = 0.f, float ty = 0.f, int expect = 0)
    {
        std::vector<fcmplx> p((size_t)m_nx * m_ny, fcmplx(7.f, 7.f));
        EXPECT_EQ(m_ms.CalculatePropagator(dz, tx, ty, p.data()), expect);
        return p;
    }
    double K(int x, int y) const
    {
        return std::hypot(FreqIndex(x, m_nx) / (double)m_ax, FreqIndex(y, m_ny) / (double)m_ay);
    }
    QMultiSlice m_ms;
    int m_nx = 0, m_ny = 0;
    float m_ax = 0.f, m_ay = 0.f;
};

TEST_F(Propagator, BandLimitAndNorm)
{
    // 512 pixels over 5 nm: Nyquist 51.2 1/nm, the band ends at two thirds of it, 34.13 1/nm.
    Grid(512, 512, 5.f, 5.f);
    const auto p = Calc(1.5f);
    const double norm = 1.0 / (512.0 * 512.0);
    const double limit = 2.0 / 3.0 * 51.2;
    size_t inside = 0;
    for (int y = 0; y < m_ny; ++y)
        for (int x = 0; x < m_nx; ++x) {
            const double k = K(x, y), a = std::abs(p[(size_t)y * m_nx + x]);
            if (k <= limit - 1e-3) {
                ASSERT_NEAR(a, norm, 1e-6 * norm) << x << "," << y;
                ++inside;
            } else if (k > limit + 1e-3) {
                ASSERT_EQ(a, 0.0) << x << "," << y;
            }
        }
    // A disc of radius (2/3) of the half width covers pi/9 of the square.
    EXPECT_NEAR((double)inside / (512.0 * 512.0), kPi / 9.0, 0.005);
}

TEST_F(Propagator, UnequalSamplingKeepsCircularBand)
{
    // Nyquist 8 1/nm along x, 4 along y: the band follows the smaller one in both directions.
    Grid(64, 32, 4.f, 4.f);
    const auto p = Calc(2.f);
    const double limit = 2.0 / 3.0 * 4.0;
    for (int y = 0; y < m_ny; ++y)
        for (int x = 0; x < m_nx; ++x) {
            const double k = K(x, y);
            if (std::fabs(k - limit) < 1e-4)
                continue;
            EXPECT_EQ(std::abs(p[(size_t)y * m_nx + x]) > 0.f, k < limit) << x << "," << y;
        }
}

TEST_F(Propagator, ThicknessesCompose)
{
    Grid(64, 64, 2.f, 2.f);
    const auto p1 = Calc(0.7f), p2 = Calc(1.3f), p12 = Calc(2.0f);
    const double n = 64.0 * 64.0;
    for (size_t i = 0; i < p1.size(); ++i) {
        const std::complex<double> prod = std::complex<double>(p1[i]) * std::complex<double>(p2[i]) * n;
        ASSERT_NEAR(prod.real(), p12[i].real(), 2e-5 / n) << i;
        ASSERT_NEAR(prod.imag(), p12[i].imag(), 2e-5 / n) << i;
    }
}

TEST_F(Propagator, ZeroThicknessIsIdentityInBand)
{
    Grid(32, 32, 1.f, 1.f);
    const auto p = Calc(0.f, 1.f, -2.f);
    const float b = 1.f / 1024.f;
    for (int y = 0; y < m_ny; ++y)
        for (int x = 0; x < m_nx; ++x) {
            const fcmplx v = p[(size_t)y * m_nx + x];
            if (K(x, y) < 2.0 / 3.0 * 16.0 - 1e-6) {
                EXPECT_EQ(v, fcmplx(b, 0.f)) << x << "," << y;
            }
        }
}

// Phase of an element relative to the zero frequency, from the stored value.
double Phase(fcmplx v)
{
    return -std::arg(std::complex<double>(v));
}

// The phase a plane wave of wave vector (kx, ky, kz), |k| = 1/lambda, gains across a slice of thickness dz whose
// normal n points along the tilted axis (tau, phiT), relative to the wave along the beam: 2 pi dz (k - k0) . n,
// with the sign of exp(-i phase). Worked out in long double from the vectors themselves.
long double PlaneWavePhase(long double lambda, long double dz, long double kx, long double ky, long double tau,
                           long double phiT)
{
    const long double k = 1.0L / lambda;
    const long double kz = std::sqrt(k * k - kx * kx - ky * ky);
    const long double n[3] = {std::sin(tau) * std::cos(phiT), std::sin(tau) * std::sin(phiT), std::cos(tau)};
    const long double dot = kx * n[0] + ky * n[1] + kz * n[2], dot0 = k * n[2];
    return -2.0L * 3.14159265358979323846264338327950288L * dz * (dot - dot0);
}

TEST_F(Propagator, PhaseAgainstPlaneWavesUpToTheBandEdge)
{
    // 256 pixels over 2 nm: the band reaches 42.7 1/nm, 84 mrad at 300 kV. Three tilts: none, along x onto
    // column 40, and along the diagonal onto pixel (20, 20); with a tilt the element on the axis must read
    // (cos tau - 1) 2 pi dz / lambda and the zero frequency (B, 0).
    Grid(256, 256, 2.f, 2.f);
    const double lambda = WavelengthNm(300.0), dz = 0.7;
    const double b = 1.0 / (256.0 * 256.0);
    struct Tilt {
        int axisX, axisY; // the pixel the tilted axis points at (0, 0: no tilt)
    };
    for (const Tilt t : {Tilt{0, 0}, Tilt{40, 0}, Tilt{20, 20}}) {
        const double kax = t.axisX / 2.0, kay = t.axisY / 2.0;
        const double tauWanted = std::asin(lambda * std::hypot(kax, kay));
        const double phiWanted = std::atan2(kay, kax);
        const float tx = (float)(tauWanted / kPi * 180.0 * std::cos(phiWanted));
        const float ty = (float)(tauWanted / kPi * 180.0 * std::sin(phiWanted));
        // The tilt the engine receives, after rounding to float.
        const long double tau = std::sqrt((long double)tx * tx + (long double)ty * ty) * kPi / 180.0L;
        const long double phiT = tau > 0 ? std::atan2((long double)ty, (long double)tx) : 0.0L;
        const auto p = Calc((float)dz, tx, ty);
        EXPECT_EQ(p[0], fcmplx((float)b, 0.f)) << t.axisX << "," << t.axisY;
        const double limit = 2.0 / 3.0 * 64.0;
        size_t checked = 0;
        for (int y = 0; y < m_ny; ++y)
            for (int x = 0; x < m_nx; ++x) {
                const double k = K(x, y);
                if (k > limit)
                    continue;
                const fcmplx v = p[(size_t)y * m_nx + x];
                const double want = (double)PlaneWavePhase(lambda, dz, FreqIndex(x, m_nx) / 2.0L,
                                                           FreqIndex(y, m_ny) / 2.0L, tau, phiT);
                ASSERT_NEAR(std::abs(v), b, 1e-6 * b) << x << "," << y;
                const double d = std::remainder(Phase(v) - want, 2.0 * kPi);
                // The float element resolves the phase to about 1e-7 rad.
                ASSERT_LE(std::fabs(d), 1e-6 * std::fabs(want) + 2e-7) << x << "," << y << " tilt " << t.axisX;
                ++checked;
            }
        EXPECT_GT(checked, 20000u);
        if (t.axisX != 0 || t.axisY != 0) {
            const double onAxis = (std::cos((double)tau) - 1.0) * 2.0 * kPi * dz / lambda;
            const double got = Phase(p[(size_t)t.axisY * m_nx + t.axisX]);
            EXPECT_NEAR(std::remainder(got - onAxis, 2.0 * kPi), 0.0, 1e-6 * std::fabs(onAxis));
        }
    }
    // Untilted, the same numbers in the textbook form: (1 - cos theta) 2 pi dz / lambda.
    const auto p = Calc((float)dz);
    for (int x : {1, 17, 42}) {
        const double theta = std::asin(lambda * x / 2.0);
        const double want = (1.0 - std::cos(theta)) * 2.0 * kPi * dz / lambda;
        EXPECT_NEAR(std::remainder(Phase(p[x]) - want, 2.0 * kPi), 0.0, 1e-6 * want) << x;
    }
}

TEST_F(Propagator, SmallAnglesFollowFresnelWithTheFourthOrderTerm)
{
    // phase = (s^2/2 + s^4/8 + s^6/16 + ...) 2 pi dz / lambda with s = lambda k: the first term is the Fresnel
    // phase pi lambda dz k^2. Up to s = 0.05 the sixth order stays below 1e-6 of the phase.
    Grid(256, 256, 2.f, 2.f);
    const double dz = 2.0, lambda = WavelengthNm(300.0), a = 2.0 * kPi * dz / lambda;
    const auto p = Calc((float)dz);
    int visible = 0;
    for (int y = 0; y < m_ny; ++y)
        for (int x = 0; x < m_nx; ++x) {
            const double k = K(x, y), s = lambda * k;
            if (s > 0.05 || k == 0.0)
                continue;
            const double fresnel = kPi * lambda * dz * k * k;
            const double fourth = fresnel + a * std::pow(s, 4) / 8.0;
            const double got = Phase(p[(size_t)y * m_nx + x]);
            const double tolerance = 2e-7 * fourth + 1.5 * a * std::pow(s, 6) / 16.0;
            ASSERT_NEAR(std::remainder(got - fourth, 2.0 * kPi), 0.0, tolerance) << x << "," << y;
            // Where it is resolved, the fourth-order term is really there (and has this sign).
            if (a * std::pow(s, 4) / 8.0 > 20.0 * tolerance) {
                EXPECT_GT(std::remainder(got - fresnel, 2.0 * kPi), 10.0 * tolerance);
                ++visible;
            }
        }
    EXPECT_GT(visible, 100);
}

TEST_F(Propagator, TiltedPropagatorsCompose)
{
    Grid(64, 64, 2.f, 2.f);
    const double n = 64.0 * 64.0;
    const auto p1 = Calc(0.7f, 1.5f, -0.8f), p2 = Calc(1.3f, 1.5f, -0.8f), p12 = Calc(2.0f, 1.5f, -0.8f);
    for (size_t i = 0; i < p1.size(); ++i) {
        const std::complex<double> prod = std::complex<double>(p1[i]) * std::complex<double>(p2[i]) * n;
        ASSERT_NEAR(prod.real(), p12[i].real(), 2e-5 / n) << i;
        ASSERT_NEAR(prod.imag(), p12[i].imag(), 2e-5 / n) << i;
    }
}

TEST_F(Propagator, RefusedInputsWriteZeros)
{
    struct Case {
        const char* what;
        float ax;
        float kV; // 0: no high tension set
        float tiltX;
        int result;
    };
    const Case cases[] = {
        {"no cell size", 0.f, 300.f, 0.f, 2},
        {"negative cell size", -1.f, 300.f, 0.f, 2},
        {"no wavelength", 1.f, 0.f, 0.f, 2},
        {"tilt of 90 degrees", 1.f, 300.f, 90.f, 3},
        // 64 pixels over 0.084 nm: the band reaches 30 degrees of scattering, so a 70 degree tilt leaves
        // directions beyond 90 degrees to the axis.
        {"fine sampling, large tilt", 0.084f, 300.f, 70.f, 3},
        {"fine sampling, no tilt", 0.084f, 300.f, 0.f, 0},
    };
    for (const Case& c : cases) {
        QMultiSlice ms;
        if (c.kV > 0.f)
            ms.SetHighTension(c.kV);
        ms.SetGridSize(64, 64);
        ms.SetSupercellSize(c.ax, c.ax, 1.f);
        std::vector<fcmplx> p(64 * 64, fcmplx(7.f, 7.f));
        CaptureStderr();
        EXPECT_EQ(ms.CalculatePropagator(1.f, c.tiltX, 0.f, p.data()), c.result) << c.what;
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.result == 0) << c.what << ": " << err;
        if (c.result != 0) {
            for (const fcmplx& v : p)
                ASSERT_EQ(v, fcmplx(0.f, 0.f)) << c.what;
        } else {
            EXPECT_NE(p[0], fcmplx(0.f, 0.f)) << c.what;
        }
    }
}

TEST_F(Propagator, NullOutputAndEmptyGrid)
{
    Grid(16, 16, 1.f, 1.f);
    EXPECT_EQ(m_ms.CalculatePropagator(1.f, 0.f, 0.f, nullptr), 1);
    m_ms.SetGridSize(0, 16);
    fcmplx sentinel(7.f, 7.f);
    EXPECT_EQ(m_ms.CalculatePropagator(1.f, 0.f, 0.f, &sentinel), 0);
    EXPECT_EQ(sentinel, fcmplx(7.f, 7.f));
}

} // namespace
