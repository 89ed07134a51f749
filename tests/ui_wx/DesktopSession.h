// A window session on the desktop backend for a test: its own X server, the toolkit and a session on
// the wx backend with the given dialog templates loaded. Null with the reason when any part is missing.
#pragma once

#include "Screenshot.h"
#include "XServer.h"

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The X server with a screen of the given size, the toolkit and a session on the wx backend (or one
// derived from it), without templates; null with the reason.
template <class Backend>
std::unique_ptr<UiSession> StartDesktopBackend(Backend*& wx, std::string& why,
                                               CSize screen = CSize(XServer::kDefaultWidth, XServer::kDefaultHeight))
{
    wx = nullptr;
    if (!XServer::Start(why, screen.cx, screen.cy)) {
        why = "no X server for the desktop backend: " + why;
        return nullptr;
    }
    if (!WxBackend::Initialise(&why)) {
        why = "the desktop toolkit cannot start: " + why;
        return nullptr;
    }
    auto backend = std::make_unique<Backend>();
    wx = backend.get();
    return std::make_unique<UiSession>(std::move(backend));
}

inline std::unique_ptr<UiSession> StartDesktopSession(const std::string& templates, WxBackend*& wx, std::string& why)
{
    auto session = StartDesktopBackend(wx, why);
    if (!session || !session->LoadDialogTemplateFile(templates, &why))
        return nullptr;
    return session;
}

// Photographs a shown window with a margin (and room for its title bar) into path.
// 0 when written, -1 when ImageMagick's import could not run, else its failing exit code.
inline int ScreenshotWindow(WxBackend* wx, HWND hwnd, const std::string& path, int margin = 8)
{
    CRect r;
    if (!wx->NativeScreenRect(hwnd, r))
        return 1;
    return ImportScreenArea(r, path, margin);
}

// Holds once a prompt of the toolkit (a message box, a file dialog) has been on the screen for `ms`, so
// that the toolkit has painted it.
inline std::function<bool()> PromptShownFor(WxBackend& wx, int ms)
{
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    return [&wx, ms, since] {
        CRect r;
        if (!wx.NativePromptRect(r))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (*since == std::chrono::steady_clock::time_point())
            *since = now;
        return now - *since > std::chrono::milliseconds(ms);
    };
}

// A test on the desktop backend (or one derived from it): its own X server with a screen of the given
// size, the toolkit, a session with the named templates of resources/ loaded; skipped with the reason
// when any part is missing. A fixture's own SetUp goes on only when this one neither skipped nor failed.
template <class Backend>
class DesktopTestOf : public ::testing::Test {
protected:
    explicit DesktopTestOf(std::vector<std::string> templates = {},
                           CSize screen = CSize(XServer::kDefaultWidth, XServer::kDefaultHeight))
        : m_templates(std::move(templates)), m_screen(screen)
    {
    }

    void SetUp() override
    {
        std::string why;
        session = StartDesktopBackend(wx, why, m_screen);
        if (!session)
            GTEST_SKIP() << why;
        for (const std::string& name : m_templates) {
            std::string error;
            ASSERT_TRUE(session->LoadDialogTemplateFile(std::string(KESTRAN_SOURCE_DIR "/resources/") + name, &error))
                << error;
        }
    }
    void TearDown() override { session.reset(); }

    void Photograph(HWND hwnd, const std::string& name) { ::Photograph(*wx, hwnd, name); }
    void Photograph(const std::vector<HWND>& windows, const std::string& name) { ::Photograph(*wx, windows, name); }

    // The child's rectangle on the screen lies inside its window's: nothing of it is cut off.
    void ExpectOnScreenInside(HWND child, HWND window)
    {
        CRect c, w;
        ASSERT_TRUE(wx->NativeScreenRect(child, c));
        ASSERT_TRUE(wx->NativeScreenRect(window, w));
        EXPECT_TRUE(c.left >= w.left && c.top >= w.top && c.right <= w.right && c.bottom <= w.bottom)
            << "child " << c.left << "," << c.top << "-" << c.right << "," << c.bottom << " outside window " << w.left
            << "," << w.top << "-" << w.right << "," << w.bottom;
    }

    Backend* wx = nullptr;
    std::unique_ptr<UiSession> session;

private:
    std::vector<std::string> m_templates;
    CSize m_screen;
};

using DesktopTest = DesktopTestOf<WxBackend>;
