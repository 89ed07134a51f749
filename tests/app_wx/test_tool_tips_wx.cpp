// The tool-tip preference on the desktop, on the smallest screen the program is made for: unchecked in
// "Preferences", the tips leave the preferences at once and the main window and its views with OK, the
// dialogs opened afterwards have none, and the mouse resting on a control brings none up; checked again,
// they come back.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"
#include "SteppingWxBackend.h"
#include "UserClick.h"

#include "../support/DialogFamily.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/ui/UiSession.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/PreferencesDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ToolTipsOnDesktop : public DesktopTestOf<SteppingWxBackend> {
protected:
    ToolTipsOnDesktop()
        : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768))
    {
    }

    struct NativeTips {
        int tools = 0;  // tools of the dialogs' tip controls the toolkit shows
        int tips = 0;   // of them, those the toolkit holds a tip for
    };
    // The tips the toolkit holds for the tools of the tip controls of the window's dialogs.
    NativeTips TipsOf(CWnd* window)
    {
        NativeTips n;
        for (CKVDialog* dialog : testsupport::DialogFamily(window)) {
            if (!dialog->m_ToolTip.m_hWnd)
                continue;
            for (const WndData::Tool& tool : dialog->m_ToolTip.Data().tools) {
                if (!wx->NativeShown(tool.hwnd))
                    continue;
                ++n.tools;
                if (!wx->NativeToolTip(tool.hwnd).empty())
                    ++n.tips;
            }
        }
        return n;
    }
    void ExpectTips(CWnd* window, bool on, const char* name)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(window, nullptr);
        const NativeTips n = TipsOf(window);
        ASSERT_GT(n.tools, 0);
        EXPECT_EQ(n.tips, on ? n.tools : 0) << "of " << n.tools;
    }
    // The mouse comes to rest on the window: whether the toolkit brings up its tip; the window `around`
    // is photographed then.
    void ExpectTipUnderTheMouse(HWND hwnd, const std::string& tip, HWND around, const char* picture)
    {
        std::string why;
        ASSERT_TRUE(UserHover(wx, hwnd, &why)) << why;
        if (tip.empty()) {
            wx->RunUntil([] { return false; }, 1500);
            EXPECT_EQ(wx->NativeShownToolTip(), "");
        } else {
            EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShownToolTip() == tip; }, 10000))
                << "the tip shown: " << wx->NativeShownToolTip();
        }
        Photograph(around, picture);
    }
    // "Preferences": the tips of the dialog itself follow its check box at once; OK takes the switch.
    void SwitchTips(CKorvelDlg& dlg, bool on)
    {
        wx->steps.push_back([&, on] {
            auto* preferences = dynamic_cast<CPreferencesDlg*>(CWnd::FromHandle(UiSession::Current().m_modalStack.back()));
            ASSERT_NE(preferences, nullptr);
            ExpectTips(preferences, !on, "preferences before the click");
            ASSERT_TRUE(wx->NativeClick(preferences->GetDlgItem(CPreferencesDlg::IDC_TOOLTIPS)->m_hWnd));
            ExpectTips(preferences, on, "preferences after the click");
            if (!on)
                Photograph(preferences->m_hWnd, "app_wx_preferences_without_tips.png");
            ASSERT_TRUE(wx->NativeClick(preferences->GetDlgItem(IDOK)->m_hWnd));
        });
        ASSERT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_SETUP_PREFERENCES));
        ASSERT_TRUE(wx->steps.empty());
        EXPECT_EQ(dlg.m_Params.m_bToolTips, on ? 1 : 0);
    }
    // Each of these opens a dialog from the main window, looked at and closed by its close box.
    void ExpectTipsInDialogsOpened(CKorvelDlg& dlg, bool on)
    {
        // (The sample dialog, which rebuilds the object view when it ends, is looked at headless.)
        for (UINT button : {CKorvelDlg::IDC_BUTTON_MICROSCOPE, CKorvelDlg::IDC_BUTTON_CALCSETUP}) {
            wx->steps.push_back([&, on, button] {
                CWnd* opened = CWnd::FromHandle(UiSession::Current().m_modalStack.back());
                ASSERT_NE(opened, nullptr);
                ASSERT_NE(opened, &dlg);
                wx->RunUntil([&] { return wx->NativeShown(opened->m_hWnd); }, 10000);
                ExpectTips(opened, on, std::to_string(button).c_str());
                if (auto* microscope = dynamic_cast<CMicroscopeParameterDlg*>(opened))
                    ExpectTips(&microscope->m_ProbeView, on, "probe preview");
                ASSERT_TRUE(wx->NativeClose(opened->m_hWnd));
            });
            ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(int(button))->m_hWnd));
            ASSERT_TRUE(wx->steps.empty());
        }
    }

    testsupport::ScratchDir scratch;
};

TEST_F(ToolTipsOnDesktop, UncheckedInThePreferencesNoWindowShowsATip)
{
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    OpenMainWindowWithBothViews(*wx, dlg, 256);
    const HWND microscope = dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_MICROSCOPE)->m_hWnd;
    const std::string microscopeTip = dlg.m_ToolTip.GetToolText(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_MICROSCOPE));
    ASSERT_FALSE(microscopeTip.empty());

    ExpectTips(&dlg, true, "main window");
    ExpectTips(&dlg.m_ObjectView, true, "object view");
    ExpectTips(&dlg.m_ResultView, true, "results view");
    ExpectTipUnderTheMouse(microscope, microscopeTip, dlg.m_hWnd, "app_wx_tip_shown.png");

    SwitchTips(dlg, false);
    ExpectTips(&dlg, false, "main window");
    ExpectTips(&dlg.m_ObjectView, false, "object view");
    ExpectTips(&dlg.m_ResultView, false, "results view");
    ExpectTipUnderTheMouse(microscope, "", dlg.m_hWnd, "app_wx_tip_switched_off.png");
    ExpectTipsInDialogsOpened(dlg, false);

    SwitchTips(dlg, true);
    ExpectTips(&dlg, true, "main window");
    ExpectTips(&dlg.m_ObjectView, true, "object view");
    ExpectTipsInDialogsOpened(dlg, true);
    ExpectTipUnderTheMouse(microscope, microscopeTip, dlg.m_hWnd, "app_wx_tip_shown_again.png");
    dlg.DestroyWindow();
}

}  // namespace
