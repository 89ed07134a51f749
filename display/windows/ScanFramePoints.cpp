#include "display/windows/ScanFramePoints.h"

#include "platform/gfx/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using i64 = std::int64_t;

// Inclusive runs of indices or pixels.
struct Span {
    i64 first, last;
};

// Integer quotients rounded down and up, for either sign of both operands.
i64 FloorDiv(i64 p, i64 q)
{
    const i64 d = p / q;
    return (p % q != 0 && ((p < 0) != (q < 0))) ? d - 1 : d;
}

i64 CeilDiv(i64 p, i64 q) { return -FloorDiv(-p, q); }

// The periodic wrap of one axis: a view position goes to the copy of it, a whole number of periods
// away, that lies in [base, base + period - 1], the positions the picture shows. No wrap without a
// period.
struct Wrap {
    int period = 0;
    i64 base = 0;

    bool On() const { return period > 0; }
    i64 Lo() const { return base; }
    i64 Hi() const { return base + period - 1; }
    i64 Apply(i64 p) const { return On() ? p - FloorDiv(p - base, period) * period : p; }
};

// The wrap of one axis of a picture `size` pixels long whose screen position, before scrolling, is
// view position times `scale` plus `offset`: every position goes to the copy on the picture.
Wrap PictureWrap(int size, int scale, int offset)
{
    Wrap w;
    w.period = size;
    if (scale > 0)
        w.base = CeilDiv(-i64(offset), scale);
    else if (scale < 0)
        w.base = CeilDiv(i64(size) - 1 - offset, scale);
    return w;
}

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

// The view-pixel range that a screen axis from `first` to `last` (inclusive) shows, for screen =
// view * scale + offset; false when none does.
bool ViewRange(i64 first, i64 last, int scale, i64 offset, i64& lo, i64& hi)
{
    const i64 a = first - offset, b = last - offset;
    if (scale == 0) {
        lo = INT32_MIN;
        hi = INT32_MAX;
        return a <= 0 && b >= 0;
    }
    if (scale > 0) {
        lo = CeilDiv(a, scale);
        hi = FloorDiv(b, scale);
    } else {
        lo = CeilDiv(b, scale);
        hi = FloorDiv(a, scale);
    }
    return lo <= hi;
}

// Where the scan lands on the context: the view ranges the context shows, the wrap, and one byte per
// context pixel that a point covers. Each covered pixel is inverted once at the end, however many
// points land on it.
class Coverage {
public:
    Coverage(const CRect& visible, int scaleX, int scaleY, i64 offsetX, i64 offsetY, Wrap wrapX, Wrap wrapY)
        : wrapX(wrapX), wrapY(wrapY), m_visible(visible), m_scaleX(scaleX), m_scaleY(scaleY), m_offsetX(offsetX),
          m_offsetY(offsetY), m_width(visible.Width())
    {
        m_any = ViewRange(visible.left, i64(visible.right) - 1, scaleX, offsetX, xLo, xHi) &&
                ViewRange(visible.top, i64(visible.bottom) - 1, scaleY, offsetY, yLo, yHi);
        // A wrapped position lies within the picture's period.
        if (m_any && wrapX.On()) {
            xLo = std::max(xLo, wrapX.Lo());
            xHi = std::min(xHi, wrapX.Hi());
            yLo = std::max(yLo, wrapY.Lo());
            yHi = std::min(yHi, wrapY.Hi());
            m_any = xLo <= xHi && yLo <= yHi;
        }
    }

    bool Any() const { return m_any; }
    // Each view pixel in range has a pixel of the context: the ranges are at most the context's size.
    bool Bounded() const { return m_scaleX != 0 && m_scaleY != 0; }
    i64 Pixels() const { return i64(m_visible.Width()) * m_visible.Height(); }

    // A rounded scan position in view pixels, wrapped when the frame wraps.
    void Mark(int px, int py)
    {
        const i64 x = wrapX.Apply(px) * m_scaleX + m_offsetX, y = wrapY.Apply(py) * m_scaleY + m_offsetY;
        if (x < m_visible.left || x >= m_visible.right || y < m_visible.top || y >= m_visible.bottom)
            return;
        if (m_bits.empty())
            m_bits.assign(size_t(Pixels()), 0);
        m_bits[size_t(y - m_visible.top) * size_t(m_width) + size_t(x - m_visible.left)] = 1;
    }

    // A view pixel the wrap has already brought into range.
    void MarkInRange(i64 px, i64 py)
    {
        const i64 x = px * m_scaleX + m_offsetX, y = py * m_scaleY + m_offsetY;
        if (x < m_visible.left || x >= m_visible.right || y < m_visible.top || y >= m_visible.bottom)
            return;
        if (m_bits.empty())
            m_bits.assign(size_t(Pixels()), 0);
        m_bits[size_t(y - m_visible.top) * size_t(m_width) + size_t(x - m_visible.left)] = 1;
    }

    // View pixels px0 .. px1 of row py, brought into range by the wrap already.
    void MarkRunInRange(i64 py, i64 px0, i64 px1)
    {
        if (std::abs(m_scaleX) != 1) {
            for (i64 px = px0; px <= px1; ++px)
                MarkInRange(px, py);
            return;
        }
        const i64 y = py * m_scaleY + m_offsetY;
        i64 a = px0 * m_scaleX + m_offsetX, b = px1 * m_scaleX + m_offsetX;
        if (a > b)
            std::swap(a, b);
        a = std::max<i64>(a, m_visible.left);
        b = std::min<i64>(b, i64(m_visible.right) - 1);
        if (y < m_visible.top || y >= m_visible.bottom || a > b)
            return;
        if (m_bits.empty())
            m_bits.assign(size_t(Pixels()), 0);
        std::uint8_t* row = m_bits.data() + size_t(y - m_visible.top) * size_t(m_width);
        std::fill(row + (a - m_visible.left), row + (b - m_visible.left) + 1, std::uint8_t(1));
    }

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

    const Wrap wrapX, wrapY;
    i64 xLo = 0, xHi = -1, yLo = 0, yHi = -1;  // view pixels the context shows

private:
    CRect m_visible;
    int m_scaleX, m_scaleY;
    i64 m_offsetX, m_offsetY;
    int m_width;
    bool m_any = false;
    std::vector<std::uint8_t> m_bits;
};

// The indices of one scan axis that give distinct positions: a step of zero puts every index on the
// first one's position, a step that is no number or infinite every index after the first on the
// second one's. Otherwise all of them.
struct Indices {
    i64 count;      // indices to visit
    bool reduced;   // they are 0 and (when there are two) 1 only
};

Indices AxisIndices(unsigned n, float stepX, float stepY)
{
    if (n < 2)
        return {i64(n), false};
    if (stepX == 0.0f && stepY == 0.0f)
        return {1, true};
    if (!std::isfinite(stepX) || !std::isfinite(stepY))
        return {2, true};
    return {i64(n), false};
}

bool Finite(const ScanLattice& l)
{
    return std::isfinite(l.ox) && std::isfinite(l.oy) && std::isfinite(l.ax) && std::isfinite(l.ay) &&
           std::isfinite(l.bx) && std::isfinite(l.by);
}

// Every point.
void EachPoint(const ScanLattice& l, const Indices& is, const Indices& js, Coverage& cover)
{
    for (i64 j = 0; j < js.count; ++j)
        for (i64 i = 0; i < is.count; ++i) {
            int px = 0, py = 0;
            ScanPointAt(l, i, j, px, py);
            cover.Mark(px, py);
        }
}

// One axis of one row of scan points: the position of point k is v0 + k * dv view pixels before
// rounding. Adds the runs of points 0 .. n - 1 whose rounded position may land, after the periodic wrap,
// in [lo, hi]; `margin` covers rounding and single-precision error. A row whose
// candidates would cost more to find than its n points, or that reaches beyond the int range (where
// the rounding clamps), gives all its points: the exact test per point decides then.
void AxisSpans(double v0, double dv, i64 n, i64 lo, i64 hi, const Wrap& wrap, double margin, std::vector<Span>& out)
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
            out.push_back({static_cast<i64>(i0), static_cast<i64>(i1)});
    };
    if (!wrap.On()) {
        add(static_cast<double>(lo) - margin, static_cast<double>(hi) + margin);
        return;
    }
    // The positions that wrap into [lo, hi] are its copies a whole number of periods away; each copy
    // that the row crosses adds one run.
    const i64 period = wrap.period;
    const i64 inLo = std::max(lo, wrap.Lo()), inHi = std::min(hi, wrap.Hi());
    if (inLo > inHi)
        return;
    const double w = static_cast<double>(period);
    const i64 k0 = static_cast<i64>(std::floor((r0 - static_cast<double>(inHi)) / w));
    const i64 k1 = static_cast<i64>(std::floor((r1 - static_cast<double>(inLo)) / w));
    if (k1 - k0 + 1 > n) {
        out.push_back({0, n - 1});
        return;
    }
    for (i64 k = k0; k <= k1; ++k)
        add(static_cast<double>(inLo + k * period) - margin, static_cast<double>(inHi + k * period) + margin);
    Merge(out);
}

// Margin for the candidate search: rounding plus single-precision error, which grows with the extent.
double SearchMargin(const ScanLattice& l, i64 nx, i64 ny)
{
    const double extent = std::fabs(l.ox) + std::fabs(l.oy) + (std::fabs(l.ax) + std::fabs(l.ay)) * double(nx) +
                          (std::fabs(l.bx) + std::fabs(l.by)) * double(ny);
    return 2.0 + 1e-5 * extent;
}

// The points whose position may land on the context, row by row; each is tested exactly. Gives up
// (false) once more than `budget` points are found.
bool Candidates(const ScanLattice& l, const Indices& is, const Indices& js, Coverage& cover, i64 budget)
{
    const double margin = SearchMargin(l, is.count, js.count);
    struct RowRun {
        i64 j;
        Span run;
    };
    std::vector<RowRun> found;
    std::vector<Span> xs, ys;
    i64 count = 0;
    for (i64 j = 0; j < js.count; ++j) {
        if (is.reduced) {
            for (i64 i = 0; i < is.count; ++i)
                found.push_back({j, {i, i}});
            count += is.count;
        } else {
            const double fj = static_cast<double>(j);
            AxisSpans(l.ox - double(l.bx) * fj, l.ax, is.count, cover.xLo, cover.xHi, cover.wrapX, margin, xs);
            AxisSpans(l.oy + double(l.by) * fj, l.ay, is.count, cover.yLo, cover.yHi, cover.wrapY, margin, ys);
            for (size_t a = 0, b = 0; a < xs.size() && b < ys.size();) {
                const i64 first = std::max(xs[a].first, ys[b].first), last = std::min(xs[a].last, ys[b].last);
                if (first <= last) {
                    found.push_back({j, {first, last}});
                    count += last - first + 1;
                }
                (xs[a].last < ys[b].last) ? ++a : ++b;
            }
        }
        if (count > budget)
            return false;
    }
    for (const RowRun& r : found)
        for (i64 i = r.run.first; i <= r.run.last; ++i) {
            int px = 0, py = 0;
            ScanPointAt(l, i, r.j, px, py);
            cover.Mark(px, py);
        }
    return true;
}

// Positions along one axis of an unrotated frame: the view pixels of the context's range that one of
// the n positions lands on after the wrap. Position k is that of the point with index k on this axis.
template <class Position>
std::vector<std::uint8_t> AxisPixels(i64 n, i64 lo, i64 hi, const Wrap& wrap, Position position)
{
    std::vector<std::uint8_t> hit(size_t(hi - lo + 1), 0);
    for (i64 k = 0; k < n; ++k) {
        const i64 p = wrap.Apply(position(k));
        if (p >= lo && p <= hi)
            hit[size_t(p - lo)] = 1;
    }
    return hit;
}

// An unrotated frame: a point's column follows its scan column alone and its row its scan row alone,
// so the pixels held are the columns its points take times the rows.
bool Separable(const ScanLattice& l, const Indices& is, const Indices& js, Coverage& cover)
{
    // Beyond this a paint would cost more than the points in view: another way then.
    constexpr i64 kMostPositions = i64(1) << 22;
    if (l.ay != 0.0f || l.bx != 0.0f || !Finite(l) || is.count > kMostPositions || js.count > kMostPositions ||
        !cover.Bounded())
        return false;
    const std::vector<std::uint8_t> columns = AxisPixels(is.count, cover.xLo, cover.xHi, cover.wrapX, [&](i64 i) {
        int x = 0, y = 0;
        ScanPointAt(l, i, 0, x, y);
        return i64(x);
    });
    const std::vector<std::uint8_t> rows = AxisPixels(js.count, cover.yLo, cover.yHi, cover.wrapY, [&](i64 j) {
        int x = 0, y = 0;
        ScanPointAt(l, 0, j, x, y);
        return i64(y);
    });
    for (i64 py = cover.yLo; py <= cover.yHi; ++py) {
        if (!rows[size_t(py - cover.yLo)])
            continue;
        for (i64 px = cover.xLo; px <= cover.xHi; ++px)
            if (columns[size_t(px - cover.xLo)])
                cover.Mark(int(px), int(py));
    }
    return true;
}

// Whether a point lands on a given view pixel (before the wrap), worked out backwards from the pixel:
// the scan indices whose exact position lies within the pixel and a margin, each tested as the points
// are drawn. The margin covers the single-precision error of the positions, so no point that rounds
// onto the pixel is missed.
class PixelSearch {
public:
    PixelSearch(const ScanLattice& l, i64 nx, i64 ny) : m_l(l), m_nx(nx), m_ny(ny)
    {
        ox = l.ox, oy = l.oy, ax = l.ax, ay = l.ay, bx = l.bx, by = l.by;
        det = ax * by + bx * ay;
        m_inverse = 1.0 / det;
        // The largest magnitude a position's terms reach, and its error (a few units in the last place).
        const double ex = std::fabs(ox) + std::fabs(ax) * double(nx) + std::fabs(bx) * double(ny);
        const double ey = std::fabs(oy) + std::fabs(ay) * double(nx) + std::fabs(by) * double(ny);
        m_error = 8.0 * std::ldexp(std::max(ex, ey), -24) + 1e-6;
        m_half = 0.5 + m_error;
        m_valid = Finite(l) && std::isfinite(det) && det != 0.0 && nx > 0 && ny > 0;
        if (m_valid) {
            ru = m_half * (std::fabs(by) + std::fabs(bx)) / std::fabs(det) + kSlack;
            rv = m_half * (std::fabs(ay) + std::fabs(ax)) / std::fabs(det) + kSlack;
            // Where the points lie: the corners of the scan, one pixel and the margin around them.
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            for (double u : {0.0, double(nx - 1)})
                for (double v : {0.0, double(ny - 1)}) {
                    const double x = ox + ax * u - bx * v, y = oy + ay * u + by * v;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
            xMin = i64(std::floor(x0 - m_half)), xMax = i64(std::ceil(x1 + m_half));
            yMin = i64(std::floor(y0 - m_half)), yMax = i64(std::ceil(y1 + m_half));
            // Positions near the int range's ends are clamped by the rounding: not worked out backwards.
            const double limit = 1 << 30;
            m_valid = x0 > -limit && x1 < limit && y0 > -limit && y1 < limit;
        }
    }

    bool Valid() const { return m_valid; }
    // The points lie at most this close apart in view pixels, every way: a pixel whose centre lies
    // inside the scan holds one.
    bool Dense() const
    {
        const double reach = 0.5 + kSlack;
        return reach * (std::fabs(ax) + std::fabs(bx)) + m_error < 0.5 && reach * (std::fabs(ay) + std::fabs(by)) + m_error < 0.5;
    }

    // The target columns of view row ty whose pixel surely holds a point of a dense frame: those whose
    // centre maps to scan indices that round into the scan. Empty when none.
    Span SureColumns(i64 ty) const
    {
        const double inside = 0.5 - kSlack;
        return Columns(ty, -inside, double(m_nx - 1) + inside, -inside, double(m_ny - 1) + inside, true);
    }
    // The target columns of view row ty whose pixel may hold a point: those whose centre maps to scan
    // indices within reach of the scan (all others are no hit). Empty when none.
    Span PossibleColumns(i64 ty) const
    {
        return Columns(ty, -ru, double(m_nx - 1) + ru, -rv, double(m_ny - 1) + rv, false);
    }

    // Whether a point's rounded position is (tx, ty); `work` counts the positions formed.
    bool Hits(i64 tx, i64 ty, i64& work) const
    {
        const double dx = double(tx) - ox, dy = double(ty) - oy;
        const double u = (by * dx + bx * dy) * m_inverse, v = (-ay * dx + ax * dy) * m_inverse;
        if (!(u + ru >= 0.0 && u - ru <= double(m_nx - 1) && v + rv >= 0.0 && v - rv <= double(m_ny - 1)))
            return false;
        // The point nearest the pixel's centre first: it is the one mostly.
        const i64 in = std::clamp<i64>(i64(std::floor(u + 0.5)), 0, m_nx - 1);
        const i64 jn = std::clamp<i64>(i64(std::floor(v + 0.5)), 0, m_ny - 1);
        ++work;
        if (At(in, jn, tx, ty))
            return true;
        const i64 i0 = std::max<i64>(0, i64(std::ceil(u - ru))), i1 = std::min<i64>(m_nx - 1, i64(std::floor(u + ru)));
        const i64 j0 = std::max<i64>(0, i64(std::ceil(v - rv))), j1 = std::min<i64>(m_ny - 1, i64(std::floor(v + rv)));
        if (i0 > i1 || j0 > j1)
            return false;
        for (i64 j = j0; j <= j1; ++j) {
            // The indices of this row whose exact position lies within the pixel and the margin.
            double lo = double(i0), hi = double(i1);
            if (!Limit(ax, double(tx) - ox + bx * double(j), lo, hi) || !Limit(ay, double(ty) - oy - by * double(j), lo, hi))
                continue;
            const i64 a = i64(std::ceil(lo - kSlack)), b = i64(std::floor(hi + kSlack));
            if (a <= b && InRow(j, std::max(a, i0), std::min(b, i1), tx, ty, work))
                return true;
        }
        return false;
    }

    i64 xMin = 0, xMax = -1, yMin = 0, yMax = -1;  // view pixels a point may land on, before the wrap

private:
    static constexpr double kSlack = 1e-6;

    // The columns tx of view row ty whose pixel centre maps to scan indices u in [u0, u1] and v in
    // [v0, v1]; rounded inward (only such columns) or outward (at least all of them).
    Span Columns(i64 ty, double uLo, double uHi, double vLo, double vHi, bool inward) const
    {
        const double dy = double(ty) - oy;
        // u = u0 + pu tx, v = v0 + pv tx.
        const double pu = by / det, u0 = (-by * ox + bx * dy) / det;
        const double pv = -ay / det, v0 = (ay * ox + ax * dy) / det;
        double lo = -INFINITY, hi = INFINITY;
        auto within = [&](double p, double q, double a, double b) {
            if (p == 0.0) {
                if (!(q >= a && q <= b))
                    lo = INFINITY;
                return;
            }
            const double e0 = (a - q) / p, e1 = (b - q) / p;
            lo = std::max(lo, std::min(e0, e1));
            hi = std::min(hi, std::max(e0, e1));
        };
        within(pu, u0, uLo, uHi);
        within(pv, v0, vLo, vHi);
        if (!(lo <= hi) || lo > 4e18 || hi < -4e18)
            return {0, -1};
        lo = std::max(lo, -4e18), hi = std::min(hi, 4e18);
        return inward ? Span{i64(std::ceil(lo + kSlack)), i64(std::floor(hi - kSlack))}
                      : Span{i64(std::floor(lo - kSlack)) - 1, i64(std::ceil(hi + kSlack)) + 1};
    }

    bool At(i64 i, i64 j, i64 tx, i64 ty) const
    {
        int x = 0, y = 0;
        ScanPointAt(m_l, i, j, x, y);
        return x == tx && y == ty;
    }
    // Narrows [lo, hi] to the u with |p u - q| <= half; false when none is left.
    bool Limit(double p, double q, double& lo, double& hi) const
    {
        if (p == 0.0)
            return std::fabs(q) <= m_half;
        const double e0 = (q - m_half) / p, e1 = (q + m_half) / p;
        lo = std::max(lo, std::min(e0, e1));
        hi = std::min(hi, std::max(e0, e1));
        return lo <= hi + kSlack;
    }
    // Row j, indices a .. b: the rounded column and row are monotonic along a row, so the indices on
    // column tx follow one another, and among them those on row ty.
    bool InRow(i64 j, i64 a, i64 b, i64 tx, i64 ty, i64& work) const
    {
        if (b - a < 8) {
            for (i64 i = a; i <= b; ++i) {
                ++work;
                if (At(i, j, tx, ty))
                    return true;
            }
            return false;
        }
        auto column = [&](i64 i) {
            int x = 0, y = 0;
            ScanPointAt(m_l, i, j, x, y);
            ++work;
            return i64(x);
        };
        auto row = [&](i64 i) {
            int x = 0, y = 0;
            ScanPointAt(m_l, i, j, x, y);
            ++work;
            return i64(y);
        };
        // First index in [a, b] where f has passed t (f monotonic, rising when `up`); b + 1 if none.
        auto first = [](i64 a, i64 b, i64 t, bool up, bool strict, const auto& f) {
            i64 lo = a, hi = b + 1;
            while (lo < hi) {
                const i64 mid = lo + (hi - lo) / 2;
                const i64 v = f(mid);
                const bool past = up ? (strict ? v > t : v >= t) : (strict ? v < t : v <= t);
                (past ? hi : lo) = past ? mid : mid + 1;
            }
            return lo;
        };
        const bool upX = column(a) <= column(b);
        const i64 c0 = first(a, b, tx, upX, false, column), c1 = first(a, b, tx, upX, true, column) - 1;
        if (c0 > c1)
            return false;
        const bool upY = row(c0) <= row(c1);
        const i64 r = first(c0, c1, ty, upY, false, row);
        return r <= c1 && row(r) == ty;
    }

    ScanLattice m_l;
    i64 m_nx, m_ny;
    double ox, oy, ax, ay, bx, by, det = 0.0, m_inverse = 0.0;
    double m_error = 0.0, m_half = 0.5;
    double ru = 0.0, rv = 0.0;
    bool m_valid = false;
};

// The unwrapped positions t in [lo, hi] that wrap to view pixel p.
void Copies(i64 p, const Wrap& wrap, i64 lo, i64 hi, std::vector<i64>& out)
{
    out.clear();
    if (!wrap.On()) {
        if (p >= lo && p <= hi)
            out.push_back(p);
        return;
    }
    const i64 w = wrap.period;
    for (i64 k = CeilDiv(lo - p, w), end = FloorDiv(hi - p, w); k <= end; ++k)
        out.push_back(p + k * w);
}

// The view pixels [first, last] that the unwrapped positions a .. b wrap to, as runs.
void WrappedRuns(i64 a, i64 b, const Wrap& wrap, std::vector<Span>& out)
{
    if (a > b)
        return;
    if (!wrap.On()) {
        out.push_back({a, b});
        return;
    }
    if (b - a + 1 >= wrap.period) {
        out.push_back({wrap.Lo(), wrap.Hi()});
        return;
    }
    const i64 p = wrap.Apply(a), q = wrap.Apply(b);
    if (p <= q)
        out.push_back({p, q});
    else
        out.push_back({p, wrap.Hi()}), out.push_back({wrap.Lo(), q});
}

// Each pixel the context shows looks for a point that lands on it, in every wrapped copy of the scan
// that reaches it. In a frame whose points are closer than a pixel every way, the pixels well inside
// the scan are known to hold one without a look. Gives up (false) after `budget` positions.
bool PerPixel(const ScanLattice& l, const Indices& is, const Indices& js, Coverage& cover, i64 budget, bool& applies)
{
    applies = false;
    if (is.reduced || js.reduced || !cover.Bounded())
        return false;
    const PixelSearch search(l, is.count, js.count);
    if (!search.Valid())
        return false;
    applies = true;
    const bool dense = search.Dense();
    const i64 width = cover.xHi - cover.xLo + 1;
    std::vector<i64> rowCopies, copies;
    struct RowCopy {
        i64 ty;
        Span possible;  // the target columns whose pixel may hold a point
    };
    std::vector<RowCopy> reach;
    std::vector<Span> possible, runs;
    std::vector<std::uint8_t> sure(static_cast<size_t>(width));
    i64 work = 0;
    // The runs of view pixels in range that the wrapped columns a .. b of each copy fall on.
    auto wrapped = [&cover](const std::vector<Span>& columns, std::vector<Span>& out) {
        std::vector<Span> all;
        for (const Span& c : columns)
            WrappedRuns(c.first, c.last, cover.wrapX, all);
        out.clear();
        for (const Span& r : all)
            if (std::max(r.first, cover.xLo) <= std::min(r.last, cover.xHi))
                out.push_back({std::max(r.first, cover.xLo), std::min(r.last, cover.xHi)});
        Merge(out);
    };
    std::vector<Span> columns;
    for (i64 py = cover.yLo; py <= cover.yHi; ++py) {
        Copies(py, cover.wrapY, search.yMin, search.yMax, rowCopies);
        reach.clear();
        columns.clear();
        for (i64 ty : rowCopies)
            if (const Span s = search.PossibleColumns(ty); s.first <= s.last) {
                reach.push_back({ty, s});
                columns.push_back(s);
            }
        work += i64(rowCopies.size());
        if (reach.empty())
            continue;
        // Only the pixels where a copy of this row may hold a point are looked at.
        wrapped(columns, possible);
        if (dense) {
            columns.clear();
            for (const RowCopy& r : reach)
                columns.push_back(search.SureColumns(r.ty));
            wrapped(columns, runs);
            for (const Span& r : runs) {
                std::fill(sure.begin() + (r.first - cover.xLo), sure.begin() + (r.last - cover.xLo) + 1, 1);
                cover.MarkRunInRange(py, r.first, r.last);
            }
        }
        for (const Span& run : possible)
            for (i64 px = run.first; px <= run.last; ++px) {
                if (sure[size_t(px - cover.xLo)])
                    continue;
                bool hit = false;
                for (size_t a = 0; !hit && a < reach.size(); ++a) {
                    // Only the copies of the column where this copy of the row may hold a point.
                    Copies(px, cover.wrapX, std::max(reach[a].possible.first, search.xMin),
                           std::min(reach[a].possible.last, search.xMax), copies);
                    for (i64 tx : copies) {
                        ++work;
                        if (search.Hits(tx, reach[a].ty, work)) {
                            hit = true;
                            break;
                        }
                    }
                }
                if (hit)
                    cover.MarkInRange(px, py);
            }
        if (dense)
            for (const Span& r : runs)
                std::fill(sure.begin() + (r.first - cover.xLo), sure.begin() + (r.last - cover.xLo) + 1, 0);
        if (work > budget)
            return false;
    }
    return true;
}

} // namespace

ScanLattice MakeScanLattice(const ScanFrameOverlay& f)
{
    const float hx = f.m_nPointsX < 2 ? 0.0f : f.m_fSizeX / static_cast<float>(f.m_nPointsX);
    const float hy = f.m_nPointsY < 2 ? 0.0f : f.m_fSizeY / static_cast<float>(f.m_nPointsY);
    const float phi = f.m_fRotation * 0.01745329f;
    const float c = std::cos(phi), s = std::sin(phi);
    return {f.m_fOriginX, f.m_fOriginY, c * hx, s * hx, s * hy, c * hy};
}

bool DrawScanPoints(const ScanFrameOverlay& f, CDC& dc, int width, int height, int sx, int sy, ScanPointMethod method)
{
    CBitmap* bitmap = dc.GetCurrentBitmap();
    if (bitmap == nullptr)
        return false;
    CRect visible;
    dc.GetClipBox(&visible);
    // Without a picture there is no period to wrap by.
    const bool periodic = f.m_bPeriodic && width > 0 && height > 0;
    const Wrap wrapX = periodic ? PictureWrap(width, f.m_nScaleX, f.m_nOffsetX) : Wrap();
    const Wrap wrapY = periodic ? PictureWrap(height, f.m_nScaleY, f.m_nOffsetY) : Wrap();
    Coverage cover(visible, f.m_nScaleX, f.m_nScaleY, i64(f.m_nOffsetX) - sx, i64(f.m_nOffsetY) - sy, wrapX, wrapY);
    const ScanLattice lattice = MakeScanLattice(f);
    const Indices is = AxisIndices(f.m_nPointsX, lattice.ax, lattice.ay);
    const Indices js = AxisIndices(f.m_nPointsY, lattice.bx, lattice.by);
    const std::uint32_t mask = ColorRefToPixel(f.m_crPoints);
    const i64 points = is.count * js.count;
    // Nothing of the view on the context: nothing to draw, whichever way.
    if (!cover.Any() || points == 0 || visible.IsRectEmpty())
        return true;

    bool done = false;
    switch (method) {
    case ScanPointMethod::EachPoint:
        EachPoint(lattice, is, js, cover);
        done = true;
        break;
    case ScanPointMethod::Candidates:
        done = Candidates(lattice, is, js, cover, INT64_MAX);
        break;
    case ScanPointMethod::Separable:
        done = Separable(lattice, is, js, cover);
        break;
    case ScanPointMethod::PerPixel: {
        bool applies = false;
        done = PerPixel(lattice, is, js, cover, INT64_MAX, applies);
        break;
    }
    case ScanPointMethod::Automatic: {
        // The points that can land on the context, when they are few; else each pixel looks for its
        // point, as long as that costs less than the points; else every point that can land. A frame
        // with more than two points to a pixel has more points on the context than pixels wherever
        // it shows: the pixels look at once.
        const double pixelsPerPoint = std::fabs(double(lattice.ax) * lattice.by + double(lattice.bx) * lattice.ay);
        bool applies = false;
        done = Separable(lattice, is, js, cover) ||
               (pixelsPerPoint < 0.5 && PerPixel(lattice, is, js, cover, points, applies)) ||
               Candidates(lattice, is, js, cover, 2 * cover.Pixels() + 4096);
        if (!done && !(applies && pixelsPerPoint < 0.5))
            done = PerPixel(lattice, is, js, cover, points, applies);
        if (!done) {
            // What the pixels found so far is found again by the points.
            Coverage fresh(visible, f.m_nScaleX, f.m_nScaleY, i64(f.m_nOffsetX) - sx, i64(f.m_nOffsetY) - sy, wrapX,
                           wrapY);
            Candidates(lattice, is, js, fresh, INT64_MAX);
            fresh.Invert(*bitmap, mask);
            return true;
        }
        break;
    }
    }
    if (done)
        cover.Invert(*bitmap, mask);
    return done;
}
