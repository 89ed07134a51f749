#include "platform/ui/ScreenObstacles.h"

#include "platform/ui/DialogFit.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/Wnd.h"

#include <algorithm>
#include <utility>

namespace {

HWND OwnerOf(const UiSession& s, HWND h)
{
    const WndData* d = s.Find(h);
    return d && !d->IsChild() ? d->parent : nullptr;
}

bool OwnedBy(const UiSession& s, HWND h, HWND owner)
{
    for (HWND o = h; o; o = OwnerOf(s, o))
        if (o == owner)
            return true;
    return false;
}

// Which window lies above which: one shown later above one shown before (a modal dialog above the
// windows open when it came, a view's options opened during a run above the progress box), and a
// window always above the window that owns it (a view's options above the view).
std::pair<uint64_t, int> Rank(const UiSession& s, HWND h)
{
    uint64_t shown = 0;
    int owners = -1;
    for (HWND w = h; w; w = OwnerOf(s, w), ++owners)
        if (const WndData* d = s.Find(w))
            shown = std::max(shown, d->shownAt);
    return {shown, owners};
}

struct Shown {
    HWND hwnd;
    CRect rect;
    std::pair<uint64_t, int> rank;
};

// The shown parts of a window's controls, pages included.
void AddChildren(UiSession& s, const WndData& d, CSize base, std::vector<CRect>& controls, std::vector<CRect>& pictures)
{
    for (HWND h : d.children) {
        const WndData* c = s.Find(h);
        CWnd* w = s.WindowOf(h);
        if (!c || !w || !c->Visible())
            continue;
        CRect r;
        const bool native = s.Backend().GetShownRect(h, r);
        if (!native)
            w->GetWindowRect(&r);
        switch (c->kind) {
        case WndKind::GroupBox:
            // Its title, a label on the group's frame, by its characters; inside, the group's controls count.
            if (!c->text.empty())
                controls.push_back(GroupTitle(r, c->text, base));
            break;
        case WndKind::ToolTip: break;
        case WndKind::Dialog: AddChildren(s, *c, base, controls, pictures); break;
        case WndKind::Window: pictures.push_back(r); break;
        case WndKind::Static:
            if (!c->text.empty())
                controls.push_back(r);
            break;
        // Where the backend draws a control otherwise than its rectangle (a closed list at the
        // toolkit's height), what it draws; a tab control by its strip of tabs either way.
        default: controls.push_back(native && c->kind != WndKind::Tab ? r : ShownPart(c->kind, r, base)); break;
        }
    }
}

}  // namespace

PlacementObstacles ScreenObstacles(const std::vector<HWND>& leaveOut)
{
    UiSession& s = UiSession::Current();
    std::vector<Shown> shown;
    for (HWND h : s.Windows()) {
        const WndData* d = s.Find(h);
        CWnd* w = s.WindowOf(h);
        if (!d || !w || d->IsChild() || !d->Visible() || d->kind == WndKind::ToolTip || d->className == "#desktop" ||
            std::any_of(leaveOut.begin(), leaveOut.end(), [&](HWND o) { return o && OwnedBy(s, h, o); }))
            continue;
        CRect r;
        w->GetWindowRect(&r);
        shown.push_back({h, r, Rank(s, h)});
    }
    const CSize base = s.Backend().GetDialogBaseUnits();
    // The dialog the user has to answer now, unless the window is one of its own.
    HWND answer = s.m_modalStack.empty() ? nullptr : s.m_modalStack.back();
    if (std::any_of(leaveOut.begin(), leaveOut.end(), [&](HWND o) { return o && answer && OwnedBy(s, o, answer); }))
        answer = nullptr;
    PlacementObstacles out;
    for (const Shown& window : shown) {
        const WndData& d = *s.Find(window.hwnd);
        std::vector<CRect> controls, pictures;
        if (d.kind == WndKind::Window && d.children.empty()) {
            // A window that draws itself whole (a list) is all control.
            controls.push_back(window.rect);
        } else {
            AddChildren(s, d, base, controls, pictures);
            if (d.menu) {
                CRect client;
                s.WindowOf(window.hwnd)->GetClientRect(&client);
                s.WindowOf(window.hwnd)->ClientToScreen(&client);
                if (client.top > window.rect.top)
                    controls.emplace_back(window.rect.left, window.rect.top, window.rect.right, client.top);
            }
        }
        std::vector<CRect> above;
        for (const Shown& other : shown)
            if (other.rank > window.rank)
                above.push_back(other.rect);
        // What windows above leave of each.
        auto add = [&](const std::vector<CRect>& from, std::vector<CRect>& to) {
            for (const CRect& r : from)
                for (const CRect& part : Uncovered(r, above, kThinnestShownPart))
                    to.push_back(part);
        };
        add(controls, window.hwnd == answer ? out.hard : out.controls);
        add(pictures, out.pictures);
        add({window.rect}, out.windows);
    }
    return out;
}

BesidePlacement PlacementOnScreen(const std::vector<HWND>& leaveOut, const CRect& anchor, CPoint usual, CSize size,
                                  int minHeight)
{
    BesidePlacement p;
    p.work = UiSession::Current().Backend().GetWorkArea();
    p.anchor = anchor;
    p.usual = usual;
    p.size = size;
    p.minHeight = minHeight;
    p.keepFree = ScreenObstacles(leaveOut);
    return p;
}

CRect PlaceOnScreen(const std::vector<HWND>& leaveOut, const CRect& anchor, CPoint usual, CSize size, int minHeight)
{
    return PlaceBeside(PlacementOnScreen(leaveOut, anchor, usual, size, minHeight));
}
