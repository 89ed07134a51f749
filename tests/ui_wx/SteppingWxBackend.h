// The desktop backend with a scripted user for modal dialogs: each step runs when a modal loop opened
// after the step before waits (the user acting in the dialog that is open). File dialogs answer with a
// chosen path, message boxes with OK (their texts are noted). A step may run the message loop itself;
// a modal loop left waiting with no step for it ends after a minute, so a failed step does not hang.
#pragma once

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class SteppingWxBackend : public WxBackend {
public:
    std::deque<std::function<void()>> steps;
    std::vector<std::string> boxes;
    std::string chosenFile;

    bool WaitForWork(uint64_t deadline) override
    {
        const size_t depth = UiSession::Current().m_modalStack.size();
        const bool newLoop = m_depths.empty() || depth > m_depths.back();
        if (newLoop && !steps.empty()) {
            std::function<void()> step = std::move(steps.front());
            steps.pop_front();
            m_depths.push_back(depth);
            step();
            m_depths.pop_back();
            m_lastStep = std::chrono::steady_clock::now();
            return true;
        }
        if (newLoop && depth > 0 && std::chrono::steady_clock::now() - m_lastStep > std::chrono::minutes(1)) {
            ADD_FAILURE() << "a dialog waited a minute with no step to close it";
            return false;
        }
        return WxBackend::WaitForWork(deadline);
    }
    int MessageBox(HWND, const std::string& text, const std::string&, UINT) override
    {
        boxes.push_back(text);
        return IDOK;
    }
    bool FileDialog(FileDialogRequest& request) override
    {
        request.paths = {chosenFile};
        return !chosenFile.empty();
    }

private:
    std::vector<size_t> m_depths;  // modal depth at which each running step started
    std::chrono::steady_clock::time_point m_lastStep = std::chrono::steady_clock::now();
};
