/*
 * Sends pointer and key input to the X server so that it comes back to the program as if from real
 * devices. Each public function hands a lambda to one shared helper, which finds the window's
 * rectangle, opens a connection of its own, checks for the test extension, runs the lambda and
 * syncs before closing. Failures come back as false, with the reason written only when the caller
 * passed a string.
 */
#include "UserClick.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace {

// Connects as another program's input would come and hands `act` the display and the window's middle.
template <class Act>
bool WithTestExtension(WxBackend* wx, HWND hwnd, std::string* why, Act act)
{
    CRect r;
    if (!wx->NativeScreenRect(hwnd, r)) {
        if (why)
            *why = "the window is not shown";
        return false;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        if (why)
            *why = "no connection to the X server";
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    const bool extension = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (extension) {
        act(display, r, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        // Waits until the server has taken the requests, so the input is already made when the
        // call returns.
        XSync(display, False);
    } else if (why) {
        *why = "the X server has no test extension";
    }
    XCloseDisplay(display);
    return extension;
}

}  // namespace

bool UserHover(WxBackend* wx, HWND hwnd, std::string* why)
{
    return WithTestExtension(wx, hwnd, why, [](Display* display, const CRect& r, CPoint middle) {
        // Starting 20 pixels up and left, cut off at 0, lets the pointer enter the window anew
        // even if it already rested there: a window at 100, 10 is entered from 80, 0. The
        // one-pixel step at the end gives a further motion inside it.
        XTestFakeMotionEvent(display, -1, std::max(0, int(r.left) - 20), std::max(0, int(r.top) - 20), CurrentTime);
        XTestFakeMotionEvent(display, -1, middle.x, middle.y, CurrentTime);
        XTestFakeMotionEvent(display, -1, middle.x + 1, middle.y, CurrentTime);
    });
}

bool UserClick(WxBackend* wx, HWND hwnd, std::string* why)
{
    return WithTestExtension(wx, hwnd, why, [](Display* display, const CRect&, CPoint middle) {
        XTestFakeMotionEvent(display, -1, middle.x, middle.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    });
}

bool UserKeys(WxBackend* wx, HWND hwnd, const std::string& keys, std::string* why)
{
    bool typed = true;
    const bool extension = WithTestExtension(wx, hwnd, why, [&](Display* display, const CRect&, CPoint middle) {
        XTestFakeMotionEvent(display, -1, middle.x, middle.y, CurrentTime);
        const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
        for (char c : keys) {
            const KeySym sym = c == '\t' ? XK_Tab : c == '\r' ? XK_Return : c == '\b' ? XK_BackSpace : KeySym(c);
            const KeyCode code = XKeysymToKeycode(display, sym);
            if (code == 0) {
                // Typing stops here; the characters before this one have already been sent.
                typed = false;
                if (why)
                    *why = std::string("no key gives '") + c + "'";
                return;
            }
            // The second level of the key's first group is the shifted one.
            const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
            // For 'A' the unshifted symbol is 'a', so Shift goes down around the key; for 'a' and
            // Tab the two agree and it stays up.
            if (shifted)
                XTestFakeKeyEvent(display, shift, True, CurrentTime);
            XTestFakeKeyEvent(display, code, True, CurrentTime);
            XTestFakeKeyEvent(display, code, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent(display, shift, False, CurrentTime);
        }
    });
    return extension && typed;
}
