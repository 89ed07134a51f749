// Main parameter set: the default Setup.prm, display block allocation, high-tension check.
#include "params/MainParams.h"

#include "test_multislice_params_support.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace mstest;

namespace {

// Cuts the text at each '\n' and drops one '\r' before it, so "a\r\n\r\nb\r\n" gives {"a", "",
// "b"}. The line break at the very end adds no empty entry, while empty lines in between are kept.
Lines SplitCrLf(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(MainParams, DefaultSetupFileOrderAndRoundTrip)
{
    ScratchDir dir;
    TestLog log(dir.path());
    CMainParams set;
    ASSERT_EQ(set.AllocateViewParams(9), 1);
    set.SetLog(&log.log);
    const std::string path = dir.file("Setup.prm");
    ASSERT_EQ(set.WriteFile(path), 1);
    const std::string first = ReadBytes(path);

    const Lines lines = SplitCrLf(first);
    ASSERT_GE(lines.size(), 4u);
    // After title and version come the first two values, 1 and 10. They are the aberration step
    // and the reserved value that the second record must show after reading.
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4),
              (Lines{"'[Main Parameters]'", "Version 2019101801", "1", "10"}));
    Lines titles;
    for (const std::string& l : lines) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (l.rfind("'[", 0) == 0)
            titles.push_back(l);
    }
    Lines expected = {"'[Main Parameters]'"};
    // Nine blocks were asked for above, and five object display blocks come with every allocation.
    // Both lists write the same title, so the count is 14 here.
    expected.insert(expected.end(), 9 + 5, "'[ProbeView Parameters]'");
    // The microscope block holds its one default detector.
    Append(expected, {"'[StructureView Parameters]'", "'[Microscope Parameters]'", "'[Detector Parameters]'",
                      "'[Multislice Parameters]'"});
    // The same AllocateViewParams call also gave the multislice record four display blocks, which
    // close the file.
    expected.insert(expected.end(), 4, "'[ProbeView Parameters]'");
    EXPECT_EQ(titles, expected);

    CMainParams back;
    // The reader needs as many blocks as the writer had, or the second file could not match the
    // first byte for byte.
    ASSERT_EQ(back.AllocateViewParams(9), 1);
    back.SetLog(&log.log);
    {
        // The inner scope destroys the input file object before the record is written again.
        CStdioFile in(path, CFile::modeRead);
        EXPECT_EQ(back.Read(&in), 1);
    }
    EXPECT_FLOAT_EQ(back.m_fAberrationStep, 1.0f);
    EXPECT_FLOAT_EQ(back.m_fReserved, 10.0f);
    ASSERT_EQ(back.WriteFile(dir.file("again.prm")), 1);
    EXPECT_EQ(ReadBytes(dir.path() / "again.prm"), first);
    EXPECT_TRUE(log.Messages().empty());
}

TEST(MainParams, FailedWriteKeepsTheOldFile)
{
    ScratchDir dir;
    const std::string path = dir.file("Setup.prm");
    WriteBytes(path, "previous settings\r\n");
    CMainParams set;
    // A folder that does not exist: the temporary file cannot be made.
    const FileErrorHook previous = SetFileErrorHook([](const CFileException&) {});
    EXPECT_EQ(set.WriteFile(dir.file("missing/Setup.prm")), 0);
    // The error hook does not belong to the record and would outlast this test, so the previous
    // one is put back before anything else runs.
    SetFileErrorHook(previous);
    EXPECT_EQ(ReadBytes(path), "previous settings\r\n");
    // A null file is refused with 0 in both directions, here on a record that was given no log.
    EXPECT_EQ(set.Write(nullptr), 0);
    EXPECT_EQ(set.Read(nullptr), 0);
}

TEST(MainParams, AllocateViewParams)
{
    ScratchDir dir;
    TestLog setLog(dir.path());
    CLogFile msLog;
    // A count of 0 must leave a null block pointer, yet the five object blocks and the four
    // multislice blocks are still made.
    for (unsigned n : {9u, 0u, 2u}) {
        SCOPED_TRACE(n);
        CMainParams set;
        set.m_pLog = &setLog.log;
        // Two different logs show which record each block takes its log from.
        set.m_MSParams.m_pLog = &msLog;
        EXPECT_EQ(set.AllocateViewParams(n), 1);
        EXPECT_EQ(set.m_nPVParams, n);
        EXPECT_EQ(set.m_pPVParams == nullptr, n == 0);
        EXPECT_EQ(set.m_nObjPVParams, 5u);
        EXPECT_EQ(set.m_MSParams.m_nPVParams, 4u);
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(set.m_pPVParams[i].m_pSVParams, &set.m_SVParams);
            EXPECT_EQ(set.m_pPVParams[i].m_pLog, &setLog.log);
        }
        for (unsigned i = 0; i < 5; ++i) {
            EXPECT_EQ(set.m_pObjPVParams[i].m_pSVParams, &set.m_SVParams);
            EXPECT_EQ(set.m_pObjPVParams[i].m_pLog, &setLog.log);
        }
        for (unsigned i = 0; i < 4; ++i) {
            // These blocks belong to the multislice record and use its log, but they point to the
            // structure view of the main record.
            EXPECT_EQ(set.m_MSParams.m_pPVParams[i].m_pSVParams, &set.m_SVParams);
            EXPECT_EQ(set.m_MSParams.m_pPVParams[i].m_pLog, &msLog);
        }
        // New default blocks replace the old ones.
        set.m_pObjPVParams[0].m_nPalette = 6;
        EXPECT_EQ(set.AllocateViewParams(n), 1);
        EXPECT_EQ(set.m_pObjPVParams[0].m_nPalette, 0);
    }
}

TEST(MainParams, CheckHighTension)
{
    struct Case {
        std::vector<float> kV;
        std::string list;  // empty: no warning
    };
    // The reference is the microscope's default of 300 kV, not the first slice, which is why a
    // lone slice of 200 kV is listed as 0. In the first case the slices are off by 0, 0.5, 2 and
    // 300 kV, so positions 2 and 3 are named.
    const Case cases[] = {
        {{300.0f, 299.5f, 302.0f, 0.0f}, "2, 3"},
        {{300.0f, 301.0f, 299.0f, 300.9f}, ""},  // exactly 1 kV does not count
        {{}, ""},
        {{200.0f}, "0"},
        {{301.5f, 300.0f, 300.0f, 300.0f, 300.0f, 300.0f, 300.0f, 300.0f, 300.0f, 300.0f, 298.0f}, "0, 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ScratchDir dir;
        TestLog log(dir.path());
        CMainParams set;
        set.SetLog(&log.log);
        std::vector<std::string> shown;
        set.m_ShowWarning = [&shown](const std::string& m) { shown.push_back(m); };
        for (float kV : c.kV) {
            CSliceParams& s = set.m_MSParams.m_Slices.emplace_back();
            s.m_fHighTension = kV;
        }
        EXPECT_EQ(set.CheckHighTension(), 1);
        if (c.list.empty()) {
            EXPECT_TRUE(shown.empty());
            // The log file must not even exist when there was nothing to warn about.
            EXPECT_FALSE(std::filesystem::exists(log.path));
            continue;
        }
        const std::string message = "Warning: HIGH-TENSION INCONSISTENCY DETECTED.\r\n"
                                    "The high-tension parameter of the following slices\r\n"
                                    "deviates from the current setting: " +
                                    c.list + ".";
        EXPECT_EQ(shown, std::vector<std::string>{message});
        const std::string logged = ReadBytes(log.path);
        // The log puts text of its own before the message, so only parts are searched for.
        EXPECT_NE(logged.find(": Warning: HIGH-TENSION INCONSISTENCY DETECTED.\r"), std::string::npos);
        // The full stop after the list makes sure that no further slice follows it.
        EXPECT_NE(logged.find("\ndeviates from the current setting: " + c.list + "."), std::string::npos);
    }
    // Without a log or a box the check still returns 1.
    CMainParams bare;
    // A slice at 0 kV is 300 kV off, so the warning really is due here.
    bare.m_MSParams.m_Slices.emplace_back().m_fHighTension = 0.0f;
    EXPECT_EQ(bare.CheckHighTension(), 1);
}
