// A dialog taller than the screen's work area gets a shorter layout: the vertical gaps between its rows
// of controls shrink, in proportion to their size and never below a small minimum, while every control
// keeps its height. A window running off the bottom of the screen would hide its lowest controls.
#pragma once

#include "platform/gfx/Geometry.h"
#include "platform/ui/WindowState.h"

#include <string>
#include <vector>

class VerticalSqueeze {
public:
    struct Extent {
        int top = 0, bottom = 0;
    };

    // The visible extents of the controls in client coordinates (a group box gives two: its title and
    // its bottom edge), the client height, the pixels to give up and the smallest gap to keep.
    VerticalSqueeze(std::vector<Extent> extents, int clientHeight, int excess, int minGap);

    // Where a client y goes: inside a row it moves with the row, inside a gap it keeps its share.
    int Map(int y) const;
    // The pixels given up: the excess, or all that the gaps above their minimum hold.
    int Saved() const { return m_saved; }

private:
    struct Gap {
        int from, to, cut;
    };
    std::vector<Gap> m_gaps;
    int m_saved = 0;
};

// The part of a control that shows of its rectangle (dialog units from the backend's base units): a
// drop-down list's closed line, since its rectangle holds the open list, and a tab control's strip of
// tabs, since its pages are windows of their own.
CRect ShownPart(WndKind kind, const CRect& rect, CSize baseUnits);

// Where a group box's title shows: on its top edge, a character's width in, one average character of
// the dialog font (the base units' width) for each of its characters.
CRect GroupTitle(const CRect& group, const std::string& title, CSize baseUnits);
