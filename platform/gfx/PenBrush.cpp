/*
 * Creates pens and brushes as plain values: an object that exists already refuses a second
 * creation, and DeleteObject assigns a default-constructed one, after which a pen can be created
 * again.
 */
#include "platform/gfx/Brush.h"
#include "platform/gfx/Pen.h"

BOOL CPen::CreatePen(int style, int width, COLORREF color)
{
    // Styles 6 and 7 lie between the two tests and are refused.
    const bool known = (style >= PS_SOLID && style <= PS_NULL) || style == PS_ALTERNATE;
    if (m_bCreated || !known || width < 0)
        return FALSE;
    m_nStyle = style;
    m_nWidth = width;
    m_crColor = color & 0x00FFFFFFu;
    m_bCreated = true;
    return TRUE;
}

BOOL CPen::DeleteObject()
{
    if (!m_bCreated)
        return FALSE;
    *this = CPen();
    return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color)
{
    if (m_bCreated)
        return FALSE;
    m_nStyle = BS_SOLID;
    m_crColor = color & 0x00FFFFFFu;
    m_bCreated = true;
    return TRUE;
}

BOOL CBrush::CreateHollowBrush()
{
    if (m_bCreated)
        return FALSE;
    m_nStyle = BS_NULL;
    m_bCreated = true;
    return TRUE;
}

BOOL CBrush::DeleteObject()
{
    if (!m_bCreated)
        return FALSE;
    *this = CBrush();
    return TRUE;
}
