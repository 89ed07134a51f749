// The scan image run through the real slice library and engine, on the control thread's run function
// called directly: HAADF contrast and periodicity of SrTiO3 [001], a vacuum scan against the
// aperture fraction inside the bright-field detector, CPU slots that agree, the scan frame, the
// 4D-STEM files and the guards on the caller's array and on file values.
#include "CalcFixtures.h"

#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/UiTypes.h"
#include "tests/support/NoFileOverride.h"
#include "tests/support/SaveFailures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace calctest;

class ScanCalc : public RecordingCalc {
public:
    ScanCalc()
    {
        ms.m_nCalcType = CalcScanImage;
        ms.m_nGPU = 0;
        stem.m_fHighTension = 300.f;
        stem.m_fWavelength = CSTEMParams::WavelengthFromHighTension(300.f);
        stem.m_fAperture = 25.f;
        stem.m_fApertureSmoothness = 0.f;
    }
    // Value of plane p, detector d at row j, column k.
    float At(int p, int d, int j, int k) const
    {
        const size_t n = (size_t)ms.m_nScanRows * (size_t)ms.m_nScanColumns;
        return result[((size_t)p * stem.m_Detectors.size() + (size_t)d) * n + (size_t)j * ms.m_nScanColumns + (size_t)k];
    }
    void Detectors(std::vector<CDetectorParams> d)
    {
        stem.m_Detectors = std::move(d);
        stem.m_nDetectors = (int)stem.m_Detectors.size();
    }
    void Scan(int columns, int rows, float sizeX, float sizeY)
    {
        ms.m_nScanColumns = columns;
        ms.m_nScanRows = rows;
        ms.m_fScanSizeX = sizeX;
        ms.m_fScanSizeY = sizeY;
    }
    bool SaidFinished() { return Said("Scan image calculation finished."); }
};

TEST(ScanRun, SrTiO3HAADFShowsTheColumnsAndRepeatsWithTheLattice)
{
    ScanCalc c;
    UseSrTiO3(c.ms, SrTiO3(1, 128, 300.f), 5);
    c.Detectors({Ring(70.f, 200.f)});
    // 9 x 9 pixels of a/8: the last row and column lie one lattice vector from the first.
    c.Scan(9, 9, kLattice * 9.f / 8.f, kLattice * 9.f / 8.f);
    c.m_nCPUSlots = 4;
    c.ms.m_nCPUThreadsMS = 4;
    c.Run(81);
    ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
    ASSERT_EQ(c.ends, std::vector<int>{IDOK});
    const float sr = c.At(0, 0, 0, 0), tio = c.At(0, 0, 4, 4), o1 = c.At(0, 0, 0, 4), o2 = c.At(0, 0, 4, 0);
    const float between = c.At(0, 0, 2, 2);
    EXPECT_GT(sr, 1.3f * tio);   // Z = 38 against Z = 22 + 8
    EXPECT_GT(tio, 1.3f * o1);   // pure O (Z = 8) is the dimmest column
    EXPECT_NEAR(o1, o2, 1e-3f * sr);
    EXPECT_GT(o1, between);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(c.At(0, 0, i, 8), c.At(0, 0, i, 0), 1e-4f * sr) << i;
        EXPECT_NEAR(c.At(0, 0, 8, i), c.At(0, 0, 0, i), 1e-4f * sr) << i;
    }
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::ScanImage): Launching 81 jobs on 4 CPU and 0 GPU threads."));
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::ScanImage): Job distribution: 0 on GPU, 81 on CPU."));
    EXPECT_EQ(c.status.back(), "Scan image calculation finished.");
}

TEST(ScanRun, VacuumIsUniformWithTheApertureFractionInTheBrightField)
{
    ScanCalc c;
    // 2 nm box: 1/(2 nm) frequency pixels of about 1 mrad; a 20 mrad aperture covers some 1250 of them.
    UseVacuum(c.ms, 128, 128, 2.f, 4, 0.2f);
    c.stem.m_fAperture = 20.f;
    c.Detectors({Ring(0.f, 10.f), Ring(70.f, 200.f)});
    c.Scan(4, 3, 1.f, 0.7f);
    c.Run(24);
    ASSERT_EQ(c.m_nState, RunFinishing);
    // A uniformly lit disc of 20 mrad seen by a 10 mrad disc: (10/20)^2.
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(c.At(0, 0, j, k), 0.25f, 0.01f) << j << "," << k;
            EXPECT_NEAR(c.At(0, 0, j, k), c.At(0, 0, 0, 0), 1e-5f);
            EXPECT_NEAR(c.At(0, 1, j, k), 0.f, 1e-6f);
        }
}

// A detector of the aperture's angle reads the whole probe: aperture and detectors turn angles into
// spatial frequencies the same way (sin(theta) = lambda k), also at 100 mrad where the small-angle
// form differs by 0.17 %.
TEST(ScanRun, VacuumProbeIsReadWhollyByADetectorOfTheAperturesAngle)
{
    ScanCalc c;
    // 1 nm box on 256 pixels: frequency pixels of 1/nm, the 100 mrad disc (radius 50.7/nm) well
    // inside the grid's band limit and no frequency near its rim.
    UseVacuum(c.ms, 256, 256, 1.f, 2, 0.2f);
    c.stem.m_fAperture = 100.f;
    c.Detectors({Ring(0.f, 100.f), Ring(0.f, 50.f), Ring(100.f, 200.f)});
    c.Scan(1, 1, 0.1f, 0.1f);
    c.Run(3);
    ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
    EXPECT_NEAR(c.At(0, 0, 0, 0), 1.f, 1e-5f);
    EXPECT_NEAR(c.At(0, 2, 0, 0), 0.f, 1e-6f);
    // Half the angle: (sin(50 mrad) / sin(100 mrad))^2 of a uniformly lit disc, to pixel counting.
    const double half = std::pow(std::sin(0.05) / std::sin(0.1), 2.0);
    EXPECT_NEAR(c.At(0, 1, 0, 0), half, 2e-3);
}

// With an even kernel sample count and a wide kernel every Gaussian weight lies far out in the tails
// (exp(-121) for width 11 and 2 samples, below float's range): the pixels stay finite and equal the
// pixels of a focal spread sampled close to the centre, since vacuum has no defocus contrast in a
// detector that holds the whole disc.
TEST(ScanRun, WideFocalKernelWithTwoSamplesGivesFinitePixels)
{
    float reference = 0.f;
    for (float width : {1.f, 11.f}) {
        ScanCalc c;
        UseVacuum(c.ms, 128, 128, 2.f, 2, 0.2f);
        c.Detectors({Ring(0.f, 40.f)});
        c.Scan(2, 2, 0.5f, 0.5f);
        c.ms.m_bFocusSpread = 1;
        c.stem.m_fFocusSpread = 4.f;
        c.stem.m_fKernelWidth = width;
        c.stem.m_nKernelSize = 2;
        c.Run(4);
        ASSERT_EQ(c.m_nState, RunFinishing) << (c.log.empty() ? "" : c.log.back());
        EXPECT_EQ(c.status.back(), "Scan image calculation finished.");
        for (float v : c.result) {
            ASSERT_TRUE(std::isfinite(v)) << "width " << width;
            if (width == 1.f)
                reference = v;
            EXPECT_NEAR(v, reference, 1e-5f) << "width " << width;
        }
        EXPECT_NEAR(reference, 1.f, 1e-5f);
    }
}

TEST(ScanRun, OneSlotAndFourSlotsAgree)
{
    std::vector<float> images[2];
    for (int slots : {1, 4}) {
        ScanCalc c;
        UseSrTiO3(c.ms, SrTiO3(1, 64, 300.f), 3);
        c.ms.m_nReadoutPeriod = 2;  // several detection planes
        const int planes = QMultiSlice::GetDetectionPlanes(2, 6, nullptr);
        ASSERT_GT(planes, 1);
        c.Detectors({Ring(0.f, 15.f), Ring(40.f, 100.f)});
        c.Scan(6, 5, 0.35f, 0.3f);
        c.m_nCPUSlots = 4;
        c.ms.m_nCPUThreadsMS = slots;
        c.Run((size_t)planes * 2 * 30);
        ASSERT_EQ(c.m_nState, RunFinishing) << testing::PrintToString(c.log);
        images[slots == 4] = c.result;
    }
    for (size_t i = 0; i < images[0].size(); ++i) {
        EXPECT_NE(images[0][i], -1.f) << i;
        EXPECT_NEAR(images[0][i], images[1][i], 1e-6f * std::max(1.f, std::fabs(images[0][i]))) << i;
    }
}

// Each pixel of a scan turned by 90 degrees equals a 1 x 1 scan at the place the frame puts it:
// x = x0 - j dy, y = y0 + k dx.
TEST(ScanRun, TurnedFrameAndSinglePixelScans)
{
    const float x0 = 0.07f, y0 = 0.11f, dx = 0.05f, dy = 0.09f;
    ScanCalc turned;
    UseSrTiO3(turned.ms, SrTiO3(1, 64, 300.f), 2);
    turned.Detectors({Ring(40.f, 100.f)});
    turned.Scan(2, 2, 2 * dx, 2 * dy);
    turned.ms.m_fScanOffsetX = x0;
    turned.ms.m_fScanOffsetY = y0;
    turned.ms.m_fScanRotation = 90.f;
    turned.Run(4);
    ASSERT_EQ(turned.m_nState, RunFinishing);
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k) {
            ScanCalc one;
            UseSrTiO3(one.ms, SrTiO3(1, 64, 300.f), 2);
            one.Detectors({Ring(40.f, 100.f)});
            one.Scan(1, 1, 0.3f, 0.3f);
            one.ms.m_fScanOffsetX = x0 - (float)j * dy;
            one.ms.m_fScanOffsetY = y0 + (float)k * dx;
            one.Run(1);
            ASSERT_EQ(one.m_nState, RunFinishing);
            EXPECT_TRUE(one.Logged("(CMultisliceDlg::ScanImage): Launching 1 jobs on 1 CPU and 0 GPU threads."));
            EXPECT_NEAR(turned.At(0, 0, j, k), one.result[0], 1e-5f * one.result[0]) << j << "," << k;
        }
    // The four places differ, so the comparison above tells them apart.
    EXPECT_GT(std::fabs(turned.At(0, 0, 1, 0) - turned.At(0, 0, 0, 1)), 1e-3f * turned.At(0, 0, 0, 0));
}

// The object view's marker moves the record's scan frame while a scan runs (the user drags it): the
// scan goes on over the frame it started with. Here the frame moves at every status text and
// progress step of the run, from the first (just before the jobs are listed) to the last.
class MovedFrameCalc : public ScanCalc {
public:
    void SetStatusText(const std::string& text) override
    {
        ScanCalc::SetStatusText(text);
        Move();
    }
    void StepProgress() override
    {
        ScanCalc::StepProgress();
        Move();
    }
    int moves = 0;

private:
    void Move()
    {
        ms.m_fScanOffsetX += 0.13f;
        ms.m_fScanOffsetY += 0.07f;
        ms.m_fScanSizeX *= 1.5f;
        ms.m_fScanSizeY *= 0.5f;
        ms.m_fScanRotation += 30.f;
        ++moves;
    }
};

TEST(ScanRun, AFrameMovedWhileTheScanRunsLeavesTheScanOfTheFrameItStartedWith)
{
    const auto setUp = [](ScanCalc& c) {
        UseSrTiO3(c.ms, SrTiO3(1, 64, 300.f), 2);
        c.Detectors({Ring(40.f, 100.f)});
        c.Scan(3, 2, 0.25f, 0.2f);
        c.ms.m_fScanOffsetX = 0.05f;
        c.ms.m_fScanOffsetY = 0.03f;
        c.ms.m_fScanRotation = 10.f;
    };
    ScanCalc still;
    setUp(still);
    still.Run(6);
    ASSERT_EQ(still.m_nState, RunFinishing);

    MovedFrameCalc moved;
    setUp(moved);
    moved.Run(6);
    ASSERT_EQ(moved.m_nState, RunFinishing);
    ASSERT_GT(moved.moves, 6);  // moved before the jobs were listed and between the pixels
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(moved.result[size_t(i)], still.result[size_t(i)], 1e-6f * still.result[size_t(i)]) << "pixel " << i;

    // The frame it was moved to scans other places: the comparison above tells the two apart.
    ScanCalc there;
    setUp(there);
    there.ms.m_fScanOffsetX = moved.ms.m_fScanOffsetX;
    there.ms.m_fScanOffsetY = moved.ms.m_fScanOffsetY;
    there.ms.m_fScanSizeX = moved.ms.m_fScanSizeX;
    there.ms.m_fScanSizeY = moved.ms.m_fScanSizeY;
    there.ms.m_fScanRotation = moved.ms.m_fScanRotation;
    there.Run(6);
    ASSERT_EQ(there.m_nState, RunFinishing);
    double differs = 0.0;
    for (int i = 0; i < 6; ++i)
        differs += std::fabs(there.result[size_t(i)] - still.result[size_t(i)]);
    EXPECT_GT(differs, 1e-3 * still.result[0]);
}

std::vector<float> ReadFloats(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<float> v;
    float x;
    while (f.read(reinterpret_cast<char*>(&x), sizeof x))
        v.push_back(x);
    return v;
}

TEST(ScanRun, FourDStemFilesPerPixelAverageAndDescription)
{
    testsupport::ScratchDir dir;
    ScanCalc c;
    UseSrTiO3(c.ms, SrTiO3(1, 32, 300.f), 1);
    c.Detectors({Ring(0.f, 15.f)});
    c.Scan(13, 4, 0.39f, 0.3f);
    c.ms.m_b4dStemPatterns = 1;
    c.ms.m_b4dStemAverage = 1;
    c.ms.m_nRepeatsPerPixel = 2;
    c.ms.m_strOutFolder = dir.path().string();
    c.ms.m_strOutName = "srtio3";
    c.m_nCPUSlots = 2;
    c.ms.m_nCPUThreadsMS = 2;
    c.Run(52);
    ASSERT_EQ(c.m_nState, RunFinishing);
    EXPECT_EQ(c.m_strMessage, "");
    const std::string base = dir.file("srtio3");
    EXPECT_EQ(c.m_strOutputNote,
              "- 4D-STEM data set written: 52 pattern files, the averaged pattern and the description [" + base + ".json].");
    ASSERT_TRUE(std::filesystem::exists(base + "_0003_0012.dat"));
    EXPECT_FALSE(std::filesystem::exists(base + "_0012_0003.dat"));
    EXPECT_TRUE(std::filesystem::exists(base + ".json"));
    // Every pixel's file holds its patterns over its weight; the average is their weighted mean.
    std::vector<double> mean;
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 13; ++k) {
            const std::vector<float> p = ReadFloats(base + Format("_%04d_%04d.dat", j, k));
            ASSERT_EQ(p.size(), 32u * 32u) << j << "," << k;
            mean.resize(p.size());
            for (size_t i = 0; i < p.size(); ++i)
                mean[i] += p[i] / 52.0;
        }
    const std::vector<float> avg = ReadFloats(base + "_avg.dat");
    ASSERT_EQ(avg.size(), mean.size());
    double total = 0;
    for (size_t i = 0; i < avg.size(); ++i) {
        EXPECT_NEAR(avg[i], mean[i], 1e-5 * std::max(1e-3, mean[i])) << i;
        total += avg[i];
    }
    // The patterns hold the probe: intensity near 1 (a little is scattered beyond the grid's band).
    EXPECT_NEAR(total, 1.0, 0.05);
}

// A scan of columns x rows over slices of vacuum (32 x 32 pixels) with pattern files and their
// average, named scan, into folder.
void VacuumScanWithPatterns(ScanCalc& c, int columns, int rows, int slices, const std::string& folder)
{
    UseVacuum(c.ms, 32, 32, 1.f, slices, 0.2f);
    c.Detectors({Ring(0.f, 15.f)});
    c.Scan(columns, rows, 0.5f, 0.5f);
    c.ms.m_b4dStemPatterns = 1;
    c.ms.m_b4dStemAverage = 1;
    c.ms.m_strOutFolder = folder;
    c.ms.m_strOutName = "scan";
}

TEST(ScanRun, FourDStemFilesReachTheDiskTogetherBeforeTheRunSaysItIsFinished)
{
    // The run's files get no sync each: the folder's file system is synced once when every file of
    // the run is whole in the run's temporary folder, and once more when they have their names, both
    // before the finished text. A sync that fails before the names are given is a failed output:
    // no file of the run takes its name.
    for (const int syncError : {0, EIO}) {
        SCOPED_TRACE(syncError);
        testsupport::ScratchDir dir;
        ScanCalc c;
        VacuumScanWithPatterns(c, 4, 3, 1, dir.path().string() + "/");
        std::vector<size_t> entries, staged;  // at each sync: in the folder, in its temporary folder
        bool finishedAtSync = false;
        const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
            if (target != c.ms.m_strOutFolder)
                return std::nullopt;
            entries.push_back(0);
            staged.push_back(0);
            for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
                ++entries.back();
                if (e.is_directory())
                    staged.back() += size_t(std::distance(std::filesystem::directory_iterator(e.path()),
                                                          std::filesystem::directory_iterator()));
            }
            finishedAtSync = finishedAtSync || c.SaidFinished();
            return SaveWriteFault{0, syncError};
        });
        c.Run(12);
        SetSaveFaultHook(previous);
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_FALSE(finishedAtSync);
        // A run whose files did not take their names has not finished what it was asked to do.
        EXPECT_EQ(c.SaidFinished(), syncError == 0);
        const size_t files = 12u + 2u;  // the pixels, the average, the description
        if (syncError == 0) {
            EXPECT_EQ(entries, (std::vector<size_t>{1, files}));
            EXPECT_EQ(staged, (std::vector<size_t>{files, 0}));
            EXPECT_EQ(c.m_strMessage, "");
        } else {
            EXPECT_EQ(entries, (std::vector<size_t>{1}));
            EXPECT_EQ(staged, (std::vector<size_t>{files}));
            EXPECT_EQ(c.m_strMessage, "None of the 14 4D-STEM output files of this run took their names.");
            EXPECT_TRUE(c.Logged("(CMultisliceDlg::ScanImage): Failed to put the 4D-STEM output in place."));
            EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        }
    }
}

TEST(ScanRun, UnwritableFolderFinishesAndCountsTheMissingFiles)
{
    testsupport::ScratchDir dir;
    // A folder below a plain file can never be created, whoever runs the test.
    testsupport::WriteBytes(dir.file("plain"), "x");
    ScanCalc c;
    UseVacuum(c.ms, 32, 32, 1.f, 1, 0.2f);
    c.Detectors({Ring(0.f, 15.f)});
    c.Scan(3, 2, 0.5f, 0.5f);
    c.ms.m_b4dStemPatterns = 1;
    c.ms.m_b4dStemAverage = 1;
    c.ms.m_strOutFolder = dir.file("plain") + "/out";
    c.Run(6);
    ASSERT_EQ(c.m_nState, RunFinishing);
    EXPECT_EQ(c.ends, std::vector<int>{IDOK});
    // No file of the run can be made: said once, not once per file.
    EXPECT_EQ(c.m_strMessage, "The 4D-STEM output could not be written.");
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::ScanImage): Failed to begin the 4D-STEM output [" + dir.file("plain") +
                         "/out/]."));
    EXPECT_EQ(c.m_strOutputNote, "- 4D-STEM: no file could be written; files of the name [" + dir.file("plain") +
                                     "/out/] from an earlier run are unchanged.");
    for (float v : c.result)
        EXPECT_NEAR(v, 0.f, 1.f);  // the image is there all the same
    EXPECT_NE(c.result[5], -1.f);
}

// Every entry below a folder with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> FolderBytes(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        found[std::filesystem::relative(e.path(), dir).string()] =
            e.is_directory() ? "<folder>" : testsupport::ReadBytes(e.path());
    return found;
}

// The names whose bytes differ between two listings of FolderBytes, or that one of them lacks; empty
// when they are the same byte for byte.
std::string Differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes)
            names += " " + name;
    for (const auto& [name, bytes] : b)
        if (!a.count(name))
            names += " " + name;
    return names;
}

// A scan with pattern files, their average and the description into a folder that holds a data set of
// the same name from an earlier run: a run that fails, or loses pattern files to a full disk, writes
// no average and no description, and the earlier data set stays byte-identical; the run says what
// became of the pattern files it wrote, its status line does not say it finished, and one box
// names the first file that failed and how many did.
TEST(ScanRun, AFailedFourDStemScanLeavesTheEarlierDataSetWhole)
{
    struct Case {
        const char* what;
        bool nan;           // a transmission value of the slice that is no number
        int failingFile;    // the pattern file (from 1) whose write meets a full disk, 0 none
        bool onward;        // and every pattern file after it
        int written;        // pattern files the run wrote before it ended
    };
    const Case cases[] = {
        {"a slice holding a NaN", true, 0, false, 4},
        {"pattern writes failing part-way", false, 3, false, 3},
        {"the disk full from the second pattern file on", false, 2, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::ScratchDir dir;
        const auto setUp = [&](ScanCalc& c) {
            VacuumScanWithPatterns(c, 2, 2, 2, dir.path().string() + "/");
            c.stem.m_fAperture = 15.f;
        };
        {
            ScanCalc earlier;
            setUp(earlier);
            earlier.stem.m_fAperture = 10.f;  // other patterns than the failing run's
            earlier.Run(4);
            ASSERT_EQ(earlier.m_nState, RunFinishing);
            ASSERT_EQ(earlier.m_strMessage, "");
        }
        const std::map<std::string, std::string> before = FolderBytes(dir.path());
        ASSERT_EQ(before.size(), 4u + 2u);

        ScanCalc c;
        setUp(c);
        if (k.nan)
            c.ms.m_Slices[0].m_pData[5 * 32 + 7] = {std::nanf(""), 0.f};
        std::atomic<int> patterns{0};
        std::string firstFailing;  // written by the one thread that writes the patterns
        const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
            if (target.rfind(dir.file("scan_"), 0) != 0)
                return std::nullopt;
            const int n = ++patterns;
            if (n == k.failingFile || (k.onward && k.failingFile > 0 && n > k.failingFile)) {
                if (firstFailing.empty())
                    firstFailing = target;
                return SaveWriteFault{100, ENOSPC};
            }
            return std::nullopt;
        });
        std::vector<CFileException> reported;
        const FileErrorHook errors = SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
        c.Run(4);
        SetFileErrorHook(errors);
        SetSaveFaultHook(previous);

        if (k.nan) {
            EXPECT_EQ(c.m_nState, RunFailed);
            EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL});
            EXPECT_EQ(c.m_strMessage.rfind("Error: The calculation result holds ", 0), 0u) << c.m_strMessage;
            EXPECT_TRUE(reported.empty());
        } else {
            const int failed = 4 - k.written;
            EXPECT_EQ(c.m_nState, RunFinishing);
            EXPECT_EQ(c.m_strMessage, Format("%d 4D-STEM output files could not be written.", failed));
            EXPECT_FALSE(c.SaidFinished());
            EXPECT_TRUE(c.Said("Scan image calculated. " + c.m_strMessage));
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].m_cause, CFileException::diskFull);
            EXPECT_EQ(reported[0].m_strFileName, firstFailing);
            EXPECT_EQ(reported[0].GetErrorMessage(),
                      "The disk is full while accessing [" + firstFailing + "]: " + std::strerror(ENOSPC) + ". " +
                          (failed == 1 ? std::string("1 4D-STEM output file of this run could not be written.")
                                       : Format("%d 4D-STEM output files of this run could not be written.", failed)));
        }
        EXPECT_EQ(c.m_strOutputNote, Format("- 4D-STEM: none of the %d pattern files this run wrote were kept, and no "
                                            "average or description was written; files of the name [%s] from an "
                                            "earlier run are unchanged.",
                                            k.written, dir.file("scan").c_str()));
        EXPECT_EQ(Differences(FolderBytes(dir.path()), before), "");
    }
}

// A scan cancelled once `handedOut` pixels are handed out: with one CPU slot those pixels are done and
// the others never start.
class CancelledScan : public ScanCalc {
public:
    void SetStatusText(const std::string& text) override
    {
        ScanCalc::SetStatusText(text);
        if (handedOut > 0 && text.rfind(Format("Scan pixel %d/", handedOut), 0) == 0)
            m_bCancel = 1;
    }
    int handedOut = 0;
};

// The pattern files, average and description of a vacuum scan of columns x rows pixels through a
// probe of aperture mrad, named scan, into folder; asserts that the run wrote them all.
void CompleteScan(const std::string& folder, int columns, int rows, float aperture, bool average = true)
{
    ScanCalc c;
    VacuumScanWithPatterns(c, columns, rows, 1, folder);
    c.stem.m_fAperture = aperture;
    c.ms.m_b4dStemAverage = average ? 1 : 0;
    c.Run(size_t(columns) * size_t(rows));
    ASSERT_EQ(c.m_nState, RunFinishing);
    ASSERT_EQ(c.m_strMessage, "") << c.m_strOutputNote;
}

// After any end of a run the files under the set's name are one run's: a scan cut short keeps its
// patterns only where no file of the name stands, and leaves such files whole (any file of the name,
// exactly as the program names them, counts: a lone pattern file too, a look-alike does not); a
// complete scan replaces an earlier set, larger or not, so that only its own files stand there.
TEST(ScanRun, AfterAnyEndTheFilesUnderTheNameAreOneRuns)
{
    struct Case {
        const char* what;
        int earlierColumns, earlierRows;  // an earlier complete set (0: none)
        bool earlierAverage;
        std::vector<std::string> planted;  // files written by hand beforehand
        int handedOut;                     // pixels handed out before the cancel (0: no cancel)
        bool average;                      // the new run writes an average
        bool newFilesKept;                 // the new run's files stand there afterwards
        std::string note;                  // after the base path
    };
    const char* cutKept = "- 4D-STEM: the 3 pattern files of the pixels done were written [%s_...]; no average or "
                          "description, as the scan is not complete.";
    const char* cutNotKept = "- 4D-STEM: the scan is not complete, and none of the 3 pattern files of this run were "
                             "kept, as files of the name [%s] from an earlier run stand there (%s); those are unchanged.";
    const char* written = "- 4D-STEM data set written: 12 pattern files, %s [%s.json].";
    const std::vector<Case> cases = {
        {"cancelled, no earlier set", 0, 0, false, {}, 3, true, true, cutKept},
        {"cancelled beside a look-alike of no set", 0, 0, false, {"scan_07_0007.dat", "scan_0000_0000.dat.bak"}, 3,
         true, true, cutKept},
        {"cancelled over an earlier complete set", 4, 3, true, {}, 3, true, false,
         Format(cutNotKept, "%s", "12 pattern files, the averaged pattern and the description")},
        {"cancelled over a lone earlier pattern file", 0, 0, false, {"scan_0007_0007.dat"}, 3, true, false,
         Format(cutNotKept, "%s", "1 pattern file")},
        {"cancelled over an earlier description alone", 0, 0, false, {"scan.json"}, 3, true, false,
         Format(cutNotKept, "%s", "the description")},
        {"complete over a larger earlier set", 6, 5, true, {}, 0, true, true,
         Format(written, "the averaged pattern and the description", "%s") +
             " It replaced 12 pattern files, the averaged pattern and the description of an earlier run of the name."
             " Removed with it, as not of this run: 18 pattern files of an earlier run of the name."},
        {"complete without an average over an earlier set with one", 4, 3, true, {}, 0, false, true,
         Format(written, "the description", "%s") +
             " It replaced 12 pattern files and the description of an earlier run of the name."
             " Removed with it, as not of this run: the averaged pattern of an earlier run of the name."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::ScratchDir dir, alone;
        const std::string folder = dir.path().string() + "/";
        if (k.earlierColumns > 0)
            CompleteScan(folder, k.earlierColumns, k.earlierRows, 10.f, k.earlierAverage);
        for (const std::string& name : k.planted)
            testsupport::WriteBytes(dir.file(name), "planted " + name);
        const std::map<std::string, std::string> before = FolderBytes(dir.path());

        CancelledScan c;
        VacuumScanWithPatterns(c, 4, 3, 1, folder);
        c.ms.m_b4dStemAverage = k.average ? 1 : 0;
        c.handedOut = k.handedOut;
        c.Run(12);
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_EQ(c.m_strMessage, "");
        const std::string base = dir.file("scan");
        const std::string note = k.note.find("%s") == std::string::npos ? k.note : Format(k.note.c_str(), base.c_str());
        EXPECT_EQ(c.m_strOutputNote, note);

        // The same run alone in a folder of its own: the files it leaves there are the new run's.
        CancelledScan reference;
        VacuumScanWithPatterns(reference, 4, 3, 1, alone.path().string() + "/");
        reference.ms.m_b4dStemAverage = k.average ? 1 : 0;
        reference.handedOut = k.handedOut;
        reference.Run(12);
        ASSERT_EQ(reference.m_nState, RunFinishing);
        std::map<std::string, std::string> fresh = FolderBytes(alone.path());
        ASSERT_EQ(fresh.size(), k.handedOut > 0 ? 3u : 12u + (k.average ? 2u : 1u));

        std::map<std::string, std::string> now = FolderBytes(dir.path());
        if (!k.newFilesKept) {
            EXPECT_EQ(Differences(now, before), "");  // byte for byte the earlier files, and nothing else
            continue;
        }
        // Only the new run's files under the name, beside whatever is of no set of the name.
        for (const std::string& name : k.planted) {
            EXPECT_EQ(now[name], "planted " + name);
            now.erase(name);
        }
        EXPECT_EQ(now.size(), fresh.size());
        for (const auto& [name, bytes] : fresh) {
            if (!now.count(name)) {
                ADD_FAILURE() << name << " is missing";
                continue;
            }
            if (name == "scan.json") {
                EXPECT_NE(now[name].find("\"dims\" : [3, 4]"), std::string::npos);
            } else {
                EXPECT_TRUE(now[name] == bytes) << name << " is not the new run's";
                if (before.count(name)) {
                    EXPECT_FALSE(now[name] == before.at(name)) << name << " is the earlier run's";
                }
            }
        }
    }
}

// The set's temporary folder that a commit left in dir (with earlier files it could not put back), or "".
std::string StagingFolder(const std::filesystem::path& dir)
{
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_directory() && e.path().filename().string().find(".kestran-") != std::string::npos)
            return e.path().string();
    return {};
}

// The commit of a complete set over an earlier one, made to fail at each of its steps (a rename that
// fails as a full folder or an I/O error would make it): the commit is undone, the earlier set stands
// whole and is said to be unchanged. Where an earlier file cannot be put back (or a file of the run
// cannot be taken back), the status box says exactly what the folder holds, of which run, and where
// the earlier file lies; never "unchanged". One box tells of the failure.
TEST(ScanRun, ACommitFailingAtEachStepSaysWhatTheFolderHolds)
{
    struct Case {
        const char* what;
        std::vector<std::string> steps;     // the failing steps and the files they are about
        std::vector<std::string> fromNew;   // files of the new run in the folder afterwards
        std::vector<std::string> fromEarlier;
        std::string kept;                   // the earlier file left in the run's temporary folder, and its slot
        std::string note;                   // after the base path, and then the temporary folder
        std::string message;
    };
    const std::vector<std::string> earlierSet = {"scan_0000_0000.dat", "scan_0000_0001.dat", "scan_0000_0002.dat",
                                                 "scan_0001_0000.dat", "scan_0001_0001.dat", "scan_0001_0002.dat",
                                                 "scan_avg.dat",       "scan.json"};
    const auto earlierWithout = [&](const std::string& name) {
        std::vector<std::string> files = earlierSet;
        files.erase(std::find(files.begin(), files.end(), name));
        return files;
    };
    const char* unchanged = "- 4D-STEM: none of the 6 files of this run took their names [%s_...]; the files of the "
                            "name from an earlier run (6 pattern files, the averaged pattern and the description) are "
                            "unchanged.";
    const char* none = "None of the 6 4D-STEM output files of this run took their names.";
    const std::vector<Case> cases = {
        {"moving the earlier description aside", {"remove scan.json"}, {}, earlierSet, "", unchanged, none},
        {"moving an earlier pattern aside", {"remove scan_0001_0002.dat"}, {}, earlierSet, "", unchanged, none},
        {"moving aside an earlier pattern the run replaces", {"remove scan_0001_0001.dat"}, {}, earlierSet, "",
         unchanged, none},
        {"the first pattern", {"rename scan_0000_0000.dat"}, {}, earlierSet, "", unchanged, none},
        {"a middle pattern", {"rename scan_0001_0000.dat"}, {}, earlierSet, "", unchanged, none},
        {"the average", {"rename scan_avg.dat"}, {}, earlierSet, "", unchanged, none},
        {"the description", {"rename scan.json"}, {}, earlierSet, "", unchanged, none},
        {"the description, and the earlier description cannot be put back", {"rename scan.json", "restore scan.json"},
         {}, earlierWithout("scan.json"), "scan.json .earlier-0",
         "- 4D-STEM: the files could not all take their names [%s_...]: the folder holds no file of this run and, of "
         "an earlier run of the name, 6 pattern files and the averaged pattern; no description; the description of "
         "an earlier run of the name could not be put back and lies at [%s/.earlier-0]; the next start puts back "
         "what it can.",
         none},
        {"a middle pattern, and the first cannot be taken back",
         {"rename scan_0001_0000.dat", "withdraw scan_0000_0000.dat"}, {"scan_0000_0000.dat"},
         earlierWithout("scan_0000_0000.dat"), "scan_0000_0000.dat .earlier-3",
         "- 4D-STEM: the files could not all take their names [%s_...]: the folder holds 1 pattern file of this run "
         "and, of an earlier run of the name, 5 pattern files, the averaged pattern and the description; 1 pattern "
         "file of an earlier run of the name could not be put back and lies at [%s/.earlier-3]; the next start puts "
         "back what it can.",
         "5 of the 6 4D-STEM output files of this run did not take their names."},
    };
    testsupport::ScratchDir alone;
    CompleteScan(alone.path().string() + "/", 2, 2, 15.f);
    const std::map<std::string, std::string> fresh = FolderBytes(alone.path());
    ASSERT_EQ(fresh.size(), 6u);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::ScratchDir dir;
        const std::string folder = dir.path().string() + "/";
        CompleteScan(folder, 3, 2, 10.f);
        const std::map<std::string, std::string> before = FolderBytes(dir.path());
        ASSERT_EQ(before.size(), earlierSet.size());

        ScanCalc c;
        VacuumScanWithPatterns(c, 2, 2, 1, folder);
        c.stem.m_fAperture = 15.f;
        std::vector<std::string> steps;
        const SaveStepHook previous = SetSaveStepHook([&](const char* step, const std::string& target) {
            steps.push_back(std::string(step) + " " + std::filesystem::path(target).filename().string());
            return std::find(k.steps.begin(), k.steps.end(), steps.back()) != k.steps.end() ? EIO : 0;
        });
        std::vector<CFileException> reported;
        const FileErrorHook errors = SetFileErrorHook([&reported](const CFileException& e) { reported.push_back(e); });
        c.Run(4);
        SetFileErrorHook(errors);
        SetSaveStepHook(previous);
        ASSERT_EQ(c.m_nState, RunFinishing);
        for (const std::string& step : k.steps)
            ASSERT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;

        std::map<std::string, std::string> expected;
        for (const std::string& name : k.fromNew)
            expected[name] = fresh.at(name);
        for (const std::string& name : k.fromEarlier)
            expected[name] = before.at(name);
        // The earlier file that could not be put back lies whole in the run's temporary folder, with
        // the record of the commit; nothing else temporary is left.
        const std::string staging = StagingFolder(dir.path());
        std::map<std::string, std::string> now = FolderBytes(dir.path());
        if (!k.kept.empty()) {
            ASSERT_FALSE(staging.empty());
            const std::string name = k.kept.substr(0, k.kept.find(' ')), slot = k.kept.substr(k.kept.find(' ') + 1);
            EXPECT_EQ(testsupport::ReadBytes(staging + "/" + slot), before.at(name));
            const std::string inside = std::filesystem::path(staging).filename().string();
            for (auto it = now.begin(); it != now.end();)
                it = it->first.rfind(inside, 0) == 0 ? now.erase(it) : std::next(it);
        } else {
            EXPECT_TRUE(staging.empty());
        }
        EXPECT_EQ(Differences(now, expected), "");
        EXPECT_EQ(c.m_strOutputNote, Format(k.note.c_str(), dir.file("scan").c_str(), staging.c_str()));
        EXPECT_EQ(c.m_strOutputNote.find("unchanged") != std::string::npos, now == before);
        EXPECT_EQ(c.m_strMessage, k.message);
        EXPECT_FALSE(c.SaidFinished());
        EXPECT_TRUE(c.Said("Scan image calculated. " + k.message));
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].m_strFileName, dir.file(k.steps.front().substr(k.steps.front().find(' ') + 1)));
        EXPECT_NE(reported[0].GetErrorMessage().find(k.message), std::string::npos) << reported[0].GetErrorMessage();
    }
}

// A folder that can be written but not listed (as a drop folder with mode -wx) where an earlier data
// set stands: the run does not take it for a folder that holds no set. A cut-short scan keeps none of
// its patterns there; a commit that fails says the folder cannot be listed, never that no file of the
// name stands there; a complete set replaces the files at its own names and says that others may still
// stand. The earlier files are never deleted but where a file of the new set took the name.
TEST(ScanRun, AFolderThatCannotBeListedIsNotTakenForOneWithoutAnEarlierSet)
{
    struct Case {
        const char* what;
        bool earlier;        // an earlier complete 3 x 2 set stands there
        int handedOut;       // pixels handed out before a cancel, 0: the scan completes
        std::string failing; // a file whose rename into place fails
        bool newFilesKept;
        std::string note;    // after the base path
    };
    const std::vector<Case> cases = {
        {"complete over a larger earlier set", true, 0, "", true,
         "- 4D-STEM data set written: 4 pattern files, the averaged pattern and the description [%s.json]. It "
         "replaced 4 pattern files, the averaged pattern and the description of an earlier run of the name. The "
         "folder cannot be listed: files of the name from an earlier run at other names than this run's may still "
         "stand there."},
        {"complete, the commit failing", true, 0, "scan_0000_0001.dat", false,
         "- 4D-STEM: none of the 6 files of this run took their names [%s_...]; the folder cannot be listed, and "
         "whatever stands there under the name is unchanged."},
        {"cancelled over an earlier set", true, 3, "", false,
         "- 4D-STEM: the scan is not complete, and none of the 3 pattern files of this run were kept, as the folder "
         "cannot be listed to see whether files of the name [%s] from an earlier run stand there; whatever stands "
         "there is unchanged."},
        {"cancelled, no earlier set", false, 3, "", false,
         "- 4D-STEM: the scan is not complete, and none of the 3 pattern files of this run were kept, as the folder "
         "cannot be listed to see whether files of the name [%s] from an earlier run stand there; whatever stands "
         "there is unchanged."},
    };
    namespace fs = std::filesystem;
    testsupport::ScratchDir alone;
    CompleteScan(alone.path().string() + "/", 2, 2, 15.f);
    const std::map<std::string, std::string> fresh = FolderBytes(alone.path());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::ScratchDir dir;
        const std::string folder = dir.path().string() + "/";
        if (k.earlier)
            CompleteScan(folder, 3, 2, 10.f);
        const std::map<std::string, std::string> before = FolderBytes(dir.path());

        CancelledScan c;
        VacuumScanWithPatterns(c, 2, 2, 1, folder);
        c.stem.m_fAperture = 15.f;
        c.handedOut = k.handedOut;
        const testsupport::ScopedStepFault fault({"rename " + dir.file(k.failing)}, EIO);
        fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec);
        {
            const testsupport::NoFileOverride asOwner;
            c.Run(4);
        }
        fs::permissions(dir.path(), fs::perms::owner_all);
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_EQ(c.m_strOutputNote, Format(k.note.c_str(), dir.file("scan").c_str()));

        std::map<std::string, std::string> expected = before, now = FolderBytes(dir.path());
        if (k.newFilesKept) {
            for (const auto& [name, bytes] : fresh)
                expected[name] = bytes;
            // The description differs from the lone run's in its time stamp only.
            EXPECT_NE(now["scan.json"].find("\"dims\" : [2, 2]"), std::string::npos);
            expected["scan.json"] = now["scan.json"];
        }
        EXPECT_EQ(Differences(now, expected), "");
    }
}

TEST(ScanRun, StopsBeforeAnyJobWhenTheResultArrayIsTooSmall)
{
    ScanCalc c;
    UseVacuum(c.ms, 32, 32, 1.f, 2, 0.2f);
    c.ms.m_nReadoutPeriod = 1;
    const int planes = QMultiSlice::GetDetectionPlanes(1, 2, nullptr);
    c.Detectors({Ring(0.f, 15.f), Ring(20.f, 40.f)});
    c.Scan(2, 2, 0.5f, 0.5f);
    const int needed = planes * 2 * 4;
    c.Run((size_t)needed - 1);
    EXPECT_EQ(c.m_nState, RunFailed);
    EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL});
    EXPECT_TRUE(c.Logged(Format("Error (CMultisliceDlg::ScanImage): The result array holds %d values, the "
                                "calculation needs %d.",
                                needed - 1, needed)));
    for (float v : c.result)
        EXPECT_EQ(v, -1.f);
    EXPECT_EQ(c.m_bRunning, 0);
}

TEST(ScanRun, SetUpFailuresStopWithTheirMessages)
{
    struct Case {
        const char* what;
        std::function<void(ScanCalc&)> change;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no scan pixels", [](ScanCalc& c) { c.ms.m_nScanRows = 0; },
         "Error (CMultisliceDlg::ScanImage): Failed to initialize the scan parameters."},
        {"negative rows and columns", [](ScanCalc& c) { c.Scan(-2, -3, 1.f, 1.f); },
         "Error (CMultisliceDlg::ScanImage): Failed to initialize the scan parameters."},
        {"no detectors", [](ScanCalc& c) { c.Detectors({}); },
         "Error (CMultisliceDlg::ScanImage): Failed to prepare detector functions."},
        {"tilt average with an empty ring",
         [](ScanCalc& c) {
             c.ms.m_b4dStemTiltAverage = 1;
             c.ms.m_fPrecessionMin = 5000.f;
             c.ms.m_fPrecessionMax = 5001.f;
         },
         "Error (CMultisliceDlg::ScanImage): Setup failure, invalid precession parameters for the tilt average. "
         "Reduce step size and/or increase angular range."},
        {"tilt average with a ring bound that is not a number",
         [](ScanCalc& c) {
             c.ms.m_b4dStemTiltAverage = 1;
             c.ms.m_fPrecessionMin = 0.f;
             c.ms.m_fPrecessionMax = std::nanf("");
         },
         "Error (CMultisliceDlg::ScanImage): Setup failure, invalid precession parameters for the tilt average. "
         "Reduce step size and/or increase angular range."},
    };
    for (const Case& k : cases) {
        ScanCalc c;
        UseVacuum(c.ms, 32, 32, 1.f, 1, 0.2f);
        c.Detectors({Ring(0.f, 15.f)});
        c.Scan(2, 2, 0.5f, 0.5f);
        k.change(c);
        c.Run(4);
        EXPECT_EQ(c.m_nState, RunFailed) << k.what;
        EXPECT_TRUE(c.Logged(k.line)) << k.what << ": " << (c.log.empty() ? "" : c.log.back());
        EXPECT_EQ(c.ends, std::vector<int>{IDCANCEL}) << k.what;
        EXPECT_EQ(c.m_bRunning, 0) << k.what;
    }
}

TEST(ScanRun, SlotCountFromTheFileIsClampedAndAnUnselectableGPUFallsBackToTheCPU)
{
    // GPU device 1 on a machine without one: the fallback is said once, and the run that finishes on the CPU
    // logs no error (it once ended with "QMultiSlice CUDA error code 35" before "calculation finished").
    struct Case {
        int processes;  // "Processes on CPU:" from the file
        int slots;      // what the run takes: never more than the records, at least one without a GPU
    } cases[] = {{99, 2}, {0, 1}};
    const std::string fallback =
        "Warning (CMultisliceDlg::ScanImage): Failed to set current GPU (code 1), de-activating GPU calculation.";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.processes);
        ScanCalc c;
        UseVacuum(c.ms, 32, 32, 1.f, 1, 0.2f);
        c.Detectors({Ring(0.f, 15.f)});
        c.Scan(3, 3, 0.5f, 0.5f);
        c.m_nCPUSlots = 2;
        c.ms.m_nCPUThreadsMS = k.processes;
        c.ms.m_nGPU = 1;  // no device here
        c.Run(9);
        ASSERT_EQ(c.m_nState, RunFinishing);
        EXPECT_EQ(std::count(c.log.begin(), c.log.end(), fallback), 1);
        EXPECT_TRUE(c.Logged(Format("(CMultisliceDlg::ScanImage): Launching 9 jobs on %d CPU and 0 GPU threads.", k.slots)));
        for (const std::string& line : c.log)
            EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
        EXPECT_EQ(c.ends, std::vector<int>{IDOK});
        // The band limit of the 32 x 32 grid cuts the aperture; every pixel the same.
        for (float v : c.result)
            EXPECT_NEAR(v, c.result[0], 1e-5f);
        EXPECT_GT(c.result[0], 0.3f);
    }
}

// A CUDA error the engine holds at the end of a run is logged by a run that failed, never by one that
// finished; the error of a GPU that could not be chosen is said by the fallback's warning alone, also when
// the run then fails.
TEST(ScanRun, ACUDAErrorIsReportedOnlyByARunThatFailed)
{
    struct Case {
        bool fails;     // stopped at its set-up by a ring that holds no tilt
        bool fallback;  // GPU device 1 on a machine without one, instead of an error the engine holds
        bool reported;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(Format("fails %d, fallback %d", k.fails, k.fallback));
        ScanCalc c;
        UseVacuum(c.ms, 32, 32, 1.f, 1, 0.2f);
        c.Detectors({Ring(0.f, 15.f)});
        c.Scan(2, 2, 0.5f, 0.5f);
        if (k.fails) {
            c.ms.m_b4dStemTiltAverage = 1;
            c.ms.m_fPrecessionMin = 5000.f;
            c.ms.m_fPrecessionMax = 5001.f;
        }
        if (k.fallback) {
            c.ms.m_nGPU = 1;
        } else {
            c.m_MS.m_nLastCUDAError = 2;
            c.m_MS.m_strLastCUDAError = "out of memory";
        }
        c.Run(4);
        EXPECT_EQ(c.m_nState, k.fails ? RunFailed : RunFinishing);
        bool line = false;
        for (const std::string& l : c.log)
            line |= l.rfind("Error (CMultisliceDlg::ScanImage): QMultiSlice CUDA error code ", 0) == 0;
        EXPECT_EQ(line, k.reported);
        if (k.reported) {
            EXPECT_TRUE(c.Logged("  out of memory"));
        }
    }
}

TEST(ScanRun, TiltAverageWithFewTiltsWarnsAndRuns)
{
    ScanCalc c;
    UseVacuum(c.ms, 32, 32, 1.f, 1, 0.2f);
    c.Detectors({Ring(0.f, 30.f)});
    c.Scan(2, 1, 0.5f, 0.5f);
    c.ms.m_b4dStemTiltAverage = 1;
    c.ms.m_fPrecessionMin = 0.f;
    c.ms.m_fPrecessionMax = 0.f;  // the untilted beam alone
    c.Run(2);
    ASSERT_EQ(c.m_nState, RunFinishing);
    EXPECT_TRUE(c.Logged("(CMultisliceDlg::ScanImage): Warning: Low number of precession tilts for the tilt average (1)."));
}

}  // namespace
