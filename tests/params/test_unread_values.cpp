// Values a parameter file holds that are no number where one belongs: the records read them with the
// decimal reader of typed text, keep a stand-in (the multislice record its default, the microscope
// record NaN, which its dialogs show and no run takes) and a note with the file's text, name them by
// the field a user knows, write the text back until the value is set, and hand the notes to the
// check where a run starts.
#include "params/MainParams.h"
#include "params/ValueCheck.h"

#include "test_multislice_params_support.h"
#include "tests/support/ParamFileText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace mstest;
using testsupport::ReplaceValueLine;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

template <class Record>
int ReadRecord(Record& record, const std::string& path)
{
    CStdioFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeRead | CFile::typeText));
    return record.Read(&file);
}

template <class Record>
std::string Written(Record& record, const std::string& path)
{
    {
        CStdioFile file;
        EXPECT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        EXPECT_EQ(record.Write(&file), 1);
    }
    return ReadBytes(path);
}

// The value lines of the first block titled `block` in the text, without title and version.
std::vector<std::string> ValueLinesOf(const std::string& text, const std::string& block)
{
    std::vector<std::string> lines;
    size_t at = text.find("'[" + block + "]'");
    for (int k = 0; at != std::string::npos && k < 2; ++k)
        at = text.find('\n', at) + 1;
    while (at != std::string::npos && at < text.size()) {
        const size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        at = end == std::string::npos ? end : end + 1;
    }
    return lines;
}

}  // namespace

TEST(UnreadValues, MultisliceValuesThatAreNoNumbersKeepTheirDefaultAndTheirTextUntilSet)
{
    struct Changed {
        int line;
        const char* text;
    };
    // Grid, variants, absorption and a switch as a user's editor may leave them; scan rows of -5 are
    // a number nothing can use, replaced the same way.
    const Changed changes[] = {{13, "-5"}, {18, "nan"}, {21, "0x10"}, {40, "abc"}, {43, "1e39"}};
    Lines lines = MsBlock(2022041101);
    for (const Changed& c : changes)
        lines[size_t(c.line) + 1] = c.text;
    const ScratchDir dir;
    TestLog log(dir.path());
    WriteBytes(dir.path() / "in.prm", CrLf(lines));
    CMultiSliceParams p;
    PrepareRecord(p, &log.log);
    ASSERT_EQ(ReadRecord(p, dir.file("in.prm")), 1) << "no failed line: the rest of the block is read";
    EXPECT_EQ(p.m_nScanRows, 100);
    EXPECT_EQ(p.m_bDebyeWaller, 0);
    EXPECT_EQ(p.m_fAbsorption, 0.1f);
    EXPECT_EQ(p.m_nVariants, 1);
    EXPECT_EQ(p.m_nNX, 128);
    EXPECT_EQ(p.m_nNY, 512) << "the line after one that is no number";
    EXPECT_EQ(p.m_strOutName, "scan");
    EXPECT_EQ(p.UnreadFields(), (Fields{{"Sampling [pixels] (Vertical)", "-5"},
                                        {"Apply Debye-Waller factors", "nan"},
                                        {"Fix absorption parameter", "0x10"},
                                        {"Atomic configurations", "abc"},
                                        {"Horizontally (X)", "1e39"}}));

    // Written back as the file had them, and read back the same.
    std::vector<std::string> written = ValueLinesOf(Written(p, dir.file("out.prm")), "Multislice Parameters");
    ASSERT_GE(written.size(), 55u);
    for (const Changed& c : changes)
        EXPECT_EQ(written[size_t(c.line) - 1], c.text) << "line " << c.line;
    CMultiSliceParams again;
    PrepareRecord(again, &log.log);
    ASSERT_EQ(ReadRecord(again, dir.file("out.prm")), 1);
    EXPECT_EQ(again.UnreadFields(), p.UnreadFields());

    // The source names the notes; a value set ends its note; a dialog that takes its group ends theirs.
    p.NameSource(ValueSource::kSetupFile);
    ASSERT_NE(p.FindUnread(&p.m_nNX), nullptr);
    EXPECT_EQ(p.FindUnread(&p.m_nNX)->source, "read from Setup.prm");
    p.m_nNX = 256;
    EXPECT_EQ(p.UnreadText(&p.m_nNX), nullptr);
    p.ForgetUnread(CMultiSliceParams::ValueGroup::Calculation);
    EXPECT_EQ(p.UnreadFields(), (Fields{{"Apply Debye-Waller factors", "nan"},
                                        {"Fix absorption parameter", "0x10"},
                                        {"Atomic configurations", "abc"}}));
    written = ValueLinesOf(Written(p, dir.file("out.prm")), "Multislice Parameters");
    EXPECT_EQ(written[42], "256");
    EXPECT_EQ(written[12], "100");
    p.SetDefaults();
    EXPECT_TRUE(p.UnreadFields().empty());
}

TEST(UnreadValues, MicroscopeValuesThatAreNoNumbersAreNaNWithTheirText)
{
    const ScratchDir dir;
    CMainParams set;
    ASSERT_EQ(set.AllocateViewParams(9), 1);
    set.m_STEM.m_nAberrations = 3;
    ASSERT_EQ(set.WriteFile(dir.file("set.prm")), 1);
    std::string text = ReadBytes(dir.path() / "set.prm");
    const std::pair<int, const char*> changes[] = {{2, "0x10"}, {9, "abc"}, {12, "nan"}, {23, "1 inf -0x7"}};
    for (const auto& [line, value] : changes)
        text = ReplaceValueLine(text, "Microscope Parameters", line, value);
    text = ReplaceValueLine(text, "Detector Parameters", 3, "1e39");
    ASSERT_FALSE(text.empty());
    WriteBytes(dir.path() / "in.prm", text);

    CMainParams p;
    ASSERT_EQ(p.AllocateViewParams(9), 1);
    ASSERT_EQ(ReadRecord(p, dir.file("in.prm")), 1);
    const CSTEMParams& stem = p.m_STEM;
    EXPECT_TRUE(std::isnan(stem.m_fApertureSmoothness));
    EXPECT_TRUE(std::isnan(stem.m_fHighTension));
    EXPECT_EQ(stem.m_nKernelSize, 7) << "a whole number keeps its default";
    EXPECT_TRUE(std::isnan(stem.m_afAberrations[1][0]));
    EXPECT_TRUE(std::isnan(stem.m_afAberrations[1][1]));
    ASSERT_EQ(stem.m_Detectors.size(), 1u);
    EXPECT_TRUE(std::isnan(stem.m_Detectors[0].m_fTheta2));
    p.NameSource(ValueSource::ParameterFile("/x/in.prm"));
    const Fields expected = {{"Edge", "0x10"},
                             {"Accelerating voltage Uacc [kV]", "abc"},
                             {"Kernel samples", "nan"},
                             {"Aberration 1 (X)", "inf"},
                             {"Aberration 1 (Y)", "-0x7"},
                             {"Angular range (to) of detector \"Default\"", "1e39"}};
    EXPECT_EQ(stem.UnreadFields(), expected);
    EXPECT_EQ(p.UnreadFields(), expected) << "the set names its records' values";

    // The microscope dialog works on a copy: the notes go with it, and come back.
    CSTEMParams copy;
    copy = stem;
    EXPECT_EQ(copy.UnreadFields(), expected);
    ASSERT_NE(copy.m_Detectors[0].FindUnread(&copy.m_Detectors[0].m_fTheta2), nullptr);
    EXPECT_EQ(copy.m_Detectors[0].FindUnread(&copy.m_Detectors[0].m_fTheta2)->source,
              "read from the parameter file [/x/in.prm]");

    // Written back as the file had them; the set reads back with the same notes.
    const std::string out = Written(p, dir.file("out.prm"));
    const std::vector<std::string> lines = ValueLinesOf(out, "Microscope Parameters");
    EXPECT_EQ(lines[1], "0x10");
    EXPECT_EQ(lines[8], "abc");
    EXPECT_EQ(lines[11], "nan");
    EXPECT_EQ(lines[22], "1 inf -0x7");
    EXPECT_EQ(ValueLinesOf(out, "Detector Parameters")[2], "1e39");
    CMainParams again;
    ASSERT_EQ(again.AllocateViewParams(9), 1);
    ASSERT_EQ(ReadRecord(again, dir.file("out.prm")), 1);
    EXPECT_EQ(again.UnreadFields(), expected);

    // A value typed since ends its note.
    CSTEMParams& typed = again.m_STEM;
    typed.m_fHighTension = 200.0f;
    typed.m_afAberrations[1][0] = 2.0f;
    EXPECT_EQ(typed.UnreadText(&typed.m_fHighTension), nullptr);
    EXPECT_EQ(typed.UnreadFields().size(), expected.size() - 2);
}

TEST(UnreadValues, DetectorListLinesWithFieldsThatAreNoNumbers)
{
    struct Case {
        const char* line;
        int result;
        Fields unread;
    };
    const Case cases[] = {
        {"abc, 0x10, nan, 5, inf , , 'BF', ''", 1,
         {{"Angular range of detector \"BF\"", "abc"},
          {"Angular range (to) of detector \"BF\"", "0x10"},
          {"Azimuth range of detector \"BF\"", "nan"},
          {"Center (x) of detector \"BF\"", "inf"}}},
        {"10, 30, 0, 0, 0, 0, 'ADF', ''", 1, {}},
    };
    const ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteBytes(dir.path() / "d.prm", std::string(c.line) + "\r\n");
        CStdioFile file;
        ASSERT_TRUE(file.Open(dir.file("d.prm"), CFile::modeRead));
        CDetectorParams d;
        EXPECT_EQ(d.ParseListLine(&file, kDetectorListVersion), c.result);
        EXPECT_EQ(d.UnreadFields(), c.unread);
        if (!c.unread.empty()) {
            EXPECT_TRUE(std::isnan(d.m_fTheta1) && std::isnan(d.m_fTheta2) && std::isnan(d.m_fPhi0));
            EXPECT_EQ(d.m_fPhi1, 5.0f);
            EXPECT_TRUE(std::isnan(d.m_fDcx));
            EXPECT_EQ(d.m_fDcy, 0.0f) << "an empty field is 0";
        }
    }
}

// The check where a run starts refuses a value whose line held no number by the file's text and the
// file's name, whatever stands in for it; other values as they are.
TEST(UnreadValues, TheStartCheckRefusesAValueThatWasNoNumberWithItsTextAndSource)
{
    const ScratchDir dir;
    Lines lines = MsBlock(2022041101);
    lines[21 + 1] = "0x10";  // absorption
    WriteBytes(dir.path() / "in.prm", CrLf(lines));
    CMultiSliceParams p;
    PrepareRecord(p, nullptr);
    ASSERT_EQ(ReadRecord(p, dir.file("in.prm")), 1);
    p.NameSource(ValueSource::kSetupFile);
    const FieldRange& absorption = InputRange::Absorption;
    {
        ValueChecker c;
        c.Reading(&p);
        c.Check(absorption, p.m_fAbsorption, "typed in the dialog \"Sample Parameters\"");
        EXPECT_EQ(c.Result().Message(),
                  "Fix absorption parameter is 0x10 (read from Setup.prm), it takes a number between 0 and 1.");
    }
    {
        // Without the record the stand-in alone is checked, and it lies in the range.
        ValueChecker c;
        c.Check(absorption, p.m_fAbsorption, "read from Setup.prm");
        EXPECT_FALSE(c.Result());
    }
    {
        // The first value refused is named.
        ValueChecker c;
        c.Reading(&p);
        c.CheckValue(InputRange::GridX.label, InputRange::GridX.range, 16, "read from Setup.prm");
        c.Check(absorption, p.m_fAbsorption, "read from Setup.prm");
        EXPECT_EQ(c.Result().Message(),
                  "Horizontally (X) is 16 (read from Setup.prm), it takes an integer between 32 and 8192.");
    }
}

// A count that is no number cannot say how many lines follow: the read fails, and the count is not
// kept as text, since what the program writes afterwards must read back line for line.
TEST(UnreadValues, CountsThatAreNoNumbersFailTheReadAndAreWrittenAsTheCountOfWhatFollows)
{
    const ScratchDir dir;
    CMainParams set;
    ASSERT_EQ(set.AllocateViewParams(9), 1);
    set.m_STEM.m_nAberrations = 3;
    ASSERT_EQ(set.WriteFile(dir.file("set.prm")), 1);
    const std::string text = ReadBytes(dir.path() / "set.prm");
    // Line 21 of the block is the number of aberrations.
    for (const char* count : {"*4", "nan", "0x10", ""}) {
        SCOPED_TRACE(count);
        const std::string bad = ReplaceValueLine(text, "Microscope Parameters", 21, count);
        ASSERT_FALSE(bad.empty());
        WriteBytes(dir.path() / "in.prm", bad);
        CMainParams p;
        ASSERT_EQ(p.AllocateViewParams(9), 1);
        EXPECT_NE(ReadRecord(p, dir.file("in.prm")), 1);
        EXPECT_EQ(p.m_STEM.UnreadText(&p.m_STEM.m_nAberrations), nullptr);

        const std::string first = Written(p, dir.file("first.prm"));
        const std::vector<std::string> lines = ValueLinesOf(first, "Microscope Parameters");
        ASSERT_GT(lines.size(), 21u);
        EXPECT_EQ(lines[20], std::to_string(p.m_STEM.m_nAberrations));
        CMainParams back;
        ASSERT_EQ(back.AllocateViewParams(9), 1);
        EXPECT_EQ(ReadRecord(back, dir.file("first.prm")), 1);
        EXPECT_EQ(Written(back, dir.file("second.prm")), first);
    }
}
