// The main window in a desktop test: started with the program folder beside the slice library and its
// data folder in the test's scratch folder, and shown; or shown with an n x n (1024 x 1024) CBED-like
// pattern of rings in the results view and the object view switched on, after its first paint has
// docked the views (also for a main window the program itself opened); or set up for a small scan
// through vacuum (VacuumScan.h).
#pragma once

#include "../app/VacuumScan.h"
#include "app/dialogs/KorvelDlg.h"
#include "app/dialogs/SaveResultsDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The desktop backend (or one derived from it) noting every text the progress box's status line showed.
template <class Backend>
class ProgressWatching : public Backend {
public:
    void WindowChanged(const WndData& wnd, WndChange change) override
    {
        Backend::WindowChanged(wnd, change);
        if (change != WndChange::Text || wnd.id != CMultisliceDlg::IDC_STATUS)
            return;
        if (const CWnd* box = CWnd::FromHandle(wnd.parent); box && box->GetWindowText() == "Multislice Calculation")
            progress.push_back(wnd.text);
    }
    std::vector<std::string> progress;
};

inline KorvelStartup DesktopStartup(const std::filesystem::path& dataRoot)
{
    KorvelStartup s;
    s.executablePath = std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
    s.dataRoot = dataRoot.string();
    return s;
}

// "Save Results to File ..." with the mouse on a stepping backend (SteppingWxBackend.h): `act` in the save
// dialog as it shows, then "Write Files", which succeeds, and "Exit".
template <class Backend>
void SaveResultsWithMouse(Backend& wx, CKorvelDlg& dlg, std::function<void(CSaveResultsDlg&)> act)
{
    wx.steps.push_back([&wx, act] {
        auto* save = dynamic_cast<CSaveResultsDlg*>(CWnd::FromHandle(UiSession::Current().m_modalStack.back()));
        ASSERT_NE(save, nullptr);
        act(*save);
        EXPECT_TRUE(wx.NativeClick(save->GetDlgItem(CSaveResultsDlg::IDC_WRITE_FILES)->m_hWnd));
        EXPECT_EQ(save->m_WaitDlg.m_nStatus, 0);
        EXPECT_TRUE(wx.NativeClick(save->GetDlgItem(IDOK)->m_hWnd));
    });
    wx.steps.push_back([] {});  // the wait dialog ends by itself
    ASSERT_TRUE(wx.NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SAVE_RESULTS)->m_hWnd));
    ASSERT_TRUE(wx.steps.empty());
}

// Shows the window and waits until the toolkit does, then lets it paint for settleMs.
inline void ShowOnDesktop(WxBackend& wx, CDialog& dlg, int settleMs)
{
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx.RunUntil([&] { return wx.NativeShown(dlg.m_hWnd); }, 10000)) << "the window did not appear";
    wx.RunUntil([] { return false; }, settleMs);
}

// The main window as a desktop test opens it: created, its splash box not to come.
inline void CreateMainWindow(CKorvelDlg& dlg)
{
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
}

// Quantity `index` of the quick row chosen as a user chooses it; the row shows it.
inline void ChooseQuickQuantity(WxBackend& wx, CKorvelDlg& dlg, int index)
{
    ASSERT_TRUE(wx.NativeSelect(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->m_hWnd, index));
    wx.RunUntil([] { return false; }, 30);
}

// The pattern in the results view and the object view switched on, in a main window that shows.
inline void ShowBothViews(WxBackend& wx, CKorvelDlg& dlg, int n = 1024)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = n;
    ms.m_fCellX = ms.m_fCellY = 4.0f * float(n) / 1024.0f;
    ASSERT_EQ(dlg.ResizeMSData(unsigned(n), unsigned(n), 1), 1);
    ms.m_DetPlanesProbe = {0};
    dlg.m_WaveMS.CopyFrom(ms);
    float* cbed = dlg.m_pWaveData + size_t(n) * size_t(n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            cbed[size_t(y) * size_t(n) + size_t(x)] = 1.0f + float(std::cos(std::hypot(x - n / 2, y - n / 2) / 12.0));
    dlg.m_Params.m_nResultType = 1;
    dlg.UpdateMSResultControls();
    dlg.UpdateMSViewContent();
    ASSERT_TRUE(wx.RunUntil([&] { return wx.NativeShown(dlg.m_hWnd) && dlg.m_bFirstPaint == 0; }, 10000));
    ASSERT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->m_hWnd));
    ASSERT_TRUE(wx.RunUntil(
        [&] { return wx.NativeShown(dlg.m_ObjectView.m_hWnd) && wx.NativeShown(dlg.m_ResultView.m_hWnd); }, 10000));
    wx.RunUntil([] { return false; }, 600);
}

inline void OpenMainWindowWithBothViews(WxBackend& wx, CKorvelDlg& dlg, int n = 1024)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = n;
    ms.m_fCellX = ms.m_fCellY = 4.0f * float(n) / 1024.0f;
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    dlg.ShowWindow(SW_SHOW);
    ShowBothViews(wx, dlg, n);
}

// The main window created (without its splash timer) over the loaded slice library, set up for the
// vacuum scan of VacuumScan.h.
inline void CreateForVacuumScan(CKorvelDlg& dlg)
{
    CreateMainWindow(dlg);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    UseVacuumScan(dlg);
}
