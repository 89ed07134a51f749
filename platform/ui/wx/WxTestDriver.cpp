// The backend's test driver: runs the message loop for a while and raises the native events a user's
// click, key, selection or mouse would, so tests act on the toolkit's windows as a user does.
#include "platform/ui/wx/WxNative.h"

#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>

using namespace wxb;

namespace {

// A press and release of the left button on a list view's row, as the user's click (with Shift: to
// extend the selection to it); the row is scrolled into view first.
bool ClickRow(const Native& n, int row, bool shift)
{
    // The cast holds because both callers, NativeSelect and NativeExtendSelection, check for a
    // list view and a non-null `outer` first.
    auto* l = static_cast<wxListCtrl*>(n.outer);
    if (row < 0 || row >= l->GetItemCount())
        return false;
    // The rows' window is the larger of the control's two children (the other is the header).
    wxWindow* area = nullptr;
    for (wxWindow* child : l->GetChildren())
        if (!area || child->GetSize().y > area->GetSize().y)
            area = child;
    if (!area)
        return false;
    // A user clicks a list the toolkit has laid out: it does so when idle.
    wxTheApp->ProcessIdle();
    // Scroll first, then let the toolkit act on it when idle: the rectangle read below must be the
    // row's place after the scroll, or the click would land on another row.
    l->EnsureVisible(row);
    wxTheApp->ProcessIdle();
    wxRect r;
    if (!l->GetItemRect(row, r))
        return false;
    // The rectangle is in the control's coordinates but the event goes to the rows' window, so the
    // point passes through screen coordinates, which takes out the header's height. It lies 4
    // pixels into the row at half its height: a row at y 40, 20 high, is hit at y 50.
    const wxPoint at = area->ScreenToClient(l->ClientToScreen(wxPoint(r.x + 4, r.y + r.height / 2)));
    for (wxEventType t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent e(t);
        e.SetPosition(at);
        e.SetShiftDown(shift);
        e.SetLeftDown(t == wxEVT_LEFT_DOWN);
        e.SetEventObject(area);
        area->ProcessWindowEvent(e);
    }
    // True means that both events were sent, whatever their handlers did with them.
    return true;
}

}  // namespace

// Pumps messages until done() holds or the time is up. done() is asked before the first pump,
// after each pump and once more at the deadline, so it must bear repeated calls. A timeout of 0
// pumps nothing and just reports the condition.
bool WxBackend::RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    UiSession& s = UiSession::Current();
    // The clamp comes before the conversion to unsigned: with Now() at 100, a timeout of -200
    // would otherwise wrap to a deadline that is practically never reached.
    uint64_t end = Now() + uint64_t(std::max(0, timeoutMs));
    while (!done()) {
        if (Now() >= end)
            return done();
        s.PumpMessages();
        // Asked again before the wait, which could otherwise sleep on although the pump has just
        // fulfilled the condition.
        if (done())
            break;
        // The earlier time wins: with a timer due at 500 and the deadline at 300, the wait is
        // limited to 300, so a distant timer can't stretch the timeout.
        s.WaitForInput(std::min(s.NextTimerDue(), end));
    }
    return true;
}

// A button with a canvas gets a press and release at its centre, as its own mouse handling decides
// what a click is. Other buttons and check boxes have a GTK widget that raises the click itself.
// False means that nothing was raised.
bool WxBackend::NativeClick(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    if (n->kind == WndKind::Button && n->canvas) {
        wxSize size = n->canvas->GetClientSize();
        for (wxEventType t : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
            wxMouseEvent e(t);
            e.SetPosition(wxPoint(size.x / 2, size.y / 2));
            e.SetEventObject(n->canvas);
            n->canvas->ProcessWindowEvent(e);
        }
        return true;
    }
    if (n->kind != WndKind::Button && n->kind != WndKind::CheckBox)
        return false;
    // The widget's own "clicked" signal, as a press of the mouse raises it.
    GtkWidget* widget = n->outer->GetHandle();
    // GTK's check button derives from its button class, so check boxes pass this test too; a
    // handle of another widget type is refused before the cast.
    if (!widget || !GTK_IS_BUTTON(widget))
        return false;
    // The signal's handlers run before this call returns, and a toggle widget flips its state as
    // part of it.
    gtk_button_clicked(GTK_BUTTON(widget));
    return true;
}

// Sends one mouse event to the window's canvas. Buttons are refused here, as NativeClick handles
// them. A message other than the four button ones counts as a motion.
bool WxBackend::NativeMouse(HWND h, UINT message, CPoint client)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->canvas || n->kind == WndKind::Button)
        return false;
    wxEventType t = message == WM_LBUTTONDOWN ? wxEVT_LEFT_DOWN
                    : message == WM_LBUTTONUP ? wxEVT_LEFT_UP
                    : message == WM_RBUTTONDOWN ? wxEVT_RIGHT_DOWN
                    : message == WM_RBUTTONUP ? wxEVT_RIGHT_UP
                                              : wxEVT_MOTION;
    wxMouseEvent e(t);
    // `client` counts from inside the border, the canvas from its own corner: with a border,
    // client (0, 0) is canvas (1, 1).
    int in = n->canvas->Inset();
    e.SetPosition(wxPoint(client.x + in, client.y + in));
    e.SetEventObject(n->canvas);
    n->canvas->ProcessWindowEvent(e);
    return true;
}

namespace {

// The text control a user could type into now, focused as a user's typing focuses it; null when there is none.
wxTextCtrl* TypingTarget(Native* n)
{
    if (!n || n->kind != WndKind::Edit)
        return nullptr;
    auto* t = static_cast<wxTextCtrl*>(n->outer);
    // Tested before the focus moves, so a read-only or disabled control is refused without taking
    // the focus from another window.
    if (!t->IsEditable() || !t->IsEnabled())
        return nullptr;
    t->SetFocus();
    return t;
}

// Each character as the key press and release the keyboard would send to the focused window: the
// toolkit's key handling, the backend's key hook and character filter and the control's own input
// method all see it. With `settle`, what the program queued in answer runs before the next key, as
// between a user's keys.
bool SendKeys(WxBackend::Impl& impl, HWND h, wxTextCtrl* t, const std::string& text, bool settle)
{
    // The events are addressed to the top-level window, and GTK hands keys on to the widget with
    // the focus. That is why TypingTarget must have focused the control first. Without a realized
    // window there is nowhere to send them.
    GtkWidget* top = gtk_widget_get_toplevel(t->GetHandle());
    GdkWindow* window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window)
        return false;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    const wxString all = W(text);
    for (wxString::const_iterator it = all.begin(); it != all.end(); ++it) {
        const guint keyval = gdk_unicode_to_keyval(guint32((*it).GetValue()));
        guint16 code = 0;
        guint8 group = 0;
        guint state = 0;
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        // The first key that yields the character supplies the key code and group, and level 1
        // means Shift: on a common Latin layout "a" is level 0 and goes out plain, "A" is level 1
        // of the same key and gets the Shift mask. A character no key yields is still sent, with
        // its key value and code 0.
        if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
            code = guint16(keys[0].keycode);
            group = guint8(keys[0].group);
            state = keys[0].level == 1 ? GDK_SHIFT_MASK : 0;
        }
        g_free(keys);
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            // Handlers of the previous event may have destroyed the window, so it is looked up by
            // handle before each press and release. On false, the characters sent so far stay
            // typed.
            if (!impl.Find(h))
                return false;
            GdkEvent* e = gdk_event_new(type);
            // The event owns a reference to its window, which gdk_event_free gives up; without the
            // extra reference the free would release one that belongs to the window's owner.
            e->key.window = GDK_WINDOW(g_object_ref(window));
            e->key.send_event = TRUE;
            e->key.time = GDK_CURRENT_TIME;
            e->key.state = state;
            e->key.keyval = keyval;
            e->key.hardware_keycode = code;
            e->key.group = group;
            gdk_event_set_device(e, keyboard);
            // Dispatched directly, not through the display's queue, so the handlers have run when
            // this returns.
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        if (settle && wxTheApp)
            wxTheApp->ProcessPendingEvents();
    }
    return true;
}

}  // namespace

bool WxBackend::NativeType(HWND h, const std::string& text)
{
    wxTextCtrl* t = TypingTarget(m_impl->Find(h));
    if (!t)
        return false;
    // The text is appended: typing "cd" into "ab" gives "abcd".
    t->SetInsertionPointEnd();
    return SendKeys(*m_impl, h, t, text, false);
}

bool WxBackend::NativeTypeOver(HWND h, const std::string& text)
{
    wxTextCtrl* t = TypingTarget(m_impl->Find(h));
    if (!t)
        return false;
    t->SelectAll();
    // The first key replaces the selection; nothing to type is the Delete key.
    if (text.empty()) {
        long from = 0, to = 0;
        t->GetSelection(&from, &to);
        t->Remove(from, to);
        return true;
    }
    // Settles between keys: when "12" is typed over "7", what the program queued on seeing "1"
    // runs before "2" arrives.
    return SendKeys(*m_impl, h, t, text, true);
}

// Appends the text in a single change with no key events, so unlike NativeType it does not pass
// the key hook or the character filter.
bool WxBackend::NativeInsert(HWND h, const std::string& text)
{
    wxTextCtrl* t = TypingTarget(m_impl->Find(h));
    if (!t)
        return false;
    t->SetInsertionPointEnd();
    t->WriteText(W(text));
    return true;
}

bool WxBackend::NativeKey(HWND h, UINT vk)
{
    Native* n = m_impl->Find(h);
    wxWindow* top = m_impl->TopNative(h);
    // A negative code means that the key has no native counterpart; nothing is sent then.
    int code = WxConvert::NativeKey(vk);
    if (!n || !top || code < 0)
        return false;
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = code;
    e.SetEventObject(n->outer ? n->outer : top);
    // The hook runs on the top-level window and would go by the focus, so the target is named for
    // just this one event. It must be cleared afterwards, or later keys would go to `h` as well.
    m_impl->keyTarget = h;
    top->ProcessWindowEvent(e);
    m_impl->keyTarget = nullptr;
    return true;
}

bool WxBackend::NativeClose(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->topLevel)
        return false;
    // Close only asks: a handler may veto it, and its result is dropped, so true does not mean
    // that the window is gone.
    n->outer->Close();
    return true;
}

// Acts as a click on item `index`, counted from 0. Lists and drop-downs are changed quietly and
// then raise one event, a list view gets real mouse events, and a tab gets the event that precedes
// a page change.
bool WxBackend::NativeSelect(HWND h, int index)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    switch (n->kind) {
    case WndKind::ComboBox:
    case WndKind::ListBox: {
        wxItemContainer* c = ItemsOf(*n);
        if (index < 0 || unsigned(index) >= c->GetCount())
            return false;
        {
            // What the click does to the control; its own notes of it are not the user's one action.
            Impl::Mirror quiet(*m_impl);
            // In a list box with multiple selection SetSelection adds to what is selected, whereas
            // a plain click replaces it: with rows 1 and 3 selected, a click on 5 must leave 5
            // alone.
            if (n->kind == WndKind::ListBox && (n->outer->GetWindowStyle() & (wxLB_EXTENDED | wxLB_MULTIPLE)))
                gtk_tree_selection_unselect_all(
                    gtk_tree_view_get_selection(GTK_TREE_VIEW(static_cast<wxListBox*>(n->outer)->m_treeview)));
            c->SetSelection(index);
        }
        // Raised after `quiet` has ended, since an event during mirroring counts as an echo. The
        // type has to match the control: the owner-drawn combo box of a long list reports
        // wxEVT_COMBOBOX, the toolkit's choice wxEVT_CHOICE.
        const wxEventType type = n->kind == WndKind::ListBox ? wxEVT_LISTBOX : n->longList ? wxEVT_COMBOBOX : wxEVT_CHOICE;
        wxCommandEvent e(type, n->outer->GetId());
        e.SetInt(index);
        e.SetEventObject(n->outer);
        n->outer->ProcessWindowEvent(e);
        return true;
    }
    case WndKind::ListView:
        return ClickRow(*n, index, false);
    case WndKind::Tab: {
        auto* nb = static_cast<wxNotebook*>(n->outer);
        if (index < 0 || size_t(index) >= nb->GetPageCount())
            return false;
        // The event a click on a tab raises (the toolkit raises none for a selection made by code).
        wxBookCtrlEvent e(wxEVT_NOTEBOOK_PAGE_CHANGING, nb->GetId(), index, nb->GetSelection());
        e.SetEventObject(nb);
        // Nothing here turns the page; that is left to whoever handles the event, which carries
        // both the new index and the present selection.
        nb->ProcessWindowEvent(e);
        return true;
    }
    default:
        return false;
    }
}

bool WxBackend::NativeExtendSelection(HWND h, int index)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    // The list view works out the range itself from the Shift state of the click.
    if (n->kind == WndKind::ListView)
        return ClickRow(*n, index, true);
    if (n->kind != WndKind::ListBox)
        return false;
    // A click with Shift: the rows from the anchor (the first selected row) to this one.
    auto* l = static_cast<wxListBox*>(n->outer);
    if (!(l->GetWindowStyle() & (wxLB_EXTENDED | wxLB_MULTIPLE)) || index < 0 || unsigned(index) >= l->GetCount())
        return false;
    wxArrayInt shown;
    l->GetSelections(shown);
    // With rows 2 to 4 selected, index 6 gives 2 to 6 and index 0 gives 0 to 2. With nothing
    // selected, the row is its own anchor and is selected alone.
    const int anchor = shown.empty() ? index : shown.front();
    {
        // Clearing and selecting both make the control signal changes; those count as echoes, and
        // the single event sent after this block stands for the user's action.
        Impl::Mirror quiet(*m_impl);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(l->m_treeview));
        gtk_tree_selection_unselect_all(selection);
        // The smaller index goes first so that the range runs downwards whichever side the anchor
        // is on; -1 ends the list of indices. The paths stay ours after the selection and are
        // freed below.
        GtkTreePath* a = gtk_tree_path_new_from_indices(std::min(anchor, index), -1);
        GtkTreePath* b = gtk_tree_path_new_from_indices(std::max(anchor, index), -1);
        gtk_tree_selection_select_range(selection, a, b);
        gtk_tree_path_free(a);
        gtk_tree_path_free(b);
    }
    wxCommandEvent e(wxEVT_LISTBOX, l->GetId());
    e.SetInt(index);
    e.SetEventObject(l);
    l->ProcessWindowEvent(e);
    return true;
}

bool WxBackend::NativeSpin(HWND h, bool up)
{
    Native* n = m_impl->Find(h);
    if (!n || n->kind != WndKind::Spin)
        return false;
    auto* arrows = static_cast<SpinArrows*>(n->outer);
    wxSize size = arrows->GetClientSize();
    // The orientation is found by probing the bottom right corner: it counts up only in a
    // horizontal pair. At 40 by 20, x 39 is in the right half, while y 19 is not in the top half.
    bool horizontal = arrows->IsUp(wxPoint(size.x - 1, size.y - 1));
    // Aims at the middle of the wanted arrow: in a horizontal pair 40 wide, up is x 30 and down x
    // 10; in a vertical one 20 high, up is y 5 and down y 15.
    wxPoint p = horizontal ? wxPoint(up ? size.x * 3 / 4 : size.x / 4, size.y / 2)
                           : wxPoint(size.x / 2, up ? size.y / 4 : size.y * 3 / 4);
    wxMouseEvent e(wxEVT_LEFT_DOWN);
    e.SetPosition(p);
    e.SetEventObject(arrows);
    arrows->ProcessWindowEvent(e);
    return true;
}

bool WxBackend::NativeScreenRect(HWND h, CRect& rect)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    // For a top-level window this is the client area without the frame, for others the whole
    // window with its border.
    wxRect r = n->topLevel ? wxRect(n->outer->ClientToScreen(wxPoint(0, 0)), n->outer->GetClientSize())
                           : n->outer->GetScreenRect();
    // wxRect holds a size, CRect the far edges: a window at (10, 20) of 30 by 40 becomes (10, 20,
    // 40, 60).
    rect = CRect(r.x, r.y, r.x + r.width, r.y + r.height);
    return true;
}

namespace {

// The toolkit prompt on the screen now, the last one shown when there are several.
GtkWidget* ShownPrompt()
{
    return g_impl && !g_impl->prompts.empty() ? g_impl->prompts.back() : nullptr;
}

}  // namespace

bool WxBackend::NativePromptRect(CRect& rect)
{
    GtkWidget* prompt = ShownPrompt();
    GdkWindow* window = prompt ? gtk_widget_get_window(prompt) : nullptr;
    if (!window)
        return false;
    GdkRectangle r;
    // The extents include the window manager's frame, unlike the client area that NativeScreenRect
    // gives for a top-level window.
    gdk_window_get_frame_extents(window, &r);
    rect = CRect(r.x, r.y, r.x + r.width, r.y + r.height);
    return true;
}

std::string WxBackend::NativePromptText()
{
    GtkWidget* prompt = ShownPrompt();
    // Other prompts, such as a file chooser, have no message text and give an empty string.
    if (!prompt || !GTK_IS_MESSAGE_DIALOG(prompt))
        return {};
    gchar* text = nullptr;
    // The property comes back as a copy that the caller must free; it may be null.
    g_object_get(prompt, "text", &text, nullptr);
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

namespace {

unsigned long XWindowOf(GtkWidget* widget)
{
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    // 0 stands for no window: the widget is not realized yet, or GDK runs on a display system
    // other than X11.
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

// The text of the first label inside a widget, depth first; empty without one.
std::string LabelText(GtkWidget* widget)
{
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        // A label with empty text does not end the search; the next sibling is tried. Only the
        // list is freed afterwards, as the children belong to the container.
        for (GList* i = children; i && text.empty(); i = i->next)
            text = LabelText(GTK_WIDGET(i->data));
        g_list_free(children);
    }
    return text;
}

}  // namespace

unsigned long WxBackend::NativeXWindow(HWND h)
{
    Native* n = m_impl->Find(h);
    return n && n->topLevel && n->outer && n->outer->IsShownOnScreen() ? XWindowOf(n->outer->GetHandle()) : 0;
}

std::vector<unsigned long> WxBackend::NativePromptXWindows()
{
    std::vector<unsigned long> out;
    // In the order they showed, the newest last. A prompt without an X window is left out, so
    // positions need not match those in `prompts`.
    for (GtkWidget* prompt : m_impl->prompts)
        if (const unsigned long id = XWindowOf(prompt))
            out.push_back(id);
    return out;
}

std::string WxBackend::NativeShownToolTip()
{
    std::string text;
    GList* all = gtk_window_list_toplevels();
    // GTK shows tips in top-level windows of their own, known by their type hint. Unmapped ones
    // are not on the screen and are passed over.
    for (GList* i = all; i && text.empty(); i = i->next)
        if (GTK_IS_WINDOW(i->data) && gtk_widget_get_mapped(GTK_WIDGET(i->data)) &&
            gtk_window_get_type_hint(GTK_WINDOW(i->data)) == GDK_WINDOW_TYPE_HINT_TOOLTIP)
            text = LabelText(GTK_WIDGET(i->data));
    g_list_free(all);
    return text;
}

bool WxBackend::NativeEndPrompt()
{
    GtkWidget* prompt = ShownPrompt();
    if (!prompt)
        return false;
    // Answers the prompt shown last as if cancelled; those below it stay open.
    gtk_dialog_response(GTK_DIALOG(prompt), GTK_RESPONSE_CANCEL);
    return true;
}

bool WxBackend::NativeMenuBar(HWND h, std::vector<std::string>& labels)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->menuStrip || !n->menuStrip->IsShownOnScreen())
        return false;
    // Cleared only once the strip is known to be on the screen, so on false the caller's labels
    // are unchanged.
    labels.clear();
    for (wxWindow* child : n->menuStrip->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child))
            labels.push_back(U(button->GetLabel()));
    return true;
}

bool WxBackend::NativeShown(HWND h)
{
    Native* n = m_impl->Find(h);
    // True only when the window and its parents up to the top level are shown; a shown control in
    // a hidden window gives false.
    return n && n->outer && n->outer->IsShownOnScreen();
}

std::string WxBackend::NativeText(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return {};
    // A text control's content is its value, and a top-level window's is its title; the label
    // serves for the rest.
    if (n->kind == WndKind::Edit)
        return U(static_cast<wxTextCtrl*>(n->outer)->GetValue());
    if (n->topLevel)
        return U(static_cast<wxTopLevelWindow*>(n->outer)->GetTitle());
    return U(n->outer->GetLabel());
}

std::string WxBackend::NativeToolTip(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return {};
    if (n->outer->GetToolTip())
        return U(n->outer->GetToolTipText());
    // Also a tip the widget holds without the toolkit's wrapper knowing.
    GtkWidget* widget = n->outer->GetHandle();
    if (!widget || !gtk_widget_get_has_tooltip(widget))
        return {};
    gchar* text = gtk_widget_get_tooltip_text(widget);
    std::string tip = text ? text : "";
    g_free(text);
    return tip;
}

bool WxBackend::NativeTextExtent(HWND h, CSize& size)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    wxClientDC dc(n->outer);
    dc.SetFont(n->outer->GetFont());
    // A control's label as shown, without its mnemonic marks.
    const auto* control = dynamic_cast<wxControl*>(n->outer);
    // For several lines this is the width of the widest and the height of all together.
    const wxSize extent = dc.GetMultiLineTextExtent(control ? control->GetLabelText() : n->outer->GetLabel());
    size = CSize(extent.x, extent.y);
    return true;
}

// -1 means that the window is unknown or has no items by its kind; an empty list gives 0.
int WxBackend::NativeItemCount(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return -1;
    if (n->kind == WndKind::ComboBox || n->kind == WndKind::ListBox)
        return int(ItemsOf(*n)->GetCount());
    if (n->kind == WndKind::ListView)
        return int(static_cast<wxListCtrl*>(n->outer)->GetItemCount());
    return -1;
}

std::string WxBackend::NativeItemText(HWND h, int row, int column)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer || row < 0)
        return {};
    if ((n->kind == WndKind::ComboBox || n->kind == WndKind::ListBox) && column == 0) {
        wxItemContainer* c = ItemsOf(*n);
        // Negative rows were refused above, so the conversion is harmless. A row past the end
        // gives an empty string, the same as an item without text.
        return unsigned(row) < c->GetCount() ? U(c->GetString(unsigned(row))) : std::string();
    }
    if (n->kind == WndKind::ListView) {
        auto* l = static_cast<wxListCtrl*>(n->outer);
        return row < l->GetItemCount() ? U(l->GetItemText(row, column)) : std::string();
    }
    return {};
}

// The first -1 covers a missing window or another kind, the second a list with nothing selected;
// callers can't tell them apart.
int WxBackend::NativeCurSel(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer || (n->kind != WndKind::ComboBox && n->kind != WndKind::ListBox))
        return -1;
    const int row = ItemsOf(*n)->GetSelection();
    return row == wxNOT_FOUND ? -1 : row;
}

int WxBackend::NativeSelectedCount(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return -1;
    if (n->kind == WndKind::ListView)
        return static_cast<wxListCtrl*>(n->outer)->GetSelectedItemCount();
    if (n->kind != WndKind::ListBox)
        return -1;
    wxArrayInt shown;
    // The count is the return value; the array is filled only because the call demands it.
    return static_cast<wxListBox*>(n->outer)->GetSelections(shown);
}

uint64_t WxBackend::NativeRowsWritten(HWND h)
{
    Native* n = m_impl->Find(h);
    // An unknown window gives 0, just like one that has had no rows written.
    return n ? n->rowsWritten : 0;
}

bool WxBackend::ScreenPixel(CPoint screen, COLORREF& color)
{
    wxScreenDC dc;
    wxBitmap bmp(1, 1);
    {
        // The inner block ends the memory DC's hold on the bitmap before the bitmap is converted;
        // while selected into a DC it must not be read elsewhere.
        wxMemoryDC mem(bmp);
        if (!mem.Blit(0, 0, 1, 1, &dc, screen.x, screen.y))
            return false;
    }
    wxImage img = bmp.ConvertToImage();
    if (!img.IsOk())
        return false;
    // Set only when both the copy and the conversion worked; on false the caller's colour is
    // untouched.
    color = RGB(img.GetRed(0, 0), img.GetGreen(0, 0), img.GetBlue(0, 0));
    return true;
}
