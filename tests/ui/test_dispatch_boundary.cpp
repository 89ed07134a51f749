// What a handler throws stops at the dispatch boundary: an error box and a log line, and the program
// goes on. File errors reported on a worker thread reach the user as a box on the GUI thread.
#include "UiFixture.h"

#include "platform/ui/FileErrorBox.h"
#include "platform/ui/Services.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kTemplate = R"(dialog 210 "Throwing" 200 80 caption sysmenu modalframe
control 1001 button "File" 10 10 50 14
control 1002 button "Other" 10 30 50 14
control 1003 button "Count" 10 50 50 14
control 1 defbutton "OK" 90 60 50 14
end
)";

class CThrowingDlg : public CDialog {
public:
    CThrowingDlg() : CDialog(210)
    {
        ON_BN_CLICKED(1001, &CThrowingDlg::OnFile);
        ON_BN_CLICKED(1002, &CThrowingDlg::OnOther);
        ON_BN_CLICKED(1003, &CThrowingDlg::OnCount);
    }
    void OnFile() { throw CFileException(CFileException::diskFull, 28, "/data/sequence.prm"); }
    void OnOther() { throw std::runtime_error("bad state"); }
    void OnCount() { ++counted; }
    int counted = 0;
};

class DispatchBoundaryTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        AddTemplates(kTemplate);
        session->m_onHandlerError = [this](const std::string& message) { logged.push_back(message); };
    }
    std::vector<std::string> logged;
};

TEST_F(DispatchBoundaryTest, AThrowingHandlerEndsInABoxAndTheProgramGoesOn)
{
    CFileErrorBox fileErrors([this](const std::string& line) { logged.push_back(line); });
    CThrowingDlg dlg;
    ASSERT_TRUE(dlg.Create(210));
    dlg.ShowWindow(SW_SHOW);

    // Clicked, sent and posted: each way into the handler stops at the boundary.
    ui->ExpectMessageBox("The disk is full while accessing [/data/sequence.prm]", IDOK);
    EXPECT_TRUE(UserInput::Click(Item(dlg, 1001)));
    ui->ExpectMessageBox("The action was stopped by an unexpected error: bad state.", IDOK);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    ui->ExpectMessageBox("bad state", IDOK);
    dlg.PostMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    session->PumpMessages();

    ASSERT_EQ(ui->MessageBoxes().size(), 3u);
    EXPECT_EQ(ui->MessageBoxes()[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(ui->MessageBoxes()[1].type & MB_ICONMASK, UINT(MB_ICONERROR));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].rfind("ERROR: The disk is full while accessing [/data/sequence.prm]", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1], "The action was stopped by an unexpected error: bad state.");

    // The window still answers.
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_TRUE(UserInput::Click(Item(dlg, 1003)));
    EXPECT_EQ(dlg.counted, 1);
    dlg.DestroyWindow();
}

TEST_F(DispatchBoundaryTest, WorkerFileErrorsAreLoggedAtOnceAndShownOnTheGuiThread)
{
    std::atomic<int> loggedLines{0};
    std::vector<std::thread::id> boxThreads;
    CFileErrorBox fileErrors([&](const std::string&) { ++loggedLines; });
    // Three errors while the first box waits for the GUI thread: one box, three log lines.
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            ReportFileError(CFileException(CFileException::diskFull, 28, "/data/scan_000" + std::to_string(i) + ".dat"));
    });
    worker.join();
    EXPECT_EQ(loggedLines.load(), 3);
    EXPECT_TRUE(ui->MessageBoxes().empty());
    ui->ExpectMessageBox("The disk is full while accessing [/data/scan_0000.dat]", IDOK);
    session->PumpMessages();
    EXPECT_EQ(ui->MessageBoxes().size(), 1u);

    // Once that box is closed, the next worker error gets a box of its own.
    std::thread later([] { ReportFileError(CFileException(CFileException::accessDenied, 13, "/data/avg.dat")); });
    later.join();
    ui->ExpectMessageBox("[/data/avg.dat]", IDOK);
    session->PumpMessages();
    EXPECT_EQ(ui->MessageBoxes().size(), 2u);
    EXPECT_EQ(loggedLines.load(), 4);
}

// Notes for the status line go to a window: a worker's reach it on the GUI thread, in order.
TEST_F(DispatchBoundaryTest, StatusNotesReachTheStatusLineOnTheGuiThread)
{
    std::vector<std::pair<std::string, std::thread::id>> shown;
    CFileErrorBox fileErrors({}, [&](const std::string& line) { shown.emplace_back(line, std::this_thread::get_id()); });
    ReportFileStatus("on the GUI thread");
    std::thread worker([] {
        ReportFileStatus("first of a worker");
        ReportFileStatus("second of a worker");
    });
    worker.join();
    ASSERT_EQ(shown.size(), 1u);
    session->PumpMessages();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].first, "first of a worker");
    EXPECT_EQ(shown[2].first, "second of a worker");
    for (const auto& [line, thread] : shown)
        EXPECT_EQ(thread, std::this_thread::get_id()) << line;
}

TEST_F(DispatchBoundaryTest, TheBoxHookIsRemovedWithItsOwner)
{
    int earlier = 0;
    const FileErrorHook previous = SetFileErrorHook([&earlier](const CFileException&) { ++earlier; });
    {
        CFileErrorBox fileErrors({});
        ui->ExpectMessageBox("[/data/a.dat]", IDOK);
        ReportFileError(CFileException(CFileException::diskFull, 28, "/data/a.dat"));
    }
    ReportFileError(CFileException(CFileException::diskFull, 28, "/data/b.dat"));
    EXPECT_EQ(earlier, 1);
    EXPECT_EQ(ui->MessageBoxes().size(), 1u);
    SetFileErrorHook(previous);
}

}  // namespace
