#include "display/windows/ScanFrameOverlay.h"

#include "platform/IntConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void ScanFrameOverlay::GetScanPoint(unsigned i, unsigned j, int& x, int& y) const
{
    i = m_nPointsX < 2 ? 0 : std::min(i, m_nPointsX - 1);
    j = m_nPointsY < 2 ? 0 : std::min(j, m_nPointsY - 1);
    const float hx = m_nPointsX < 2 ? 0.0f : m_fSizeX / static_cast<float>(m_nPointsX);
    const float hy = m_nPointsY < 2 ? 0.0f : m_fSizeY / static_cast<float>(m_nPointsY);
    const float phi = m_fRotation * 0.01745329f;
    const float c = std::cos(phi), s = std::sin(phi);
    const float fi = static_cast<float>(i), fj = static_cast<float>(j);
    x = RoundToInt(m_fOriginX + c * hx * fi - s * hy * fj);
    y = RoundToInt(m_fOriginY + s * hx * fi + c * hy * fj);
}

int ScanFrameOverlay::Draw(CDC* pDC, int width, int height, int sx, int sy) const
{
    if (pDC == nullptr)
        return 0;
    if (!m_bDrawFrame && !m_bDrawPoints)
        return 1;
    // Screen pixel of a view point, formed in 64 bits: scales and offsets may be anything.
    auto screen = [&](int px, int py, std::int64_t& x, std::int64_t& y) {
        x = std::int64_t(px) * m_nScaleX + m_nOffsetX - sx;
        y = std::int64_t(py) * m_nScaleY + m_nOffsetY - sy;
    };
    // Only the pixels on the context are visited: a view larger than the window costs nothing extra.
    CRect visible;
    pDC->GetClipBox(&visible);

    if (m_bDrawPoints) {
        // Without a picture there is no period to wrap by.
        const bool wrap = m_bPeriodic && width > 0 && height > 0;
        for (unsigned j = 0; j < m_nPointsY; ++j) {
            for (unsigned i = 0; i < m_nPointsX; ++i) {
                int px = 0, py = 0;
                GetScanPoint(i, j, px, py);
                if (wrap) {
                    px %= width;
                    py %= height;
                }
                std::int64_t x = 0, y = 0;
                screen(px, py, x, y);
                if (x < visible.left || x >= visible.right || y < visible.top || y >= visible.bottom)
                    continue;
                const COLORREF c = pDC->GetPixel(static_cast<int>(x), static_cast<int>(y));
                if (c != CLR_INVALID)
                    pDC->SetPixel(static_cast<int>(x), static_cast<int>(y), c ^ m_crPoints);
            }
        }
    }

    if (m_bDrawFrame) {
        auto corner = [&](unsigned i, unsigned j) {
            int px = 0, py = 0;
            GetScanPoint(i, j, px, py);
            std::int64_t x = 0, y = 0;
            screen(px, py, x, y);
            // Far outside the context a line is clipped anyway; keep the ends inside the int range.
            const std::int64_t limit = std::int64_t(1) << 30;
            return CPoint(static_cast<int>(std::clamp(x, -limit, limit)), static_cast<int>(std::clamp(y, -limit, limit)));
        };
        const CPoint origin = corner(0, 0);
        const CPoint fast = corner(m_nPointsX > 0 ? m_nPointsX - 1 : 0, 0);
        const CPoint slow = corner(0, m_nPointsY > 0 ? m_nPointsY - 1 : 0);
        CPen solid(PS_SOLID, 1, m_crFrame), dotted(PS_DOT, 1, m_crFrame);
        CPen* old = pDC->SelectObject(&solid);
        pDC->MoveTo(origin);
        pDC->LineTo(fast);
        pDC->SelectObject(&dotted);
        pDC->MoveTo(origin);
        pDC->LineTo(slow);
        pDC->SelectObject(old);
    }
    return 1;
}
