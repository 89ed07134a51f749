/*
 * Checks the atom list kept in CStructureParams. Atoms refer to entries in m_AtomTypes by index,
 * and AddAtom either finds a matching type or appends one, so the order of insertion decides the
 * indices. Counting works from those indices, and Clear and the copy operations have to keep both
 * lists consistent while treating the cell and the basis differently.
 */
#include "params/LogFile.h"
#include "params/StructureParams.h"

#include <gtest/gtest.h>

TEST(SliceStructure, AddAtomReusesEqualTypes)
{
    struct Case {
        const char* what;
        int Z;
        float charge, Biso, occupancy;
        size_t typesAfter;
    };
    // Each case is added after (Z 8, charge 0, Biso 0.005, occupancy 1) and (Z 26, charge 2, Biso 0.005, occ. 1).
    const Case cases[] = {
        {"same oxygen", 8, 0, 0.005f, 1, 2},
        {"Biso within 1e-5", 8, 0, 0.005004f, 1, 2},
        {"Biso beyond 1e-5", 8, 0, 0.00502f, 1, 3},
        {"charge within 0.001", 26, 2.0004f, 0.005f, 1, 2},
        {"charge beyond 0.001", 26, 2.002f, 0.005f, 1, 3},
        {"occupancy beyond 0.001", 8, 0, 0.005f, 0.998f, 3},
        {"other element", 7, 0, 0.005f, 1, 3},
    };
    for (const Case& c : cases) {
        CStructureParams s;
        s.AddAtom(8, 0, 0.005f, 1, 0, 0, 0);
        s.AddAtom(26, 2.0f, 0.005f, 1, 0.5f, 0.5f, 0.5f);
        // Both flags are raised first so that the checks below can show AddAtom lowering them,
        // also when no new type is needed: a projection or image made before no longer fits the
        // atoms.
        s.m_bProjectionValid = 1;
        s.m_bImageValid = 1;
        s.AddAtom(c.Z, c.charge, c.Biso, c.occupancy, 0.25f, 0.5f, 0.75f);
        EXPECT_EQ(s.m_AtomTypes.size(), c.typesAfter) << c.what;
        ASSERT_EQ(s.m_Atoms.size(), 3u);
        const CAtom& last = s.m_Atoms.back();
        // Looking the type up through the atom's own index works for shared and new types alike: 0
        // for the oxygen, 1 for the second type, 2 for an appended one.
        EXPECT_EQ(s.m_AtomTypes[static_cast<size_t>(last.m_nType)].m_nZ, c.Z) << c.what;
        EXPECT_EQ(last.m_fX, 0.25f);
        EXPECT_EQ(last.m_fY, 0.5f);
        EXPECT_EQ(last.m_fZ, 0.75f);
        EXPECT_EQ(s.m_bProjectionValid, 0);
        EXPECT_EQ(s.m_bImageValid, 0);
    }
}

TEST(SliceStructure, CountsOfAtomsPerType)
{
    CStructureParams s;
    EXPECT_EQ(s.GetMaxAtomsOfType(), 0u);
    // Types are numbered in order of first appearance, so 38 becomes type 0, 22 type 1 and 8 type
    // 2, with one, two and four atoms.
    const int Z[] = {38, 22, 8, 8, 8, 22, 8};
    for (int z : Z)
        s.AddAtom(z, 0, 0.005f, 1, 0, 0, 0);
    ASSERT_EQ(s.m_AtomTypes.size(), 3u);
    EXPECT_EQ(s.CountAtomsOfType(0), 1);
    EXPECT_EQ(s.CountAtomsOfType(1), 2);
    EXPECT_EQ(s.CountAtomsOfType(2), 4);
    // Indices past the end or below zero give a count of 0 rather than an error.
    EXPECT_EQ(s.CountAtomsOfType(3), 0);
    EXPECT_EQ(s.CountAtomsOfType(-1), 0);
    EXPECT_EQ(s.GetMaxAtomsOfType(), 4u);
    // An atom pointing outside the type list is not counted.
    s.m_Atoms.back().m_nType = 17;
    EXPECT_EQ(s.CountAtomsOfType(2), 3);
}

TEST(SliceStructure, ClearKeepsTheCell)
{
    CStructureParams s;
    s.m_fCellA = 0.3905f;
    s.m_fGamma = 120.0f;
    s.AddAtom(38, 0, 0, 1, 0, 0, 0);
    s.m_bProjectionDone = 1;
    // Clear empties both lists together, since an atom without its type list would hold a dangling
    // index. The cell lengths and angles stay, including the default 90 degrees of m_fAlpha.
    s.Clear();
    EXPECT_TRUE(s.m_Atoms.empty());
    EXPECT_TRUE(s.m_AtomTypes.empty());
    EXPECT_EQ(s.m_bProjectionDone, 0);
    EXPECT_EQ(s.m_fCellA, 0.3905f);
    EXPECT_EQ(s.m_fGamma, 120.0f);
    EXPECT_EQ(s.m_fAlpha, 90.0f);
}

TEST(SliceStructure, CopiesTakeAtomsButNotTheBasis)
{
    CLogFile logFile;
    CLogFile* log = &logFile;
    CStructureParams source;
    source.m_pLog = log;
    source.m_fCellA = 1;
    source.m_fCellB = 2;
    source.m_fCellC = 3;
    source.m_fBeta = 100;
    // A value off the default makes it visible that the basis is left out of both kinds of copy.
    source.m_afBasis[1] = 5;
    source.AddAtom(8, -2, 0.006f, 1, 0.1f, 0.2f, 0.3f);
    source.AddAtom(22, 4, 0.004f, 1, 0.5f, 0.5f, 0.5f);

    auto check = [&](const CStructureParams& c) {
        EXPECT_EQ(c.m_pLog, log);
        EXPECT_EQ(c.m_fCellB, 2);
        EXPECT_EQ(c.m_fBeta, 100);
        ASSERT_EQ(c.m_Atoms.size(), 2u);
        ASSERT_EQ(c.m_AtomTypes.size(), 2u);
        EXPECT_EQ(c.m_AtomTypes[1].m_nZ, 22);
        EXPECT_EQ(c.m_AtomTypes[1].m_fCharge, 4);
        EXPECT_EQ(c.m_Atoms[0].m_fZ, 0.3f);
        EXPECT_EQ(c.m_Atoms[1].m_nType, 1);
    };
    CStructureParams copy(source);
    check(copy);
    // The constructed copy starts with the default basis, 1 in element 0 and 0 in element 1, not
    // the source's 5.
    EXPECT_EQ(copy.m_afBasis[1], 0);
    EXPECT_EQ(copy.m_afBasis[0], 1);

    CStructureParams assigned;
    assigned.m_afBasis[2] = 7;
    // This atom and its type must be replaced, not added to, or the check for two of each would
    // find three.
    assigned.AddAtom(79, 0, 0, 1, 0, 0, 0);
    assigned = source;
    check(assigned);
    // Assignment leaves the target's basis alone, so its own 7 remains and the source's 5 does not
    // arrive.
    EXPECT_EQ(assigned.m_afBasis[2], 7);
    EXPECT_EQ(assigned.m_afBasis[1], 0);
}

TEST(SliceStructure, RecordIdentity)
{
    CAtomType type;
    CAtom atom;
    EXPECT_EQ(type.m_strName, "Atom Type Parameters");
    EXPECT_EQ(type.m_nVersion, 2014122101);
    EXPECT_EQ(atom.m_strName, "Atom Parameters");
    EXPECT_EQ(atom.m_nVersion, 2014122101);
    // A new atom belongs to no type: -1 is no valid index and must be replaced before the type
    // list is looked up.
    EXPECT_EQ(atom.m_nType, -1);
    EXPECT_EQ(type.m_nZ, 0);
    EXPECT_EQ(type.m_fOccupancy, 0);
}
