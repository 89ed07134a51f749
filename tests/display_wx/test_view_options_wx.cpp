// The data options window on the desktop: text typed on the keyboard that is no number never reaches
// the settings the picture is drawn with, and closing names the field and shows its setting again.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"

#include "display/windows/ProbeViewOptionsDlg.h"
#include "params/ProbeViewParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the real dialog with native key presses and clicks, then compares the native field text,
// the bound settings and the recorded message boxes. The refused entries run in turn on one open
// window, so each case starts from what the last one left in the fields. A valid entry follows,
// which must reach the settings before Close is clicked.
class OptionsOnDesktop : public DesktopTestOf<BoxRecordingWxBackend> {
protected:
    OptionsOnDesktop() : DesktopTestOf({"display.dlg"}) {}
};

TEST_F(OptionsOnDesktop, TypedTextThatIsNoNumberKeepsTheSettingAndIsRefusedByName)
{

    CProbeViewParams params;
    params.m_bWrap = 1;
    params.m_nRangeMode = 0;
    params.m_fRangeMin = -0.5f;
    params.m_fRangeMax = 2.5f;
    params.m_fModulo = 2.0f;
    CProbeViewOptionsDlg dlg;
    // The dialog works on this object through a plain pointer, so it is set before Create, and
    // params is declared first to outlive dlg.
    dlg.m_pPVParams = &params;
    ASSERT_TRUE(dlg.Create(CProbeViewOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    const HWND modulo = dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_MODULO)->m_hWnd;
    const HWND maximum = dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MAX)->m_hWnd;

    struct Case {
        HWND field;
        const char* keys;
        const char* message;
        const char* shown;
    };
    // C's strtof would accept "nan", "inf" and "0x10" (as 16), so a plain parse is not enough. "0"
    // is a number but not above 0, which only the modulo demands.
    const Case cases[] = {
        {modulo, "nan", "Wrap data modulo: Enter a number above 0.", "2"},
        {modulo, "0x10", "Wrap data modulo: Enter a number above 0.", "2"},
        {modulo, "0", "Wrap data modulo: Enter a number above 0.", "2"},
        {maximum, "inf", "Manual range (to): Enter a number.", "2.5"},
        {maximum, "-", "Manual range (to): Enter a number.", "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        CWnd::FromHandle(c.field)->SetWindowText("");
        ASSERT_TRUE(wx->NativeType(c.field, c.keys));
        // The condition is never true, so this just runs the event loop briefly and lets the typed
        // keys arrive before the checks.
        wx->RunUntil([] { return false; }, 50);
        EXPECT_EQ(wx->NativeText(c.field), c.keys);
        EXPECT_EQ(params.m_fModulo, 2.0f);
        EXPECT_EQ(params.m_fRangeMax, 2.5f);
        // Counted before the click, so an earlier case's message cannot pass for this one's.
        const size_t boxes = wx->boxes.size();
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return wx->boxes.size() > boxes; }, 5000)) << "no message";
        EXPECT_EQ(wx->boxes.back(), c.message);
        wx->RunUntil([] { return false; }, 50);
        EXPECT_TRUE(wx->NativeShown(dlg.m_hWnd));
        EXPECT_EQ(wx->NativeText(c.field), c.shown);
    }
    // A number typed key by key is taken, and Close then hides the window without a word.
    CWnd::FromHandle(modulo)->SetWindowText("");
    ASSERT_TRUE(wx->NativeType(modulo, "0.25"));
    wx->RunUntil([] { return false; }, 50);
    EXPECT_EQ(params.m_fModulo, 0.25f);
    const size_t boxes = wx->boxes.size();
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd));
    ASSERT_TRUE(wx->RunUntil([&] { return !wx->NativeShown(dlg.m_hWnd); }, 5000));
    EXPECT_EQ(wx->boxes.size(), boxes);
    dlg.DestroyWindow();
}

}  // namespace
