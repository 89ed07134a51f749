/*
 * Exercises CDetectorParams through its two text forms: the versioned block of Write and Read,
 * with one value per line, and the comma-separated list line of WriteTesselLine and ParseListLine.
 * Files are written or prepared in a scratch folder, parsed into an object and compared by
 * ExpectFields. The two readers treat earlier values differently: Read keeps fields that the block
 * version lacks, while ParseListLine starts again from the defaults. Refusals show in a return
 * value of 0 and, where a log entry is due, in its exact text.
 */
#include "params/DetectorParams.h"

#include "test_stem_params_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace stemtest;

namespace {

const std::string kLineComment =
    "    # detector definition: theta1, theta2 [mrad], phi0, phi1 [deg], dcx, dcy [mrad], name, "
    "sensitivity profile";

// Expected state of a record. The order differs from the block in the file, where the name comes
// first and the moment last.
struct Fields {
    float t1, t2, p0, p1, dcx, dcy;
    int moment;
    std::string name, profile;
};

// EXPECT_FLOAT_EQ allows 4 units in the last place, so numbers parsed from decimal text need not
// match to the bit. The text in what tells which case failed.
void ExpectFields(const CDetectorParams& d, const Fields& f, const std::string& what)
{
    // NaN expected: a field that held no number.
    const auto same = [&](float got, float expected) {
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << what;
        else
            EXPECT_FLOAT_EQ(got, expected) << what;
    };
    same(d.m_fTheta1, f.t1);
    same(d.m_fTheta2, f.t2);
    same(d.m_fPhi0, f.p0);
    same(d.m_fPhi1, f.p1);
    same(d.m_fDcx, f.dcx);
    same(d.m_fDcy, f.dcy);
    EXPECT_EQ(d.m_nMoment, f.moment) << what;
    EXPECT_EQ(d.m_strName, f.name) << what;
    EXPECT_EQ(d.m_strProfile, f.profile) << what;
}

// State after construction, after SetDefaults and after a list line refused before its first
// field. Note the 1 in m_fTheta2.
const Fields kDefaults{0, 1, 0, 0, 0, 0, 0, "Default", ""};

} // namespace

TEST(DetectorParams, ConstructionDefaultsAndCopies)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog log(dir);
    CDetectorParams d(&log.log);
    // The class has an m_strName of its own that hides the one in CParamBlock: the qualified name
    // reaches the block title, the plain one the detector's name.
    EXPECT_EQ(d.CParamBlock::m_strName, "Detector Parameters");
    EXPECT_EQ(d.m_nVersion, 2021061601);
    EXPECT_EQ(d.m_nCommentColumn, 40);
    EXPECT_EQ(d.m_pLog, &log.log);
    ExpectFields(d, kDefaults, "constructed");

    d.m_fTheta1 = 10;
    d.m_fTheta2 = 20;
    d.m_fPhi0 = 30;
    d.m_fPhi1 = 40;
    d.m_fDcx = 1.5f;
    d.m_fDcy = -2.5f;
    d.m_nMoment = 2;
    d.m_strName = "ADF";
    d.m_strProfile = "adf.txt";
    const Fields set{10, 20, 30, 40, 1.5f, -2.5f, 2, "ADF", "adf.txt"};

    const CDetectorParams copy(d);
    ExpectFields(copy, set, "copy constructed");
    EXPECT_EQ(copy.m_pLog, &log.log);
    EXPECT_EQ(copy.CParamBlock::m_strName, "Detector Parameters");

    // Assignment takes the log and the fields, never the block identity.
    CDetectorParams target;
    // The target gets an identity unlike that of d, so the checks after the assignment can tell
    // kept from copied.
    target.CParamBlock::m_strName = "Other";
    target.m_nVersion = 7;
    target.m_nCommentColumn = 12;
    target = d;
    ExpectFields(target, set, "assigned");
    EXPECT_EQ(target.m_pLog, &log.log);
    EXPECT_EQ(target.CParamBlock::m_strName, "Other");
    EXPECT_EQ(target.m_nVersion, 7);
    EXPECT_EQ(target.m_nCommentColumn, 12);

    CDetectorParams& self = target;
    target = self;
    ExpectFields(target, set, "self-assigned");

    // The reset covers the detector fields; the log pointer and the block title survive it.
    target.SetDefaults();
    ExpectFields(target, kDefaults, "reset");
    EXPECT_EQ(target.m_pLog, &log.log);
    EXPECT_EQ(target.CParamBlock::m_strName, "Other");
}

TEST(DetectorParams, BlockWrittenLineByLineAndReadBack)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CDetectorParams d;
    d.m_fTheta1 = 40;
    d.m_fTheta2 = 200.5f;
    d.m_fPhi0 = 0;
    d.m_fPhi1 = 90;
    d.m_fDcx = 0.25f;
    d.m_fDcy = -1;
    d.m_nMoment = 1;
    d.m_strName = "HAADF 1";
    d.m_strProfile = "/data/profile a.txt";
    {
        // The braces end the writer's life before ReadBytes looks at the file.
        CStdioFile f((dir / "d.prm").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(d.Write(&f), 1);
    }
    // Numbers appear without trailing zeros (40, 200.5), unlike the two decimals of a list line.
    // Text needs no quotes even with blanks in it, as in "HAADF 1", because each value has a line
    // to itself.
    EXPECT_EQ(ReadBytes(dir / "d.prm"),
              CrLf({"'[Detector Parameters]'", "Version 2021061601", "HAADF 1", "40", "200.5", "0", "90", "0.25", "-1",
                    "/data/profile a.txt", "1"}));

    CDetectorParams back;
    CStdioFile f((dir / "d.prm").string(), CFile::modeRead);
    ASSERT_EQ(back.Read(&f), 1);
    ExpectFields(back, {40, 200.5f, 0, 90, 0.25f, -1, 1, "HAADF 1", "/data/profile a.txt"}, "read back");
}

TEST(DetectorParams, ReadsEveryBlockVersionAndKeepsFieldsItLacks)
{
    struct Case {
        int version;
        std::vector<std::string> values;
        Fields expected;
    };
    // The name and six numbers, common to all four versions below. Version 2016021801 adds the
    // profile, 2021061601 the moment after it. An empty profile line counts as a value: it
    // replaces "old.txt" with "".
    const std::vector<std::string> angles = {"BF", "0", "10", "5", "95", "0.5", "-0.5"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> v = angles;
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    // The record starts with moment 2 and profile "old.txt"; versions without those lines keep them.
    const Case cases[] = {
        {2012032501, angles, {0, 10, 5, 95, 0.5f, -0.5f, 2, "BF", "old.txt"}},
        {2013041001, angles, {0, 10, 5, 95, 0.5f, -0.5f, 2, "BF", "old.txt"}},
        {2016021801, with({""}), {0, 10, 5, 95, 0.5f, -0.5f, 2, "BF", ""}},
        {2021061601, with({"p.txt", "1"}), {0, 10, 5, 95, 0.5f, -0.5f, 1, "BF", "p.txt"}},
    };
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"'[Detector Parameters]'", "Version " + std::to_string(c.version)};
        lines.insert(lines.end(), c.values.begin(), c.values.end());
        // A line beyond the block: reading one line too many or too few would leave something
        // other than "next" for the ReadString below.
        lines.push_back("next");
        WriteBytes(dir / "d.prm", CrLf(lines));
        CDetectorParams d;
        d.m_nMoment = 2;
        d.m_strProfile = "old.txt";
        CStdioFile f((dir / "d.prm").string(), CFile::modeRead);
        ASSERT_EQ(d.Read(&f), 1) << c.version;
        ExpectFields(d, c.expected, std::to_string(c.version));
        std::string rest;
        ASSERT_TRUE(f.ReadString(rest));
        EXPECT_EQ(rest, "next") << "the block ends after its own lines, version " << c.version;
    }
}

TEST(DetectorParams, RejectedBlocksAreLogged)
{
    struct Case {
        std::string text;
        int readPointer;  // 0 reads from a null file
        std::string message;
    };
    // After the null file, each text has one defect: a title that differs, an unsupported version,
    // or an end after the name and three numbers where version 2016021801 needs six numbers and a
    // profile.
    const Case cases[] = {
        {"", 0, "ERROR: Internal interface error while reading detector parameter from file."},
        {CrLf({"'[Detector Params]'", "Version 2021061601", "x"}), 1,
         "ERROR: Unexpected content while reading detector parameters."},
        {CrLf({"'[Detector Parameters]'", "Version 2020010101", "x"}), 1,
         "ERROR: Unsupported version of detector parameter file."},
        {CrLf({"'[Detector Parameters]'", "Version 2016021801", "BF", "1", "2", "3"}), 1,
         "ERROR: Failed to read detector parameters from file."},
    };
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    int k = 0;
    for (const Case& c : cases) {
        // The cases log into folders 0 to 3, so a message from one cannot satisfy another.
        TestLog log(dir / std::to_string(k++));
        // The folder has to exist before Read logs, because a log file cannot be created in a
        // missing one.
        std::filesystem::create_directories(log.path.parent_path());
        WriteBytes(dir / "d.prm", c.text);
        CDetectorParams d(&log.log);
        CStdioFile f((dir / "d.prm").string(), CFile::modeRead);
        EXPECT_EQ(d.Read(c.readPointer ? &f : nullptr), 0) << c.message;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message});
    }
}

TEST(DetectorParams, DefaultListLineByteForByte)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CDetectorParams d;
    {
        CStdioFile f((dir / "t.txt").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(d.WriteTesselLine(&f), 1);
    }
    // 49 characters of value, so the comment gets the minimum of 6 blanks.
    const std::string value = "0.00, 1.00, 0.00, 0.00, 0.00, 0.00, 'Default', ''";
    // Guards the length named above. The six blanks and the four that begin kLineComment put ten
    // blanks between the value and the #.
    ASSERT_EQ(value.size(), 49u);
    EXPECT_EQ(ReadBytes(dir / "t.txt"), value + "      " + kLineComment + "\r\n");

    CDetectorParams back;
    back.m_nMoment = 2;
    CStdioFile f((dir / "t.txt").string(), CFile::modeRead);
    EXPECT_EQ(back.ParseListLine(&f, kDetectorListVersion), 1);
    ExpectFields(back, kDefaults, "default line read back");
}

TEST(DetectorParams, TesselLineRoundsToTwoDecimalsAndReadsBack)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    CDetectorParams d;
    // The values set here are exact at two decimals, so the trip through the list line loses
    // nothing but the moment, which comes back as 0.
    d.m_fTheta1 = 10;
    d.m_fTheta2 = 42.5f;
    d.m_fPhi1 = 90;
    d.m_fDcx = 0.5f;
    d.m_fDcy = -0.25f;
    d.m_nMoment = 1;
    d.m_strName = "BF";
    d.m_strProfile = "p.txt";
    {
        CStdioFile f((dir / "t.txt").string(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_EQ(d.WriteTesselLine(&f), 1);
    }
    EXPECT_EQ(ReadBytes(dir / "t.txt"),
              "10.00, 42.50, 0.00, 90.00, 0.50, -0.25, 'BF', 'p.txt'      " + kLineComment + "\r\n");
    CDetectorParams back;
    CStdioFile f((dir / "t.txt").string(), CFile::modeRead);
    EXPECT_EQ(back.ParseListLine(&f, kDetectorListVersion), 1);
    // The moment is not part of a list line.
    ExpectFields(back, {10, 42.5f, 0, 90, 0.5f, -0.25f, 0, "BF", "p.txt"}, "tessel line read back");

    TestLog log(dir);
    CDetectorParams logged(&log.log);
    EXPECT_EQ(logged.WriteTesselLine(nullptr), 0);
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"ERROR: Internal interface error while writing Tessel detector parameters to file."});
}

TEST(DetectorParams, ParseListLineTable)
{
    struct Case {
        const char* line;
        int version;
        int result;
        // State after the call, also when the result is 0: fields parsed before the fault keep
        // their new values, the later ones hold defaults.
        Fields expected;
    };
    const int v16 = kDetectorListVersion, v13 = kDetectorListVersionNoProfile;
    // In "5,,3,4,6,7,'n',''" nothing stands between the first two commas, so m_fTheta2 becomes 0
    // and not its default 1. A missing comma before the name fails the line with m_fDcx already 5,
    // whereas a missing comma between the two quoted strings is accepted. Commas inside quotes
    // belong to the text, and an opening quote without its partner makes the result 0.
    const Case cases[] = {
        {"0.00, 1.00, 0.00, 0.00, 0.00, 0.00, 'Default', ''      # c", v13, 1, kDefaults},
        {"1.5, 30.25, 10, 80, -0.5, 0.75, 'HAADF', 'prof.txt'    # comment", v16, 1,
         {1.5f, 30.25f, 10, 80, -0.5f, 0.75f, 0, "HAADF", "prof.txt"}},
        // The older list has no profile: it stays empty even when the line holds one.
        {"1.5, 30.25, 10, 80, -0.5, 0.75, 'HAADF', 'prof.txt'", v13, 1,
         {1.5f, 30.25f, 10, 80, -0.5f, 0.75f, 0, "HAADF", ""}},
        {"1.5, 30.25, 10, 80, -0.5, 0.75, 'HAADF', 'prof.txt", v16, 0,
         {1.5f, 30.25f, 10, 80, -0.5f, 0.75f, 0, "HAADF", ""}},
        {"1.5, 30.25, 10, 80, -0.5, 0.75, 'HAADF", v16, 0, {1.5f, 30.25f, 10, 80, -0.5f, 0.75f, 0, "Default", ""}},
        {"1.5, 30.25, 10, 80, -0.5, 0.75, HAADF", v13, 0, {1.5f, 30.25f, 10, 80, -0.5f, 0.75f, 0, "Default", ""}},
        {"5,,3,4,6,7,'n',''", v16, 1, {5, 0, 3, 4, 6, 7, 0, "n", ""}},
        {"1, 2, 3, 4, 5 'n', ''", v16, 0, {1, 2, 3, 4, 5, 0, 0, "Default", ""}},
        // A field that is no number is NaN, which no run takes, noted with its text; an empty one is 0.
        {" x, 2, 3, 4, 5, 6, '', ''", v16, 1, {std::nanf(""), 2, 3, 4, 5, 6, 0, "", ""}},
        {"1, 0x10, 3, inf, 5, 6, '', ''", v16, 1, {1, std::nanf(""), 3, std::nanf(""), 5, 6, 0, "", ""}},
        {"1, 2, 3, 4, 5, 6, 'a,b', 'p'", v16, 1, {1, 2, 3, 4, 5, 6, 0, "a,b", "p"}},
        {"1, 2, 3, 4, 5, 6, 'n' 'p'", v16, 1, {1, 2, 3, 4, 5, 6, 0, "n", "p"}},
        {"1, 2, 3, 4, 5, 6, 'n', 'p'", 2014010101, 0, kDefaults},
        {"", v16, 0, kDefaults},
    };
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    for (const Case& c : cases) {
        // The second line shows how far the parser read. A refused line is consumed as well, so a
        // caller can go on with the one after it.
        WriteBytes(dir / "l.txt", std::string(c.line) + "\nnext\n");
        CDetectorParams d;
        // Leftovers that no row expects: the parser has to reset the record before it stores
        // anything, even for a version it refuses.
        d.m_nMoment = 2;
        d.m_strProfile = "stale";
        CStdioFile f((dir / "l.txt").string(), CFile::modeRead);
        EXPECT_EQ(d.ParseListLine(&f, c.version), c.result) << c.line;
        ExpectFields(d, c.expected, c.line);
        std::string rest;
        ASSERT_TRUE(f.ReadString(rest));
        EXPECT_EQ(rest, "next") << "exactly one line consumed: " << c.line;
    }
}

TEST(DetectorParams, ParseListLineAtEndOfFileOrWithoutFile)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog log(dir);
    WriteBytes(dir / "empty.txt", "");
    CDetectorParams d(&log.log);
    // One field off its default makes the reset visible: 50 goes back to 1. The end of the file is
    // reported by the 0 alone, while a null file is also logged.
    d.m_fTheta2 = 50;
    CStdioFile f((dir / "empty.txt").string(), CFile::modeRead);
    EXPECT_EQ(d.ParseListLine(&f, kDetectorListVersion), 0);
    ExpectFields(d, kDefaults, "end of file resets");
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(d.ParseListLine(nullptr, kDetectorListVersion), 0);
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"ERROR: Internal interface error while reading detector parameters from file."});
}
