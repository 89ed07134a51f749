// Screen rectangles in test messages and the two questions placement tests ask of them.
#pragma once

#include "platform/gfx/Geometry.h"

#include <string>

namespace testsupport {

inline std::string Show(const CRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

inline bool Overlap(const CRect& a, const CRect& b)
{
    CRect both;
    return both.IntersectRect(a, b);
}

inline bool Inside(const CRect& r, const CRect& in)
{
    return r.left >= in.left && r.top >= in.top && r.right <= in.right && r.bottom <= in.bottom;
}

}  // namespace testsupport
