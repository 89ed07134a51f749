// The windows of the program on the desktop backend at the screen sizes users have: the main window
// with both docked views, each view's options window, the microscope dialog with its probe display and
// aberration list, the structure modification dialog with its options, a file dialog and an error box
// naming a long file. Every window lies on the screen, no control of the main window lies under a view,
// and a window placed beside another covers no control of the others where any place on the screen
// would leave them free (else no more than the least any place covers). A screenshot of each is
// written to the build folder (screens_wx_<what>_<width>x<height>.png).
#include "ControlCover.h"
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "XServer.h"
#include "XStacking.h"

#include "../app/EndToEnd.h"
#include "../support/Rects.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/File.h"
#include "platform/ui/FileErrorBox.h"
#include "platform/ui/ScreenObstacles.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/dialogs/OrientCellDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::Inside;
using testsupport::Overlap;
using testsupport::Show;

struct ScreenSize {
    int width, height;
    friend void PrintTo(const ScreenSize& s, std::ostream* out) { *out << s.width << " x " << s.height; }
};

class ScreensOnDesktop : public DesktopTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    ScreensOnDesktop()
        : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg", "sample.dlg"},
                      CSize(GetParam().width, GetParam().height))
    {
    }

    KorvelStartup Startup() const
    {
        KorvelStartup s;
        s.executablePath = std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
        s.dataRoot = scratch.path().string();
        return s;
    }

    std::string Name(const std::string& what) const
    {
        return "screens_wx_" + what + "_" + std::to_string(GetParam().width) + "x" +
               std::to_string(GetParam().height) + ".png";
    }

    CRect Screen() const { return CRect(0, 0, GetParam().width, GetParam().height); }

    // The walk with the main window and both views shown, docked where they went first and after the
    // user dragged the main window to the work area's right edge (the views follow it into the room at
    // its left); `arrangement` is that part of the screenshots' names.
    void InBothDockings(const std::function<void(CKorvelDlg& dlg, const std::string& arrangement)>& walk)
    {
        for (const bool mainRight : {false, true}) {
            SCOPED_TRACE(mainRight ? "the main window at the right edge" : "as docked first");
            CKorvelDlg dlg(Startup());
            OpenMainWindowWithBothViews(*wx, dlg);
            if (mainRight && !HasFatalFailure())
                MoveMainWindowToTheRightEdge(dlg);
            if (HasFatalFailure())
                return;
            walk(dlg, mainRight ? "_main_right" : "");
        }
    }
    // The walk with the main window as a first start (a fresh data folder) opens it: alone, where its
    // first docking put it, neither view shown before there is something to show.
    void AtAFirstStart(const std::function<void(CKorvelDlg& dlg, const std::string& arrangement)>& walk)
    {
        SCOPED_TRACE("at a first start");
        CKorvelDlg dlg(Startup());
        OpenMainWindowAlone(dlg);
        if (!HasFatalFailure())
            walk(dlg, "_first_start");
    }
    void OpenMainWindowAlone(CKorvelDlg& dlg)
    {
        CreateMainWindow(dlg);
        ASSERT_FALSE(HasFatalFailure());
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd) && dlg.m_bFirstPaint == 0; }, 10000));
        wx->RunUntil([] { return false; }, 300);
        std::printf("screen %s: at a first start: main %s\n", Show(Screen()).c_str(), Show(Native(dlg.m_hWnd)).c_str());
        ExpectOnScreen(dlg.m_hWnd, "the main window");
        EXPECT_FALSE(wx->NativeShown(dlg.m_ResultView.m_hWnd)) << "the results view shows without a result";
        EXPECT_FALSE(wx->NativeShown(dlg.m_ObjectView.m_hWnd)) << "the object view shows unasked";
    }
    // A picture of those of the windows that show.
    void PhotographShown(const std::vector<HWND>& windows, const std::string& name)
    {
        std::vector<HWND> shown;
        for (HWND w : windows)
            if (w && wx->NativeShown(w))
                shown.push_back(w);
        Photograph(shown, name);
    }
    void MoveMainWindowToTheRightEdge(CKorvelDlg& dlg)
    {
        CRect main, work = wx->GetWorkArea();
        dlg.GetWindowRect(&main);
        dlg.MoveWindow(work.right - main.Width(), main.top, main.Width(), main.Height(), TRUE);
        ASSERT_TRUE(wx->RunUntil([&] { return Native(dlg.m_hWnd).right == work.right; }, 5000));
        wx->RunUntil([] { return false; }, 600);
        CRect object = Native(dlg.m_ObjectView.m_hWnd), result = Native(dlg.m_ResultView.m_hWnd);
        std::printf("screen %s: main window moved to %s, results %s, object %s\n", Show(Screen()).c_str(),
                    Show(Native(dlg.m_hWnd)).c_str(), Show(result).c_str(), Show(object).c_str());
        ASSERT_LE(std::max(object.right, result.right), Native(dlg.m_hWnd).left) << "the views did not follow";
    }

    CRect Native(HWND hwnd)
    {
        CRect r;
        EXPECT_TRUE(wx->NativeScreenRect(hwnd, r));
        return r;
    }

    void ExpectOnScreen(HWND hwnd, const char* what)
    {
        const CRect r = Native(hwnd), s = Screen();
        EXPECT_TRUE(r.left >= s.left && r.top >= s.top && r.right <= s.right && r.bottom <= s.bottom)
            << what << " " << Show(r) << " is not inside the screen " << Show(s);
    }

    // The controls of a window as the desktop shows them.
    std::vector<CRect> Controls(const CWnd& window)
    {
        std::vector<CRect> rects;
        for (HWND child : window.Data().children)
            if (wx->NativeShown(child))
                rects.push_back(Native(child));
        return rects;
    }

    // The controls of the windows as the desktop shows them, the main window's menu bar among them
    // when it is one of them, each by what windows over them (a modal dialog) leave of it.
    std::vector<CRect> ControlsOf(const std::vector<const CWnd*>& windows, const std::vector<CRect>& over = {})
    {
        std::vector<CRect> all;
        for (const CWnd* w : windows) {
            if (!w || !w->m_hWnd || !wx->NativeShown(w->m_hWnd))
                continue;
            std::vector<CRect> own;
            AddShownControls(*wx, *w, own);
            std::vector<std::string> labels;
            if (wx->NativeMenuBar(w->m_hWnd, labels)) {
                const CRect r = Native(w->m_hWnd);
                own.emplace_back(r.left, r.top, r.right, r.top + wx->GetMenuBarHeight(w->m_hWnd));
            }
            for (const CRect& c : own)
                for (const CRect& part : Uncovered(c, over, kThinnestShownPart))
                    all.push_back(part);
        }
        return all;
    }

    // A window placed beside another: whole on the screen, and over no more control pixels of the
    // other windows than the fewest a window of its size covers anywhere on the screen: none where
    // any place is free. With layers, the fewest of the first layer's pixels first (controls no
    // window may cover), then of the next (the other controls), then of a picture to keep in sight.
    void ExpectFewestCovered(HWND placed, const std::vector<std::vector<CRect>>& layers, const char* what)
    {
        ExpectOnScreen(placed, what);
        const CRect r = Native(placed);
        const ControlCover cover(Screen(), layers);
        const std::vector<int64_t> covered = cover.Covered(r), least = cover.Least(r.Size());
        auto show = [](const std::vector<int64_t>& v) {
            std::string text;
            for (const int64_t n : v)
                text += (text.empty() ? "" : " / ") + std::to_string(n);
            return text;
        };
        std::printf("screen %s: %s at %s covers %s pixels, the least anywhere %s\n", Show(Screen()).c_str(), what,
                    Show(r).c_str(), show(covered).c_str(), show(least).c_str());
        EXPECT_EQ(covered, least) << what << " at " << Show(r) << " covers " << show(covered)
                                  << " pixels where a place covering " << show(least) << " exists";
    }
    void ExpectFewestCovered(HWND placed, const std::vector<CRect>& controls, const char* what)
    {
        ExpectFewestCovered(placed, std::vector<std::vector<CRect>>{controls}, what);
    }

    // Runs the loop while a step of a walk waits for the desktop.
    void Settle(endtoend::Script* walk, const std::function<bool()>& done, int ms)
    {
        if (walk)
            walk->m_bHeld = true;
        wx->RunUntil(done, ms);
        if (walk)
            walk->m_bHeld = false;
    }

    testsupport::ScratchDir scratch;
};

TEST_P(ScreensOnDesktop, TheMainWindowAndBothViewsAreOnTheScreenAndNoControlIsCovered)
{
    CKorvelDlg dlg(Startup());
    OpenMainWindowWithBothViews(*wx, dlg);
    if (HasFatalFailure())
        return;
    const CRect main = Native(dlg.m_hWnd), result = Native(dlg.m_ResultView.m_hWnd),
                object = Native(dlg.m_ObjectView.m_hWnd);
    std::printf("screen %s: main %s, results %s, object %s\n", Show(Screen()).c_str(), Show(main).c_str(),
                Show(result).c_str(), Show(object).c_str());
    ExpectOnScreen(dlg.m_hWnd, "the main window");
    ExpectOnScreen(dlg.m_ResultView.m_hWnd, "the results view");
    ExpectOnScreen(dlg.m_ObjectView.m_hWnd, "the object view");
    EXPECT_FALSE(Overlap(result, object)) << "the views overlap";
    // Each control of the main window is whole inside it (none cut off at the bottom), and under no view.
    for (HWND child : dlg.Data().children)
        if (wx->NativeShown(child))
            ExpectOnScreenInside(child, dlg.m_hWnd);
    const std::vector<CRect> controls = Controls(dlg);
    EXPECT_GE(controls.size(), 20u);
    for (const CRect& c : controls)
        for (const CRect* view : {&result, &object})
            EXPECT_FALSE(Overlap(c, *view)) << "a control of the main window at " << Show(c) << " under a view "
                                            << Show(*view);
    // The placement counts each control where the desktop shows it (a drop-down list at the toolkit's
    // height, also where the window's layout is squeezed).
    const std::vector<CRect> counted = ScreenObstacles({}).controls;
    int lists = 0;
    for (HWND child : dlg.Data().children) {
        const WndKind kind = CWnd::FromHandle(child)->Data().kind;
        if (!wx->NativeShown(child) || kind == WndKind::GroupBox || kind == WndKind::Static)
            continue;
        lists += kind == WndKind::ComboBox ? 1 : 0;
        EXPECT_NE(std::find(counted.begin(), counted.end(), Native(child)), counted.end())
            << "a control shown at " << Show(Native(child)) << " counts elsewhere";
    }
    EXPECT_GE(lists, 4);
    // The menu bar is part of the main window: no view lies over any of it.
    EXPECT_FALSE(Overlap(main, result));
    EXPECT_FALSE(Overlap(main, object));
    // Each view's own controls lie inside it, and its picture keeps a useful size.
    for (CProbeViewDlg* view : {&dlg.m_ResultView, &dlg.m_ObjectView}) {
        for (HWND child : view->Data().children)
            if (wx->NativeShown(child))
                ExpectOnScreenInside(child, view->m_hWnd);
        EXPECT_GE(view->m_nPictureW, 256);
        EXPECT_GE(view->m_nPictureH, 256);
    }
    Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd}, Name("main"));
    // Each view's options window opens on the screen.
    for (CProbeViewDlg* view : {&dlg.m_ResultView, &dlg.m_ObjectView}) {
        CWnd& options = view->m_nContent == 0 ? static_cast<CWnd&>(view->m_StructureOptionsDlg)
                                              : static_cast<CWnd&>(view->m_OptionsDlg);
        ASSERT_TRUE(wx->NativeClick(view->m_OptionsButton.m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(options.m_hWnd); }, 5000));
        ExpectOnScreen(options.m_hWnd, "an options window");
        options.ShowWindow(SW_HIDE);
    }
    dlg.DestroyWindow();
}

// "Microscope Setup ..." pressed in the main window with both views shown, docked where they went
// first and after the user moved the main window to the screen's right edge (the views docked on its
// left), and at a first start with neither view shown: the probe display beside the dialog, on the
// screen, over neither the dialog nor a control of the views (their pictures only); the dialog itself
// whole on the screen.
TEST_P(ScreensOnDesktop, TheProbeDisplayCoversNeitherTheDialogNorAControlOfTheViews)
{
    const auto walk = [&](CKorvelDlg& dlg, const std::string& arrangement) {
        bool checked = false;
        GuiQueue::PostTask([&] {
            auto* micro = dynamic_cast<CMicroscopeParameterDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(micro, nullptr);
            const auto cancel = [&] { micro->EndDialog(IDCANCEL); };
            CProbeViewDlg& probe = micro->m_ProbeView;
            ASSERT_TRUE(wx->RunUntil([&] { return probe.m_hWnd && wx->NativeShown(probe.m_hWnd); }, 10000))
                << (cancel(), "");
            wx->RunUntil([] { return false; }, 600);
            const CRect dialog = Native(micro->m_hWnd), shown = Native(probe.m_hWnd);
            std::printf("screen %s: microscope dialog %s, probe display %s\n", Show(Screen()).c_str(),
                        Show(dialog).c_str(), Show(shown).c_str());
            ExpectOnScreen(micro->m_hWnd, "the microscope dialog");
            ExpectOnScreen(probe.m_hWnd, "the probe display");
            EXPECT_FALSE(Overlap(shown, dialog)) << "the probe display lies over the dialog";
            for (HWND child : micro->Data().children)
                if (wx->NativeShown(child))
                    ExpectOnScreenInside(child, micro->m_hWnd);
            // The views' buttons, zoom, info fields and scroll bars stay free; their pictures may be covered.
            for (CProbeViewDlg* view : {&dlg.m_ResultView, &dlg.m_ObjectView})
                for (HWND child : view->Data().children)
                    if (child != view->m_PictureBox.m_hWnd && wx->NativeShown(child)) {
                        EXPECT_FALSE(Overlap(shown, Native(child)))
                            << "the probe display covers a control of a view at " << Show(Native(child));
                    }
            // The preview's own controls lie inside it and its picture shows at least the smallest size:
            // the whole probe, zoomed out where the room is short, never a part of it behind scroll bars,
            // and its info fields; alone beside the dialog and with the aberration list shown.
            const auto expectWholeProbe = [&](const char* when) {
                SCOPED_TRACE(when);
                for (HWND child : probe.Data().children)
                    if (wx->NativeShown(child))
                        ExpectOnScreenInside(child, probe.m_hWnd);
                EXPECT_GE(probe.m_nPictureH, 64);
                EXPECT_FALSE(probe.m_bScrollH || probe.m_bScrollV) << "the probe display shows a part of its picture";
                EXPECT_FALSE(wx->NativeShown(probe.m_HScroll.m_hWnd) || wx->NativeShown(probe.m_VScroll.m_hWnd));
                EXPECT_EQ(CSize(int(probe.m_DataBitmap.m_nDisplayNX), int(probe.m_DataBitmap.m_nDisplayNY)),
                          CSize(probe.m_nPictureW, probe.m_nPictureH));
                const CRect inPicture = Native(probe.m_PictureBox.m_hWnd);
                EXPECT_GE(inPicture.Width(), probe.m_nPictureW);
                EXPECT_GE(inPicture.Height(), probe.m_nPictureH);
                for (const CEdit* info : {&probe.m_InfoSize, &probe.m_Info1, &probe.m_Info2}) {
                    EXPECT_TRUE(wx->NativeShown(info->m_hWnd)) << "an info field of the probe display is not shown";
                    EXPECT_FALSE(wx->NativeText(info->m_hWnd).empty());
                }
                std::printf("screen %s: %s: probe display %s, picture %d x %d of %d x %d\n", Show(Screen()).c_str(),
                            when, Show(Native(probe.m_hWnd)).c_str(), probe.m_nPictureW, probe.m_nPictureH,
                            probe.m_pPVParams->m_nViewNX, probe.m_pPVParams->m_nViewNY);
            };
            expectWholeProbe("beside the dialog");
            PhotographShown({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, micro->m_hWnd, probe.m_hWnd},
                            Name("microscope" + arrangement));
            // The aberration list, asked for: on the screen, over neither the dialog nor the probe display.
            ASSERT_TRUE(wx->NativeClick(micro->GetDlgItem(CMicroscopeParameterDlg::IDC_SHOW_LIST)->m_hWnd))
                << (cancel(), "");
            ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(micro->m_AberrationList.m_hWnd); }, 5000))
                << (cancel(), "");
            wx->RunUntil([] { return false; }, 300);
            ExpectOnScreen(micro->m_AberrationList.m_hWnd, "the aberration list");
            const CRect list = Native(micro->m_AberrationList.m_hWnd);
            EXPECT_FALSE(Overlap(list, dialog)) << "the aberration list lies over the dialog";
            EXPECT_FALSE(Overlap(list, Native(probe.m_hWnd))) << "the aberration list lies over the probe display";
            // Neither covers a control of the main window, the views, the dialog or the other one where a
            // place is free; what the dialog hides of the windows under it counts for nothing.
            const std::vector<CRect> under{dialog};
            std::vector<CRect> keep = ControlsOf({&dlg, &dlg.m_ResultView, &dlg.m_ObjectView}, under);
            const std::vector<CRect> own = ControlsOf({micro});
            keep.insert(keep.end(), own.begin(), own.end());
            std::vector<CRect> forProbe = keep, forList = keep;
            forProbe.push_back(list);
            const std::vector<CRect> probeControls = ControlsOf({&probe});
            forList.insert(forList.end(), probeControls.begin(), probeControls.end());
            ExpectFewestCovered(probe.m_hWnd, forProbe, "the probe display");
            expectWholeProbe("with the aberration list");
            ExpectFewestCovered(micro->m_AberrationList.m_hWnd, forList, "the aberration list");
            Photograph({dlg.m_hWnd, micro->m_hWnd, probe.m_hWnd, micro->m_AberrationList.m_hWnd},
                       Name("microscope_list" + arrangement));
            checked = true;
            cancel();
        });
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_MICROSCOPE)->m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return checked && CWnd::GetActiveWindow() == nullptr; }, 20000));
        dlg.DestroyWindow();
    };
    InBothDockings(walk);
    AtAFirstStart(walk);
}

// "Options" of the object view alone ("Structure View Options" for its structure), closed; then of
// the results view, then of the object view with the first still open: each covers no control of
// the main window, the views or the other options window where a place is free; with the views where
// they docked first and after the main window went to the screen's right edge.
TEST_P(ScreensOnDesktop, EachViewsOptionsWindowLeavesTheControlsOnTheScreenFree)
{
    InBothDockings([&](CKorvelDlg& dlg, const std::string& arrangement) {
        auto open = [&](CProbeViewDlg& view) -> CWnd& {
            CWnd& options = view.m_nContent == 0 ? static_cast<CWnd&>(view.m_StructureOptionsDlg)
                                                 : static_cast<CWnd&>(view.m_OptionsDlg);
            EXPECT_TRUE(wx->NativeClick(view.m_OptionsButton.m_hWnd));
            EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShown(options.m_hWnd); }, 5000));
            // Its refresh timer redraws the large picture over and over; where the window goes is all we
            // look at.
            view.StopRefreshTimer();
            wx->RunUntil([] { return false; }, 300);
            return options;
        };
        const std::vector<CRect> views = ControlsOf({&dlg, &dlg.m_ResultView, &dlg.m_ObjectView});
        CWnd& alone = open(dlg.m_ObjectView);
        const std::string aloneName = alone.GetWindowText();
        ExpectFewestCovered(alone.m_hWnd, views, aloneName.c_str());
        Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, alone.m_hWnd},
                   Name("options_object" + arrangement));
        alone.ShowWindow(SW_HIDE);
        ASSERT_TRUE(wx->RunUntil([&] { return !wx->NativeShown(alone.m_hWnd); }, 5000));
        CWnd& results = open(dlg.m_ResultView);
        ExpectFewestCovered(results.m_hWnd, views, "the results view's options");
        for (HWND child : results.Data().children)
            if (wx->NativeShown(child))
                ExpectOnScreenInside(child, results.m_hWnd);
        Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, results.m_hWnd},
                   Name("options_results" + arrangement));
        CWnd& object = open(dlg.m_ObjectView);
        // What the first one leaves of the controls under it, and its own.
        std::vector<CRect> keep = ControlsOf({&dlg, &dlg.m_ResultView, &dlg.m_ObjectView}, {Native(results.m_hWnd)});
        const std::vector<CRect> first = ControlsOf({&results});
        keep.insert(keep.end(), first.begin(), first.end());
        ExpectFewestCovered(object.m_hWnd, keep, "the object view's options");
        Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, results.m_hWnd, object.m_hWnd},
                   Name("options_both" + arrangement));
        results.ShowWindow(SW_HIDE);
        object.ShowWindow(SW_HIDE);
        dlg.DestroyWindow();
    });
}

// "Start Calculation ..." with both views shown, with the results view alone (the object view
// switched off), and as the first run after a first start, with which the results view appears (a
// small scan, as the README's first calculation): the progress box covers the fewest controls and then as little as the screen allows
// of the results picture, which the run redraws as it goes. While the run waits ("Pause"), "Options"
// of each shown view, in either order, opens a window over none of the progress box's controls
// ("Resume", "Cancel", the progress text) and over the fewest of the other windows' controls.
TEST_P(ScreensOnDesktop, DuringARunTheProgressBoxAndTheOptionsLeaveWhatTheUserNeedsInSight)
{
    struct Arrangement {
        const char* name;  // of its screenshots
        bool objectView, objectFirst;
        int scan;  // points a side: the size of the results picture
        bool firstStart = false;
    };
    const Arrangement arrangements[] = {
        {"run", true, false, 256},
        {"run_object_first", true, true, 256},
        {"run_alone", false, false, 512},
        {"run_first_start", false, false, 8, true},
    };
    for (const Arrangement& a : arrangements) {
        SCOPED_TRACE(a.name);
        const bool objectView = a.objectView;
        CKorvelDlg dlg(Startup());
        if (a.firstStart)
            OpenMainWindowAlone(dlg);
        else
            OpenMainWindowWithBothViews(*wx, dlg);
        if (HasFatalFailure())
            return;
        if (!objectView && !a.firstStart) {
            ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->m_hWnd));
            ASSERT_TRUE(wx->RunUntil([&] { return !wx->NativeShown(dlg.m_ObjectView.m_hWnd); }, 5000));
        }
        UseVacuumScan(dlg);
        ASSERT_FALSE(HasFatalFailure());
        // Pictures of the sizes users see, and a run that lasts until it is paused.
        dlg.m_Params.m_MSParams.m_nScanColumns = dlg.m_Params.m_MSParams.m_nScanRows = a.scan;
        // A few points take long enough when each is repeated.
        dlg.m_Params.m_MSParams.m_nRepeatsPerPixel = std::max(1, 256 * 256 / (a.scan * a.scan));
        dlg.m_Params.m_bWarnSampling = 0;
        dlg.SyncControls(0);
        const std::string arrangement = a.name;
        std::vector<CProbeViewDlg*> views{&dlg.m_ResultView};
        if (objectView)
            views.insert(a.objectFirst ? views.begin() : views.end(), &dlg.m_ObjectView);
        bool checked = false;
        GuiQueue::PostTask([&] {
            auto* run = dynamic_cast<CMultisliceDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(run, nullptr);
            const auto cancel = [run] {
                run->m_bAskCancel = 0;
                run->PostMessage(WM_COMMAND, IDCANCEL);
            };
            ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(run->m_hWnd); }, 10000)) << (cancel(), "");
            ASSERT_TRUE(wx->NativeClick(run->GetDlgItem(CMultisliceDlg::IDC_PAUSE)->m_hWnd)) << (cancel(), "");
            wx->RunUntil([] { return false; }, 600);
            const CRect picture = Native(dlg.m_ResultView.m_PictureBox.m_hWnd), box = Native(run->m_hWnd);
            std::printf("screen %s: %s: progress box %s, results picture %s\n", Show(Screen()).c_str(),
                        arrangement.c_str(), Show(box).c_str(), Show(picture).c_str());
            ExpectFewestCovered(run->m_hWnd, {ControlsOf({&dlg, &dlg.m_ResultView, &dlg.m_ObjectView}), {picture}},
                                "the progress box");
            // It belongs to the main window: where the screen holds it whole beside the main window, it
            // covers nothing of it.
            const CRect main = Native(dlg.m_hWnd);
            if (Screen().right - main.right >= box.Width()) {
                EXPECT_FALSE(Overlap(box, main)) << "the progress box " << Show(box) << " lies over the main window "
                                                 << Show(main) << " with room beside it";
            }
            PhotographShown({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, run->m_hWnd}, Name(arrangement));

            const std::vector<CRect> progress = ControlsOf({run});
            EXPECT_GE(progress.size(), 5u);
            std::vector<HWND> shown{dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, run->m_hWnd};
            std::vector<CWnd*> opened;
            std::vector<CRect> over{box};  // windows over the controls of the main window and the views
            for (CProbeViewDlg* view : views) {
                CWnd& options = view->m_nContent == 0 ? static_cast<CWnd&>(view->m_StructureOptionsDlg)
                                                      : static_cast<CWnd&>(view->m_OptionsDlg);
                EXPECT_TRUE(wx->NativeClick(view->m_OptionsButton.m_hWnd));
                EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShown(options.m_hWnd); }, 5000));
                wx->RunUntil([] { return false; }, 300);
                const std::string what = options.GetWindowText();
                const CRect at = Native(options.m_hWnd);
                // Over none of them where a place of its size leaves them all free (with the box beside the
                // main window on a 1024 x 768 screen, an options window reaches its progress bar anywhere:
                // then over the fewest, below).
                if (ControlCover(Screen(), progress).Least(at.Size())[0] == 0) {
                    for (const CRect& control : progress)
                        EXPECT_FALSE(Overlap(at, control)) << "\"" << what << "\" at " << Show(at)
                                                           << " covers the progress box's control at " << Show(control);
                }
                // And no window the user brought up lies over them: what the screen shows there is the
                // progress box.
                const std::vector<XStacking::Window> screen = XStacking::Screen();
                const unsigned long runTop = XStacking::TopLevelOf(wx->NativeXWindow(run->m_hWnd));
                ASSERT_NE(runTop, 0u) << (cancel(), "");
                // The options windows lie above the progress box, each over the one opened before it.
                int place = XStacking::Place(screen, runTop);
                for (const CWnd* each : opened) {
                    const int at = XStacking::Place(screen, XStacking::TopLevelOf(wx->NativeXWindow(each->m_hWnd)));
                    EXPECT_GT(at, place) << "\"" << each->GetWindowText() << "\" lies under the window shown before it";
                    place = at;
                }
                EXPECT_GT(XStacking::Place(screen, XStacking::TopLevelOf(wx->NativeXWindow(options.m_hWnd))), place)
                    << "\"" << what << "\" lies under a window shown before it";
                for (const CRect& control : progress) {
                    const CPoint centre((control.left + control.right) / 2, (control.top + control.bottom) / 2);
                    EXPECT_EQ(XStacking::OnTopAt(screen, centre), runTop)
                        << "after \"" << what << "\" opened, the progress box's control at " << Show(control)
                        << " lies under another window";
                }
                // The controls of the windows under it as the windows over them leave them: the progress
                // box, an options window opened before; that one's own controls.
                std::vector<CRect> others = ControlsOf({&dlg, &dlg.m_ResultView, &dlg.m_ObjectView}, over);
                for (const CWnd* before : opened) {
                    const std::vector<CRect> own = ControlsOf({before});
                    others.insert(others.end(), own.begin(), own.end());
                }
                ExpectFewestCovered(options.m_hWnd, {progress, others}, what.c_str());
                over.push_back(at);
                shown.push_back(options.m_hWnd);
                opened.push_back(&options);
            }
            PhotographShown(shown, Name(arrangement + "_options"));
            for (CWnd* options : opened)
                options->ShowWindow(SW_HIDE);
            checked = true;
            cancel();
        });
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return checked && CWnd::GetActiveWindow() == nullptr; }, 60000));
        dlg.DestroyWindow();
    }
}

// The structure modification dialog, opened as a user does ("Sample Setup ...", "View && Modify" on a
// loaded structure) over the main window and both views: whole on the screen with every control whole
// inside it and every label whole; its "Options" window covers no control of the dialog (its "Accept"
// above all), of the sample dialog, the main window or the views where a place is free.
TEST_P(ScreensOnDesktop, TheStructureDialogFitsAndItsOptionsLeaveItsControlsFree)
{
    ASSERT_TRUE(session->AddDialogTemplates(endtoend::Script::kTemplate));
    endtoend::Script walk;
    bool looked = false;
    walk.In<CKorvelDlg>("the main window with both views, a structure loaded: Sample Setup ...", [&](CKorvelDlg& main) {
        main.KillTimer(CKorvelDlg::kSplashTimer);
        walk.m_bHeld = true;
        ShowBothViews(*wx, main);
        walk.m_bHeld = false;
        ASSERT_EQ(main.m_MultiSlice.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
        endtoend::Click(main, CKorvelDlg::IDC_BUTTON_SAMPLE);
    });
    walk.In<CMultisliceOptionsDlg>("View && Modify", [&](CMultisliceOptionsDlg& sample) {
        endtoend::Select(sample, CMultisliceOptionsDlg::IDC_TAB, 0);
        endtoend::Click(sample.m_CreatePage, CMSSetupCreateSlcDlg::IDC_MODIFY);
    });
    walk.In<COrientCellDlg>("the dialog and its options", [&](COrientCellDlg& orient) {
        auto* main = endtoend::Main();
        auto* sample = dynamic_cast<CWnd*>(CWnd::FromHandle(UiSession::Current().m_modalStack[1]));
        ASSERT_TRUE(main && sample);
        Settle(&walk, [&] { return wx->NativeShown(orient.m_hWnd); }, 10000);
        Settle(&walk, [] { return false; }, 400);
        ExpectOnScreen(orient.m_hWnd, "the structure modification dialog");
        for (HWND child : orient.Data().children) {
            if (!wx->NativeShown(child))
                continue;
            ExpectOnScreenInside(child, orient.m_hWnd);
            const WndData& d = CWnd::FromHandle(child)->Data();
            if ((d.kind != WndKind::Static && d.kind != WndKind::Button && d.kind != WndKind::CheckBox) || d.text.empty())
                continue;
            CRect shown;
            CSize needed;
            // A check box's label comes after its box.
            const int around = d.kind == WndKind::CheckBox ? 16 : 0;
            if (wx->NativeScreenRect(child, shown) && wx->NativeTextExtent(child, needed)) {
                EXPECT_GE(shown.Width(), needed.cx + around) << "\"" << d.text << "\" is cut";
            }
        }
        EXPECT_EQ(wx->NativeText(orient.GetDlgItem(IDCANCEL)->m_hWnd), "Cancel");
        EXPECT_TRUE(wx->NativeClick(orient.GetDlgItem(COrientCellDlg::IDC_OPTIONS)->m_hWnd));
        Settle(&walk, [&] { return wx->NativeShown(orient.m_OptionsDlg.m_hWnd); }, 5000);
        Settle(&walk, [] { return false; }, 400);
        const CRect dialog = Native(orient.m_hWnd), behind = Native(sample->m_hWnd);
        std::vector<CRect> keep = ControlsOf({main, &main->m_ResultView, &main->m_ObjectView}, {dialog, behind});
        const std::vector<CRect> sampleControls = ControlsOf({sample}, {dialog});
        const std::vector<CRect> own = ControlsOf({&orient});
        keep.insert(keep.end(), sampleControls.begin(), sampleControls.end());
        keep.insert(keep.end(), own.begin(), own.end());
        ExpectFewestCovered(orient.m_OptionsDlg.m_hWnd, keep, "the structure view options");
        EXPECT_FALSE(Overlap(Native(orient.m_OptionsDlg.m_hWnd), Native(orient.GetDlgItem(IDOK)->m_hWnd)))
            << "the options window covers \"Accept\"";
        walk.m_bHeld = true;
        Photograph({main->m_ObjectView.m_hWnd, main->m_hWnd, main->m_ResultView.m_hWnd, orient.m_hWnd,
                    orient.m_OptionsDlg.m_hWnd},
                   Name("structure"));
        walk.m_bHeld = false;
        looked = true;
        EXPECT_TRUE(UserInput::Click(orient.m_OptionsDlg.GetDlgItem(IDOK)->m_hWnd));
        endtoend::Click(orient, IDCANCEL);
    });
    walk.In<CMultisliceOptionsDlg>("OK", [&](CMultisliceOptionsDlg& sample) { endtoend::Click(sample, IDOK); });
    endtoend::Exit(walk);
    endtoend::RunProgram(walk, Startup());
    EXPECT_TRUE(looked);
}

// The toolkit's own prompts: a file dialog ("File", "Save Parameters ...") and the error box of a file
// whose name has 250 characters fit the work area whole.
TEST_P(ScreensOnDesktop, FileDialogsAndErrorBoxesFitTheScreen)
{
    CKorvelDlg dlg(Startup());
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    ShowOnDesktop(*wx, dlg, 300);
    // Looks at the prompt once it has shown for a while (the toolkit paints it meanwhile), then ends it.
    ASSERT_TRUE(session->AddDialogTemplates(endtoend::Script::kTemplate));
    endtoend::Script walk;
    ASSERT_TRUE(walk.Start());
    auto lookAt = [&](const std::string& what, std::function<void(const CRect&)> check) {
        walk.When(what, PromptShownFor(*wx, 600), [=, this] {
            CRect r;
            ASSERT_TRUE(wx->NativePromptRect(r));
            check(r);
            const std::string path = std::string(KESTRAN_BINARY_DIR) + "/" + Name(what);
            std::filesystem::remove(path);
            if (ImportScreenArea(r, path) == 0)
                std::printf("screenshot: %s\n", path.c_str());
            EXPECT_TRUE(wx->NativeEndPrompt());
        });
    };
    bool fileSeen = false;
    lookAt("file_dialog", [&](const CRect& r) {
        fileSeen = true;
        std::printf("screen %s: file dialog %s\n", Show(Screen()).c_str(), Show(r).c_str());
        EXPECT_TRUE(Inside(r, Screen())) << "the file dialog " << Show(r) << " is not inside the screen";
    });
    EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_SAVE_PARAMETERS));
    EXPECT_TRUE(fileSeen);

    std::string name = scratch.path().string() + "/";
    while (name.size() < 246)
        name += "a_long_series_of_results_";
    name = name.substr(0, 246) + ".png";
    ASSERT_EQ(name.size(), 250u);
    bool boxSeen = false;
    lookAt("error_box", [&](const CRect& r) {
        boxSeen = true;
        std::printf("screen %s: error box %s\n", Show(Screen()).c_str(), Show(r).c_str());
        EXPECT_TRUE(Inside(r, Screen())) << "the error box " << Show(r) << " is not inside the screen";
        // The name is all there, only broken into lines.
        std::string text = wx->NativePromptText();
        std::erase(text, '\n');
        EXPECT_NE(text.find(name), std::string::npos) << text;
    });
    {
        CFileErrorBox box(nullptr);
        ReportFileError(CFileException(CFileException::fileNotFound, ENOENT, name));
    }
    EXPECT_TRUE(boxSeen);
    walk.DestroyWindow();
    dlg.DestroyWindow();
}

std::string ScreenName(const ::testing::TestParamInfo<ScreenSize>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

// From the smallest screen the program is made for up; 1280 x 1024 is the virtual screen of scripts/run.
INSTANTIATE_TEST_SUITE_P(Screens, ScreensOnDesktop,
                         ::testing::Values(ScreenSize{1024, 768}, ScreenSize{1280, 1024}, ScreenSize{1366, 768},
                                           ScreenSize{1920, 1200}),
                         ScreenName);

}  // namespace
