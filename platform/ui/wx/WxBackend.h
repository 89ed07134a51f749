// The desktop backend: mirrors the layer's windows as wxWidgets (GTK3) windows, presents back buffers,
// and turns what the user does to them into the layer's input (UserInput) and messages. wx stays
// inside this folder; this header has no wx type.
#pragma once

#include "platform/ui/UiBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class WxBackend : public UiBackend {
public:
    // Starts the toolkit once per process; false with a reason when no display can be opened. Numbers
    // stay in the C locale afterwards, whatever the toolkit set.
    static bool Initialise(std::string* error = nullptr);
    static bool Initialised();

    WxBackend();  // after a successful Initialise
    ~WxBackend() override;

    uint64_t Now() override;
    bool WaitForWork(uint64_t deadline) override;
    void Wake() override;
    CSize GetDesktopSize() override;
    CRect GetWorkArea() override;
    CSize GetDialogBaseUnits() override;
    bool GetShownRect(HWND hwnd, CRect& rect) override;
    CRect GetFrameInsets(DWORD style, bool child) override;
    int GetMenuBarHeight(HWND hwnd) override;
    void WindowChanged(const WndData& wnd, WndChange change) override;
    void Present(const WndData& wnd) override;
    void CursorChanged(int standardCursorId) override;
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
    bool FileDialog(FileDialogRequest& request) override;
    bool ColorDialog(HWND owner, bool fullOpen, COLORREF& color) override;
    bool FolderDialog(HWND owner, const std::string& title, const std::string& initialFolder, std::string& chosen) override;

    // Runs the session's message loop until `done` holds or `timeoutMs` real milliseconds pass; returns done().
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);

    // The same native events the toolkit raises when the user acts on a window; each returns false
    // when the window has no native counterpart of that kind.
    bool NativeClick(HWND button);
    bool NativeType(HWND edit, const std::string& text);   // types at the caret, key by key
    bool NativeInsert(HWND edit, const std::string& text); // puts text at the caret as a paste does, no keys
    // Selects the whole text, then types key by key: the first key replaces the selection, as when a
    // user types over a selected value; an empty text deletes the selection, as the Delete key does.
    bool NativeTypeOver(HWND edit, const std::string& text);
    bool NativeKey(HWND target, UINT vk);                  // goes through the key hook
    bool NativeClose(HWND topLevel);                       // the close box
    bool NativeSelect(HWND control, int index);            // drop-down list, list box, list view row, tab
    bool NativeExtendSelection(HWND control, int index);   // a click with Shift: list box, list view
    bool NativeSpin(HWND upDown, bool up);                 // a press on one arrow
    bool NativeMouse(HWND window, UINT message, CPoint client);  // a mouse event on a window the layer paints
    // Where the native window is on the screen, and whether the toolkit shows it.
    bool NativeScreenRect(HWND hwnd, CRect& rect);
    bool NativeShown(HWND hwnd);
    std::string NativeText(HWND hwnd);
    // The tip the toolkit shows when the mouse rests on the window; empty when it holds none.
    std::string NativeToolTip(HWND hwnd);
    // The text of the tip window the toolkit shows now; empty without one.
    std::string NativeShownToolTip();
    // The size the toolkit needs to show the window's label whole in its font; false without one.
    bool NativeTextExtent(HWND hwnd, CSize& size);
    // The rows the toolkit holds for a drop-down list, list box or list view; -1 for other windows.
    int NativeItemCount(HWND hwnd);
    std::string NativeItemText(HWND hwnd, int row, int column);
    // The row a drop-down list or list box shows selected; -1 without one or for other windows.
    int NativeCurSel(HWND hwnd);
    // The selected rows of a list box or list view as the toolkit shows them; -1 for other windows.
    int NativeSelectedCount(HWND hwnd);
    // Rows the backend has sent to the toolkit for this list so far (texts set, added or inserted).
    uint64_t NativeRowsWritten(HWND hwnd);
    // The labels of a top-level window's menu bar as the toolkit shows them; false without one.
    bool NativeMenuBar(HWND topLevel, std::vector<std::string>& labels);
    // The toolkit prompt on the screen now (message box, file, folder or colour dialog): where it is,
    // the text of a message box, and its end as by its Cancel; false or empty without one.
    bool NativePromptRect(CRect& rect);
    std::string NativePromptText();
    bool NativeEndPrompt();
    // The X window of a shown top-level window, as the X server knows it (for the stacking order of the
    // screen); 0 without one. The same of each toolkit prompt on the screen now, in the order they opened.
    unsigned long NativeXWindow(HWND topLevel);
    std::vector<unsigned long> NativePromptXWindows();
    // A pixel of the screen as a COLORREF; false when the screen cannot be read.
    bool ScreenPixel(CPoint screen, COLORREF& color);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Conversions the backend uses, kept free of wx types.
namespace WxConvert {
// "Label|*.a;*.b|Label 2|*.c"; no filters give one that shows every file.
std::string Wildcard(const std::vector<FileDialogRequest::Filter>& filters);
// 1-based filter index of the layer to the toolkit's 0-based one and back, kept in range.
int ToNativeFilterIndex(int index, size_t filterCount);
int FromNativeFilterIndex(int nativeIndex, size_t filterCount);
// The layer's virtual key for a toolkit key code and back; 0 / -1 when there is none.
UINT VirtualKey(int nativeKey);
int NativeKey(UINT vk);
// Where the caret stands after an edit's text changed from `before` to `after` by typing, pasting or
// deleting: after the changed part (byte offset in UTF-8, on a character boundary).
int CaretAfterChange(const std::string& before, const std::string& after);
// The words of a message wider than `maxWidth` pixels (by `width`, the toolkit's measure of a piece of
// text) broken into lines that fit: after a '/', '_', '-', '.' or '\\' that leaves the line at least
// half full, else at the last character that fits. Shorter words stay: the toolkit wraps at blanks
// itself, but a word it cannot break makes the box as wide as the word.
std::string WrapLongWords(const std::string& text, int maxWidth, const std::function<int(const std::string&)>& width);
}  // namespace WxConvert
