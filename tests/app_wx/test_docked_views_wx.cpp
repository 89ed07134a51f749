// The main window with both docked views on the desktop backend's 1920 x 1200 screen, both views
// showing 1024 x 1024 pictures: all three on the screen, nothing of the main window covered, with a
// screenshot of the three (app_wx_docked_views.png).
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "XServer.h"

#include "../support/Rects.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class DockedViewsOnDesktop : public DesktopTest {
protected:
    DockedViewsOnDesktop() : DesktopTest({"params.dlg", "app.dlg", "display.dlg"}) {}

    KorvelStartup Startup() const
    {
        KorvelStartup s;
        s.executablePath = std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
        s.dataRoot = scratch.path().string();
        return s;
    }

    testsupport::ScratchDir scratch;
};

TEST_F(DockedViewsOnDesktop, BothViewsBesideTheMainWindowOnTheScreenAndNothingCovered)
{
    CKorvelDlg dlg(Startup());
    OpenMainWindowWithBothViews(*wx, dlg);
    if (HasFatalFailure())
        return;
    CRect main, result, object;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, main));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_ResultView.m_hWnd, result));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_ObjectView.m_hWnd, object));
    SCOPED_TRACE("main " + testsupport::Show(main) + " results " + testsupport::Show(result) + " object " + testsupport::Show(object));
    const CRect screen(0, 0, 1920, 1200);
    for (const CRect* r : {&main, &result, &object}) {
        EXPECT_GE(r->left, screen.left);
        EXPECT_GE(r->top, screen.top);
        EXPECT_LE(r->right, screen.right);
        EXPECT_LE(r->bottom, screen.bottom);
    }
    EXPECT_GE(result.left, main.right);
    EXPECT_LE(object.right, main.left);
    // The controls the object view covered before are free.
    for (int id : {int(CKorvelDlg::IDC_BUTTON_SAMPLE), int(CKorvelDlg::IDC_SHOW_SAMPLE)}) {
        CRect control, both;
        ASSERT_TRUE(wx->NativeScreenRect(dlg.GetDlgItem(id)->m_hWnd, control));
        EXPECT_FALSE(both.IntersectRect(control, object)) << id;
        EXPECT_FALSE(both.IntersectRect(control, result)) << id;
    }
    // The views' own controls are inside them.
    for (CProbeViewDlg* view : {&dlg.m_ResultView, &dlg.m_ObjectView})
        for (CWnd* w : {static_cast<CWnd*>(&view->m_ZoomText), static_cast<CWnd*>(&view->m_Info2),
                        static_cast<CWnd*>(&view->m_PictureBox)})
            ExpectOnScreenInside(w->m_hWnd, view->m_hWnd);
    Photograph({dlg.m_ObjectView.m_hWnd, dlg.m_hWnd, dlg.m_ResultView.m_hWnd}, "app_wx_docked_views.png");
    dlg.DestroyWindow();
}

}  // namespace
