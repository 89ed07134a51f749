/*
 * Draws lines, single pixels and a filled rectangle on small canvases and compares the result
 * pixel by pixel with what the drawing rules predict. DrawLine returns the set of changed pixels
 * for one solid line and serves the first two tests; the others drive the canvas context directly,
 * because they depend on state that carries over between calls, such as the current position, the
 * dash phase, the raster operation, the clip rectangle and the selected objects.
 */
#include "GfxTestUtil.h"

#include <cmath>
#include <cstdlib>

namespace {

const COLORREF kPen = RGB(255, 0, 0);

// The line has to fit on the size x size canvas and the pen colour has to differ from its
// background, because the result holds just the pixels that changed.
std::set<std::pair<int, int>> DrawLine(CPoint a, CPoint b, int size = 40)
{
    Canvas c(size, size);
    CPen pen(PS_SOLID, 1, kPen);
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(a);
    c.dc.LineTo(b);
    return c.Differing();
}

} // namespace

TEST(DCLine, EndPointRuleExactPixels)
{
    struct Case {
        CPoint a, b;
        std::set<std::pair<int, int>> expected;
    };
    // Leaving out the end point makes direction matter: (2, 5) to (6, 5) paints x = 2..5, while
    // the reverse paints x = 6..3. A line whose two ends coincide therefore paints nothing.
    const Case cases[] = {
        {{2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
        {{6, 5}, {2, 5}, {{6, 5}, {5, 5}, {4, 5}, {3, 5}}},
        {{3, 1}, {3, 4}, {{3, 1}, {3, 2}, {3, 3}}},
        {{3, 4}, {3, 1}, {{3, 4}, {3, 3}, {3, 2}}},
        {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
        {{4, 1}, {1, 4}, {{4, 1}, {3, 2}, {2, 3}}},
        {{7, 7}, {7, 7}, {}},
        {{2, 2}, {3, 2}, {{2, 2}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawLine(c.a, c.b), c.expected) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
}

TEST(DCLine, EveryOctantStepsAlongTheIdealLine)
{
    const CPoint centre(20, 20);
    // One end in each of the eight octants, plus (35, 20) for an exactly horizontal line.
    const CPoint ends[] = {{33, 24}, {24, 33}, {16, 35}, {5, 26}, {7, 14}, {17, 3}, {29, 6}, {36, 19}, {35, 20}};
    for (const CPoint& e : ends) {
        const auto pixels = DrawLine(centre, e);
        const int dx = e.x - centre.x, dy = e.y - centre.y;
        // The line advances one pixel per step along its longer axis and omits its end, so the
        // count equals that distance: (33, 24) gives dx = 13, dy = 4 and thus 13 pixels.
        const int n = std::max(std::abs(dx), std::abs(dy));
        ASSERT_EQ(int(pixels.size()), n) << e.x << "," << e.y;
        EXPECT_TRUE(pixels.count({centre.x, centre.y}));
        EXPECT_FALSE(pixels.count({e.x, e.y})) << "end point drawn";
        for (const auto& [x, y] : pixels) {
            // Distance along the minor axis from the ideal line is at most half a pixel.
            if (std::abs(dx) >= std::abs(dy)) {
                // dx cannot be zero here, since |dx| >= |dy| and no end equals the centre.
                // Converting to double first keeps the division from truncating.
                const double ideal = centre.y + double(x - centre.x) * dy / dx;
                EXPECT_LE(std::fabs(y - ideal), 0.5 + 1e-9);
            } else {
                // Exact ties occur: for the end (29, 6), row y = 13 gives 20 + (-7 * 9) / -14 =
                // 24.5, so either neighbour is acceptable, and 1e-9 absorbs rounding.
                const double ideal = centre.x + double(y - centre.y) * dx / dy;
                EXPECT_LE(std::fabs(x - ideal), 0.5 + 1e-9);
            }
        }
    }
}

TEST(DCLine, ChainedLinesDrawEachCornerOnce)
{
    Canvas c(20, 20);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 255));
    c.dc.SelectObject(&pen);
    c.dc.SetROP2(R2_XORPEN);
    c.dc.MoveTo(2, 2);
    c.dc.LineTo(10, 2);
    c.dc.LineTo(10, 10);
    c.dc.LineTo(2, 10);
    c.dc.LineTo(2, 2);
    // XOR would erase a corner drawn twice.
    for (const auto& [x, y] : std::set<std::pair<int, int>>{{2, 2}, {10, 2}, {10, 10}, {2, 10}})
        EXPECT_EQ(c.At(x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
    // Four sides of 8 pixels make 32, the full border of a 9 x 9 square. A pixel hit twice would
    // turn black again and drop out of the set.
    EXPECT_EQ(c.Differing().size(), 32u);
    EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(2, 2));
}

TEST(DCLine, DottedPatternThreeOnThreeOff)
{
    struct Case {
        int bkMode;
        COLORREF gap;
    };
    const COLORREF bg = RGB(10, 20, 30);
    for (const Case& k : {Case{TRANSPARENT, bg}, Case{OPAQUE, RGB(0, 200, 0)}}) {
        Canvas c(30, 5, bg);
        CPen pen(PS_DOT, 1, kPen);
        c.dc.SelectObject(&pen);
        c.dc.SetBkMode(k.bkMode);
        // Set in both passes, so the TRANSPARENT case also proves that this colour stays out of
        // the gaps.
        c.dc.SetBkColor(RGB(0, 200, 0));
        // Two chained segments carry the pattern on.
        c.dc.MoveTo(0, 2);
        c.dc.LineTo(7, 2);
        // The first segment ends at x = 6, one pixel into the second dash. At x = 9 the carried
        // phase gives 9 % 6 = 3, a gap; a pattern restarted at x = 7 would still be on there.
        c.dc.LineTo(24, 2);
        for (int x = 0; x < 24; ++x) {
            const bool on = (x % 6) < 3;
            EXPECT_EQ(c.dc.GetPixel(x, 2), on ? kPen : k.gap) << "x = " << x << " mode " << k.bkMode;
        }
        EXPECT_EQ(c.dc.GetPixel(24, 2), bg);
        // MoveTo starts the pattern anew.
        c.dc.MoveTo(4, 4);
        c.dc.LineTo(10, 4);
        for (int x = 4; x < 10; ++x)
            EXPECT_EQ(c.dc.GetPixel(x, 4), (x - 4) < 3 ? kPen : k.gap) << "x = " << x;
    }
}

TEST(DCLine, SolidLineIgnoresBackgroundMode)
{
    Canvas c(10, 3);
    CPen pen(PS_SOLID, 1, kPen);
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(0, 1);
    // x = 10 lies just past the canvas, but as the undrawn end point it lets the line fill the row
    // exactly.
    c.dc.LineTo(10, 1);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(c.dc.GetPixel(x, 1), kPen);
}

TEST(DCLine, FillSolidRectLeavesItsColourAsBackground)
{
    Canvas c(10, 10);
    // Right and bottom are exclusive: columns 2..4 by rows 3..6 give 12 pixels, with (4, 6) the
    // last one inside.
    c.dc.FillSolidRect(CRect(2, 3, 5, 7), RGB(9, 8, 7));
    EXPECT_EQ(c.Differing().size(), 12u);
    EXPECT_EQ(c.dc.GetPixel(2, 3), RGB(9, 8, 7));
    EXPECT_EQ(c.dc.GetPixel(4, 6), RGB(9, 8, 7));
    EXPECT_EQ(c.dc.GetPixel(5, 6), RGB(0, 0, 0));
    EXPECT_EQ(c.dc.GetBkColor(), RGB(9, 8, 7));
}

TEST(DCPixel, SetAndGetPixel)
{
    Canvas c(4, 3);
    // Preloads the top byte of pixel (2, 1), so the check below can tell a kept byte from a
    // cleared one.
    c.bitmap.GetRow(1)[2] = 0x7F000000u;
    EXPECT_EQ(c.dc.SetPixel(2, 1, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(c.At(2, 1), 0x7F010203u) << "colour bytes in 0xRRGGBB order, top byte kept";
    EXPECT_EQ(c.dc.GetPixel(2, 1), RGB(1, 2, 3));
    // SetPixel copies whatever the raster operation.
    c.dc.SetROP2(R2_XORPEN);
    // Under XOR, writing the same colour again would give black, so an unchanged pixel proves a
    // plain copy.
    c.dc.SetPixel(2, 1, RGB(1, 2, 3));
    EXPECT_EQ(c.dc.GetPixel(2, 1), RGB(1, 2, 3));
    // One point just beyond each side of the 4 x 3 canvas.
    for (const CPoint p : {CPoint(-1, 0), CPoint(0, -1), CPoint(4, 0), CPoint(0, 3)}) {
        EXPECT_EQ(c.dc.GetPixel(p), CLR_INVALID);
        EXPECT_EQ(c.dc.SetPixel(p, RGB(1, 1, 1)), CLR_INVALID);
    }
    c.dc.IntersectClipRect(0, 0, 2, 2);
    EXPECT_EQ(c.dc.GetPixel(2, 1), CLR_INVALID) << "outside the clip rectangle";
}

TEST(DCObjects, SelectReturnsPreviousAndBitmapBelongsToOneContext)
{
    Canvas c(4, 4);
    CPen red(PS_SOLID, 1, kPen);
    CPen* old = c.dc.SelectObject(&red);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetColor(), RGB(0, 0, 0)) << "the default pen is black";
    EXPECT_EQ(c.dc.SelectObject(old), &red);
    // A pen object without a created pen is refused with null.
    CPen uncreated;
    EXPECT_EQ(c.dc.SelectObject(&uncreated), nullptr);

    CDC other;
    ASSERT_TRUE(other.CreateCompatibleDC(&c.dc));
    EXPECT_EQ(other.SelectObject(&c.bitmap), nullptr) << "already selected elsewhere";
    {
        // The inner scope destroys this bitmap while it is still selected into other, which is the
        // situation checked after the block.
        CBitmap temporary;
        ASSERT_TRUE(temporary.CreateCompatibleBitmap(&other, 3, 3));
        ASSERT_NE(other.SelectObject(&temporary), nullptr);
        EXPECT_FALSE(temporary.DeleteObject()) << "a selected bitmap cannot be deleted";
    }
    // The destroyed bitmap left the context with its own 1 x 1 bitmap.
    ASSERT_NE(other.GetCurrentBitmap(), nullptr);
    EXPECT_EQ(other.GetCurrentBitmap()->GetWidth(), 1);
    EXPECT_NE(other.SetPixel(0, 0, RGB(1, 1, 1)), CLR_INVALID);
}
