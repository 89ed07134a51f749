// Where the two viewer windows go beside the main window, inside the screen's work area and clear of
// the main window wherever the screen has room for that: side by side (the object view on its left,
// the results view on its right) where both fit, else stacked in one column beside it (the object view
// above the results view). A view that does not fit its place at full size shrinks its picture, which
// then scrolls.
#pragma once

#include "platform/gfx/Geometry.h"

struct ViewDockSizes {
    CSize largest;      // window at its largest picture
    CSize smallest;     // window at the smallest picture it allows
    CSize wanted;       // window for what it shows now (0: as largest)
    bool shown = true;  // a hidden view leaves a stacked column to the other
};

// Where one view is laid out: inside `area`, against its right edge or its left one, as near `top`
// as the area allows.
struct ViewDockArea {
    CRect area;
    int top = 0;
    bool rightAligned = false;
};

struct ViewDockPlan {
    CRect main;          // the main window, moved only when asked to make room
    ViewDockArea left;   // the object view
    ViewDockArea right;  // the results view
    bool stacked = false;
};

// With `moveMain` (the first docking) the main window is shifted sideways, as little as will do:
// for side by side, so that both views get their largest width or shares of the room in proportion
// to it; where the screen is too narrow for that, to one edge, so that the column beside it gets the
// width the views can use. Later dockings follow wherever the user put the main window, stacking the
// views on the side with room. Only where neither side holds the smaller view does the column lie
// against the work area's edge, over the main window.
ViewDockPlan PlanViewDocking(const CRect& work, const CRect& main, const ViewDockSizes& left,
                             const ViewDockSizes& right, int gap, bool moveMain);
