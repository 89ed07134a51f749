// A child window that shows a projected structure picture and horizontal marker lines over it (slice
// boundaries in the structure modification dialog). It reports the mouse position to its owner and can
// let the mouse through to the owning dialog. It owns only its line positions.
#pragma once

#include "platform/ui/Wnd.h"

#include <memory>

class CStructureBitmap;

class CStructureDisplayWnd : public CWnd {
public:
    CStructureDisplayWnd() = default;
    ~CStructureDisplayWnd() override = default;

    // Creates the window; a transparency switched on before creation applies from the start.
    BOOL Create(const char* className, const char* windowName, DWORD style, const CRect& rect, CWnd* parent,
                UINT id) override;
    // Mouse input passes to the parent while on; the point is still reported.
    void SetTransparent(BOOL transparent);
    // Copies count positions (fractions of the picture height from the bottom); count 0 or no positions
    // remove every line. The colour is taken in any case.
    void SetLines(unsigned count, const float* positions, COLORREF color);

    void DrawStructure(CDC* pDC);
    void DrawLines(CDC* pDC);

    CStructureBitmap* m_pBitmap = nullptr;
    int* m_pScroll = nullptr;     // scroll x, scroll y, length of the lines
    int* m_pImageSize = nullptr;  // picture width and height
    int m_nCursorMode = 0;        // 0 arrow, 1 cross, others leave the cursor alone
    CPoint* m_pPoint = nullptr;   // last mouse position, client coordinates
    int m_bTransparent = 0;
    HCURSOR m_hCursorArrow = LoadStandardCursor(IDC_ARROW);
    HCURSOR m_hCursorCross = LoadStandardCursor(IDC_CROSS);
    COLORREF m_crLines = 0;
    int m_nLines = 0;
    std::unique_ptr<float[]> m_pfLines;

protected:
    void OnPaint() override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonDown(UINT flags, CPoint point) override {}
    void OnMousePassedThrough(UINT message, CPoint point) override;

private:
    void SetModeCursor();
};
