// A backend without pixels for tests: a real message loop, a clock that only moves when told, a script
// of steps the loop runs whenever it is idle (clicks, typing, clock advances), scripted answers for
// message boxes and common dialogs, and a record of everything that went wrong. A prompt nobody
// expected is a failure; so is a modal loop with nothing left to do.
#pragma once

#include "platform/ui/UiBackend.h"

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class HeadlessBackend : public UiBackend {
public:
    struct FolderDialogShown {
        std::string title;
        std::string initialFolder;
    };
    struct ShownMessageBox {
        std::string text;
        std::string caption;
        UINT type = 0;
    };

    // Clock.
    uint64_t Now() override { return m_now; }
    void Advance(uint64_t ms) { m_now += ms; }
    // When idle with a timer pending and no step left, jump the clock to the timer (off by default).
    void SetAutoAdvance(bool on) { m_autoAdvance = on; }
    // How long (real milliseconds) an idle loop waits for a posted message before it gives up.
    void SetStallTimeout(int ms) { m_stallMs = ms; }

    // Steps run one per idle turn of the message loop, in order.
    void Then(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    size_t PendingSteps() const { return m_steps.size(); }

    // Scripted answers, used in order. A message box must contain `textPart` in its text; whileShown,
    // when given, runs while the box is open, before it is answered (what goes on meanwhile).
    void ExpectMessageBox(const std::string& textPart, int answer, std::function<void()> whileShown = {});
    void ExpectFileDialog(std::vector<std::string> paths, int filterIndex = 0);  // 0 keeps the index
    void ExpectFileDialogCancel();
    void ExpectColorDialog(COLORREF color);
    void ExpectColorDialogCancel();
    void ExpectFolderDialog(const std::string& folder);
    void ExpectFolderDialogCancel();
    size_t UnusedExpectations() const { return m_expected.size(); }

    const std::vector<ShownMessageBox>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return m_fileDialogs; }
    const std::vector<FolderDialogShown>& FolderDialogs() const { return m_folderDialogs; }
    const std::vector<std::string>& Failures() const { return m_failures; }
    uint64_t PresentCount() const { return m_presents; }
    // How often the content of a window (items, selection, ranges) was told changed, as the desktop
    // backend would redraw it.
    uint64_t ContentChanges(HWND hwnd) const
    {
        auto it = m_contentChanges.find(hwnd);
        return it == m_contentChanges.end() ? 0 : it->second;
    }
    // The back buffer a window paints into and this backend would present; null before its first
    // paint or without the window.
    const CBitmap* BackBuffer(HWND hwnd) const;
    int Cursor() const { return m_cursor; }

    void SetDesktopSize(CSize size) { m_desktop = size; }

    bool WaitForWork(uint64_t deadline) override;
    void Wake() override {}
    CSize GetDesktopSize() override { return m_desktop; }
    void Present(const WndData& wnd) override { ++m_presents; }
    void WindowChanged(const WndData& wnd, WndChange change) override
    {
        if (change == WndChange::Content)
            ++m_contentChanges[wnd.hwnd];
    }
    void CursorChanged(int id) override { m_cursor = id; }
    int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
    bool FileDialog(FileDialogRequest& request) override;
    bool ColorDialog(HWND owner, bool fullOpen, COLORREF& color) override;
    bool FolderDialog(HWND owner, const std::string& title, const std::string& initialFolder, std::string& chosen) override;

private:
    enum class Kind { MessageBox, File, Color, Folder };
    struct Expected {
        explicit Expected(Kind k = Kind::MessageBox, std::string t = {}, int a = 0) : kind(k), text(std::move(t)), answer(a) {}
        Kind kind;
        std::string text;  // message-box text part, folder
        int answer = 0;
        bool cancel = false;
        std::vector<std::string> paths;
        int filterIndex = 0;
        COLORREF color = 0;
        std::function<void()> whileShown;
    };
    bool Next(Kind kind, const char* what, Expected& out);

    uint64_t m_now = 0;
    bool m_autoAdvance = false;
    int m_stallMs = 10000;
    CSize m_desktop{1920, 1080};
    std::deque<std::function<void()>> m_steps;
    std::deque<Expected> m_expected;
    std::vector<ShownMessageBox> m_messageBoxes;
    std::vector<FileDialogRequest> m_fileDialogs;
    std::vector<FolderDialogShown> m_folderDialogs;
    std::vector<std::string> m_failures;
    uint64_t m_presents = 0;
    std::unordered_map<HWND, uint64_t> m_contentChanges;
    int m_cursor = 0;
};
