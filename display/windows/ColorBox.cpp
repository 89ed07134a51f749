/*
 * Draws a button face with a colour swatch on it, and on a click runs the colour dialog and keeps
 * the colour chosen.
 */
#include "display/windows/ColorBox.h"

#include "platform/ui/Services.h"

void CColorBox::PreSubclassWindow()
{
    // The button type is a value in the low four bits, so they are cleared before the new type is
    // set.
    if (m_hWnd && GetButtonStyle() != BS_OWNERDRAW)
        ModifyStyle(0xF, BS_OWNERDRAW);
}

int CColorBox::OnClicked()
{
    if (!m_bPicker)
        return 0;
    CColorDialog dialog(m_crColor, CC_FULLOPEN | CC_RGBINIT, this);
    // Confirming the same colour counts as no change.
    if (dialog.DoModal() != IDOK || dialog.GetColor() == m_crColor)
        return 0;
    m_crColor = dialog.GetColor();
    Invalidate(FALSE);
    return 1;
}

void CColorBox::DrawItem(DRAWITEMSTRUCT* dis)
{
    CDC* dc = CDC::FromHandle(dis->hDC);
    if (dc == nullptr)
        return;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    CRect r = dis->rcItem;
    dc->FillSolidRect(r, face);
    if (dis->itemState & ODS_FOCUS)
        dc->DrawFocusRect(r);
    CRect outline = r;
    outline.DeflateRect(2, 2);
    // Without the dark frame the outline takes the face colour and vanishes.
    const COLORREF frame = m_bDarkFrame ? GetSysColor(COLOR_3DDKSHADOW) : face;
    dc->Draw3dRect(outline, frame, frame);
    CRect button = r;
    button.DeflateRect(3, 3);
    UINT state = DFCS_BUTTONPUSH;
    if (dis->itemState & ODS_SELECTED)
        state |= DFCS_PUSHED;
    if (dis->itemState & ODS_DISABLED)
        state |= DFCS_INACTIVE;
    dc->DrawFrameControl(&button, DFC_BUTTON, state);
    CRect swatch = r;
    swatch.DeflateRect(5, 5);
    // The inset takes 10 pixels off each dimension, so a tiny button has no swatch.
    if (swatch.Width() > 0 && swatch.Height() > 0)
        dc->FillSolidRect(swatch, m_crColor);
}
