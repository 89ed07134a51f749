// A 32-bit top-down pixel buffer: 0xAARRGGBB per pixel, blue in the low byte, row 0 at the top,
// rows packed without padding. It plays the part of a GDI bitmap: a device context draws into it
// while it is selected there, and an image (CImage) can own it.
#pragma once

#include "platform/gfx/GdiTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CDC;

class CBitmap {
public:
    // Largest pixel count we allocate (1 GiB of pixels): beyond that a size is taken as a fault.
    static constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

    CBitmap() = default;
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Only one plane of 32 bits per pixel is supported. bits, when given, holds width*height
    // pixels top-down; otherwise the pixels are 0. Width or height 0 gives an empty bitmap.
    // Fails for negative or too large sizes, a failed allocation or a bitmap that exists already.
    BOOL CreateBitmap(int width, int height, UINT planes = 1, UINT bitsPerPixel = 32, const void* bits = nullptr);
    // Our device contexts are all 32-bit, so this is CreateBitmap with zeroed pixels.
    BOOL CreateCompatibleBitmap(CDC* pDC, int width, int height);
    // Fails while the bitmap is selected into a device context, as GDI does.
    BOOL DeleteObject();

    bool IsCreated() const { return m_bCreated; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    std::uint32_t* GetBits() { return m_pixels.data(); }
    const std::uint32_t* GetBits() const { return m_pixels.data(); }
    std::uint32_t* GetRow(int y) { return m_pixels.data() + std::size_t(y) * std::size_t(m_nWidth); }
    const std::uint32_t* GetRow(int y) const { return m_pixels.data() + std::size_t(y) * std::size_t(m_nWidth); }
    // The device context this bitmap is selected into, or null.
    CDC* GetSelectedDC() const { return m_pSelectedIn; }

private:
    friend class CDC;
    bool m_bCreated = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<std::uint32_t> m_pixels;
    CDC* m_pSelectedIn = nullptr;
};
