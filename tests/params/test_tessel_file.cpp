// The Tessel parameter file: line order, formats, comments, the wavelength text, and the rules
// that name the slice series and warn when it is missing.
#include "params/MainParams.h"
#include "test_stem_params_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using stemtest::CrLf;
using stemtest::ReadBytes;
using stemtest::ScratchDir;
using stemtest::TestLog;
using stemtest::WriteBytes;

// Compared whole with the text handed to m_ShowWarning, while the log check searches for its first
// line only, cut at the first '\n'.
const std::string kWarning = "Warning: The slice file sequence is not properly setup.\n"
                             "\tRepeat the saving of Tessel parameters after saving a slice file sequence,\n"
                             "\tor edit the Tessel parameter file manually.";
const std::string kSeriesComment = "Slice file series name [SFN]. Expected file names are [SFN]+\"_###.sli\" "
                                   "where ### is a three digit number.";

// A value line with its comment starting in column 40, at least 6 blanks after the value.
std::string Commented(const std::string& value, const std::string& comment)
{
    // The sum is tested before the subtraction because sizes are unsigned: for a value of 43
    // characters, 40 - 43 would wrap to a huge count. 10 characters get 30 blanks, 34 get 6 from
    // either branch, and longer values stay at 6, so their comments start beyond column 40.
    const size_t blanks = value.size() + 6 > 40 ? 6 : 40 - value.size();
    return value + std::string(blanks, ' ') + comment;
}

// Each line end closes one entry, so an empty line becomes an empty string and nothing is added
// after the final line end. "a\r\n\r\nb\r\n" gives "a", "" and "b"; text behind the last line end
// is not returned but fails the check below.
std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        lines.push_back(text.substr(start, p - start));
    // start stands just behind the last line end found, so it equals the size only when the text
    // ends with one. EXPECT is needed here, as ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// The value part of a commented line.
std::string ValueOf(const std::string& line)
{
    // Relies on the gap before a comment being at least 6 blanks and on values holding only
    // shorter gaps, as in "0 0.5 -0". A line without such a gap comes back whole, because find
    // then returns npos.
    return line.substr(0, line.find("      "));
}

// Each test changes params, calls Write() to produce the file at path, and compares Lines() with
// the expected text. Warnings meant for the user are collected in shown instead of being
// displayed, and log messages are counted through log.
class TesselFile : public ::testing::Test {
protected:
    TesselFile() : log(dir.path())
    {
        params.SetLog(&log.log);
        params.m_ShowWarning = [this](const std::string& text) { shown.push_back(text); };
    }

    // Returns the writer's own result, or -1 when the file cannot be opened, which keeps that case
    // apart from the writer's 0. modeCreate empties an existing file, so a test may call this
    // repeatedly and read only the latest output.
    int Write()
    {
        CStdioFile file;
        if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
            return -1;
        const int result = params.WriteTesselFile(&file);
        // Closed before returning so that buffered text is on disk when Lines() reads the file.
        file.Close();
        return result;
    }
    std::vector<std::string> Lines() const { return SplitCrLf(ReadBytes(path)); }

    // A slice whose file name names a series member.
    void AddSlice(const std::string& fileName)
    {
        CSliceParams slice;
        slice.SetFileName(fileName);
        // Adds a slice file only; m_SliceStack, which gives the slice count and the ID lines, is
        // left as it is.
        params.m_MSParams.m_Slices.push_back(slice);
    }

    // Declared first because log and path are both initialised from it, and members are
    // constructed in the order of declaration. For the same reason log stands before params, which
    // keeps a pointer to it.
    ScratchDir dir;
    TestLog log;
    CMainParams params;
    std::vector<std::string> shown;
    std::string path = dir.file("tessel.prm");
};

TEST_F(TesselFile, DefaultSetWritesEveryLineInOrder)
{
    ASSERT_EQ(Write(), 1);
    const std::string tilt = "[deg]. Approximative approach. Do not use for tilts larger than 5 degrees!";
    const std::vector<std::string> expected = {
        "'[Microscope Parameters]'",
        Commented("30 0 0 0.05", "Probe forming aperture: radius [mrad], aniso., aniso-dir, smoothness"),
        Commented("0", "Inner radius of the annular detector [mrad]"),
        Commented("30", "Outer radius of the annular detector [mrad]"),
        Commented("1, ''", "Detector definition file, switch and file name"),
        Commented("0.00196875", "Electron wavelength [nm]"),
        Commented("0.01", "De-magnified source radius (1/e half width) [nm]"),
        Commented("3", "Focus spread [nm]"),
        Commented("2", "Focus-spread kernel half-width w.r.t. the focus spread"),
        Commented("7", "Focus-spread kernel size"),
        Commented("0", "Number of aberration definitions following"),
        "'[Multislice Parameters]'",
        Commented("0", "Object tilt X " + tilt),
        Commented("0", "Object tilt Y " + tilt),
        Commented("0", "Horizontal scan frame offset [nm]. X coordinate of the lower left scan frame corner."),
        Commented("0", "Vertical scan frame offset [nm]. Y coordinate of the lower left scan frame corner."),
        Commented("1", "Horizontal scan frame size [nm]"),
        Commented("1", "Vertical scan frame size [nm]"),
        Commented("0", "Scan frame rotation [deg] w.r.t. the slice data."),
        Commented("100", "Number of scan columns = number of pixels on horizontal scan image axis."),
        Commented("100", "Number of scan rows = number of pixels on vertical scan image axis."),
        Commented("0", "Switch for partial temporal coherence calculation. Drastic increase of calculation time "
                       "if activated!"),
        Commented("1", "Switch for partial spatial coherence calculation. Is only applied in combination with an "
                       "input image file."),
        Commented("1", "Supercell repeat factor in horizontal direction, x"),
        Commented("1", "Supercell repeat factor in vertical direction, y"),
        Commented("1", "Supercell repeat factor in Z-direction, obsolete"),
        Commented("'slc'", kSeriesComment),
        Commented("0", "Number of slice files to load."),
        Commented("1", "Number of frozen lattice variants per slice."),
        Commented("1", "Minimum number of frozen lattice variations averaged per scan pixel in STEM mode."),
        Commented("0", "Detector readout period in slices."),
        Commented("0", "Number of slices in the object."),
        "",
        "End of parameter file.",
    };
    EXPECT_EQ(Lines(), expected);
    // The column rule spelled out once: 10 characters of value, 30 blanks.
    EXPECT_EQ(Lines()[5], "0.00196875" + std::string(30, ' ') + "Electron wavelength [nm]");
    // No slices: the series cannot exist, which is logged and shown.
    EXPECT_EQ(log.Count(kWarning.substr(0, kWarning.find('\n'))), 1);
    EXPECT_EQ(shown, std::vector<std::string>{kWarning});
}

TEST_F(TesselFile, WavelengthText)
{
    struct Case {
        float kV;
        const char* text;
    };
    for (const Case& c : {Case{300.0f, "0.00196875"}, Case{200.0f, "0.00250793"}}) {
        params.m_STEM.m_fHighTension = c.kV;
        ASSERT_EQ(Write(), 1);
        EXPECT_EQ(ValueOf(Lines().at(5)), c.text) << c.kV << " kV";
    }
}

TEST_F(TesselFile, AberrationLinesStackAndLongDetectorPath)
{
    CSTEMParams& stem = params.m_STEM;
    stem.m_nAberrations = 10;
    for (int i = 0; i < 10; ++i) {
        // Halves and small whole numbers are exact in float, so the expected text needs no
        // rounding. For i = 0 the negation below gives negative zero, which is why the first line
        // expects "0 0.5 -0".
        stem.m_afAberrations[i][0] = static_cast<float>(i) + 0.5f;
        stem.m_afAberrations[i][1] = -static_cast<float>(i);
    }
    stem.m_strDetectorFile = "/a/rather/long/folder/name/run_det.prm";  // 38 characters
    // These three files are not created on disk; an incomplete series must not stop the file from
    // being written, so Write() still has to return 1.
    for (int i = 1; i <= 3; ++i)
        AddSlice(dir.file("none_00" + std::to_string(i) + ".sli"));
    // The entries are zero-based slice IDs in stacking order and may repeat, so 4 entries refer to
    // 3 slice files.
    params.m_MSParams.m_SliceStack = {2, 0, 1, 1};
    ASSERT_EQ(Write(), 1);
    const auto lines = Lines();

    // 43 characters of value: exactly 6 blanks.
    EXPECT_EQ(lines[4], "1, '/a/rather/long/folder/name/run_det.prm'      Detector definition file, switch and file name");
    EXPECT_EQ(ValueOf(lines[10]), "10");
    const std::string comment = "Aberration definition: (index) (aberration.x [nm]) (aberration.y [nm])";
    EXPECT_EQ(lines[11], Commented("0 0.5 -0", comment));
    EXPECT_EQ(lines[14], Commented("3 3.5 -3", comment));
    EXPECT_EQ(lines[20], Commented("9 9.5 -9", comment));
    EXPECT_EQ(lines[21], "'[Multislice Parameters]'");

    // The default set has 34 lines; 10 aberrations and 4 stack entries add one line each, giving
    // 48. The aberrations also shift what follows: the slice file count moves from index 27 to 37
    // and the stack count from 31 to 41.
    ASSERT_EQ(lines.size(), 34u + 10u + 4u);
    EXPECT_EQ(ValueOf(lines[37]), "3");  // slice files
    EXPECT_EQ(ValueOf(lines[41]), "4");  // stack entries
    const std::vector<std::string> ids(lines.begin() + 42, lines.begin() + 46);
    EXPECT_EQ(ids, (std::vector<std::string>{Commented("2", "Slice ID"), Commented("0", "Slice ID"),
                                             Commented("1", "Slice ID"), Commented("1", "Slice ID")}));
    EXPECT_EQ(lines.back(), "End of parameter file.");
}

TEST_F(TesselFile, AberrationCountBeyondTheTableIsLimited)
{
    params.m_STEM.m_nAberrations = kMaxAberrations + 5;
    ASSERT_EQ(Write(), 1);
    const auto lines = Lines();
    // The count written must match the number of lines that follow it, so both are checked: the
    // next block title has to come directly after kMaxAberrations lines.
    EXPECT_EQ(ValueOf(lines[10]), std::to_string(kMaxAberrations));
    EXPECT_EQ(lines[11 + kMaxAberrations], "'[Multislice Parameters]'");
}

TEST_F(TesselFile, SeriesNameRules)
{
    // "@" stands for the scratch folder.
    struct Case {
        const char* what;
        const char* folder;
        const char* name;
        // Decides the series only when name is empty; the first two cases use "x.sli" to show that
        // a saved name takes precedence.
        const char* firstFile;
        std::vector<const char*> existing;
        const char* series;
        bool warns;
    };
    // With two slices in every case, a complete series needs _001 and _002. A name is cut at its
    // last underscore, so "a_b_001.sli" gives "a_b"; "_001.sli" would leave nothing before it and
    // falls back to "slc", like a name without an underscore.
    const Case cases[] = {
        {"saved series, all files there", "@/", "run", "x.sli", {"run_001.sli", "run_002.sli"}, "@/run", false},
        {"saved series, one file missing", "@/", "run", "x.sli", {"run_001.sli"}, "@/run", true},
        {"name from the first slice", "", "", "@/gaas_001.sli", {"gaas_001.sli", "gaas_002.sli"}, "@/gaas", false},
        {"last underscore counts", "", "", "@/a_b_001.sli", {"a_b_001.sli", "a_b_002.sli"}, "@/a_b", false},
        {"no underscore", "", "", "slice.sli", {}, "slc", true},
        {"underscore only in front", "", "", "_001.sli", {}, "slc", true},
    };
    const auto expand = [this](std::string text) {
        if (const size_t p = text.find('@'); p != std::string::npos)
            text.replace(p, 1, dir.path().string());
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Slice files of the previous case must go: run_002.sli from the first case would
        // otherwise complete the series that the second expects to be incomplete. The filter
        // leaves other files in the folder alone.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().extension() == ".sli")
                fs::remove(entry.path());
        for (const char* f : c.existing)
            WriteBytes(dir.path() / f, "x");
        shown.clear();
        // Without this the slices would add up over the cases and the series would need more than
        // two files.
        params.m_MSParams.m_Slices.clear();
        params.m_MSParams.m_strSliceFolder = expand(c.folder);
        params.m_MSParams.m_strSliceName = c.name;
        AddSlice(expand(c.firstFile));
        AddSlice("second.sli");

        ASSERT_EQ(Write(), 1);
        EXPECT_EQ(Lines().at(26), Commented("'" + expand(c.series) + "'", kSeriesComment));
        EXPECT_EQ(shown.size(), c.warns ? 1u : 0u);
    }
}

TEST_F(TesselFile, NoFileAndFailedLines)
{
    EXPECT_EQ(params.WriteTesselFile(nullptr), 0);
    EXPECT_EQ(log.Count("ERROR: Internal interface error while writing tessel parameters to file."), 1);

    // A file open for reading rejects every line; the writer reports it.
    WriteBytes(path, "");
    // The failing writes below are intended, so file errors go to a hook that does nothing; the
    // previous hook is kept and put back afterwards, since later tests share it.
    FileErrorHook old = SetFileErrorHook([](const CFileException&) {});
    CStdioFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::typeText));
    EXPECT_EQ(params.WriteTesselFile(&file), 0);
    SetFileErrorHook(old);
    // One message for the whole file, however many lines were rejected.
    EXPECT_EQ(log.Count("ERROR: Failed to write tessel parameters to file."), 1);
}

} // namespace
