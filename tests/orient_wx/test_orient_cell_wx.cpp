// The structure modification dialog on the desktop backend: SrTiO3 seen along [110] from the side with
// its slice boundaries, the options window open beside it, photographed for a look.
#include "DesktopSession.h"
#include "XServer.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

TEST(OrientCellOnDesktop, SideViewWithSliceLinesAndTheOptionsWindow)
{
    std::string why;
    WxBackend* wx = nullptr;
    const std::unique_ptr<UiSession> desktop = StartDesktopBackend(wx, why);
    if (!desktop)
        GTEST_SKIP() << why;
    UiSession& session = *desktop;
    for (const char* file : {"/resources/sample.dlg", "/resources/display.dlg", "/resources/params.dlg"}) {
        std::string error;
        ASSERT_TRUE(session.LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR) + file, &error)) << error;
    }

    CMultiSlice ms;
    ASSERT_EQ(ms.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    ASSERT_EQ(ms.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    CMainParams params;
    ASSERT_EQ(params.AllocateViewParams(9), 1);
    params.m_pObjPVParams[0].SetZoom(-1);

    COrientCellDlg dlg;
    dlg.m_pViewParams = &params.m_pObjPVParams[0];
    dlg.m_pSTEMParams = &params.m_STEM;
    dlg.m_pMSParams = &params.m_MSParams;
    dlg.m_nSliceScheme = 0;
    dlg.m_nProjPlane = 1;
    dlg.m_bShowSlices = 1;
    dlg.m_vProjAxis = CV3D(1, 1, 0);
    dlg.SetMultiSlice(&ms);
    ASSERT_TRUE(dlg.Create(COrientCellDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Structure Modification - Orientation, Orthogonalization, Size");
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(COrientCellDlg::IDC_SIZE_A)->m_hWnd), "0.55225");
    EXPECT_EQ(dlg.m_nLines, 3);

    // "Options" opens the options window at the dialog's centre; its timer hands the lines to the preview.
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(COrientCellDlg::IDC_OPTIONS)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_OptionsDlg.m_hWnd) && dlg.m_PreviewWnd.m_nLines == 3; },
                             10000));
    EXPECT_EQ(dlg.m_nTimer, UINT_PTR(102));
    wx->RunUntil([] { return false; }, 600);

    CRect a, b;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, a));
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_OptionsDlg.m_hWnd, b));
    const int left = std::max(0, int(std::min(a.left, b.left)) - 8), top = std::max(0, int(std::min(a.top, b.top)) - 32);
    const int right = std::max(a.right, b.right) + 8, bottom = std::max(a.bottom, b.bottom) + 8;
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/orient_wx_dialog.png";
    std::filesystem::remove(path);
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", right - left, bottom - top, left, top);
    const int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
    if (rc >= 0) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(std::filesystem::exists(path));
        std::printf("screenshot: %s\n", path.c_str());
    }
    dlg.StopRefreshTimer();
    dlg.m_OptionsDlg.DestroyWindow();
    dlg.DestroyWindow();
}

}  // namespace
