// The GUI thread's state: the active backend, the window handles, timers, focus, the modal stack and
// the message loop. One session exists at a time; it is created on the GUI thread and used only there,
// except PostMessage, which any thread may call.
#pragma once

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/UiBackend.h"
#include "platform/ui/UiTypes.h"
#include "platform/ui/WindowState.h"

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class CWnd;

class UiSession {
public:
    explicit UiSession(std::unique_ptr<UiBackend> backend);
    ~UiSession();
    UiSession(const UiSession&) = delete;
    UiSession& operator=(const UiSession&) = delete;

    static UiSession& Current();  // aborts when no session is active
    static UiSession* Active();

    UiBackend& Backend() { return *m_backend; }

    // Window handles.
    HWND Register(std::unique_ptr<WndData> data, CWnd* wnd, std::unique_ptr<CWnd> ownedWrapper = nullptr);
    WndData* Find(HWND hwnd) const;
    CWnd* WindowOf(HWND hwnd) const;
    void Bind(HWND hwnd, CWnd* wnd);      // the object that receives the window's messages from now on
    void Unbind(HWND hwnd, CWnd* wnd);
    void Destroy(HWND hwnd);              // children first get WM_DESTROY after their parent, as usual
    std::vector<HWND> Windows() const;    // every live handle, in creation order
    void Changed(HWND hwnd, WndChange change);

    void Adopt(HWND hwnd, std::unique_ptr<CWnd> wrapper);  // the framework's own object for a control

    // Dialog and menu templates, by id; a later template replaces an earlier one of the same id.
    bool AddDialogTemplates(const std::string& text, std::string* error = nullptr);
    bool LoadDialogTemplateFile(const std::string& path, std::string* error = nullptr);
    const DialogTemplate* FindTemplate(UINT id) const;
    const MenuTemplate* FindMenuTemplate(UINT id) const;

    // Timers of windows on the backend's clock. A timer message is low priority, as the window system
    // makes it: one for however many periods passed, and a timer that fired fires again only after the
    // loop gave the backend a turn for the input that waits (WaitForInput or PumpMessages), so a timer
    // whose handler takes longer than its period never keeps input out.
    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    bool HasTimer(HWND hwnd, UINT_PTR id) const;
    uint64_t NextTimerDue() const;

    // Message loop. PumpOne handles one posted message, one due timer or one pending paint.
    bool PumpOne();
    void PumpMessages();                   // a turn for the caller's input, then until nothing is left to do now
    // The backend's turn: the input that waits is handled, and when nothing is due the loop waits for
    // work until `deadline`. False when the loop cannot make progress any more.
    bool WaitForInput(uint64_t deadline);
    void RunModalLoop(ModalRun& run);      // until the run's end request or its window is gone
    bool DispatchQueued(MSG& msg);         // PreTranslateMessage walk, then dispatch; false when dropped
    bool PreTranslate(MSG& msg);           // the walk alone; true when a window took the message
    // The dispatch boundary: what work throws ends that piece of work only. A file error goes to the
    // file-error hook, anything else to m_onHandlerError (standard error without one) and an error box.
    void CallGuarded(const std::function<void()>& work);

    HWND m_focus = nullptr;
    HWND m_capture = nullptr;
    UINT m_keyModifiers = 0;               // MK_SHIFT, MK_CONTROL of the input being handled
    std::vector<HWND> m_modalStack;        // innermost last
    uint64_t m_shownCount = 0;             // top-level windows shown so far (WndData::shownAt)
    int m_cursor = 0;
    std::string m_appName = "Kestran";  // caption of message boxes without one
    std::function<void(const std::string&)> m_onHandlerError;  // the program's log line for a failed handler
    CWnd* m_desktop = nullptr;

private:
    struct Entry {
        std::unique_ptr<WndData> data;
        CWnd* wnd = nullptr;
        std::unique_ptr<CWnd> owned;
        uint64_t order = 0;
    };
    struct Timer {
        UINT elapse = 0;
        uint64_t due = 0;
        uint64_t firedInTurn = UINT64_MAX;  // the input turn of its last message; none yet
    };

    bool FireDueTimer();
    bool PaintOne();

    std::unique_ptr<UiBackend> m_backend;
    std::unordered_map<HWND, Entry> m_windows;
    std::map<std::pair<HWND, UINT_PTR>, Timer> m_timers;
    uint64_t m_nextHandle = 1;
    uint64_t m_inputTurn = 0;  // counts the turns the backend had for input
    bool m_aborting = false;
    std::unique_ptr<CWnd> m_desktopWnd;
    std::map<UINT, DialogTemplate> m_templates;
    std::map<UINT, MenuTemplate> m_menuTemplates;
};

// The GUI thread's message queue. Post and PostTask are safe from any thread.
namespace GuiQueue {
void Post(const MSG& msg);
bool TryPop(MSG& msg);
// Work for the GUI thread that belongs to no window (a worker's error box); run by the message loop,
// dropped when the session ends.
void PostTask(std::function<void()> task);
bool TryPopTask(std::function<void()>& task);
// Waits up to `ms` real milliseconds for a posted message; true when one is waiting.
bool WaitFor(int ms);
size_t Size();
}  // namespace GuiQueue

// Any thread: queue a message for a window of the GUI thread. Messages for windows that are gone by
// the time they are handled are dropped.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// The window's procedure behind the dispatch boundary (UiSession::CallGuarded); every message the
// layer delivers goes through it, so a handler's exception never reaches the event loop.
LRESULT AfxCallWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
// Negative while the key is down (VK_SHIFT, VK_CONTROL) for the input being handled.
short GetKeyState(int virtKey);
BOOL IsWindow(HWND hwnd);
