// The splash and About box on the headless clock.
#include "AppFixture.h"

#include "app/dialogs/AboutDlg.h"

namespace {

// Checks the greeting for a date and hour, how the splash and the About box react to time and
// input, the version text and the drawn picture. Date builds the local times that the greeting
// table and the boxes use. DoModal returns only once its window has closed, so each dialog test
// queues its steps with ui->Then beforehand. They run in order inside the modal loop, where
// ui->Advance moves the clock by exact milliseconds, and the last step leads to the close that
// lets DoModal return.
std::tm Date(int year, int month, int day, int hour, int minute = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // -1 lets mktime decide about daylight saving. With 0, a summer time in a zone that has it
    // would move by an hour, and 5:59 would land on the other side of the 6:00 edge.
    t.tm_isdst = -1;
    std::mktime(&t);  // fills in the weekday
    return t;
}

// Rows sit on both sides of the edges: 5:59 is still night and 6:00 is not, 9 January still gets
// the New Year text and 10 January does not. The plain "." stands for a day without a greeting.
TEST(AboutGreeting, TableOfDaysAndHours)
{
    struct Case {
        std::tm when;
        const char* greeting;
    };
    // The hour outranks the day: 24 December gives lunch at 12:30, sleep at 21:00 and Christmas
    // only at 10:00. The September rows depend on the weekday that mktime filled in.
    const Case cases[] = {
        {Date(2026, 12, 24, 12, 30), "   *** I'm hungry. Get me lunch ! *** "},
        {Date(2026, 12, 24, 10), "   * * * Merry Christmas * * *"},
        {Date(2026, 12, 24, 21), "   *** Office time is over. Go to sleep ! ***"},
        {Date(2027, 1, 1, 10), "   ---*X]  Happy New Year  [X*---"},
        {Date(2027, 1, 9, 19, 59), "   ---*X]  Happy New Year  [X*---"},
        {Date(2027, 1, 10, 10), "."},
        {Date(2027, 2, 14, 9), "   *** Got a Valentine ?"},
        {Date(2027, 3, 8, 9), "   *** International Women's Day ***"},
        {Date(2027, 5, 1, 9), "   *** Working on (EU) Labour Day ?"},
        {Date(2027, 6, 1, 9), "   *** Children's Day ***"},
        {Date(2025, 9, 1, 9), "   *** Working on (US) Labor Day ?"},  // a Monday
        {Date(2025, 9, 2, 9), "."},                                   // a Tuesday
        {Date(2026, 9, 7, 9), "."},                                   // the first Monday, but the 7th
        {Date(2027, 10, 3, 9), "   *** It's German Unity Day ***"},
        {Date(2027, 10, 31, 14), "   + + + Buuuuh - Trick or Treat ?  + + +"},
        {Date(2027, 10, 31, 13), "   *** I'm hungry. Get me lunch ! *** "},
        {Date(2027, 4, 12, 5, 59), "   *** Office time is over. Go to sleep ! ***"},
        {Date(2027, 4, 12, 6), "."},
        {Date(2027, 4, 12, 19, 59), "."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAboutDlg::Greeting(c.when), c.greeting)
            << c.when.tm_mon + 1 << "/" << c.when.tm_mday << " " << c.when.tm_hour << ":" << c.when.tm_min;
}

class AboutBoxTest : public AppTest {
protected:
    // The innermost modal window, for a box the test did not create itself. Call it only from a
    // queued step, while the stack holds a window.
    CWnd* Box() { return CWnd::FromHandle(session->m_modalStack.back()); }
};

// The clock goes 0, 999, 1000, 4999, 5000 ms: input at 0 and 999 is ignored, the box is armed at
// 1000, still open at 4999 and closed at 5000.
TEST_F(AboutBoxTest, SplashIgnoresInputInItsFirstSecondAndClosesAtFiveSeconds)
{
    CAboutDlg box;
    // A fixed date whose greeting is known from the table, so the text check does not depend on
    // the day of the run.
    box.m_Date = Date(2027, 1, 10, 10);
    ui->Then([&] {
        EXPECT_EQ(box.GetDlgItemText(CAboutDlg::IDC_GREETING), ".");
        EXPECT_EQ(box.m_ToolTip.GetToolText(&box), "Click to close.");
        EXPECT_TRUE(UserInput::Key(box.m_hWnd, 'A'));
        EXPECT_TRUE(UserInput::Key(box.m_hWnd, VK_ESCAPE));
        EXPECT_TRUE(UserInput::Key(box.m_hWnd, VK_RETURN));
        EXPECT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(5, 5)));
        ui->Advance(999);
    });
    ui->Then([&] {
        EXPECT_TRUE(UserInput::Mouse(box.m_hWnd, WM_RBUTTONDOWN, CPoint(5, 5)));
        EXPECT_FALSE(box.EndRequested());
        ui->Advance(1);
    });
    ui->Then([&] {
        EXPECT_EQ(box.m_bArmed, 1);
        EXPECT_FALSE(box.EndRequested());
        ui->Advance(3999);
    });
    ui->Then([&] {
        EXPECT_FALSE(box.EndRequested());
        ui->Advance(1);
    });
    EXPECT_EQ(box.DoModal(), IDOK);
    // Compares with the absolute clock, which works because a single box runs here from time 0.
    EXPECT_EQ(ui->Now(), 5000u);
}

TEST_F(AboutBoxTest, ArmedSplashClosesAtTheFirstKeyOrClick)
{
    struct Case {
        const char* what;
        std::function<void(CAboutDlg&)> input;
    };
    // The last case sends its click to the greeting control, not to the box, so input that lands
    // on a child window has to close the splash too.
    const Case cases[] = {
        {"key", [](CAboutDlg& b) { UserInput::Key(b.m_hWnd, 'X'); }},
        {"left click", [](CAboutDlg& b) { UserInput::Mouse(b.m_hWnd, WM_LBUTTONDOWN, CPoint(3, 3)); }},
        {"right click on the greeting",
         [](CAboutDlg& b) { UserInput::Mouse(b.GetDlgItem(CAboutDlg::IDC_GREETING)->m_hWnd, WM_RBUTTONDOWN, CPoint(3, 3)); }},
    };
    for (const Case& c : cases) {
        CAboutDlg box;
        // The clock runs on from case to case, so each case measures from its own start.
        const uint64_t start = ui->Now();
        ui->Then([&] { ui->Advance(1000); });
        ui->Then([&] {
            ASSERT_EQ(box.m_bArmed, 1) << c.what;
            c.input(box);
        });
        EXPECT_EQ(box.DoModal(), IDOK) << c.what;
        // 1000 ms and not 5000 shows that the input closed the box, not the splash's own time
        // limit.
        EXPECT_EQ(ui->Now() - start, 1000u) << c.what;
    }
}

TEST_F(AboutBoxTest, AboutBoxClosesOnlyByItsCloseButton)
{
    CAboutDlg box;
    // Set before DoModal; the tests above leave it alone and get the splash.
    box.m_bSplash = 0;
    box.m_Date = Date(2026, 12, 24, 12, 30);
    ui->Then([&] {
        EXPECT_EQ(box.GetDlgItemText(CAboutDlg::IDC_GREETING), "   *** I'm hungry. Get me lunch ! *** ");
        EXPECT_TRUE(box.GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->IsWindowVisible());
        EXPECT_FALSE(box.GetDlgItem(CAboutDlg::IDC_CLOSE_CANCEL)->IsWindowVisible());
        EXPECT_TRUE(UserInput::Key(box.m_hWnd, 'X'));
        EXPECT_TRUE(UserInput::Key(box.m_hWnd, VK_RETURN));
        EXPECT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(3, 3)));
        // Twelve times the splash's lifetime: neither the earlier input nor time may end this box
        // or arm it.
        ui->Advance(60000);
    });
    ui->Then([&] {
        EXPECT_FALSE(box.EndRequested());
        EXPECT_EQ(box.m_bArmed, 0);
        EXPECT_TRUE(UserInput::Click(box.GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->m_hWnd));
    });
    EXPECT_EQ(box.DoModal(), IDOK);
}

// One version, from one place: the About box names the version the status box names at start.
TEST_F(AboutBoxTest, TheAboutBoxAndTheStatusBoxShowOneVersion)
{
    CKorvelDlg dlg(Startup());
    ASSERT_GE(dlg.m_StatusHistory.size(), 2u);
    const std::string started = dlg.m_StatusHistory[1];
    const std::string prefix = "Kestran - Version ", suffix = " started.";
    ASSERT_EQ(started.rfind(prefix, 0), 0u) << started;
    // Strictly longer than both ends together, so the subtraction below cannot wrap and the
    // version is not empty.
    ASSERT_GT(started.size(), prefix.size() + suffix.size());
    // Cuts out the middle: 33 characters less 18 of prefix and 9 of suffix leave the 6 of
    // "1.11.5".
    const std::string version = started.substr(prefix.size(), started.size() - prefix.size() - suffix.size());
    EXPECT_EQ(version, "1.11.5");
    ui->Then([&] {
        // Keeps this timer from firing during the test; the next step counts exactly two modal
        // windows, the main one and the About box.
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_HELP_ABOUT));
    });
    ui->Then([&] {
        ASSERT_EQ(session->m_modalStack.size(), 2u);
        EXPECT_EQ(Box()->GetDlgItemText(CAboutDlg::IDC_VERSION), "Kestran GUI - Version " + version + " - 64-bit");
        EXPECT_TRUE(UserInput::Click(Box()->GetDlgItem(CAboutDlg::IDC_CLOSE_OK)->m_hWnd));
    });
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
}

TEST_F(AboutBoxTest, PictureShowsABrightProbeCentreOnDarkRings)
{
    CAboutDlg box;
    box.m_bSplash = 0;
    ui->Then([&] {
        CWnd* picture = box.GetDlgItem(CAboutDlg::IDC_PICTURE);
        ASSERT_NE(picture, nullptr);
        const CBitmap* pixels = ui->BackBuffer(picture->m_hWnd);
        ASSERT_NE(pixels, nullptr);
        CRect r;
        picture->GetClientRect(&r);
        // Rows lie one after another, each as wide as the client area: at 100 x 80 the centre is
        // 40 * 100 + 50 = 4050. Blue is the low byte, red bits 16 to 23.
        const uint32_t centre = pixels->GetBits()[size_t(r.Height() / 2) * size_t(r.Width()) + size_t(r.Width() / 2)];
        const uint32_t corner = pixels->GetBits()[0];
        EXPECT_GT(centre & 0xFF, 240u);          // blue near full
        EXPECT_GT((centre >> 16) & 0xFF, 200u);  // red: white centre
        EXPECT_LT((corner >> 16) & 0xFF, 40u);
        box.EndDialog(IDCANCEL);
    });
    box.DoModal();
}

}  // namespace
