// A template dialog driven through a whole modal run, and worker threads posting into a modal loop.
#include "UiFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Both dialog classes below load this as number 200, so the tests share one layout. Controls 1 and
// 2 carry the ids IDOK and IDCANCEL, which is what lets Enter, Escape and the clicks on IDOK find
// them. Edit 1008 is read-only, so typing into it is refused.
const char* kSettingsTemplate = R"(# settings dialog used by the tests
dialog 200 "Test Settings" 200 120 caption sysmenu modalframe
font 8 "MS Shell Dlg"
control 1001 edit "" 10 10 60 12
control 1002 edit "" 10 26 60 12
control 1003 check "Enabled" 10 42 60 10
control 1004 combo "" 10 56 60 40
control 1005 slider "" 80 10 100 15
control 1006 spin "" 72 26 10 12
control 1007 button "Apply" 80 40 50 14
control 1008 edit "" 80 56 60 12 readonly
control 0 group "Values" 4 2 190 90
control 1 defbutton "OK" 90 100 50 14
control 2 button "Cancel" 145 100 50 14
end
)";

// Records what reaches its handlers and holds one member for each kind of exchange. The test reads
// the members and counters directly, before, during and after the modal run.
class CSettingsDlg : public CDialog {
public:
    CSettingsDlg() : CDialog(200)
    {
        // The ids here must match the template. A handler mapped to another id would leave its
        // counter at zero without any other sign.
        ON_BN_CLICKED(1007, &CSettingsDlg::OnApply);
        ON_EN_CHANGE(1001, &CSettingsDlg::OnChangeName);
        ON_NOTIFY(UDN_DELTAPOS, 1006, &CSettingsDlg::OnDeltaPos);
    }

    // The first step of the test finds these values in the controls, and the checks after DoModal
    // find the changed ones. Only m_scale keeps its value, because its edit is read-only.
    std::string m_name = "probe";
    int m_count = 5;
    float m_scale = 1.5f;
    int m_enabled = 1;
    int m_mode = 1;
    int m_level = 20;
    CButton m_apply;

    int applyClicks = 0, nameChanges = 0, timerTicks = 0, forwardedKeys = 0;
    std::vector<int> spinDeltas;
    // Pairs of scroll code and position, in the order they came.
    std::vector<std::pair<UINT, UINT>> scrolls;

    void DoDataExchange(CDataExchange* pDX) override
    {
        // Runs in both directions, from members to controls and back. The order counts when
        // saving: a refusal leaves by an exception, so the members exchanged further down keep
        // their old values.
        DDX_Text(pDX, 1001, m_name);
        DDX_Text(pDX, 1002, m_count);
        // Has to follow the exchange of m_count directly: it checks the number just read, and its
        // refusal puts the focus on the edit exchanged last.
        DDV_MinMaxInt(pDX, m_count, 1, 10);
        DDX_Check(pDX, 1003, m_enabled);
        DDX_CBIndex(pDX, 1004, m_mode);
        DDX_Slider(pDX, 1005, m_level);
        DDX_Text(pDX, 1008, m_scale);
        // Ties m_apply to the window of button 1007, so that a lookup by handle gives this very
        // object.
        DDX_Control(pDX, 1007, m_apply);
    }

    BOOL OnInitDialog() override
    {
        // The strings go in before the base call, which loads the members into the controls:
        // m_mode 1 can select "Low" only once the list has entries.
        auto* combo = static_cast<CComboBox*>(GetDlgItem(1004));
        for (const char* s : {"Off", "Low", "High"})
            combo->AddString(s);
        // The range covers both the starting level 20 and the 35 the test slides to.
        static_cast<CSliderCtrl*>(GetDlgItem(1005))->SetRange(0, 50);
        SetTimer(7, 250);
        return CDialog::OnInitDialog();
    }

    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Returning TRUE uses the key up here, before the control it was posted to sees it.
        // Everything else must go on to CDialog, or Enter and Escape would lose their meaning.
        if (msg->message == WM_KEYDOWN && msg->wParam == 'R') {
            ++forwardedKeys;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    void OnApply() { ++applyClicks; }
    void OnChangeName() { ++nameChanges; }
    void OnDeltaPos(NMHDR* hdr, LRESULT* result)
    {
        // A result of 0 lets the spin control go on with the change; a nonzero one would veto it.
        spinDeltas.push_back(reinterpret_cast<NMUPDOWN*>(hdr)->iDelta);
        *result = 0;
    }
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override
    {
        // A scroll message may come without a control, so the pointer is tested before its id is
        // asked for.
        if (bar && bar->GetDlgCtrlID() == 1005)
            scrolls.emplace_back(code, pos);
    }
    void OnTimer(UINT_PTR id) override
    {
        // Counts the timer started in OnInitDialog and passes over other ids.
        if (id == 7)
            ++timerTicks;
    }
};

TEST_F(UiTest, TemplateDialogRunsModallyThroughExchangeInputValidationTimerKeysAndEnd)
{
    AddTemplates(kSettingsTemplate);
    CSettingsDlg dlg;

    // The steps are only queued here. DoModal runs them one after the other from inside its loop,
    // so what one step posts has been handled when the next one looks. They hold dlg by reference,
    // which must therefore outlive the run.
    ui->Then([&] {
        // Members reached the controls.
        EXPECT_EQ(State(dlg, 1001).text, "probe");
        EXPECT_EQ(State(dlg, 1002).text, "5");
        EXPECT_EQ(State(dlg, 1003).check, 1);
        EXPECT_EQ(State(dlg, 1004).curSel, 1);
        EXPECT_EQ(State(dlg, 1005).pos, 20);
        EXPECT_EQ(State(dlg, 1008).text, "1.5");
        // DDX_Control has bound the member: the handle leads to m_apply, not to a temporary
        // wrapper.
        EXPECT_EQ(CWnd::FromHandle(Item(dlg, 1007)), &dlg.m_apply);
        EXPECT_TRUE(dlg.IsWindowVisible());
    });
    ui->Then([&] {
        EXPECT_TRUE(UserInput::Click(Item(dlg, 1007)));
        EXPECT_TRUE(UserInput::Type(Item(dlg, 1001), "sample"));
        EXPECT_TRUE(UserInput::Type(Item(dlg, 1002), "42"));
        EXPECT_FALSE(UserInput::Type(Item(dlg, 1008), "9"));  // read-only
        // The box starts checked, so one click clears it and m_enabled ends as 0.
        EXPECT_TRUE(UserInput::Click(Item(dlg, 1003)));
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, 1004), 2));
        EXPECT_TRUE(UserInput::Slide(Item(dlg, 1005), 35));
        // One step up and one down give the deltas -1 and 1 checked at the end.
        EXPECT_TRUE(UserInput::Spin(Item(dlg, 1006), true));
        EXPECT_TRUE(UserInput::Spin(Item(dlg, 1006), false));
    });
    ui->Then([&] {
        // 42 is out of range: the message, the dialog stays, the focus is on the edit with its text selected.
        ui->ExpectMessageBox("Enter an integer between 1 and 10.", IDOK);
        // The click saves the fields and opens the box before it returns, so the answer had to be
        // registered first.
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    ui->Then([&] {
        EXPECT_FALSE(dlg.EndRequested());
        EXPECT_TRUE(IsWindow(dlg.m_hWnd));
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(1002));
        // A selection ending at 2 covers both characters of "42".
        EXPECT_EQ(State(dlg, 1002).selEnd, 2);
        // Replaces the refused text, so the next OK can save 7.
        EXPECT_TRUE(UserInput::Type(Item(dlg, 1002), "7"));
        // One millisecond short of the 250 of the timer. The count is read in the next step, after
        // the loop has had the chance to deliver a tick.
        ui->Advance(249);
    });
    ui->Then([&] {
        EXPECT_EQ(dlg.timerTicks, 0);
        ui->Advance(1);
    });
    ui->Then([&] {
        EXPECT_EQ(dlg.timerTicks, 1);
        // A key-down posted to a control reaches the dialog's PreTranslateMessage.
        ::PostMessage(Item(dlg, 1001), WM_KEYDOWN, 'R', 1);
    });
    ui->Then([&] {
        EXPECT_EQ(dlg.forwardedKeys, 1);
        // Two end requests: the first one decides.
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        // OK has already saved and asked for the end, so this later request must not turn the
        // result into IDCANCEL.
        dlg.EndDialog(IDCANCEL);
    });

    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The window is gone by now, but the members saved by OK remain readable in the object.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_name, "sample");
    EXPECT_EQ(dlg.m_count, 7);
    EXPECT_EQ(dlg.m_enabled, 0);
    EXPECT_EQ(dlg.m_mode, 2);
    EXPECT_EQ(dlg.m_level, 35);
    EXPECT_EQ(dlg.applyClicks, 1);
    // "sample" has six characters, one change for each. The bound is a minimum, so other changes
    // of the text do not fail the test.
    EXPECT_GE(dlg.nameChanges, 6);
    EXPECT_EQ(dlg.spinDeltas, (std::vector<int>{-1, 1}));  // default range: up is negative
    // One slide reports the tracking, the final position and the end of the movement; the last
    // carries no position, hence the 0.
    EXPECT_EQ(dlg.scrolls, (std::vector<std::pair<UINT, UINT>>{{TB_THUMBTRACK, 35}, {TB_THUMBPOSITION, 35}, {TB_ENDTRACK, 0}}));
    ASSERT_EQ(ui->MessageBoxes().size(), 1u);
    EXPECT_EQ(ui->MessageBoxes()[0].text, "Enter an integer between 1 and 10.");
    // The type also holds the button bits, so it is masked down to the icon before the comparison.
    EXPECT_EQ(ui->MessageBoxes()[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    // A step left over would mean that the dialog ended early and that some of the checks above
    // did not run.
    EXPECT_EQ(ui->PendingSteps(), 0u);
}

TEST_F(UiTest, EnterAndEscapeEndTheDialogThroughOkAndCancel)
{
    AddTemplates(kSettingsTemplate);
    struct Case {
        UINT key;
        intptr_t result;
    };
    // A new dialog for each key. Enter saves on its way out, and the starting count 5 lies within
    // 1 to 10, so no box appears.
    for (Case c : {Case{VK_RETURN, IDOK}, Case{VK_ESCAPE, IDCANCEL}}) {
        CSettingsDlg dlg;
        // The key goes to an edit and not to a button, so the dialog itself has to turn it into OK
        // or Cancel.
        ui->Then([&] { EXPECT_TRUE(UserInput::Key(Item(dlg, 1001), c.key)); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.key;
    }
}

// Collects what the workers post. Its handlers run on the thread of the modal loop, so the lists
// and the counter need no lock.
class CWorkerDlg : public CDialog {
public:
    CWorkerDlg() : CDialog(200)
    {
        ON_MESSAGE(WM_APP + 1, &CWorkerDlg::OnProgress);
        ON_MESSAGE(WM_APP + 2, &CWorkerDlg::OnDone);
    }
    // One list for each of the four workers, indexed by the WPARAM of the message; at() throws for
    // any other index.
    std::vector<std::vector<int>> received = std::vector<std::vector<int>>(4);
    int done = 0;

private:
    LRESULT OnProgress(WPARAM worker, LPARAM value)
    {
        received.at(worker).push_back(int(value));
        return 0;
    }
    LRESULT OnDone(WPARAM, LPARAM)
    {
        // A worker posts this message last. With the order kept, the fourth one means that all the
        // numbers have been handled, so the dialog can end without losing any.
        if (++done == 4)
            EndDialog(IDOK);
        return 0;
    }
};

TEST_F(UiTest, WorkerThreadsPostIntoARunningModalLoopUntilTheyEndIt)
{
    AddTemplates(kSettingsTemplate);
    CWorkerDlg dlg;
    constexpr int kPosts = 300;
    std::vector<std::thread> workers;
    std::atomic<HWND> target{nullptr};
    // The workers start once the loop runs and only know the window handle.
    ui->Then([&] {
        // The handle exists only once DoModal has created the window, so it is stored from inside
        // the loop, before the first worker starts.
        target = dlg.m_hWnd;
        // The index is captured by value because the loop goes on changing it. The rest is held by
        // reference and stays alive until the joins below.
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kPosts; ++i)
                    ::PostMessage(target.load(), WM_APP + 1, WPARAM(w), LPARAM(i));
                ::PostMessage(target.load(), WM_APP + 2);
            });
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The threads must be joined before the vector is destroyed, or std::thread would terminate
    // the program.
    for (std::thread& t : workers)
        t.join();
    for (int w = 0; w < 4; ++w) {
        // Stops the test on a short list, so that the indexing below stays within bounds.
        ASSERT_EQ(dlg.received[size_t(w)].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(dlg.received[size_t(w)][size_t(i)], i);  // each worker's messages arrive in order
    }
}

TEST_F(UiTest, MessagesPostedToAWindowThatIsGoneAreDropped)
{
    AddTemplates(kSettingsTemplate);
    // Held by pointer, so the dialog can be destroyed in the middle of the test while its old
    // handle value is kept.
    auto dlg = std::make_unique<CWorkerDlg>();
    ASSERT_TRUE(dlg->Create(200));
    HWND gone = dlg->m_hWnd;
    dlg.reset();
    EXPECT_FALSE(IsWindow(gone));
    ::PostMessage(gone, WM_APP + 1, 0, 1);
    session->PumpMessages();
    // The message must not stay behind in the queue either.
    EXPECT_EQ(GuiQueue::Size(), 0u);
}

// A dialog taller than the work area: the gaps between its rows shrink until it fits (or until they
// are at their minimum), every control keeps its height and its group, and the window is put in the
// work area; a dialog that fits keeps its layout.
TEST_F(UiTest, ADialogTallerThanTheWorkAreaGetsAShorterLayoutWithItsControlsWhole)
{
    // Heights are in dialog units. The first group starts at 4 and is 8 * 24 + 14 = 206 high, so
    // it ends at 210, where the second begins; that one ends at 392, above the OK button at 400.
    std::string tall = "dialog 300 \"Tall\" 200 420 caption sysmenu modalframe\n";
    int id = 1100;
    for (int group = 0; group < 2; ++group) {
        const int top = group == 0 ? 4 : 210, rows = group == 0 ? 8 : 7;
        tall += "control 0 group \"G\" 4 " + std::to_string(top) + " 192 " + std::to_string(rows * 24 + 14) + "\n";
        for (int row = 0; row < rows; ++row) {
            // Rows are 24 apart and a button is 14 high, which leaves 10 units between rows to
            // squeeze. In the first group they start at 18, 42 and so on down to 186.
            const std::string y = std::to_string(top + 14 + row * 24);
            tall += "control " + std::to_string(id++) + " combo \"\" 10 " + y + " 80 60\n";
            tall += "control " + std::to_string(id++) + " button \"B\" 100 " + y + " 50 14\n";
            tall += "control " + std::to_string(id++) + " edit \"\" 160 " + y + " 30 12\n";
        }
    }
    tall += "control 1 defbutton \"OK\" 140 400 50 14\nend\n";
    AddTemplates(tall.c_str());
    // The smallest gap and the height of a closed combo box in dialog units; the probe turns them
    // into pixels with the measures of this dialog.
    CRect gap(0, 0, 0, 2), line(0, 0, 0, 14);
    CDialog probe(300);
    probe.MapDialogRect(&gap);
    probe.MapDialogRect(&line);

    struct Case {
        int screenHeight;
        bool fits;      // the dialog fits the screen after the squeeze
        bool squeezed;  // its layout had to change
    };
    // The tallest screen needs no squeeze, the middle one fits after it, and the lowest is too
    // small even with the smallest gaps.
    for (const Case c : {Case{1080, true, false}, Case{600, true, true}, Case{400, false, true}}) {
        SCOPED_TRACE("screen height " + std::to_string(c.screenHeight));
        // Set before Create, because the layout is checked as it stands right after creation.
        ui->SetDesktopSize(CSize(1024, c.screenHeight));
        CDialog dlg(300);
        ASSERT_TRUE(dlg.Create(300));
        CRect window, client;
        dlg.GetWindowRect(&window);
        dlg.GetClientRect(&client);
        EXPECT_GE(window.top, 0);
        // An equality, so on the lowest screen the window must reach past the bottom while its top
        // stays visible.
        EXPECT_EQ(window.bottom <= c.screenHeight, c.fits) << window.bottom;

        struct Item {
            CRect now, planned;  // in client coordinates; planned from the template
            WndKind kind;
        };
        // The controls are the template's, in its order.
        const std::vector<DialogControlTemplate>& controls = session->FindTemplate(300)->controls;
        const std::vector<HWND>& children = dlg.Data().children;
        // Controls and windows are paired by index below, so the counts must agree first.
        ASSERT_EQ(children.size(), controls.size());
        std::vector<Item> items;
        for (size_t i = 0; i < controls.size(); ++i) {
            // A copy, since MapDialogRect converts in place and the template serves all three
            // cases.
            CRect planned = controls[i].rect;
            dlg.MapDialogRect(&planned);
            const WndData& d = CWnd::FromHandle(children[i])->Data();
            ASSERT_EQ(d.kind, controls[i].kind);
            items.push_back({d.rect, planned, d.kind});
        }
        bool changed = false;
        for (const Item& a : items) {
            changed = changed || a.now != a.planned;
            EXPECT_EQ(a.now.left, a.planned.left);
            EXPECT_EQ(a.now.Width(), a.planned.Width());
            // A group box may lose height along with its rows, so only its left edge and width are
            // held to the plan.
            if (a.kind == WndKind::GroupBox)
                continue;
            EXPECT_EQ(a.now.Height(), a.planned.Height());
            // The rectangle of a combo box includes its dropped list, 60 units in the template.
            // What shows when it is closed is one line of 14.
            const CRect shown(a.now.left, a.now.top, a.now.right,
                              a.kind == WndKind::ComboBox ? a.now.top + line.Height() : a.now.bottom);
            EXPECT_LE(shown.bottom, client.bottom);
            for (const Item& b : items) {
                if (b.kind == WndKind::GroupBox) {
                    // Still inside its group, below the group's title.
                    if (b.planned.top <= a.planned.top && a.planned.bottom <= b.planned.bottom) {
                        EXPECT_TRUE(b.now.top < a.now.top && shown.bottom <= b.now.bottom);
                    }
                } else if (a.planned.top < b.planned.top) {
                    // Rows keep their order and at least the smallest gap.
                    EXPECT_LT(a.now.top, b.now.top);
                    const int plannedBottom =
                        a.kind == WndKind::ComboBox ? a.planned.top + line.Height() : a.planned.bottom;
                    // Looks only at pairs with a planned gap. The smaller of the two values is
                    // asked for, so a gap planned below the minimum need not grow.
                    if (plannedBottom < b.planned.top) {
                        EXPECT_GE(b.now.top - shown.bottom, std::min(gap.Height(), b.planned.top - plannedBottom));
                    }
                }
            }
        }
        EXPECT_EQ(changed, c.squeezed);
        dlg.DestroyWindow();
    }
}

}  // namespace
