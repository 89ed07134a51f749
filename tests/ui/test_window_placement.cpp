// A window placed beside another: inside the work area, over no control where any place allows that,
// beside its anchor where it can be, as tall as it can be, over as little picture and window as may
// be, near its usual place; where nothing is free, over the fewest control pixels. The candidates the
// rule tries must find what a search of every place finds.
#include "platform/ui/WindowPlacement.h"

#include "../support/Rects.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::Inside;
using testsupport::Overlap;
using testsupport::Show;

int64_t Pixels(const CRect& a, const CRect& b)
{
    CRect both;
    return both.IntersectRect(a, b) ? int64_t(both.Width()) * both.Height() : 0;
}

TEST(WindowPlacement, BesideTheDialogClearOfWhatMustStayFree)
{
    const CRect screen(0, 0, 1920, 1200);
    // The reported screen: the microscope dialog over the main window, the results view right of it
    // with its buttons at the top and its info fields at the bottom.
    const CRect dialog(730, 205, 1190, 1012);
    const CRect buttons(1235, 206, 1540, 231), info(1235, 1029, 1670, 1049), hbar(1235, 1006, 1905, 1024);
    struct Case {
        const char* what;
        CRect work, anchor;
        std::vector<CRect> controls;
        bool leftFirst;
        CRect expected;
    };
    const Case cases[] = {
        {"nothing in the way: at the right edge, top aligned", screen, dialog, {}, false, {1190, 205, 1630, 528}},
        {"the list's usual place is the left edge", screen, dialog, {}, true, {290, 205, 730, 528}},
        {"below the results view's buttons (1920 x 1200)", screen, dialog, {buttons, info, hbar}, false,
         {1190, 231, 1630, 554}},
        {"no room right of a dialog at the screen's edge: the left edge", screen, CRect(1500, 100, 1920, 900), {},
         false, {1060, 100, 1500, 423}},
        // No place beside: over the dialog's edge as little as the screen allows, at the top.
        {"neither edge inside the work area", CRect(0, 0, 1024, 768), CRect(30, 0, 600, 768), {}, false,
         {584, 0, 1024, 323}},
        {"a stretch of 268 pixels, shrunk to it", CRect(0, 0, 1024, 768), CRect(30, 0, 490, 768),
         {{535, 5, 800, 30}, {535, 298, 970, 318}, {535, 338, 880, 363}, {535, 360, 1024, 768}}, false,
         {490, 30, 930, 298}},
        {"the full height below the object view, over the results picture", CRect(0, 0, 1024, 768),
         CRect(30, 0, 490, 768), {{535, 5, 800, 30}, {535, 298, 970, 318}, {535, 338, 880, 363}, {535, 720, 1024, 768}},
         false, {490, 363, 930, 686}},
        // Beside, only stretches below the smallest height: left of the controls, over as little of
        // the dialog as that allows.
        {"only stretches below the smallest height", CRect(0, 0, 1024, 768), CRect(30, 0, 490, 768),
         {{490, 0, 1024, 100}, {490, 150, 1024, 768}}, false, {0, 0, 440, 323}},
        {"of two whole stretches the nearer", screen, CRect(730, 500, 1190, 900),
         {{1200, 0, 1300, 100}, {1200, 480, 1300, 520}}, false, {1190, 520, 1630, 843}},
        {"a work area below a panel", CRect(0, 27, 1366, 768), CRect(141, 0, 601, 768), {}, false,
         {601, 27, 1041, 350}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BesidePlacement p;
        p.work = c.work;
        p.anchor = c.anchor;
        p.size = CSize(440, 323);
        p.usual = c.leftFirst ? CPoint(c.anchor.left - 440, c.anchor.top) : CPoint(c.anchor.right, c.anchor.top);
        p.minHeight = 190;
        p.keepFree.controls = c.controls;
        p.keepFree.windows = {c.anchor};
        const CRect placed = PlaceBeside(p);
        EXPECT_EQ(placed, c.expected) << Show(placed);
        // Whatever the case: on the screen and clear of every control.
        EXPECT_TRUE(Inside(placed, c.work));
        for (const CRect& r : c.controls)
            EXPECT_FALSE(Overlap(placed, r)) << Show(r);
        EXPECT_GE(placed.Height(), p.minHeight);
        EXPECT_LE(placed.Height(), p.size.cy);
        EXPECT_EQ(placed.Width(), p.size.cx);
    }
}

// What windows over a control leave of it: the parts beside and between them, slivers left out.
TEST(WindowPlacement, UncoveredPartsOfAControl)
{
    const CRect control(0, 0, 100, 40);
    struct Case {
        const char* what;
        std::vector<CRect> over;
        std::vector<CRect> expected;
    };
    const Case cases[] = {
        {"nothing over it", {}, {control}},
        {"covered whole", {{-5, -5, 105, 45}}, {}},
        {"its left end covered", {{-10, -10, 60, 50}}, {{60, 0, 100, 40}}},
        {"a window in its middle", {{30, 10, 70, 30}}, {{0, 0, 100, 10}, {0, 30, 100, 40}, {0, 10, 30, 30}, {70, 10, 100, 30}}},
        {"a 3-pixel sliver left of a window", {{3, -5, 200, 60}}, {}},
        {"two windows leave a gap of 20 between them", {{-5, -5, 40, 50}, {60, -5, 110, 50}}, {{40, 0, 60, 40}}},
        {"two windows leave a 5-pixel gap", {{-5, -5, 40, 50}, {45, -5, 110, 50}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Uncovered(control, c.over, 8), c.expected);
    }
}

// Worked by hand: a 100 x 100 screen whose left half and bottom right quarter are controls; the only
// free part, 50 x 50, cannot hold a 60 x 60 window. At (x, 0), 0 <= x <= 40, it covers (50 - x) 60
// pixels of the left half and (x + 10) 10 of the quarter, 3100 - 50 x together: least at x = 40.
TEST(WindowPlacement, WhereNothingIsFreeItCoversTheFewestControlPixels)
{
    BesidePlacement p;
    p.work = CRect(0, 0, 100, 100);
    p.anchor = CRect(0, 0, 50, 100);
    p.usual = CPoint(50, 0);
    p.size = CSize(60, 60);
    p.keepFree.controls = {{0, 0, 50, 100}, {50, 50, 100, 100}};
    const CRect placed = PlaceBeside(p);
    EXPECT_EQ(placed, CRect(40, 0, 100, 60)) << Show(placed);
    EXPECT_EQ(CostOf(p, placed).controls, 1100);
    {
        // The anchor is no control here, and the least covering place lies over it: a 60 x 60 window
        // at x covers (x + 10) * 50 pixels of the two controls up to x = 60, at least 600 from there
        // on, so only x = 0 covers the least, 500, whatever its height.
        BesidePlacement q;
        q.work = CRect(0, 0, 200, 100);
        q.anchor = CRect(0, 0, 50, 100);
        q.usual = CPoint(50, 0);
        q.size = CSize(60, 60);
        q.keepFree.controls = {{50, 0, 200, 50}, {50, 60, 120, 100}};
        const CRect least = PlaceBeside(q);
        EXPECT_EQ(least.left, 0) << Show(least);
        EXPECT_EQ(least.Size(), CSize(60, 60)) << Show(least);
        EXPECT_EQ(CostOf(q, least).controls, 500) << Show(least);
    }
    // A window larger than the work area keeps its top-left corner on the screen.
    p.size = CSize(120, 50);
    p.usual = CPoint(30, 70);
    EXPECT_EQ(PlaceBeside(p), CRect(0, 50, 120, 100));
}

// Controls no window may cover (a run's "Pause" and "Cancel") before all others, worked by hand on a
// 200 x 100 screen with a 100 x 70 window whose usual corner is (0, 0). Bands of controls at the top
// (0..30) and the bottom (90..100) leave no free place: at 20 <= y <= 30 a window covers 1000 pixels
// of them, the least. The one that may not be covered, (0, 40) - (60, 50), sits left; a control
// (100, 40) - (200, 50) right of it. At x < 60 a window covers the first, at x >= 60 it covers x * 10
// pixels of the second: (60, 20) covers 1600 control pixels and nothing of the first, where (0, 20)
// would cover 1000 and 600 of it. Where every place covers it, the fewest of its pixels go under.
TEST(WindowPlacement, ControlsThatMayNotBeCoveredGoUnderOnlyWhereEveryPlaceCoversThem)
{
    const std::vector<CRect> bands{{0, 0, 200, 30}, {0, 90, 200, 100}, {100, 40, 200, 50}};
    struct Case {
        const char* what;
        std::vector<CRect> hard;
        CRect expected;
        int64_t hardCovered, controlsCovered;
    };
    const Case cases[] = {
        {"none of them", {}, {0, 20, 100, 90}, 0, 1000},
        {"a button at the left", {{0, 40, 60, 50}}, {60, 20, 160, 90}, 0, 1600},
        // Across the whole screen at 40..50, and 40 pixels at (0, 35): every place covers the band
        // whole (1000 pixels), and at x < 40 the button too.
        {"a band no place misses", {{0, 40, 200, 50}, {0, 35, 40, 36}}, {40, 20, 140, 90}, 1000, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BesidePlacement p;
        p.work = CRect(0, 0, 200, 100);
        p.anchor = CRect(0, -50, 200, 0);
        p.usual = CPoint(0, 0);
        p.size = CSize(100, 70);
        p.keepFree.controls = bands;
        p.keepFree.hard = c.hard;
        const CRect placed = PlaceBeside(p);
        EXPECT_EQ(placed, c.expected) << Show(placed);
        EXPECT_EQ(CostOf(p, placed).hard, c.hardCovered);
        EXPECT_EQ(CostOf(p, placed).controls, c.controlsCovered);
    }
}

// The order among places free of controls, each worked by hand on a 400 x 300 screen with a 100 x
// 100 window and its anchor at (100, 100) - (200, 200).
TEST(WindowPlacement, InSightBeforeBesideBeforeTallBeforeOffTheAnchorBeforeNearBeforeOffPictures)
{
    const CRect anchor(100, 100, 200, 200);
    // Controls all round the anchor: no place beside it is free.
    const std::vector<CRect> ring{{50, 50, 250, 100}, {50, 200, 250, 250}, {50, 100, 100, 200}, {200, 100, 250, 200}};
    struct Case {
        const char* what;
        CPoint usual;
        PlacementObstacles keepFree;
        int minHeight;
        CRect expected;
    };
    const Case cases[] = {
        {"the usual place", {200, 100}, {{}, {}, {anchor}}, 0, {200, 100, 300, 200}},
        // Controls left of and above the anchor, a picture right of it: right of it is nearer than below.
        {"beside and near, over a picture", {200, 100}, {{{0, 0, 100, 300}, {100, 0, 200, 100}}, {{200, 0, 400, 300}}, {anchor}},
         0, {200, 100, 300, 200}},
        // Only below the anchor is beside and free: there, sharing one pixel of its edge, rather than
        // nearer away from it at (200, 200).
        {"beside rather than near", {200, 100}, {{{0, 0, 100, 300}, {100, 0, 200, 100}, {200, 0, 400, 200}}, {}, {anchor}},
         0, {199, 200, 299, 300}},
        // Controls right of the anchor leave a 60-pixel stretch beside it; a shrinkable window takes
        // it rather than leave the anchor's side.
        {"shrunk beside rather than whole away", {200, 100},
         {{{200, 0, 400, 100}, {200, 160, 400, 300}, {0, 0, 100, 300}, {100, 0, 200, 100}, {100, 200, 200, 300}}, {},
          {anchor}},
         50, {200, 100, 300, 160}},
        // Nothing beside is free: right of the ring, farther than the anchor itself, but off it.
        {"off the anchor rather than near", {140, 150}, {ring, {}, {anchor}}, 0, {250, 150, 350, 250}},
        // Right of the ring, as near as may be: over a picture rather than off it but farther.
        {"near rather than off a picture", {140, 150}, {ring, {{250, 100, 400, 300}}, {anchor}}, 0,
         {250, 150, 350, 250}},
        // A picture a run redraws right of the anchor, controls left, above and below it: every place
        // beside lies over the picture or a control; off both the nearest is below right, beside
        // nothing, rather than over the anchor itself.
        {"a live picture in sight rather than beside", {200, 100},
         {{{0, 0, 100, 300}, {100, 0, 200, 100}, {100, 200, 200, 300}}, {}, {anchor}, {}, {{200, 0, 400, 200}}}, 0,
         {200, 200, 300, 300}},
        // Two places beside and as near, 60 above and below the usual one: the one over another
        // window's empty part rather than the one over a picture.
        {"a window's empty part before a picture", {200, 100},
         {{{0, 0, 100, 300}, {100, 0, 200, 100}, {100, 200, 200, 300}, {200, 140, 400, 160}}, {{200, 0, 400, 140}},
          {anchor, {200, 160, 400, 300}}},
         0, {200, 160, 300, 260}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BesidePlacement p;
        p.work = CRect(0, 0, 400, 300);
        p.anchor = anchor;
        p.usual = c.usual;
        p.size = CSize(100, 100);
        p.minHeight = c.minHeight;
        p.keepFree = c.keepFree;
        EXPECT_EQ(PlaceBeside(p), c.expected) << Show(PlaceBeside(p));
    }
}

// The rule tries only the corners where a cost can change; a search of every corner of the work
// area must find nothing better, over screens of every kind.
TEST(WindowPlacement, TheCandidatesFindWhatASearchOfEveryPlaceFinds)
{
    struct Case {
        const char* what;
        CRect work, anchor;
        CPoint usual;
        CSize size;
        int minHeight;
        PlacementObstacles keepFree;
    };
    // A small main window with a menu bar and rows of controls, two views beside it with buttons,
    // pictures and info fields, and a dialog over the main window.
    const CRect main(120, 10, 230, 230), left(10, 10, 110, 140), right(240, 10, 380, 160), dialog(130, 40, 220, 200);
    const std::vector<CRect> mainControls{{120, 10, 230, 18}, {125, 25, 225, 40}, {125, 45, 180, 55},
                                          {185, 45, 225, 55}, {125, 180, 225, 225}};
    const std::vector<CRect> viewControls{{12, 12, 40, 20}, {42, 12, 70, 20}, {12, 128, 108, 138},
                                          {242, 12, 270, 20}, {272, 12, 300, 20}, {242, 148, 378, 158}};
    const std::vector<CRect> viewPictures{{12, 22, 108, 126}, {242, 22, 378, 146}};
    const std::vector<CRect> dialogControls{{135, 45, 215, 60}, {135, 70, 215, 80}, {180, 185, 215, 195}};
    auto join = [](std::vector<CRect> a, const std::vector<CRect>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const CRect screen(0, 0, 400, 300);
    const Case cases[] = {
        {"an options window left of the results view", screen, right, CPoint(240 - 90, 10), CSize(90, 110), 0,
         {join(mainControls, viewControls), viewPictures, {main, left, right}}},
        {"a shrinkable display right of the dialog", screen, dialog, CPoint(220, 40), CSize(100, 150), 60,
         {join(join(viewControls, dialogControls), {{120, 10, 230, 18}}), viewPictures, {main, left, right, dialog}}},
        {"a list left of the dialog on a short screen", CRect(0, 0, 400, 230), dialog, CPoint(70, 40), CSize(60, 120),
         0, {join(viewControls, dialogControls), viewPictures, {main, left, right, dialog}}},
        {"a progress box over a full screen", CRect(0, 0, 390, 240), main, CPoint(95, 100), CSize(200, 60), 0,
         {join(mainControls, viewControls), viewPictures, {main, left, right}, {}, {viewPictures[1]}}},
        {"an options window during a run", CRect(0, 0, 390, 240), right, CPoint(150, 10), CSize(90, 110), 0,
         {join(mainControls, viewControls), viewPictures, {main, left, right}, {{140, 110, 210, 125}, {215, 110, 235, 125}}}},
        {"a work area below a panel, the anchor at its edge", CRect(0, 20, 400, 300), CRect(300, 20, 400, 200),
         CPoint(400, 20), CSize(120, 90), 40, {{{310, 30, 390, 40}, {0, 250, 400, 260}}, {{0, 100, 150, 200}}, {}}},
        {"nothing free at all", CRect(0, 0, 200, 150), CRect(0, 0, 100, 150), CPoint(100, 0), CSize(120, 100), 60,
         {{{0, 0, 200, 30}, {0, 40, 200, 70}, {0, 80, 200, 110}, {0, 120, 200, 150}}, {}, {{0, 0, 100, 150}}}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // And screens of scattered windows, controls and pictures, the same ones every run.
    std::mt19937 random(63);
    auto number = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto rect = [&](const CRect& in, int most) {
        const int w = number(4, most), h = number(4, most);
        const int x = number(in.left, in.right - w), y = number(in.top, in.bottom - h);
        return CRect(x, y, x + w, y + h);
    };
    for (int i = 0; i < 40; ++i) {
        const CRect work(0, number(0, 20), number(150, 200), number(130, 160));
        Case c{"scattered", work, rect(work, 70), {}, CSize(number(20, 80), number(20, 80)), 0, {}};
        c.usual = CPoint(c.anchor.right, c.anchor.top);
        c.minHeight = i % 2 ? number(10, c.size.cy) : 0;
        c.keepFree.windows = {c.anchor};
        for (int k = number(0, 14); k > 0; --k)
            c.keepFree.controls.push_back(rect(work, 40));
        for (int k = number(0, 3); k > 0; --k)
            c.keepFree.pictures.push_back(rect(work, 60));
        for (int k = number(0, 3); k > 0; --k)
            c.keepFree.windows.push_back(rect(work, 90));
        for (int k = number(0, 2); k > 0; --k)
            c.keepFree.hard.push_back(rect(work, 30));
        for (int k = number(0, 1); k > 0; --k)
            c.keepFree.live.push_back(rect(work, 70));
        all.push_back(c);
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        BesidePlacement p;
        p.work = c.work;
        p.anchor = c.anchor;
        p.usual = c.usual;
        p.size = c.size;
        p.minHeight = c.minHeight;
        p.keepFree = c.keepFree;
        const CRect placed = PlaceBeside(p);
        const int smallest = c.minHeight > 0 ? c.minHeight : c.size.cy;
        bool searched = false;
        PlacementCost best;
        CRect bestRect;
        for (int y = c.work.top; y + smallest <= c.work.bottom; ++y)
            for (int x = c.work.left; x + c.size.cx <= c.work.right; ++x) {
                const CRect r(CPoint(x, y), CSize(c.size.cx, HeightAt(p, CPoint(x, y))));
                const PlacementCost cost = CostOf(p, r);
                if (!searched || cost < best) {
                    searched = true;
                    best = cost;
                    bestRect = r;
                }
            }
        ASSERT_TRUE(searched);
        auto show = [](const PlacementCost& k) {
            return std::to_string(k.hard) + "/" + std::to_string(k.controls) + "/" + std::to_string(k.live) + "/" +
                   std::to_string(k.notBeside) + "/" + std::to_string(k.shortfall) +
                   "/" + std::to_string(k.anchor) + "/" + std::to_string(k.pictures) + "/" + std::to_string(k.windows) + "/" + std::to_string(k.distance);
        };
        EXPECT_EQ(placed, bestRect) << Show(placed) << " (" << show(CostOf(p, placed)) << ") where every corner gives "
                                    << Show(bestRect) << " (" << show(best) << "), anchor " << Show(c.anchor)
                                    << ", usual " << c.usual.x << "," << c.usual.y;
        EXPECT_TRUE(Inside(placed, c.work));
        // Its covered controls, counted here afresh.
        int64_t covered = 0;
        for (const CRect& r : c.keepFree.controls)
            covered += Pixels(placed, r);
        EXPECT_EQ(CostOf(p, placed).controls, covered);
    }
}

}  // namespace
