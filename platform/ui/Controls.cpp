// The controls' factory and the controls that are neither item lists nor ranges: button, edit, static
// text and tool tip. Item lists are in ListControls.cpp, ranges in RangeControls.cpp.
#include "platform/ui/Controls.h"

#include "platform/ui/ControlState.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace ControlState;

// Builds the C++ object whose class fits kind, creates its window and then hands the object to the
// session. This overload takes a class name; the Create methods below call one without it.
CWnd* CWnd::CreateControl(WndKind kind, const std::string& className, const std::string& text, DWORD style,
                          const CRect& rect, CWnd* parent, UINT id)
{
    std::unique_ptr<CWnd> obj;
    switch (kind) {
    case WndKind::Button:
    case WndKind::CheckBox: obj = std::make_unique<CButton>(); break;
    case WndKind::Edit: obj = std::make_unique<CEdit>(); break;
    case WndKind::ComboBox: obj = std::make_unique<CComboBox>(); break;
    case WndKind::ListBox: obj = std::make_unique<CListBox>(); break;
    case WndKind::ListView: obj = std::make_unique<CListCtrl>(); break;
    case WndKind::Tab: obj = std::make_unique<CTabCtrl>(); break;
    case WndKind::Slider: obj = std::make_unique<CSliderCtrl>(); break;
    case WndKind::Spin: obj = std::make_unique<CSpinButtonCtrl>(); break;
    case WndKind::ScrollBar: obj = std::make_unique<CScrollBar>(); break;
    case WndKind::Progress: obj = std::make_unique<CProgressCtrl>(); break;
    case WndKind::Static:
    case WndKind::GroupBox: obj = std::make_unique<CStatic>(); break;
    case WndKind::ToolTip: obj = std::make_unique<CToolTipCtrl>(); break;
    case WndKind::Window:
    case WndKind::Dialog: obj = std::make_unique<CWnd>(); break;
    }
    // Taken before the move below empties obj. The caller gets this pointer without owning the
    // object.
    CWnd* raw = obj.get();
    HWND h = raw->CreateHandle(kind, className, text, style, rect, parent, id);
    S().Adopt(h, std::move(obj));
    return raw;
}

const char* WndKindName(WndKind kind)
{
    switch (kind) {
    case WndKind::Window: return "window";
    case WndKind::Dialog: return "dialog";
    case WndKind::Button: return "button";
    case WndKind::CheckBox: return "check";
    case WndKind::Edit: return "edit";
    case WndKind::ComboBox: return "combo";
    case WndKind::ListBox: return "listbox";
    case WndKind::ListView: return "listview";
    case WndKind::Tab: return "tab";
    case WndKind::Slider: return "slider";
    case WndKind::Spin: return "spin";
    case WndKind::ScrollBar: return "scrollbar";
    case WndKind::Progress: return "progress";
    case WndKind::Static: return "static";
    case WndKind::GroupBox: return "group";
    case WndKind::ToolTip: return "tooltip";
    }
    return "?";
}

// Buttons.

BOOL CButton::Create(const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    // Check boxes are the buttons whose style says so (BS_CHECKBOX 2, BS_AUTOCHECKBOX 3).
    UINT type = style & 0xF;
    return CreateControl(type == 2 || type == 3 ? WndKind::CheckBox : WndKind::Button, text, style, rect, parent, id);
}

int CButton::GetCheck() const { return Data().check; }

void CButton::SetCheck(int check)
{
    if (!Alive(this))
        return;
    Data().check = check;
    Changed(this);
}

// Edit.

BOOL CEdit::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::Edit, "", style, rect, parent, id);
}

// Stores the selection as byte offsets into the text, lower one first. With "hello", SetSel(0, -1)
// stores 0 to 5 and SetSel(4, 1) stores 1 to 4.
void CEdit::SetSel(int start, int end, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    int n = int(d.text.size());
    if (start < 0) {
        d.selStart = d.selEnd = n;  // -1 removes the selection
        return;
    }
    if (end < 0 || end > n)
        end = n;
    // end is already within 0 to n here; limiting start as well keeps both stored offsets inside
    // the text.
    start = std::min(start, n);
    d.selStart = std::min(start, end);
    d.selEnd = std::max(start, end);
    // The window system shows the selection too: the next key replaces it there as well.
    S().Changed(m_hWnd, WndChange::Content);
}

void CEdit::GetSel(int& start, int& end) const
{
    start = Data().selStart;
    end = Data().selEnd;
}

// Replaces the selected bytes, or inserts when the selection is empty, and leaves the caret behind
// the new text. With "abcdef" and selection 2 to 4, "X" gives "abXef" and a caret at 3.
void CEdit::ReplaceSel(const std::string& text, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    int n = int(d.text.size());
    // The stored offsets are fitted to the current text first. The end is clamped from a upwards,
    // so the length b - a cannot be negative.
    int a = std::clamp(d.selStart, 0, n), b = std::clamp(d.selEnd, a, n);
    d.text.replace(size_t(a), size_t(b - a), text);
    d.selStart = d.selEnd = a + int(text.size());
    S().Changed(m_hWnd, WndChange::Text);
    // Sent after the text and selection are stored, so a parent that reads the control in its
    // EN_CHANGE handler gets the new text.
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(d.id, EN_CHANGE), LPARAM(m_hWnd));
}

// One of the two masks is zero on each call: TRUE adds ES_READONLY, FALSE removes it.
BOOL CEdit::SetReadOnly(BOOL readOnly) { return ModifyStyle(readOnly ? 0u : DWORD(ES_READONLY), readOnly ? DWORD(ES_READONLY) : 0u); }

// Static text and group box.

BOOL CStatic::Create(const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::Static, text, style, rect, parent, id);
}

// Tool tips.

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    // Whatever style the caller passes, the tip becomes a popup that starts hidden: WS_CHILD and
    // WS_VISIBLE are masked out after WS_POPUP is added.
    if (!CreateControl(WndKind::ToolTip, "", (style | WS_POPUP) & ~(WS_CHILD | WS_VISIBLE), CRect(), parent, 0))
        return FALSE;
    // The record exists only from here on, so a SetRelayed call made before Create is carried over
    // from the member.
    Data().relayed = m_bRelayed != FALSE;
    return TRUE;
}

void CToolTipCtrl::SetRelayed(BOOL relayed)
{
    // Kept in the object even without a window, because Create reads it later.
    m_bRelayed = relayed ? TRUE : FALSE;
    if (!Alive(this))
        return;
    WndData& d = Data();
    // An unchanged value ends here, so the backend gets no needless notification.
    if (d.relayed == (relayed != FALSE))
        return;
    d.relayed = relayed != FALSE;
    if (!d.relayed)
        d.shownTip.clear();
    Changed(this);
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const std::string& text)
{
    if (!Alive(this) || !tool || !tool->m_hWnd)
        return FALSE;
    WndData& d = Data();
    // A window has one entry at most: adding it again replaces its text instead of appending a
    // second tool.
    for (WndData::Tool& t : d.tools)
        if (t.hwnd == tool->m_hWnd) {
            t.text = text;
            return TRUE;
        }
    d.tools.push_back({tool->m_hWnd, text});
    Changed(this);
    return TRUE;
}

void CToolTipCtrl::DelTool(CWnd* tool)
{
    if (!Alive(this) || !tool)
        return;
    std::erase_if(Data().tools, [&](const WndData::Tool& t) { return t.hwnd == tool->m_hWnd; });
    Changed(this);
}

void CToolTipCtrl::UpdateTipText(const std::string& text, CWnd* tool)
{
    if (!Alive(this) || !tool)
        return;
    WndData& d = Data();
    for (WndData::Tool& t : d.tools)
        if (t.hwnd == tool->m_hWnd) {
            // The shown tip is known only by its text, so it must be compared before t.text is
            // overwritten. A match lets the tip on display take the new wording at once.
            if (!d.shownTip.empty() && d.shownTip == t.text)
                d.shownTip = text;
            t.text = text;
        }
    Changed(this);
}

// Empty for a null tool as well as for a window that was not added.
std::string CToolTipCtrl::GetToolText(CWnd* tool) const
{
    for (const WndData::Tool& t : Data().tools)
        if (tool && t.hwnd == tool->m_hWnd)
            return t.text;
    return {};
}

int CToolTipCtrl::GetToolCount() const { return int(Data().tools.size()); }

// Goes through WindowProc like a TTM_ACTIVATE sent by anyone else, so the state changes in one
// place.
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, WPARAM(activate)); }

void CToolTipCtrl::RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, LPARAM(msg)); }

std::string CToolTipCtrl::GetShownTip() const { return Data().shownTip; }

// Handles activation and relayed mouse messages, which decide the shown tip; everything else goes
// to CWnd.
LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TTM_ACTIVATE) {
        Data().active = wParam != 0;
        // Deactivating also drops the tip on display, since relays are ignored from then on and
        // could not clear it.
        if (!wParam)
            Data().shownTip.clear();
        Changed(this);
        return 0;
    }
    if (message == TTM_RELAYEVENT) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        WndData& d = Data();
        // Messages outside the mouse range, and all relays while the control is inactive or not
        // relayed, leave the shown tip as it is.
        if (!msg || !d.active || !d.relayed || msg->message < WM_MOUSEMOVE || msg->message > WM_MOUSEWHEEL)
            return 0;
        // Starts empty, so a click, a wheel turn or a move over a window that is no tool hides the
        // tip. Only a move over a tool fills it.
        std::string tip;
        if (msg->message == WM_MOUSEMOVE)
            for (const WndData::Tool& t : d.tools)
                if (t.hwnd == msg->hwnd)
                    tip = t.text;
        // Mouse moves arrive in streams; the backend is told only when the tip differs, not for
        // each move over the same tool.
        if (tip != d.shownTip) {
            d.shownTip = tip;
            Changed(this);
        }
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
