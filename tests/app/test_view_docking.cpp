// Where the docked viewer windows go: beside the main window, inside the work area, clear of the main
// window wherever the screen has room for the three, over screens and main window places in a table.
#include "AppFixture.h"

#include "app/dialogs/ViewDocking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int kGap = 10;
// A viewer at its largest picture (768 x 768 and its controls) and at its smallest.
const ViewDockSizes kView{{790, 873}, {452, 190}};

bool Inside(const CRect& r, const CRect& in)
{
    return r.left >= in.left && r.top >= in.top && r.right <= in.right && r.bottom <= in.bottom;
}

bool Overlap(const CRect& a, const CRect& b)
{
    CRect both;
    return both.IntersectRect(a, b);
}

std::string Show(const CRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(ViewDocking, ViewsStayOnTheScreenAndClearOfTheMainWindow)
{
    struct Case {
        const char* what;
        CRect work;
        int mainLeft;  // -1: centred on the work area
        bool moveMain;
        bool roomForLargest;   // both views can have their largest width
        bool roomForSmallest;  // the three fit side by side at all
    };
    const Case cases[] = {
        {"1920 x 1200, centred (the reported screen)", {0, 0, 1920, 1200}, -1, true, false, true},
        {"1920 x 1200 with a top panel, main at the left edge", {0, 27, 1920, 1200}, 0, true, false, true},
        {"1920 x 1200, main at the right edge", {0, 0, 1920, 1200}, 1920 - 455, true, false, true},
        {"2560 x 1440, centred", {0, 0, 2560, 1440}, -1, true, true, true},
        {"2560 x 1440, main at the left edge", {0, 0, 2560, 1440}, 0, true, true, true},
        {"3840 x 2160, a second screen's offset", {1920, 0, 5760, 2160}, 1920 + 100, true, true, true},
        {"1400 x 1050, centred", {0, 0, 1400, 1050}, -1, true, false, true},
        {"1280 x 1024, centred: too narrow for the three", {0, 0, 1280, 1024}, -1, true, false, false},
        {"1024 x 768, centred", {0, 0, 1024, 768}, -1, true, false, false},
        {"1920 x 1200, the user put the main window at the right edge", {0, 0, 1920, 1200}, 1920 - 455, false, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = 455, h = 700;
        const int left = c.mainLeft < 0 ? c.work.left + (c.work.Width() - w) / 2 : c.mainLeft;
        const CRect main(left, c.work.top + 40, left + w, c.work.top + 40 + h);
        const ViewDockPlan plan = PlanViewDocking(c.work, main, kView, kView, kGap, c.moveMain);
        SCOPED_TRACE("main " + Show(plan.main) + " left " + Show(plan.left) + " right " + Show(plan.right));

        // The main window keeps its size and height on the screen; it moves only when asked to.
        EXPECT_EQ(plan.main.Size(), main.Size());
        EXPECT_EQ(plan.main.top, main.top);
        if (!c.moveMain)
            EXPECT_EQ(plan.main, main);
        EXPECT_TRUE(Inside(plan.main, c.work));
        // Both columns lie in the work area, at its full height, wide enough for the smallest view.
        for (const CRect* column : {&plan.left, &plan.right}) {
            EXPECT_TRUE(Inside(*column, c.work));
            EXPECT_EQ(column->top, c.work.top);
            EXPECT_EQ(column->bottom, c.work.bottom);
            EXPECT_GE(column->Width(), kView.smallest.cx);
        }
        if (c.roomForSmallest) {
            // Nothing covers the main window, and the gap stays.
            EXPECT_FALSE(Overlap(plan.left, plan.main));
            EXPECT_FALSE(Overlap(plan.right, plan.main));
            EXPECT_EQ(plan.left.right, plan.main.left - kGap);
            EXPECT_EQ(plan.right.left, plan.main.right + kGap);
        }
        if (c.roomForLargest) {
            EXPECT_GE(plan.left.Width(), kView.largest.cx);
            EXPECT_GE(plan.right.Width(), kView.largest.cx);
        }
        // A main window that already leaves room is not moved.
        if (c.roomForLargest && main.left - kGap - c.work.left >= kView.largest.cx &&
            c.work.right - main.right - kGap >= kView.largest.cx)
            EXPECT_EQ(plan.main, main);
    }
}

TEST(ViewDocking, TheRoomIsSharedInProportionToTheViewsLargestWidths)
{
    const CRect work(0, 0, 1920, 1200);
    const CRect main(100, 50, 555, 750);
    const ViewDockSizes wide{{900, 873}, {452, 190}}, narrow{{600, 873}, {452, 190}};
    const ViewDockPlan plan = PlanViewDocking(work, main, wide, narrow, kGap, true);
    // 1920 - 455 - 20 = 1445 pixels for both, 900 : 600 of it.
    EXPECT_EQ(plan.left.Width(), 1445 * 900 / 1500);
    EXPECT_EQ(plan.left.Width() + plan.right.Width(), 1445);
    EXPECT_FALSE(Overlap(plan.left, plan.main));
    EXPECT_FALSE(Overlap(plan.right, plan.main));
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
        ASSERT_EQ(dlg.ResizeMSData(1024, 1024, 1), 1);
        ms.m_DetPlanesProbe = {0};
        dlg.m_WaveMS.CopyFrom(ms);
        dlg.m_Params.m_nResultType = 0;
        dlg.UpdateMSResultControls();
        dlg.UpdateMSViewContent();
        dlg.m_ObjectView.ShowWindow(SW_SHOW);
        const CRect screen(0, 0, 1920, 1200);
        auto check = [&](const char* when, bool shrunk) {
            SCOPED_TRACE(when);
            CRect main, result, object;
            dlg.GetWindowRect(&main);
            dlg.m_ResultView.GetWindowRect(&result);
            dlg.m_ObjectView.GetWindowRect(&object);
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
