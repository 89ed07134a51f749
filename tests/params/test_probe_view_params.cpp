/*
 * Checks how a probe view record is written, read in three versions, copied and zoomed, alone and
 * as a counted list. Most tests build a block as text, let Read or ReadList parse it into a record
 * filled with unusual values, and look at both the members and the next unread line. That
 * separates values taken from the file, values reset to defaults and values left alone. Some
 * members are not stored in the file, and a read sets those to their defaults. A structure-view
 * block may be attached by pointer; CopyFrom and SetDefaults then act on it too, so the last test
 * depends on the order of its steps.
 */
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"

#include "test_structure_view_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace viewtest;

namespace {

// Takes the version as text, so that a case can also pass one that does not exist or is no number.
std::string Header(const std::string& version)
{
    return CrLf({"'[ProbeView Parameters]'", "Version " + version});
}

// Lines 1 .. 14 with values that differ from every default.
const std::vector<std::string> kLines = {"1", "7", "-0.5", "2.5", "6.25", "2", "5", "512",
                                         "128", "3", "0.5", "2", "-0.25", "1"};

// Newer versions only add lines at the end, so the first 10 or 13 lines also make a valid block of
// an older version. Fewer lines than the version needs make a block that is cut short.
std::string BlockText(const std::string& version, size_t lines)
{
    std::string s = Header(version);
    for (size_t i = 0; i < lines; ++i)
        s += kLines[i] + "\r\n";
    return s;
}

// A block whose stored lines all carry the marker value m (where the type allows).
std::string MarkedBlock(int m)
{
    std::string s = Header("2019030601");
    // Equal lines let a test recognise a block by any stored member; ReadList is checked through
    // m_nSpare, m_nViewNX and m_nInfoBar.
    for (int i = 0; i < 14; ++i)
        s += std::to_string(m) + "\r\n";
    return s;
}

// Compares floats exactly, since defaults are assigned and not calculated.
void ExpectDefaults(const CProbeViewParams& p)
{
    EXPECT_EQ(p.m_bWrap, 0);
    EXPECT_EQ(p.m_nSpare, 0);
    EXPECT_EQ(p.m_fRangeMin, 0.0f);
    EXPECT_EQ(p.m_fRangeMax, 0.0f);
    EXPECT_EQ(p.m_fModulo, 3.14159274f);
    EXPECT_EQ(p.m_nInfoBar, 0);
    EXPECT_EQ(p.m_nRangeMode, 1);
    EXPECT_EQ(p.m_nPalette, 0);
    EXPECT_EQ(p.m_nDataNX, 256);
    EXPECT_EQ(p.m_nDataNY, 256);
    EXPECT_EQ(p.m_nViewNX, 256);
    EXPECT_EQ(p.m_nViewNY, 256);
    EXPECT_EQ(p.m_nZoomStep, 0);
    EXPECT_EQ(p.m_nSaveFilter, 0);
    EXPECT_EQ(p.m_fContrast, 1.0f);
    EXPECT_EQ(p.m_fGamma, 1.0f);
    EXPECT_EQ(p.m_fBrightness, 0.0f);
    EXPECT_EQ(p.m_fZoom, 1.0f);
}

// Changes every member, stored or not.
void Scramble(CProbeViewParams& p, int k)
{
    p.m_bWrap = 1;
    // With k = 0 this member equals its default, so the ReadList test can use 0 for "untouched"
    // and recognise such a block by m_nDataNX, which is then 100.
    p.m_nSpare = k;
    p.m_fRangeMin = -1.0f * k;
    p.m_fRangeMax = 2.0f * k;
    p.m_fModulo = 0.5f * k;
    p.m_nInfoBar = 2;
    p.m_nRangeMode = 0;
    p.m_nPalette = 7;
    p.m_nDataNX = 100 + k;
    p.m_nDataNY = 200 + k;
    p.m_nViewNX = 300 + k;
    p.m_nViewNY = 400 + k;
    p.m_nZoomStep = -k;
    p.m_nSaveFilter = 4;
    p.m_fContrast = 3.0f;
    p.m_fGamma = 0.25f;
    p.m_fBrightness = -0.5f;
    p.m_fZoom = 0.125f;
}

// Leaves out the log, the block identity and the structure-view pointer, because CopyFrom does not
// simply copy those.
void ExpectSameValues(const CProbeViewParams& a, const CProbeViewParams& b)
{
    EXPECT_EQ(a.m_bWrap, b.m_bWrap);
    EXPECT_EQ(a.m_nSpare, b.m_nSpare);
    EXPECT_EQ(a.m_fRangeMin, b.m_fRangeMin);
    EXPECT_EQ(a.m_fRangeMax, b.m_fRangeMax);
    EXPECT_EQ(a.m_fModulo, b.m_fModulo);
    EXPECT_EQ(a.m_nInfoBar, b.m_nInfoBar);
    EXPECT_EQ(a.m_nRangeMode, b.m_nRangeMode);
    EXPECT_EQ(a.m_nPalette, b.m_nPalette);
    EXPECT_EQ(a.m_nDataNX, b.m_nDataNX);
    EXPECT_EQ(a.m_nDataNY, b.m_nDataNY);
    EXPECT_EQ(a.m_nViewNX, b.m_nViewNX);
    EXPECT_EQ(a.m_nViewNY, b.m_nViewNY);
    EXPECT_EQ(a.m_nZoomStep, b.m_nZoomStep);
    EXPECT_EQ(a.m_nSaveFilter, b.m_nSaveFilter);
    EXPECT_EQ(a.m_fContrast, b.m_fContrast);
    EXPECT_EQ(a.m_fGamma, b.m_fGamma);
    EXPECT_EQ(a.m_fBrightness, b.m_fBrightness);
    EXPECT_EQ(a.m_fZoom, b.m_fZoom);
}

} // namespace

TEST(ProbeViewParams, DefaultBlockLines)
{
    CProbeViewParams p;
    EXPECT_EQ(p.m_strName, "ProbeView Parameters");
    EXPECT_EQ(p.m_nVersion, 2019030601);
    EXPECT_EQ(p.m_pLog, nullptr);
    EXPECT_EQ(p.m_pSVParams, nullptr);
    ExpectDefaults(p);

    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    {
        // The inner scope closes the file, so its contents are complete when they are read back
        // below.
        auto f = OpenWrite(dir / "d.prm");
        EXPECT_EQ(p.Write(f.get()), 1);
    }
    // The data size, the zoom step and the zoom factor have no line. The info bar comes last, as
    // the newest addition, and the modulo is cut to six significant digits.
    EXPECT_EQ(ReadBytes(dir / "d.prm"), Header("2019030601") + CrLf({"0", "0", "0", "0", "3.14159", "1", "0", "256",
                                                                      "256", "0", "1", "1", "0", "0"}));

    TestLog log(dir);
    CProbeViewParams logged(&log.log);
    // Writing without a file fails with 0 and a log entry.
    EXPECT_EQ(logged.Write(nullptr), 0);
    EXPECT_NE(log.Text().find("ERROR: Internal interface error while writing view parameters to file."),
              std::string::npos);
}

TEST(ProbeViewParams, ReadsTheThreeVersions)
{
    struct Case {
        const char* version;
        size_t lines;
    };
    const Case cases[] = {{"2007110601", 10}, {"2013041201", 13}, {"2019030601", 14}};
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        WriteBytes(dir / "v.prm", BlockText(c.version, c.lines) + "after\r\n");
        CProbeViewParams p;
        // A member that an older version lacks must return to its default and not keep this value:
        // with 10 lines the contrast goes from 3 to 1.
        Scramble(p, 3);
        auto f = OpenRead(dir / "v.prm");
        ASSERT_EQ(p.Read(f.get()), 1);
        EXPECT_EQ(p.m_bWrap, 1);
        EXPECT_EQ(p.m_nSpare, 7);
        EXPECT_EQ(p.m_fRangeMin, -0.5f);
        EXPECT_EQ(p.m_fRangeMax, 2.5f);
        EXPECT_EQ(p.m_fModulo, 6.25f);
        EXPECT_EQ(p.m_nRangeMode, 2);
        EXPECT_EQ(p.m_nPalette, 5);
        EXPECT_EQ(p.m_nViewNX, 512);
        EXPECT_EQ(p.m_nViewNY, 128);
        EXPECT_EQ(p.m_nSaveFilter, 3);
        EXPECT_EQ(p.m_fContrast, c.lines >= 13 ? 0.5f : 1.0f);
        EXPECT_EQ(p.m_fGamma, c.lines >= 13 ? 2.0f : 1.0f);
        EXPECT_EQ(p.m_fBrightness, c.lines >= 13 ? -0.25f : 0.0f);
        EXPECT_EQ(p.m_nInfoBar, c.lines >= 14 ? 1 : 0);
        // The unstored members always come back at their defaults.
        EXPECT_EQ(p.m_nDataNX, 256);
        EXPECT_EQ(p.m_nDataNY, 256);
        EXPECT_EQ(p.m_nZoomStep, 0);
        EXPECT_EQ(p.m_fZoom, 1.0f);
        std::string rest;
        ASSERT_TRUE(f->ReadString(rest));
        EXPECT_EQ(rest, "after") << "a block reads exactly its version's lines";
    }
}

// A range or modulo that is no number (written by a version that took "nan" as typed, or edited by
// hand) would blank the picture: the modulo reads as its default, and a manual range without numbers
// gives way to the data's whole range; the other values are read as stored.
TEST(ProbeViewParams, DisplayValuesThatAreNoNumbersDoNotBlankThePicture)
{
    struct Case {
        const char *min, *max, *modulo, *mode;
        float readMin, readMax, readModulo;
        int readMode;
    };
    // One bad limit discards both: "nan" with "2.5" in mode 0 reads as 0, 0 and mode 1. Mode 2
    // stays as stored, since only the manual mode 0 depends on the limits. A bad modulo leaves
    // range and mode alone. The last case is the control with good values.
    const Case cases[] = {
        {"nan", "2.5", "6.25", "0", 0.0f, 0.0f, 6.25f, 1},
        {"-0.5", "inf", "6.25", "0", 0.0f, 0.0f, 6.25f, 1},
        {"-inf", "nan", "6.25", "2", 0.0f, 0.0f, 6.25f, 2},
        {"-0.5", "2.5", "nan", "0", -0.5f, 2.5f, 3.14159274f, 0},
        {"-0.5", "2.5", "-inf", "1", -0.5f, 2.5f, 3.14159274f, 1},
        {"-0.5", "2.5", "6.25", "0", -0.5f, 2.5f, 6.25f, 0},
    };
    const testsupport::ScratchDir scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + " " + c.max + " " + c.modulo + " mode " + c.mode);
        std::vector<std::string> lines = kLines;
        lines[2] = c.min;
        lines[3] = c.max;
        lines[4] = c.modulo;
        lines[5] = c.mode;
        std::string text = Header("2019030601");
        for (const std::string& line : lines)
            text += line + "\r\n";
        WriteBytes(scratch.path() / "v.prm", text);
        CProbeViewParams p;
        auto f = OpenRead(scratch.path() / "v.prm");
        ASSERT_EQ(p.Read(f.get()), 1);
        EXPECT_EQ(p.m_fRangeMin, c.readMin);
        EXPECT_EQ(p.m_fRangeMax, c.readMax);
        EXPECT_EQ(p.m_fModulo, c.readModulo);
        EXPECT_EQ(p.m_nRangeMode, c.readMode);
        EXPECT_EQ(p.m_nPalette, 5);
        EXPECT_EQ(p.m_fContrast, 0.5f);
    }
}

TEST(ProbeViewParams, WriteReadRoundTrip)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CProbeViewParams a;
    // With k = 9 the stored floats are short decimals such as 4.5 and -0.5, which six digits hold
    // exactly, so the comparison can be exact.
    Scramble(a, 9);
    {
        auto f = OpenWrite(dir / "r.prm");
        ASSERT_EQ(a.Write(f.get()), 1);
    }
    CProbeViewParams b;
    auto f = OpenRead(dir / "r.prm");
    ASSERT_EQ(b.Read(f.get()), 1);
    CProbeViewParams expected;
    // The expected record is the source with its unstored members put back to their defaults, as
    // these cannot survive the file.
    expected.CopyFrom(a);
    expected.m_nDataNX = expected.m_nDataNY = 256;
    expected.m_nZoomStep = 0;
    expected.m_fZoom = 1.0f;
    ExpectSameValues(b, expected);
}

TEST(ProbeViewParams, ReadFailures)
{
    // The last column tells how far Read got. A bad title or version line stops it before it
    // touches the record, an unknown version after the defaults are set, and a short block in the
    // middle of the values. The first title differs from the right one in a single letter's case.
    const ReadFailureCase cases[] = {
        {"other title", CrLf({"'[Probeview Parameters]'", "Version 2019030601"}) + BlockText("x", 0),
         "ERROR: Unexpected content while reading view parameters.", After::Unchanged},
        {"no version", CrLf({"'[ProbeView Parameters]'", "Version "}),
         "ERROR: Unexpected content while reading view parameters.", After::Unchanged},
        {"unknown version", BlockText("2013041202", 14), "ERROR: Unsupported version of parameter file.",
         After::Defaults},
        {"cut short", BlockText("2019030601", 4), "ERROR: Failed to read view parameters from file.",
         After::PartlyRead},
    };
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    for (const ReadFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case logs to its own file, so an earlier case's message cannot satisfy a later
        // check.
        CLogFile log;
        const fs::path logPath = dir / (std::string(c.name) + ".log");
        log.SetPath(logPath.string());
        WriteBytes(dir / "b.prm", c.text);
        CProbeViewParams p(&log);
        Scramble(p, 5);
        auto f = OpenRead(dir / "b.prm");
        EXPECT_EQ(p.Read(f.get()), 0);
        EXPECT_NE(ReadBytes(logPath).find(c.message), std::string::npos);
        switch (c.after) {
        case After::Unchanged:
            // 5 and 105 are what Scramble(p, 5) put there.
            EXPECT_EQ(p.m_nSpare, 5);
            EXPECT_EQ(p.m_nDataNX, 105);
            break;
        case After::Defaults:
            ExpectDefaults(p);
            break;
        // Four lines were read: 1, 7, -0.5 and 2.5. The modulo belongs to the fifth, so it holds
        // the default and not the 2.5 from Scramble, which shows that the defaults are set before
        // the lines are read.
        case After::PartlyRead:
            EXPECT_EQ(p.m_nSpare, 7);
            EXPECT_EQ(p.m_fRangeMax, 2.5f);
            EXPECT_EQ(p.m_fModulo, 3.14159274f);
            EXPECT_EQ(p.m_nDataNX, 256);
            break;
        }
    }
    TestLog log(dir);
    CProbeViewParams p(&log.log);
    Scramble(p, 2);
    EXPECT_EQ(p.Read(nullptr), 0);
    EXPECT_EQ(p.m_nSpare, 2);
    EXPECT_NE(log.Text().find("ERROR: Internal interface error while reading view parameter from file."),
              std::string::npos);
}

TEST(ProbeViewParams, ReadListFillsTailAndDropsSurplus)
{
    struct Case {
        unsigned fileCount;
        std::vector<int> expected; // marker of each of the 4 array blocks, 0 = untouched
    };
    // A short list fills the end of the array: three blocks go to entries 1 to 3 and entry 0 is
    // untouched. Of six blocks the first four are kept; the last two are read and dropped, so the
    // file position ends behind the list.
    const Case cases[] = {
        {3, {0, 1, 2, 3}}, {6, {1, 2, 3, 4}}, {4, {1, 2, 3, 4}}, {1, {0, 0, 0, 1}}, {0, {0, 0, 0, 0}}};
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CStructureViewParams sv;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileCount);
        std::string text = std::to_string(c.fileCount) + "\r\n";
        // Markers start at 1, since 0 stands for an untouched entry.
        for (unsigned i = 1; i <= c.fileCount; ++i)
            text += MarkedBlock(static_cast<int>(i));
        WriteBytes(dir / "l.prm", text + "after\r\n");
        CProbeViewParams blocks[4];
        for (CProbeViewParams& b : blocks) {
            Scramble(b, 0);
            b.m_pSVParams = &sv;
        }
        CProbeViewParams reader;
        auto f = OpenRead(dir / "l.prm");
        EXPECT_EQ(reader.ReadList(f.get(), blocks, 4), 1);
        for (int i = 0; i < 4; ++i) {
            const int m = c.expected[i];
            EXPECT_EQ(blocks[i].m_nSpare, m) << i;
            // The attached pointer belongs to the array entry and has to survive when the entry
            // takes over values from the file.
            EXPECT_EQ(blocks[i].m_pSVParams, &sv) << i;
            if (m != 0) {
                EXPECT_EQ(blocks[i].m_nViewNX, m) << i;
                EXPECT_EQ(blocks[i].m_nInfoBar, m) << i;
                // Unstored members come from the scratch block.
                EXPECT_EQ(blocks[i].m_nDataNX, 256) << i;
                EXPECT_EQ(blocks[i].m_nZoomStep, 0) << i;
                EXPECT_EQ(blocks[i].m_fZoom, 1.0f) << i;
            } else {
                EXPECT_EQ(blocks[i].m_nDataNX, 100) << i;
            }
        }
        std::string rest;
        ASSERT_TRUE(f->ReadString(rest));
        EXPECT_EQ(rest, "after") << "surplus blocks are read";
    }
}

TEST(ProbeViewParams, ReadListStopsCopyingAfterAFailure)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> expected;
    };
    // With a count of 3 the first block goes to entry 1. The block that fails is not copied, not
    // even in part, and neither is the valid third one after it. A count of 4294967295 exceeds the
    // array, so filling starts at entry 0 and ends when the file does. "-1" wraps to that same
    // count.
    const Case cases[] = {
        {"second block cut short", "3\r\n" + MarkedBlock(1) + BlockText("2019030601", 5), {0, 1, 0, 0}},
        {"second block unknown", "3\r\n" + MarkedBlock(1) + BlockText("2000", 14) + MarkedBlock(3), {0, 1, 0, 0}},
        {"count beyond the file", "4294967295\r\n" + MarkedBlock(1) + MarkedBlock(2), {1, 2, 0, 0}},
        {"huge count, no blocks", "-1\r\n", {0, 0, 0, 0}},
        {"no count", "", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "l.prm", c.text);
        CProbeViewParams blocks[4];
        CProbeViewParams reader;
        auto f = OpenRead(dir / "l.prm");
        EXPECT_EQ(reader.ReadList(f.get(), blocks, 4), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(blocks[i].m_nSpare, c.expected[i]) << i;
    }
    CProbeViewParams reader;
    // No file and no array: this fails with 0.
    EXPECT_EQ(reader.ReadList(nullptr, nullptr, 0), 0);
    // Without an array the blocks of the file are read and dropped.
    WriteBytes(dir / "l.prm", "2\r\n" + MarkedBlock(1) + MarkedBlock(2) + "after\r\n");
    auto f = OpenRead(dir / "l.prm");
    EXPECT_EQ(reader.ReadList(f.get(), nullptr, 4), 1);
    std::string rest;
    ASSERT_TRUE(f->ReadString(rest));
    EXPECT_EQ(rest, "after");
}

TEST(ProbeViewParams, ReadListLogsThroughTheFirstBlock)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    TestLog log(dir);
    WriteBytes(dir / "l.prm", "1\r\n" + BlockText("2000", 0));
    CProbeViewParams blocks[2];
    // The reader has no log of its own. The single block in the list would go to blocks[1], yet
    // the message has to arrive in the log of blocks[0].
    blocks[0].m_pLog = &log.log;
    CProbeViewParams reader;
    auto f = OpenRead(dir / "l.prm");
    EXPECT_EQ(reader.ReadList(f.get(), blocks, 2), 0);
    EXPECT_NE(log.Text().find("ERROR: Unsupported version of parameter file."), std::string::npos);
}

TEST(ProbeViewParams, WriteListRoundTrip)
{
    const testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CProbeViewParams out[3];
    for (int i = 0; i < 3; ++i)
        Scramble(out[i], i + 1);
    CProbeViewParams writer;
    {
        auto f = OpenWrite(dir / "w.prm");
        EXPECT_EQ(writer.WriteList(f.get(), out, 3), 1);
        // Without an array the given count of 3 is ignored and 0 is written, so that a reader does
        // not look for blocks that are not there.
        EXPECT_EQ(writer.WriteList(f.get(), nullptr, 3), 1);
    }
    EXPECT_EQ(writer.WriteList(nullptr, out, 3), 0);
    const std::string text = ReadBytes(dir / "w.prm");
    EXPECT_EQ(text.rfind("3\r\n'[ProbeView Parameters]'\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "0\r\n") << "a list without blocks has the count 0";

    CProbeViewParams in[3];
    auto f = OpenRead(dir / "w.prm");
    // Stops right behind the first list, which leaves the file at the "0" of the second one for
    // the last check.
    ASSERT_EQ(writer.ReadList(f.get(), in, 3), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(in[i].m_nSpare, i + 1) << i;
        EXPECT_EQ(in[i].m_nViewNX, 301 + i) << i;
        EXPECT_EQ(in[i].m_fRangeMax, 2.0f * (i + 1)) << i;
        EXPECT_EQ(in[i].m_nInfoBar, 2) << i;
    }
    EXPECT_EQ(writer.ReadList(f.get(), in, 3), 1) << "the empty list";
}

TEST(ProbeViewParams, SetZoomSteps)
{
    struct Case {
        int dataNX, dataNY, viewNX, viewNY; // data size and shown size before
        int step;
        int expectNX, expectNY;
        float zoom;
        int result;
    };
    // The shown size is the data size times 2^step, with the step held between -4 and 4 and halves
    // rounded up. 255 and 101 at step -1 are 127.5 and 50.5, giving 128 and 51; 3 / 16 rounds to
    // 0, so a size of 0 is possible. The result tells whether the shown size changed: step 1 on a
    // view already at 512 returns 0.
    const Case cases[] = {
        {256, 256, 256, 256, 2, 1024, 1024, 4.0f, 1},    {256, 256, 256, 256, -2, 64, 64, 0.25f, 1},
        {256, 256, 256, 256, 7, 4096, 4096, 16.0f, 1},   {256, 256, 256, 256, -9, 16, 16, 0.0625f, 1},
        {256, 256, 1024, 1024, 0, 256, 256, 1.0f, 1},    {256, 256, 256, 256, 0, 256, 256, 1.0f, 0},
        {255, 101, 255, 101, -1, 128, 51, 0.5f, 1},      {256, 256, 512, 512, 1, 512, 512, 2.0f, 0},
        {3, 5, 3, 5, -4, 0, 0, 0.0625f, 1},              {10, 20, 10, 20, INT_MIN, 1, 1, 0.0625f, 1},
        {10, 20, 10, 20, INT_MAX, 160, 320, 16.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        CProbeViewParams p;
        p.m_nDataNX = c.dataNX;
        p.m_nDataNY = c.dataNY;
        p.m_nViewNX = c.viewNX;
        p.m_nViewNY = c.viewNY;
        // No step gives a factor of 3, so the check proves that the factor is set even when the
        // result is 0.
        p.m_fZoom = 3.0f;
        EXPECT_EQ(p.SetZoom(c.step), c.result);
        EXPECT_EQ(p.m_nViewNX, c.expectNX);
        EXPECT_EQ(p.m_nViewNY, c.expectNY);
        EXPECT_EQ(p.m_fZoom, c.zoom);
        // The step is stored as passed in, not as limited: 7 stays 7 while the factor stops at 16.
        EXPECT_EQ(p.m_nZoomStep, c.step);
    }
}

TEST(ProbeViewParams, CopyFromAndStructureView)
{
    CStructureViewParams svA, svB;
    // Fatal, because the colour table is filled and read further down.
    ASSERT_EQ(svA.Allocate(), 129);
    ASSERT_EQ(svB.Allocate(), 129);
    svA.m_nScheme = 5;
    svA.m_nBorderColor = 0x00FF00;
    svA.ApplyColorScheme(5, 128);

    CLogFile log;
    CProbeViewParams src;
    Scramble(src, 4);
    src.m_pSVParams = &svA;

    // Target without a structure-view block adopts the source's.
    CProbeViewParams t1(&log);
    // An unusual version, to show that CopyFrom leaves the target's identity as it was.
    t1.m_nVersion = 1;
    t1.CopyFrom(src);
    ExpectSameValues(t1, src);
    EXPECT_EQ(t1.m_pSVParams, &svA);
    EXPECT_EQ(t1.m_pLog, &log);
    EXPECT_EQ(t1.m_nVersion, 1);

    // Both with blocks: the target's block takes the settings, the pointers stay.
    CProbeViewParams t2;
    t2.m_pSVParams = &svB;
    t2.CopyFrom(src);
    // The target keeps its own block and takes over the contents, so source and target do not end
    // up sharing one.
    EXPECT_EQ(t2.m_pSVParams, &svB);
    EXPECT_EQ(svB.IsEqual(svA), 1);

    // Source without one leaves the target's attachment alone.
    CProbeViewParams bare;
    CProbeViewParams t3;
    t3.m_pSVParams = &svB;
    t3.CopyFrom(bare);
    EXPECT_EQ(t3.m_pSVParams, &svB);
    ExpectDefaults(t3);
    // svB got scheme 5 from svA in the copy before. Finding it here shows that a source without a
    // block neither detaches nor resets the target's.
    EXPECT_EQ(svB.m_nScheme, 5);

    // SetDefaults resets the attached structure-view block as well.
    t3.SetDefaults();
    EXPECT_EQ(svB.m_nScheme, 0);
    EXPECT_EQ(svB.m_nBorderColor, 0u);
    EXPECT_EQ(svB.m_pSchemeColors[0], 0x80FFFFFFu);
    CProbeViewParams alone;
    // Nothing is attached here, so SetDefaults has to cope with a null pointer.
    alone.SetDefaults();
    ExpectDefaults(alone);
}
