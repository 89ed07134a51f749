/*
 * Asks the X server for its window tree and stacking order, for checks of which window covers
 * which. Screen takes a snapshot from the bottom up, and Place and OnTopAt work on that snapshot
 * alone, so it must be taken anew after windows move. TopLevelOf and TransientFor ask the server
 * directly; TopLevelOf gives the id to look up with Place, since a window manager's frame may
 * stand in the list in the window's stead.
 */
#include "XStacking.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace XStacking {

namespace {

using Connection = std::unique_ptr<Display, int (*)(Display*)>;

Connection Open() { return Connection(XOpenDisplay(nullptr), XCloseDisplay); }

// Nothing the server reports about a window that went away ends the test program.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// A connection of its own, quiet about such errors while it lives; every request is answered before
// the program's own handler comes back.
struct Asking {
    Connection display = Open();
    int (*previous)(Display*, XErrorEvent*) = nullptr;
    Asking()
    {
        if (display)
            previous = XSetErrorHandler(IgnoreErrors);
    }
    ~Asking()
    {
        if (display) {
            // X errors arrive asynchronously; syncing brings in those still due while they are
            // ignored. The connection member closes only after this body.
            XSync(display.get(), False);
            XSetErrorHandler(previous);
        }
    }
};

}  // namespace

std::vector<Window> Screen()
{
    std::vector<Window> out;
    const Asking server;
    Display* display = server.display.get();
    if (!display)
        return out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a))
                continue;
            const int b = a.border_width;
            // X gives the size without the border: x 10, width 100 and border 1 end at 112.
            out.push_back({children[i], CRect(a.x, a.y, a.x + a.width + 2 * b, a.y + a.height + 2 * b),
                           a.map_state == IsViewable});
        }
        XFree(children);
    }
    return out;
}

unsigned long TopLevelOf(unsigned long id)
{
    const Asking server;
    Display* display = server.display.get();
    if (!display || id == 0)
        return 0;
    const ::Window top = DefaultRootWindow(display);
    ::Window at = id, found = 0;
    // Climbs parent by parent until the parent is the root. The root itself has parent 0, so
    // asking for it ends the loop with 0.
    while (at != 0) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == top) {
            found = at;
            break;
        }
        at = parent;
    }
    return found;
}

unsigned long TransientFor(unsigned long id)
{
    const Asking server;
    Display* display = server.display.get();
    if (!display || id == 0)
        return 0;
    ::Window owner = 0;
    if (!XGetTransientForHint(display, id, &owner))
        owner = 0;
    return owner;
}

int Place(const std::vector<Window>& screen, unsigned long topLevel)
{
    for (size_t i = 0; i < screen.size(); ++i)
        if (screen[i].id == topLevel)
            return int(i);
    return -1;
}

unsigned long OnTopAt(const std::vector<Window>& screen, CPoint p)
{
    // The last window in the list is the topmost, so the search runs backwards.
    for (auto it = screen.rbegin(); it != screen.rend(); ++it)
        if (it->shown && it->rect.PtInRect(p))
            return it->id;
    return 0;
}

}  // namespace XStacking
