// Scan points and frame axes over a picture: positions, periodic wrap, XOR points and the two axes.
#include "display/windows/ScanFrameOverlay.h"
#include "display/windows/ScanFramePoints.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

// A W x H picture filled with one colour and a context on it.
struct Canvas {
    Canvas(int w, int h, COLORREF fill)
    {
        EXPECT_TRUE(bitmap.CreateBitmap(w, h));
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    ~Canvas() { dc.SelectObject(static_cast<CBitmap*>(nullptr)); }
    std::vector<std::uint32_t> Pixels() const
    {
        return {bitmap.GetBits(), bitmap.GetBits() + size_t(bitmap.GetWidth()) * bitmap.GetHeight()};
    }
    CBitmap bitmap;
    CDC dc;
};

// A scan frame with points only, as a case gives it, and where its points land on a window.
struct Frame {
    unsigned nx, ny;
    float ox, oy, sizeX, sizeY, rotation;
    int scaleY, offsetY;
    int viewW, viewH;  // 0: no wrap
    int sx, sy;

    ScanFrameOverlay Points(COLORREF mask) const
    {
        ScanFrameOverlay f;
        f.m_bDrawPoints = 1;
        f.m_nPointsX = nx;
        f.m_nPointsY = ny;
        f.m_fOriginX = ox;
        f.m_fOriginY = oy;
        f.m_fSizeX = sizeX;
        f.m_fSizeY = sizeY;
        f.m_fRotation = rotation;
        f.m_nScaleY = scaleY;
        f.m_nOffsetY = offsetY;
        f.m_crPoints = mask;
        return f;
    }
    // Every point by the rule: its position, its place on the picture before scrolling (periodically
    // onto the viewW x viewH picture when there is one), its window pixel (x, y).
    template <class Visit>
    void ForEachPoint(const ScanFrameOverlay& f, Visit visit) const
    {
        const bool wrap = viewW > 0 && viewH > 0;
        auto onPicture = [](long long v, int size) { return ((v % size) + size) % size; };
        for (unsigned j = 0; j < ny; ++j)
            for (unsigned i = 0; i < nx; ++i) {
                int px = 0, py = 0;
                f.GetScanPoint(i, j, px, py);
                long long x = px, y = (long long)py * scaleY + offsetY;
                if (wrap) {
                    x = onPicture(x, viewW);
                    y = onPicture(y, viewH);
                }
                visit(x - sx, y - sy);
            }
    }
};

// A picture whose every pixel differs from its neighbours.
void PaintGradient(Canvas& canvas, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            canvas.dc.SetPixel(x, y, RGB(x * 4, y * 6, 77));
}

} // namespace

TEST(ScanFrameOverlay, ScanPointsFollowOriginStepAndRotation)
{
    struct Case {
        const char* name;
        unsigned nx, ny;
        float ox, oy, sx, sy, rotation;
        unsigned i, j;
        int x, y;
    };
    const Case cases[] = {
        {"1 x 1 sits at the origin", 1, 1, 10.4f, 20.6f, 100, 50, 0, 0, 0, 10, 21},
        {"1 x 1 ignores the indices", 1, 1, 10.4f, 20.6f, 100, 50, 0, 7, 3, 10, 21},
        {"2 x 1: second point half the width along x", 2, 1, 0, 0, 100, 40, 0, 1, 0, 50, 0},
        {"2 x 1 rotated by 30 degrees", 2, 1, 0, 0, 100, 40, 30, 1, 0, 43, 25},
        {"90 degrees: columns go up", 3, 1, 0, 0, 30, 30, 90, 2, 0, 0, 20},
        {"90 degrees: rows go left", 1, 3, 0, 0, 30, 30, 90, 0, 2, -20, 0},
        {"the last point lies one step short of the far edge", 4, 4, 0, 0, 40, 80, 0, 3, 3, 30, 60},
        {"indices beyond the scan are limited", 2, 2, 0, 0, 100, 100, 0, 9, 9, 50, 50},
        {"halves round away from zero", 1, 1, 2.5f, -2.5f, 0, 0, 0, 0, 0, 3, -3},
        {"negative halves too", 1, 1, -0.5f, 0.5f, 0, 0, 0, 0, 0, -1, 1},
    };
    for (const Case& c : cases) {
        ScanFrameOverlay f;
        f.m_nPointsX = c.nx;
        f.m_nPointsY = c.ny;
        f.m_fOriginX = c.ox;
        f.m_fOriginY = c.oy;
        f.m_fSizeX = c.sx;
        f.m_fSizeY = c.sy;
        f.m_fRotation = c.rotation;
        int x = 12345, y = 12345;
        f.GetScanPoint(c.i, c.j, x, y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
    }
}

TEST(ScanFrameOverlay, PointsWrapPeriodicallyAndXorTwiceRestoresThePicture)
{
    const int W = 20, H = 10;
    const COLORREF paper = RGB(10, 200, 30);
    struct Case {
        const char* name;
        float px;
        int viewW, viewH;
        int expectedX;  // -1: nothing drawn
    };
    const Case cases[] = {
        {"W + 3 wraps to 3", W + 3, W, H, 3},
        {"-2 wraps to W - 2", -2, W, H, W - 2},
        {"-W wraps to 0", -W, W, H, 0},
        {"-3 W - 1 wraps to W - 1", -3 * W - 1, W, H, W - 1},
        {"without a picture size there is no wrap", 5, 0, 0, 5},
        {"without a picture size a far point stays outside", W + 3, 0, H, -1},
    };
    for (const Case& c : cases) {
        Canvas canvas(W, H, paper);
        ScanFrameOverlay f;
        f.m_bDrawPoints = 1;
        f.m_fOriginX = c.px;
        f.m_fOriginY = 0;
        // As the viewer sets it: y upward from the bottom row.
        f.m_nScaleY = -1;
        f.m_nOffsetY = H - 1;
        f.m_crPoints = RGB(255, 255, 255);
        const std::vector<std::uint32_t> before = canvas.Pixels();
        EXPECT_EQ(f.Draw(&canvas.dc, c.viewW, c.viewH, 0, 0), 1) << c.name;
        std::vector<std::uint32_t> after = canvas.Pixels();
        int changed = 0;
        for (size_t k = 0; k < after.size(); ++k)
            changed += after[k] != before[k];
        if (c.expectedX < 0) {
            EXPECT_EQ(changed, 0) << c.name;
            continue;
        }
        EXPECT_EQ(changed, 1) << c.name;
        EXPECT_EQ(canvas.dc.GetPixel(c.expectedX, H - 1), paper ^ RGB(255, 255, 255)) << c.name;
    }

    // A whole scan, drawn twice, scrolled, some points beyond the picture: the picture comes back.
    Canvas canvas(W, H, paper);
    canvas.dc.FillSolidRect(3, 3, 5, 5, RGB(90, 0, 90));
    ScanFrameOverlay f;
    f.m_bDrawPoints = 1;
    f.m_nPointsX = 7;
    f.m_nPointsY = 5;
    f.m_fOriginX = -3;
    f.m_fOriginY = 2;
    f.m_fSizeX = 35;
    f.m_fSizeY = 15;
    f.m_fRotation = 10;
    f.m_crPoints = RGB(0, 255, 255);
    const std::vector<std::uint32_t> before = canvas.Pixels();
    f.Draw(&canvas.dc, W, H, 2, 1);
    EXPECT_NE(canvas.Pixels(), before);
    f.Draw(&canvas.dc, W, H, 2, 1);
    EXPECT_EQ(canvas.Pixels(), before);
    EXPECT_EQ(f.Draw(nullptr, W, H, 0, 0), 0);
}

// Only the points that can land on the context are visited; each pixel that a point of the scan lands
// on is inverted once. Scans far larger than the context, rotated, wrapped both ways, flipped, beyond the
// int range. A frame with more points than the window has pixels may be drawn as the area its points
// cover (`area`): then every drawn pixel lies next to a covered one and every covered one next to a
// drawn one.
TEST(ScanFrameOverlay, DrawingOnlyTheVisiblePointsGivesThePictureOfAllPoints)
{
    struct Case {
        const char* name;
        Frame frame;
        bool area;
    };
    const Case cases[] = {
        {"dense: several points per pixel, wrapped", {400, 300, 3, 2, 50, 40, 0, 1, 0, 50, 40, 0, 0}, true},
        {"a frame far larger than the window, rotated, scrolled", {200, 200, 10, 20, 2000, 1500, 30, 1, 0, 512, 512, 100, 80},
         false},
        {"no wrap, rotated 135 degrees from a negative origin", {300, 300, -40, 90, 600, 600, 135, 1, 0, 0, 0, -20, 0},
         false},
        {"negative positions wrap onto the picture", {250, 180, -700, -300, 900, 700, 200, 1, 0, 64, 48, -30, -20},
         true},
        {"y upward as the viewer draws it", {150, 150, 5, 5, 300, 300, 15, -1, 39, 80, 80, 0, 0}, false},
        {"90 degrees: columns go up", {120, 90, 30, 2, 240, 180, 90, 1, 0, 100, 100, 0, 0}, false},
        {"one column", {1, 500, 20, -10, 0, 400, 0, 1, 0, 0, 0, 0, 0}, false},
        {"beyond the int range the positions clamp", {50, 50, 3e9f, -3e9f, 1e10f, 1e10f, 20, 1, 0, 37, 23, 0, 0}, false},
        {"a period much shorter than the step", {300, 40, 0, 0, 1e6f, 30, 1, 1, 0, 7, 9, 0, 0}, false},
        {"a size that is not a number", {40, 40, 5, 5, NAN, 100, 0, 1, 0, 60, 40, 0, 0}, false},
        {"rows of points closer than a pixel, 1.5 pixels apart", {1200, 20, 3, 2, 50, 30, 7, 1, 0, 0, 0, 0, 0}, false},
        {"columns of points closer than a pixel, wrapped", {30, 900, 8, 1, 120, 70, 5, 1, 0, 50, 35, 0, 0}, false},
    };
    const int W = 60, H = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame& frame = c.frame;
        const ScanFrameOverlay f = frame.Points(RGB(255, 255, 255));
        std::vector<char> hit(size_t(W) * H, 0);
        frame.ForEachPoint(f, [&](long long x, long long y) {
            if (x >= 0 && x < W && y >= 0 && y < H)
                hit[size_t(y) * W + size_t(x)] = 1;
        });
        Canvas canvas(W, H, RGB(0, 0, 0));
        PaintGradient(canvas, W, H);
        const std::vector<std::uint32_t> before = canvas.Pixels();
        ASSERT_EQ(f.Draw(&canvas.dc, frame.viewW, frame.viewH, frame.sx, frame.sy), 1);
        const std::vector<std::uint32_t> after = canvas.Pixels();
        std::vector<char> drawn(after.size(), 0);
        int covered = 0, wrong = 0, notInverted = 0;
        for (size_t k = 0; k < after.size(); ++k) {
            drawn[k] = after[k] != before[k];
            covered += hit[k];
            wrong += drawn[k] != hit[k];
            notInverted += drawn[k] && after[k] != (before[k] ^ 0x00FFFFFFu);
        }
        EXPECT_EQ(notInverted, 0) << "a pixel is inverted once or not at all";
        if (!c.area) {
            EXPECT_EQ(wrong, 0) << covered << " pixels hold points";
            continue;
        }
        // Next to: within one pixel in x and y.
        auto near = [&](const std::vector<char>& set, int x, int y) {
            for (int v = std::max(0, y - 1); v <= std::min(H - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(W - 1, x + 1); ++u)
                    if (set[size_t(v) * W + size_t(u)])
                        return true;
            return false;
        };
        int stray = 0, missed = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                stray += drawn[size_t(y) * W + size_t(x)] && !near(hit, x, y);
                missed += hit[size_t(y) * W + size_t(x)] && !near(drawn, x, y);
            }
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(missed, 0);
        EXPECT_GT(covered, 300) << "the case is meant to be dense";
    }
}

// The drawing as it was: every point inverts its pixel. A frame whose points each have a pixel of their
// own must look exactly as it did.
TEST(ScanFrameOverlay, AFrameThatIsNotDenseLooksAsBefore)
{
    struct Case {
        const char* name;
        Frame frame;
    };
    const Case cases[] = {
        {"unwrapped, not rotated", {12, 9, 3, 4, 48, 27, 0, 1, 0, 0, 0, 0, 0}},
        {"unwrapped, rotated 25 degrees", {10, 8, 20, 2, 40, 32, 25, 1, 0, 0, 0, 0, 0}},
        {"wrapped, not rotated, y upward", {15, 10, 40, 5, 45, 30, 0, -1, 39, 50, 40, 0, 0}},
        {"wrapped, rotated 160 degrees, scrolled", {9, 9, 30, 25, 36, 27, 160, 1, 0, 64, 48, 7, 5}},
        {"wrapped from negative positions", {8, 6, -30, -12, 32, 30, 40, 1, 0, 40, 30, -20, -15}},
        {"steps of two pixels, rotated 45 degrees", {20, 20, 5, 5, 40, 40, 45, 1, 0, 0, 0, -10, -10}},
    };
    const int W = 60, H = 40;
    const COLORREF mask = RGB(0, 255, 160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanFrameOverlay f = c.frame.Points(mask);
        Canvas old(W, H, RGB(0, 0, 0)), now(W, H, RGB(0, 0, 0));
        PaintGradient(old, W, H);
        PaintGradient(now, W, H);
        // Row by row, every point: the pixel it lands on is inverted.
        std::vector<int> hits(size_t(W) * H, 0);
        int landed = 0;
        c.frame.ForEachPoint(f, [&](long long x, long long y) {
            if (x < 0 || y < 0 || x >= W || y >= H)
                return;
            const COLORREF color = old.dc.GetPixel(int(x), int(y));
            old.dc.SetPixel(int(x), int(y), color ^ mask);
            ++hits[size_t(y) * W + size_t(x)];
            ++landed;
        });
        ASSERT_GT(landed, 10);
        ASSERT_EQ(*std::max_element(hits.begin(), hits.end()), 1) << "the case must give each point its own pixel";
        ASSERT_EQ(f.Draw(&now.dc, c.frame.viewW, c.frame.viewH, c.frame.sx, c.frame.sy), 1);
        EXPECT_EQ(now.Pixels(), old.Pixels());
    }
}

// Points that share a pixel invert it once: two points on one pixel no longer cancel.
TEST(ScanFrameOverlay, PointsOnOnePixelInvertItOnce)
{
    struct Case {
        const char* name;
        unsigned nx;
        float ox, sizeX;
        std::vector<int> inverted;  // columns of row 0
    };
    const Case cases[] = {
        {"two points on one pixel", 2, 3.1f, 0.6f, {3}},
        {"three on one, one on the next", 4, 2.7f, 1.2f, {3, 4}},
        {"wrapped onto the first", 2, 2.0f, 20.0f, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 4, RGB(40, 40, 40));
        ScanFrameOverlay f;
        f.m_bDrawPoints = 1;
        f.m_nPointsX = c.nx;
        f.m_fOriginX = c.ox;
        f.m_fSizeX = c.sizeX;
        f.m_crPoints = RGB(255, 0, 0);
        ASSERT_EQ(f.Draw(&canvas.dc, 10, 4, 0, 0), 1);
        std::vector<int> inverted;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x)
                if (canvas.dc.GetPixel(x, y) != RGB(40, 40, 40)) {
                    EXPECT_EQ(y, 0);
                    EXPECT_EQ(canvas.dc.GetPixel(x, y), RGB(40 ^ 255, 40, 40));
                    inverted.push_back(x);
                }
        EXPECT_EQ(inverted, c.inverted);
    }
}

// A frame with far more points than pixels covers its area: 8192 x 8192 points on a small window,
// inside it or wrapped over itself many times. Checked against the frame's geometry: pixels well inside
// the frame are inverted once, pixels well outside keep their colour, and a second drawing restores all.
TEST(ScanFrameOverlay, ADenseFrameCoversItsArea)
{
    struct Case {
        const char* name;
        float ox, oy, size, rotation;
        int view;  // 0: no wrap; else the view is view x view pixels
    };
    const Case cases[] = {
        {"inside the window, rotated 20 degrees", 40, 10, 55, 20, 0},
        {"inside the window, not rotated", 12, 15, 70, 0, 0},
        {"partly outside the window", -20, 40, 90, 33, 0},
        {"wrapped over itself ten times", 7, 3, 900, 12, 90},
        {"wrapped, a point per pixel and a half", 0, 0, 12288, 50, 90},
    };
    const int W = 100, H = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFrameOverlay f;
        f.m_bDrawPoints = 1;
        f.m_nPointsX = f.m_nPointsY = 8192;
        f.m_fOriginX = c.ox;
        f.m_fOriginY = c.oy;
        f.m_fSizeX = f.m_fSizeY = c.size;
        f.m_fRotation = c.rotation;
        f.m_crPoints = RGB(255, 255, 255);
        Canvas canvas(W, H, RGB(0, 0, 0));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                canvas.dc.SetPixel(x, y, RGB(x * 2, y * 2, 77));
        const std::vector<std::uint32_t> before = canvas.Pixels();
        ASSERT_EQ(f.Draw(&canvas.dc, c.view, c.view, 0, 0), 1);
        const std::vector<std::uint32_t> after = canvas.Pixels();
        // Where the frame's square lies: frame coordinates of a pixel along the rotated axes.
        const double phi = c.rotation * 0.01745329, cs = std::cos(phi), sn = std::sin(phi);
        const double last = c.size * 8191.0 / 8192.0;
        int inside = 0, outside = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t k = size_t(y) * W + size_t(x);
                const bool inverted = after[k] == (before[k] ^ 0x00FFFFFFu);
                if (c.view > 0) {
                    // The view's pixels are all covered: the wrapped frame spans the view many times over.
                    if (x < c.view && y < c.view) {
                        ++inside;
                        wrong += !inverted;
                    } else {
                        ++outside;
                        wrong += after[k] != before[k];
                    }
                    continue;
                }
                const double dx = x - c.ox, dy = y - c.oy;
                const double u = cs * dx + sn * dy, v = -sn * dx + cs * dy;
                const double margin = 1.5;
                if (u > margin && u < last - margin && v > margin && v < last - margin) {
                    ++inside;
                    wrong += !inverted;
                } else if (u < -margin || u > last + margin || v < -margin || v > last + margin) {
                    ++outside;
                    wrong += after[k] != before[k];
                } else {
                    wrong += after[k] != before[k] && !inverted;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inside, 500);
        ASSERT_EQ(f.Draw(&canvas.dc, c.view, c.view, 0, 0), 1);
        EXPECT_EQ(canvas.Pixels(), before);
    }
}

TEST(ScanFrameOverlay, FastAxisSolidSlowAxisDotted)
{
    const COLORREF paper = RGB(0, 0, 0), frame = RGB(128, 128, 128);
    Canvas canvas(50, 40, paper);
    ScanFrameOverlay f;
    f.m_bDrawFrame = 1;
    f.m_nPointsX = 5;
    f.m_nPointsY = 3;
    f.m_fOriginX = 2;
    f.m_fOriginY = 2;
    f.m_fSizeX = 40;   // step 8: the last column at 2 + 32
    f.m_fSizeY = 30;   // step 10: the last row at 2 + 20
    f.m_crFrame = frame;
    ASSERT_EQ(f.Draw(&canvas.dc, 50, 40, 0, 0), 1);
    for (int x = 2; x < 34; ++x)
        EXPECT_EQ(canvas.dc.GetPixel(x, 2), frame) << x;
    EXPECT_EQ(canvas.dc.GetPixel(34, 2), paper);  // the end point is not drawn
    // Three on, three off along the slow axis, from the origin up to its end.
    for (int y = 3; y < 22; ++y) {
        const bool on = (y - 2) % 6 < 3;
        EXPECT_EQ(canvas.dc.GetPixel(2, y) == frame, on) << y;
    }
    EXPECT_EQ(canvas.dc.GetPixel(2, 22), paper);  // its end point is not drawn either
    // Nothing else changed.
    int touched = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            touched += canvas.dc.GetPixel(x, y) != paper;
    // 32 on the fast axis and 10 more dots on the slow one: its gaps take the context's background
    // colour, which the paper fill left at the paper colour.
    EXPECT_EQ(touched, 32 + 10);

    // Neither switch: nothing drawn, result 1.
    Canvas blank(10, 10, paper);
    ScanFrameOverlay off;
    off.m_nPointsX = off.m_nPointsY = 3;
    EXPECT_EQ(off.Draw(&blank.dc, 10, 10, 0, 0), 1);
    EXPECT_EQ(blank.dc.GetPixel(0, 0), paper);
}

// Every way of finding the pixels that hold scan points gives exactly the pixels the per-point drawing
// gives, each inverted once: wrapped frames at 1, 1.5, 2 and 3 pixel steps (which the drawing shows as
// a lattice, not an area), rotated and nearly unrotated ones, dense frames inside and partly off the
// view, and frames as a view zoomed above 1 draws them.
TEST(ScanFrameOverlay, EveryWayOfDrawingThePointsGivesThePixelsThatHoldPoints)
{
    struct Case {
        const char* name;
        Frame frame;
        int canvasW, canvasH;
        int held;  // pixels holding points, where worked out by hand; -1 where not
    };
    const Case cases[] = {
        {"wrapped, 1 pixel steps", {400, 400, 0, 0, 400, 400, 0, 1, 0, 90, 90, 0, 0}, 90, 90, 8100},
        // Columns round(1.5 i) mod 90 take 60 of every 90: 0, 2, 3, 5, 6, ...; rows likewise.
        {"wrapped, 1.5 pixel steps", {600, 600, 0, 0, 900, 900, 0, 1, 0, 90, 90, 0, 0}, 90, 90, 60 * 60},
        {"wrapped, 2 pixel steps", {300, 300, 0, 0, 600, 600, 0, 1, 0, 90, 90, 0, 0}, 90, 90, 45 * 45},
        {"wrapped, 3 pixel steps", {200, 200, 0, 0, 600, 600, 0, 1, 0, 90, 90, 0, 0}, 90, 90, 30 * 30},
        {"wrapped, 1.5 pixel steps, y upward, scrolled", {500, 400, 7, 3, 750, 600, 0, -1, 89, 90, 90, 0, 0}, 90, 90, -1},
        {"wrapped, 1.5 pixel steps, rotated 17 degrees", {300, 300, 4, 9, 450, 450, 17, 1, 0, 90, 90, 0, 0}, 90, 90, -1},
        {"wrapped, 1.5 pixel steps, rotated 90 degrees", {300, 300, 0, 0, 450, 450, 90, 1, 0, 90, 90, 0, 0}, 90, 90, -1},
        {"wrapped, 3 pixel steps, rotated 45 degrees", {200, 200, 0, 0, 600, 600, 45, 1, 0, 90, 90, 0, 0}, 90, 90, -1},
        {"wrapped from negative positions", {250, 180, -700, -300, 900, 700, 200, 1, 0, 64, 48, -30, -20}, 60, 40, -1},
        // The frame's origin in the middle of the picture: positions from -45 up show.
        {"wrapped around a centre origin, y upward, rotated 23 degrees",
         {300, 300, -40, -35, 450, 450, 23, -1, 44, 90, 90, 0, 0}, 90, 90, -1},
        {"dense, unwrapped, rotated 17 degrees", {2000, 2000, 20, 15, 50, 50, 17, 1, 0, 0, 0, 0, 0}, 90, 90, -1},
        {"dense, unwrapped, partly off the view", {2000, 2000, -20, 40, 120, 120, 33, 1, 0, 0, 0, 0, 0}, 90, 90, -1},
        {"dense, wrapped over itself ten times", {1500, 1500, 7, 3, 900, 900, 12, 1, 0, 90, 90, 0, 0}, 90, 90, -1},
        // A view at 8:1 of 64 x 64 data: steps of 8 pixels, y upward, scrolled into the picture.
        {"zoom 8: a point every 8 pixels", {64, 64, 3, 5, 512, 512, 5, -1, 511, 512, 512, 200, 150}, 90, 90, -1},
        // A view at 16:1 of 512 x 512 data: a dense frame of half-pixel steps in the middle.
        {"zoom 16: a dense frame scrolled to", {1000, 1000, 3800, 4300, 500, 500, 8, -1, 8191, 8192, 8192, 3900, 3700},
         90, 90, -1},
        {"rows of points closer than a pixel, 1.5 pixels apart", {1200, 20, 3, 2, 50, 30, 7, 1, 0, 0, 0, 0, 0}, 60, 40, -1},
        {"a size that is not a number", {300, 40, 5, 5, NAN, 100, 0, 1, 0, 60, 40, 0, 0}, 60, 40, -1},
        {"no size: every point on the origin", {3000, 3000, 5, 6, 0, 0, 30, 1, 0, 60, 40, 0, 0}, 60, 40, 1},
    };
    const ScanPointMethod methods[] = {ScanPointMethod::Automatic, ScanPointMethod::EachPoint,
                                       ScanPointMethod::Candidates, ScanPointMethod::Separable,
                                       ScanPointMethod::PerPixel};
    const char* names[] = {"automatic", "each point", "candidates", "separable", "per pixel"};
    const COLORREF mask = RGB(255, 255, 255);
    int applied[5] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Frame& frame = c.frame;
        const ScanFrameOverlay f = frame.Points(mask);
        const int W = c.canvasW, H = c.canvasH;
        std::vector<char> hit(size_t(W) * H, 0);
        frame.ForEachPoint(f, [&](long long x, long long y) {
            if (x >= 0 && x < W && y >= 0 && y < H)
                hit[size_t(y) * W + size_t(x)] = 1;
        });
        const int held = int(std::count(hit.begin(), hit.end(), 1));
        if (c.held >= 0) {
            EXPECT_EQ(held, c.held) << "the per-point drawing";
        }
        for (size_t m = 0; m < std::size(methods); ++m) {
            SCOPED_TRACE(names[m]);
            Canvas canvas(W, H, RGB(0, 0, 0));
            PaintGradient(canvas, W, H);
            const std::vector<std::uint32_t> before = canvas.Pixels();
            if (!DrawScanPoints(f, canvas.dc, frame.viewW, frame.viewH, frame.sx, frame.sy, methods[m]))
                continue;
            ++applied[m];
            const std::vector<std::uint32_t> after = canvas.Pixels();
            int wrong = 0, notInverted = 0;
            for (size_t k = 0; k < after.size(); ++k) {
                const bool drawn = after[k] != before[k];
                wrong += drawn != bool(hit[k]);
                notInverted += drawn && after[k] != (before[k] ^ 0x00FFFFFFu);
            }
            EXPECT_EQ(wrong, 0) << held << " pixels hold points";
            EXPECT_EQ(notInverted, 0);
        }
    }
    // Each way was compared where it applies: the separable one on the unrotated frames, the per-pixel
    // one wherever the positions are numbers.
    EXPECT_EQ(applied[0], int(std::size(cases)));
    EXPECT_EQ(applied[1], int(std::size(cases)));
    EXPECT_EQ(applied[2], int(std::size(cases)));
    EXPECT_GE(applied[3], 6);
    EXPECT_GE(applied[4], 13);
}

// The frames of the fault as large as they were: 8192^2 points at 1.5 pixel steps, 4096^2 at 2 and
// 3000^2 at 3 over a 90-pixel view wrap onto a lattice of columns times rows, which the drawing shows
// (it showed a solid area: 4500, 6075 and 7200 pixels inverted that hold no point).
TEST(ScanFrameOverlay, LargeUnrotatedWrappedFramesShowTheirLattice)
{
    struct Case {
        unsigned points;
        float step;
        int columns;  // of every 90
    };
    for (const Case& c : {Case{8192, 1.5f, 60}, Case{4096, 2.0f, 45}, Case{3000, 3.0f, 30}}) {
        SCOPED_TRACE(testing::Message() << c.points << " points at " << c.step << " pixel steps");
        const int V = 90;
        const Frame frame{c.points, c.points, 0, 0, c.step * float(c.points), c.step * float(c.points), 0, 1, 0, V, V, 0, 0};
        const ScanFrameOverlay f = frame.Points(RGB(255, 255, 255));
        // The columns the points take: the step times the index, rounded half away from zero, wrapped.
        std::vector<char> column(V, 0);
        for (unsigned i = 0; i < c.points; ++i)
            column[size_t(std::llround(double(c.step) * i) % V)] = 1;
        ASSERT_EQ(std::count(column.begin(), column.end(), 1), c.columns);
        for (ScanPointMethod method : {ScanPointMethod::Automatic, ScanPointMethod::Separable}) {
            Canvas canvas(V, V, RGB(0, 0, 0));
            ASSERT_TRUE(DrawScanPoints(f, canvas.dc, V, V, 0, 0, method));
            int wrong = 0, inverted = 0;
            for (int y = 0; y < V; ++y)
                for (int x = 0; x < V; ++x) {
                    const bool drawn = canvas.dc.GetPixel(x, y) == RGB(255, 255, 255);
                    inverted += drawn;
                    wrong += drawn != (column[size_t(x)] && column[size_t(y)]);
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(inverted, c.columns * c.columns);
        }
    }
}
