#include "UserClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool UserClick(WxBackend* wx, HWND hwnd, std::string* why)
{
    CRect r;
    if (!wx->NativeScreenRect(hwnd, r)) {
        if (why)
            *why = "the window is not shown";
        return false;
    }
    // A connection of its own, as another program's input would come.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        if (why)
            *why = "no connection to the X server";
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    const bool extension = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (extension) {
        XTestFakeMotionEvent(display, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    } else if (why) {
        *why = "the X server has no test extension";
    }
    XCloseDisplay(display);
    return extension;
}
