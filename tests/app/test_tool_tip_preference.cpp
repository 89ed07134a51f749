// The tool-tip preference on the headless backend: unchecked in "Preferences" and taken with OK, no tip
// shows any more in the main window, its views and their options, nor in any dialog opened afterwards;
// checked again, the tips come back.
#include "AppFixture.h"
#include "../support/DialogFamily.h"

#include "params/dialogs/KVDialog.h"
#include "platform/ui/UserInput.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/PreferencesDlg.h"

#include <functional>
#include <string>
#include <vector>

namespace {

void ExpectTips(CWnd* window, bool shown, const std::string& name)
{
    SCOPED_TRACE(name);
    ASSERT_NE(window, nullptr);
    const testsupport::TipCount count = testsupport::TipsUnderTheMouse(window);
    ASSERT_GT(count.tools, 0) << "no tool to rest the mouse on";
    if (shown)
        EXPECT_EQ(count.shown, count.tools);
    else
        EXPECT_EQ(count.shown, 0) << "of " << count.tools;
    for (const CKVDialog* dialog : testsupport::DialogFamily(window))
        EXPECT_EQ(dialog->m_bToolTips, shown ? 1 : 0) << dialog->GetWindowText();
}

CWnd* Top() { return CWnd::FromHandle(UiSession::Current().m_modalStack.back()); }

}  // namespace

TEST_F(AppTest, ToolTipsSwitchedOffInThePreferencesShowInNoWindowAfterwards)
{
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/sample.dlg", &error)) << error;
    CKorvelDlg dlg(Startup());
    // Each opens a dialog from the main window, which is looked at and cancelled.
    struct Opener {
        const char* name;
        std::function<void()> open;
    };
    const Opener openers[] = {
        {"microscope", [&] { EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE))); }},
        {"sample", [&] { EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAMPLE))); }},
        {"calculation setup", [&] { EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCSETUP))); }},
        {"preferences", [&] { EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_SETUP_PREFERENCES)); }},
    };
    // Switches the tips in the preferences and takes them with OK.
    const auto switchTips = [&](bool on) {
        ui->Then([&] { EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_SETUP_PREFERENCES)); });
        ui->Then([&, on] {
            auto* preferences = dynamic_cast<CPreferencesDlg*>(Top());
            ASSERT_NE(preferences, nullptr);
            ExpectTips(preferences, !on, "preferences before the click");
            EXPECT_TRUE(UserInput::Click(Item(*preferences, CPreferencesDlg::IDC_TOOLTIPS)));
            // The dialog's own tips follow at once.
            ExpectTips(preferences, on, "preferences after the click");
            EXPECT_TRUE(UserInput::Click(Item(*preferences, IDOK)));
        });
    };
    const auto expectEverywhere = [&](bool on) {
        ui->Then([&, on] {
            ExpectTips(&dlg, on, "main window");
            ExpectTips(&dlg.m_ObjectView, on, "object view");
            ExpectTips(&dlg.m_ResultView, on, "results view");
            // The options window of a view, opened now.
            CProbeViewDlg& view = dlg.m_ObjectView;
            EXPECT_TRUE(UserInput::Click(Item(view, CProbeViewDlg::IDC_OPTIONS)));
            CKVDialog& options = view.m_StructureOptionsDlg.IsWindowVisible()
                                     ? static_cast<CKVDialog&>(view.m_StructureOptionsDlg)
                                     : static_cast<CKVDialog&>(view.m_OptionsDlg);
            ASSERT_TRUE(options.IsWindowVisible());
            ExpectTips(&options, on, "object view options");
            options.ShowWindow(SW_HIDE);
        });
        for (const Opener& o : openers) {
            ui->Then([&] { o.open(); });
            ui->Then([&, on] {
                ASSERT_EQ(UiSession::Current().m_modalStack.size(), 2u) << o.name;
                CWnd* opened = Top();
                ExpectTips(opened, on, o.name);
                if (auto* microscope = dynamic_cast<CMicroscopeParameterDlg*>(opened))
                    ExpectTips(&microscope->m_ProbeView, on, "probe preview");
                static_cast<CDialog*>(opened)->EndDialog(IDCANCEL);
            });
        }
    };
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        // Both views on the screen.
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_SHOW_SAMPLE)));
        dlg.m_ResultView.ShowWindow(SW_SHOW);
    });
    expectEverywhere(true);
    switchTips(false);
    expectEverywhere(false);
    switchTips(true);
    expectEverywhere(true);
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
    EXPECT_EQ(dlg.m_Params.m_bToolTips, 1);
}
