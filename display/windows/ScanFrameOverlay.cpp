#include "display/windows/ScanFrameOverlay.h"

#include "platform/IntConvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The single-precision steps of the scan: point (i, j) lies at (ox + ax i - bx j, oy + ay i + by j)
// view pixels before rounding. Every position is formed by PointAt, so all ways of drawing agree.
struct Lattice {
    float ox = 0, oy = 0, ax = 0, ay = 0, bx = 0, by = 0;
};

Lattice MakeLattice(const ScanFrameOverlay& f)
{
    const float hx = f.m_nPointsX < 2 ? 0.0f : f.m_fSizeX / static_cast<float>(f.m_nPointsX);
    const float hy = f.m_nPointsY < 2 ? 0.0f : f.m_fSizeY / static_cast<float>(f.m_nPointsY);
    const float phi = f.m_fRotation * 0.01745329f;
    const float c = std::cos(phi), s = std::sin(phi);
    return {f.m_fOriginX, f.m_fOriginY, c * hx, s * hx, s * hy, c * hy};
}

inline void PointAt(const Lattice& l, std::int64_t i, std::int64_t j, int& x, int& y)
{
    const float fi = static_cast<float>(i), fj = static_cast<float>(j);
    x = RoundToInt(l.ox + l.ax * fi - l.bx * fj);
    y = RoundToInt(l.oy + l.ay * fi + l.by * fj);
}

// Inclusive runs of scan indices along one line of points.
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

// One axis of one line of scan points: the position of point k is v0 + k * dv view pixels before
// rounding. Adds the runs of points 0 .. n - 1 whose rounded position may land, after the periodic wrap
// by `period` (0: none), in [lo, hi]; `margin` covers rounding and single-precision error. A line
// whose candidates would cost more to find than its n points, or that reaches beyond the int range
// (where the rounding clamps), gives all its points: the exact test per point decides then.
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
    // Points whose unrounded position lies in [a, b].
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
    // below 0 into -(W - 1) .. 0. Each period that the line crosses adds one run per sign.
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

// Where the scan lands on the context: the view ranges the context shows, the wrap, and one byte per
// context pixel that a point covers. Each covered pixel is inverted once at the end, however many
// points land on it.
class Coverage {
public:
    Coverage(const CRect& visible, int scaleX, int scaleY, std::int64_t offsetX, std::int64_t offsetY, int periodX,
             int periodY)
        : m_visible(visible), m_scaleX(scaleX), m_scaleY(scaleY), m_offsetX(offsetX), m_offsetY(offsetY),
          m_periodX(periodX), m_periodY(periodY), m_width(visible.Width())
    {
        m_any = ViewRange(visible.left, std::int64_t(visible.right) - 1, scaleX, offsetX, xLo, xHi) &&
                ViewRange(visible.top, std::int64_t(visible.bottom) - 1, scaleY, offsetY, yLo, yHi);
    }

    bool Any() const { return m_any; }
    bool Wraps() const { return m_periodX > 0; }
    std::int64_t Pixels() const { return std::int64_t(m_visible.Width()) * m_visible.Height(); }

    // A rounded scan position in view pixels, wrapped when the frame wraps.
    void Mark(int px, int py)
    {
        if (m_periodX > 0) {
            px %= m_periodX;
            py %= m_periodY;
        }
        const std::int64_t x = std::int64_t(px) * m_scaleX + m_offsetX, y = std::int64_t(py) * m_scaleY + m_offsetY;
        if (x < m_visible.left || x >= m_visible.right || y < m_visible.top || y >= m_visible.bottom)
            return;
        if (m_bits.empty())
            m_bits.assign(size_t(Pixels()), 0);
        m_bits[size_t(y - m_visible.top) * size_t(m_width) + size_t(x - m_visible.left)] = 1;
    }
    void Clear() { std::fill(m_bits.begin(), m_bits.end(), 0); }

    void Invert(CBitmap& bitmap, std::uint32_t mask) const
    {
        if (m_bits.empty())
            return;
        for (int y = m_visible.top; y < m_visible.bottom; ++y) {
            const std::uint8_t* bits = m_bits.data() + size_t(y - m_visible.top) * size_t(m_width);
            std::uint32_t* row = bitmap.GetRow(y) + m_visible.left;
            for (int x = 0; x < m_width; ++x)
                if (bits[x])
                    row[x] ^= mask;
        }
    }

    // Inverts the view pixels [x0, x1] of view row py directly (a filled area, rows never overlap).
    void InvertRun(CBitmap& bitmap, std::int64_t py, std::int64_t x0, std::int64_t x1, std::uint32_t mask) const
    {
        const std::int64_t y = py * m_scaleY + m_offsetY;
        std::int64_t a = x0 * m_scaleX + m_offsetX, b = x1 * m_scaleX + m_offsetX;
        if (a > b)
            std::swap(a, b);
        a = std::max<std::int64_t>(a, m_visible.left);
        b = std::min<std::int64_t>(b, std::int64_t(m_visible.right) - 1);
        if (y < m_visible.top || y >= m_visible.bottom || a > b)
            return;
        std::uint32_t* row = bitmap.GetRow(int(y));
        for (std::int64_t x = a; x <= b; ++x)
            row[x] ^= mask;
    }

    std::int64_t xLo = 0, xHi = -1, yLo = 0, yHi = -1;  // view pixels the context shows

private:
    CRect m_visible;
    int m_scaleX, m_scaleY;
    std::int64_t m_offsetX, m_offsetY;
    int m_periodX, m_periodY;
    int m_width;
    bool m_any = false;
    std::vector<std::uint8_t> m_bits;
};

// The points of lines of the scan: line t holds points k = 0 .. count - 1 at lattice index (k, t)
// (rows) or (t, k) (columns).
struct Lines {
    const Lattice& lattice;
    bool rows;
    std::int64_t count, lines;

    void Point(std::int64_t t, std::int64_t k, int& x, int& y) const
    {
        rows ? PointAt(lattice, k, t, x, y) : PointAt(lattice, t, k, x, y);
    }
    // Unrounded start and step of line t, per axis.
    void Axis(std::int64_t t, double& x0, double& dx, double& y0, double& dy) const
    {
        const double ft = static_cast<double>(t);
        if (rows) {
            x0 = lattice.ox - double(lattice.bx) * ft;
            y0 = lattice.oy + double(lattice.by) * ft;
            dx = lattice.ax;
            dy = lattice.ay;
        } else {
            x0 = lattice.ox + double(lattice.ax) * ft;
            y0 = lattice.oy + double(lattice.ay) * ft;
            dx = -double(lattice.bx);
            dy = lattice.by;
        }
    }
};

// Margin for the candidate search: rounding plus single-precision error, which grows with the extent.
double SearchMargin(const Lattice& l, std::int64_t nx, std::int64_t ny)
{
    const double extent = std::fabs(l.ox) + std::fabs(l.oy) + (std::fabs(l.ax) + std::fabs(l.ay)) * double(nx) +
                          (std::fabs(l.bx) + std::fabs(l.by)) * double(ny);
    return 2.0 + 1e-5 * extent;
}

// The runs of line t whose points may land in the view ranges of the coverage.
void LineSpans(const Lines& lines, std::int64_t t, const Coverage& cover, double margin, int periodX, int periodY,
               std::vector<Span>& xs, std::vector<Span>& ys, std::vector<Span>& both)
{
    double x0 = 0, dx = 0, y0 = 0, dy = 0;
    lines.Axis(t, x0, dx, y0, dy);
    AxisSpans(x0, dx, lines.count, cover.xLo, cover.xHi, periodX, margin, xs);
    AxisSpans(y0, dy, lines.count, cover.yLo, cover.yHi, periodY, margin, ys);
    both.clear();
    for (size_t a = 0, b = 0; a < xs.size() && b < ys.size();) {
        const std::int64_t first = std::max(xs[a].first, ys[b].first), last = std::min(xs[a].last, ys[b].last);
        if (first <= last)
            both.push_back({first, last});
        (xs[a].last < ys[b].last) ? ++a : ++b;
    }
}

// Walks the points of one run of a line whose points lie at most a pixel apart: each pixel they cover
// is marked once, and the points on it are skipped by finding where the rounded position changes. The
// rounded positions are monotonic along a line, so the points on one pixel follow one another. Returns
// the number of pixels marked.
std::int64_t WalkRun(const Lines& lines, std::int64_t t, Span run, Coverage& cover)
{
    double x0 = 0, dx = 0, y0 = 0, dy = 0;
    lines.Axis(t, x0, dx, y0, dy);
    // Last k at which the rounded coordinate v (position v0 + k dv) is still at its value.
    auto lastOn = [](double v0, double dv, int v, std::int64_t k) {
        if (dv == 0.0)
            return INT64_MAX;
        const double edge = dv > 0 ? v + 0.5 : v - 0.5;
        const double at = std::ceil((edge - v0) / dv) - 1.0;
        return at < double(k) ? k : at > 9e18 ? INT64_MAX : static_cast<std::int64_t>(at);
    };
    std::int64_t marked = 0;
    for (std::int64_t k = run.first; k <= run.last;) {
        int x = 0, y = 0;
        lines.Point(t, k, x, y);
        cover.Mark(x, y);
        ++marked;
        auto same = [&](std::int64_t m) {
            int mx = 0, my = 0;
            lines.Point(t, m, mx, my);
            return mx == x && my == y;
        };
        // The estimate from the unrounded positions, made exact by the points themselves.
        const std::int64_t guess = std::clamp(std::min(lastOn(x0, dx, x, k), lastOn(y0, dy, y, k)), k, run.last);
        std::int64_t lo = k, hi = run.last + 1;  // same(lo); hi is past the end or !same(hi)
        if (same(guess)) {
            lo = guess;
            for (std::int64_t step = 1; lo < run.last; step *= 2) {
                const std::int64_t probe = std::min(run.last, lo + step);
                if (!same(probe)) {
                    hi = probe;
                    break;
                }
                lo = probe;
            }
        } else {
            hi = guess;
        }
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            (same(mid) ? lo : hi) = mid;
        }
        const std::int64_t end = lo;
        k = end + 1;
    }
    return marked;
}

// A frame whose points are closer than a pixel in both directions, or whose wrapped copies cover the
// context many times over, is drawn as the area its points cover: a pixel is inverted when the scan
// point nearest to it (in scan indices) exists. Each row of the context is inverted run by run, so this
// costs the covered pixels, not the points.
void FillArea(CBitmap& bitmap, const Coverage& cover, std::uint32_t mask, const Lattice& l, std::int64_t nx,
              std::int64_t ny, int periodX, int periodY)
{
    // View point (X, Y) = o + u a + v b, with a = (ax, ay) per column and b = (bx, by) per row.
    const double ax = l.ax, ay = l.ay, bx = -double(l.bx), by = l.by;
    const double det = ax * by - bx * ay;
    if (!std::isfinite(det) || det == 0.0)
        return;
    const double u0 = -0.5, u1 = double(nx) - 0.5, v0 = -0.5, v1 = double(ny) - 0.5;
    double yMin = INFINITY, yMax = -INFINITY;
    for (double u : {u0, u1})
        for (double v : {v0, v1}) {
            const double y = l.oy + ay * u + by * v;
            yMin = std::min(yMin, y);
            yMax = std::max(yMax, y);
        }
    if (!std::isfinite(yMin) || !std::isfinite(yMax))
        return;
    const double limit = 4.0e18;  // keeps the integer conversions below in range
    // Along view row Y the indices are u = pu X + qu(Y) and v = pv X + qv(Y); each must lie in its
    // half-open range. The bounds of X are formed once per constraint and row.
    struct Constraint {
        double p, inv, q0, qy, a, b;
    };
    const double pu = by / det, pv = -ay / det;
    const Constraint constraints[2] = {
        {pu, pu != 0.0 ? 1.0 / pu : 0.0, (-by * l.ox + bx * l.oy) / det, -bx / det, u0, u1},
        {pv, pv != 0.0 ? 1.0 / pv : 0.0, (ay * l.ox - ax * l.oy) / det, ax / det, v0, v1},
    };
    // Integer X of the area in unwrapped view row Y, or false.
    auto section = [&](double y, std::int64_t& xa, std::int64_t& xb) {
        double lo = -INFINITY, hi = INFINITY;
        for (const Constraint& c : constraints) {
            const double q = c.q0 + c.qy * y;
            if (c.p == 0.0) {
                if (!(q >= c.a && q < c.b))
                    return false;
                continue;
            }
            const double e0 = (c.a - q) * c.inv, e1 = (c.b - q) * c.inv;
            lo = std::max(lo, std::min(e0, e1));
            hi = std::min(hi, std::max(e0, e1));
        }
        lo = std::ceil(lo);
        hi = std::ceil(hi) - 1.0;
        if (!(lo <= hi) || hi < -limit || lo > limit)
            return false;
        xa = static_cast<std::int64_t>(std::max(lo, -limit));
        xb = static_cast<std::int64_t>(std::min(hi, limit));
        return true;
    };
    std::vector<Span> runs;
    // Wrapped view pixels of the unwrapped run [xa, xb], cut to the context's range; true when they
    // cover the whole range.
    auto addRuns = [&](std::int64_t xa, std::int64_t xb) {
        bool whole = false;
        auto keep = [&](std::int64_t a, std::int64_t b) {
            whole = whole || (a <= cover.xLo && b >= cover.xHi);
            a = std::max(a, cover.xLo);
            b = std::min(b, cover.xHi);
            if (a <= b)
                runs.push_back({a, b});
        };
        if (periodX <= 0) {
            keep(xa, xb);
            return whole;
        }
        const std::int64_t w = periodX;
        // Positions from 0 up wrap into 0 .. W - 1, those below 0 into -(W - 1) .. 0.
        if (xb >= 0) {
            const std::int64_t p = std::max<std::int64_t>(xa, 0), q = xb;
            if (q - p + 1 >= w) {
                keep(0, w - 1);
            } else if (p % w <= q % w) {
                keep(p % w, q % w);
            } else {
                keep(p % w, w - 1);
                keep(0, q % w);
            }
        }
        if (xa <= 0) {
            const std::int64_t p = -std::min<std::int64_t>(xb, 0), q = -xa;  // magnitudes
            if (q - p + 1 >= w) {
                keep(1 - w, 0);
            } else if (p % w <= q % w) {
                keep(-(q % w), -(p % w));
            } else {
                keep(1 - w, -(p % w));
                keep(-(q % w), 0);
            }
        }
        return whole;
    };
    // Rows of the area that one context row shows: its own, or with the wrap every copy of it; the
    // copies nearest the middle of the area first, as they cover the whole row when any does.
    constexpr std::int64_t kCopies = 4096;
    for (std::int64_t py = cover.yLo; py <= cover.yHi; ++py) {
        if (periodY <= 0) {
            std::int64_t xa = 0, xb = 0;
            if (double(py) >= yMin - 1.0 && double(py) <= yMax + 1.0 && section(double(py), xa, xb)) {
                xa = std::max(xa, cover.xLo);
                xb = std::min(xb, cover.xHi);
                if (xa <= xb)
                    cover.InvertRun(bitmap, py, xa, xb, mask);
            }
            continue;
        }
        if (py <= -periodY || py >= periodY)
            continue;
        runs.clear();
        bool full = false;
        // Y = start + sign m H for m >= from, within the area's rows.
        auto copies = [&](int sign, std::int64_t from) {
            const double h = periodY, start = double(py);
            const double a = sign > 0 ? (yMin - 1.0 - start) / h : (start - yMax - 1.0) / h;
            const double b = sign > 0 ? (yMax + 1.0 - start) / h : (start - yMin + 1.0) / h;
            const double m0 = std::max(double(from), std::ceil(a)), m1 = std::floor(b);
            if (!(m0 <= m1))
                return;
            const double mid = std::floor((m0 + m1) / 2.0), reach = std::max(mid - m0, m1 - mid);
            for (std::int64_t k = 0; k < kCopies && !full && double(k / 2) <= reach; ++k) {
                const double m = mid + ((k & 1) ? double((k + 1) / 2) : -double(k / 2));
                std::int64_t xa = 0, xb = 0;
                if (m < m0 || m > m1 || !section(start + sign * m * h, xa, xb))
                    continue;
                full = addRuns(xa, xb);
            }
        };
        if (py >= 0)
            copies(1, 0);
        if (py <= 0 && !full)
            copies(-1, py == 0 ? 1 : 0);
        if (full)
            runs.assign(1, Span{cover.xLo, cover.xHi});
        Merge(runs);
        for (const Span& run : runs)
            cover.InvertRun(bitmap, py, run.first, run.last, mask);
    }
}

void DrawPoints(const ScanFrameOverlay& f, CDC& dc, const CRect& visible, int width, int height, int sx, int sy)
{
    CBitmap* bitmap = dc.GetCurrentBitmap();
    if (bitmap == nullptr)
        return;
    // Without a picture there is no period to wrap by.
    const bool wrap = f.m_bPeriodic && width > 0 && height > 0;
    const int periodX = wrap ? width : 0, periodY = wrap ? height : 0;
    Coverage cover(visible, f.m_nScaleX, f.m_nScaleY, std::int64_t(f.m_nOffsetX) - sx, std::int64_t(f.m_nOffsetY) - sy,
                   periodX, periodY);
    if (!cover.Any())
        return;
    const std::uint32_t mask = ColorRefToPixel(f.m_crPoints);
    const Lattice lattice = MakeLattice(f);
    // A scan whose steps are zero along an axis has one distinct point per line across it.
    const std::int64_t nx = lattice.ax == 0.0f && lattice.ay == 0.0f ? 1 : std::int64_t(f.m_nPointsX);
    const std::int64_t ny = lattice.bx == 0.0f && lattice.by == 0.0f ? 1 : std::int64_t(f.m_nPointsY);
    if (nx <= 0 || ny <= 0)
        return;
    const double margin = SearchMargin(lattice, nx, ny);
    const Lines rows{lattice, true, nx, ny}, columns{lattice, false, ny, nx};

    // The points that can land on the context, found row by row; counted up to what a paint may cost.
    const std::int64_t budget = 2 * cover.Pixels() + 4096;
    // Scales other than one and frames of one line keep to the exact test, whatever it costs.
    const bool mayFill = std::abs(f.m_nScaleX) == 1 && std::abs(f.m_nScaleY) == 1 && nx > 1 && ny > 1 &&
                         std::isfinite(lattice.ax) && std::isfinite(lattice.ay) && std::isfinite(lattice.bx) &&
                         std::isfinite(lattice.by);
    struct RowRun {
        std::int64_t j;
        Span run;
    };
    std::vector<RowRun> candidates;
    std::vector<Span> xs, ys, both;
    std::int64_t count = 0;
    bool dense = false;
    for (std::int64_t j = 0; j < ny && !dense; ++j) {
        LineSpans(rows, j, cover, margin, periodX, periodY, xs, ys, both);
        for (const Span& run : both) {
            count += run.last - run.first + 1;
            candidates.push_back({j, run});
        }
        dense = mayFill && count > budget;
    }
    if (!dense) {
        for (const RowRun& r : candidates)
            for (std::int64_t i = r.run.first; i <= r.run.last; ++i) {
                int px = 0, py = 0;
                PointAt(lattice, i, r.j, px, py);
                cover.Mark(px, py);
            }
        cover.Invert(*bitmap, mask);
        return;
    }
    candidates = {};

    // More points than pixels. Points at most a pixel apart along rows or columns are walked pixel by
    // pixel, as long as that costs about what the context's pixels cost; else the frame covers an area.
    const double rowStep = std::max(std::fabs(double(lattice.ax)), std::fabs(double(lattice.ay)));
    const double columnStep = std::max(std::fabs(double(lattice.bx)), std::fabs(double(lattice.by)));
    const bool areaDense = std::fabs(double(lattice.ax)) + std::fabs(double(lattice.bx)) < 1.0 &&
                           std::fabs(double(lattice.ay)) + std::fabs(double(lattice.by)) < 1.0;
    // The pixels the lines would cross on the context: their length in view pixels times the share of
    // them the context shows (with the wrap, every period shows the same share).
    const Lines& lines = rowStep <= columnStep ? rows : columns;
    const double area = std::fabs(double(lattice.ax) * lattice.by + double(lattice.bx) * lattice.ay) * double(nx) * double(ny);
    const double shown = double(cover.Pixels()) / (wrap ? double(width) * height : std::max(area, 1.0));
    const double crossed = double(lines.lines) * double(lines.count) * std::min(rowStep, columnStep) * std::min(1.0, shown);
    if (!areaDense && std::min(rowStep, columnStep) <= 1.0 && crossed <= 4.0 * double(cover.Pixels())) {
        const std::int64_t limit = 8 * cover.Pixels() + 4096;
        std::int64_t work = 0;
        for (std::int64_t t = 0; t < lines.lines && work <= limit; ++t) {
            LineSpans(lines, t, cover, margin, periodX, periodY, xs, ys, both);
            for (const Span& run : both)
                work += WalkRun(lines, t, run, cover) + 1;
        }
        if (work <= limit) {
            cover.Invert(*bitmap, mask);
            return;
        }
    }
    FillArea(*bitmap, cover, mask, lattice, nx, ny, periodX, periodY);
}

}  // namespace

void ScanFrameOverlay::GetScanPoint(unsigned i, unsigned j, int& x, int& y) const
{
    i = m_nPointsX < 2 ? 0 : std::min(i, m_nPointsX - 1);
    j = m_nPointsY < 2 ? 0 : std::min(j, m_nPointsY - 1);
    PointAt(MakeLattice(*this), i, j, x, y);
}

int ScanFrameOverlay::Draw(CDC* pDC, int width, int height, int sx, int sy) const
{
    if (pDC == nullptr)
        return 0;
    if (!m_bDrawFrame && !m_bDrawPoints)
        return 1;
    // Only the pixels on the context are visited: a view larger than the window costs nothing extra.
    CRect visible;
    pDC->GetClipBox(&visible);
    if (m_bDrawPoints && !visible.IsRectEmpty())
        DrawPoints(*this, *pDC, visible, width, height, sx, sy);

    if (m_bDrawFrame) {
        auto corner = [&](unsigned i, unsigned j) {
            int px = 0, py = 0;
            GetScanPoint(i, j, px, py);
            const std::int64_t x = std::int64_t(px) * m_nScaleX + m_nOffsetX - sx;
            const std::int64_t y = std::int64_t(py) * m_nScaleY + m_nOffsetY - sy;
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
