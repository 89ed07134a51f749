// Structure projection: repeats, depth order, atom sites, refusals.
#include "params/StructureParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const CV3D kAlongZ(0, 0, 1);
const CV3D kAlongX(1, 0, 0);

// A cubic cell with edge a in nm; the angles keep their starting values.
CStructureParams Cube(float a)
{
    CStructureParams s;
    s.m_fCellA = s.m_fCellB = s.m_fCellC = a;
    return s;
}

TEST(StructureProjection, CubeIntoTwoByTwoBox)
{
    CStructureParams s = Cube(0.4f);
    s.AddAtom(14, 0, 0.005f, 1, 0, 0, 0);
    // Two cells of 0.4 nm fit along each side of the 0.8 nm box and one in depth, so the single
    // atom of the cell appears 2 x 2 x 1 = 4 times.
    ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {0.8f, 0.8f, 0.4f}, {}), 1);
    const float repeatMax[3] = {2, 2, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.m_afRepeatMin[k], 0.0f) << k;
        EXPECT_EQ(s.m_afRepeatMax[k], repeatMax[k]) << k;
    }
    ASSERT_EQ(s.m_ProjAtoms.size(), 4u);
    // (k + 1e-6) * 0.4 nm over 0.8 nm: 0.0000005 and 0.5000005; depth 1e-6 * 0.4 / 0.4.
    std::vector<std::pair<float, float>> seen;
    for (const CAtom& p : s.m_ProjAtoms) {
        EXPECT_NEAR(p.m_fZ, 0.000001, 1e-8);
        EXPECT_EQ(p.m_nType, 0);
        // Picks the nearer of the two expected positions, then the checks below measure the
        // distance to it.
        const float u = p.m_fX < 0.25f ? 0.0000005f : 0.5000005f;
        const float v = p.m_fY < 0.25f ? 0.0000005f : 0.5000005f;
        EXPECT_NEAR(p.m_fX, u, 1e-7);
        EXPECT_NEAR(p.m_fY, v, 1e-7);
        seen.emplace_back(u, v);
    }
    // std::unique finds only neighbouring duplicates, hence the sort. Four different pairs made of
    // two values per axis mean that each corner of the 2 x 2 pattern occurs once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(s.m_Sites.size(), 4u);
    EXPECT_EQ(s.m_bProjectionValid, 1);
    EXPECT_EQ(s.m_bProjectionDone, 1);
}

// Both atoms stand for the same place, one cell apart. The near edge of the box is inside and the
// far edge outside, so only the atom at x = 0 is kept. If both edges counted, an edge atom would
// appear twice in a box of one cell.
TEST(StructureProjection, CellEdgeBelongsToTheNextCell)
{
    CStructureParams s = Cube(0.4f);
    s.AddAtom(14, 0, 0, 1, 1.0f, 0.5f, 0.5f);
    s.AddAtom(8, 0, 0, 1, 0.0f, 0.5f, 0.5f);
    ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {0.4f, 0.4f, 0.4f}, {}), 1);
    ASSERT_EQ(s.m_ProjAtoms.size(), 1u);
    EXPECT_EQ(s.m_AtomTypes[static_cast<size_t>(s.m_ProjAtoms[0].m_nType)].m_nZ, 8);
}

TEST(StructureProjection, SortsByDepthLaterFirstWhenEqual)
{
    CStructureParams s = Cube(1.0f);
    s.AddAtom(1, 0, 0, 1, 0.1f, 0.1f, 0.5f);
    s.AddAtom(2, 0, 0, 1, 0.2f, 0.2f, 0.1f);
    s.AddAtom(3, 0, 0, 1, 0.3f, 0.3f, 0.5f);
    s.AddAtom(4, 0, 0, 1, 0.4f, 0.4f, 0.3f);
    ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {1, 1, 1}, {}), 1);
    ASSERT_EQ(s.m_ProjAtoms.size(), 4u);
    // Depths 0.1 and 0.3 put Z 2 and Z 4 first. Z 1 and Z 3 share depth 0.5, and of these the one
    // added later comes first.
    const int order[] = {2, 4, 3, 1};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(s.m_AtomTypes[static_cast<size_t>(s.m_ProjAtoms[k].m_nType)].m_nZ, order[k]) << k;
}

TEST(StructureProjection, ProjectsAlongOtherAxes)
{
    // Along -y with x horizontal the vertical axis is (-y) x x = z; the box starts at y = 1 nm.
    CStructureParams s = Cube(1.0f);
    s.AddAtom(6, 0, 0, 1, 0.25f, 0.5f, 0.75f);
    ASSERT_EQ(s.PrepareProjection({0, -1, 0}, kAlongX, {1, 1, 1}, {0, 1, 0}), 1);
    ASSERT_EQ(s.m_ProjAtoms.size(), 1u);
    EXPECT_NEAR(s.m_ProjAtoms[0].m_fX, 0.25, 1e-5);
    EXPECT_NEAR(s.m_ProjAtoms[0].m_fY, 0.75, 1e-5);
    // Going from the start at y = 1 nm down to the atom at y = 0.5 nm covers half of the box depth
    // of 1 nm.
    EXPECT_NEAR(s.m_ProjAtoms[0].m_fZ, 0.5, 1e-5);
}

// Two atoms with occupancies q1 and q2, the number of sites they shall form and the occupancy of
// the first site in the list.
struct SiteCase {
    const char* name;
    float q1, q2;
    float distance; // nm between the two atoms along x
    size_t sites;
    float firstOccupancy;
};

class AtomSites : public ::testing::TestWithParam<SiteCase> {};

// The depths 0.2 and 0.4 - 0.2 are equal, so the later Fe comes first among the projected atoms.
// When the atoms do not share, the first site is therefore that of Fe and shows q2. When they
// share, it shows the sum.
TEST_P(AtomSites, GroupByDistanceAndOccupancy)
{
    const SiteCase& c = GetParam();
    CStructureParams s = Cube(1.0f);
    s.AddAtom(8, 0, 0, c.q1, 0.5f, 0.5f, 0.2f);
    s.AddAtom(26, 0, 0, c.q2, 0.5f + c.distance, 0.5f, 0.4f - 0.2f);
    ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {1, 1, 1}, {}), 1);
    ASSERT_EQ(s.m_ProjAtoms.size(), 2u);
    ASSERT_EQ(s.m_Sites.size(), c.sites);
    EXPECT_FLOAT_EQ(s.m_Sites[0].m_fOccupancy, c.firstOccupancy);
    if (c.sites == 1) {
        // Heavier atom first; the site sits at the mean position.
        const CAtomSite& site = s.m_Sites[0];
        ASSERT_EQ(site.m_Atoms.size(), 2u);
        // Two steps of indexing: a site holds indices into m_ProjAtoms, and a projected atom holds
        // an index into m_AtomTypes.
        EXPECT_EQ(s.m_AtomTypes[static_cast<size_t>(s.m_ProjAtoms[static_cast<size_t>(site.m_Atoms[0])].m_nType)].m_nZ, 26);
        EXPECT_NEAR(site.m_fX, 0.5 + c.distance / 2, 1e-5);
    }
}

// A sum of exactly 1 is still allowed, while 0.6 + 0.5 = 1.1 makes a second site even though the
// atoms are close. Distances of 0.01 and 0.03 nm lie on either side of the grouping limit.
INSTANTIATE_TEST_SUITE_P(Cases, AtomSites,
                         ::testing::Values(SiteCase{"halves_share", 0.5f, 0.5f, 0.01f, 1, 1.0f},
                                           SiteCase{"over_one", 0.6f, 0.5f, 0.01f, 2, 0.5f},
                                           SiteCase{"too_far", 0.5f, 0.5f, 0.03f, 2, 0.5f},
                                           SiteCase{"full_starts_new", 1.0f, 0.5f, 0.0f, 2, 0.5f},
                                           SiteCase{"quarters", 0.25f, 0.25f, 0.0f, 1, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StructureProjection, ReusesUnchangedProjectionAndRebuildsAfterAddAtom)
{
    CStructureParams s = Cube(0.4f);
    s.AddAtom(14, 0, 0, 1, 0, 0, 0);
    ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {0.8f, 0.8f, 0.4f}, {}), 1);
    s.m_ProjAtoms[0].m_fX = 42.0f; // a marker a rebuild would remove
    // The vectors are longer than before but point the same way, so the request counts as
    // unchanged and the marker survives.
    EXPECT_EQ(s.PrepareProjection({0, 0, 2}, {3, 0, 0}, {0.8f, 0.8f, 0.4f}, {}), 1);
    EXPECT_EQ(s.m_ProjAtoms[0].m_fX, 42.0f);
    s.AddAtom(8, 0, 0, 1, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {0.8f, 0.8f, 0.4f}, {}), 1);
    // AddAtom made the old projection invalid. Two atoms in four cells give 8 entries, and none of
    // them may still hold the marker.
    EXPECT_EQ(s.m_ProjAtoms.size(), 8u);
    for (const CAtom& p : s.m_ProjAtoms)
        EXPECT_LT(p.m_fX, 1.0f);
}

TEST(StructureProjection, RefusesAndKeepsLists)
{
    const struct {
        const char* name;
        CV3D dir, horizontal, box;
        float cellA;
    } cases[] = {
        {"parallel", kAlongZ, {0, 0, 5}, {1, 1, 1}, 0.4f},
        {"antiparallel", kAlongZ, {0, 0, -1}, {1, 1, 1}, 0.4f},
        {"zero_direction", {}, kAlongX, {1, 1, 1}, 0.4f},
        {"zero_horizontal", kAlongZ, {}, {1, 1, 1}, 0.4f},
        {"zero_cell_length", kAlongZ, kAlongX, {1, 1, 1}, 0.0f},
        {"zero_box", kAlongZ, kAlongX, {1, 0, 1}, 0.4f},
        {"huge_box", kAlongZ, kAlongX, {1e6f, 1e6f, 1}, 0.4f},
    };
    for (const auto& c : cases) {
        CStructureParams s = Cube(0.4f);
        s.AddAtom(14, 0, 0, 1, 0, 0, 0);
        ASSERT_EQ(s.PrepareProjection(kAlongZ, kAlongX, {0.8f, 0.8f, 0.4f}, {}), 1);
        s.m_fCellA = c.cellA;
        // Marks the first projection as out of date, so the call has to judge the new input
        // instead of returning the stored result.
        s.m_bProjectionValid = 0;
        EXPECT_EQ(s.PrepareProjection(c.dir, c.horizontal, c.box, {}), 0) << c.name;
        EXPECT_EQ(s.m_ProjAtoms.size(), 4u) << c.name;
        EXPECT_EQ(s.m_Sites.size(), 4u) << c.name;
        EXPECT_EQ(s.m_bProjectionValid, 0) << c.name;
    }
}

// Two atoms projected onto one column, ready for site operations.
class SiteOperations : public ::testing::Test {
protected:
    // Gives three atom types. In depth order the Fe of occupancy 0.25 is projected atom 0 and
    // forms site 0; the Fe and O halves are atoms 1 and 2 and form site 1.
    void SetUp() override
    {
        m_s = Cube(1.0f);
        m_s.AddAtom(8, -2, 0, 0.5f, 0.5f, 0.5f, 0.2f);
        m_s.AddAtom(26, 2, 0, 0.5f, 0.5f, 0.5f, 0.2f);
        m_s.AddAtom(26, 2.0005f, 0.001f, 0.25f, 0.1f, 0.1f, 0.1f);
        ASSERT_EQ(m_s.PrepareProjection(kAlongZ, kAlongX, {1, 1, 1}, {}), 1);
    }
    CStructureParams m_s;
};

TEST_F(SiteOperations, AddToSiteCodes)
{
    CAtomSite site;
    EXPECT_EQ(m_s.AddToSite(nullptr, 0), -1);
    EXPECT_EQ(m_s.AddToSite(&site, -1), -2);
    EXPECT_EQ(m_s.AddToSite(&site, 3), -2);
    // The refused calls left the site as it was.
    EXPECT_TRUE(site.m_Atoms.empty());
    // Projected atoms by depth: 0 the Fe of 0.25 at (0.1, 0.1), then at equal depth the later Fe, then the O.
    EXPECT_EQ(m_s.AddToSite(&site, 2), 1);
    EXPECT_FLOAT_EQ(site.m_fOccupancy, 0.5f);
    // The occupancy would still fit, 0.5 + 0.25 = 0.75, so this code is for the distance of 0.57
    // nm between (0.1, 0.1) and (0.5, 0.5).
    EXPECT_EQ(m_s.AddToSite(&site, 0), -3);
    EXPECT_EQ(m_s.AddToSite(&site, 1), 1);
    EXPECT_EQ(m_s.AddToSite(&site, 1), -4);
    // Atom 2 was added first, yet atom 1 leads the list: the heavier Fe is placed before the O.
    EXPECT_EQ(site.m_Atoms, (std::vector<int>{1, 2}));
    EXPECT_FLOAT_EQ(site.m_fOccupancy, 1.0f);

    CStructureParams empty = Cube(1.0f);
    // Without a projection there are no projected atoms, so even index 0 is out of range.
    EXPECT_EQ(empty.AddToSite(&site, 0), -2);
}

TEST_F(SiteOperations, SiteAtomTypesAppendAndMerge)
{
    ASSERT_EQ(m_s.m_Sites.size(), 2u);
    // The list starts with an entry of the caller's own, to show that the call adds to what is
    // there.
    std::vector<CAtomType> list(1);
    list[0].m_nZ = 26;
    list[0].m_fCharge = 2.0f;
    list[0].m_fOccupancy = 0.1f;
    m_s.GetSiteAtomTypes(1, list); // the Fe/O column
    ASSERT_EQ(list.size(), 2u);
    // The column's Fe has the same element and charge as the caller's entry, so the occupancies
    // add up: 0.1 + 0.5 = 0.6. The O finds no partner and is appended.
    EXPECT_FLOAT_EQ(list[0].m_fOccupancy, 0.6f);
    EXPECT_EQ(list[1].m_nZ, 8);
    m_s.GetSiteAtomTypes(0, list); // Fe of charge 2.0005 merges with Fe2+
    ASSERT_EQ(list.size(), 2u);
    // 0.6 + 0.25 = 0.85. The two Fe types differ in biso by 0.001, which keeps them apart in
    // AddAtom but not in this merge.
    EXPECT_FLOAT_EQ(list[0].m_fOccupancy, 0.85f);
    // A site index outside the list changes nothing.
    m_s.GetSiteAtomTypes(2, list);
    m_s.GetSiteAtomTypes(-1, list);
    EXPECT_EQ(list.size(), 2u);
}

} // namespace
