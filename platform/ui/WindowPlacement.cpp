#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>

std::optional<CRect> PlaceBeside(const BesidePlacement& p)
{
    const int w = p.size.cx, full = p.size.cy;
    const int usualX = p.leftFirst ? p.anchor.left - w : p.anchor.right;
    std::optional<CRect> best;
    int bestHeight = 0, bestDistance = 0;
    for (const int x : {p.anchor.right, p.anchor.left - w}) {
        if (x < p.work.left || x + w > p.work.right || w <= 0)
            continue;
        // The stretches of this edge that the rectangles to keep free leave open.
        std::vector<std::pair<int, int>> blocked;
        for (const CRect& r : p.keepFree)
            if (r.left < x + w && r.right > x && r.top < r.bottom)
                blocked.emplace_back(r.top, r.bottom);
        std::sort(blocked.begin(), blocked.end());
        int from = p.work.top;
        auto consider = [&](int a, int b) {
            const int h = std::min(full, b - a);
            if (h < std::max(p.minHeight, 1))
                return;
            const int y = std::clamp(int(p.anchor.top), a, b - h);
            const int distance = std::abs(x - usualX) + std::abs(y - p.anchor.top);
            if (!best || h > bestHeight || (h == bestHeight && distance < bestDistance)) {
                best = CRect(x, y, x + w, y + h);
                bestHeight = h;
                bestDistance = distance;
            }
        };
        for (const auto& [top, bottom] : blocked) {
            if (top > from)
                consider(from, std::min(top, int(p.work.bottom)));
            from = std::max(from, bottom);
        }
        if (from < p.work.bottom)
            consider(from, p.work.bottom);
    }
    return best;
}

CRect KeepInside(const CRect& r, const CRect& work)
{
    const int x = std::clamp(int(r.left), int(work.left), std::max(int(work.left), work.right - r.Width()));
    const int y = std::clamp(int(r.top), int(work.top), std::max(int(work.top), work.bottom - r.Height()));
    return CRect(x, y, x + r.Width(), y + r.Height());
}
