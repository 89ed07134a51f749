/*
 * Holds one bitmap and lends out a drawing context that has it selected. The context is made on
 * the first request, shared by nested requests through a count, and dropped when the count returns
 * to zero. Destroy, Attach and the destructor all go through Detach, which ends the context before
 * the bitmap leaves. Saving picks an encoder and runs it inside a file replacement.
 */
#include "platform/gfx/Image.h"

#include "platform/ReplaceFile.h"

#include <cstdlib>

CImage::CImage() = default;

CImage::~CImage()
{
    Destroy();
}

BOOL CImage::Create(int width, int height, int bitsPerPixel, DWORD /*flags*/)
{
    // INT32_MIN is refused because its absolute value does not fit an int.
    if (m_pBitmap != nullptr || bitsPerPixel != 32 || width <= 0 || height == 0 || height == INT32_MIN)
        return FALSE;
    auto bitmap = std::make_unique<CBitmap>();
    if (!bitmap->CreateBitmap(width, std::abs(height)))
        return FALSE;
    m_pBitmap = std::move(bitmap);
    return TRUE;
}

void CImage::Destroy()
{
    // The returned pointer is discarded, and that frees the bitmap.
    Detach();
}

void CImage::Attach(std::unique_ptr<CBitmap> bitmap)
{
    Destroy();
    m_pBitmap = std::move(bitmap);
}

std::unique_ptr<CBitmap> CImage::Detach()
{
    // The context has the bitmap selected, so it must go first. Pointers from GetDC are dead after
    // this, whatever the count was.
    m_pDC.reset();
    m_nDCRefs = 0;
    return std::move(m_pBitmap);
}

void* CImage::GetBits()
{
    return m_pBitmap ? m_pBitmap->GetBits() : nullptr;
}

const void* CImage::GetBits() const
{
    return m_pBitmap ? m_pBitmap->GetBits() : nullptr;
}

void* CImage::GetPixelAddress(int x, int y)
{
    if (!m_pBitmap || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight())
        return nullptr;
    return m_pBitmap->GetRow(y) + x;
}

CDC* CImage::GetDC()
{
    if (!m_pBitmap)
        return nullptr;
    if (!m_pDC) {
        auto dc = std::make_unique<CDC>();
        // The context is stored only once both steps succeed. On failure the count is unchanged
        // and no ReleaseDC is due.
        if (!dc->CreateCompatibleDC(nullptr) || dc->SelectObject(m_pBitmap.get()) == nullptr)
            return nullptr;
        m_pDC = std::move(dc);
    }
    ++m_nDCRefs;
    return m_pDC.get();
}

void CImage::ReleaseDC()
{
    // A surplus call finds the count at zero and does nothing.
    if (m_nDCRefs > 0 && --m_nDCRefs == 0)
        m_pDC.reset();
}

BOOL CImage::BitBlt(CDC* pDC, int xDest, int yDest, int width, int height, int xSrc, int ySrc, DWORD rop) const
{
    if (pDC == nullptr || !m_pBitmap)
        return FALSE;
    return pDC->Blit(xDest, yDest, width, height, m_pBitmap.get(), xSrc, ySrc, rop);
}

BOOL CImage::Draw(CDC* pDC, int xDest, int yDest, int width, int height, int xSrc, int ySrc) const
{
    return BitBlt(pDC, xDest, yDest, width, height, xSrc, ySrc, SRCCOPY);
}

HRESULT CImage::Save(const std::string& path, ImageFileType type) const
{
    if (!m_pBitmap || GetWidth() <= 0 || GetHeight() <= 0)
        return E_INVALIDARG;
    // An unrecognised extension gives Auto again, which the check below rejects before a file is
    // written.
    if (type == ImageFileType::Auto)
        type = ImageFileTypeFromPath(path);
    const PixelView view{m_pBitmap->GetBits(), GetWidth(), GetHeight(), GetWidth()};
    if (type != ImageFileType::PNG && type != ImageFileType::JPEG && type != ImageFileType::TIFF &&
        type != ImageFileType::BMP)
        return E_INVALIDARG;
    // The encoder writes a temporary file: a failed save leaves an existing picture as it was.
    const int ok = WriteStreamReplacing(path, [&](std::FILE* out) {
        switch (type) {
        case ImageFileType::PNG: return EncodePNG(out, view) ? 1 : 0;
        case ImageFileType::JPEG: return EncodeJPEG(out, view, 75) ? 1 : 0;
        case ImageFileType::TIFF: return EncodeTIFF(out, view, path) ? 1 : 0;
        default: return EncodeBMP(out, view) ? 1 : 0;
        }
    });
    return ok ? S_OK : E_FAIL;
}
