// Runs the session's message loop as a modal loop runs it, until `done` or the time is up. A loop that
// never returns to its check would hang the test; this one ends and says so. True when done.
#pragma once

#include "platform/ui/ModalLoop.h"
#include "platform/ui/UiSession.h"

#include <chrono>
#include <functional>

inline bool LoopUntil(UiSession& session, HWND window, const std::function<bool()>& done, int timeoutMs)
{
    class Run : public ModalRun {
    public:
        Run(HWND w, const std::function<bool()>& d, std::chrono::steady_clock::time_point end)
            : m_window(w), m_done(d), m_end(end)
        {
        }
        HWND ModalWindow() const override { return m_window; }
        bool ModalEndRequested() const override { return m_done() || std::chrono::steady_clock::now() > m_end; }
        void AbortModal() override {}

    private:
        HWND m_window;
        const std::function<bool()>& m_done;
        std::chrono::steady_clock::time_point m_end;
    };
    Run run(window, done, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    session.RunModalLoop(run);
    return done();
}
