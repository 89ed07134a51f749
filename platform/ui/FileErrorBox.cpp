/*
 * Connects the file layer's three hooks to the log function, the status function and message boxes
 * for as long as the object lives. The constructor records its own thread as the GUI thread, and
 * the error and status hooks compare the reporting thread with it to act directly or post a task.
 * Hooks and posted tasks share the state by shared_ptr, so it outlives the object while one of
 * them remains. The destructor puts back the hooks it found, so nested objects must go in reverse
 * order of creation.
 */
#include "platform/ui/FileErrorBox.h"

#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"

#include <atomic>
#include <mutex>
#include <thread>

struct CFileErrorBox::State {
    // Recursive, so a log function that itself causes a report can enter Log again on the same
    // thread without deadlock.
    std::recursive_mutex logLock;  // the log functions may go while a worker reports
    LogLine log, status;
    std::thread::id gui;
    std::atomic<bool> boxWaiting{false};

    void Log(const std::string& line)
    {
        std::lock_guard<std::recursive_mutex> lock(logLock);
        if (log)
            log(line);
    }
    void Status(const std::string& line)
    {
        std::lock_guard<std::recursive_mutex> lock(logLock);
        if (status)
            status(line);
        else if (log)
            log(line);
    }
};

CFileErrorBox::CFileErrorBox(LogLine log, LogLine status) : m_pState(std::make_shared<State>())
{
    m_pState->log = std::move(log);
    m_pState->status = std::move(status);
    m_pState->gui = std::this_thread::get_id();
    std::shared_ptr<State> state = m_pState;
    m_Previous = SetFileErrorHook([state](const CFileException& e) {
        const std::string message = e.GetErrorMessage();
        state->Log("ERROR: " + message);
        if (std::this_thread::get_id() == state->gui) {
            AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The exchange tests and sets in one step: of two workers failing together, one queues a
        // box and the other's error stays in the log.
        if (state->boxWaiting.exchange(true))
            return;
        GuiQueue::PostTask([state, message] {
            state->boxWaiting = false;
            AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
        });
    });
    m_PreviousNote = SetFileNoteHook([state](const std::string& note) { state->Log(note); });
    // The status line is a window: a worker's note (a calculation's first save into a folder that a
    // killed commit left) reaches it on the GUI thread, in the order the notes came.
    m_PreviousStatus = SetFileStatusHook([state](const std::string& note) {
        if (std::this_thread::get_id() == state->gui)
            state->Status(note);
        else
            GuiQueue::PostTask([state, note] { state->Status(note); });
    });
}

CFileErrorBox::~CFileErrorBox()
{
    SetFileErrorHook(std::move(m_Previous));
    SetFileNoteHook(std::move(m_PreviousNote));
    SetFileStatusHook(std::move(m_PreviousStatus));
    // Waits for a log call in progress; later ones find both functions empty and do nothing.
    std::lock_guard<std::recursive_mutex> lock(m_pState->logLock);
    m_pState->log = nullptr;
    m_pState->status = nullptr;
}
