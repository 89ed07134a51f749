// The calculation dialog's window as the desktop shows it, with a status text and a half-full
// progress bar; saves a screenshot to build/test/setup_calc_dialog.png.
#include "DesktopSession.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Creates the dialog from template 132 of the resource file, fills in its status text and progress
// bar, and checks through the backend what the native windows show. It then grabs the dialog's
// part of the screen with an external program. Without a desktop or that program the test is
// skipped, not failed.
TEST(CalcDialogOnDesktop, ShowsStatusProgressPauseAndCancel)
{
    std::string why;
    WxBackend* wx = nullptr;
    // Declared before the dialog, so the session outlives it when the test returns early.
    auto session = StartDesktopSession(KESTRAN_SOURCE_DIR "/resources/setup.dlg", wx, why);
    if (!wx)
        GTEST_SKIP() << why;
    ASSERT_NE(session, nullptr) << why;

    CDialog dlg(132);
    ASSERT_TRUE(dlg.Create(132));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Multislice Calculation");
    dlg.SetDlgItemText(1008, "Scan pixel 1234/4096. Estimated remaining time 0:00:03:21.");
    auto* progress = static_cast<CProgressCtrl*>(dlg.GetDlgItem(1050));
    ASSERT_NE(progress, nullptr);
    progress->SetRange32(0, 4101);
    // 1238 of 4101 fills about 30 percent of the bar.
    progress->SetPos(1238);
    for (int id : {1008, 1050, 1178, 2})
        EXPECT_TRUE(wx->NativeShown(dlg.GetDlgItem(id)->m_hWnd)) << id;
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(1178)->m_hWnd), "Pause");
    // The condition is never true, so events are handled for the full 300 ms and the controls can
    // paint before the grab.
    wx->RunUntil([] { return false; }, 300);

    CRect d;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, d));
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/setup_calc_dialog.png";
    // A picture left by an earlier run would otherwise satisfy the size check below.
    std::filesystem::remove(path);
    char crop[64];
    // Leaves a margin of 8 pixels: a dialog 400 wide at left 100 is cropped 416 wide from 92. Near
    // the screen edge the offset stops at 0, since a negative one would start outside the screen.
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(d.Width()) + 16, int(d.Height()) + 16,
                  std::max(0, int(d.left) - 8), std::max(0, int(d.top) - 8));
    const int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
    if (rc < 0)
        GTEST_SKIP() << "ImageMagick import could not run";
    ASSERT_EQ(rc, 0);
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    dlg.DestroyWindow();
}

}  // namespace
