// Incident wave on the CPU path: the starting wave of a job (position, defocus, tilt, phase plate)
// and the de-scan of diffraction data, checked against closed forms.
#include "engine/MultiSlice.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Every test gets a freshly built object. m_obj keeps the input (grid, cell and incident wave)
// from which the expected values are computed, while m_ms holds the engine state under test, so
// the two can be compared after any call.
class Incident : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_obj.Build(m_ms)); }
    std::vector<fcmplx> Wave(int slot = 0) const
    {
        const fcmplx* w = m_ms.GetIncomingWave_h(slot);
        // Returns a copy, so a result taken earlier stays valid when a later call overwrites the
        // slot's wave.
        return std::vector<fcmplx>(w, w + m_obj.Points());
    }
    // Backward transform of a Fourier wave on slot 0's core.
    std::vector<fcmplx> RealSpace(const std::vector<fcmplx>& k)
    {
        // The core works on its own buffer: load, transform, read back, in that order, and
        // whatever the core held before is lost. The checks are EXPECT because googletest's ASSERT
        // macros cannot be used in a function that returns a value.
        QFFTMKLcore* core = m_ms.GetCoreCPU(0);
        EXPECT_EQ(core->SetDataC(k.data()), 0);
        EXPECT_EQ(core->IFT(), 0);
        std::vector<fcmplx> r(k.size());
        EXPECT_EQ(core->GetDataC(r.data()), 0);
        return r;
    }
    testsupport::PassObject m_obj;
    QMultiSlice m_ms;
};

TEST_F(Incident, NoOffsetGivesTheIncidentWave)
{
    ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    // Exact equality is intended: with all offsets at zero the wave must come through bit for bit,
    // not merely within rounding.
    EXPECT_EQ(Wave(), m_obj.incident);
    // A whole turn of tilt is no tilt.
    for (const auto& [ix, iy] : {std::pair{16, 0}, std::pair{-16, 32}}) {
        ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, ix, iy), 0);
        EXPECT_EQ(Wave(), m_obj.incident) << ix << ", " << iy;
    }
}

TEST_F(Incident, TiltShiftsWithWrapAround)
{
    struct Case {
        int ix, iy;
    };
    const int nx = m_obj.nx, ny = m_obj.ny;
    // The cases cover both signs, shifts larger than the grid, and one axis left at rest.
    for (const Case c : {Case{-1, 0}, Case{3, -2}, Case{-17, 5}, Case{0, 15}}) {
        ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, c.ix, c.iy), 0);
        const std::vector<fcmplx> w = Wave();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // In C++ the remainder takes the sign of the dividend, hence the added nx and the
                // second remainder. With nx = 16, x = 0 and ix = 3, -3 % 16 is -3, then 13, so
                // pixel 0 must hold what was at pixel 13.
                const int sx = (((x - c.ix) % nx) + nx) % nx, sy = (((y - c.iy) % ny) + ny) % ny;
                ASSERT_EQ(w[(size_t)y * nx + x], m_obj.incident[(size_t)sy * nx + sx]) << c.ix << ", " << c.iy;
            }
    }
}

TEST_F(Incident, PositionMovesTheProbeInRealSpace)
{
    // Two pixels right and one down: the real-space wave moves by exactly that many pixels.
    const float px = m_obj.ax / (float)m_obj.nx, py = m_obj.ay / (float)m_obj.ny;
    ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 2.f * px, 1.f * py, 0.f, 0, 0, 0), 0);
    const std::vector<fcmplx> moved = RealSpace(Wave());
    const std::vector<fcmplx> origin = RealSpace(m_obj.incident);
    const int nx = m_obj.nx, ny = m_obj.ny;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            // The moved wave is read two columns and one row further on, wrapping at the edges
            // because the transform is periodic. Both waves went through the same backward
            // transform, so its scaling cancels and needs no correction.
            const fcmplx a = moved[(size_t)((y + 1) % ny) * nx + (x + 2) % nx];
            const fcmplx b = origin[(size_t)y * nx + x];
            ASSERT_NEAR(a.real(), b.real(), 1e-4f);
            ASSERT_NEAR(a.imag(), b.imag(), 1e-4f);
        }
}

TEST_F(Incident, DefocusAndPhasePlateAddTheirPhases)
{
    const float dz = 40.f; // nm
    std::vector<float> plate(m_obj.Points());
    // The plate runs from 0 to 0.36 rad and repeats every 37 pixels, so a plate applied at the
    // wrong pixel shows up as a wrong phase.
    for (size_t i = 0; i < plate.size(); ++i)
        plate[i] = 0.01f * (float)(i % 37);
    // The plate has to be set first, as it enters the wave when OffsetIncomingWave builds it.
    ASSERT_EQ(m_ms.SetIncidentPhasePlate(CodeCPU, plate.data()), 0);
    ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, dz, 0, 0, 0), 0);
    const std::vector<fcmplx> w = Wave();
    const double lambda = m_ms.GetWavelength();
    for (int y = 0; y < m_obj.ny; ++y)
        for (int x = 0; x < m_obj.nx; ++x) {
            const size_t p = (size_t)y * m_obj.nx + x;
            const double k2 = (double)m_obj.Kx(x) * m_obj.Kx(x) + (double)m_obj.Ky(y) * m_obj.Ky(y);
            // Both phases are subtracted. For example, at k = 0.5 / nm with lambda = 0.00196875 nm
            // and dz = 40 nm the defocus part is pi * 0.00196875 * 40 * 0.25 = 0.0619 rad. Working
            // in double leaves the tolerance to the engine's single precision.
            const std::complex<double> expected =
                std::complex<double>(m_obj.incident[p]) * std::polar(1.0, -(M_PI * lambda * dz * k2 + plate[p]));
            ASSERT_NEAR(w[p].real(), expected.real(), 2e-5) << p;
            ASSERT_NEAR(w[p].imag(), expected.imag(), 2e-5) << p;
        }
    // Cleared, the plate adds nothing.
    ASSERT_EQ(m_ms.ClearPhasePlate(CodeCPU), 0);
    ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 0);
    EXPECT_EQ(Wave(), m_obj.incident);
}

TEST_F(Incident, RefusalsOfTheWaveSetters)
{
    EXPECT_EQ(m_ms.SetIncomingWaveCPU(m_obj.incident.data(), 1), 1);
    EXPECT_EQ(m_ms.SetIncomingWaveCPU(m_obj.incident.data(), -1), 1);
    EXPECT_EQ(m_ms.SetIncomingWaveCPU(nullptr, 0), 1);
    // A constant wave unlike the built one, so that a later look at the slot tells whether it was
    // replaced.
    std::vector<fcmplx> w(m_obj.Points(), fcmplx(0.5f, -1.f));
    EXPECT_EQ(m_ms.SetIncomingWaveCPU(w.data(), 0), 0);
    EXPECT_EQ(Wave(), w);
    // A slot outside the cores builds nothing and touches nothing.
    EXPECT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 3, 0, 0), 0);
    EXPECT_EQ(Wave(), w);
    QMultiSlice empty;
    // An object without any set-up fails with 1 on the CPU path and with 101 from the GPU setter.
    EXPECT_EQ(empty.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, 0, 0), 1);
    EXPECT_EQ(empty.SetIncomingWaveGPU(w.data()), 101);
}

TEST(DescanTilt, RoundsToTheNearestPixel)
{
    struct Case {
        float ax, tx;
        int dx;
    };
    // 1 mrad at 300 kV is 0.50794 / nm: 1.016 pixels on 2 nm, 1.524 on 3 nm.
    for (const Case c : {Case{2.f, 1.f, 1}, Case{3.f, 1.f, 2}, Case{3.f, -1.f, -2}, Case{2.f, 0.f, 0}}) {
        testsupport::PassObject obj;
        obj.ax = obj.ay = c.ax;
        QMultiSlice ms;
        ASSERT_NO_FATAL_FAILURE(obj.Build(ms));
        ASSERT_NEAR(ms.GetWavelength(), 0.0019687489f, 1e-9f);
        // The y tilt is twice the x tilt, and each axis is rounded by itself. On 3 nm, 1 mrad
        // gives 1.524, so 2 pixels, but 2 mrad gives 3.048, so 3 and not 4.
        ms.SetDescanTilt(CodeCPU, c.tx, 2.f * c.tx, 0);
        int dx = 99, dy = 99;
        ms.GetDescanPixels(CodeCPU, dx, dy, 0);
        EXPECT_EQ(dx, c.dx) << c.ax << " " << c.tx;
        // Tilt in mrad times 0.001 is an angle in rad; divided by the wavelength it is a spatial
        // frequency in 1/nm, and times the cell edge it is a pixel count.
        EXPECT_EQ(dy, (int)std::lround(2.f * c.tx * 0.001f / ms.GetWavelength() * c.ax));
    }
}

TEST_F(Incident, DescanSettersNeedExactlyOnePath)
{
    m_ms.SetDescanPixels(CodeCPU, 2, 3, 0);
    // Naming both paths at once makes the setter do nothing, so the 2 and 3 from the line before
    // must survive.
    m_ms.SetDescanPixels(CodeCPU | CodeGPU, 5, 6, 0);
    m_ms.SetDescanPixels(CodeCPU, 7, 8, 4); // no such slot
    int dx = 0, dy = 0;
    m_ms.GetDescanPixels(CodeCPU, dx, dy, 0);
    EXPECT_EQ(dx, 2);
    EXPECT_EQ(dy, 3);
    m_ms.SetDescanFrequency(CodeCPU, 1.26f, -0.74f, 0); // * 2 nm: 2.52 and -1.48
    m_ms.GetDescanPixels(CodeCPU, dx, dy, 0);
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, -1);
}

TEST_F(Incident, DescanDifNCodes)
{
    std::vector<float> out(m_obj.Points(), -1.f);
    // 666 stands for both paths requested and 667 for none. The output keeps its -1 filling in
    // both cases.
    EXPECT_EQ(m_ms.DescanDifN(CodeCPU | CodeGPU, 1, 1, out.data(), 0), 666);
    EXPECT_EQ(m_ms.DescanDifN(0, 1, 1, out.data(), 0), 667);
    EXPECT_EQ(out, std::vector<float>(m_obj.Points(), -1.f));
    EXPECT_EQ(m_ms.DescanDifN(CodeCPU, 1, 1, nullptr, 0), 1);
}

TEST_F(Incident, DescanUndoesTheTilt)
{
    // A tilted wave read out with the same shift gives |incident|^2 pixel for pixel; without the
    // de-scan switch, or with a zero shift, the plain intensity.
    m_ms.SetDescanFlag(true);
    const int nx = m_obj.nx;
    for (const auto& [ix, iy] : {std::pair{3, -2}, std::pair{-5, 17}, std::pair{0, 0}}) {
        ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 0, ix, iy), 0);
        const std::vector<fcmplx> tilted = Wave();
        // DescanDifN takes no wave argument: it reads what slot 0's core holds, so the tilted wave
        // must be loaded there first.
        ASSERT_EQ(m_ms.GetCoreCPU(0)->SetDataC(tilted.data()), 0);
        std::vector<float> out(m_obj.Points());
        ASSERT_EQ(m_ms.DescanDifN(CodeCPU, ix, iy, out.data(), 0), 0);
        std::vector<fcmplx> wav(m_obj.Points());
        ASSERT_EQ(m_ms.DescanDifWavN_h(ix, iy, wav.data(), 0), 0);
        for (size_t p = 0; p < out.size(); ++p) {
            // The de-scan only moves pixels and does no arithmetic on them, so exact equality
            // holds.
            ASSERT_EQ(out[p], std::norm(m_obj.incident[p])) << p;
            ASSERT_EQ(wav[p], m_obj.incident[p]) << p;
        }
        // The core still holds the tilted wave, so with the switch off the same call must return
        // its intensity unshifted.
        m_ms.SetDescanFlag(false);
        ASSERT_EQ(m_ms.DescanDifN(CodeCPU, ix, iy, out.data(), 0), 0);
        for (size_t p = 0; p < out.size(); ++p)
            ASSERT_EQ(out[p], std::norm(tilted[p])) << p << " " << nx;
        // Switched on again for the next pair, which begins with the de-scanned readout.
        m_ms.SetDescanFlag(true);
    }
    EXPECT_EQ(m_ms.DescanDifWavN_h(0, 0, nullptr, 0), 1);
    // Slot 2 does not exist. The temporary copy lives until the call has returned, so the pointer
    // is valid.
    EXPECT_EQ(m_ms.DescanDifWavN_h(0, 0, Wave().data(), 2), 1);
}

} // namespace
