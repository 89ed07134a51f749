// The one blit rule of the display pictures: a region of the picture from (srcX, srcY), at most width x
// height and at most the picture's size, copied unscaled to the context's corner; nothing for empty or
// negative sizes. The image holds the part of the picture whose top-left corner is `origin`; what lies
// outside that part is not drawn.
#pragma once

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"

#include <algorithm>
#include <cstdint>

inline BOOL BlitPicture(const CImage& image, CPoint origin, std::int64_t pictureW, std::int64_t pictureH, CDC* pDC,
                        int width, int height, int srcX, int srcY)
{
    if (pDC == nullptr || image.IsNull() || width <= 0 || height <= 0)
        return 0;
    const std::int64_t w = std::min<std::int64_t>(width, pictureW), h = std::min<std::int64_t>(height, pictureH);
    if (w <= 0 || h <= 0)
        return 0;
    const std::int64_t x = std::int64_t(srcX) - origin.x, y = std::int64_t(srcY) - origin.y;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return TRUE;
    return image.Draw(pDC, 0, 0, static_cast<int>(w), static_cast<int>(h), static_cast<int>(x), static_cast<int>(y));
}
