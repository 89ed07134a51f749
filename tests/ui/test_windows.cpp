// Windows, controls, timers in nested loops, painting, prompts and templates.
#include "UiFixture.h"

#include "platform/Format.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Services.h"

namespace {

// Each test finds its controls by these ids. Positions and sizes are dialog units, not pixels; the
// geometry test shows the conversion, in which control 12 at (100, 4) lands at pixel (150, 7).
// Moving or resizing a control therefore changes pixel figures that are written out further down.
const char* kTemplates = R"(dialog 400 "Host" 200 100 caption visible
control 10 listbox "" 4 4 60 40 multisel
control 11 ownerdraw "" 70 4 20 14
control 12 custom:TestPicture "" 100 4 40 30
control 13 tab "" 4 50 100 40
control 14 scrollbar "" 150 4 10 60 vert
end
dialog 401 "Inner" 80 40 caption
end
)";

// Colours of the picture; the test rebuilds the expected image from the same figures.
constexpr COLORREF kPaper = RGB(240, 236, 220);
constexpr COLORREF kInk = RGB(20, 40, 160);
constexpr COLORREF kFill = RGB(200, 30, 60);
constexpr CPoint kLineFrom{2, 3}, kLineTo{30, 3};
// The legs are 31 wide and 30 high. Unequal legs make a swap of x and y show up in the image, and
// both numbers come back in the inequality of ExpectedPicture.
constexpr CPoint kTriangle[3] = {{10, 10}, {41, 10}, {10, 40}};
constexpr int kOverlayX = 20, kOverlayEnd = 45;

// Images are compared as whole 32-bit words, so an expected pixel needs its top byte set to FF as
// well as the right colour.
uint32_t Opaque(COLORREF c) { return 0xFF000000u | ColorRefToPixel(c); }

// The picture as drawn: paper, a line (end point excluded), a filled triangle without outline, and a
// vertical XOR line when the overlay is on.
uint32_t ExpectedPicture(int x, int y, bool overlay)
{
    // The cases below follow the order of drawing in CPicture::OnPaint: a later shape replaces the
    // earlier one, and the XOR comes last because it depends on what lies beneath.
    uint32_t p = Opaque(kPaper);
    if (y == kLineFrom.y && x >= kLineFrom.x && x < kLineTo.x)
        p = Opaque(kInk);
    // Pixel centres inside the triangle; none lies exactly on its slanted edge.
    double cx = x + 0.5, cy = y + 0.5;
    // The slanted edge satisfies (x-10)/31 + (y-10)/30 = 1, multiplied here by 930. In row 10, x =
    // 39 gives 30*29.5 + 31*0.5 = 900.5 and is filled, while x = 40 gives 930.5 and stays paper.
    // Any pixel centre yields a whole number plus one half, so the sum never equals 930.
    if (cx > 10 && cy > 10 && 30 * (cx - 10) + 31 * (cy - 10) < 930)
        p = Opaque(kFill);
    // The line covers rows 0 to 44. XOR with white inverts the three colour bytes and leaves the
    // top byte alone: at (20, 3) the overlay crosses the ink line, and (20, 40, 160) becomes (235,
    // 215, 95).
    if (overlay && x == kOverlayX && y < kOverlayEnd)
        p ^= 0x00FFFFFFu;
    return p;
}

// Drawing this twice over the same pixels restores them, since XOR undoes itself. The tests use
// that to remove the overlay from a painted picture, or to add it to a plain one, without a
// repaint.
void DrawOverlay(CDC& dc)
{
    CPen white(PS_SOLID, 1, RGB(255, 255, 255));
    CPen* old = dc.SelectObject(&white);
    int rop = dc.SetROP2(R2_XORPEN);
    dc.MoveTo(kOverlayX, 0);
    dc.LineTo(kOverlayX, kOverlayEnd);
    // The drawing mode and the pen are put back because the caller goes on using the context; the
    // local pen must also be deselected before it is destroyed at the end of this function.
    dc.SetROP2(rop);
    dc.SelectObject(old);
}

// A window whose painting is fully predictable, so its back buffer can be checked pixel by pixel
// against ExpectedPicture. It also records mouse input, keeping clicks it handled itself apart
// from messages that passed through it.
class CPicture : public CWnd {
public:
    void OnPaint() override
    {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, kPaper);
        CPen ink(PS_SOLID, 1, kInk);
        CPen* oldPen = dc.SelectObject(&ink);
        dc.MoveTo(kLineFrom);
        dc.LineTo(kLineTo);
        // Without the null pen the polygon would be outlined in ink, which ExpectedPicture does
        // not allow for.
        dc.SelectStockObject(NULL_PEN);
        CBrush fill(kFill);
        CBrush* oldBrush = dc.SelectObject(&fill);
        dc.Polygon(kTriangle, 3);
        dc.SelectObject(oldBrush);
        // This restores the pen that was selected before the ink pen, not the null pen, so neither
        // local object is still selected when it is destroyed.
        dc.SelectObject(oldPen);
        // The overlay has to come after all other shapes; anything painted later would cover the
        // inverted pixels.
        if (overlay)
            DrawOverlay(dc);
        // The tests compare this count to prove that a repaint did or did not happen.
        ++paints;
    }
    void OnLButtonDown(UINT, CPoint point) override { downs.push_back(point); }
    void OnMousePassedThrough(UINT message, CPoint point) override { passed.push_back({message, point}); }
    int paints = 0;
    // Only OnPaint reads this, so a change shows at the next paint and not before.
    bool overlay = true;
    std::vector<CPoint> downs;
    std::vector<std::pair<UINT, CPoint>> passed;
};

// The pixels that differ from the expected image, at most ten of them; empty when none does.
template <class Expected>
std::string Mismatches(const CBitmap& b, Expected expected)
{
    std::string bad;
    // The colours are compared first, so the count rises only for a differing pixel. The values 0
    // to 9 let ten entries through; the scan still runs to the end of the image.
    int count = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if (b.GetRow(y)[x] != expected(x, y) && count++ < 10)
                bad += Format("(%d,%d) is %08X, expected %08X; ", x, y, b.GetRow(y)[x], expected(x, y));
    return bad;
}

constexpr COLORREF kEdge = RGB(32, 32, 32);
constexpr COLORREF kFace = RGB(46, 139, 87);

// The dialog behind most tests. Its handlers only count or record what reached them, so a test can
// compare the effect of an input with these fields.
class CHostDlg : public CDialog {
public:
    // Command 501 gets two handlers: one decides whether the menu item is enabled, the other
    // counts its execution. Both are needed for the test of greyed menu items.
    CHostDlg() : CDialog(400) { ON_UPDATE_COMMAND_UI(501, &CHostDlg::OnUpdateSave); ON_COMMAND(501, &CHostDlg::OnSave); }
    int ticks = 0, saves = 0, drawn = 0;
    bool saveEnabled = false;
    std::vector<std::string> dropped;
    CPicture picture;

    // The id is ignored, so ticks adds up all timers of this window.
    void OnTimer(UINT_PTR id) override { ++ticks; }
    void OnDrawItem(int id, DRAWITEMSTRUCT* dis) override
    {
        CDC* dc = CDC::FromHandle(dis->hDC);
        CRect r = dis->rcItem;
        // The whole item is filled with the edge colour first; the smaller face rectangle then
        // leaves a frame one pixel wide on every side.
        dc->FillSolidRect(r, kEdge);
        r.DeflateRect(1, 1);
        dc->FillSolidRect(r, kFace);
        // Taken from the message and not from r, which has been shrunk by now.
        drawnRect = dis->rcItem;
        ++drawn;
    }
    CRect drawnRect;
    void OnDropFiles(HDROP drop) override
    {
        // Deliberately short: it holds seven characters and the terminating null, so the drop test
        // can see a longer name cut instead of overrunning the buffer.
        char path[8];
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
            DragQueryFile(drop, i, path, sizeof path);
            dropped.push_back(path);
        }
        // The receiver of a drop has to release its handle, and only after the last name has been
        // read.
        DragFinish(drop);
    }
    // Dialogs run command-UI handlers only when they ask for it.
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override
    {
        // The system menu is left out; for other popups this leads to OnUpdateSave, which sets the
        // state of item 501.
        if (!sysMenu)
            UpdateMenuState(popup);
    }
    void OnLButtonDown(UINT, CPoint point) override { downs.push_back(point); }
    std::vector<CPoint> downs;
    void OnUpdateSave(CCmdUI* ui) { ui->Enable(saveEnabled); }
    void OnSave() { ++saves; }
};

// Gives each test a freshly created host window. GoogleTest builds a new fixture object per test,
// so the counters and records in host start empty each time.
class WindowsTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The templates must be known before Create asks for number 400. If the creation fails,
        // the fatal assertion in SetUp keeps the test body from running.
        AddTemplates(kTemplates);
        ASSERT_TRUE(host.Create(400));
    }
    CHostDlg host;
};

TEST_F(WindowsTest, TimersOfAModelessWindowFireInsideANestedModalLoopAndItsOwnerIsDisabled)
{
    host.SetTimer(3, 100);
    CDialog inner(401, &host);
    // DoModal does not return until the dialog ends, so the steps are queued beforehand and run
    // one after another inside its loop.
    ui->Then([&] {
        EXPECT_FALSE(host.IsWindowEnabled());
        EXPECT_FALSE(UserInput::SelectItem(Item(host, 10), 0));  // input to the disabled owner is refused
        ui->Advance(100);
    });
    ui->Then([&] { ui->Advance(350); });  // several periods give one tick
    ui->Then([&] { inner.EndDialog(IDCANCEL); });
    EXPECT_EQ(inner.DoModal(), IDCANCEL);
    // One tick comes from the step of 100 and one from the step of 350, although the latter spans
    // three full periods.
    EXPECT_EQ(host.ticks, 2);
    EXPECT_TRUE(host.IsWindowEnabled());
    EXPECT_TRUE(host.KillTimer(3));
    // The first call removed the timer, so there is nothing left to kill.
    EXPECT_FALSE(host.KillTimer(3));
}

// A timer whose handler takes longer than its period (a slow redraw) is due again as soon as it
// returns; the user's next action still gets its turn before the timer fires again.
TEST_F(WindowsTest, ATimerThatOutlastsItsPeriodLeavesTheUserATurnBetweenItsMessages)
{
    // Its timer handler moves the test clock on by three periods, which makes the timer due again
    // before the handler has returned.
    class CSlowTimerDlg : public CDialog {
    public:
        CSlowTimerDlg(HeadlessBackend* clock, CWnd* owner) : CDialog(401, owner), m_clock(clock) {}
        int ticks = 0;
        void OnTimer(UINT_PTR) override
        {
            ++ticks;
            m_clock->Advance(300);
            // Without a turn for the user the loop would never end: stop it to report that.
            if (ticks == 50)
                EndDialog(IDABORT);
        }

    private:
        HeadlessBackend* m_clock;
    };
    CSlowTimerDlg slow(ui, &host);
    // The timer needs an existing window, and that exists only once DoModal is running; hence it
    // is set in a step and not before the call.
    ui->Then([&] {
        ASSERT_NE(slow.SetTimer(5, 100), 0u);
        ui->Advance(100);
    });
    ui->Then([&] { slow.EndDialog(IDCANCEL); });  // the click that must be handled
    EXPECT_EQ(slow.DoModal(), IDCANCEL);
    // The first step makes the timer due, it fires once, and then the second step ends the dialog.
    // A larger count would mean the timer was served again ahead of the user.
    EXPECT_EQ(slow.ticks, 1);

    // A pump from outside is the caller's turn: a due timer fires once in it.
    host.SetTimer(6, 100);
    // Only differences from this value are checked, because OnTimer counts the ticks of any timer.
    const int before = host.ticks;
    ui->Advance(100);
    session->PumpMessages();
    EXPECT_EQ(host.ticks, before + 1);
    ui->Advance(100);
    session->PumpMessages();
    EXPECT_EQ(host.ticks, before + 2);
    host.KillTimer(6);
}

TEST_F(WindowsTest, AnIdleModalLoopWithoutScriptFailsInsteadOfHanging)
{
    // Nothing is scripted, so the loop waits for the whole timeout; a short one keeps the test
    // quick.
    ui->SetStallTimeout(10);
    CDialog inner(401, &host);
    EXPECT_EQ(inner.DoModal(), IDABORT);
    ASSERT_EQ(ui->Failures().size(), 1u);
    // Only a part of the message is matched, so its remaining wording may change.
    EXPECT_NE(ui->Failures()[0].find("message loop idle"), std::string::npos);
    expectedFailures = 1;
}

// The session's loop knows a run only by its window and end request, so a run that is no dialog works alike.
TEST_F(WindowsTest, TheModalLoopEndsOnRequestWhenItsWindowGoesOrWhenItCannotWait)
{
    // The smallest possible run: a window handle, a flag for the end request and a counter of
    // aborts. The test drives the loop by setting these fields directly.
    struct PlainRun : ModalRun {
        HWND hwnd = nullptr;
        bool ended = false;
        int aborts = 0;
        HWND ModalWindow() const override { return hwnd; }
        bool ModalEndRequested() const override { return ended; }
        void AbortModal() override { ++aborts; }
    };
    CDialog window;
    ASSERT_TRUE(window.Create(401, &host));
    PlainRun run;
    run.hwnd = window.m_hWnd;

    int steps = 0;
    ui->Then([&] { ++steps; });
    ui->Then([&] { run.ended = true; });
    session->RunModalLoop(run);
    // The first step requests no end, so the loop has to go on to the second one.
    EXPECT_EQ(steps, 1);
    // An end request stops the loop but leaves the window alone; destroying it is up to the owner
    // of the run.
    EXPECT_TRUE(IsWindow(window.m_hWnd));

    // The flag has to be cleared, or the next loop would find an end request already waiting and
    // the destruction of the window would not be what ends it.
    run.ended = false;
    ui->Then([&] { window.DestroyWindow(); });
    session->RunModalLoop(run);
    // The run still holds the old handle, which no longer names a window. The loop takes that as a
    // normal end and does not call AbortModal.
    EXPECT_FALSE(IsWindow(run.hwnd));
    EXPECT_EQ(run.aborts, 0);

    ASSERT_TRUE(window.Create(401, &host));
    // Creating the window again gives it a handle of its own, so the run must be told the new one.
    run.hwnd = window.m_hWnd;
    ui->SetStallTimeout(10);
    // No step is left, the window exists and no end is requested: only the stall timeout can
    // finish this loop, by way of AbortModal.
    session->RunModalLoop(run);
    EXPECT_EQ(run.aborts, 1);
    ASSERT_EQ(ui->Failures().size(), 1u);
    expectedFailures = 1;
    window.DestroyWindow();
}

TEST_F(WindowsTest, GeometryConvertsBetweenClientAndScreen)
{
    CRect window, client;
    host.GetWindowRect(&window);
    host.GetClientRect(&client);
    // The frame widths on the four sides, used to get from the window rectangle to the origin of
    // its client area.
    CRect in = ui->GetFrameInsets(host.GetStyle(), false);
    EXPECT_EQ(client.Width(), 300);   // 200 dialog units at 6 pixels per 4
    EXPECT_EQ(client.Height(), 163);  // 100 dialog units at 13 pixels per 8
    EXPECT_EQ(window.Width(), client.Width() + in.left + in.right);
    CPoint p(10, 20);
    host.GetDlgItem(12)->ClientToScreen(&p);
    // The control sits at 100 dialog units, that is 100 * 6 / 4 = 150 pixels; vertically 4 * 13 /
    // 8 = 6.5 is rounded up to 7. The last term is the point inside the control.
    EXPECT_EQ(p.x, window.left + in.left + 150 + 10);
    EXPECT_EQ(p.y, window.top + in.top + 7 + 20);
    host.GetDlgItem(12)->ScreenToClient(&p);
    EXPECT_EQ(p, CPoint(10, 20));
    CRect desk;
    CWnd::GetDesktopWindow()->GetWindowRect(&desk);
    EXPECT_EQ(desk, CRect(0, 0, 1920, 1080));
}

TEST_F(WindowsTest, AMouseTransparentWindowPassesClicksToItsParentAndStillSeesThePoint)
{
    host.picture.SubclassDlgItem(12, &host);
    HWND picture = Item(host, 12);
    ASSERT_TRUE(UserInput::Mouse(picture, WM_LBUTTONDOWN, CPoint(5, 6), MK_LBUTTON));
    // An ordinary window keeps the click for itself: the parent sees nothing and nothing counts as
    // passed through.
    EXPECT_EQ(host.picture.downs, std::vector<CPoint>{CPoint(5, 6)});
    EXPECT_TRUE(host.downs.empty());
    EXPECT_TRUE(host.picture.passed.empty());

    host.picture.SetMouseTransparent(TRUE);
    EXPECT_TRUE(host.picture.IsMouseTransparent());
    ASSERT_TRUE(UserInput::Mouse(picture, WM_LBUTTONDOWN, CPoint(5, 6), MK_LBUTTON));
    ASSERT_TRUE(UserInput::Mouse(picture, WM_MOUSEMOVE, CPoint(7, 8)));
    // Still the one click from before; the transparent picture did not handle the second.
    EXPECT_EQ(host.picture.downs.size(), 1u);
    // The picture sits at (150, 7) of the host's client area (100, 4 dialog units).
    EXPECT_EQ(host.downs, std::vector<CPoint>{CPoint(155, 13)});
    // Both messages are noted here, in the picture's own client coordinates, whereas the parent
    // gets its own: 150 + 5 and 7 + 6.
    ASSERT_EQ(host.picture.passed.size(), 2u);
    EXPECT_EQ(host.picture.passed[0].first, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(host.picture.passed[0].second, CPoint(5, 6));
    EXPECT_EQ(host.picture.passed[1].first, UINT(WM_MOUSEMOVE));
    EXPECT_EQ(host.picture.passed[1].second, CPoint(7, 8));

    host.picture.SetMouseTransparent(FALSE);
    ASSERT_TRUE(UserInput::Mouse(picture, WM_LBUTTONDOWN, CPoint(1, 2), MK_LBUTTON));
    EXPECT_EQ(host.picture.downs.back(), CPoint(1, 2));
    EXPECT_EQ(host.downs.size(), 1u);
}

TEST_F(WindowsTest, ACustomWindowDrawsLinePolygonAndXorOverlayIntoItsBackBuffer)
{
    host.picture.SubclassDlgItem(12, &host);
    // Read before the pump, since pumping is what paints the window and presents the result.
    uint64_t presents = ui->PresentCount();
    session->PumpMessages();
    EXPECT_EQ(host.picture.paints, 1);
    EXPECT_GT(ui->PresentCount(), presents);
    const CBitmap* buffer = ui->BackBuffer(host.picture.m_hWnd);
    ASSERT_NE(buffer, nullptr);
    CRect client;
    host.picture.GetClientRect(&client);
    ASSERT_EQ(buffer->GetWidth(), client.Width());
    ASSERT_EQ(buffer->GetHeight(), client.Height());
    // The control must be taller than the overlay line, so that the comparison also covers the
    // paper below its end.
    ASSERT_GT(client.Height(), kOverlayEnd);
    EXPECT_EQ(buffer, host.picture.GetBackBuffer());
    EXPECT_EQ(Mismatches(*buffer, [](int x, int y) { return ExpectedPicture(x, y, true); }), "");
    // RedrawWindow paints at once; the count rises without another pump.
    host.picture.RedrawWindow();
    EXPECT_EQ(host.picture.paints, 2);
}

TEST_F(WindowsTest, TheWindowContextDrawsOutsidePaintingAndPresentsOnRelease)
{
    host.picture.SubclassDlgItem(12, &host);
    session->PumpMessages();
    // Taken after the first paint, so that only what the window context does is counted from here
    // on.
    uint64_t presents = ui->PresentCount();
    CDC* dc = host.picture.GetDC();
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(host.picture.GetDC(), dc);  // nested use gives the same context
    EXPECT_EQ(dc->GetROP2(), R2_COPYPEN);
    DrawOverlay(*dc);                     // a second XOR pass takes the overlay away
    EXPECT_EQ(host.picture.ReleaseDC(dc), 1);
    // Two calls of GetDC need two releases. The inner one succeeds but presents nothing; only the
    // last one does, and a further release returns 0.
    EXPECT_EQ(ui->PresentCount(), presents);
    EXPECT_EQ(host.picture.ReleaseDC(dc), 1);
    EXPECT_EQ(ui->PresentCount(), presents + 1);
    EXPECT_EQ(host.picture.ReleaseDC(dc), 0);
    // The overlay vanished through direct drawing alone, without OnPaint running again.
    EXPECT_EQ(host.picture.paints, 1);
    EXPECT_EQ(Mismatches(*ui->BackBuffer(host.picture.m_hWnd), [](int x, int y) { return ExpectedPicture(x, y, false); }), "");
    // The next GetDC starts from the defaults again.
    dc = host.picture.GetDC();
    // Left set on purpose when the context is released, to show that the mode does not carry over
    // to the next user.
    dc->SetROP2(R2_XORPEN);
    host.picture.ReleaseDC(dc);
    EXPECT_EQ(host.picture.GetDC()->GetROP2(), R2_COPYPEN);
    host.picture.ReleaseDC(dc);
}

TEST_F(WindowsTest, TheBackBufferFollowsTheClientSize)
{
    host.picture.SubclassDlgItem(12, &host);
    session->PumpMessages();
    CDC* dc = host.picture.GetDC();  // held across the resize: it must still reach the buffer
    // A size other than the one from the template, so the buffer must change while dc is still
    // held.
    host.picture.MoveWindow(0, 0, 70, 52);
    CRect client;
    host.picture.GetClientRect(&client);
    const CBitmap* buffer = ui->BackBuffer(host.picture.m_hWnd);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetWidth(), client.Width());
    EXPECT_EQ(buffer->GetHeight(), client.Height());
    EXPECT_EQ(dc->GetCurrentBitmap(), buffer);
    // The last pixel of the new client area: writing there and reading it back from the buffer
    // shows that the held context covers the full new size.
    dc->SetPixel(client.right - 1, client.bottom - 1, kInk);
    host.picture.ReleaseDC(dc);
    EXPECT_EQ(buffer->GetRow(client.bottom - 1)[client.right - 1], Opaque(kInk));
    // Switched off before the pump, which runs the repaint caused by the resize. That repaint also
    // covers the ink pixel set above, so the whole image matches again.
    host.picture.overlay = false;
    session->PumpMessages();
    EXPECT_EQ(host.picture.paints, 2);
    EXPECT_EQ(Mismatches(*buffer, [](int x, int y) { return ExpectedPicture(x, y, false); }), "");
}

TEST_F(WindowsTest, APaintContextBorrowsTheBufferFromAHeldWindowContext)
{
    host.picture.SubclassDlgItem(12, &host);
    host.picture.overlay = false;
    session->PumpMessages();
    CDC* held = host.picture.GetDC();
    host.picture.RedrawWindow();  // paints while the window context holds the buffer
    EXPECT_EQ(host.picture.paints, 2);
    // The paint has ended and the held context has the buffer back, so its owner can go on
    // drawing.
    EXPECT_EQ(held->GetCurrentBitmap(), host.picture.GetBackBuffer());
    {
        // The inner block matters: the paint context must be destroyed, and so hand the buffer
        // back, before the held context is checked again.
        CPaintDC paint(&host.picture);
        EXPECT_EQ(paint.GetCurrentBitmap(), host.picture.GetBackBuffer());
        EXPECT_EQ(host.picture.GetDC(), &paint);  // inside painting GetDC gives the painting context
        EXPECT_EQ(host.picture.ReleaseDC(&paint), 1);
        // The picture was painted without its overlay, so this single pass adds it. It also shows
        // that the release just above did not take the buffer from the paint context.
        DrawOverlay(paint);
    }
    EXPECT_EQ(held->GetCurrentBitmap(), host.picture.GetBackBuffer());
    EXPECT_EQ(host.picture.ReleaseDC(held), 1);
    EXPECT_EQ(Mismatches(*ui->BackBuffer(host.picture.m_hWnd), [](int x, int y) { return ExpectedPicture(x, y, true); }), "");
}

TEST_F(WindowsTest, AnOwnerDrawnButtonDrawsThroughTheContextOfItsItem)
{
    session->PumpMessages();
    EXPECT_EQ(host.drawn, 1);
    HWND button = Item(host, 11);
    CRect client;
    CWnd::FromHandle(button)->GetClientRect(&client);
    EXPECT_EQ(host.drawnRect, client);
    const CBitmap* buffer = ui->BackBuffer(button);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->GetWidth(), client.Width());
    ASSERT_EQ(buffer->GetHeight(), client.Height());
    int w = client.Width(), h = client.Height();
    EXPECT_EQ(Mismatches(*buffer, [w, h](int x, int y) {
                    // Mirrors the rectangle shrunk by one pixel in OnDrawItem: the first and last
                    // column and row keep the edge colour.
                    bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                    return Opaque(edge ? kEdge : kFace);
                }), "");
    // The item's context lets go of the buffer after the message.
    EXPECT_EQ(buffer->GetSelectedDC(), nullptr);
}

TEST_F(WindowsTest, ListBoxKeepsSeveralSelectionsAndTabsReportTheirChange)
{
    auto* list = static_cast<CListBox*>(host.GetDlgItem(10));
    for (const char* s : {"a", "b", "c", "d"})
        list->AddString(s);
    // Toggling adds to the selection here because the template gives this list the multisel style.
    EXPECT_TRUE(UserInput::ToggleItem(list->m_hWnd, 1));
    EXPECT_TRUE(UserInput::ToggleItem(list->m_hWnd, 3));
    int items[4] = {};
    // The return value is the number of indices written, and they come in ascending order.
    ASSERT_EQ(list->GetSelItems(4, items), 2);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 3);

    auto* tab = static_cast<CTabCtrl*>(host.GetDlgItem(13));
    for (const char* s : {"General", "Scanning"})
        tab->InsertItem(tab->GetItemCount(), s);
    // The first tab inserted becomes the current one without being chosen.
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_TRUE(UserInput::SelectItem(tab->m_hWnd, 1));
    EXPECT_EQ(tab->GetCurSel(), 1);
}

// A long list is filled, and its selection set, in one change each: the desktop redraws it once,
// not once per row (100000 rows one by one froze the window for half an hour).
TEST_F(WindowsTest, ListsTakeAllTheirRowsAndSelectionsInOneChange)
{
    auto* list = static_cast<CListBox*>(host.GetDlgItem(10));
    list->AddString("old");
    // The old row is selected so that replacing the rows can be seen to drop the selection too.
    ASSERT_EQ(list->SetSel(0, TRUE), 0);
    std::vector<std::string> rows(100000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = Format("row %zu", i);
    uint64_t changes = ui->ContentChanges(list->m_hWnd);
    list->SetStrings(rows);
    EXPECT_EQ(ui->ContentChanges(list->m_hWnd), changes + 1);
    ASSERT_EQ(list->GetCount(), 100000);
    std::string text;
    list->GetText(99999, text);
    EXPECT_EQ(text, "row 99999");
    EXPECT_EQ(list->GetSelCount(), 0);  // the old selection went with the old rows
    EXPECT_EQ(list->GetItemData(5), 0u);

    changes = ui->ContentChanges(list->m_hWnd);
    // Valid indices run from 0 to 99999, so -1 and 100000 are skipped, and the second 3 adds
    // nothing. Rows 3 and 99999 remain, and the call still reports success.
    ASSERT_EQ(list->SetSelItems({3, 99999, -1, 100000, 3}), 0);
    EXPECT_EQ(ui->ContentChanges(list->m_hWnd), changes + 1);
    int items[4] = {};
    ASSERT_EQ(list->GetSelItems(4, items), 2);
    EXPECT_EQ(items[0], 3);
    EXPECT_EQ(items[1], 99999);
    // The new set replaces the previous one; rows 3 and 99999 do not stay selected.
    ASSERT_EQ(list->SetSelItems({7}), 0);
    ASSERT_EQ(list->GetSelItems(4, items), 1);
    EXPECT_EQ(items[0], 7);

    CListBox single;
    ASSERT_TRUE(single.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &host, 20));
    single.SetStrings({"a", "b"});
    // This list has no multiple-selection style, so the call reports an error and leaves the list
    // without a selection.
    EXPECT_EQ(single.SetSelItems({1}), -1);
    EXPECT_EQ(single.GetCurSel(), -1);

    CListCtrl view;
    ASSERT_TRUE(view.Create(WS_CHILD | WS_VISIBLE, CRect(0, 60, 200, 160), &host, 21));
    for (int c = 0; c < 3; ++c)
        view.InsertColumn(c, Format("col %d", c));
    view.SetRows({{"a", "a1", "a2"}, {"b", "b1", "b2"}, {"c"}});
    // Row 1 is marked and given data because the next SetRows changes its text; both have to
    // survive that.
    ASSERT_TRUE(view.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    ASSERT_TRUE(view.SetItemData(1, 42));
    changes = ui->ContentChanges(view.m_hWnd);
    // Covers four cases in one change: row 0 stays the same, row 1 gets shorter, row 2 gets an
    // empty cell before a filled one, and row 3 is new.
    view.SetRows({{"a", "a1", "a2"}, {"B", "B1"}, {"c", "", "c2"}, {"d", "d1", "d2"}});
    EXPECT_EQ(ui->ContentChanges(view.m_hWnd), changes + 1);
    ASSERT_EQ(view.GetItemCount(), 4);
    EXPECT_EQ(view.GetItemText(1, 0), "B");
    EXPECT_EQ(view.GetItemText(1, 1), "B1");
    EXPECT_EQ(view.GetItemText(1, 2), "");  // a shorter row leaves no stale cell behind
    EXPECT_EQ(view.GetItemText(2, 2), "c2");
    EXPECT_EQ(view.GetItemText(3, 1), "d1");
    // The kept row keeps its selection and data; the new one comes unselected.
    EXPECT_EQ(view.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), UINT(LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(view.GetItemData(1), 42u);
    EXPECT_EQ(view.GetItemState(3, LVIS_SELECTED), 0u);
    view.SetRows({{"only"}});
    ASSERT_EQ(view.GetItemCount(), 1);
    // The selected and focused row 1 is gone, and neither state moves on to the row that is left.
    EXPECT_EQ(view.GetSelectedCount(), 0u);
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(view.GetItemState(0, LVIS_FOCUSED), 0u);
    // Both controls are children of host, which outlives these local objects, so their windows are
    // destroyed first.
    view.DestroyWindow();
    single.DestroyWindow();
}

TEST_F(WindowsTest, ScrollBarReportsCodesAndTheOwnerMovesIt)
{
    auto* bar = static_cast<CScrollBar*>(host.GetDlgItem(14));
    bar->SetScrollRange(0, 256);
    // The return value is the previous position, not the new one.
    EXPECT_EQ(bar->SetScrollPos(300), 0);
    EXPECT_EQ(bar->GetScrollPos(), 256);  // limited to the range
    EXPECT_TRUE(UserInput::Scroll(bar->m_hWnd, SB_THUMBTRACK, 40));
    EXPECT_EQ(bar->GetScrollPos(), 256);  // the bar does not move by itself
    SCROLLINFO info;
    bar->GetScrollInfo(&info);
    // The dragged position is only reported; an owner that wants the bar to follow has to read it
    // and set the position itself.
    EXPECT_EQ(info.nTrackPos, 40);
}

TEST_F(WindowsTest, ToolTipsShowOnlyWhileActive)
{
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&host));
    CWnd* list = host.GetDlgItem(10);
    tips.AddTool(list, "Pick items.");
    // Built by hand, as an owner would pass it on from its message loop; only the window and the
    // message are filled in.
    MSG move;
    move.hwnd = list->m_hWnd;
    move.message = WM_MOUSEMOVE;
    tips.RelayEvent(&move);
    EXPECT_EQ(tips.GetShownTip(), "");  // not yet active
    tips.SendMessage(TTM_ACTIVATE, TRUE);
    // Activation alone brings up no tip; a mouse message has to be relayed afterwards.
    tips.RelayEvent(&move);
    EXPECT_EQ(tips.GetShownTip(), "Pick items.");
    tips.UpdateTipText("Pick several items.", list);
    // A tip that is already on the screen takes the new text without another mouse message.
    EXPECT_EQ(tips.GetShownTip(), "Pick several items.");
    tips.Activate(FALSE);
    EXPECT_EQ(tips.GetShownTip(), "");
}

// An owner that does not relay shows no tip, whenever it says so: before the control exists, or
// with a tip on the screen, which goes at once.
TEST_F(WindowsTest, ToolTipsShowOnlyWhileTheOwnerRelays)
{
    CWnd* list = host.GetDlgItem(10);
    MSG move;
    move.hwnd = list->m_hWnd;
    move.message = WM_MOUSEMOVE;
    const struct {
        bool beforeCreate;  // when the owner stops relaying
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beforeCreate ? "before Create" : "with a tip shown");
        CToolTipCtrl tips;
        EXPECT_TRUE(tips.IsRelayed());
        if (c.beforeCreate)
            tips.SetRelayed(FALSE);
        ASSERT_TRUE(tips.Create(&host));
        tips.AddTool(list, "Pick items.");
        tips.Activate(TRUE);
        if (!c.beforeCreate) {
            tips.RelayEvent(&move);
            ASSERT_EQ(tips.GetShownTip(), "Pick items.");
            // The tip is on the screen at this point, so the checks below prove that it is taken
            // away and not merely kept from appearing.
            tips.SetRelayed(FALSE);
        }
        EXPECT_FALSE(tips.Data().relayed);
        EXPECT_EQ(tips.GetShownTip(), "");
        tips.RelayEvent(&move);
        EXPECT_EQ(tips.GetShownTip(), "");
        // Relayed again, the same control shows its tips.
        tips.SetRelayed(TRUE);
        // Relaying and activation are separate states. Turning the first off left the second on,
        // so no new Activate is needed.
        EXPECT_TRUE(tips.Data().active);
        tips.RelayEvent(&move);
        EXPECT_EQ(tips.GetShownTip(), "Pick items.");
        tips.DestroyWindow();
    }
}

TEST_F(WindowsTest, DroppedFilesAndMenuCommandsReachTheWindow)
{
    EXPECT_FALSE(UserInput::DropFiles(host.m_hWnd, {"x.aat"}));  // not accepting yet
    host.DragAcceptFiles();
    EXPECT_TRUE(UserInput::DropFiles(host.m_hWnd, {"a.aat", "long-name.prm"}));
    // The handler's buffer of eight characters leaves seven for the name: "long-name.prm" becomes
    // "long-na".
    EXPECT_EQ(host.dropped, (std::vector<std::string>{"a.aat", "long-na"}));  // cut to the buffer

    CMenu bar;
    CMenu* file = bar.AppendPopup("&File");
    file->AppendMenu(MF_STRING, 501, "Save &Results ...");
    host.SetMenu(&bar);
    // Choosing the item first runs the popup and update handlers of the host. While saveEnabled is
    // false they grey item 501, and the choice is refused.
    EXPECT_FALSE(UserInput::ChooseMenu(host.m_hWnd, 501));  // the update handler greys it
    EXPECT_EQ(bar.GetMenuState(501, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    host.saveEnabled = true;
    EXPECT_TRUE(UserInput::ChooseMenu(host.m_hWnd, 501));
    // One save from two attempts: the refused choice did not reach OnSave.
    EXPECT_EQ(host.saves, 1);
}

TEST_F(WindowsTest, PromptsAnswerFromTheScriptAndUnexpectedOnesAreRecorded)
{
    // Answers are scripted before the prompt opens, since the call that opens it returns only with
    // an answer.
    ui->ExpectMessageBox("Exit without saving", IDNO);
    EXPECT_EQ(host.MessageBox("Exit without saving current program parameters?.", "Exiting", MB_YESNO), IDNO);

    CFileDialog save(FALSE, "prm", nullptr, OFN_OVERWRITEPROMPT, "Parameter files (*.prm)|*.prm|All files (*.*)|*.*||", &host);
    ui->ExpectFileDialog({"/tmp/setup"}, 2);
    ASSERT_EQ(save.DoModal(), IDOK);
    // The scripted path has no extension, so the default one passed to the constructor is
    // appended.
    EXPECT_EQ(save.GetPathName(), "/tmp/setup.prm");
    EXPECT_EQ(save.GetFileTitle(), "setup");
    // The filter index counts from one, so 2 means "All files", which is entry 1 in the zero-based
    // list checked below.
    EXPECT_EQ(save.m_ofn.nFilterIndex, 2u);
    ASSERT_EQ(ui->FileDialogs().back().filters.size(), 2u);
    EXPECT_EQ(ui->FileDialogs().back().filters[1].patterns, "*.*");

    CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, "Data (*.dat)|*.dat||");
    ui->ExpectFileDialog({"/d/a.dat", "/d/b.dat"});
    ASSERT_EQ(open.DoModal(), IDOK);
    std::vector<std::string> names;
    // GetNextPathName moves pos on itself, and pos becomes null after the last name, which ends
    // the loop.
    for (POSITION pos = open.GetStartPosition(); pos;)
        names.push_back(open.GetNextPathName(pos));
    EXPECT_EQ(names, (std::vector<std::string>{"/d/a.dat", "/d/b.dat"}));

    CColorDialog colour(RGB(1, 2, 3), CC_FULLOPEN);
    ui->ExpectColorDialogCancel();
    EXPECT_EQ(colour.DoModal(), IDCANCEL);
    // A cancelled dialog keeps the colour it was opened with.
    EXPECT_EQ(colour.GetColor(), RGB(1, 2, 3));

    CFolderPickerDialog folder("/home");
    ui->ExpectFolderDialog("/data/out");
    ASSERT_EQ(folder.DoModal(), IDOK);
    EXPECT_EQ(folder.GetPathName(), "/data/out");

    // Nothing scripted: the box is dismissed harmlessly and the test is told.
    EXPECT_EQ(AfxMessageBox("Unexpected?", MB_YESNO), IDNO);
    // Exactly one failure: the prompts that were scripted above left none behind.
    ASSERT_EQ(ui->Failures().size(), 1u);
    EXPECT_NE(ui->Failures()[0].find("unexpected message box \"Unexpected?\""), std::string::npos);
    expectedFailures = 1;
}

TEST(DialogTemplateFormat, MalformedTemplatesNameTheirLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines count from one, and an error is reported where it is noticed: the second use of an id,
    // or the "end" that meets an open popup. A missing "end" shows only when the text runs out, so
    // those two messages carry no line number.
    const Case cases[] = {
        {"dialog 1 \"A\" 10 10\ncontrol 5 knob \"\" 0 0 1 1\nend\n", "line 2: unknown control kind 'knob'"},
        {"dialog 1 \"A\" 10 10\ncontrol 5 edit \"\" 0 0 1 1 shiny\nend\n", "line 2: unknown style 'shiny'"},
        {"dialog 1 \"A\" 10 10\n", "dialog without end"},
        {"control 5 edit \"\" 0 0 1 1\n", "line 1: control outside a dialog"},
        {"dialog 1 \"A 10 10\n", "line 1: unterminated text"},
        {"dialog 1 \"A\" 10 10\ncontrol 5 edit \"\" 0 0 1 1\ncontrol 5 edit \"\" 0 0 1 1\nend\n", "line 3: control id 5 used twice"},
        {"menu 7\npopup \"&File\"\nitem 1 \"E&xit\"\nend\n", "line 4: popup without endpopup"},
        {"menu 7\nitem 1 \"E&xit\"\n", "menu without end"},
        {"menu 7\nendpopup\nend\n", "line 2: endpopup without popup"},
        {"menu 7\nitem x \"E&xit\"\nend\n", "line 2: expected: item <id> \"<text>\""},
        {"menu 7\ncontrol 5 edit \"\" 0 0 1 1\nend\n", "line 2: unknown keyword 'control' inside a menu"},
        {"dialog 1 \"A\" 10 10\nmenu 7\nend\n", "line 2: menu inside dialog"},
    };
    for (const Case& c : cases) {
        std::vector<DialogTemplate> out;
        std::string error;
        EXPECT_FALSE(ParseDialogTemplates(c.text, out, error));
        // On a mismatch the full message is printed, which also tells which case failed.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::vector<DialogTemplate> out;
    std::string error;
    ASSERT_TRUE(ParseDialogTemplates("dialog 136 \"Calculations running ...\" 383 44 caption modalframe\n"
                                     "control 1008 edit \"\" 6 6 318 30 readonly multiline autohscroll autovscroll\n"
                                     "control 1097 button \"Abort\" 324 6 50 14\nend\n", out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].controls[0].style & (ES_READONLY | ES_MULTILINE), DWORD(ES_READONLY | ES_MULTILINE));
    // The template gives position and size, the rectangle holds edges: 324 + 50 = 374 and 6 + 14 =
    // 20. The figures are still dialog units; the parser converts nothing to pixels.
    EXPECT_EQ(out[0].controls[1].rect, CRect(324, 6, 374, 20));
}

TEST_F(WindowsTest, MenuTemplatesBuildMenuBarsWithNestedDropDowns)
{
    // A popup nested in a popup, a plain item directly on the bar, and a dialog after the menu in
    // the same text. The dialog shows that "end" closes the menu and parsing goes on.
    AddTemplates("menu 168\n"
                 "popup \"&File\"\n"
                 "item 501 \"&Open ...\"\n"
                 "separator\n"
                 "popup \"&Recent\"\n"
                 "item 502 \"one.prm\"\n"
                 "endpopup\n"
                 "endpopup\n"
                 "item 1 \"E&xit\"\n"
                 "end\n"
                 "dialog 9 \"Beside\" 10 10\nend\n");
    EXPECT_NE(session->FindTemplate(9), nullptr);
    CMenu bar;
    // An unknown number is reported as failure.
    EXPECT_FALSE(bar.LoadMenu(169));
    ASSERT_TRUE(bar.LoadMenu(168));
    ASSERT_EQ(bar.GetMenuItemCount(), 2u);
    EXPECT_EQ(bar.GetMenuString(0, MF_BYPOSITION), "&File");
    EXPECT_EQ(bar.GetMenuItemID(1), 1u);
    CMenu* file = bar.GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    // The separator and the nested popup each take a position, so "Recent" is at 2.
    ASSERT_EQ(file->GetMenuItemCount(), 3u);
    EXPECT_EQ(file->GetMenuItemID(0), 501u);
    EXPECT_NE(file->GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    ASSERT_NE(file->GetSubMenu(2), nullptr);
    EXPECT_EQ(file->GetSubMenu(2)->GetMenuString(502, MF_BYCOMMAND), "one.prm");
    // The search starts at the bar and goes down two levels, and returns the popup that directly
    // holds the item.
    EXPECT_EQ(bar.FindPopupOf(502), file->GetSubMenu(2));
    // Loading again replaces the items.
    ASSERT_TRUE(bar.LoadMenu(168));
    EXPECT_EQ(bar.GetMenuItemCount(), 2u);
}

// The menu bar is part of the window, above the client area: whoever places windows beside this one
// sees all of it, and the controls keep their places in the client area.
TEST_F(WindowsTest, AMenuBarIsPartOfTheWindowAboveItsClientArea)
{
    AddTemplates("menu 168\npopup \"&File\"\nitem 501 \"&Open ...\"\nendpopup\nend\n"
                 "dialog 9 \"Main\" 200 100 caption sysmenu\ncontrol 1001 button \"Go\" 10 80 40 14\nend\n");
    CDialog dlg(9);
    ASSERT_TRUE(dlg.Create(9));
    // Measured before the menu is attached, as the reference for all comparisons below.
    CRect window, client, go;
    dlg.GetWindowRect(&window);
    dlg.GetClientRect(&client);
    dlg.GetDlgItem(1001)->GetWindowRect(&go);
    CMenu bar;
    ASSERT_TRUE(bar.LoadMenu(168));
    ASSERT_TRUE(dlg.SetMenu(&bar));
    // Asked for after SetMenu, because the height belongs to a window that has its bar.
    const int menu = ui->GetMenuBarHeight(dlg.m_hWnd);
    ASSERT_GT(menu, 0);
    CRect withBar, clientWithBar, goWithBar;
    dlg.GetWindowRect(&withBar);
    dlg.GetClientRect(&clientWithBar);
    dlg.GetDlgItem(1001)->GetWindowRect(&goWithBar);
    EXPECT_EQ(withBar.TopLeft(), window.TopLeft());
    EXPECT_EQ(withBar.Height(), window.Height() + menu);
    EXPECT_EQ(clientWithBar.Size(), client.Size());
    // In screen coordinates the button moves down by the height of the bar; relative to the client
    // area it has not moved.
    EXPECT_EQ(goWithBar, CRect(go.left, go.top + menu, go.right, go.bottom + menu));
    // Taking the bar away gives the room back.
    ASSERT_TRUE(dlg.SetMenu(nullptr));
    CRect without;
    dlg.GetWindowRect(&without);
    EXPECT_EQ(without, window);
    dlg.DestroyWindow();
}

}  // namespace

namespace {

// Records where the window was told it went.
class MovingWindow : public CWnd {
public:
    std::vector<WINDOWPOS> moves;

protected:
    // The structure is copied, so the record does not depend on the pointer after the handler
    // returns.
    void OnWindowPosChanged(WINDOWPOS* pos) override { moves.push_back(*pos); }
};

// A fixture of its own without the host dialog, because these tests create their windows directly.
class WindowPosTest : public UiTest {};

TEST_F(WindowPosTest, MovesBySizeOrPlaceNotifyOnceAndAUserDragMovesOnlyTopLevelWindows)
{
    MovingWindow popup;
    ASSERT_TRUE(popup.Create("TestPopup", "Popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(10, 20, 110, 70), nullptr, 0));
    // Drops whatever creation may have reported, so the counts below cover only the moves made
    // here.
    popup.moves.clear();
    // The creation rectangle gives edges, this call takes a size: 110 - 10 = 100 and 70 - 20 = 50,
    // hence the same place and size.
    popup.MoveWindow(10, 20, 100, 50);  // unchanged: no notification
    EXPECT_TRUE(popup.moves.empty());
    popup.MoveWindow(30, 40, 100, 50);
    popup.SetWindowPos(nullptr, 0, 0, 120, 60, CWnd::SWP_NOMOVE);
    ASSERT_EQ(popup.moves.size(), 2u);
    EXPECT_EQ(popup.moves[0].x, 30);
    EXPECT_EQ(popup.moves[0].y, 40);
    EXPECT_EQ(popup.moves[0].cx, 100);
    // SWP_NOMOVE makes the two zeros passed as position irrelevant; the notification carries the
    // actual position.
    EXPECT_EQ(popup.moves[1].x, 30);
    EXPECT_EQ(popup.moves[1].cx, 120);
    EXPECT_EQ(popup.moves[1].cy, 60);

    EXPECT_TRUE(UserInput::MoveTo(popup.m_hWnd, 200, 150));
    ASSERT_EQ(popup.moves.size(), 3u);
    CRect r;
    popup.GetWindowRect(&r);
    // The drag changes only the place, so the size of 120 by 60 set above gives the edges 320 and
    // 210.
    EXPECT_EQ(r, CRect(200, 150, 320, 210));
    EXPECT_EQ(popup.moves[2].hwnd, popup.m_hWnd);

    MovingWindow child;
    ASSERT_TRUE(child.Create("TestChild", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &popup, 5));
    EXPECT_FALSE(UserInput::MoveTo(child.m_hWnd, 5, 5));
    popup.DestroyWindow();
}

}  // namespace
