// The microscope dialog on the desktop with its probe preview at the right and the aberration list at
// the left: the three windows are photographed together, and moved once to see them follow.
#include "DesktopSession.h"
#include "XServer.h"

#include "params/MainParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

class MicroscopeDialogOnDesktop : public DesktopTest {
protected:
    MicroscopeDialogOnDesktop() : DesktopTest({"params.dlg", "setup.dlg", "display.dlg"}) {}

    // The screen area that holds all three windows, as build/test/setup_wx_<name>.png.
    void Photograph(const std::vector<HWND>& windows, const std::string& name)
    {
        DesktopTest::Photograph(windows, "setup_wx_" + name + ".png");
    }
};

TEST_F(MicroscopeDialogOnDesktop, PreviewAndAberrationListSitBesideTheDialog)
{
    const std::filesystem::path data = std::filesystem::path(KESTRAN_BINARY_DIR) / "setup_wx_data";
    std::filesystem::create_directories(data);
    CMainParams params;
    ASSERT_EQ(params.AllocateViewParams(9), 1);
    CSTEMParams& r = params.m_STEM;
    r.m_fHighTension = 200.0f;
    r.m_fAperture = 24.0f;
    r.m_nAberrations = 24;
    r.m_afAberrations[1][0] = -4.0f;    // defocus
    r.m_afAberrations[2][0] = 1.5f;     // two-fold astigmatism
    r.m_afAberrations[2][1] = 1.0f;
    r.m_afAberrations[3][0] = 40.0f;    // coma
    r.m_afAberrations[5][0] = 1200.0f;  // Cs

    CMicroscopeParameterDlg dlg;
    dlg.m_pMainParams = &params;
    dlg.m_STEMParams = r;
    dlg.m_strDataFolder = data.string();
    dlg.m_nAberration = 2;
    dlg.m_fAberrationStep = 0.5f;
    ASSERT_TRUE(dlg.Create(dlg.m_nIDTemplate));
    dlg.MoveWindow(470, 60, [&] { CRect w; dlg.GetWindowRect(&w); return w.Width(); }(),
                   [&] { CRect w; dlg.GetWindowRect(&w); return w.Height(); }());
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "did not appear";
    ASSERT_TRUE(wx->RunUntil([&] { return dlg.m_ProbeView.m_hWnd && wx->NativeShown(dlg.m_ProbeView.m_hWnd); }, 10000));
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_SHOW_LIST)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_AberrationList.m_hWnd); }, 5000));
    EXPECT_EQ(wx->NativeText(dlg.m_ProbeView.m_hWnd), "Probe Display");
    EXPECT_EQ(wx->NativeText(dlg.m_AberrationList.m_hWnd), "Aberration List");

    CRect d, v, l;
    dlg.GetWindowRect(&d);
    dlg.m_ProbeView.GetWindowRect(&v);
    dlg.m_AberrationList.GetWindowRect(&l);
    EXPECT_EQ(v.left, d.right);
    EXPECT_EQ(v.top, d.top);
    EXPECT_EQ(l.right, d.left);
    EXPECT_EQ(l.top, d.top);
    // The preview's statistics fit its window ("Mean: 1.526e-05" was cut off once).
    for (CWnd* field : {static_cast<CWnd*>(&dlg.m_ProbeView.m_Info1), static_cast<CWnd*>(&dlg.m_ProbeView.m_Info2)})
        ExpectOnScreenInside(field->m_hWnd, dlg.m_ProbeView.m_hWnd);
    Photograph({dlg.m_hWnd, dlg.m_ProbeView.m_hWnd, dlg.m_AberrationList.m_hWnd}, "microscope");

    // The Ronchigram, shown in reciprocal space.
    ASSERT_TRUE(wx->NativeSelect(dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_FUNCTION)->m_hWnd, 8));
    wx->RunUntil([] { return false; }, 300);
    EXPECT_EQ(dlg.m_ProbeView.m_bReciprocal, 1);
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_DISPLAY_DEFAULT)->m_hWnd));
    wx->RunUntil([] { return false; }, 300);
    EXPECT_EQ(wx->NativeText(dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_MAX_K)->m_hWnd), "30.0");
    Photograph({dlg.m_hWnd, dlg.m_ProbeView.m_hWnd, dlg.m_AberrationList.m_hWnd}, "microscope_ronchigram");
    dlg.OnCancel();
    dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(MicroscopeDialogOnDesktop, ANegativeAberrationTypedKeyByKeyKeepsItsSign)
{
    CMainParams params;
    ASSERT_EQ(params.AllocateViewParams(9), 1);
    params.m_STEM.m_nAberrations = 24;
    params.m_STEM.m_afAberrations[3][0] = 40.0f;
    CMicroscopeParameterDlg dlg;
    dlg.m_pMainParams = &params;
    dlg.m_STEMParams = params.m_STEM;
    dlg.m_strDataFolder = (std::filesystem::path(KESTRAN_BINARY_DIR) / "setup_wx_data").string();
    std::filesystem::create_directories(dlg.m_strDataFolder);
    dlg.m_nAberration = 3;
    ASSERT_TRUE(dlg.Create(dlg.m_nIDTemplate));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "did not appear";
    HWND x = dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_ABERRATION_X)->m_hWnd;
    HWND step = dlg.GetDlgItem(CMicroscopeParameterDlg::IDC_STEP)->m_hWnd;
    EXPECT_EQ(wx->NativeText(x), "40");
    // The selected text deleted, then "-12.5" key by key: the lone "-" is kept for the digits.
    CWnd::FromHandle(x)->SetFocus();
    CWnd::FromHandle(x)->SetWindowText("");
    EXPECT_EQ(wx->NativeText(x), "");
    ASSERT_TRUE(wx->NativeType(x, "-"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(x), "-");
    ASSERT_TRUE(wx->NativeType(x, "12.5"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(x), "-12.5");
    // Leaving the edit stores what it shows.
    CWnd::FromHandle(step)->SetFocus();
    ASSERT_TRUE(wx->RunUntil([&] { return dlg.m_STEMParams.m_afAberrations[3][0] != 40.0f; }, 5000));
    EXPECT_EQ(dlg.m_STEMParams.m_afAberrations[3][0], -12.5f);
    // Letters typed over the selected value stay as typed ("abc" once became "bc0"); leaving the edit
    // takes nothing from them (OK refuses them by the aberration's name).
    ASSERT_TRUE(wx->NativeTypeOver(x, "abc"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(x), "abc");
    CWnd::FromHandle(step)->SetFocus();
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(dlg.m_STEMParams.m_afAberrations[3][0], -12.5f);
    EXPECT_EQ(wx->NativeText(x), "abc");
    dlg.OnCancel();
    dlg.DestroyWindow();
}

}  // namespace
