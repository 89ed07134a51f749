#include "display/windows/ScanFrameOverlay.h"

#include "platform/IntConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

void ScanFrameOverlay::GetScanPoint(unsigned i, unsigned j, int& x, int& y) const
{
    i = m_nPointsX < 2 ? 0 : std::min(i, m_nPointsX - 1);
    j = m_nPointsY < 2 ? 0 : std::min(j, m_nPointsY - 1);
    const float hx = m_nPointsX < 2 ? 0.0f : m_fSizeX / static_cast<float>(m_nPointsX);
    const float hy = m_nPointsY < 2 ? 0.0f : m_fSizeY / static_cast<float>(m_nPointsY);
    const float phi = m_fRotation * 0.01745329f;
    const float c = std::cos(phi), s = std::sin(phi);
    const float fi = static_cast<float>(i), fj = static_cast<float>(j);
    x = RoundToInt(m_fOriginX + c * hx * fi - s * hy * fj);
    y = RoundToInt(m_fOriginY + s * hx * fi + c * hy * fj);
}

namespace {

// Inclusive runs of scan columns i of one row.
struct Span {
    std::int64_t first, last;
};

// Sorts and joins overlapping or touching runs.
void Merge(std::vector<Span>& spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    size_t out = 0;
    for (const Span& s : spans) {
        if (out > 0 && s.first <= spans[out - 1].last + 1)
            spans[out - 1].last = std::max(spans[out - 1].last, s.last);
        else
            spans[out++] = s;
    }
    spans.resize(out);
}

// One axis of one row of scan points: the position of column i is v0 + i * dv view pixels before
// rounding. Adds the runs of columns 0 .. n - 1 whose rounded position may land, after the periodic wrap
// by `period` (0: none), in [lo, hi]; `margin` covers rounding and single-precision error. A row whose
// candidates would cost more to find than its n points, or that reaches beyond the int range (where the
// rounding clamps), gives all its columns: the exact test per point decides then.
void AxisSpans(double v0, double dv, std::int64_t n, std::int64_t lo, std::int64_t hi, int period, double margin,
               std::vector<Span>& out)
{
    out.clear();
    if (n <= 0 || lo > hi)
        return;
    const double end = v0 + dv * static_cast<double>(n - 1);
    const double r0 = std::min(v0, end) - margin, r1 = std::max(v0, end) + margin;
    const double intRange = 2147483647.0;
    if (!std::isfinite(r0) || !std::isfinite(r1) || r0 < -intRange || r1 > intRange) {
        out.push_back({0, n - 1});
        return;
    }
    // Columns whose unrounded position lies in [a, b].
    auto add = [&](double a, double b) {
        if (dv == 0.0) {
            if (v0 >= a && v0 <= b)
                out.push_back({0, n - 1});
            return;
        }
        double i0 = (a - v0) / dv, i1 = (b - v0) / dv;
        if (i0 > i1)
            std::swap(i0, i1);
        i0 = std::max(std::ceil(i0), 0.0);
        i1 = std::min(std::floor(i1), static_cast<double>(n - 1));
        if (i0 <= i1)
            out.push_back({static_cast<std::int64_t>(i0), static_cast<std::int64_t>(i1)});
    };
    if (period <= 0) {
        add(static_cast<double>(lo) - margin, static_cast<double>(hi) + margin);
        return;
    }
    const double w = period;
    // The remainder keeps the sign of the position: positions from 0 up wrap into 0 .. W - 1, those
    // below 0 into -(W - 1) .. 0. Each period that the row crosses adds one run per sign.
    const std::int64_t posLo = std::max<std::int64_t>(lo, 0), posHi = std::min<std::int64_t>(hi, period - 1);
    const std::int64_t negLo = std::max<std::int64_t>(lo, 1 - period), negHi = std::min<std::int64_t>(hi, 0);
    std::int64_t k0 = 0, k1 = -1, m0 = 0, m1 = -1;
    if (posLo <= posHi) {
        k0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((r0 - static_cast<double>(posHi)) / w)));
        k1 = static_cast<std::int64_t>(std::floor((r1 - static_cast<double>(posLo)) / w));
    }
    if (negLo <= negHi) {
        m0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((static_cast<double>(negLo) - r1) / w)));
        m1 = static_cast<std::int64_t>(std::floor((static_cast<double>(negHi) - r0) / w));
    }
    if (std::max<std::int64_t>(0, k1 - k0 + 1) + std::max<std::int64_t>(0, m1 - m0 + 1) > n) {
        out.push_back({0, n - 1});
        return;
    }
    for (std::int64_t k = k0; k <= k1; ++k)
        add(static_cast<double>(posLo + k * period) - margin, static_cast<double>(posHi + k * period) + margin);
    for (std::int64_t m = m0; m <= m1; ++m)
        add(static_cast<double>(negLo - m * period) - margin, static_cast<double>(negHi - m * period) + margin);
    Merge(out);
}

// The view-pixel range that a screen axis from `first` to `last` (inclusive) shows, for screen =
// view * scale + offset; false when none does.
bool ViewRange(std::int64_t first, std::int64_t last, int scale, std::int64_t offset, std::int64_t& lo, std::int64_t& hi)
{
    const std::int64_t a = first - offset, b = last - offset;
    if (scale == 0) {
        lo = INT32_MIN;
        hi = INT32_MAX;
        return a <= 0 && b >= 0;
    }
    auto floorDiv = [](std::int64_t p, std::int64_t q) {
        std::int64_t d = p / q;
        return (p % q != 0 && ((p < 0) != (q < 0))) ? d - 1 : d;
    };
    auto ceilDiv = [&](std::int64_t p, std::int64_t q) { return -floorDiv(-p, q); };
    if (scale > 0) {
        lo = ceilDiv(a, scale);
        hi = floorDiv(b, scale);
    } else {
        lo = ceilDiv(b, scale);
        hi = floorDiv(a, scale);
    }
    return lo <= hi;
}

}  // namespace

int ScanFrameOverlay::Draw(CDC* pDC, int width, int height, int sx, int sy) const
{
    if (pDC == nullptr)
        return 0;
    if (!m_bDrawFrame && !m_bDrawPoints)
        return 1;
    // Screen pixel of a view point, formed in 64 bits: scales and offsets may be anything.
    auto screen = [&](int px, int py, std::int64_t& x, std::int64_t& y) {
        x = std::int64_t(px) * m_nScaleX + m_nOffsetX - sx;
        y = std::int64_t(py) * m_nScaleY + m_nOffsetY - sy;
    };
    // Only the pixels on the context are visited: a view larger than the window costs nothing extra.
    CRect visible;
    pDC->GetClipBox(&visible);

    if (m_bDrawPoints && !visible.IsRectEmpty()) {
        // Without a picture there is no period to wrap by.
        const bool wrap = m_bPeriodic && width > 0 && height > 0;
        // The view-pixel ranges the context shows; only the points that can land there are visited,
        // so a paint costs what the visible points cost, however large the scan.
        std::int64_t xLo = 0, xHi = -1, yLo = 0, yHi = -1;
        const bool any = ViewRange(visible.left, std::int64_t(visible.right) - 1, m_nScaleX, std::int64_t(m_nOffsetX) - sx,
                                   xLo, xHi) &&
                         ViewRange(visible.top, std::int64_t(visible.bottom) - 1, m_nScaleY, std::int64_t(m_nOffsetY) - sy,
                                   yLo, yHi);
        // The same steps as GetScanPoint, so that the candidates bracket its rounded points.
        const float hx = m_nPointsX < 2 ? 0.0f : m_fSizeX / static_cast<float>(m_nPointsX);
        const float hy = m_nPointsY < 2 ? 0.0f : m_fSizeY / static_cast<float>(m_nPointsY);
        const float phi = m_fRotation * 0.01745329f;
        const double c = std::cos(phi), s = std::sin(phi);
        const double ax = c * hx, ay = s * hx, bx = -s * hy, by = c * hy;
        const std::int64_t nx = m_nPointsX, ny = m_nPointsY;
        const double extent = std::fabs(m_fOriginX) + std::fabs(m_fOriginY) + (std::fabs(ax) + std::fabs(ay)) * double(nx) +
                              (std::fabs(bx) + std::fabs(by)) * double(ny);
        const double margin = 2.0 + 1e-5 * extent;
        std::vector<Span> xs, ys, both;
        for (std::int64_t j = 0; any && j < ny; ++j) {
            const double fj = static_cast<double>(j);
            AxisSpans(m_fOriginX + bx * fj, ax, nx, xLo, xHi, wrap ? width : 0, margin, xs);
            AxisSpans(m_fOriginY + by * fj, ay, nx, yLo, yHi, wrap ? height : 0, margin, ys);
            both.clear();
            for (size_t a = 0, b = 0; a < xs.size() && b < ys.size();) {
                const std::int64_t first = std::max(xs[a].first, ys[b].first), last = std::min(xs[a].last, ys[b].last);
                if (first <= last)
                    both.push_back({first, last});
                (xs[a].last < ys[b].last) ? ++a : ++b;
            }
            for (const Span& span : both) {
                for (std::int64_t i = span.first; i <= span.last; ++i) {
                    int px = 0, py = 0;
                    GetScanPoint(static_cast<unsigned>(i), static_cast<unsigned>(j), px, py);
                    if (wrap) {
                        px %= width;
                        py %= height;
                    }
                    std::int64_t x = 0, y = 0;
                    screen(px, py, x, y);
                    if (x < visible.left || x >= visible.right || y < visible.top || y >= visible.bottom)
                        continue;
                    const COLORREF color = pDC->GetPixel(static_cast<int>(x), static_cast<int>(y));
                    if (color != CLR_INVALID)
                        pDC->SetPixel(static_cast<int>(x), static_cast<int>(y), color ^ m_crPoints);
                }
            }
        }
    }

    if (m_bDrawFrame) {
        auto corner = [&](unsigned i, unsigned j) {
            int px = 0, py = 0;
            GetScanPoint(i, j, px, py);
            std::int64_t x = 0, y = 0;
            screen(px, py, x, y);
            // Far outside the context a line is clipped anyway; keep the ends inside the int range.
            const std::int64_t limit = std::int64_t(1) << 30;
            return CPoint(static_cast<int>(std::clamp(x, -limit, limit)), static_cast<int>(std::clamp(y, -limit, limit)));
        };
        const CPoint origin = corner(0, 0);
        const CPoint fast = corner(m_nPointsX > 0 ? m_nPointsX - 1 : 0, 0);
        const CPoint slow = corner(0, m_nPointsY > 0 ? m_nPointsY - 1 : 0);
        CPen solid(PS_SOLID, 1, m_crFrame), dotted(PS_DOT, 1, m_crFrame);
        CPen* old = pDC->SelectObject(&solid);
        pDC->MoveTo(origin);
        pDC->LineTo(fast);
        pDC->SelectObject(&dotted);
        pDC->MoveTo(origin);
        pDC->LineTo(slow);
        pDC->SelectObject(old);
    }
    return 1;
}
