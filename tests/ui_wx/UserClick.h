// A click as a user makes it on the desktop: the pointer moves onto the middle of a window and the left
// button goes down and up, through the X server's test extension. The events wait in the toolkit's
// queue until the program's message loop takes its input; nothing is handled by the call itself. So too
// for keys typed.
#pragma once

#include "platform/ui/wx/WxBackend.h"

#include <string>

// False (with the reason) when the window is not shown or the X server has no test extension.
bool UserClick(WxBackend* wx, HWND hwnd, std::string* why = nullptr);

// The pointer moves onto the middle of a window from outside it, as a user's mouse comes to rest there;
// false (with the reason) as UserClick.
bool UserHover(WxBackend* wx, HWND hwnd, std::string* why = nullptr);

// Keys typed as a user types them, through the X server's test extension, into the control that has the
// keyboard focus in the window under the pointer (which rests on `hwnd` first: without a window manager
// the keyboard follows the pointer): each character of `keys` pressed and released, with Shift where the
// keyboard map needs it; '\t' is Tab, '\r' Enter, '\b' BackSpace. False (with the reason) as UserClick,
// or for a character no key gives.
bool UserKeys(WxBackend* wx, HWND hwnd, const std::string& keys, std::string* why = nullptr);
