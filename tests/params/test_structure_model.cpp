// Structure model: atom-type reuse, labels, composition, cell basis, vectors and copies.
#include "params/AlphaBlendTable.h"
#include "params/StructureParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct TypeReuseCase {
    const char* name;
    int z;
    float charge, biso, occupancy;
    bool reused;
};

class AtomTypeReuse : public ::testing::TestWithParam<TypeReuseCase> {};

// The first atom creates type 0. A case departs from it in at most one property, so a failing case
// names the tolerance that moved. The positions differ as well, which shows that position has no
// part in the match. The atom list grows to 2 in either case; only the type list and the second
// atom's type index depend on the outcome.
TEST_P(AtomTypeReuse, FollowsTolerances)
{
    const TypeReuseCase& c = GetParam();
    CStructureParams s;
    ASSERT_EQ(s.AddAtom(26, 2.0f, 0.005f, 0.5f, 0, 0, 0), 1);
    ASSERT_EQ(s.AddAtom(c.z, c.charge, c.biso, c.occupancy, 0.1f, 0.2f, 0.3f), 1);
    EXPECT_EQ(s.m_Atoms.size(), 2u);
    EXPECT_EQ(s.m_AtomTypes.size(), c.reused ? 1u : 2u);
    EXPECT_EQ(s.m_Atoms[1].m_nType, c.reused ? 0 : 1);
}

// The within and beyond cases enclose each tolerance from both sides. A biso difference of
// 0.000004 is accepted and 0.00002 is not; for the charge these are 0.0004 and 0.002, for the
// occupancy 0.0005 and 0.002. The atomic number has to match exactly.
INSTANTIATE_TEST_SUITE_P(Cases, AtomTypeReuse,
                         ::testing::Values(TypeReuseCase{"same", 26, 2.0f, 0.005f, 0.5f, true},
                                           TypeReuseCase{"biso_within", 26, 2.0f, 0.005004f, 0.5f, true},
                                           TypeReuseCase{"biso_beyond", 26, 2.0f, 0.00502f, 0.5f, false},
                                           TypeReuseCase{"charge_within", 26, 2.0004f, 0.005f, 0.5f, true},
                                           TypeReuseCase{"charge_beyond", 26, 2.002f, 0.005f, 0.5f, false},
                                           TypeReuseCase{"occupancy_within", 26, 2.0f, 0.005f, 0.5005f, true},
                                           TypeReuseCase{"occupancy_beyond", 26, 2.0f, 0.005f, 0.502f, false},
                                           TypeReuseCase{"other_element", 27, 2.0f, 0.005f, 0.5f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StructureModel, CountsAtomsPerType)
{
    CStructureParams s;
    s.AddAtom(8, 0, 0.005f, 1, 0, 0, 0);
    s.AddAtom(8, 0, 0.005f, 1, 0.5f, 0, 0);
    // 0.000004 away from the first biso, so this atom joins type 0. The next one is 0.00002 away
    // and opens type 1, which gives the counts 3 and 1.
    s.AddAtom(8, 0, 0.005004f, 1, 0, 0.5f, 0);
    s.AddAtom(8, 0, 0.00502f, 1, 0, 0, 0.5f);
    ASSERT_EQ(s.m_AtomTypes.size(), 2u);
    EXPECT_EQ(s.CountAtomsOfType(0), 3);
    EXPECT_EQ(s.CountAtomsOfType(1), 1);
    // A type index past the end or below zero counts no atoms instead of reading outside the list.
    EXPECT_EQ(s.CountAtomsOfType(2), 0);
    EXPECT_EQ(s.CountAtomsOfType(-1), 0);
    EXPECT_EQ(s.GetMaxAtomsOfType(), 3u);
    EXPECT_EQ(CStructureParams().GetMaxAtomsOfType(), 0u);
}

TEST(StructureModel, RefusesAtomicNumbersOutsideTheTable)
{
    CStructureParams s;
    // The flag is set by hand, without a projection, so that a refused atom can be seen to leave
    // it alone.
    s.m_bProjectionValid = 1;
    EXPECT_EQ(s.AddAtom(-1, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(s.AddAtom(129, 0, 0, 1, 0, 0, 0), 0);
    EXPECT_TRUE(s.m_Atoms.empty());
    EXPECT_TRUE(s.m_AtomTypes.empty());
    EXPECT_EQ(s.m_bProjectionValid, 1);
    // 0 and 128 are the two ends of the accepted range, just inside the refused -1 and 129.
    EXPECT_EQ(s.AddAtom(0, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(s.AddAtom(128, 0, 0, 1, 0, 0, 0), 1);
    EXPECT_EQ(s.m_Atoms.size(), 2u);
    // An accepted atom makes an earlier projection out of date, so AddAtom resets the flag.
    EXPECT_EQ(s.m_bProjectionValid, 0);
}

struct LabelCase {
    int z;
    float charge;
    const char* label;
};

// The charge follows the symbol with its sign last, and whole numbers lose their decimals. A
// charge of 0.05 is left out while 0.1 is written. 1.25 lies exactly between 1.2 and 1.3 and is
// expected as 1.2, as rounding a tie to the even digit gives. A number beyond the table, such as
// 200, falls back to "Z200".
TEST(AtomTypeLabel, ElementAndCharge)
{
    const LabelCase cases[] = {
        {26, 3.0f, "Fe3+"},  {8, -2.0f, "O2-"},  {6, 0.05f, "C"},     {0, 0.0f, "Void"},  {26, 2.5f, "Fe2.5+"},
        {1, 1.25f, "H1.2+"}, {17, -1.0f, "Cl1-"}, {38, 12.0f, "Sr12+"}, {112, 0.0f, "Cn"}, {113, 0.0f, "Uut"},
        {118, 0.0f, "Uuo"},  {119, 0.0f, "Uun"}, {128, 0.0f, "Udo"},   {79, 0.1f, "Au0.1+"}, {200, 0.0f, "Z200"},
    };
    for (const LabelCase& c : cases) {
        CAtomType t;
        t.m_nZ = c.z;
        t.m_fCharge = c.charge;
        EXPECT_EQ(t.GetLabel(), c.label) << "Z " << c.z << " charge " << c.charge;
    }
}

TEST(AtomTypeLabel, OccupancyIsTrimmed)
{
    const struct {
        float occupancy;
        const char* label;
    } cases[] = {{1.0f, "O_1"},       {0.5f, "O_0.5"},   {0.125f, "O_0.12"}, {1500.0f, "O_1500"},
                 {12.5f, "O_12.5"},   {0.0f, "O_0"},     {100.0f, "O_100"},  {999.4f, "O_999"},
                 {1000.4f, "O_1000"}, {2.5e9f, "O_2500000000"}};
    for (const auto& c : cases) {
        CAtomType t;
        t.m_nZ = 8;
        t.m_fOccupancy = c.occupancy;
        EXPECT_EQ(t.GetLabelWithOccupancy(), c.label) << c.occupancy;
    }
}

TEST(StructureModel, CompositionString)
{
    CStructureParams empty;
    EXPECT_EQ(empty.GetCompositionString(), "vacuum");

    // The atoms are added as O, Ti, O, Sr, O, but the string runs from the heaviest element to the
    // lightest and sums the occupancy of each: three O atoms of 1 give O_3.
    CStructureParams srtio3;
    srtio3.AddAtom(8, 0, 0.005f, 1, 0.5f, 0.5f, 0);
    srtio3.AddAtom(22, 0, 0.004f, 1, 0.5f, 0.5f, 0.5f);
    srtio3.AddAtom(8, 0, 0.005f, 1, 0.5f, 0, 0.5f);
    srtio3.AddAtom(38, 0, 0.006f, 1, 0, 0, 0);
    srtio3.AddAtom(8, 0, 0.005f, 1, 0, 0.5f, 0.5f);
    EXPECT_EQ(srtio3.GetCompositionString(), "Sr_1 Ti_1 O_3");

    // The label comes from the first type of an element, the occupancy from all its atoms.
    CStructureParams feo;
    feo.AddAtom(26, 2.0f, 0.005f, 0.5f, 0, 0, 0);
    feo.AddAtom(8, 0, 0.005f, 1, 0.5f, 0, 0);
    feo.AddAtom(26, 3.0f, 0.005f, 0.5f, 0, 0.5f, 0);
    EXPECT_EQ(feo.GetCompositionString(), "Fe2+_1 O_1");

    CStructureParams typesOnly;
    typesOnly.AddAtom(8, 0, 0, 1, 0, 0, 0);
    // Emptying only the atom list leaves the oxygen type behind. The occupancy comes from atoms,
    // so a type without atoms adds nothing to the string.
    typesOnly.m_Atoms.clear();
    EXPECT_EQ(typesOnly.GetCompositionString(), "vacuum");
}

// Columns of the row-by-row basis.
CV3D Column(const float (&m)[9], int k)
{
    // Takes entry k of each of the three rows. With k = 1 these are m[1], m[4] and m[7], the
    // components of cell vector b.
    return {m[k], m[3 + k], m[6 + k]};
}

TEST(CellBasis, OrthogonalAndHexagonal)
{
    CStructureParams s;
    s.m_fCellA = 1;
    s.m_fCellB = 2;
    s.m_fCellC = 3;
    float m[9] = {};
    // No angle has been set yet; the diagonal result relies on a new structure starting with three
    // right angles.
    ASSERT_EQ(s.GetCellBasis(m), 1);
    const float diagonal[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(m[k], diagonal[k], 1e-6) << k;

    // With b = 2 at 120 degrees to a, its column becomes 2 cos 120 = -1, 2 sin 120 = 1.732 and 0.
    // The c vector has to stay on the z axis.
    s.m_fGamma = 120;
    ASSERT_EQ(s.GetCellBasis(m), 1);
    EXPECT_NEAR(m[1], -1.0, 1e-6);
    EXPECT_NEAR(m[4], std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(m[7], 0.0, 1e-6);
    EXPECT_NEAR(m[8], 3.0, 1e-5);
}

// Lengths and dot products are compared rather than single entries, so the test holds for any
// orientation of the cell. Alpha is the angle between b and c, beta between a and c, gamma between
// a and b; swapping two of them fails here because all three differ.
TEST(CellBasis, TriclinicVectorsKeepLengthsAndAngles)
{
    CStructureParams s;
    s.m_fCellA = 0.5f;
    s.m_fCellB = 0.7f;
    s.m_fCellC = 0.9f;
    s.m_fAlpha = 80;
    s.m_fBeta = 95;
    s.m_fGamma = 105;
    float m[9] = {};
    ASSERT_EQ(s.GetCellBasis(m), 1);
    const CV3D a = Column(m, 0), b = Column(m, 1), c = Column(m, 2);
    EXPECT_NEAR(a.Length(), 0.5, 1e-6);
    EXPECT_NEAR(b.Length(), 0.7, 1e-6);
    EXPECT_NEAR(c.Length(), 0.9, 1e-6);
    const double deg = std::acos(-1.0) / 180.0;
    EXPECT_NEAR(b.Dot(c) / (0.7 * 0.9), std::cos(80 * deg), 1e-5);
    EXPECT_NEAR(a.Dot(c) / (0.5 * 0.9), std::cos(95 * deg), 1e-5);
    EXPECT_NEAR(a.Dot(b) / (0.5 * 0.7), std::cos(105 * deg), 1e-5);
    // The mirrored cell has the same lengths and angles, so the sign of the z component of c is
    // checked on its own.
    EXPECT_GT(m[8], 0.0f);
}

// Besides zero, negative and NaN lengths, the list holds angles that cannot meet in a cell. Three
// angles of 120 add up to 360 and make the vectors lie in one plane. With 30, 30, 90 and 60, 60,
// 150 two angles together are smaller than the third, so the vectors cannot close.
TEST(CellBasis, RefusesCellsThatDoNotExist)
{
    const struct {
        float a, b, c, alpha, beta, gamma;
    } cases[] = {
        {0, 1, 1, 90, 90, 90},     {1, -1, 1, 90, 90, 90},   {1, 1, NAN, 90, 90, 90}, {1, 1, 1, 90, 90, 0},
        {1, 1, 1, 90, 90, 180},    {1, 1, 1, 120, 120, 120}, {1, 1, 1, 30, 30, 90},   {1, 1, 1, 90, 200, 90},
        {1, 1, 1, 60, 60, 150},
    };
    for (const auto& c : cases) {
        CStructureParams s;
        s.m_fCellA = c.a;
        s.m_fCellB = c.b;
        s.m_fCellC = c.c;
        s.m_fAlpha = c.alpha;
        s.m_fBeta = c.beta;
        s.m_fGamma = c.gamma;
        // The sevens show that a refused cell writes nothing to the caller's array.
        float m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(s.GetCellBasis(m), 0) << c.a << " " << c.b << " " << c.c << " " << c.alpha << " " << c.beta
                                        << " " << c.gamma;
        for (float v : m)
            EXPECT_EQ(v, 7.0f);
    }
}

TEST(V3D, ParallelEqualAndNormalized)
{
    // Parallel means the same direction: opposite vectors do not count, and the zero vector is
    // parallel to nothing.
    EXPECT_EQ(CV3D::IsParallel({1, 0, 0}, {2, 0, 0}), 1);
    EXPECT_EQ(CV3D::IsParallel({1, 0, 0}, {-1, 0, 0}), 0);
    EXPECT_EQ(CV3D::IsParallel({1, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(CV3D::IsParallel({0, 0, 0}, {1, 0, 0}), 0);
    // Starts away from zero, so a call that left the output untouched would be noticed. The zero
    // vector has to come back as zero, not as the NaN of a division by its length.
    CV3D out(5, 5, 5);
    EXPECT_EQ(CV3D::IsEqual(CV3D::Normalized(CV3D(), out), CV3D()), 1);
    CV3D::Normalized({3, 0, 4}, out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    EXPECT_EQ(CV3D::IsEqual({1, 2, 3}, {1, 2, 3}), 1);
    // The third components differ by about 5e-7, two steps of a float near 3, and already count as
    // unequal.
    EXPECT_EQ(CV3D::IsEqual({1, 2, 3}, {1, 2, 3.0000005f}), 0);
}

// A structure with atoms, a projection, an image and a blend table, and a target with its own basis.
class StructureCopy : public ::testing::Test {
protected:
    // Fe and O have the same place in projection and half occupancy each, so they share a site,
    // while Sr gets its own. The projection comes after the last AddAtom, which would invalidate
    // it. Each pixel gets another value, so a copy with shifted or repeated pixels is found.
    void SetUp() override
    {
        m_source.m_fCellA = m_source.m_fCellB = m_source.m_fCellC = 0.4f;
        m_source.m_fGamma = 100;
        // Makes the source basis differ from the identity; otherwise the tests could not tell
        // whether a copy took it over.
        m_source.m_afBasis[1] = 0.25f;
        m_source.AddAtom(26, 2, 0.005f, 0.5f, 0.2f, 0.2f, 0);
        m_source.AddAtom(8, 0, 0.005f, 0.5f, 0.2f, 0.2f, 0);
        m_source.AddAtom(38, 0, 0.005f, 1, 0.7f, 0.6f, 0.5f);
        ASSERT_EQ(m_source.PrepareProjection({0, 0, 1}, {1, 0, 0}, {0.4f, 0.4f, 0.4f}, {}), 1);
        ASSERT_EQ(m_source.AllocateBitmap(3, 2), 1);
        for (int k = 0; k < 6; ++k)
            m_source.m_pImage[k] = 0x01020300u + static_cast<uint32_t>(k);
        m_source.m_bImageValid = 1;
    }

    // Compares everything but the basis and the blend table, whose treatment differs between
    // construction and assignment. The sizes are asserted before the elements are indexed. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void ExpectSameContent(const CStructureParams& copy) const
    {
        EXPECT_EQ(copy.m_fCellA, m_source.m_fCellA);
        EXPECT_EQ(copy.m_fGamma, m_source.m_fGamma);
        ASSERT_EQ(copy.m_Atoms.size(), m_source.m_Atoms.size());
        ASSERT_EQ(copy.m_AtomTypes.size(), m_source.m_AtomTypes.size());
        ASSERT_EQ(copy.m_ProjAtoms.size(), m_source.m_ProjAtoms.size());
        ASSERT_EQ(copy.m_Sites.size(), m_source.m_Sites.size());
        for (size_t s = 0; s < copy.m_Sites.size(); ++s) {
            EXPECT_EQ(copy.m_Sites[s].m_Atoms, m_source.m_Sites[s].m_Atoms);
            EXPECT_EQ(copy.m_Sites[s].m_fOccupancy, m_source.m_Sites[s].m_fOccupancy);
        }
        EXPECT_EQ(copy.m_bProjectionValid, 1);
        EXPECT_EQ(copy.m_bProjectionDone, 1);
        EXPECT_EQ(CV3D::IsEqual(copy.m_vProjBox, m_source.m_vProjBox), 1);
        ASSERT_EQ(copy.m_nImageWidth, 3);
        ASSERT_EQ(copy.m_nImageHeight, 2);
        // The pixels must be equal but stored in a buffer of the copy's own.
        ASSERT_NE(copy.m_pImage.get(), m_source.m_pImage.get());
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(copy.m_pImage[k], m_source.m_pImage[k]);
        EXPECT_EQ(copy.m_bImageValid, 1);
    }

    CStructureParams m_source;
};

TEST_F(StructureCopy, CopyConstructorTakesIdentityBasis)
{
    CAlphaBlendTable table;
    m_source.m_pAlphaBlend = &table;
    const CStructureParams copy(m_source);
    ExpectSameContent(copy);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(copy.m_afBasis[k], identity[k]);
    EXPECT_EQ(copy.m_pAlphaBlend, &table);
    // The source does not own this table, so the copy takes the same pointer and must not claim to
    // own it.
    EXPECT_EQ(copy.m_bOwnAlphaBlend, 0);
    // m_source belongs to the fixture and outlives the local table, so it has to let go of the
    // table before the test ends.
    m_source.ReleaseAlphaBlendTable();
}

TEST_F(StructureCopy, AssignmentKeepsTargetBasisAndDuplicatesOwnedTable)
{
    m_source.m_pAlphaBlend = new CAlphaBlendTable();
    m_source.m_bOwnAlphaBlend = 1;
    CStructureParams target;
    target.m_afBasis[4] = 9.0f;
    // This hydrogen atom has to disappear: the sizes compared later fit only if assignment
    // replaces the lists instead of adding to them.
    target.AddAtom(1, 0, 0, 1, 0, 0, 0);
    target = m_source;
    ExpectSameContent(target);
    EXPECT_EQ(target.m_afBasis[4], 9.0f);
    EXPECT_EQ(target.m_afBasis[1], 0.0f);
    ASSERT_NE(target.m_pAlphaBlend, nullptr);
    // Both structures own a table afterwards. With one shared pointer it would be deleted twice.
    EXPECT_NE(target.m_pAlphaBlend, m_source.m_pAlphaBlend);
    EXPECT_EQ(target.m_bOwnAlphaBlend, 1);
    EXPECT_EQ((*target.m_pAlphaBlend)[128][255], 128);
}

TEST_F(StructureCopy, ClearKeepsCellAndBasis)
{
    m_source.Clear();
    EXPECT_TRUE(m_source.m_Atoms.empty());
    EXPECT_TRUE(m_source.m_AtomTypes.empty());
    EXPECT_TRUE(m_source.m_ProjAtoms.empty());
    EXPECT_TRUE(m_source.m_Sites.empty());
    EXPECT_EQ(m_source.m_pImage, nullptr);
    EXPECT_EQ(m_source.m_nImageWidth, 0);
    EXPECT_EQ(m_source.m_bProjectionValid, 0);
    EXPECT_EQ(m_source.m_bProjectionDone, 0);
    EXPECT_EQ(m_source.m_bImageValid, 0);
    // Clearing removes the content, and the cell and basis set before stay for the atoms added
    // next.
    EXPECT_EQ(m_source.m_fCellA, 0.4f);
    EXPECT_EQ(m_source.m_fGamma, 100.0f);
    EXPECT_EQ(m_source.m_afBasis[1], 0.25f);
}

} // namespace
