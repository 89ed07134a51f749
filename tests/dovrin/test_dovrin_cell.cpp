// Cell exports: atom access within capacities, cell parameters, shifting, reorientation and dicing.
#include <algorithm>
#include <map>

#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

// Hands over the nine floats one pointer each, as the export takes them. The arrays are by-value
// copies, so the pointers refer to locals that live until the call returns. err starts at -1, so a
// call that never writes its status cannot pass for success, which is 0; the direct export calls
// below do the same.
int Orient(std::array<float, 3> projection, std::array<float, 3> up, std::array<float, 3> size)
{
    int err = -1;
    DOVRIN(TS_ORIENTCELL2)
    (&projection[0], &projection[1], &projection[2], &up[0], &up[1], &up[2], &size[0], &size[1], &size[2], &err);
    return err;
}

// The library keeps one current cell between calls, so each test reloads the five-atom cubic
// SrTiO3 cell (edge 0.3905) rather than inherit what the test before left. A failed ASSERT in
// SetUp makes gtest skip the test body.
class DovrinCell : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0) << LastError(); }
};

TEST_F(DovrinCell, AtomsAreNeverWrittenBeyondTheCapacity)
{
    // A short buffer is filled and still reported: room for 3 of the 5 atoms gives count 3 with a
    // capacity error. A negative capacity is a bad argument instead and gives count 0.
    struct Case {
        int capacity;
        int count;
        int err;
    } cases[] = { { 5, 5, 0 }, { 8, 5, 0 }, { 3, 3, DOVRIN_ERR_CAPACITY }, { 0, 0, DOVRIN_ERR_CAPACITY },
        { -1, 0, DOVRIN_ERR_ARGUMENT } };
    for (const Case& c : cases) {
        const int sentinel = -77;
        // Room for ten atoms, with three floats each in t and p, is more than the cell's five. A
        // write past the stated capacity therefore lands inside these vectors and shows up as a
        // changed sentinel.
        std::vector<int> z(10, sentinel);
        std::vector<float> t(30, sentinel), p(30, sentinel);
        int count = c.capacity, err = -1;
        DOVRIN(TS_GETCELLATOMS)(&c.capacity, &count, z.data(), t.data(), p.data(), &err);
        EXPECT_EQ(err, c.err) << c.capacity;
        EXPECT_EQ(count, c.count) << c.capacity;
        // Without the max, a capacity of -1 would turn into a huge size_t and the loop would check
        // nothing; with it, all ten slots are checked. For capacity 8 only slots 8 and 9 must stay
        // untouched, so the unused slots 5 to 7 are left open.
        for (size_t i = static_cast<size_t>(std::max(c.capacity, 0)); i < z.size(); ++i) {
            ASSERT_EQ(z[i], sentinel) << c.capacity;
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(t[3 * i + k], sentinel) << c.capacity;
                ASSERT_EQ(p[3 * i + k], sentinel) << c.capacity;
            }
        }
    }
}

TEST_F(DovrinCell, SettingAtomsReplacesOrClearsTheListAndRejectsInvalidAtoms)
{
    // The field order is Z, charge, Biso, occupancy, position. The unnamed initializers in the
    // tables further down rely on it.
    const AtomRecord good { 29, 1.0f, 0.005f, 0.5f, { 0.1f, 0.2f, 0.3f } };
    ASSERT_EQ(SetAtoms({ good, good }), 0);
    std::vector<AtomRecord> atoms = GetAtoms();
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[1].z, 29);
    EXPECT_FLOAT_EQ(atoms[1].occupancy, 0.5f);
    EXPECT_FLOAT_EQ(atoms[1].pos[2], 0.3f);

    struct Case {
        const char* name;
        AtomRecord atom;
    } invalid[] = {
        { "Z 0", { 0, 0, 0, 1, { 0, 0, 0 } } },
        { "Z 119", { 119, 0, 0, 1, { 0, 0, 0 } } },
        { "occupancy 1.5", { 8, 0, 0, 1.5f, { 0, 0, 0 } } },
        { "negative Biso", { 8, 0, -1, 1, { 0, 0, 0 } } },
        { "NaN position", { 8, 0, 0, 1, { NAN, 0, 0 } } },
    };
    // The valid atom goes first, so a call that stored atoms until it met the bad one would leave
    // one atom instead of the two set above.
    for (const Case& c : invalid) {
        EXPECT_EQ(SetAtoms({ good, c.atom }), DOVRIN_ERR_ARGUMENT) << c.name;
        EXPECT_EQ(GetAtoms().size(), 2u) << c.name;
    }
    // More atoms written than the structure has is a caller's mistake.
    int count = 1, written = 2, z[2] = { 8, 8 }, err = -1;
    float t[6] = { 0, 0, 1, 0, 0, 1 }, p[6] = {};
    DOVRIN(TS_SETCELLATOMS)(&count, &written, z, t, p, &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);

    ASSERT_EQ(SetAtoms({}), 0);
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 0);
}

TEST_F(DovrinCell, CellParametersMustFormACell)
{
    ASSERT_EQ(SetCell({ 0.5f, 0.6f, 0.7f }, { 80, 95, 100 }), 0);
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_FLOAT_EQ(cell.lengths[2], 0.7f);
    EXPECT_FLOAT_EQ(cell.angles[2], 100.0f);
    EXPECT_EQ(cell.atoms, 5); // the atoms stay
    // Angles are also judged together. Three of 120 add up to 360 and lie flat, and 60 + 60 is
    // less than 150, so the axes cannot meet in space, although each of these angles alone is
    // between 0 and 180.
    struct Case {
        std::array<float, 3> lengths, angles;
    } invalid[] = { { { 0, 1, 1 }, { 90, 90, 90 } }, { { 1, -1, 1 }, { 90, 90, 90 } }, { { 1, 1, 1 }, { 0, 90, 90 } },
        { { 1, 1, 1 }, { 90, 180, 90 } }, { { 1, 1, 1 }, { 120, 120, 120 } }, { { 1, 1, 1 }, { 60, 60, 150 } },
        { { NAN, 1, 1 }, { 90, 90, 90 } } };
    for (const Case& c : invalid) {
        EXPECT_EQ(SetCell(c.lengths, c.angles), DOVRIN_ERR_GEOMETRY);
        CellRecord kept;
        ASSERT_EQ(GetCellInfo(kept), 0);
        // Compared exactly, not within a tolerance: a refused call must not touch the stored
        // parameters at all.
        EXPECT_EQ(kept.lengths, cell.lengths);
        EXPECT_EQ(kept.angles, cell.angles);
    }
}

TEST_F(DovrinCell, ShiftWrapsIntoTheUnitInterval)
{
    // Each coordinate wraps on its own: -0.25 becomes 0.75, 1.0 becomes 0 and 2.5 becomes 0.5. The
    // shift by -1e-9 is the rounding case: adding 1 to it gives exactly 1.0f in single precision,
    // which is outside the interval and has to end at 0.
    struct Case {
        std::array<float, 3> shift;
        std::array<float, 3> sr; // where Sr at the origin ends
    } cases[] = { { { 0.5f, 0.25f, 0 }, { 0.5f, 0.25f, 0 } }, { { -0.25f, 1.0f, 2.5f }, { 0.75f, 0, 0.5f } },
        { { -1e-9f, 0, 0 }, { 0, 0, 0 } } };
    for (const Case& c : cases) {
        // Reloaded for each case, since the shifts would otherwise add up.
        ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
        int err = -1;
        DOVRIN(TS_SHIFTATOMS)(c.shift.data(), &err);
        EXPECT_EQ(err, 0);
        for (const AtomRecord& a : GetAtoms()) {
            for (float f : a.pos) {
                EXPECT_GE(f, 0.0f);
                EXPECT_LT(f, 1.0f);
            }
            // Sr (Z 38) starts at the origin, so its final position is the wrapped shift itself.
            if (a.z == 38) {
                for (int d = 0; d < 3; ++d)
                    EXPECT_NEAR(a.pos[d], c.sr[d], 1e-6) << d;
            }
        }
    }
}

TEST_F(DovrinCell, SiliconAlong110GivesSixteenAtoms)
{
    ASSERT_EQ(LoadCell(Data("Si.cif"), DOVRIN_FILE_CIF), 0);
    // The box holds a * 2a^2 = 2a^3, twice the cubic cell, hence 16 atoms instead of 8. The
    // diagonal, about 0.7681, is worked out in double and narrowed once.
    const float a = 0.5431f, diagonal = static_cast<float>(0.5431 * std::sqrt(2.0));
    ASSERT_EQ(Orient({ 1, 1, 0 }, { 0, 0, 1 }, { diagonal, a, diagonal }), 0) << LastError();
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 16);
    EXPECT_NEAR(cell.lengths[0], 0.7681, 1e-4);
    EXPECT_FLOAT_EQ(cell.lengths[1], a);
    EXPECT_NEAR(cell.lengths[2], 0.7681, 1e-4);
    for (float angle : cell.angles)
        EXPECT_FLOAT_EQ(angle, 90.0f);
    // No duplicates: the closest pair is the Si-Si bond a sqrt(3) / 4.
    EXPECT_NEAR(SmallestDistance(), 0.5431 * std::sqrt(3.0) / 4.0, 1e-5);
    // Viewed along [110], the atoms stand in columns at four heights x = 0, 1/4, 1/2, 3/4 of the cell.
    std::map<int, int> columns;
    // Counted in eighths, the four heights fall on the keys 0, 2, 4 and 6. An atom an eighth off
    // its column, or one left just below 1 instead of at 0, would add a key of its own.
    for (const AtomRecord& atom : GetAtoms())
        ++columns[static_cast<int>(std::lround(atom.pos[0] * 8))];
    EXPECT_EQ(columns.size(), 4u);
}

TEST_F(DovrinCell, OrientationAlongTheCellAxesKeepsTheCell)
{
    const float a = 0.3905f;
    ASSERT_EQ(Orient({ 0, 0, 1 }, { 0, 1, 0 }, { a, a, a }), 0) << LastError();
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 5);
    EXPECT_NEAR(SmallestDistance(), a / 2.0, 1e-5); // Ti-O
    // A 2 x 3 x 1 supercell holds six formula units.
    ASSERT_EQ(Orient({ 0, 0, 1 }, { 0, 1, 0 }, { 2 * a, 3 * a, a }), 0);
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 30);
}

TEST_F(DovrinCell, HexagonalCellAlong001GivesTheOrthogonalCell)
{
    ASSERT_EQ(LoadCell(Data("ZnO.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    CellRecord hex;
    ASSERT_EQ(GetCellInfo(hex), 0);
    ASSERT_EQ(hex.atoms, 4);
    const double a = 0.32498, c = 0.52066;
    // The rectangle sqrt(3) a by a covers twice the area of the hexagonal base, sqrt(3) / 2 a^2,
    // at the same height c. The four atoms therefore become eight, half of them zinc.
    const float size[3] = { static_cast<float>(a * std::sqrt(3.0)), static_cast<float>(a), static_cast<float>(c) };
    ASSERT_EQ(Orient({ 0, 0, 1 }, { 0, 1, 0 }, { size[0], size[1], size[2] }), 0) << LastError();
    CellRecord cell;
    ASSERT_EQ(GetCellInfo(cell), 0);
    EXPECT_EQ(cell.atoms, 8);
    for (int d = 0; d < 3; ++d)
        EXPECT_FLOAT_EQ(cell.lengths[d], size[d]);
    int zinc = 0;
    for (const AtomRecord& atom : GetAtoms())
        zinc += atom.z == 30;
    EXPECT_EQ(zinc, 4);
    // The shortest Zn-O distances of wurtzite: u c along c, sqrt(a^2 / 3 + (1/2 - u)^2 c^2) in the basal bonds.
    const double u = 0.3819, basal = std::sqrt(a * a / 3 + (0.5 - u) * (0.5 - u) * c * c);
    // The two bonds are about 0.1988 and 0.1974 nm, so the basal one is the smaller; the tolerance
    // of 1e-5 tells them apart.
    EXPECT_NEAR(SmallestDistance(), std::min(u * c, basal), 1e-5);
}

TEST_F(DovrinCell, OrientationRefusesBadSizesAndAxes)
{
    // The parallel pairs differ in length or sign, so comparing the two vectors for equality would
    // not catch them; what counts is that they span no plane.
    struct Case {
        const char* name;
        std::array<float, 3> projection, up, size;
    } cases[] = {
        { "zero size", { 0, 0, 1 }, { 0, 1, 0 }, { 0.4f, 0, 0.4f } },
        { "negative size", { 0, 0, 1 }, { 0, 1, 0 }, { 0.4f, 0.4f, -0.4f } },
        { "parallel axes", { 0, 0, 1 }, { 0, 0, 2 }, { 0.4f, 0.4f, 0.4f } },
        { "antiparallel axes", { 1, 1, 0 }, { -1, -1, 0 }, { 0.4f, 0.4f, 0.4f } },
        { "zero projection", { 0, 0, 0 }, { 0, 1, 0 }, { 0.4f, 0.4f, 0.4f } },
        { "zero up axis", { 0, 0, 1 }, { 0, 0, 0 }, { 0.4f, 0.4f, 0.4f } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Orient(c.projection, c.up, c.size), DOVRIN_ERR_GEOMETRY) << c.name;
        // A refusal must leave the loaded cell as it was, which also lets the next case start from
        // it without a reload.
        CellRecord cell;
        ASSERT_EQ(GetCellInfo(cell), 0);
        EXPECT_EQ(cell.atoms, 5) << c.name;
        EXPECT_FLOAT_EQ(cell.lengths[0], 0.3905f) << c.name;
    }
    // NaN is reported as a bad argument, apart from the geometry errors above. The last box is
    // well formed but would need about 8e16 atoms: 1e15 divided by the cell volume 0.0595, times
    // five.
    EXPECT_EQ(Orient({ 0, 0, 1 }, { 0, 1, 0 }, { NAN, 1, 1 }), DOVRIN_ERR_ARGUMENT);
    EXPECT_EQ(Orient({ 0, 0, 1 }, { 0, 1, 0 }, { 1e5f, 1e5f, 1e5f }), DOVRIN_ERR_TOO_LARGE);
}

// A simple cubic grid of sites, each shared by Sr (occupancy 0.3) and Ba (0.5): a vacancy with 0.2.
std::vector<AtomRecord> MixedSites(int perAxis)
{
    std::vector<AtomRecord> atoms;
    for (int i = 0; i < perAxis; ++i)
        for (int j = 0; j < perAxis; ++j)
            for (int k = 0; k < perAxis; ++k) {
                // Both atoms get the very same position, so they share a site at any merging
                // distance. The coordinates run from 0 to (perAxis - 1) / perAxis and never reach
                // 1, which would be the site at 0 again.
                const std::array<float, 3> pos { float(i) / perAxis, float(j) / perAxis, float(k) / perAxis };
                atoms.push_back({ 38, 0, 0.005f, 0.3f, pos });
                atoms.push_back({ 56, 0, 0.005f, 0.5f, pos });
            }
    return atoms;
}

TEST_F(DovrinCell, DicingFollowsTheOccupancies)
{
    const int perAxis = 10, rounds = 10, sites = perAxis * perAxis * perAxis * rounds;
    std::map<int, int> found;
    for (int round = 0; round < rounds; ++round) {
        // Dicing replaces the atom list, so each round sets it again. The sites are 2.0 / 10 = 0.2
        // nm apart, ten times the merging distance, which keeps neighbours from being joined.
        ASSERT_EQ(SetCell({ 2.0f, 2.0f, 2.0f }, { 90, 90, 90 }), 0);
        ASSERT_EQ(SetAtoms(MixedSites(perAxis)), 0);
        const float distance = 0.02f;
        int err = -1;
        DOVRIN(TS_DICEPARTIALOCC)(&distance, &err);
        ASSERT_EQ(err, 0);
        // Numbers the sites in base perAxis: the position (0.3, 0.4, 0.5) becomes site 345.
        // Rounding absorbs the float error of f * perAxis, which truncation would turn into a
        // neighbouring site.
        std::map<long, int> perSite;
        for (const AtomRecord& atom : GetAtoms()) {
            ++found[atom.z];
            EXPECT_EQ(atom.occupancy, 1.0f);
            long site = 0;
            for (float f : atom.pos)
                site = site * perAxis + std::lround(f * perAxis);
            EXPECT_EQ(++perSite[site], 1) << "two atoms on one site";
        }
    }
    // Binomial counts: within five standard deviations of n p.
    for (auto [z, p] : { std::pair { 38, 0.3 }, std::pair { 56, 0.5 } }) {
        // With 10000 sites, Sr is expected 3000 times with sigma about 46 and Ba 5000 times with
        // sigma 50, so the margins are about 229 and 250.
        const double mean = sites * p, sigma = std::sqrt(sites * p * (1 - p));
        EXPECT_NEAR(found[z], mean, 5 * sigma) << "Z = " << z;
    }
}

TEST_F(DovrinCell, SeededDicingRepeatsItsDraw)
{
    // Seeds right before the draw, after the atoms are set. The lambda uses EXPECT because gtest's
    // ASSERT macros need a function that returns void. The result keeps the library's atom order,
    // so comparing two results compares order as well as content.
    auto dice = [](int seed) {
        EXPECT_EQ(SetCell({ 2.0f, 2.0f, 2.0f }, { 90, 90, 90 }), 0);
        EXPECT_EQ(SetAtoms(MixedSites(6)), 0);
        int err = -1;
        DOVRIN(TS_SEEDRAND)(&seed, &err);
        EXPECT_EQ(err, 0);
        const float distance = 0.02f;
        DOVRIN(TS_DICEPARTIALOCC)(&distance, &err);
        EXPECT_EQ(err, 0);
        std::vector<std::pair<int, std::array<float, 3>>> kept;
        for (const AtomRecord& atom : GetAtoms())
            kept.emplace_back(atom.z, atom.pos);
        return kept;
    };
    const auto first = dice(5);
    EXPECT_EQ(dice(5), first);
    // 216 sites of three outcomes each: another seed giving the same draw is out of the question.
    EXPECT_NE(dice(6), first);
}

TEST_F(DovrinCell, DicingMergesSitesWithinTheDistanceOnly)
{
    // Two half-occupied oxygens 0.01 nm apart: one site at 0.02 nm, two sites at 0.005 nm.
    const std::vector<AtomRecord> pair
        = { { 8, 0, 0, 0.5f, { 0.5f, 0.5f, 0.5f } }, { 8, 0, 0, 0.5f, { 0.51f, 0.5f, 0.5f } } };
    struct Case {
        float distance;
        int most; // atoms a draw can keep
    } cases[] = { { 0.02f, 1 }, { 0.005f, 2 } };
    for (const Case& c : cases) {
        std::map<size_t, int> kept;
        for (int round = 0; round < 200; ++round) {
            ASSERT_EQ(SetCell({ 1, 1, 1 }, { 90, 90, 90 }), 0);
            ASSERT_EQ(SetAtoms(pair), 0);
            int err = -1;
            DOVRIN(TS_DICEPARTIALOCC)(&c.distance, &err);
            ASSERT_EQ(err, 0);
            // Tallies how many draws ended with each atom count. At 0.005 nm both oxygens survive
            // a quarter of the draws if each is drawn on its own, so 200 rounds without a count of
            // 2 are practically impossible.
            ++kept[GetAtoms().size()];
        }
        // The map is sorted by count, so its last key is the largest number of atoms seen in any
        // round.
        EXPECT_EQ(kept.rbegin()->first, static_cast<size_t>(c.most)) << c.distance;
        if (c.most == 1) {
            EXPECT_EQ(kept[0], 0) << "the two halves fill the site";
        }
    }
    // An over-full site keeps exactly one atom on every draw.
    for (int round = 0; round < 50; ++round) {
        // The occupancies add up to 1.6, which leaves no share for a vacancy and must not let both
        // atoms through.
        ASSERT_EQ(SetAtoms({ { 8, 0, 0, 0.8f, { 0, 0, 0 } }, { 16, 0, 0, 0.8f, { 0, 0, 0 } } }), 0);
        const float distance = 0.02f;
        int err = -1;
        DOVRIN(TS_DICEPARTIALOCC)(&distance, &err);
        ASSERT_EQ(GetAtoms().size(), 1u);
    }
}

} // namespace
