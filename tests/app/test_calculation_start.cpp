// "Start Calculation ..." from the main window on the headless backend, through the real slice
// library and engine: SrTiO3 [001] phase gratings from the library, a scan over one cell.
#include "AppFixture.h"
#include "DetectorScan.h"
#include "QuickRowValues.h"

#include "params/dialogs/ValuePrompts.h"
#include "platform/Format.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "tests/display/SrTiO3Grating.h"
#include "tests/setup/CalcFixtures.h"
#include "tests/support/DialogFamily.h"
#include "tests/support/ParamFileText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace {

using calctest::Ring;

class CalculationStart : public AppTest {
protected:
    // SrTiO3 two by two cells (0.781 nm) as one slice on a 128 x 128 grid, stacked four deep; a
    // 300 kV probe of 25 mrad without aberrations, one annular detector; a scan of 4 x 4 pixels over
    // one cell starting on a Sr column.
    void SetUpSrTiO3(CKorvelDlg& dlg, float inner, float outer)
    {
        SrTiO3Values(dlg.m_Params, inner, outer);
        AddSrTiO3Slices(dlg);
    }
    // The set-up of a scan over the SrTiO3 slices below without the slices themselves, which no
    // parameter file holds.
    static void SrTiO3Values(CMainParams& params, float inner, float outer)
    {
        const float cell = SrTiO3Cell();
        CMultiSliceParams& ms = params.m_MSParams;
        ms.m_nNX = ms.m_nNY = 128;
        ms.m_nRepeatX = ms.m_nRepeatY = 1;
        ms.m_fCellX = ms.m_fCellY = cell;
        ms.m_nReadoutPeriod = 0;
        ms.m_nCalcType = CalcScanImage;
        ms.m_nMaxCPUThreads = 2;
        ms.m_nCPUThreadsMS = 2;
        ms.m_nGPU = 0;
        ms.m_nScanColumns = ms.m_nScanRows = 4;
        ms.m_fScanOffsetX = ms.m_fScanOffsetY = 0.5f * cell;  // a Sr column
        ms.m_fScanSizeX = ms.m_fScanSizeY = 0.5f * cell;
        ms.m_fScanRotation = 0.0f;
        ms.m_nRepeatsPerPixel = 1;
        ms.m_bSourceSize = 0;
        ms.m_b4dStemPatterns = ms.m_b4dStemAverage = 0;
        CSTEMParams& stem = params.m_STEM;
        stem.m_fHighTension = 300.0f;
        stem.m_fAperture = 25.0f;
        stem.m_nAberrations = 0;
        stem.m_Detectors = {Ring(inner, outer)};
        stem.m_nDetectors = 1;
    }
    static float SrTiO3Cell() { return SrTiO3Phase{}.cell; }
    // SrTiO3 two by two cells as one slice on the 128 x 128 grid, stacked four deep.
    void AddSrTiO3Slices(CKorvelDlg& dlg)
    {
        SrTiO3Phase grating;
        MakeSrTiO3Phase(128, 300.0f, grating);
        ASSERT_EQ(grating.phase.size(), 128u * 128u);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_Slices.clear();
        CSliceParams& slice = ms.m_Slices.emplace_back(&dlg.m_Log);
        ASSERT_EQ(slice.Allocate(128, 128, 1), 1);
        CSliceParams::Complex* t = slice.GetVariation(0);
        for (size_t i = 0; i < grating.phase.size(); ++i)
            t[i] = std::polar(1.0f, grating.phase[i]);
        slice.m_fThickness = grating.thickness;
        slice.m_fHighTension = 300.0f;
        slice.m_fSamplingX = slice.m_fSamplingY = grating.cell / 128.0f;
        ms.m_SliceStack = {0, 0, 0, 0};
        ms.m_nObjectSlices = 4;
        // The controls show the set-up; the start reads them back.
        dlg.SetupObjectSliceList();
        dlg.SyncControls(0);
    }
    // Pixels of the scan the run has written so far, read as the viewer reads them.
    static int Written(CKorvelDlg& dlg)
    {
        int n = 0;
        if (!dlg.m_pScanData)
            return 0;
        const size_t count = size_t(dlg.m_nScanNX) * dlg.m_nScanNY * dlg.m_nScanPlanes * dlg.m_nScanDetectors;
        for (size_t i = 0; i < count; ++i)
            n += std::atomic_ref<float>(dlg.m_pScanData[i]).load(std::memory_order_relaxed) != 0.0f;
        return n;
    }
    // The same with the SrTiO3 set-up first.
    void WithSrTiO3(CKorvelDlg& dlg, float inner, float outer, std::function<void()> action)
    {
        InMainWindow(dlg, [this, &dlg, inner, outer, action] {
            SetUpSrTiO3(dlg, inner, outer);
            if (!HasFatalFailure())
                action();
        });
    }
    // A previous scan of 3 x 2 pixels holding 7 at pixel 5, replaced without the result-loss question.
    static const float* PreviousScan(CKorvelDlg& dlg)
    {
        if (dlg.ResizeMSScan(3, 2, 1, 1) != 1)
            return nullptr;
        dlg.m_pScanData[5] = 7.0f;
        dlg.m_Params.m_bWarnResultLoss = 0;
        return dlg.m_pScanData;
    }
    void Start(CKorvelDlg& dlg) { ASSERT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd)); }
    // Starts, and tells whether the run began: the start's own status lines say so. The history keeps
    // the last ten lines only: it starts empty.
    bool StartRuns(CKorvelDlg& dlg)
    {
        dlg.m_StatusHistory.clear();
        Start(dlg);
        const auto& h = dlg.m_StatusHistory;
        return std::find(h.begin(), h.end(), "- starting multislice calculation.") != h.end();
    }
    std::string ScanDump() const { return DataFolder() + "ScanDump.dat"; }
    // "Load Parameters" of the file at path, as a user does it.
    void LoadParameterFile(CKorvelDlg& dlg, const std::string& path)
    {
        ui->ExpectMessageBox("Current parameter setup will be lost.", IDYES);
        ui->ExpectFileDialog({path});
        dlg.OnLoadParameters();
    }
    // The 4 x 4 image of a finished scan without a profile goes to plain; one with a profile of a
    // constant 0.5 is half of it, pixel by pixel: the detector function is linear in the sensitivity.
    static void HalfOfPlain(const CKorvelDlg& dlg, bool withoutProfile, std::vector<float>& plain)
    {
        ASSERT_NE(dlg.m_pScanData, nullptr);
        ASSERT_EQ(dlg.m_nScanNX * dlg.m_nScanNY, 16u);
        const std::vector<float> image(dlg.m_pScanData, dlg.m_pScanData + 16);
        if (withoutProfile) {
            plain = image;
            return;
        }
        ASSERT_EQ(plain.size(), image.size());
        for (size_t i = 0; i < image.size(); ++i) {
            EXPECT_GT(plain[i], 0.0f) << i;
            EXPECT_NEAR(image[i], 0.5f * plain[i], 1e-5f * plain[i]) << i;
        }
    }
};

TEST_F(CalculationStart, AScanOverOneSrTiO3CellShowsTheSrColumnBrighterThanTiO)
{
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        std::filesystem::remove(ScanDump());
        Start(dlg);
        ASSERT_NE(dlg.m_pScanData, nullptr);
        ASSERT_EQ(dlg.m_nScanNX, 4u);
        ASSERT_EQ(dlg.m_nScanNY, 4u);
        ASSERT_EQ(dlg.m_nScanPlanes, 1u);
        ASSERT_EQ(dlg.m_nScanDetectors, 1u);
        const float* img = dlg.m_pScanData;
        for (int i = 0; i < 16; ++i) {
            EXPECT_GT(img[i], 0.0f) << i;
            EXPECT_LT(img[i], 1.0f) << i;
        }
        // Pixel (0,0) sits on Sr (Z 38), (2,2) on the Ti-O column (Z 22 and 8) half a cell diagonal
        // away. Incoherent Z^1.7 scattering gives a ratio near 2; the probe tails over 1.6 nm and
        // on a 0.8 nm cell lower it, but Sr stays clearly brighter, and brightest of the frame.
        const float sr = img[0], tio = img[2 * 4 + 2];
        EXPECT_GT(sr, 1.25f * tio) << "Sr " << sr << ", Ti-O " << tio;
        EXPECT_EQ(std::max_element(img, img + 16) - img, 0);
        // The O-only columns (Z 8) at (2,0) and (0,2) lie between Ti-O and the empty channel (1,1).
        EXPECT_GT(tio, img[2]);
        EXPECT_NEAR(img[2], img[2 * 4], 1e-3f * img[2]);  // the cell's fourfold symmetry
        EXPECT_GT(img[2], 2.0f * img[1 * 4 + 1]);
        // The raw copy holds the shown scan; the dump was written.
        ASSERT_NE(dlg.m_pScanRaw, nullptr);
        EXPECT_EQ(std::memcmp(dlg.m_pScanRaw, dlg.m_pScanData, 16 * sizeof(float)), 0);
        EXPECT_TRUE(std::filesystem::exists(ScanDump()));
        EXPECT_EQ(std::filesystem::file_size(ScanDump()), 16 * sizeof(float));
        // The library got the microscope: wavelength at 300 kV (0.0019687 nm).
        EXPECT_NEAR(dlg.m_Params.m_STEM.m_fWavelength, 0.0019687482f, 1e-8f);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
    });
}

// With the source size switched on, a finished scan is convolved from its raw copy: the raw copy keeps the
// computed pixels, the shown ones are smoothed (the Sr maximum lowered, the empty channel raised) and the
// snapshot records the size used.
TEST_F(CalculationStart, AFinishedScanWithTheSourceSizeOnIsConvolvedFromItsRawCopy)
{
    ui->SetAutoAdvance(true);  // the convolution's wait dialog runs on its timer
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        dlg.m_Params.m_MSParams.m_bSourceSize = 1;
        dlg.m_Params.m_STEM.m_nSourceProfile = 1;
        dlg.m_Params.m_STEM.m_fSourceRadius = 0.08f;
        dlg.SyncControls(0);
        Start(dlg);
        ASSERT_NE(dlg.m_pScanData, nullptr);
        ASSERT_NE(dlg.m_pScanRaw, nullptr);
        const float* shown = dlg.m_pScanData;
        const float* raw = dlg.m_pScanRaw;
        EXPECT_NE(std::memcmp(raw, shown, 16 * sizeof(float)), 0);
        EXPECT_LT(shown[0], raw[0]);
        EXPECT_GT(shown[1 * 4 + 1], raw[1 * 4 + 1]);
        EXPECT_FLOAT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.08f);
    });
}

// The slice library's convolution as a stand-in that refuses every size above a limit (as the library
// refuses what it cannot convolve) after spoiling the image, and hands the others to the library.
decltype(CMultiSlice::m_lpApplyPSpatialCoh) g_realConvolution = nullptr;
std::atomic<float> g_convolutionLimit{0.0f};
void ConvolutionFailingAbove(float* image, const int* nx, const int* ny, const float* px, const float* py,
                             const float* source, const int* profile, int* ok)
{
    if (*source > g_convolutionLimit.load()) {
        image[0] = -1.0f;
        *ok = 0;
        return;
    }
    g_realConvolution(image, nx, ny, px, py, source, profile, ok);
}

// A convolution that fails after a scan leaves the scan's own images shown and says so; the start never
// calls the calculation finished, and the snapshot records no source size applied. Before, the status
// read "ERROR: Failed to apply partial spatial coherence." and then "- calculation finished". "Apply
// Source Profile" that fails leaves the images as they were (convolved again with the size applied
// before, or unconvolved when that fails too) with the size recorded for them; only a success records
// the size it applied.
TEST_F(CalculationStart, AFailedSourceConvolutionIsNeverFinishedAndLeavesTheImagesItNames)
{
    ui->SetAutoAdvance(true);  // the convolution's wait dialog runs on its timer
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        dlg.m_Params.m_MSParams.m_bSourceSize = 1;
        stem.m_nSourceProfile = 1;
        stem.m_fSourceRadius = 0.08f;
        dlg.SyncControls(0);
        g_realConvolution = dlg.m_MultiSlice.m_lpApplyPSpatialCoh;
        dlg.m_MultiSlice.m_lpApplyPSpatialCoh = &ConvolutionFailingAbove;
        g_convolutionLimit = 0.0f;
        dlg.m_StatusHistory.clear();
        Start(dlg);
        const auto& h = dlg.m_StatusHistory;
        ASSERT_GE(h.size(), 3u);
        EXPECT_EQ(h[h.size() - 3], "ERROR: Failed to apply partial spatial coherence.");
        EXPECT_EQ(h[h.size() - 2], "- The scan images are shown unconvolved.");
        EXPECT_EQ(h.back().rfind("Error: The scan ran (", 0), 0u) << h.back();
        EXPECT_NE(h.back().find("its images are shown unconvolved."), std::string::npos) << h.back();
        for (const std::string& line : h)
            EXPECT_EQ(line.find("finished"), std::string::npos) << line;
        ASSERT_NE(dlg.m_pScanData, nullptr);
        const std::vector<float> raw(dlg.m_pScanRaw, dlg.m_pScanRaw + 16);
        const auto shown = [&] { return std::vector<float>(dlg.m_pScanData, dlg.m_pScanData + 16); };
        EXPECT_EQ(shown(), raw);
        for (float v : raw)
            EXPECT_GT(v, 0.0f);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.0f);

        // Applied with the library's own convolution: the size is recorded.
        g_convolutionLimit = 1.0f;
        dlg.ApplySourceProfile();
        EXPECT_EQ(h.back(), "Partial spatial coherence applied successfully.");
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.08f);
        const std::vector<float> convolved = shown();
        EXPECT_LT(convolved[0], raw[0]);

        // 0.2 nm fails: the images convolved with 0.08 nm stay, and so does the size recorded.
        g_convolutionLimit = 0.1f;
        stem.m_fSourceRadius = 0.2f;
        dlg.SyncControls(0);
        dlg.ApplySourceProfile();
        EXPECT_EQ(h[h.size() - 2], "ERROR: Failed to apply partial spatial coherence.");
        EXPECT_EQ(h.back(), "- The scan images are shown as before, convolved with the source size of 0.08 nm.");
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.08f);
        const std::vector<float> after = shown();
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_NEAR(after[i], convolved[i], 1e-6f * convolved[i]) << i;

        // When the images cannot be convolved again either, they are the unconvolved ones, named so.
        g_convolutionLimit = 0.0f;
        dlg.ApplySourceProfile();
        EXPECT_EQ(h[h.size() - 2], "ERROR: Failed to apply partial spatial coherence.");
        EXPECT_EQ(h.back(), "- The scan images are shown unconvolved.");
        EXPECT_EQ(shown(), raw);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.0f);

        // A kind the library knows none of is refused before anything is convolved.
        g_convolutionLimit = 1.0f;
        stem.m_fSourceRadius = 0.08f;
        stem.m_nSourceProfile = 5;
        dlg.SyncControls(0);
        dlg.ApplySourceProfile();
        EXPECT_EQ(h.back().rfind("Error: Effective source profile is 5 (", 0), 0u) << h.back();
        EXPECT_NE(h.back().find("it takes an integer between 0 and 3. The source profile is not applied."),
                  std::string::npos)
            << h.back();
        EXPECT_EQ(shown(), raw);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fSourceRadius, 0.0f);
        dlg.m_MultiSlice.m_lpApplyPSpatialCoh = g_realConvolution;
    });
}

// With the source size on, the kind of the source profile is a value every run uses: a scan convolves
// its images with it, a probe propagation and a precession run draw their probe positions from it. A
// kind that is none of 0 (point), 1 (Gaussian), 2 (Lorentz) and 3 (disk), from Setup.prm or a
// parameter file, is refused at the start naming the kind, its value and the file, before the
// result-loss question. Before, a scan ended "ERROR: Failed to apply partial spatial coherence." and
// "- calculation finished" with its images unconvolved, and a probe propagation ran as without a
// source size, "finished". A kind the runs know reaches the question.
TEST_F(CalculationStart, ASourceProfileKindNoRunKnowsIsRefusedNamingKindValueAndFile)
{
    struct Run {
        int type;
        const char* question;
        int (*size)(CKorvelDlg&);             // a previous result of the type, for the question to protect
        float* (*result)(const CKorvelDlg&);  // the type's result array
    };
    const Run runs[] = {
        {CalcScanImage, "Found previous scan image calculation results.",
         [](CKorvelDlg& d) { return d.ResizeMSScan(3, 2, 1, 1); }, [](const CKorvelDlg& d) { return d.m_pScanData; }},
        {CalcProbePropagation, "Found previous probe propagation calculation results.",
         [](CKorvelDlg& d) { return d.ResizeMSData(3, 2, 1); }, [](const CKorvelDlg& d) { return d.m_pWaveData; }},
        {CalcPrecession, "Found previous precession diffraction calculation results.",
         [](CKorvelDlg& d) { return d.ResizeMSPDif(3, 2, 1); }, [](const CKorvelDlg& d) { return d.m_pPDifData; }},
    };
    const std::string folder = scratch.file("files");
    std::filesystem::create_directories(folder);
    for (bool setupFile : {true, false}) {
        for (const Run& run : runs) {
            for (int kind : {-1, 4, 5, 7, 2}) {
                SCOPED_TRACE(Format("kind %d, type %d, %s", kind, run.type, setupFile ? "Setup.prm" : "a parameter file"));
                CMainParams file;
                file.AllocateViewParams(9);
                SrTiO3Values(file, 60.0f, 100.0f);
                CMultiSliceParams& ms = file.m_MSParams;
                ms.m_nCalcType = run.type;
                ms.m_bSourceSize = 1;
                ms.m_nRepeatsPerPixel = 8;
                ms.m_fPrecessionMin = 0.0f;
                ms.m_fPrecessionMax = 6.0f;
                file.m_STEM.m_fSourceRadius = 0.05f;
                file.m_STEM.m_nSourceProfile = kind;
                const std::string path = setupFile ? SetupPath() : folder + "/set.prm";
                std::filesystem::create_directories(DataFolder());
                std::filesystem::remove(SetupPath());
                ASSERT_EQ(file.WriteFile(path), 1);
                const std::string source = setupFile ? "read from Setup.prm" : "read from the parameter file [" + path + "]";

                CKorvelDlg dlg(Startup());
                InMainWindow(dlg, [&] {
                    if (!setupFile)
                        LoadParameterFile(dlg, path);
                    ASSERT_EQ(dlg.m_Params.m_STEM.m_nSourceProfile, kind);
                    AddSrTiO3Slices(dlg);
                    ASSERT_EQ(run.size(dlg), 1);
                    float* before = run.result(dlg);
                    before[5] = 7.0f;
                    dlg.m_Params.m_bWarnResultLoss = 1;
                    const size_t boxes = ui->MessageBoxes().size();
                    const bool known = kind >= 0 && kind <= 3;
                    if (known)
                        ui->ExpectMessageBox(run.question, IDNO);
                    Start(dlg);
                    EXPECT_EQ(ui->MessageBoxes().size(), boxes + (known ? 1 : 0));
                    if (!known) {
                        EXPECT_EQ(dlg.m_StatusHistory.back(),
                                  Format("Error: Effective source profile is %d (", kind) + source +
                                      "), it takes an integer between 0 and 3. The calculation is not started.");
                    }
                    ASSERT_EQ(run.result(dlg), before);
                    EXPECT_EQ(before[5], 7.0f);
                });
            }
        }
    }
}

TEST_F(CalculationStart, TheDetectionPlaneListGoesIntoTheSnapshot)
{
    // The list itself: DetectionPlaneList in test_source_profile.cpp. Four slices read out every third.
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = 2;
        dlg.m_Params.m_MSParams.m_nReadoutPeriod = 3;
        Start(dlg);
        const std::vector<int> expected{0, 3, 4};
        EXPECT_EQ(dlg.m_ScanMS.m_DetPlanesScan, expected);
        EXPECT_EQ(dlg.m_Params.m_MSParams.m_DetPlanesScan, expected);
        EXPECT_EQ(dlg.m_nScanPlanes, 3u);
        EXPECT_EQ(dlg.m_ScanSTEM.m_fHighTension, 300.0f);
        // The last plane is shown.
        EXPECT_EQ(dlg.m_Params.m_nResultThickness, 2);
    });
}

TEST_F(CalculationStart, ARefusedStartLeavesThePreviousResultIntact)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        const float* before = PreviousScan(dlg);
        ASSERT_NE(before, nullptr);
        // The check refuses: no slices.
        dlg.m_Params.m_MSParams.m_Slices.clear();
        Start(dlg);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("Error: Multislice parameter check failed: ", 0), 0u)
            << dlg.m_StatusHistory.back();
        ASSERT_EQ(dlg.m_pScanData, before);
        EXPECT_EQ(dlg.m_nScanNX, 3u);
        EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
        // No to the detector-angle question: 150 mrad is beyond the limit of this sampling.
        SetUpSrTiO3(dlg, 60.0f, 150.0f);
        ui->ExpectMessageBox("Angular detector maximum is too large", IDNO);
        Start(dlg);
        ASSERT_EQ(dlg.m_pScanData, before);
        EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
        // A high tension that is not positive (from a parameter file; the illumination dialog refuses it)
        // would hand the library an infinite wavelength: refused before the hand-over, by the range table.
        SetUpSrTiO3(dlg, 60.0f, 100.0f);
        const float lambda = dlg.m_Params.m_STEM.m_fWavelength;
        const std::string range = " (set by default), it takes a number between 1 and 10000. The calculation is not started.";
        struct Case {
            float kV;
            std::string line;
        } cases[] = {{0.0f, "Error: Accelerating voltage Uacc [kV] is 0" + range},
                     {-200.0f, "Error: Accelerating voltage Uacc [kV] is -200" + range},
                     {std::numeric_limits<float>::infinity(), "Error: Accelerating voltage Uacc [kV] is inf" + range}};
        for (const Case& c : cases) {
            dlg.m_Params.m_STEM.m_fHighTension = c.kV;
            Start(dlg);
            EXPECT_EQ(dlg.m_StatusHistory.back(), c.line);
            EXPECT_EQ(dlg.m_Params.m_STEM.m_fWavelength, lambda) << c.kV;
            ASSERT_EQ(dlg.m_pScanData, before);
            EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
        }
        // The same set-up at 300 kV runs.
        dlg.m_Params.m_STEM.m_fHighTension = 300.0f;
        dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = 2;
        Start(dlg);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
    });
}

// Repeat factors from a parameter file may be anything: a calculation grid beyond the engine's int
// edges is refused at the start with the grid it would have, for every calculation type, before the
// library or a result array sees it.
TEST_F(CalculationStart, AWaveGridBeyondWhatTheEngineTakesIsRefusedAtTheStart)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        const float* before = PreviousScan(dlg);
        ASSERT_NE(before, nullptr);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        struct Case {
            int rx, ry;
            const char* grid;
        } cases[] = {
            {16777216, 1, "2147483648 x 128 pixels (slice grid 128 x 128, repeat factors 16777216 x 1)"},
            {1, 2147483647, "128 x 274877906816 pixels (slice grid 128 x 128, repeat factors 1 x 2147483647)"},
            {-3, 1, "-384 x 128 pixels (slice grid 128 x 128, repeat factors -3 x 1)"},
            {0, 0, "0 x 0 pixels (slice grid 128 x 128, repeat factors 0 x 0)"},
        };
        for (int type : {CalcScanImage, CalcProbePropagation, CalcPrecession}) {
            for (const Case& c : cases) {
                ms.m_nCalcType = type;
                ms.m_nRepeatX = c.rx;
                ms.m_nRepeatY = c.ry;
                Start(dlg);
                EXPECT_EQ(dlg.m_StatusHistory.back(),
                          std::string("Error: The calculation grid of ") + c.grid +
                              " is outside the range of 1 to 2147483647 pixels per edge. Aborting.")
                    << type;
                ASSERT_EQ(dlg.m_pScanData, before);
                EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
                EXPECT_EQ(dlg.m_pWaveData, nullptr);
                EXPECT_EQ(dlg.m_pPDifData, nullptr);
            }
        }
        // Repeat factors that fit run.
        ms.m_nCalcType = CalcScanImage;
        ms.m_nRepeatX = ms.m_nRepeatY = 1;
        ms.m_nScanColumns = ms.m_nScanRows = 2;
        Start(dlg);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
    });
}

// A beam tilt of 1000 mrad puts the whole aperture off the grid, which reaches 161 mrad here: the run
// finds no probe to tilt for its first job and stops before it. The main window says why and keeps the
// previous precession result with its snapshot, planes and dump.
TEST_F(CalculationStart, ARunThatStopsBeforeItsFirstJobSaysWhyAndKeepsThePreviousResult)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        dlg.m_Params.m_bWarnResultLoss = 0;
        ms.m_nCalcType = CalcPrecession;
        ms.m_fPrecessionMin = 0.0f;
        ms.m_fPrecessionMax = 30.0f;
        dlg.SyncControls(0);
        ASSERT_EQ(dlg.ResizeMSPDif(3, 2, 2), 1);
        ms.m_DetPlanesPDif = dlg.m_PDifMS.m_DetPlanesPDif = {0, 4};
        dlg.m_PDifMS.m_fPrecessionMax = 30.0f;
        float* before = dlg.m_pPDifData;
        for (int i = 0; i < 12; ++i)
            before[i] = float(i + 1);
        const std::string dump = DataFolder() + "PDifDump.dat";
        std::filesystem::remove(dump);

        ms.m_fPrecessionMax = 6.0f;
        stem.m_fTiltX = 1000.0f;
        Start(dlg);
        const auto& h = dlg.m_StatusHistory;
        ASSERT_GE(h.size(), 2u);
        EXPECT_NE(std::find(h.begin(), h.end(), "- starting multislice calculation."), h.end());
        EXPECT_EQ(h[h.size() - 2],
                  "Error: Failed to prepare wave function for next CPU calculation, aborting. Incident wave function "
                  "preparation failed (code 2). Calculation aborted due to an error.");
        // The array, its size, its snapshot and its planes are those of before the start.
        ASSERT_EQ(dlg.m_pPDifData, before);
        EXPECT_EQ(dlg.m_nPDifNX, 3u);
        EXPECT_EQ(dlg.m_nPDifNY, 2u);
        EXPECT_EQ(dlg.m_nPDifPlanes, 2u);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(before[i], float(i + 1)) << i;
        EXPECT_EQ(dlg.m_PDifMS.m_fPrecessionMax, 30.0f);
        EXPECT_EQ(dlg.m_PDifSTEM.m_fTiltX, 0.0f);
        EXPECT_EQ(ms.m_DetPlanesPDif, (std::vector<int>{0, 4}));
        EXPECT_EQ(dlg.m_PDifMS.m_DetPlanesPDif, (std::vector<int>{0, 4}));
        // The dump holds the kept result.
        ASSERT_TRUE(std::filesystem::exists(dump));
        EXPECT_EQ(std::filesystem::file_size(dump), 12 * sizeof(float));
        // The untilted beam runs and replaces the result.
        stem.m_fTiltX = 0.0f;
        Start(dlg);
        EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
        EXPECT_EQ(dlg.m_nPDifNX, 128u);
        ASSERT_NE(dlg.m_pPDifData, nullptr);
        double total = 0.0;
        for (size_t i = 0; i < 128u * 128u; ++i)
            total += dlg.m_pPDifData[size_t(dlg.m_nPDifPlanes - 1) * 128u * 128u + i];
        EXPECT_NEAR(total, 1.0, 0.05);  // the averaged pattern keeps the probe's intensity
    });
}

// A slice whose transmission holds a value that is no number (a damaged slice file) makes every value
// of a run undefined. For each calculation type the run ends as failed with its reason in the status box,
// the previous result stays with its snapshot and planes, and no dump is written; without a previous
// result the undefined one is not kept either.
TEST_F(CalculationStart, ARunWhoseResultIsNoNumberSaysSoAndKeepsThePreviousResult)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        dlg.m_Params.m_bWarnResultLoss = 0;
        ms.m_fPrecessionMin = 0.0f;
        ms.m_fPrecessionMax = 6.0f;
        ms.m_Slices[0].GetVariation(0)[17 * 128 + 5] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
        struct Case {
            int type;
            const char* noun;
            const char* dump;
            std::function<float*()> previous;  // a previous result of 12 floats holding 1 .. 12
            std::function<float*()> data;
            CMultiSliceParams& snapshot;
            std::vector<int>& planes;
        };
        const auto fill = [](float* p) {
            for (int i = 0; p && i < 12; ++i)
                p[i] = float(i + 1);
            return p;
        };
        const Case cases[] = {
            {CalcScanImage, "scan", "ScanDump.dat", [&] { return dlg.ResizeMSScan(3, 2, 2, 1) == 1 ? fill(dlg.m_pScanData) : nullptr; },
             [&] { return dlg.m_pScanData; }, dlg.m_ScanMS, ms.m_DetPlanesScan},
            {CalcProbePropagation, "probe propagation", "PropDump.dat",
             [&] { return dlg.ResizeMSData(3, 1, 2) == 1 ? fill(dlg.m_pWaveData) : nullptr; }, [&] { return dlg.m_pWaveData; },
             dlg.m_WaveMS, ms.m_DetPlanesProbe},
            {CalcPrecession, "precession diffraction", "PDifDump.dat",
             [&] { return dlg.ResizeMSPDif(3, 2, 2) == 1 ? fill(dlg.m_pPDifData) : nullptr; }, [&] { return dlg.m_pPDifData; },
             dlg.m_PDifMS, ms.m_DetPlanesPDif},
        };
        const auto& h = dlg.m_StatusHistory;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.noun);
            ms.m_nCalcType = c.type;
            dlg.SyncControls(0);
            float* before = c.previous();
            ASSERT_NE(before, nullptr);
            c.planes = {0, 4};
            c.snapshot.m_DetPlanesScan = c.snapshot.m_DetPlanesProbe = c.snapshot.m_DetPlanesPDif = {0, 4};
            c.snapshot.m_nScanColumns = 77;
            const std::string dump = DataFolder() + c.dump;
            std::filesystem::remove(dump);

            Start(dlg);
            ASSERT_GE(h.size(), 2u);
            const std::string& failed = h[h.size() - 2];
            EXPECT_EQ(failed.rfind("Error: The calculation result holds ", 0), 0u) << failed;
            const std::string tail = " values that are no finite number (NaN or infinity). Calculation aborted due to an error.";
            EXPECT_TRUE(failed.size() > tail.size() && failed.compare(failed.size() - tail.size(), tail.size(), tail) == 0)
                << failed;
            if (c.type == CalcScanImage) {
                EXPECT_EQ(failed, "Error: The calculation result holds 16 of 16" + tail);
            }
            EXPECT_EQ(h.back(), std::string("- the previous ") + c.noun + " result is kept.");
            // The array with its values, its snapshot and its planes are those of before the start.
            ASSERT_EQ(c.data(), before);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(before[i], float(i + 1)) << i;
            EXPECT_EQ(c.snapshot.m_nScanColumns, 77);
            EXPECT_EQ(c.planes, (std::vector<int>{0, 4}));
            EXPECT_FALSE(std::filesystem::exists(dump));
        }
        // Without a previous result the undefined one goes too.
        ms.m_nCalcType = CalcScanImage;
        dlg.SyncControls(0);
        dlg.FreeScanData();
        Start(dlg);
        EXPECT_EQ(h.back(), "- the scan result is discarded.");
        EXPECT_EQ(dlg.m_pScanData, nullptr);
        EXPECT_FALSE(std::filesystem::exists(DataFolder() + "ScanDump.dat"));
        // The clean slice runs and replaces the result.
        ms.m_Slices[0].GetVariation(0)[17 * 128 + 5] = {1.0f, 0.0f};
        Start(dlg);
        EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
        ASSERT_NE(dlg.m_pScanData, nullptr);
        EXPECT_TRUE(std::filesystem::exists(DataFolder() + "ScanDump.dat"));
    });
}

TEST_F(CalculationStart, TheResultLossQuestionIsOnlyForTheCurrentTypeWithTheWarningOn)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = 2;
        ASSERT_EQ(dlg.ResizeMSData(4, 4, 1), 1);
        dlg.m_pWaveData[0] = 3.0f;
        dlg.m_Params.m_bWarnResultLoss = 1;
        // Only a probe result: a scan start asks nothing (an unexpected box fails) and leaves it.
        Start(dlg);
        ASSERT_NE(dlg.m_pScanData, nullptr);
        EXPECT_EQ(dlg.m_nScanNX, 2u);
        ASSERT_NE(dlg.m_pWaveData, nullptr);
        EXPECT_EQ(dlg.m_pWaveData[0], 3.0f);
        // A scan result with the warning on: the question; No ends the start before any status line.
        const float* scan = dlg.m_pScanData;
        dlg.m_pScanData[1] = 5.0f;
        const size_t lines = dlg.m_StatusHistory.size();
        ui->ExpectMessageBox("Found previous scan image calculation results.\nMake sure to save previous calculation "
                             "results!\nThis data will be lost if you proceed here.\n\n\tContinue anyway?",
                             IDNO);
        Start(dlg);
        EXPECT_EQ(dlg.m_pScanData, scan);
        EXPECT_EQ(dlg.m_pScanData[1], 5.0f);
        EXPECT_EQ(dlg.m_StatusHistory.size(), lines);
        // Warning off: no question, the scan runs again.
        dlg.m_Params.m_bWarnResultLoss = 0;
        Start(dlg);
        EXPECT_NE(dlg.m_pScanData[1], 5.0f);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
        EXPECT_EQ(dlg.m_pWaveData[0], 3.0f);
    });
}

TEST_F(CalculationStart, TheDetectorAngleIsAskedAboveTwoThirdsOfTheGridLimitAndTheRepeatsAreAnnounced)
{
    // 128 pixels over 1 nm give kmax = 64 / nm; at 300 kV (0.0019687 nm) 0.66 of its angle is 83.2 mrad.
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_fCellX = ms.m_fCellY = 1.0f;
        ms.m_nScanColumns = ms.m_nScanRows = 1;
        dlg.m_Params.m_bWarnResultLoss = 0;
        struct Case {
            float outer;
            int repeats;
            const char* line;
        } cases[] = {{83.0f, 10, "- 10 multislice runs per scan pixel."},
                     {84.0f, 11, "- WARNING: Long calculation due 11 multislice runs per scan pixel."}};
        for (const Case& c : cases) {
            dlg.m_Params.m_STEM.m_Detectors = {Ring(60.0f, c.outer)};
            ms.m_nRepeatsPerPixel = c.repeats;
            dlg.FreeScanData();
            const bool asks = c.outer > 83.2f;
            if (asks)
                ui->ExpectMessageBox("Angular detector maximum is too large for current supercell sampling.", IDNO);
            Start(dlg);
            const auto& h = dlg.m_StatusHistory;
            EXPECT_NE(std::find(h.begin(), h.end(), c.line), h.end()) << c.line;
            // No ends the start before anything is sized; without the question the scan ran.
            EXPECT_EQ(h.back().rfind("- calculation finished (", 0) == 0, !asks) << h.back();
            EXPECT_EQ(dlg.m_pScanData == nullptr, asks);
        }
    });
}

TEST_F(CalculationStart, AProbePropagationKeepsCBEDShownAndOtherwiseShowsTheProbe)
{
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        dlg.m_Params.m_bWarnResultLoss = 0;
        dlg.m_Params.m_MSParams.m_nCalcType = CalcProbePropagation;
        dlg.SyncControls(0);
        ASSERT_EQ(dlg.ResizeMSData(128, 128, 1), 1);
        dlg.UpdateMSResultControls();
        auto* list = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_RESULT_TYPE));
        ASSERT_NE(list, nullptr);
        auto shown = [&] {
            std::string text;
            if (list->GetCurSel() >= 0)
                list->GetLBText(list->GetCurSel(), text);
            return text;
        };
        for (const char* before : {"CBED", "Prob"}) {
            ASSERT_GE(list->SelectString(-1, before), 0) << before;
            Start(dlg);
            EXPECT_EQ(shown().rfind(before, 0), 0u) << shown();
            EXPECT_EQ(dlg.m_Params.m_nResultType, list->GetCurSel());
            EXPECT_EQ(dlg.m_nWaveNX, 128u);
            EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
        }
    });
}

// With the tool tips switched off (as Setup.prm or the preferences leave them), the calculation dialog
// shows none either.
TEST_F(CalculationStart, TheCalculationDialogFollowsTheToolTipSwitch)
{
    CKorvelDlg dlg(Startup());
    int looked = 0;
    // In the calculation's modal loop: the mouse over each of the dialog's tools.
    std::function<void()> look = [&] {
        if (session->m_modalStack.size() == 2) {
            CWnd* calc = CWnd::FromHandle(session->m_modalStack.back());
            ASSERT_NE(dynamic_cast<CMultisliceDlg*>(calc), nullptr);
            const testsupport::TipCount tips = testsupport::TipsUnderTheMouse(calc);
            EXPECT_GT(tips.tools, 0);
            EXPECT_EQ(tips.shown, 0);
            ++looked;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui->Then(look);
    };
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        dlg.m_Params.m_bToolTips = 0;
        dlg.m_bToolTips = 0;
        ui->Then(look);
        Start(dlg);
        EXPECT_EQ(looked, 1);
        EXPECT_EQ(dlg.m_StatusHistory.back().rfind("- calculation finished (", 0), 0u) << dlg.m_StatusHistory.back();
    });
}

TEST_F(CalculationStart, AfterCancelThePartialPixelsAreInTheRawCopyAndTheDump)
{
    CKorvelDlg dlg(Startup());
    bool refreshing = false;  // the results view's refresh timer ran during the calculation
    // Waits in the calculation's modal loop for some pixels, then cancels.
    std::function<void()> poll = [&] {
        if (session->m_modalStack.size() == 2 && Written(dlg) >= 3) {
            refreshing = session->HasTimer(dlg.m_ResultView.m_hWnd, CProbeViewDlg::kRefreshTimer);
            ui->ExpectMessageBox("Do you really want to cancel?", IDYES);
            auto* calc = CWnd::FromHandle(session->m_modalStack.back());
            ASSERT_NE(calc, nullptr);
            calc->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui->Then(poll);
    };
    WithSrTiO3(dlg, 0.0f, 100.0f, [&] {
        dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = 24;
        dlg.m_Params.m_MSParams.m_nCPUThreadsMS = 1;
        std::filesystem::remove(ScanDump());
        ui->Then(poll);
        Start(dlg);
        const int done = Written(dlg);
        EXPECT_GE(done, 3);
        EXPECT_LT(done, 24 * 24);
        ASSERT_GE(dlg.m_StatusHistory.size(), 2u);
        EXPECT_EQ(dlg.m_StatusHistory[dlg.m_StatusHistory.size() - 2], " Calculation aborted by user.");
        EXPECT_EQ(dlg.m_StatusHistory.back(),
                  Format("- the scan result is incomplete (calculation cancelled): pixels %d of %d.", done, 24 * 24));
        EXPECT_TRUE(refreshing);
        EXPECT_FALSE(session->HasTimer(dlg.m_ResultView.m_hWnd, CProbeViewDlg::kRefreshTimer));
        ASSERT_NE(dlg.m_pScanRaw, nullptr);
        EXPECT_EQ(std::memcmp(dlg.m_pScanRaw, dlg.m_pScanData, 24 * 24 * sizeof(float)), 0);
        std::vector<float> dump(24 * 24, -1.0f);
        FILE* f = std::fopen(ScanDump().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fread(dump.data(), sizeof(float), dump.size(), f), dump.size());
        std::fclose(f);
        EXPECT_EQ(std::memcmp(dump.data(), dlg.m_pScanData, dump.size() * sizeof(float)), 0);
    });
}

// Every road into the records is checked at the start against the one range table: a value outside its
// range, from Setup.prm, a parameter file, a detector list file or a microscope preset, is refused
// before anything runs, naming the field, the value and where it came from; the previous result stays.
// The same set-up without the value runs.
TEST_F(CalculationStart, AValueOutsideItsRangeIsRefusedAtTheStartNamingFieldValueAndSource)
{
    enum Road { SetupFile, ParameterFile, DetectorListFile, Preset };
    struct Value {
        const char* what;
        std::function<void(CMainParams&)> set;  // empty: the set-up as it runs
        const char* field;                      // "<field> is <value>"
        const char* range;                      // "it takes ..."
        bool detector;                          // a detector's value, which a detector list file can bring
        bool microscope;                        // a microscope value, which a preset can bring
    };
    const auto badDetector = [](float inner, float outer) {
        return [=](CMainParams& p) {
            CDetectorParams d = Ring(inner, outer);
            d.m_strName = "ADF";
            p.m_STEM.m_Detectors = {Ring(0.0f, 10.0f), d};
            p.m_STEM.m_Detectors[0].m_strName = "BF";
            p.m_STEM.m_nDetectors = 2;
        };
    };
    // Plasmon scattering switched on with a mean free path of 0 and a maximum level.
    const auto plasmonPath0 = [](unsigned level) {
        return [level](CMainParams& p) {
            CMultiSliceParams& ms = p.m_MSParams;
            ms.m_bPlasmonMC = 1;
            ms.m_nPlasmonLevel = level;
            ms.m_fPlasmonPath = 0.0f;
            ms.m_fPlasmonAngleE = 0.025f;
            ms.m_fPlasmonAngleC = 7.0f;
        };
    };
    const Value values[] = {
        {"nothing outside", {}, nullptr, nullptr, true, true},
        // An empty ring: the scan was all zero and "finished".
        {"detector 200 to 70", badDetector(200.0f, 70.0f), "Angular range (to) of detector \"ADF\" is 70",
         "a number above 200 and at most 1500", true, true},
        {"a detector angle that is no number", badDetector(std::numeric_limits<float>::quiet_NaN(), 100.0f),
         "Angular range of detector \"ADF\" is nan", "a number between 0 and 1500", true, true},
        // NaN in every pixel.
        {"defocus 3e38",
         [](CMainParams& p) {
             p.m_STEM.m_nAberrations = 24;
             p.m_STEM.m_afAberrations[1][0] = 3e38f;
         },
         "Defocus (X) is 3e+38", "a number between -100000 and 100000", false, true},
        // Half the probe's intensity lost.
        {"edge -12.5", [](CMainParams& p) { p.m_STEM.m_fApertureSmoothness = -12.5f; }, "Edge is -12.5",
         "a number between 0 and 1", false, true},
        // Every pattern write failed.
        {"crop 0",
         [](CMainParams& p) {
             p.m_MSParams.m_b4dStemPatterns = 1;
             p.m_MSParams.m_b4dStemCrop = 1;
             p.m_MSParams.m_nCropX = 0;
         },
         "Crop Diffraction Patterns (X) is 0", "an integer between 1 and 8192", false, false},
        // Nothing excited, or without end.
        {"mean free path 0", plasmonPath0(2), "mean free path is 0", "a number above 0 and at most 1e+06", false, false},
        // At level 0 nothing is excited: the path is not used, and was refused all the same.
        {"plasmon scattering on at level 0 with a path of 0", plasmonPath0(0), nullptr, nullptr, false, false},
    };
    const std::string folder = scratch.file("files");
    std::filesystem::create_directories(folder);
    const std::string parameterFile = folder + "/bad set.prm";
    const std::string detectorFile = folder + "/detectors.prm";

    for (Road road : {SetupFile, ParameterFile, DetectorListFile, Preset}) {
        for (const Value& v : values) {
            if ((road == DetectorListFile && !v.detector) || (road == Preset && !v.microscope))
                continue;
            SCOPED_TRACE(std::string(v.what) + " by road " + std::to_string(road));
            // The set-up a user would have, with the value, as the road brings it.
            CMainParams file;
            file.AllocateViewParams(9);
            SrTiO3Values(file, 60.0f, 100.0f);
            if (v.set)
                v.set(file);
            std::filesystem::remove(SetupPath());
            std::filesystem::create_directories(DataFolder());
            std::filesystem::remove(DataFolder() + "MicroscopePresets.prm");
            std::string source;
            switch (road) {
            case SetupFile:
                ASSERT_EQ(file.WriteFile(SetupPath()), 1);
                source = "read from Setup.prm";
                break;
            case ParameterFile:
                ASSERT_EQ(file.WriteFile(parameterFile), 1);
                source = "read from the parameter file [" + parameterFile + "]";
                break;
            case DetectorListFile:
                detectorscan::WriteDetectorListFile(detectorFile, file.m_STEM.m_Detectors);
                source = "read from the detector list file [" + detectorFile + "]";
                break;
            case Preset: {
                CMicroscopeParameterDlg presets;
                presets.m_strDataFolder = DataFolder();
                presets.m_PresetNames = {"Bad set"};
                presets.m_Presets = {file.m_STEM};
                ASSERT_EQ(presets.SavePresets(), 1);
                source = "taken from the microscope preset \"Bad set\"";
                break;
            }
            }

            CKorvelDlg dlg(Startup());
            InMainWindow(dlg, [&] {
                if (road != SetupFile)
                    SetUpSrTiO3(dlg, 60.0f, 100.0f);
                if (road == ParameterFile) {
                    ui->ExpectMessageBox("Current parameter setup will be lost.", IDYES);
                    ui->ExpectFileDialog({parameterFile});
                    dlg.OnLoadParameters();
                }
                if (road == DetectorListFile)
                    LoadDetectorListFile(dlg, detectorFile);
                if (road == Preset) {
                    // Through the microscope dialog, ended with OK.
                    ui->Then([&] {
                        auto* mic = dynamic_cast<CMicroscopeParameterDlg*>(CWnd::GetActiveWindow());
                        ASSERT_NE(mic, nullptr);
                        EXPECT_TRUE(UserInput::SelectItem(Item(*mic, CMicroscopeParameterDlg::IDC_PRESETS), 0));
                        EXPECT_TRUE(UserInput::Click(Item(*mic, CMicroscopeParameterDlg::IDC_PRESET_APPLY)));
                        EXPECT_TRUE(UserInput::Click(Item(*mic, IDOK)));
                    });
                    EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
                }
                AddSrTiO3Slices(dlg);
                const float* before = PreviousScan(dlg);
                ASSERT_NE(before, nullptr);
                const bool started = StartRuns(dlg);
                const auto& h = dlg.m_StatusHistory;
                if (!v.field) {
                    EXPECT_TRUE(started);
                    EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
                    return;
                }
                EXPECT_EQ(h.back(), std::string("Error: ") + v.field + " (" + source + "), it takes " + v.range +
                                        ". The calculation is not started.");
                EXPECT_FALSE(started);
                ASSERT_EQ(dlg.m_pScanData, before);
                EXPECT_EQ(dlg.m_nScanNX, 3u);
                EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
            });
        }
    }
}

// What the quick row shows is what runs. A text it still waits on when "Start Calculation ..." is pressed
// (an empty field, a lone sign, "1e", an aperture of 0) is refused naming the quantity, the text and its
// range; the row and the record then hold what they held before the typing began (not the 1 that "1e"
// passed on the way), and nothing runs. A number in range runs as shown: the run's snapshot holds it.
TEST_F(CalculationStart, TheQuickRowRunsWhatItShowsOrTheStartIsRefusedNamingItsText)
{
    struct Case {
        int quantity;
        bool second;          // typed into the y edit
        const char* typed;    // key by key
        const char* refusal;  // the status line's reason; null: runs with the typed value
    };
    const Case cases[] = {
        {1, false, "0",
         "Illumination aperture [mrad] is \"0\" (typed in the quick row), it takes a number above 0 and at most 1500."},
        {1, false, "1e",
         "Illumination aperture [mrad] is \"1e\" (typed in the quick row), it takes a number above 0 and at most 1500."},
        {0, false, "", "Source size (HWHM) [nm] is \"\" (typed in the quick row), it takes a number between 0 and 100."},
        {2, false, "-",
         "Defocus [nm] is \"-\" (typed in the quick row), it takes a number between -100000 and 100000."},
        {3, true, ".",
         "Sample mistilt [deg] (y) is \".\" (typed in the quick row), it takes a number between -80 and 80."},
        {2, false, "0", nullptr},
        {4, true, "-7", nullptr},
    };
    CKorvelDlg dlg(Startup());
    WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        dlg.m_Params.m_bWarnResultLoss = 0;
        ms.m_nScanColumns = ms.m_nScanRows = 2;
        stem.m_nAberrations = 24;  // the defocus reaches the probe
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("\"") + c.typed + "\" for quantity " + std::to_string(c.quantity));
            SetQuickRowValues(dlg.m_Params);
            ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), c.quantity));
            const int id = c.second ? CKorvelDlg::IDC_QUICK_VALUE2 : CKorvelDlg::IDC_QUICK_VALUE1;
            float* target = QuickRowValue(dlg.m_Params, c.quantity, c.second ? 1 : 0);
            const float before = *target;
            EXPECT_TRUE(UserInput::Type(Item(dlg, id), c.typed));
            EXPECT_EQ(dlg.GetDlgItemText(id), c.typed);
            dlg.FreeScanData();
            dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
            // Pressed with the R key: the row keeps the focus, as it does while a user types.
            ASSERT_TRUE(UserInput::Key(Item(dlg, id), 'R'));
            const auto& h = dlg.m_StatusHistory;
            ASSERT_FALSE(h.empty());
            const bool started = std::find(h.begin(), h.end(), "- starting multislice calculation.") != h.end();
            if (c.refusal) {
                EXPECT_FALSE(started);
                EXPECT_EQ(h.back(), std::string("Error: ") + c.refusal + " The calculation is not started.");
                EXPECT_EQ(*target, before);
                EXPECT_EQ(dlg.GetDlgItemText(id), Format("%.5G", double(before)));
                EXPECT_EQ(dlg.m_pScanData, nullptr);
                continue;
            }
            EXPECT_TRUE(started) << h.back();
            EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
            float shown = 0.0f;
            ASSERT_EQ(ReadFloatText(dlg.GetDlgItemText(id), shown, true), NumberText::Number);
            EXPECT_EQ(shown, std::stof(c.typed));
            // The run's own snapshot of the records.
            EXPECT_EQ(*QuickRowValue(dlg.m_ScanSTEM, dlg.m_ScanMS, c.quantity, c.second ? 1 : 0), shown);
            EXPECT_EQ(*target, shown);
        }
    });
}

// Every check runs before the result-loss question: a start that is refused (a value outside its range,
// a text the quick row waits on or refused, no slices, an object of no slice, a precession ring that holds
// no tilt of the grid) asks nothing and keeps the previous result; the question comes only before a run
// that will start. Every box asked is recorded.
TEST_F(CalculationStart, TheResultLossQuestionComesOnlyBeforeARunThatWillStart)
{
    struct Case {
        const char* what;
        std::function<void(CKorvelDlg&)> change;
        const char* line;  // the status line of the refusal; null: the question comes
    };
    const Case cases[] = {
        {"a ring ending below its start",
         [](CKorvelDlg& dlg) {
             dlg.m_Params.m_MSParams.m_fPrecessionMin = 20.0f;
             dlg.m_Params.m_MSParams.m_fPrecessionMax = 10.0f;
         },
         "Error: Precession tilt range (to) is 10 (set by default), it takes a number between 20 and 1500. The "
         "calculation is not started."},
        {"an empty aperture in the quick row",
         [](CKorvelDlg& dlg) {
             ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 1));
             ASSERT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), ""));
         },
         "Error: Illumination aperture [mrad] is \"\" (typed in the quick row), it takes a number above 0 and at most "
         "1500. The calculation is not started."},
        {"a refused aperture in the quick row",
         [](CKorvelDlg& dlg) {
             ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 1));
             ASSERT_TRUE(UserInput::Type(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), "1e30"));
         },
         "Error: Illumination aperture [mrad] is \"1e30\" (typed in the quick row), it takes a number above 0 and at "
         "most 1500. The calculation is not started."},
        {"no slices", [](CKorvelDlg& dlg) { dlg.m_Params.m_MSParams.m_Slices.clear(); },
         "Error: Multislice parameter check failed: No slice data supplied."},
        {"an object of no slice (thickness at the entrance)",
         [](CKorvelDlg& dlg) {
             auto* slider = dynamic_cast<CSliderCtrl*>(dlg.GetDlgItem(CKorvelDlg::IDC_OBJ_THICKNESS));
             ASSERT_NE(slider, nullptr);
             ASSERT_EQ(slider->GetRangeMin(), 0);
             slider->SetPos(0);
         },
         "Error: Multislice parameter check failed: No object. Check slice parameters!"},
        // In steps of 10 grid pixels (25.2 mrad here) the tilts next to the ring of 3 to 15 mrad lie at 0 and
        // 20.2 mrad.
        {"a ring that holds no tilt",
         [](CKorvelDlg& dlg) {
             dlg.m_Params.m_MSParams.m_fPrecessionMin = 3.0f;
             dlg.m_Params.m_MSParams.m_fPrecessionMax = 15.0f;
             dlg.m_Params.m_MSParams.m_nPrecessionStep = 9;
         },
         "Error: Multislice parameter check failed: Setup failure, invalid precession parameters. Reduce step size "
         "and/or increase angular range."},
        {"a set-up that runs", [](CKorvelDlg&) {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKorvelDlg dlg(Startup());
        WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
            CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
            ms.m_nCalcType = CalcPrecession;
            ms.m_fPrecessionMin = 0.0f;
            ms.m_fPrecessionMax = 6.0f;
            dlg.SyncControls(0);
            ASSERT_EQ(dlg.ResizeMSPDif(3, 2, 1), 1);
            const float* before = dlg.m_pPDifData;
            dlg.m_pPDifData[5] = 7.0f;
            dlg.m_Params.m_bWarnResultLoss = 1;
            c.change(dlg);
            if (!c.line)
                ui->ExpectMessageBox("Found previous precession diffraction calculation results.", IDNO);
            const size_t lines = dlg.m_StatusHistory.size();
            const size_t boxes = ui->MessageBoxes().size();
            Start(dlg);
            if (c.line) {
                EXPECT_EQ(dlg.m_StatusHistory.back(), c.line);
                EXPECT_EQ(ui->MessageBoxes().size(), boxes) << ui->MessageBoxes().back().text;
            } else {
                EXPECT_EQ(dlg.m_StatusHistory.size(), lines);
                EXPECT_EQ(ui->MessageBoxes().size(), boxes + 1);
            }
            ASSERT_EQ(dlg.m_pPDifData, before);
            EXPECT_EQ(dlg.m_pPDifData[5], 7.0f);
        });
    }
}

// A value that Setup.prm or a parameter file holds as no number ("0x10", "abc", "nan") is named in the
// status box when the file is read (file, field, text), is written back as it stood, and is refused
// where a run would use it, naming the field, the file's text and the file; nothing runs and the
// previous result stays. Through the calculation set-up's OK the value is the dialog's again.
TEST_F(CalculationStart, AValueThatIsNoNumberInAFileIsNamedAtLoadAndRefusedAtTheStart)
{
    struct Case {
        const char* block;
        int line;
        const char* text;
        const char* field;
        const char* range;
    };
    const Case cases[] = {
        {"Microscope Parameters", 2, "0x10", "Edge", "a number between 0 and 1"},
        {"Multislice Parameters", 41, "abc", "Repeats per scan position", "an integer between 1 and 1000000"},
        {"Detector Parameters", 3, "nan", "Angular range (to) of detector \"Default\"",
         "a number above 60 and at most 1500"},
    };
    const std::string folder = scratch.file("files");
    std::filesystem::create_directories(folder);
    for (bool setupFile : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (setupFile ? " in Setup.prm" : " in a parameter file"));
            CMainParams file;
            file.AllocateViewParams(9);
            SrTiO3Values(file, 60.0f, 100.0f);
            const std::string path = setupFile ? SetupPath() : folder + "/set.prm";
            std::filesystem::create_directories(DataFolder());
            std::filesystem::remove(SetupPath());
            ASSERT_EQ(file.WriteFile(path), 1);
            const std::string text =
                testsupport::ReplaceValueLine(testsupport::ReadBytes(path), c.block, c.line, c.text);
            ASSERT_FALSE(text.empty());
            testsupport::WriteBytes(path, text);
            const std::string source = setupFile ? "read from Setup.prm" : "read from the parameter file [" + path + "]";
            const std::string named =
                std::string("Warning: ") + c.field + " in [" + path + "] is \"" + c.text + "\", which is no value it takes.";

            CKorvelDlg dlg(Startup());
            InMainWindow(dlg, [&] {
                if (!setupFile)
                    LoadParameterFile(dlg, path);
                const auto& h = dlg.m_StatusHistory;
                EXPECT_NE(std::find(h.begin(), h.end(), named), h.end()) << "named where the user looks";
                AddSrTiO3Slices(dlg);
                const float* before = PreviousScan(dlg);
                ASSERT_NE(before, nullptr);
                Start(dlg);
                EXPECT_EQ(h.back(), std::string("Error: ") + c.field + " is " + c.text + " (" + source +
                                        "), it takes " + c.range + ". The calculation is not started.");
                ASSERT_EQ(dlg.m_pScanData, before);
                EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
                // The start wrote Setup.prm: the text stands in it as the file had it.
                EXPECT_NE(testsupport::ReadBytes(SetupPath()).find(std::string("\r\n") + c.text + "\r\n"),
                          std::string::npos);
            });
        }
    }
}

// A detector's sensitivity profile is a value the run uses: one the engine cannot read is refused at the
// start naming the detector, the file and the line, with the previous result kept. Before, the engine
// told only standard output and the run went on with a sensitivity of 1 ("finished"), and read "0x10" as
// 0, "3abc" as 3, "0.5abc" and "0.5 abc" as 0.5, took "3 1 junk" as a first line, and read /dev/zero
// until the program ended with bad_alloc. A sound profile of a constant 0.5 halves the signal of the
// same scan without a profile, pixel by pixel: the detector function is linear in the sensitivity; so
// does one that holds fewer samples than its first line names (the missing ones are 0, beyond the
// reference sample the run reads), which the status box tells.
TEST_F(CalculationStart, ASensitivityProfileTheRunCannotReadIsRefusedNamingDetectorFileAndLine)
{
    struct Case {
        const char* what;
        std::optional<std::string> text;  // the profile file; none: no file there
        std::string refusal;  // the status line after "Error: " and before the end; empty: the run goes on
        std::string file;     // the profile named; empty: the one the text is written to
        std::string note;     // a status line of a run that goes on
    };
    const std::string folder = scratch.file("profiles");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/adf profile.txt";
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string setup = " (read from Setup.prm)";
    const std::string file = " (read from [" + path + "])";
    const std::string line = "the sensitivity profile of detector \"ADF\"";
    const std::string regular = ", it takes a regular file (no folder, device or pipe)";
    const std::string profileOf = "Sensitivity profile of detector \"ADF\" is [";
    const Case cases[] = {
        {"no profile", std::nullopt, "", "", ""},
        {"a missing file", std::nullopt, profileOf + path + "]" + setup + ", it takes a file that can be read", "", ""},
        {"an empty file", "",
         "Line 1 of " + line + " is \"\"" + file +
             ", it takes the number of samples that follow (at least 1) and the reference sample", "", ""},
        {"no samples", "2 1\r\n\r\n",
         profileOf + path + "]" + setup + ", it takes a file with one sample on each line after its first", "", ""},
        {"a count 3abc", "3abc 1\r\n0.5\r\n0.5\r\n0.5\r\n",
         "Line 1 of " + line + " is \"3abc 1\"" + file +
             ", it takes the number of samples that follow (at least 1) and the reference sample", "", ""},
        {"a first line 3 1 junk", "3 1 junk\r\n0.5\r\n0.5\r\n0.5\r\n",
         "Line 1 of " + line + " is \"3 1 junk\"" + file +
             ", it takes the number of samples that follow (at least 1) and the reference sample", "", ""},
        {"a sample 0x10", "3 1\r\n0.5\r\n0x10\r\n0.5\r\n",
         "Line 3 of " + line + " is \"0x10\"" + file + ", it takes a decimal number", "", ""},
        {"a sample 0.5abc", "2 1\r\n0.5abc\r\n0.5\r\n",
         "Line 2 of " + line + " is \"0.5abc\"" + file + ", it takes a decimal number", "", ""},
        {"a sample 0.5 abc", "2 1\r\n0.5 abc\r\n0.5\r\n",
         "Line 2 of " + line + " is \"0.5 abc\"" + file + ", it takes a decimal number", "", ""},
        {"a sample nan", "2 1\r\n0.5\r\nnan\r\n", "Line 3 of " + line + " is \"nan\"" + file + ", it takes a decimal number", "", ""},
        {"a sample inf", "2 1\r\ninf\r\n", "Line 2 of " + line + " is \"inf\"" + file + ", it takes a decimal number", "", ""},
        {"a line beyond any profile's", "2 1\r\n" + std::string(5000, '5') + "\r\n0.5\r\n",
         "Line 2 of " + line + " is \"" + std::string(40, '5') + "...\"" + file +
             ", it takes a line of at most 1024 characters", "", ""},
        {"/dev/zero", std::nullopt, profileOf + "/dev/zero]" + setup + regular, "/dev/zero", ""},
        {"a folder", std::nullopt, profileOf + folder + "]" + setup + regular, folder, ""},
        {"a pipe", std::nullopt, profileOf + fifo + "]" + setup + regular, fifo, ""},
        {"a constant 0.5", "2 1\r\n0.5\r\n0.5\r\n\r\n", "", "", ""},
        {"a short profile", "5 1\r\n0.5\r\n0.5\r\n0.5\r\n", "", "",
         "Warning: The sensitivity profile of detector \"ADF\" [" + path +
             "] holds 3 of the 5 samples its first line names; the other 2 count as 0."},
    };
    std::vector<float> plain;  // the scan without a profile
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.text)
            testsupport::WriteBytes(path, *c.text);
        CMainParams values;
        values.AllocateViewParams(9);
        SrTiO3Values(values, 60.0f, 100.0f);
        values.m_STEM.m_Detectors[0].m_strName = "ADF";
        const bool none = !c.text && c.refusal.empty();
        if (!none)
            values.m_STEM.m_Detectors[0].m_strProfile = c.file.empty() ? path : c.file;
        std::filesystem::create_directories(DataFolder());
        ASSERT_EQ(values.WriteFile(SetupPath()), 1);

        CKorvelDlg dlg(Startup());
        InMainWindow(dlg, [&] {
            AddSrTiO3Slices(dlg);
            const float* before = PreviousScan(dlg);
            ASSERT_NE(before, nullptr);
            const bool started = StartRuns(dlg);
            const auto& h = dlg.m_StatusHistory;
            if (!c.refusal.empty()) {
                EXPECT_EQ(h.back(), "Error: " + c.refusal + ". The calculation is not started.");
                EXPECT_FALSE(started);
                ASSERT_EQ(dlg.m_pScanData, before);
                EXPECT_EQ(dlg.m_pScanData[5], 7.0f);
                return;
            }
            EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
            const auto noted = std::find_if(h.begin(), h.end(), [](const std::string& l) {
                return l.find("sensitivity profile") != std::string::npos;
            });
            EXPECT_EQ(noted == h.end() ? std::string() : *noted, c.note);
            HalfOfPlain(dlg, none, plain);
        });
    }
    EXPECT_FALSE(plain.empty());
}

// The run uses the profile its start read and checked: a profile of 0.5 changed to hold "nan", or to
// 1, or removed while the result-loss question is open still gives the image of 0.5, half the
// profile-free one. Before, the run read the file again and went on with a sensitivity of 1 where it
// could not ("finished", twice the checked profile's image), told only on standard output.
TEST_F(CalculationStart, AProfileChangedWhileTheResultLossQuestionIsOpenRunsAsChecked)
{
    const std::string path = scratch.file("adf profile.txt");
    struct Case {
        const char* what;
        std::function<void()> change;  // what becomes of the profile while the question is open; none: no profile
    };
    const Case cases[] = {
        {"no profile", nullptr},
        {"nan", [&] { testsupport::WriteBytes(path, "2 1\r\nnan\r\nnan\r\n"); }},
        {"removed", [&] { std::filesystem::remove(path); }},
        {"1", [&] { testsupport::WriteBytes(path, "2 1\r\n1\r\n1\r\n"); }},
        {"a folder", [&] {
             std::filesystem::remove(path);
             std::filesystem::create_directories(path);
         }},
    };
    std::vector<float> plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        const bool none = !c.change;
        CMainParams values;
        values.AllocateViewParams(9);
        SrTiO3Values(values, 60.0f, 100.0f);
        values.m_STEM.m_Detectors[0].m_strName = "ADF";
        if (!none) {
            testsupport::WriteBytes(path, "2 1\r\n0.5\r\n0.5\r\n");
            values.m_STEM.m_Detectors[0].m_strProfile = path;
        }
        std::filesystem::create_directories(DataFolder());
        ASSERT_EQ(values.WriteFile(SetupPath()), 1);

        CKorvelDlg dlg(Startup());
        InMainWindow(dlg, [&] {
            AddSrTiO3Slices(dlg);
            ASSERT_NE(PreviousScan(dlg), nullptr);
            dlg.m_Params.m_bWarnResultLoss = 1;
            ui->ExpectMessageBox("Found previous scan image calculation results.", IDYES, [&] {
                if (c.change)
                    c.change();
            });
            ASSERT_TRUE(StartRuns(dlg));
            const auto& h = dlg.m_StatusHistory;
            EXPECT_EQ(h.back().rfind("- calculation finished (", 0), 0u) << h.back();
            HalfOfPlain(dlg, none, plain);
        });
    }
    std::filesystem::remove_all(path);
    EXPECT_FALSE(plain.empty());
}

// The hand-over to the slice library (at a start, and after the sample and calculation set-up) counts
// the variants of the slices there are; without slices it leaves the count slice creation asks for,
// which 0 would make a value the sample dialog refuses.
// Slices whose creation was aborted part-way (or failed) hold gratings never computed. After such a
// creation, "Set ..." and "Start Calculation ..." as a user does them: the start is refused before the
// result-loss question, naming the slices and the reason, and nothing is replaced: the scan shown and an
// earlier 4D-STEM set of the name stay as they were, byte for byte.
TEST_F(CalculationStart, SlicesOfAnAbortedOrFailedCreationAreRefusedBeforeTheQuestion)
{
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/sample.dlg", &error)) << error;
    ui->SetAutoAdvance(true);  // the wait dialog runs on its timer
    const std::string folder = scratch.file("patterns");
    std::filesystem::create_directories(folder);
    const auto files = [&folder] {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            bytes[entry.path().filename().string()] = testsupport::ReadBytes(entry.path().string());
        return bytes;
    };
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted" : "failed");
        CKorvelDlg dlg(Startup());
        WithSrTiO3(dlg, 60.0f, 100.0f, [&] {
            CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
            ms.m_b4dStemPatterns = 1;
            ms.m_strOutFolder = folder + "/";
            ms.m_strOutName = "scan";
            ms.m_nCPUThreadsSlc = 2;
            dlg.SyncControls(0);
            ASSERT_TRUE(StartRuns(dlg));
            const auto written = files();
            ASSERT_GE(written.size(), 16u) << "a pattern per scan pixel";
            ASSERT_NE(dlg.m_pScanData, nullptr);
            const std::vector<float> scan(dlg.m_pScanData, dlg.m_pScanData + 16);
            dlg.m_Params.m_bWarnResultLoss = 1;

            // "Sample Setup ...": SrTiO3 with 400 variants per slice, "Start Slice Creation"; the third
            // grating thread starts only once "Abort" was pressed, or never starts (the creation fails).
            auto reached = std::make_shared<std::atomic<bool>>(false);
            CMultisliceOptionsDlg* sample = nullptr;
            ui->Then([&] {
                sample = dynamic_cast<CMultisliceOptionsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
                ASSERT_NE(sample, nullptr);
                auto starts = std::make_shared<int>(0);
                CWaitDlg* wait = &sample->m_WaitDlg;
                sample->m_BeginThread = [starts, reached, wait, abort](CWinThread::Procedure p, void* arg, int priority,
                                                                      size_t stack) -> std::unique_ptr<CWinThread> {
                    // The first start is the creation's worker, the others its grating threads.
                    if (++*starts == 4) {
                        *reached = true;
                        if (!abort)
                            return nullptr;
                        testsupport::WaitUntil([wait] { return wait->m_bAbort.load() != 0; });
                    }
                    return CWinThread::Begin(p, arg, priority, stack);
                };
                EXPECT_TRUE(UserInput::SelectItem(Item(*sample, CMultisliceOptionsDlg::IDC_TAB), 0));
                CMSSetupCreateSlcDlg& create = sample->m_CreatePage;
                ui->ExpectFileDialog({KESTRAN_SOURCE_DIR "/data/SrTiO3.cif"}, 2);
                EXPECT_TRUE(UserInput::Click(Item(create, CMSSetupCreateSlcDlg::IDC_SELECT_FILE)));
                EXPECT_TRUE(UserInput::Type(Item(create, CMSSetupCreateSlcDlg::IDC_VARIANTS), "400"));
                if (!abort)
                    ui->ExpectMessageBox("Slice creation failed. Failed to calculate phase grating.", IDOK);
                ui->ExpectMessageBox("Failed to create new slice data.", IDOK);
                // In the wait dialog: "Abort" once the third grating thread is about to start.
                ui->Then([&] {
                    ASSERT_TRUE(testsupport::WaitUntil([&] { return reached->load(); }));
                    if (abort) {
                        EXPECT_TRUE(UserInput::Click(Item(sample->m_WaitDlg, CWaitDlg::IDC_ABORT)));
                    }
                });
                EXPECT_TRUE(UserInput::Click(Item(create, CMSSetupCreateSlcDlg::IDC_START)));
                // Tab "Slice Data Setup": both slices listed as not made; "Set ..." 1.6 nm (its prompt below).
                EXPECT_TRUE(UserInput::SelectItem(Item(*sample, CMultisliceOptionsDlg::IDC_TAB), 1));
                CListCtrl& list = sample->m_SetupPage.m_SliceList;
                EXPECT_EQ(list.GetItemCount(), 2);
                const std::string mark = abort ? "[not made: creation aborted] " : "[not made: creation failed] ";
                for (int row = 0; row < list.GetItemCount(); ++row) {
                    EXPECT_EQ(list.GetItemText(row, 2), "400");
                    EXPECT_EQ(list.GetItemText(row, 1), mark + ms.m_Slices[size_t(row)].m_szTitle);
                }
                ui->Then([] {
                    CWnd* prompt = CWnd::GetActiveWindow();
                    ASSERT_NE(dynamic_cast<CSetSampleThickness*>(prompt), nullptr);
                    EXPECT_TRUE(UserInput::Type(Item(*prompt, CSetSampleThickness::IDC_THICKNESS), "1.6"));
                    EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
                });
                EXPECT_TRUE(UserInput::Click(Item(sample->m_SetupPage, CMSSetupSetupSlcDlg::IDC_SET_THICKNESS)));
                EXPECT_TRUE(UserInput::Click(Item(*sample, IDOK)));
            });
            EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAMPLE)));
            ASSERT_EQ(session->m_modalStack.size(), 1u);
            EXPECT_EQ(ui->UnusedExpectations(), 0u);
            ASSERT_EQ(ms.m_Slices.size(), 2u);
            EXPECT_EQ(ms.m_SliceStack.size(), 8u);

            const size_t boxes = ui->MessageBoxes().size();
            EXPECT_FALSE(StartRuns(dlg));
            EXPECT_EQ(ui->MessageBoxes().size(), boxes) << "no result-loss question: " << ui->MessageBoxes().back().text;
            ASSERT_FALSE(dlg.m_StatusHistory.empty());
            EXPECT_EQ(dlg.m_StatusHistory.back(),
                      Format("Error: Slices ID=0 \"%s\" and ID=1 \"%s\" were not made: slice creation %s; start it "
                             "again. The calculation is not started.",
                             ms.m_Slices[0].m_szTitle, ms.m_Slices[1].m_szTitle, abort ? "was aborted" : "failed"));
            ASSERT_NE(dlg.m_pScanData, nullptr);
            EXPECT_EQ(std::vector<float>(dlg.m_pScanData, dlg.m_pScanData + 16), scan);
            EXPECT_TRUE(files() == written) << "the 4D-STEM set stays byte for byte";
        });
    }
}

TEST_F(CalculationStart, AHandOverWithoutSlicesKeepsTheVariantCountOfSliceCreation)
{
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        SrTiO3Values(dlg.m_Params, 60.0f, 100.0f);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_Slices.clear();
        ms.m_SliceStack.clear();
        ms.m_nVariants = 3;
        EXPECT_EQ(dlg.TransferParameters(&dlg.m_Params.m_STEM, &ms), 1);
        EXPECT_EQ(ms.m_nVariants, 3);
        EXPECT_EQ(ms.m_nSlices, 0);
        AddSrTiO3Slices(dlg);
        EXPECT_EQ(dlg.TransferParameters(&dlg.m_Params.m_STEM, &ms), 1);
        EXPECT_EQ(ms.m_nVariants, 1) << "the slices' own count";
    });
}

}  // namespace
