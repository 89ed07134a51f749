// CWnd: a window object attached to a window handle whose state the framework keeps. Handlers are
// virtual (OnTimer, OnHScroll, mouse and key messages, ...) or registered per control id and
// notification in the constructor of a derived class (ON_BN_CLICKED, ON_NOTIFY, ...).
#pragma once

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/WindowState.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CMenu;
class CCmdUI;

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* GetDesktopWindow();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();  // the innermost modal dialog, else null

    // A child window (custom windows paint into their back buffer) or, without WS_CHILD, a top-level one.
    virtual BOOL Create(const char* className, const char* windowName, DWORD style, const CRect& rect,
                        CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();
    // A control of the given kind with the framework's own object (CButton, CEdit, ...) behind it.
    static CWnd* CreateControl(WndKind kind, const std::string& className, const std::string& text, DWORD style,
                               const CRect& rect, CWnd* parent, UINT id);
    // Makes this object receive the messages of control `id` of `parent`.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // State.
    WndData& Data() const;
    CWnd* GetParent() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void GetWindowText(std::string& text) const { text = GetWindowText(); }
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, int value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add);
    BOOL ShowWindow(int cmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);  // returns TRUE when it was disabled before
    BOOL IsWindowEnabled() const;
    CWnd* SetFocus();

    // Geometry: window rectangles in screen coordinates, client rectangles from 0, 0.
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const CRect& rect, BOOL repaint = TRUE);
    enum : UINT { SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOREDRAW = 8, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80 };
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(CRect* rect) const;
    void GetClientRect(CRect* rect) const;
    void ClientToScreen(CPoint* point) const;
    void ClientToScreen(CRect* rect) const;
    void ScreenToClient(CPoint* point) const;
    void ScreenToClient(CRect* rect) const;

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);  // any thread
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    int MessageBox(const std::string& text, const std::string& caption = {}, UINT type = MB_OK);

    // Timers fire as WM_TIMER on the GUI thread, also inside nested modal loops.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Painting: OnPaint draws into the back buffer through a CPaintDC, then the backend presents it.
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    enum : UINT { RDW_INVALIDATE = 1, RDW_ERASE = 4, RDW_UPDATENOW = 0x100, RDW_ALLCHILDREN = 0x80 };
    BOOL RedrawWindow(const CRect* rect = nullptr, void* region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // The window's back buffer, sized to the client area (null without a window). Its pixels stay
    // until the size changes; a new size starts opaque black.
    CBitmap* GetBackBuffer();
    // A device context on the back buffer for drawing outside OnPaint, valid until ReleaseDC. Nested
    // calls give the same context; the first one starts from the default pens, brush and modes.
    // Called while a CPaintDC of this window is alive, it gives that context.
    CDC* GetDC();
    // 1 when dc came from GetDC. Releasing the last use presents the back buffer (outside painting).
    int ReleaseDC(CDC* dc);

    void DragAcceptFiles(BOOL accept = TRUE);
    // A mouse-transparent child window lets its mouse input through to its parent (in the parent's
    // client coordinates); it only learns where the mouse was, through OnMousePassedThrough.
    void SetMouseTransparent(BOOL transparent);
    BOOL IsMouseTransparent() const;
    // Called with each mouse message (in client coordinates) that passes through this window.
    virtual void OnMousePassedThrough(UINT message, CPoint point) {}
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    // Runs the command-UI handlers of every item of `popup` (enable, check and text updates).
    void UpdateMenuState(CMenu* popup);

protected:
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual int OnCreate() { return 0; }
    virtual void OnDestroy() {}
    virtual void OnPaint();
    virtual void OnSize(UINT type, int cx, int cy) {}
    // After the window moved or changed size, by the program or by the user.
    virtual void OnWindowPosChanged(WINDOWPOS* pos) {}
    virtual void OnClose() { DestroyWindow(); }
    virtual void OnTimer(UINT_PTR id) {}
    virtual void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) {}
    virtual void OnVScroll(UINT code, UINT pos, CWnd* scrollBar) {}
    virtual void OnKeyDown(UINT ch, UINT repCnt, UINT flags) {}
    virtual void OnKeyUp(UINT ch, UINT repCnt, UINT flags) {}
    virtual void OnChar(UINT ch, UINT repCnt, UINT flags) {}
    virtual void OnMouseMove(UINT flags, CPoint point) {}
    virtual void OnLButtonDown(UINT flags, CPoint point) {}
    virtual void OnLButtonUp(UINT flags, CPoint point) {}
    virtual void OnLButtonDblClk(UINT flags, CPoint point) {}
    virtual void OnRButtonDown(UINT flags, CPoint point) {}
    virtual void OnRButtonUp(UINT flags, CPoint point) {}
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint point) { return FALSE; }
    virtual void OnDrawItem(int idCtl, DRAWITEMSTRUCT* dis);
    virtual void OnDropFiles(HDROP drop) {}
    virtual void OnSysCommand(UINT id, LPARAM lParam) {}
    virtual void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);

public:
    // Owner-drawn controls draw themselves here when their parent gets WM_DRAWITEM.
    virtual void DrawItem(DRAWITEMSTRUCT* dis) {}

protected:
    // Message map, filled by the constructors of derived classes.
    using CommandHandler = std::function<void()>;
    using NotifyHandler = std::function<void(NMHDR*, LRESULT*)>;
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using UpdateHandler = std::function<void(CCmdUI*)>;
    void MapCommand(UINT id, UINT code, CommandHandler handler) { m_commands[{id, code}] = std::move(handler); }
    void MapNotify(UINT id, UINT code, NotifyHandler handler) { m_notifies[{id, code}] = std::move(handler); }
    void MapMessage(UINT message, MessageHandler handler) { m_messages[message] = std::move(handler); }

    template <class T> void ON_COMMAND(UINT id, void (T::*fn)()) { MapCommand(id, BN_CLICKED, Bind(fn)); }
    template <class T> void ON_BN_CLICKED(UINT id, void (T::*fn)()) { MapCommand(id, BN_CLICKED, Bind(fn)); }
    template <class T> void ON_EN_CHANGE(UINT id, void (T::*fn)()) { MapCommand(id, EN_CHANGE, Bind(fn)); }
    template <class T> void ON_EN_KILLFOCUS(UINT id, void (T::*fn)()) { MapCommand(id, EN_KILLFOCUS, Bind(fn)); }
    template <class T> void ON_CBN_SELCHANGE(UINT id, void (T::*fn)()) { MapCommand(id, CBN_SELCHANGE, Bind(fn)); }
    template <class T> void ON_LBN_SELCHANGE(UINT id, void (T::*fn)()) { MapCommand(id, LBN_SELCHANGE, Bind(fn)); }
    template <class T> void ON_NOTIFY(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
        T* self = static_cast<T*>(this);
        MapNotify(id, code, [self, fn](NMHDR* h, LRESULT* r) { (self->*fn)(h, r); });
    }
    template <class T> void ON_MESSAGE(UINT message, LRESULT (T::*fn)(WPARAM, LPARAM)) {
        T* self = static_cast<T*>(this);
        MapMessage(message, [self, fn](WPARAM w, LPARAM l) { return (self->*fn)(w, l); });
    }
    template <class T> void ON_UPDATE_COMMAND_UI(UINT id, void (T::*fn)(CCmdUI*)) {
        T* self = static_cast<T*>(this);
        m_updates[id] = [self, fn](CCmdUI* ui) { (self->*fn)(ui); };
    }

    // Creates the handle and its state record; used by Create and by dialog templates.
    HWND CreateHandle(WndKind kind, const std::string& className, const std::string& text, DWORD style,
                      const CRect& rect, CWnd* parent, UINT id);
    // A control's Create: refused for a window that exists already or a parent without a window.
    BOOL CreateControl(WndKind kind, const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id);

private:
    template <class T> CommandHandler Bind(void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        return [self, fn] { (self->*fn)(); };
    }
    void PaintNow();
    friend class UiSession;

    std::map<std::pair<UINT, UINT>, CommandHandler> m_commands;
    std::map<std::pair<UINT, UINT>, NotifyHandler> m_notifies;
    std::map<UINT, MessageHandler> m_messages;
    std::map<UINT, UpdateHandler> m_updates;
};

// The context OnPaint draws with, selected onto the window's back buffer while it lives. It borrows the
// buffer from a GetDC context that holds it and hands it back at the end.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();

    HWND m_hWnd = nullptr;

private:
    CDC* m_pLender = nullptr;
};

// Dropped files: DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) gives the count; with an index it copies
// that path (at most size - 1 characters, always terminated) and returns its full length.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);  // the framework releases the list after WM_DROPFILES; kept for program code

// Standard cursors.
enum : int { IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_SIZEALL = 32646, IDC_HAND = 32649 };
HCURSOR LoadStandardCursor(int id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// For backends: a dropped-file list for WM_DROPFILES, released by the sender after the message.
HDROP CreateDropList(const std::vector<std::string>& files);
void ReleaseDropList(HDROP drop);
