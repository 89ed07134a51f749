// The slice propagator against closed forms: band limit, norm, composition, the small-angle limit
// and the phase along a tilted axis.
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

TEST_F(Propagator, SmallAngleLimitIsFresnelPhase)
{
    // Large cell: the first rings have lambda*k of order 1e-4, where 1/cos(theta) - 1 = theta^2/2.
    Grid(64, 64, 50.f, 50.f);
    const double dz = 10.0, lambda = WavelengthNm(300.0);
    const auto p = Calc((float)dz);
    for (int ix : {1, 2, 3}) {
        const double k = ix / 50.0;
        const double want = kPi * lambda * dz * k * k;
        const double got = -std::arg(p[ix]);
        EXPECT_NEAR(got, want, 1e-3 * want + 1e-6) << ix;
    }
}

TEST_F(Propagator, TiltedAxisElement)
{
    // Choose the tilt along x that points the axis at column 40 (k = 20 1/nm); that element then
    // crosses the slice along the axis: phase (1 - 1/cos tau) 2 pi dz / lambda.
    Grid(128, 128, 2.f, 2.f);
    const double lambda = WavelengthNm(300.0), dz = 2.0;
    const double tau = std::asin(lambda * 40 / 2.0);
    const auto p = Calc((float)dz, (float)(tau * 180.0 / kPi), 0.f);
    const double phase = (1.0 - 1.0 / std::cos(tau)) * 2.0 * kPi * dz / lambda;
    const double b = 1.0 / (128.0 * 128.0);
    EXPECT_NEAR(p[40].real(), std::cos(phase) * b, 2e-3 * b);
    EXPECT_NEAR(p[40].imag(), -std::sin(phase) * b, 2e-3 * b);
    // The zero frequency keeps no phase for any tilt.
    EXPECT_EQ(p[0], fcmplx((float)b, 0.f));
    // Tilting along y instead moves that point to row 40.
    const auto q = Calc((float)dz, 0.f, (float)(tau * 180.0 / kPi));
    EXPECT_NEAR(q[(size_t)40 * 128].real(), std::cos(phase) * b, 2e-3 * b);
    EXPECT_NEAR(q[(size_t)40 * 128].imag(), -std::sin(phase) * b, 2e-3 * b);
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
