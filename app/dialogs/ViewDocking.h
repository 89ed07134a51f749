// Where the two viewer windows go beside the main window: the object view on its left, the results
// view on its right, both inside the screen's work area and clear of the main window. A view that does
// not fit its side at full size gets a narrower column (its picture shrinks and scrolls).
#pragma once

#include "platform/gfx/Geometry.h"

struct ViewDockSizes {
    CSize largest;   // window at its largest picture
    CSize smallest;  // window at the smallest picture it allows
};

struct ViewDockPlan {
    CRect main;   // the main window, moved sideways only when asked to make room
    CRect left;   // column the object view is laid out in, against its right edge
    CRect right;  // column the results view is laid out in, against its left edge
};

// With `moveMain` (the first docking) the main window is shifted sideways, as little as will do, so
// that both views get their largest width or, where the screen is too narrow for that, shares of the
// room in proportion to it. Later dockings follow wherever the user put the main window. A side
// narrower than its view's smallest window gets that width against the work area's edge instead,
// over the main window: only a screen too small for the three windows comes to that.
ViewDockPlan PlanViewDocking(const CRect& work, const CRect& main, const ViewDockSizes& left,
                             const ViewDockSizes& right, int gap, bool moveMain);
