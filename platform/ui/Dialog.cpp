/*
 * Turns a dialog template into a window with its controls and runs it modally or modelessly.
 * DoModal and Create both go through CreateFromTemplate, which scales dialog units to pixels,
 * creates the controls, sends WM_INITDIALOG and fits a top-level window to the work area. Enter,
 * Escape and the close box are turned into WM_COMMAND clicks, which OnCommand hands to OnOK or
 * OnCancel, and these finish in EndDialog. A modal run keeps its state in m_bModal, m_endRequested
 * and m_nModalResult, which DoModal resets before it creates the window.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogFit.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <vector>

namespace {

// Rounds to the nearest integer, halves away from zero: 7 * 6 / 4 = 10.5 gives 11, and -7 gives
// -11. Negative products are rounded by their magnitude because integer division truncates towards
// zero.
int MulDivRound(int v, int num, int den)
{
    // The product is formed in 64 bits so that it cannot overflow before the division.
    long long p = (long long)v * num;
    return int(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog()
{
    // The window goes while this object can still receive its last messages as a dialog.
    if (m_hWnd && UiSession::Active() && FromHandle(m_hWnd) == this)
        DestroyWindow();
}

// Four horizontal units make one base width and eight vertical units one base height. With a base
// of 6 by 16 pixels, a right edge of 40 becomes 60 and a bottom edge of 14 becomes 28.
void CDialog::MapDialogRect(CRect* rect) const
{
    CSize base = UiSession::Current().Backend().GetDialogBaseUnits();
    rect->left = MulDivRound(rect->left, base.cx, 4);
    rect->right = MulDivRound(rect->right, base.cx, 4);
    rect->top = MulDivRound(rect->top, base.cy, 8);
    rect->bottom = MulDivRound(rect->bottom, base.cy, 8);
}

bool CDialog::CreateFromTemplate(CWnd* parent)
{
    UiSession& s = UiSession::Current();
    const DialogTemplate* t = s.FindTemplate(m_nIDTemplate);
    if (!t || m_hWnd)
        return false;
    // A child dialog needs a parent with a live window; a top-level one can do without and is then
    // centred on the desktop.
    bool child = (t->style & WS_CHILD) != 0;
    if (child && (!parent || !parent->m_hWnd))
        return false;
    CRect client(0, 0, t->width, t->height);
    MapDialogRect(&client);
    CRect in = s.Backend().GetFrameInsets(t->style, child);
    int w = client.Width() + in.left + in.right, h = client.Height() + in.top + in.bottom;
    CRect rect(0, 0, w, h);
    if (!child) {
        // Centred on the owner, else on the desktop, and kept in the work area.
        CRect around;
        (parent && parent->m_hWnd ? parent : GetDesktopWindow())->GetWindowRect(&around);
        const CRect work = s.Backend().GetWorkArea();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A dialog wider than the work area is thus pinned to its left edge.
        int x = std::clamp(around.left + (around.Width() - w) / 2, int(work.left), std::max(int(work.left), work.right - w));
        int y = std::clamp(around.top + (around.Height() - h) / 2, int(work.top), std::max(int(work.top), work.bottom - h));
        rect = CRect(x, y, x + w, y + h);
    }
    // WS_VISIBLE is held back until the controls exist, the fields are filled and the layout is
    // fitted; it is applied at the end.
    CreateHandle(WndKind::Dialog, "#dialog", t->caption, t->style & ~WS_VISIBLE, rect, parent, 0);
    // Handlers that run during creation may destroy the window, so the handle is kept here and
    // looked up again after each stage.
    HWND self = m_hWnd;
    for (const DialogControlTemplate& c : t->controls) {
        CRect r = c.rect;
        MapDialogRect(&r);
        CWnd::CreateControl(c.kind, c.className, c.text, c.style, r, this, c.id);
    }
    if (!s.Find(self))
        return false;
    // A nonzero answer asks for the default focus; a handler that has placed the focus itself
    // returns FALSE.
    if (SendMessage(WM_INITDIALOG) && s.Find(self)) {
        // Focus to the first enabled, visible tab stop.
        for (HWND ch : Data().children)
            if (WndData* d = s.Find(ch); d && d->Visible() && d->Enabled() && (d->style & WS_TABSTOP)) {
                FromHandle(ch)->SetFocus();
                break;
            }
    }
    if (!s.Find(self))
        return false;
    if (!child)
        FitToWorkArea();
    if (t->style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return true;
}

void CDialog::FitToWorkArea()
{
    UiSession& s = UiSession::Current();
    const CRect work = s.Backend().GetWorkArea();
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    int height = window.Height();
    if (height > work.Height()) {
        // The smallest gap to keep is two dialog units, 4 pixels with a base height of 16.
        CRect gap(0, 0, 0, 2);
        MapDialogRect(&gap);
        const CSize base = s.Backend().GetDialogBaseUnits();
        std::vector<VerticalSqueeze::Extent> extents;
        // A copy, and each handle is looked up again, so that a change to the child list during
        // the moves cannot upset the loop.
        const std::vector<HWND> children = Data().children;
        for (HWND h : children) {
            const WndData* d = s.Find(h);
            if (!d)
                continue;
            const CRect& r = d->rect;
            // A group box occupies just its title row and its bottom edge here. Counted whole, it
            // would cover the gaps between the controls inside it and nothing there could shrink.
            if (d->kind == WndKind::GroupBox) {
                extents.push_back({r.top, std::min(r.bottom, r.top + base.cy)});
                extents.push_back({std::max(r.top, r.bottom - 2), r.bottom});
            } else {
                extents.push_back({r.top, d->kind == WndKind::ComboBox ? ShownPart(d->kind, r, base).bottom : r.bottom});
            }
        }
        // The frame keeps its size, so each pixel taken from the client area is one pixel off the
        // window's excess.
        const VerticalSqueeze squeeze(std::move(extents), client.Height(), height - work.Height(), gap.Height());
        for (HWND h : children) {
            const WndData* d = s.Find(h);
            if (!d)
                continue;
            const CRect r = d->rect;
            const int top = squeeze.Map(r.top);
            // A combo box's rectangle includes its open list, which may reach over gaps below it;
            // mapping its bottom would shorten the list.
            const int bottom = d->kind == WndKind::ComboBox ? top + r.Height() : squeeze.Map(r.bottom);
            FromHandle(h)->MoveWindow(r.left, top, r.Width(), bottom - top, FALSE);
        }
        // The gaps may hold less than the excess. The window then stays too tall, and the clamp
        // below aligns it with the top of the work area.
        height -= squeeze.Saved();
    }
    const int x = std::clamp(int(window.left), int(work.left), std::max(int(work.left), work.right - window.Width()));
    const int y = std::clamp(int(window.top), int(work.top), std::max(int(work.top), work.bottom - height));
    if (CRect(x, y, x + window.Width(), y + height) != window)
        MoveWindow(x, y, window.Width(), height, TRUE);
}

intptr_t CDialog::DoModal()
{
    UiSession& s = UiSession::Current();
    if (m_hWnd)
        return -1;
    // The whole top-level window is disabled, since m_pParentWnd may be just a page or control
    // inside it.
    CWnd* owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent() : GetActiveWindow();
    HWND ownerHwnd = owner ? owner->m_hWnd : nullptr;
    // An owner that was already disabled, for instance by an outer modal dialog, must stay so
    // after this run.
    bool ownerWasEnabled = owner && owner->IsWindowEnabled();
    // Set before creation so that an EndDialog from OnInitDialog records a result instead of
    // hiding the window.
    m_bModal = true;
    m_endRequested = false;
    m_nModalResult = -1;
    if (ownerWasEnabled)
        owner->EnableWindow(FALSE);
    // WM_INITDIALOG may end the dialog and destroy its window. Creation then returns false, but
    // with an end request this is a finished run and not a failure.
    if (!CreateFromTemplate(owner) && !m_endRequested) {
        if (ownerWasEnabled && IsWindow(ownerHwnd))
            FromHandle(ownerHwnd)->EnableWindow(TRUE);
        m_bModal = false;
        return -1;
    }
    HWND self = m_hWnd;
    if (self) {
        s.m_modalStack.push_back(self);
        ShowWindow(SW_SHOW);
        s.RunModalLoop(*this);
        std::erase(s.m_modalStack, self);
    }
    // The owner is enabled again before this window is destroyed, so that it can take the
    // activation. It is reached through its handle because it may have gone during the run.
    if (ownerWasEnabled && IsWindow(ownerHwnd))
        FromHandle(ownerHwnd)->EnableWindow(TRUE);
    if (m_hWnd)
        DestroyWindow();
    m_bModal = false;
    // A loop that returns without an end request yields IDABORT.
    return m_endRequested ? m_nModalResult : IDABORT;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    // The template id given here replaces the constructor's, while a null parent leaves the
    // earlier one in place.
    m_nIDTemplate = templateId;
    if (parent)
        m_pParentWnd = parent;
    m_bModal = false;
    return CreateFromTemplate(m_pParentWnd) ? TRUE : FALSE;
}

void CDialog::EndDialog(int result)
{
    // A modal run just notes the request; DoModal destroys the window once the loop has returned.
    if (m_bModal) {
        if (!m_endRequested) {
            m_endRequested = true;
            m_nModalResult = result;
        }
    } else if (m_hWnd) {
        ShowWindow(SW_HIDE);  // a modeless dialog only hides, as the window system does
    }
}

// FALSE fills the controls, TRUE reads them back. A CUserException stops the exchange at the
// refused field; members saved before it keep their new values.
BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control)
        return;
    control->SetFocus();
    // Selecting all the text lets the user type straight over the old value.
    if (control->Data().kind == WndKind::Edit)
        static_cast<CEdit*>(control)->SetSel(0, -1);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// When a field is refused the dialog stays open, and EndDialog is not reached.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The base class goes first, so a command it reports as handled does not reach OnOK or
    // OnCancel.
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == unsigned(IDOK)) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == unsigned(IDCANCEL)) {
            OnCancel();
            return TRUE;
        }
    }
    return FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    if (message == WM_CLOSE) {
        // The close box acts as Cancel.
        return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // Pages inside another dialog leave the dialog keys to the top-level dialog.
    if (msg->message != WM_KEYDOWN || (GetStyle() & WS_CHILD))
        return FALSE;
    UINT id;
    if (msg->wParam == VK_RETURN) {
        id = IDOK;
        // The default button's id replaces IDOK; if several buttons have that style, the last one
        // wins.
        for (HWND ch : Data().children)
            if (WndData* d = UiSession::Current().Find(ch); d && d->kind == WndKind::Button && (d->style & 0xF) == BS_DEFPUSHBUTTON)
                id = d->id;
    } else if (msg->wParam == VK_ESCAPE) {
        id = IDCANCEL;
    } else {
        return FALSE;
    }
    CWnd* button = GetDlgItem(int(id));
    // A disabled button swallows its key. Without a button of that id the command is still sent,
    // so Escape cancels a dialog that has no Cancel button.
    if (button && !button->IsWindowEnabled())
        return TRUE;
    SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button ? button->m_hWnd : nullptr));
    return TRUE;
}
