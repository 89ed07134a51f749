// A window session on the desktop backend for a test: its own X server, the toolkit and a session on
// the wx backend with the given dialog templates loaded. Null with the reason when any part is missing.
#pragma once

#include "XServer.h"

#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"

#include <memory>
#include <string>

inline std::unique_ptr<UiSession> StartDesktopSession(const std::string& templates, WxBackend*& wx, std::string& why)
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
    auto session = std::make_unique<UiSession>(std::move(backend));
    if (!session->LoadDialogTemplateFile(templates, &why))
        return nullptr;
    return session;
}
