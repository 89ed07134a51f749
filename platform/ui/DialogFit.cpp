/*
 * Computes a shorter vertical layout as pure arithmetic, without touching a window. The
 * constructor finds the gaps between rows and decides how much each gives up, and Map then applies
 * these cuts to single coordinates.
 */
#include "platform/ui/DialogFit.h"

#include <algorithm>
#include <cstdint>

VerticalSqueeze::VerticalSqueeze(std::vector<Extent> extents, int clientHeight, int excess, int minGap)
{
    if (excess <= 0 || clientHeight <= 0)
        return;
    // Sorted by top, overlapping extents merge in one pass: a gap opens only where the next top
    // lies below everything covered so far.
    std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.top < b.top; });
    // Gaps: the client height outside every merged row of controls.
    int covered = 0;
    std::vector<Gap> gaps;
    for (const Extent& e : extents) {
        const int top = std::clamp(e.top, 0, clientHeight), bottom = std::clamp(e.bottom, top, clientHeight);
        if (top > covered)
            gaps.push_back({covered, top, 0});
        covered = std::max(covered, bottom);
    }
    if (covered < clientHeight)
        gaps.push_back({covered, clientHeight, 0});

    int64_t room = 0;
    for (const Gap& g : gaps)
        room += std::max(0, g.to - g.from - minGap);
    if (room <= 0)
        return;
    const int64_t want = std::min<int64_t>(excess, room);
    // Each gap gives its share of the wanted pixels; the rounding is settled from the first gaps on.
    int64_t given = 0;
    for (Gap& g : gaps) {
        // Gaps of 20 and 10 with a minimum of 4 have room 16 and 6; for 10 wanted pixels they give
        // 7 and 2. The loop below adds the missing pixel to the first gap.
        g.cut = int(std::max(0, g.to - g.from - minGap) * want / room);
        given += g.cut;
    }
    for (Gap& g : gaps) {
        if (given >= want)
            break;
        if (g.to - g.from - minGap > g.cut) {
            ++g.cut;
            ++given;
        }
    }
    m_saved = int(given);
    m_gaps = std::move(gaps);
}

int VerticalSqueeze::Map(int y) const
{
    int shift = 0;
    for (const Gap& g : m_gaps) {
        if (y >= g.to) {
            shift += g.cut;
        } else {
            // Inside a gap the shift grows evenly: with a gap from 0 to 20 cut by 8, y 10 moves up
            // 4, to 6.
            if (y > g.from)
                shift += int(int64_t(y - g.from) * g.cut / (g.to - g.from));
            break;
        }
    }
    return y - shift;
}

CRect ShownPart(WndKind kind, const CRect& rect, CSize baseUnits)
{
    if (kind != WndKind::ComboBox && kind != WndKind::Tab)
        return rect;
    // 14 dialog units: the height templates give a one-line field or a row of tabs.
    const int line = (14 * baseUnits.cy + 4) / 8;
    return CRect(rect.left, rect.top, rect.right, std::min(rect.bottom, rect.top + line));
}

CRect GroupTitle(const CRect& group, const std::string& title, CSize baseUnits)
{
    int characters = 0;
    // Skips UTF-8 continuation bytes, so a multi-byte character counts once.
    for (const char c : title)
        characters += (c & 0xC0) != 0x80;
    const int64_t width = int64_t(characters + 2) * baseUnits.cx;
    return CRect(group.left, group.top, int(std::min<int64_t>(group.right, group.left + width)),
                 std::min(group.bottom, group.top + baseUnits.cy));
}
