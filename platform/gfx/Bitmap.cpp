/*
 * Creates and frees the pixel buffer of a bitmap, which has to be out of its device context before
 * it can be deleted.
 */
#include "platform/gfx/Bitmap.h"

#include "platform/gfx/DC.h"

#include <cstring>
#include <new>

CBitmap::~CBitmap()
{
    // A GDI bitmap cannot go while selected; ours hands the context back its own bitmap instead.
    if (m_pSelectedIn != nullptr)
        m_pSelectedIn->SelectObject(static_cast<CBitmap*>(nullptr));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (m_bCreated || planes != 1 || bitsPerPixel != 32 || width < 0 || height < 0)
        return FALSE;
    // Multiplied in 64 bits: 65536 x 65536 would overflow an int. 16384 x 16384 is exactly the
    // limit and passes.
    const std::int64_t count = std::int64_t(width) * std::int64_t(height);
    if (count > kMaxPixels)
        return FALSE;
    try {
        m_pixels.assign(static_cast<std::size_t>(count), 0u);
    } catch (const std::bad_alloc&) {
        m_pixels.clear();
        return FALSE;
    }
    if (bits != nullptr && count > 0)
        std::memcpy(m_pixels.data(), bits, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    // Set only once the pixels are there, so a failed call leaves the bitmap uncreated and free
    // for another try.
    m_nWidth = width;
    m_nHeight = height;
    m_bCreated = true;
    return TRUE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* /*pDC*/, int width, int height)
{
    return CreateBitmap(width, height);
}

BOOL CBitmap::DeleteObject()
{
    if (!m_bCreated || m_pSelectedIn != nullptr)
        return FALSE;
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    std::vector<std::uint32_t>().swap(m_pixels);
    m_nWidth = m_nHeight = 0;
    m_bCreated = false;
    return TRUE;
}
