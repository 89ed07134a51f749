#include "platform/gfx/Color.h"

#include <gtest/gtest.h>

TEST(Color, ChannelsAndConversions)
{
    struct Case {
        int r, g, b;
    };
    const Case cases[] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}, {255, 255, 255}, {200, 16, 99}};
    for (const Case& c : cases) {
        const COLORREF cr = RGB(c.r, c.g, c.b);
        // COLORREF: red in the low byte.
        EXPECT_EQ(cr, COLORREF(c.r | c.g << 8 | c.b << 16));
        EXPECT_EQ(GetRValue(cr), c.r);
        EXPECT_EQ(GetGValue(cr), c.g);
        EXPECT_EQ(GetBValue(cr), c.b);
        // Pixel: blue in the low byte, top byte 0.
        EXPECT_EQ(ColorRefToPixel(cr), std::uint32_t(c.r << 16 | c.g << 8 | c.b));
        EXPECT_EQ(PixelToColorRef(ColorRefToPixel(cr)), cr);
        // The top byte of a pixel never reaches a COLORREF.
        EXPECT_EQ(PixelToColorRef(0xFF000000u | ColorRefToPixel(cr)), cr);
    }
    EXPECT_EQ(SwapRedBlue(0x80123456u), 0x80563412u);
}

TEST(Color, SystemColoursAreDistinctForFrames)
{
    // A raised frame needs its light and dark sides apart, and the face between them.
    EXPECT_NE(GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_NE(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_GT(GetRValue(GetSysColor(COLOR_BTNFACE)), GetRValue(GetSysColor(COLOR_BTNSHADOW)));
}
