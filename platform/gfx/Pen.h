// A pen as GDI has it: a style, a width in pixels and a COLORREF. Like a GDI object it is fixed once
// created; a device context copies it when it is selected.
#pragma once

#include "platform/gfx/GdiTypes.h"

enum PenStyle {
    PS_SOLID = 0,
    PS_DASH = 1,       // 18 on, 6 off
    PS_DOT = 2,        // 3 on, 3 off
    PS_DASHDOT = 3,    // 9 on, 6 off, 3 on, 6 off
    PS_DASHDOTDOT = 4, // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
    PS_NULL = 5,
    PS_ALTERNATE = 8,  // every other pixel
};

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }

    // Fails for an unknown style, a negative width or a pen that exists already.
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL DeleteObject();
    bool IsCreated() const { return m_bCreated; }

    int GetStyle() const { return m_nStyle; }
    // Widths 0 and 1 both draw one pixel wide.
    int GetWidth() const { return m_nWidth; }
    COLORREF GetColor() const { return m_crColor; }

private:
    bool m_bCreated = false;
    int m_nStyle = PS_SOLID;
    int m_nWidth = 1;
    COLORREF m_crColor = 0;
};
