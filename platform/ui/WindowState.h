// What a window or control holds, independent of any backend. The framework owns one record per
// window handle; the backends read it to mirror or inspect the window.
#pragma once

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"
#include "platform/ui/UiTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class WndKind {
    Window,     // plain or custom window, paints into its back buffer
    Dialog,
    Button,     // push button, also owner-drawn (BS_OWNERDRAW)
    CheckBox,
    Edit,
    ComboBox,   // drop-down list
    ListBox,
    ListView,   // report view
    Tab,
    Slider,
    Spin,
    ScrollBar,
    Progress,
    Static,
    GroupBox,
    ToolTip,
};

const char* WndKindName(WndKind kind);

class CMenu;

// What one content change did to a list's rows, so that a backend follows it without comparing every
// row: Splice replaced rows [first, first + removed) by the rows now at [first, first + inserted);
// Select changed the selection of rows [first, first + inserted) (and the current row); Columns
// changed only the columns; Any is whatever else (the backend compares).
struct ItemEdit {
    enum Kind : uint8_t { Any, Splice, Select, Columns };
    Kind kind = Any;
    size_t first = 0, removed = 0, inserted = 0;
};

struct WndData {
    struct Tool {
        HWND hwnd = nullptr;
        std::string text;
    };

    HWND hwnd = nullptr;
    WndKind kind = WndKind::Window;
    std::string className;
    UINT id = 0;
    DWORD style = 0;
    std::string text;
    CRect rect;          // children: parent client coordinates; top-level windows: screen coordinates
    HWND parent = nullptr;  // parent of a child window, owner of a top-level window
    std::vector<HWND> children;

    // Buttons and check boxes.
    int check = 0;
    // Edit selection.
    int selStart = 0, selEnd = 0;
    // Combo box, list box, tab control, list view rows: item texts, data and selection.
    std::vector<std::string> items;
    std::vector<uintptr_t> itemData;
    std::vector<char> selected;  // list box with multiple selection, list view
    int curSel = -1;
    ItemEdit itemEdit;  // set for the one Content change it describes, Any otherwise
    // List view columns and sub-item texts (row-major, one vector per row without the item text).
    std::vector<std::string> columns;
    std::vector<int> columnWidths;
    std::vector<std::vector<std::string>> subItems;
    DWORD extendedStyle = 0;
    // Slider, spin, scroll bar, progress: range and position.
    int rangeMin = 0, rangeMax = 100;
    int pos = 0;
    int pageSize = 10, lineSize = 1, ticFreq = 1;
    int trackPos = 0;
    // Tool tip: its tools, whether it is active, whether its owner relays the mouse to it, and the tip
    // shown now (empty: none). Tips show only while it is both active and relayed.
    std::vector<Tool> tools;
    bool active = false;
    bool relayed = true;
    std::string shownTip;

    // Back buffer, sized to the client area when painted or resized. The window's own context (GetDC)
    // is declared after it, so it lets go of the bitmap before the bitmap goes.
    CBitmap backBuffer;
    std::unique_ptr<CDC> windowDC;
    int windowDCUses = 0;  // GetDC calls not yet released
    bool painting = false;  // inside PaintNow, which presents once at its end
    uint64_t presentCount = 0;
    bool invalid = false;

    bool acceptFiles = false;
    bool mouseTransparent = false;  // mouse input goes to the parent (SetMouseTransparent)
    CMenu* menu = nullptr;  // borrowed, set by SetMenu

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    bool Enabled() const { return (style & WS_DISABLED) == 0; }
};
