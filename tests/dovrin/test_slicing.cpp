// Slicing of the current cell: equidistant, automatic by atomic planes, reversed, and the queries of the slices.
#include <map>

#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

struct SliceInfo {
    float thickness = 0;
    int atoms = 0;
};

SliceInfo Info(int slice)
{
    SliceInfo info;
    int unused1 = -1, unused2 = -1, err = -1;
    DOVRIN(TS_GETSLCINFO)(&slice, &info.thickness, &unused1, &unused2, &info.atoms, &err);
    EXPECT_EQ(err, 0) << LastError();
    return info;
}

std::vector<AtomRecord> SliceAtoms(int slice)
{
    const int capacity = Info(slice).atoms;
    std::vector<int> z(static_cast<size_t>(capacity) + 1);
    std::vector<float> t(3 * z.size()), p(3 * z.size());
    int count = 0, err = -1;
    DOVRIN(TS_GETSLICEATOMS)(&slice, &capacity, &count, z.data(), t.data(), p.data(), &err);
    EXPECT_EQ(err, 0) << LastError();
    std::vector<AtomRecord> atoms(static_cast<size_t>(count));
    for (size_t i = 0; i < atoms.size(); ++i)
        atoms[i] = { z[i], t[3 * i], t[3 * i + 1], t[3 * i + 2], { p[3 * i], p[3 * i + 1], p[3 * i + 2] } };
    return atoms;
}

std::vector<float> AutoBoundaries(int reverse, int capacity = 64)
{
    std::vector<float> bounds(static_cast<size_t>(capacity));
    int slices = -1, err = -1;
    const float merge = 0.02f;
    DOVRIN(TS_GETSLICEAUTO)(&slices, bounds.data(), &capacity, &merge, &reverse, &err);
    EXPECT_EQ(err, 0) << LastError();
    bounds.resize(static_cast<size_t>(std::max(slices, 0)));
    return bounds;
}

class DovrinSlicing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0); }
};

TEST_F(DovrinSlicing, StrontiumTitanateSlicesIntoItsTwoAtomicPlanes)
{
    ASSERT_EQ(Slice(0), 2);
    // Sr O at z = 0 and Ti O2 at z = 1/2: two slices of half the 0.3905 nm cell.
    const int expected[] = { 2, 3 };
    for (int s = 1; s <= 2; ++s) {
        EXPECT_NEAR(Info(s).thickness, 0.19525, 1e-6);
        EXPECT_EQ(Info(s).atoms, expected[s - 1]);
    }
    EXPECT_EQ(SliceAtoms(1)[0].z, 38);
    ASSERT_EQ(Slice(0, 1), 2);
    EXPECT_EQ(Info(1).atoms, 3);
    EXPECT_EQ(Info(2).atoms, 2);
    EXPECT_EQ(SliceAtoms(1)[0].z, 22);
}

// Atoms per element in a slice.
std::map<int, int> Composition(int slice)
{
    std::map<int, int> composition;
    for (const AtomRecord& a : SliceAtoms(slice))
        ++composition[a.z];
    return composition;
}

TEST_F(DovrinSlicing, ReorientedCellsSliceAtTheUnrotatedCellsPlanes)
{
    // Orthogonal cells along low-index directions, their sizes given in single precision as the program does.
    // The atomic planes perpendicular to [uvw] are x u + y v + z w = s of the cubic cell; they lie d/2 apart
    // (d = a / sqrt(u^2 + v^2 + w^2)), and the new c is a whole number of them, so with one equidistant slice per
    // plane every plane sits on a boundary. Planes of SrTiO3: [001] SrO | TiO2, [110] SrTiO | O2, [111] SrO3 | Ti
    // (two Sr, six O and two Ti per plane of the 30-atom cell); Si [110]: two atoms in each of two planes.
    const float a = 0.3905f, si = 0.5431f;
    const float r2 = std::sqrt(2.0f), r3 = std::sqrt(3.0f), r6 = std::sqrt(6.0f);
    const std::map<int, int> srO = { { 38, 1 }, { 8, 1 } }, tiO2 = { { 22, 1 }, { 8, 2 } },
                             srTiO = { { 38, 1 }, { 22, 1 }, { 8, 1 } }, o2 = { { 8, 2 } },
                             srO3 = { { 38, 2 }, { 8, 6 } }, ti2 = { { 22, 2 } }, si2 = { { 14, 2 } };
    const struct {
        const char* name;
        const char* file;
        std::array<float, 3> projection, up, size;
        std::vector<std::map<int, int>> planes; // bottom up
    } cases[] = {
        { "SrTiO3 [001]", "SrTiO3.cel", { 0, 0, 1 }, { 0, 1, 0 }, { a, a, a }, { srO, tiO2 } },
        { "SrTiO3 [110]", "SrTiO3.cel", { 1, 1, 0 }, { 0, 0, 1 }, { a * r2, a, a * r2 }, { srTiO, o2, srTiO, o2 } },
        { "SrTiO3 [111]", "SrTiO3.cel", { 1, 1, 1 }, { 1, -1, 0 }, { a * r6, a * r2, a * r3 },
            { srO3, ti2, srO3, ti2, srO3, ti2 } },
        { "Si [110]", "Si.cel", { 1, 1, 0 }, { 0, 0, 1 }, { si / r2, si, si / r2 }, { si2, si2 } },
    };
    for (const auto& c : cases) {
        ASSERT_EQ(LoadCell(Data(c.file), DOVRIN_FILE_CEL), 0);
        int err = -1;
        std::array<float, 3> p = c.projection, u = c.up, size = c.size;
        DOVRIN(TS_ORIENTCELL2)(&p[0], &p[1], &p[2], &u[0], &u[1], &u[2], &size[0], &size[1], &size[2], &err);
        ASSERT_EQ(err, 0) << c.name << ": " << LastError();
        const int n = static_cast<int>(c.planes.size());
        for (int automatic : { 0, 1 }) {
            ASSERT_EQ(Slice(automatic ? 0 : n), n) << c.name << (automatic ? " automatic" : " equidistant");
            for (int k = 1; k <= n; ++k) {
                EXPECT_EQ(Composition(k), c.planes[static_cast<size_t>(k - 1)]) << c.name << " slice " << k;
                EXPECT_NEAR(Info(k).thickness, size[2] / n, 1e-6) << c.name << " slice " << k;
                for (const AtomRecord& atom : SliceAtoms(k))
                    EXPECT_NEAR(atom.pos[2], 0.0f, 1e-5f) << c.name << " slice " << k; // at the slice's start
            }
        }
        // Twice as many slices as planes: every second one is empty.
        ASSERT_EQ(Slice(2 * n), 2 * n);
        for (int k = 1; k <= 2 * n; ++k)
            EXPECT_EQ(Info(k).atoms == 0, k % 2 == 0) << c.name << " slice " << k << " of " << 2 * n;
    }
}

TEST_F(DovrinSlicing, AtomsOnInteriorBoundariesBelongToTheSliceAbove)
{
    // A 5-slice cell with an atom exactly on every boundary, one a float step below each (within the tolerance of
    // single-precision input), one inside slice 3, and one a float step below the top (the boundary at the bottom).
    std::vector<AtomRecord> atoms;
    for (int k = 0; k < 5; ++k) {
        const float boundary = static_cast<float>(k) / 5.0f;
        atoms.push_back({ 6, 0, 0, 1, { 0.1f, 0.1f, boundary } });
        atoms.push_back({ 8, 0, 0, 1, { 0.6f, 0.6f, std::nextafter(k ? boundary : 1.0f, 0.0f) } });
    }
    atoms.push_back({ 14, 0, 0, 1, { 0.3f, 0.3f, 0.5f } });
    UseCell({ 1, 1, 1 }, atoms);
    ASSERT_EQ(Slice(5), 5);
    for (int k = 1; k <= 5; ++k) {
        const std::map<int, int> expected = k == 3 ? std::map<int, int> { { 6, 1 }, { 8, 1 }, { 14, 1 } }
                                                   : std::map<int, int> { { 6, 1 }, { 8, 1 } };
        EXPECT_EQ(Composition(k), expected) << "slice " << k;
        for (const AtomRecord& atom : SliceAtoms(k))
            EXPECT_NEAR(atom.pos[2], atom.z == 14 ? 0.5f : 0.0f, 1e-5f) << "slice " << k << " Z " << atom.z;
    }
    // Reversed, the same partition is handed out from the top.
    ASSERT_EQ(Slice(5, 1), 5);
    EXPECT_EQ(Composition(3).count(14), 1u);
    EXPECT_EQ(Info(1).atoms, 2);
}

TEST_F(DovrinSlicing, AutomaticQueryGivesThePartitionOfAutomaticSlicing)
{
    const std::vector<float> forward = AutoBoundaries(0);
    ASSERT_EQ(forward.size(), 2u);
    EXPECT_FLOAT_EQ(forward[0], 0.0f);
    EXPECT_FLOAT_EQ(forward[1], 0.5f);
    // An atom plane at 0.3: slices [0, 0.3), [0.3, 0.5), [0.5, 1); reversed, counted from the top.
    std::vector<AtomRecord> atoms = GetAtoms();
    atoms.push_back({ 8, 0, 0, 1, { 0.25f, 0.25f, 0.3f } });
    ASSERT_EQ(SetAtoms(atoms), 0);
    const std::vector<float> reversed = AutoBoundaries(1);
    ASSERT_EQ(reversed.size(), 3u);
    const float expectReversed[] = { 0.0f, 0.5f, 0.7f };
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(reversed[k], expectReversed[k], 1e-6) << k;
    ASSERT_EQ(Slice(0, 1), 3);
    const float thickness[] = { 0.5f, 0.2f, 0.3f };
    for (int s = 1; s <= 3; ++s)
        EXPECT_NEAR(Info(s).thickness, thickness[s - 1] * 0.3905f, 1e-6) << s;
    // Too small a buffer is refused, not overrun.
    std::vector<float> small(2);
    int slices = -1, capacity = 2, err = -1, reverse = 0;
    const float merge = 0.02f;
    DOVRIN(TS_GETSLICEAUTO)(&slices, small.data(), &capacity, &merge, &reverse, &err);
    EXPECT_EQ(err, DOVRIN_ERR_CAPACITY);
    EXPECT_EQ(slices, 0);
}

TEST_F(DovrinSlicing, PlanesWithinTwoHundredthsOfANanometreMerge)
{
    struct Case {
        std::vector<float> z; // fractions of a 1 nm cell
        int slices;
    } cases[] = {
        { { 0.0f, 0.015f, 0.5f }, 2 },
        { { 0.0f, 0.025f, 0.5f }, 3 },
        { { 0.0f, 0.015f, 0.03f, 0.5f }, 2 }, // a run of close planes is one plane
        { { 0.0f, 0.5f, 0.99f }, 2 }, // across the top of the cell
        { { 0.2f, 0.6f }, 2 },
        { { 0.4f }, 1 },
    };
    for (const Case& c : cases) {
        std::vector<AtomRecord> atoms;
        for (float z : c.z)
            atoms.push_back({ 6, 0, 0, 1, { 0.1f, 0.2f, z } });
        UseCell({ 1, 1, 1 }, atoms);
        EXPECT_EQ(Slice(0), c.slices) << c.z.size();
        int total = 0;
        for (int s = 1; s <= c.slices; ++s)
            total += Info(s).atoms;
        EXPECT_EQ(total, static_cast<int>(c.z.size()));
    }
}

TEST_F(DovrinSlicing, EquidistantSlicesShareTheCellAndItsAtoms)
{
    ASSERT_EQ(LoadCell(Data("Si.cel"), DOVRIN_FILE_CEL), 0);
    for (int n : { 1, 2, 3, 4, 8, 13 }) {
        ASSERT_EQ(Slice(n), n);
        int total = 0;
        for (int s = 1; s <= n; ++s) {
            EXPECT_NEAR(Info(s).thickness, 0.5431 / n, 1e-6);
            total += Info(s).atoms;
            for (const AtomRecord& atom : SliceAtoms(s)) {
                EXPECT_GE(atom.pos[2], 0.0f);
                EXPECT_LT(atom.pos[2], 1.0f);
            }
        }
        EXPECT_EQ(total, 8) << n;
    }
    // Four slices: the planes at 0, 1/4, 1/2, 3/4 each start a slice, at its bottom.
    Slice(4);
    for (int s = 1; s <= 4; ++s)
        for (const AtomRecord& atom : SliceAtoms(s))
            EXPECT_NEAR(atom.pos[2], 0.0f, 1e-5);
}

TEST_F(DovrinSlicing, SuggestionCountsAtomicPlanesWithinTheFinestThickness)
{
    struct Case {
        const char* file;
        float minimum;
        int count;
    } cases[] = { { "SrTiO3.cel", 0.02f, 2 }, { "Si.cel", 0.02f, 4 },
        { "Si.cel", 0.2f, 1 } }; // planes 0.136 nm apart form one run
    for (const Case& c : cases) {
        ASSERT_EQ(LoadCell(Data(c.file), DOVRIN_FILE_CEL), 0);
        int count = 1, err = -1;
        DOVRIN(TS_SUGGESTSLCEQUI)(&c.minimum, &count, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(count, c.count) << c.file << " " << c.minimum;
    }
}

TEST_F(DovrinSlicing, SliceQueriesCheckTheirArguments)
{
    ASSERT_EQ(Slice(0), 2);
    int slice = 3, unused = 0, atoms = 0, err = -1;
    float thickness = 1;
    DOVRIN(TS_GETSLCINFO)(&slice, &thickness, &unused, &unused, &atoms, &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);
    EXPECT_EQ(thickness, 0.0f);
    // The title fits the caller's 40 characters and is cut, with its end, to smaller buffers.
    for (int size : { 40, 8, 1 }) {
        std::vector<char> title(static_cast<size_t>(size), 'x');
        slice = 2;
        DOVRIN(TS_CREATESLCTITLE)(&slice, &size, title.data(), &err);
        EXPECT_EQ(err, 0);
        EXPECT_LT(std::strlen(title.data()), static_cast<size_t>(size));
    }
    int capacity = 1, count = -1, z[1];
    float t[3], p[3];
    slice = 2;
    DOVRIN(TS_GETSLICEATOMS)(&slice, &capacity, &count, z, t, p, &err);
    EXPECT_EQ(err, DOVRIN_ERR_CAPACITY);
    EXPECT_EQ(count, 1);
    // Slicing without a cell fails and leaves no slices.
    DOVRIN(TS_UNINIT)(&err);
    int n = 3, reverse = 0;
    DOVRIN(TS_SETSLICE_EQUIDIST)(&n, &reverse, &err);
    EXPECT_EQ(err, DOVRIN_ERR_NO_STRUCTURE);
    EXPECT_EQ(n, 0);
    DOVRIN(TS_GETSLCINFO)(&slice, &thickness, &unused, &unused, &atoms, &err);
    EXPECT_EQ(err, DOVRIN_ERR_NO_STRUCTURE);
}

} // namespace
