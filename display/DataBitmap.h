// A float array as a colour-mapped picture: resampled to a zoomed display size, optionally wrapped
// modulo a range, mapped through range, contrast, gamma and brightness onto one of eight palettes.
// No window and no ui call: the save dialog renders on a worker thread. The source array may be
// written by another thread while SetData reads it; every value is read once, atomically.
#pragma once

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDataBitmap {
public:
    static constexpr int PaletteCount = 8;
    static constexpr int PaletteEntries = 7936;

    CDataBitmap();
    ~CDataBitmap();
    CDataBitmap(const CDataBitmap&) = delete;
    CDataBitmap& operator=(const CDataBitmap&) = delete;

    // Renders nx x ny values (x fastest, row 0 at the bottom of the picture) at the given zoom with the
    // current settings. 1 on success; 0 for a null array, an empty or unallocatable size, an inverted
    // range or values that are not numbers (the previous image stays, the display data go).
    int SetData(const float* data, unsigned nx, unsigned ny, float zoom);
    // The same picture, of which only `part` (pixels of the whole zoomed picture, top row first; cut to
    // the picture) is made: display size, statistics and range are the whole picture's, and each pixel
    // of the part is the one SetData gives. The display data are kept only where the zoom reduces.
    int SetDataPart(const float* data, unsigned nx, unsigned ny, float zoom, const CRect& part);
    // Another part of the last picture, with the range and settings it was made with, from the array
    // it was made from. 1, or 0 when there is no such picture or the size differs.
    int RenderPart(const float* data, unsigned nx, unsigned ny, const CRect& part);
    // Whether the image holds the whole of `part` (cut to the picture) of the current picture.
    bool HoldsPart(const CRect& part) const;
    // Copies the picture from (srcX, srcY) unscaled to (0, 0) of the context, at most width x height;
    // only what the image holds of it is drawn.
    BOOL Draw(CDC* pDC, int width, int height, int srcX, int srcY) const;

    // Pixel count of a display size when it can be allocated (1 .. the largest bitmap), else 0.
    static std::int64_t DisplayPixels(std::uint64_t nx, std::uint64_t ny);
    // A hash of count values, read as SetData reads them: it changes when any value does.
    static std::uint64_t Fingerprint(const float* data, std::size_t count);

    static const char* GetPaletteName(int palette);   // "" outside 0 .. 7
    static int GetPaletteSize(int palette);           // 0 outside 0 .. 7
    // Entry i of a palette as the pixel 0x00RRGGBB; 0 outside the palette.
    std::uint32_t GetPaletteColor(int palette, int i) const;

    float m_fMin = 0.0f, m_fMax = 0.0f;
    float m_fMean = 0.0f, m_fSDev = 0.0f;
    float m_fTotal = 0.0f;
    // Each palette's start inside m_pPaletteData; entries are red, green, blue, 0.
    std::uint8_t* m_ppPalettes[PaletteCount] = {};
    std::unique_ptr<std::uint8_t[]> m_pPaletteData;
    int m_nPalette = 0;
    int m_nRangeMode = 0;        // 0 manual, 1 minimum to maximum, 2 symmetric around zero
    float m_fRangeMin = 0.0f, m_fRangeMax = 0.0f;
    float m_fContrast = 1.0f;
    float m_fBrightness = 0.0f;
    float m_fGamma = 1.0f;
    int m_bWrap = 0;
    float m_fModulo = 3.14159274f;
    std::unique_ptr<float[]> m_pDisplayData;  // resampled (and wrapped) values, row 0 = first data row
    unsigned m_nDisplayNX = 0, m_nDisplayNY = 0;
    int m_bImage = 0;
    CImage m_Image;
    CRect m_rcImage;  // the part of the picture that m_Image holds

private:
    // How the last picture was made: which source pixel each display column and row shows where the
    // zoom repeats pixels, and the range and settings of its colours.
    struct Layout {
        unsigned nx = 0, ny = 0;
        bool repeat = false;  // every display pixel shows one source pixel
        bool copy = false;    // the display has the data's size
        std::vector<unsigned> column, row;
        float lo = 0.0f, inv = 0.0f;
        bool flat = false;
        double exponent = 1.0;
        float contrast = 1.0f, brightness = 0.0f;
        bool wrap = false;
        float modulo = 1.0f;
        std::vector<std::uint32_t> colors;
    };

    void BuildPalettes();
    void DropDisplayData();
    int Render(const float* data, unsigned nx, unsigned ny, float zoom, const CRect* part);
    int MakeImage(const float* data, const CRect& part);
    float SourceValue(const float* data, unsigned c, unsigned r) const;
    std::uint32_t Color(float v) const;

    Layout m_layout;
    bool m_bLayout = false;
};
