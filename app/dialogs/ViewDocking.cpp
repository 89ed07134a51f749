#include "app/dialogs/ViewDocking.h"

#include <algorithm>
#include <cstdint>

namespace {

// The main window's left edge for the first docking.
int PlaceMain(const CRect& work, const CRect& main, const ViewDockSizes& left, const ViewDockSizes& right, int gap)
{
    const int room = work.Width() - main.Width() - 2 * gap;
    if (room >= left.largest.cx + right.largest.cx)
        return std::clamp(int(main.left), work.left + left.largest.cx + gap,
                          std::max(work.left + left.largest.cx + gap, work.right - gap - right.largest.cx - main.Width()));
    if (room >= left.smallest.cx + right.smallest.cx) {
        const int64_t both = int64_t(left.largest.cx) + right.largest.cx;
        int share = both > 0 ? int(int64_t(room) * left.largest.cx / both) : room / 2;
        share = std::clamp(share, int(left.smallest.cx), room - right.smallest.cx);
        return work.left + share + gap;
    }
    // One column on the right: the main window goes left as far as the column can use.
    const int column = std::max(left.largest.cx, right.largest.cx);
    return std::clamp(int(main.left), int(work.left), std::max(int(work.left), work.right - gap - column - main.Width()));
}

}  // namespace

ViewDockPlan PlanViewDocking(const CRect& work, const CRect& main, const ViewDockSizes& left,
                             const ViewDockSizes& right, int gap, bool moveMain)
{
    ViewDockPlan plan;
    plan.main = main;
    if (moveMain) {
        const int y = std::clamp(int(main.top), int(work.top), std::max(int(work.top), work.bottom - main.Height()));
        plan.main.OffsetRect(PlaceMain(work, main, left, right, gap) - main.left, y - main.top);
    }
    const CRect& m = plan.main;
    const int leftRoom = m.left - gap - work.left, rightRoom = work.right - m.right - gap;
    if (leftRoom >= left.smallest.cx && rightRoom >= right.smallest.cx) {
        plan.left = {CRect(work.left, work.top, m.left - gap, work.bottom), int(m.top), true};
        plan.right = {CRect(m.right + gap, work.top, work.right, work.bottom), int(m.top), false};
        return plan;
    }

    // Stacked in one column, on the side that holds the wider of the two smallest views (the right one
    // when both do), else on the side with more room, over the main window as far as it must.
    plan.stacked = true;
    const int need = std::max(left.smallest.cx, right.smallest.cx);
    const bool onRight = rightRoom >= need || (leftRoom < need && rightRoom >= leftRoom);
    CRect column = onRight ? CRect(m.right + gap, work.top, work.right, work.bottom)
                           : CRect(work.left, work.top, m.left - gap, work.bottom);
    if (column.Width() < need) {
        if (onRight)
            column.left = std::max(work.left, work.right - need);
        else
            column.right = std::min(work.right, work.left + need);
    }
    // A view that wants no more than half the column gets what it wants and the other the rest; two
    // that want more share it in halves. Each keeps at least its smallest where the column allows.
    const int height = std::max(0, column.Height() - gap);
    auto wanted = [](const ViewDockSizes& s) { return s.wanted.cy > 0 ? int(s.wanted.cy) : int(s.largest.cy); };
    int upper = height / 2;
    if (wanted(left) <= height / 2)
        upper = wanted(left);
    else if (wanted(right) <= height - height / 2)
        upper = height - wanted(right);
    if (height >= left.smallest.cy + right.smallest.cy)
        upper = std::clamp(upper, int(left.smallest.cy), height - right.smallest.cy);
    CRect top(column.left, column.top, column.right, column.top + upper);
    CRect bottom(column.left, top.bottom + gap, column.right, column.bottom);
    if (left.shown && !right.shown)
        top = column;
    else if (right.shown && !left.shown)
        bottom = column;
    // Against the main window's side of the column.
    plan.left = {top, int(top.top), !onRight};
    plan.right = {bottom, int(bottom.top), !onRight};
    return plan;
}
