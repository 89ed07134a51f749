#include "app/dialogs/ViewDocking.h"

#include <algorithm>
#include <cstdint>

ViewDockPlan PlanViewDocking(const CRect& work, const CRect& main, const ViewDockSizes& left,
                             const ViewDockSizes& right, int gap, bool moveMain)
{
    ViewDockPlan plan;
    plan.main = main;
    if (moveMain) {
        const int room = work.Width() - main.Width() - 2 * gap;
        int x = main.left;
        if (room >= left.largest.cx + right.largest.cx) {
            x = std::clamp(main.left, work.left + left.largest.cx + gap,
                           work.right - gap - right.largest.cx - main.Width());
        } else if (room >= left.smallest.cx + right.smallest.cx) {
            const int64_t both = int64_t(left.largest.cx) + right.largest.cx;
            int share = both > 0 ? int(int64_t(room) * left.largest.cx / both) : room / 2;
            share = std::clamp(share, left.smallest.cx, room - right.smallest.cx);
            x = work.left + share + gap;
        }
        plan.main.OffsetRect(x - main.left, 0);
    }
    const CRect& m = plan.main;
    plan.left = CRect(work.left, work.top, std::max(work.left, m.left - gap), work.bottom);
    plan.right = CRect(std::min(work.right, m.right + gap), work.top, work.right, work.bottom);
    if (plan.left.Width() < left.smallest.cx)
        plan.left.right = std::min(work.right, work.left + left.smallest.cx);
    if (plan.right.Width() < right.smallest.cx)
        plan.right.left = std::max(work.left, work.right - right.smallest.cx);
    return plan;
}
