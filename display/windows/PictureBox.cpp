/*
 * Paints the visible part of a data or structure picture with its overlays, and turns mouse
 * positions into read-outs, tips and marker moves. The paint mode selects the source for both
 * jobs: 0 for the structure, 1 for the data. Mouse handlers turn a client point into a picture
 * point by adding the scroll offset, ask the owner what lies there, and pass the answer to the
 * marker and the tip; painting subtracts the same offset.
 */
#include "display/windows/PictureBox.h"

#include "display/DataBitmap.h"
#include "display/StructureBitmap.h"
#include "display/windows/ScanFrameOverlay.h"
#include "params/DrawingLayout.h"
#include "params/MultiSliceParams.h"
#include "platform/Format.h"

CPictureBox::CPictureBox()
    : m_hCursorArrow(LoadStandardCursor(IDC_ARROW)), m_hCursorCross(LoadStandardCursor(IDC_CROSS))
{
}

CPictureBox::~CPictureBox()
{
    if (m_pToolTip && m_pToolTip->m_hWnd)
        m_pToolTip->DestroyWindow();
}

// A tip that cannot be created does not fail the call; later uses test its window handle first.
BOOL CPictureBox::Create(const char* className, const char* windowName, DWORD style, const CRect& rect, CWnd* parent,
                         UINT id)
{
    if (!CWnd::Create(className, windowName, style, rect, parent, id))
        return FALSE;
    m_pToolTip = std::make_unique<CToolTipCtrl>();
    if (m_pToolTip->Create(this)) {
        m_pToolTip->SetDelayTime(0);
        m_pToolTip->AddTool(this, m_strTip);
        m_pToolTip->Activate(TRUE);
    }
    return TRUE;
}

BOOL CPictureBox::PreTranslateMessage(MSG* msg)
{
    // The tip control learns of mouse movement over this window only through these relayed
    // messages.
    if (m_pToolTip && m_pToolTip->m_hWnd)
        m_pToolTip->RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
}

CPoint CPictureBox::Scroll() const
{
    return m_pDrawSpec ? CPoint(m_pDrawSpec->m_nScrollX, m_pDrawSpec->m_nScrollY) : CPoint(0, 0);
}

void CPictureBox::OnPaint()
{
    // The back buffer is off screen already: picture and overlays appear together.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const CPoint scroll = Scroll();
    // Only the part in view is made, whatever the size of the zoomed picture.
    if (m_pOwner && (m_nPaintMode == 0 || m_nPaintMode == 1))
        m_pOwner->PreparePicture(CRect(scroll, client.Size()));
    // Other paint modes fill no background and show only the overlays.
    if (m_nPaintMode == 1) {
        if (m_pDataBitmap && m_pDataBitmap->m_bImage)
            m_pDataBitmap->Draw(&dc, client.Width(), client.Height(), scroll.x, scroll.y);
        else
            dc.FillSolidRect(client, RGB(0, 0, 0));
    } else if (m_nPaintMode == 0) {
        if (m_pStructureBitmap && m_pStructureBitmap->m_bImage)
            m_pStructureBitmap->Draw(&dc, client.Width(), client.Height(), scroll.x, scroll.y);
        else if (m_pStructureBitmap)
            dc.FillSolidRect(client, PixelToColorRef(m_pStructureBitmap->m_SVParams.m_nBackColor));
        else
            dc.FillSolidRect(client, RGB(0, 0, 0));
    }
    // Overlays follow the picture, which would otherwise cover them; the marker comes last and
    // lies on top.
    if (m_bDetector)
        m_Detector.Draw(&dc, m_pDrawSpec, m_crDetector);
    if (m_pScanFrame && m_pViewSize)
        m_pScanFrame->Draw(&dc, m_pViewSize[0], m_pViewSize[1], scroll.x, scroll.y);
    // The marker is stored with the scroll included: at x 250 and scroll 200 it appears at client
    // x 50.
    if (m_bMarker && m_pMarker)
        DrawMarker(&dc, m_pMarker->x - scroll.x, m_pMarker->y - scroll.y);
}

// Draws four pentagons pointing at (x, y) from the sides, each tip one pixel short of it so that
// the marked pixel stays visible. The smaller shapes go over the larger ones and leave a
// contrasting rim.
void CPictureBox::DrawMarker(CDC* pDC, int x, int y) const
{
    const CPoint outer[4][5] = {
        {{x + 1, y}, {x + 3, y - 2}, {x + 10, y - 2}, {x + 10, y + 2}, {x + 3, y + 2}},
        {{x - 1, y}, {x - 3, y - 2}, {x - 10, y - 2}, {x - 10, y + 2}, {x - 3, y + 2}},
        {{x, y + 1}, {x - 2, y + 3}, {x - 2, y + 10}, {x + 2, y + 10}, {x + 2, y + 3}},
        {{x, y - 1}, {x - 2, y - 3}, {x - 2, y - 10}, {x + 2, y - 10}, {x + 2, y - 3}},
    };
    const CPoint inner[4][5] = {
        {{x + 2, y}, {x + 3, y - 1}, {x + 8, y - 1}, {x + 8, y + 1}, {x + 3, y + 1}},
        {{x - 2, y}, {x - 3, y - 1}, {x - 8, y - 1}, {x - 8, y + 1}, {x - 3, y + 1}},
        {{x, y + 2}, {x - 1, y + 3}, {x - 1, y + 8}, {x + 1, y + 8}, {x + 1, y + 3}},
        {{x, y - 2}, {x - 1, y - 3}, {x - 1, y - 8}, {x + 1, y - 8}, {x + 1, y - 3}},
    };
    const int fill = pDC->SetPolyFillMode(ALTERNATE);
    CBrush white(RGB(255, 255, 255));
    CBrush* oldBrush = pDC->SelectObject(&white);
    // The XOR flips the top bit of each colour channel, so the rim differs from any marker colour:
    // 255 becomes 127 and 0 becomes 128.
    CPen outline(PS_SOLID, 1, m_crMarker ^ 0x808080u), core(PS_SOLID, 1, m_crMarker);
    CPen* oldPen = pDC->SelectObject(&outline);
    for (const auto& shape : outer)
        pDC->Polygon(shape, 5);
    pDC->SelectObject(&core);
    for (const auto& shape : inner)
        pDC->Polygon(shape, 5);
    // The old pen and brush go back before the local ones are destroyed, since a GDI object must
    // not be deleted while selected.
    pDC->SelectObject(oldPen);
    pDC->SelectObject(oldBrush);
    pDC->SetPolyFillMode(fill);
}

// The tip text is written only on success, so a caller must check the result before showing it.
bool CPictureBox::ReadOut(CPoint view, float& x, float& y, std::string& tip)
{
    x = y = 0.0f;
    if (m_pOwner == nullptr)
        return false;
    if (m_nPaintMode == 0) {
        std::string label;
        if (!m_pOwner->GetStructureInfoAt(view, x, y, label))
            return false;
        tip = Format("x = %g, y = %g, %s", double(x), double(y), label.c_str());
        return true;
    }
    if (m_nPaintMode == 1) {
        float value = 0.0f;
        if (!m_pOwner->GetDataValueAt(view, x, y, value))
            return false;
        tip = Format("x = %g, y = %g, val = %g", double(x), double(y), double(value));
        return true;
    }
    return false;
}

// The marker moves even when nothing was read out; the scan offset also needs a successful
// read-out, a scan frame and an owner that supplies scan parameters.
void CPictureBox::MoveMarker(CPoint view, bool found, float x, float y, bool dragging)
{
    if (!m_bMarker || m_pMarker == nullptr)
        return;
    *m_pMarker = view;
    m_bMarkerMoved = 1;
    // Only a position that was read out moves the scan: outside the view there is none.
    if (found && m_pScanFrame && m_pOwner) {
        if (CMultiSliceParams* scan = m_pOwner->GetScanParams()) {
            scan->m_fScanOffsetX = x;
            scan->m_fScanOffsetY = y;
            m_pOwner->UpdateScanFrame();
        }
    }
    Invalidate(FALSE);
    // A click shows at once; the moves of a drag share one paint when the queue is idle, so a picture
    // that is slow to paint does not fall behind the mouse.
    if (!dragging)
        UpdateWindow();
}

bool CPictureBox::ViewPoint(CPoint client, CPoint& view) const
{
    CRect rect;
    GetClientRect(&rect);
    if (!rect.PtInRect(client))
        return false;
    // Client x 30 with a scroll of 200 gives picture x 230.
    view = CPoint(client.x + Scroll().x, client.y + Scroll().y);
    return true;
}

void CPictureBox::OnLButtonDown(UINT, CPoint point)
{
    CPoint view;
    if (!ViewPoint(point, view))
        return;
    float x = 0.0f, y = 0.0f;
    std::string tip;
    const bool found = ReadOut(view, x, y, tip);
    MoveMarker(view, found, x, y, false);
}

void CPictureBox::OnMouseMove(UINT flags, CPoint point)
{
    // Any other cursor mode leaves the cursor as it is.
    if (m_nCursorMode == 0)
        SetCursor(m_hCursorArrow);
    else if (m_nCursorMode == 1)
        SetCursor(m_hCursorCross);
    CPoint view;
    if (!ViewPoint(point, view))
        return;
    float x = 0.0f, y = 0.0f;
    std::string tip;
    const bool found = ReadOut(view, x, y, tip);
    if (flags & MK_LBUTTON)
        MoveMarker(view, found, x, y, true);
    // The tip follows only a free mouse over a place that reads out.
    const UINT held = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
    // Comparing with the text already shown avoids updating the tip on moves that read out the
    // same.
    if ((flags & held) == 0 && found && m_pToolTip && m_pToolTip->m_hWnd &&
        tip != m_pToolTip->GetToolText(this)) {
        m_strTip = tip;
        m_pToolTip->UpdateTipText(m_strTip, this);
    }
}
