// The main window's frame on the headless backend: start-up, status box, keys, exit paths, menus,
// microscope summary and the splash box it opens.
#include "AppFixture.h"

#include "app/dialogs/AboutDlg.h"
#include "params/LogFile.h"
#include "platform/ui/Menu.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <thread>

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Compares whole lines, so a history entry that merely contains the text does not count. Checks
// that a message is absent must therefore quote it in full.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line == text)
            return true;
    return false;
}

// The constructor has already put its start-up lines into the history, so twelve more messages
// must push those out along with messages 1 and 2.
TEST_F(AppTest, TwelveStatusMessagesLeaveTheNewestTenNewestFirst)
{
    CKorvelDlg dlg(Startup());
    // Steps are queued before DoModal and run from inside its message loop, which is why they may
    // capture locals by reference. The last one has to call EndDialog, or DoModal would not
    // return.
    ui->Then([&] {
        for (int i = 1; i <= 12; ++i)
            dlg.AddStatusMessage("message " + std::to_string(i));
        std::string expected;
        // Builds "message 12" down to "message 3", ten lines with nine separators: i > 3 is false
        // for the last one, so the box text must not end in a line break.
        for (int i = 12; i >= 3; --i)
            expected += "message " + std::to_string(i) + (i > 3 ? "\r\n" : "");
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_STATUS), expected);
        // The history is kept oldest first while the box shows it newest first, hence front() is
        // message 3 and back() is message 12. A failing ASSERT leaves just this lambda, not the
        // test body.
        ASSERT_EQ(dlg.m_StatusHistory.size(), 10u);
        EXPECT_EQ(dlg.m_StatusHistory.front(), "message 3");
        EXPECT_EQ(dlg.m_StatusHistory.back(), "message 12");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Every status message also reached the log.
    const std::string log = ReadBytes(DataFolder() + "Log.txt");
    // The line break after the 1 matters: without it the search would also be satisfied by
    // messages 10, 11 and 12.
    EXPECT_NE(log.find(": message 1\r\n"), std::string::npos);
    EXPECT_NE(log.find(": message 12"), std::string::npos);
}

TEST_F(AppTest, StartUpReportsTheSystemAndShowsItsMessagesWhenTheWindowOpens)
{
    CKorvelDlg dlg(Startup(true, "--dbgl 03"));
    EXPECT_EQ(dlg.m_nLibraryLoadResult, 1);
    EXPECT_EQ(dlg.m_strDataFolder, DataFolder());
    EXPECT_EQ(dlg.m_Log.m_nDebugLevel, 3u);
    EXPECT_GE(dlg.m_Params.m_MSParams.m_nMaxCPUThreads, 1);
    EXPECT_EQ(dlg.m_Params.m_nPVParams, 9u);
    // Must be an ASSERT, since the next lines index entries 0 to 2 and would read past the end of
    // a shorter history.
    ASSERT_GE(dlg.m_StatusHistory.size(), 3u);
    EXPECT_EQ(dlg.m_StatusHistory[0], "");
    EXPECT_EQ(dlg.m_StatusHistory[1], "Kestran - Version 1.11.5 started.");
    // rfind with start position 0 can match at the very beginning alone, so a result of 0 means
    // "starts with". The number after the prefix depends on the machine and is left open.
    EXPECT_EQ(dlg.m_StatusHistory[2].rfind("- number of CPUs: ", 0), 0u);
    ui->Then([&] {
        const std::string shown = dlg.GetDlgItemText(CKorvelDlg::IDC_STATUS);
        EXPECT_NE(shown.find("Kestran - Version 1.11.5 started."), std::string::npos);
        // Both viewer windows exist, hidden until there is something to show.
        EXPECT_FALSE(Contains(dlg.m_StatusHistory, "ERROR: Creation of the multislice results view window failed."));
        EXPECT_FALSE(Contains(dlg.m_StatusHistory, "ERROR: Creation of the object data view window failed."));
        EXPECT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->IsWindowEnabled());
        EXPECT_FALSE(dlg.m_ResultView.IsWindowVisible());
        EXPECT_FALSE(dlg.m_ObjectView.IsWindowVisible());
        // The lists and the tool tips.
        auto* calc = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_CALC_TYPE));
        ASSERT_NE(calc, nullptr);
        EXPECT_EQ(calc->GetCount(), 3);
        auto* objects = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_OBJECT_TYPE));
        EXPECT_EQ(objects->GetCount(), 5);
        auto* quick = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM));
        EXPECT_EQ(quick->GetCount(), 5);
        EXPECT_EQ(quick->GetCurSel(), 0);
        // An exact count: giving another control a tool tip, or taking one away, means changing
        // this number too.
        EXPECT_EQ(dlg.m_ToolTip.GetToolCount(), 17);
        EXPECT_EQ(dlg.m_ToolTip.GetToolText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)), "Status messages.");
        EXPECT_TRUE(dlg.Data().acceptFiles);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const std::string log = ReadBytes(DataFolder() + "Log.txt");
    EXPECT_NE(log.find("CPU brand: "), std::string::npos);
    EXPECT_NE(log.find("available physical memory: "), std::string::npos);
    EXPECT_NE(log.find("- max. number of CPU threads: "), std::string::npos);
    // The expected path is rebuilt from the folder of the configured library plus the fixed file
    // name, because the log names the file inside the program's folder.
    EXPECT_NE(log.find("Library (" + std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string() +
                       "/libDovrin.so) loaded."),
              std::string::npos);
    EXPECT_NE(log.find("Initialization of the user interface."), std::string::npos);
    EXPECT_NE(log.find("Finished the UI initialisation."), std::string::npos);
    // Level 3 writes the level 2 debug lines.
    EXPECT_NE(log.find("DEBUG>    CKorvelDlg::SetupMSFunctionList: setup list of calculation types."), std::string::npos);
}

TEST_F(AppTest, EscapeAndEnterNeverCloseAndTheCloseBoxAsksFirst)
{
    CKorvelDlg dlg(Startup());
    // Deleted after the constructor has run, so a parameter file found at the end could come from
    // nothing but the way the window was closed.
    std::filesystem::remove(SetupPath());
    // Stays -1 unless the step below runs and stores the choice, so the check for 1 after DoModal
    // also proves that the step was reached.
    int calcType = -1;
    ui->Then([&] {
        HWND edit = Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1);
        EXPECT_TRUE(UserInput::Key(edit, VK_ESCAPE));
        EXPECT_TRUE(UserInput::Key(dlg.m_hWnd, VK_RETURN));
        EXPECT_TRUE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_CALC_TYPE), VK_ESCAPE));
        EXPECT_FALSE(dlg.EndRequested());
        // Close box with the warning on: No keeps the program and its state.
        UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_CALC_TYPE), 1);
        // Carries the list selection over into m_Params. Without it the comparison after the
        // refused close would not show that a changed parameter survives.
        dlg.SyncControls(1);
        calcType = dlg.m_Params.m_MSParams.m_nCalcType;
        // The answer has to be registered before the close box is used, because the question is
        // asked and answered while Close is still running.
        ui->ExpectMessageBox("Exit without saving current program parameters?.", IDNO);
        EXPECT_TRUE(UserInput::Close(dlg.m_hWnd));
        EXPECT_FALSE(dlg.EndRequested());
        ASSERT_EQ(ui->MessageBoxes().size(), 1u);
        EXPECT_EQ(ui->MessageBoxes()[0].caption, "Exiting");
        // The type word also carries icon and default button bits; the mask leaves the button set,
        // so adding an icon would not break this check.
        EXPECT_EQ(ui->MessageBoxes()[0].type & MB_TYPEMASK, UINT(MB_YESNO));
        EXPECT_EQ(dlg.m_Params.m_MSParams.m_nCalcType, calcType);
        EXPECT_EQ(dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_CALC_TYPE))->GetCurSel(), 1);
    });
    ui->Then([&] {
        // The beginning of the question is enough for the match here. Yes lets the close go
        // through, and DoModal then returns IDCANCEL.
        ui->ExpectMessageBox("Exit without saving", IDYES);
        EXPECT_TRUE(UserInput::Close(dlg.m_hWnd));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(calcType, 1);
    // [X] never writes the parameter file.
    EXPECT_FALSE(std::filesystem::exists(SetupPath()));
}

TEST_F(AppTest, WithoutTheCloseWarningTheCloseBoxEndsAtOnce)
{
    {
        // The file with the warning switched off must exist before the dialog is constructed,
        // since start-up is what reads it. The inner scope ends the life of these parameters
        // before the dialog makes its own.
        CMainParams p;
        ASSERT_TRUE(p.AllocateViewParams(9));
        p.m_bWarnClose = 0;
        // No dialog has run yet that could have made the data folder, and WriteFile needs it in
        // place.
        std::filesystem::create_directories(DataFolder());
        ASSERT_TRUE(p.WriteFile(SetupPath()));
    }
    const std::string before = ReadBytes(SetupPath());
    CKorvelDlg dlg(Startup());
    ui->Then([&] { EXPECT_TRUE(UserInput::Close(dlg.m_hWnd)); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_bCloseWarning, 0);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    // Comparing the bytes is stricter than checking that the file exists: it would also reveal a
    // rewrite with other content.
    EXPECT_EQ(ReadBytes(SetupPath()), before);
}

TEST_F(AppTest, TheRKeyStartsACalculationOnlyWhileNoModalDialogIsOpen)
{
    CountingKorvelDlg dlg(Startup());
    ui->Then([&] {
        EXPECT_TRUE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), 'R'));
        // Shift and Ctrl held down do not stop the key from starting, so the counter reaches 2
        // here.
        EXPECT_TRUE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_CALC_TYPE), 'R', MK_SHIFT | MK_CONTROL));
        EXPECT_EQ(dlg.starts, 2);
        // The About box from the Help menu is modal; its loop runs the next steps.
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_HELP_ABOUT));
    });
    ui->Then([&] {
        // The main window is the bottom entry and the open box the top one, so back() is the
        // dialog whose loop is running this step.
        ASSERT_EQ(session->m_modalStack.size(), 2u);
        // Input to the main window is refused, and a key a viewer passes on is not taken as a start.
        EXPECT_FALSE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), 'R'));
        // Handing the message straight to PreTranslateMessage goes around the refusal tested just
        // above, so the dialog's own check for an open modal box is tested separately. FALSE means
        // the key was not consumed.
        MSG passed;
        passed.hwnd = Item(dlg, CKorvelDlg::IDC_STATUS);
        passed.message = WM_KEYDOWN;
        passed.wParam = 'R';
        EXPECT_FALSE(dlg.PreTranslateMessage(&passed));
        // R typed into the About box itself.
        CWnd* about = CWnd::FromHandle(session->m_modalStack.back());
        EXPECT_TRUE(UserInput::Key(about->m_hWnd, 'R'));
        EXPECT_EQ(dlg.starts, 2);
        EXPECT_TRUE(UserInput::Click(Item(*about, CAboutDlg::IDC_CLOSE_OK)));
    });
    ui->Then([&] {
        // With the box gone the same key counts again, from 2 to 3, which shows that the block
        // ends together with the modal dialog.
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_TRUE(UserInput::Key(dlg.m_hWnd, 'R'));
        EXPECT_EQ(dlg.starts, 3);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, MenuBarHoldsTheCommandsAndExitWritesTheParameterFile)
{
    CKorvelDlg dlg(Startup());
    std::filesystem::remove(SetupPath());
    ui->Then([&] {
        CMenu* menu = dlg.GetMenu();
        ASSERT_NE(menu, nullptr);
        // Three drop-down menus and, at position 3, a direct command. That last entry is therefore
        // checked by its ID, which a drop-down menu does not have.
        ASSERT_EQ(menu->GetMenuItemCount(), 4u);
        EXPECT_EQ(menu->GetMenuString(0, MF_BYPOSITION), "&File");
        EXPECT_EQ(menu->GetMenuString(1, MF_BYPOSITION), "&Setup");
        EXPECT_EQ(menu->GetMenuString(2, MF_BYPOSITION), "&Help");
        EXPECT_EQ(menu->GetMenuItemID(3), 1u);
        CMenu* file = menu->GetSubMenu(0);
        ASSERT_EQ(file->GetMenuItemCount(), 8u);
        EXPECT_EQ(file->GetMenuString(CKorvelDlg::ID_FILE_SAVE_RESULTS, MF_BYCOMMAND), "Save &Results ...");
        EXPECT_EQ(menu->GetSubMenu(1)->GetMenuString(CKorvelDlg::ID_SETUP_CALCULATION, MF_BYCOMMAND), "&Calculation ...");
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    // Exit from the menu returns IDOK and saves the parameters, whereas the close box returns
    // IDCANCEL and leaves the file alone. Callers can tell the two ways out by this value.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(std::filesystem::exists(SetupPath()));
    EXPECT_NE(ReadBytes(DataFolder() + "Log.txt").find("Parameters saved to file [" + SetupPath() + "]."), std::string::npos);
}

TEST_F(AppTest, SystemCommandAndHelpMenuOpenTheAboutBox)
{
    CKorvelDlg dlg(Startup());
    // The splash box would otherwise open during the ten seconds advanced below and put a further
    // window on the modal stack. The timer is stopped in a step because it belongs to the window
    // once that is open.
    ui->Then([&] { dlg.KillTimer(CKorvelDlg::kSplashTimer); });
    for (int round = 0; round < 2; ++round) {
        // round is captured by value since the lambda runs later, inside DoModal, when the loop
        // variable no longer exists.
        ui->Then([&, round] {
            // Windows uses the low four bits of a WM_SYSCOMMAND parameter itself. Setting two of
            // them checks that the handler masks them off before it compares the command.
            if (round == 0)
                dlg.SendMessage(WM_SYSCOMMAND, CKorvelDlg::IDM_ABOUTBOX | 0x3);
            else
                UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_HELP_ABOUT);
        });
        ui->Then([&] {
            ASSERT_EQ(session->m_modalStack.size(), 2u);
            CWnd* about = CWnd::FromHandle(session->m_modalStack.back());
            EXPECT_EQ(about->GetWindowText(), "About Kestran GUI");
            EXPECT_TRUE(about->GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->IsWindowVisible());
            ui->Advance(10000);  // About mode never closes by itself
        });
        // A step of its own, so that timer messages raised by the advance are handled before the
        // stack is checked again.
        ui->Then([&] {
            ASSERT_EQ(session->m_modalStack.size(), 2u);
            CWnd* about = CWnd::FromHandle(session->m_modalStack.back());
            EXPECT_TRUE(UserInput::Click(about->GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->m_hWnd));
        });
    }
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, MicroscopeDialogWorksOnACopyThatOKTakesBack)
{
    CountingKorvelDlg dlg(Startup());
    struct Case {
        bool viaMenu;
        int answer;
        float expectTension;
    };
    // Cancel comes first because it has to leave the starting 300 kV untouched; after OK the value
    // is 200 kV and a cancelled edit to 200 could no longer be noticed.
    const Case cases[] = {{false, IDCANCEL, 300.0f}, {true, IDOK, 200.0f}};
    ui->Then([&] { dlg.KillTimer(CKorvelDlg::kSplashTimer); });
    for (const Case& c : cases) {
        // Capturing c by reference is fine here: it refers to an element of cases, which outlives
        // DoModal, unlike a loop counter.
        ui->Then([&] {
            if (c.viaMenu)
                EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_SETUP_MICROSCOPE));
            else
                EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
        });
        ui->Then([&] {
            ASSERT_EQ(session->m_modalStack.size(), 2u);
            auto* micro = dynamic_cast<CMicroscopeParameterDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(micro, nullptr);
            EXPECT_EQ(micro->m_strDataFolder, DataFolder());
            // The dialog holds a pointer to the live parameters but edits its own m_STEMParams.
            // The copy must start out equal to the original, and changes to it must not show there
            // until OK.
            EXPECT_EQ(micro->m_pMainParams, &dlg.m_Params);
            EXPECT_EQ(micro->m_STEMParams.m_fHighTension, dlg.m_Params.m_STEM.m_fHighTension);
            micro->m_STEMParams.m_fHighTension = 200.0f;
            // The function is chosen in its list, as a user does (OK reads the controls back).
            EXPECT_TRUE(UserInput::SelectItem(Item(*micro, CMicroscopeParameterDlg::IDC_FUNCTION), 4));
            // A key the viewers pass on while this dialog is open starts nothing.
            MSG passed;
            passed.hwnd = Item(dlg, CKorvelDlg::IDC_STATUS);
            passed.message = WM_KEYDOWN;
            passed.wParam = 'R';
            EXPECT_FALSE(dlg.PreTranslateMessage(&passed));
            // Sends what a button click would send, with IDOK or IDCANCEL as the button's ID, so
            // both answers take the dialog's normal command route.
            micro->SendMessage(WM_COMMAND, MAKEWPARAM(c.answer, BN_CLICKED));
        });
        ui->Then([&] {
            EXPECT_EQ(session->m_modalStack.size(), 1u);
            EXPECT_EQ(dlg.m_Params.m_STEM.m_fHighTension, c.expectTension);
            // The probe function follows the same rule as the tension: after Cancel it is still 0
            // although 4 was selected, and after OK it is 4.
            EXPECT_EQ(dlg.m_Params.m_nProbeFunction, c.answer == IDOK ? 4 : 0);
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE).rfind(c.answer == IDOK ? "Uacc = 200.00 kV" : "Uacc = 300.00 kV", 0), 0u);
        });
    }
    ui->Then([&] {
        EXPECT_EQ(dlg.starts, 0);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    const std::string log = ReadBytes(DataFolder() + "Log.txt");
    EXPECT_NE(log.find("Microscope parameters updated."), std::string::npos);
}

TEST_F(AppTest, MicroscopeSummaryLines)
{
    CKorvelDlg dlg(Startup());
    // A reference into the dialog's own parameters, so each change below is seen by the next
    // UpdateMicroscopeSummary. The text is built without the window being open.
    CSTEMParams& stem = dlg.m_Params.m_STEM;
    stem.m_fHighTension = 200.0f;
    stem.m_fAperture = 21.4f;
    stem.m_fSourceRadius = 0.04f;
    // The nearest float is about -12.3450003, just beyond the halfway point, so two decimals give
    // -12.35.
    stem.m_afAberrations[1][0] = -12.345f;
    // The summary shows this entry in micrometres: 1.2e6 nm / 1000 = 1200 um.
    stem.m_afAberrations[5][0] = 1.2e6f;  // nm
    stem.m_Detectors.clear();
    stem.m_nDetectors = 0;
    struct Case {
        int aberrations;
        const char* first;
        const char* second;
    };
    // The aberration count decides what is shown, although the stored values stay the same. Entry
    // 1, the defocus, appears with a count of 4 but reads 0.00 with 3; entry 5, the CS value,
    // appears with 11 and reads 0 with 4.
    const Case cases[] = {
        {24, "Uacc = 200.00 kV,  alpha = 21.4 mrad, CS = 1200 um\r\n", "Defocus = -12.35 nm,  r-source = 0.040 nm\r\n"},
        {11, "Uacc = 200.00 kV,  alpha = 21.4 mrad, CS = 1200 um\r\n", "Defocus = -12.35 nm,  r-source = 0.040 nm\r\n"},
        {4, "Uacc = 200.00 kV,  alpha = 21.4 mrad, CS = 0 um\r\n", "Defocus = -12.35 nm,  r-source = 0.040 nm\r\n"},
        {3, "Uacc = 200.00 kV,  alpha = 21.4 mrad, CS = 0 um\r\n", "Defocus = 0.00 nm,  r-source = 0.040 nm\r\n"},
    };
    for (const Case& c : cases) {
        stem.m_nAberrations = c.aberrations;
        dlg.UpdateMicroscopeSummary();
        // With no detector to narrow it, the range reads 100000.0 - 0.0, the inner angle above the
        // outer.
        EXPECT_EQ(dlg.m_strMicroscope, std::string(c.first) + c.second + "0 annular detectors (100000.0 - 0.0 mrad)")
            << c.aberrations;
    }
    CDetectorParams a, b;
    a.m_fTheta1 = 70.0f;
    a.m_fTheta2 = 200.0f;
    b.m_fTheta1 = 12.5f;
    b.m_fTheta2 = 35.25f;
    // The range has to span both detectors: the smaller inner angle, 12.5, comes from b and the
    // larger outer one, 200.0, from a. The list and m_nDetectors are set together, as the count is
    // stored separately.
    stem.m_Detectors = {a, b};
    stem.m_nDetectors = 2;
    dlg.UpdateMicroscopeSummary();
    // The leading line break pins the 2 to the start of a line, so a count such as 12 would not
    // pass.
    EXPECT_NE(dlg.m_strMicroscope.find("\r\n2 annular detectors (12.5 - 200.0 mrad)"), std::string::npos) << dlg.m_strMicroscope;

    // The window shows the summary it builds.
    ui->Then([&] {
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE), dlg.m_strMicroscope);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, MissingSliceLibraryWarnsWritesTheParameterFileAndEnds)
{
    CKorvelDlg dlg(Startup(false));
    EXPECT_EQ(dlg.m_nLibraryLoadResult, -1);
    const std::string path = scratch.file("program") + "/libDovrin.so";
    EXPECT_TRUE(Contains(dlg.m_StatusHistory, "ERROR: Loading library (" + path + ") failed. Unable to locate DLL file."));
    // Registered before DoModal because the warning appears while the window is still
    // initialising.
    ui->ExpectMessageBox("Failed to initialize Kestran UI due to missing libraries:\n- libDovrin.so\nPlease, make sure "
                         "that these libraries are located in the same directory as [kestran]",
                         IDOK);
    // No step is queued that would end the dialog: it closes by itself, and with IDOK, the result
    // that goes with writing the parameter file.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(ui->MessageBoxes().size(), 1u);
    EXPECT_EQ(ui->MessageBoxes()[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    EXPECT_TRUE(Contains(dlg.m_StatusHistory, "ERROR: Missing function libraries."));
    EXPECT_TRUE(std::filesystem::exists(SetupPath()));
    // The rest of the initialisation still ran.
    EXPECT_NE(ReadBytes(DataFolder() + "Log.txt").find("Finished the UI initialisation."), std::string::npos);
}

TEST_F(AppTest, TheSplashBoxOpensHalfASecondAfterStartAndClosesAfterFiveMore)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        // Time is advanced in one step and the result checked in the next, so the loop can deliver
        // due timer messages in between. At 499 ms the box must still be missing; one more reaches
        // 500.
        ui->Advance(499);
    });
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        ui->Advance(1);
    });
    // The timer opens the box; this step runs inside the box's own loop.
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 2u);
        CWnd* box = CWnd::FromHandle(session->m_modalStack.back());
        EXPECT_EQ(box->GetWindowText(), "About Kestran GUI");
        // Both buttons are hidden in splash mode, so the box has to go away by its timer.
        EXPECT_FALSE(box->GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->IsWindowVisible());
        EXPECT_FALSE(box->GetDlgItem(CAboutDlg::IDC_CLOSE_CANCEL)->IsWindowVisible());
        ui->Advance(1000);
    });
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 2u);
        // 1000 + 4000 ms makes the five seconds. The check just before shows that one second alone
        // does not close the box.
        ui->Advance(4000);
    });
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        ui->Advance(60000);  // the splash box comes once
    });
    ui->Then([&] {
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, StatusMessagesOfOtherThreadsAreShownByTheWindowsThread)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        std::thread worker([&] { dlg.AddStatusMessage("from a worker"); });
        // This thread is blocked in join, so the worker must be able to post its message and
        // return without waiting for the window. A call that waited for the window's thread would
        // hang here.
        worker.join();
        // Not yet shown: the window's thread takes it from its queue.
        EXPECT_FALSE(Contains(dlg.m_StatusHistory, "from a worker"));
    });
    ui->Then([&] {
        EXPECT_TRUE(Contains(dlg.m_StatusHistory, "from a worker"));
        // The text must stand at position 0, since the newest message is shown first.
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_STATUS).rfind("from a worker", 0), 0u);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST(CommandLine, DebugLevel)
{
    struct Case {
        const char* line;
        unsigned level;
    };
    // An explicit --dbgl level wins over --debug in either order, so both mixed lines give 1.
    // Leading digits count, so "4x" is 4, while "x4" or a missing number gives 0.
    const Case cases[] = {
        {"", 0},
        {"--debug", 2},
        {"--dbgl 03", 3},
        {"--debug --dbgl 01", 1},
        {"--dbgl 01 --debug", 1},
        {"--dbgl 12", 12},
        {"--dbgl 4x", 4},
        {"--dbgl x4", 0},
        {"--dbgl 7", 7},
        {"--dbgl", 0},
        {"file.prm --debug", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugLevelFromCommandLine(c.line), c.level) << c.line;
}

TEST(ExecutableName, BaseNameBetweenLastSlashAndLastDot)
{
    struct Case {
        const char* path;
        const char* base;
    };
    // For "/a.b/c.d.e" the last slash comes before c and the last dot before e, which leaves
    // "c.d"; the dot in the folder name plays no part. Without a dot the name runs to the end, but
    // without a slash the result is empty, as it is when the dot directly follows the slash.
    const Case cases[] = {
        {"/opt/any/Kestran.exe", "Kestran"},
        {"/usr/bin/kestran", "kestran"},
        {"/a.b/c.d.e", "c.d"},
        {"/x/", ""},
        {"kestran", ""},
        {"", ""},
        {"/x/.hidden", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetExeBaseName(c.path), c.base) << c.path;
}

TEST_F(AppTest, EachExecutableNameHasItsOwnDataFolder)
{
    KorvelStartup other = Startup();
    // Only the file name is exchanged. The folder stays the same, and the new base name has no
    // extension to cut off.
    other.executablePath = std::filesystem::path(other.executablePath).parent_path().string() + "/kestran-test";
    CKorvelDlg first(Startup());
    CKorvelDlg second(other);
    EXPECT_EQ(first.m_strDataFolder, DataFolder());
    EXPECT_EQ(second.m_strDataFolder, scratch.file("data") + "/kestran-test/");
    EXPECT_TRUE(std::filesystem::is_directory(second.m_strDataFolder));
    // The data folder ends in a slash, so file names are simply appended to it.
    EXPECT_EQ(first.SetupFilePath(), DataFolder() + "Setup.prm");
}

TEST_F(AppTest, WithoutADataFolderNothingIsWrittenAndTheWindowSaysSo)
{
    struct Case {
        std::string root;
    };
    // A regular file used as the root: no folder can be created beneath it, so this case fails in
    // the file system and not because of how the path is written.
    WriteBytes(scratch.file("plainfile"), "x");
    const Case cases[] = {{""}, {"relative/root"}, {scratch.file("plainfile")}};
    const auto cwd = std::filesystem::current_path();
    // With an empty data folder a file name on its own would be relative to the working directory.
    // Moving that to the scratch folder makes such a stray file visible to the checks below. The
    // setting holds for the whole process, so it is put back at the end.
    std::filesystem::current_path(scratch.path());
    for (const Case& c : cases) {
        KorvelStartup s = Startup();
        s.dataRoot = c.root;
        CKorvelDlg dlg(s);
        EXPECT_EQ(dlg.m_strDataFolder, "") << c.root;
        EXPECT_TRUE(dlg.m_strStatus.find("ERROR: No data folder could be found or made") != std::string::npos) << c.root;
        // Saving reports failure through its return value and a status line, without opening a
        // message box.
        EXPECT_EQ(dlg.SaveSetupFile(), 0);
        EXPECT_EQ(dlg.m_StatusHistory.back(), "Warning: Writing parameter file failed.");
    }
    // Nothing landed in the working directory or the root folder.
    EXPECT_FALSE(std::filesystem::exists(scratch.file("Setup.prm")));
    EXPECT_FALSE(std::filesystem::exists(scratch.file("Log.txt")));
    EXPECT_FALSE(std::filesystem::exists("/Setup.prm"));
    std::filesystem::current_path(cwd);
}

TEST_F(AppTest, ALogAboveTwoMebibytesIsErasedWithThreeEntries)
{
    std::filesystem::create_directories(DataFolder());
    const std::string log = DataFolder() + "Log.txt";
    // Tests both sides of the limit: a log of exactly kLogSizeLimit bytes is kept and extended,
    // and one byte more gets it erased.
    for (uint64_t size : {kLogSizeLimit, kLogSizeLimit + 1}) {
        WriteBytes(log, std::string(size, 'x'));
        { CKorvelDlg dlg(Startup()); }
        // Read after the dialog's own block has ended, so the object writing the log is already
        // destroyed.
        const std::string after = ReadBytes(log);
        // A log that was kept still begins with the filler, so comparing the first 100 bytes is
        // enough to tell the two outcomes apart.
        const bool erased = after.compare(0, 100, std::string(100, 'x')) != 0;
        EXPECT_EQ(erased, size > kLogSizeLimit) << size;
        if (size > kLogSizeLimit) {
            EXPECT_EQ(after.rfind("\r\n", 0), 0u);
            EXPECT_NE(after.find(": The previous log file was too long and has been erased.\r\n"), std::string::npos);
        } else {
            EXPECT_NE(after.find("Kestran - Version 1.11.5 started."), std::string::npos);
        }
    }
}

}  // namespace
