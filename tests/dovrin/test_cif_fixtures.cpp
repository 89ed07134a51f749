// CIF files as published: anisotropic displacements only, space-group names with a setting word, values refined
// slightly out of range, byte-order marks, deuterium, close distinct sites, charges written sign first. Every expected
// number below comes from the crystallography of the hand-written fixture in tests/dovrin/data, not from the reader.
#include <map>

#include "tests/dovrin/DovrinTestLibrary.h"
#include "tests/support/TestFiles.h"

using namespace dovrin_test;

namespace {

const double kEightPiSquared = 8.0 * M_PI * M_PI;

std::string Fixture(const std::string& name) { return std::string(KESTRAN_SOURCE_DIR) + "/tests/dovrin/data/" + name; }

// Biso [nm^2] of Uiso [A^2].
double BisoOfU(double u) { return kEightPiSquared * u / 100.0; }

struct Species {
    int z;
    size_t count;
    double occupancy;
    double biso; // nm^2
    double charge;
};

struct Fixture_ {
    const char* file;
    std::vector<Species> species;
    bool adjusted; // the load reports adjusted values in the error text
};

TEST(DovrinCifFixtures, PublishedFilesGiveTheirCrystallographicContent)
{
    ASSERT_NE(Handle(), nullptr);
    // Monoclinic Ueq (b unique): (U22 + (U11 + U33 + 2 U13 cos beta) / sin^2 beta) / 3, beta = 120 deg:
    // (0.015 + (0.012 + 0.018 - 0.003) / 0.75) / 3 = 0.017 A^2.
    const double monoclinicUeq = (0.015 + (0.012 + 0.018 + 2 * 0.003 * -0.5) / 0.75) / 3.0;
    // Hexagonal Beq, a* = 2 / (a sqrt 3): ((4/3)(B11 + B22 - B12) + B33) / 3 = ((4/3)(1.8) + 0.9) / 3 = 1.1 A^2.
    const double hexagonalBeq = (4.0 / 3.0 * (1.2 + 1.2 - 0.6) + 0.9) / 3.0;
    const Fixture_ fixtures[] = {
        // Orthogonal cell: Ueq = (0.01 + 0.02 + 0.03) / 3; the off-diagonal terms do not count.
        { "aniso_u_orthorhombic.cif", { { 26, 1, 1.0, BisoOfU(0.02), 0 } }, false },
        // P -1, one general position: two atoms.
        { "aniso_u_monoclinic.cif", { { 25, 2, 1.0, BisoOfU(monoclinicUeq), 0 } }, false },
        { "aniso_b_hexagonal.cif", { { 30, 1, 1.0, hexagonalBeq / 100.0, 0 } }, false },
        // Origin choice 2: 8a is (1/8, 1/8, 1/8), eight atoms per cell (origin choice 1 would give 16).
        { "si_origin_choice_2.cif", { { 14, 8, 1.0, 0.0046, 0 } }, false },
        // R -3 c, hexagonal axes: 12c and 18e; rhombohedral axes: 4c and 6e.
        { "corundum_hexagonal.cif", { { 13, 12, 1.0, 0, 3 }, { 8, 18, 1.0, 0, -2 } }, false },
        { "corundum_rhombohedral.cif", { { 13, 4, 1.0, 0, 3 }, { 8, 6, 1.0, 0, -2 } }, false },
        // I 41/a m d origin choice 2: Ti on 4a, O on 8e.
        { "anatase_origin_choice_2.cif", { { 22, 4, 1.0, 0, 0 }, { 8, 8, 1.0, 0, 0 } }, false },
        // P n m a: 4c and 8d.
        { "pnma_s.cif", { { 55, 4, 1.0, 0, 0 }, { 17, 8, 1.0, 0, 0 } }, false },
        { "occupancy_above_one.cif", { { 29, 1, 1.0, BisoOfU(0.01), 0 } }, true },
        { "negative_uiso.cif", { { 29, 1, 0.75, 0.0, 0 } }, true },
        // P m -3 m: 1a, 1b, 3c.
        { "byte_order_mark.cif", { { 38, 1, 1.0, 0, 0 }, { 22, 1, 1.0, 0, 0 }, { 8, 3, 1.0, 0, 0 } }, false },
        { "deuterium.cif", { { 1, 2, 1.0, 0, 0 }, { 8, 1, 1.0, 0, 0 } }, false },
        // Two sites 0.006 nm apart: both kept with their half occupancy.
        { "close_sites.cif", { { 8, 2, 0.5, 0, 0 } }, false },
        { "sign_first_charges.cif",
            { { 38, 1, 1.0, BisoOfU(0.0065), 2 }, { 22, 1, 1.0, BisoOfU(0.0045), 4 },
                { 8, 3, 1.0, BisoOfU(0.0080), -2 } },
            false },
    };
    for (const Fixture_& f : fixtures) {
        ASSERT_EQ(LoadCell(Fixture(f.file), DOVRIN_FILE_CIF), 0) << f.file << ": " << LastError();
        // A load that adjusted values names the file in the error text.
        const std::string text = LastError();
        EXPECT_EQ(text.find(f.file) != std::string::npos && text.find("adjust") != std::string::npos, f.adjusted)
            << f.file << ": " << text;
        const std::vector<AtomRecord> atoms = GetAtoms();
        size_t total = 0;
        for (const Species& s : f.species) {
            total += s.count;
            size_t found = 0;
            for (const AtomRecord& a : atoms) {
                if (a.z != s.z)
                    continue;
                ++found;
                EXPECT_NEAR(a.occupancy, s.occupancy, 1e-6) << f.file << " Z " << s.z;
                EXPECT_NEAR(a.biso, s.biso, 1e-6 * s.biso + 1e-9) << f.file << " Z " << s.z;
                EXPECT_FLOAT_EQ(a.charge, static_cast<float>(s.charge)) << f.file << " Z " << s.z;
            }
            EXPECT_EQ(found, s.count) << f.file << " Z " << s.z;
        }
        EXPECT_EQ(atoms.size(), total) << f.file;
    }
}

TEST(DovrinCifFixtures, AnatasePositionsGiveTheTitaniumOxygenBonds)
{
    // The setting decides the positions, not only the counts: each Ti of anatase has four O at
    // sqrt((a/2)^2 + (c/24)^2) = 1.933 A and two at (1/3 - 1/8) c = 1.982 A, counted over the periodic images.
    ASSERT_EQ(LoadCell(Fixture("anatase_origin_choice_2.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    const double a = 0.37845, c = 0.95143; // nm
    const double apical = (0.33333 - 0.125) * c;
    const double equatorial = std::sqrt(a * a / 4 + std::pow((0.125 - 0.08333) * c, 2));
    const std::vector<AtomRecord> atoms = GetAtoms();
    for (const AtomRecord& ti : atoms) {
        if (ti.z != 22)
            continue;
        int near = 0, far = 0, closer = 0;
        for (const AtomRecord& o : atoms)
            if (o.z == 8)
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j)
                        for (int k = -1; k <= 1; ++k) {
                            const double d = std::sqrt(std::pow((o.pos[0] - ti.pos[0] + i) * a, 2)
                                + std::pow((o.pos[1] - ti.pos[1] + j) * a, 2)
                                + std::pow((o.pos[2] - ti.pos[2] + k) * c, 2));
                            near += std::fabs(d - equatorial) < 1e-4;
                            far += std::fabs(d - apical) < 1e-4;
                            closer += d < equatorial - 1e-4;
                        }
        EXPECT_EQ(near, 4);
        EXPECT_EQ(far, 2);
        EXPECT_EQ(closer, 0);
    }
}

TEST(DovrinCifFixtures, RefusedFilesNameTheirProblemAndKeepTheCell)
{
    ASSERT_NE(Handle(), nullptr);
    const struct {
        const char* file;
        const char* fragment; // part of the error text
    } refused[] = {
        // The number's default setting would put the atoms elsewhere: no fall-back when a setting was named.
        { "setting_unresolved.cif", "F m -3 m H" },
        { "uiso_beyond_float.cif", "single-precision" },
        { "length_beyond_float.cif", "single-precision" },
        { "coordinate_beyond_float.cif", "single-precision" },
    };
    for (const auto& r : refused) {
        ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
        EXPECT_EQ(LoadCell(Fixture(r.file), DOVRIN_FILE_CIF), DOVRIN_ERR_FORMAT) << r.file;
        EXPECT_NE(LastError().find(r.fragment), std::string::npos) << r.file << ": " << LastError();
        EXPECT_EQ(GetAtoms().size(), 5u) << r.file;
    }
}

TEST(DovrinCifFixtures, CoincidentSitesStayDistinctWhileTheirImagesMerge)
{
    // 400 sites at the origin of F m -3 m: each site's 192 images fall on one point and merge, the sites stay.
    testsupport::ScratchDir scratch;
    std::string text = "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                       "_symmetry_space_group_name_H-M 'F m -3 m'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
                       "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n";
    for (int i = 0; i < 400; ++i)
        text += "Cu" + std::to_string(i + 1) + " Cu 0 0 0 0.0025\n";
    testsupport::WriteBytes(scratch.file("origin.cif"), text);
    ASSERT_EQ(LoadCell(scratch.file("origin.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    // The face-centred lattice puts each site on 4 points of the cell: 1600 atoms of 1/400 each, 4 Cu in total.
    const std::vector<AtomRecord> atoms = GetAtoms();
    ASSERT_EQ(atoms.size(), 1600u);
    double occupancy = 0.0;
    std::map<std::array<int, 3>, int> perPoint;
    for (const AtomRecord& a : atoms) {
        occupancy += a.occupancy;
        ++perPoint[{ static_cast<int>(std::lround(a.pos[0] * 2)) % 2, static_cast<int>(std::lround(a.pos[1] * 2)) % 2,
            static_cast<int>(std::lround(a.pos[2] * 2)) % 2 }];
    }
    EXPECT_NEAR(occupancy, 4.0, 1e-4);
    EXPECT_EQ(perPoint.size(), 4u);
    for (const auto& [point, n] : perPoint)
        EXPECT_EQ(n, 400);
}

} // namespace
