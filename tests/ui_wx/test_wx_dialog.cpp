/*
 * Drives a demo dialog through the desktop toolkit on the private X server and checks that the
 * layer and the native controls agree. Tests open the dialog, act on it through the backend's
 * Native calls or through X input, and then read the dialog's counters and recorded values; where
 * an effect comes later, they run the message loop until a condition holds or a time limit passes.
 * The box tests first replace the fixture's session with one whose backend records message boxes,
 * so they can read the text without a box to dismiss.
 */
#include "BoxRecordingWxBackend.h"
#include "LoopUntil.h"
#include "UserClick.h"
#include "WxFixture.h"

#include "platform/ReplaceFile.h"
#include "platform/ui/FileErrorBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UserInput.h"
#include "tests/support/TestFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

// ---- Building the dialog from its template -------------------------------------------------------

TEST_F(WxTest, EveryControlOfTheTemplateIsShownNatively)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    for (UINT id : std::initializer_list<UINT>{IDC_DEMO_TENSION, IDC_DEMO_PRECESSION, IDC_DEMO_DEVICE, IDC_DEMO_SLIDER, IDC_DEMO_SPIN,
                    IDC_DEMO_PROGRESS, IDC_DEMO_LIST, IDC_DEMO_REPORT, IDC_DEMO_TAB, IDC_DEMO_GRADIENT,
                    IDC_DEMO_SCROLL, IDC_DEMO_SWATCH, IDC_DEMO_APPLY, IDC_DEMO_LABEL, UINT(IDOK), UINT(IDCANCEL)})
        EXPECT_TRUE(wx->NativeShown(Item(dialog, int(id)))) << "control " << id;
    EXPECT_EQ(wx->NativeText(dialog.m_hWnd), "Kestran controls");
    EXPECT_EQ(wx->NativeText(Item(dialog, IDC_DEMO_TENSION)), "300");
    EXPECT_EQ(wx->NativeText(Item(dialog, IDC_DEMO_APPLY)), "Apply");
    // A positive count means that painting has reached the swatch, not only that its window is
    // shown.
    EXPECT_GT(dialog.swatch.draws, 0);
}

TEST_F(WxTest, ControlsArePlacedFromDialogUnitsThroughTheFontBaseUnits)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    // A dialog unit is a quarter of the base width across and an eighth of the base height down:
    // with a base of 8 by 16, the position 238, 132 becomes 476, 264 pixels. The tolerance of 1
    // takes up rounding.
    CSize base = wx->GetDialogBaseUnits();
    EXPECT_GT(base.cx, 2);
    EXPECT_GT(base.cy, 6);
    CRect dlg, apply;
    ASSERT_TRUE(wx->NativeScreenRect(dialog.m_hWnd, dlg));
    ASSERT_TRUE(wx->NativeScreenRect(Item(dialog, IDC_DEMO_APPLY), apply));
    // "Apply" sits at 238, 132 and is 86 by 16 dialog units.
    EXPECT_NEAR(apply.left - dlg.left, 238 * base.cx / 4, 1);
    EXPECT_NEAR(apply.top - dlg.top, 132 * base.cy / 8, 1);
    EXPECT_NEAR(apply.Width(), 86 * base.cx / 4, 1);
    EXPECT_NEAR(dlg.Width(), 330 * base.cx / 4, 1);
}

// The desktop's menu strip is part of the window the layer knows: windows placed beside it never
// cover the strip, and each control is where the layer says it is.
TEST_F(WxTest, TheMenuStripIsInsideTheWindowTheLayerKnows)
{
    std::string error;
    ASSERT_TRUE(session->AddDialogTemplates("menu 168\npopup \"&File\"\nitem 501 \"&Open ...\"\nendpopup\n"
                                            "item 1 \"E&xit\"\nend\n",
                                            &error))
        << error;
    DemoDialog dialog;
    OpenDemo(dialog);
    CRect before;
    // Taken before the menu is set, as the measure to which the strip's height is added.
    ASSERT_TRUE(wx->NativeScreenRect(dialog.m_hWnd, before));
    CMenu bar;
    ASSERT_TRUE(bar.LoadMenu(168));
    ASSERT_TRUE(dialog.SetMenu(&bar));
    wx->RunUntil([] { return false; }, 200);
    const int menu = wx->GetMenuBarHeight(dialog.m_hWnd);
    EXPECT_GT(menu, 10);
    CRect native, layer;
    ASSERT_TRUE(wx->NativeScreenRect(dialog.m_hWnd, native));
    dialog.GetWindowRect(&layer);
    EXPECT_EQ(native, layer);
    // The window grows by the strip, so the room for the controls stays the same.
    EXPECT_EQ(native.Height(), before.Height() + menu);
    for (int id : {int(IDC_DEMO_APPLY), int(IDC_DEMO_TENSION), int(IDOK)}) {
        CRect nativeControl, layerControl;
        ASSERT_TRUE(wx->NativeScreenRect(Item(dialog, id), nativeControl));
        dialog.GetDlgItem(id)->GetWindowRect(&layerControl);
        EXPECT_EQ(nativeControl.TopLeft(), layerControl.TopLeft()) << "control " << id;
    }
    std::vector<std::string> labels;
    ASSERT_TRUE(wx->NativeMenuBar(dialog.m_hWnd, labels));
    // Only the top entries count, the File popup and Exit; Open lies inside the popup.
    EXPECT_EQ(labels.size(), 2u);
}

TEST_F(WxTest, ScreenshotShowsTheGradient)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    CRect g;
    ASSERT_TRUE(wx->NativeScreenRect(Item(dialog, IDC_DEMO_GRADIENT), g));
    // Inside the one-pixel border: the left column has no red, the right column full red.
    int w = g.Width() - 2, h = g.Height() - 2;
    COLORREF left = 0, right = 0;
    // The right edge is exclusive and the border is one pixel, so the last gradient column is
    // right - 2: a control from 100 to 300 has w = 198 and gradient columns 101 to 298, which
    // Colour counts as 0 to 197.
    if (wx->ScreenPixel(CPoint(g.left + 1, g.top + 1 + h / 2), left) && wx->ScreenPixel(CPoint(g.right - 2, g.top + 1 + h / 2), right)) {
        uint32_t expectLeft = GradientWnd::Colour(0, h / 2, w, h), expectRight = GradientWnd::Colour(w - 1, h / 2, w, h);
        EXPECT_EQ(left, PixelToColorRef(expectLeft));
        EXPECT_EQ(right, PixelToColorRef(expectRight));
    } else {
        ADD_FAILURE() << "the screen could not be read back";
    }

    CRect d;
    ASSERT_TRUE(wx->NativeScreenRect(dialog.m_hWnd, d));
    std::string path = std::string(KESTRAN_BINARY_DIR) + "/ui_wx_demo.png";
    // An old picture is removed so that the file found below comes from this run.
    std::filesystem::remove(path);
    char crop[64];
    // The picture keeps a margin of 8 pixels around the dialog, hence 16 more in each size; the
    // offset is held at 0 or above, as it is printed after a plus sign.
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(d.Width()) + 16, int(d.Height()) + 16, std::max(0, int(d.left) - 8),
                  std::max(0, int(d.top) - 8));
    int rc = XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
    // Only a program that did not run or did not finish skips the test; an exit code other than 0
    // fails it below.
    if (rc < 0)
        GTEST_SKIP() << "ImageMagick import could not run";
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::printf("screenshot: %s\n", path.c_str());
}

// ---- User input through the toolkit ----------------------------------------------------------------

TEST_F(WxTest, AMouseTransparentWindowLetsTheToolkitsClickThroughToTheDialog)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    HWND gradient = Item(dialog, IDC_DEMO_GRADIENT);
    ASSERT_TRUE(wx->NativeMouse(gradient, WM_LBUTTONDOWN, CPoint(10, 12)));
    wx->NativeMouse(gradient, WM_LBUTTONUP, CPoint(10, 12));
    // The first click sets the base case: the gradient takes it and the dialog sees nothing.
    EXPECT_EQ(dialog.gradient.downs, std::vector<CPoint>{CPoint(10, 12)});
    EXPECT_TRUE(dialog.downs.empty());

    dialog.gradient.SetMouseTransparent(TRUE);
    ASSERT_TRUE(wx->NativeMouse(gradient, WM_LBUTTONDOWN, CPoint(10, 12)));
    wx->NativeMouse(gradient, WM_LBUTTONUP, CPoint(10, 12));
    // Still the one press from before; the second is recorded as passed on and arrives at the
    // dialog.
    EXPECT_EQ(dialog.gradient.downs.size(), 1u);
    EXPECT_EQ(dialog.gradient.passed, std::vector<CPoint>{CPoint(10, 12)});
    ASSERT_EQ(dialog.downs.size(), 1u);
    // The point in the dialog's client area: the window's client origin plus the click.
    CPoint expected(10, 12);
    dialog.gradient.ClientToScreen(&expected);
    dialog.ScreenToClient(&expected);
    EXPECT_EQ(dialog.downs[0], expected);
    // The control's offset inside the dialog must have been added, so an untranslated 10 fails
    // here.
    EXPECT_GT(dialog.downs[0].x, 10);
}

TEST_F(WxTest, ButtonClickAndTypingRunTheDialogHandlers)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_APPLY)));
    EXPECT_TRUE(wx->RunUntil([&] { return dialog.applies == 1; }, 5000));

    HWND edit = Item(dialog, IDC_DEMO_TENSION);
    dialog.GetDlgItem(IDC_DEMO_TENSION)->SetWindowText("");
    // Emptying the text can notify as well, so the record is cleared before typing.
    dialog.tensionChanges.clear();
    ASSERT_TRUE(wx->NativeType(edit, "200.5"));
    EXPECT_EQ(dialog.GetDlgItemText(IDC_DEMO_TENSION), "200.5");
    // One change for each character: "2", "20", "200", "200.", "200.5".
    ASSERT_EQ(dialog.tensionChanges.size(), 5u);
    EXPECT_EQ(dialog.tensionChanges.front(), "2");
    EXPECT_EQ(dialog.tensionChanges.back(), "200.5");
    EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(IDC_DEMO_TENSION));
}

TEST_F(WxTest, LayerChangesReachTheNativeControlsWithoutEchoes)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    dialog.tensionChanges.clear();
    dialog.SetDlgItemText(IDC_DEMO_TENSION, "120");
    EXPECT_EQ(wx->NativeText(Item(dialog, IDC_DEMO_TENSION)), "120");
    // An echo may come late through the queue, so the loop runs before the count is read.
    Settle(100);
    // Only the layer's own notification, none from the native control echoing the change.
    EXPECT_EQ(dialog.tensionChanges.size(), 1u);
    dialog.GetDlgItem(IDC_DEMO_APPLY)->SetWindowText("Run");
    EXPECT_EQ(wx->NativeText(Item(dialog, IDC_DEMO_APPLY)), "Run");
    dialog.GetDlgItem(IDC_DEMO_APPLY)->ShowWindow(SW_HIDE);
    EXPECT_FALSE(wx->NativeShown(Item(dialog, IDC_DEMO_APPLY)));
}

TEST_F(WxTest, CheckBoxAndOwnerDrawnButtonClicks)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    ASSERT_EQ(dialog.IsDlgButtonChecked(IDC_DEMO_PRECESSION), 1u);
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_PRECESSION)));
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_DEMO_PRECESSION), 0u);
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_SWATCH)));
    EXPECT_EQ(dialog.swatchClicks, 1);
}

TEST_F(WxTest, DisabledButtonIgnoresClicks)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    dialog.GetDlgItem(IDC_DEMO_APPLY)->EnableWindow(FALSE);
    // The return value is left unchecked; what counts is that the handler has not run after the
    // loop had time to deliver a click.
    wx->NativeClick(Item(dialog, IDC_DEMO_APPLY));
    Settle(50);
    EXPECT_EQ(dialog.applies, 0);
}

TEST_F(WxTest, SelectionsReachTheOwner)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    ASSERT_TRUE(wx->NativeSelect(Item(dialog, IDC_DEMO_DEVICE), 1));
    EXPECT_EQ(dialog.deviceSel, 1);

    // The owner refuses to leave the page: the tab stays.
    dialog.lockTabs = true;
    // The call succeeds even though the owner refuses the change; the refusal shows in the
    // selection staying at 0 and no change being counted.
    ASSERT_TRUE(wx->NativeSelect(Item(dialog, IDC_DEMO_TAB), 2));
    Settle(100);
    EXPECT_EQ(static_cast<CTabCtrl*>(dialog.GetDlgItem(IDC_DEMO_TAB))->GetCurSel(), 0);
    EXPECT_EQ(dialog.tabChanges, 0);
    dialog.lockTabs = false;
    ASSERT_TRUE(wx->NativeSelect(Item(dialog, IDC_DEMO_TAB), 2));
    EXPECT_TRUE(wx->RunUntil([&] { return dialog.tabChanges == 1; }, 5000));
    EXPECT_EQ(static_cast<CTabCtrl*>(dialog.GetDlgItem(IDC_DEMO_TAB))->GetCurSel(), 2);
}

TEST_F(WxTest, KeysPassPreTranslateMessageFromTheFocusedControl)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    HWND edit = Item(dialog, IDC_DEMO_TENSION);
    ASSERT_TRUE(wx->NativeKey(edit, VK_F1));
    ASSERT_FALSE(dialog.keys.empty());
    // The message names the edit control, not the dialog, so a handler can tell where the key was
    // struck.
    EXPECT_EQ(dialog.keys.back().hwnd, edit);
    EXPECT_EQ(dialog.keys.back().vk, UINT(VK_F1));
    // Escape reaches the dialog's Cancel through the same walk.
    ASSERT_TRUE(wx->NativeKey(edit, VK_ESCAPE));
    EXPECT_EQ(dialog.cancels, 1);
}

TEST_F(WxTest, CloseBoxCanBeRefused)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    dialog.refuseClose = true;
    ASSERT_TRUE(wx->NativeClose(dialog.m_hWnd));
    Settle(100);
    // A refused close still counts as a cancel, which is why the count reaches 2 after the second
    // one.
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    EXPECT_TRUE(wx->NativeShown(dialog.m_hWnd));
    dialog.refuseClose = false;
    ASSERT_TRUE(wx->NativeClose(dialog.m_hWnd));
    // A modeless dialog hides on Cancel.
    EXPECT_TRUE(wx->RunUntil([&] { return !wx->NativeShown(dialog.m_hWnd); }, 5000));
    EXPECT_EQ(dialog.cancels, 2);
}

// ---- Message loop ---------------------------------------------------------------------------------

TEST_F(WxTest, PostedMessageFromAWorkerWakesTheLoop)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    HWND h = dialog.m_hWnd;
    // The thread takes a copy of the handle and never touches the dialog object. It is joined
    // before the loop runs, so the message is already posted and must be kept until the loop takes
    // it.
    std::thread worker([h] { PostMessage(h, WM_APP + 1, 42); });
    worker.join();
    EXPECT_TRUE(wx->RunUntil([&] { return dialog.workerValue == 42; }, 5000));
}

namespace {

// Clicks its own OK button from a timer, so the modal loop has to run timers and native input.
class AutoOkDialog : public DemoDialog {
public:
    // Must be set before DoModal, since the timer handler uses it.
    WxBackend* wx = nullptr;
    BOOL OnInitDialog() override
    {
        DemoDialog::OnInitDialog();
        SetTimer(1, 50);
        SetTimer(2, 10000);  // bounded: a loop that never sees the click still ends
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        // Each timer acts once: stopping it first keeps a second tick from coming while the click
        // or the ending is under way.
        KillTimer(id);
        if (id == 1)
            wx->NativeClick(GetDlgItem(IDOK)->m_hWnd);
        else
            EndDialog(IDABORT);
    }
};

}  // namespace

TEST_F(WxTest, ModalDialogRunsTimersAndEndsOnItsOkButton)
{
    AutoOkDialog dialog;
    dialog.wx = wx;
    // The time limit would end the loop with IDABORT, so IDOK shows that the click did it.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(IsWindow(dialog.m_hWnd));
}

TEST_F(WxTest, ModalPopupReenablesItsOwnerWhenItEnds)
{
    DemoDialog owner;
    OpenDemo(owner);
    AutoOkDialog popup;
    popup.wx = wx;
    popup.m_pParentWnd = &owner;
    EXPECT_EQ(popup.DoModal(), IDOK);
    // A modal popup disables its owner while it runs; left so, the owner would take no more input.
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// ---- Locale ---------------------------------------------------------------------------------------

TEST_F(WxTest, NumbersStayInTheCLocaleAfterTheToolkitStarts)
{
    char buf[32];
    // Under a decimal-comma locale this would print 2,25, and strtod would stop at the point in
    // 0.125 and return 0. The fixture offers the toolkit such a locale where the system has one.
    std::snprintf(buf, sizeof buf, "%.2f", 2.25);
    EXPECT_STREQ(buf, "2.25");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_DOUBLE_EQ(std::strtod("0.125", nullptr), 0.125);
}

TEST_F(WxTest, SpinArrowsMoveThePositionTheLayersWay)
{
    DemoDialog dialog;
    OpenDemo(dialog);
    auto* spin = static_cast<CSpinButtonCtrl*>(dialog.GetDlgItem(IDC_DEMO_SPIN));
    spin->SetPos(5);
    // From 5 the position goes up to 6, then down twice to 4.
    ASSERT_TRUE(wx->NativeSpin(spin->m_hWnd, true));
    EXPECT_EQ(spin->GetPos(), 6);
    ASSERT_TRUE(wx->NativeSpin(spin->m_hWnd, false));
    ASSERT_TRUE(wx->NativeSpin(spin->m_hWnd, false));
    EXPECT_EQ(spin->GetPos(), 4);
}

// ---- What a handler throws ----------------------------------------------------------------------

namespace {

class ThrowingDemoDialog : public DemoDialog {
public:
    // Binds the swatch's click to a handler that throws, so the exception leaves through the
    // layer's own dispatch.
    ThrowingDemoDialog() { ON_BN_CLICKED(IDC_DEMO_SWATCH, &ThrowingDemoDialog::OnFullDisk); }
    void OnFullDisk() { throw CFileException(CFileException::diskFull, 28, "/data/sequence.prm"); }
};

// The session again on a desktop backend that records its message boxes instead of showing them.
BoxRecordingWxBackend* RestartRecordingBoxes(std::unique_ptr<UiSession>& session, WxBackend*& wx)
{
    // The old session ends before the new backend is made, so the two do not live side by side.
    // `wx` must be replaced as well, as it pointed to the backend the old session owned.
    session.reset();
    auto backend = std::make_unique<BoxRecordingWxBackend>();
    BoxRecordingWxBackend* recording = backend.get();
    wx = backend.get();
    session = std::make_unique<UiSession>(std::move(backend));
    std::string error;
    if (!session->AddDialogTemplates(kDemoTemplate, &error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    // The pointer is borrowed: the session owns the backend, so it holds only as long as this
    // session.
    return recording;
}

// A click that saves 3000 parameter lines, each written as the parameter files write theirs: a
// failed line is reported at once and ends the writing.
class SavingDemoDialog : public DemoDialog {
public:
    SavingDemoDialog() { ON_BN_CLICKED(IDC_DEMO_SWATCH, &SavingDemoDialog::OnSave); }
    void OnSave()
    {
        // The writer answers 0 or 1, and `saved` stays -1 until the whole save has returned, which
        // is what the test waits for.
        saved = WriteFileReplacing(path, [](CStdioFile* file) {
            for (int i = 0; i < 3000; ++i) {
                try {
                    file->WriteString(std::to_string(i % 40) + "\n");
                } catch (const CFileException& e) {
                    // The exception is caught at the line that failed and ends here, so the save
                    // learns of the failure only through the 0.
                    ReportFileError(e);
                    return 0;
                }
            }
            return 1;
        });
    }
    std::string path;
    int saved = -1;
};

}  // namespace

TEST_F(WxTest, ASaveThatFailsInsideItsLinesIsOneBoxNamingTheChosenFile)
{
    BoxRecordingWxBackend* recording = RestartRecordingBoxes(session, wx);
    ASSERT_NE(recording, nullptr);
    CFileErrorBox fileErrors({});
    testsupport::ScratchDir scratch;

    SavingDemoDialog dialog;
    dialog.path = scratch.file("seq.prm");
    testsupport::WriteBytes(dialog.path, "previous\r\n");
    // Only a write to the dialog's own path gets the disk-full fault; for other targets the hook
    // gives none. It refers to `dialog`, so it has to be taken back while the dialog still exists.
    const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) {
        return target == dialog.path ? std::optional<SaveWriteFault>(SaveWriteFault{0, ENOSPC}) : std::nullopt;
    });
    OpenDemo(dialog);
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_SWATCH)));
    EXPECT_TRUE(wx->RunUntil([&] { return dialog.saved >= 0; }, 5000));
    // Room for a second box, were there one.
    wx->RunUntil([] { return false; }, 300);
    SetSaveFaultHook(previous);
    EXPECT_EQ(dialog.saved, 0);
    ASSERT_EQ(recording->boxes.size(), 1u);
    EXPECT_NE(recording->boxes[0].find("The disk is full while accessing [" + dialog.path + "]"), std::string::npos);
    // The old content survives, and the folder holds only that one file, so the failed save left
    // no partial file beside it.
    EXPECT_EQ(testsupport::ReadBytes(dialog.path), "previous\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(WxTest, AHandlerThatThrowsEndsInABoxAndTheDialogGoesOn)
{
    BoxRecordingWxBackend* recording = RestartRecordingBoxes(session, wx);
    ASSERT_NE(recording, nullptr);
    CFileErrorBox fileErrors({});

    ThrowingDemoDialog dialog;
    OpenDemo(dialog);
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_SWATCH)));
    EXPECT_TRUE(wx->RunUntil([&] { return !recording->boxes.empty(); }, 5000));
    ASSERT_EQ(recording->boxes.size(), 1u);
    EXPECT_NE(recording->boxes[0].find("The disk is full while accessing [/data/sequence.prm]"), std::string::npos);
    // The program goes on: the next click runs its handler.
    ASSERT_TRUE(wx->NativeClick(Item(dialog, IDC_DEMO_APPLY)));
    EXPECT_TRUE(wx->RunUntil([&] { return dialog.applies == 1; }, 5000));
    EXPECT_TRUE(wx->NativeShown(dialog.m_hWnd));
}

// ---- Timers and input -----------------------------------------------------------------------------

// A timer whose handler takes longer than its period (a redraw of 150 ms every 100 ms) is due again
// whenever it returns; a user's click waits in the toolkit's queue and is still handled at the loop's
// next turn, between two timer messages.
TEST_F(WxTest, AClickIsHandledWhileATimerOutlastsItsPeriod)
{
    class SlowTimerDialog : public DemoDialog {
    public:
        int ticks = 0;
        void OnTimer(UINT_PTR) override
        {
            ++ticks;
            // Spins without running the loop, as a long redraw would, so no input is handled
            // during the tick.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
            while (std::chrono::steady_clock::now() < end) {
            }
        }
    };
    SlowTimerDialog dialog;
    OpenDemo(dialog);
    ASSERT_NE(dialog.SetTimer(9, 100), 0u);
    // The period of 100 ms has passed again when the handler returns after 150 ms. Two ticks bring
    // the loop into that state before the click is sent.
    ASSERT_TRUE(LoopUntil(*session, dialog.m_hWnd, [&] { return dialog.ticks >= 2; }, 10000));
    std::string why;
    ASSERT_TRUE(UserClick(wx, Item(dialog, IDC_DEMO_APPLY), &why)) << why;
    EXPECT_TRUE(LoopUntil(*session, dialog.m_hWnd, [&] { return dialog.applies > 0; }, 20000))
        << "the click was not handled in 20 s; " << dialog.ticks << " timer messages";
    dialog.KillTimer(9);
    dialog.DestroyWindow();
}

// ---- Tool tips ------------------------------------------------------------------------------------

// The toolkit shows a tool's tip by itself when the mouse rests on it; a tip control whose owner does
// not relay to it leaves no tip on its tools, so none comes up, and one on the screen goes. Told before
// the control exists or while the tip shows, and back again, the same control shows its tips.
TEST_F(WxTest, AToolTipControlNotRelayedToLeavesTheToolsWithoutTips)
{
    const char* const kApply = "Apply the settings.";
    // One run never gives the tools tips, the other takes them away while one shows; both then
    // meet the same checks.
    const struct {
        const char* name;
        bool beforeCreate;
    } cases[] = {{"before the control exists", true}, {"with the tip on the screen", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoDialog dialog;
        OpenDemo(dialog);
        const HWND apply = Item(dialog, IDC_DEMO_APPLY), tension = Item(dialog, IDC_DEMO_TENSION);
        CToolTipCtrl tips;
        if (c.beforeCreate)
            tips.SetRelayed(FALSE);
        ASSERT_TRUE(tips.Create(&dialog));
        tips.AddTool(dialog.GetDlgItem(IDC_DEMO_APPLY), kApply);
        tips.AddTool(dialog.GetDlgItem(IDC_DEMO_TENSION), "High tension in kV.");
        tips.Activate(TRUE);
        std::string why;
        if (!c.beforeCreate) {
            EXPECT_EQ(wx->NativeToolTip(apply), kApply);
            EXPECT_EQ(wx->NativeToolTip(tension), "High tension in kV.");
            // The tip must be on the screen first, or its going would prove nothing.
            ASSERT_TRUE(UserHover(wx, apply, &why)) << why;
            ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShownToolTip() == kApply; }, 10000))
                << "no tip came up over the button";
            tips.SetRelayed(FALSE);
            EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShownToolTip().empty(); }, 10000))
                << "the tip stayed: " << wx->NativeShownToolTip();
        }
        EXPECT_EQ(wx->NativeToolTip(apply), "");
        EXPECT_EQ(wx->NativeToolTip(tension), "");
        // The mouse comes to rest on the button again: no tip comes up.
        ASSERT_TRUE(UserHover(wx, apply, &why)) << why;
        // A tip comes up after a delay, so its absence counts only after the pointer has rested
        // for a while.
        Settle(1500);
        EXPECT_EQ(wx->NativeShownToolTip(), "");
        // Relayed to again.
        tips.SetRelayed(TRUE);
        // The tools are not added again, so the control must have kept their texts while it was
        // not relayed to.
        EXPECT_EQ(wx->NativeToolTip(apply), kApply);
        ASSERT_TRUE(UserHover(wx, apply, &why)) << why;
        EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShownToolTip() == kApply; }, 10000))
            << "no tip came up over the button";
        // Control and dialog are both destroyed, and the loop runs for a moment, so that the next
        // case starts without this one's windows on the screen.
        tips.DestroyWindow();
        dialog.DestroyWindow();
        Settle(200);
    }
}
