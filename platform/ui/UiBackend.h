// What a backend provides to the window layer: a clock, waiting for work, the desktop, mirroring of
// window state, presenting back buffers, and the standard prompts. The core never knows which backend
// runs; exactly one is active at a time (UiSession).
#pragma once

#include "platform/ui/UiTypes.h"
#include "platform/ui/WindowState.h"

#include <cstdint>
#include <string>
#include <vector>

enum class WndChange { Created, Destroyed, Text, Rect, Style, Content, Focus };

struct FileDialogRequest {
    struct Filter {
        std::string label;
        std::string patterns;  // "*.txt;*.prm"
    };
    bool open = true;
    bool multiSelect = false;
    bool overwritePrompt = false;
    HWND owner = nullptr;
    std::string title;
    std::string defaultExt;
    std::string initialFile;
    std::string initialFolder;
    std::vector<Filter> filters;
    int filterIndex = 1;  // 1-based, in and out
    std::vector<std::string> paths;  // out: chosen full paths
};

class UiBackend {
public:
    virtual ~UiBackend() = default;

    // Milliseconds of the clock that drives timers.
    virtual uint64_t Now() = 0;
    // Called by the message loop when it has nothing to do: handle native events or wait until the clock
    // reaches `deadline` (UINT64_MAX: no timer pending) or a message is posted. Returns false when the
    // loop cannot make progress any more; the loop then ends its modal dialogs with IDABORT.
    virtual bool WaitForWork(uint64_t deadline) = 0;
    // Any thread: a message was posted.
    virtual void Wake() = 0;

    virtual CSize GetDesktopSize() = 0;
    // The part of the desktop that windows may cover (panels and docks left out); the whole desktop here.
    virtual CRect GetWorkArea()
    {
        const CSize desk = GetDesktopSize();
        return CRect(0, 0, desk.cx, desk.cy);
    }
    // Pixels per 4 horizontal and 8 vertical dialog units.
    virtual CSize GetDialogBaseUnits() { return {6, 13}; }
    // Where a shown child window lies on the screen as the backend draws it, which may differ from its
    // rectangle (a closed drop-down list at the toolkit's own height); false where the backend keeps
    // to the rectangles.
    virtual bool GetShownRect(HWND hwnd, CRect& rect) { return false; }
    // Non-client insets (left, top, right, bottom) of a window with the given style.
    virtual CRect GetFrameInsets(DWORD style, bool child);
    // Height of the menu bar of a top-level window that has a menu: part of the window, above its
    // client area.
    virtual int GetMenuBarHeight(HWND hwnd) { return 20; }

    virtual void WindowChanged(const WndData& wnd, WndChange change) {}
    // Shows wnd.backBuffer as the window's pixels; the core calls it after a paint and a released GetDC.
    virtual void Present(const WndData& wnd) {}
    virtual void CursorChanged(int standardCursorId) {}

    // Prompts; owner may be null.
    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
    virtual bool FileDialog(FileDialogRequest& request) = 0;
    virtual bool ColorDialog(HWND owner, bool fullOpen, COLORREF& color) = 0;
    virtual bool FolderDialog(HWND owner, const std::string& title, const std::string& initialFolder,
                              std::string& chosen) = 0;
};
