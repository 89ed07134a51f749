// The backend's input: what the user does to a native window becomes the layer's input (UserInput) or
// message, unless it is an echo of the backend's own change.
#include "platform/ui/wx/WxNative.h"

#include "platform/ui/UserInput.h"
#include "platform/ui/Wnd.h"

#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <algorithm>
#include <utility>

using namespace wxb;

// Handlers ask this first. While `mirroring` is not 0 an event counts as an echo of the backend's
// own change; the session must also still know the window, so a late event for a destroyed one is
// dropped.
bool wxb::FromUser(HWND h)
{
    UiSession* s = UiSession::Active();
    return g_impl && g_impl->mirroring == 0 && s && s->Find(h);
}

bool wxb::FileDrop::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    if (!FromUser(m_hwnd))
        return false;
    std::vector<std::string> files;
    for (const wxString& n : names)
        files.push_back(U(n));
    return UserInput::DropFiles(m_hwnd, files);
}

// The handlers keep the window's handle and look its data up when the event arrives, since a
// WndData or CWnd found now may be gone by then.
void WxBackend::Impl::BindInput(Native& n)
{
    HWND h = n.hwnd;
    wxWindow* w = n.outer;
    if (n.topLevel) {
        w->Bind(wxEVT_CLOSE_WINDOW, [h](wxCloseEvent& e) {
            // The layer decides: a window that refuses to close stays open.
            if (e.CanVeto())
                e.Veto();
            if (FromUser(h))
                UserInput::Close(h);
        });
        // The hook sees a key before the focused control does. Without Skip the key ends here, so
        // KeyHook decides whether the control gets it.
        w->Bind(wxEVT_CHAR_HOOK, [h](wxKeyEvent& e) {
            if (g_impl)
                g_impl->KeyHook(h, e);
            else
                e.Skip();
        });
        w->Bind(wxEVT_MOVE, [h, w](wxMoveEvent& e) {
            e.Skip();
            // A window the user moved keeps its new place in the layer's state.
            if (FromUser(h))
                if (WndData* d = UiSession::Current().Find(h)) {
                    wxPoint p = w->GetPosition();
                    // A move event that brings no new position sends no messages to the layer.
                    if (p.x == d->rect.left && p.y == d->rect.top)
                        return;
                    d->rect.OffsetRect(p.x - d->rect.left, p.y - d->rect.top);
                    WINDOWPOS pos;
                    pos.hwnd = h;
                    pos.x = d->rect.left;
                    pos.y = d->rect.top;
                    pos.cx = d->rect.Width();
                    pos.cy = d->rect.Height();
                    // The message carries the address of the local `pos`, so it must be sent, not
                    // posted. Its handler may destroy the window, which is why the window is
                    // looked up again before WM_MOVE.
                    if (CWnd* wnd = UiSession::Current().WindowOf(h))
                        wnd->SendMessage(WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
                    // Owners that keep other windows beside this one learn of the move.
                    if (CWnd* wnd = UiSession::Current().WindowOf(h))
                        wnd->PostMessage(WM_MOVE, 0, LPARAM((p.x & 0xFFFF) | ((p.y & 0xFFFF) << 16)));
                }
        });
    }
    if (n.canvas) {
        auto mouse = [h](wxMouseEvent& e) {
            if (g_impl)
                g_impl->CanvasMouse(h, e);
        };
        for (const wxEventTypeTag<wxMouseEvent>* t : {&wxEVT_LEFT_DOWN, &wxEVT_LEFT_UP, &wxEVT_LEFT_DCLICK, &wxEVT_RIGHT_DOWN,
                                                       &wxEVT_RIGHT_UP, &wxEVT_MOTION, &wxEVT_MOUSEWHEEL})
            n.canvas->Bind(*t, mouse);
        // The toolkit expects a window that captures the mouse to handle the loss of the capture,
        // and asserts otherwise; there is nothing to undo here.
        n.canvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    }
    if (!n.topLevel)
        w->Bind(wxEVT_SET_FOCUS, [h](wxFocusEvent& e) {
            // The toolkit needs the focus event for its own handling too; the layer's focus then
            // follows the native one.
            e.Skip();
            if (FromUser(h))
                if (CWnd* wnd = UiSession::Current().WindowOf(h))
                    wnd->SetFocus();
        });
    switch (n.kind) {
    case WndKind::Button:
        // A button with a canvas gets its clicks from CanvasMouse instead.
        if (!n.canvas)
            w->Bind(wxEVT_BUTTON, [h](wxCommandEvent&) {
                if (FromUser(h))
                    UserInput::Click(h);
            });
        break;
    case WndKind::CheckBox:
        w->Bind(wxEVT_CHECKBOX, [h](wxCommandEvent&) {
            if (FromUser(h))
                UserInput::Click(h);
        });
        break;
    case WndKind::Edit:
        // A typed character reaches the native text only when the layer takes it, as an injected one.
        // Shortcuts (paste, copy, select all) pass: a native digits-only edit filters typing alone.
        w->Bind(wxEVT_CHAR, [h](wxKeyEvent& e) {
            // Keys without a character, such as the arrows, give WXK_NONE and pass. Returning
            // without Skip drops a character the layer refuses.
            const wxChar ch = e.GetUnicodeKey();
            if (FromUser(h) && ch != WXK_NONE && !e.ControlDown() && !e.AltDown() &&
                !UserInput::TakesChar(h, unsigned(ch)))
                return;
            e.Skip();
        });
        w->Bind(wxEVT_TEXT, [h, w](wxCommandEvent&) {
            if (!FromUser(h))
                return;
            UiSession& s = UiSession::Current();
            WndData* d = s.Find(h);
            auto* t = static_cast<wxTextCtrl*>(w);
            const std::string text = U(t->GetValue());
            // The toolkit reports the change before it moves the caret past what was typed: the caret
            // is put after the changed part, where the toolkit will put it.
            d->selStart = d->selEnd = WxConvert::CaretAfterChange(d->text, text);
            // The new text is stored before the parent hears of EN_CHANGE, so a handler that reads
            // the edit finds the text the user sees.
            d->text = text;
            if (CWnd* parent = s.WindowOf(d->parent))
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(d->id, EN_CHANGE), LPARAM(h));
        });
        break;
    case WndKind::ComboBox:
        // The two native controls behind a drop-down list raise different events for the same
        // choice.
        w->Bind(n.longList ? wxEVT_COMBOBOX : wxEVT_CHOICE, [h](wxCommandEvent& e) {
            if (FromUser(h))
                UserInput::SelectItem(h, e.GetInt());
        });
        break;
    case WndKind::ListBox:
        w->Bind(wxEVT_LISTBOX, [h, w](wxCommandEvent& e) {
            if (!FromUser(h))
                return;
            WndData* d = UiSession::Current().Find(h);
            if (!(d->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
                UserInput::SelectItem(h, e.GetInt());
                return;
            }
            // A click or a range by Shift: the whole native selection in one query and one change.
            auto* l = static_cast<wxListBox*>(w);
            wxArrayInt shown;
            l->GetSelections(shown);
            // One flag for each row of the layer: with 5 rows and a native selection of 1 to 3 the
            // flags are 0 1 1 1 0. Native rows outside the layer's list are ignored.
            std::vector<char> selected(d->items.size(), 0);
            for (int i : shown)
                if (i >= 0 && size_t(i) < selected.size())
                    selected[size_t(i)] = 1;
            UserInput::SelectRows(h, selected, e.GetInt());
        });
        break;
    case WndKind::ListView:
        // A range by Shift reports one row or none: the selection is read whole once the toolkit is done.
        for (const wxEventTypeTag<wxListEvent>* t : {&wxEVT_LIST_ITEM_SELECTED, &wxEVT_LIST_ITEM_DESELECTED,
                                                     &wxEVT_LIST_ITEM_FOCUSED})
            w->Bind(*t, [this, h](wxListEvent& e) {
                e.Skip();
                if (!FromUser(h) || std::find(selectionReads.begin(), selectionReads.end(), h) != selectionReads.end())
                    return;
                // The handle stays listed until ReadListSelection runs, so the many events of one
                // range lead to a single read.
                selectionReads.push_back(h);
                handler.CallAfter([h] {
                    if (g_impl)
                        g_impl->ReadListSelection(h);
                });
            });
        break;
    case WndKind::Tab:
        w->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this, h](wxBookCtrlEvent& e) {
            // A page change made by the backend itself must not be vetoed, or the tab could not
            // follow the layer's selection.
            if (!FromUser(h))
                return;
            // The owner may refuse the change; the tab follows the layer's selection afterwards.
            e.Veto();
            // The event is gone when the deferred call runs, so the page number is copied. The
            // call waits until the veto has taken effect, and checks the window again.
            int page = e.GetSelection();
            handler.CallAfter([h, page] {
                if (FromUser(h))
                    UserInput::SelectItem(h, page);
            });
        });
        break;
    case WndKind::Slider:
        w->Bind(wxEVT_SLIDER, [h](wxCommandEvent& e) {
            if (FromUser(h))
                UserInput::Slide(h, e.GetInt());
        });
        break;
    case WndKind::Spin:
        w->Bind(wxEVT_LEFT_DOWN, [h, w](wxMouseEvent& e) {
            if (FromUser(h))
                UserInput::Spin(h, static_cast<SpinArrows*>(w)->IsUp(e.GetPosition()));
        });
        break;
    case WndKind::ScrollBar: {
        const std::pair<const wxEventTypeTag<wxScrollEvent>*, UINT> codes[] = {
            {&wxEVT_SCROLL_LINEUP, SB_LINEUP},         {&wxEVT_SCROLL_LINEDOWN, SB_LINEDOWN},
            {&wxEVT_SCROLL_PAGEUP, SB_PAGEUP},         {&wxEVT_SCROLL_PAGEDOWN, SB_PAGEDOWN},
            {&wxEVT_SCROLL_THUMBTRACK, SB_THUMBTRACK}, {&wxEVT_SCROLL_THUMBRELEASE, SB_THUMBPOSITION},
            {&wxEVT_SCROLL_TOP, SB_TOP},               {&wxEVT_SCROLL_BOTTOM, SB_BOTTOM},
        };
        // `code = code` makes a copy for the handler: a structured binding cannot be captured by
        // name before C++20.
        for (auto [type, code] : codes)
            w->Bind(*type, [this, h, code = code](wxScrollEvent& e) {
                if (!FromUser(h))
                    return;
                WndData* d = UiSession::Current().Find(h);
                // The native bar counts from 0, the layer from rangeMin: with a rangeMin of 10,
                // native position 5 is 15.
                UserInput::Scroll(h, code, d->rangeMin + e.GetPosition());
                // The bar does not move by itself: show where the owner put it.
                if (Native* n = Find(h))
                    if ((d = UiSession::Current().Find(h)))
                        ApplyContent(*n, *d);
            });
        break;
    }
    default:
        break;
    }
}

void WxBackend::Impl::ReadListSelection(HWND h)
{
    // The mark goes first, before any early return; otherwise later selection events of this list
    // would never queue another read.
    selectionReads.erase(std::remove(selectionReads.begin(), selectionReads.end(), h), selectionReads.end());
    if (!FromUser(h))
        return;
    Native* n = Find(h);
    WndData* d = UiSession::Current().Find(h);
    if (!n || !n->outer || n->kind != WndKind::ListView || !d)
        return;
    auto* l = static_cast<RowList*>(n->outer);
    std::vector<char> selected(d->items.size(), 0);
    // GetNextItem gives -1 after the last selected row. The second test keeps the index inside the
    // flags when the native list holds more rows than the layer.
    for (long i = l->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0 && size_t(i) < selected.size();
         i = l->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected[size_t(i)] = 1;
    // The focused row goes along as the row acted on; it is -1 when no row has the focus.
    UserInput::SelectRows(h, selected, int(l->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)));
}

void WxBackend::Impl::KeyHook(HWND top, wxKeyEvent& e)
{
    UINT vk = WxConvert::VirtualKey(e.GetKeyCode());
    if (!FromUser(top) || vk == 0) {
        e.Skip();
        return;
    }
    UiSession& s = UiSession::Current();
    // A set keyTarget takes precedence over the real focus. A target under another top-level
    // window is replaced by the window that got the key.
    HWND target = keyTarget ? keyTarget : HwndOf(wxWindow::FindFocus());
    if (!target || TopNative(target) != TopNative(top))
        target = top;
    if (!UserInput::AcceptsInput(target)) {
        e.Skip();
        return;
    }
    // The modifiers hold only while this key is handled and are cleared at the end, so they do not
    // leak into later input.
    s.m_keyModifiers = (e.ShiftDown() ? UINT(MK_SHIFT) : 0u) | (e.ControlDown() ? UINT(MK_CONTROL) : 0u);
    MSG msg;
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    bool taken = s.PreTranslate(msg);
    // PreTranslate may have closed the target, for example through a dialog key, so it must be
    // found again. A key it took is not skipped and does not reach the native control.
    if (!taken && s.Find(target)) {
        if (CWnd* wnd = s.WindowOf(target))
            AfxCallWndProc(wnd, WM_KEYDOWN, vk, 1);
        // Native controls still get the key; a window the layer paints has had it.
        Native* n = Find(target);
        if (!(n && n->canvas))
            e.Skip();
    }
    s.m_keyModifiers = 0;
}

void WxBackend::Impl::CanvasMouse(HWND h, wxMouseEvent& e)
{
    e.Skip();
    if (!FromUser(h))
        return;
    Native* n = Find(h);
    if (!n || !n->canvas)
        return;
    wxEventType t = e.GetEventType();
    // A mouse-transparent window takes neither focus nor capture: its input belongs to its parent.
    const WndData* d = UiSession::Current().Find(h);
    const bool through = d != nullptr && d->mouseTransparent;
    // A window may turn transparent while it holds the capture; it is released here, or the mouse
    // would stay tied to it.
    if (through) {
        if (n->canvas->HasCapture())
            n->canvas->ReleaseMouse();
    } else if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN) {
        // The capture keeps moves and the release coming when the pointer leaves the window during
        // a drag. A second button pressed meanwhile must not capture again.
        n->canvas->SetFocus();
        if (!n->canvas->HasCapture())
            n->canvas->CaptureMouse();
    } else if ((t == wxEVT_LEFT_UP || t == wxEVT_RIGHT_UP) && n->canvas->HasCapture()) {
        n->canvas->ReleaseMouse();
    }
    // Client coordinates of the layer start inside the inset: with an inset of 2, a press at (10,
    // 10) is (8, 8). They can be negative.
    int in = n->canvas->Inset();
    CPoint client(e.GetX() - in, e.GetY() - in);
    UINT mods = (e.ShiftDown() ? UINT(MK_SHIFT) : 0u) | (e.ControlDown() ? UINT(MK_CONTROL) : 0u) |
                (e.LeftIsDown() ? UINT(MK_LBUTTON) : 0u) | (e.RightIsDown() ? UINT(MK_RBUTTON) : 0u) |
                (e.MiddleIsDown() ? UINT(MK_MBUTTON) : 0u);
    if (n->kind == WndKind::Button) {
        // An owner-drawn button: a press released over it is a click.
        wxSize size = n->canvas->GetClientSize();
        // Because of the capture a release outside the button arrives here too, so the position is
        // tested against the whole canvas, inset included.
        if (t == wxEVT_LEFT_UP && e.GetX() >= 0 && e.GetY() >= 0 && e.GetX() < size.x && e.GetY() < size.y)
            UserInput::Click(h);
        return;
    }
    if (t == wxEVT_MOUSEWHEEL) {
        UiSession& s = UiSession::Current();
        MSG msg;
        msg.hwnd = h;
        msg.message = WM_MOUSEWHEEL;
        // Scaled so that one notch is 120 whatever the toolkit's unit: a rotation of -30 with a
        // delta of 30 gives -120. The lower bound of 1 prevents a division by zero.
        int delta = e.GetWheelRotation() * 120 / std::max(1, e.GetWheelDelta());
        msg.wParam = MAKEWPARAM(mods, unsigned(short(delta)));
        wxPoint sp = n->canvas->ClientToScreen(e.GetPosition());
        // The wheel message carries screen coordinates, unlike the other mouse messages. Each
        // takes 16 bits, so -5 on a screen left of the main one is stored as 0xFFFB.
        msg.lParam = LPARAM((sp.x & 0xFFFF) | ((sp.y & 0xFFFF) << 16));
        msg.pt = CPoint(sp.x, sp.y);
        if (UserInput::AcceptsInput(h)) {
            // Set only around the dispatch, as in KeyHook; the button flags in `mods` are left
            // out.
            s.m_keyModifiers = mods & (MK_SHIFT | MK_CONTROL);
            s.DispatchQueued(msg);
            s.m_keyModifiers = 0;
        }
        return;
    }
    // Buttons and the wheel have returned by now, so of the bound events only motion is left for
    // the last case.
    UINT message = t == wxEVT_LEFT_DOWN    ? WM_LBUTTONDOWN
                   : t == wxEVT_LEFT_UP    ? WM_LBUTTONUP
                   : t == wxEVT_LEFT_DCLICK ? WM_LBUTTONDBLCLK
                   : t == wxEVT_RIGHT_DOWN ? WM_RBUTTONDOWN
                   : t == wxEVT_RIGHT_UP   ? WM_RBUTTONUP
                                           : WM_MOUSEMOVE;
    UserInput::Mouse(h, message, client, mods);
}
