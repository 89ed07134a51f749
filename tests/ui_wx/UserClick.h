// A click as a user makes it on the desktop: the pointer moves onto the middle of a window and the left
// button goes down and up, through the X server's test extension. The events wait in the toolkit's
// queue until the program's message loop takes its input; nothing is handled by the call itself.
#pragma once

#include "platform/ui/wx/WxBackend.h"

#include <string>

// False (with the reason) when the window is not shown or the X server has no test extension.
bool UserClick(WxBackend* wx, HWND hwnd, std::string* why = nullptr);

// The pointer moves onto the middle of a window from outside it, as a user's mouse comes to rest there;
// false (with the reason) as UserClick.
bool UserHover(WxBackend* wx, HWND hwnd, std::string* why = nullptr);
