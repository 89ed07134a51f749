// The main window's result arrays, their snapshots and the raw backup dumps, without a window.
#include "../support/SaveFailures.h"
#include "../support/TestFiles.h"

#include "app/KorvelResults.h"
#include "params/LogFile.h"
#include "platform/ReplaceFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Replaces three hooks of the base class so that the sizing and dump code runs without a window:
// messages are collected in status, dumps go to folder, and allocations can be made to fail at a
// chosen call. The sizing and saving themselves are the inherited code.
class Results : public CKorvelResults {
public:
    explicit Results(CMainParams& p) : CKorvelResults(p) {}
    int AddStatusMessage(const std::string& message) override
    {
        status.push_back(message);
        return 1;
    }
    std::string ResultDataFolder() const override { return folder; }
    float* AllocateFloats(uint64_t count) override
    {
        // The count advances only while a limit is set, because the && skips the increment when
        // failAfter is -1. With failAfter 1 the first call compares 0 >= 1 and allocates, the
        // second compares 1 >= 1 and returns null, and the calls after it are refused too.
        if (failAfter >= 0 && allocations++ >= failAfter)
            return nullptr;
        return CKorvelResults::AllocateFloats(count);
    }
    std::vector<std::string> status;
    std::string folder;
    int failAfter = -1;  // allocations that succeed before the hook refuses; -1 never refuses
    // Set this back to 0 whenever failAfter is given a new limit; a count left from an earlier
    // limit would make the refusal come too early.
    int allocations = 0;
};

// Wires one log, one parameter set and one result object together for each test. Tests edit params
// first and size afterwards, because a sizing copies the current parameters into the snapshot of
// its result type.
class ResultArrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.SetPath(scratch.file("Log.txt"));
        // The sizing lines that the first test looks for are expected at this level.
        log.m_nDebugLevel = 3;
        params.SetLog(&log);
        results.SetResultLog(&log);
        // The trailing slash matters: the tests form the expected paths as folder plus file name,
        // with no separator in between.
        results.folder = scratch.file("data") + "/";
        std::filesystem::create_directories(results.folder);
    }
    // One 0.2 nm slice stacked ten times, two named detectors.
    void SliceStackAndDetectors()
    {
        CMultiSliceParams& ms = params.m_MSParams;
        ms.m_Slices.clear();
        ms.m_Slices.emplace_back(&log).m_fThickness = 0.2f;
        // Ten entries that all refer to slice 0, so a plane number times 0.2 nm is its thickness:
        // plane 4 lies at 0.8 nm and plane 10, behind the whole stack, at 2.0 nm.
        ms.m_SliceStack.assign(10, 0u);
        params.m_STEM.m_Detectors.resize(2);
        params.m_STEM.m_Detectors[0].m_strName = "BF";
        params.m_STEM.m_Detectors[1].m_strName = "HAADF";
    }
    std::string Log() const { return ReadBytes(scratch.file("Log.txt")); }
    // As a calculation start does: the sizing empties the type's plane list, the start stores the
    // new list and takes the snapshot again.
    void StorePlanes(std::vector<int> CMultiSliceParams::*list, const std::vector<int>& planes, CSTEMParams& stem,
                     CMultiSliceParams& ms)
    {
        // The list has to be stored before CopyFrom, or the snapshot would keep the empty list
        // left by the sizing. Call this after the Resize call of the same type; called before it,
        // the list would be emptied again. The member pointer selects which type's list is filled.
        params.m_MSParams.*list = planes;
        ms.CopyFrom(params.m_MSParams);
        stem = params.m_STEM;
    }

    // The declaration order matters. results is constructed from params, and both are handed a
    // pointer to log, so log and params must come before results; destruction runs in reverse and
    // ends the users before what they use.
    testsupport::ScratchDir scratch;
    CLogFile log;
    CMainParams params;
    Results results{params};
};

// Stops at the first value that differs from zero. A NaN counts as non-zero, a negative zero as
// zero, and n = 0 gives true.
bool AllZero(const float* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (data[i] != 0.0f)
            return false;
    return true;
}

TEST_F(ResultArrays, SizingGivesZeroedArraysAndScanImagesAreIndexedAndClamped)
{
    // 100 x 100 points x 3 planes x 2 detectors makes 60000 floats, in the scan array and again in
    // its raw copy.
    ASSERT_EQ(results.ResizeMSScan(100, 100, 3, 2), 1);
    ASSERT_NE(results.m_pScanData, nullptr);
    ASSERT_NE(results.m_pScanRaw, nullptr);
    EXPECT_NE(results.m_pScanData, results.m_pScanRaw);
    EXPECT_TRUE(AllZero(results.m_pScanData, 60000));
    EXPECT_TRUE(AllZero(results.m_pScanRaw, 60000));
    EXPECT_EQ(results.m_nScanNX, 100u);
    EXPECT_EQ(results.m_nScanNY, 100u);
    EXPECT_EQ(results.m_nScanPlanes, 3u);
    EXPECT_EQ(results.m_nScanDetectors, 2u);
    // [plane][detector][line][point]: plane 2, detector 1 is image 2 * 2 + 1 of 10000 floats.
    EXPECT_EQ(results.GetScanImage(2, 1) - results.m_pScanData, 50000);
    // Both indices are out of range and are clamped separately, 7 to plane 2 and 9 to detector 1,
    // which gives the same image as the line before.
    EXPECT_EQ(results.GetScanImage(7, 9) - results.m_pScanData, 50000);
    EXPECT_EQ(results.GetScanImage(0, 1) - results.m_pScanData, 10000);
    // The detector index runs faster than the plane index, so one plane forward skips two images
    // of 10000 floats, while one detector forward skips one.
    EXPECT_EQ(results.GetScanImage(1, 0) - results.m_pScanData, 20000);

    ASSERT_EQ(results.ResizeMSData(256, 256, 4), 1);
    // Two halves of four planes each: the last float of the CBED half is 524287.
    results.m_pWaveData[524287] = 1.0f;
    // The checked range stops just before the float set above. 256 x 256 x 4 x 2 is 524288 floats,
    // so index 524287 exists only if the second half was allocated as well.
    EXPECT_TRUE(AllZero(results.m_pWaveData, 524287));
    ASSERT_EQ(results.ResizeMSPDif(64, 32, 5), 1);
    // Precession data has no second half: the size is the plain product, 10240 floats.
    EXPECT_TRUE(AllZero(results.m_pPDifData, 64 * 32 * 5));
    ASSERT_EQ(results.ResizeObjData(20, 30), 1);
    EXPECT_TRUE(AllZero(results.m_pObjData, 600));
    EXPECT_EQ(results.m_nObjNX, 20u);
    EXPECT_EQ(results.m_nObjNY, 30u);
    EXPECT_TRUE(results.status.empty());
    // The sizing lines reach the log at debug level 3.
    EXPECT_NE(Log().find("CKorvelDlg::ResizeMSScan: Allocating float array (100 x 100 x 3 x 2)"), std::string::npos);
    EXPECT_NE(Log().find("CKorvelDlg::ResizeMSData: Allocating float array (256 x 256 x 4 x 2)"), std::string::npos);
}

// A zero dimension is a request to release, not an error: the call returns 1, the pointers become
// null, the sizes go to 0 and no status message appears.
TEST_F(ResultArrays, AnyDimensionZeroReleasesTheOldResultAndSucceeds)
{
    struct Case {
        unsigned nx, ny, nz, ndet;
    };
    for (const Case& c : {Case{0, 10, 2, 1}, Case{10, 0, 2, 1}, Case{10, 10, 0, 1}, Case{10, 10, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " x " << c.nz << " x " << c.ndet);
        ASSERT_EQ(results.ResizeMSScan(8, 8, 1, 1), 1);
        // Filled after the first sizing, since that sizing empties the list itself. The check
        // below then shows that the release empties it too.
        params.m_MSParams.m_DetPlanesScan = {0, 3};
        EXPECT_EQ(results.ResizeMSScan(c.nx, c.ny, c.nz, c.ndet), 1);
        EXPECT_EQ(results.m_pScanData, nullptr);
        EXPECT_EQ(results.m_pScanRaw, nullptr);
        // The sizes are unsigned, so one comparison of the small sum with 0 covers all four.
        EXPECT_EQ(results.m_nScanNX + results.m_nScanNY + results.m_nScanPlanes + results.m_nScanDetectors, 0u);
        EXPECT_TRUE(params.m_MSParams.m_DetPlanesScan.empty());
        EXPECT_EQ(results.GetScanImage(0, 0), nullptr);
        ASSERT_EQ(results.ResizeMSData(8, 8, 1), 1);
        EXPECT_EQ(results.ResizeMSData(c.nx, c.ny, c.nz), 1);
        // Null is expected only when one of the three wave dimensions is zero. In the fourth case
        // just the detector count is zero, which the wave and precession sizings do not take, so
        // their new arrays stay.
        EXPECT_EQ(results.m_pWaveData, c.nx && c.ny && c.nz ? results.m_pWaveData : nullptr);
        ASSERT_EQ(results.ResizeMSPDif(8, 8, 1), 1);
        EXPECT_EQ(results.ResizeMSPDif(c.nx, c.ny, c.nz), 1);
        EXPECT_EQ(results.m_pPDifData, c.nx && c.ny && c.nz ? results.m_pPDifData : nullptr);
    }
    EXPECT_EQ(results.ResizeObjData(0, 5), 1);
    EXPECT_EQ(results.m_pObjData, nullptr);
    EXPECT_TRUE(results.status.empty());
}

TEST_F(ResultArrays, SnapshotsKeepTheRecordsOfTheirSizingAndReleaseResetsThem)
{
    SliceStackAndDetectors();
    params.m_STEM.m_fHighTension = 200.0f;
    params.m_MSParams.m_fScanSizeX = 3.5f;
    // Stale planes from an earlier calculation, put here to show that a sizing drops them even
    // when no wave array exists yet.
    params.m_MSParams.m_DetPlanesProbe = {0, 1};
    ASSERT_EQ(results.ResizeMSData(32, 32, 3), 1);
    // The sizing released the old result together with its plane list.
    EXPECT_TRUE(params.m_MSParams.m_DetPlanesProbe.empty());
    // The sizing has already taken a snapshot by itself; StorePlanes repeats it only to bring in
    // the plane list.
    EXPECT_EQ(results.m_WaveSTEM.m_fHighTension, 200.0f);
    StorePlanes(&CMultiSliceParams::m_DetPlanesProbe, {0, 4, 8}, results.m_WaveSTEM, results.m_WaveMS);
    ASSERT_EQ(results.m_WaveSTEM.m_Detectors.size(), 2u);
    EXPECT_EQ(results.m_WaveSTEM.m_Detectors[1].m_strName, "HAADF");
    EXPECT_EQ(results.m_WaveMS.m_fScanSizeX, 3.5f);
    EXPECT_EQ(results.m_WaveMS.m_DetPlanesProbe, (std::vector<int>{0, 4, 8}));
    // GetThickness takes a slice index and includes that slice: index 7 sums slices 0 to 7, which
    // is 8 x 0.2 = 1.6 nm. Plane numbers in the dumps count the slices already passed, so there
    // 1.6 nm is plane 8.
    EXPECT_FLOAT_EQ(results.m_WaveMS.GetThickness(7), 1.6f);
    // Later edits leave the snapshot as it was; the other types' snapshots are untouched.
    params.m_STEM.m_fHighTension = 80.0f;
    params.m_MSParams.m_fScanSizeX = 9.0f;
    EXPECT_EQ(results.m_WaveSTEM.m_fHighTension, 200.0f);
    EXPECT_EQ(results.m_WaveMS.m_fScanSizeX, 3.5f);
    // No scan was sized in this test, so its snapshot still has the default 300. A released
    // snapshot returns to the same value, which is why the tests set other voltages to tell the
    // two states apart.
    EXPECT_EQ(results.m_ScanSTEM.m_fHighTension, 300.0f);

    results.FreeWaveData();
    EXPECT_EQ(results.m_pWaveData, nullptr);
    EXPECT_EQ(results.m_nWaveNX + results.m_nWaveNY + results.m_nWavePlanes, 0u);
    EXPECT_EQ(results.m_WaveSTEM.m_fHighTension, 300.0f);
    EXPECT_EQ(results.m_WaveMS.m_fScanSizeX, 1.0f);
    EXPECT_TRUE(results.m_WaveMS.m_DetPlanesProbe.empty());
    EXPECT_TRUE(results.m_WaveMS.m_Slices.empty());
    // Releasing a result also empties its plane list in the live parameters, not just in the
    // snapshot.
    EXPECT_TRUE(params.m_MSParams.m_DetPlanesProbe.empty());
}

TEST_F(ResultArrays, FailedAllocationsReportTheirMessageAndLeaveNoResult)
{
    // Differs from the default 300, so a snapshot that survived a failed sizing would be noticed
    // below.
    params.m_STEM.m_fHighTension = 120.0f;
    struct Case {
        const char* what;
        int failAfter;  // -1: the request itself cannot be met
        unsigned nx, ny, nz, ndet;
    };
    const unsigned big = std::numeric_limits<unsigned>::max();
    const Case cases[] = {
        {"the first array refused", 0, 10, 10, 1, 1},
        {"the raw copy refused", 1, 10, 10, 1, 1},
        // 2^40 floats: beyond the memory, and 0 in a 32-bit product.
        {"four tebibytes", -1, 65536, 65536, 256, 1},
        // The product does not fit 64 bits.
        {"beyond 64 bits", -1, big, big, big, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        results.status.clear();
        // The hook must be open for the preparatory 4 x 4 sizing, which provides an old result for
        // the failing call to discard. The limit and the count are set only afterwards, so that
        // sizing does not use up allocations.
        results.failAfter = -1;
        ASSERT_EQ(results.ResizeMSScan(4, 4, 1, 1), 1);
        results.failAfter = c.failAfter;
        results.allocations = 0;
        EXPECT_EQ(results.ResizeMSScan(c.nx, c.ny, c.nz, c.ndet), 0);
        EXPECT_EQ(results.m_pScanData, nullptr);
        EXPECT_EQ(results.m_pScanRaw, nullptr);
        EXPECT_EQ(results.m_nScanNX + results.m_nScanNY + results.m_nScanPlanes + results.m_nScanDetectors, 0u);
        EXPECT_EQ(results.m_ScanSTEM.m_fHighTension, 300.0f);
        EXPECT_EQ(results.status, std::vector<std::string>{"Error: Allocation of scan image memory failed."});
    }
    // A limit of 0 refuses from the first call on. The count need not be reset between the three
    // sizings, since it only grows and stays at or above the limit.
    results.failAfter = 0;
    results.allocations = 0;
    results.status.clear();
    EXPECT_EQ(results.ResizeMSData(16, 16, 2), 0);
    EXPECT_EQ(results.ResizeMSPDif(16, 16, 2), 0);
    EXPECT_EQ(results.ResizeObjData(16, 16), 0);
    EXPECT_EQ(results.status, (std::vector<std::string>{"Error: Allocation of wave image memory failed.",
                                                        "Error: Allocation of precession diffraction memory failed.",
                                                        "Error: Allocation of object data memory failed."}));
    EXPECT_EQ(results.m_pWaveData, nullptr);
    EXPECT_EQ(results.m_nWaveNX, 0u);
    EXPECT_EQ(results.m_WaveSTEM.m_fHighTension, 300.0f);
    results.failAfter = -1;
    // The hook allows everything again, so the refusal has to come from the size: (2^32 - 1)^2 is
    // just under 2^64, and two planes already push it past 64 bits.
    EXPECT_EQ(results.ResizeMSData(big, big, 2), 0);
    EXPECT_EQ(results.m_pWaveData, nullptr);
}

TEST_F(ResultArrays, AScanDumpHoldsTheRawCopyAndItsDescription)
{
    SliceStackAndDetectors();
    params.m_MSParams.m_fScanSizeX = 2.5f;
    params.m_MSParams.m_fScanSizeY = 2.0f;
    ASSERT_EQ(results.ResizeMSScan(50, 40, 3, 2), 1);
    StorePlanes(&CMultiSliceParams::m_DetPlanesScan, {0, 5, 10}, results.m_ScanSTEM, results.m_ScanMS);
    // 50 x 40 x 3 x 2 = 12000 floats, or 48000 bytes. The two arrays get different contents, so
    // the comparison with the dump shows that the raw copy is written and not the displayed data,
    // which is -1 throughout.
    for (size_t i = 0; i < 12000; ++i) {
        results.m_pScanRaw[i] = float(i) * 0.5f;
        results.m_pScanData[i] = -1.0f;
    }
    ASSERT_EQ(results.SaveRawBackup(0), 1);
    const std::string dump = ReadBytes(results.folder + "ScanDump.dat");
    ASSERT_EQ(dump.size(), 48000u);
    EXPECT_EQ(std::memcmp(dump.data(), results.m_pScanRaw, 48000), 0);

    const std::string info = ReadBytes(results.folder + "ScanDump_info.txt");
    // Every line is a time-stamped entry; the file starts with a line break.
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.substr(0, 2), "\r\n");
    std::vector<std::string> lines;
    // Starts behind the leading line break. An entry without a closing break runs to the end of
    // the text; at then becomes size + 2 and the loop ends.
    for (size_t at = 2; at < info.size();) {
        size_t end = info.find("\r\n", at);
        if (end == std::string::npos)
            end = info.size();
        const std::string entry = info.substr(at, end - at);
        // "YYYY/MM/DD HH:MM:SS: " precedes every text.
        ASSERT_GE(entry.size(), 21u) << entry;
        EXPECT_EQ(entry.substr(19, 2), ": ") << entry;
        // The time stamp takes 19 characters and the ": " behind it two, so the text proper starts
        // at 21. Cutting the stamp off makes the lines comparable, whatever the time of the run.
        lines.push_back(entry.substr(21));
        at = end + 2;
    }
    // The thicknesses follow from planes 0, 5 and 10 at 0.2 nm a slice: minimum 0, maximum 10 x
    // 0.2 = 2.0 and step 5 x 0.2 = 1.0 nm. The order of the lines is part of the check.
    const std::vector<std::string> expected = {
        "Kestran UI - RAW SCAN DATA BACKUP DUMP",
        std::string(40, '-'),
        "Dump file: [" + results.folder + "ScanDump.dat]",
        "- data type: 32-bit float (single)",
        "- number of scan points per line: 50",
        "- number of scan lines: 40",
        "- number of thicknesses: 3",
        "- number of detectors: 2",
        "- horizontal scan frame size: 2.500000 nm",
        "- vertical scan frame size: 2.000000 nm",
        "- minimum object thickness: 0.000000 nm",
        "- maximum object thickness: 2.000000 nm",
        "- object thickness steps: 1.000000 nm",
        "- detector names:",
        "  1:  BF",
        "  2:  HAADF",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ResultArrays, WaveAndPrecessionDumpsAndASinglePlaneHasNoStep)
{
    SliceStackAndDetectors();
    params.m_MSParams.m_fCellX = 1.5f;
    params.m_MSParams.m_fCellY = 0.75f;
    // With a single plane, minimum and maximum thickness are the same 4 x 0.2 = 0.8 nm, and the
    // step is given as 0 because there is no second plane to measure it from.
    ASSERT_EQ(results.ResizeMSData(16, 8, 1), 1);
    StorePlanes(&CMultiSliceParams::m_DetPlanesProbe, {4}, results.m_WaveSTEM, results.m_WaveMS);
    ASSERT_EQ(results.ResizeMSPDif(8, 4, 3), 1);
    StorePlanes(&CMultiSliceParams::m_DetPlanesPDif, {0, 2, 3}, results.m_PDifSTEM, results.m_PDifMS);
    // The other types' lists stay when one type is sized.
    EXPECT_EQ(params.m_MSParams.m_DetPlanesProbe, std::vector<int>{4});
    // Marks the last of the 256 floats, at the end of the second half, so a dump that stopped
    // short of it or wrote zeros there would not match.
    results.m_pWaveData[16 * 8 * 2 - 1] = 7.0f;
    ASSERT_EQ(results.SaveRawBackup(1), 1);
    // Types beyond the three are clamped: 7 writes the precession dump.
    ASSERT_EQ(results.SaveRawBackup(7), 1);
    const std::string wave = ReadBytes(results.folder + "PropDump.dat");
    ASSERT_EQ(wave.size(), 16u * 8u * 2u * 4u);
    EXPECT_EQ(std::memcmp(wave.data(), results.m_pWaveData, wave.size()), 0);
    EXPECT_EQ(ReadBytes(results.folder + "PDifDump.dat").size(), 8u * 4u * 3u * 4u);

    const std::string waveInfo = ReadBytes(results.folder + "PropDump_info.txt");
    // The leading ": " ties each text to the end of its time stamp, so it must start the entry.
    // The step text is searched without a line break behind it, so it may also be the last entry.
    for (const char* text : {": Kestran UI - RAW WAVE DATA BACKUP DUMP\r\n", ": - number of horizontal wave pixels: 16\r\n",
                             ": - number of vertical wave pixels: 8\r\n", ": - number of thicknesses: 1\r\n",
                             ":  ... in 2 sets of wave power (real-space and k-space)\r\n",
                             ": - horizontal wave frame size: 1.500000 nm\r\n",
                             ": - vertical wave frame size: 0.750000 nm\r\n",
                             ": - minimum object thickness: 0.800000 nm\r\n",
                             ": - maximum object thickness: 0.800000 nm\r\n", ": - object thickness steps: 0.000000 nm"})
        EXPECT_NE(waveInfo.find(text), std::string::npos) << text;
    // Two detectors are set up, yet a wave has no detector dimension and its description must not
    // list them.
    EXPECT_EQ(waveInfo.find("detector"), std::string::npos);
    const std::string pdifInfo = ReadBytes(results.folder + "PDifDump_info.txt");
    EXPECT_NE(pdifInfo.find(": Kestran UI - RAW PDIF DATA BACKUP DUMP\r\n"), std::string::npos);
    EXPECT_EQ(pdifInfo.find("2 sets"), std::string::npos);
    EXPECT_NE(pdifInfo.find(": - maximum object thickness: 0.600000 nm\r\n"), std::string::npos);
    // The step is the distance between the first two planes, (2 - 0) x 0.2 = 0.4 nm. The mean over
    // planes 0, 2 and 3 would be 0.3 nm.
    EXPECT_NE(pdifInfo.find(": - object thickness steps: 0.400000 nm"), std::string::npos);
}

// The frame of a wave is the supercell times its periodic repeats: a 16 x 16 repetition of the
// 0.3905 nm SrTiO3 cell is a 6.248 nm wave, whatever the pixels of one cell.
TEST_F(ResultArrays, WaveAndPrecessionDumpsDescribeTheFrameOfTheWholeWave)
{
    struct Case {
        float cellX, cellY;
        int nx, ny, repeatX, repeatY;
        const char *frameX, *frameY;
    };
    const Case cases[] = {
        {0.3905f, 0.3905f, 32, 32, 16, 16, "6.248000", "6.248000"},
        {1.5f, 0.75f, 16, 8, 2, 3, "3.000000", "2.250000"},
        {1.5f, 0.75f, 16, 8, 1, 1, "1.500000", "0.750000"},
    };
    SliceStackAndDetectors();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeatX << " x " << c.repeatY << " repeats");
        CMultiSliceParams& ms = params.m_MSParams;
        // The cell and its repeats must be set before the sizings and StorePlanes, because the
        // description is expected to match the parameters as they were copied there.
        ms.m_fCellX = c.cellX, ms.m_fCellY = c.cellY;
        ms.m_nNX = c.nx, ms.m_nNY = c.ny;
        ms.m_nRepeatX = c.repeatX, ms.m_nRepeatY = c.repeatY;
        // The wave covers all repeats, so its pixel count is multiplied as well: 32 x 16 = 512
        // pixels a side in the first case.
        const unsigned wx = unsigned(c.nx * c.repeatX), wy = unsigned(c.ny * c.repeatY);
        ASSERT_EQ(results.ResizeMSData(wx, wy, 1), 1);
        StorePlanes(&CMultiSliceParams::m_DetPlanesProbe, {4}, results.m_WaveSTEM, results.m_WaveMS);
        ASSERT_EQ(results.ResizeMSPDif(wx, wy, 1), 1);
        StorePlanes(&CMultiSliceParams::m_DetPlanesPDif, {4}, results.m_PDifSTEM, results.m_PDifMS);
        ASSERT_EQ(results.SaveRawBackup(1), 1);
        ASSERT_EQ(results.SaveRawBackup(2), 1);
        for (const char* name : {"PropDump_info.txt", "PDifDump_info.txt"}) {
            const std::string info = ReadBytes(results.folder + name);
            EXPECT_NE(info.find(std::string(": - horizontal wave frame size: ") + c.frameX + " nm\r\n"), std::string::npos)
                << name << info;
            EXPECT_NE(info.find(std::string(": - vertical wave frame size: ") + c.frameY + " nm\r\n"), std::string::npos)
                << name << info;
            // Four slices of 0.2 nm, whatever the frame.
            EXPECT_NE(info.find(": - maximum object thickness: 0.800000 nm\r\n"), std::string::npos) << name;
        }
    }
}

TEST_F(ResultArrays, EachDumpRewritesOnlyItsOwnTwoFiles)
{
    ASSERT_EQ(results.ResizeMSScan(4, 4, 1, 1), 1);
    ASSERT_EQ(results.ResizeMSData(4, 4, 1), 1);
    for (const char* name : {"PropDump.dat", "PropDump_info.txt", "PDifDump.dat", "PDifDump_info.txt"})
        WriteBytes(results.folder + name, "kept");
    // Made longer than the description that replaces it, so that writing over the old text without
    // shortening the file would leave some of the Qs at the end.
    WriteBytes(results.folder + "ScanDump_info.txt", std::string(5000, 'Q'));
    ASSERT_EQ(results.SaveRawBackup(0), 1);
    for (const char* name : {"PropDump.dat", "PropDump_info.txt", "PDifDump.dat", "PDifDump_info.txt"})
        EXPECT_EQ(ReadBytes(results.folder + name), "kept") << name;
    // The old description is gone, not appended to.
    EXPECT_EQ(ReadBytes(results.folder + "ScanDump_info.txt").find("QQQQ"), std::string::npos);
    ASSERT_EQ(results.SaveRawBackup(1), 1);
    EXPECT_EQ(ReadBytes(results.folder + "PropDump.dat").size(), 4u * 4u * 2u * 4u);
    EXPECT_EQ(ReadBytes(results.folder + "PDifDump.dat"), "kept");
    // Without the precession result nothing of it is touched.
    EXPECT_EQ(results.SaveRawBackup(2), 0);
    EXPECT_EQ(results.status.back(), "Error: Failed to save precession diffraction backup, data memory not allocated.");
    EXPECT_EQ(ReadBytes(results.folder + "PDifDump_info.txt"), "kept");
}

TEST_F(ResultArrays, DumpsThatCannotBeWrittenReturnZeroAndLogThePath)
{
    ASSERT_EQ(results.ResizeMSScan(64, 64, 2, 2), 1);
    // A full disk: every write of the dump fails; no short file is left as if it were whole.
    const std::string path = results.folder + "ScanDump.dat";
    {
        // The fault lasts only for this block; the saves further down fail for other reasons and
        // must not meet it.
        const testsupport::ScopedSaveFault full(path, {0, ENOSPC});
        EXPECT_EQ(results.SaveRawBackup(0), 0);
    }
    EXPECT_NE(Log().find("Error: Failed to write raw scan data backup file [" + path + "]."), std::string::npos);
    // symlink_status does not follow links, so even a dangling link left under the dump's name
    // would count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    EXPECT_TRUE(testsupport::TemporaryLeftovers(path).empty());
    // Nor a description of a dump that is not there.
    EXPECT_FALSE(std::filesystem::exists(results.folder + "ScanDump_info.txt"));

    // A folder that takes no files (a directory in the dump's place stops root as well).
    std::filesystem::create_directory(path);
    std::filesystem::permissions(results.folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(results.SaveRawBackup(0), 0);
    // Write permission has to come back before the test ends, or the contents of the folder could
    // not be removed.
    std::filesystem::permissions(results.folder, std::filesystem::perms::owner_all);
    EXPECT_NE(Log().find("Error: Failed to open raw scan data backup file [" + path + "]."), std::string::npos);

    // Without a data folder nothing is written anywhere.
    results.folder.clear();
    EXPECT_EQ(results.SaveRawBackup(0), 0);
    EXPECT_NE(Log().find("Error: Failed to open raw scan data backup file [ScanDump.dat]."), std::string::npos);
}

TEST_F(ResultArrays, ADumpAndItsDescriptionAreBothOldOrBothNew)
{
    // The previous dump: 2 x 2 points, one plane, one detector.
    ASSERT_EQ(results.ResizeMSScan(2, 2, 1, 1), 1);
    ASSERT_EQ(results.SaveRawBackup(0), 1);
    const std::string data = results.folder + "ScanDump.dat", info = results.folder + "ScanDump_info.txt";
    const std::string oldData = ReadBytes(data), oldInfo = ReadBytes(info);
    ASSERT_EQ(oldData.size(), 2u * 2u * 4u);
    ASSERT_NE(oldInfo.find("- number of scan points per line: 2"), std::string::npos);

    // The new result, 8 x 4 points: whichever of the two files fails, both stay as they were.
    ASSERT_EQ(results.ResizeMSScan(8, 4, 1, 1), 1);
    struct Case {
        std::string faulty;
        SaveWriteFault fault;
        std::string logged;
    };
    // Each of the two files fails once at the first output and once after part of it, since a
    // partly written new file must not replace the old one either.
    const Case cases[] = {
        {data, {0, ENOSPC}, "Error: Failed to write raw scan data backup file [" + data + "]."},
        {data, {40, EIO}, "Error: Failed to write raw scan data backup file [" + data + "]."},
        {info, {0, ENOSPC}, "Error: Failed to write the description [" + info + "] of the raw scan data backup"},
        {info, {100, ENOSPC}, "Error: Failed to write the description [" + info + "] of the raw scan data backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faulty + " at " + std::to_string(c.fault.limit));
        {
            const testsupport::ScopedSaveFault fault(c.faulty, c.fault);
            EXPECT_EQ(results.SaveRawBackup(0), 0);
        }
        EXPECT_EQ(ReadBytes(data), oldData);
        EXPECT_EQ(ReadBytes(info), oldInfo);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        EXPECT_TRUE(testsupport::TemporaryLeftovers(data).empty());
    }
    // The same result is saved again without a fault: the failed attempts must leave nothing
    // behind that blocks a later save. The new dump has 8 x 4 x 4 = 128 bytes.
    ASSERT_EQ(results.SaveRawBackup(0), 1);
    EXPECT_EQ(ReadBytes(data).size(), 8u * 4u * 4u);
    EXPECT_NE(ReadBytes(info).find("- number of scan points per line: 8"), std::string::npos);
}

// The steps that put a dump and its description in place fail one by one: until the new dump has
// its name, the old description stays beside the old dump or comes back to it; once the new dump has
// its name, no old description is left beside it. One error report names the file that failed.
TEST_F(ResultArrays, ADumpWhoseStepFailsKeepsTheOldPairOrLeavesNoDescription)
{
    ASSERT_EQ(results.ResizeMSScan(2, 2, 1, 1), 1);
    ASSERT_EQ(results.SaveRawBackup(0), 1);
    const std::string data = results.folder + "ScanDump.dat", info = results.folder + "ScanDump_info.txt";
    const std::string oldData = ReadBytes(data), oldInfo = ReadBytes(info);
    ASSERT_EQ(results.ResizeMSScan(8, 4, 1, 1), 1);
    struct Case {
        // Each entry is a step name followed by the path it works on. The cases follow the order
        // of the save: the old description is moved aside, the new dump gets its name, then the
        // new description does; "restore" brings the old description back when the dump's rename
        // fails.
        std::vector<std::string> faulty;  // steps that fail
        bool newData;
        bool oldInfoKept;  // else no description at all
        // The single path expected in the error report. When the restore fails as well, the report
        // still names the dump, whose rename failed first.
        std::string reported;
        std::string logged;
    };
    const std::string noData = "Error: Failed to write raw scan data backup file [" + data + "].";
    const std::string description = "Error: Failed to write the description [" + info + "] of the raw scan data backup; ";
    const Case cases[] = {
        {{"aside " + info}, false, true, info, description + "the previous backup is kept."},
        {{"rename " + data}, false, true, data, noData},
        {{"rename " + data, "restore " + info}, false, false, data, noData},
        {{"rename " + info}, true, false, info, description + "the new backup has none."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faulty.back());
        // Puts the old pair back for every case, because the last two cases end without a
        // description.
        WriteBytes(data, oldData);
        WriteBytes(info, oldInfo);
        // Only the text logged after this point is searched. Two cases expect the same message, so
        // the one from the earlier case would otherwise satisfy the later.
        const size_t logged = Log().size();
        std::vector<std::string> reported;
        // The hook refers to the local vector, so the previous hook must be set again before this
        // pass of the loop ends. Until then each reported file name is collected in order.
        const FileErrorHook previous =
            SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e.m_strFileName); });
        {
            const testsupport::ScopedStepFault fault(c.faulty, EIO);
            EXPECT_EQ(results.SaveRawBackup(0), 0);
        }
        SetFileErrorHook(previous);
        EXPECT_EQ(reported, std::vector<std::string>{c.reported});
        EXPECT_EQ(ReadBytes(data).size(), c.newData ? 8u * 4u * 4u : oldData.size());
        EXPECT_EQ(ReadBytes(data) == oldData, !c.newData);
        EXPECT_EQ(std::filesystem::exists(info), c.oldInfoKept);
        // Reads the description only where it should exist; in the other cases the comparison
        // holds trivially and the exists check above does the work.
        EXPECT_EQ(c.oldInfoKept ? ReadBytes(info) : oldInfo, oldInfo);
        EXPECT_NE(Log().substr(logged).find(c.logged), std::string::npos) << Log().substr(logged);
        EXPECT_TRUE(testsupport::TemporaryLeftovers(data).empty());
    }
}

TEST(TrailingSeparator, AppendedOnce)
{
    EXPECT_EQ(AddTrailingBackslash("/data/Kestran"), "/data/Kestran/");
    EXPECT_EQ(AddTrailingBackslash("/data/Kestran/"), "/data/Kestran/");
    // An empty path also gets the separator and so becomes the root folder; a caller that means
    // "no folder" has to test for empty first.
    EXPECT_EQ(AddTrailingBackslash(""), "/");
}

}  // namespace
