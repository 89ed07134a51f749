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

}  // namespace

std::vector<Window> Screen()
{
    std::vector<Window> out;
    const Connection display = Open();
    if (!display)
        return out;
    const auto previous = XSetErrorHandler(IgnoreErrors);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display.get(), children[i], &a))
                continue;
            const int b = a.border_width;
            out.push_back({children[i], CRect(a.x, a.y, a.x + a.width + 2 * b, a.y + a.height + 2 * b),
                           a.map_state == IsViewable});
        }
        XFree(children);
    }
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return out;
}

unsigned long TopLevelOf(unsigned long id)
{
    const Connection display = Open();
    if (!display || id == 0)
        return 0;
    const auto previous = XSetErrorHandler(IgnoreErrors);
    const ::Window top = DefaultRootWindow(display.get());
    ::Window at = id, found = 0;
    while (at != 0) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display.get(), at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == top) {
            found = at;
            break;
        }
        at = parent;
    }
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return found;
}

unsigned long TransientFor(unsigned long id)
{
    const Connection display = Open();
    if (!display || id == 0)
        return 0;
    const auto previous = XSetErrorHandler(IgnoreErrors);
    ::Window owner = 0;
    if (!XGetTransientForHint(display.get(), id, &owner))
        owner = 0;
    XSync(display.get(), False);
    XSetErrorHandler(previous);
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
    for (auto it = screen.rbegin(); it != screen.rend(); ++it)
        if (it->shown && it->rect.PtInRect(p))
            return it->id;
    return 0;
}

}  // namespace XStacking
