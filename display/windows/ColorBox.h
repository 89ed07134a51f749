// An owner-drawn push button that shows a colour swatch and, when clicked, lets the user pick a new
// colour in the system colour dialog.
#pragma once

#include "platform/ui/Controls.h"

class CColorBox : public CButton {
public:
    // Makes the button owner-drawn; call after binding it to its control.
    void PreSubclassWindow();
    // The button's own part of a click: the colour dialog, when picking is on. Returns 1 when the
    // colour changed (the button is then redrawn), 0 when it stays.
    int OnClicked();
    void DrawItem(DRAWITEMSTRUCT* dis) override;

    COLORREF m_crColor = 0;
    int m_bPicker = 1;
    int m_bDarkFrame = 0;
    // Custom colours for the colour dialog; the dialogs of this platform keep their own, so unused.
    COLORREF* m_pCustomColors = nullptr;
};
