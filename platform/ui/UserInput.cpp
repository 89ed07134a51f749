/*
 * Plays user input into the session's windows: clicks, typing, selection, keys, mouse, file drops,
 * menu choices and window moves. Control actions typically check that the window can take input,
 * change the control's stored state and then tell the parent through WM_COMMAND, WM_NOTIFY or a
 * scroll message, while keys and mouse messages go through the session's DispatchQueued. A message
 * handler may destroy the control in the middle of an action, so handles are looked up again
 * between steps before their data is reused. It works on the current UiSession, so a session must
 * be active and calls belong on the GUI thread.
 */
#include "platform/ui/UserInput.h"

#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiSession.h"

#include <algorithm>

namespace UserInput {

namespace {

UiSession& S() { return UiSession::Current(); }

// Packs the control id into the low word and the code into the high word: id 1001 with
// CBN_SELCHANGE (1) gives 0x000103E9. Without a parent window nothing is sent.
void Command(const WndData& d, UINT code)
{
    if (CWnd* parent = S().WindowOf(d.parent))
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(d.id, code), LPARAM(d.hwnd));
}

// Fills the header and returns the parent's answer, or 0 without a parent. Callers with a larger
// structure pass its hdr, which is the first member, so the handler can cast the pointer back to
// the whole structure and even write to it.
LRESULT Notify(const WndData& d, NMHDR& hdr, UINT code)
{
    hdr.hwndFrom = d.hwnd;
    hdr.idFrom = d.id;
    hdr.code = code;
    CWnd* parent = S().WindowOf(d.parent);
    return parent ? parent->SendMessage(WM_NOTIFY, d.id, LPARAM(&hdr)) : 0;
}

// The code takes the low 16 bits and the position starts at bit 16. Where WPARAM has 64 bits the
// full position survives, but HIWORD returns just its low 16 bits: 70000 would read as 4464. The
// cast to uint32_t keeps a negative position from spreading its sign into the upper bits.
void ScrollMessage(const WndData& d, bool vertical, UINT code, int pos)
{
    if (CWnd* parent = S().WindowOf(d.parent))
        parent->SendMessage(vertical ? WM_VSCROLL : WM_HSCROLL, WPARAM(code) | (WPARAM(uint32_t(pos)) << 16), LPARAM(d.hwnd));
}

// A list view's note that a row's state changed; false when the list is gone.
bool NoteRow(HWND list, int row, UINT oldState, UINT newState)
{
    WndData* d = S().Find(list);
    if (!d)
        return false;
    NMLISTVIEW nm;
    nm.iItem = row;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.uChanged = LVIF_STATE;
    Notify(*d, nm.hdr, LVN_ITEMCHANGED);
    return true;
}

WndData* Target(HWND hwnd, WndKind kind)
{
    WndData* d = S().Find(hwnd);
    return d && d->kind == kind && AcceptsInput(hwnd) ? d : nullptr;
}

}  // namespace

// Walks from the window up to its first non-child ancestor; every window on the way must be
// visible and enabled, so a disabled dialog blocks all its controls. An unknown handle, or a chain
// that breaks before a top-level window, gives false.
bool AcceptsInput(HWND hwnd)
{
    for (HWND h = hwnd; WndData* d = S().Find(h); h = d->parent) {
        if (!d->Visible() || !d->Enabled())
            return false;
        if (!d->IsChild())
            return true;
    }
    return false;
}

bool Click(HWND button)
{
    WndData* d = S().Find(button);
    if (!d || (d->kind != WndKind::Button && d->kind != WndKind::CheckBox) || !AcceptsInput(button))
        return false;
    // Focus moves before the click takes effect, so focus handlers run first. If one of them
    // destroys the button, the click still counts as taken but no BN_CLICKED follows.
    S().WindowOf(button)->SetFocus();
    if (!S().Find(button))
        return true;
    if (d->kind == WndKind::CheckBox) {
        // Any nonzero check state becomes 0. The new state is stored before the command goes out,
        // so the parent's handler reads the toggled value.
        d->check = d->check ? 0 : 1;
        S().Changed(button, WndChange::Content);
    }
    Command(*d, BN_CLICKED);
    return true;
}

// Replaces the whole text, one byte at a time. True means every character was accepted: "1a2" in
// an ES_NUMBER edit leaves "12" and returns false. An edit that disappears between characters also
// gives false, while one lost during the focus change gives true.
bool Type(HWND edit, const std::string& text)
{
    WndData* d = Target(edit, WndKind::Edit);
    if (!d || (d->style & ES_READONLY))
        return false;
    CWnd* wnd = S().WindowOf(edit);
    wnd->SetFocus();
    auto* e = static_cast<CEdit*>(wnd);
    if (!S().Find(edit))
        return true;
    e->SetSel(0, -1);
    bool all = true;
    if (!d->text.empty())
        e->ReplaceSel("");
    for (char c : text) {
        if (!S().Find(edit))
            return false;
        if (!TakesChar(edit, static_cast<unsigned char>(c))) {
            all = false;
            continue;
        }
        e->ReplaceSel(std::string(1, c));
    }
    return all;
}

// Restricts ES_NUMBER edits alone; other windows and unknown handles accept everything. Codes
// below 0x20 and 0x7F pass beside the digits, so control characters such as backspace (0x08) are
// not filtered out.
bool TakesChar(HWND edit, unsigned ch)
{
    const WndData* d = S().Find(edit);
    if (!d || d->kind != WndKind::Edit || !(d->style & ES_NUMBER))
        return true;
    return (ch >= '0' && ch <= '9') || ch < 0x20 || ch == 0x7F;
}

bool SelectItem(HWND control, int index)
{
    WndData* d = S().Find(control);
    if (!d || !AcceptsInput(control) || index < 0 || size_t(index) >= d->items.size())
        return false;
    switch (d->kind) {
    case WndKind::ComboBox:
    case WndKind::ListBox:
        if (d->kind == WndKind::ListBox && (d->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
            // A click replaces the selection: one change, however many rows were selected.
            std::fill(d->selected.begin(), d->selected.end(), 0);
            d->selected[size_t(index)] = 1;
            d->curSel = index;
            ControlState::RowsChanged(S().WindowOf(control), ControlState::Selection(0, d->items.size()));
        } else {
            static_cast<CItemListCtrl*>(S().WindowOf(control))->SetCurSel(index);
        }
        Command(*d, d->kind == WndKind::ComboBox ? CBN_SELCHANGE : LBN_SELCHANGE);
        return true;
    case WndKind::Tab: {
        NMHDR hdr;
        // The owner is asked before the page changes, and a nonzero answer keeps the old page. The
        // same header serves both notifications because Notify fills it afresh.
        if (Notify(*d, hdr, TCN_SELCHANGING))
            return false;  // the owner refused to leave the page
        if (!S().Find(control))
            return false;
        static_cast<CTabCtrl*>(S().WindowOf(control))->SetCurSel(index);
        Notify(*d, hdr, TCN_SELCHANGE);
        return true;
    }
    case WndKind::ListView: {
        auto* list = static_cast<CListCtrl*>(S().WindowOf(control));
        // Other selected rows are cleared and reported one by one before the new row is selected,
        // so the owner hears of deselections first.
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (i != index && list->GetItemState(i, LVIS_SELECTED)) {
                list->SetItemState(i, 0, LVIS_SELECTED);
                NoteRow(control, i, LVIS_SELECTED, 0);
            }
        list->SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        NoteRow(control, index, 0, LVIS_SELECTED | LVIS_FOCUSED);
        NMHDR click;
        Notify(*d, click, NM_CLICK);
        return true;
    }
    default:
        return false;
    }
}

bool ToggleItem(HWND listBox, int index)
{
    WndData* d = Target(listBox, WndKind::ListBox);
    if (!d || !(d->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) || index < 0 || size_t(index) >= d->items.size())
        return false;
    // Flips this row alone and leaves the rest of the selection as it is. The row becomes current
    // even when the flip deselects it.
    d->selected[size_t(index)] = d->selected[size_t(index)] ? 0 : 1;
    d->curSel = index;
    ControlState::RowsChanged(S().WindowOf(listBox), ControlState::Selection(size_t(index), 1));
    Command(*d, LBN_SELCHANGE);
    return true;
}

// Takes the complete new selection, one entry per item; a different size is refused. A current row
// past the end is treated as -1, and a negative one leaves the stored current row unchanged.
bool SelectRows(HWND control, const std::vector<char>& selected, int current)
{
    WndData* d = S().Find(control);
    if (!d || !AcceptsInput(control) || selected.size() != d->items.size())
        return false;
    const size_t n = d->items.size();
    if (current >= 0 && size_t(current) >= n)
        current = -1;
    if (d->kind == WndKind::ListBox) {
        if (!(d->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
            return false;
        for (size_t i = 0; i < n; ++i)
            d->selected[i] = selected[i] ? 1 : 0;
        if (current >= 0)
            d->curSel = current;
        ControlState::RowsChanged(S().WindowOf(control), ControlState::Selection(0, n));
        if ((d = S().Find(control)))
            Command(*d, LBN_SELCHANGE);
        return true;
    }
    if (d->kind != WndKind::ListView)
        return false;
    // The rows whose state changes, deselected ones first, as the list view reports them.
    std::vector<int> off, on;
    // Collects just the rows that differ: from 1,0,1,0 to 0,0,1,1, row 0 goes to off and row 3 to
    // on, while row 2 gets no notification.
    for (size_t i = 0; i < n; ++i)
        if (bool(d->selected[i]) != bool(selected[i]))
            (selected[i] ? on : off).push_back(int(i));
    const int oldCurrent = d->curSel;
    // All rows and the current row are updated before the first notification, so a handler that
    // reads the list sees the final selection.
    for (int i : off)
        d->selected[size_t(i)] = 0;
    for (int i : on)
        d->selected[size_t(i)] = 1;
    if (current >= 0)
        d->curSel = current;
    ControlState::RowsChanged(S().WindowOf(control), ControlState::Selection(0, n));
    const UINT focus = LVIS_FOCUSED;
    // The focus bit marks the old current row in the old state and the new one in the new state.
    // If current moves from row 0 to row 3 in the example above, row 0 goes from selected and
    // focused to 0, and row 3 the other way. Reporting stops once the list is gone.
    for (int i : off)
        if (!NoteRow(control, i, LVIS_SELECTED | (i == oldCurrent ? focus : 0u), i == current ? focus : 0u))
            return true;
    for (int i : on)
        if (!NoteRow(control, i, i == oldCurrent ? focus : 0u, LVIS_SELECTED | (i == current ? focus : 0u)))
            return true;
    if (WndData* now = S().Find(control)) {
        NMHDR click;
        Notify(*now, click, NM_CLICK);
    }
    return true;
}

bool Slide(HWND slider, int pos)
{
    WndData* d = Target(slider, WndKind::Slider);
    if (!d)
        return false;
    // With a range of 0 to 100, a request for 130 lands on 100. The position is stored before any
    // message, so the owner's handler finds it in the slider.
    pos = std::clamp(pos, d->rangeMin, d->rangeMax);
    bool vertical = (d->style & TBS_VERT) != 0;
    d->pos = pos;
    S().Changed(slider, WndChange::Content);
    // Plays a whole drag: track, final position, end. The handle is looked up before each further
    // message, since the previous handler may have closed the dialog.
    ScrollMessage(*d, vertical, TB_THUMBTRACK, pos);
    if (WndData* again = S().Find(slider)) {
        ScrollMessage(*again, vertical, TB_THUMBPOSITION, pos);
        if ((again = S().Find(slider)))
            ScrollMessage(*again, vertical, TB_ENDTRACK, 0);
    }
    return true;
}

bool Spin(HWND upDown, bool up)
{
    WndData* d = Target(upDown, WndKind::Spin);
    if (!d)
        return false;
    // Up moves towards the upper end of the range, which is the smaller number in the default range.
    int delta = (d->rangeMax >= d->rangeMin) == up ? 1 : -1;
    NMUPDOWN nm;
    nm.iPos = d->pos;
    nm.iDelta = delta;
    if (Notify(*d, nm.hdr, UDN_DELTAPOS))
        return true;  // the owner cancelled the change
    d = S().Find(upDown);
    if (!d)
        return true;
    int lo = std::min(d->rangeMin, d->rangeMax), hi = std::max(d->rangeMin, d->rangeMax);
    // Uses nm.iDelta rather than delta, because the owner may have changed the step while handling
    // UDN_DELTAPOS. At 99 in a range of 0 to 100, a step of 5 ends at 100. The scroll messages
    // below go out even when the position stays the same.
    int pos = std::clamp(d->pos + nm.iDelta, lo, hi);
    if (pos != d->pos) {
        d->pos = pos;
        S().Changed(upDown, WndChange::Content);
    }
    bool horizontal = (d->style & 0x40) != 0;  // UDS_HORZ
    ScrollMessage(*d, !horizontal, SB_THUMBPOSITION, pos);
    if ((d = S().Find(upDown)))
        ScrollMessage(*d, !horizontal, SB_ENDSCROLL, pos);
    return true;
}

bool Scroll(HWND scrollBar, UINT code, int trackPos)
{
    WndData* d = Target(scrollBar, WndKind::ScrollBar);
    if (!d)
        return false;
    // The bar does not move by itself: the owner sets the new position.
    int pos = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? std::clamp(trackPos, d->rangeMin, d->rangeMax) : d->pos;
    d->trackPos = pos;
    ScrollMessage(*d, (d->style & SBS_VERT) != 0, code, pos);
    return true;
}

bool Key(HWND target, UINT vk, UINT modifiers)
{
    if (!AcceptsInput(target))
        return false;
    UiSession& s = S();
    // GetKeyState answers from these modifiers while the messages are handled, so they are set
    // before the dispatch and cleared after it.
    s.m_keyModifiers = modifiers;
    MSG msg;
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    s.DispatchQueued(msg);
    msg.message = WM_KEYUP;
    // The key-down handler may have closed the window, for example on Escape; then no key-up is
    // sent.
    if (s.Find(target))
        s.DispatchQueued(msg);
    s.m_keyModifiers = 0;
    return true;
}

bool Mouse(HWND target, UINT message, CPoint client, UINT modifiers)
{
    if (!AcceptsInput(target))
        return false;
    UiSession& s = S();
    // A mouse-transparent child hands the message on to its parent, as if the mouse were over the parent.
    for (WndData* d = s.Find(target); d && d->mouseTransparent && d->IsChild() && s.Find(d->parent); d = s.Find(target)) {
        HWND parent = d->parent;
        s.WindowOf(target)->OnMousePassedThrough(message, client);
        if (!s.Find(target) || !s.Find(parent))
            return true;
        // The point goes through screen coordinates to become relative to the parent, which the
        // next round or the message below expects.
        s.WindowOf(target)->ClientToScreen(&client);
        s.WindowOf(parent)->ScreenToClient(&client);
        target = parent;
    }
    s.m_keyModifiers = modifiers & (MK_SHIFT | MK_CONTROL);
    MSG msg;
    msg.hwnd = target;
    msg.message = message;
    msg.wParam = modifiers;
    // Packs x into the low word and y into the high word: (10, 20) gives 0x0014000A. An x of -1 is
    // stored as 0xFFFF, so readers must sign-extend the word.
    msg.lParam = LPARAM((client.x & 0xFFFF) | ((client.y & 0xFFFF) << 16));
    CPoint screen = client;
    S().WindowOf(target)->ClientToScreen(&screen);
    msg.pt = screen;
    s.DispatchQueued(msg);
    s.m_keyModifiers = 0;
    return true;
}

bool DropFiles(HWND target, const std::vector<std::string>& files)
{
    WndData* d = S().Find(target);
    if (!d || !d->acceptFiles || !AcceptsInput(target))
        return false;
    HDROP drop = CreateDropList(files);
    S().WindowOf(target)->SendMessage(WM_DROPFILES, WPARAM(drop));
    // The list is released as soon as the handler returns, so a handler must copy the names it
    // wants to keep.
    ReleaseDropList(drop);
    return true;
}

bool ChooseMenu(HWND window, UINT id)
{
    WndData* d = S().Find(window);
    if (!d || !d->menu || !AcceptsInput(window))
        return false;
    CMenu* popup = d->menu->FindPopupOf(id);
    CWnd* wnd = S().WindowOf(window);
    if (popup != d->menu) {
        UINT index = 0;
        for (UINT i = 0; i < d->menu->GetMenuItemCount(); ++i)
            if (d->menu->GetSubMenu(int(i)) == popup)
                index = i;
        // Sent before the item's state is read, so the owner can enable or gray items first. The
        // handler may also remove the menu or the window, hence the second lookup.
        wnd->SendMessage(WM_INITMENUPOPUP, WPARAM(popup), LPARAM(index));
    }
    d = S().Find(window);
    if (!d || !d->menu)
        return false;
    UINT state = d->menu->GetMenuState(id, MF_BYCOMMAND);
    if (state == 0xFFFFFFFFu || (state & (MF_GRAYED | MF_DISABLED)))
        return false;
    // An lParam of 0 tells a menu choice from a button click, whose code is 0 too but which
    // carries the button's handle.
    wnd->SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
}

bool MoveTo(HWND window, int x, int y)
{
    WndData* d = S().Find(window);
    if (!d || d->IsChild() || !AcceptsInput(window))
        return false;
    // The rectangle is copied, so the size stays the same and does not depend on the window's data
    // during the move.
    const CRect r = d->rect;
    S().WindowOf(window)->MoveWindow(x, y, r.Width(), r.Height(), TRUE);
    return true;
}

bool Close(HWND window)
{
    if (!AcceptsInput(window))
        return false;
    // True means that WM_CLOSE was sent; whether the window goes away is up to its handler.
    S().WindowOf(window)->SendMessage(WM_CLOSE);
    return true;
}

}  // namespace UserInput
