// The image class of the desktop's picture code: one 32-bit top-down bitmap (0xAARRGGBB, blue
// in the low byte, row 0 at the top), drawn one to one into device contexts and saved as PNG,
// JPEG, TIFF or BMP.
#pragma once

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/GdiTypes.h"
#include "platform/gfx/ImageCodec.h"

#include <memory>
#include <string>

// Names of the file types as the picture code passes them to Save.
inline constexpr ImageFileType ImageFormatJPEG = ImageFileType::JPEG;
inline constexpr ImageFileType ImageFormatTIFF = ImageFileType::TIFF;
inline constexpr ImageFileType ImageFormatBMP = ImageFileType::BMP;
inline constexpr ImageFileType ImageFormatPNG = ImageFileType::PNG;

class CImage {
public:
    CImage();
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // A zeroed 32-bit image of width x |height| (the sign of the height, bottom-up or top-down
    // elsewhere, makes no difference: ours are always top-down). Fails for other bit depths, sizes
    // of 0 or too large, a failed allocation, or an image that exists already.
    BOOL Create(int width, int height, int bitsPerPixel = 32, DWORD flags = 0);
    void Destroy();
    // Takes over a bitmap (any previous one is destroyed); Detach hands it back out.
    void Attach(std::unique_ptr<CBitmap> bitmap);
    std::unique_ptr<CBitmap> Detach();

    bool IsNull() const { return m_pBitmap == nullptr; }
    int GetWidth() const { return m_pBitmap ? m_pBitmap->GetWidth() : 0; }
    int GetHeight() const { return m_pBitmap ? m_pBitmap->GetHeight() : 0; }
    int GetBPP() const { return m_pBitmap ? 32 : 0; }
    // Bytes from one row to the next (positive: top-down).
    int GetPitch() const { return GetWidth() * 4; }
    // The top row; null for a null image.
    void* GetBits();
    const void* GetBits() const;
    void* GetPixelAddress(int x, int y);
    CBitmap* GetBitmap() { return m_pBitmap.get(); }
    const CBitmap* GetBitmap() const { return m_pBitmap.get(); }

    // A device context with the image's bitmap selected, for drawing into the image. Each GetDC
    // needs a ReleaseDC; Destroy, Attach and Detach release it.
    CDC* GetDC();
    void ReleaseDC();

    // Copies the source rectangle at (xSrc, ySrc) one to one to (xDest, yDest) of the context,
    // clipped to the image and to the context. FALSE without a context or image.
    BOOL Draw(CDC* pDC, int xDest, int yDest, int width, int height, int xSrc, int ySrc) const;
    BOOL Draw(CDC* pDC, int xDest, int yDest) const { return Draw(pDC, xDest, yDest, GetWidth(), GetHeight(), 0, 0); }
    BOOL BitBlt(CDC* pDC, int xDest, int yDest, int width, int height, int xSrc, int ySrc, DWORD rop = SRCCOPY) const;

    // Writes the image as RGB; the type Auto takes it from the file name's extension.
    // S_OK, E_INVALIDARG (null image, unknown type) or E_FAIL (the file could not be written: the
    // error went to ReportFileError and an earlier file of the name is as it was).
    HRESULT Save(const std::string& path, ImageFileType type = ImageFileType::Auto) const;

private:
    std::unique_ptr<CBitmap> m_pBitmap;
    std::unique_ptr<CDC> m_pDC;
    int m_nDCRefs = 0;
};
