// What the shown windows give a window about to be placed: their controls as the screen shows them
// (a drop-down list's closed line, a menu bar, the controls of a page), their pictures, their whole
// rectangles; nothing of hidden windows, of group boxes but their titles, empty labels or hidden controls, of the
// windows left out and those they own, nor what a window above hides entirely.
#include "UiFixture.h"

#include "../support/Rects.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScreenObstacles.h"

#include <algorithm>

namespace {

using testsupport::Show;

// Base units 6 x 13 of the headless backend: x * 6 / 4, y * 13 / 8 pixels; a frame of 3 and a
// caption of 23 pixels around a top-level client area.
const char* kTemplates = R"(dialog 500 "Main" 200 160 caption
control 1 button "Go" 10 10 40 14 tabstop
control 2 combo "" 60 10 60 80 tabstop
control 65535 group "Group" 4 40 190 60
control 3 edit "" 10 56 40 12 border
control 65535 static "" 60 56 40 8
control 65535 static "Label:" 110 56 40 8
control 4 button "Hidden" 10 80 40 14 hidden
control 5 tab "" 4 104 190 50
end
dialog 501 "Page" 100 30 child
control 6 edit "" 4 4 40 12 border
end
dialog 502 "Over" 100 40 caption
control 7 button "OK" 4 4 40 14
end
)";

bool Has(const std::vector<CRect>& rects, const CRect& r)
{
    return std::find(rects.begin(), rects.end(), r) != rects.end();
}

CRect Screen(const CWnd& w)
{
    CRect r;
    w.GetWindowRect(&r);
    return r;
}

class ScreenObstaclesTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        AddTemplates(kTemplates);
    }
};

TEST_F(ScreenObstaclesTest, ControlsPicturesAndWindowsOfTheShownWindows)
{
    CDialog main(500);
    ASSERT_TRUE(main.Create(500));
    CMenu menu;
    menu.AppendPopup("&File");
    main.SetMenu(&menu);
    main.MoveWindow(0, 0, 306, 312, FALSE);
    CDialog page(501, &main);
    ASSERT_TRUE(page.Create(501, &main));
    page.MoveWindow(10, 200, 150, 49, FALSE);
    page.ShowWindow(SW_SHOW);
    CWnd picture;
    ASSERT_TRUE(picture.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE, CRect(200, 100, 280, 160), &main, 9));
    main.ShowWindow(SW_SHOW);
    // A view the main window owns, and a list window that draws itself.
    CDialog view(502, &main);
    ASSERT_TRUE(view.Create(502, &main));
    view.MoveWindow(320, 0, 150, 90, FALSE);
    view.ShowWindow(SW_SHOW);
    CWnd list;
    ASSERT_TRUE(list.Create(nullptr, "List", WS_POPUP | WS_VISIBLE, CRect(320, 200, 420, 300), nullptr, 0));
    CDialog hidden(502);
    ASSERT_TRUE(hidden.Create(502));

    const PlacementObstacles o = ScreenObstacles({});
    const CRect go = Screen(*main.GetDlgItem(1)), combo = Screen(*main.GetDlgItem(2));
    EXPECT_TRUE(Has(o.controls, go));
    // The drop-down list's closed line only: 14 dialog units, 23 pixels.
    EXPECT_TRUE(Has(o.controls, CRect(combo.left, combo.top, combo.right, combo.top + 23))) << Show(combo);
    EXPECT_FALSE(Has(o.controls, combo));
    EXPECT_TRUE(Has(o.controls, Screen(*main.GetDlgItem(3))));
    EXPECT_TRUE(Has(o.controls, Screen(*page.GetDlgItem(6))));
    const CRect tab = Screen(*main.GetDlgItem(5));
    EXPECT_TRUE(Has(o.controls, CRect(tab.left, tab.top, tab.right, tab.top + 23))) << Show(tab);
    // The menu bar: from the window's top to its client area.
    CRect client;
    main.GetClientRect(&client);
    main.ClientToScreen(&client);
    EXPECT_TRUE(Has(o.controls, CRect(0, 0, 306, client.top)));
    EXPECT_TRUE(Has(o.controls, Screen(*view.GetDlgItem(7))));
    EXPECT_TRUE(Has(o.controls, Screen(list)));
    // A group box by its title: "Group" and a character's room on each side, 6 pixels a character, 13 high.
    for (HWND h : main.Data().children)
        if (session->Find(h)->kind == WndKind::GroupBox) {
            const CRect g = Screen(*CWnd::FromHandle(h));
            EXPECT_TRUE(Has(o.controls, CRect(g.left, g.top, g.left + 42, g.top + 13))) << Show(g);
        }
    // Labels count, empty labels, the rest of a group box and hidden controls do not.
    int labels = 0;
    for (HWND h : main.Data().children)
        if (const WndData* d = session->Find(h); d && d->kind == WndKind::Static && Has(o.controls, Screen(*CWnd::FromHandle(h))))
            ++labels;
    EXPECT_EQ(labels, 1);
    for (HWND h : main.Data().children) {
        const WndData* d = session->Find(h);
        if (d->kind == WndKind::GroupBox || !d->Visible()) {
            EXPECT_FALSE(Has(o.controls, Screen(*CWnd::FromHandle(h)))) << d->text;
        }
    }
    EXPECT_EQ(o.pictures, std::vector<CRect>{Screen(picture)});
    EXPECT_EQ(o.windows, (std::vector<CRect>{Screen(main), Screen(view), Screen(list)}));

    // Left out: the view, with what it owns; the main window with everything it owns.
    const PlacementObstacles noView = ScreenObstacles({view.m_hWnd});
    EXPECT_FALSE(Has(noView.controls, Screen(*view.GetDlgItem(7))));
    EXPECT_EQ(noView.windows, (std::vector<CRect>{Screen(main), Screen(list)}));
    EXPECT_EQ(ScreenObstacles({main.m_hWnd}).windows, std::vector<CRect>{Screen(list)});

    // Modal dialogs over the main window: what they leave of its controls counts, slivers not.
    const CRect edit = Screen(*main.GetDlgItem(3));
    CDialog over(502, &main), overEdit(502, &main);
    ASSERT_TRUE(over.Create(502, &main));
    ASSERT_TRUE(overEdit.Create(502, &main));
    const CRect cover(go.left - 5, go.top - 5, combo.right - 30, combo.top + 60);
    const CRect coverEdit(edit.left - 2, edit.top - 2, edit.right - 3, edit.bottom + 2);
    over.MoveWindow(cover.left, cover.top, cover.Width(), cover.Height(), FALSE);
    overEdit.MoveWindow(coverEdit.left, coverEdit.top, coverEdit.Width(), coverEdit.Height(), FALSE);
    over.ShowWindow(SW_SHOW);
    overEdit.ShowWindow(SW_SHOW);
    session->m_modalStack = {over.m_hWnd, overEdit.m_hWnd};
    const PlacementObstacles modal = ScreenObstacles({});
    session->m_modalStack.clear();
    EXPECT_FALSE(Has(modal.controls, go));
    EXPECT_TRUE(Has(modal.controls, CRect(combo.right - 30, combo.top, combo.right, combo.top + 23)));
    EXPECT_FALSE(Has(modal.controls, CRect(combo.left, combo.top, combo.right, combo.top + 23)));
    EXPECT_TRUE(std::none_of(modal.controls.begin(), modal.controls.end(),
                             [&](const CRect& c) { return testsupport::Overlap(c, edit); }))
        << "a 3-pixel sliver of the field counts";
    EXPECT_TRUE(Has(modal.controls, Screen(*over.GetDlgItem(7))));
    // The main window as what the two leave of it.
    const CRect m = Screen(main);
    auto area = [](const CRect& r) { return int64_t(r.Width()) * r.Height(); };
    int64_t mainParts = 0;
    for (const CRect& w : modal.windows)
        if (testsupport::Inside(w, m) && w != cover && w != coverEdit)
            mainParts += area(w);
    EXPECT_EQ(mainParts, area(m) - area(cover) - area(coverEdit));
    EXPECT_FALSE(Has(modal.windows, m));
    over.DestroyWindow();
    overEdit.DestroyWindow();
    main.SetMenu(nullptr);
}

// Which of windows lying over each other hides the others: the one shown last, also where it was
// shown before (an options window opened again comes back on top), and a window above the one that
// owns it whenever that one was shown.
TEST_F(ScreenObstaclesTest, AWindowShownLaterLiesOverOneShownBefore)
{
    ui->SetDesktopSize(CSize(800, 400));
    CDialog main(500), first(502, &main), second(502, &main), own(502, &first);
    ASSERT_TRUE(main.Create(500));
    main.MoveWindow(0, 0, 306, 312, FALSE);
    main.ShowWindow(SW_SHOW);
    for (CDialog* w : {&first, &second})
        ASSERT_TRUE(w->Create(502, &main));
    ASSERT_TRUE(own.Create(502, &first));
    // A few pixels apart: each covers the others' buttons whole.
    first.MoveWindow(320, 0, 156, 94, FALSE);
    second.MoveWindow(316, 2, 156, 94, FALSE);
    own.MoveWindow(324, 4, 156, 94, FALSE);
    struct Case {
        const char* what;
        std::vector<CDialog*> show;  // in this order, each hidden first
        CDialog* onTop;
    };
    const Case cases[] = {
        {"the second after the first", {&first, &second}, &second},
        {"the first shown again", {&first}, &first},
        {"the second shown again", {&second}, &second},
        {"a window of the first's own, shown before it", {&own, &first}, &own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CDialog* w : c.show) {
            w->ShowWindow(SW_HIDE);
            w->ShowWindow(SW_SHOW);
        }
        const PlacementObstacles o = ScreenObstacles({});
        for (CDialog* w : {&first, &second, &own}) {
            if (w->IsWindowVisible()) {
                EXPECT_EQ(Has(o.controls, Screen(*w->GetDlgItem(7))), w == c.onTop)
                    << "the button of the " << (w == &first ? "first" : w == &second ? "second" : "first's own");
            }
        }
    }
    for (CDialog* w : {&own, &first, &second})
        w->DestroyWindow();
}

// While a modal dialog waits for the user (a run's progress box over the main window), its controls
// are ones no other window may cover; a window of its own treats them as any controls, and the dialog
// itself, being placed, gives nothing.
TEST_F(ScreenObstaclesTest, TheControlsOfTheDialogTheUserAnswersAreOnesNoWindowMayCover)
{
    ui->SetDesktopSize(CSize(800, 400));
    CDialog main(500), view(502, &main), progress(502, &main);
    ASSERT_TRUE(main.Create(500));
    main.MoveWindow(0, 0, 306, 312, FALSE);
    main.ShowWindow(SW_SHOW);
    ASSERT_TRUE(view.Create(502, &main));
    view.MoveWindow(320, 0, 156, 94, FALSE);
    view.ShowWindow(SW_SHOW);
    ASSERT_TRUE(progress.Create(502, &main));
    progress.MoveWindow(320, 200, 156, 94, FALSE);
    progress.ShowWindow(SW_SHOW);
    CDialog options(502, &view), prompt(502, &progress);
    ASSERT_TRUE(options.Create(502, &view));
    ASSERT_TRUE(prompt.Create(502, &progress));
    const CRect button = Screen(*progress.GetDlgItem(7)), viewButton = Screen(*view.GetDlgItem(7));
    struct Case {
        const char* what;
        std::vector<HWND> modal;
        HWND placed;
        bool hard;       // the progress box's button may not be covered
        bool otherwise;  // it counts as a control
    };
    const Case cases[] = {
        {"a view's options during the run", {progress.m_hWnd}, options.m_hWnd, true, false},
        {"the main window in its own loop, the run above it", {main.m_hWnd, progress.m_hWnd}, options.m_hWnd, true,
         false},
        {"a window of the progress box's own", {progress.m_hWnd}, prompt.m_hWnd, false, true},
        {"the progress box placed itself", {progress.m_hWnd}, progress.m_hWnd, false, false},
        {"no run: a modeless window", {}, options.m_hWnd, false, true},
        {"the main window waits, the progress box is none of it", {main.m_hWnd}, options.m_hWnd, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->m_modalStack = c.modal;
        const PlacementObstacles o = ScreenObstacles({c.placed});
        session->m_modalStack.clear();
        EXPECT_EQ(Has(o.hard, button), c.hard);
        EXPECT_EQ(Has(o.controls, button), c.otherwise);
        // Only the dialog the user answers gives such controls.
        for (const CRect& r : o.hard)
            EXPECT_TRUE(testsupport::Inside(r, Screen(progress))) << Show(r);
        EXPECT_TRUE(Has(o.controls, viewButton));
    }
    options.DestroyWindow();
    prompt.DestroyWindow();
}

// The rule on the screen: a window opened at the main window's right edge goes down past the button of
// a window there, and leaves itself out.
TEST_F(ScreenObstaclesTest, PlaceOnScreenLeavesTheShownControlsFree)
{
    ui->SetDesktopSize(CSize(800, 400));
    CDialog main(500), other(502), options(502);
    ASSERT_TRUE(main.Create(500));
    main.MoveWindow(0, 0, 306, 312, FALSE);
    main.ShowWindow(SW_SHOW);
    // 156 x 94: its button "OK" at (315, 33) - (375, 55).
    ASSERT_TRUE(other.Create(502));
    other.MoveWindow(306, 0, 156, 94, FALSE);
    other.ShowWindow(SW_SHOW);
    ASSERT_EQ(Screen(*other.GetDlgItem(7)), CRect(315, 33, 375, 55));
    ASSERT_TRUE(options.Create(502));
    options.MoveWindow(306, 0, 150, 90, FALSE);
    options.ShowWindow(SW_SHOW);
    const CRect placed = PlaceOnScreen({options.m_hWnd}, Screen(main), CPoint(306, 0), CSize(150, 90));
    EXPECT_EQ(placed, CRect(306, 55, 456, 145)) << Show(placed);
}

}  // namespace
