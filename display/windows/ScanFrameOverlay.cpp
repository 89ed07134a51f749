/*
 * Places scan points in view pixels through the shared lattice and paints the overlay in two
 * passes, first the points by XOR, then the two axis lines from corner points.
 */
#include "display/windows/ScanFrameOverlay.h"

#include "display/windows/ScanFramePoints.h"

#include <algorithm>
#include <cstdint>

void ScanFrameOverlay::GetScanPoint(unsigned i, unsigned j, int& x, int& y) const
{
    // Counts of 0 and 1 both give index 0; without this test, 0 - 1 would wrap to the largest
    // unsigned value and limit nothing.
    i = m_nPointsX < 2 ? 0 : std::min(i, m_nPointsX - 1);
    j = m_nPointsY < 2 ? 0 : std::min(j, m_nPointsY - 1);
    ScanPointAt(MakeScanLattice(*this), i, j, x, y);
}

int ScanFrameOverlay::Draw(CDC* pDC, int width, int height, int sx, int sy) const
{
    if (pDC == nullptr)
        return 0;
    if (!m_bDrawFrame && !m_bDrawPoints)
        return 1;
    // Only the pixels on the context are visited: a view larger than the window costs nothing extra.
    if (m_bDrawPoints)
        DrawScanPoints(*this, *pDC, width, height, sx, sy);

    // Comes after the points, so that their XOR doesn't invert pixels of the axis lines.
    if (m_bDrawFrame) {
        auto corner = [&](unsigned i, unsigned j) {
            int px = 0, py = 0;
            GetScanPoint(i, j, px, py);
            const std::int64_t x = std::int64_t(px) * m_nScaleX + m_nOffsetX - sx;
            const std::int64_t y = std::int64_t(py) * m_nScaleY + m_nOffsetY - sy;
            // Far outside the context a line is clipped anyway; keep the ends inside the int range.
            const std::int64_t limit = std::int64_t(1) << 30;
            return CPoint(static_cast<int>(std::clamp(x, -limit, limit)), static_cast<int>(std::clamp(y, -limit, limit)));
        };
        const CPoint origin = corner(0, 0);
        // The axis ends at the last point, not at the frame's edge: 4 columns over 100 pixels step
        // by 25, so it stops 75 from the origin.
        const CPoint fast = corner(m_nPointsX > 0 ? m_nPointsX - 1 : 0, 0);
        const CPoint slow = corner(0, m_nPointsY > 0 ? m_nPointsY - 1 : 0);
        CPen solid(PS_SOLID, 1, m_crFrame), dotted(PS_DOT, 1, m_crFrame);
        CPen* old = pDC->SelectObject(&solid);
        pDC->MoveTo(origin);
        pDC->LineTo(fast);
        pDC->SelectObject(&dotted);
        pDC->MoveTo(origin);
        pDC->LineTo(slow);
        // The local pens must not stay selected once they are destroyed.
        pDC->SelectObject(old);
    }
    return 1;
}
