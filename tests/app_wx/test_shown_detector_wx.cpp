// Which detector of a scan the main window shows, on the desktop backend at 1024 x 768: two detectors, HAADF
// (70-200 mrad) and ADF (10-45 mrad), ADF chosen in "Detector:", "File", "Exit", a new main window over the
// same data folder and a 32 x 32 scan through vacuum. "Detector:" as the toolkit shows it, the image in the
// results view, its info field and the file "Save Results" writes for the selected detector name the same
// detector during and after the run (the image against the detector's plane of ScanDump.dat); so too after
// choosing the other detector, after a detector list load and after a parameter load. Also what the results
// group names during a run: "Sample Thickness:" the plane shown of the run's result, "Detector:" none for a
// probe intensity or without a result. Pictures of the windows go to build/test/app_wx_shown_detector_*.png
// and app_wx_results_group_*.png.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "SteppingWxBackend.h"

#include "../app/DetectorScan.h"
#include "../support/TestFiles.h"
#include "app/dialogs/SaveResultsDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;
using namespace detectorscan;

namespace {

// The stepping user of the desktop tests, with the files chosen in order and a Yes to the question before a
// parameter file replaces the set-up.
class DetectorWalkBackend : public RunWatching<SteppingWxBackend> {
public:
    std::deque<std::string> files;

    int MessageBox(HWND hwnd, const std::string& text, const std::string& caption, UINT type) override
    {
        RunWatching::MessageBox(hwnd, text, caption, type);
        return text.find("Current parameter setup will be lost.") != std::string::npos ? IDYES : IDOK;
    }
    bool FileDialog(FileDialogRequest& request) override
    {
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << request.title;
            return false;
        }
        request.paths = {files.front()};
        files.pop_front();
        return true;
    }
};

class ShownDetectorOnDesktop : public DesktopTestOf<DetectorWalkBackend> {
public:
    ShownDetectorOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    HWND Item(const CWnd& parent, int id) { return parent.GetDlgItem(id)->m_hWnd; }

    // What the main window shows of its scan, "Detector:" and the info field as the toolkit shows them.
    Shown Look(CKorvelDlg& dlg)
    {
        Shown s;
        const HWND box = Item(dlg, CKorvelDlg::IDC_DETECTOR);
        s.box = wx->NativeItemText(box, wx->NativeCurSel(box), 0);
        s.image = ShownImage(dlg);
        s.info = wx->NativeText(Item(dlg.m_ResultView, CProbeViewDlg::IDC_INFO_1));
        return s;
    }

    CKorvelDlg& Open(std::unique_ptr<CKorvelDlg>& dlg)
    {
        dlg = std::make_unique<CKorvelDlg>(DesktopStartup(scratch.path()));
        EXPECT_TRUE(dlg->Create(CKorvelDlg::IDD));
        dlg->KillTimer(CKorvelDlg::kSplashTimer);
        ShowOnDesktop(*wx, *dlg, 0);
        return *dlg;
    }
    std::string Saved() const { return scratch.file("saved"); }

    // "Start Calculation ..." with the mouse, and the run to its end. `running` looks at the windows while the
    // run goes on; for a picture the run is paused as its window shows, looked at, photographed and resumed.
    void StartWithMouse(CKorvelDlg& dlg, const std::function<void()>& running, const std::string& picture = {})
    {
        wx->onRun = [&](CMultisliceDlg& run) {
            if (picture.empty())
                running();
            else
                run.SendMessage(WM_COMMAND, MAKEWPARAM(CMultisliceDlg::IDC_PAUSE, BN_CLICKED));
        };
        if (!picture.empty())
            wx->steps.push_back([&] {
                auto* run = dynamic_cast<CMultisliceDlg*>(CWnd::GetActiveWindow());
                ASSERT_NE(run, nullptr);
                ASSERT_TRUE(wx->RunUntil([&] { return run->m_nState.load() == RunPaused; }, 60000));
                running();
                Photograph({dlg.m_hWnd, dlg.m_ResultView.m_hWnd, run->m_hWnd}, picture);
                EXPECT_TRUE(wx->NativeClick(Item(*run, CMultisliceDlg::IDC_PAUSE)));
            });
        dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
        ASSERT_TRUE(wx->NativeClick(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE)));
        const auto& h = dlg.m_StatusHistory;
        ASSERT_TRUE(wx->RunUntil([&] { return !h.empty() && h.back().rfind("- calculation finished (", 0) == 0; }, 120000))
            << (h.empty() ? "" : h.back());
        wx->onRun = nullptr;
        wx->RunUntil([] { return false; }, 100);
        EXPECT_TRUE(wx->steps.empty()) << "the run ended before its picture";
        wx->steps.clear();
    }

    // A scan that shows detector `index` by its name while it runs and after it.
    void ScanShowing(CKorvelDlg& dlg, int index, const std::string& picture = {})
    {
        Shown during;
        bool seen = false;
        StartWithMouse(
            dlg,
            [&] {
                during = Look(dlg);
                seen = true;
            },
            picture);
        ASSERT_FALSE(HasFatalFailure());
        ExpectScanShowing(dlg, seen, during, Look(dlg), index);
    }

    // "Save Results to File ...": the selected detector alone, as raw data under `title`; the dialog's
    // detector is that of the shown image and so is the one file written.
    void ExpectSaved(CKorvelDlg& dlg, const std::string& title, int index)
    {
        std::string named;
        SaveResultsWithMouse(*wx, dlg, [&](CSaveResultsDlg& save) {
            wx->RunUntil([] { return false; }, 50);
            named = wx->NativeText(Item(save, CSaveResultsDlg::IDC_DETECTOR));
            if (save.IsDlgButtonChecked(CSaveResultsDlg::IDC_ALL_DETECTORS)) {
                EXPECT_TRUE(wx->NativeClick(Item(save, CSaveResultsDlg::IDC_ALL_DETECTORS)));
            }
            EXPECT_TRUE(wx->NativeTypeOver(Item(save, CSaveResultsDlg::IDC_TITLE), title));
            if (title == "restarted")
                Photograph({dlg.m_hWnd, dlg.m_ResultView.m_hWnd, save.m_hWnd}, "app_wx_shown_detector_save.png");
        });
        ASSERT_FALSE(HasFatalFailure());
        ExpectSavedFile(dlg, Saved(), title, index, named);
    }

    // "Detector:" set by the user with the toolkit's list.
    void Choose(CKorvelDlg& dlg, int index)
    {
        ASSERT_TRUE(wx->NativeSelect(Item(dlg, CKorvelDlg::IDC_DETECTOR), index));
        wx->RunUntil([] { return false; }, 50);
    }

    // "Microscope Setup ...", "Detector Setup ...", "Load" the file, OK, OK.
    void LoadDetectorList(CKorvelDlg& dlg, const std::string& file)
    {
        wx->files.push_back(file);
        wx->steps.push_back([&] {
            auto* microscope = dynamic_cast<CMicroscopeParameterDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(microscope, nullptr);
            EXPECT_TRUE(wx->NativeClick(Item(*microscope, CMicroscopeParameterDlg::IDC_DETECTOR_SETUP)));
            EXPECT_TRUE(wx->NativeClick(Item(*microscope, IDOK)));
        });
        wx->steps.push_back([&] {
            auto* detectors = dynamic_cast<CDetectorSetupDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(detectors, nullptr);
            EXPECT_TRUE(wx->NativeClick(Item(*detectors, CDetectorSetupDlg::IDC_LOAD)));
            EXPECT_TRUE(wx->NativeClick(Item(*detectors, IDOK)));
        });
        ASSERT_TRUE(wx->NativeClick(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
        wx->RunUntil([] { return false; }, 50);
        ASSERT_TRUE(wx->steps.empty());
        ASSERT_TRUE(wx->files.empty());
    }
    // "File", "Save Parameters ..." / "Load Parameters ..." with the file chosen (and Yes to the question).
    void SaveParameters(CKorvelDlg& dlg, const std::string& file)
    {
        ParameterCommand(dlg, CKorvelDlg::ID_FILE_SAVE_PARAMETERS, file);
    }
    void LoadParameters(CKorvelDlg& dlg, const std::string& file)
    {
        ParameterCommand(dlg, CKorvelDlg::ID_FILE_LOAD_PARAMETERS, file);
    }
    void ParameterCommand(CKorvelDlg& dlg, UINT command, const std::string& file)
    {
        wx->files.push_back(file);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, command));
        wx->RunUntil([] { return false; }, 100);
        EXPECT_TRUE(wx->files.empty());
    }

protected:
    testsupport::ScratchDir scratch;
};

TEST_F(ShownDetectorOnDesktop, AfterARestartAChoiceAListLoadAndAParameterLoadTheDetectorNamedIsTheOneShown)
{
    {
        // First start: the scan with HAADF and ADF; ADF chosen; "File", "Exit".
        std::unique_ptr<CKorvelDlg> owner;
        CKorvelDlg& dlg = Open(owner);
        UseDetectorScan(dlg, {kHAADF, kADF}, Saved());
        ASSERT_FALSE(HasFatalFailure());
        ScanAndChooseADF(*this, dlg);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
        wx->RunUntil([] { return false; }, 100);
        if (dlg.m_hWnd)
            dlg.DestroyWindow();
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fs::exists(scratch.path() / "Kestran" / "Setup.prm"));

    // Second start: the slices again (no settings file holds them), the scan.
    std::unique_ptr<CKorvelDlg> owner;
    CKorvelDlg& dlg = Open(owner);
    ASSERT_EQ(dlg.m_Params.m_STEM.m_Detectors.size(), 2u);
    AddVacuumSlices(dlg);
    ASSERT_FALSE(HasFatalFailure());
    ScanShowing(dlg, 1, "app_wx_shown_detector_running.png");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Mean(DumpImage(dlg, 0)), 0.0);
    EXPECT_GT(Mean(DumpImage(dlg, 1)), 0.1);
    Photograph({dlg.m_hWnd, dlg.m_ResultView.m_hWnd}, "app_wx_shown_detector_after_restart.png");
    ExpectSaved(dlg, "restarted", 1);

    // The other detector chosen, a detector list load, a parameter load.
    ChooseLoadListsAndParameters(*this, dlg, scratch.path().string());
    Photograph({dlg.m_hWnd, dlg.m_ResultView.m_hWnd}, "app_wx_shown_detector_after_load.png");
    dlg.DestroyWindow();
}

// What the results group names on the desktop, as the toolkit shows it: without a result "Detector:" is empty;
// while a scan through five 0.2 nm slices read out every second slice runs (paused for its picture),
// "Sample Thickness:" names the plane the view shows of that run's result, the last, "1.00nm, #4", and
// "Detector:" the scan's ADF; while a probe propagation through three slices runs, the probe intensity is
// shown: "0.60nm, #2", and "Detector:" empty, as in the save dialog afterwards. Its CBED pattern names ADF,
// whose outline it draws.
TEST_F(ShownDetectorOnDesktop, DuringARunTheResultsGroupNamesThePlaneAndTheDetectorShown)
{
    std::unique_ptr<CKorvelDlg> owner;
    CKorvelDlg& dlg = Open(owner);
    const HWND box = Item(dlg, CKorvelDlg::IDC_DETECTOR), types = Item(dlg, CKorvelDlg::IDC_RESULT_TYPE);
    const HWND plane = Item(dlg, CKorvelDlg::IDC_RESULT_THICKNESS_TEXT);
    struct Group {
        std::string type, plane, detector;
        int detectors = -1;  // listed in "Detector:"
    };
    const auto look = [&] {
        Group g;
        g.type = wx->NativeCurSel(types) >= 0 ? wx->NativeItemText(types, wx->NativeCurSel(types), 0) : "";
        g.plane = wx->NativeText(plane);
        g.detector = wx->NativeCurSel(box) >= 0 ? wx->NativeItemText(box, wx->NativeCurSel(box), 0) : "";
        g.detectors = wx->NativeItemCount(box);
        return g;
    };
    Group g = look();
    EXPECT_EQ(g.detectors, 0);
    EXPECT_EQ(g.detector, "");
    EXPECT_EQ(g.plane, "");
    Photograph(dlg.m_hWnd, "app_wx_results_group_no_result.png");

    UseDetectorScan(dlg, {kADF}, Saved());
    ASSERT_FALSE(HasFatalFailure());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nScanColumns = ms.m_nScanRows = 8;
    struct Run {
        int type, slices, period;
        const char* picture;
        const char* shown;  // the result type shown
        const char* plane;
        const char* detector;
        int detectors;
    } runs[] = {
        {CalcScanImage, 5, 2, "app_wx_results_group_scan_running.png", "Scan image", "1.00nm, #4", "ADF", 1},
        {CalcProbePropagation, 3, 0, "app_wx_results_group_probe_running.png", "Probe intensity (r)", "0.60nm, #2", "",
         0},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.shown);
        ms.m_nCalcType = r.type;
        StackVacuumSlices(dlg, r.slices, r.period);
        Group during;
        StartWithMouse(dlg, [&] { during = look(); }, r.picture);
        ASSERT_FALSE(HasFatalFailure());
        for (const Group& seen : {during, look()}) {
            EXPECT_EQ(seen.type, r.shown);
            EXPECT_EQ(seen.plane, r.plane);
            EXPECT_EQ(seen.detector, r.detector);
            EXPECT_EQ(seen.detectors, r.detectors);
        }
    }

    // The probe intensity saved: no detector named.
    std::string named = "(not opened)";
    wx->steps.push_back([&] {
        auto* save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(UiSession::Current().m_modalStack.back()));
        ASSERT_NE(save, nullptr);
        wx->RunUntil([] { return false; }, 50);
        named = wx->NativeText(Item(*save, CSaveResultsDlg::IDC_DETECTOR));
        Photograph({dlg.m_hWnd, save->m_hWnd}, "app_wx_results_group_probe_save.png");
        EXPECT_TRUE(wx->NativeClick(Item(*save, IDOK)));
    });
    ASSERT_TRUE(wx->NativeClick(Item(dlg, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)));
    ASSERT_TRUE(wx->steps.empty());
    EXPECT_EQ(named, "");
    // Its CBED pattern, with ADF drawn over it.
    ASSERT_TRUE(wx->NativeSelect(types, 2));
    wx->RunUntil([] { return false; }, 100);
    g = look();
    EXPECT_EQ(g.type, "CBED pattern (k)");
    EXPECT_EQ(g.detector, "ADF");
    EXPECT_EQ(dlg.m_ResultView.m_PictureBox.m_bDetector, 1);
    dlg.DestroyWindow();
}

}  // namespace
