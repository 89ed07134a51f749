// The backend's widgets: each layer window gets its native counterpart (Create), which follows the
// layer's changes to text, place, style and content; a top-level window's menu bar is a strip of buttons.
#include "platform/ui/wx/WxNative.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Wnd.h"

#include <wx/notebook.h>
#include <wx/odcombo.h>
#include <wx/tooltip.h>
#include <wx/wupdlock.h>

#include <gtk/gtk.h>

#include <algorithm>

using namespace wxb;

namespace {

// The toolkit's drop-down list builds a menu entry per item: a thousand items take seconds, and each
// added one costs as much as the list. Past kLongList items the drop-down is one that draws only the
// rows in view; it goes back to the toolkit's at kShortList, so a list near the limit does not flip.
constexpr size_t kLongList = 200, kShortList = 100;

// The owner must keep its longList flag in step with the class made here, because ItemsOf picks
// its cast by that flag alone.
wxWindow* NewDropDown(wxWindow* parent, bool longList)
{
    if (longList)
        return new wxOwnerDrawnComboBox(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                        wxCB_READONLY);
    return new wxChoice(parent, wxID_ANY);
}

}  // namespace

// Each control class reaches wxItemContainer through a base of its own, so the pointer is first
// cast down to the class that was created. Any kind other than ComboBox is taken for a wxListBox,
// so call this for those two kinds only.
wxItemContainer* wxb::ItemsOf(const Native& n)
{
    if (n.kind == WndKind::ComboBox)
        return n.longList ? static_cast<wxItemContainer*>(static_cast<wxOwnerDrawnComboBox*>(n.outer))
                          : static_cast<wxItemContainer*>(static_cast<wxChoice*>(n.outer));
    return static_cast<wxListBox*>(n.outer);
}

namespace {

// Converts the rows from first up to first + count. The caller makes sure they lie inside items,
// since nothing is checked here.
wxArrayString Texts(const std::vector<std::string>& items, size_t first, size_t count)
{
    wxArrayString a;
    a.reserve(count);
    for (size_t i = first; i < first + count; ++i)
        a.Add(W(items[i]));
    return a;
}

// True when the edit describes how `shownCount` rows became the layer's rows.
bool Fits(const ItemEdit& e, size_t shownCount, size_t count)
{
    // With 10 rows shown, first 4, removed 2 and inserted 3, the layer must hold 10 - 2 + 3 = 11
    // rows. The first test also keeps the subtraction from going below zero.
    return e.kind == ItemEdit::Splice && e.first + e.removed <= shownCount && e.first + e.inserted <= count &&
           shownCount - e.removed + e.inserted == count;
}

}  // namespace

void wxb::Canvas::OnPaint(wxPaintEvent&)
{
    // A paint handler must create its wxPaintDC even when little is drawn; otherwise the area
    // stays invalid and is painted again and again.
    wxPaintDC dc(this);
    wxSize size = GetClientSize();
    int in = Inset();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.DrawRectangle(0, 0, size.x, size.y);
    if (m_bitmap.IsOk())
        dc.DrawBitmap(m_bitmap, in, in);
    // The frame goes on last and with a transparent brush, so it lies over the bitmap's edge
    // without filling over the picture.
    if (m_border) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
}

void wxb::SpinArrows::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    wxSize s = GetClientSize();
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    // The second half takes what the division leaves over, so the two cover the control: a width
    // of 17 gives halves of 8 and 9.
    wxRect halves[2] = {m_horizontal ? wxRect(0, 0, s.x / 2, s.y) : wxRect(0, 0, s.x, s.y / 2),
                        m_horizontal ? wxRect(s.x / 2, 0, s.x - s.x / 2, s.y) : wxRect(0, s.y / 2, s.x, s.y - s.y / 2)};
    dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
    for (int k = 0; k < 2; ++k) {
        const wxRect& r = halves[k];
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(r);
        // The arrow's half size is a quarter of the half's shorter side, but at least 2 so that it
        // stays visible in a tiny control: a 16 by 10 half gives 10 / 4 = 2.
        int cx = r.x + r.width / 2, cy = r.y + r.height / 2, a = std::max(2, std::min(r.width, r.height) / 4);
        // True for the right half of a horizontal control and the top half of a vertical one; dir
        // turns it into the way the tip points.
        bool up = m_horizontal ? k == 1 : k == 0;
        wxPoint tri[3];
        if (m_horizontal) {
            int dir = up ? 1 : -1;
            tri[0] = wxPoint(cx - dir * a / 2, cy - a);
            tri[1] = wxPoint(cx - dir * a / 2, cy + a);
            tri[2] = wxPoint(cx + dir * a / 2 + dir, cy);
        } else {
            // y grows downwards, so the upper arrow has dir -1. With cy 10 and a 4 its base lies
            // at y 12 and its tip at y 7.
            int dir = up ? -1 : 1;
            tri[0] = wxPoint(cx - a, cy - dir * a / 2);
            tri[1] = wxPoint(cx + a, cy - dir * a / 2);
            tri[2] = wxPoint(cx, cy + dir * a / 2 + dir);
        }
        // The fill follows the text colour chosen above, which is grey when the control is
        // disabled. The next pass sets the face brush again before it draws its rectangle.
        dc.SetBrush(wxBrush(dc.GetTextForeground()));
        dc.DrawPolygon(3, tri);
    }
}

// Makes the native window, enters it in natives and byWindow, then runs the Apply methods once to
// bring it to the layer's state. Where it returns early without an entry, later changes to that
// window find no Native and are ignored.
void WxBackend::Impl::Create(const WndData& d)
{
    if (d.className == "#desktop")
        return;
    Native n;
    n.hwnd = d.hwnd;
    n.kind = d.kind;
    // A tooltip has no window of its own. It is still recorded, with outer left null, so that
    // WindowChanged passes its content on to ApplyContent, which sets the tips on the tools'
    // controls.
    if (d.kind == WndKind::ToolTip) {
        natives[d.hwnd] = n;
        return;
    }
    wxWindow* parent = nullptr;
    // A child needs a parent that can hold others: without a container in the parent's record, no
    // native window is made.
    if (d.IsChild()) {
        Native* p = Find(d.parent);
        if (!p || !p->container)
            return;
        parent = p->container;
    } else {
        parent = TopNative(d.parent);
    }
    const DWORD st = d.style;
    switch (d.kind) {
    case WndKind::Dialog:
    case WndKind::Window:
        if (!d.IsChild()) {
            n.topLevel = true;
            // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole mask is
            // compared; a plain bordered window would otherwise count as captioned.
            long style = (st & WS_CAPTION) == WS_CAPTION ? wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU : wxBORDER_NONE;
            if (d.kind == WndKind::Dialog) {
                // An owned dialog is transient for its owner, so it stays above it.
                n.outer = n.container = new wxDialog(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, style);
            } else {
                // An owned frame floats above its owner and has a fixed size; a captioned frame
                // without an owner gets the resize border and the size buttons.
                if (parent)
                    style |= wxFRAME_FLOAT_ON_PARENT;
                else if (style != wxBORDER_NONE)
                    style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX;
                n.outer = new wxFrame(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, style);
                n.container = n.canvas = new Canvas(n.outer, false);  // a frame's only child fills it
            }
        } else if (d.kind == WndKind::Dialog) {
            n.outer = n.container = new wxPanel(parent, wxID_ANY);
        } else {
            n.outer = n.container = n.canvas = new Canvas(parent, (st & WS_BORDER) != 0);
        }
        break;
    case WndKind::Button:
        // The low four bits hold the button's type as one value, not as separate flags. An
        // owner-drawn button becomes a Canvas, which Present fills with the layer's picture.
        if ((st & 0xF) == BS_OWNERDRAW)
            n.outer = n.canvas = new Canvas(parent, false);
        else
            n.outer = new wxButton(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        break;
    case WndKind::CheckBox:
        n.outer = new wxCheckBox(parent, wxID_ANY, W(d.text));
        break;
    case WndKind::Edit: {
        long style = (st & ES_MULTILINE) ? wxTE_MULTILINE : 0;
        style |= (st & ES_READONLY) ? wxTE_READONLY : 0;
        style |= (st & ES_RIGHT) ? wxTE_RIGHT : 0;
        n.outer = new wxTextCtrl(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, style);
        break;
    }
    case WndKind::ComboBox:
        // Choosing by the first item count saves ApplyItems from replacing the control at once:
        // 200 items start with wxChoice, 201 with the owner-drawn list.
        n.longList = d.items.size() > kLongList;
        n.outer = NewDropDown(parent, n.longList);
        break;
    case WndKind::ListBox: {
        long style = (st & LBS_EXTENDEDSEL) ? wxLB_EXTENDED : (st & LBS_MULTIPLESEL) ? wxLB_MULTIPLE : wxLB_SINGLE;
        auto* list = new wxListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, style);
        // Rows of one height, taken from the first: otherwise the toolkit measures every row before it
        // lays the list out, which takes seconds for 100000 rows.
        if (GtkTreeView* view = GTK_TREE_VIEW(list->m_treeview))
            if (GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0)) {
                // The column has to be of fixed sizing before the view's fixed height mode is
                // switched on, as GTK accepts that mode only when its columns are fixed.
                gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_set_fixed_height_mode(view, TRUE);
            }
        n.outer = list;
        break;
    }
    case WndKind::ListView:
        n.outer = new RowList(parent);
        break;
    case WndKind::Tab:
        n.outer = new wxNotebook(parent, wxID_ANY);
        break;
    case WndKind::Slider:
        // The range here only gets the control made; ApplyContent sets the layer's range and
        // position at the end of Create.
        n.outer = new wxSlider(parent, wxID_ANY, 0, 0, 100, wxDefaultPosition, wxDefaultSize,
                               (st & TBS_VERT) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
        break;
    case WndKind::Spin:
        n.outer = new SpinArrows(parent, (st & 0x40) != 0);
        break;
    case WndKind::ScrollBar:
        n.outer = new wxScrollBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  (st & SBS_VERT) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
        break;
    case WndKind::Progress:
        n.outer = new wxGauge(parent, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                              (st & PBS_VERTICAL) ? wxGA_VERTICAL : wxGA_HORIZONTAL);
        break;
    case WndKind::Static:
        // Without wxST_NO_AUTORESIZE a new label would resize the control and undo the size that
        // ApplyRect gave it.
        n.outer = new wxStaticText(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
        break;
    case WndKind::GroupBox:
        n.outer = new wxStaticBox(parent, wxID_ANY, W(d.text));
        break;
    case WndKind::ToolTip:
        break;
    }
    if (!n.outer)
        return;
    // A child control is shown from birth, so it is hidden until its text, place and content are
    // set. Top-level windows start hidden anyway.
    if (!n.topLevel)
        n.outer->Hide();
    // Both the outer window and the canvas lead back to the same handle. For a frame they are two
    // windows; for a plain canvas the second entry just repeats the first.
    byWindow[n.outer] = d.hwnd;
    if (n.canvas)
        byWindow[n.canvas] = d.hwnd;
    // From here on n is moved from and only stored may be used. ApplyStyle comes last because it
    // is the step that shows the window.
    Native& stored = natives[d.hwnd] = std::move(n);
    BindInput(stored);
    ApplyText(stored, d);
    ApplyRect(stored, d);
    ApplyContent(stored, d);
    ApplyStyle(stored, d);
}

void WxBackend::Impl::Destroy(HWND h)
{
    Native* n = Find(h);
    if (!n)
        return;
    // n points into natives, so the record is moved out before the erase. With both maps cleared
    // first, whatever hiding the window sets off no longer finds it there.
    Native gone = std::move(*n);
    natives.erase(h);
    if (!gone.outer)
        return;
    byWindow.erase(gone.outer);
    if (gone.canvas)
        byWindow.erase(gone.canvas);
    Mirror m(*this);
    // Deleted when the toolkit is idle: the window may be in the middle of one of its own events.
    gone.outer->Hide();
    // A top-level window's Destroy puts off the deletion by itself, while a child's would delete
    // it on the spot; children therefore go through ScheduleForDestruction.
    if (gone.topLevel)
        gone.outer->Destroy();
    else
        wxTheApp->ScheduleForDestruction(gone.outer);
}

void WxBackend::Impl::ApplyText(Native& n, const WndData& d)
{
    Mirror m(*this);
    if (n.topLevel) {
        static_cast<wxTopLevelWindow*>(n.outer)->SetTitle(W(d.text));
        return;
    }
    switch (d.kind) {
    case WndKind::Button:
        // A button with a canvas is owner-drawn: its text is part of the picture, not a native
        // label.
        if (!n.canvas)
            n.outer->SetLabel(W(d.text));
        break;
    case WndKind::CheckBox:
    case WndKind::GroupBox:
        n.outer->SetLabel(W(d.text));
        break;
    case WndKind::Static:
        // SetLabelText shows an ampersand as it stands, where SetLabel would take it for a
        // mnemonic mark.
        static_cast<wxStaticText*>(n.outer)->SetLabelText(W(d.text));
        break;
    case WndKind::Edit: {
        auto* t = static_cast<wxTextCtrl*>(n.outer);
        // Writing the value moves the caret, so equal text is left alone. ChangeValue, unlike
        // SetValue, sends no text event, so the layer's own change does not come back as typing.
        if (U(t->GetValue()) != d.text)
            t->ChangeValue(W(d.text));
        break;
    }
    default:
        break;
    }
}

// A top-level window is placed by its client size, a child relative to its parent's client area
// plus the parent's insets. Sizes are held to at least 1, so an empty or reversed rectangle still
// gives a valid window.
void WxBackend::Impl::ApplyRect(Native& n, const WndData& d)
{
    Mirror m(*this);
    if (n.topLevel) {
        n.outer->SetPosition(wxPoint(d.rect.left, d.rect.top));
        // The layer's window holds the menu strip above its client area.
        n.outer->SetClientSize(wxSize(std::max(1, d.rect.Width()), std::max(1, d.rect.Height())));
        if (n.menuStrip)
            n.menuStrip->SetSize(0, 0, std::max(1, d.rect.Width()), n.menuHeight);
        return;
    }
    CRect in;
    if (UiSession* s = UiSession::Active())
        if (WndData* p = s->Find(d.parent))
            in = Insets(*p);
    int height = d.rect.Height();
    // A drop-down list's template height includes its open list; closed it is one line high.
    if (d.kind == WndKind::ComboBox)
        height = std::min(height, n.outer->GetBestSize().y);
    n.outer->SetSize(d.rect.left + in.left, d.rect.top + in.top, std::max(1, d.rect.Width()), std::max(1, height));
}

// Each setting that could disturb the user is compared first, so repeated calls cost little.
// Showing comes last, when the enabled state and the drop target are already right.
void WxBackend::Impl::ApplyStyle(Native& n, const WndData& d)
{
    Mirror m(*this);
    if (n.outer->IsEnabled() != d.Enabled())
        n.outer->Enable(d.Enabled());
    if (d.kind == WndKind::Edit)
        static_cast<wxTextCtrl*>(n.outer)->SetEditable(!(d.style & ES_READONLY));
    if (d.acceptFiles != n.dropTarget) {
        // n.dropTarget remembers what was last set, so a target is made only on a change. The
        // window owns the target it is given and deletes the one before.
        n.dropTarget = d.acceptFiles;
        // A frame's canvas covers its client area, so files are dropped on the canvas and not on
        // the frame itself.
        wxWindow* target = n.canvas ? n.canvas : n.outer;
        target->SetDropTarget(d.acceptFiles ? new FileDrop(d.hwnd) : nullptr);
    }
    if (n.outer->IsShown() != d.Visible())
        n.outer->Show(d.Visible());
}

namespace {

// The layer's drop-down as a native menu. The toolkit takes item ids below 0x7fff only, so the items get
// ids of their own: item k has kFirstMenuItemId + k and ids[k] holds its command id.
constexpr int kFirstMenuItemId = 1000;

// ids is shared through the recursion, so the numbering runs on across submenus: with a plain
// item, then a submenu of two, then another item, the ids are 1000 to 1003. Submenu titles and
// separators take no number.
void BuildNativeMenu(wxMenu& native, const CMenu& menu, std::vector<UINT>& ids)
{
    for (const CMenu::Item& item : menu.Items()) {
        if (item.popup) {
            auto* sub = new wxMenu;
            BuildNativeMenu(*sub, *item.popup, ids);
            native.AppendSubMenu(sub, W(item.text));
        } else if (item.flags & MF_SEPARATOR) {
            native.AppendSeparator();
        } else {
            // The id is taken from the size before the push, so the command lands at exactly the
            // index that OpenMenu computes back from the id.
            const int nativeId = kFirstMenuItemId + int(ids.size());
            ids.push_back(item.id);
            wxMenuItem* added = (item.flags & MF_CHECKED) ? native.AppendCheckItem(nativeId, W(item.text))
                                                          : native.Append(nativeId, W(item.text));
            if (item.flags & MF_CHECKED)
                added->Check(true);
            added->Enable(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        }
    }
}

}  // namespace

// Builds the strip anew when the window gets another menu or loses its menu. Items changed inside
// the same menu do not come through here; OpenMenu reads them afresh at each click.
void WxBackend::Impl::ApplyMenu(Native& n, const WndData& d)
{
    if (d.menu == n.menu)
        return;
    Mirror m(*this);
    n.menu = d.menu;
    if (n.menuStrip) {
        n.menuStrip->Destroy();
        // ApplyRect tests this pointer, so it must be null before the window is placed again.
        n.menuStrip = nullptr;
        n.menuHeight = 0;
    }
    if (d.menu) {
        auto* strip = new wxPanel(n.container, wxID_ANY);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        const HWND h = d.hwnd;
        for (UINT i = 0; i < d.menu->GetMenuItemCount(); ++i) {
            auto* button = new wxButton(strip, wxID_ANY, W(d.menu->Items()[i].text), wxDefaultPosition, wxDefaultSize,
                                        wxBU_EXACTFIT | wxBORDER_NONE);
            row->Add(button, 0, wxLEFT | wxRIGHT, 6);
            // The handler keeps only the handle and index, not the Native or WndData, as either
            // may be gone by the time of the click; OpenMenu looks the window up again.
            button->Bind(wxEVT_BUTTON, [h, i, button](wxCommandEvent&) {
                if (g_impl && FromUser(h))
                    g_impl->OpenMenu(h, i, button);
            });
        }
        strip->SetSizer(row);
        // The strip is as high as the row's minimum plus 2 pixels, so a 28 pixel row gives 30.
        n.menuHeight = row->GetMinSize().y + 2;
        n.menuStrip = strip;
    }
    // The client area moves below the strip: place the window and its children again.
    ApplyRect(n, d);
    if (UiSession* s = UiSession::Active())
        for (HWND child : d.children)
            if (Native* cn = Find(child); cn && cn->outer)
                if (WndData* cd = s->Find(child))
                    ApplyRect(*cn, *cd);
    // The buttons are laid out only now, since ApplyRect has just given the strip its width.
    if (n.menuStrip)
        n.menuStrip->Layout();
}

// Runs a click on the strip: a plain item is chosen at once, a popup is shown as a native menu and
// its choice sent back as a command. A missing window or menu, a stale index or a window that
// takes no input ends it quietly.
void WxBackend::Impl::OpenMenu(HWND h, UINT index, wxWindow* button)
{
    UiSession* s = UiSession::Active();
    WndData* d = s ? s->Find(h) : nullptr;
    if (!d || !d->menu || index >= d->menu->GetMenuItemCount() || !UserInput::AcceptsInput(h))
        return;
    const CMenu::Item& item = d->menu->Items()[index];
    if (!item.popup) {
        UserInput::ChooseMenu(h, item.id);
        return;
    }
    // The owner updates the items' states before the drop-down shows, as a menu bar does.
    CMenu* popup = item.popup.get();
    s->WindowOf(h)->SendMessage(WM_INITMENUPOPUP, WPARAM(popup), LPARAM(index));
    // The message runs the owner's code, which may close the window or take its menu away, so both
    // are looked up again.
    d = s->Find(h);
    if (!d || !d->menu)
        return;
    wxMenu native;
    std::vector<UINT> ids;
    BuildNativeMenu(native, *popup, ids);
    int chosen = wxID_NONE;
    {
        // The modal scope ends as soon as the menu closes, so the chosen command below runs
        // outside it.
        NativeModal modal(*this);
        chosen = button->GetPopupMenuSelectionFromUser(native, wxPoint(0, button->GetSize().y));
    }
    // A dismissed menu returns wxID_NONE, which is negative and gives a negative position, so
    // nothing is sent. A choice of 1002 gives position 2 and sends ids[2].
    const int position = chosen - kFirstMenuItemId;
    // The window may have gone while the menu was open, hence the last lookup.
    if (position >= 0 && size_t(position) < ids.size() && s->Find(h))
        UserInput::ChooseMenu(h, ids[size_t(position)]);
}

// Swaps the drop-down for the other class in place. Whatever lives on the old control has to be
// carried over or applied again here: input binding, tab order, tip, drop target, place and focus.
// The items are left to the caller, ApplyItems.
void WxBackend::Impl::ReplaceDropDown(Native& n, const WndData& d)
{
    Mirror m(*this);
    wxWindow* old = n.outer;
    const wxWindow* focus = wxWindow::FindFocus();
    // The focus may be in a child of the old control, so descendants count too. It is read before
    // the old control is hidden, which would lose it.
    const bool focused = focus && (focus == old || old->IsDescendant(const_cast<wxWindow*>(focus)));
    // The flag turns together with the control, or ItemsOf would cast to the wrong class.
    n.longList = !n.longList;
    n.outer = NewDropDown(old->GetParent(), n.longList);
    n.outer->Hide();
    n.outer->MoveAfterInTabOrder(old);
    // The tip was put there by a tooltip's ApplyContent, and none of the Apply calls below would
    // set it again.
    if (const wxToolTip* tip = old->GetToolTip())
        n.outer->SetToolTip(tip->GetTip());
    byWindow.erase(old);
    byWindow[n.outer] = n.hwnd;
    // The new control is empty and has no drop target. Clearing both records makes ApplyItems fill
    // in the rows and ApplyStyle make a new target.
    n.items.clear();
    n.dropTarget = false;
    BindInput(n);
    old->Hide();
    wxTheApp->ScheduleForDestruction(old);
    ApplyText(n, d);
    ApplyRect(n, d);
    ApplyStyle(n, d);
    // Focus can go only to a shown window, so this waits until ApplyStyle has run.
    if (focused)
        n.outer->SetFocus();
}

// Brings the native rows to the layer's, with n.items as the record of what the control holds.
// Returns true only when the edit was followed as a splice; on false the caller has to bring a
// multiple selection over itself.
bool WxBackend::Impl::ApplyItems(Native& n, const WndData& d)
{
    // The list turns long at 201 items and goes back only at 100, so one item added and removed
    // around 200 does not replace the control each time.
    if (n.kind == WndKind::ComboBox && (n.longList ? d.items.size() <= kShortList : d.items.size() > kLongList))
        ReplaceDropDown(n, d);
    wxItemContainer* c = ItemsOf(n);
    const ItemEdit& e = d.itemEdit;
    if (Fits(e, n.items.size(), d.items.size())) {
        // Only the rows that changed: one added row costs one row, whatever the list holds.
        if (e.first == 0 && e.removed == n.items.size()) {
            wxWindowUpdateLocker frozen(n.outer);
            if (d.items.empty())
                c->Clear();
            else
                c->Set(Texts(d.items, 0, d.items.size()));
            n.rowsWritten += d.items.size();
        } else {
            // The index stays the same because the following rows move up after each delete: with
            // first 3 and removed 2, row 3 is deleted twice.
            for (size_t k = 0; k < e.removed; ++k)
                c->Delete(unsigned(e.first));
            if (e.inserted > 0) {
                const wxArrayString added = Texts(d.items, e.first, e.inserted);
                // The count is read after the deletes, so it tells whether the new rows belong at
                // the end.
                if (e.first == c->GetCount())
                    c->Append(added);
                else
                    c->Insert(added, unsigned(e.first));
                n.rowsWritten += e.inserted;
            }
        }
        const auto at = n.items.begin() + std::ptrdiff_t(e.first);
        n.items.erase(at, at + std::ptrdiff_t(e.removed));
        const auto from = d.items.begin() + std::ptrdiff_t(e.first);
        // The erase may have made the earlier iterator invalid, so the position is taken from
        // begin() again. The record must match the control row for row, since the next Fits relies
        // on its size.
        n.items.insert(n.items.begin() + std::ptrdiff_t(e.first), from, from + std::ptrdiff_t(e.inserted));
        return true;
    }
    // A selection or column edit with an equal row count leaves the texts alone, which saves
    // comparing the whole list; in other cases the rows are compared and set only if they differ.
    if ((e.kind != ItemEdit::Select && e.kind != ItemEdit::Columns) || n.items.size() != d.items.size()) {
        if (n.items != d.items) {
            // Set in one piece with drawing frozen: a long list is laid out once, not row by row.
            wxWindowUpdateLocker frozen(n.outer);
            if (d.items.empty())
                c->Clear();
            else
                c->Set(Texts(d.items, 0, d.items.size()));
            n.items = d.items;
            n.rowsWritten += d.items.size();
        }
    }
    return false;
}

// Sets only the rows that differ, in one of three ways by amount: asking row by row for a short
// range, one query for a long one, and GTK ranges when more than kFew rows differ.
void WxBackend::Impl::ApplyListBoxSelection(Native& n, const WndData& d)
{
    auto* l = static_cast<wxListBox*>(n.outer);
    const size_t count = d.items.size();
    // The layer's selection list may be shorter than its items; rows past its end count as
    // unselected.
    auto want = [&](size_t i) { return i < d.selected.size() && d.selected[i] != 0; };
    const ItemEdit& e = d.itemEdit;
    size_t first = 0, end = count;
    if (e.kind == ItemEdit::Select) {
        // For a selection edit, inserted is the length of the changed range: first 10 and inserted
        // 5 mean rows 10 to 14. Both ends are cut to the rows there are.
        first = std::min(e.first, count);
        end = std::min(count, first + e.inserted);
    }
    constexpr size_t kFew = 32;
    if (end - first <= kFew) {
        for (size_t i = first; i < end; ++i)
            if (l->IsSelected(int(i)) != want(i))
                l->SetSelection(int(i), want(i));
        return;
    }
    // The native selection in one query; a few differing rows are set one by one, many in bulk.
    wxArrayInt shown;
    l->GetSelections(shown);
    std::vector<char> is(count, 0);
    for (int i : shown)
        if (i >= 0 && size_t(i) < count)
            is[size_t(i)] = 1;
    std::vector<size_t> differ;
    // The search stops at the 33rd differing row, as that is enough to know that the bulk way is
    // needed.
    for (size_t i = first; i < end && differ.size() <= kFew; ++i)
        if (bool(is[i]) != want(i))
            differ.push_back(i);
    if (differ.size() <= kFew) {
        for (size_t i : differ)
            l->SetSelection(int(i), want(i));
        return;
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(l->m_treeview));
    gtk_tree_selection_unselect_all(selection);
    // Unselecting all also cleared the rows outside the edit's range, so those get back what the
    // control showed before.
    auto target = [&](size_t i) { return i >= first && i < end ? want(i) : is[i] != 0; };
    for (size_t i = 0; i < count;) {
        if (!target(i)) {
            ++i;
            continue;
        }
        // Neighbouring rows are joined into one range, so rows 5, 6, 7 and 9 take two calls: 5 to
        // 7, and 9 alone.
        size_t last = i;
        while (last + 1 < count && target(last + 1))
            ++last;
        GtkTreePath* a = gtk_tree_path_new_from_indices(int(i), -1);
        GtkTreePath* b = gtk_tree_path_new_from_indices(int(last), -1);
        gtk_tree_selection_select_range(selection, a, b);
        gtk_tree_path_free(a);
        gtk_tree_path_free(b);
        i = last + 1;
    }
}

// Brings columns, rows and selection of a list view to the layer's, in that order. The rows are
// kept in the control's own items and cells; the control itself is told just their count, so no
// row is inserted one by one.
void WxBackend::Impl::ApplyRows(Native& n, const WndData& d)
{
    auto* l = static_cast<RowList*>(n.outer);
    const size_t count = d.items.size();
    bool all = false;
    // ClearAll drops the rows with the columns, so the kept rows are emptied too and all forces
    // them to be written in full, whatever the edit says.
    if (n.columns != d.columns) {
        l->ClearAll();
        for (size_t c = 0; c < d.columns.size(); ++c)
            l->InsertColumn(long(c), W(d.columns[c]), wxLIST_FORMAT_LEFT,
                            c < d.columnWidths.size() ? d.columnWidths[c] : wxLIST_AUTOSIZE);
        n.columns = d.columns;
        l->items.clear();
        l->cells.clear();
        all = true;
    }
    // Widths set after the columns were made.
    for (size_t c = 0; c < d.columns.size() && c < d.columnWidths.size(); ++c)
        if (d.columnWidths[c] >= 0 && l->GetColumnWidth(long(c)) != d.columnWidths[c])
            l->SetColumnWidth(long(c), d.columnWidths[c]);
    const ItemEdit& e = d.itemEdit;
    if (!all && e.kind == ItemEdit::Columns)
        return;
    // The rows whose selection is brought to the layer's.
    size_t first = 0, end = count;
    bool rows = true;
    // Only the selection changed: the texts stay, nothing is repainted by hand and just the edited
    // range is looked at.
    if (!all && e.kind == ItemEdit::Select && l->items.size() == count) {
        rows = false;
        first = std::min(e.first, count);
        end = std::min(count, first + e.inserted);
    } else if (!all && Fits(e, l->items.size(), count)) {
        // items and cells are spliced alike, so one index always means the same row in both.
        const auto at = std::ptrdiff_t(e.first);
        l->items.erase(l->items.begin() + at, l->items.begin() + at + std::ptrdiff_t(e.removed));
        l->cells.erase(l->cells.begin() + at, l->cells.begin() + at + std::ptrdiff_t(e.removed));
        l->items.insert(l->items.begin() + at, d.items.begin() + at, d.items.begin() + at + std::ptrdiff_t(e.inserted));
        l->cells.insert(l->cells.begin() + at, d.subItems.begin() + at, d.subItems.begin() + at + std::ptrdiff_t(e.inserted));
        n.rowsWritten += e.inserted;
        // The selection is kept by row number: the rows from the change on are set again.
        first = e.first;
    } else if (all || l->items != d.items || l->cells != d.subItems) {
        l->items = d.items;
        l->cells = d.subItems;
        // The layer may hold cells for fewer rows than it has items; this gives each row an entry,
        // empty if need be.
        l->cells.resize(l->items.size());
        n.rowsWritten += l->items.size();
    } else {
        rows = false;
    }
    // The count changes only after items and cells are in place, so a row the control asks for at
    // once can be found.
    if (size_t(l->GetItemCount()) != l->items.size())
        l->SetItemCount(long(l->items.size()));
    if (rows)
        l->Refresh();
    auto want = [&](size_t i) { return i < d.selected.size() && d.selected[i] != 0; };
    size_t wanted = 0;
    for (size_t i = first; i < end; ++i)
        wanted += want(i) ? 1 : 0;
    // Row -1 stands for all rows, so selecting all or none of a long list is one call instead of
    // one per row.
    if (first == 0 && end == count && (wanted == 0 || wanted == count) && count > 0) {
        l->SetItemState(-1, wanted ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    } else {
        for (size_t i = first; i < end; ++i)
            if ((l->GetItemState(long(i), wxLIST_STATE_SELECTED) != 0) != want(i))
                l->SetItemState(long(i), want(i) ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

void WxBackend::Impl::ApplyContent(Native& n, const WndData& d)
{
    // The menu strip changes where the client area begins, so it is settled before any other
    // content.
    if (n.topLevel)
        ApplyMenu(n, d);
    Mirror m(*this);
    switch (d.kind) {
    case WndKind::CheckBox:
        static_cast<wxCheckBox*>(n.outer)->SetValue(d.check != 0);
        break;
    case WndKind::Edit: {
        // Only the edit with the focus shows a selection here: selecting in another takes the
        // selection away from the one the user types into.
        auto* t = static_cast<wxTextCtrl*>(n.outer);
        if (wxWindow::FindFocus() != t)
            break;
        // The layer counts bytes of UTF-8, the toolkit characters.
        const auto at = [&d](int byte) {
            // Clamps the offset to the text, then counts the characters of the part before it: in
            // "né", byte 3 is character 2, as é takes two bytes.
            return long(W(d.text.substr(0, size_t(std::clamp(byte, 0, int(d.text.size()))))).length());
        };
        const long from = at(d.selStart), to = at(d.selEnd);
        t->SetSelection(from, to);
        // A key's insertion places the caret after the change event that the layer answers: the
        // selection asked for then is set again once that event is over.
        handler.CallAfter([this, h = d.hwnd, from, to] {
            if (Native* e = Find(h); e && e->outer && e->kind == WndKind::Edit && wxWindow::FindFocus() == e->outer)
                static_cast<wxTextCtrl*>(e->outer)->SetSelection(from, to);
        });
        break;
    }
    case WndKind::ComboBox: {
        ApplyItems(n, d);
        wxItemContainer* c = ItemsOf(n);
        // An index outside the items, such as -1 or one left from a longer list, becomes no
        // selection.
        const int want = d.curSel >= 0 && size_t(d.curSel) < d.items.size() ? d.curSel : wxNOT_FOUND;
        if (c->GetSelection() != want)
            c->SetSelection(want);
        break;
    }
    case WndKind::ListBox: {
        auto* l = static_cast<wxListBox*>(n.outer);
        // Rows that a followed change adds come unselected on both sides; the others keep theirs.
        const bool followed = ApplyItems(n, d);
        if (d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            if (!followed)
                ApplyListBoxSelection(n, d);
        } else if (d.curSel >= 0 && size_t(d.curSel) < d.items.size()) {
            // Setting only a differing row keeps the list from scrolling or redrawing for nothing.
            if (l->GetSelection() != d.curSel)
                l->SetSelection(d.curSel);
        } else if (l->GetSelection() != wxNOT_FOUND) {
            l->DeselectAll();
        }
        break;
    }
    case WndKind::ListView:
        ApplyRows(n, d);
        break;
    case WndKind::Tab: {
        auto* nb = static_cast<wxNotebook*>(n.outer);
        if (n.items != d.items) {
            nb->DeleteAllPages();
            // The pages are the layer's own windows above the control; these only carry the tabs.
            for (const std::string& s : d.items)
                nb->AddPage(new wxPanel(nb), W(s));
            n.items = d.items;
        }
        // ChangeSelection sends no page events, unlike SetSelection, so the layer does not hear of
        // its own change.
        if (d.curSel >= 0 && size_t(d.curSel) < d.items.size() && nb->GetSelection() != d.curSel)
            nb->ChangeSelection(size_t(d.curSel));
        break;
    }
    case WndKind::Slider: {
        auto* s = static_cast<wxSlider*>(n.outer);
        int lo = std::min(d.rangeMin, d.rangeMax), hi = std::max(d.rangeMin, d.rangeMax);
        // The limits may come in either order, and the control needs a range that is not empty: 5
        // and 5 become 5 to 6, with the value still held at 5.
        s->SetRange(lo, std::max(hi, lo + 1));
        s->SetValue(std::clamp(d.pos, lo, hi));
        break;
    }
    case WndKind::ScrollBar: {
        auto* s = static_cast<wxScrollBar*>(n.outer);
        int thumb = std::max(1, d.pageSize);
        // The layer's range includes both ends, while the native one is a length counted from 0.
        // Limits 0 to 99 with page 10 give range 100 and thumb 10, so position 95 is held at 90.
        // Without a page the thumb is 1 and position 99 can be reached.
        int range = std::max(1, d.rangeMax - d.rangeMin + (d.pageSize > 0 ? 1 : thumb));
        s->SetScrollbar(std::clamp(d.pos - d.rangeMin, 0, std::max(0, range - thumb)), thumb, range, thumb);
        break;
    }
    case WndKind::Progress: {
        auto* g = static_cast<wxGauge*>(n.outer);
        // The gauge counts from 0, so limits 50 to 150 with position 75 become range 100 and value
        // 25. The range stays at least 1 when the limits are equal or reversed.
        int range = std::max(1, d.rangeMax - d.rangeMin);
        g->SetRange(range);
        g->SetValue(std::clamp(d.pos - d.rangeMin, 0, range));
        break;
    }
    case WndKind::ToolTip:
        // The toolkit shows a tool's tip by itself: it holds one only while the control is active and
        // relayed to, and none at all otherwise (an empty tip would still be a tip).
        for (const WndData::Tool& t : d.tools)
            if (Native* tn = Find(t.hwnd); tn && tn->outer) {
                if (d.active && d.relayed && !t.text.empty())
                    tn->outer->SetToolTip(W(t.text));
                else
                    tn->outer->UnsetToolTip();
            }
        break;
    default:
        break;
    }
}

// Entry point for the layer's changes. Created and Destroyed come before the lookup because they
// add and remove the record itself; the other changes go to the Apply method for that one aspect,
// and a window without a record is skipped.
void WxBackend::WindowChanged(const WndData& wnd, WndChange change)
{
    Impl& i = *m_impl;
    if (change == WndChange::Created) {
        i.Create(wnd);
        return;
    }
    if (change == WndChange::Destroyed) {
        i.Destroy(wnd.hwnd);
        return;
    }
    Native* n = i.Find(wnd.hwnd);
    if (!n)
        return;
    // A record without a window is a tooltip's: it has no text, place or style to set, only the
    // tips it puts on other controls.
    if (!n->outer) {
        if (change == WndChange::Content)
            i.ApplyContent(*n, wnd);
        return;
    }
    switch (change) {
    case WndChange::Text: i.ApplyText(*n, wnd); break;
    case WndChange::Rect: i.ApplyRect(*n, wnd); break;
    case WndChange::Style: i.ApplyStyle(*n, wnd); break;
    case WndChange::Content: i.ApplyContent(*n, wnd); break;
    case WndChange::Focus:
        // The focus is left alone if it is already there or while a change is being mirrored, so a
        // native focus event and the layer's answer do not chase each other.
        if (i.mirroring == 0 && wxWindow::FindFocus() != n->outer) {
            Impl::Mirror m(i);
            n->outer->SetFocus();
        }
        break;
    default: break;
    }
}

// Copies the layer's back buffer into a new bitmap for the canvas. Windows without a canvas draw
// themselves natively and are skipped, as is a buffer that is missing or empty.
void WxBackend::Present(const WndData& wnd)
{
    Native* n = m_impl->Find(wnd.hwnd);
    const CBitmap& buffer = wnd.backBuffer;
    if (!n || !n->canvas || !buffer.IsCreated() || buffer.GetWidth() <= 0 || buffer.GetHeight() <= 0)
        return;
    const int width = buffer.GetWidth(), height = buffer.GetHeight();
    // The false leaves the pixels uncleared, which is fine as the loop writes every byte.
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = buffer.GetRow(y);
        // The image is packed at three bytes a pixel without padding between rows. The offset is
        // computed in size_t so that a large picture does not overflow an int.
        unsigned char* out = rgb + size_t(3) * size_t(width) * size_t(y);
        for (int x = 0; x < width; ++x) {
            // Red sits in bits 16 to 23 of the source, green below it and blue lowest, so
            // 0x00336699 becomes the bytes 0x33, 0x66, 0x99. The top byte is dropped.
            out[3 * x] = (row[x] >> 16) & 0xFF;
            out[3 * x + 1] = (row[x] >> 8) & 0xFF;
            out[3 * x + 2] = row[x] & 0xFF;
        }
    }
    n->canvas->SetImage(wxBitmap(image));
}
