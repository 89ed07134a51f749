// Reading parameter files of every main block version, from hand-written fixtures.
#include "params/MainParams.h"

#include "test_multislice_params_support.h"

#include <gtest/gtest.h>

using namespace mstest;

namespace {

// One value line of the main block. It is in the file from version `since` on, and a record read
// from an older file must hold `byDefault` instead.
struct MainLine {
    int since;
    const char* text;
    std::function<double(const CMainParams&)> get;  // null for the two texts
    double byDefault;
};

// The cast to double lets integer, flag and float members share one getter type.
#define MAIN_GET(member) [](const CMainParams& p) { return static_cast<double>(p.member); }

// The table is in file order, not in order of version, because MainFile writes the lines as they
// stand here. The calculation tab of 2019101801 stands before lines of 2016, so a new line has to
// go in at its place in the file and not at the end.
const std::vector<MainLine>& MainLines()
{
    static const std::vector<MainLine> lines = {
        {2007110601, "2.5", MAIN_GET(m_fAberrationStep), 1},
        {2007110601, "12.5", MAIN_GET(m_fReserved), 10},
        {2007110601, "3", MAIN_GET(m_nAberration), 0},
        {2007110601, "4", MAIN_GET(m_nProbeFunction), 0},
        {2009111801, "5", MAIN_GET(m_nObjectDisplay), 0},
        {2013032601, "6", MAIN_GET(m_nDetector), 0},
        {2013040401, "7", MAIN_GET(m_nResultType), 0},
        {2013040401, "8", MAIN_GET(m_nResultThickness), 0},
        {2013041101, "9", MAIN_GET(m_nSaveFormat), 1},
        {2016011201, "0", MAIN_GET(m_nSampleSetupTab), 1},
        {2019101801, "11", MAIN_GET(m_nCalcSetupTab), 0},
        {2016011201, "2", MAIN_GET(m_nStructureFileType), 0},
        {2016030201, "1", MAIN_GET(m_nSlicingScheme), 0},
        {2018110901, "0", MAIN_GET(m_bWarnResultLoss), 1},
        {2018110901, "0", MAIN_GET(m_bWarnSampling), 1},
        {2018110901, "0", MAIN_GET(m_bWarnClose), 1},
        {2019101801, "0", MAIN_GET(m_bToolTips), 1},
        {2013041101, "/home/u/results", nullptr, 0},
        {2013041101, "scan", nullptr, 0},
    };
    return lines;
}

#undef MAIN_GET

// Version 2015022301 adds no line to the table above. It is listed because the structure view
// block starts with it.
const int kMainVersions[] = {2007110601, 2009111801, 2013032601, 2013040401, 2013041101,
                             2015022301, 2016011201, 2016030201, 2018110901, 2019101801};

// Scheme 2, border width 1.5 and colour 16711680 (0xFF0000) for atom 6 are the values checked
// after reading.
const Lines kStructureView = {"'[StructureView Parameters]'", "Version 2015022301", "255", "0", "8421504", "2", "64",
                              "1.5", "2.5", "0.01", "0.09", "1", "6, 16711680 "};
// The 200 kV in this old layout differ from the default of 300, which shows that the block was
// read.
const Lines kMicroscope = {"'[Microscope Parameters]'", "Version 2007121201", "30", "0", "30", "3", "2", "200",
                           "0.005", "0.01", "7", "0", "0", "0", "0", "0"};

// Main block, display lists (three probe-function blocks of palette 1, four object display
// blocks of palette 2; one block each in the oldest version), structure view, microscope and
// multislice blocks.
Lines MainFile(int version)
{
    Lines l = {"'[Main Parameters]'", "Version " + std::to_string(version)};
    // Lines newer than the version are left out and the others keep their order. Version
    // 2009111801, for example, gets the five values 2.5, 12.5, 3, 4 and 5.
    for (const MainLine& line : MainLines()) {
        if (line.since <= version)
            l.push_back(line.text);
    }
    // The oldest layout has one block for each list and no count line before it. Later versions
    // put the number of blocks first.
    if (version == 2007110601) {
        Append(l, PvBlock(1));
        Append(l, PvBlock(2));
    } else {
        l.push_back("3");
        for (int k = 0; k < 3; ++k)
            Append(l, PvBlock(1));
        l.push_back("4");
        for (int k = 0; k < 4; ++k)
            Append(l, PvBlock(2));
    }
    if (version >= 2015022301)
        Append(l, kStructureView);
    Append(l, kMicroscope);
    // The multislice block stays at its newest version, so only the main block's layout changes
    // from case to case.
    Append(l, MsBlock(2022041101));
    return l;
}

// The order of the members matters. The log is built from the directory's path, so `dir` must come
// first, and on destruction the record and the file go before the log and the directory they use.
struct Fixture {
    explicit Fixture(const Lines& lines) : log(dir.path())
    {
        WriteBytes(dir.path() / "Setup.prm", CrLf(lines));
        EXPECT_TRUE(file.Open(dir.file("Setup.prm"), CFile::modeRead));
        // Three entries, to match the three blocks that MainFile writes into the first list.
        EXPECT_EQ(set.AllocateViewParams(3), 1);
        set.SetLog(&log.log);
        // The multislice fixture holds thread counts of 6 and 5, which need a higher bound than
        // the 1 of a new record.
        set.m_MSParams.m_nMaxCPUThreads = kMaxThreads;
    }
    ScratchDir dir;
    TestLog log;
    CStdioFile file;
    CMainParams set;
};

// Checks the main block against the table as if it had been read from a file of the given version.
void ExpectMainValues(const CMainParams& p, int version)
{
    for (size_t k = 0; k < MainLines().size(); ++k) {
        const MainLine& line = MainLines()[k];
        // Calling an empty std::function would throw, so the two text lines are skipped here and
        // compared after the loop.
        if (!line.get)
            continue;
        SCOPED_TRACE("main line " + std::to_string(k + 1));
        EXPECT_FLOAT_EQ(static_cast<float>(line.get(p)),
                        static_cast<float>(line.since <= version ? std::atof(line.text) : line.byDefault));
    }
    EXPECT_EQ(p.m_strSaveFolder, version >= 2013041101 ? "/home/u/results" : "");
    EXPECT_EQ(p.m_strSaveTitle, version >= 2013041101 ? "scan" : "");
}

} // namespace

TEST(MainParamsVersions, EveryVersionReadsItsBlocks)
{
    for (int version : kMainVersions) {
        SCOPED_TRACE("version " + std::to_string(version));
        Lines lines = MainFile(version);
        // A foreign title after the last block shows where Read stops. If it took one line too
        // many or too few, the ReadString below would not return this title.
        lines.push_back("'[Next Block]'");
        Fixture f(lines);
        EXPECT_EQ(f.set.Read(&f.file), 1);
        ExpectMainValues(f.set, version);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(f.set.m_pPVParams[i].m_nPalette, 1);
        // The oldest single block goes to all five entries; four blocks fill entries 1 to 4.
        EXPECT_EQ(f.set.m_pObjPVParams[0].m_nPalette, version == 2007110601 ? 2 : 0);
        for (unsigned i = 1; i < 5; ++i)
            EXPECT_EQ(f.set.m_pObjPVParams[i].m_nPalette, 2);
        const bool sv = version >= 2015022301;
        EXPECT_EQ(f.set.m_SVParams.m_nScheme, sv ? 2 : 0);
        EXPECT_FLOAT_EQ(f.set.m_SVParams.m_fBorderWidth, sv ? 1.5f : 1.0f);
        // Only the lower 24 bits are compared. Files without a structure view block must leave
        // atom 6 with the colour of the scheme table.
        EXPECT_EQ(f.set.m_SVParams.GetAtomColor(6) & 0xFFFFFFu, sv ? 0xFF0000u : f.set.m_SVParams.m_pSchemeColors[6] & 0xFFFFFFu);
        EXPECT_FLOAT_EQ(f.set.m_STEM.m_fHighTension, 200.0f);
        ExpectMsValues(f.set.m_MSParams, 2022041101);
        std::string next;
        EXPECT_TRUE(f.file.ReadString(next));
        EXPECT_EQ(next, "'[Next Block]'");
        // Only the note of the old microscope block, which has no detector list.
        EXPECT_EQ(f.log.Messages(), Lines{"No detector set was loaded, adding an annular detector from obsolete parameters."});
    }
}

TEST(MainParamsVersions, UnknownVersionLeavesDefaults)
{
    Lines lines = MainFile(2019101801);
    // One above the newest known version, while the rest of the file stays valid.
    lines[1] = "Version 2019101802";
    Fixture f(lines);
    // Values other than the defaults, so that a reset can be told from a record left alone.
    f.set.m_nAberration = 5;
    f.set.m_STEM.m_fHighTension = 100.0f;
    f.set.m_MSParams.m_nNX = 64;
    f.set.m_SVParams.m_nScheme = 3;
    f.set.m_pPVParams[0].m_nPalette = 4;
    EXPECT_EQ(f.set.Read(&f.file), 0);
    EXPECT_EQ(f.log.Messages(), Lines{"ERROR: Unsupported version of parameter file."});
    // The file is refused, yet the main, microscope, multislice and structure view values are back
    // at their defaults. A caller cannot count on its old settings after this failure.
    EXPECT_EQ(f.set.m_nAberration, 0);
    EXPECT_FLOAT_EQ(f.set.m_fReserved, 10.0f);
    EXPECT_FLOAT_EQ(f.set.m_STEM.m_fHighTension, 300.0f);
    EXPECT_EQ(f.set.m_MSParams.m_nNX, 128);
    EXPECT_EQ(f.set.m_SVParams.m_nScheme, 0);
    EXPECT_EQ(f.set.m_pPVParams[0].m_nPalette, 4);  // display blocks are not reset
}

TEST(MainParamsVersions, ForeignBlockLeavesTheSetUnchanged)
{
    // The file starts with the title of another block. Unlike an unknown version, this is refused
    // before any value is reset.
    Fixture f(kMicroscope);
    f.set.m_nAberration = 5;
    f.set.m_STEM.m_fHighTension = 100.0f;
    EXPECT_EQ(f.set.Read(&f.file), 0);
    EXPECT_EQ(f.log.Messages(), Lines{"ERROR: Unexpected content while reading main parameters."});
    EXPECT_EQ(f.set.m_nAberration, 5);
    EXPECT_FLOAT_EQ(f.set.m_STEM.m_fHighTension, 100.0f);
}

TEST(MainParamsVersions, MainBlockCutAfterSixLines)
{
    Lines lines = MainFile(2019101801);
    // Title and version, then six of the value lines.
    lines.resize(2 + 6);
    Fixture f(lines);
    EXPECT_EQ(f.set.Read(&f.file), 0);
    ExpectMainValues(f.set, 2013032601);  // lines 1 to 6 read, the rest at their defaults
    EXPECT_EQ(f.log.Count("ERROR: Failed to read main parameters from file."), 1);
    // The lists, microscope and multislice blocks were still attempted.
    EXPECT_EQ(f.log.Count("ERROR: Unexpected content while reading microscope parameters."), 1);
    EXPECT_EQ(f.log.Count("ERROR: Unexpected content while reading multislice parameters."), 1);
}

TEST(MainParamsVersions, FileCutAfterEveryLineFailsWithBoundedLog)
{
    const Lines lines = MainFile(2019101801);
    ScratchDir dir;
    TestLog log(dir.path());
    // The cuts run from an empty file to one that lacks just its last line. The complete file is
    // not among them.
    for (size_t cut = 0; cut < lines.size(); ++cut) {
        SCOPED_TRACE("lines kept: " + std::to_string(cut));
        WriteBytes(dir.path() / "cut.prm", CrLf(Lines(lines.begin(), lines.begin() + static_cast<long>(cut))));
        // Emptied for each cut, so that the count below belongs to a single read.
        log.log.Erase();
        // Declared inside the loop, so the file is closed again before the next cut overwrites it.
        CStdioFile file(dir.file("cut.prm"), CFile::modeRead);
        CMainParams set;
        ASSERT_EQ(set.AllocateViewParams(3), 1);
        set.SetLog(&log.log);
        EXPECT_EQ(set.Read(&file), 0);
        EXPECT_GE(log.Messages().size(), 1u);
        // Every failure must be reported, but not once for each missing line: even the empty file
        // may give 12 messages at most.
        EXPECT_LE(log.Messages().size(), 12u);
    }
}
