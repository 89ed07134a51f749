/*
 * Checks clipping and block copies of the device context pixel by pixel. DrawScene paints one
 * shifted scene for both clip tests, which compare a cut drawing with an uncut one. The XOR test
 * compares the picture with its own earlier state, and the blit tests work out the expected pixels
 * from coordinates or raster formulas.
 */
#include "GfxTestUtil.h"

#include <functional>

namespace {

// Draws every primitive, in device coordinates shifted by (ox, oy).
void DrawScene(CDC& dc, int ox, int oy)
{
    CPen solid(PS_SOLID, 1, RGB(255, 0, 0));
    CPen dotted(PS_DOT, 1, RGB(0, 255, 0));
    CBrush brush(RGB(0, 0, 255));
    dc.SelectObject(&solid);
    dc.SelectObject(&brush);
    const CPoint poly[] = {{ox - 6, oy + 4}, {ox + 18, oy - 5}, {ox + 27, oy + 25}, {ox + 3, oy + 22}};
    dc.Polygon(poly, 4);
    dc.Arc(ox - 4, oy - 3, ox + 26, oy + 21, ox + 30, oy, ox, oy + 30);
    dc.MoveTo(ox - 8, oy - 7);
    dc.LineTo(ox + 29, oy + 26);
    dc.SelectObject(&dotted);
    // This line starts 9 pixels left of the origin, so at (0, 0) its dot pattern must be counted
    // from the true start and not from the bitmap edge.
    dc.MoveTo(ox - 9, oy + 12);
    dc.LineTo(ox + 30, oy + 9);
    dc.LineTo(ox + 10, oy - 9);
    dc.FillSolidRect(ox - 3, oy + 18, 8, 10, RGB(200, 100, 50));
    // The two corner pixels of a 20 x 20 area at the origin, set last so that nothing covers them.
    dc.SetPixel(ox, oy, RGB(1, 1, 1));
    dc.SetPixel(ox + 19, oy + 19, RGB(1, 1, 1));
}

} // namespace

// A 20 x 20 canvas shows what a 40 x 40 canvas shows at (10, 10): the bitmap edges clip exactly.
TEST(DCClip, BitmapEdgesCutEveryPrimitiveExactly)
{
    Canvas small(20, 20), big(40, 40);
    // The furthest overhang to the left and top is 9 pixels, so a shift of 10 keeps on the big
    // canvas what the small one cuts there.
    DrawScene(small.dc, 0, 0);
    DrawScene(big.dc, 10, 10);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(small.At(x, y), big.At(x + 10, y + 10)) << x << "," << y;
}

TEST(DCClip, ClipRectangleAtEveryEdge)
{
    Canvas reference(30, 30);
    DrawScene(reference.dc, 5, 5);
    // Right and bottom are exclusive: the first rectangle covers x from 0 to 11. The last has no
    // width, so nothing may be drawn through it.
    const CRect clips[] = {{0, 0, 12, 30}, {18, 0, 30, 30}, {0, 0, 30, 9}, {0, 21, 30, 30}, {7, 6, 23, 19}, {4, 4, 4, 20}};
    for (const CRect& clip : clips) {
        Canvas c(30, 30);
        EXPECT_EQ(c.dc.IntersectClipRect(clip), clip.IsRectEmpty() ? NULLREGION : SIMPLEREGION);
        DrawScene(c.dc, 5, 5);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(c.At(x, y), clip.PtInRect({x, y}) ? reference.At(x, y) : 0u)
                    << "clip " << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom << " at " << x
                    << "," << y;
        CRect box;
        c.dc.GetClipBox(&box);
        // An empty clip reports the zero rectangle, not its own 4, 4, 4, 20.
        EXPECT_EQ(box, clip.IsRectEmpty() ? CRect() : clip);
        c.dc.SelectClipRgn(nullptr);
        c.dc.GetClipBox(&box);
        EXPECT_EQ(box, CRect(0, 0, 30, 30));
    }
}

TEST(DCXor, DrawingTwiceRestoresThePicture)
{
    Canvas c(40, 40), other(12, 12);
    FillPattern(c);
    FillPattern(other);
    // Whole 32-bit pixels are kept, so the top byte 0x5A from FillPattern must come back as well.
    const auto before = c.Pixels();
    CPen pen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    CPen dotted(PS_DOT, 1, RGB(0xFF, 0x10, 0x01));
    CBrush brush(RGB(0x12, 0x34, 0x56));
    c.dc.SelectObject(&brush);
    c.dc.SetROP2(R2_XORPEN);
    c.dc.SetBkMode(TRANSPARENT);
    auto draw = [&] {
        c.dc.SelectObject(&pen);
        const CPoint marker[] = {{21, 20}, {23, 18}, {30, 18}, {30, 22}, {23, 22}};
        c.dc.Polygon(marker, 5);
        c.dc.Arc(2, 2, 37, 30, 37, 15, 2, 2);
        c.dc.Rectangle(5, 30, 20, 38);
        c.dc.SelectObject(&dotted);
        c.dc.MoveTo(0, 39);
        c.dc.LineTo(39, 0);
        c.dc.LineTo(39, 39);
        c.dc.DrawFocusRect(CRect(3, 3, 15, 12));
        c.dc.BitBlt(25, 25, 10, 10, &other.dc, 1, 2, SRCINVERT);
        c.dc.PatBlt(0, 0, 8, 8, PATINVERT);
        // SetPixel has to store the colour as given, whatever the ROP2 mode: if it XORed too, p ^
        // (p ^ mask) would leave the mask.
        for (int i = 0; i < 40; i += 3) // the scan-point overlay: pixel colour XOR a mask
            c.dc.SetPixel(i, 35, c.dc.GetPixel(i, 35) ^ RGB(255, 255, 255));
    };
    draw();
    // Without this, primitives that draw nothing would pass the final comparison.
    EXPECT_NE(c.Pixels(), before);
    draw();
    EXPECT_EQ(c.Pixels(), before);
}

TEST(DCBlit, SourceOffsetAndClipping)
{
    Canvas src(8, 8);
    // The low bytes run from 1 to 64, so each pixel tells its origin; (3, 2) holds 0x33000014.
    // SRCCOPY must carry the top byte along.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            src.bitmap.GetRow(y)[x] = 0x11000000u * std::uint32_t(x) + std::uint32_t(y * 8 + x + 1);
    struct Case {
        int x, y, w, h, xs, ys;
    };
    const Case cases[] = {
        {2, 3, 4, 4, 1, 2},   // plain offset
        {0, 0, 8, 8, 5, 6},   // source runs off its bitmap: only 3 x 2 copied
        {-2, -1, 5, 5, 0, 0}, // destination runs off the top left
        {7, 7, 4, 4, 0, 0},   // and off the bottom right
        {1, 1, 3, 3, -2, -2}, // source starts before its bitmap
        {1, 1, 0, 3, 0, 0},   // empty
    };
    for (const Case& k : cases) {
        Canvas dst(9, 9, RGB(9, 9, 9));
        const auto before = dst.Pixels();
        EXPECT_TRUE(dst.dc.BitBlt(k.x, k.y, k.w, k.h, &src.dc, k.xs, k.ys, SRCCOPY));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // Cutting must not shift the mapping: with destination (-2, -1), pixel (0, 0)
                // shows source (2, 1).
                const int sx = x - k.x + k.xs, sy = y - k.y + k.ys;
                const bool copied = x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h && sx >= 0 && sx < 8 &&
                                    sy >= 0 && sy < 8;
                EXPECT_EQ(dst.At(x, y), copied ? src.At(sx, sy) : before[y * 9 + x]) << x << "," << y;
            }
    }
}

TEST(DCBlit, RasterOperationsAndOverlap)
{
    // In pixel order, blue lowest. SRCINVERT, for example, gives 0xC3A50F ^ 0x5A3CF0 = 0x9999FF.
    const std::uint32_t s = 0x00C3A50Fu, d = 0x7F5A3CF0u, p = 0x00123456u;
    struct Case {
        DWORD rop;
        std::uint32_t colour; // expected colour bytes
    };
    const Case cases[] = {
        {SRCINVERT, (s ^ d) & 0xFFFFFF}, {SRCAND, (s & d) & 0xFFFFFF}, {SRCPAINT, (s | d) & 0xFFFFFF},
        {NOTSRCCOPY, ~s & 0xFFFFFF},     {DSTINVERT, ~d & 0xFFFFFF},   {BLACKNESS, 0},
        {WHITENESS, 0xFFFFFF},           {PATCOPY, p},                 {PATINVERT, (p ^ d) & 0xFFFFFF},
    };
    for (const Case& k : cases) {
        Canvas src(2, 2), dst(2, 2);
        src.bitmap.GetRow(0)[0] = s;
        dst.bitmap.GetRow(0)[0] = d;
        // A brush takes a COLORREF with red lowest, so p is passed as 0x563412.
        CBrush brush(PixelToColorRef(p));
        dst.dc.SelectObject(&brush);
        EXPECT_TRUE(dst.dc.BitBlt(0, 0, 1, 1, &src.dc, 0, 0, k.rop));
        // These operations change only the colour bytes; the destination keeps its top byte 0x7F.
        EXPECT_EQ(dst.At(0, 0), 0x7F000000u | k.colour) << std::hex << k.rop;
    }
    Canvas c(6, 1);
    EXPECT_FALSE(c.dc.BitBlt(0, 0, 1, 1, nullptr, 0, 0, SRCCOPY)) << "needs a source";
    for (int x = 0; x < 6; ++x)
        c.bitmap.GetRow(0)[x] = std::uint32_t(x + 1);
    // Copying left to right in place would smear the first pixel into 1, 1, 1, 1, 1, 1.
    c.dc.BitBlt(1, 0, 5, 1, &c.dc, 0, 0, SRCCOPY); // overlapping shift to the right
    const std::vector<std::uint32_t> shifted{1, 1, 2, 3, 4, 5};
    EXPECT_EQ(c.Pixels(), shifted);
}
