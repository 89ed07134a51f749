// The main window with both docked views on the desktop backend's 1920 x 1200 screen, both views
// showing 1024 x 1024 pictures: all three on the screen, nothing of the main window covered, with a
// screenshot of the three (app_wx_docked_views.png).
#include "DesktopSession.h"
#include "XServer.h"

#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <cmath>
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

    static std::string Show(const CRect& r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

    testsupport::ScratchDir scratch;
};

TEST_F(DockedViewsOnDesktop, BothViewsBesideTheMainWindowOnTheScreenAndNothingCovered)
{
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = 1024;
    ms.m_fCellX = ms.m_fCellY = 4.0f;
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    // A CBED-like pattern of rings in the results view.
    ASSERT_EQ(dlg.ResizeMSData(1024, 1024, 1), 1);
    ms.m_DetPlanesProbe = {0};
    dlg.m_WaveMS.CopyFrom(ms);
    float* cbed = dlg.m_pWaveData + 1024 * 1024;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            cbed[y * 1024 + x] = 1.0f + float(std::cos(std::hypot(x - 512, y - 512) / 12.0));
    dlg.m_Params.m_nResultType = 1;
    dlg.UpdateMSResultControls();
    dlg.UpdateMSViewContent();
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd) && dlg.m_bFirstPaint == 0; }, 10000));
    ASSERT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil(
        [&] { return wx->NativeShown(dlg.m_ObjectView.m_hWnd) && wx->NativeShown(dlg.m_ResultView.m_hWnd); }, 10000));
    wx->RunUntil([] { return false; }, 600);

    CRect main, result, object;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, main));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_ResultView.m_hWnd, result));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_ObjectView.m_hWnd, object));
    SCOPED_TRACE("main " + Show(main) + " results " + Show(result) + " object " + Show(object));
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
