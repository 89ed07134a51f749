// Text output of the device context: glyphs rasterised with coverage and blended over the destination.
#include "platform/gfx/DC.h"

#include "platform/gfx/FontFace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The font is built on the first call, by the initialiser of a static that exists just to run
// CreateFont once. A failed creation is not retried, so the caller has to test IsCreated on the
// result.
const CFont& DefaultFont()
{
    static CFont font;
    static const bool made = font.CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "");
    (void)made;
    return font;
}

// Mixes the three colour bytes by coverage out of 255 and keeps the top byte of dst. Adding 127
// before the division rounds to nearest: source 200 over 100 at coverage 128 gives (25600 + 12700
// + 127) / 255 = 150.
std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, int coverage)
{
    std::uint32_t out = dst & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((dst >> shift) & 0xFF), c = int((src >> shift) & 0xFF);
        out |= std::uint32_t((c * coverage + d * (255 - coverage) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

const CFont* CDC::TextFont() const
{
    if (m_pFont && m_pFont->IsCreated())
        return m_pFont;
    const CFont& f = DefaultFont();
    return f.IsCreated() ? &f : nullptr;
}

// The context keeps the bare pointer, so the font must outlive its selection. Selecting null makes
// TextFont fall back to the default font.
CFont* CDC::SelectObject(CFont* pFont)
{
    CFont* old = m_pFont;
    m_pFont = pFont;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF color)
{
    const COLORREF old = m_crText;
    m_crText = color & 0x00FFFFFFu;
    return old;
}

// Advances are summed as fractions and rounded once at the end, so the error does not grow with
// the length of the text. Empty text still has the cell's height.
CSize CDC::GetTextExtent(const std::string& text) const
{
    const CFont* font = TextFont();
    if (!font)
        return CSize(0, 0);
    const stbtt_fontinfo& info = font->Face()->info;
    float width = 0.0f;
    for (char32_t cp : DecodeUtf8(text)) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, int(cp), &advance, &bearing);
        width += float(advance) * font->Scale();
    }
    return CSize(int(std::lround(width)), font->CellHeight());
}

BOOL CDC::TextOut(int x, int y, const std::string& text)
{
    const CFont* font = TextFont();
    if (!Ready() || !font)
        return FALSE;
    const CRect clip = DrawableRect();
    // The background has to be filled before the glyphs, because their partly covered edge pixels
    // blend with whatever is already in the row.
    if (m_nBkMode == OPAQUE) {
        const CSize extent = GetTextExtent(text);
        CRect cell(x, y, x + extent.cx, y + extent.cy);
        cell.IntersectRect(cell, clip);
        const std::uint32_t bk = ColorRefToPixel(m_crBk);
        for (int row = cell.top; row < cell.bottom; ++row) {
            std::uint32_t* line = m_pBitmap->GetRow(row);
            for (int col = cell.left; col < cell.right; ++col)
                line[col] = (line[col] & 0xFF000000u) | bk;
        }
    }
    const stbtt_fontinfo& info = font->Face()->info;
    const float scale = font->Scale();
    const std::uint32_t ink = ColorRefToPixel(m_crText);
    const int baseline = y + font->Ascent();
    float pen = float(x);
    for (char32_t cp : DecodeUtf8(text)) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, int(cp), &advance, &bearing);
        // The fraction of the pen position is rasterised into the glyph and the whole part places
        // its bitmap: a pen at 10.6 gives shift 0.6 and column 10 + xoff.
        const float shift = pen - std::floor(pen);
        int w = 0, h = 0, xoff = 0, yoff = 0;
        unsigned char* glyph =
            stbtt_GetCodepointBitmapSubpixel(&info, scale, scale, shift, 0.0f, int(cp), &w, &h, &xoff, &yoff);
        // A blank glyph such as a space yields no bitmap, but the pen below still moves on by its
        // advance.
        if (glyph) {
            const int gx = int(std::floor(pen)) + xoff, gy = baseline + yoff;
            for (int j = 0; j < h; ++j) {
                const int py = gy + j;
                if (py < clip.top || py >= clip.bottom)
                    continue;
                std::uint32_t* line = m_pBitmap->GetRow(py);
                for (int i = 0; i < w; ++i) {
                    const int px = gx + i;
                    const int a = glyph[j * w + i];
                    if (a == 0 || px < clip.left || px >= clip.right)
                        continue;
                    line[px] = Blend(line[px], ink, a);
                }
            }
            stbtt_FreeBitmap(glyph, nullptr);
        }
        pen += float(advance) * scale;
    }
    return TRUE;
}
