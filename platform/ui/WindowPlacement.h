// Where a window goes that opens beside another (a dialog's probe display and aberration list, a view's
// options, the structure view options, the progress of a run): inside the work area and over none of
// the controls of the windows on the screen. Some controls no window may cover at all (those of the
// dialog a user has to answer, a run's "Pause" and "Cancel"): a window goes over them only where every
// place on the screen would. Where no place is free of the others it goes where it covers the fewest
// control pixels, whole on the screen. Between equal places it keeps a live picture (the result a run
// draws) in sight, keeps beside its anchor, shows as much of itself as it can, stays off its anchor (a
// view's options off the view's picture), lies as near its usual place as it can, and covers as little
// picture and then as little of other windows as it can.
#pragma once

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <vector>

// What a placed window should leave free, by weight.
struct PlacementObstacles {
    std::vector<CRect> controls;     // buttons, fields, lists, sliders, labels, menu bars
    std::vector<CRect> pictures;     // pictures and lists that only show something
    std::vector<CRect> windows;      // other windows as a whole, its anchor among them
    std::vector<CRect> hard = {};    // controls it may not cover where any place leaves them free
    std::vector<CRect> live = {};    // pictures that change while it is open: in sight next to the controls
};

struct BesidePlacement {
    CRect work;                  // the screen's work area
    CRect anchor;                // the window it belongs to
    CPoint usual{0, 0};          // its usual top-left corner
    CSize size;                  // its full size
    int minHeight = 0;           // the smallest height it can show itself in; 0: its full height only
    PlacementObstacles keepFree;
};

// How a place compares: the first field that differs decides, smaller first.
struct PlacementCost {
    int64_t hard = 0;      // pixels of the controls it may not cover
    int64_t controls = 0;  // control pixels covered
    int64_t live = 0;      // pixels of live pictures covered
    int notBeside = 1;     // 0 when it shares part of an edge with the anchor
    int shortfall = 0;     // pixels of its full height it does without
    int64_t anchor = 0;    // pixels of its anchor it covers
    int64_t distance = 0;  // from the usual corner, across plus down
    int64_t pictures = 0;
    int64_t windows = 0;
    int y = 0, x = 0;      // the top, then the left edge: a last order among equals

    friend bool operator<(const PlacementCost& a, const PlacementCost& b);
};

// Its height at a top-left corner: the tallest, up to its full height and down to its smallest, that
// covers no control (of either kind); its smallest height where even that covers one.
int HeightAt(const BesidePlacement& p, CPoint corner);
// The cost of the window at that rectangle.
PlacementCost CostOf(const BesidePlacement& p, const CRect& r);

// The best place of all (its height from HeightAt). A window larger than the work area keeps its
// top-left corner on the screen.
CRect PlaceBeside(const BesidePlacement& p);

// The parts of r that none of `over` covers, each at least `thinnest` pixels wide and high: a control
// that shows only a sliver beside a window over it cannot be read or clicked.
std::vector<CRect> Uncovered(const CRect& r, const std::vector<CRect>& over, int thinnest);

// The rectangle moved (not resized) as little as needed to lie in the work area, as far as it fits.
CRect KeepInside(const CRect& r, const CRect& work);
