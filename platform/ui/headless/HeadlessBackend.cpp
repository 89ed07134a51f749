/*
 * Stands in for the user and the desktop: queued steps run from the message loop, and prompts are
 * answered from a second queue filled in advance. The Expect functions append to that queue, and
 * the prompt functions draw on it through Next, which looks at the front entry alone, so prompts
 * must come up in the order they were scripted. Anything that goes wrong adds a line to m_failures
 * instead of throwing, and a prompt then returns as if dismissed, so a test has to check
 * Failures() itself.
 */
#include "platform/ui/headless/HeadlessBackend.h"

#include "platform/ui/UiSession.h"

namespace {

// The table is in the order of Kind, whose value is the index: Kind::Color is 2 and gives "colour
// dialog".
const char* KindName(int kind)
{
    static const char* names[] = {"message box", "file dialog", "colour dialog", "folder dialog"};
    return names[kind];
}

}  // namespace

// The pointer leads into the session's own window record, not to a copy, so it must not be kept
// beyond the window's life.
const CBitmap* HeadlessBackend::BackBuffer(HWND hwnd) const
{
    UiSession* session = UiSession::Active();
    const WndData* d = session ? session->Find(hwnd) : nullptr;
    return d && d->backBuffer.IsCreated() ? &d->backBuffer : nullptr;
}

bool HeadlessBackend::WaitForWork(uint64_t deadline)
{
    if (!m_steps.empty()) {
        // The step leaves the queue before it runs, because it may open a modal loop that comes
        // back here; that inner loop then goes on with the next step instead of repeating this
        // one.
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        step();
        return true;
    }
    // A timer is due already: the loop fires it after this turn.
    if (deadline <= m_now)
        return true;
    // UINT64_MAX stands for no timer, and jumping there would ruin the clock. Otherwise, with the
    // clock at 100 and a deadline of 250, it moves to 250.
    if (m_autoAdvance && deadline != UINT64_MAX) {
        m_now = std::max(m_now, deadline);
        return true;
    }
    // Only another thread can move things on now.
    if (GuiQueue::WaitFor(m_stallMs))
        return true;
    m_failures.push_back("message loop idle: no step left, no timer due and nothing posted");
    return false;
}

// On a mismatch the front entry stays queued and out is left alone: a message box that meets a
// scripted file dialog fails, yet the file dialog still gets its answer later.
bool HeadlessBackend::Next(Kind kind, const char* what, Expected& out)
{
    if (m_expected.empty() || m_expected.front().kind != kind) {
        std::string found = m_expected.empty() ? "nothing" : std::string("a ") + KindName(int(m_expected.front().kind));
        m_failures.push_back(std::string("unexpected ") + KindName(int(kind)) + " \"" + what + "\" (expected " + found + ")");
        return false;
    }
    out = std::move(m_expected.front());
    m_expected.pop_front();
    return true;
}

void HeadlessBackend::ExpectMessageBox(const std::string& textPart, int answer, std::function<void()> whileShown)
{
    Expected e(Kind::MessageBox, textPart, answer);
    e.whileShown = std::move(whileShown);
    m_expected.push_back(std::move(e));
}

void HeadlessBackend::ExpectFileDialog(std::vector<std::string> paths, int filterIndex)
{
    Expected e(Kind::File);
    e.paths = std::move(paths);
    e.filterIndex = filterIndex;
    m_expected.push_back(std::move(e));
}

void HeadlessBackend::ExpectFileDialogCancel()
{
    Expected e(Kind::File);
    e.cancel = true;
    m_expected.push_back(std::move(e));
}

void HeadlessBackend::ExpectColorDialog(COLORREF color)
{
    Expected e(Kind::Color);
    e.color = color;
    m_expected.push_back(std::move(e));
}

void HeadlessBackend::ExpectColorDialogCancel()
{
    Expected e(Kind::Color);
    e.cancel = true;
    m_expected.push_back(std::move(e));
}

void HeadlessBackend::ExpectFolderDialog(const std::string& folder) { m_expected.push_back(Expected(Kind::Folder, folder)); }

void HeadlessBackend::ExpectFolderDialogCancel()
{
    Expected e(Kind::Folder);
    e.cancel = true;
    m_expected.push_back(std::move(e));
}

int HeadlessBackend::MessageBox(HWND, const std::string& text, const std::string& caption, UINT type)
{
    m_messageBoxes.push_back({text, caption, type});
    UINT buttons = type & MB_TYPEMASK;
    // Without a scripted answer the box is dismissed the harmless way.
    int fallback = buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL;
    Expected e(Kind::MessageBox);
    if (!Next(Kind::MessageBox, text.c_str(), e))
        return fallback;
    // Next has already removed the entry, so a wrong text or answer uses it up.
    if (text.find(e.text) == std::string::npos) {
        m_failures.push_back("message box \"" + text + "\" does not contain \"" + e.text + "\"");
        return fallback;
    }
    bool allowed = buttons == MB_OK ? e.answer == IDOK
                   : buttons == MB_OKCANCEL ? (e.answer == IDOK || e.answer == IDCANCEL)
                   : buttons == MB_YESNO ? (e.answer == IDYES || e.answer == IDNO)
                   : buttons == MB_YESNOCANCEL ? (e.answer == IDYES || e.answer == IDNO || e.answer == IDCANCEL)
                                               : true;
    if (!allowed) {
        m_failures.push_back("message box \"" + text + "\" has no button for the scripted answer");
        return fallback;
    }
    // Runs with this entry off the queue, so prompts opened meanwhile take the entries after it.
    if (e.whileShown)
        e.whileShown();
    return e.answer;
}

bool HeadlessBackend::FileDialog(FileDialogRequest& request)
{
    // Copied before the answer is filled in, so the record shows what the program asked for.
    m_fileDialogs.push_back(request);
    Expected e(Kind::File);
    if (!Next(Kind::File, request.title.c_str(), e) || e.cancel)
        return false;
    if (e.paths.size() > 1 && !request.multiSelect) {
        m_failures.push_back("several files scripted for a single-selection file dialog");
        return false;
    }
    // Filter indexes count from 1: with three filters, 3 passes and 4 fails.
    if (e.filterIndex > int(request.filters.size())) {
        m_failures.push_back("scripted filter index beyond the dialog's filters");
        return false;
    }
    request.paths = e.paths;
    if (e.filterIndex > 0)
        request.filterIndex = e.filterIndex;
    return true;
}

bool HeadlessBackend::ColorDialog(HWND, bool, COLORREF& color)
{
    Expected e(Kind::Color);
    if (!Next(Kind::Color, "", e) || e.cancel)
        return false;
    color = e.color;
    return true;
}

bool HeadlessBackend::FolderDialog(HWND, const std::string& title, const std::string& initialFolder, std::string& chosen)
{
    m_folderDialogs.push_back({title, initialFolder});
    Expected e(Kind::Folder);
    if (!Next(Kind::Folder, title.c_str(), e) || e.cancel)
        return false;
    chosen = e.text;
    return true;
}
