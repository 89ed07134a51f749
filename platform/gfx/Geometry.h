// Points, sizes and rectangles in device pixels. A rectangle includes its left and top edges and
// excludes its right and bottom ones, as GDI's do.
#pragma once

#include <algorithm>

struct CPoint {
    int x = 0;
    int y = 0;
    constexpr CPoint() = default;
    constexpr CPoint(int px, int py) : x(px), y(py) {}
    friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

struct CSize {
    int cx = 0;
    int cy = 0;
    constexpr CSize() = default;
    constexpr CSize(int w, int h) : cx(w), cy(h) {}
    friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

// The sides are stored as given and may be inverted, in which case Width or Height is negative
// until NormalizeRect swaps them.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    // The far sides are sums, so (10, 20) with size 30 by 40 ends at right 40 and bottom 60.
    constexpr CRect(CPoint topLeft, CSize size)
        : left(topLeft.x), top(topLeft.y), right(topLeft.x + size.cx), bottom(topLeft.y + size.cy)
    {
    }

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr CSize Size() const { return {Width(), Height()}; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }
    // Inverted rectangles count as empty, as do those of zero width or height.
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Of two rectangles that meet at x = 10, just the right-hand one contains a point there.
    constexpr bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    constexpr void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    constexpr void SetRectEmpty() { left = top = right = bottom = 0; }
    constexpr void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    // Both sides move, so the width changes by twice dx. Deflating a width of 10 by 6 leaves -2,
    // which IsRectEmpty reports as empty.
    constexpr void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    constexpr void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    constexpr void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // Sets this rectangle to the intersection; an empty result is stored as all zeros, and false returned.
    constexpr bool IntersectRect(const CRect& a, const CRect& b)
    {
        // The result is built in a local first, so a or b may be this very rectangle, as when
        // TextOut clips its cell in place.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        *this = r;
        return true;
    }
    friend constexpr bool operator==(const CRect&, const CRect&) = default;
};
