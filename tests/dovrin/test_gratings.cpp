// Phase gratings: band limit, absorption, thermal vibration and concurrent calls.
#include <thread>

#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

constexpr int kN = 32;

// One carbon atom in a 1 nm cell, one slice, with the given Biso [nm^2].
void Carbon(float biso)
{
    UseCell({ 1, 1, 0.2f }, { { 6, 0, biso, 1, { 0.4f, 0.55f, 0.5f } } });
    ASSERT_EQ(Slice(1), 1);
}

TEST(DovrinGratings, SpectrumEndsAtTwoThirdsOfNyquist)
{
    Carbon(0.0f);
    Preparation p;
    p.nx = 24;
    p.ny = 16; // the smaller Nyquist frequency is 8 per nm along y
    ASSERT_EQ(Prepare(p), 0) << LastError();
    const std::vector<std::complex<float>> t = Grating(1, p.nx, p.ny);
    const double limit = 8.0 * 2.0 / 3.0;
    for (int k = -7; k <= 7; ++k)
        for (int h = -11; h <= 11; ++h) {
            const double g = std::hypot(h, k), value = std::abs(Fourier(t, p.nx, p.ny, h, k));
            if (g > limit + 1e-9) {
                EXPECT_LT(value, 1e-6) << h << " " << k;
            } else if (g < 3.0) {
                EXPECT_GT(value, 1e-4) << h << " " << k;
            }
        }
}

TEST(DovrinGratings, FixedAbsorptionIsAFractionOfThePhase)
{
    // A strongly damped atom: its potential and grating lie well inside the band limit.
    Carbon(0.1f);
    struct Case {
        float prepared, later;
        int setLater;
    } cases[] = { { 0.1f, 0.0f, 0 }, { 0.05f, 0.2f, 1 } };
    for (const Case& c : cases) {
        Preparation p;
        p.debyeWaller = p.fixedAbsorption = 1;
        p.absorption = c.prepared;
        ASSERT_EQ(Prepare(p), 0) << LastError();
        float factor = c.prepared;
        if (c.setLater) {
            int err = -1;
            DOVRIN(TS_SETABSORPTIONPRM)(&c.later, &err);
            factor = c.later;
        }
        GratingFlags flags;
        flags.debyeWaller = 1;
        for (const std::complex<float>& t : Grating(1, kN, kN, flags))
            if (std::arg(t) > 0.05f) {
                EXPECT_NEAR(-std::log(std::abs(t)) / std::arg(t), factor, 0.02 * factor);
            }
    }
    // Without the fixed flag the factor given along is not applied.
    Preparation p;
    p.debyeWaller = 1;
    p.absorption = 0.3f;
    ASSERT_EQ(Prepare(p), 0);
    GratingFlags flags;
    flags.debyeWaller = 1;
    for (const std::complex<float>& t : Grating(1, kN, kN, flags))
        EXPECT_NEAR(std::abs(t), 1.0f, 1e-3f);
}

TEST(DovrinGratings, ThermalDiffuseAbsorptionGrowsWithVibration)
{
    auto meanAbsorption = [](float biso) {
        UseCell({ 1, 1, 0.2f }, { { 14, 0, biso, 1, { 0.5f, 0.5f, 0.5f } } });
        Slice(1);
        Preparation p;
        p.absorptionPotential = 1;
        EXPECT_EQ(Prepare(p), 0) << LastError();
        // Against the same grating without absorption, whose band limit alone loses a little intensity.
        GratingFlags flags, plain;
        flags.absorptionPotential = 1;
        const std::vector<std::complex<float>> t = Grating(1, kN, kN, flags), t0 = Grating(1, kN, kN, plain);
        double loss = 0.0, phase = 0.0;
        for (size_t e = 0; e < t.size(); ++e) {
            loss += std::log(std::abs(t0[e]) / std::abs(t[e]));
            phase += std::arg(t0[e]);
        }
        return loss / phase;
    };
    // A rigid atom scatters nothing thermally; the absorption grows with Biso and stays a small fraction.
    EXPECT_NEAR(meanAbsorption(0.0f), 0.0, 1e-6);
    // f'(0) / f(0) of Si at 200 kV from the radial integral (gamma lambda / 2) int f^2 (1 - exp(-B q^2 / 2)) d^2q
    // over the same parameterisation, evaluated independently: 0.003658 at B = 0.2 A^2, 0.008533 at 0.8 A^2.
    EXPECT_NEAR(meanAbsorption(0.002f) / 0.003658, 1.0, 0.03);
    EXPECT_NEAR(meanAbsorption(0.008f) / 0.008533, 1.0, 0.03);
    // Gratings with absorption potentials need them prepared.
    Preparation p;
    ASSERT_EQ(Prepare(p), 0);
    int slice = 1, one = 1, on = 1, off = 0, err = -1;
    std::vector<float> buffer(2 * kN * kN);
    DOVRIN(TS_GETSLCPGR)(&slice, &p.nx, &p.ny, &one, &one, &on, &off, &off, &p.wavelength, buffer.data(), &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);
}

TEST(DovrinGratings, FrozenLatticeDisplacementsMatchTheVibration)
{
    // Hydrogen: a weak phase, so the first Fourier coefficients of t shift with the atom.
    const float biso = 0.01f;
    UseCell({ 0.5f, 0.5f, 0.2f }, { { 1, 0, biso, 1, { 0.5f, 0.5f, 0.5f } } });
    Slice(1);
    Preparation p;
    p.nx = p.ny = 16;
    ASSERT_EQ(Prepare(p), 0);
    const std::vector<std::complex<float>> still = Grating(1, p.nx, p.ny);
    GratingFlags frozen;
    frozen.frozenLattice = 1;
    const int variants = 400;
    const std::complex<double> x0 = Fourier(still, p.nx, p.ny, 1, 0), y0 = Fourier(still, p.nx, p.ny, 0, 1);
    double squares = 0.0;
    std::complex<double> mean2 = 0.0;
    std::vector<std::complex<float>> previous;
    for (int v = 0; v < variants; ++v) {
        const std::vector<std::complex<float>> t = Grating(1, p.nx, p.ny, frozen);
        EXPECT_NE(t, previous);
        // The coefficient at g = 1/a turns by -2 pi u / a.
        const double ux = -std::arg(Fourier(t, p.nx, p.ny, 1, 0) / x0) / (2 * M_PI) * 0.5;
        const double uy = -std::arg(Fourier(t, p.nx, p.ny, 0, 1) / y0) / (2 * M_PI) * 0.5;
        squares += ux * ux + uy * uy;
        mean2 += Fourier(t, p.nx, p.ny, 2, 0);
        previous = t;
    }
    const double expected = biso / (8 * M_PI * M_PI);
    EXPECT_NEAR(squares / (2 * variants) / expected, 1.0, 0.2);
    // The average over variants approaches the Debye-Waller damped static coefficient.
    GratingFlags damped;
    damped.debyeWaller = 1;
    const std::complex<double> dw = Fourier(Grating(1, p.nx, p.ny, damped), p.nx, p.ny, 2, 0);
    EXPECT_NEAR(std::abs(mean2 / static_cast<double>(variants) - dw) / std::abs(dw), 0.0, 0.1);
    const double s = 2.0 / 0.5 / 2.0; // s = g / 2 at g = 2 / a
    EXPECT_NEAR(std::abs(dw) / std::abs(Fourier(still, p.nx, p.ny, 2, 0)), std::exp(-biso * s * s), 0.01);
}

int SeedRandom(int seed)
{
    int err = -1;
    DOVRIN(TS_SEEDRAND)(&seed, &err);
    return err;
}

bool Same(const std::vector<std::complex<float>>& p, const std::vector<std::complex<float>>& q)
{
    return p.size() == q.size() && std::memcmp(p.data(), q.data(), p.size() * sizeof(p[0])) == 0;
}

TEST(DovrinGratings, SeededFrozenLatticeRepeatsItsDrawsOnAnyThread)
{
    // Hydrogen: a weak phase, so the first Fourier coefficients of t turn by -2 pi u / a with the displacement u.
    const float biso = 0.01f, a = 0.5f;
    UseCell({ a, a, 0.2f }, { { 1, 0, biso, 1, { 0.5f, 0.5f, 0.5f } } });
    Slice(1);
    Preparation p;
    p.nx = p.ny = 16;
    ASSERT_EQ(Prepare(p), 0);
    GratingFlags frozen;
    frozen.frozenLattice = 1;
    auto draws = [&](int seed, int count) {
        EXPECT_EQ(SeedRandom(seed), 0);
        std::vector<std::vector<std::complex<float>>> gratings;
        for (int v = 0; v < count; ++v)
            gratings.push_back(Grating(1, p.nx, p.ny, frozen));
        return gratings;
    };
    const auto first = draws(1234, 3);
    EXPECT_FALSE(Same(first[0], first[1])); // successive variants differ
    const auto again = draws(1234, 3);
    std::vector<std::vector<std::complex<float>>> elsewhere;
    std::thread([&] { elsewhere = draws(1234, 3); }).join();
    const auto other = draws(4321, 3);
    for (size_t v = 0; v < first.size(); ++v) {
        EXPECT_TRUE(Same(first[v], again[v])) << v;
        EXPECT_TRUE(Same(first[v], elsewhere[v])) << v;
        EXPECT_FALSE(Same(first[v], other[v])) << v;
    }

    // The draws are Gaussian displacements with <u^2> = B / (8 pi^2) per axis.
    const std::vector<std::complex<float>> still = Grating(1, p.nx, p.ny);
    const std::complex<double> x0 = Fourier(still, p.nx, p.ny, 1, 0), y0 = Fourier(still, p.nx, p.ny, 0, 1);
    const int n = 4000;
    double sum[2] = {}, squares[2] = {};
    for (const auto& t : draws(99, n)) {
        const double u[2] = { -std::arg(Fourier(t, p.nx, p.ny, 1, 0) / x0) / (2 * M_PI) * a,
            -std::arg(Fourier(t, p.nx, p.ny, 0, 1) / y0) / (2 * M_PI) * a };
        for (int d = 0; d < 2; ++d) {
            sum[d] += u[d];
            squares[d] += u[d] * u[d];
        }
    }
    const double variance = biso / (8 * M_PI * M_PI);
    for (int d = 0; d < 2; ++d) {
        // Four standard errors: of the mean sqrt(var / n), of the variance var sqrt(2 / n).
        EXPECT_NEAR(sum[d] / n, 0.0, 4 * std::sqrt(variance / n)) << "axis " << d;
        EXPECT_NEAR(squares[d] / n / variance, 1.0, 4 * std::sqrt(2.0 / n)) << "axis " << d;
    }
}

TEST(DovrinGratings, ConcurrentCallsGiveTheSerialGratings)
{
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(Slice(0), 2);
    unsigned threads = 8;
    int ok = 0;
    DOVRIN(TS_INIT)(&threads, &ok);
    ASSERT_EQ(ok, 1);
    Preparation p;
    p.debyeWaller = 1;
    ASSERT_EQ(Prepare(p), 0);
    GratingFlags flags;
    flags.debyeWaller = 1;
    const std::vector<std::complex<float>> serial[2] = { Grating(1, kN, kN, flags), Grating(2, kN, kN, flags) };
    std::vector<std::vector<std::complex<float>>> parallel(threads);
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads; ++k)
        workers.emplace_back([&, k] { parallel[k] = Grating(static_cast<int>(k % 2) + 1, kN, kN, flags); });
    for (std::thread& w : workers)
        w.join();
    for (unsigned k = 0; k < threads; ++k)
        EXPECT_EQ(std::memcmp(parallel[k].data(), serial[k % 2].data(), sizeof(std::complex<float>) * kN * kN), 0)
            << k;
}

TEST(DovrinGratings, GratingsCheckTheirArguments)
{
    Carbon(0.0f);
    Preparation p;
    ASSERT_EQ(Prepare(p), 0);
    struct Case {
        int slice, nx, one;
    } cases[] = { { 2, kN, 1 }, { 0, kN, 1 }, { 1, kN / 2, 1 }, { 1, kN, 2 } };
    std::vector<float> buffer(2 * kN * kN);
    for (const Case& c : cases) {
        int err = -1, off = 0;
        DOVRIN(TS_GETSLCPGR)(&c.slice, &c.nx, &p.ny, &c.one, &c.one, &off, &off, &off, &p.wavelength, buffer.data(),
            &err);
        EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT) << c.slice << " " << c.nx << " " << c.one;
    }
    // Slicing anew drops the prepared amplitudes.
    Slice(1);
    int slice = 1, err = -1, off = 0, one = 1;
    DOVRIN(TS_GETSLCPGR)(&slice, &p.nx, &p.ny, &one, &one, &off, &off, &off, &p.wavelength, buffer.data(), &err);
    EXPECT_EQ(err, DOVRIN_ERR_NO_STRUCTURE);
}

} // namespace
