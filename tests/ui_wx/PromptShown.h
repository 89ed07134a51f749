// A ready check for a step of a walk: true once the toolkit's prompt (message box, file, folder or
// colour dialog) has been on the screen for a while, so that the toolkit has painted it.
#pragma once

#include "platform/ui/wx/WxBackend.h"

#include <chrono>
#include <functional>
#include <memory>

inline std::function<bool()> PromptShownFor(WxBackend* wx, int milliseconds)
{
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    return [wx, milliseconds, since] {
        CRect r;
        if (!wx->NativePromptRect(r))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (*since == std::chrono::steady_clock::time_point())
            *since = now;
        return now - *since > std::chrono::milliseconds(milliseconds);
    };
}
