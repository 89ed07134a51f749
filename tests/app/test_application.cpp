// The application object: resources beside the program, the main window run once, the exit code.
#include "AppFixture.h"

#include "app/dialogs/KorvelApp.h"

namespace {

// Runs the application object from start to exit and checks what it leaves behind. InitInstance
// runs the main window modally, so the steps that drive it are queued first and end with the Exit
// command. It returns false after a normal run and after a failed start alike; the exit code, 0 or
// 1, tells them apart. The set-up file is there after a normal run and absent after a failed
// start.
TEST_F(AppTest, InitInstanceRunsTheMainWindowFromTheResourceFolder)
{
    CKorvelApp app;
    app.m_Startup = Startup();
    app.m_strResourceFolder = KESTRAN_SOURCE_DIR "/resources";
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 1u);
        CWnd* main = CWnd::FromHandle(session->m_modalStack.back());
        EXPECT_EQ(main->GetWindowText(), "Kestran - User Interface");
        EXPECT_TRUE(UserInput::ChooseMenu(main->m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_nExitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(SetupPath()));
}

// The program as it starts: the application object installs the file-error box itself, so a file
// error of a command reaches the user in a box naming the file and in the log; the program goes on.
TEST_F(AppTest, AFileErrorReachesTheUsersBoxInTheProgramAsItStarts)
{
    CKorvelApp app;
    app.m_Startup = Startup();
    app.m_strResourceFolder = KESTRAN_SOURCE_DIR "/resources";
    // Nothing here creates the folder, so saving run.prm into it has to fail.
    const std::string target = scratch.file("no such folder") + "/run.prm";
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 1u);
        CWnd* main = CWnd::FromHandle(session->m_modalStack.back());
        main->KillTimer(CKorvelDlg::kSplashTimer);
        // Both answers are queued before the command, because the file dialog and the error box
        // open while ChooseMenu is still running.
        ui->ExpectFileDialog({target}, 1);
        ui->ExpectMessageBox("[" + target + "]", IDOK);
        EXPECT_TRUE(UserInput::ChooseMenu(main->m_hWnd, CKorvelDlg::ID_FILE_SAVE_PARAMETERS));
        EXPECT_EQ(ui->UnusedExpectations(), 0u);
        ASSERT_FALSE(ui->MessageBoxes().empty());
        // The mask leaves only the icon bits, so the buttons of the box do not matter.
        EXPECT_EQ(ui->MessageBoxes().back().type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
        EXPECT_TRUE(UserInput::ChooseMenu(main->m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_nExitCode, 0);
    const std::string log = testsupport::ReadBytes(DataFolder() + "Log.txt");
    EXPECT_NE(log.find("ERROR: "), std::string::npos);
    EXPECT_NE(log.find("while accessing [" + target + "]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(SetupPath()));
}

TEST_F(AppTest, WithoutResourcesTheProgramSaysWhyAndEnds)
{
    struct Case {
        const char* what;
        std::string folder;
        const char* reason;
    };
    std::filesystem::create_directories(scratch.file("broken"));
    // The unknown kind stands on the second line, which the expected reason names.
    testsupport::WriteBytes(scratch.file("broken") + "/app.dlg", "dialog 102 \"Main\" 10 10\ncontrol 1 knob \"\" 0 0 1 1\nend\n");
    // The reasons are only parts of the message; the first two stop at the bracket, before the
    // folder's name.
    const Case cases[] = {
        {"empty folder", scratch.file("program"), "no window resources (*.dlg) in ["},
        {"missing folder", scratch.file("nowhere"), "no window resources (*.dlg) in ["},
        {"malformed template", scratch.file("broken"), "line 2: unknown control kind 'knob'"},
    };
    for (const Case& c : cases) {
        CKorvelApp app;
        app.m_Startup = Startup();
        app.m_strResourceFolder = c.folder;
        // The box is the only thing to answer: no step is queued, as the main window never opens.
        ui->ExpectMessageBox(c.reason, IDOK);
        EXPECT_FALSE(app.InitInstance()) << c.what;
        EXPECT_EQ(app.m_nExitCode, 1) << c.what;
    }
    // Checked after all three cases, so none of the failed starts may have written it.
    EXPECT_FALSE(std::filesystem::exists(SetupPath()));
}

}  // namespace
