// Slice series: numbered slice files, the .slp parameter file, the series name kept after a
// complete save, and failures anywhere in the series reported as failures.
#include "params/MultiSliceParams.h"
#include "platform/Format.h"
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

// Gives each test a scratch folder, a log and a stack preset with a 4 x 2 grid. Folder and name
// start as "old", so a test can tell whether SaveSliceData took over the new series or left the
// previous one.
class SliceSeries : public ::testing::Test {
protected:
    SliceSeries() : log(dir.path())
    {
        ms.m_pLog = &log.log;
        ms.m_nNX = 4;
        ms.m_nNY = 2;
        ms.m_fSamplingX = 0.05f;
        ms.m_fSamplingY = 0.025f;
        ms.m_fTiltX = 1.5f;
        ms.m_fTiltY = -2.0f;
        ms.m_strSliceFolder = "old/";
        ms.m_strSliceName = "old";
        // The hook counts file exceptions for the test to check. It captures this, so the
        // destructor has to put the old hook back before the fixture is gone.
        m_oldHook = SetFileErrorHook([this](const CFileException&) { ++fileErrors; });
    }
    ~SliceSeries() override { SetFileErrorHook(m_oldHook); }

    // count small slices with data, titled s1, s2, ...; slice i is (i + 1) * 0.1 nm thick.
    void AddSlices(int count)
    {
        for (int i = 0; i < count; ++i) {
            CSliceParams s(&log.log);
            // A failed ASSERT returns from AddSlices alone; the calling test would go on with
            // fewer slices.
            ASSERT_EQ(s.Allocate(4, 2, 1), 1);
            // Index -1 zeroes the whole block, giving the files defined contents.
            s.ClearVariation(-1);
            s.SetTitle(Format("s%d", i + 1));
            s.m_fThickness = 0.1f * static_cast<float>(i + 1);
            s.m_fHighTension = 300.0f;
            s.m_fSamplingX = 0.05f;
            s.m_fSamplingY = 0.025f;
            ms.m_Slices.push_back(s);
        }
    }

    std::string folder() const { return dir.path().string(); }

    // Members are constructed in this order: the log needs the path of dir, and ms holds a pointer
    // to the log. Destruction runs in reverse, so ms goes before the log it points to.
    ScratchDir dir;
    TestLog log;
    CMultiSliceParams ms;
    int fileErrors = 0;

private:
    FileErrorHook m_oldHook;
};

TEST(SliceSeriesNames, NumberedWithAtLeastThreeDigits)
{
    struct Case {
        size_t index;
        const char* name;
    };
    // Three digits are a minimum, not a limit: 42 is padded to 042, while 1000 and 12345 are
    // written in full. Numbers start at 1, although the slice list is indexed from 0.
    for (const Case& c : {Case{1, "d/gaas_001.sli"}, Case{42, "d/gaas_042.sli"}, Case{999, "d/gaas_999.sli"},
                          Case{1000, "d/gaas_1000.sli"}, Case{12345, "d/gaas_12345.sli"}})
        EXPECT_EQ(CMultiSliceParams::SeriesSliceFileName("d/gaas", c.index), c.name);
}

TEST_F(SliceSeries, WritesNumberedFilesAndTheParameterFile)
{
    AddSlices(3);
    // Stack entries are indices into m_Slices and may repeat, so twelve layers are built from
    // three slices.
    ms.m_SliceStack = {0, 1, 2, 0, 1, 2, 2, 2, 1, 0, 0, 1};
    ASSERT_EQ(ms.SaveSliceData(folder(), "gaas"), 1);  // no trailing separator: added

    for (int i = 1; i <= 3; ++i) {
        const fs::path file = dir.path() / ("gaas_00" + std::to_string(i) + ".sli");
        EXPECT_TRUE(fs::exists(file)) << file;
        // Saving also writes the full path into each slice record, and the parameter file repeats
        // it. The file numbered i belongs to slice i - 1.
        EXPECT_EQ(std::string(ms.m_Slices[static_cast<size_t>(i - 1)].m_szFileName), file.string());
    }
    EXPECT_EQ(ms.m_strSliceFolder, folder() + "/");
    EXPECT_EQ(ms.m_strSliceName, "gaas");

    // The file starts with the grid, sampling and tilt, then the stack length 12 and its entries,
    // then the slice count 3. Each slice follows as a complete parameter block, including its own
    // header and version.
    std::vector<std::string> lines = {"4", "2", "0.05", "0.025", "1.5", "-2", "12",
                                      "0", "1", "2", "0", "1", "2", "2", "2", "1", "0", "0", "1", "3"};
    const char* thickness[] = {"0.1", "0.2", "0.3"};
    for (int i = 1; i <= 3; ++i) {
        const std::vector<std::string> block = {"'[Slice Parameters]'",
                                                "Version 2011033001",
                                                "s" + std::to_string(i),
                                                folder() + "/gaas_00" + std::to_string(i) + ".sli",
                                                "4",
                                                "2",
                                                "1",
                                                "0.05",
                                                "0.025",
                                                thickness[i - 1],
                                                "300"};
        lines.insert(lines.end(), block.begin(), block.end());
    }
    EXPECT_EQ(ReadBytes(dir.path() / "gaas.slp"), CrLf(lines));
}

TEST_F(SliceSeries, NoSlices)
{
    ms.m_SliceStack = {0, 0};
    ASSERT_EQ(ms.SaveSliceData(folder() + "/", "empty"), 1);
    // The tail reads as stack length 2, entries 0 and 0, and slice count 0. The stack is written
    // as it stands, although no slice exists for its entries.
    EXPECT_EQ(ReadBytes(dir.path() / "empty.slp"), CrLf({"4", "2", "0.05", "0.025", "1.5", "-2", "2", "0", "0", "0"}));
    // The save succeeds but writes no slice file, so the earlier series name remains in force.
    EXPECT_EQ(ms.m_strSliceFolder, "old/");
    EXPECT_EQ(ms.m_strSliceName, "old");
    int sliceFiles = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        sliceFiles += entry.path().extension() == ".sli";
    EXPECT_EQ(sliceFiles, 0);
}

TEST_F(SliceSeries, FailureInTheMiddleIsReported)
{
    AddSlices(3);
    ms.m_SliceStack = {0, 1, 2};
    fs::create_directory(dir.path() / "gaas_002.sli");  // cannot be opened as a file
    // Slice 1 is written, slice 2 cannot be opened because a folder has its name, and slice 3 is
    // not attempted.
    EXPECT_EQ(ms.SaveSliceData(folder(), "gaas"), 0);

    EXPECT_TRUE(fs::is_regular_file(dir.path() / "gaas_001.sli"));
    EXPECT_FALSE(fs::exists(dir.path() / "gaas_003.sli"));
    // The third record has its new name although its file was not written, so a name in a record
    // does not prove that the file exists.
    EXPECT_EQ(std::string(ms.m_Slices[2].m_szFileName), folder() + "/gaas_003.sli");
    // The parameter file is still produced after the failure. Its presence does not show that the
    // series is complete; the return value does.
    EXPECT_TRUE(fs::exists(dir.path() / "gaas.slp"));
    EXPECT_EQ(ms.m_strSliceFolder, "old/");
    EXPECT_EQ(ms.m_strSliceName, "old");
    // A single exception confirms that the loop stopped at the second slice.
    EXPECT_EQ(fileErrors, 1);
}

TEST_F(SliceSeries, ParameterFileThatCannotBeCreatedIsAFailure)
{
    AddSlices(2);
    fs::create_directory(dir.path() / "gaas.slp");
    // The result covers the whole save, so it is 0 even though both slice files were written.
    EXPECT_EQ(ms.SaveSliceData(folder(), "gaas"), 0);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "gaas_002.sli"));
    // The slice files themselves are complete, so the series is known.
    EXPECT_EQ(ms.m_strSliceName, "gaas");
}

TEST_F(SliceSeries, NameTooLongForTheSliceRecordIsNotCut)
{
    AddSlices(2);
    // A single folder name of 220 characters stays within the usual limit of 255 per name. With
    // the separator and "/gaas_001.sli" it adds 234 characters to the scratch path, so that path
    // must have at least 26 of its own to pass 259.
    const fs::path deep = dir.path() / std::string(220, 'd');  // paths beyond the record's 259 characters
    fs::create_directory(deep);
    EXPECT_EQ(ms.SaveSliceData(deep.string(), "gaas"), 0);
    // Both records stay empty: a shortened name would point to some other file, so the name is
    // refused before it is stored.
    EXPECT_EQ(std::string(ms.m_Slices[0].m_szFileName), "");
    EXPECT_EQ(std::string(ms.m_Slices[1].m_szFileName), "");
    EXPECT_FALSE(fs::exists(deep / "gaas_001.sli"));
    EXPECT_TRUE(fs::exists(deep / "gaas.slp"));
    EXPECT_EQ(ms.m_strSliceName, "old");
    // The message appears once and names the first slice, so the second, just as long, is not
    // reported as well.
    EXPECT_EQ(log.Count("ERROR: The slice file name (" + (deep / "gaas_001.sli").string() + ") is too long."), 1);
}

TEST_F(SliceSeries, EmptyFolderMeansTheWorkingFolder)
{
    AddSlices(1);
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    // The result is held until the working folder is restored. That folder belongs to the whole
    // process, and a failing check in between could leave later tests in the scratch folder.
    const int result = ms.SaveSliceData("", "here");
    fs::current_path(old);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "here_001.sli"));
    EXPECT_TRUE(fs::exists(dir.path() / "here.slp"));
    // No separator is put in front for an empty folder; "/here_001.sli" would lie in the root
    // folder instead.
    EXPECT_EQ(std::string(ms.m_Slices[0].m_szFileName), "here_001.sli");
    EXPECT_EQ(ms.m_strSliceFolder, "");
}

} // namespace
