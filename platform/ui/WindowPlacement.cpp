#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>

namespace {

// Pixels of r over the rectangles; the count stops once it passes `bound`.
int64_t Covered(const CRect& r, const std::vector<CRect>& rects, int64_t bound = INT64_MAX)
{
    int64_t sum = 0;
    for (const CRect& c : rects) {
        const int w = std::min(r.right, c.right) - std::max(r.left, c.left);
        const int h = std::min(r.bottom, c.bottom) - std::max(r.top, c.top);
        if (w > 0 && h > 0 && (sum += int64_t(w) * h) > bound)
            break;
    }
    return sum;
}

bool Beside(const CRect& r, const CRect& a)
{
    const bool across = r.top < a.bottom && r.bottom > a.top;
    const bool along = r.left < a.right && r.right > a.left;
    return ((r.left == a.right || r.right == a.left) && across) || ((r.top == a.bottom || r.bottom == a.top) && along);
}

int SmallestHeight(const BesidePlacement& p)
{
    return p.minHeight > 0 ? std::min(p.minHeight, p.size.cy) : p.size.cy;
}

// Sorted corners inside [low, high] from the edges where a cost can change: where the window's near or
// far edge meets an edge of something on the screen, the work area's edges and the usual corner.
std::vector<int> Corners(int low, int high, int usual, const std::vector<int>& edges, const std::vector<int>& lengths)
{
    std::vector<int> v{low, high, std::clamp(usual, low, high)};
    for (const int e : edges) {
        v.push_back(e);
        for (const int length : lengths)
            v.push_back(e - length);
    }
    std::erase_if(v, [&](int c) { return c < low || c > high; });
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

}  // namespace

bool operator<(const PlacementCost& a, const PlacementCost& b)
{
    return std::tie(a.hard, a.controls, a.live, a.notBeside, a.shortfall, a.anchor, a.distance, a.pictures, a.windows,
                    a.y, a.x) <
           std::tie(b.hard, b.controls, b.live, b.notBeside, b.shortfall, b.anchor, b.distance, b.pictures, b.windows,
                    b.y, b.x);
}

int HeightAt(const BesidePlacement& p, CPoint corner)
{
    const int smallest = SmallestHeight(p);
    int height = std::min(p.size.cy, p.work.bottom - corner.y);
    for (const std::vector<CRect>* rects : {&p.keepFree.hard, &p.keepFree.controls})
        for (const CRect& c : *rects)
            if (c.left < corner.x + p.size.cx && c.right > corner.x && c.bottom > corner.y && c.top < corner.y + height)
                height = std::max(0, c.top - corner.y);
    return height >= smallest ? height : smallest;
}

PlacementCost CostOf(const BesidePlacement& p, const CRect& r)
{
    PlacementCost cost;
    cost.hard = Covered(r, p.keepFree.hard);
    cost.controls = Covered(r, p.keepFree.controls);
    cost.live = Covered(r, p.keepFree.live);
    cost.notBeside = Beside(r, p.anchor) ? 0 : 1;
    cost.shortfall = p.size.cy - r.Height();
    cost.anchor = Covered(r, {p.anchor});
    cost.pictures = Covered(r, p.keepFree.pictures);
    cost.windows = Covered(r, p.keepFree.windows);
    cost.distance = int64_t(std::abs(r.left - p.usual.x)) + std::abs(r.top - p.usual.y);
    cost.y = r.top;
    cost.x = r.left;
    return cost;
}

CRect PlaceBeside(const BesidePlacement& p)
{
    const int w = p.size.cx, smallest = SmallestHeight(p);
    if (w <= 0 || smallest <= 0 || w > p.work.Width() || smallest > p.work.Height())
        return KeepInside(CRect(p.usual, p.size), p.work);

    // A place beside the anchor shares at least a pixel of its edge: one in from the anchor's ends.
    std::vector<int> xEdges{p.anchor.left, p.anchor.right, p.anchor.left + 1, p.anchor.right - 1, p.work.left, p.work.right};
    std::vector<int> yEdges{p.anchor.top, p.anchor.bottom, p.anchor.top + 1, p.anchor.bottom - 1, p.work.top, p.work.bottom};
    for (const std::vector<CRect>* rects :
         {&p.keepFree.hard, &p.keepFree.controls, &p.keepFree.live, &p.keepFree.pictures, &p.keepFree.windows})
        for (const CRect& r : *rects) {
            xEdges.insert(xEdges.end(), {r.left, r.right});
            yEdges.insert(yEdges.end(), {r.top, r.bottom});
        }
    const std::vector<int> xs = Corners(p.work.left, p.work.right - w, p.usual.x, xEdges, {w});
    const std::vector<int> ys = Corners(p.work.top, p.work.bottom - smallest, p.usual.y, yEdges, {p.size.cy, smallest});

    bool found = false;
    PlacementCost best;
    CRect place;
    auto consider = [&](int x, int y) {
        const CRect r(CPoint(x, y), CSize(w, HeightAt(p, CPoint(x, y))));
        // Most corners lose on the covered controls alone.
        if (found) {
            const int64_t hard = Covered(r, p.keepFree.hard, best.hard);
            if (hard > best.hard || (hard == best.hard && Covered(r, p.keepFree.controls, best.controls) > best.controls))
                return;
        }
        const PlacementCost cost = CostOf(p, r);
        if (!found || cost < best) {
            found = true;
            best = cost;
            place = r;
        }
    };
    for (const int y : ys)
        for (const int x : xs)
            consider(x, y);
    return place;
}

std::vector<CRect> Uncovered(const CRect& r, const std::vector<CRect>& over, int thinnest)
{
    std::vector<CRect> parts{r};
    for (const CRect& o : over) {
        std::vector<CRect> left;
        for (const CRect& p : parts) {
            CRect both;
            if (!both.IntersectRect(p, o)) {
                left.push_back(p);
                continue;
            }
            // Above and below the cover across the whole width, beside it within its height.
            left.emplace_back(p.left, p.top, p.right, both.top);
            left.emplace_back(p.left, both.bottom, p.right, p.bottom);
            left.emplace_back(p.left, both.top, both.left, both.bottom);
            left.emplace_back(both.right, both.top, p.right, both.bottom);
        }
        std::erase_if(left, [](const CRect& p) { return p.IsRectEmpty(); });
        parts = std::move(left);
    }
    std::erase_if(parts, [&](const CRect& p) { return p.Width() < thinnest || p.Height() < thinnest; });
    return parts;
}

CRect KeepInside(const CRect& r, const CRect& work)
{
    const int x = std::clamp(int(r.left), int(work.left), std::max(int(work.left), work.right - r.Width()));
    const int y = std::clamp(int(r.top), int(work.top), std::max(int(work.top), work.bottom - r.Height()));
    return CRect(x, y, x + r.Width(), y + r.Height());
}
