// Scan points and frame axes over a picture: positions, periodic wrap, XOR points and the two axes.
#include "display/windows/ScanFrameOverlay.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"

#include <gtest/gtest.h>

#include <cmath>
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
        {"-2 stays outside", -2, W, H, -1},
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

// Only the points that can land on the context are visited; the picture is exactly the one that
// visiting every point gives (a pixel hit an even number of times is left as it was). Scans far larger
// than the context, rotated, wrapped both ways, flipped, and beyond the int range.
TEST(ScanFrameOverlay, DrawingOnlyTheVisiblePointsGivesThePictureOfAllPoints)
{
    struct Case {
        const char* name;
        unsigned nx, ny;
        float ox, oy, sizeX, sizeY, rotation;
        int scaleY, offsetY;
        int viewW, viewH;  // 0: no wrap
        int sx, sy;
    };
    const Case cases[] = {
        {"dense: several points per pixel, wrapped", 400, 300, 3, 2, 50, 40, 0, 1, 0, 50, 40, 0, 0},
        {"a frame far larger than the window, rotated, scrolled", 200, 200, 10, 20, 2000, 1500, 30, 1, 0, 512, 512, 100,
         80},
        {"no wrap, rotated 135 degrees from a negative origin", 300, 300, -40, 90, 600, 600, 135, 1, 0, 0, 0, -20, 0},
        {"negative positions wrap to negative remainders", 250, 180, -700, -300, 900, 700, 200, 1, 0, 64, 48, -30, -20},
        {"y upward as the viewer draws it", 150, 150, 5, 5, 300, 300, 15, -1, 39, 80, 80, 0, 0},
        {"90 degrees: columns go up", 120, 90, 30, 2, 240, 180, 90, 1, 0, 100, 100, 0, 0},
        {"one column", 1, 500, 20, -10, 0, 400, 0, 1, 0, 0, 0, 0, 0},
        {"beyond the int range the positions clamp", 50, 50, 3e9f, -3e9f, 1e10f, 1e10f, 20, 1, 0, 37, 23, 0, 0},
        {"a period much shorter than the step", 300, 40, 0, 0, 1e6f, 30, 1, 1, 0, 7, 9, 0, 0},
        {"a size that is not a number", 40, 40, 5, 5, NAN, 100, 0, 1, 0, 60, 40, 0, 0},
    };
    const int W = 60, H = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanFrameOverlay f;
        f.m_bDrawPoints = 1;
        f.m_nPointsX = c.nx;
        f.m_nPointsY = c.ny;
        f.m_fOriginX = c.ox;
        f.m_fOriginY = c.oy;
        f.m_fSizeX = c.sizeX;
        f.m_fSizeY = c.sizeY;
        f.m_fRotation = c.rotation;
        f.m_nScaleY = c.scaleY;
        f.m_nOffsetY = c.offsetY;
        f.m_crPoints = RGB(255, 255, 255);
        // Every point, as the rule says, counted per pixel of the window.
        std::vector<int> hits(size_t(W) * H, 0);
        const bool wrap = c.viewW > 0 && c.viewH > 0;
        for (unsigned j = 0; j < c.ny; ++j)
            for (unsigned i = 0; i < c.nx; ++i) {
                int px = 0, py = 0;
                f.GetScanPoint(i, j, px, py);
                if (wrap) {
                    px %= c.viewW;
                    py %= c.viewH;
                }
                const long long x = (long long)px + 0 - c.sx, y = (long long)py * c.scaleY + c.offsetY - c.sy;
                if (x >= 0 && x < W && y >= 0 && y < H)
                    ++hits[size_t(y) * W + size_t(x)];
            }
        Canvas canvas(W, H, RGB(0, 0, 0));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                canvas.dc.SetPixel(x, y, RGB(x * 4, y * 6, 77));
        const std::vector<std::uint32_t> before = canvas.Pixels();
        ASSERT_EQ(f.Draw(&canvas.dc, c.viewW, c.viewH, c.sx, c.sy), 1);
        const std::vector<std::uint32_t> after = canvas.Pixels();
        int odd = 0, wrong = 0;
        for (size_t k = 0; k < after.size(); ++k) {
            const bool flipped = (hits[k] % 2) != 0;
            odd += flipped;
            wrong += (after[k] != before[k]) != flipped;
        }
        EXPECT_EQ(wrong, 0) << odd << " pixels flipped by all points";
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
