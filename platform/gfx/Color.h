// COLORREF values (red in the low byte, as controls and pens take them) and the pixel values of
// our buffers (0xAARRGGBB, blue in the low byte). Every move between the two goes through
// ColorRefToPixel or PixelToColorRef, never through a plain cast.
#pragma once

#include "platform/gfx/GdiTypes.h"

#include <cstdint>

constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// What GetPixel and SetPixel return for a point outside the bitmap or the clip rectangle.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

// Swaps the red and blue bytes and keeps green and the top byte: the same operation both ways.
constexpr std::uint32_t SwapRedBlue(std::uint32_t v)
{
    return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

// COLORREF to pixel: 0x00RRGGBB (a COLORREF's top byte is 0, so the pixel's is too).
constexpr std::uint32_t ColorRefToPixel(COLORREF c) { return SwapRedBlue(c & 0x00FFFFFFu); }
// Pixel to COLORREF: the top byte (alpha or transparency) is dropped.
constexpr COLORREF PixelToColorRef(std::uint32_t p) { return SwapRedBlue(p) & 0x00FFFFFFu; }

// System colours of the desktop's classic scheme, for frames and button faces.
enum SysColorIndex {
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
};
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;

// The colour of a system colour index; black for an unknown index.
COLORREF GetSysColor(int index);
