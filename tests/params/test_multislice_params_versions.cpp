// Reading the multislice block in each of its versions, from hand-written fixtures.
#include "params/MultiSliceParams.h"

#include "test_multislice_params_support.h"

#include <gtest/gtest.h>

using namespace mstest;

namespace {

// Both texts must match the logged wording exactly, since the tests count them and expect one
// entry per failed read.
const std::string kReadFailed = "ERROR: Failed to read multislice parameters from file.";
const std::string kUnsupported = "ERROR: Unsupported version of parameter file, proceeding with default parameters.";

// Holds one fixture file open for a test. The members are built in the order they are declared:
// log takes its path from dir, so dir has to stay first. They are destroyed in reverse, so the
// file object goes before the directory does.
struct Reader {
    explicit Reader(const Lines& lines) : log(dir.path())
    {
        WriteBytes(dir.path() / "in.prm", CrLf(lines));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(file.Open(dir.file("in.prm"), CFile::modeRead));
    }
    // Shows where Read left the file. End of file comes back as "<end>", which keeps it apart from
    // an empty line.
    std::string NextLine()
    {
        std::string line;
        return file.ReadString(line) ? line : "<end>";
    }
    ScratchDir dir;
    TestLog log;
    CStdioFile file;
};

} // namespace

TEST(MultiSliceParamsVersions, EveryVersionReadsItsLines)
{
    for (int version : MsVersions()) {
        SCOPED_TRACE("version " + std::to_string(version));
        Lines lines = MsBlock(version);
        // A foreign title follows the block, so reading one line too many or too few shows up in
        // NextLine below.
        lines.push_back("'[Next Block]'");
        Reader r(lines);
        CMultiSliceParams p;
        // The record starts with old contents: the rejected-header test finds kOldRotation, one
        // slice and two stack entries after this call. Read must replace them, not add to them.
        PrepareRecord(p, &r.log.log);
        EXPECT_EQ(p.Read(&r.file), 1);
        ExpectMsValues(p, version);
        // The block ends where the fixture says, stack and slices of the oldest version included.
        EXPECT_EQ(r.NextLine(), "'[Next Block]'");
        EXPECT_TRUE(r.log.Messages().empty());
    }
}

TEST(MultiSliceParamsVersions, UnknownVersionGivesDefaults)
{
    // The first number is one below 2007121202 and the second one above 2022041101, so a version
    // has to match exactly; being close or newer is not enough.
    for (int version : {2007121201, 2022041102, 0}) {
        SCOPED_TRACE(version);
        Lines lines = MsBlock(2022041101);
        lines[1] = "Version " + std::to_string(version);
        Reader r(lines);
        CMultiSliceParams p;
        PrepareRecord(p, &r.log.log);
        // Set to something that is not empty, so the check below can tell "left alone" from
        // "reset".
        p.m_DetPlanesScan = {0, 3};
        EXPECT_EQ(p.Read(&r.file), 0);
        EXPECT_EQ(r.log.Count(kUnsupported), 1);
        EXPECT_FLOAT_EQ(p.m_fSamplingX, 0.01f);
        EXPECT_FLOAT_EQ(p.m_fScanRotation, 0.0f);
        EXPECT_FLOAT_EQ(p.m_fAbsorption, 0.1f);
        EXPECT_EQ(p.m_nPrecessionStep, 0);
        EXPECT_EQ(p.m_bFrozenLattice, 0);
        EXPECT_EQ(p.m_nNX, 128);
        EXPECT_TRUE(p.m_Slices.empty());
        EXPECT_TRUE(p.m_SliceStack.empty());
        // Left alone: plane lists and display blocks; the file stays after the version line.
        EXPECT_EQ(p.m_DetPlanesScan, (std::vector<int>{0, 3}));
        EXPECT_EQ(p.m_pPVParams[0].m_nPalette, 0);
        // "0.02" is the first value line: the title and version lines are consumed, the values are
        // not.
        EXPECT_EQ(r.NextLine(), "0.02");
    }
}

TEST(MultiSliceParamsVersions, HeaderRejectedLeavesRecordUnchanged)
{
    // A different title, the right title in the wrong case, and a title with no version line.
    // Unlike an unknown version, these stop Read before it sets the defaults, so the old rotation,
    // slice and stack survive.
    const std::vector<Lines> cases = {
        {"'[Microscope Parameters]'", "Version 2022041101", "0.02"},
        {"'[multislice parameters]'", "Version 2022041101", "0.02"},
        {"'[Multislice Parameters]'"},
    };
    for (const Lines& lines : cases) {
        Reader r(lines);
        CMultiSliceParams p;
        PrepareRecord(p, &r.log.log);
        EXPECT_EQ(p.Read(&r.file), 0);
        EXPECT_EQ(r.log.Count("ERROR: Unexpected content while reading multislice parameters."), 1);
        EXPECT_FLOAT_EQ(p.m_fScanRotation, kOldRotation);
        EXPECT_EQ(p.m_Slices.size(), 1u);
        EXPECT_EQ(p.m_SliceStack.size(), 2u);
    }
}

TEST(MultiSliceParamsVersions, CutBlockKeepsWhatWasRead)
{
    // Lines 1 to 11 only: the scan columns of line 12 are missing.
    Lines lines = MsValueLines(2022041101);
    // Two header lines plus eleven value lines.
    lines.resize(2 + 11);
    Reader r(lines);
    CMultiSliceParams p;
    PrepareRecord(p, &r.log.log);
    EXPECT_EQ(p.Read(&r.file), 0);
    EXPECT_EQ(r.log.Count(kReadFailed), 1);
    EXPECT_FLOAT_EQ(p.m_fSamplingX, 0.02f);
    EXPECT_FLOAT_EQ(p.m_fScanRotation, 12.5f);
    EXPECT_EQ(p.m_nObjectSlices, 7);
    // The default. Defaults are set once the header is accepted and the lines then overwrite them
    // one by one, so what follows the cut stays at its default and the old slice is gone.
    EXPECT_EQ(p.m_nScanColumns, 100);
    EXPECT_EQ(p.m_bFrozenLattice, 1);  // the preset, not the default
    EXPECT_TRUE(p.m_Slices.empty());
}

TEST(MultiSliceParamsVersions, ThreadCountsLimitedToTheMachine)
{
    struct Case {
        const char* ms;
        const char* slc;
        int version;
        int expectMS, expectSlc;
    };
    // Counts are clamped to the range 0 to m_nMaxCPUThreads, here 8: "64" becomes 8, "-3" becomes
    // 0 and "5" stays. In the last two cases the "1" never reaches the file, because version
    // 2018051501 has no line for it.
    const Case cases[] = {
        {"64", "2", 2022041101, 8, 2},
        {"-3", "9", 2022041101, 0, 8},
        {"5", "0", 2022041101, 5, 0},
        // Before slice-creation threads were stored, they follow the multislice threads.
        {"64", "1", 2018051501, 8, 8},
        {"-3", "1", 2018051501, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ms) + " " + std::to_string(c.version));
        Lines lines = MsValueLines(c.version);
        // k runs over the full line table, pos over the lines this version has. A line newer than
        // the version is skipped without moving pos, otherwise the later values would land on the
        // wrong lines. pos starts at 2, behind the header.
        for (size_t k = 0, pos = 2; k < MsLines().size(); ++k) {
            if (MsLines()[k].since > c.version)
                continue;
            if (k == 36)
                lines[pos] = c.ms;
            if (k == 37)
                lines[pos] = c.slc;
            ++pos;
        }
        lines.push_back("0");
        Reader r(lines);
        CMultiSliceParams p;
        // Fixed by hand, so the expected counts do not depend on the machine that runs the test.
        p.m_nMaxCPUThreads = 8;
        EXPECT_EQ(p.Read(&r.file), 1);
        EXPECT_EQ(p.m_nCPUThreadsMS, c.expectMS);
        EXPECT_EQ(p.m_nCPUThreadsSlc, c.expectSlc);
    }
}

TEST(MultiSliceParamsVersions, UnusableValuesAreReplacedWithoutFailingTheBlock)
{
    // Values nothing in the program writes and that would later divide, size or index: the
    // default takes their place, with a debug line, and the block still reads with 1.
    struct Case {
        int line;  // 1-based
        const char* text;
        std::function<double(const CMultiSliceParams&)> get;
        double replacement;
    };
    // "1e39" is a finite text but lies above the largest float, about 3.4e38, so it is treated
    // like "inf". For columns, rows, repeats and sizes, zero or a negative number is what gets
    // replaced.
    const Case cases[] = {
        {1, "nan", [](const CMultiSliceParams& p) { return p.m_fSamplingX; }, 0.01},
        {2, "-inf", [](const CMultiSliceParams& p) { return p.m_fSamplingY; }, 0.01},
        {3, "inf", [](const CMultiSliceParams& p) { return p.m_fTiltX; }, 0},
        {7, "1e39", [](const CMultiSliceParams& p) { return p.m_fScanSizeX; }, 1},
        {12, "0", [](const CMultiSliceParams& p) { return p.m_nScanColumns; }, 100},
        {13, "-5", [](const CMultiSliceParams& p) { return p.m_nScanRows; }, 100},
        {24, "-1", [](const CMultiSliceParams& p) { return p.m_nPrecessionStep; }, 0},
        {32, "nan", [](const CMultiSliceParams& p) { return p.m_fCellZ; }, 1},
        {33, "0", [](const CMultiSliceParams& p) { return p.m_nRepeatX; }, 1},
        {34, "-2", [](const CMultiSliceParams& p) { return p.m_nRepeatY; }, 1},
        {41, "0", [](const CMultiSliceParams& p) { return p.m_nRepeatsPerPixel; }, 1},
        {43, "-1", [](const CMultiSliceParams& p) { return p.m_nNX; }, 128},
        {44, "-128", [](const CMultiSliceParams& p) { return p.m_nNY; }, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " = " + c.text);
        Lines lines = MsBlock(2022041101);
        lines[static_cast<size_t>(c.line) + 1] = c.text;
        Reader r(lines);
        // Replacements are reported as debug entries. At level 0 the list would stay empty and the
        // size check below would fail.
        r.log.log.m_nDebugLevel = 4;
        CMultiSliceParams p;
        PrepareRecord(p, &r.log.log);
        EXPECT_EQ(p.Read(&r.file), 1);
        EXPECT_FLOAT_EQ(static_cast<float>(c.get(p)), static_cast<float>(c.replacement));
        const auto messages = r.log.Messages();
        // Fatal, because messages[0] is used next.
        ASSERT_EQ(messages.size(), 1u);
        // rfind with position 0 can match only at the start, so a result of 0 means the entry
        // begins with this text.
        EXPECT_EQ(messages[0].rfind("DEBUG>        Multislice parameters: value ", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find("of line " + std::to_string(c.line) + " "), std::string::npos) << messages[0];
        // The rest of the block is read as it stands.
        EXPECT_EQ(p.m_strOutName, "scan");
        EXPECT_EQ(p.m_pPVParams[3].m_nPalette, 7);
        EXPECT_EQ(r.NextLine(), "<end>");
    }
}

TEST(MultiSliceParamsVersions, OldStackCountsCannotRunAway)
{
    // Counts far beyond the file, negative counts, and a slice block that is not one.
    const std::vector<Lines> tails = {
        {"2000000000", "0", "1"},
        {"-7", "2000000000"},
        {"0", "1000", "'[Slice Parameters]'", "Version 1"},
    };
    for (const Lines& tail : tails) {
        // This version carries its stack and slices behind the value lines, so each tail supplies
        // the counts.
        Lines lines = MsValueLines(2007121202);
        Append(lines, tail);
        Reader r(lines);
        CMultiSliceParams p;
        PrepareRecord(p, &r.log.log);
        EXPECT_EQ(p.Read(&r.file), 0);
        EXPECT_EQ(r.log.Count(kReadFailed), 1);
        // A loop that went on to the stored count and logged each failed read would pass this
        // limit at once.
        EXPECT_LE(r.log.Messages().size(), 4u);
        EXPECT_TRUE(p.m_Slices.empty());
        // The file's value, not the default 128: what was read before the bad counts is kept
        // although Read returns 0.
        EXPECT_EQ(p.m_nNX, 256);
    }
}
