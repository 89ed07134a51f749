// A software device context with GDI semantics over a 32-bit pixel buffer (CBitmap).
//
// - Coordinates are device pixels, (0, 0) at the top left of the selected bitmap. Everything is
//   clipped to the bitmap and to the clip rectangle.
// - Pens and brushes are copied when selected; SelectObject returns the previously selected object
//   (for a default object, one the context owns), so the usual save-select-restore pattern works.
// - Lines follow the GDI end-point rule: LineTo draws from the current position up to, but not
//   including, the end point. Styled pens (PS_DOT ...) continue their pattern across LineTo calls
//   and restart at MoveTo; in OPAQUE background mode (the default) the gaps take the background colour.
// - Pen and brush pixels are combined with the destination by the raster operation (SetROP2);
//   SetPixel and FillSolidRect always copy. All of these change the colour bytes only and keep the
//   top byte of the destination pixel; BitBlt copies whole pixels.
// - Pens wider than one pixel draw solid squares of that width along the figure.
#pragma once

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Brush.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GdiTypes.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Pen.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Raster operations of pens and brushes.
enum {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16,
};

// Ternary raster operations of BitBlt and PatBlt (bits 16..23 are the truth table over pattern,
// source and destination).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD SRCERASE = 0x00440328;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD NOTSRCERASE = 0x001100A6;
inline constexpr DWORD MERGEPAINT = 0x00BB0226;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

enum { ALTERNATE = 1, WINDING = 2 };               // polygon fill modes
enum { TRANSPARENT = 1, OPAQUE = 2 };              // background modes of styled lines
enum { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 }; // arc directions
enum { NULLREGION = 1, SIMPLEREGION = 2 };         // clip results; 0 is an error

// Stock objects.
enum {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    HOLLOW_BRUSH = NULL_BRUSH,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
};

// DrawFrameControl.
enum : UINT {
    DFC_BUTTON = 4,
    DFCS_BUTTONPUSH = 0x0010,
    DFCS_INACTIVE = 0x0100,
    DFCS_PUSHED = 0x0200,
    DFCS_CHECKED = 0x0400,
    DFCS_FLAT = 0x4000,
};

class CDC {
public:
    CDC();
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Makes this a memory device context (any context is compatible with any other here, and pDC
    // may be null for the screen). It starts with a 1 x 1 bitmap of its own, a black solid pen of
    // width 1, a white brush, R2_COPYPEN, ALTERNATE fill, OPAQUE white background, no clip.
    BOOL CreateCompatibleDC(CDC* pDC);
    // Deselects the bitmap and returns the context to its state before CreateCompatibleDC.
    BOOL DeleteDC();
    bool IsCreated() const { return m_bCreated; }
    // Window code receives contexts as handles (DRAWITEMSTRUCT::hDC); a handle is the object itself.
    static CDC* FromHandle(CDC* hDC) { return hDC; }
    CDC* GetSafeHdc() { return this; }

    // Selecting a bitmap that is selected into another context fails (null), as in GDI.
    // Selecting null restores the context's own 1 x 1 bitmap.
    CBitmap* SelectObject(CBitmap* pBitmap);
    CPen* SelectObject(CPen* pPen);
    CBrush* SelectObject(CBrush* pBrush);
    // Selects a stock pen or brush; returns FALSE for an unknown index.
    BOOL SelectStockObject(int index);
    CBitmap* GetCurrentBitmap() const { return m_pBitmap; }

    int SetROP2(int mode);
    int GetROP2() const { return m_nRop2; }
    int SetPolyFillMode(int mode);
    int GetPolyFillMode() const { return m_nFillMode; }
    int SetBkMode(int mode);
    int GetBkMode() const { return m_nBkMode; }
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const { return m_crBk; }
    int SetArcDirection(int direction);
    int GetArcDirection() const { return m_nArcDirection; }

    // Clip rectangle (always also clipped to the bitmap).
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(const CRect& r) { return IntersectClipRect(r.left, r.top, r.right, r.bottom); }
    // Only the null region is supported: it removes the clip rectangle.
    int SelectClipRgn(std::nullptr_t);
    // The area that can be drawn: the clip rectangle within the bitmap.
    int GetClipBox(CRect* pRect) const;

    CPoint MoveTo(int x, int y);
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y);
    BOOL LineTo(CPoint p) { return LineTo(p.x, p.y); }
    CPoint GetCurrentPosition() const { return m_ptCurrent; }
    // Connected lines through the points; the last point is not drawn. No change of the current position.
    BOOL Polyline(const CPoint* points, int count);
    // Fills with the brush by the fill mode (pixel centres inside, right and bottom edges
    // excluded), then draws the closed outline with the pen.
    BOOL Polygon(const CPoint* points, int count);
    // Outline with the pen inside (left, top)..(right-1, bottom-1), interior with the brush.
    BOOL Rectangle(int left, int top, int right, int bottom);
    BOOL Rectangle(const CRect& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    // The ellipse inscribed in the rectangle (right and bottom excluded), from the ray towards
    // (xStart, yStart) to the ray towards (xEnd, yEnd) in the arc direction (counterclockwise on
    // the screen by default); equal rays draw the whole ellipse. The current position is unchanged.
    BOOL Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
    BOOL Arc(const CRect& r, CPoint start, CPoint end)
    {
        return Arc(r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y);
    }

    // Fills with a colour regardless of the raster operation; like the framework's version it
    // leaves that colour as the background colour.
    void FillSolidRect(const CRect& r, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color) { FillSolidRect(CRect(x, y, x + cx, y + cy), color); }
    // Fills with a brush (copy, regardless of the raster operation).
    void FillRect(const CRect& r, CBrush* pBrush);

    // Combines the source rectangle at (xSrc, ySrc) with the destination rectangle at (x, y), one to
    // one. The destination is clipped to this context, the source to its bitmap (the source's clip
    // rectangle does not apply); pixels outside either stay untouched. Source and destination may
    // be the same context and overlap. Fails without a source for an operation that needs one.
    BOOL BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, DWORD rop);
    // BitBlt with the brush as pattern and no source.
    BOOL PatBlt(int x, int y, int width, int height, DWORD rop);

    // CLR_INVALID outside the bitmap or the clip rectangle.
    COLORREF GetPixel(int x, int y) const;
    COLORREF GetPixel(CPoint p) const { return GetPixel(p.x, p.y); }
    // Copies the colour (no raster operation); returns it, or CLR_INVALID when nothing was set.
    COLORREF SetPixel(int x, int y, COLORREF color);
    COLORREF SetPixel(CPoint p, COLORREF color) { return SetPixel(p.x, p.y, color); }
    BOOL SetPixelV(int x, int y, COLORREF color) { return SetPixel(x, y, color) != CLR_INVALID; }

    // Text. Without a selected font the context uses its own (a 16-pixel sans). SelectObject
    // returns the previous font, null when none was selected.
    CFont* SelectObject(CFont* pFont);
    CFont* GetCurrentFont() const { return m_pFont; }
    COLORREF SetTextColor(COLORREF color);
    COLORREF GetTextColor() const { return m_crText; }
    // UTF-8 text with the top-left corner of its cell at (x, y), left-aligned, no kerning; in OPAQUE
    // background mode the cell is filled with the background colour first. FALSE without a usable font.
    BOOL TextOut(int x, int y, const std::string& text);
    // Width (sum of the advances) and cell height of the text in the selected font; 0, 0 without one.
    CSize GetTextExtent(const std::string& text) const;

    // Inverts every other pixel of the rectangle's one-pixel border; drawing it twice removes it.
    void DrawFocusRect(const CRect& r);
    // Push-button frame (DFC_BUTTON with DFCS_BUTTONPUSH): raised, or sunken with DFCS_PUSHED,
    // two pixels wide, the inside filled with the button face colour.
    BOOL DrawFrameControl(CRect* pRect, UINT type, UINT state);
    // One-pixel frame: top and left in one colour, bottom and right in the other.
    void Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight);

private:
    struct PenState {
        int style = PS_SOLID;
        int width = 1;
        std::uint32_t pixel = 0; // colour as 0x00RRGGBB
    };
    struct BrushState {
        bool hollow = false;
        std::uint32_t pixel = 0xFFFFFF;
    };

    bool Ready() const { return m_pBitmap != nullptr && m_pBitmap->m_nWidth > 0 && m_pBitmap->m_nHeight > 0; }
    CRect DrawableRect() const;
    void ResetState();
    // Pixel writers: raster operation on the colour bytes, top byte kept.
    void Mix(int x, int y, std::uint32_t source, const CRect& clip);
    void PenPixel(int x, int y, const CRect& clip);
    void DashedPenPixel(int x, int y, const CRect& clip);
    void FillSpan(int y, int x0, int x1, std::uint32_t pixel, int rop2, const CRect& clip);
    void DrawLine(int x0, int y0, int x1, int y1, const CRect& clip);
    void FillPolygon(const CPoint* points, int count, const CRect& clip);
    void EllipsePixels(int left, int top, int right, int bottom, const CRect& clip, std::vector<CPoint>& out) const;
    BOOL Blit(int x, int y, int width, int height, const CBitmap* src, int xSrc, int ySrc, DWORD rop);

    friend class CImage;

    bool m_bCreated = false;
    CBitmap m_ownBitmap;           // the 1 x 1 bitmap of a new memory context
    CBitmap* m_pBitmap = nullptr;
    CPen m_defaultPen;             // black, solid, width 1
    CPen m_stockPens[3];           // WHITE_PEN, BLACK_PEN, NULL_PEN
    CBrush m_defaultBrush;         // white
    CBrush m_stockBrushes[6];      // WHITE_BRUSH .. NULL_BRUSH
    CPen* m_pPen = nullptr;
    CBrush* m_pBrush = nullptr;
    PenState m_pen;
    BrushState m_brush;
    int m_nRop2 = R2_COPYPEN;
    int m_nFillMode = ALTERNATE;
    int m_nBkMode = OPAQUE;
    COLORREF m_crBk = RGB(255, 255, 255);
    int m_nArcDirection = AD_COUNTERCLOCKWISE;
    bool m_bClip = false;
    CRect m_clip;
    CPoint m_ptCurrent;
    CFont* m_pFont = nullptr;
    COLORREF m_crText = RGB(0, 0, 0);
    const CFont* TextFont() const;
    int m_nDashPos = 0; // position inside the pen style's pattern
};
