/*
 * Draws lines, shapes, fills and block copies into the selected 32-bit bitmap by plain pixel
 * writes. A public drawing call checks that the context is created, takes the drawable area from
 * DrawableRect, works out which pixels the figure covers and hands them to Mix or FillSpan, which
 * apply the raster operation and keep the top byte. Blit, SetPixel and DrawFocusRect write to the
 * rows themselves. Pen and brush are read from the copies in m_pen and m_brush, and styled lines
 * share the counter m_nDashPos, so the order of drawing calls affects the dash pattern. A context
 * needs CreateCompatibleDC before it can draw, and a selected bitmap records its context in
 * m_pSelectedIn.
 */
#include "platform/gfx/DC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace {

constexpr std::uint32_t kColourMask = 0x00FFFFFFu;
constexpr std::uint32_t kTopMask = 0xFF000000u;

// R2_ codes minus one are truth tables over (pen, destination): bit 0 for (0, 0), 1 for (0, 1),
// 2 for (1, 0), 3 for (1, 1).
std::uint32_t Rop2(int rop, std::uint32_t p, std::uint32_t d)
{
    // The code minus one holds one result bit for each pen and destination pair, and each set bit
    // adds its case below. R2_COPYPEN is 13, so t is 12 (bits 2 and 3), which gives (p & ~d) | (p
    // & d) = p. The result covers all 32 bits, so callers mask off the top byte.
    const unsigned t = unsigned(rop - 1) & 15u;
    std::uint32_t r = 0;
    if (t & 1u)
        r |= ~p & ~d;
    if (t & 2u)
        r |= ~p & d;
    if (t & 4u)
        r |= p & ~d;
    if (t & 8u)
        r |= p & d;
    return r;
}

// Ternary operations: bit k of the table is the result for pattern (k & 4), source (k & 2), destination (k & 1).
std::uint32_t Rop3(unsigned t, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t r = 0;
    // Each set table bit adds one minterm. For 0x66 (SRCINVERT) bits 1, 2, 5 and 6 are set: the
    // result is 1 where source and destination differ, whatever the pattern holds.
    for (unsigned k = 0; k < 8; ++k)
        if ((t >> k) & 1u)
            r |= ((k & 4u) ? p : ~p) & ((k & 2u) ? s : ~s) & ((k & 1u) ? d : ~d);
    return r;
}

// Compares the table entries with source 1 against those with source 0; if they match, the source
// cannot change the result. For 0xF0 (PATCOPY) both sides are 0x30, so no source is needed; for
// 0xCC they are 0x33 and 0.
bool UsesSource(unsigned t) { return ((t >> 2) & 0x33u) != (t & 0x33u); }
// The same test for the pattern: the upper four entries have pattern 1, the lower four pattern 0.
bool UsesPattern(unsigned t) { return ((t >> 4) & 0x0Fu) != (t & 0x0Fu); }

// Dash patterns of cosmetic pens, alternating on and off; every period divides 24.
constexpr int kDashPeriod = 24;
// Tells whether the pen draws at this position of its pattern. The position must not be negative.
// PS_DASH at 20: 20 is past the first 18, the remaining 2 falls in segment 1, and odd segments are
// gaps, so the result is false. Styles without a pattern are on everywhere.
bool DashOn(int style, int pos)
{
    static constexpr int dash[] = {18, 6};
    static constexpr int dot[] = {3, 3};
    static constexpr int dashDot[] = {9, 6, 3, 6};
    static constexpr int dashDotDot[] = {9, 3, 3, 3, 3, 3};
    static constexpr int alternate[] = {1, 1};
    const int* seg = nullptr;
    int n = 0;
    switch (style) {
    case PS_DASH: seg = dash, n = 2; break;
    case PS_DOT: seg = dot, n = 2; break;
    case PS_DASHDOT: seg = dashDot, n = 4; break;
    case PS_DASHDOTDOT: seg = dashDotDot, n = 6; break;
    case PS_ALTERNATE: seg = alternate, n = 2; break;
    default: return true;
    }
    int period = 0;
    for (int i = 0; i < n; ++i)
        period += seg[i];
    pos %= period;
    for (int i = 0; i < n; ++i) {
        if (pos < seg[i])
            return (i & 1) == 0;
        pos -= seg[i];
    }
    return true;
}

// Saturates instead of wrapping, so a coordinate far outside the int range stays on its own side
// of the clip rectangle.
int Clamp64(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Brings an angle into one positive turn. std::fmod keeps the sign of its argument, hence the
// correction: -pi/2 becomes 3*pi/2.
double WrapAngle(double a)
{
    constexpr double twoPi = 2.0 * std::numbers::pi;
    a = std::fmod(a, twoPi);
    return a < 0.0 ? a + twoPi : a;
}

} // namespace

CDC::CDC()
{
    // The default and stock objects are made once here. ResetState only points back at the
    // defaults, so the context can be deleted and created again without rebuilding them.
    m_defaultPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    m_defaultBrush.CreateSolidBrush(RGB(255, 255, 255));
    m_stockPens[0].CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    m_stockPens[1].CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    m_stockPens[2].CreatePen(PS_NULL, 1, RGB(0, 0, 0));
    // The order must follow the stock indices WHITE_BRUSH to BLACK_BRUSH, because
    // SelectStockObject uses the index directly.
    const int greys[] = {255, 192, 128, 64, 0};
    for (int i = 0; i < 5; ++i)
        m_stockBrushes[i].CreateSolidBrush(RGB(greys[i], greys[i], greys[i]));
    m_stockBrushes[5].CreateHollowBrush();
    m_ownBitmap.CreateBitmap(1, 1);
    ResetState();
}

CDC::~CDC()
{
    DeleteDC();
}

// Restores all drawing attributes but leaves m_pBitmap and m_bCreated to the callers. The literal
// pen and brush states must match m_defaultPen and m_defaultBrush, since they are not read from
// those objects.
void CDC::ResetState()
{
    m_pPen = &m_defaultPen;
    m_pBrush = &m_defaultBrush;
    m_pen = PenState{PS_SOLID, 1, 0};
    m_brush = BrushState{false, 0xFFFFFFu};
    m_nRop2 = R2_COPYPEN;
    m_nFillMode = ALTERNATE;
    m_nBkMode = OPAQUE;
    m_crBk = RGB(255, 255, 255);
    m_nArcDirection = AD_COUNTERCLOCKWISE;
    m_bClip = false;
    m_clip = CRect();
    m_ptCurrent = CPoint();
    m_nDashPos = 0;
    m_pFont = nullptr;
    m_crText = RGB(0, 0, 0);
}

// The argument is ignored. A second call without DeleteDC in between fails and leaves the current
// state alone.
BOOL CDC::CreateCompatibleDC(CDC* /*pDC*/)
{
    if (m_bCreated)
        return FALSE;
    ResetState();
    m_bCreated = true;
    m_pBitmap = &m_ownBitmap;
    m_ownBitmap.m_pSelectedIn = this;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_bCreated)
        return FALSE;
    // Releases the bitmap's mark so that another context can select it.
    if (m_pBitmap != nullptr)
        m_pBitmap->m_pSelectedIn = nullptr;
    m_pBitmap = nullptr;
    m_bCreated = false;
    ResetState();
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    if (!m_bCreated)
        return nullptr;
    if (pBitmap == nullptr)
        pBitmap = &m_ownBitmap;
    // The own bitmap passes this test too, as it is marked with this context or with none. On
    // failure the previous selection stays in force.
    if (!pBitmap->m_bCreated || (pBitmap->m_pSelectedIn != nullptr && pBitmap->m_pSelectedIn != this))
        return nullptr;
    CBitmap* old = m_pBitmap;
    // The old mark is cleared before the new one is set. In the opposite order, selecting the
    // bitmap that is already selected would leave it unmarked. The clip rectangle is kept across
    // the change; DrawableRect cuts it to the new bitmap.
    if (old != nullptr)
        old->m_pSelectedIn = nullptr;
    pBitmap->m_pSelectedIn = this;
    m_pBitmap = pBitmap;
    return old;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    if (pPen == nullptr || !pPen->IsCreated())
        return nullptr;
    CPen* old = m_pPen;
    m_pPen = pPen;
    // Takes a snapshot, so later changes to the pen object do not show until it is selected again.
    // Widths below 1 become 1.
    m_pen = PenState{pPen->GetStyle(), std::max(1, pPen->GetWidth()), ColorRefToPixel(pPen->GetColor())};
    return old;
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    if (pBrush == nullptr || !pBrush->IsCreated())
        return nullptr;
    CBrush* old = m_pBrush;
    m_pBrush = pBrush;
    // Also a snapshot; the pointer in m_pBrush serves only as the return value of the next
    // selection.
    m_brush = BrushState{pBrush->GetStyle() == BS_NULL, ColorRefToPixel(pBrush->GetColor())};
    return old;
}

BOOL CDC::SelectStockObject(int index)
{
    // The constructor has already set a current pen and brush, so a null result here means failure
    // and not "nothing was selected before".
    if (index >= WHITE_BRUSH && index <= NULL_BRUSH)
        return SelectObject(&m_stockBrushes[index]) != nullptr;
    if (index >= WHITE_PEN && index <= NULL_PEN)
        return SelectObject(&m_stockPens[index - WHITE_PEN]) != nullptr;
    return FALSE;
}

int CDC::SetROP2(int mode)
{
    // 0 reports an error because the valid modes start at 1. The check also keeps the code within
    // the 16 tables of Rop2.
    if (mode < R2_BLACK || mode > R2_WHITE)
        return 0;
    return std::exchange(m_nRop2, mode);
}

int CDC::SetPolyFillMode(int mode)
{
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return std::exchange(m_nFillMode, mode);
}

int CDC::SetBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return std::exchange(m_nBkMode, mode);
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    return std::exchange(m_crBk, color & kColourMask);
}

int CDC::SetArcDirection(int direction)
{
    if (direction != AD_COUNTERCLOCKWISE && direction != AD_CLOCKWISE)
        return 0;
    return std::exchange(m_nArcDirection, direction);
}

// Empty when there is no usable bitmap. Point tests against the result then fail, which lets
// GetPixel and SetPixel do without a check of their own.
CRect CDC::DrawableRect() const
{
    if (!Ready())
        return CRect();
    CRect r(0, 0, m_pBitmap->m_nWidth, m_pBitmap->m_nHeight);
    if (m_bClip)
        r.IntersectRect(r, m_clip);
    return r;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    if (!m_bCreated)
        return 0;
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    // The first call starts from the whole bitmap as selected now; later calls only shrink the
    // area. On a 100 x 100 bitmap, (10, 10, 50, 50) followed by (40, 40, 80, 80) leaves (40, 40,
    // 50, 50). Selecting a larger bitmap afterwards does not widen it; SelectClipRgn does.
    if (!m_bClip) {
        m_clip = Ready() ? CRect(0, 0, m_pBitmap->m_nWidth, m_pBitmap->m_nHeight) : CRect();
        m_bClip = true;
    }
    return m_clip.IntersectRect(m_clip, r) ? SIMPLEREGION : NULLREGION;
}

int CDC::SelectClipRgn(std::nullptr_t)
{
    if (!m_bCreated)
        return 0;
    m_bClip = false;
    m_clip = CRect();
    return SIMPLEREGION;
}

int CDC::GetClipBox(CRect* pRect) const
{
    if (pRect == nullptr || !m_bCreated)
        return 0;
    *pRect = DrawableRect();
    return pRect->IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

// The clip must come from DrawableRect: it is the only bounds check before the row is accessed.
void CDC::Mix(int x, int y, std::uint32_t source, const CRect& clip)
{
    if (!clip.PtInRect(CPoint(x, y)))
        return;
    std::uint32_t& d = m_pBitmap->GetRow(y)[x];
    // Operations such as R2_NOT would flip the top byte as well, so only the colour bytes of the
    // result are taken.
    d = (d & kTopMask) | (Rop2(m_nRop2, source, d) & kColourMask);
}

void CDC::PenPixel(int x, int y, const CRect& clip)
{
    if (m_pen.style == PS_NULL)
        return;
    if (m_pen.width <= 1) {
        Mix(x, y, m_pen.pixel, clip);
        return;
    }
    // The square is centred for odd widths and leans left and up for even ones: at x = 10, width 3
    // covers 9 to 11 and width 4 covers 8 to 11.
    const int x0 = x - m_pen.width / 2;
    const int y0 = y - m_pen.width / 2;
    for (int j = 0; j < m_pen.width; ++j)
        for (int i = 0; i < m_pen.width; ++i)
            Mix(x0 + i, y0 + j, m_pen.pixel, clip);
}

void CDC::DashedPenPixel(int x, int y, const CRect& clip)
{
    // Only pens of width 1 have gaps. A gap in OPAQUE mode goes through Mix, so it is subject to
    // the raster operation too.
    const bool styled = m_pen.width <= 1 && m_pen.style != PS_SOLID && m_pen.style != PS_NULL;
    if (!styled || DashOn(m_pen.style, m_nDashPos))
        PenPixel(x, y, clip);
    else if (m_nBkMode == OPAQUE)
        Mix(x, y, ColorRefToPixel(m_crBk), clip);
    // The counter advances for each pixel, drawn or not. Wrapping at 24 loses nothing, as every
    // pattern repeats a whole number of times in it.
    m_nDashPos = (m_nDashPos + 1) % kDashPeriod;
}

// Fills [x0, x1) of one row, and does nothing if the range is empty after clipping. The operation
// is a parameter so that FillSolidRect and FillRect can force a plain copy while shapes pass
// m_nRop2.
void CDC::FillSpan(int y, int x0, int x1, std::uint32_t pixel, int rop2, const CRect& clip)
{
    if (y < clip.top || y >= clip.bottom)
        return;
    x0 = std::max(x0, clip.left);
    x1 = std::min(x1, clip.right);
    std::uint32_t* row = m_pBitmap->GetRow(y);
    for (int x = x0; x < x1; ++x)
        row[x] = (row[x] & kTopMask) | (Rop2(rop2, pixel, row[x]) & kColourMask);
}

// Pixel i of n (the end point, i = n, is not drawn) lies at major offset i and minor offset
// round(i * minor / n), ties away from the start. Only the steps that can reach the clip
// rectangle are visited; the dash pattern still advances over the others.
void CDC::DrawLine(int x0, int y0, int x1, int y1, const CRect& clip)
{
    // The difference of two ints may not fit in an int, so the geometry is done in 64 bits.
    const std::int64_t dx = std::int64_t(x1) - x0;
    const std::int64_t dy = std::int64_t(y1) - y0;
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    const std::int64_t n = std::max(adx, ady);
    if (n == 0)
        return;
    const int sx = dx < 0 ? -1 : 1;
    const int sy = dy < 0 ? -1 : 1;
    const bool xMajor = adx >= ady;
    const std::int64_t minor = xMajor ? ady : adx;
    const std::int64_t start = xMajor ? x0 : y0;
    const int step = xMajor ? sx : sy;
    // Widens the visited range so that a wide pen whose centre lies just outside the clip still
    // paints the part that reaches in.
    const std::int64_t margin = m_pen.width / 2 + 1;
    const std::int64_t lowEdge = (xMajor ? clip.left : clip.top) - margin;
    const std::int64_t highEdge = (xMajor ? clip.right : clip.bottom) + margin;

    std::int64_t lo = 0, hi = n;
    // Solves for the steps whose major coordinate lies in [lowEdge, highEdge). Going left from x =
    // 1000 to 0 with a clip of 0 to 100 and width 1, the edges are -1 and 101, so lo = 1000 - 101
    // + 1 = 900 and the loop starts at x = 100.
    if (step > 0) {
        lo = std::max(lo, lowEdge - start);
        hi = std::min(hi, highEdge - start);
    } else {
        lo = std::max(lo, start - highEdge + 1);
        hi = std::min(hi, start - lowEdge + 1);
    }
    // Nothing is visible, but the pattern moves on by the full length, so the next connected line
    // starts in the right phase.
    if (hi <= lo) {
        m_nDashPos = int((m_nDashPos + n % kDashPeriod) % kDashPeriod);
        return;
    }
    m_nDashPos = int((m_nDashPos + lo % kDashPeriod) % kDashPeriod);
    for (std::int64_t i = lo; i < hi; ++i) {
        // Integer form of floor(i * minor / n + 1/2). From (0, 0) to (4, 2), the minor offsets for
        // i = 0 to 3 are 0, 1, 1, 2. The product can exceed 64 bits for extreme coordinates, hence
        // the 128-bit type.
        const auto m = static_cast<std::int64_t>((__int128(2) * i * minor + n) / (__int128(2) * n));
        const std::int64_t x = xMajor ? x0 + sx * i : x0 + sx * m;
        const std::int64_t y = xMajor ? y0 + sy * m : y0 + sy * i;
        DashedPenPixel(Clamp64(x), Clamp64(y), clip);
    }
    // Accounts for the steps behind the clip; together with lo and the loop, the counter has moved
    // by exactly n.
    m_nDashPos = int((m_nDashPos + (n - hi) % kDashPeriod) % kDashPeriod);
}

// Works without a created context and returns the previous position.
CPoint CDC::MoveTo(int x, int y)
{
    m_nDashPos = 0;
    return std::exchange(m_ptCurrent, CPoint(x, y));
}

BOOL CDC::LineTo(int x, int y)
{
    if (!m_bCreated)
        return FALSE;
    if (Ready())
        DrawLine(m_ptCurrent.x, m_ptCurrent.y, x, y, DrawableRect());
    // The position moves even when nothing could be drawn. The dash counter is left as DrawLine
    // set it, so the next LineTo continues the pattern.
    m_ptCurrent = CPoint(x, y);
    return TRUE;
}

BOOL CDC::Polyline(const CPoint* points, int count)
{
    if (!m_bCreated || points == nullptr || count < 2)
        return FALSE;
    if (!Ready())
        return TRUE;
    const CRect clip = DrawableRect();
    m_nDashPos = 0;
    // Each segment omits its end point and the next one draws it as its start, so an inner joint
    // is not drawn by both.
    for (int i = 1; i < count; ++i)
        DrawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, clip);
    return TRUE;
}

// Scanline fill: for each row, collects where the edges cross the line through the pixel centres,
// sorts the crossings by x and fills between them. It needs at least one point and a usable
// bitmap, which Polygon ensures.
void CDC::FillPolygon(const CPoint* points, int count, const CRect& clip)
{
    int ymin = points[0].y, ymax = points[0].y;
    for (int i = 1; i < count; ++i) {
        ymin = std::min(ymin, points[i].y);
        ymax = std::max(ymax, points[i].y);
    }
    ymin = std::max(ymin, clip.top);
    ymax = std::min(ymax, clip.bottom);
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (int y = ymin; y < ymax; ++y) {
        const double yc = y + 0.5; // pixel centres decide
        xs.clear();
        for (int i = 0; i < count; ++i) {
            const CPoint& a = points[i];
            const CPoint& b = points[(i + 1) % count];
            // A horizontal edge cannot cross a centre line, and it would divide by zero below.
            if (a.y == b.y)
                continue;
            const bool down = a.y < b.y;
            const double ylo = down ? a.y : b.y;
            const double yhi = down ? b.y : a.y;
            // Vertices have integer y and centres lie at .5, so a centre line does not pass
            // through a vertex and a shared corner is not counted twice.
            if (yc < ylo || yc >= yhi)
                continue;
            const double x = a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y);
            xs.push_back({x, down ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        // A pixel is inside when its centre lies in [left, right): left edges in, right edges out.
        auto span = [&](double l, double r) {
            // Turns the edges into whole pixels by their centres: a span from 2.0 to 5.0 gives
            // first = ceil(1.5) = 2 and end = ceil(4.5) = 5, so pixels 2, 3 and 4 are filled.
            // Neighbouring polygons with a common edge neither overlap nor leave a gap there.
            const double first = std::ceil(l - 0.5);
            const double end = std::ceil(r - 0.5);
            if (end > first)
                FillSpan(y, Clamp64(std::int64_t(std::max(first, double(INT32_MIN)))),
                         Clamp64(std::int64_t(std::min(end, double(INT32_MAX)))), m_brush.pixel, m_nRop2, clip);
        };
        // Crossings pair up because the outline is closed.
        if (m_nFillMode == ALTERNATE) {
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
                span(xs[i].x, xs[i + 1].x);
        } else {
            // Counts the edge directions and fills while the sum is not zero. For two nested loops
            // in the same direction the sum runs 1, 2, 1, 0 and gives one span, where ALTERNATE
            // would leave a hole.
            int wind = 0;
            double start = 0.0;
            for (const Crossing& c : xs) {
                const int before = wind;
                wind += c.dir;
                if (before == 0 && wind != 0)
                    start = c.x;
                else if (before != 0 && wind == 0)
                    span(start, c.x);
            }
        }
    }
}

BOOL CDC::Polygon(const CPoint* points, int count)
{
    if (!m_bCreated || points == nullptr || count < 2)
        return FALSE;
    if (!Ready())
        return TRUE;
    const CRect clip = DrawableRect();
    if (!m_brush.hollow)
        FillPolygon(points, count, clip);
    m_nDashPos = 0;
    for (int i = 0; i < count; ++i) {
        const CPoint& a = points[i];
        // The modulo joins the last point to the first, so callers need not repeat it.
        const CPoint& b = points[(i + 1) % count];
        DrawLine(a.x, a.y, b.x, b.y, clip);
    }
    return TRUE;
}

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    if (!m_bCreated)
        return FALSE;
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    if (!Ready() || r.IsRectEmpty())
        return TRUE;
    const CRect clip = DrawableRect();
    const bool pen = m_pen.style != PS_NULL;
    // Without a pen GDI fills one pixel less to the right and bottom.
    const CRect inner = pen ? CRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1)
                            : CRect(r.left, r.top, r.right - 1, r.bottom - 1);
    // The interior leaves out the outline, so with a one-pixel pen no pixel gets the raster
    // operation twice. For (0, 0, 10, 10) the brush fills 1 to 8 and the pen draws 0 and 9;
    // without a pen the brush fills 0 to 8.
    if (!m_brush.hollow && !inner.IsRectEmpty())
        for (int y = std::max(inner.top, clip.top); y < std::min(inner.bottom, clip.bottom); ++y)
            FillSpan(y, inner.left, inner.right, m_brush.pixel, m_nRop2, clip);
    if (!pen)
        return TRUE;
    if (r.Width() <= 2 || r.Height() <= 2) {
        // Too thin for a ring: the outline covers every pixel once.
        m_nDashPos = 0;
        for (int y = std::max(r.top, clip.top); y < std::min(r.bottom, clip.bottom); ++y)
            for (int x = std::max(r.left, clip.left); x < std::min(r.right, clip.right); ++x)
                DashedPenPixel(x, y, clip);
        return TRUE;
    }
    const CPoint corners[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    m_nDashPos = 0;
    // Four lines in a ring, each leaving its last corner to the next, so the corners are drawn
    // once and the dash pattern runs round without a break.
    for (int i = 0; i < 4; ++i)
        DrawLine(corners[i].x, corners[i].y, corners[(i + 1) % 4].x, corners[(i + 1) % 4].y, clip);
    return TRUE;
}

// Outline pixels of the ellipse inscribed in [left, right) x [top, bottom), within the clip.
// Pixel centres are integer points; the centre is ((left + right - 1) / 2, (top + bottom - 1) / 2).
// Where the curve is flatter than 45 degrees each column gets one pixel, elsewhere each row;
// the far side is the mirror image, so the outline is symmetric.
void CDC::EllipsePixels(int left, int top, int right, int bottom, const CRect& clip, std::vector<CPoint>& out) const
{
    out.clear();
    const std::int64_t w = std::int64_t(right) - left;
    const std::int64_t h = std::int64_t(bottom) - top;
    if (w < 1 || h < 1)
        return;
    const int x0 = std::max(left, clip.left), x1 = int(std::min<std::int64_t>(right, clip.right));
    const int y0 = std::max(top, clip.top), y1 = int(std::min<std::int64_t>(bottom, clip.bottom));
    // With one row or column a half-axis would be 0 and the divisions below would fail, so the
    // whole strip is the outline.
    if (w == 1 || h == 1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                out.emplace_back(x, y);
        return;
    }
    // Half-axes between the centres of the outermost pixels: a width of 10 gives a = 4.5, with the
    // centre at left + 4.5.
    const double a = (double(w) - 1.0) / 2.0;
    const double b = (double(h) - 1.0) / 2.0;
    const double cx = left + a;
    const double cy = top + b;
    // Sum of a coordinate and its mirror image: with left = 0 and right = 10 it is 9, so 2 pairs
    // with 7.
    const std::int64_t mirrorX = std::int64_t(left) + right - 1;
    const std::int64_t mirrorY = std::int64_t(top) + bottom - 1;
    constexpr double eps = 1e-9; // halves round towards the centre
    auto keep = [&](std::int64_t x, std::int64_t y) {
        if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom)
            out.emplace_back(int(x), int(y));
    };
    for (int x = x0; x < x1; ++x) {
        const double dx = x - cx;
        const double u = dx / a;
        if (std::fabs(u) > 1.0)
            continue;
        const double yd = b * std::sqrt(std::max(0.0, 1.0 - u * u));
        // Slope test without a division: where the curve is steeper than 45 degrees, a column
        // could need several pixels, so the row loop below takes over.
        if (b * b * std::fabs(dx) > a * a * yd)
            continue;
        // Rounds to the nearest row, with halves going up the screen: 7.5 gives 7 and 7.6 gives 8.
        // The small eps keeps a rounding error just above a half from moving the pixel outwards.
        const auto py = static_cast<std::int64_t>(std::ceil(cy + yd - 0.5 - eps));
        keep(x, py);
        keep(x, mirrorY - py);
    }
    for (int y = y0; y < y1; ++y) {
        const double dy = y - cy;
        const double v = dy / b;
        if (std::fabs(v) > 1.0)
            continue;
        const double xd = a * std::sqrt(std::max(0.0, 1.0 - v * v));
        if (a * a * std::fabs(dy) > b * b * xd)
            continue;
        const auto px = static_cast<std::int64_t>(std::ceil(cx + xd - 0.5 - eps));
        keep(px, y);
        keep(mirrorX - px, y);
    }
    // Both loops can yield the same pixel where they meet at 45 degrees. std::unique removes only
    // adjacent duplicates, so the sort must come first; a duplicate would be combined twice and
    // take an extra dash step.
    std::sort(out.begin(), out.end(), [](const CPoint& l, const CPoint& r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

BOOL CDC::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd)
{
    if (!m_bCreated)
        return FALSE;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (!Ready())
        return TRUE;
    const CRect clip = DrawableRect();
    std::vector<CPoint> pixels;
    EllipsePixels(left, top, right, bottom, clip, pixels);

    // Angles as seen on the screen (y up), measured in the arc direction from the start ray.
    const double cx = (double(left) + right - 1) / 2.0;
    const double cy = (double(top) + bottom - 1) / 2.0;
    const double sign = m_nArcDirection == AD_CLOCKWISE ? -1.0 : 1.0;
    // Screen y grows downwards, so it is subtracted from the centre to make angles grow
    // counterclockwise.
    const double aStart = std::atan2(cy - yStart, xStart - cx);
    const double aEnd = std::atan2(cy - yEnd, xEnd - cx);
    // With the start ray to the right and the end ray straight up, the span is pi/2
    // counterclockwise and 3*pi/2 clockwise. Equal rays give 0, which is taken as the whole
    // ellipse.
    const double span = WrapAngle(sign * (aEnd - aStart));
    const bool whole = span == 0.0;
    struct Ordered {
        double offset;
        CPoint p;
    };
    std::vector<Ordered> arc;
    arc.reserve(pixels.size());
    for (const CPoint& p : pixels) {
        const double offset = WrapAngle(sign * (std::atan2(cy - p.y, p.x - cx) - aStart));
        // The tolerance keeps a pixel that lies exactly on the end ray despite rounding.
        if (whole || offset <= span + 1e-9)
            arc.push_back({offset, p});
    }
    // EllipsePixels delivers the pixels row by row; the dash pattern needs them in order along the
    // curve.
    std::sort(arc.begin(), arc.end(), [](const Ordered& l, const Ordered& r) { return l.offset < r.offset; });
    // The arc runs its own pattern from 0 and puts the counter back, so a chain of LineTo calls
    // continues as if it had not been drawn.
    const int dashPos = m_nDashPos;
    m_nDashPos = 0;
    for (const Ordered& o : arc)
        DashedPenPixel(o.p.x, o.p.y, clip);
    m_nDashPos = dashPos;
    return TRUE;
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color)
{
    // Set before the checks, so the background colour changes even if nothing is filled.
    m_crBk = color & kColourMask;
    if (!Ready())
        return;
    CRect r = rect;
    r.NormalizeRect();
    const CRect clip = DrawableRect();
    if (!r.IntersectRect(r, clip))
        return;
    const std::uint32_t pixel = ColorRefToPixel(color);
    for (int y = r.top; y < r.bottom; ++y)
        FillSpan(y, r.left, r.right, pixel, R2_COPYPEN, clip);
}

// Uses the brush passed in, not the selected one, and leaves the background colour alone. A null,
// uncreated or hollow brush draws nothing.
void CDC::FillRect(const CRect& rect, CBrush* pBrush)
{
    if (!Ready() || pBrush == nullptr || !pBrush->IsCreated() || pBrush->GetStyle() == BS_NULL)
        return;
    CRect r = rect;
    r.NormalizeRect();
    const CRect clip = DrawableRect();
    if (!r.IntersectRect(r, clip))
        return;
    const std::uint32_t pixel = ColorRefToPixel(pBrush->GetColor());
    for (int y = r.top; y < r.bottom; ++y)
        FillSpan(y, r.left, r.right, pixel, R2_COPYPEN, clip);
}

BOOL CDC::Blit(int x, int y, int width, int height, const CBitmap* src, int xSrc, int ySrc, DWORD rop)
{
    if (!m_bCreated)
        return FALSE;
    const unsigned t = (rop >> 16) & 0xFFu;
    const bool needSource = UsesSource(t);
    // Fails only if the operation depends on the source; DSTINVERT, for example, runs without one.
    if (needSource && (src == nullptr || !src->m_bCreated))
        return FALSE;
    if (width <= 0 || height <= 0 || !Ready())
        return TRUE;
    // A hollow brush has no pattern to combine, so the call succeeds without drawing.
    if (UsesPattern(t) && m_brush.hollow)
        return TRUE;

    // Destination area in 64 bits, clipped to this context and, through the offset, to the source.
    const CRect clip = DrawableRect();
    std::int64_t l = std::max<std::int64_t>(x, clip.left);
    std::int64_t tp = std::max<std::int64_t>(y, clip.top);
    std::int64_t r = std::min<std::int64_t>(std::int64_t(x) + width, clip.right);
    std::int64_t b = std::min<std::int64_t>(std::int64_t(y) + height, clip.bottom);
    const std::int64_t ox = std::int64_t(xSrc) - x; // source = destination + offset
    const std::int64_t oy = std::int64_t(ySrc) - y;
    if (needSource) {
        // Limits the destination to pixels that have a source pixel. With x = 10, xSrc = -5 and a
        // source 20 wide, ox is -15, so columns 15 to 34 are written and 10 to 14 stay untouched.
        l = std::max<std::int64_t>(l, -ox);
        tp = std::max<std::int64_t>(tp, -oy);
        r = std::min<std::int64_t>(r, src->m_nWidth - ox);
        b = std::min<std::int64_t>(b, src->m_nHeight - oy);
    }
    if (r <= l || b <= tp)
        return TRUE;
    const std::size_t w = static_cast<std::size_t>(r - l);

    // The source may be this very bitmap: read it before writing.
    std::vector<std::uint32_t> copy;
    const std::uint32_t* srcRows = nullptr;
    std::size_t srcStride = 0;
    if (needSource) {
        // Only the clipped area is copied, so the stride becomes w. Another bitmap is read in
        // place, with its rows m_nWidth pixels apart.
        if (src == m_pBitmap) {
            copy.resize(w * std::size_t(b - tp));
            for (std::int64_t row = tp; row < b; ++row)
                std::memcpy(&copy[std::size_t(row - tp) * w], src->GetRow(int(row + oy)) + (l + ox),
                            w * sizeof(std::uint32_t));
            srcRows = copy.data();
            srcStride = w;
        } else {
            srcRows = src->GetRow(int(tp + oy)) + (l + ox);
            srcStride = std::size_t(src->m_nWidth);
        }
    }
    const std::uint32_t pattern = m_brush.pixel;
    for (std::int64_t row = tp; row < b; ++row) {
        std::uint32_t* d = m_pBitmap->GetRow(int(row)) + l;
        const std::uint32_t* s = needSource ? srcRows + std::size_t(row - tp) * srcStride : nullptr;
        // This operation uses the source, so s is not null here. The top byte is copied as well,
        // unlike in the loop below. The ranges cannot overlap, since a blit within one bitmap
        // reads from the copy.
        if (t == 0xCC) { // SRCCOPY moves whole pixels
            std::memcpy(d, s, w * sizeof(std::uint32_t));
            continue;
        }
        for (std::size_t i = 0; i < w; ++i) {
            // The 0 for a missing source has no effect: without needSource the table gives the
            // same result for either source bit.
            const std::uint32_t value = Rop3(t, pattern, s != nullptr ? s[i] : 0u, d[i]);
            d[i] = (d[i] & kTopMask) | (value & kColourMask);
        }
    }
    return TRUE;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, DWORD rop)
{
    // A source context without a bitmap also passes null, and Blit decides whether that matters
    // for the operation.
    return Blit(x, y, width, height, pSrcDC != nullptr ? pSrcDC->m_pBitmap : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop)
{
    if (UsesSource((rop >> 16) & 0xFFu))
        return FALSE;
    return Blit(x, y, width, height, nullptr, 0, 0, rop);
}

COLORREF CDC::GetPixel(int x, int y) const
{
    // CLR_INVALID cannot be mistaken for a pixel, because PixelToColorRef clears the top byte.
    if (!DrawableRect().PtInRect(CPoint(x, y)))
        return CLR_INVALID;
    return PixelToColorRef(m_pBitmap->GetRow(y)[x]);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color)
{
    const CRect clip = DrawableRect();
    if (!clip.PtInRect(CPoint(x, y)))
        return CLR_INVALID;
    std::uint32_t& d = m_pBitmap->GetRow(y)[x];
    d = (d & kTopMask) | ColorRefToPixel(color);
    // The masked colour always differs from CLR_INVALID, which SetPixelV relies on to detect
    // success.
    return color & kColourMask;
}

void CDC::DrawFocusRect(const CRect& rect)
{
    CRect r = rect;
    r.NormalizeRect();
    if (!Ready() || r.IsRectEmpty())
        return;
    const CRect clip = DrawableRect();
    auto invert = [&](int x, int y) {
        // The pattern depends on absolute coordinates, not on the rectangle's corner, so the same
        // rectangle hits the same pixels each time and the XOR undoes itself.
        if (((x + y) & 1) == 0 && clip.PtInRect(CPoint(x, y)))
            m_pBitmap->GetRow(y)[x] ^= kColourMask;
    };
    // Each border pixel once, so that a second call restores the picture.
    for (int x = r.left; x < r.right; ++x) {
        invert(x, r.top);
        // In a rectangle one pixel high, top and bottom are the same row, and a second inversion
        // would erase the first.
        if (r.Height() > 1)
            invert(x, r.bottom - 1);
    }
    // Skips the first and last row, whose corners the loop above has already inverted.
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        invert(r.left, y);
        if (r.Width() > 1)
            invert(r.right - 1, y);
    }
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    const int x = r.left, y = r.top, cx = r.Width(), cy = r.Height();
    // The top and left lines stop one pixel short, so the top right and bottom left corners belong
    // to the second colour. The negative sizes below rely on FillSolidRect normalizing: for x = 0
    // and cx = 10 the right line spans 10 to 9, which becomes column 9.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

BOOL CDC::DrawFrameControl(CRect* pRect, UINT type, UINT state)
{
    // The low byte of the state must name the push button exactly; the flags above it only choose
    // the look.
    if (!m_bCreated || pRect == nullptr || type != DFC_BUTTON || (state & 0xFFu) != DFCS_BUTTONPUSH)
        return FALSE;
    const COLORREF bk = m_crBk; // our fills must not leave their colour behind
    CRect r = *pRect;
    r.NormalizeRect();
    // Checked and flat buttons are drawn sunken too: dark at the top left, light at the bottom
    // right.
    if ((state & (DFCS_PUSHED | DFCS_CHECKED | DFCS_FLAT)) != 0) {
        Draw3dRect(r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        r.DeflateRect(1, 1);
        Draw3dRect(r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else {
        Draw3dRect(r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        r.DeflateRect(1, 1);
        Draw3dRect(r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
    r.DeflateRect(1, 1);
    // Needed because FillSolidRect normalizes: a 3 x 3 button has a width of -1 after both
    // deflations and would otherwise get its centre pixel painted over.
    if (!r.IsRectEmpty())
        FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    m_crBk = bk;
    return TRUE;
}
