// The dialog base (log relay, tool-tip switch) and the tolerant number exchange.
#include "DialogFixture.h"

#include "../support/TestFiles.h"
#include "params/LogFile.h"
#include "params/dialogs/KVDialog.h"

#include <cfloat>
#include <climits>
#include <functional>

namespace {

// Drives the dialog base class through a small subclass whose data exchange is a function the
// tests swap in, so one dialog can run many text cases without being created anew. Text goes into
// an edit control, UpdateData(TRUE) runs the function, and the variable it captured is compared;
// UpdateData(FALSE) takes the same path from variable to control. The tool-tip tests put a tip on
// control 1001, flip m_bToolTips and send mouse moves. The log test needs no window at all. This
// template has to be in the session before a dialog 300 is created.
const char* kExchangeTemplate = R"(
dialog 300 "Exchange" 160 60 caption
control 1001 edit "" 10 10 60 12 tabstop
control 1113 edit "" 10 26 60 12 tabstop
end
)";

class CExchangeDlg : public CKVDialog {
public:
    explicit CExchangeDlg(UINT id = 300) : CKVDialog(id) {}
    // The functions put here capture locals by reference, so a case must replace the previous
    // function before the next UpdateData runs.
    std::function<void(CDataExchange*)> exchange;
    // Read once in OnInitDialog, so it must be set before Create; left empty, no tip control is
    // created.
    std::string tip;

    void DoDataExchange(CDataExchange* pDX) override
    {
        // An exchange can run before a test has set the function, and calling an empty
        // std::function would throw.
        if (exchange)
            exchange(pDX);
    }
    BOOL OnInitDialog() override
    {
        CKVDialog::OnInitDialog();
        if (!tip.empty()) {
            // The control needs its window before a tool can be added. Activate is separate from
            // the m_bToolTips switch, which is why a test below finds the control active but not
            // relayed.
            m_ToolTip.Create(this);
            m_ToolTip.AddTool(GetDlgItem(1001), tip);
            m_ToolTip.Activate(TRUE);
        }
        return TRUE;
    }
};

class KVDialogTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        AddTemplates(kExchangeTemplate);
    }

    // Saves `text` of control `id` through `exchange`; the exchange must succeed without a message.
    void Save(CExchangeDlg& dlg, int id, const char* text)
    {
        dlg.GetDlgItem(id)->SetWindowText(text);
        EXPECT_TRUE(dlg.UpdateData(TRUE)) << text;
        // The list of boxes grows over the whole test, so one unexpected message also fails the
        // cases after it.
        EXPECT_TRUE(ui->MessageBoxes().empty()) << text;
    }
};

TEST_F(KVDialogTest, SavingReadsTheLeadingNumberAndZeroForUnreadableText)
{
    CExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create(300));

    struct IntCase {
        const char* text;
        int value;
    };
    // Blanks and a sign may lead, and reading stops at the first character that does not fit:
    // "42abc" gives 42, and "0x10" gives 0 because the x ends the number. A number too large for
    // int is clamped to the nearer limit instead of wrapping.
    for (IntCase c : {IntCase{"42", 42}, {"42abc", 42}, {"  -7", -7}, {"+8", 8}, {"abc", 0}, {"", 0},
                      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"0x10", 0}, {"-0x1A", 0}}) {
        // No case expects 99, so an exchange that leaves the variable untouched cannot pass for
        // one that read 0.
        int value = 99;
        dlg.exchange = [&](CDataExchange* pDX) { DDX_IntText(pDX, 1001, value); };
        Save(dlg, 1001, c.text);
        EXPECT_EQ(value, c.value) << c.text;
    }

    struct UIntCase {
        const char* text;
        unsigned value;
    };
    // A negative number becomes 0 and does not wrap to 4294967295, while one too large is clamped
    // to UINT_MAX.
    for (UIntCase c : {UIntCase{"4294967295", 4294967295u}, {"7 nm", 7}, {"", 0}, {"x", 0},
                       {"99999999999", UINT_MAX}, {"-1", 0}, {"0x10", 0}}) {
        unsigned value = 99;
        // DDX_UIntText takes no control id; it works on control 1113, which is why the text is
        // saved there.
        dlg.exchange = [&](CDataExchange* pDX) { DDX_UIntText(pDX, value); };
        Save(dlg, 1113, c.text);
        EXPECT_EQ(value, c.value) << c.text;
    }

    // Unlike the integers, a float out of range is not clamped: "1e39" lies above FLT_MAX, about
    // 3.4028e38, and gives 0, while "3.4e38" still fits. "7e+" keeps its 7, since an exponent
    // without digits does not belong to the number.
    struct FloatCase {
        const char* text;
        float value;
    };
    // Nothing beyond the float range or infinite or undefined is read, and only decimal text:
    // hexadecimal text ("0x10" would read as 16) is unreadable.
    for (FloatCase c : {FloatCase{"1e-3", 0.001f}, {".5x", 0.5f}, {" 2.5", 2.5f}, {"x", 0.0f}, {"", 0.0f},
                        {"1e300", 0.0f}, {"-1e300", 0.0f}, {"1e39", 0.0f}, {"inf", 0.0f}, {"-inf", 0.0f},
                        {"nan", 0.0f}, {"inf5", 0.0f}, {"infinity", 0.0f}, {"3.4e38", 3.4e38f}, {"0x10", 0.0f},
                        {"0x1p3", 0.0f}, {"-0X8", 0.0f}, {"7e+", 7.0f}}) {
        float value = 99.0f;
        dlg.exchange = [&](CDataExchange* pDX) { DDX_FloatText(pDX, 1001, value); };
        Save(dlg, 1001, c.text);
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(KVDialogTest, LoadingWritesDecimalTextWithSixSignificantDigitsForFloats)
{
    CExchangeDlg dlg;
    ASSERT_TRUE(dlg.Create(300));

    struct FloatCase {
        float value;
        const char* text;
    };
    // 1234567 has seven digits, so it is rounded to six and written with an exponent, while 300
    // gets no trailing zeros.
    for (FloatCase c : {FloatCase{0.123456789f, "0.123457"}, {300.0f, "300"}, {1e-7f, "1e-07"}, {-2.5f, "-2.5"},
                        {1234567.0f, "1.23457e+06"}}) {
        dlg.exchange = [&](CDataExchange* pDX) { DDX_FloatText(pDX, 1001, c.value); };
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(dlg.GetDlgItemText(1001), c.text) << c.value;
    }

    int i = -7;
    unsigned u = 4294967295u;
    // Two fields in one exchange; the largest unsigned value must come out as 4294967295 and not
    // as -1.
    dlg.exchange = [&](CDataExchange* pDX) {
        DDX_IntText(pDX, 1001, i);
        DDX_UIntText(pDX, u);
    };
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(dlg.GetDlgItemText(1001), "-7");
    EXPECT_EQ(dlg.GetDlgItemText(1113), "4294967295");
}

TEST_F(KVDialogTest, MissingControlFailsTheExchangeWithoutAMessage)
{
    int i = 5;
    unsigned u = 5;
    float f = 5;
    struct Case {
        UINT templateId;
        std::function<void(CDataExchange*)> exchange;
    };
    // The first two name a control that template 300 lacks. DDX_UIntText has its control fixed, so
    // it needs a dialog from another template.
    const Case cases[] = {
        {300, [&](CDataExchange* pDX) { DDX_IntText(pDX, 1500, i); }},
        {300, [&](CDataExchange* pDX) { DDX_FloatText(pDX, 1500, f); }},
        {164, [&](CDataExchange* pDX) { DDX_UIntText(pDX, u); }},  // a dialog without control 1113
    };
    for (const Case& c : cases) {
        CExchangeDlg dlg(c.templateId);
        ASSERT_TRUE(dlg.Create(c.templateId));
        dlg.exchange = c.exchange;
        // A missing control differs from unreadable text, which saves 0 and succeeds: here both
        // directions fail, and the variables still hold 5 after all six exchanges.
        for (BOOL save : {TRUE, FALSE})
            EXPECT_FALSE(dlg.UpdateData(save)) << c.templateId;
    }
    EXPECT_EQ(i, 5);
    EXPECT_EQ(u, 5u);
    EXPECT_EQ(f, 5.0f);
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

TEST_F(KVDialogTest, ToolTipSwitchDecidesWhetherTipsAppearWithoutRecreatingTheControl)
{
    CExchangeDlg dlg;
    dlg.tip = "Grid size in pixels";
    // Switched off before Create, yet the tip control must get its window, so that switching on
    // later has something to act on.
    dlg.m_bToolTips = 0;
    ASSERT_TRUE(dlg.Create(300));
    dlg.ShowWindow(SW_SHOW);
    HWND tipWindow = dlg.m_ToolTip.m_hWnd;
    ASSERT_NE(tipWindow, nullptr);

    ASSERT_TRUE(UserInput::Mouse(Item(dlg, 1001), WM_MOUSEMOVE, CPoint(3, 3)));
    EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "");

    dlg.m_bToolTips = 1;
    ASSERT_TRUE(UserInput::Mouse(Item(dlg, 1001), WM_MOUSEMOVE, CPoint(4, 3)));
    EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "Grid size in pixels");
    // The same window and still one tool: the switch neither rebuilt the control nor registered
    // the tool a second time.
    EXPECT_EQ(dlg.m_ToolTip.m_hWnd, tipWindow);
    EXPECT_EQ(dlg.m_ToolTip.GetToolCount(), 1);
}

// The owner copies the preference in before the dialog runs or while it is on the screen: either way
// the dialog's tip control learns it at once, so a tip shown goes and none comes back on its own.
TEST_F(KVDialogTest, ToolTipSwitchReachesTheTipControlWhenTheOwnerCopiesItIn)
{
    const struct {
        const char* name;
        bool whileShown;  // switched off with the dialog on the screen and its tip shown
    } cases[] = {{"before the dialog runs", false}, {"with a tip shown", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CExchangeDlg dlg;
        dlg.tip = "Grid size in pixels";
        // No tip window exists at this point, so the control has to take up the switch when it is
        // created.
        if (!c.whileShown)
            dlg.m_bToolTips = 0;
        ASSERT_TRUE(dlg.Create(300));
        dlg.ShowWindow(SW_SHOW);
        if (c.whileShown) {
            ASSERT_TRUE(UserInput::Mouse(Item(dlg, 1001), WM_MOUSEMOVE, CPoint(3, 3)));
            ASSERT_EQ(dlg.m_ToolTip.GetShownTip(), "Grid size in pixels");
            // The owner is never created as a window; only its switch is copied. Copying from
            // another dialog's member must reach the tip control just as assigning a plain 0 does.
            CExchangeDlg owner;
            owner.m_bToolTips = 0;
            dlg.m_bToolTips = owner.m_bToolTips;  // as owners copy their own switch
        }
        EXPECT_EQ(dlg.m_bToolTips, 0);
        EXPECT_FALSE(dlg.m_ToolTip.IsRelayed());
        EXPECT_FALSE(dlg.m_ToolTip.Data().relayed);
        // Switching off stops the relay but leaves the control active, so switching on again needs
        // no further Activate.
        EXPECT_TRUE(dlg.m_ToolTip.Data().active);
        EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "");
        // A relay that bypasses the switch shows nothing either.
        MSG move{};
        move.hwnd = Item(dlg, 1001);
        move.message = WM_MOUSEMOVE;
        dlg.m_ToolTip.RelayEvent(&move);
        EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "");
        dlg.m_bToolTips = 1;
        // The assignment alone restores the relay state, before any mouse message arrives.
        EXPECT_TRUE(dlg.m_ToolTip.Data().relayed);
        ASSERT_TRUE(UserInput::Mouse(Item(dlg, 1001), WM_MOUSEMOVE, CPoint(4, 3)));
        EXPECT_EQ(dlg.m_ToolTip.GetShownTip(), "Grid size in pixels");
        dlg.DestroyWindow();
    }
}

TEST_F(KVDialogTest, LogRelaysToTheLogAndDoesNothingWithoutOne)
{
    CExchangeDlg dlg;
    // With no log set, both calls return 0, the same result as for a message that is filtered out.
    EXPECT_EQ(dlg.Log("no log"), 0);
    EXPECT_EQ(dlg.LogDebug("no log", 1), 0);

    testsupport::ScratchDir dir;
    CLogFile log;
    log.SetPath(dir.file("Log.txt"));
    // A debug message is written when its level is not above this one: level 1 passes and returns
    // 1, level 2 is dropped and returns 0.
    log.m_nDebugLevel = 1;
    dlg.m_pLog = &log;
    EXPECT_EQ(dlg.Log("Slices created"), 1);
    EXPECT_EQ(dlg.LogDebug("grid chosen", 1), 1);
    EXPECT_EQ(dlg.LogDebug("too detailed", 2), 0);
    // The log object is still alive here, so its lines must already be in the file when the calls
    // return.
    std::string text = testsupport::ReadBytes(dir.file("Log.txt"));
    EXPECT_NE(text.find("Slices created"), std::string::npos);
    EXPECT_NE(text.find("DEBUG>  grid chosen"), std::string::npos);
    EXPECT_EQ(text.find("too detailed"), std::string::npos);
}

}  // namespace
