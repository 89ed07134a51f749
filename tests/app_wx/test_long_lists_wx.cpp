// Lists of any length on the desktop, from the main window: a detector list file of 100000 detectors
// loaded through the detector setup dialog and taken to the main window, and 100000 slices deleted at
// once. The toolkit holds every row and the window answers right after. Row by row, each added row
// rebuilt the whole native list: 1000 detectors took 103 s, refilled after every run.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "SteppingWxBackend.h"

#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/Format.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/dialogs/MSSetupSetupSlcDlg.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class LongListsOnDesktop : public DesktopTestOf<SteppingWxBackend> {
protected:
    LongListsOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg", "sample.dlg"}) {}

    KorvelStartup Startup() const { return DesktopStartup(scratch.path()); }
    void Show(CDialog& dlg) { ShowOnDesktop(*wx, dlg, 0); }
    // A text typed into a field of the dialog reaches it: the window takes input.
    double TypeAndTime(CWnd& dialog, UINT field, const std::string& text)
    {
        const Clock::time_point start = Clock::now();
        wx->RunUntil([] { return false; }, 50);
        CWnd* edit = dialog.GetDlgItem(field);
        EXPECT_NE(edit, nullptr);
        if (!edit)
            return -1.0;
        EXPECT_TRUE(wx->NativeType(edit->m_hWnd, text));
        std::string shown;
        EXPECT_TRUE(wx->RunUntil(
            [&] {
                edit->GetWindowText(shown);
                return shown.find(text) != std::string::npos;
            },
            10000));
        return MsSince(start);
    }

    testsupport::ScratchDir scratch;
};

TEST_F(LongListsOnDesktop, HundredThousandDetectorsLoadIntoTheMainWindowAndItAnswers)
{
    constexpr int kCount = 100000;
    const std::string file = (scratch.path() / "detectors.prm").string();
    {
        std::ofstream out(file, std::ios::binary);
        out << "'[Detector Parameters]'                 # detector parameter file\r\n"
            << "2016021801                              # version\r\n"
            << kCount << "                                  # number of detectors to read\r\n";
        for (int k = 0; k < kCount; ++k)
            out << Format("%.2f, %.2f, 0.00, 0.00, 0.00, 0.00, 'D%06d', ''      # detector\r\n", 10.0 + k % 50,
                          70.0 + k % 90, k);
    }
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    Show(dlg);

    double loadMs = -1.0, detectorAnswerMs = -1.0;
    CWnd* microscope = nullptr;
    wx->chosenFile = file;
    // In the microscope dialog: "Detector Setup ...".
    wx->steps.push_back([&] {
        microscope = CWnd::GetActiveWindow();
        ASSERT_NE(microscope, nullptr);
        ASSERT_TRUE(wx->NativeClick(microscope->GetDlgItem(CMicroscopeParameterDlg::IDC_DETECTOR_SETUP)->m_hWnd));
    });
    // In the detector setup dialog: "Load", the file, and a click on a row near the end; then OK.
    wx->steps.push_back([&] {
        auto* detectors = dynamic_cast<CDetectorSetupDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(detectors, nullptr);
        const HWND list = detectors->m_ListCtrl.m_hWnd;
        Clock::time_point start = Clock::now();
        ASSERT_TRUE(wx->NativeClick(detectors->GetDlgItem(CDetectorSetupDlg::IDC_LOAD)->m_hWnd));
        loadMs = MsSince(start);
        EXPECT_EQ(detectors->m_Detectors.size(), size_t(kCount));
        EXPECT_EQ(wx->NativeItemCount(list), kCount);
        start = Clock::now();
        wx->RunUntil([] { return false; }, 50);
        EXPECT_TRUE(wx->NativeSelect(list, kCount - 2));
        EXPECT_TRUE(wx->RunUntil([&] { return detectors->m_nSelected == kCount - 2; }, 10000));
        detectorAnswerMs = MsSince(start);
        std::string name;
        detectors->GetDlgItem(CDetectorSetupDlg::IDC_NAME)->GetWindowText(name);
        EXPECT_EQ(name, Format("D%06d", kCount - 2));
        Photograph(detectors->m_hWnd, "app_wx_long_detector_list.png");
        EXPECT_TRUE(wx->NativeClick(detectors->GetDlgItem(IDOK)->m_hWnd));
    });
    // Back in the microscope dialog: OK.
    wx->steps.push_back([&] { ASSERT_TRUE(wx->NativeClick(microscope->GetDlgItem(IDOK)->m_hWnd)); });
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_MICROSCOPE)->m_hWnd));
    ASSERT_TRUE(wx->steps.empty());
    ASSERT_EQ(dlg.m_Params.m_STEM.m_Detectors.size(), size_t(kCount));
    EXPECT_NE(wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_MICROSCOPE)->m_hWnd).find("100000 annular detectors"),
              std::string::npos);

    // What a probe-propagation run does to the result controls at its start and end: the detector list
    // of the run's snapshot fills the main window's "Detector:" list.
    ASSERT_EQ(dlg.ResizeMSData(64, 64, 1), 1);
    dlg.m_Params.m_nResultType = 1;  // "CBED pattern (k)"
    HWND combo = dlg.GetDlgItem(CKorvelDlg::IDC_DETECTOR)->m_hWnd;
    std::vector<double> fills;
    for (int run = 0; run < 2; ++run) {
        const uint64_t written = wx->NativeRowsWritten(combo);
        const Clock::time_point start = Clock::now();
        dlg.UpdateMSResultControls();
        fills.push_back(MsSince(start));
        ASSERT_EQ(wx->NativeItemCount(combo), kCount);
        // In one batch: every name reaches the toolkit once.
        EXPECT_EQ(wx->NativeRowsWritten(combo) - written, uint64_t(kCount));
    }
    const Clock::time_point start = Clock::now();
    wx->RunUntil([] { return false; }, 50);
    ASSERT_TRUE(wx->NativeSelect(combo, kCount - 1));
    EXPECT_TRUE(wx->RunUntil([&] { return dlg.m_Params.m_nDetector == kCount - 1; }, 10000));
    const double mainAnswerMs = MsSince(start);
    Photograph(dlg.m_hWnd, "app_wx_long_detector_choice.png");
    std::printf("100000 detectors: list file loaded and shown %.0f ms, the detector dialog answered %.0f ms after; the "
                "main window's list filled %.0f ms and %.0f ms (two runs), a choice in it answered %.0f ms after\n",
                loadMs, detectorAnswerMs, fills[0], fills[1], mainAnswerMs);
    // Generous bounds: the sanitised build on a busy machine is slow; row by row took hours.
    EXPECT_LT(loadMs, 20000.0);
    EXPECT_LT(fills[0], 20000.0);
    EXPECT_LT(fills[1], 20000.0);
    EXPECT_LT(detectorAnswerMs, 3000.0);
    EXPECT_LT(mainAnswerMs, 3000.0);
    dlg.DestroyWindow();
}

TEST_F(LongListsOnDesktop, HundredThousandSlicesDeletedAtOnceAndTheWindowAnswers)
{
    constexpr int kCount = 100000;
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = 48;
    ms.m_fCellX = ms.m_fCellY = 0.5f;
    ms.m_Slices.clear();
    ms.m_Slices.reserve(kCount);
    CSliceParams slice(&dlg.m_Log);
    slice.m_fThickness = 0.2f;
    for (int k = 0; k < kCount; ++k) {
        slice.SetTitle(Format("S%06d", k));
        ms.m_Slices.push_back(slice);
    }
    ms.m_SliceStack.resize(kCount);
    for (int k = 0; k < kCount; ++k)
        ms.m_SliceStack[size_t(k)] = unsigned(k);
    dlg.m_Params.m_nSampleSetupTab = 1;  // "Slice Data Setup"
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    Show(dlg);

    double selectMs = -1.0, deleteMs = -1.0, answerMs = -1.0;
    std::string repeat;
    wx->steps.push_back([&] {
        auto* options = dynamic_cast<CMultisliceOptionsDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(options, nullptr);
        CMSSetupSetupSlcDlg& page = options->m_SetupPage;
        const HWND slices = page.m_SliceList.m_hWnd, sequence = page.m_SequenceList.m_hWnd;
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(slices); }, 10000));
        ASSERT_EQ(wx->NativeItemCount(slices), kCount);
        ASSERT_EQ(wx->NativeItemCount(sequence), kCount);
        // Every slice: a click on the first row, a click with Shift on the last.
        Clock::time_point start = Clock::now();
        ASSERT_TRUE(wx->NativeSelect(slices, 0));
        ASSERT_TRUE(wx->RunUntil([&] { return page.m_SliceList.GetSelectedCount() == 1; }, 10000));
        ASSERT_TRUE(wx->NativeExtendSelection(slices, kCount - 1));
        ASSERT_TRUE(wx->RunUntil([&] { return page.m_SliceList.GetSelectedCount() == UINT(kCount); }, 20000));
        selectMs = MsSince(start);

        start = Clock::now();
        ASSERT_TRUE(wx->NativeClick(page.GetDlgItem(CMSSetupSetupSlcDlg::IDC_DELETE)->m_hWnd));
        deleteMs = MsSince(start);
        EXPECT_TRUE(ms.m_Slices.empty());
        EXPECT_TRUE(ms.m_SliceStack.empty());
        EXPECT_EQ(wx->NativeItemCount(slices), 0);
        EXPECT_EQ(wx->NativeItemCount(sequence), 0);
        answerMs = TypeAndTime(page, CMSSetupSetupSlcDlg::IDC_REPEAT_X, "2");
        page.GetDlgItem(CMSSetupSetupSlcDlg::IDC_REPEAT_X)->GetWindowText(repeat);
        EXPECT_TRUE(wx->NativeClick(options->GetDlgItem(IDOK)->m_hWnd));
    });
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SAMPLE)->m_hWnd));
    ASSERT_TRUE(wx->steps.empty());
    EXPECT_TRUE(ms.m_Slices.empty());
    // The typed repetition is taken with OK: the dialog handled the typing.
    EXPECT_EQ(std::to_string(ms.m_nRepeatX), repeat);
    EXPECT_NE(wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd).find("(0 slices)"), std::string::npos);
    std::printf("100000 slices: all selected in %.0f ms, deleted in %.0f ms, the window answered %.0f ms after\n",
                selectMs, deleteMs, answerMs);
    EXPECT_LT(selectMs, 20000.0);
    EXPECT_LT(deleteMs, 20000.0);
    EXPECT_LT(answerMs, 3000.0);
    dlg.DestroyWindow();
}

}  // namespace
