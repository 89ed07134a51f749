#include "platform/ui/Wnd.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

struct HDROP__ {
    std::vector<std::string> files;
};

namespace {

UiSession& S() { return UiSession::Current(); }

// Recreates the back buffer at the client size. Whichever context holds it keeps holding it.
void SizeBackBuffer(WndData& d, CSize size)
{
    CBitmap& b = d.backBuffer;
    if (b.IsCreated() && b.GetWidth() == size.cx && b.GetHeight() == size.cy)
        return;
    CDC* holder = b.GetSelectedDC();
    if (holder)
        holder->SelectObject(static_cast<CBitmap*>(nullptr));
    b.DeleteObject();
    if (b.CreateBitmap(std::max(0, int(size.cx)), std::max(0, int(size.cy))))
        std::fill_n(b.GetBits(), size_t(b.GetWidth()) * size_t(b.GetHeight()), 0xFF000000u);
    if (holder)
        holder->SelectObject(&b);
}

CRect Insets(const WndData& d)
{
    if (d.className == "#desktop")
        return {};
    CRect in = S().Backend().GetFrameInsets(d.style, d.IsChild());
    if (d.menu && !d.IsChild())
        in.top += S().Backend().GetMenuBarHeight(d.hwnd);
    return in;
}

// Screen position of the client area's top-left corner.
CPoint ClientOrigin(HWND hwnd)
{
    const WndData* d = S().Find(hwnd);
    if (!d)
        return {};
    CRect in = Insets(*d);
    CPoint p(d->rect.left + in.left, d->rect.top + in.top);
    if (d->IsChild() && d->parent) {
        CPoint o = ClientOrigin(d->parent);
        p.x += o.x;
        p.y += o.y;
    }
    return p;
}

}  // namespace

CWnd::~CWnd()
{
    UiSession* s = UiSession::Active();
    if (!s || !m_hWnd)
        return;
    HWND h = m_hWnd;
    if (s->WindowOf(h) != this)
        return;
    s->Unbind(h, this);
    // A window this object created itself goes with it; a bound control falls back to the framework's object.
    if (!s->WindowOf(h))
        s->Destroy(h);
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd) { return UiSession::Active() ? S().WindowOf(hwnd) : nullptr; }

CWnd* CWnd::GetDesktopWindow() { return S().m_desktop; }

CWnd* CWnd::GetFocus() { return S().WindowOf(S().m_focus); }

CWnd* CWnd::GetActiveWindow()
{
    UiSession& s = S();
    return s.m_modalStack.empty() ? nullptr : s.WindowOf(s.m_modalStack.back());
}

BOOL CWnd::CreateControl(WndKind kind, const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(kind, "", text, style, rect, parent, id);
    return TRUE;
}

HWND CWnd::CreateHandle(WndKind kind, const std::string& className, const std::string& text, DWORD style,
                        const CRect& rect, CWnd* parent, UINT id)
{
    auto data = std::make_unique<WndData>();
    data->kind = kind;
    data->className = className;
    data->text = text;
    data->style = style;
    data->rect = rect;
    data->id = id;
    data->parent = parent ? parent->m_hWnd : nullptr;
    if (kind == WndKind::Spin) {
        // The control's default range runs from 100 down to 0.
        data->rangeMin = 100;
        data->rangeMax = 0;
    }
    if (kind == WndKind::ScrollBar)
        data->pageSize = 0;
    HWND h = S().Register(std::move(data), this);
    S().Changed(h, WndChange::Created);
    SendMessage(WM_CREATE);
    if (WndData* d = S().Find(h); d && d->Visible())
        d->invalid = true;
    return h;
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const CRect& rect, CWnd* parent,
                  UINT id)
{
    if (m_hWnd)
        return FALSE;
    if ((style & WS_CHILD) && (!parent || !parent->m_hWnd))
        return FALSE;
    CreateHandle(WndKind::Window, className ? className : "", windowName ? windowName : "", style, rect, parent, id);
    return m_hWnd != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd || !S().Find(m_hWnd))
        return FALSE;
    S().Destroy(m_hWnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    CWnd* item = parent ? parent->GetDlgItem(int(id)) : nullptr;
    if (!item || m_hWnd)
        return FALSE;
    S().Bind(item->m_hWnd, this);
    return TRUE;
}

WndData& CWnd::Data() const
{
    WndData* d = S().Find(m_hWnd);
    if (!d) {
        static thread_local WndData none;  // calls on a window that is gone read and write nothing lasting
        std::destroy_at(&none);  // the record holds a bitmap, which cannot be assigned
        std::construct_at(&none);
        return none;
    }
    return *d;
}

CWnd* CWnd::GetParent() const
{
    WndData& d = Data();
    return S().WindowOf(d.parent);
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND h = m_hWnd;
    while (WndData* d = S().Find(h)) {
        if (!d->IsChild())
            return S().WindowOf(h);
        h = d->parent;
    }
    return nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    for (HWND child : Data().children)
        if (WndData* d = S().Find(child); d && d->id == UINT(id))
            return S().WindowOf(child);
    return nullptr;
}

int CWnd::GetDlgCtrlID() const { return int(Data().id); }

void CWnd::SetWindowText(const std::string& text)
{
    WndData& d = Data();
    if (!S().Find(m_hWnd))
        return;
    d.text = text;
    if (d.kind == WndKind::Edit)
        d.selStart = d.selEnd = 0;
    S().Changed(m_hWnd, WndChange::Text);
    // A single-line edit reports a new text as a change, as the window system does.
    if (d.kind == WndKind::Edit && !(d.style & ES_MULTILINE))
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, MAKEWPARAM(d.id, EN_CHANGE), LPARAM(m_hWnd));
}

std::string CWnd::GetWindowText() const { return Data().text; }

int CWnd::GetWindowTextLength() const { return int(Data().text.size()); }

void CWnd::SetDlgItemText(int id, const std::string& text)
{
    if (CWnd* item = GetDlgItem(id))
        item->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

void CWnd::SetDlgItemInt(int id, int value, BOOL isSigned)
{
    SetDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(unsigned(value)));
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    std::string text = GetDlgItemText(id);
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = isSigned ? std::strtoll(p, &end, 10) : (long long)std::strtoull(p, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    bool ok = end != p && end && *end == 0 && errno == 0 && v >= (isSigned ? INT32_MIN : 0) &&
              v <= (isSigned ? INT32_MAX : (long long)UINT32_MAX);
    if (translated)
        *translated = ok;
    return ok ? UINT(v) : 0;
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    if (CWnd* item = GetDlgItem(id)) {
        item->Data().check = int(check);
        S().Changed(item->m_hWnd, WndChange::Content);
    }
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? UINT(item->Data().check) : 0;
}

DWORD CWnd::GetStyle() const { return Data().style; }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    WndData& d = Data();
    DWORD old = d.style;
    d.style = (d.style & ~remove) | add;
    if (old != d.style)
        S().Changed(m_hWnd, WndChange::Style);
    return TRUE;
}

BOOL CWnd::ShowWindow(int cmdShow)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    WndData& d = Data();
    BOOL was = d.Visible();
    if (cmdShow == SW_HIDE)
        d.style &= ~WS_VISIBLE;
    else
        d.style |= WS_VISIBLE;
    if (was != d.Visible()) {
        S().Changed(m_hWnd, WndChange::Style);
        if (d.Visible() && !d.IsChild())
            d.shownAt = ++S().m_shownCount;
        if (d.Visible())
            d.invalid = true;
        else if (HWND f = S().m_focus) {
            // Hidden windows cannot keep the focus.
            for (HWND h = f; WndData* fd = S().Find(h); h = fd->parent) {
                if (h == m_hWnd) {
                    S().m_focus = nullptr;
                    break;
                }
                if (!fd->IsChild())
                    break;
            }
        }
    }
    return was;
}

BOOL CWnd::IsWindowVisible() const
{
    // Visible only when every parent up to the top-level window is visible too.
    for (HWND h = m_hWnd; WndData* d = S().Find(h); h = d->parent) {
        if (!d->Visible())
            return FALSE;
        if (!d->IsChild())
            return TRUE;
    }
    return FALSE;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    WndData& d = Data();
    BOOL wasDisabled = !d.Enabled();
    if (enable)
        d.style &= ~WS_DISABLED;
    else
        d.style |= WS_DISABLED;
    if (wasDisabled == BOOL(enable))
        S().Changed(m_hWnd, WndChange::Style);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return S().Find(m_hWnd) && Data().Enabled(); }

CWnd* CWnd::SetFocus()
{
    UiSession& s = S();
    HWND old = s.m_focus;
    if (old == m_hWnd || !s.Find(m_hWnd))
        return s.WindowOf(old);
    CWnd* oldWnd = s.WindowOf(old);
    s.m_focus = m_hWnd;
    if (oldWnd) {
        WndData& od = oldWnd->Data();
        oldWnd->SendMessage(WM_KILLFOCUS, WPARAM(m_hWnd));
        UINT code = od.kind == WndKind::Edit ? EN_KILLFOCUS
                    : od.kind == WndKind::ComboBox ? CBN_KILLFOCUS
                    : od.kind == WndKind::ListBox ? LBN_KILLFOCUS : 0xFFFFu;
        if (code != 0xFFFFu && s.Find(old))
            if (CWnd* parent = s.WindowOf(od.parent))
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(od.id, code), LPARAM(old));
    }
    if (s.Find(m_hWnd)) {
        SendMessage(WM_SETFOCUS, WPARAM(old));
        WndData& d = Data();
        if (d.kind == WndKind::Edit)
            if (CWnd* parent = GetParent())
                parent->SendMessage(WM_COMMAND, MAKEWPARAM(d.id, EN_SETFOCUS), LPARAM(m_hWnd));
        s.Changed(m_hWnd, WndChange::Focus);
    }
    return oldWnd;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    if (!S().Find(m_hWnd))
        return;
    WndData& d = Data();
    const CRect oldRect = d.rect;
    CSize oldSize(d.rect.Width(), d.rect.Height());
    const CPoint oldPlace(d.rect.left, d.rect.top);
    d.rect = CRect(x, y, x + std::max(width, 0), y + std::max(height, 0));
    S().Changed(m_hWnd, WndChange::Rect);
    if (oldRect != d.rect) {
        WINDOWPOS pos;
        pos.hwnd = m_hWnd;
        pos.x = d.rect.left;
        pos.y = d.rect.top;
        pos.cx = d.rect.Width();
        pos.cy = d.rect.Height();
        SendMessage(WM_WINDOWPOSCHANGED, 0, LPARAM(&pos));
        if (!S().Find(m_hWnd))
            return;
    }
    if (oldSize != CSize(d.rect.Width(), d.rect.Height())) {
        CRect client;
        GetClientRect(&client);
        if (d.backBuffer.IsCreated())
            SizeBackBuffer(d, client.Size());
        SendMessage(WM_SIZE, 0, LPARAM((client.Width() & 0xFFFF) | ((client.Height() & 0xFFFF) << 16)));
    }
    if (oldPlace != CPoint(x, y) && S().Find(m_hWnd))
        SendMessage(WM_MOVE, 0, LPARAM((x & 0xFFFF) | ((y & 0xFFFF) << 16)));
    if (repaint)
        Invalidate();
}

void CWnd::MoveWindow(const CRect& rect, BOOL repaint) { MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint); }

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    CRect r = Data().rect;
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        cx = r.Width();
        cy = r.Height();
    }
    MoveWindow(x, y, cx, cy, !(flags & SWP_NOREDRAW));
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    return TRUE;
}

void CWnd::GetWindowRect(CRect* rect) const
{
    const WndData& d = Data();
    *rect = CRect(0, 0, d.rect.Width(), d.rect.Height());
    CPoint o = d.IsChild() && d.parent ? ClientOrigin(d.parent) : CPoint();
    rect->OffsetRect(o.x + d.rect.left, o.y + d.rect.top);
}

void CWnd::GetClientRect(CRect* rect) const
{
    const WndData& d = Data();
    CRect in = S().Find(m_hWnd) ? Insets(d) : CRect();
    *rect = CRect(0, 0, std::max(0, d.rect.Width() - in.left - in.right), std::max(0, d.rect.Height() - in.top - in.bottom));
}

void CWnd::ClientToScreen(CPoint* point) const
{
    CPoint o = ClientOrigin(m_hWnd);
    point->x += o.x;
    point->y += o.y;
}

void CWnd::ClientToScreen(CRect* rect) const
{
    CPoint o = ClientOrigin(m_hWnd);
    rect->OffsetRect(o.x, o.y);
}

void CWnd::ScreenToClient(CPoint* point) const
{
    CPoint o = ClientOrigin(m_hWnd);
    point->x -= o.x;
    point->y -= o.y;
}

void CWnd::ScreenToClient(CRect* rect) const
{
    CPoint o = ClientOrigin(m_hWnd);
    rect->OffsetRect(-o.x, -o.y);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, message, wParam, lParam); }

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, message, wParam, lParam); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (auto it = m_messages.find(message); it != m_messages.end())
        return it->second(wParam, lParam);
    auto point = [lParam] { return CPoint(short(lParam & 0xFFFF), short((lParam >> 16) & 0xFFFF)); };
    switch (message) {
    case WM_COMMAND:
        if (OnCommand(wParam, lParam))
            return 0;
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        OnNotify(wParam, lParam, &result);
        return result;
    }
    case WM_CREATE:
        return OnCreate();
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SIZE:
        OnSize(UINT(wParam), int(lParam & 0xFFFF), int((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_WINDOWPOSCHANGED:
        OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_TIMER:
        OnTimer(UINT_PTR(wParam));
        return 0;
    // Scroll positions travel in full 32 bits above the code.
    case WM_HSCROLL:
        OnHScroll(LOWORD(wParam), UINT(wParam >> 16), FromHandle(HWND(lParam)));
        return 0;
    case WM_VSCROLL:
        OnVScroll(LOWORD(wParam), UINT(wParam >> 16), FromHandle(HWND(lParam)));
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        OnKeyDown(UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_KEYUP:
        OnKeyUp(UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_CHAR:
        OnChar(UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove(UINT(wParam), point());
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(UINT(wParam), point());
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(UINT(wParam), point());
        return 0;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(UINT(wParam), point());
        return 0;
    case WM_RBUTTONDOWN:
        OnRButtonDown(UINT(wParam), point());
        return 0;
    case WM_RBUTTONUP:
        OnRButtonUp(UINT(wParam), point());
        return 0;
    case WM_MOUSEWHEEL:
        return OnMouseWheel(LOWORD(wParam), short(HIWORD(wParam)), point());
    case WM_DRAWITEM:
        OnDrawItem(int(wParam), reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_DROPFILES:
        OnDropFiles(HDROP(wParam));
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(UINT(wParam), lParam);
        return 0;
    case WM_INITMENUPOPUP:
        OnInitMenuPopup(reinterpret_cast<CMenu*>(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)));
        return 0;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    auto it = m_commands.find({LOWORD(wParam), HIWORD(wParam)});
    if (it == m_commands.end())
        return FALSE;
    CommandHandler handler = it->second;  // the handler may change the map
    handler();
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    auto it = m_notifies.find({UINT(hdr->idFrom), hdr->code});
    if (it == m_notifies.end())
        return FALSE;
    NotifyHandler handler = it->second;
    handler(hdr, result);
    return TRUE;
}

void CWnd::OnPaint() {}

void CWnd::OnDrawItem(int, DRAWITEMSTRUCT* dis)
{
    // Owner-drawn controls draw themselves.
    if (CWnd* item = FromHandle(dis->hwndItem))
        item->DrawItem(dis);
}

void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) {}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    return S().Backend().MessageBox(m_hWnd, text, caption.empty() ? AfxGetAppName() : caption, type);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void*) { return S().SetTimer(m_hWnd, id, elapse); }

BOOL CWnd::KillTimer(UINT_PTR id) { return S().KillTimer(m_hWnd, id); }

void CWnd::Invalidate(BOOL)
{
    if (S().Find(m_hWnd))
        Data().invalid = true;
}

void CWnd::UpdateWindow()
{
    if (S().Find(m_hWnd) && Data().invalid && IsWindowVisible()) {
        Data().invalid = false;
        PaintNow();
    }
}

BOOL CWnd::RedrawWindow(const CRect*, void*, UINT flags)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    if (flags & RDW_INVALIDATE)
        Invalidate();
    if (flags & RDW_UPDATENOW)
        UpdateWindow();
    if (flags & RDW_ALLCHILDREN)
        for (HWND child : std::vector<HWND>(Data().children))
            if (CWnd* c = FromHandle(child))
                c->RedrawWindow(nullptr, nullptr, flags);
    return TRUE;
}

CBitmap* CWnd::GetBackBuffer()
{
    if (!S().Find(m_hWnd))
        return nullptr;
    CRect client;
    GetClientRect(&client);
    SizeBackBuffer(Data(), client.Size());
    return &Data().backBuffer;
}

CDC* CWnd::GetDC()
{
    CBitmap* buffer = GetBackBuffer();
    if (!buffer)
        return nullptr;
    WndData& d = Data();
    // A CPaintDC holds the buffer: drawing through it reaches the same pixels.
    CDC* holder = buffer->GetSelectedDC();
    if (holder && holder != d.windowDC.get())
        return holder;
    if (!d.windowDC)
        d.windowDC = std::make_unique<CDC>();
    if (d.windowDCUses++ == 0) {
        d.windowDC->DeleteDC();
        d.windowDC->CreateCompatibleDC(nullptr);
        d.windowDC->SelectObject(buffer);
    }
    return d.windowDC.get();
}

int CWnd::ReleaseDC(CDC* dc)
{
    if (!dc || !S().Find(m_hWnd))
        return 0;
    WndData& d = Data();
    if (dc != d.windowDC.get())
        return dc == d.backBuffer.GetSelectedDC() ? 1 : 0;  // the CPaintDC that GetDC handed out
    if (d.windowDCUses == 0)
        return 0;
    if (--d.windowDCUses == 0) {
        dc->SelectObject(static_cast<CBitmap*>(nullptr));
        if (!d.painting && IsWindowVisible()) {
            ++d.presentCount;
            S().Backend().Present(d);
        }
    }
    return 1;
}

void CWnd::PaintNow()
{
    HWND h = m_hWnd;
    WndData& d = Data();
    d.painting = true;
    if (d.kind == WndKind::Button && (d.style & 0xF) == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = d.id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (d.Enabled() ? 0u : UINT(ODS_DISABLED)) | (S().m_focus == h ? UINT(ODS_FOCUS) : 0u);
        dis.hwndItem = h;
        GetClientRect(&dis.rcItem);
        CDC* dc = GetDC();
        dis.hDC = dc;
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_DRAWITEM, d.id, LPARAM(&dis));
        if (S().Find(h) && m_hWnd == h)
            ReleaseDC(dc);
    } else {
        GetBackBuffer();
        SendMessage(WM_PAINT);
    }
    if (WndData* after = S().Find(h)) {
        after->painting = false;
        ++after->presentCount;
        S().Backend().Present(*after);
    }
}

CPaintDC::CPaintDC(CWnd* wnd)
{
    CreateCompatibleDC(nullptr);
    CBitmap* buffer = wnd ? wnd->GetBackBuffer() : nullptr;
    if (!buffer)
        return;
    m_hWnd = wnd->m_hWnd;
    m_pLender = buffer->GetSelectedDC();
    if (m_pLender)
        m_pLender->SelectObject(static_cast<CBitmap*>(nullptr));
    SelectObject(buffer);
}

CPaintDC::~CPaintDC()
{
    // The window may have gone while painting; then its buffer and its own context went with it.
    WndData* d = S().Find(m_hWnd);
    if (!d || GetCurrentBitmap() != &d->backBuffer)
        return;
    SelectObject(static_cast<CBitmap*>(nullptr));
    if (m_pLender)
        m_pLender->SelectObject(&d->backBuffer);
}

void CWnd::DragAcceptFiles(BOOL accept)
{
    if (!S().Find(m_hWnd))
        return;
    Data().acceptFiles = accept != FALSE;
    S().Changed(m_hWnd, WndChange::Style);
}

void CWnd::SetMouseTransparent(BOOL transparent)
{
    if (S().Find(m_hWnd))
        Data().mouseTransparent = transparent != FALSE;
}

BOOL CWnd::IsMouseTransparent() const
{
    const WndData* d = S().Find(m_hWnd);
    return d != nullptr && d->mouseTransparent;
}

CMenu* CWnd::GetMenu() const { return Data().menu; }

BOOL CWnd::SetMenu(CMenu* menu)
{
    if (!S().Find(m_hWnd))
        return FALSE;
    CRect before;
    GetClientRect(&before);
    Data().menu = menu;
    S().Changed(m_hWnd, WndChange::Content);
    if (!S().Find(m_hWnd))
        return FALSE;
    // The bar is part of the window: it grows (or shrinks) by it so that the client area keeps its size.
    CRect after;
    GetClientRect(&after);
    const CRect r = Data().rect;
    if (after.Height() != before.Height())
        MoveWindow(r.left, r.top, r.Width(), r.Height() + before.Height() - after.Height(), TRUE);
    return TRUE;
}

void CWnd::UpdateMenuState(CMenu* popup)
{
    if (!popup)
        return;
    for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
        UINT id = popup->GetMenuItemID(int(i));
        if (id == 0 || id == 0xFFFFFFFFu)
            continue;
        auto it = m_updates.find(id);
        if (it == m_updates.end())
            continue;
        CCmdUI ui;
        ui.m_nID = id;
        ui.m_nIndex = i;
        ui.m_pMenu = popup;
        it->second(&ui);
    }
}

HDROP CreateDropList(const std::vector<std::string>& files) { return new HDROP__{files}; }

void ReleaseDropList(HDROP drop) { delete drop; }

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size)
{
    if (!drop)
        return 0;
    if (index == 0xFFFFFFFFu)
        return UINT(drop->files.size());
    if (index >= drop->files.size())
        return 0;
    const std::string& f = drop->files[index];
    if (buffer && size > 0) {
        size_t n = std::min<size_t>(f.size(), size - 1);
        std::memcpy(buffer, f.data(), n);
        buffer[n] = 0;
    }
    return UINT(f.size());
}

void DragFinish(HDROP) {}

HCURSOR LoadStandardCursor(int id) { return reinterpret_cast<HCURSOR>(uintptr_t(id)); }

HCURSOR SetCursor(HCURSOR cursor)
{
    UiSession& s = S();
    HCURSOR old = LoadStandardCursor(s.m_cursor);
    s.m_cursor = int(reinterpret_cast<uintptr_t>(cursor));
    s.Backend().CursorChanged(s.m_cursor);
    return old;
}

HCURSOR GetCursor() { return LoadStandardCursor(S().m_cursor); }
