// A window session on the desktop backend for a test: its own X server, the toolkit and a session on
// the wx backend with the given dialog templates loaded. Null with the reason when any part is missing.
#pragma once

#include "XServer.h"

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

// The X server, the toolkit and a session on the wx backend, without templates; null with the reason.
inline std::unique_ptr<UiSession> StartDesktopBackend(WxBackend*& wx, std::string& why)
{
    wx = nullptr;
    if (!XServer::Start(why)) {
        why = "no X server for the desktop backend: " + why;
        return nullptr;
    }
    if (!WxBackend::Initialise(&why)) {
        why = "the desktop toolkit cannot start: " + why;
        return nullptr;
    }
    auto backend = std::make_unique<WxBackend>();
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

// Photographs a shown window with a margin (and room for its title bar) into the build folder as name.
// 0 when written, -1 when ImageMagick's import could not run, else its failing exit code.
inline int ScreenshotWindow(WxBackend* wx, HWND hwnd, const std::string& path, int margin = 8)
{
    CRect r;
    if (!wx->NativeScreenRect(hwnd, r))
        return 1;
    char crop[64];
    std::snprintf(crop, sizeof crop, "%dx%d+%d+%d", int(r.Width()) + 2 * margin, int(r.Height()) + 2 * margin + 40,
                  std::max(0, int(r.left) - margin), std::max(0, int(r.top) - margin - 40));
    return XServer::Run({"import", "-window", "root", "-crop", crop, "+repage", path}, 30000);
}
