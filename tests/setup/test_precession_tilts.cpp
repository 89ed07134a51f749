// The beam tilts of a precession ring on the supercell's Fourier grid.
#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "setup/run/PrecessionTilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Asks twice: the call without a buffer gives the number of tilts, which sizes the vector, and the
// second call fills it. Both must return the same count, or the vector would not match the list.
std::vector<PrecessionTilt> List(int nx, int ny, float cx, float cy, float lambda, float inner, float outer, int step)
{
    const unsigned n = ListPrecessionTilts(nx, ny, cx, cy, lambda, inner, outer, step);
    std::vector<PrecessionTilt> tilts(n);
    EXPECT_EQ(ListPrecessionTilts(nx, ny, cx, cy, lambda, inner, outer, step, tilts.data(), n), n);
    return tilts;
}

TEST(PrecessionTilts, ZeroRingIsTheUntiltedBeamAlone)
{
    // A ring from 0 to 0 still holds the zero frequency, because the bounds are widened by half a
    // pixel. The nearest neighbour lies a whole pixel out, so one tilt remains at all three steps.
    for (int step : {0, 1, 3}) {
        const auto tilts = List(64, 48, 3.f, 2.f, 0.0025f, 0.f, 0.f, step);
        ASSERT_EQ(tilts.size(), 1u) << step;
        EXPECT_EQ(tilts[0].m_nFreqX, 0);
        EXPECT_EQ(tilts[0].m_nFreqY, 0);
        EXPECT_EQ(tilts[0].m_fTiltX, 0.f);
        EXPECT_EQ(tilts[0].m_fTiltY, 0.f);
    }
}

TEST(PrecessionTilts, RingCountFollowsTheRingAreaOverThePixelArea)
{
    struct Case {
        int nx, ny;
        float cx, cy, inner, outer;
        int step;
    };
    const float lambda = 0.00196875f;  // 300 kV
    for (const Case& c : {Case{256, 256, 4.f, 5.f, 10.f, 20.f, 0}, Case{512, 256, 8.f, 4.f, 0.f, 15.f, 0},
                          Case{256, 256, 4.f, 4.f, 20.f, 30.f, 1}, Case{256, 512, 6.f, 12.f, 5.f, 25.f, 2}}) {
        // Spacing of the listed tilts in mrad: 1000 * lambda / cell is the angle of one frequency
        // and step + 1 the stride. The first case gives ax = 1000 * 0.00196875 / 4 = 0.492 and ay
        // = 0.394.
        const double ax = 1000.0 * lambda / c.cx * (c.step + 1), ay = 1000.0 * lambda / c.cy * (c.step + 1);
        // The ring is widened by half a pixel's extent along the tilt direction, on average (ax + ay) / pi.
        const double h = (ax + ay) / (c.step + 1) / kPi, r1 = std::max(0.0, c.inner - h), r2 = c.outer + h;
        // In the first case h is 0.282, so the radii are 9.718 and 20.282 and about 5137 tilts are
        // expected. The bare ring gives 4863, about 5 % fewer, hence its wider tolerance below.
        const double expected = kPi * (r2 * r2 - r1 * r1) / (ax * ay);
        const double bare = kPi * (double(c.outer) * c.outer - double(c.inner) * c.inner) / (ax * ay);
        const unsigned n = ListPrecessionTilts(c.nx, c.ny, c.cx, c.cy, lambda, c.inner, c.outer, c.step);
        EXPECT_NEAR(n / expected, 1.0, 0.02) << n << " tilts, expected about " << expected;
        EXPECT_NEAR(n / bare, 1.0, 0.07) << n << " tilts, bare ring " << bare;
    }
}

TEST(PrecessionTilts, ListsEveryFrequencyInsideTheRingAndNoneFarOutside)
{
    const int nx = 96, ny = 64, step = 1;
    const float cx = 3.f, cy = 2.5f, lambda = 0.0025f, inner = 8.f, outer = 17.f;
    const double ax = 1000.0 * lambda / cx, ay = 1000.0 * lambda / cy;
    const auto tilts = List(nx, ny, cx, cy, lambda, inner, outer, step);
    std::set<std::pair<int, int>> listed;
    for (size_t i = 0; i < tilts.size(); ++i) {
        const PrecessionTilt& t = tilts[i];
        EXPECT_EQ(t.m_nIndex, int(i));
        EXPECT_EQ(t.m_fPosX, 0.f);
        EXPECT_EQ(t.m_fDefocus, 0.f);
        // The angle of one pixel is used without the step, since the listed frequencies are
        // already multiples of step + 1.
        EXPECT_NEAR(t.m_fTiltX, t.m_nFreqX * ax, 1e-4);
        EXPECT_NEAR(t.m_fTiltY, t.m_nFreqY * ay, 1e-4);
        // Signed frequencies of the grid on the step's sub-grid.
        EXPECT_TRUE(t.m_nFreqX >= -nx / 2 && t.m_nFreqX < nx / 2 && t.m_nFreqY >= -ny / 2 && t.m_nFreqY < ny / 2);
        // The remainder of a negative number is negative in C++: -3 % 2 is -1, and adding 2 before
        // the second % makes it 1.
        EXPECT_EQ(((t.m_nFreqX % 2) + 2) % 2, 0);
        EXPECT_EQ(((t.m_nFreqY % 2) + 2) % 2, 0);
        listed.insert({t.m_nFreqX, t.m_nFreqY});
    }
    // The set drops duplicates, so equal sizes mean that no frequency is listed twice.
    EXPECT_EQ(listed.size(), tilts.size());
    for (int fy = -ny / 2; fy < ny / 2; fy += 2)
        for (int fx = -nx / 2; fx < nx / 2; fx += 2) {
            const double theta = std::hypot(fx * ax, fy * ay);
            const bool in = listed.count({fx, fy}) != 0;
            // Frequencies within ax + ay = 1.83 mrad of a bound are left undecided, as the
            // widening depends on the direction of the tilt. For the ring 8 to 17, those from 9.83
            // to 15.17 must be listed and those below 6.17 or above 18.83 must not.
            if (theta >= inner + ax + ay && theta <= outer - ax - ay) {
                EXPECT_TRUE(in) << fx << "," << fy;
            }
            if (theta < inner - ax - ay || theta > outer + ax + ay) {
                EXPECT_FALSE(in) << fx << "," << fy;
            }
        }
}

// A ring bound that is not a number lists no tilt at all (not every frequency of the grid).
TEST(PrecessionTilts, BoundsThatAreNotNumbersListNothing)
{
    const float nan = std::nanf("");
    // Comparisons with NaN are false, so a search that skips what is outside the bounds would let
    // every frequency through. Each bound is tried alone, then both together.
    for (auto [inner, outer] : {std::pair{nan, 10.f}, std::pair{0.f, nan}, std::pair{nan, nan}}) {
        EXPECT_EQ(ListPrecessionTilts(128, 128, 5.f, 5.f, 0.0025f, inner, outer, 0), 0u);
        PrecessionTilt one;
        one.m_nIndex = 77;
        EXPECT_EQ(ListPrecessionTilts(128, 128, 5.f, 5.f, 0.0025f, inner, outer, 0, &one, 1), 0u);
        EXPECT_EQ(one.m_nIndex, 77) << "nothing written";
    }
}

TEST(PrecessionTilts, WritesNoMoreThanTheCapacity)
{
    const unsigned n = ListPrecessionTilts(64, 64, 2.f, 2.f, 0.0025f, 5.f, 12.f, 0);
    // The list has to be longer than the capacity of 10 used below, or nothing would be cut off.
    ASSERT_GT(n, 10u);
    std::vector<PrecessionTilt> tilts(11);
    // A marker just behind the capacity: it changes if the eleventh tilt is written.
    tilts[10].m_nIndex = -7;
    // The full count comes back, not the number written, so a caller can tell that its buffer was
    // too small.
    EXPECT_EQ(ListPrecessionTilts(64, 64, 2.f, 2.f, 0.0025f, 5.f, 12.f, 0, tilts.data(), 10), n);
    EXPECT_EQ(tilts[9].m_nIndex, 9);
    EXPECT_EQ(tilts[10].m_nIndex, -7);
    EXPECT_EQ(ListPrecessionTilts(64, 64, 2.f, 2.f, 0.0025f, 5.f, 12.f, 0, tilts.data(), 0), n);
}

TEST(PrecessionTilts, UnusableGridCellOrWavelengthGiveNone)
{
    struct Case {
        int nx, ny;
        float cx, cy, lambda;
        int step;
    };
    // Each case spoils one argument. The ring 0 to 10 would hold at least the untilted beam, so a
    // count of 0 comes from the bad argument and not from an empty ring.
    for (const Case& c : {Case{0, 64, 2, 2, 0.0025f, 0}, Case{64, -1, 2, 2, 0.0025f, 0}, Case{64, 64, 0, 2, 0.0025f, 0},
                          Case{64, 64, 2, -2, 0.0025f, 0}, Case{64, 64, 2, 2, 0.f, 0}, Case{64, 64, 2, 2, 0.0025f, -1},
                          Case{64, 64, 2, 2, NAN, 0}})
        EXPECT_EQ(ListPrecessionTilts(c.nx, c.ny, c.cx, c.cy, c.lambda, 0.f, 10.f, c.step), 0u);
}

TEST(PrecessionTilts, CountUsesTheEditingWavelengthAndTheRingOfTheParameters)
{
    CSTEMParams stem;
    CMultiSliceParams ms;
    stem.m_fHighTension = 200.f;
    ms.m_fPrecessionMin = 10.f;
    ms.m_fPrecessionMax = 24.f;
    ms.m_nPrecessionStep = 1;
    // Relativistic electron wavelength in nm with energies in keV, where 1022 is twice the rest
    // energy: sqrt(1222 * 200) = 494.4 and 1.2398 / 494.4 = 0.002508.
    const float lambda = float(1.239842447 / std::sqrt((200.0 + 1022.0) * 200.0));  // 2.5079 pm
    EXPECT_NEAR(lambda, 0.0025079f, 1e-7f);
    const unsigned n = CountPrecessionTilts(stem, ms, 256, 256, 5.f, 6.f);
    // Without this, two empty lists would satisfy the comparison that follows.
    EXPECT_GT(n, 100u);
    EXPECT_EQ(n, ListPrecessionTilts(256, 256, 5.f, 6.f, lambda, 10.f, 24.f, 1));
}

}  // namespace

namespace {

// Every grid frequency tested against the ring, widened by half the pixel's extent along the tilt.
std::vector<PrecessionTilt> EveryFrequency(int nx, int ny, float cx, float cy, float lambda, float inner, float outer,
                                           int step)
{
    std::vector<PrecessionTilt> out;
    const float ax = 1000.f * lambda / cx, ay = 1000.f * lambda / cy;
    // Rows run outside and columns inside, both from index 0. The order matters because the lists
    // are compared entry by entry.
    for (int r = 0; r < ny; r += step + 1)
        for (int q = 0; q < nx; q += step + 1) {
            // Turns a grid index into a signed frequency. With 64 columns, 31 stays 31, 32 becomes
            // -32 and 63 becomes -1; with 257 rows, 128 stays 128 and 129 becomes -128.
            const int m = (ny / 2 + r) % ny - ny / 2, t = (nx / 2 + q) % nx - nx / 2;
            const float x = (float)t * ax, y = (float)m * ay, theta = std::sqrt(x * x + y * y);
            // Half the pixel's extent projected on the tilt direction. With ax = ay = 0.5 it is
            // 0.25 along an axis and 0.354 on the diagonal. At theta 0 there is no direction and
            // the division would fail, so the mean of the two half extents is taken.
            const float h = theta > 0.f ? (std::fabs(y) * ay + std::fabs(x) * ax) / theta * 0.5f : (ax + ay) * 0.25f;
            // Listed when min - h <= theta <= max + h: a bound that is not a number lists nothing.
            if (theta >= inner - h && theta <= outer + h) {
                PrecessionTilt e;
                e.m_nFreqX = t;
                e.m_nFreqY = m;
                out.push_back(e);
            }
        }
    return out;
}

// Only rows and columns that can reach the ring are visited; the list is that of all frequencies.
TEST(PrecessionTilts, BoundedSearchListsWhatEveryFrequencyWouldList)
{
    struct Case {
        int nx, ny;
        float cx, cy, lambda, inner, outer;
        int step;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {512, 512, 39.05f, 39.05f, 0.00197f, 20.f, 30.f, 0},   // a thin ring on a fine grid
        {511, 257, 20.f, 7.f, 0.0025f, 0.f, 15.f, 1},         // odd sizes, a disc, every second index
        {64, 48, 3.f, 2.f, 0.0025f, 0.f, 0.f, 0},             // the untilted beam
        {128, 128, 5.f, 5.f, 0.0025f, 0.f, 1e6f, 2},          // a ring beyond the grid: every index
        {100, 60, 4.f, 9.f, 0.0037f, 5.f, -3.f, 0},           // an empty ring
        {96, 96, 6.f, 6.f, 0.0025f, 10.f, nan, 0},            // an outer bound that is not a number
        {96, 96, 6.f, 6.f, 0.0025f, nan, 10.f, 0},            // an inner one
        {33, 35, 2.f, 2.f, 0.0025f, 3.f, 12.f, 40},           // a step beyond the grid
    };
    // The last case has a stride of 41 on 33 x 35 pixels, so index 0 alone is visited. That
    // untilted beam lies in the hole of the ring, and both lists are empty.
    for (const Case& c : cases) {
        const auto got = List(c.nx, c.ny, c.cx, c.cy, c.lambda, c.inner, c.outer, c.step);
        const auto want = EveryFrequency(c.nx, c.ny, c.cx, c.cy, c.lambda, c.inner, c.outer, c.step);
        ASSERT_EQ(got.size(), want.size()) << c.nx << "x" << c.ny << " " << c.inner << ".." << c.outer;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].m_nIndex, (int)i);
            EXPECT_EQ(got[i].m_nFreqX, want[i].m_nFreqX) << i;
            EXPECT_EQ(got[i].m_nFreqY, want[i].m_nFreqY) << i;
        }
    }
}

}  // namespace
