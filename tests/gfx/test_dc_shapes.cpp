/*
 * Checks polygons, arcs, rectangles and control frames by comparing the painted pixels with
 * geometry computed independently in the tests. Straight shapes are compared with exact pixel sets
 * or a rule evaluated per pixel; curves are tested through properties instead: distance from the
 * ideal curve, mirror symmetry and connectedness, the last by way of Neighbours and Connected.
 * Selecting a null pen or null brush isolates the fill or the outline, so that one cannot hide a
 * fault in the other.
 */
#include "GfxTestUtil.h"

#include <cmath>
#include <functional>

namespace {

const COLORREF kPen = RGB(255, 255, 0);
const COLORREF kBrush = RGB(0, 0, 255);

// Side of point p relative to the directed edge a -> b.
double Cross(double ax, double ay, double bx, double by, double px, double py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Returns the members of s among the eight pixels around p, diagonals included. p itself is left
// out, whether or not it is in s.
std::set<std::pair<int, int>> Neighbours(const std::set<std::pair<int, int>>& s, std::pair<int, int> p)
{
    std::set<std::pair<int, int>> out;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && s.count({p.first + dx, p.second + dy}))
                out.emplace(p.first + dx, p.second + dy);
    return out;
}

// Flood fill from the first pixel: the set is in one piece exactly when the fill reaches as many
// pixels as it holds. Diagonal contact counts as joined, which a one-pixel curve needs. An empty
// set counts as connected, so callers must check separately that something was drawn.
bool Connected(const std::set<std::pair<int, int>>& s)
{
    if (s.empty())
        return true;
    std::set<std::pair<int, int>> seen{*s.begin()};
    std::vector<std::pair<int, int>> todo{*s.begin()};
    while (!todo.empty()) {
        const auto p = todo.back();
        todo.pop_back();
        // A pixel is queued only when it is first seen, which bounds the work and ends the loop
        // even on closed curves.
        for (const auto& n : Neighbours(s, p))
            if (seen.insert(n).second)
                todo.push_back(n);
    }
    return seen.size() == s.size();
}

} // namespace

TEST(DCPolygon, FillWithoutPenExcludesRightAndBottomEdges)
{
    Canvas c(20, 20);
    CBrush brush(kBrush);
    c.dc.SelectObject(&brush);
    c.dc.SelectStockObject(NULL_PEN);
    const CPoint square[] = {{3, 4}, {13, 4}, {13, 12}, {3, 12}};
    c.dc.Polygon(square, 4);
    std::set<std::pair<int, int>> expected;
    // The vertices span 3..13 by 4..12, yet column 13 and row 12 stay unpainted, leaving 10 x 8
    // pixels. Polygons sharing an edge can thus meet without overlapping.
    for (int y = 4; y < 12; ++y)
        for (int x = 3; x < 13; ++x)
            expected.emplace(x, y);
    EXPECT_EQ(c.Differing(), expected);
}

TEST(DCPolygon, PenOutlineClosesOnTheVertices)
{
    Canvas c(20, 20);
    CPen pen(PS_SOLID, 1, kPen);
    c.dc.SelectObject(&pen);
    c.dc.SelectStockObject(NULL_BRUSH);
    c.dc.MoveTo(1, 1);
    const CPoint square[] = {{3, 4}, {13, 4}, {13, 12}, {3, 12}};
    c.dc.Polygon(square, 4);
    std::set<std::pair<int, int>> expected;
    // Unlike the fill, the outline includes column 13 and row 12. The side from the last vertex
    // back to the first is drawn although the array does not repeat the first vertex.
    for (int x = 3; x <= 13; ++x)
        expected.insert({{x, 4}, {x, 12}});
    for (int y = 4; y <= 12; ++y)
        expected.insert({{3, y}, {13, y}});
    EXPECT_EQ(c.Differing(), expected);
    EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(1, 1)) << "Polygon keeps the current position";
}

TEST(DCPolygon, TriangleFillsPixelsWhoseCentresAreInside)
{
    Canvas c(40, 40);
    CBrush brush(kBrush);
    c.dc.SelectObject(&brush);
    c.dc.SelectStockObject(NULL_PEN);
    const CPoint tri[] = {{2, 3}, {37, 11}, {9, 35}};
    c.dc.Polygon(tri, 3);
    int checked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // A pixel covers a unit square, so its centre lies half a unit from its integer
            // coordinates.
            const double px = x + 0.5, py = y + 0.5;
            const double s0 = Cross(2, 3, 37, 11, px, py), s1 = Cross(37, 11, 9, 35, px, py),
                         s2 = Cross(9, 35, 2, 3, px, py);
            if (std::fabs(s0) < 1e-9 || std::fabs(s1) < 1e-9 || std::fabs(s2) < 1e-9)
                continue; // centres on an edge follow the left/right rule, tested above
            // A point is inside when it lies on the same side of the three edges, so the test
            // works for either vertex order. Pixel (16, 16) gives 356.5, 338 and 369.5, equal
            // signs, hence inside.
            const bool inside = (s0 > 0) == (s1 > 0) && (s1 > 0) == (s2 > 0);
            EXPECT_EQ(c.dc.GetPixel(x, y) == kBrush, inside) << x << "," << y;
            ++checked;
        }
    // Of the 1600 pixels only those centred on an edge's line may be skipped; this guards against
    // a tolerance that silently skips most of the canvas.
    EXPECT_GT(checked, 1500);
}

TEST(DCPolygon, AlternateLeavesTheStarCentreOpenWindingFillsIt)
{
    // A pentagram: its centre is enclosed twice.
    const CPoint star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    struct Case {
        int mode;
        bool centreFilled;
    };
    for (const Case& k : {Case{ALTERNATE, false}, Case{WINDING, true}}) {
        Canvas c(40, 40);
        CBrush brush(kBrush);
        c.dc.SelectObject(&brush);
        c.dc.SelectStockObject(NULL_PEN);
        c.dc.SetPolyFillMode(k.mode);
        c.dc.Polygon(star, 5);
        EXPECT_EQ(c.dc.GetPixel(20, 20) == kBrush, k.centreFilled) << "mode " << k.mode;
        EXPECT_EQ(c.dc.GetPixel(20, 8), kBrush) << "a point of the star";
        EXPECT_EQ(c.dc.GetPixel(2, 35), RGB(0, 0, 0)) << "outside";
    }
}

TEST(DCPolygon, DefaultBrushIsWhite)
{
    Canvas c(10, 10);
    const CPoint tri[] = {{1, 1}, {8, 1}, {1, 8}};
    // Nothing has been selected, so the context's initial pen and brush are used. The fill alone
    // would whiten (1, 1), so black there shows the outline lying on top of it.
    c.dc.Polygon(tri, 3);
    EXPECT_EQ(c.dc.GetPixel(3, 3), RGB(255, 255, 255));
    EXPECT_EQ(c.dc.GetPixel(1, 1), RGB(0, 0, 0)) << "default pen is black";
}

TEST(DCArc, CircleOutline)
{
    // Rectangle 0..21: centre (10, 10), radius 10 (right and bottom edges excluded).
    Canvas c(21, 21);
    CPen pen(PS_SOLID, 1, kPen);
    c.dc.SelectObject(&pen);
    // Equal start and end points ask for the whole ellipse. (15, 10) lies inside the circle: such
    // a point only gives a direction from the centre and need not be on the curve.
    c.dc.Arc(0, 0, 21, 21, 15, 10, 15, 10);
    const auto s = c.Differing();
    for (const auto& p : std::set<std::pair<int, int>>{{0, 10}, {20, 10}, {10, 0}, {10, 20}})
        EXPECT_TRUE(s.count(p)) << p.first << "," << p.second;
    for (const auto& [x, y] : s) {
        const double r = std::hypot(x - 10.0, y - 10.0);
        EXPECT_NEAR(r, 10.0, 0.75) << x << "," << y;
        // Symmetric under both mirrors and the diagonal.
        EXPECT_TRUE(s.count({20 - x, y}));
        EXPECT_TRUE(s.count({x, 20 - y}));
        EXPECT_TRUE(s.count({y, x}));
        EXPECT_GE(Neighbours(s, {x, y}).size(), 2u) << "closed curve";
    }
    EXPECT_TRUE(Connected(s));
    // A one-pixel curve: about 2 pi r / (1.1) pixels, far below a filled disc.
    EXPECT_GT(s.size(), 50u);
    EXPECT_LT(s.size(), 64u);
}

TEST(DCArc, EllipseOutline)
{
    Canvas c(31, 15);
    CPen pen(PS_SOLID, 1, kPen);
    c.dc.SelectObject(&pen);
    c.dc.Arc(CRect(0, 0, 31, 15), CPoint(0, 0), CPoint(0, 0));
    const auto s = c.Differing();
    // The 31 x 15 rectangle covers pixels 0..30 and 0..14, so 15 and 7 are both the centre
    // coordinates and the half axes.
    const double a = 15, b = 7;
    for (const auto& p : std::set<std::pair<int, int>>{{0, 7}, {30, 7}, {15, 0}, {15, 14}})
        EXPECT_TRUE(s.count(p)) << p.first << "," << p.second;
    for (const auto& [x, y] : s) {
        const double dx = x - a, dy = y - b;
        // f is zero on the ellipse, negative inside and positive outside, but it is not a
        // distance. Dividing it by the length of its gradient gives the distance to first order:
        // (30, 7) yields 0, while (29, 7), one pixel inwards, yields -0.129 / 0.124, about 1.04 in
        // size, and would fail.
        const double f = dx * dx / (a * a) + dy * dy / (b * b) - 1.0;
        const double grad = 2.0 * std::hypot(dx / (a * a), dy / (b * b));
        EXPECT_LE(std::fabs(f) / grad, 0.75) << x << "," << y;
        EXPECT_TRUE(s.count({30 - x, y}));
        EXPECT_TRUE(s.count({x, 14 - y}));
    }
    EXPECT_TRUE(Connected(s));
}

TEST(DCArc, PartsFollowTheArcDirection)
{
    // inPart tells which pixels may belong to the arc running from start to end in the given
    // direction. The first two cases name the same upper right quarter from opposite ends; the
    // last two of the list take the upper half and the three quarters that remain.
    struct Case {
        CPoint start, end;
        int direction;
        std::function<bool(int, int)> inPart;
    };
    // Centre (10, 10); screen y grows downwards, so "up" is y < 10.
    const Case cases[] = {
        {{20, 10}, {10, 0}, AD_COUNTERCLOCKWISE, [](int x, int y) { return x >= 10 && y <= 10; }},
        {{10, 0}, {20, 10}, AD_CLOCKWISE, [](int x, int y) { return x >= 10 && y <= 10; }},
        {{0, 10}, {20, 10}, AD_COUNTERCLOCKWISE, [](int, int y) { return y >= 10; }},
        {{20, 10}, {0, 10}, AD_COUNTERCLOCKWISE, [](int, int y) { return y <= 10; }},
        {{10, 0}, {20, 10}, AD_COUNTERCLOCKWISE, [](int x, int y) { return x <= 10 || y >= 10; }},
    };
    Canvas full(21, 21);
    CPen pen(PS_SOLID, 1, kPen);
    full.dc.SelectObject(&pen);
    // The complete circle is the reference: a part has to consist of the very same pixels, not
    // merely of similar ones. The point (3, 3) is arbitrary as long as start and end agree.
    full.dc.Arc(0, 0, 21, 21, 3, 3, 3, 3);
    const auto whole = full.Differing();
    for (const Case& k : cases) {
        Canvas c(21, 21);
        // One pen serves several contexts at the same time, unlike a bitmap, which can be selected
        // into one only.
        c.dc.SelectObject(&pen);
        c.dc.SetArcDirection(k.direction);
        c.dc.Arc(0, 0, 21, 21, k.start.x, k.start.y, k.end.x, k.end.y);
        const auto s = c.Differing();
        std::size_t inside = 0;
        // Pixels on the axes are not demanded, because the arcs begin and end there. The next loop
        // still accepts them if they are drawn.
        for (const auto& [x, y] : whole)
            if (k.inPart(x, y) && !(x == 10 || y == 10)) {
                ++inside;
                EXPECT_TRUE(s.count({x, y})) << x << "," << y;
            }
        for (const auto& [x, y] : s) {
            EXPECT_TRUE(whole.count({x, y}));
            EXPECT_TRUE(k.inPart(x, y)) << x << "," << y;
        }
        // Without a minimum count, a predicate matching no pixel would let the loop above pass
        // without testing anything.
        EXPECT_GT(inside, 5u);
        EXPECT_TRUE(Connected(s));
    }
}

TEST(DCArc, DottedArcAndDegenerateRectangles)
{
    Canvas c(21, 21);
    CPen dotted(PS_DOT, 1, kPen);
    c.dc.SelectObject(&dotted);
    // The gaps must stay unpainted, or they could be counted as dots.
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.Arc(0, 0, 21, 21, 20, 10, 20, 10);
    const auto dots = c.Differing();
    Canvas solid(21, 21);
    CPen pen(PS_SOLID, 1, kPen);
    solid.dc.SelectObject(&pen);
    solid.dc.Arc(0, 0, 21, 21, 20, 10, 20, 10);
    const auto whole = solid.Differing();
    // Three on, three off along the curve: about half of it, and only points of it.
    EXPECT_NEAR(double(dots.size()), whole.size() / 2.0, 3.0);
    for (const auto& p : dots)
        EXPECT_TRUE(whole.count(p));
    EXPECT_TRUE(dots.count({20, 10})) << "the pattern starts at the start point";

    Canvas thin(10, 10);
    thin.dc.SelectObject(&pen);
    thin.dc.Arc(4, 2, 5, 8, 0, 0, 0, 0); // one pixel wide: a vertical line
    // Rows 2..7 of column 4 make 6 pixels. The count stays at 6 after the next call, since a
    // rectangle of zero width draws nothing.
    EXPECT_EQ(thin.Differing().size(), 6u);
    thin.dc.Arc(1, 1, 1, 8, 0, 0, 0, 0); // empty
    EXPECT_EQ(thin.Differing().size(), 6u);
}

TEST(DCRectangle, OutlineAndFill)
{
    Canvas c(12, 12);
    CPen pen(PS_SOLID, 1, kPen);
    CBrush brush(kBrush);
    c.dc.SelectObject(&pen);
    c.dc.SelectObject(&brush);
    c.dc.Rectangle(2, 3, 8, 9);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool in = x >= 2 && x < 8 && y >= 3 && y < 9;
            // The right and bottom limits are exclusive, so the outline runs along columns 2 and 7
            // and rows 3 and 8, with the brush filling what lies between.
            const bool edge = in && (x == 2 || x == 7 || y == 3 || y == 8);
            EXPECT_EQ(c.dc.GetPixel(x, y), edge ? kPen : in ? kBrush : RGB(0, 0, 0)) << x << "," << y;
        }
}

TEST(DCFrame, FocusRectangleIsAnInvertedEveryOtherPixelBorder)
{
    Canvas c(12, 10);
    FillPattern(c);
    // A copy taken before drawing, row by row and 12 pixels wide, which is why the index below is
    // y * 12 + x.
    const auto before = c.Pixels();
    const CRect r(1, 2, 9, 8);
    c.dc.DrawFocusRect(r);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool border = r.PtInRect({x, y}) && (x == 1 || x == 8 || y == 2 || y == 7);
            // Only border pixels with an even coordinate sum change: (2, 2) is inverted and (1, 2)
            // is not. The XOR with 0xFFFFFF leaves the top byte alone.
            const bool inverted = border && (x + y) % 2 == 0;
            EXPECT_EQ(c.At(x, y), before[y * 12 + x] ^ (inverted ? 0xFFFFFFu : 0u)) << x << "," << y;
        }
    // Inverting the same pixels twice restores them, so a second call erases the rectangle.
    c.dc.DrawFocusRect(r);
    EXPECT_EQ(c.Pixels(), before);
}

TEST(DCFrame, PushButtonFrameRaisedAndPushed)
{
    struct Case {
        UINT state;
        COLORREF outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;
    };
    // Pushing the button swaps the top left and bottom right colours in both rings, which makes
    // the light seem to come from the other side.
    const Case cases[] = {
        {DFCS_BUTTONPUSH, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT),
         GetSysColor(COLOR_BTNSHADOW)},
        {DFCS_BUTTONPUSH | DFCS_PUSHED, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT),
         GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DLIGHT)},
    };
    for (const Case& k : cases) {
        Canvas c(20, 12, RGB(1, 2, 3));
        // Columns 2..17 and rows 1..10 are covered: the outer ring lies on that border, the inner
        // ring one pixel further in, and the face inside both.
        CRect r(2, 1, 18, 11);
        EXPECT_TRUE(c.dc.DrawFrameControl(&r, DFC_BUTTON, k.state));
        EXPECT_EQ(c.dc.GetPixel(5, 1), k.outerTopLeft);
        EXPECT_EQ(c.dc.GetPixel(2, 5), k.outerTopLeft);
        EXPECT_EQ(c.dc.GetPixel(5, 10), k.outerBottomRight);
        EXPECT_EQ(c.dc.GetPixel(17, 5), k.outerBottomRight);
        EXPECT_EQ(c.dc.GetPixel(5, 2), k.innerTopLeft);
        EXPECT_EQ(c.dc.GetPixel(16, 5), k.innerBottomRight);
        EXPECT_EQ(c.dc.GetPixel(8, 5), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(c.dc.GetPixel(1, 5), RGB(1, 2, 3)) << "nothing outside";
        EXPECT_EQ(c.dc.GetPixel(18, 5), RGB(1, 2, 3));
        EXPECT_EQ(c.dc.GetBkColor(), RGB(1, 2, 3)) << "the background colour is left alone";
    }
    Canvas c(4, 4);
    CRect r(0, 0, 4, 4);
    EXPECT_FALSE(c.dc.DrawFrameControl(&r, 1, 0)) << "other controls are not drawn";
}
