// Control pixels under a window, counted on the screen's own pixels: the controls a window placed
// beside another should leave free, as the desktop shows them, and the fewest control pixels a window
// of a given size covers anywhere on the screen, found by trying every place through tables of sums;
// in layers where some pixels count before others.
#pragma once

#include "platform/gfx/Geometry.h"
#include "platform/ui/DialogFit.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/wx/WxBackend.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ControlCover {
public:
    // Layers of rectangles in the order they count: a place covering fewer pixels of the first is the
    // better one whatever it covers of the next (controls no window may cover, then the others, then
    // a picture to keep in sight).
    ControlCover(const CRect& screen, const std::vector<std::vector<CRect>>& layers)
        : m_screen(screen), m_w(screen.Width()), m_h(screen.Height())
    {
        for (const std::vector<CRect>& rects : layers)
            m_sums.push_back(Sums(rects));
    }
    ControlCover(const CRect& screen, const std::vector<CRect>& controls)
        : ControlCover(screen, std::vector<std::vector<CRect>>{controls})
    {
    }

    // Pixels of each layer under r (a pixel under two rectangles counts twice).
    std::vector<int64_t> Covered(const CRect& r) const
    {
        const int l = std::clamp(r.left - m_screen.left, 0, m_w), rt = std::clamp(r.right - m_screen.left, 0, m_w);
        const int t = std::clamp(r.top - m_screen.top, 0, m_h), b = std::clamp(r.bottom - m_screen.top, 0, m_h);
        std::vector<int64_t> out;
        for (const std::vector<int64_t>& sum : m_sums)
            out.push_back(l >= rt || t >= b ? 0 : At(sum, rt, b) - At(sum, l, b) - At(sum, rt, t) + At(sum, l, t));
        return out;
    }

    // The least a window of this size covers at any place whole on the screen, layer by layer.
    std::vector<int64_t> Least(CSize size) const
    {
        std::vector<int64_t> least, here(m_sums.size());
        for (int y = 0; y + size.cy <= m_h; ++y)
            for (int x = 0; x + size.cx <= m_w; ++x) {
                for (size_t k = 0; k < m_sums.size(); ++k) {
                    const std::vector<int64_t>& s = m_sums[k];
                    here[k] = At(s, x + size.cx, y + size.cy) - At(s, x, y + size.cy) - At(s, x + size.cx, y) + At(s, x, y);
                }
                if (least.empty() || here < least)
                    least = here;
            }
        return least;
    }

private:
    // Each rectangle adds one to each of its pixels; then the sums from the top-left corner.
    std::vector<int64_t> Sums(const std::vector<CRect>& rects) const
    {
        std::vector<int64_t> diff(size_t(m_w + 1) * size_t(m_h + 1), 0), count(diff.size(), 0), sum(diff.size(), 0);
        auto at = [&](std::vector<int64_t>& v, int x, int y) -> int64_t& { return v[size_t(y) * size_t(m_w + 1) + size_t(x)]; };
        for (const CRect& c : rects) {
            const int l = std::clamp(c.left - m_screen.left, 0, m_w), r = std::clamp(c.right - m_screen.left, 0, m_w);
            const int t = std::clamp(c.top - m_screen.top, 0, m_h), b = std::clamp(c.bottom - m_screen.top, 0, m_h);
            if (l >= r || t >= b)
                continue;
            ++at(diff, l, t);
            --at(diff, r, t);
            --at(diff, l, b);
            ++at(diff, r, b);
        }
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                at(count, x, y) = at(diff, x, y) + (x > 0 ? at(count, x - 1, y) : 0) + (y > 0 ? at(count, x, y - 1) : 0) -
                                  (x > 0 && y > 0 ? at(count, x - 1, y - 1) : 0);
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                at(sum, x + 1, y + 1) = at(count, x, y) + at(sum, x, y + 1) + at(sum, x + 1, y) - at(sum, x, y);
        return sum;
    }
    int64_t At(const std::vector<int64_t>& sum, int x, int y) const { return sum[size_t(y) * size_t(m_w + 1) + size_t(x)]; }

    CRect m_screen;
    int m_w, m_h;
    std::vector<std::vector<int64_t>> m_sums;
};

// The shown controls of a window as the desktop shows them, its pages' included: buttons, fields,
// lists, sliders, labels with text, group box titles. The rest of a group box, empty labels and the
// windows that draw a picture are no controls; a tab control counts by its pages' controls.
inline void AddShownControls(WxBackend& wx, const CWnd& window, std::vector<CRect>& out)
{
    for (HWND child : window.Data().children) {
        const CWnd* c = CWnd::FromHandle(child);
        if (!c || !wx.NativeShown(child))
            continue;
        const WndData& d = c->Data();
        if (d.kind == WndKind::Dialog) {
            AddShownControls(wx, *c, out);
            continue;
        }
        if (d.kind == WndKind::Window || d.kind == WndKind::Tab || d.kind == WndKind::ToolTip ||
            (d.text.empty() && (d.kind == WndKind::Static || d.kind == WndKind::GroupBox)))
            continue;
        CRect r;
        if (!wx.NativeScreenRect(child, r))
            continue;
        out.push_back(d.kind == WndKind::GroupBox ? GroupTitle(r, d.text, UiSession::Current().Backend().GetDialogBaseUnits())
                                                  : r);
    }
}
