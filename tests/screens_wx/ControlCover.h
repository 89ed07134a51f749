// Control pixels under a window, counted on the screen's own pixels: the controls a window placed
// beside another should leave free, as the desktop shows them, and the fewest control pixels a window
// of a given size covers anywhere on the screen, found by trying every place through a table of sums.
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
    ControlCover(const CRect& screen, const std::vector<CRect>& controls)
        : m_screen(screen), m_w(screen.Width()), m_h(screen.Height()), m_sum(size_t(m_w + 1) * size_t(m_h + 1), 0)
    {
        // Each control adds one to each of its pixels; then the sums from the top-left corner.
        std::vector<int64_t> diff(m_sum.size(), 0);
        auto at = [&](std::vector<int64_t>& v, int x, int y) -> int64_t& { return v[size_t(y) * size_t(m_w + 1) + size_t(x)]; };
        for (const CRect& c : controls) {
            const int l = std::clamp(c.left - screen.left, 0, m_w), r = std::clamp(c.right - screen.left, 0, m_w);
            const int t = std::clamp(c.top - screen.top, 0, m_h), b = std::clamp(c.bottom - screen.top, 0, m_h);
            if (l >= r || t >= b)
                continue;
            ++at(diff, l, t);
            --at(diff, r, t);
            --at(diff, l, b);
            ++at(diff, r, b);
        }
        std::vector<int64_t> count(m_sum.size(), 0);
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                at(count, x, y) = at(diff, x, y) + (x > 0 ? at(count, x - 1, y) : 0) + (y > 0 ? at(count, x, y - 1) : 0) -
                                  (x > 0 && y > 0 ? at(count, x - 1, y - 1) : 0);
        for (int y = 0; y < m_h; ++y)
            for (int x = 0; x < m_w; ++x)
                at(m_sum, x + 1, y + 1) = at(count, x, y) + at(m_sum, x, y + 1) + at(m_sum, x + 1, y) - at(m_sum, x, y);
    }

    // Control pixels under r (a pixel under two controls counts twice).
    int64_t Covered(const CRect& r) const
    {
        const int l = std::clamp(r.left - m_screen.left, 0, m_w), rt = std::clamp(r.right - m_screen.left, 0, m_w);
        const int t = std::clamp(r.top - m_screen.top, 0, m_h), b = std::clamp(r.bottom - m_screen.top, 0, m_h);
        if (l >= rt || t >= b)
            return 0;
        return Sum(rt, b) - Sum(l, b) - Sum(rt, t) + Sum(l, t);
    }

    // The fewest control pixels a window of this size covers at any place whole on the screen.
    int64_t Least(CSize size) const
    {
        int64_t least = INT64_MAX;
        for (int y = 0; y + size.cy <= m_h; ++y)
            for (int x = 0; x + size.cx <= m_w; ++x)
                least = std::min(least, Sum(x + size.cx, y + size.cy) - Sum(x, y + size.cy) - Sum(x + size.cx, y) + Sum(x, y));
        return least;
    }

private:
    int64_t Sum(int x, int y) const { return m_sum[size_t(y) * size_t(m_w + 1) + size_t(x)]; }

    CRect m_screen;
    int m_w, m_h;
    std::vector<int64_t> m_sum;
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
