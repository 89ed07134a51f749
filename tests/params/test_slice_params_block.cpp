/*
 * Checks the text form of a slice record: the lines Write produces, what Read accepts from current
 * and older versions, and how failures show. A block is a header line, a version line and then one
 * value per line, and the version decides which values are expected. Read takes these in order, so
 * one missing or extra line would shift those after it. Each test puts a small file in a scratch
 * folder, reads it into a record with known contents and compares the fields, the return value
 * and, for failures, the log text.
 */
#include "params/SliceParams.h"
#include "test_slice_support.h"

#include <gtest/gtest.h>

using namespace slicetest;

namespace {

// Writes the lines of a text file with CR LF ends.
void WriteLines(const fs::path& p, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    WriteAll(p, text);
}

// Opens the file for one read and passes on the result of Read, 1 for success and 0 for failure.
// The file object goes out of scope on return, so the next case can rewrite the same path.
int ReadBlock(CSliceParams& s, const fs::path& p)
{
    CStdioFile f(p.string(), CFile::modeRead | CFile::typeText);
    return s.Read(&f);
}

} // namespace

TEST(SliceParamsBlock, WriteThenReadReproducesEveryField)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    CSliceParams out;
    out.SetTitle("Si [110] slice 1");
    out.SetFileName("/home/user/slices/si_001.sli");
    // The grid is set directly, without Allocate: Write needs just the descriptive fields, not a
    // data block.
    out.m_nNX = 512;
    out.m_nNY = 256;
    out.m_nVariations = 16;
    out.m_fSamplingX = 0.0125f;
    out.m_fSamplingY = 0.00625f;
    out.m_fThickness = 0.192f;
    out.m_fHighTension = 300.0f;
    {
        // The inner scope ends the life of the file object before its bytes are read back below.
        CStdioFile f((dir / "block.prm").string(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        ASSERT_EQ(out.Write(&f), 1);
    }
    // The exact bytes fix the order of the values: title, file name, NX, NY, variations, sampling
    // X and Y, thickness, high tension. Changing the order or the number format would break
    // reading of files already written.
    EXPECT_EQ(ReadAll(dir / "block.prm"),
              "'[Slice Parameters]'\r\nVersion 2011033001\r\nSi [110] slice 1\r\n/home/user/slices/si_001.sli\r\n"
              "512\r\n256\r\n16\r\n0.0125\r\n0.00625\r\n0.192\r\n300\r\n");

    CSliceParams in;
    // The 4 x 4 block would not match the 512 x 256 grid about to be read, so a successful Read
    // must leave the record without data.
    ASSERT_EQ(in.Allocate(4, 4, 1), 1);
    ASSERT_EQ(ReadBlock(in, dir / "block.prm"), 1);
    EXPECT_EQ(in.m_bAllocated, 0);
    EXPECT_STREQ(in.m_szTitle, out.m_szTitle);
    EXPECT_STREQ(in.m_szFileName, out.m_szFileName);
    EXPECT_EQ(in.m_nNX, 512);
    EXPECT_EQ(in.m_nNY, 256);
    EXPECT_EQ(in.m_nVariations, 16u);
    EXPECT_EQ(in.m_fSamplingX, 0.0125f);
    EXPECT_EQ(in.m_fSamplingY, 0.00625f);
    EXPECT_EQ(in.m_fThickness, 0.192f);
    EXPECT_EQ(in.m_fHighTension, 300.0f);
}

TEST(SliceParamsBlock, OlderVersionsLeaveMissingFieldsAlone)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        int version;
        std::vector<std::string> values;
        unsigned variations;
        float highTension;
    };
    // The oldest version has seven values. The second inserts the variation count after NY, and
    // the third adds the high tension at the end. Reading the first with the newer layout would
    // take the sampling 0.05 for the count.
    const Case cases[] = {
        {2007110601, {"old", "a.sli", "64", "32", "0.05", "0.04", "0.3"}, 9u, 120.0f},
        {2010112301, {"mid", "b.sli", "64", "32", "4", "0.05", "0.04", "0.3"}, 4u, 120.0f},
        {2011033001, {"new", "c.sli", "64", "32", "4", "0.05", "0.04", "0.3", "80"}, 4u, 80.0f},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = {"'[Slice Parameters]'", "Version " + std::to_string(c.version)};
        lines.insert(lines.end(), c.values.begin(), c.values.end());
        WriteLines(dir / "b.prm", lines);
        CSliceParams s;
        // These values differ from the defaults, so a field absent from the file is seen to keep
        // what it held: the oldest version leaves 9 and 120, the second takes 4 from the file and
        // leaves 120.
        s.m_nVariations = 9;
        s.m_fHighTension = 120.0f;
        ASSERT_EQ(ReadBlock(s, dir / "b.prm"), 1) << c.version;
        EXPECT_STREQ(s.m_szTitle, c.values[0].c_str());
        EXPECT_EQ(s.m_nNX, 64);
        EXPECT_EQ(s.m_nNY, 32);
        EXPECT_EQ(s.m_nVariations, c.variations) << c.version;
        EXPECT_EQ(s.m_fHighTension, c.highTension) << c.version;
        EXPECT_EQ(s.m_fThickness, 0.3f);
    }
}

TEST(SliceParamsBlock, FullLengthTitleComesBackWithItsFirst39Characters)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    const std::string title(40, 'T');
    // Both texts are longer than the record can hold, 40 characters against 39 and 300 against
    // 259. A line must be consumed whole even when it is cut, or the last T would be taken as the
    // file name.
    WriteLines(dir / "b.prm", {"'[Slice Parameters]'", "Version 2011033001", title, std::string(300, 'f'), "1", "1",
                               "1", "1", "1", "1", "1"});
    CSliceParams s;
    ASSERT_EQ(ReadBlock(s, dir / "b.prm"), 1);
    EXPECT_EQ(std::string(s.m_szTitle), title.substr(0, 39));
    EXPECT_EQ(std::string(s.m_szFileName), std::string(259, 'f'));
}

TEST(SliceParamsBlock, FailuresAreLogged)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* message;
        int dataAfter; // 1 when the data block survives
    };
    // A wrong or absent header is noticed before the record is changed, so its data survives. From
    // the version check on, the block is already gone, even though Read fails. The last two cases
    // lack NY: one file ends there, the other has an empty line, which does not count as zero.
    const Case cases[] = {
        {"other title", {"'[Slice Params]'", "Version 2011033001", "t"},
         "ERROR: Unexpected content while reading slice parameters.", 1},
        {"no header", {}, "ERROR: Unexpected content while reading slice parameters.", 1},
        {"unknown version", {"'[Slice Parameters]'", "Version 2011033002", "t"},
         "ERROR: Unsupported version of parameter file.", 0},
        {"cut short", {"'[Slice Parameters]'", "Version 2011033001", "t", "f.sli", "64"},
         "ERROR: Failed to read slice parameters from file.", 0},
        {"empty line", {"'[Slice Parameters]'", "Version 2011033001", "t", "f.sli", "64", ""},
         "ERROR: Failed to read slice parameters from file.", 0},
    };
    for (const Case& c : cases) {
        TestLog log(dir);
        WriteLines(dir / "b.prm", c.lines);
        CSliceParams s(&log.log);
        ASSERT_EQ(s.Allocate(4, 4, 1), 1);
        EXPECT_EQ(ReadBlock(s, dir / "b.prm"), 0) << c.what;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(s.m_bAllocated, c.dataAfter) << c.what;
        // Deleting the log after each case keeps an earlier message from satisfying the search in
        // the next one.
        fs::remove(log.path);
    }

    TestLog log(dir);
    CSliceParams s(&log.log);
    EXPECT_EQ(s.Read(nullptr), 0);
    EXPECT_EQ(s.Write(nullptr), 0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("ERROR: Internal interface error while reading slice parameter from file."), std::string::npos);
    EXPECT_NE(text.find("ERROR: Internal interface error while writing slice parameters to file."), std::string::npos);

    // A record constructed without a log must still report the failure through its return value.
    CSliceParams silent;
    EXPECT_EQ(silent.Read(nullptr), 0);
}
