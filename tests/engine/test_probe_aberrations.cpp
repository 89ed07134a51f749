/*
 * Checks the building blocks of the probe calculation apart from any transform: the tables of
 * aberrations and function names, the aberration phase chi, the aperture, the parameter object and
 * two array helpers. Coefficients travel as a flat array of x, y pairs whose index is the
 * aberration index of the tables, so the phase tests take order m and symmetry n from the same
 * getters that the table test verifies. Expected phases are computed in double and compared with
 * the float results under relative tolerances.
 */
#include "engine/ProbeGen.h"
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kLambda300 = 0.00196875f;  // nm at 300 kV

// Coefficient array with one aberration pair set.
struct Coefficients {
    // 24 pairs, zero at the start: aberration i has x at 2 * i and y at 2 * i + 1.
    float v[48] = {};
    // Overwrites one pair and leaves the others, so a second call with the same index replaces the
    // value. The index is not checked and must lie in 0..23.
    Coefficients& Set(int index, float x, float y)
    {
        v[2 * index] = x;
        v[2 * index + 1] = y;
        return *this;
    }
};

// Relative tolerance of a few float steps on the size of the value.
void ExpectClose(double actual, double expected, double rel, const std::string& what)
{
    // The tolerance is relative above 1 and absolute below: with rel = 1e-5 an expected 200 allows
    // 0.002, while an expected 0 still allows 1e-5 instead of demanding equality.
    EXPECT_NEAR(actual, expected, rel * std::max(1.0, std::fabs(expected))) << what;
}

} // namespace

TEST(ProbeGenTables, NamesSymbolsAndCodes)
{
    QProbeGen gen;
    std::string s;
    EXPECT_EQ(gen.GetNumAberrations(), 24);
    EXPECT_EQ(gen.GetAberrationSymbol(1, &s), 0);
    EXPECT_EQ(s, "a20");
    EXPECT_EQ(gen.GetAberrationSymbol(23, &s), 0);
    EXPECT_EQ(s, "a88");
    EXPECT_EQ(gen.GetAberrationName(5, &s), 0);
    EXPECT_EQ(s, "Spherical aberration (Cs)");
    // The marker shows that a refused index leaves the string untouched. The getters return 0 for
    // success, 1 for a null string and 2 for an index out of range.
    s = "kept";
    EXPECT_EQ(gen.GetAberrationSymbol(24, &s), 2);
    EXPECT_EQ(gen.GetAberrationSymbol(-1, &s), 2);
    EXPECT_EQ(gen.GetAberrationName(24, &s), 2);
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(gen.GetAberrationSymbol(0, nullptr), 1);
    EXPECT_EQ(gen.GetAberrationName(0, nullptr), 1);

    EXPECT_EQ(gen.GetProbeFunctionName(8, &s), 0);
    EXPECT_EQ(s, "Ronchigram of thin amorphous sample");
    // Index 9 still gets a generated name, whereas 10 is refused.
    EXPECT_EQ(gen.GetProbeFunctionName(9, &s), 0);
    EXPECT_EQ(s, "Probe Function #9");
    EXPECT_EQ(gen.GetProbeFunctionName(10, &s), 2);
    EXPECT_EQ(gen.GetProbeFunctionName(-1, &s), 2);
    EXPECT_EQ(gen.GetProbeFunctionName(0, nullptr), 1);
    for (int t = -1; t <= 9; ++t)
        EXPECT_EQ(gen.IsDiffractionFunction(t), t == 7 || t == 8) << t;

    // Every (m, n) with m + n even, m = 1..8, n = 0..m, in order; symbols agree with the table.
    int i = 0;
    // The orders contribute 1, 2, 2, 3, 3, 4, 4 and 5 entries, together 24. Counting through them
    // puts (4, 0) at index 5, the entry named Cs above.
    for (int m = 1; m <= 8; ++m)
        for (int n = 0; n <= m; ++n)
            if ((m + n) % 2 == 0) {
                EXPECT_EQ(gen.GetAberrationOrder(i), m);
                EXPECT_EQ(gen.GetAberrationSymmetry(i), n);
                gen.GetAberrationSymbol(i, &s);
                EXPECT_EQ(s, Format("a%d%d", m, n));
                ++i;
            }
    EXPECT_EQ(i, 24);
}

TEST(ProbeGenTables, BinomialTable)
{
    QProbeGen gen;
    // The number of chosen items comes first and the size of the set second: 2 out of 4 gives 6.
    EXPECT_EQ(gen.GetBinomial(2, 4), 6);
    // Choosing more than the set holds gives 0. Pascal's rule below relies on this at p = j, where
    // the second term asks for j out of j - 1.
    EXPECT_EQ(gen.GetBinomial(5, 3), 0);
    EXPECT_EQ(gen.GetBinomial(8, 16), 12870);
    // Pascal's rule over the whole table.
    for (int j = 1; j <= 16; ++j)
        for (int p = 1; p <= j; ++p)
            EXPECT_EQ(gen.GetBinomial(p, j), gen.GetBinomial(p - 1, j - 1) + gen.GetBinomial(p, j - 1)) << p << " " << j;
}

TEST(ProbeGenAberrations, ClosedForms)
{
    QProbeGen gen;
    const float lambda = 0.001969f;
    const float ks[][2] = {{1.f, 0.f}, {0.f, 2.f}, {3.f, -4.f}, {-7.5f, 2.5f}, {12.f, 9.f}};
    for (const auto& k : ks) {
        // The expected values use double, so the tolerance covers only the float steps of the
        // tested method.
        const double kx = k[0], ky = k[1], k2 = kx * kx + ky * ky;
        const std::string at = "k = (" + std::to_string(kx) + ", " + std::to_string(ky) + ")";
        Coefficients c;
        c.Set(0, 0.3f, -0.7f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, c.v), 2 * kPi * (0.3 * kx - 0.7 * ky), 1e-5,
                    "image shift " + at);
        Coefficients d;
        d.Set(1, 10.f, 0.f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, d.v), kPi * lambda * 10 * k2, 1e-5, "defocus " + at);
        // Defocus has n = 0, so its y part is multiplied by sin(0) and must drop out.
        d.Set(1, 10.f, 10.f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, d.v), kPi * lambda * 10 * k2, 1e-5,
                    "defocus y has no effect " + at);
        Coefficients cs;
        // Order 4 in the general form gives (2 pi / lambda) (lambda k)^4 / 4 = pi / 2 lambda^3
        // k^4, here with a coefficient of 1e6 nm.
        cs.Set(5, 1e6f, 0.f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, cs.v),
                    kPi / 2 * std::pow(double(lambda), 3) * 1e6 * k2 * k2, 1e-5, "Cs " + at);
        Coefficients a2;
        // With n = 2, k^2 cos 2 phi is kx^2 - ky^2 and k^2 sin 2 phi is 2 kx ky, which yields the
        // two terms below.
        a2.Set(2, 20.f, -15.f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, a2.v),
                    kPi * lambda * (20 * (kx * kx - ky * ky) + 2 * -15 * kx * ky), 1e-5, "2-fold astigmatism " + at);
        Coefficients coma;
        // Order 3 with n = 1: one factor k joins cos phi and sin phi to form kx and ky, and k^2 is
        // left over.
        coma.Set(3, 500.f, 300.f);
        ExpectClose(gen.AberrationPhase(k[0], k[1], lambda, 24, coma.v),
                    2 * kPi / 3 * double(lambda) * lambda * k2 * (500 * kx + 300 * ky), 1e-5, "coma " + at);
    }
}

TEST(ProbeGenAberrations, SymmetriesOfEveryAberration)
{
    QProbeGen gen;
    const float lambda = 0.0025f;
    for (int i = 0; i < 24; ++i) {
        const int m = gen.GetAberrationOrder(i), n = gen.GetAberrationSymmetry(i);
        // Sizes that give phases of order 1 at k around 10/nm.
        const float x = static_cast<float>(1.0 / std::pow(lambda * 10.0, m - 1) * 0.3);
        Coefficients c;
        c.Set(i, x, 0.6f * x);
        // The length is 10, so the powers of lambda * k cancel against the coefficient and the
        // phase is 2 pi * 10 * 0.3 / m = 18.85 / m times an angular factor, for low and high
        // orders alike.
        const float kx = 6.f, ky = -8.f;
        const float chi = gen.AberrationPhase(kx, ky, lambda, 24, c.v);
        // A phase near zero would let the relative comparisons below pass or fail on rounding
        // alone.
        ASSERT_GT(std::fabs(chi), 1e-3f) << "aberration " << i;
        const float mirrored = gen.AberrationPhase(-kx, -ky, lambda, 24, c.v);
        // Reversing k adds pi to phi, which multiplies the angular part by (-1)^n. As m + n is
        // even, the sign can be read from m.
        EXPECT_NEAR(mirrored, (m % 2 ? -1.f : 1.f) * chi, 2e-5f * std::fabs(chi) + 1e-6f) << "chi(-k), aberration " << i;
        // Against the closed form (2 pi / lambda) (lambda k)^m / m (x cos n phi + y sin n phi).
        const double k = std::hypot(double(kx), double(ky)), phi = std::atan2(double(ky), double(kx));
        const double expected =
            2 * kPi / lambda * std::pow(lambda * k, m) / m * (x * std::cos(n * phi) + 0.6 * x * std::sin(n * phi));
        EXPECT_NEAR(chi, expected, 2e-5 * std::fabs(expected)) << "aberration " << i;
        // A round aberration has no smallest rotation, and 2 pi / n would divide by zero.
        if (n > 0) {
            Coefficients xonly;
            xonly.Set(i, x, 0.f);
            const double a = 2 * kPi / n;
            // Turning k by 2 pi / n adds a full turn to n phi, so the phase must stay the same.
            // The rotated components are rounded to float again, hence the wider tolerance below.
            const float rx = static_cast<float>(kx * std::cos(a) - ky * std::sin(a));
            const float ry = static_cast<float>(kx * std::sin(a) + ky * std::cos(a));
            const float before = gen.AberrationPhase(kx, ky, lambda, 24, xonly.v);
            EXPECT_NEAR(gen.AberrationPhase(rx, ry, lambda, 24, xonly.v), before, 5e-5f * std::fabs(before) + 1e-5f)
                << "rotation by 2 pi / n, aberration " << i;
        }
    }
}

TEST(ProbeGenAberrations, SphericalAberrationAt300kV)
{
    QProbeGen gen;
    Coefficients cs;
    cs.Set(5, 1e6f, 0.f);  // 1 mm
    // The phase reduces to pi / 2 * 1e6 * 0.01^4 / lambda = pi / 2 * 5.0794 = 7.979.
    const float k = 0.010f / kLambda300;  // 10 mrad
    EXPECT_NEAR(gen.AberrationPhase(k, 0.f, kLambda300, 24, cs.v), 7.979f, 0.001f);
}

TEST(ProbeGenAberrations, MissingInputAndNegligiblePairs)
{
    QProbeGen gen;
    Coefficients c;
    c.Set(1, 10.f, 0.f);
    EXPECT_EQ(gen.AberrationPhase(1.f, 1.f, 0.002f, 0, c.v), 0.f);
    EXPECT_EQ(gen.AberrationPhase(1.f, 1.f, 0.002f, 24, nullptr), 0.f);
    EXPECT_EQ(gen.AberrationPhase(1.f, 1.f, 0.f, 24, c.v), 0.f);
    EXPECT_EQ(gen.AberrationPhase(1.f, 1.f, -0.002f, 24, c.v), 0.f);
    // Only the first count pairs count; a pair below the threshold contributes nothing.
    EXPECT_EQ(gen.AberrationPhase(1.f, 1.f, 0.002f, 1, c.v), 0.f);
    Coefficients tiny;
    // Without the threshold the phase would be about pi * 0.002 * 3e-8 * 50 = 9.4e-9, which a
    // float can hold, so an exact 0 proves that the pair was skipped.
    tiny.Set(1, 3e-8f, 0.f);
    EXPECT_EQ(gen.AberrationPhase(5.f, 5.f, 0.002f, 24, tiny.v), 0.f);
    // Counts above the table are cut to it.
    EXPECT_EQ(gen.AberrationPhase(1.f, 0.f, 0.002f, 100, c.v), gen.AberrationPhase(1.f, 0.f, 0.002f, 24, c.v));
}

TEST(ProbeGenAperture, EdgeAndEllipse)
{
    QProbeGen gen;
    const float R = 10.f;
    // Hard edge: inside 1, rim and outside 0, centre 1.
    EXPECT_EQ(gen.ApertureFunction(0.f, 0.f, 0.f, 0.f, R, 0.f, 0.f, 0.f), 1.f);
    EXPECT_EQ(gen.ApertureFunction(9.99f, 0.f, 0.f, 0.f, R, 0.f, 0.f, 0.f), 1.f);
    // A point exactly on the rim counts as outside when the edge is hard.
    EXPECT_EQ(gen.ApertureFunction(10.f, 0.f, 0.f, 0.f, R, 0.f, 0.f, 0.f), 0.f);
    EXPECT_EQ(gen.ApertureFunction(0.f, -10.5f, 0.f, 0.f, R, 0.f, 0.f, 0.f), 0.f);
    // Soft edge: 1/2 on the rim, shifted with the centre.
    EXPECT_NEAR(gen.ApertureFunction(3.f + 6.f, 4.f + 8.f, 3.f, 4.f, R, 0.f, 0.f, 0.03f), 0.5f, 1e-6f);
    // One tenth of the radius away from the rim the soft edge has all but reached its end values,
    // on the inner side here and on the outer side next.
    EXPECT_GT(gen.ApertureFunction(9.f, 0.f, 0.f, 0.f, R, 0.f, 0.f, 0.03f), 0.99f);
    EXPECT_LT(gen.ApertureFunction(11.f, 0.f, 0.f, 0.f, R, 0.f, 0.f, 0.03f), 0.01f);
    // Asymmetry 0.5 along 0 degrees: semi-axes 1.5 R along x and 0.5 R along y.
    for (float sign : {-1.f, 1.f}) {
        // The semi-axes are 15 and 5, so these points lie on the rim. Both signs are tried because
        // the ellipse must be symmetric about its centre.
        EXPECT_NEAR(gen.ApertureFunction(sign * 1.5f * R, 0.f, 0.f, 0.f, R, 0.5f, 0.f, 0.03f), 0.5f, 1e-5f);
        EXPECT_NEAR(gen.ApertureFunction(0.f, sign * 0.5f * R, 0.f, 0.f, R, 0.5f, 0.f, 0.03f), 0.5f, 1e-5f);
    }
    // The same ellipse turned by 90 degrees.
    EXPECT_NEAR(gen.ApertureFunction(0.f, 1.5f * R, 0.f, 0.f, R, 0.5f, 1.5707963f, 0.03f), 0.5f, 1e-4f);
    // Degenerate cases.
    EXPECT_EQ(gen.ApertureFunction(0.1f, 0.f, 0.f, 0.f, R, 1.f, 0.f, 0.03f), 0.f);
    // An asymmetry of 1 or -1 shrinks one semi-axis, R (1 - 1), to zero. The result is 0 even this
    // close to the centre.
    EXPECT_EQ(gen.ApertureFunction(0.1f, 0.f, 0.f, 0.f, R, -1.f, 0.f, 0.03f), 0.f);
    EXPECT_EQ(gen.ApertureFunction(0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.03f), 0.f);
    // The round form takes no smoothness, yet (6, 8) lies on the rim at length 10 and gives one
    // half, so its edge is soft.
    EXPECT_NEAR(gen.RoundApertureFunction(6.f, 8.f, R), 0.5f, 1e-6f);
    EXPECT_EQ(gen.RoundApertureFunction(0.f, 0.f, R), 1.f);
    EXPECT_EQ(gen.RoundApertureFunction(0.f, 0.f, 0.f), 0.f);
}

TEST(ProbeParams, CopyAndAssignment)
{
    QProbeParams a;
    EXPECT_EQ(a.GetNumAberrations(), 24);
    EXPECT_FLOAT_EQ(a.m_fWavelength, 0.001969f);
    EXPECT_FLOAT_EQ(a.m_fAperture, 0.025f);
    EXPECT_EQ(a.m_nKernelSize, 7);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(a.m_afAberrations[i], 0.f);
    a.m_fAperture = 21.f;
    a.m_nSourceProfile = 2;
    // Distinct values reveal a partial or misplaced copy, which equal ones would hide.
    for (int i = 0; i < 48; ++i)
        a.m_afAberrations[i] = static_cast<float>(i + 1);
    QProbeParams b(a);
    EXPECT_EQ(b.GetNumAberrations(), 24);
    EXPECT_NE(b.m_afAberrations, a.m_afAberrations);
    EXPECT_EQ(b.m_fAperture, 21.f);
    EXPECT_EQ(b.m_nSourceProfile, 2);
    // Starts with its own zeros, so assignment has to replace existing coefficients, unlike the
    // copy constructor above.
    QProbeParams c;
    c = a;
    for (int i = 0; i < 48; ++i) {
        EXPECT_EQ(b.m_afAberrations[i], static_cast<float>(i + 1));
        EXPECT_EQ(c.m_afAberrations[i], static_cast<float>(i + 1));
    }
    a.m_afAberrations[0] = -1.f;
    EXPECT_EQ(b.m_afAberrations[0], 1.f) << "copies own their coefficients";
}

TEST(ProbeHelpers, ScaleAndSum)
{
    float v[4] = {1.f, 2.f, 3.f, 4.f};
    ScaleFloatArray(0.5f, 4, v);
    EXPECT_EQ(v[3], 2.f);
    // The factor 0 would wipe the array if the count of 0 were ignored; the null array on the next
    // line must be skipped.
    ScaleFloatArray(0.f, 0, v);
    ScaleFloatArray(2.f, 4, nullptr);
    EXPECT_EQ(v[0], 0.5f);
    // After halving, 0.5 + 1 + 1.5 + 2 = 5.
    EXPECT_EQ(SumFloatArray(4, v), 5.f);
    EXPECT_EQ(SumFloatArray(0, v), 0.f);
    EXPECT_EQ(SumFloatArray(4, nullptr), 0.f);
}
