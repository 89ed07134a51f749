// A brush: solid in one COLORREF, or hollow (draws nothing).
#pragma once

#include "platform/gfx/GdiTypes.h"

enum BrushStyle { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL };

class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }

    // Fails for a brush that exists already.
    BOOL CreateSolidBrush(COLORREF color);
    BOOL CreateHollowBrush();
    BOOL DeleteObject();
    bool IsCreated() const { return m_bCreated; }

    int GetStyle() const { return m_nStyle; }
    COLORREF GetColor() const { return m_crColor; }

private:
    bool m_bCreated = false;
    int m_nStyle = BS_SOLID;
    COLORREF m_crColor = 0;
};
