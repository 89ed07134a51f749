// The main window with both docked views, and the microscope dialog with its probe display, on the
// desktop backend at the screen sizes users have: every window on the screen, no control of the main
// window under a view, and the probe display over neither the dialog nor a control of the views. A
// screenshot of each is written to the build folder (screens_wx_<what>_<width>x<height>.png).
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "XServer.h"

#include "../support/Rects.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::Overlap;
using testsupport::Show;

struct ScreenSize {
    int width, height;
    friend void PrintTo(const ScreenSize& s, std::ostream* out) { *out << s.width << " x " << s.height; }
};

class ScreensOnDesktop : public DesktopTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    ScreensOnDesktop()
        : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(GetParam().width, GetParam().height))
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

// "Microscope Setup ..." pressed in the main window with both views shown: the probe display beside
// the dialog, on the screen, over neither the dialog nor a control of the views (their pictures only);
// the dialog itself whole on the screen.
TEST_P(ScreensOnDesktop, TheProbeDisplayCoversNeitherTheDialogNorAControlOfTheViews)
{
    CKorvelDlg dlg(Startup());
    OpenMainWindowWithBothViews(*wx, dlg);
    if (HasFatalFailure())
        return;
    bool checked = false;
    GuiQueue::PostTask([&] {
        auto* micro = dynamic_cast<CMicroscopeParameterDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(micro, nullptr);
        const auto cancel = [&] { micro->EndDialog(IDCANCEL); };
        CProbeViewDlg& probe = micro->m_ProbeView;
        ASSERT_TRUE(wx->RunUntil([&] { return probe.m_hWnd && wx->NativeShown(probe.m_hWnd); }, 10000)) << (cancel(), "");
        wx->RunUntil([] { return false; }, 600);
        const CRect dialog = Native(micro->m_hWnd), shown = Native(probe.m_hWnd);
        std::printf("screen %s: microscope dialog %s, probe display %s\n", Show(Screen()).c_str(), Show(dialog).c_str(),
                    Show(shown).c_str());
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
        // The preview's own controls lie inside it and its picture shows at least the smallest size.
        for (HWND child : probe.Data().children)
            if (wx->NativeShown(child))
                ExpectOnScreenInside(child, probe.m_hWnd);
        EXPECT_GE(probe.m_nPictureH, 64);
        Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd, micro->m_hWnd, probe.m_hWnd},
                   Name("microscope"));
        // The aberration list, asked for: on the screen, over neither the dialog nor the probe display.
        ASSERT_TRUE(wx->NativeClick(micro->GetDlgItem(CMicroscopeParameterDlg::IDC_SHOW_LIST)->m_hWnd)) << (cancel(), "");
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(micro->m_AberrationList.m_hWnd); }, 5000))
            << (cancel(), "");
        wx->RunUntil([] { return false; }, 300);
        ExpectOnScreen(micro->m_AberrationList.m_hWnd, "the aberration list");
        const CRect list = Native(micro->m_AberrationList.m_hWnd);
        EXPECT_FALSE(Overlap(list, dialog)) << "the aberration list lies over the dialog";
        EXPECT_FALSE(Overlap(list, Native(probe.m_hWnd))) << "the aberration list lies over the probe display";
        Photograph({dlg.m_hWnd, micro->m_hWnd, probe.m_hWnd, micro->m_AberrationList.m_hWnd}, Name("microscope_list"));
        checked = true;
        cancel();
    });
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_MICROSCOPE)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return checked && CWnd::GetActiveWindow() == nullptr; }, 20000));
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
