// Structure files: CIF through symmetry expansion, CEL, conversions between them and malformed files.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "tests/dovrin/DovrinTestLibrary.h"
#include "tests/support/TestFiles.h"

using namespace dovrin_test;

namespace {

// About 78.957. For Sr, U = 0.0065 A^2 gives B = 0.51322 A^2, which is 0.0051322 nm^2; the
// comma-locale test looks for the same value in the written text.
constexpr double kEightPiSquared = 8.0 * M_PI * M_PI;

// Checks only that the library is loaded and sets no cell, so each test loads or writes its own
// structure first. gtest builds a new fixture per test, so no test sees the scratch directory
// object of another.
class DovrinFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Handle(), nullptr); }
    // Returns the full path, so a call can stand directly as the argument of LoadCell. Tests write
    // several texts under one name in turn, so each call has to replace the earlier content.
    std::string Write(const std::string& name, const std::string& text)
    {
        testsupport::WriteBytes(m_scratch.file(name), text);
        return m_scratch.file(name);
    }
    std::string Path(const std::string& name) { return m_scratch.file(name); }
    testsupport::ScratchDir m_scratch;
};

// Does the atom list hold exactly these positions (any order) of element z?
void ExpectPositions(const std::vector<AtomRecord>& atoms, int z, const std::vector<std::array<float, 3>>& expected)
{
    std::vector<std::array<float, 3>> found;
    for (const AtomRecord& a : atoms)
        if (a.z == z)
            found.push_back(a.pos);
    // With equal counts and expected positions that lie far apart, one match for each expected
    // position also rules out extra and duplicate atoms. As this is a helper, a failed ASSERT
    // leaves only this function and the calling test goes on.
    ASSERT_EQ(found.size(), expected.size()) << "Z = " << z;
    for (const auto& e : expected) {
        bool match = std::any_of(found.begin(), found.end(), [&](const std::array<float, 3>& p) {
            for (int d = 0; d < 3; ++d) {
                float diff = std::fabs(p[d] - e[d]);
                // Measures the distance around the unit cell: 0.999999 against 0 differs by
                // 0.999999 directly but only by 1e-6 across the boundary, so it counts as a match.
                if (std::min(diff, 1.0f - diff) > 1e-5f)
                    return false;
            }
            return true;
        });
        EXPECT_TRUE(match) << "Z = " << z << " missing at " << e[0] << " " << e[1] << " " << e[2];
    }
}

// The first four are the face-centred lattice points; the last four are the same points moved by a
// quarter along each axis, such as (0, .5, .5) to (.25, .75, .75).
const std::vector<std::array<float, 3>> kDiamond = { { 0, 0, 0 }, { 0, .5f, .5f }, { .5f, 0, .5f }, { .5f, .5f, 0 },
    { .25f, .25f, .25f }, { .25f, .75f, .75f }, { .75f, .25f, .75f }, { .75f, .75f, .25f } };

TEST_F(DovrinFiles, SiliconFromItsSpaceGroupGivesTheDiamondStructure)
{
    // One set of expectations serves both formats, so the CIF and the CEL file have to describe
    // the same structure in the same units.
    for (auto [file, type] : { std::pair { "Si.cif", DOVRIN_FILE_CIF }, std::pair { "Si.cel", DOVRIN_FILE_CEL } }) {
        ASSERT_EQ(LoadCell(Data(file), type), 0) << LastError();
        CellRecord cell;
        ASSERT_EQ(GetCellInfo(cell), 0);
        EXPECT_EQ(cell.atoms, 8) << file;
        for (int d = 0; d < 3; ++d) {
            EXPECT_FLOAT_EQ(cell.lengths[d], 0.5431f);
            EXPECT_FLOAT_EQ(cell.angles[d], 90.0f);
        }
        std::vector<AtomRecord> atoms = GetAtoms();
        ExpectPositions(atoms, 14, kDiamond);
        for (const AtomRecord& a : atoms) {
            EXPECT_NEAR(a.biso, 0.004632f, 1e-8f); // 0.4632 A^2
            EXPECT_FLOAT_EQ(a.occupancy, 1.0f);
        }
    }
}

TEST_F(DovrinFiles, StrontiumTitanateGivesFiveAtomsWithChargesAndBiso)
{
    ASSERT_EQ(LoadCell(Data("SrTiO3.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    std::vector<AtomRecord> atoms = GetAtoms();
    ASSERT_EQ(atoms.size(), 5u);
    // The helper compares counts per element too, so these three calls fix the split of the five
    // atoms as one Sr, one Ti and three O.
    ExpectPositions(atoms, 38, { { 0, 0, 0 } });
    ExpectPositions(atoms, 22, { { .5f, .5f, .5f } });
    ExpectPositions(atoms, 8, { { .5f, .5f, 0 }, { .5f, 0, .5f }, { 0, .5f, .5f } });
    struct Expected {
        int z;
        float charge;
        double uiso; // A^2 in the file
    } expected[] = { { 38, 2, 0.0065 }, { 22, 4, 0.0045 }, { 8, -2, 0.0080 } };
    for (const AtomRecord& a : atoms)
        for (const Expected& e : expected)
            if (a.z == e.z) {
                EXPECT_FLOAT_EQ(a.charge, e.charge);
                EXPECT_NEAR(a.biso, kEightPiSquared * e.uiso / 100.0, 1e-8); // B = 8 pi^2 U, A^2 to nm^2
            }
}

TEST_F(DovrinFiles, SymmetryFromOperationsNamesHallSymbolsAndNumbers)
{
    // CIF lengths are in angstrom, so 5.431 is to come back as 0.5431 nm. The header names no
    // symmetry; each case supplies it in its own way.
    const std::string head = "data_x\n_cell_length_a 5.431\n_cell_length_b 5.431\n_cell_length_c 5.431(2)\n"
                             "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
    // A single silicon at the origin: the other seven atoms can only come from the symmetry
    // expansion.
    const std::string site
        = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nSi1 0 0 0\n";
    // The translations of the face-centred lattice and the diamond glide as listed operations.
    std::string ops = "loop_\n_symmetry_equiv_pos_as_xyz\n";
    // Applied to the origin, the eight operations give the positions of kDiamond one for one. They
    // are pure translations, a small part of the full space group, but its other operations map
    // the origin onto these same eight places.
    for (const char* op : { "x,y,z", "x,y+1/2,z+1/2", "x+1/2,y,z+1/2", "x+1/2,y+1/2,z", "x+1/4,y+1/4,z+1/4",
             "x+1/4,y+3/4,z+3/4", "x+3/4,y+1/4,z+3/4", "x+3/4,y+3/4,z+1/4" })
        ops += std::string("'") + op + "'\n";
    // The short symbol and the number 227 do not say which of the group's two standard origins is
    // meant. The eight positions hold for the origin on an atom site; with the origin at the
    // inversion centre, a site at 0 0 0 would expand to 16 atoms.
    struct Case {
        const char* name;
        std::string symmetry;
    } cases[] = {
        { "operations", ops },
        { "Hermann-Mauguin", "_space_group_name_H-M_alt 'F d -3 m'\n" },
        { "Hall", "_space_group_name_Hall 'F 4d 2 3 -1d'\n" },
        { "number", "_space_group_IT_number 227\n" },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadCell(Write(std::string(c.name) + ".cif", head + c.symmetry + site), DOVRIN_FILE_CIF), 0)
            << c.name << ": " << LastError();
        CellRecord cell;
        ASSERT_EQ(GetCellInfo(cell), 0);
        EXPECT_FLOAT_EQ(cell.lengths[2], 0.5431f) << c.name; // the standard uncertainty is dropped
        ExpectPositions(GetAtoms(), 14, kDiamond);
    }
}

TEST_F(DovrinFiles, CifToCelToCifKeepsEveryValue)
{
    // Partial occupancy, fractional charge-free atoms and an oblique cell besides the sample files.
    const std::string oblique
        = "data_mixed\n_cell_length_a 4.1\n_cell_length_b 5.2\n_cell_length_c 6.3\n_cell_angle_alpha 80\n"
          "_cell_angle_beta 95.5\n_cell_angle_gamma 101.25\n"
          "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
          "_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_B_iso_or_equiv\n"
          "Fe1 Fe3+ 0.125 0.25 0.375 0.75 0.52\nNi1 Ni 0.125 0.25 0.375 0.25 0.52\nO1 O- 0.6 0.7 0.8 1 1.1\n";
    // In the oblique cell Fe and Ni share one position with occupancies 0.75 and 0.25. Both have
    // to come back as separate atoms, although they coincide.
    for (const std::string& source : { Data("SrTiO3.cif"), Data("ZnO.cif"), Data("Si.cif"), Write("m.cif", oblique) }) {
        ASSERT_EQ(LoadCell(source, DOVRIN_FILE_CIF), 0) << LastError();
        CellRecord original;
        ASSERT_EQ(GetCellInfo(original), 0);
        const std::vector<AtomRecord> atoms = GetAtoms();
        const std::string cel = Path("round.cel"), cif = Path("round.cif");
        ASSERT_EQ(SaveCell(cel, DOVRIN_FILE_CEL), 0) << LastError();
        // The CEL file is loaded before the CIF is written, so the CIF can hold only what the CEL
        // file carried. Saving both from the first load would hide a value that CEL drops.
        ASSERT_EQ(LoadCell(cel, DOVRIN_FILE_CEL), 0) << LastError();
        ASSERT_EQ(SaveCell(cif, DOVRIN_FILE_CIF), 0) << LastError();
        ASSERT_EQ(LoadCell(cif, DOVRIN_FILE_CIF), 0) << LastError();
        CellRecord back;
        ASSERT_EQ(GetCellInfo(back), 0);
        // Exact equality means that the text must carry enough digits to restore each float, also
        // through the change from nanometres to angstrom and back.
        EXPECT_EQ(back.lengths, original.lengths) << source;
        EXPECT_EQ(back.angles, original.angles) << source;
        const std::vector<AtomRecord> again = GetAtoms();
        ASSERT_EQ(again.size(), atoms.size()) << source;
        // Compared index by index, so the order of the atoms has to survive both formats as well.
        for (size_t i = 0; i < atoms.size(); ++i) {
            EXPECT_EQ(again[i].z, atoms[i].z);
            EXPECT_EQ(again[i].charge, atoms[i].charge);
            // Biso alone is allowed a few units in the last place.
            EXPECT_FLOAT_EQ(again[i].biso, atoms[i].biso);
            EXPECT_EQ(again[i].occupancy, atoms[i].occupancy);
            EXPECT_EQ(again[i].pos, atoms[i].pos);
        }
    }
}

// The optional stream entry point writes what TS_SAVECELL would write by name, into the caller's
// stream, which it leaves open; a stream that cannot take the text is a file error with the reason.
TEST_F(DovrinFiles, AStructureIntoTheCallersStreamIsTheFileItWouldSave)
{
    const auto saveCellStream = DOVRIN(TS_SAVECELLSTREAM);
    ASSERT_NE(saveCellStream, nullptr);
    ASSERT_EQ(LoadCell(Data("SrTiO3.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    for (const int type : { DOVRIN_FILE_CEL, DOVRIN_FILE_CIF }) {
        SCOPED_TRACE(type);
        ASSERT_EQ(SaveCell(Path("named"), type), 0) << LastError();
        // A temporary file is open for both writing and reading, so the text can be read back
        // through the handle the library wrote to.
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        int err = -1;
        saveCellStream(stream, &type, &err);
        EXPECT_EQ(err, 0) << LastError();
        // Still the caller's: it takes more and reads back.
        EXPECT_GE(std::fputs("after", stream), 0);
        // C requires a repositioning or a flush between writing and reading on the same stream;
        // the rewind provides it and goes back to the start.
        std::rewind(stream);
        std::string text;
        // c has to be an int: in a char, EOF could not be told from a data byte.
        for (int c; (c = std::fgetc(stream)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(stream);
        // Byte for byte the named file, then the test's own text: the call added nothing else and
        // left the stream positioned at its end.
        EXPECT_EQ(text, testsupport::ReadBytes(Path("named")) + "after");
    }

    int err = -1;
    const int cel = DOVRIN_FILE_CEL, unknown = 7;
    // On Linux each write to /dev/full fails with ENOSPC; where the device is missing, the block
    // is skipped. So short a text fits into the stdio buffer, so the failure shows only when the
    // stream is flushed, and that has to happen before the call reports its result.
    if (std::FILE* full = std::fopen("/dev/full", "w")) {
        saveCellStream(full, &cel, &err);
        std::fclose(full);
        EXPECT_EQ(err, DOVRIN_ERR_FILE);
        EXPECT_NE(LastError().find(std::strerror(ENOSPC)), std::string::npos) << LastError();
    }
    saveCellStream(nullptr, &cel, &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    saveCellStream(stream, &unknown, &err);
    EXPECT_EQ(err, DOVRIN_ERR_ARGUMENT);
    // The unknown type has to be refused before the first byte goes out, so the stream is still at
    // position 0.
    EXPECT_EQ(std::ftell(stream), 0);
    std::fclose(stream);
}

TEST_F(DovrinFiles, FilesUseDecimalPointsUnderACommaLocale)
{
    // A null result means the locale is not installed and the current one is unchanged, so nothing
    // has to be restored before the skip.
    if (!std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE.utf8 locale installed";
    // The locale belongs to the whole process, so later tests would run under the comma locale if
    // it stayed. A destructor puts it back even when a failed ASSERT returns early. "C" is the
    // locale a program starts in.
    struct RestoreLocale {
        ~RestoreLocale() { std::setlocale(LC_ALL, "C"); }
    } restore;
    ASSERT_EQ(LoadCell(Data("SrTiO3.cif"), DOVRIN_FILE_CIF), 0) << LastError();
    const std::string cel = Path("comma.cel"), cif = Path("comma.cif");
    ASSERT_EQ(SaveCell(cel, DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(SaveCell(cif, DOVRIN_FILE_CIF), 0);
    const std::string text = testsupport::ReadBytes(cel);
    // CEL lengths are written in nanometres, with CR LF line ends whatever the platform.
    EXPECT_NE(text.find("0 0.3905 0.3905 0.3905 90 90 90\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sr2+ 0 0 0 1 0.005132194 0 0 0\r\n"), std::string::npos) << text;
    // The closing mark matters to the reader as well: a CEL file without it is refused, as the "no
    // end mark" case below shows.
    EXPECT_EQ(text.substr(text.size() - 3), "*\r\n");
    // The same edge in the CIF is in angstrom, ten times the number in the CEL file.
    EXPECT_NE(testsupport::ReadBytes(cif).find("_cell_length_a 3.905\r\n"), std::string::npos);
    // Read back under the same locale.
    for (auto [path, type] : { std::pair { cel, DOVRIN_FILE_CEL }, std::pair { cif, DOVRIN_FILE_CIF } }) {
        ASSERT_EQ(LoadCell(path, type), 0) << LastError();
        CellRecord cell;
        ASSERT_EQ(GetCellInfo(cell), 0);
        EXPECT_FLOAT_EQ(cell.lengths[0], 0.3905f);
        EXPECT_EQ(cell.atoms, 5);
    }
}

TEST_F(DovrinFiles, MalformedFilesFailAndKeepThePreviousCell)
{
    const std::string cif = "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n";
    const std::string sites = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    // After the element, a CEL atom line takes five to eight numbers: four and nine are refused
    // here, while five are accepted in the next test. The entries "nan" and "0,4" are there
    // because the C library's number parsing takes the first, and the second too under a comma
    // locale.
    struct Case {
        const char* name;
        int type;
        std::string text;
    } cases[] = {
        { "empty CEL", DOVRIN_FILE_CEL, "" },
        { "comment only", DOVRIN_FILE_CEL, "title\n" },
        { "six cell numbers", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90\n*\n" },
        { "cell line without 0", DOVRIN_FILE_CEL, "t\n1 0.4 0.4 0.4 90 90 90\n*\n" },
        { "negative length", DOVRIN_FILE_CEL, "t\n0 -0.4 0.4 0.4 90 90 90\n*\n" },
        { "flat cell", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 120 120 120\n*\n" },
        { "decimal comma", DOVRIN_FILE_CEL, "t\n0 0,4 0.4 0.4 90 90 90\n*\n" },
        { "unknown element", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nXx 0 0 0 1 0 0 0 0\n*\n" },
        { "bad charge", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO2x 0 0 0 1 0 0 0 0\n*\n" },
        { "too few numbers", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1\n*\n" },
        { "too many numbers", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1 0 0 0 0 0\n*\n" },
        { "text for a number", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 abc 0 1 0 0 0 0\n*\n" },
        { "not a number", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 nan 0 1 0 0 0 0\n*\n" },
        { "occupancy above 1", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1.5 0 0 0 0\n*\n" },
        { "negative Biso", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1 -0.01 0 0 0\n*\n" },
        { "no end mark", DOVRIN_FILE_CEL, "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1 0 0 0 0\n" },
        { "empty CIF", DOVRIN_FILE_CIF, "" },
        { "not CIF", DOVRIN_FILE_CIF, "hello world\n" },
        { "unterminated quote", DOVRIN_FILE_CIF, cif + "_title 'abc\n" },
        { "no cell", DOVRIN_FILE_CIF, "data_x\n" + sites + "O1 0 0 0\n" },
        { "missing length", DOVRIN_FILE_CIF, "data_x\n_cell_length_a 4\n_cell_length_c 4\n" + sites + "O1 0 0 0\n" },
        { "unknown space group", DOVRIN_FILE_CIF, cif + "_space_group_name_H-M_alt 'Q 9 9'\n" + sites + "O1 0 0 0\n" },
        { "bad operation", DOVRIN_FILE_CIF, cif + "loop_\n_symmetry_equiv_pos_as_xyz\n'x,y'\n" + sites + "O1 0 0 0\n" },
        { "no coordinates", DOVRIN_FILE_CIF, cif + "loop_\n_atom_site_label\n_atom_site_fract_x\nO1 0\n" },
        { "unknown element", DOVRIN_FILE_CIF, cif + sites + "Qq1 0 0 0\n" },
        { "unknown coordinate", DOVRIN_FILE_CIF, cif + sites + "O1 0 ? 0\n" },
    };
    // Loaded once, ahead of the loop: each failed load must leave this cell in place, so damage
    // done by one case would also show in those after it.
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
    for (const Case& c : cases) {
        const int err = LoadCell(Write("bad", c.text), c.type);
        // The table mixes different causes, so only a positive code and a non-empty message are
        // asked for, not one particular error.
        EXPECT_GT(err, 0) << c.name;
        EXPECT_FALSE(LastError().empty()) << c.name;
        CellRecord cell;
        ASSERT_EQ(GetCellInfo(cell), 0) << c.name;
        EXPECT_EQ(cell.atoms, 5) << c.name;
        EXPECT_FLOAT_EQ(cell.lengths[0], 0.3905f) << c.name;
    }
    // Names and types the library cannot use.
    EXPECT_EQ(LoadCell(Path("missing.cel"), DOVRIN_FILE_CEL), DOVRIN_ERR_FILE);
    EXPECT_EQ(LoadCell(Data("Si.cel"), 3), DOVRIN_ERR_ARGUMENT);
    EXPECT_EQ(LoadCell("", DOVRIN_FILE_CEL), DOVRIN_ERR_ARGUMENT);
    // The three refused calls above must have kept the cell as well.
    EXPECT_EQ(GetAtoms().size(), 5u);
}

TEST_F(DovrinFiles, CelAcceptsLineEndsChargesAndReservedNumbers)
{
    // The charge may stand as a number before or after its sign: "O2-" and "O-2" are both -2, and
    // "Fe2.5+" is 2.5. A sign alone counts as one, so "Na+" is 1, and no suffix means 0. "Co" has
    // to be read as cobalt (Z 27), not as carbon with something left over.
    struct Case {
        const char* name;
        std::string text;
        int z;
        float charge;
    } cases[] = {
        { "CR LF", "t\r\n0 0.4 0.4 0.4 90 90 90\r\nO2- 0.1 0.2 0.3 0.5 0.01 0 0 0\r\n*\r\n", 8, -2 },
        { "LF, no last end", "t\n0 0.4 0.4 0.4 90 90 90\nNa+ 0.1 0.2 0.3 0.5 0.01\n*", 11, 1 },
        { "tabs and blank lines", "t\n0\t0.4 0.4 0.4 90 90 90\n\nFe2.5+\t0.1 0.2 0.3 0.5 0.01 0 0\n*\n", 26, 2.5f },
        { "upper case", "t\n0 0.4 0.4 0.4 90 90 90\nSR2+ 0.1 0.2 0.3 0.5 0.01 0 0 0\n*\n", 38, 2 },
        { "lower case", "t\n0 0.4 0.4 0.4 90 90 90\nti 0.1 0.2 0.3 0.5 0.01 0 0 0\n*\n", 22, 0 },
        { "sign first", "t\n0 0.4 0.4 0.4 90 90 90\nO-2 0.1 0.2 0.3 0.5 0.01 0 0 0\n*\n", 8, -2 },
        { "byte-order mark", "\xEF\xBB\xBFt\n0 0.4 0.4 0.4 90 90 90\nCo 0.1 0.2 0.3 0.5 0.01 0 0 0\n*\n", 27, 0 },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(LoadCell(Write("ok.cel", c.text), DOVRIN_FILE_CEL), 0) << c.name << ": " << LastError();
        std::vector<AtomRecord> atoms = GetAtoms();
        ASSERT_EQ(atoms.size(), 1u) << c.name;
        EXPECT_EQ(atoms[0].z, c.z) << c.name;
        EXPECT_FLOAT_EQ(atoms[0].charge, c.charge) << c.name;
        // All cases use the same five numbers, each different from the others, so these checks
        // would notice a shifted column whatever the line looks like.
        EXPECT_FLOAT_EQ(atoms[0].occupancy, 0.5f);
        EXPECT_FLOAT_EQ(atoms[0].biso, 0.01f);
        EXPECT_FLOAT_EQ(atoms[0].pos[2], 0.3f);
    }
    // Written back in the documented form.
    ASSERT_EQ(LoadCell(Write("upper.cel", cases[3].text), DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(SaveCell(Path("written.cel"), DOVRIN_FILE_CEL), 0);
    EXPECT_NE(testsupport::ReadBytes(Path("written.cel")).find("\r\nSr2+ 0.1 0.2 0.3 0.5 0.01 0 0 0\r\n"), std::string::npos);
}

TEST_F(DovrinFiles, ValuesBeyondSinglePrecisionAreRefusedWithTheirLine)
{
    // The atom arrays and the written files carry floats: such values would come back as infinity and the library
    // would refuse the file it wrote.
    const struct {
        const char* name;
        std::string text;
        const char* line;
    } cases[] = {
        { "coordinate", "t\n0 0.4 0.4 0.4 90 90 90\nO 1e39 0 0 1 0 0 0 0\n*\n", "line 3" },
        { "cell length", "t\n0 1e300 0.4 0.4 90 90 90\nO 0 0 0 1 0 0 0 0\n*\n", "line 2" },
        { "Biso", "t\n0 0.4 0.4 0.4 90 90 90\n\nO 0 0 0 1 0 0 0 0\nO 0 0 0 1 1e300 0 0 0\n*\n", "line 5" },
    };
    for (const auto& c : cases) {
        // Reloaded for each case, so the five atoms checked at the end come from this load and not
        // from one that should have failed.
        ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0);
        // 1e39 and 1e300 are ordinary doubles, so parsing alone does not reject them; they only
        // exceed the float range, which ends near 3.4028e38.
        EXPECT_EQ(LoadCell(Write("big.cel", c.text), DOVRIN_FILE_CEL), DOVRIN_ERR_FORMAT) << c.name;
        const std::string text = LastError();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << ": " << text;
        EXPECT_NE(text.find("single-precision"), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(GetAtoms().size(), 5u) << c.name;
    }
    // The largest float is a value like any other and survives a round trip.
    ASSERT_EQ(LoadCell(Write("max.cel", "t\n0 0.4 0.4 0.4 90 90 90\nO 0 0 0 1 3.4e38 0 0 0\n*\n"), DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(SaveCell(Path("max2.cel"), DOVRIN_FILE_CEL), 0);
    ASSERT_EQ(LoadCell(Path("max2.cel"), DOVRIN_FILE_CEL), 0) << LastError();
    EXPECT_FLOAT_EQ(GetAtoms().at(0).biso, 3.4e38f);
}

} // namespace
