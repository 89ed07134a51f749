// The digits-only "Kernel samples" field of the illumination dialog on the desktop: keys typed on the
// keyboard go through the toolkit, and letters and signs never reach the field; what the field shows
// is what OK stores.
#include "DesktopSession.h"
#include "XServer.h"

#include "params/STEMParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NumberEditsOnDesktop : public DesktopTest {
protected:
    NumberEditsOnDesktop() : DesktopTest({"params.dlg", "setup.dlg"}) {}
};

TEST_F(NumberEditsOnDesktop, LettersAndSignsTypedIntoADigitsOnlyFieldNeverAppear)
{
    CSTEMParams record;
    record.SetDefaults();
    record.m_nKernelSize = 7;
    CMicroscopeIllumParamDlg dlg;
    dlg.m_pSTEMParams = &record;
    ASSERT_TRUE(dlg.Create(dlg.m_nIDTemplate));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "did not appear";
    const HWND samples = dlg.GetDlgItem(CMicroscopeIllumParamDlg::IDC_KERNELSIZE)->m_hWnd;
    EXPECT_EQ(wx->NativeText(samples), "7");

    struct Case {
        const char* keys;
        const char* shown;
    };
    const Case cases[] = {{"abc", ""}, {"-12.5", "125"}, {"+7e1", "71"}, {"1 2", "12"}, {"0x10", "010"}, {"9", "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CWnd::FromHandle(samples)->SetWindowText("");
        ASSERT_TRUE(wx->NativeType(samples, c.keys));
        wx->RunUntil([] { return false; }, 50);
        EXPECT_EQ(wx->NativeText(samples), c.shown);
        EXPECT_EQ(CWnd::FromHandle(samples)->GetWindowText(), c.shown);
    }
    // A field that takes every character shows every typed key: the keys do arrive.
    const HWND width = dlg.GetDlgItem(CMicroscopeIllumParamDlg::IDC_KERNELWIDTH)->m_hWnd;
    CWnd::FromHandle(width)->SetWindowText("");
    ASSERT_TRUE(wx->NativeType(width, "-1.5e0"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(width), "-1.5e0");
    CWnd::FromHandle(width)->SetWindowText("2");

    // As in the native control, text set by the program and pasted text are shown as given; the
    // dialog's reader decides what they mean.
    CWnd::FromHandle(samples)->SetWindowText("-5x");
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(samples), "-5x");
    CWnd::FromHandle(samples)->SetWindowText("1");
    ASSERT_TRUE(wx->NativeInsert(samples, "a2"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(samples), "1a2");
    EXPECT_EQ(CWnd::FromHandle(samples)->GetWindowText(), "1a2");

    // The digits typed between letters are what OK stores.
    CWnd::FromHandle(samples)->SetWindowText("");
    ASSERT_TRUE(wx->NativeType(samples, "x1-y4z"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(wx->NativeText(samples), "14");
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd));
    wx->RunUntil([&] { return record.m_nKernelSize != 7; }, 5000);
    EXPECT_EQ(record.m_nKernelSize, 14);
    if (dlg.m_hWnd)
        dlg.DestroyWindow();
}

}  // namespace
