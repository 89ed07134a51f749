// What the desktop backend's files share: the native counterpart of each layer window (Native), the
// backend's state (WxBackend::Impl) and the two windows it paints itself. Private to this folder.
#pragma once

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <wx/wx.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CMenu;

namespace wxb {

inline wxString W(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
inline std::string U(const wxString& s) { return std::string(s.utf8_str()); }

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
    void OnPaint(wxPaintEvent&);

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
    void OnPaint(wxPaintEvent&);

    bool m_horizontal;
};

// A report list view whose rows the backend holds: the control asks only for the texts it shows, so
// rows of any number are set in one step and drawn as fast as a few.
class RowList : public wxListCtrl {
public:
    explicit RowList(wxWindow* parent)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN)
    {
    }
    std::vector<std::string> items;               // first column
    std::vector<std::vector<std::string>> cells;  // the other columns, per row

private:
    wxString OnGetItemText(long item, long column) const override
    {
        if (item < 0 || size_t(item) >= items.size() || column < 0)
            return wxString();
        if (column == 0)
            return W(items[size_t(item)]);
        const std::vector<std::string>& row = cells[size_t(item)];
        return size_t(column) <= row.size() ? W(row[size_t(column - 1)]) : wxString();
    }
};

// Files dropped on a window that accepts them.
class FileDrop : public wxFileDropTarget {
public:
    explicit FileDrop(HWND hwnd) : m_hwnd(hwnd) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override;

private:
    HWND m_hwnd;
};

// The native counterpart of a layer window.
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
    // What the native control shows now, to rebuild only on a real change (a list view keeps its rows).
    std::vector<std::string> items, columns;
    // A drop-down list with many items is drawn by the backend (wxOwnerDrawnComboBox), not the toolkit.
    bool longList = false;
    uint64_t rowsWritten = 0;  // rows sent to the toolkit, for tests
};

// The items of a drop-down list or list box, whichever control shows them.
wxItemContainer* ItemsOf(const Native& n);

extern WxBackend::Impl* g_impl;  // the live backend's state; null when there is none

// True when a native event for `h` comes from the user (not an echo of the backend's own change).
bool FromUser(HWND h);

}  // namespace wxb

struct WxBackend::Impl {
    std::unordered_map<HWND, wxb::Native> natives;
    std::unordered_map<wxWindow*, HWND> byWindow;
    wxEvtHandler handler;  // runs deferred calls and the pump timers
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
    // Each dialog has a pump of its own: one opened from the pump of the dialog below it (a second
    // box) would otherwise wait for it, as the toolkit does not call a timer again while its call runs.
    struct NativeModal {
        explicit NativeModal(Impl& i) : impl(i), pump(&i.handler)
        {
            ++impl.nativeModal;
            pump.Start(15);
        }
        ~NativeModal()
        {
            pump.Stop();
            --impl.nativeModal;
        }
        Impl& impl;
        wxTimer pump;
    };

    std::vector<HWND> selectionReads;  // list views whose selection the user changed, read once when idle
    std::vector<GtkWidget*> prompts;   // the toolkit's prompts on the screen, in the order they showed

    wxb::Native* Find(HWND h)
    {
        auto it = natives.find(h);
        return it == natives.end() ? nullptr : &it->second;
    }
    wxWindow* TopNative(HWND h)
    {
        UiSession* s = UiSession::Active();
        for (WndData* d = s ? s->Find(h) : nullptr; d; d = d->IsChild() ? s->Find(d->parent) : nullptr)
            if (!d->IsChild()) {
                wxb::Native* n = Find(d->hwnd);
                return n ? n->outer : nullptr;
            }
        return nullptr;
    }
    // The window a prompt opens over: the program's innermost modal window while one is up (a box
    // that a window under it asks must not open under it), else the owner's top-level window.
    wxWindow* PromptParent(HWND owner)
    {
        if (wxWindow* w = ModalTop())
            return w;
        return TopNative(owner);
    }
    // The program's innermost modal window while one is up and shown; null otherwise.
    wxWindow* ModalTop()
    {
        UiSession* s = UiSession::Active();
        if (s && !s->m_modalStack.empty())
            if (wxWindow* w = TopNative(s->m_modalStack.back()); w && w->IsShown())
                return w;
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
            const wxb::Native* n = Find(d.hwnd);
            return n && n->menuStrip ? CRect(0, n->menuHeight, 0, 0) : CRect();
        }
        return (d.style & WS_BORDER) ? CRect(1, 1, 1, 1) : CRect();
    }

    void Create(const WndData& d);
    void Destroy(HWND h);
    void ApplyText(wxb::Native& n, const WndData& d);
    void ApplyRect(wxb::Native& n, const WndData& d);
    void ApplyStyle(wxb::Native& n, const WndData& d);
    void ApplyContent(wxb::Native& n, const WndData& d);
    bool ApplyItems(wxb::Native& n, const WndData& d);  // true when it followed the change's rows
    void ApplyListBoxSelection(wxb::Native& n, const WndData& d);
    void ApplyRows(wxb::Native& n, const WndData& d);
    void ReplaceDropDown(wxb::Native& n, const WndData& d);
    void ReadListSelection(HWND h);
    void ApplyMenu(wxb::Native& n, const WndData& d);
    void OpenMenu(HWND h, UINT index, wxWindow* button);
    void BindInput(wxb::Native& n);
    void KeyHook(HWND top, wxKeyEvent& e);
    void CanvasMouse(HWND h, wxMouseEvent& e);
};
