// A companion window beside its dialog: inside the work area, over neither the dialog nor what must
// stay free, as near its usual place as that allows, shrunk only where no stretch holds it whole.
#include "platform/ui/WindowPlacement.h"

#include "../support/Rects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Overlap;
using testsupport::Show;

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
        std::vector<CRect> keepFree;
        bool leftFirst;
        CRect expected;  // empty: no place
    };
    const Case cases[] = {
        {"nothing in the way: at the right edge, top aligned", screen, dialog, {}, false, {1190, 205, 1630, 528}},
        {"the list's usual place is the left edge", screen, dialog, {}, true, {290, 205, 730, 528}},
        {"below the results view's buttons (1920 x 1200)", screen, dialog, {buttons, info, hbar}, false,
         {1190, 231, 1630, 554}},
        {"no room right of a dialog at the screen's edge: the left edge", screen, CRect(1500, 100, 1920, 900), {},
         false, {1060, 100, 1500, 423}},
        {"neither edge inside the work area", CRect(0, 0, 1024, 768), CRect(30, 0, 600, 768), {}, false, {}},
        {"a stretch of 268 pixels, shrunk to it", CRect(0, 0, 1024, 768), CRect(30, 0, 490, 768),
         {{535, 5, 800, 30}, {535, 298, 970, 318}, {535, 338, 880, 363}, {535, 360, 1024, 768}}, false,
         {490, 30, 930, 298}},
        {"the full height below the object view, over the results picture", CRect(0, 0, 1024, 768),
         CRect(30, 0, 490, 768), {{535, 5, 800, 30}, {535, 298, 970, 318}, {535, 338, 880, 363}, {535, 720, 1024, 768}},
         false, {490, 363, 930, 686}},
        {"only stretches below the smallest height", CRect(0, 0, 1024, 768), CRect(30, 0, 490, 768),
         {{490, 0, 1024, 100}, {490, 150, 1024, 768}}, false, {}},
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
        p.minHeight = 190;
        p.leftFirst = c.leftFirst;
        p.keepFree = c.keepFree;
        const std::optional<CRect> placed = PlaceBeside(p);
        if (c.expected.IsRectEmpty()) {
            EXPECT_FALSE(placed.has_value()) << Show(*placed);
            continue;
        }
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(*placed, c.expected) << Show(*placed);
        // Whatever the case: on the screen, clear of the dialog and of all that must stay free.
        CRect inside;
        inside.IntersectRect(*placed, c.work);
        EXPECT_EQ(inside, *placed);
        EXPECT_FALSE(Overlap(*placed, c.anchor));
        for (const CRect& r : c.keepFree)
            EXPECT_FALSE(Overlap(*placed, r)) << Show(r);
        EXPECT_GE(placed->Height(), p.minHeight);
        EXPECT_LE(placed->Height(), p.size.cy);
        EXPECT_EQ(placed->Width(), p.size.cx);
    }
}

}  // namespace
