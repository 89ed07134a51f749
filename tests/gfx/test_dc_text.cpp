// Text output of the device context: extents, the opaque cell, ink inside the cell only, clipping and
// UTF-8 decoding.
#include "GfxTestUtil.h"

#include "platform/gfx/Font.h"

namespace {

// Creates the font in the caller's object and returns its address, so the call can sit inside
// SelectObject. The caller keeps ownership. A failed creation is recorded, but the pointer is
// returned all the same.
CFont* MakeFont(CFont& font, int height, int weight = FW_NORMAL)
{
    EXPECT_TRUE(font.CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial"));
    return &font;
}

TEST(DcText, ExtentsGrowWithTextAndFollowTheCellHeight)
{
    Canvas c(200, 60, RGB(255, 255, 255));
    CFont font, bold;
    c.dc.SelectObject(MakeFont(font, 14));
    // An empty string has no width but still the full cell height.
    EXPECT_EQ(c.dc.GetTextExtent(""), CSize(0, 14));
    const CSize a = c.dc.GetTextExtent("Coma"), b = c.dc.GetTextExtent("Coma (5th order)");
    EXPECT_EQ(a.cy, 14);
    EXPECT_GT(a.cx, 14);
    EXPECT_GT(b.cx, a.cx);
    c.dc.SelectObject(MakeFont(bold, 14, FW_BOLD));
    EXPECT_GT(c.dc.GetTextExtent("Coma").cx, a.cx);
    // A negative height is the em size: its cell is taller.
    CFont em;
    c.dc.SelectObject(MakeFont(em, -14));
    EXPECT_GT(c.dc.GetTextExtent("x").cy, 14);
    EXPECT_FALSE(CFont().IsCreated());
    CFont zero;
    // A height of zero is refused.
    EXPECT_FALSE(zero.CreateFont(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
}

TEST(DcText, InkStaysInsideTheOpaqueCellAndTheClip)
{
    Canvas c(120, 40, RGB(0, 0, 0));
    CFont font;
    c.dc.SelectObject(MakeFont(font, 16));
    c.dc.SetBkColor(RGB(255, 255, 255));
    c.dc.SetTextColor(RGB(0, 0, 255));
    const CSize e = c.dc.GetTextExtent("H1.41");
    ASSERT_TRUE(c.dc.TextOut(10, 5, "H1.41"));
    int ink = 0;
    for (auto [x, y] : c.Differing()) {
        // The opaque cell changes paper pixels too, so the set covers paper and ink. Two extra
        // columns are allowed on the right.
        EXPECT_TRUE(x >= 10 && x < 10 + e.cx + 2 && y >= 5 && y < 5 + e.cy) << x << "," << y;
        const uint32_t p = c.At(x, y);
        // Blue ink over white lowers red and green equally and leaves blue at 255, so the two must
        // match at any coverage.
        EXPECT_EQ(p & 0xFF00u, (p & 0xFF0000u) >> 8);  // white paper blended with blue ink only
        // Red below 0x80 means that ink covers more than about half of the pixel.
        if ((p & 0xFF0000u) < 0x800000u)
            ++ink;
    }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(c.At(10, 5) & 0xFFFFFFu, 0xFFFFFFu);  // the cell's corner is paper

    Canvas clipped(120, 40, RGB(0, 0, 0));
    clipped.dc.SelectObject(&font);
    clipped.dc.SetBkMode(TRANSPARENT);
    clipped.dc.SetTextColor(RGB(255, 255, 255));
    clipped.dc.IntersectClipRect(0, 0, 20, 40);
    clipped.dc.TextOut(10, 5, "HHHH");
    for (auto [x, y] : clipped.Differing())
        EXPECT_LT(x, 20);
    // Keeps the loop above from passing merely because nothing was drawn.
    EXPECT_FALSE(clipped.Differing().empty());
}

TEST(DcText, Utf8DegreeSignIsOneGlyph)
{
    // A valid sequence becomes one code point. A byte that does not form one is taken by its own
    // value: E2 82 lacks its third byte and yields U+00E2 and U+0082.
    EXPECT_EQ(DecodeUtf8("+45.00\xC2\xB0"), std::u32string(U"+45.00\u00B0"));
    EXPECT_EQ(DecodeUtf8("\xB0"), std::u32string(U"\u00B0"));            // a lone Latin-1 byte
    EXPECT_EQ(DecodeUtf8("a\xE2\x82"), std::u32string(U"a\u00E2\u0082"));  // cut sequence
    Canvas c(10, 10);
    CFont font;
    c.dc.SelectObject(MakeFont(font, 14));
    EXPECT_LT(c.dc.GetTextExtent("\xC2\xB0").cx, c.dc.GetTextExtent("A\xC2\xB0").cx);
}

}  // namespace
