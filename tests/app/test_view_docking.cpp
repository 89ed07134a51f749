// Where the docked viewer windows go: beside the main window, inside the work area, clear of the main
// window wherever the screen has room for the three, over screens and main window places in a table.
#include "AppFixture.h"

#include "app/dialogs/ViewDocking.h"

#include "../support/Rects.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using testsupport::Inside;
using testsupport::Overlap;
using testsupport::Show;

constexpr int kGap = 10;
// A viewer at its largest picture (768 x 768 and its controls) and at its smallest.
const ViewDockSizes kView{{790, 873}, {452, 190}, {}, true};

TEST(ViewDocking, ViewsStayOnTheScreenAndClearOfTheMainWindow)
{
    enum Arrangement { Beside, Stacked, OverTheMain };
    struct Case {
        const char* what;
        CRect work;
        CSize main;
        int mainLeft;  // -1: centred on the work area
        bool moveMain;
        Arrangement expected;
        bool roomForLargest;  // side by side, both views can have their largest width
    };
    // The desktop's main window is 520 x 816 (768 where a shorter layout fits it), the headless one 396 x 659.
    const CSize desk(520, 816), shorter(520, 768), headless(396, 659);
    const Case cases[] = {
        {"1920 x 1200, centred (the reported screen)", {0, 0, 1920, 1200}, desk, -1, true, Beside, false},
        {"1920 x 1200 with a top panel, main at the left edge", {0, 27, 1920, 1200}, desk, 0, true, Beside, false},
        {"1920 x 1200, main at the right edge", {0, 0, 1920, 1200}, desk, 1920 - 520, true, Beside, false},
        {"2560 x 1440, centred", {0, 0, 2560, 1440}, desk, -1, true, Beside, true},
        {"2560 x 1440, main at the left edge", {0, 0, 2560, 1440}, desk, 0, true, Beside, true},
        {"3840 x 2160, a second screen's offset", {1920, 0, 5760, 2160}, desk, 1920 + 100, true, Beside, true},
        {"1400 x 1050, centred", {0, 0, 1400, 1050}, desk, -1, true, Stacked, false},
        {"1400 x 1050, headless main window", {0, 0, 1400, 1050}, headless, -1, true, Beside, false},
        {"1280 x 1024 (the virtual screen of scripts/run), centred", {0, 0, 1280, 1024}, desk, -1, true, Stacked, false},
        {"1366 x 768, centred", {0, 0, 1366, 768}, shorter, -1, true, Stacked, false},
        {"1024 x 768, centred", {0, 0, 1024, 768}, shorter, -1, true, Stacked, false},
        {"1024 x 768 with a top panel", {0, 27, 1024, 768}, CSize(520, 741), -1, true, Stacked, false},
        {"1920 x 1200, the user put the main window at the right edge", {0, 0, 1920, 1200}, desk, 1920 - 520, false,
         Stacked, false},
        {"1366 x 768, the user put the main window at the left edge", {0, 0, 1366, 768}, shorter, 0, false, Stacked,
         false},
        {"1024 x 768, the user put the main window in the middle", {0, 0, 1024, 768}, shorter, 252, false, OverTheMain,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int left = c.mainLeft < 0 ? c.work.left + (c.work.Width() - c.main.cx) / 2 : c.mainLeft;
        const int top = c.work.top + std::max(0, (c.work.Height() - c.main.cy) / 2);
        const CRect main(left, top, left + c.main.cx, top + c.main.cy);
        const ViewDockPlan plan = PlanViewDocking(c.work, main, kView, kView, kGap, c.moveMain);
        SCOPED_TRACE("main " + Show(plan.main) + " left " + Show(plan.left.area) + " right " + Show(plan.right.area));

        // The main window keeps its size and stays in the work area; it moves only when asked to.
        EXPECT_EQ(plan.main.Size(), main.Size());
        if (!c.moveMain) {
            EXPECT_EQ(plan.main, main);
        }
        EXPECT_TRUE(Inside(plan.main, c.work));
        EXPECT_EQ(plan.stacked, c.expected != Beside);
        // Both areas lie in the work area and hold at least the smallest view.
        for (const ViewDockArea* a : {&plan.left, &plan.right}) {
            EXPECT_TRUE(Inside(a->area, c.work));
            EXPECT_GE(a->area.Width(), kView.smallest.cx);
            EXPECT_GE(a->area.Height(), kView.smallest.cy);
            EXPECT_TRUE(a->top >= a->area.top && a->top < a->area.bottom);
        }
        if (c.expected != OverTheMain) {
            EXPECT_FALSE(Overlap(plan.left.area, plan.main));
            EXPECT_FALSE(Overlap(plan.right.area, plan.main));
        }
        if (c.expected == Beside) {
            // The object view on the left, the results view on the right, each a gap away, at the
            // main window's top, against the main window.
            EXPECT_EQ(plan.left.area.right, plan.main.left - kGap);
            EXPECT_EQ(plan.right.area.left, plan.main.right + kGap);
            EXPECT_EQ(plan.left.top, plan.main.top);
            EXPECT_EQ(plan.right.top, plan.main.top);
            EXPECT_TRUE(plan.left.rightAligned);
            EXPECT_FALSE(plan.right.rightAligned);
            for (const ViewDockArea* a : {&plan.left, &plan.right}) {
                EXPECT_EQ(a->area.top, c.work.top);
                EXPECT_EQ(a->area.bottom, c.work.bottom);
            }
        } else {
            // One column: the object view above, the results view below, a gap between.
            EXPECT_EQ(plan.left.area.left, plan.right.area.left);
            EXPECT_EQ(plan.left.area.right, plan.right.area.right);
            EXPECT_EQ(plan.left.area.top, c.work.top);
            EXPECT_EQ(plan.right.area.top, plan.left.area.bottom + kGap);
            EXPECT_EQ(plan.right.area.bottom, c.work.bottom);
            EXPECT_EQ(plan.left.rightAligned, plan.right.rightAligned);
            if (c.expected == Stacked) {
                // Against the main window, a gap away.
                const int edge = plan.left.rightAligned ? plan.left.area.right + kGap : plan.left.area.left - kGap;
                EXPECT_EQ(edge, plan.left.rightAligned ? plan.main.left : plan.main.right);
            }
        }
        if (c.roomForLargest) {
            EXPECT_GE(plan.left.area.Width(), kView.largest.cx);
            EXPECT_GE(plan.right.area.Width(), kView.largest.cx);
        }
        // A main window that already leaves room is not moved.
        if (c.roomForLargest && main.left - kGap - c.work.left >= kView.largest.cx &&
            c.work.right - main.right - kGap >= kView.largest.cx) {
            EXPECT_EQ(plan.main, main);
        }
    }
}

// In a stacked column a hidden view leaves the whole column to the shown one; the hidden one keeps
// its share, where it appears until the next docking.
TEST(ViewDocking, AStackedColumnGoesToTheShownView)
{
    const CRect work(0, 0, 1366, 768);
    const CRect main(423, 0, 943, 768);
    struct Case {
        bool leftShown, rightShown;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(std::string("object view ") + (c.leftShown ? "shown" : "hidden") + ", results view " +
                     (c.rightShown ? "shown" : "hidden"));
        ViewDockSizes left = kView, right = kView;
        left.shown = c.leftShown;
        right.shown = c.rightShown;
        const ViewDockPlan plan = PlanViewDocking(work, main, left, right, kGap, true);
        ASSERT_TRUE(plan.stacked);
        const int column = work.Height(), half = (work.Height() - kGap) / 2;
        EXPECT_EQ(plan.left.area.Height(), c.leftShown && !c.rightShown ? column : half);
        EXPECT_EQ(plan.right.area.Height(), c.rightShown && !c.leftShown ? column : work.Height() - kGap - half);
        if (c.leftShown && c.rightShown) {
            EXPECT_FALSE(Overlap(plan.left.area, plan.right.area));
        }
    }
}

// Stacked, a view that wants at most half the column gets what it wants and the other the rest;
// two that want more share it in halves; neither goes below its smallest window.
TEST(ViewDocking, AStackedColumnIsSharedByWhatTheViewsWant)
{
    const CRect work(0, 0, 1366, 768);
    const CRect main(0, 0, 520, 768);
    const int height = 768 - kGap;  // 758 for the two
    struct Case {
        int objectWants, resultsWants, objectGets;
    };
    for (const Case c : {Case{323, 873, 323}, Case{873, 300, height - 300}, Case{873, 873, height / 2},
                         Case{100, 873, 190}, Case{379, 379, 379}}) {
        SCOPED_TRACE(std::to_string(c.objectWants) + " and " + std::to_string(c.resultsWants));
        ViewDockSizes object = kView, results = kView;
        object.wanted = CSize(452, c.objectWants);
        results.wanted = CSize(790, c.resultsWants);
        const ViewDockPlan plan = PlanViewDocking(work, main, object, results, kGap, false);
        ASSERT_TRUE(plan.stacked);
        EXPECT_EQ(plan.left.area.Height(), c.objectGets);
        EXPECT_EQ(plan.right.area.Height(), height - c.objectGets);
    }
}

TEST(ViewDocking, TheRoomIsSharedInProportionToTheViewsLargestWidths)
{
    const CRect work(0, 0, 1920, 1200);
    const CRect main(100, 50, 555, 750);
    const ViewDockSizes wide{{900, 873}, {452, 190}, {}, true}, narrow{{600, 873}, {452, 190}, {}, true};
    const ViewDockPlan plan = PlanViewDocking(work, main, wide, narrow, kGap, true);
    // 1920 - 455 - 20 = 1445 pixels for both, 900 : 600 of it.
    EXPECT_EQ(plan.left.area.Width(), 1445 * 900 / 1500);
    EXPECT_EQ(plan.left.area.Width() + plan.right.area.Width(), 1445);
    EXPECT_FALSE(Overlap(plan.left.area, plan.main));
    EXPECT_FALSE(Overlap(plan.right.area, plan.main));
}

// The main window, the results view and the object view on the screen.
std::array<CRect, 3> Where(const CKorvelDlg& dlg)
{
    std::array<CRect, 3> r;
    dlg.GetWindowRect(&r[0]);
    dlg.m_ResultView.GetWindowRect(&r[1]);
    dlg.m_ObjectView.GetWindowRect(&r[2]);
    return r;
}

// A probe result of the main window's 1024 x 1024 grid, shown in the results view.
void ShowAProbeResult(CKorvelDlg& dlg)
{
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ASSERT_EQ(dlg.ResizeMSData(1024, 1024, 1), 1);
    ms.m_DetPlanesProbe = {0};
    dlg.m_WaveMS.CopyFrom(ms);
    dlg.m_Params.m_nResultType = 0;
    dlg.UpdateMSResultControls();
    dlg.UpdateMSViewContent();
}

// The main window on the reported 1920 x 1200 screen with both views wanting their largest pictures:
// after the first paint, and after the user moves it, nothing is off the screen or covered.
TEST_F(AppTest, BothViewsFitBesideTheMainWindowOnTheScreen)
{
    ui->SetDesktopSize(CSize(1920, 1200));
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_nNX = ms.m_nNY = 1024;
    ui->Then([&] {
        // A 1024 x 1024 result in the results view and the object view shown.
        ShowAProbeResult(dlg);
        dlg.m_ObjectView.ShowWindow(SW_SHOW);
        const CRect screen(0, 0, 1920, 1200);
        auto check = [&](const char* when, bool shrunk) {
            SCOPED_TRACE(when);
            const auto [main, result, object] = Where(dlg);
            SCOPED_TRACE("main " + Show(main) + " results " + Show(result) + " object " + Show(object));
            EXPECT_TRUE(dlg.m_ResultView.IsWindowVisible());
            for (const CRect* r : {&main, &result, &object})
                EXPECT_TRUE(Inside(*r, screen));
            EXPECT_EQ(result.left - main.right, 10);
            EXPECT_EQ(main.left - object.right, 10);
            EXPECT_EQ(result.top, main.top);
            EXPECT_EQ(object.top, main.top);
            // Where the room is short the results view shrinks its picture and scrolls the rest.
            EXPECT_TRUE(dlg.m_ResultView.m_HScroll.IsWindowVisible());
            EXPECT_EQ(dlg.m_ResultView.m_nPictureW < 768, shrunk);
        };
        check("first paint", true);
        CRect main;
        dlg.GetWindowRect(&main);
        dlg.MoveWindow(main.left + 60, main.top + 30, main.Width(), main.Height());
        check("moved right", true);
        dlg.MoveWindow(main.left - 60, main.top, main.Width(), main.Height());
        check("moved left", false);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The main window with both views shown on the screens users have: every window inside the screen, no
// view over the main window or over the other view.
TEST_F(AppTest, OnEveryScreenTheViewsLeaveTheMainWindowFree)
{
    for (const CSize screen : {CSize(1024, 768), CSize(1280, 1024), CSize(1366, 768), CSize(1920, 1200)}) {
        SCOPED_TRACE(std::to_string(screen.cx) + " x " + std::to_string(screen.cy));
        ui->SetDesktopSize(screen);
        CKorvelDlg dlg(Startup());
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = ms.m_nNY = 1024;
        ui->Then([&] {
            ShowAProbeResult(dlg);
            ASSERT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_SHOW_SAMPLE)->m_hWnd));
            const auto [main, result, object] = Where(dlg);
            SCOPED_TRACE("main " + Show(main) + " results " + Show(result) + " object " + Show(object));
            EXPECT_TRUE(dlg.m_ResultView.IsWindowVisible());
            EXPECT_TRUE(dlg.m_ObjectView.IsWindowVisible());
            const CRect whole(0, 0, screen.cx, screen.cy);
            for (const CRect* r : {&main, &result, &object})
                EXPECT_TRUE(Inside(*r, whole));
            EXPECT_FALSE(Overlap(main, result));
            EXPECT_FALSE(Overlap(main, object));
            EXPECT_FALSE(Overlap(result, object));
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
}

// Both views open options windows of the same kinds side by side: each names its view.
TEST_F(AppTest, EachViewsOptionsWindowsNameTheirView)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        EXPECT_EQ(dlg.m_ResultView.m_OptionsDlg.GetWindowText(), "Probe View Options - Calculation Results");
        EXPECT_EQ(dlg.m_ResultView.m_StructureOptionsDlg.GetWindowText(), "Structure View Options - Calculation Results");
        EXPECT_EQ(dlg.m_ObjectView.m_OptionsDlg.GetWindowText(), "Probe View Options - Object Data");
        EXPECT_EQ(dlg.m_ObjectView.m_StructureOptionsDlg.GetWindowText(), "Structure View Options - Object Data");
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
