#include "platform/ui/wx/WxBackend.h"

#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/Wnd.h"

#include <wx/wx.h>
#include <wx/colordlg.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

int g_state = 0;  // 0 not tried, 1 running, -1 failed
std::string g_error;
WxBackend::Impl* g_impl = nullptr;

wxString W(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

bool NumbersInCLocale()
{
    const lconv* lc = std::localeconv();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return lc && std::strcmp(lc->decimal_point, ".") == 0 && std::strcmp(buf, "1.5") == 0;
}

void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    // A toolkit assertion must never open a dialog that blocks the program or a test.
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", U(cond).c_str(), U(func).c_str(),
                 U(file).c_str(), line, U(msg).c_str());
}

// Compact native controls: templates give controls the small heights of dialog units, which the
// theme's padding would overflow.
void InstallCompactStyle()
{
    static const char css[] =
        "button, entry, spinbutton, combobox button, notebook tab { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n"
        "button { padding-left: 6px; padding-right: 6px; }\n"
        "entry { min-height: 0; }\n"
        "notebook tab { padding-left: 6px; padding-right: 6px; }\n"
        "scale { padding-top: 2px; padding-bottom: 2px; }\n"
        "progressbar trough, progressbar progress { min-height: 8px; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The window a layer window paints itself: presents the back buffer, forwards the mouse.
class Canvas : public wxWindow {
public:
    Canvas(wxWindow* parent, bool border)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS),
          m_border(border)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &Canvas::OnPaint, this);
    }

    void SetImage(const wxBitmap& bitmap)
    {
        m_bitmap = bitmap;
        Refresh(false);
    }
    int Inset() const { return m_border ? 1 : 0; }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        wxSize size = GetClientSize();
        int in = Inset();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(0, 0, size.x, size.y);
        if (m_bitmap.IsOk())
            dc.DrawBitmap(m_bitmap, in, in);
        if (m_border) {
            dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(0, 0, size.x, size.y);
        }
    }

    bool m_border;
    wxBitmap m_bitmap;
};

// Up-down arrows: the toolkit's spin button needs room for an entry that templates do not give it.
class SpinArrows : public wxWindow {
public:
    SpinArrows(wxWindow* parent, bool horizontal)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_horizontal(horizontal)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &SpinArrows::OnPaint, this);
    }
    // True when `p` is on the arrow that counts up (top, or right when horizontal).
    bool IsUp(wxPoint p) const
    {
        wxSize s = GetClientSize();
        return m_horizontal ? p.x >= s.x / 2 : p.y < s.y / 2;
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        wxSize s = GetClientSize();
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        wxRect halves[2] = {m_horizontal ? wxRect(0, 0, s.x / 2, s.y) : wxRect(0, 0, s.x, s.y / 2),
                            m_horizontal ? wxRect(s.x / 2, 0, s.x - s.x / 2, s.y) : wxRect(0, s.y / 2, s.x, s.y - s.y / 2)};
        dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
        for (int k = 0; k < 2; ++k) {
            const wxRect& r = halves[k];
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
            dc.DrawRectangle(r);
            int cx = r.x + r.width / 2, cy = r.y + r.height / 2, a = std::max(2, std::min(r.width, r.height) / 4);
            bool up = m_horizontal ? k == 1 : k == 0;
            wxPoint tri[3];
            if (m_horizontal) {
                int dir = up ? 1 : -1;
                tri[0] = wxPoint(cx - dir * a / 2, cy - a);
                tri[1] = wxPoint(cx - dir * a / 2, cy + a);
                tri[2] = wxPoint(cx + dir * a / 2 + dir, cy);
            } else {
                int dir = up ? -1 : 1;
                tri[0] = wxPoint(cx - a, cy - dir * a / 2);
                tri[1] = wxPoint(cx + a, cy - dir * a / 2);
                tri[2] = wxPoint(cx, cy + dir * a / 2 + dir);
            }
            dc.SetBrush(wxBrush(dc.GetTextForeground()));
            dc.DrawPolygon(3, tri);
        }
    }

    bool m_horizontal;
};

class FileDrop : public wxFileDropTarget {
public:
    explicit FileDrop(HWND hwnd) : m_hwnd(hwnd) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override;

private:
    HWND m_hwnd;
};

wxStockCursor StockCursor(int id)
{
    switch (id) {
    case IDC_IBEAM: return wxCURSOR_IBEAM;
    case IDC_WAIT: return wxCURSOR_WAIT;
    case IDC_CROSS: return wxCURSOR_CROSS;
    case IDC_SIZEALL: return wxCURSOR_SIZING;
    case IDC_HAND: return wxCURSOR_HAND;
    default: return wxCURSOR_ARROW;
    }
}

}  // namespace

struct Native {
    HWND hwnd = nullptr;
    WndKind kind = WndKind::Window;
    wxWindow* outer = nullptr;      // positioned, shown and enabled; null for tool tips
    wxWindow* container = nullptr;  // native parent of the children
    Canvas* canvas = nullptr;       // presents the back buffer
    bool topLevel = false;
    bool dropTarget = false;
    // A top-level window's menu bar: a strip of buttons above its client area, each opening its drop-down.
    wxPanel* menuStrip = nullptr;
    int menuHeight = 0;
    const CMenu* menu = nullptr;
    // What the native control shows now, to rebuild only on a real change.
    std::vector<std::string> items, columns;
    std::vector<std::vector<std::string>> rows;
};

struct WxBackend::Impl {
    std::unordered_map<HWND, Native> natives;
    std::unordered_map<wxWindow*, HWND> byWindow;
    wxEvtHandler handler;  // runs deferred calls and the pump timer
    wxTimer pump{&handler};
    std::unique_ptr<wxGUIEventLoop> loop;
    int nativeModal = 0;
    int mirroring = 0;         // the backend itself changes native windows: their events are echoes
    HWND keyTarget = nullptr;  // a key sent by NativeKey goes here instead of the focus
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CSize baseUnits{6, 13};

    struct Mirror {
        explicit Mirror(Impl& i) : impl(i) { ++impl.mirroring; }
        ~Mirror() { --impl.mirroring; }
        Impl& impl;
    };
    // While a toolkit dialog runs its own loop, the layer's timers and posted messages go on.
    struct NativeModal {
        explicit NativeModal(Impl& i) : impl(i)
        {
            if (impl.nativeModal++ == 0)
                impl.pump.Start(15);
        }
        ~NativeModal()
        {
            if (--impl.nativeModal == 0)
                impl.pump.Stop();
        }
        Impl& impl;
    };

    Native* Find(HWND h)
    {
        auto it = natives.find(h);
        return it == natives.end() ? nullptr : &it->second;
    }
    wxWindow* TopNative(HWND h)
    {
        UiSession* s = UiSession::Active();
        for (WndData* d = s ? s->Find(h) : nullptr; d; d = d->IsChild() ? s->Find(d->parent) : nullptr)
            if (!d->IsChild()) {
                Native* n = Find(d->hwnd);
                return n ? n->outer : nullptr;
            }
        return nullptr;
    }
    HWND HwndOf(wxWindow* w)
    {
        for (; w; w = w->GetParent())
            if (auto it = byWindow.find(w); it != byWindow.end())
                return it->second;
        return nullptr;
    }
    CRect Insets(const WndData& d)
    {
        if (!d.IsChild()) {
            const Native* n = Find(d.hwnd);
            return n && n->menuStrip ? CRect(0, n->menuHeight, 0, 0) : CRect();
        }
        return (d.style & WS_BORDER) ? CRect(1, 1, 1, 1) : CRect();
    }

    void Create(const WndData& d);
    void Destroy(HWND h);
    void ApplyText(Native& n, const WndData& d);
    void ApplyRect(Native& n, const WndData& d);
    void ApplyStyle(Native& n, const WndData& d);
    void ApplyContent(Native& n, const WndData& d);
    void ApplyMenu(Native& n, const WndData& d);
    void OpenMenu(HWND h, UINT index, wxWindow* button);
    void BindInput(Native& n);
    void KeyHook(HWND top, wxKeyEvent& e);
    void CanvasMouse(HWND h, wxMouseEvent& e);
};

namespace {

// True when a native event for `h` comes from the user (not an echo of the backend's own change).
bool FromUser(HWND h)
{
    UiSession* s = UiSession::Active();
    return g_impl && g_impl->mirroring == 0 && s && s->Find(h);
}

}  // namespace

bool FileDrop::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names)
{
    if (!FromUser(m_hwnd))
        return false;
    std::vector<std::string> files;
    for (const wxString& n : names)
        files.push_back(U(n));
    return UserInput::DropFiles(m_hwnd, files);
}

void WxBackend::Impl::Create(const WndData& d)
{
    if (d.className == "#desktop")
        return;
    Native n;
    n.hwnd = d.hwnd;
    n.kind = d.kind;
    if (d.kind == WndKind::ToolTip) {
        natives[d.hwnd] = n;
        return;
    }
    wxWindow* parent = nullptr;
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
            long style = (st & WS_CAPTION) == WS_CAPTION ? wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU : wxBORDER_NONE;
            if (d.kind == WndKind::Dialog) {
                // An owned dialog is transient for its owner, so it stays above it.
                n.outer = n.container = new wxDialog(parent, wxID_ANY, W(d.text), wxDefaultPosition, wxDefaultSize, style);
            } else {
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
        n.outer = new wxChoice(parent, wxID_ANY);
        break;
    case WndKind::ListBox: {
        long style = (st & LBS_EXTENDEDSEL) ? wxLB_EXTENDED : (st & LBS_MULTIPLESEL) ? wxLB_MULTIPLE : wxLB_SINGLE;
        n.outer = new wxListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, style);
        break;
    }
    case WndKind::ListView:
        n.outer = new wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
        break;
    case WndKind::Tab:
        n.outer = new wxNotebook(parent, wxID_ANY);
        break;
    case WndKind::Slider:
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
    if (!n.topLevel)
        n.outer->Hide();
    byWindow[n.outer] = d.hwnd;
    if (n.canvas)
        byWindow[n.canvas] = d.hwnd;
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
        if (!n.canvas)
            n.outer->SetLabel(W(d.text));
        break;
    case WndKind::CheckBox:
    case WndKind::GroupBox:
        n.outer->SetLabel(W(d.text));
        break;
    case WndKind::Static:
        static_cast<wxStaticText*>(n.outer)->SetLabelText(W(d.text));
        break;
    case WndKind::Edit: {
        auto* t = static_cast<wxTextCtrl*>(n.outer);
        if (U(t->GetValue()) != d.text)
            t->ChangeValue(W(d.text));
        break;
    }
    default:
        break;
    }
}

void WxBackend::Impl::ApplyRect(Native& n, const WndData& d)
{
    Mirror m(*this);
    if (n.topLevel) {
        n.outer->SetPosition(wxPoint(d.rect.left, d.rect.top));
        n.outer->SetClientSize(wxSize(std::max(1, d.rect.Width()), std::max(1, d.rect.Height()) + n.menuHeight));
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

void WxBackend::Impl::ApplyStyle(Native& n, const WndData& d)
{
    Mirror m(*this);
    if (n.outer->IsEnabled() != d.Enabled())
        n.outer->Enable(d.Enabled());
    if (d.kind == WndKind::Edit)
        static_cast<wxTextCtrl*>(n.outer)->SetEditable(!(d.style & ES_READONLY));
    if (d.acceptFiles != n.dropTarget) {
        n.dropTarget = d.acceptFiles;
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

void WxBackend::Impl::ApplyMenu(Native& n, const WndData& d)
{
    if (d.menu == n.menu)
        return;
    Mirror m(*this);
    n.menu = d.menu;
    if (n.menuStrip) {
        n.menuStrip->Destroy();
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
            button->Bind(wxEVT_BUTTON, [h, i, button](wxCommandEvent&) {
                if (g_impl && FromUser(h))
                    g_impl->OpenMenu(h, i, button);
            });
        }
        strip->SetSizer(row);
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
    if (n.menuStrip)
        n.menuStrip->Layout();
}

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
    d = s->Find(h);
    if (!d || !d->menu)
        return;
    wxMenu native;
    std::vector<UINT> ids;
    BuildNativeMenu(native, *popup, ids);
    int chosen = wxID_NONE;
    {
        NativeModal modal(*this);
        chosen = button->GetPopupMenuSelectionFromUser(native, wxPoint(0, button->GetSize().y));
    }
    const int position = chosen - kFirstMenuItemId;
    if (position >= 0 && size_t(position) < ids.size() && s->Find(h))
        UserInput::ChooseMenu(h, ids[size_t(position)]);
}

void WxBackend::Impl::ApplyContent(Native& n, const WndData& d)
{
    if (n.topLevel)
        ApplyMenu(n, d);
    Mirror m(*this);
    auto setItems = [&](auto* ctrl) {
        if (n.items != d.items) {
            wxArrayString a;
            for (const std::string& s : d.items)
                a.Add(W(s));
            ctrl->Set(a);
            n.items = d.items;
        }
    };
    switch (d.kind) {
    case WndKind::CheckBox:
        static_cast<wxCheckBox*>(n.outer)->SetValue(d.check != 0);
        break;
    case WndKind::ComboBox: {
        auto* c = static_cast<wxChoice*>(n.outer);
        setItems(c);
        c->SetSelection(d.curSel >= 0 && size_t(d.curSel) < d.items.size() ? d.curSel : wxNOT_FOUND);
        break;
    }
    case WndKind::ListBox: {
        auto* l = static_cast<wxListBox*>(n.outer);
        setItems(l);
        if (d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            for (size_t i = 0; i < d.items.size(); ++i) {
                bool want = i < d.selected.size() && d.selected[i];
                if (l->IsSelected(int(i)) != want)
                    l->SetSelection(int(i), want);
            }
        } else if (d.curSel >= 0 && size_t(d.curSel) < d.items.size()) {
            l->SetSelection(d.curSel);
        } else if (l->GetSelection() != wxNOT_FOUND) {
            l->DeselectAll();
        }
        break;
    }
    case WndKind::ListView: {
        auto* l = static_cast<wxListCtrl*>(n.outer);
        if (n.columns != d.columns) {
            l->ClearAll();
            for (size_t c = 0; c < d.columns.size(); ++c)
                l->InsertColumn(long(c), W(d.columns[c]), wxLIST_FORMAT_LEFT,
                                c < d.columnWidths.size() ? d.columnWidths[c] : wxLIST_AUTOSIZE);
            n.columns = d.columns;
            n.items.clear();
            n.rows.clear();
        }
        // Widths set after the columns were made.
        for (size_t c = 0; c < d.columns.size() && c < d.columnWidths.size(); ++c)
            if (d.columnWidths[c] >= 0 && l->GetColumnWidth(long(c)) != d.columnWidths[c])
                l->SetColumnWidth(long(c), d.columnWidths[c]);
        if (n.items != d.items || n.rows != d.subItems) {
            l->DeleteAllItems();
            for (size_t i = 0; i < d.items.size(); ++i) {
                l->InsertItem(long(i), W(d.items[i]));
                if (i < d.subItems.size())
                    for (size_t c = 0; c < d.subItems[i].size() && c + 1 < d.columns.size(); ++c)
                        l->SetItem(long(i), int(c + 1), W(d.subItems[i][c]));
            }
            n.items = d.items;
            n.rows = d.subItems;
        }
        for (size_t i = 0; i < d.items.size(); ++i) {
            bool want = i < d.selected.size() && d.selected[i];
            bool is = l->GetItemState(long(i), wxLIST_STATE_SELECTED) != 0;
            if (want != is)
                l->SetItemState(long(i), want ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
        break;
    }
    case WndKind::Tab: {
        auto* nb = static_cast<wxNotebook*>(n.outer);
        if (n.items != d.items) {
            nb->DeleteAllPages();
            // The pages are the layer's own windows above the control; these only carry the tabs.
            for (const std::string& s : d.items)
                nb->AddPage(new wxPanel(nb), W(s));
            n.items = d.items;
        }
        if (d.curSel >= 0 && size_t(d.curSel) < d.items.size() && nb->GetSelection() != d.curSel)
            nb->ChangeSelection(size_t(d.curSel));
        break;
    }
    case WndKind::Slider: {
        auto* s = static_cast<wxSlider*>(n.outer);
        int lo = std::min(d.rangeMin, d.rangeMax), hi = std::max(d.rangeMin, d.rangeMax);
        s->SetRange(lo, std::max(hi, lo + 1));
        s->SetValue(std::clamp(d.pos, lo, hi));
        break;
    }
    case WndKind::ScrollBar: {
        auto* s = static_cast<wxScrollBar*>(n.outer);
        int thumb = std::max(1, d.pageSize);
        int range = std::max(1, d.rangeMax - d.rangeMin + (d.pageSize > 0 ? 1 : thumb));
        s->SetScrollbar(std::clamp(d.pos - d.rangeMin, 0, std::max(0, range - thumb)), thumb, range, thumb);
        break;
    }
    case WndKind::Progress: {
        auto* g = static_cast<wxGauge*>(n.outer);
        int range = std::max(1, d.rangeMax - d.rangeMin);
        g->SetRange(range);
        g->SetValue(std::clamp(d.pos - d.rangeMin, 0, range));
        break;
    }
    case WndKind::ToolTip:
        for (const WndData::Tool& t : d.tools)
            if (Native* tn = Find(t.hwnd); tn && tn->outer)
                tn->outer->SetToolTip(d.active ? W(t.text) : wxString());
        break;
    default:
        break;
    }
}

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
                    if (p.x == d->rect.left && p.y == d->rect.top)
                        return;
                    d->rect.OffsetRect(p.x - d->rect.left, p.y - d->rect.top);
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
        n.canvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    }
    if (!n.topLevel)
        w->Bind(wxEVT_SET_FOCUS, [h](wxFocusEvent& e) {
            e.Skip();
            if (FromUser(h))
                if (CWnd* wnd = UiSession::Current().WindowOf(h))
                    wnd->SetFocus();
        });
    switch (n.kind) {
    case WndKind::Button:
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
        w->Bind(wxEVT_TEXT, [h, w](wxCommandEvent&) {
            if (!FromUser(h))
                return;
            UiSession& s = UiSession::Current();
            WndData* d = s.Find(h);
            auto* t = static_cast<wxTextCtrl*>(w);
            d->text = U(t->GetValue());
            long from = 0, to = 0;
            t->GetSelection(&from, &to);
            d->selStart = int(from);
            d->selEnd = int(to);
            if (CWnd* parent = s.WindowOf(d->parent))
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(d->id, EN_CHANGE), LPARAM(h));
        });
        break;
    case WndKind::ComboBox:
        w->Bind(wxEVT_CHOICE, [h](wxCommandEvent& e) {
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
            auto* l = static_cast<wxListBox*>(w);
            for (int i = 0; i < int(l->GetCount()); ++i) {
                d = UiSession::Current().Find(h);
                if (d && size_t(i) < d->selected.size() && bool(d->selected[size_t(i)]) != l->IsSelected(i))
                    UserInput::ToggleItem(h, i);
            }
        });
        break;
    case WndKind::ListView:
        w->Bind(wxEVT_LIST_ITEM_SELECTED, [h](wxListEvent& e) {
            if (FromUser(h))
                UserInput::SelectItem(h, int(e.GetIndex()));
        });
        break;
    case WndKind::Tab:
        w->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this, h](wxBookCtrlEvent& e) {
            if (!FromUser(h))
                return;
            // The owner may refuse the change; the tab follows the layer's selection afterwards.
            e.Veto();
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
        for (auto [type, code] : codes)
            w->Bind(*type, [this, h, code = code](wxScrollEvent& e) {
                if (!FromUser(h))
                    return;
                WndData* d = UiSession::Current().Find(h);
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

void WxBackend::Impl::KeyHook(HWND top, wxKeyEvent& e)
{
    UINT vk = WxConvert::VirtualKey(e.GetKeyCode());
    if (!FromUser(top) || vk == 0) {
        e.Skip();
        return;
    }
    UiSession& s = UiSession::Current();
    HWND target = keyTarget ? keyTarget : HwndOf(wxWindow::FindFocus());
    if (!target || TopNative(target) != TopNative(top))
        target = top;
    if (!UserInput::AcceptsInput(target)) {
        e.Skip();
        return;
    }
    s.m_keyModifiers = (e.ShiftDown() ? UINT(MK_SHIFT) : 0u) | (e.ControlDown() ? UINT(MK_CONTROL) : 0u);
    MSG msg;
    msg.hwnd = target;
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    bool taken = s.PreTranslate(msg);
    if (!taken && s.Find(target)) {
        if (CWnd* wnd = s.WindowOf(target))
            wnd->WindowProc(WM_KEYDOWN, vk, 1);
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
    if (through) {
        if (n->canvas->HasCapture())
            n->canvas->ReleaseMouse();
    } else if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN) {
        n->canvas->SetFocus();
        if (!n->canvas->HasCapture())
            n->canvas->CaptureMouse();
    } else if ((t == wxEVT_LEFT_UP || t == wxEVT_RIGHT_UP) && n->canvas->HasCapture()) {
        n->canvas->ReleaseMouse();
    }
    int in = n->canvas->Inset();
    CPoint client(e.GetX() - in, e.GetY() - in);
    UINT mods = (e.ShiftDown() ? UINT(MK_SHIFT) : 0u) | (e.ControlDown() ? UINT(MK_CONTROL) : 0u) |
                (e.LeftIsDown() ? UINT(MK_LBUTTON) : 0u) | (e.RightIsDown() ? UINT(MK_RBUTTON) : 0u) |
                (e.MiddleIsDown() ? UINT(MK_MBUTTON) : 0u);
    if (n->kind == WndKind::Button) {
        // An owner-drawn button: a press released over it is a click.
        wxSize size = n->canvas->GetClientSize();
        if (t == wxEVT_LEFT_UP && e.GetX() >= 0 && e.GetY() >= 0 && e.GetX() < size.x && e.GetY() < size.y)
            UserInput::Click(h);
        return;
    }
    if (t == wxEVT_MOUSEWHEEL) {
        UiSession& s = UiSession::Current();
        MSG msg;
        msg.hwnd = h;
        msg.message = WM_MOUSEWHEEL;
        int delta = e.GetWheelRotation() * 120 / std::max(1, e.GetWheelDelta());
        msg.wParam = MAKEWPARAM(mods, unsigned(short(delta)));
        wxPoint sp = n->canvas->ClientToScreen(e.GetPosition());
        msg.lParam = LPARAM((sp.x & 0xFFFF) | ((sp.y & 0xFFFF) << 16));
        msg.pt = CPoint(sp.x, sp.y);
        if (UserInput::AcceptsInput(h)) {
            s.m_keyModifiers = mods & (MK_SHIFT | MK_CONTROL);
            s.DispatchQueued(msg);
            s.m_keyModifiers = 0;
        }
        return;
    }
    UINT message = t == wxEVT_LEFT_DOWN    ? WM_LBUTTONDOWN
                   : t == wxEVT_LEFT_UP    ? WM_LBUTTONUP
                   : t == wxEVT_LEFT_DCLICK ? WM_LBUTTONDBLCLK
                   : t == wxEVT_RIGHT_DOWN ? WM_RBUTTONDOWN
                   : t == wxEVT_RIGHT_UP   ? WM_RBUTTONUP
                                           : WM_MOUSEMOVE;
    UserInput::Mouse(h, message, client, mods);
}

// ---------------------------------------------------------------------------------------------

bool WxBackend::Initialise(std::string* error)
{
    if (g_state == 0) {
        g_state = -1;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            g_error = "no X display (DISPLAY is not set)";
        } else {
            static int argc = 1;
            static char name[] = "kestran";
            static char* argv[] = {name, nullptr};
            wxApp::SetInstance(new wxApp);
            if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
                g_error = std::string("the toolkit could not open the display ") + display;
            } else {
                delete wxLog::SetActiveTarget(new wxLogStderr);
                wxSetAssertHandler(AssertToStderr);
                wxTheApp->SetExitOnFrameDelete(false);
                InstallCompactStyle();
                // GTK takes the user's locale for everything; numbers in text stay in the C locale.
                std::setlocale(LC_NUMERIC, "C");
                if (!NumbersInCLocale())
                    g_error = "numbers could not be kept in the C locale";
                else
                    g_state = 1;
            }
        }
    }
    if (g_state != 1 && error)
        *error = g_error;
    return g_state == 1;
}

bool WxBackend::Initialised() { return g_state == 1; }

WxBackend::WxBackend() : m_impl(std::make_unique<Impl>())
{
    if (!Initialised()) {
        std::fputs("WxBackend: the toolkit is not initialised\n", stderr);
        std::abort();
    }
    Impl& i = *m_impl;
    i.loop = std::make_unique<wxGUIEventLoop>();
    wxEventLoopBase::SetActive(i.loop.get());
    i.handler.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (m_impl->nativeModal > 0)
            if (UiSession* s = UiSession::Active())
                s->PumpMessages();
    });
    // Dialog units from the dialog font: the average width of the letters and the line height.
    wxBitmap bmp(8, 8);
    wxMemoryDC dc(bmp);
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    wxCoord w = 0, h = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
    i.baseUnits = CSize(std::max(1, (w / 26 + 1) / 2), std::max(1, int(h)));
    g_impl = m_impl.get();
}

WxBackend::~WxBackend()
{
    Impl& i = *m_impl;
    i.pump.Stop();
    for (auto& [h, n] : i.natives)
        if (n.topLevel && n.outer)
            n.outer->Destroy();
    i.natives.clear();
    i.byWindow.clear();
    g_impl = nullptr;
    // Windows scheduled for deletion go now, while their handlers can still see that no backend is left.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (wxEventLoopBase::GetActive() == i.loop.get())
        wxEventLoopBase::SetActive(nullptr);
}

uint64_t WxBackend::Now()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_impl->start).count());
}

bool WxBackend::WaitForWork(uint64_t deadline)
{
    if (GuiQueue::Size() > 0)
        return true;
    wxTheApp->ProcessPendingEvents();
    uint64_t now = Now();
    // Short slices: a wake-up that races the wait costs at most one slice.
    unsigned long ms = 50;
    if (deadline != UINT64_MAX) {
        if (deadline <= now)
            return true;
        ms = std::min<uint64_t>(deadline - now, ms);
    }
    if (!wxTheApp->Pending())
        m_impl->loop->DispatchTimeout(ms);
    while (wxTheApp->Pending())
        wxTheApp->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    return true;
}

void WxBackend::Wake() { wxWakeUpIdle(); }

CSize WxBackend::GetDesktopSize()
{
    wxSize s = wxGetDisplaySize();
    return CSize(s.x, s.y);
}

CSize WxBackend::GetDialogBaseUnits() { return m_impl->baseUnits; }

CRect WxBackend::GetFrameInsets(DWORD style, bool child)
{
    // Decorations of top-level windows belong to the window manager, outside the window's area.
    if (!child)
        return {};
    return (style & WS_BORDER) ? CRect(1, 1, 1, 1) : CRect();
}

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
        if (i.mirroring == 0 && wxWindow::FindFocus() != n->outer) {
            Impl::Mirror m(i);
            n->outer->SetFocus();
        }
        break;
    default: break;
    }
}

void WxBackend::Present(const WndData& wnd)
{
    Native* n = m_impl->Find(wnd.hwnd);
    const CBitmap& buffer = wnd.backBuffer;
    if (!n || !n->canvas || !buffer.IsCreated() || buffer.GetWidth() <= 0 || buffer.GetHeight() <= 0)
        return;
    const int width = buffer.GetWidth(), height = buffer.GetHeight();
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = buffer.GetRow(y);
        unsigned char* out = rgb + size_t(3) * size_t(width) * size_t(y);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = (row[x] >> 16) & 0xFF;
            out[3 * x + 1] = (row[x] >> 8) & 0xFF;
            out[3 * x + 2] = row[x] & 0xFF;
        }
    }
    n->canvas->SetImage(wxBitmap(image));
}

void WxBackend::CursorChanged(int id) { wxSetCursor(wxCursor(StockCursor(id))); }

int WxBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type)
{
    long style = 0;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: style = wxOK | wxCANCEL; break;
    case MB_YESNO: style = wxYES_NO; break;
    case MB_YESNOCANCEL: style = wxYES_NO | wxCANCEL; break;
    default: style = wxOK; break;
    }
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: style |= wxICON_ERROR; break;
    case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
    case MB_ICONWARNING: style |= wxICON_WARNING; break;
    case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
    default: break;
    }
    wxMessageDialog dialog(m_impl->TopNative(owner), W(text), W(caption), style);
    Impl::NativeModal modal(*m_impl);
    switch (dialog.ShowModal()) {
    case wxID_OK: return IDOK;
    case wxID_YES: return IDYES;
    case wxID_NO: return IDNO;
    default: return (type & MB_TYPEMASK) == MB_OK ? IDOK : (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
    }
}

bool WxBackend::FileDialog(FileDialogRequest& r)
{
    long style = r.open ? wxFD_OPEN | wxFD_FILE_MUST_EXIST : wxFD_SAVE;
    if (r.overwritePrompt)
        style |= wxFD_OVERWRITE_PROMPT;
    if (r.open && r.multiSelect)
        style |= wxFD_MULTIPLE;
    std::string folder = r.initialFolder, file = r.initialFile;
    if (size_t slash = file.rfind('/'); slash != std::string::npos) {
        if (folder.empty())
            folder = file.substr(0, slash);
        file = file.substr(slash + 1);
    }
    std::string title = !r.title.empty() ? r.title : r.open ? "Open" : "Save As";
    wxFileDialog dialog(m_impl->TopNative(r.owner), W(title), W(folder), W(file), W(WxConvert::Wildcard(r.filters)), style);
    dialog.SetFilterIndex(WxConvert::ToNativeFilterIndex(r.filterIndex, r.filters.size()));
    Impl::NativeModal modal(*m_impl);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    r.paths.clear();
    if (r.open && r.multiSelect) {
        wxArrayString paths;
        dialog.GetPaths(paths);
        for (const wxString& p : paths)
            r.paths.push_back(U(p));
    } else {
        r.paths.push_back(U(dialog.GetPath()));
    }
    r.filterIndex = WxConvert::FromNativeFilterIndex(dialog.GetFilterIndex(), r.filters.size());
    return !r.paths.empty();
}

bool WxBackend::ColorDialog(HWND owner, bool fullOpen, COLORREF& color)
{
    wxColourData data;
    data.SetChooseFull(fullOpen);
    data.SetColour(wxColour(GetRValue(color), GetGValue(color), GetBValue(color)));
    wxColourDialog dialog(m_impl->TopNative(owner), &data);
    Impl::NativeModal modal(*m_impl);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    wxColour c = dialog.GetColourData().GetColour();
    color = RGB(c.Red(), c.Green(), c.Blue());
    return true;
}

bool WxBackend::FolderDialog(HWND owner, const std::string& title, const std::string& initialFolder, std::string& chosen)
{
    wxDirDialog dialog(m_impl->TopNative(owner), W(title.empty() ? "Select Folder" : title), W(initialFolder),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    Impl::NativeModal modal(*m_impl);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    chosen = U(dialog.GetPath());
    return !chosen.empty();
}

bool WxBackend::RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    UiSession& s = UiSession::Current();
    uint64_t end = Now() + uint64_t(std::max(0, timeoutMs));
    while (!done()) {
        if (Now() >= end)
            return done();
        s.PumpMessages();
        if (done())
            break;
        WaitForWork(std::min(s.NextTimerDue(), end));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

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
    if (!widget || !GTK_IS_BUTTON(widget))
        return false;
    gtk_button_clicked(GTK_BUTTON(widget));
    return true;
}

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
    int in = n->canvas->Inset();
    e.SetPosition(wxPoint(client.x + in, client.y + in));
    e.SetEventObject(n->canvas);
    n->canvas->ProcessWindowEvent(e);
    return true;
}

bool WxBackend::NativeType(HWND h, const std::string& text)
{
    Native* n = m_impl->Find(h);
    if (!n || n->kind != WndKind::Edit)
        return false;
    auto* t = static_cast<wxTextCtrl*>(n->outer);
    if (!t->IsEditable() || !t->IsEnabled())
        return false;
    t->SetFocus();
    t->SetInsertionPointEnd();
    // One insertion per character, as keys arrive; each raises the control's change event.
    wxString all = W(text);
    for (wxString::const_iterator it = all.begin(); it != all.end(); ++it) {
        if (!m_impl->Find(h))
            return false;
        t->WriteText(wxString(*it));
    }
    return true;
}

bool WxBackend::NativeKey(HWND h, UINT vk)
{
    Native* n = m_impl->Find(h);
    wxWindow* top = m_impl->TopNative(h);
    int code = WxConvert::NativeKey(vk);
    if (!n || !top || code < 0)
        return false;
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = code;
    e.SetEventObject(n->outer ? n->outer : top);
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
    n->outer->Close();
    return true;
}

bool WxBackend::NativeSelect(HWND h, int index)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return false;
    switch (n->kind) {
    case WndKind::ComboBox:
    case WndKind::ListBox: {
        auto* c = static_cast<wxControlWithItems*>(n->outer);
        if (index < 0 || unsigned(index) >= c->GetCount())
            return false;
        c->SetSelection(index);
        wxCommandEvent e(n->kind == WndKind::ComboBox ? wxEVT_CHOICE : wxEVT_LISTBOX, c->GetId());
        e.SetInt(index);
        e.SetEventObject(c);
        c->ProcessWindowEvent(e);
        return true;
    }
    case WndKind::Tab: {
        auto* nb = static_cast<wxNotebook*>(n->outer);
        if (index < 0 || size_t(index) >= nb->GetPageCount())
            return false;
        // The event a click on a tab raises (the toolkit raises none for a selection made by code).
        wxBookCtrlEvent e(wxEVT_NOTEBOOK_PAGE_CHANGING, nb->GetId(), index, nb->GetSelection());
        e.SetEventObject(nb);
        nb->ProcessWindowEvent(e);
        return true;
    }
    default:
        return false;
    }
}

bool WxBackend::NativeSpin(HWND h, bool up)
{
    Native* n = m_impl->Find(h);
    if (!n || n->kind != WndKind::Spin)
        return false;
    auto* arrows = static_cast<SpinArrows*>(n->outer);
    wxSize size = arrows->GetClientSize();
    bool horizontal = arrows->IsUp(wxPoint(size.x - 1, size.y - 1));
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
    wxRect r = n->topLevel ? wxRect(n->outer->ClientToScreen(wxPoint(0, 0)), n->outer->GetClientSize())
                           : n->outer->GetScreenRect();
    rect = CRect(r.x, r.y, r.x + r.width, r.y + r.height);
    return true;
}

bool WxBackend::NativeMenuBar(HWND h, std::vector<std::string>& labels)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->menuStrip || !n->menuStrip->IsShownOnScreen())
        return false;
    labels.clear();
    for (wxWindow* child : n->menuStrip->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child))
            labels.push_back(U(button->GetLabel()));
    return true;
}

bool WxBackend::NativeShown(HWND h)
{
    Native* n = m_impl->Find(h);
    return n && n->outer && n->outer->IsShownOnScreen();
}

std::string WxBackend::NativeText(HWND h)
{
    Native* n = m_impl->Find(h);
    if (!n || !n->outer)
        return {};
    if (n->kind == WndKind::Edit)
        return U(static_cast<wxTextCtrl*>(n->outer)->GetValue());
    if (n->topLevel)
        return U(static_cast<wxTopLevelWindow*>(n->outer)->GetTitle());
    return U(n->outer->GetLabel());
}

bool WxBackend::ScreenPixel(CPoint screen, COLORREF& color)
{
    wxScreenDC dc;
    wxBitmap bmp(1, 1);
    {
        wxMemoryDC mem(bmp);
        if (!mem.Blit(0, 0, 1, 1, &dc, screen.x, screen.y))
            return false;
    }
    wxImage img = bmp.ConvertToImage();
    if (!img.IsOk())
        return false;
    color = RGB(img.GetRed(0, 0), img.GetGreen(0, 0), img.GetBlue(0, 0));
    return true;
}
