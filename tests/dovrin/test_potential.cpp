// Projected potentials against the published scattering factors and mean inner potentials, and the interaction
// constant seen in the phase of weak gratings.
#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

// Integral of v_z over the plane per scattering factor: 2 pi a0 e [V nm^2] times f [nm].
constexpr double kPotentialPerFactor = 0.478776;

// One atom in a square cell of side a [nm], one slice.
void SingleAtom(int z, float a, float biso = 0.0f)
{
    UseCell({ a, a, 0.2f }, { { z, 0, biso, 1, { 0.3f, 0.6f, 0.5f } } });
    ASSERT_EQ(Slice(1), 1);
}

double Sum(const std::vector<float>& v)
{
    double sum = 0.0;
    for (float x : v)
        sum += x;
    return sum;
}

TEST(DovrinPotential, IntegralOfOneAtomIsTheForwardScatteringFactor)
{
    struct Case {
        int z;
        double f0; // A
    } cases[] = { { 6, 2.511 }, { 14, 5.814 }, { 79, 10.55 } };
    const int n = 32;
    const float a = 1.0f;
    for (const Case& c : cases) {
        SingleAtom(c.z, a);
        const double integral = Sum(Potential(1, n, n)) * (a / n) * (a / n);
        EXPECT_NEAR(integral / (kPotentialPerFactor * c.f0 / 10.0), 1.0, 2e-3) << c.z;
    }
}

TEST(DovrinPotential, FourierCoefficientsFollowTheScatteringFactor)
{
    // A 1 nm cell: frequency h along x is q = h / 10 per Angstrom.
    struct Case {
        int z;
        int h;
        double f; // A
        double tolerance;
    } cases[] = {
        { 14, 10, 0.742, 0.01 },
        // Unscreened Rutherford scattering at large q: 0.023934 Z / s^2 A with s = q / 2.
        { 6, 120, 0.023934 * 6 / 36.0, 0.02 },
        { 14, 120, 0.023934 * 14 / 36.0, 0.02 },
    };
    const int nx = 256, ny = 4;
    for (const Case& c : cases) {
        SingleAtom(c.z, 1.0f);
        const std::vector<float> v = Potential(1, nx, ny);
        // V(g) = 2 pi a0 e f(g) / area times the phase of the atom's position.
        const double f = std::abs(Fourier(v, nx, ny, c.h, 0)) / kPotentialPerFactor * 10.0;
        EXPECT_NEAR(f / c.f, 1.0, c.tolerance) << c.z << " " << c.h;
    }
}

TEST(DovrinPotential, MeanInnerPotentialOfCrystals)
{
    struct Case {
        const char* file;
        double v0; // V
    } cases[] = { { "Si.cel", 13.9 }, { "SrTiO3.cel", 22.4 } };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadCell(Data(c.file), DOVRIN_FILE_CEL), 0);
        CellRecord cell;
        GetCellInfo(cell);
        const int slices = Slice(0);
        double mean = 0.0;
        for (int s = 1; s <= slices; ++s) {
            const std::vector<float> v = Potential(s, 32, 32);
            mean += Sum(v) / static_cast<double>(v.size());
        }
        // Sum over the slices of the mean v_z is V0 c.
        EXPECT_NEAR(mean / cell.lengths[2] / c.v0, 1.0, 0.03) << c.file;
    }
}

TEST(DovrinPotential, MeanPhaseOfAWeakSliceIsSigmaTimesTheMeanPotential)
{
    struct Case {
        double kV, sigma; // rad / (V nm)
    } cases[] = { { 100, 0.0092440 }, { 200, 0.0072884 }, { 300, 0.0065262 } };
    // Hydrogen in a wide cell: phases far below 1 rad, where arg t is sigma v_z.
    SingleAtom(1, 1.0f, 0.01f);
    const int n = 32;
    const double potential = Sum(Potential(1, n, n));
    for (const Case& c : cases) {
        Preparation p;
        p.nx = p.ny = n;
        p.wavelength = static_cast<float>(Wavelength(c.kV));
        ASSERT_EQ(Prepare(p), 0) << LastError();
        GratingFlags flags;
        flags.wavelength = p.wavelength;
        double phase = 0.0;
        for (const std::complex<float>& t : Grating(1, n, n, flags))
            phase += std::arg(t);
        EXPECT_NEAR(phase / potential / c.sigma, 1.0, 2e-3) << c.kV;
    }
}

TEST(DovrinPotential, PhaseOfCrystalSlicesAddsUpToSigmaV0Thickness)
{
    ASSERT_EQ(LoadCell(Data("Si.cel"), DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(Slice(4), 4);
    Preparation p;
    ASSERT_EQ(Prepare(p), 0) << LastError();
    double phase = 0.0;
    for (int s = 1; s <= 4; ++s)
        for (const std::complex<float>& t : Grating(s, p.nx, p.ny))
            phase += std::arg(t) / (p.nx * p.ny);
    EXPECT_NEAR(phase / (0.0072884 * 13.9 * 0.5431), 1.0, 0.05);
}

TEST(DovrinPotential, PotentialNeedsSlicesAndAKnownElement)
{
    UseCell({ 1, 1, 1 }, { { 110, 0, 0, 1, { 0, 0, 0 } } });
    Slice(1);
    int slice = 1, n = 8, err = -1;
    std::vector<float> v(64);
    DOVRIN(TS_GETSLCPOT)(&slice, &n, &n, v.data(), &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);
    EXPECT_NE(LastError().find("110"), std::string::npos) << LastError();
    EXPECT_EQ(Prepare({}), DOVRIN_ERR_ARGUMENT);
    // Non-orthogonal cells have no gratings.
    UseCell({ 1, 1, 1 }, { { 6, 0, 0, 1, { 0, 0, 0 } } });
    ASSERT_EQ(SetCell({ 1, 1, 1 }, { 90, 90, 120 }), 0);
    Slice(1);
    EXPECT_EQ(Prepare({}), DOVRIN_ERR_ARGUMENT);
}

} // namespace
