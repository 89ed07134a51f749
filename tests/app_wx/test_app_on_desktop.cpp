// The main window and the splash and About box shown by the desktop backend, with screenshots.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "XServer.h"

#include "../support/TestFiles.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the program's main window and its splash and About box as real desktop windows and compares
// what the toolkit reports with what the dialogs hold. Apart from the splash and About test, each
// test puts its data into the dialog's parameters, or into a Setup.prm in the scratch folder,
// creates the window, stops the splash timer and shows it before asking the toolkit for text,
// positions or visibility. Tests on results write straight into the dialog's buffers or start a
// calculation with a mouse click and then wait on the status lines. Screenshots are taken only
// after events have been handled for a while, so that painting is done.
class AppOnDesktop : public DesktopTest {
protected:
    AppOnDesktop() : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}) {}

    // GoogleTest builds a new fixture for each test, so the data root is a scratch folder that
    // belongs to the running test alone.
    KorvelStartup Startup() const { return DesktopStartup(scratch.path()); }
    void Show(CDialog& dlg) { ShowOnDesktop(*wx, dlg, 400); }

    testsupport::ScratchDir scratch;
};

TEST_F(AppOnDesktop, MainWindowShowsItsMenuBarControlsAndStatus)
{
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    // Stopped right after Create, before events are handled; otherwise the splash box could open
    // over the window and spoil the screenshot.
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    Show(dlg);
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Kestran - User Interface");

    std::vector<std::string> labels;
    ASSERT_TRUE(wx->NativeMenuBar(dlg.m_hWnd, labels));
    // The labels keep their ampersands, which mark the access key of each entry.
    EXPECT_EQ(labels, (std::vector<std::string>{"&File", "&Setup", "&Help", "E&xit"}));
    // The client area starts below the menu bar, which is part of the window: the layer and the desktop
    // agree where each control is.
    CRect window, status, summary;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, window));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd, status));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.GetDlgItem(CKorvelDlg::IDC_MICROSCOPE)->m_hWnd, summary));
    CRect layerSummary;
    dlg.GetDlgItem(CKorvelDlg::IDC_MICROSCOPE)->GetWindowRect(&layerSummary);
    CRect layerWindow;
    dlg.GetWindowRect(&layerWindow);
    EXPECT_EQ(window, layerWindow);
    // Only the distance from each window's own top is compared, so a mismatch here points to a
    // shifted client area and not to a misplaced window.
    EXPECT_EQ(summary.top - window.top, layerSummary.top - layerWindow.top);
    // The summary lies 15 dialog units below the client area's top.
    EXPECT_NEAR(summary.top - window.top, wx->GetMenuBarHeight(dlg.m_hWnd) + 15 * wx->GetDialogBaseUnits().cy / 8, 1);
    EXPECT_LE(status.bottom, window.bottom);

    EXPECT_TRUE(wx->NativeShown(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    EXPECT_FALSE(wx->NativeShown(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE2)->m_hWnd));
    // Searches for the start of the message only, so the check fails whatever the message goes on
    // to name.
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd).find("ERROR: Creation of the"),
              std::string::npos);
    Photograph(dlg.m_hWnd, "app_wx_main_window.png");
    dlg.DestroyWindow();
}

TEST_F(AppOnDesktop, ResultsViewShowsAScanImageAndACBEDPatternWithItsDetector)
{
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_Slices.clear();
    ms.m_Slices.emplace_back(&dlg.m_Log).m_fThickness = 0.2f;
    // The stack holds indices into m_Slices: ten times slice 0, each 0.2 nm, makes a sample 2 nm
    // thick. Plane 10 below is therefore the one behind the last slice.
    ms.m_SliceStack.assign(10, 0u);
    ms.m_nNX = ms.m_nNY = 128;
    ms.m_fCellX = ms.m_fCellY = 1.28f;
    ms.m_nScanColumns = ms.m_nScanRows = 64;
    // 1.6 nm over 64 points gives the 0.025 nm step used for the lattice below.
    ms.m_fScanSizeX = ms.m_fScanSizeY = 1.6f;
    CSTEMParams& stem = dlg.m_Params.m_STEM;
    stem.m_Detectors.resize(2);
    stem.m_Detectors[0].m_strName = "BF";
    stem.m_Detectors[1].m_strName = "ADF";
    stem.m_Detectors[1].m_fTheta1 = 30.0f;
    stem.m_Detectors[1].m_fTheta2 = 60.0f;
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    // As a calculation start: size, then store the detection planes and take the snapshot again.
    ASSERT_EQ(dlg.ResizeMSScan(64, 64, 2, 2), 1);
    ASSERT_EQ(dlg.ResizeMSData(128, 128, 1), 1);
    // The list lengths have to match the sizes just allocated: two planes for the scan, one for
    // the probe data. CopyFrom comes afterwards, since snapshots taken earlier would lack these
    // lists.
    ms.m_DetPlanesScan = {0, 10};
    ms.m_DetPlanesProbe = {10};
    dlg.m_ScanMS.CopyFrom(ms);
    dlg.m_WaveMS.CopyFrom(ms);
    // Scan image of plane 1, detector 1: atom columns on a 0.4 nm square lattice.
    float* image = dlg.GetScanImage(1, 1);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // std::remainder gives the signed distance to the nearest column, between -0.2 and 0.2
            // nm. Point 16 lies on a column (0.4 gives 0), and point 15 gives 0.375 - 0.4 =
            // -0.025, so the spots are symmetric.
            const double dx = std::remainder(x * 0.025, 0.4), dy = std::remainder(y * 0.025, 0.4);
            image[y * 64 + x] = float(std::exp(-(dx * dx + dy * dy) / (2 * 0.04 * 0.04)));
        }
    // CBED: the bright disc of a 25 mrad aperture, 0.0390625 1/nm per pixel, centred.
    float* cbed = dlg.m_pWaveData + 128 * 128;
    // About 1.538 mrad per pixel: a pixel 16 away from the centre is at 24.6 mrad and still in the
    // disc, one 17 away is at 26.1 mrad and outside.
    const double pixelMrad = 1000.0 * 0.0019687482 / 1.28;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            cbed[y * 128 + x] = std::hypot(x - 64, y - 64) * pixelMrad < 25.0 ? 1.0f : 0.02f;
    // Detector 1 and thickness 1 select the very image filled above.
    dlg.m_Params.m_nDetector = 1;
    dlg.m_Params.m_nResultThickness = 1;
    // The 64-point scan shown four times enlarged: the view follows the block's zoom step.
    dlg.m_Params.m_MSParams.m_pPVParams[0].m_nZoomStep = 2;
    dlg.UpdateMSResultControls();
    Show(dlg);

    for (const auto& [type, name] : {std::pair{0, "app_wx_results_scan.png"}, std::pair{2, "app_wx_results_cbed.png"}}) {
        dlg.m_Params.m_nResultType = type;
        // The type is set first because these calls bring the controls and then the view's content
        // in line with it.
        dlg.UpdateMSResultControls();
        dlg.UpdateMSViewContent();
        dlg.SyncControls(0);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_ResultView.m_hWnd); }, 10000));
        // The condition never holds, so RunUntil just keeps handling events until the 600 ms are
        // over, which lets the view paint.
        wx->RunUntil([] { return false; }, 600);
        CRect main, view;
        ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, main));
        ASSERT_TRUE(wx->NativeScreenRect(dlg.m_ResultView.m_hWnd, view));
        EXPECT_EQ(view.top, main.top);
        EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_bDetector, type == 2 ? 1 : 0);
        // The 64 scan points at four times their size make 256; the 128 pixel pattern is expected
        // at its own size, so the scan's zoom must not carry over to it.
        EXPECT_EQ(dlg.m_ResultView.m_pPVParams->m_nViewNX, type == 2 ? 128 : 256);
        // The casts give both entries one pointer type, which a braced list in a range-based for
        // needs.
        for (CWnd* w : {static_cast<CWnd*>(&dlg.m_ResultView.m_ZoomText), static_cast<CWnd*>(&dlg.m_ResultView.m_Info2)})
            ExpectOnScreenInside(w->m_hWnd, dlg.m_ResultView.m_hWnd);
        Photograph(dlg.m_ResultView.m_hWnd, name);
    }
    dlg.DestroyWindow();
}

// A scan through a slice whose transmission holds a value that is no number: the status box on the
// screen says why the run failed and that the previous scan is kept, and the previous pixels stay.
TEST_F(AppOnDesktop, ARunWhoseResultIsNoNumberSaysWhyInTheStatusBox)
{
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    Show(dlg);
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    UseVacuumScan(dlg, true);
    // A failed ASSERT inside a helper only leaves that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    // The earlier scan is 3 x 2 points, 6 values with index 5 the last. The new run yields 4
    // values, so a replaced result would show in the size as well as in the marked pixel.
    ASSERT_EQ(dlg.ResizeMSScan(3, 2, 1, 1), 1);
    float* before = dlg.m_pScanData;
    before[5] = 7.0f;

    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    // rfind with position 0 tests whether the newest status line begins with this text, which
    // marks the end of the failed run.
    ASSERT_TRUE(wx->RunUntil([&] { return dlg.m_StatusHistory.back().rfind("- the previous", 0) == 0; }, 60000))
        << dlg.m_StatusHistory.back();
    wx->RunUntil([] { return false; }, 200);
    const std::string shown = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(shown.find("Error: The calculation result holds 4 of 4 values that are no finite number (NaN or "
                         "infinity). Calculation aborted due to an error."),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("- the previous scan result is kept."), std::string::npos) << shown;
    // The same pointer shows that the buffer itself was kept, not a copy of its values put back.
    EXPECT_EQ(dlg.m_pScanData, before);
    EXPECT_EQ(dlg.m_nScanNX, 3u);
    EXPECT_EQ(before[5], 7.0f);
    Photograph(dlg.m_hWnd, "app_wx_result_no_number.png");
    dlg.DestroyWindow();
}

TEST_F(AppOnDesktop, ObjectViewShowsTheSampleStructureAndItsSummedPhase)
{
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // Two slices of 2 x 2 SrTiO3 cells along [001], the Sr-O plane and the Ti-O2 plane, with phase
    // gratings of Gaussian columns weighted by their atoms' atomic numbers.
    ms.m_nNX = ms.m_nNY = 128;
    ms.m_fCellX = ms.m_fCellY = 0.781f;
    ms.m_fCellZ = 0.3905f;
    ms.m_nRepeatX = ms.m_nRepeatY = 2;
    ms.m_Slices.clear();
    struct Column {
        // Atomic number, then the position as a fraction of one unit cell.
        int z;
        float x, y;
    };
    const std::vector<Column> planes[2] = {{{38, 0, 0}, {8, 0.5f, 0.5f}}, {{22, 0.5f, 0.5f}, {8, 0.5f, 0}, {8, 0, 0.5f}}};
    for (const auto& plane : planes) {
        CSliceParams& slice = ms.m_Slices.emplace_back(&dlg.m_Log);
        slice.m_fThickness = 0.19525f;
        slice.m_Structure.m_fCellA = slice.m_Structure.m_fCellB = 0.781f;
        slice.m_Structure.m_fCellC = 0.19525f;
        ASSERT_EQ(slice.Allocate(128, 128, 1), 1);
        // Points into the slice's own grating, so the values written below go straight into the
        // slice.
        CSliceParams::Complex* t = slice.GetVariation(0);
        // Places the atoms of all 2 x 2 cells. Dividing by 2 turns a cell fraction into one of the
        // doubled cell: 0.5 in cell 1 becomes 0.75.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (const Column& c : plane)
                    ASSERT_EQ(slice.m_Structure.AddAtom(c.z, 0, 0.005f, 1, (c.x + float(i)) / 2, (c.y + float(j)) / 2, 0.5f), 1);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                float phase = 0;
                // Runs one cell beyond the sample on each side so that the grating is periodic.
                // The column at 0 in cell 2 lies at fraction 1.0, only 0.006 nm from pixel 127;
                // without it the right and lower edges would miss their half of the border
                // columns.
                for (int i = -1; i <= 2; ++i)
                    for (int j = -1; j <= 2; ++j)
                        for (const Column& c : plane) {
                            const float dx = (float(x) / 128 - (c.x + float(i)) / 2) * 0.781f;
                            const float dy = (float(y) / 128 - (c.y + float(j)) / 2) * 0.781f;
                            // The peak is 0.01 rad per unit of atomic number: 0.38 for Sr, 0.22
                            // for Ti and 0.08 for O.
                            phase += 0.01f * float(c.z) * std::exp(-(dx * dx + dy * dy) / (2 * 0.02f * 0.02f));
                        }
                // Modulus 1 makes the slice change only the phase of the wave, not its amplitude.
                t[y * 128 + x] = std::polar(1.0f, phase);
            }
    }
    // The two planes alternate over two cells, 4 x 0.19525 = 0.781 nm in all.
    ms.m_SliceStack = {0, 1, 0, 1};
    ms.m_nCalcType = CalcScanImage;
    ms.m_fScanOffsetX = ms.m_fScanOffsetY = 0.2f;
    ms.m_fScanSizeX = ms.m_fScanSizeY = 0.6f;
    ms.m_nScanColumns = ms.m_nScanRows = 8;
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    dlg.SetupObjectSliceList();
    // Room on the left for the docked object view.
    CRect main;
    dlg.GetWindowRect(&main);
    dlg.MoveWindow(700, 40, main.Width(), main.Height(), TRUE);
    Show(dlg);
    dlg.m_ObjectView.ShowWindow(SW_SHOW);
    for (const auto& [type, name] : {std::pair{0, "app_wx_object_structure.png"}, std::pair{2, "app_wx_object_phase.png"}}) {
        dlg.m_Params.m_nObjectDisplay = type;
        dlg.SyncControls(0);
        ASSERT_EQ(dlg.UpdateObjViewContent(), 1);
        // Display type and view content are numbered differently: type 2, the phase, is content 1.
        EXPECT_EQ(dlg.m_ObjectView.m_nContent, type == 0 ? 0 : 1);
        EXPECT_EQ(dlg.m_nObjNX, 256u);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_ObjectView.m_hWnd); }, 10000));
        wx->RunUntil([] { return false; }, 600);
        Photograph(dlg.m_ObjectView.m_hWnd, name);
    }
    dlg.DestroyWindow();
}

TEST_F(AppOnDesktop, SplashAndAboutBoxShowThePictureAndGreeting)
{
    for (int splash : {1, 0}) {
        CAboutDlg box;
        box.m_bSplash = splash;
        // The clock is fixed so that the greeting does not depend on when the test runs; it must
        // be set before Create. tm_mon counts from 0, so 11 is the twelfth month, and tm_year
        // counts from 1900.
        std::tm lunch{};
        lunch.tm_year = 126;
        lunch.tm_mon = 11;
        lunch.tm_mday = 24;
        lunch.tm_hour = 12;
        lunch.tm_min = 30;
        box.m_Date = lunch;
        ASSERT_TRUE(box.Create(CAboutDlg::IDD));
        Show(box);
        EXPECT_EQ(wx->NativeText(box.GetDlgItem(CAboutDlg::IDC_GREETING)->m_hWnd), "   *** I'm hungry. Get me lunch ! *** ");
        // The splash shows no OK button; the About box does.
        EXPECT_EQ(wx->NativeShown(box.GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->m_hWnd), splash == 0);
        EXPECT_FALSE(wx->NativeShown(box.GetDlgItem(CAboutDlg::IDC_CLOSE_CANCEL)->m_hWnd));
        // The probe picture: bright in its centre.
        CRect picture;
        ASSERT_TRUE(wx->NativeScreenRect(box.GetDlgItem(CAboutDlg::IDC_PICTURE)->m_hWnd, picture));
        COLORREF centre = 0;
        // The colour is checked only where the screen pixel could be read.
        if (wx->ScreenPixel(CPoint((picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2), centre)) {
            EXPECT_GT(GetRValue(centre), 200);
            EXPECT_GT(GetBValue(centre), 240);
        }
        Photograph(box.m_hWnd, splash ? "app_wx_splash.png" : "app_wx_about.png");
        box.DestroyWindow();
    }
}

// A value outside its range that Setup.prm brought is refused when the calculation starts: the
// status box says which field, its value, where it came from and what it takes; nothing runs.
TEST_F(AppOnDesktop, AStartWithAValueOutsideItsRangeSaysWhichAndWhereInTheStatusBox)
{
    {
        // Setup.prm has to be in place before the main window is constructed below, as the value
        // must reach the program through the file.
        CMainParams file;
        ASSERT_EQ(file.AllocateViewParams(9), 1);
        file.m_STEM.m_fApertureSmoothness = -12.5f;
        std::filesystem::create_directories(scratch.path() / "Kestran");
        ASSERT_EQ(file.WriteFile((scratch.path() / "Kestran" / "Setup.prm").string()), 1);
    }
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    // A sample of one slice: the start button is enabled with a slice stack.
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // The sample is added after Create, so the slice list and the controls are brought up to date
    // by hand; otherwise the click would meet a disabled button.
    ms.m_Slices.emplace_back(&dlg.m_Log).m_fThickness = 0.2f;
    ms.m_SliceStack.assign(4, 0u);
    dlg.SetupObjectSliceList();
    dlg.SyncControls(0);
    Show(dlg);
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    HWND status = dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd;
    const std::string line =
        "Error: Edge is -12.5 (read from Setup.prm), it takes a number between 0 and 1. The calculation is not started.";
    EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeText(status).find(line) != std::string::npos; }, 5000))
        << wx->NativeText(status);
    // The missing start line together with the null scan buffer shows that the refusal came before
    // any work began.
    EXPECT_EQ(wx->NativeText(status).find("- starting multislice calculation."), std::string::npos);
    EXPECT_EQ(dlg.m_pScanData, nullptr);
    wx->RunUntil([] { return false; }, 300);
    Photograph(dlg.m_hWnd, "app_wx_refused_start.png");
    dlg.DestroyWindow();
}

}  // namespace
