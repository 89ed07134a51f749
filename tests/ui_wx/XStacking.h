// The screen's windows in the order the X server stacks them, asked through a connection of its own:
// which window of the program lies above which, and which one a point of the screen shows.
#pragma once

#include "platform/gfx/Geometry.h"

#include <vector>

namespace XStacking {

struct Window {
    unsigned long id = 0;
    CRect rect;  // on the screen, border included
    bool shown = false;
};

// The screen's top-level windows from the bottom up; empty when the server cannot be asked.
std::vector<Window> Screen();
// The top-level window that holds window `id`: itself, or the frame a window manager put it in; 0 when
// the server knows no such window.
unsigned long TopLevelOf(unsigned long id);
// The window that window `id` belongs to as the window manager reads it (its transient-for hint, which
// keeps it above that one); 0 without one.
unsigned long TransientFor(unsigned long id);
// Where a top-level window stands in `screen`, counted from the bottom; -1 when it is not there.
int Place(const std::vector<Window>& screen, unsigned long topLevel);
// The shown top-level window on top at a point of the screen; 0 where none is.
unsigned long OnTopAt(const std::vector<Window>& screen, CPoint p);

}  // namespace XStacking
