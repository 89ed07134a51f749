/*
 * Checks how CSTEMParams is read from, written to, copied and compared against its text format. A
 * typical test assembles a parameter block as a list of lines, stores it in a scratch folder,
 * reads it through a CStdioFile, and then inspects the return value, the fields and the log.
 * Records are often filled with conspicuous values before a read, so that a field the reader left
 * alone can be told from one it set. Log messages are compared as whole ordered lists, which makes
 * their wording and sequence part of what is tested. The tests share only constants and block
 * builders, apart from the file error hook, which one test replaces and puts back.
 */
#include "params/STEMParams.h"
#include "platform/Format.h"

#include "test_stem_params_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace stemtest;

namespace {

// Wavelengths from 1.239842447 / sqrt((U + 1022) U), evaluated by hand in double precision.
constexpr float kLambda300 = 0.0019687481f;
// For U = 200 the root is sqrt(1222 * 200) = 494.37, and 1.239842447 / 494.37 gives 0.0025079. The
// constants are literals rather than calls to WavelengthFromHighTension, so an error in that
// function cannot cancel itself out.
constexpr float kLambda200 = 0.0025079328f;
constexpr float kLambda100 = 0.0037014345f;

// These texts are matched in full against the log, so rewording a message in the record code means
// changing it here too. This one goes with the fallback that builds a detector named "Default"
// from the inner and outer detector radii.
const std::string kNoDetector = "No detector set was loaded, adding an annular detector from obsolete parameters.";
const std::string kReadFailed = "ERROR: Failed to read microscope parameters from file.";
const std::string kDetectorFailed = "ERROR: Failed to read detector parameters from file.";
// Logged after the detector error when a block announces more sets than could be loaded; the sets
// read up to that point stay in the record.
const std::string kReducedSets =
    "Warning: Invalid number of detector parameter sets. A reduced number of sets were loaded.";

// Sets just the fields the tests vary. Everything else, including the profile name that some tests
// assign afterwards, comes from the CDetectorParams constructor.
CDetectorParams MakeDetector(const std::string& name, float t1, float t2, int moment = 0)
{
    CDetectorParams d;
    d.m_strName = name;
    d.m_fTheta1 = t1;
    d.m_fTheta2 = t2;
    d.m_nMoment = moment;
    return d;
}

// Lines 1 to 16 and 21 of the oldest block (version 2007121201), then whatever follows.
std::vector<std::string> OldBlock(const std::string& aberrationCount, const std::vector<std::string>& rest)
{
    // The values after the version are one aperture line, the detector radii 0 and 30, focus
    // spread, kernel width, high tension, probe sampling, source radius, kernel size, two tilts
    // and two aperture shifts. The count comes last, so the lines in rest are taken as aberration
    // pairs. This version has no detector part, hence a read of it falls back to the default
    // detector.
    std::vector<std::string> lines = {"'[Microscope Parameters]'", "Version 2007121201", "30", "0", "30", "3", "2",
                                      "300", "0.005", "0.01", "7", "0", "0", "0", "0", aberrationCount};
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// A block of version 2012032901 without aberrations, ending in the detector part given.
std::vector<std::string> DetectorBlock(const std::vector<std::string>& detectorPart)
{
    // The radii 5 and 35 differ from the record's defaults 0 and 30, so a fallback detector can be
    // recognised as built from this block. The last three values before the detector part are the
    // reserved float, the reserved integer 1 and the aberration count 0.
    std::vector<std::string> lines = {"'[Microscope Parameters]'", "Version 2012032901", "30", "5", "35", "3", "2",
                                      "300", "0.005", "0.01", "7", "0", "0", "0", "0", "0", "0", "1", "0"};
    lines.insert(lines.end(), detectorPart.begin(), detectorPart.end());
    return lines;
}

// Builds one detector block with its two header lines. The caller must supply as many values as
// the version expects: seven for 2013041001, nine for 2021061601, which adds the profile name and
// the moment.
std::vector<std::string> DetBlock(const std::string& title, int version, const std::vector<std::string>& values)
{
    std::vector<std::string> lines = {"'[" + title + "]'", "Version " + std::to_string(version)};
    lines.insert(lines.end(), values.begin(), values.end());
    return lines;
}

// Joins line lists in the order given, so a test can put the file name and count in front of
// separately built detector blocks.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

// A new record is already usable: it holds one detector and a wavelength that matches its high
// tension of 300. SetDefaults must restore that state from any other, with the detector-file name
// as the exception checked here.
TEST(STEMParams, DefaultsAndWavelength)
{
    CSTEMParams p;
    EXPECT_EQ(p.m_strName, "Microscope Parameters");
    EXPECT_EQ(p.m_nVersion, 2019091601);
    EXPECT_EQ(p.m_pLog, nullptr);
    EXPECT_FLOAT_EQ(p.m_fWavelength, kLambda300);
    EXPECT_FLOAT_EQ(CSTEMParams::WavelengthFromHighTension(200), kLambda200);
    ASSERT_EQ(p.m_Detectors.size(), 1u);
    EXPECT_EQ(p.m_nDetectors, 1);
    EXPECT_EQ(p.m_Detectors[0].m_strName, "Default");
    EXPECT_EQ(p.m_nDetectorUpdate, 1);

    // A reset keeps the detector-file name and gives the new detector the record's log.
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog log(dir);
    CSTEMParams q(&log.log);
    q.m_strDetectorFile = "mine.prm";
    q.m_nAberrations = 3;
    q.m_afAberrations[2][1] = 4;
    q.m_Detectors.push_back(MakeDetector("x", 1, 2));
    q.m_fHighTension = 200;
    // Undoes the changes above: the second detector goes, the wavelength returns to the value for
    // 300, and pair 2 is cleared although the count itself also drops to 0.
    q.SetDefaults();
    EXPECT_EQ(q.m_strDetectorFile, "mine.prm");
    EXPECT_EQ(q.m_nAberrations, 0);
    EXPECT_EQ(q.m_afAberrations[2][1], 0.0f);
    ASSERT_EQ(q.m_Detectors.size(), 1u);
    EXPECT_EQ(q.m_Detectors[0].m_pLog, &log.log);
    EXPECT_FLOAT_EQ(q.m_fWavelength, kLambda300);
}

// Pins the exact bytes of a default record, so a change in line order, number format or line
// ending shows up even if reader and writer change together.
TEST(STEMParams, DefaultBlockLineByLineAndReadBackEqual)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CSTEMParams p;
    {
        // The inner scope destroys the writing stream before the file is read back, so the
        // comparison sees the complete text and not a partly flushed one.
        CStdioFile f((dir / "m.prm").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(p.Write(&f), 1);
    }
    // Between the version line and the quoted file name stand 21 values. The last is the
    // aberration count 0, so no pair lines follow it. After the empty file name comes the detector
    // count 1 and then one detector block of 11 lines.
    EXPECT_EQ(ReadBytes(dir / "m.prm"),
              CrLf({"'[Microscope Parameters]'", "Version 2019091601", "30", "0.05", "0", "0", "0", "30", "3", "2", "300",
                    "0.005", "0.01", "7", "0", "0", "0", "0", "0", "0", "1", "1", "0", "''", "1",
                    "'[Detector Parameters]'", "Version 2021061601", "Default", "0", "1", "0", "0", "0", "0", "",
                    "0"}));
    CSTEMParams back;
    // Moves one field away from its default, so the final comparison can succeed only if the read
    // really brings 30 back.
    back.m_fAperture = 1;
    CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
    ASSERT_EQ(back.Read(&f), 1);
    EXPECT_EQ(back.IsEqual(CSTEMParams()), 1);
}

// Sends a record with unusual values in nearly every group of fields through a file and back,
// including a negative reserved integer, two detectors and a file name with a blank in it.
TEST(STEMParams, FullRecordRoundTrip)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CSTEMParams p;
    p.m_fAperture = 21.5f;
    p.m_fApertureSmoothness = 0.125f;
    p.m_fApertureAsymmetry = -0.5f;
    p.m_fApertureAsymmetryDir = 33;
    p.m_fHighTension = 80;
    p.m_fWavelength = CSTEMParams::WavelengthFromHighTension(80);
    p.m_fReserved1 = 1e-7f;
    p.m_fReserved2 = 3;
    p.m_nReserved = -4;
    p.m_nSourceProfile = 3;
    p.m_nAberrations = 3;
    p.m_afAberrations[0][0] = 0.5f;
    // This number has exactly six significant digits, the precision WriteAberrationLine prints
    // with, so the text form loses nothing and an exact comparison is possible.
    p.m_afAberrations[2][1] = -1250.25f;
    p.m_afAberrations[5][0] = 9;  // beyond the count: not written
    p.m_strDetectorFile = "dets one.prm";
    p.m_Detectors = {MakeDetector("BF", 0, 10), MakeDetector("DPC", 10, 30, 2)};
    p.m_Detectors[1].m_strProfile = "dpc.txt";
    // The count is a field of its own and assigning the vector does not update it, so it has to be
    // set along with the list.
    p.m_nDetectors = 2;
    {
        CStdioFile f((dir / "m.prm").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(p.Write(&f), 1);
    }
    CSTEMParams back;
    back.m_afAberrations[5][0] = 9;
    CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
    ASSERT_EQ(back.Read(&f), 1);
    EXPECT_EQ(back.IsEqual(p), 1);
    // IsEqual ignores the detector-file name and the detector count field, so both need checks of
    // their own.
    EXPECT_EQ(back.m_strDetectorFile, "dets one.prm");
    EXPECT_EQ(back.m_nDetectors, 2);
    EXPECT_EQ(back.m_Detectors[1].m_strProfile, "dpc.txt");
    EXPECT_EQ(back.m_Detectors[1].m_nMoment, 2);
}

// Reads one stored file for each supported version and checks that lines the version has are taken
// over, while fields it lacks keep what the record held.
TEST(STEMParams, ReadsEveryVersionFromHandWrittenFixtures)
{
    struct Case {
        int version;
        bool reserved1, reserved2, detectors, profile, asymmetry, smoothness;
    };
    // Each row turns on one flag more than the row before, because a version adds lines and drops
    // none. The reserved2 flag also covers the reserved integer, and asymmetry covers both the
    // amount and its direction.
    const Case cases[] = {
        {2007121201, false, false, false, false, false, false},
        {2008092601, true, false, false, false, false, false},
        {2008120901, true, true, false, false, false, false},
        {2012032901, true, true, true, false, false, false},
        {2013071601, true, true, true, true, false, false},
        {2019050301, true, true, true, true, true, false},
        {2019091601, true, true, true, true, true, true},
    };
    const std::string data = std::string(KESTRAN_SOURCE_DIR) + "/tests/params/data/microscope/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const ScratchDir scratch;
        const auto& dir = scratch.path();
        TestLog log(dir);
        CSTEMParams p(&log.log);
        // These starting values differ from those in the fixtures: reserved 1 is 7 here and 11 in
        // the files, for example. Seeing 7 after the read proves the line was not there, and 11
        // proves it was used.
        p.m_fApertureSmoothness = 0.5f;
        p.m_fApertureAsymmetry = 0.25f;
        p.m_fApertureAsymmetryDir = 45;
        p.m_fReserved1 = 7;
        p.m_fReserved2 = 8;
        p.m_nReserved = 9;
        p.m_nSourceProfile = 3;
        p.m_afAberrations[2][0] = 9;
        p.m_strDetectorFile = "before.prm";
        // Three detectors, more than any fixture yields, so leftovers from before the read would
        // change the list size.
        p.m_Detectors = {MakeDetector("user 1", 1, 2), MakeDetector("user 2", 3, 4), MakeDetector("user 3", 5, 6)};
        p.m_nDetectors = 3;

        CStdioFile f(data + "v" + std::to_string(c.version) + ".prm", CFile::modeRead);
        ASSERT_EQ(p.Read(&f), 1);
        std::string rest;
        // A reader that stopped early would leave a line behind. This matters because the block
        // may be followed by other content in the same stream.
        EXPECT_FALSE(f.ReadString(rest)) << "the whole fixture is one block";

        EXPECT_FLOAT_EQ(p.m_fAperture, 21.5f);
        EXPECT_FLOAT_EQ(p.m_fApertureSmoothness, c.smoothness ? 0.1f : 0.5f);
        EXPECT_FLOAT_EQ(p.m_fApertureAsymmetry, c.asymmetry ? 0.2f : 0.25f);
        EXPECT_FLOAT_EQ(p.m_fApertureAsymmetryDir, c.asymmetry ? 12.0f : 45.0f);
        EXPECT_FLOAT_EQ(p.m_fDetInner, 40);
        EXPECT_FLOAT_EQ(p.m_fDetOuter, 160);
        EXPECT_FLOAT_EQ(p.m_fFocusSpread, 4.5f);
        EXPECT_FLOAT_EQ(p.m_fKernelWidth, 1.5f);
        EXPECT_FLOAT_EQ(p.m_fHighTension, 200);
        // The block has no wavelength line; the value must be derived from the high tension of 200
        // that was just read.
        EXPECT_FLOAT_EQ(p.m_fWavelength, kLambda200);
        EXPECT_FLOAT_EQ(p.m_fProbeSampling, 0.004f);
        EXPECT_FLOAT_EQ(p.m_fSourceRadius, 0.02f);
        EXPECT_EQ(p.m_nKernelSize, 9);
        EXPECT_FLOAT_EQ(p.m_fTiltX, 1);
        EXPECT_FLOAT_EQ(p.m_fTiltY, -1);
        EXPECT_FLOAT_EQ(p.m_fApertureShiftX, 0.5f);
        EXPECT_FLOAT_EQ(p.m_fApertureShiftY, -0.5f);
        EXPECT_FLOAT_EQ(p.m_fReserved1, c.reserved1 ? 11.0f : 7.0f);
        EXPECT_FLOAT_EQ(p.m_fReserved2, c.reserved2 ? 12.0f : 8.0f);
        EXPECT_EQ(p.m_nReserved, c.reserved2 ? 13 : 9);
        EXPECT_EQ(p.m_nSourceProfile, c.profile ? 2 : 3);
        EXPECT_EQ(p.m_nAberrations, 2);
        EXPECT_FLOAT_EQ(p.m_afAberrations[0][0], 0.1f);
        EXPECT_FLOAT_EQ(p.m_afAberrations[0][1], -0.2f);
        EXPECT_FLOAT_EQ(p.m_afAberrations[1][0], 3.5f);
        EXPECT_FLOAT_EQ(p.m_afAberrations[1][1], 0);
        EXPECT_FLOAT_EQ(p.m_afAberrations[2][0], 9) << "pairs beyond the count keep their values";

        // With a detector part the list and the file name come from the block. Without one, the
        // old name "before.prm" and the three user detectors are dropped, and a single "Default"
        // detector takes its radii 40 and 160 from the obsolete inner and outer values.
        if (c.detectors) {
            EXPECT_EQ(p.m_strDetectorFile, "my dets.prm");
            ASSERT_EQ(p.m_Detectors.size(), 2u);
            EXPECT_EQ(p.m_Detectors[0].m_strName, "BF");
            EXPECT_FLOAT_EQ(p.m_Detectors[0].m_fTheta2, 10);
            EXPECT_EQ(p.m_Detectors[1].m_strName, "HAADF");
            EXPECT_FLOAT_EQ(p.m_Detectors[1].m_fTheta1, 60);
            EXPECT_FLOAT_EQ(p.m_Detectors[1].m_fPhi1, 90);
            EXPECT_FLOAT_EQ(p.m_Detectors[1].m_fDcx, 0.5f);
            EXPECT_EQ(p.m_Detectors[1].m_strProfile, "prof.txt");
            EXPECT_EQ(p.m_Detectors[1].m_nMoment, 1);
            EXPECT_EQ(log.Count(kNoDetector), 0);
        } else {
            EXPECT_EQ(p.m_strDetectorFile, "");
            ASSERT_EQ(p.m_Detectors.size(), 1u);
            EXPECT_EQ(p.m_Detectors[0].m_strName, "Default");
            EXPECT_FLOAT_EQ(p.m_Detectors[0].m_fTheta1, 40);
            EXPECT_FLOAT_EQ(p.m_Detectors[0].m_fTheta2, 160);
            EXPECT_EQ(log.Messages(), std::vector<std::string>{kNoDetector});
        }
        // After a read the count field must match the list, whichever of the two branches filled
        // it.
        EXPECT_EQ(p.m_nDetectors, static_cast<int>(p.m_Detectors.size()));
    }
}

// Covers the parsing of a single pair line, where either a blank or a semicolon may separate the
// fields, even mixed in one line.
TEST(STEMParams, AberrationLineTable)
{
    struct Case {
        const char* line;
        int result;
        int index;
        float x, y;
    };
    // Each separator character ends one field, so two in a row enclose an empty field that counts
    // as 0. "3  1.5 -2" therefore splits into 3, empty, 1.5 and -2, giving x = 0 and y = 1.5, with
    // -2 ignored as surplus. Text after the third field is ignored in the same way.
    const Case cases[] = {
        {"3 1.5 -2", 1, 3, 1.5f, -2},
        {"3;1.5;-2", 1, 3, 1.5f, -2},
        {"3 1.5;-2", 1, 3, 1.5f, -2},
        {"3  1.5 -2", 1, 3, 0, 1.5f},
        {"3;;1.5", 1, 3, 0, 1.5f},
        {"12 0.25 4e-3   trailing text", 1, 12, 0.25f, 0.004f},
        {"3 1.5", 0, 0, 0, 0},  // a missing value is refused rather than read from the index
        {"3", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CSTEMParams p;
    for (const Case& c : cases) {
        // The second line shows that exactly one line is consumed, also when the first is empty or
        // refused; otherwise a caller's position in the block would shift.
        WriteBytes(dir / "a.txt", std::string(c.line) + "\r\nnext\r\n");
        CStdioFile f((dir / "a.txt").string(), CFile::modeRead);
        int index = -9;
        float x = -9, y = -9;
        EXPECT_EQ(p.ReadAberrationLine(&f, index, x, y), c.result) << c.line;
        // The outputs are compared only on success, so this test promises nothing about their
        // content after a refusal.
        if (c.result) {
            EXPECT_EQ(index, c.index) << c.line;
            EXPECT_FLOAT_EQ(x, c.x) << c.line;
            EXPECT_FLOAT_EQ(y, c.y) << c.line;
        }
        std::string rest;
        ASSERT_TRUE(f.ReadString(rest));
        EXPECT_EQ(rest, "next") << c.line;
    }
    int index = 0;
    float x = 0, y = 0;
    EXPECT_EQ(p.ReadAberrationLine(nullptr, index, x, y), 0);
}

// Reads pair lines as part of a whole block, where the announced count decides both how many lines
// are consumed and which indices are accepted.
TEST(STEMParams, AberrationLinesInABlock)
{
    struct Case {
        std::string count;
        std::vector<std::string> lines;
        int result;
        int countAfter;
        std::vector<std::pair<int, std::pair<float, float>>> pairs;  // index, (x, y)
    };
    // Line i carries the pair (i, -i), so a value identifies the line it came from. There are 50
    // lines more than the record can hold.
    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(Format("%d %d %d", i, i, -i));
    // A valid index lies from 0 to count - 1. With count 5 the index 5 ends the read with 0, yet
    // pairs 0 to 3 and the count stay. With count 2 the first line has index -1, so the following
    // "0 3 4" is not applied and pair 0 remains (1, 1). A count of -3 reads no lines and is kept
    // as it is, whereas 250 is cut to 200.
    const Case cases[] = {
        // Any order; a repeated index overwrites; unnamed pairs keep their values (pair 0 was (1, 1)).
        {"3", {"2 5 6", "1 7 8", "2 9 10"}, 1, 3, {{0, {1, 1}}, {1, {7, 8}}, {2, {9, 10}}}},
        {"5", {"0 1 2", "1 1 2", "2 1 2", "3 1 2", "5 1 2"}, 0, 5, {{3, {1, 2}}}},
        {"2", {"-1 1 2", "0 3 4"}, 0, 2, {{0, {1, 1}}}},
        {"-3", {}, 1, -3, {{0, {1, 1}}}},
        {"250", many, 1, 200, {{0, {0, 0}}, {199, {199, -199}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const ScratchDir scratch;
        const auto& dir = scratch.path();
        TestLog log(dir);
        WriteBytes(dir / "m.prm", CrLf(OldBlock(c.count, c.lines)));
        CSTEMParams p(&log.log);
        p.m_afAberrations[0][0] = p.m_afAberrations[0][1] = 1;
        CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
        EXPECT_EQ(p.Read(&f), c.result);
        EXPECT_EQ(p.m_nAberrations, c.countAfter);
        for (const auto& [i, xy] : c.pairs) {
            EXPECT_FLOAT_EQ(p.m_afAberrations[i][0], xy.first) << i;
            EXPECT_FLOAT_EQ(p.m_afAberrations[i][1], xy.second) << i;
        }
        // A failed pair line does not skip the detector fallback: its message comes between the
        // specific error and the final one, so the record still ends up with a detector.
        const std::vector<std::string> failed = {"ERROR: Failed to read aberration parameters from file.", kNoDetector,
                                                 kReadFailed};
        EXPECT_EQ(log.Messages(), c.result ? std::vector<std::string>{kNoDetector} : failed);
    }
    // Exactly 200 of the 250 lines were consumed.
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    WriteBytes(dir / "m.prm", CrLf(OldBlock("250", many)));
    CSTEMParams p;
    CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
    ASSERT_EQ(p.Read(&f), 1);
    std::string rest;
    ASSERT_TRUE(f.ReadString(rest));
    // Indices start at 0, so 200 consumed lines end at index 199 and the next one in the stream is
    // 200. The surplus lines are neither stored nor skipped.
    EXPECT_EQ(rest, "200 200 -200");
}

// The program uses every aberration it knows, whatever count a file held: an older file's pairs stay,
// the pairs it does not name become 0, whatever the record held before the read.
TEST(STEMParams, AberrationCountAfterAReadKeepsTheFilesPairsAndZeroesTheRest)
{
    // The lines list the pairs in index order starting at 0, which the checks below rely on when
    // they use the position as the index. countTo is the count requested after the read.
    struct Case {
        std::string count;
        std::vector<std::string> lines;
        int countTo;
    };
    const Case cases[] = {
        {"4", {"0 0.5 0", "1 -50 0", "2 3 4", "3 5 6"}, 24},
        {"0", {}, 24},
        {"-2", {}, 24},
        {"30", {}, 24},
        {"3", {"0 1 1", "1 2 2", "2 3 3"}, 250},
        {"3", {"0 1 1", "1 2 2", "2 3 3"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count + " to " + std::to_string(c.countTo));
        std::vector<std::string> lines = c.lines;
        const int fileCount = std::atoi(c.count.c_str());
        for (int i = int(lines.size()); i < fileCount; ++i)
            lines.push_back(Format("%d %d %d", i, 100 + i, -100 - i));
        const ScratchDir scratch;
        WriteBytes(scratch.path() / "m.prm", CrLf(OldBlock(c.count, lines)));
        CSTEMParams p;
        // What the record held before: a full set of 30 non-zero pairs.
        p.m_nAberrations = 30;
        // The value 7 occurs in none of the files' pairs, so any pair that is neither read nor
        // cleared stands out.
        for (int i = 0; i < 30; ++i)
            p.m_afAberrations[i][0] = p.m_afAberrations[i][1] = 7.0f;
        CStdioFile f((scratch.path() / "m.prm").string(), CFile::modeRead);
        ASSERT_EQ(p.Read(&f), 1);
        // Must come after the read, since it has to know which pairs the file supplied. For a file
        // with 4 pairs and a request for 24, pairs 0 to 3 stay and pairs 4 to 23 change from 7 to
        // 0.
        p.SetAberrationCount(c.countTo);
        // Requests outside the array bounds are limited: 250 ends at kMaxAberrations and -1 at 0.
        const int expected = std::clamp(c.countTo, 0, kMaxAberrations);
        EXPECT_EQ(p.m_nAberrations, expected);
        const int read = std::clamp(fileCount, 0, kMaxAberrations);
        // Only pairs that were both read and are still in use can be compared. When 30 pairs are
        // cut to 24, the loop ends at index 23; with the request -1 it does not run.
        for (int i = 0; i < std::min(expected, read); ++i) {
            float x = 0, y = 0;
            if (i < int(c.lines.size())) {
                int index = 0;
                ASSERT_EQ(std::sscanf(c.lines[size_t(i)].c_str(), "%d %f %f", &index, &x, &y), 3);
            } else {
                x = float(100 + i);
                y = float(-100 - i);
            }
            EXPECT_EQ(p.m_afAberrations[i][0], x) << i;
            EXPECT_EQ(p.m_afAberrations[i][1], y) << i;
        }
        for (int i = read; i < expected; ++i) {
            ASSERT_EQ(p.m_afAberrations[i][0], 0.0f) << i;
            ASSERT_EQ(p.m_afAberrations[i][1], 0.0f) << i;
        }
        // A copy carries every pair in use: the defocus of the file reaches whoever takes the record.
        const CSTEMParams copy(p);
        // Pair 1 is in use only if the new count exceeds 1, and it comes from the file only if the
        // file held at least two pairs.
        if (expected > 1 && read > 1) {
            EXPECT_EQ(copy.m_afAberrations[1][0], p.m_afAberrations[1][0]);
        }
    }
}

// Covers the part after the aberrations: quoted file name, number of sets, then that many detector
// blocks. The table separates problems the read survives from those that make it return 0.
TEST(STEMParams, DetectorPartOfTheBlock)
{
    // The first block carries a profile and a moment, the second is of an older version without
    // them. Reading them in this order reveals values carried over from one detector to the next.
    // The third has a wrong title and must be refused.
    const auto bf = DetBlock("Detector Parameters", 2021061601, {"BF", "0", "10", "0", "0", "0", "0", "bf.txt", "2"});
    const auto adf = DetBlock("Detector Parameters", 2013041001, {"ADF", "40", "100", "0", "0", "0", "0"});
    const auto bad = DetBlock("Detector", 2013041001, {"X", "1", "2", "0", "0", "0", "0"});
    struct Case {
        const char* what;
        std::vector<std::string> part;
        int result;
        std::string detectorFile;
        std::vector<std::string> names;
        std::vector<std::string> messages;
    };
    // A name without quotes is logged but replaced by "detectors.prm", and the read still
    // succeeds. A bad block returns 0 but keeps the sets before it, so an announced 3 becomes a
    // count of 2. If no set was loaded, the default detector is added, even when the count line is
    // missing and the read fails.
    const Case cases[] = {
        {"two blocks, the second reset before it is read", Concat({{"'d.prm'", "2"}, bf, adf}), 1, "d.prm",
         {"BF", "ADF"}, {}},
        {"empty quoted name", Concat({{"''", "1"}, adf}), 1, "", {"ADF"}, {}},
        {"apostrophe inside the name", Concat({{"'Bob's dets.prm'", "1"}, adf}), 1, "Bob's dets.prm", {"ADF"}, {}},
        {"name without quotes", Concat({{"d.prm", "1"}, adf}), 1, "detectors.prm", {"ADF"},
         {"ERROR: Failed to parse for external detector parameter file."}},
        {"third block invalid", Concat({{"'d.prm'", "3"}, bf, adf, bad}), 0, "d.prm", {"BF", "ADF"},
         {"ERROR: Unexpected content while reading detector parameters.", kDetectorFailed, kReducedSets,
          kReadFailed}},
        // A corrupt count stops at the end of the file instead of trying two billion blocks.
        {"corrupt count", Concat({{"'d.prm'", "2000000000"}, bf}), 0, "d.prm", {"BF"},
         {"ERROR: Unexpected content while reading detector parameters.", kDetectorFailed, kReducedSets,
          kReadFailed}},
        {"no detectors", {"'d.prm'", "0"}, 1, "d.prm", {"Default"}, {kNoDetector}},
        {"count missing", {"'d.prm'"}, 0, "d.prm", {"Default"}, {kNoDetector, kReadFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir scratch;
        const auto& dir = scratch.path();
        TestLog log(dir);
        WriteBytes(dir / "m.prm", CrLf(DetectorBlock(c.part)));
        CSTEMParams p(&log.log);
        CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
        EXPECT_EQ(p.Read(&f), c.result);
        EXPECT_EQ(p.m_strDetectorFile, c.detectorFile);
        std::vector<std::string> names;
        for (const auto& d : p.m_Detectors)
            names.push_back(d.m_strName);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(p.m_nDetectors, static_cast<int>(names.size()));
        EXPECT_EQ(log.Messages(), c.messages);
        // In the rows with two sets the second is ADF, whose version has neither field. The moment
        // 2 and "bf.txt" of the first block must not appear in it.
        if (names.size() == 2) {
            EXPECT_EQ(p.m_Detectors[1].m_nMoment, 0);
            EXPECT_EQ(p.m_Detectors[1].m_strProfile, "");
        }
        // The fallback detector takes its radii from the values 5 and 35 that DetectorBlock puts
        // into the block, not from the defaults.
        if (c.names == std::vector<std::string>{"Default"}) {
            EXPECT_FLOAT_EQ(p.m_Detectors[0].m_fTheta1, 5);
            EXPECT_FLOAT_EQ(p.m_Detectors[0].m_fTheta2, 35);
        }
    }
}

// A block refused at its title or version must leave the record untouched, including the
// detectors. This differs from a block that breaks off later, where values already read stay and
// the fallback detector is installed.
TEST(STEMParams, RejectedBlockKeepsTheUsersDetectors)
{
    struct Case {
        const char* what;
        std::string text;
        bool nullFile;
        std::vector<std::string> messages;
    };
    // The rows with a wrong header still carry the aperture 31. Because the record starts with 30,
    // the aperture check below shows whether a value line was applied before the header was
    // accepted.
    const Case cases[] = {
        {"no file", "", true, {"ERROR: Internal interface error while reading microscope parameter from file."}},
        {"empty file", "", false, {"ERROR: Unexpected content while reading microscope parameters."}},
        {"other title", CrLf({"'[Microscope Params]'", "Version 2019091601", "31"}), false,
         {"ERROR: Unexpected content while reading microscope parameters."}},
        {"unknown version", CrLf({"'[Microscope Parameters]'", "Version 2019091602", "31"}), false,
         {"ERROR: Unsupported version of parameter file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir scratch;
        const auto& dir = scratch.path();
        TestLog log(dir);
        WriteBytes(dir / "m.prm", c.text);
        CSTEMParams p(&log.log);
        p.m_Detectors = {MakeDetector("a", 0, 10), MakeDetector("b", 20, 40)};
        p.m_nDetectors = 2;
        p.m_nDetectorUpdate = 0;
        p.m_strDetectorFile = "user.prm";
        CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
        EXPECT_EQ(p.Read(c.nullFile ? nullptr : &f), 0);
        ASSERT_EQ(p.m_Detectors.size(), 2u);
        EXPECT_EQ(p.m_Detectors[1].m_strName, "b");
        EXPECT_EQ(p.m_nDetectors, 2);
        EXPECT_EQ(p.m_strDetectorFile, "user.prm");
        EXPECT_FLOAT_EQ(p.m_fAperture, 30);
        EXPECT_EQ(log.Messages(), c.messages);
    }
}

// Once the header is accepted, each value is stored as it is read, and there is no return to the
// old state when the file ends early.
TEST(STEMParams, TruncatedBlockKeepsWhatWasReadAndRecomputesWavelength)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog log(dir);
    // The file stops after the asymmetry 0.3. The direction is the first missing value and so
    // keeps the 17 set below.
    WriteBytes(dir / "m.prm", CrLf({"'[Microscope Parameters]'", "Version 2019091601", "21", "0.2", "0.3"}));
    CSTEMParams p(&log.log);
    p.m_fApertureAsymmetryDir = 17;
    p.m_fHighTension = 100;
    p.m_fWavelength = 1;  // stale: the read recomputes it although the high tension line is missing
    CStdioFile f((dir / "m.prm").string(), CFile::modeRead);
    EXPECT_EQ(p.Read(&f), 0);
    EXPECT_FLOAT_EQ(p.m_fAperture, 21);
    EXPECT_FLOAT_EQ(p.m_fApertureSmoothness, 0.2f);
    EXPECT_FLOAT_EQ(p.m_fApertureAsymmetry, 0.3f);
    EXPECT_FLOAT_EQ(p.m_fApertureAsymmetryDir, 17);
    // Matches the high tension of 100 that the record held before the read, so wavelength and high
    // tension agree even after a failure.
    EXPECT_FLOAT_EQ(p.m_fWavelength, kLambda100);
    ASSERT_EQ(p.m_Detectors.size(), 1u);
    EXPECT_EQ(p.m_nDetectors, 1);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{kNoDetector, kReadFailed}));
}

// An aberration count outside the array must not make the writer run past its 200 pairs or produce
// a block whose count and lines disagree.
TEST(STEMParams, WriterClampsTheAberrationCountAndReportsFailures)
{
    struct Case {
        int count;
        size_t aberrationLines;
    };
    const Case cases[] = {{-3, 0}, {0, 0}, {2, 2}, {250, 200}};
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    for (const Case& c : cases) {
        CSTEMParams p;
        p.m_nAberrations = c.count;
        // Pair i holds x = i, which lets the last pair line be predicted: with 200 lines it is
        // "199 199 0".
        for (int i = 0; i < kMaxAberrations; ++i)
            p.m_afAberrations[i][0] = static_cast<float>(i);
        {
            CStdioFile f((dir / "m.prm").string(), CFile::modeCreate | CFile::modeWrite);
            ASSERT_EQ(p.Write(&f), 1);
        }
        // Header, 21 value lines, the aberration lines, file name, count and an 11-line detector block.
        const std::string text = ReadBytes(dir / "m.prm");
        // For a count of 2 this makes 2 + 21 + 2 + 2 + 11 = 38 lines.
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), 2 + 21 + c.aberrationLines + 2 + 11)
            << c.count;
        if (c.aberrationLines) {
            // Looks for the last pair line directly followed by the empty quoted file name, which
            // rules out both a missing line and an extra one.
            EXPECT_NE(text.find(Format("\r\n%zu %zu 0\r\n''", c.aberrationLines - 1, c.aberrationLines - 1)),
                      std::string::npos);
        }
    }

    TestLog log(dir);
    CSTEMParams p(&log.log);
    EXPECT_EQ(p.Write(nullptr), 0);
    // A file open for reading refuses every line; the error box is a hook here.
    int boxes = 0;
    // The hook captures the local counter by reference, so the previous hook has to be restored
    // before this test returns.
    const FileErrorHook previous = SetFileErrorHook([&](const CFileException&) { ++boxes; });
    WriteBytes(dir / "ro.prm", "");
    {
        CStdioFile f((dir / "ro.prm").string(), CFile::modeRead);
        EXPECT_EQ(p.Write(&f), 0);
    }
    SetFileErrorHook(previous);
    // One box for the whole block: the writer gives up instead of reporting a refusal for every
    // remaining line.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "ERROR: Internal interface error while writing microscope parameters to file.",
                                  "ERROR: Failed to write microscope parameters to file."}));
}

// Checks the two line writers that can append a comment for readers of the file.
TEST(STEMParams, AberrationAndApertureLinesWithComments)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CSTEMParams p;
    {
        CStdioFile f((dir / "l.txt").string(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(p.WriteAberrationLine(&f, 3, 1.5f, -2, ""), 1);
        EXPECT_EQ(p.WriteAberrationLine(&f, 12, 1e-7f, 123456789.0f, "# c"), 1);
        EXPECT_EQ(p.WriteApertureLine(&f, 30, 0.1f, 45, 0.05f, "  # aperture"), 1);
    }
    // With a comment, the values are padded to 40 characters: the second line has 20 characters of
    // values plus 20 blanks, the third 14 plus 26. The comment then follows unchanged, including
    // its own leading blanks. An empty comment adds no padding.
    EXPECT_EQ(ReadBytes(dir / "l.txt"), CrLf({"3 1.5 -2", "12 1e-07 1.23457e+08" + std::string(20, ' ') + "# c",
                                              "30 0.1 45 0.05" + std::string(26, ' ') + "  # aperture"}));
    EXPECT_EQ(p.WriteAberrationLine(nullptr, 0, 0, 0, ""), 0);
    EXPECT_EQ(p.WriteApertureLine(nullptr, 0, 0, 0, 0, ""), 0);
}

// Assignment and copy construction follow different rules. Assigning keeps the target's log, title
// and detector-file name, while a copy takes over the log of its source but starts with an empty
// detector-file name.
TEST(STEMParams, Assignment)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog sourceLog(dir);
    CSTEMParams source(&sourceLog.log);
    source.m_fDetInner = 4;
    source.m_fKernelWidth = 3.5f;
    source.m_fHighTension = 200;
    source.m_fWavelength = 5;  // inconsistent on purpose
    source.m_nSourceProfile = 2;
    source.m_fReserved2 = 6;
    source.m_nAberrations = 2;
    source.m_afAberrations[1][1] = 7;
    source.m_afAberrations[2][0] = 8;  // beyond the count: not copied
    source.m_strDetectorFile = "source.prm";
    source.m_Detectors = {MakeDetector("a", 0, 10), MakeDetector("b", 10, 20, 1)};
    source.m_nDetectorUpdate = 0;

    CSTEMParams target;
    target.m_strDetectorFile = "target.prm";
    // A pair beyond the source's count; it must be 0 after the assignment, so that raising the
    // count later does not bring old values back.
    target.m_afAberrations[3][0] = 9;
    target.m_strName = "Renamed";
    target = source;
    EXPECT_EQ(target.m_strDetectorFile, "target.prm");
    // The source's inconsistent 5 is not copied; the target derives its wavelength from the high
    // tension of 200.
    EXPECT_FLOAT_EQ(target.m_fWavelength, kLambda200);
    EXPECT_FLOAT_EQ(target.m_fDetInner, 4);
    EXPECT_FLOAT_EQ(target.m_fKernelWidth, 3.5f);
    EXPECT_EQ(target.m_nSourceProfile, 2);
    EXPECT_FLOAT_EQ(target.m_fReserved2, 6);
    EXPECT_EQ(target.m_nAberrations, 2);
    EXPECT_FLOAT_EQ(target.m_afAberrations[1][1], 7);
    EXPECT_FLOAT_EQ(target.m_afAberrations[2][0], 0);
    EXPECT_FLOAT_EQ(target.m_afAberrations[3][0], 0);
    EXPECT_EQ(target.m_pLog, nullptr);
    EXPECT_EQ(target.m_strName, "Renamed");
    EXPECT_EQ(target.m_nDetectorUpdate, 1);
    // The source's count field was left at its initial value, so the 2 must come from the length
    // of the copied list. The assertion also guards the access to the second detector below.
    ASSERT_EQ(target.m_nDetectors, 2);
    source.m_Detectors[1].m_strName = "changed";
    EXPECT_EQ(target.m_Detectors[1].m_strName, "b") << "detectors are deep copies";

    // Self-assignment must not clear the detector list before copying from it.
    CSTEMParams& self = target;
    target = self;
    EXPECT_EQ(target.m_Detectors.size(), 2u);

    // Counts outside 0..200 are kept but copy no more than the 200 pairs there are.
    source.m_nAberrations = 250;
    source.m_afAberrations[199][1] = 11;
    target = source;
    EXPECT_EQ(target.m_nAberrations, 250);
    EXPECT_FLOAT_EQ(target.m_afAberrations[199][1], 11);
    // No pairs are copied for a negative count, but the target's old pairs are still cleared, so
    // the 7 in pair 1 disappears.
    source.m_nAberrations = -4;
    target = source;
    EXPECT_EQ(target.m_nAberrations, -4);
    EXPECT_FLOAT_EQ(target.m_afAberrations[1][1], 0);

    const CSTEMParams copy(source);
    EXPECT_EQ(copy.m_pLog, &sourceLog.log);
    EXPECT_EQ(copy.m_strName, "Microscope Parameters");
    EXPECT_EQ(copy.m_strDetectorFile, "");
    EXPECT_EQ(copy.m_Detectors.size(), 2u);
}

// GCC 12 warns of overlapping copies inside std::string where the table assigns a one-letter string
// (GCC bug 105329); the warning is false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Changes one field at a time in an otherwise identical record and thereby fixes which fields
// count as part of a record's identity.
TEST(STEMParams, IsEqualTable)
{
    struct Case {
        const char* what;
        std::function<void(CSTEMParams&)> change;
        int equal;
    };
    // Rows expecting 1 name fields that may differ unnoticed, so a caller who cares about the
    // detector-file name or the wavelength has to compare them separately. Detector names are
    // compared with case: "default" is not "Default".
    const Case cases[] = {
        {"nothing", [](CSTEMParams&) {}, 1},
        {"wavelength", [](CSTEMParams& p) { p.m_fWavelength = 1; }, 1},
        {"detector file", [](CSTEMParams& p) { p.m_strDetectorFile = "x"; }, 1},
        {"detector count field", [](CSTEMParams& p) { p.m_nDetectors = 5; }, 1},
        {"title", [](CSTEMParams& p) { p.m_strName = "x"; }, 1},
        {"pair beyond the count", [](CSTEMParams& p) { p.m_afAberrations[3][0] = 1; }, 1},
        {"aperture", [](CSTEMParams& p) { p.m_fAperture = 31; }, 0},
        {"detector outer radius", [](CSTEMParams& p) { p.m_fDetOuter = 31; }, 0},
        {"kernel width", [](CSTEMParams& p) { p.m_fKernelWidth = 1; }, 0},
        {"high tension", [](CSTEMParams& p) { p.m_fHighTension = 200; }, 0},
        {"probe sampling", [](CSTEMParams& p) { p.m_fProbeSampling = 0.01f; }, 0},
        {"source radius", [](CSTEMParams& p) { p.m_fSourceRadius = 0.02f; }, 0},
        {"kernel size", [](CSTEMParams& p) { p.m_nKernelSize = 8; }, 0},
        {"tilt y", [](CSTEMParams& p) { p.m_fTiltY = 1; }, 0},
        {"aperture shift y", [](CSTEMParams& p) { p.m_fApertureShiftY = 1; }, 0},
        {"aberration count", [](CSTEMParams& p) { p.m_nAberrations = 4; }, 0},
        {"pair within the count", [](CSTEMParams& p) { p.m_afAberrations[2][1] = 1; }, 0},
        {"reserved 1", [](CSTEMParams& p) { p.m_fReserved1 = 1; }, 0},
        {"reserved 2", [](CSTEMParams& p) { p.m_fReserved2 = 1; }, 0},
        {"reserved int", [](CSTEMParams& p) { p.m_nReserved = 0; }, 0},
        {"source profile", [](CSTEMParams& p) { p.m_nSourceProfile = 0; }, 0},
        {"detector update", [](CSTEMParams& p) { p.m_nDetectorUpdate = 0; }, 0},
        {"detector list size", [](CSTEMParams& p) { p.m_Detectors.pop_back(); }, 0},
        {"detector name case", [](CSTEMParams& p) { p.m_Detectors[0].m_strName = "default"; }, 0},
        {"detector profile", [](CSTEMParams& p) { p.m_Detectors[1].m_strProfile = "p"; }, 0},
        {"detector phi1", [](CSTEMParams& p) { p.m_Detectors[1].m_fPhi1 = 1; }, 0},
        {"detector dcy", [](CSTEMParams& p) { p.m_Detectors[1].m_fDcy = 1; }, 0},
        {"detector moment", [](CSTEMParams& p) { p.m_Detectors[1].m_nMoment = 1; }, 0},
    };
    // The table depends on this setup: with three aberrations, pair 2 lies within the count and
    // pair 3 beyond it, and the second detector makes the changes to m_Detectors[1] valid.
    auto base = [] {
        CSTEMParams p;
        p.m_nAberrations = 3;
        p.m_afAberrations[0][0] = 2;
        p.m_Detectors.push_back(MakeDetector("HAADF", 60, 200));
        p.m_nDetectors = 2;
        return p;
    };
    for (const Case& c : cases) {
        const CSTEMParams a = base();
        CSTEMParams b = base();
        c.change(b);
        // Compared in both directions, so that the result cannot depend on which record the call
        // is made on.
        EXPECT_EQ(a.IsEqual(b), c.equal) << c.what;
        EXPECT_EQ(b.IsEqual(a), c.equal) << c.what;
    }
    CSTEMParams a, b;
    a.m_Detectors.clear();
    b.m_Detectors.clear();
    // A record without detectors does not count as equal even to a matching one, so a caller must
    // not take 0 as proof that some value differs.
    EXPECT_EQ(a.IsEqual(b), 0) << "two empty detector lists differ";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The range runs from the smallest inner to the largest outer angle, which may belong to different
// detectors. For 12 to 30 and 5 to 20 the result is 5 to 30. Gaps are not reported: 0 to 30 and 40
// to 100 simply give 0 to 100.
TEST(STEMParams, DetectorAngleRange)
{
    CSTEMParams p;
    p.m_Detectors = {MakeDetector("a", 0, 30), MakeDetector("b", 40, 100)};
    // The incoming values must not take part in the search, since a minimum starting from -1 would
    // stay there.
    float inner = -1, outer = -1;
    p.GetDetectorAngleRange(inner, outer);
    EXPECT_FLOAT_EQ(inner, 0);
    EXPECT_FLOAT_EQ(outer, 100);
    p.m_Detectors = {MakeDetector("a", 12, 30), MakeDetector("b", 5, 20)};
    p.GetDetectorAngleRange(inner, outer);
    EXPECT_FLOAT_EQ(inner, 5);
    EXPECT_FLOAT_EQ(outer, 30);
    p.m_Detectors.clear();
    p.GetDetectorAngleRange(inner, outer);
    // For an empty list the search's starting values come back, with inner greater than outer. A
    // caller can recognise the missing range by that, but must check before using the numbers.
    EXPECT_FLOAT_EQ(inner, 100000);
    EXPECT_FLOAT_EQ(outer, 0);
}
