// The desktop backend itself: starting the toolkit, the clock and the wait for work, the desktop's
// metrics, the cursor, and the prompts (message box, file, colour and folder dialogs) as toolkit dialogs.
#include "platform/ui/wx/WxNative.h"

#include "platform/ui/Wnd.h"

#include <wx/colordlg.h>
#include <wx/display.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

WxBackend::Impl* wxb::g_impl = nullptr;

using namespace wxb;

namespace {

int g_state = 0;  // 0 not tried, 1 running, -1 failed
std::string g_error;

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

// The work area of the primary screen.
wxRect WorkArea()
{
    const wxRect r = wxDisplay(0u).GetClientArea();
    return r.width > 0 && r.height > 0 ? r : wxRect(wxPoint(0, 0), wxGetDisplaySize());
}

// Toolkit prompts (message boxes, file, folder and colour dialogs) size and place themselves: a file
// chooser asks for 60 characters by 40 lines whatever the screen. Each is kept inside the work area:
// no larger than it, with room for a title bar where a window manager adds one (the toolkit holds
// every later size of its own to that), and moved onto it whole.
constexpr int kPromptRoom = 40;

void KeepPromptOnScreen(GtkWindow* window)
{
    const wxRect work = WorkArea();
    int w = 0, h = 0, x = 0, y = 0;
    gtk_window_get_size(window, &w, &h);
    gtk_window_get_position(window, &x, &y);
    const int nx = std::clamp(x, work.x, std::max(work.x, work.x + work.width - w));
    const int ny = std::clamp(y, work.y, std::max(work.y, work.y + work.height - h));
    if (nx != x || ny != y)
        gtk_window_move(window, nx, ny);
}

gboolean OnPromptConfigure(GtkWidget* widget, GdkEvent*, gpointer)
{
    KeepPromptOnScreen(GTK_WINDOW(widget));
    return FALSE;
}

void OnPromptUnmap(GtkWidget* widget, gpointer)
{
    if (g_impl)
        std::erase(g_impl->prompts, widget);
}

// Raised one after the other: the last ends on top.
void RaiseInOrder(const std::vector<GtkWidget*>& bottomUp)
{
    for (GtkWidget* each : bottomUp)
        if (GdkWindow* window = each ? gtk_widget_get_window(each) : nullptr)
            gdk_window_raise(window);
}

// Every toolkit prompt and top-level window, as it is about to show.
gboolean OnMap(GSignalInvocationHint*, guint count, const GValue* params, gpointer)
{
    auto* object = count > 0 ? static_cast<GObject*>(g_value_get_object(&params[0])) : nullptr;
    if (object && GTK_IS_DIALOG(object) && !g_object_get_data(object, "kestran-fitted")) {
        g_object_set_data(object, "kestran-fitted", GINT_TO_POINTER(1));
        const wxRect work = WorkArea();
        GdkGeometry most{};
        most.max_width = std::max(1, work.width - kPromptRoom);
        most.max_height = std::max(1, work.height - kPromptRoom);
        gtk_window_set_geometry_hints(GTK_WINDOW(object), nullptr, &most, GDK_HINT_MAX_SIZE);
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(object), &w, &h);
        if (w > most.max_width || h > most.max_height) {
            gtk_window_resize(GTK_WINDOW(object), std::min(w, most.max_width), std::min(h, most.max_height));
            gtk_window_set_position(GTK_WINDOW(object), GTK_WIN_POS_CENTER);
        }
        g_signal_connect(object, "configure-event", G_CALLBACK(OnPromptConfigure), nullptr);
        g_signal_connect(object, "unmap", G_CALLBACK(OnPromptUnmap), nullptr);
        KeepPromptOnScreen(GTK_WINDOW(object));
    }
    if (object && GTK_IS_DIALOG(object) && g_impl) {
        GtkWidget* prompt = GTK_WIDGET(object);
        std::erase(g_impl->prompts, prompt);
        // A prompt over a prompt (a second error box) belongs to the one below, so it stays above it.
        if (!g_impl->prompts.empty())
            gtk_window_set_transient_for(GTK_WINDOW(prompt), GTK_WINDOW(g_impl->prompts.back()));
        g_impl->prompts.push_back(prompt);
        // The toolkit brings a box's parent to the front before the box shows, over the prompts open
        // already: all go back above it in the order they opened, the new one on top.
        RaiseInOrder(g_impl->prompts);
    } else if (object && GTK_IS_WINDOW(object) && g_impl) {
        // A window shown while a modal window is up (a view's options during a run): the toolkit brings
        // its owner to the front first, over the modal window, whose buttons the user must still reach.
        // The modal window goes back above the owner, the new window and any open prompts above it.
        wxWindow* modal = g_impl->ModalTop();
        GtkWidget* shown = GTK_WIDGET(object);
        if (modal && modal->GetHandle() != shown) {
            // Above the modal window: the windows shown after it, in the order they were shown, the new
            // one, then the prompts.
            std::vector<GtkWidget*> order{modal->GetHandle()};
            UiSession* s = UiSession::Active();
            const WndData* below = s ? s->Find(g_impl->HwndOf(modal)) : nullptr;
            std::vector<std::pair<uint64_t, GtkWidget*>> later;
            for (const auto& [w, h] : g_impl->byWindow) {
                if (!below || w == modal || w->GetHandle() == shown || !w->IsTopLevel() || !w->IsShown())
                    continue;
                if (const WndData* d = s->Find(h); d && d->shownAt > below->shownAt)
                    later.emplace_back(d->shownAt, w->GetHandle());
            }
            std::sort(later.begin(), later.end());
            for (const auto& each : later)
                order.push_back(each.second);
            order.push_back(shown);
            order.insert(order.end(), g_impl->prompts.begin(), g_impl->prompts.end());
            RaiseInOrder(order);
        }
    }
    return TRUE;
}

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
                g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMap, nullptr, nullptr);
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
    // The input that waits is handled in every turn, also when a message is posted or a timer is due
    // already: a timer whose handler outlasts its period must not keep a click out.
    bool handled = false;
    while (wxTheApp->Pending()) {
        wxTheApp->Dispatch();
        handled = true;
    }
    wxTheApp->ProcessPendingEvents();
    const uint64_t now = Now();
    if (!handled && GuiQueue::Size() == 0 && deadline > now) {
        // Short slices: a wake-up that races the wait costs at most one slice.
        unsigned long ms = 50;
        if (deadline != UINT64_MAX)
            ms = std::min<uint64_t>(deadline - now, ms);
        if (!wxTheApp->Pending())
            m_impl->loop->DispatchTimeout(ms);
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessPendingEvents();
        handled = true;
    }
    if (handled)
        wxTheApp->ProcessIdle();
    return true;
}

void WxBackend::Wake() { wxWakeUpIdle(); }

CSize WxBackend::GetDesktopSize()
{
    wxSize s = wxGetDisplaySize();
    return CSize(s.x, s.y);
}

CRect WxBackend::GetWorkArea()
{
    // The primary screen without the panels the desktop keeps for itself.
    const wxRect r = WorkArea();
    return CRect(r.x, r.y, r.x + r.width, r.y + r.height);
}

CSize WxBackend::GetDialogBaseUnits() { return m_impl->baseUnits; }

bool WxBackend::GetShownRect(HWND hwnd, CRect& rect)
{
    const wxb::Native* n = m_impl->Find(hwnd);
    if (!n || !n->outer || n->topLevel || !n->outer->IsShownOnScreen())
        return false;
    const wxRect r = n->outer->GetScreenRect();
    rect = CRect(r.x, r.y, r.x + r.width, r.y + r.height);
    return true;
}

CRect WxBackend::GetFrameInsets(DWORD style, bool child)
{
    // Decorations of top-level windows belong to the window manager, outside the window's area.
    if (!child)
        return {};
    return (style & WS_BORDER) ? CRect(1, 1, 1, 1) : CRect();
}
int WxBackend::GetMenuBarHeight(HWND hwnd)
{
    const wxb::Native* n = m_impl->Find(hwnd);
    return n && n->menuStrip ? n->menuHeight : 0;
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
    // A long file name is one word the toolkit cannot break: the box would grow as wide as the name.
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    wxScreenDC dc;
    dc.SetFont(font);
    const std::string wrapped = WxConvert::WrapLongWords(text, std::min(WorkArea().width / 2, 600),
                                                         [&](const std::string& s) { return dc.GetTextExtent(W(s)).x; });
    wxMessageDialog dialog(m_impl->PromptParent(owner), W(wrapped), W(caption), style);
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
    wxFileDialog dialog(m_impl->PromptParent(r.owner), W(title), W(folder), W(file), W(WxConvert::Wildcard(r.filters)), style);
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
    wxColourDialog dialog(m_impl->PromptParent(owner), &data);
    Impl::NativeModal modal(*m_impl);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    wxColour c = dialog.GetColourData().GetColour();
    color = RGB(c.Red(), c.Green(), c.Blue());
    return true;
}

bool WxBackend::FolderDialog(HWND owner, const std::string& title, const std::string& initialFolder, std::string& chosen)
{
    wxDirDialog dialog(m_impl->PromptParent(owner), W(title.empty() ? "Select Folder" : title), W(initialFolder),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    Impl::NativeModal modal(*m_impl);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    chosen = U(dialog.GetPath());
    return !chosen.empty();
}
