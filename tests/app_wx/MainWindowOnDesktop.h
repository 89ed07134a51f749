// The main window in a desktop test: started with the program folder beside the slice library and its
// data folder in the test's scratch folder, and shown.
#pragma once

#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <filesystem>

inline KorvelStartup DesktopStartup(const std::filesystem::path& dataRoot)
{
    KorvelStartup s;
    s.executablePath = std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
    s.dataRoot = dataRoot.string();
    return s;
}

// Shows the window and waits until the toolkit does, then lets it paint for settleMs.
inline void ShowOnDesktop(WxBackend& wx, CDialog& dlg, int settleMs)
{
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx.RunUntil([&] { return wx.NativeShown(dlg.m_hWnd); }, 10000)) << "the window did not appear";
    wx.RunUntil([] { return false; }, settleMs);
}
