/*
 * Paints the structure picture, or a plain fill in its place, then the marker lines over it, and
 * reports mouse positions. Picture, scroll values, picture size and mouse point are reached
 * through pointers set from outside, so these must stay valid while the window handles messages; a
 * null one selects a fallback or skips that step. SetLines only stores its data and asks for no
 * repaint.
 */
#include "display/windows/StructureDisplayWnd.h"

#include "display/StructureBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

BOOL CStructureDisplayWnd::Create(const char* className, const char* windowName, DWORD style, const CRect& rect,
                                  CWnd* parent, UINT id)
{
    if (!CWnd::Create(className, windowName, style, rect, parent, id))
        return FALSE;
    // SetTransparent can only store the flag while there is no window, so it is applied here once
    // one exists.
    SetMouseTransparent(m_bTransparent != 0);
    return TRUE;
}

void CStructureDisplayWnd::SetTransparent(BOOL transparent)
{
    m_bTransparent = transparent ? 1 : 0;
    if (m_hWnd)
        SetMouseTransparent(transparent);
}

void CStructureDisplayWnd::SetLines(unsigned count, const float* positions, COLORREF color)
{
    m_pfLines.reset();
    m_nLines = 0;
    if (count > 0 && positions != nullptr) {
        m_pfLines.reset(new float[count]);
        std::copy(positions, positions + count, m_pfLines.get());
        m_nLines = static_cast<int>(std::min<unsigned>(count, INT32_MAX));
    }
    m_crLines = color;
}

void CStructureDisplayWnd::DrawStructure(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    const int sx = m_pScroll ? m_pScroll[0] : 0, sy = m_pScroll ? m_pScroll[1] : 0;
    if (m_pBitmap == nullptr) {
        pDC->FillSolidRect(client, RGB(0, 0, 0));
    } else if (m_pBitmap->m_bImage) {
        if (static_cast<std::int64_t>(client.Width()) * client.Height() >= 1)
            m_pBitmap->Draw(pDC, client.Width(), client.Height(), sx, sy);
    } else {
        pDC->FillSolidRect(client, PixelToColorRef(m_pBitmap->m_SVParams.m_nBackColor));
    }
}

void CStructureDisplayWnd::DrawLines(CDC* pDC)
{
    if (m_pImageSize == nullptr || m_nLines <= 0 || !m_pfLines)
        return;
    CRect client;
    GetClientRect(&client);
    const int sy = m_pScroll ? m_pScroll[1] : 0;
    const int length = m_pScroll ? m_pScroll[2] : client.Width();
    const double hp = m_pImageSize[1];
    CPen pen(PS_SOLID, 1, m_crLines);
    CPen* old = pDC->SelectObject(&pen);
    for (int i = 0; i < m_nLines; ++i) {
        // Clamped in floating point first: a wild position must not overflow the conversion.
        const double row = std::clamp(std::trunc(hp * static_cast<double>(m_pfLines[i]) + 0.5), -1e9, 1e9);
        // Positions count up from the bottom while y grows downward: with height 200, position
        // 0.25 and scroll 10, row is 50 and y is 140.
        const int y = static_cast<int>(hp - row) - sy;
        pDC->MoveTo(0, y);
        pDC->LineTo(length, y);
    }
    // The pen is local, so the old one must be back in the context before it is destroyed.
    pDC->SelectObject(old);
}

void CStructureDisplayWnd::OnPaint()
{
    // The back buffer is already off screen: structure and lines appear together when it is presented.
    CPaintDC dc(this);
    DrawStructure(&dc);
    DrawLines(&dc);
}

void CStructureDisplayWnd::SetModeCursor()
{
    if (m_nCursorMode == 0)
        SetCursor(m_hCursorArrow);
    else if (m_nCursorMode == 1)
        SetCursor(m_hCursorCross);
}

void CStructureDisplayWnd::OnMouseMove(UINT, CPoint point)
{
    if (m_pPoint)
        *m_pPoint = point;
    SetModeCursor();
}

// Unlike OnMouseMove this leaves the cursor alone, since the parent gets the mouse input here.
void CStructureDisplayWnd::OnMousePassedThrough(UINT, CPoint point)
{
    if (m_pPoint)
        *m_pPoint = point;
}
