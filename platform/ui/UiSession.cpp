/*
 * Keeps the session's windows by handle, with their timers and the dialog and menu templates, and
 * turns queued work into calls on window objects. Threads put messages and tasks into one shared
 * queue; PumpOne takes a single piece of work at a time, and PumpMessages and RunModalLoop repeat
 * it until nothing is left or the dialog ends. Idle modal loops wait in the backend until the next
 * timer is due. Queued work and window procedures run through CallGuarded, so an exception in a
 * handler is reported and the loop goes on.
 */
#include "platform/ui/UiSession.h"

#include "platform/File.h"
#include "platform/ui/Services.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace {

UiSession* g_session = nullptr;

// The queue outlives every session so that a late post from a worker never touches freed memory.
struct Queue {
    // Guards all members below, wake included.
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<MSG> messages;
    std::deque<std::function<void()>> tasks;
    // The active session's backend, null between sessions. It is called with the mutex held, so
    // Wake must not call back into GuiQueue: the mutex is not recursive and would deadlock.
    UiBackend* wake = nullptr;
};

Queue& TheQueue()
{
    static Queue queue;
    return queue;
}

}  // namespace

namespace GuiQueue {

void Post(const MSG& msg)
{
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.messages.push_back(msg);
    q.posted.notify_all();
    if (q.wake)
        q.wake->Wake();
}

void PostTask(std::function<void()> task)
{
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    q.tasks.push_back(std::move(task));
    q.posted.notify_all();
    if (q.wake)
        q.wake->Wake();
}

bool TryPopTask(std::function<void()>& task)
{
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (q.tasks.empty())
        return false;
    // Moved out under the lock but run by the caller after it is released, so a task may post
    // further work.
    task = std::move(q.tasks.front());
    q.tasks.pop_front();
    return true;
}

bool TryPop(MSG& msg)
{
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    if (q.messages.empty())
        return false;
    msg = q.messages.front();
    q.messages.pop_front();
    return true;
}

bool WaitFor(int ms)
{
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    // The condition is tested before waiting too, so work posted earlier returns true at once;
    // false means the time ran out with both queues empty.
    return q.posted.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return !q.messages.empty() || !q.tasks.empty(); });
}

size_t Size()
{
    Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.messages.size() + q.tasks.size();
}

}  // namespace GuiQueue

UiSession::UiSession(std::unique_ptr<UiBackend> backend) : m_backend(std::move(backend))
{
    if (g_session) {
        std::fputs("UiSession: a session is already active\n", stderr);
        std::abort();
    }
    g_session = this;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        // Drops what was posted before this session, under the same lock that connects the new
        // backend.
        q.messages.clear();
        q.tasks.clear();
        q.wake = m_backend.get();
    }
    m_desktopWnd = std::make_unique<CWnd>();
    CSize desk = m_backend->GetDesktopSize();
    auto data = std::make_unique<WndData>();
    data->className = "#desktop";
    data->style = WS_VISIBLE;
    data->rect = CRect(0, 0, desk.cx, desk.cy);
    m_desktopWnd->m_hWnd = Register(std::move(data), m_desktopWnd.get());
    m_desktop = m_desktopWnd.get();
}

UiSession::~UiSession()
{
    // Top-level windows still open (modeless ones the program forgot) go first, then the desktop.
    std::vector<HWND> all = Windows();
    // Windows() is a copy, and destroying one window can take others with it, so each handle is
    // looked up again.
    for (HWND h : all)
        if (h != m_desktop->m_hWnd && Find(h) && !Find(h)->IsChild())
            Destroy(h);
    Destroy(m_desktop->m_hWnd);
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        q.messages.clear();
        q.tasks.clear();
        // Done under the lock, so a worker in the middle of a post finishes its Wake call before
        // the backend is freed.
        q.wake = nullptr;
    }
    // Cleared only now because the WM_DESTROY handlers run above may still need
    // UiSession::Current.
    g_session = nullptr;
}

UiSession& UiSession::Current()
{
    if (!g_session) {
        std::fputs("UiSession: no user-interface session is active\n", stderr);
        std::abort();
    }
    return *g_session;
}

UiSession* UiSession::Active() { return g_session; }

HWND UiSession::Register(std::unique_ptr<WndData> data, CWnd* wnd, std::unique_ptr<CWnd> ownedWrapper)
{
    // Handles are counter values, not addresses, and are not used again within a session, so a
    // stale handle finds nothing. The same number gives the creation order.
    uint64_t n = m_nextHandle++;
    HWND hwnd = reinterpret_cast<HWND>(uintptr_t(n));
    data->hwnd = hwnd;
    // Only a true child is listed in its parent's children. An owned popup also has parent set,
    // but Destroy finds it by that field instead.
    if (data->parent)
        if (WndData* parent = Find(data->parent); parent && data->IsChild())
            parent->children.push_back(hwnd);
    Entry& e = m_windows[hwnd];
    e.data = std::move(data);
    e.wnd = wnd;
    e.owned = std::move(ownedWrapper);
    e.order = n;
    if (e.owned)
        e.owned->m_hWnd = hwnd;
    if (wnd)
        wnd->m_hWnd = hwnd;
    return hwnd;
}

void UiSession::Adopt(HWND hwnd, std::unique_ptr<CWnd> wrapper)
{
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return;
    // The raw pointer must be taken before the move below empties the unique_ptr.
    it->second.wnd = wrapper.get();
    it->second.owned = std::move(wrapper);
}

bool UiSession::AddDialogTemplates(const std::string& text, std::string* error)
{
    std::vector<DialogTemplate> parsed;
    std::vector<MenuTemplate> menus;
    std::string why;
    // Parsed into local lists first, so a text with an error leaves the stored templates
    // untouched. On success a template replaces an earlier one with the same id.
    if (!ParseResourceTemplates(text, parsed, menus, why)) {
        if (error)
            *error = why;
        return false;
    }
    for (DialogTemplate& t : parsed)
        m_templates[t.id] = std::move(t);
    for (MenuTemplate& m : menus)
        m_menuTemplates[m.id] = std::move(m);
    return true;
}

bool UiSession::LoadDialogTemplateFile(const std::string& path, std::string* error)
{
    std::string text;
    try {
        CStdioFile file(path.c_str(), CFile::modeRead | CFile::typeText);
        std::string line;
        while (file.ReadString(line))
            text += line + "\n";
    } catch (const CFileException& e) {
        if (error)
            *error = e.what();
        return false;
    }
    std::string why;
    if (!AddDialogTemplates(text, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

const DialogTemplate* UiSession::FindTemplate(UINT id) const
{
    auto it = m_templates.find(id);
    return it == m_templates.end() ? nullptr : &it->second;
}

const MenuTemplate* UiSession::FindMenuTemplate(UINT id) const
{
    auto it = m_menuTemplates.find(id);
    return it == m_menuTemplates.end() ? nullptr : &it->second;
}

// The state is held by its own unique_ptr, so the pointer stays valid when other windows are
// registered, but not beyond Destroy.
WndData* UiSession::Find(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.data.get();
}

CWnd* UiSession::WindowOf(HWND hwnd) const
{
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.wnd;
}

// Puts the caller's object in charge of the window without owning it; a wrapper the session owns
// is kept, and Unbind goes back to it.
void UiSession::Bind(HWND hwnd, CWnd* wnd)
{
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return;
    it->second.wnd = wnd;
    wnd->m_hWnd = hwnd;
}

void UiSession::Unbind(HWND hwnd, CWnd* wnd)
{
    auto it = m_windows.find(hwnd);
    // Does nothing when another object has been bound meanwhile, so a late unbind cannot detach
    // the new one.
    if (it != m_windows.end() && it->second.wnd == wnd)
        it->second.wnd = it->second.owned ? it->second.owned.get() : nullptr;
}

// Gives a snapshot, oldest window first, so callers may create or destroy windows while walking
// it.
std::vector<HWND> UiSession::Windows() const
{
    std::vector<std::pair<uint64_t, HWND>> order;
    for (const auto& [h, e] : m_windows)
        order.emplace_back(e.order, h);
    std::sort(order.begin(), order.end());
    std::vector<HWND> result;
    for (auto& [n, h] : order)
        result.push_back(h);
    return result;
}

void UiSession::Changed(HWND hwnd, WndChange change)
{
    if (WndData* d = Find(hwnd))
        m_backend->WindowChanged(*d, change);
}

// Sends WM_DESTROY while the window and its children still exist, then destroys the dependents,
// and only then removes its own entry.
void UiSession::Destroy(HWND hwnd)
{
    WndData* data = Find(hwnd);
    if (!data)
        return;
    if (CWnd* wnd = WindowOf(hwnd))
        wnd->SendMessage(WM_DESTROY);
    // Owned popups and children go with their window.
    for (HWND other : Windows())
        if (WndData* d = Find(other); d && d->parent == hwnd)
            Destroy(other);
    // The handlers run above may have destroyed this window already, so the earlier pointer cannot
    // be used.
    data = Find(hwnd);
    if (!data)
        return;
    for (auto it = m_timers.begin(); it != m_timers.end();)
        it = it->first.first == hwnd ? m_timers.erase(it) : std::next(it);
    if (m_focus == hwnd)
        m_focus = nullptr;
    if (m_capture == hwnd)
        m_capture = nullptr;
    // The backend is told while the state still exists, after the children are gone.
    m_backend->WindowChanged(*data, WndChange::Destroyed);
    if (WndData* parent = Find(data->parent))
        std::erase(parent->children, hwnd);
    auto it = m_windows.find(hwnd);
    // Moved to a local so that an owned wrapper outlives the map entry: it is deleted on return,
    // when its m_hWnd is already null.
    Entry entry = std::move(it->second);
    m_windows.erase(it);
    if (entry.wnd)
        entry.wnd->m_hWnd = nullptr;
    if (entry.owned)
        entry.owned->m_hWnd = nullptr;
}

UINT_PTR UiSession::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse)
{
    if (!Find(hwnd) || id == 0)
        return 0;
    elapse = std::max<UINT>(elapse, 10);  // the window system's shortest period
    // Setting an existing id again replaces the timer and restarts its period.
    m_timers[{hwnd, id}] = Timer{elapse, m_backend->Now() + elapse};
    return id;
}

bool UiSession::KillTimer(HWND hwnd, UINT_PTR id) { return m_timers.erase({hwnd, id}) > 0; }

bool UiSession::HasTimer(HWND hwnd, UINT_PTR id) const { return m_timers.count({hwnd, id}) > 0; }

uint64_t UiSession::NextTimerDue() const
{
    // This value tells WaitForWork that no timer is pending.
    uint64_t due = UINT64_MAX;
    for (const auto& [key, t] : m_timers)
        due = std::min(due, t.due);
    return due;
}

bool UiSession::FireDueTimer()
{
    uint64_t now = m_backend->Now();
    auto best = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        // A timer that fired waits for the next input turn: its handler may have outlasted the period.
        if (it->second.firedInTurn == m_inputTurn)
            continue;
        // The longest overdue timer goes first.
        if (it->second.due <= now && (best == m_timers.end() || it->second.due < best->second.due))
            best = it;
    }
    if (best == m_timers.end())
        return false;
    // One WM_TIMER however many periods passed, as the window system coalesces them.
    best->second.due = now + best->second.elapse;
    // The timer is updated and the message filled before dispatch, because the handler may kill
    // the timer and leave best invalid. With a period of 100, a timer due at 1000 but seen at 1350
    // fires once and is next due at 1450.
    best->second.firedInTurn = m_inputTurn;
    MSG msg;
    msg.hwnd = best->first.first;
    msg.message = WM_TIMER;
    msg.wParam = best->first.second;
    msg.time = DWORD(now);
    DispatchQueued(msg);
    return true;
}

bool UiSession::PaintOne()
{
    for (HWND h : Windows()) {
        WndData* d = Find(h);
        if (d && d->invalid) {
            // Cleared before painting, so an invalidation made during the paint leads to another
            // one.
            d->invalid = false;
            if (CWnd* wnd = WindowOf(h))
                wnd->PaintNow();
            return true;
        }
    }
    return false;
}

bool UiSession::PreTranslate(MSG& msg)
{
    // Walk from the target up to its top-level window; any PreTranslateMessage may take the message.
    std::vector<HWND> chain;
    for (HWND h = msg.hwnd; h;) {
        WndData* d = Find(h);
        if (!d)
            break;
        chain.push_back(h);
        // The top-level window is the last one asked; its owner is not.
        if (!d->IsChild())
            break;
        h = d->parent;
    }
    // The handles were collected first and are resolved one by one, since a PreTranslateMessage
    // may destroy windows further up.
    for (HWND h : chain)
        if (CWnd* wnd = WindowOf(h))
            if (wnd->PreTranslateMessage(&msg))
                return true;
    return false;
}

bool UiSession::DispatchQueued(MSG& msg)
{
    if (!Find(msg.hwnd))
        return false;
    // Stays false if a PreTranslateMessage throws, so the message still reaches the window
    // procedure.
    bool taken = false;
    CallGuarded([&] { taken = PreTranslate(msg); });
    if (taken)
        return true;
    // Looked up again because the translation may have destroyed the window.
    if (CWnd* wnd = WindowOf(msg.hwnd))
        AfxCallWndProc(wnd, msg.message, msg.wParam, msg.lParam);
    return true;
}

// Does one piece of work, in the order tasks, messages, painting, timers, so painting and timers
// wait until the queue is empty. False means idle; a message for a window that is gone still
// counts as work.
bool UiSession::PumpOne()
{
    std::function<void()> task;
    if (GuiQueue::TryPopTask(task)) {
        CallGuarded(task);
        return true;
    }
    MSG msg;
    if (GuiQueue::TryPop(msg)) {
        DispatchQueued(msg);
        return true;
    }
    return PaintOne() || FireDueTimer();
}

void UiSession::CallGuarded(const std::function<void()>& work)
{
    std::string what;
    try {
        work();
        return;
    } catch (const CFileException& e) {
        ReportFileError(e);
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an unknown exception";
    }
    const std::string message = "The action was stopped by an unexpected error: " + what + ".";
    // The text goes to the session's error handler, or to stderr without one, before the box is
    // tried, so it is not lost if the box fails.
    if (m_onHandlerError)
        m_onHandlerError(message);
    else
        std::fprintf(stderr, "%s\n", message.c_str());
    try {
        AfxMessageBox(message, MB_OK | MB_ICONERROR);
    } catch (...) {
        // A box that cannot be shown must not take the program down either.
    }
}

LRESULT AfxCallWndProc(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The result when the handler throws.
    LRESULT result = 0;
    UiSession::Current().CallGuarded([&] { result = wnd->WindowProc(message, wParam, lParam); });
    return result;
}

void UiSession::PumpMessages()
{
    // The caller acted as the user since the last pump.
    ++m_inputTurn;
    // Ends even if timer handlers outlast their periods, since each timer fires at most once in an
    // input turn.
    while (PumpOne()) {
    }
}

bool UiSession::WaitForInput(uint64_t deadline)
{
    // Starts a new turn, which lets timers that have fired already fire again after the wait.
    ++m_inputTurn;
    return m_backend->WaitForWork(deadline);
}

void UiSession::RunModalLoop(ModalRun& run)
{
    HWND hwnd = run.ModalWindow();
    // The window is checked first on every round, as any handler may have destroyed it.
    while (Find(hwnd) && !run.ModalEndRequested()) {
        if (m_aborting) {
            run.AbortModal();
            break;
        }
        if (PumpOne())
            continue;
        if (!WaitForInput(NextTimerDue()))
            m_aborting = true;  // every open modal loop ends
    }
    // Only the outermost loop clears the flag. With two dialogs on the stack the inner loop leaves
    // it set, so the outer one aborts as well and then clears it for later dialogs.
    if (m_modalStack.size() <= 1)
        m_aborting = false;
}

// TRUE means queued, not delivered: if the window is gone when the message is taken off,
// DispatchQueued drops it.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return FALSE;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    GuiQueue::Post(msg);
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = UiSession::Current().WindowOf(hwnd);
    return wnd ? AfxCallWndProc(wnd, message, wParam, lParam) : 0;
}

short GetKeyState(int virtKey)
{
    UiSession* s = UiSession::Active();
    UINT mods = s ? s->m_keyModifiers : 0;
    bool down = (virtKey == VK_SHIFT && (mods & MK_SHIFT)) || (virtKey == VK_CONTROL && (mods & MK_CONTROL));
    // The high bit marks a key as down, so the value is negative. Keys other than Shift and
    // Control are reported as up.
    return down ? short(-32768) : short(0);
}

BOOL IsWindow(HWND hwnd)
{
    // Uses Active, not Current, so that without a session the answer is FALSE and not an abort.
    UiSession* s = UiSession::Active();
    return s && s->Find(hwnd) ? TRUE : FALSE;
}
