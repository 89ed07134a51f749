// A small canvas for the drawing tests: a bitmap selected into a memory device context.
#pragma once

#include "platform/gfx/DC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

struct Canvas {
    CBitmap bitmap;
    CDC dc;
    Canvas(int w, int h, COLORREF background = RGB(0, 0, 0))
    {
        EXPECT_TRUE(bitmap.CreateBitmap(w, h));
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_NE(dc.SelectObject(&bitmap), nullptr);
        dc.FillSolidRect(0, 0, w, h, background);
    }
    int Width() const { return bitmap.GetWidth(); }
    int Height() const { return bitmap.GetHeight(); }
    std::uint32_t At(int x, int y) const { return bitmap.GetRow(y)[x]; }
    std::vector<std::uint32_t> Pixels() const
    {
        return {bitmap.GetBits(), bitmap.GetBits() + std::size_t(Width()) * Height()};
    }
    // Pixels whose colour differs from the given one.
    std::set<std::pair<int, int>> Differing(COLORREF background = RGB(0, 0, 0)) const
    {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                if ((At(x, y) & 0xFFFFFFu) != ColorRefToPixel(background))
                    out.emplace(x, y);
        return out;
    }
};

// A fixed, busy picture: every pixel different, top byte set too.
inline void FillPattern(Canvas& c)
{
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            c.bitmap.GetRow(y)[x] = 0x5A000000u | std::uint32_t((x * 37 + y * 101) & 0xFF) << 16 |
                                    std::uint32_t((x * 13) & 0xFF) << 8 | std::uint32_t((y * 29 + 7) & 0xFF);
}
