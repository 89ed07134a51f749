// Where a companion window goes beside the window it belongs to (a dialog's preview, its list): at the
// anchor's right or left edge, inside the work area, over neither the anchor nor any rectangle that
// must stay free (the controls of other windows). It slides along the edge to a free stretch, and
// where no stretch holds its full height it takes the tallest free one down to its smallest height.
#pragma once

#include "platform/gfx/Geometry.h"

#include <optional>
#include <vector>

struct BesidePlacement {
    CRect work;                   // the screen's work area
    CRect anchor;                 // the window it sits beside
    CSize size;                   // its full size
    int minHeight = 0;            // the smallest height it can show itself in
    bool leftFirst = false;       // the left edge is its usual place, else the right one
    std::vector<CRect> keepFree;  // rectangles it must not cover
};

// The tallest place found (up to the full height), the nearest to the usual place among equals; none
// when neither edge has a free stretch of at least the smallest height inside the work area.
std::optional<CRect> PlaceBeside(const BesidePlacement& p);

// The rectangle moved (not resized) as little as needed to lie in the work area, as far as it fits.
CRect KeepInside(const CRect& r, const CRect& work);
