// The placement rule (WindowPlacement.h) applied to the windows on the screen now: every shown window
// of the session but the one being placed and the windows it owns gives its controls, its pictures and
// its whole rectangle. Each counts by what the windows above it leave of it (a modal dialog lies over
// its owner), slivers too thin to read or click left out, since covering them hides nothing more.
// The controls of the innermost modal dialog (a run's progress box, which the user answers) are ones
// no window may cover, unless the window placed is that dialog's own.
#pragma once

#include "platform/ui/UiTypes.h"
#include "platform/ui/WindowPlacement.h"

#include <vector>

// Thinner than this, what windows above leave of a control can be neither read nor clicked.
inline constexpr int kThinnestShownPart = 8;

// The windows in `leaveOut` (the one being placed first) and those they own give nothing.
PlacementObstacles ScreenObstacles(const std::vector<HWND>& leaveOut);

// The placement of a window beside `anchor` (screen pixels) in the work area: its usual top-left
// corner, its full size and the smallest height it can show itself in (0: its full height only).
BesidePlacement PlacementOnScreen(const std::vector<HWND>& leaveOut, const CRect& anchor, CPoint usual, CSize size,
                                  int minHeight = 0);
// Where it goes.
CRect PlaceOnScreen(const std::vector<HWND>& leaveOut, const CRect& anchor, CPoint usual, CSize size,
                    int minHeight = 0);
