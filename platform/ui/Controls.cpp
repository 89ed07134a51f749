#include "platform/ui/Controls.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cctype>

namespace {

UiSession& S() { return UiSession::Current(); }

bool Alive(const CWnd* w) { return UiSession::Active() && S().Find(w->m_hWnd) != nullptr; }

void Changed(const CWnd* w) { S().Changed(w->m_hWnd, WndChange::Content); }

bool InRange(const WndData& d, int index) { return index >= 0 && size_t(index) < d.items.size(); }

// Range and position of the controls whose range may run either way (up-down, progress bar).
void SetTwoWayRange(CWnd* w, int lower, int upper)
{
    if (!Alive(w))
        return;
    WndData& d = w->Data();
    d.rangeMin = lower;
    d.rangeMax = upper;
    d.pos = std::clamp(d.pos, std::min(lower, upper), std::max(lower, upper));
    Changed(w);
}

int SetTwoWayPos(CWnd* w, int pos)
{
    if (!Alive(w))
        return 0;
    WndData& d = w->Data();
    const int old = d.pos;
    d.pos = std::clamp(pos, std::min(d.rangeMin, d.rangeMax), std::max(d.rangeMin, d.rangeMax));
    Changed(w);
    return old;
}

}  // namespace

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
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    // Check boxes are the buttons whose style says so (BS_CHECKBOX 2, BS_AUTOCHECKBOX 3).
    UINT type = style & 0xF;
    CreateHandle(type == 2 || type == 3 ? WndKind::CheckBox : WndKind::Button, "", text, style, rect, parent, id);
    return TRUE;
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
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Edit, "", "", style, rect, parent, id);
    return TRUE;
}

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
    start = std::min(start, n);
    d.selStart = std::min(start, end);
    d.selEnd = std::max(start, end);
}

void CEdit::GetSel(int& start, int& end) const
{
    start = Data().selStart;
    end = Data().selEnd;
}

void CEdit::ReplaceSel(const std::string& text, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    int n = int(d.text.size());
    int a = std::clamp(d.selStart, 0, n), b = std::clamp(d.selEnd, a, n);
    d.text.replace(size_t(a), size_t(b - a), text);
    d.selStart = d.selEnd = a + int(text.size());
    S().Changed(m_hWnd, WndChange::Text);
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(d.id, EN_CHANGE), LPARAM(m_hWnd));
}

BOOL CEdit::SetReadOnly(BOOL readOnly) { return ModifyStyle(readOnly ? 0u : DWORD(ES_READONLY), readOnly ? DWORD(ES_READONLY) : 0u); }

// Drop-down lists and list boxes.

int CItemListCtrl::AddString(const std::string& text) { return InsertString(-1, text); }

int CItemListCtrl::InsertString(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (index < 0 || size_t(index) > d.items.size())
        index = int(d.items.size());
    d.items.insert(d.items.begin() + index, text);
    d.itemData.insert(d.itemData.begin() + index, 0);
    d.selected.insert(d.selected.begin() + index, 0);
    if (d.curSel >= index)
        ++d.curSel;
    Changed(this);
    return index;
}

int CItemListCtrl::DeleteString(UINT index)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (index >= d.items.size())
        return -1;
    d.items.erase(d.items.begin() + index);
    d.itemData.erase(d.itemData.begin() + index);
    d.selected.erase(d.selected.begin() + index);
    if (d.curSel == int(index))
        d.curSel = -1;
    else if (d.curSel > int(index))
        --d.curSel;
    Changed(this);
    return int(d.items.size());
}

void CItemListCtrl::ResetContent()
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    d.items.clear();
    d.itemData.clear();
    d.selected.clear();
    d.curSel = -1;
    Changed(this);
}

int CItemListCtrl::GetCount() const { return int(Data().items.size()); }

int CItemListCtrl::GetCurSel() const { return Data().curSel; }

int CItemListCtrl::SetCurSel(int index)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (!InRange(d, index)) {
        d.curSel = -1;
        Changed(this);
        return -1;
    }
    d.curSel = index;
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) || d.kind != WndKind::ListBox) {
        std::fill(d.selected.begin(), d.selected.end(), 0);
        d.selected[size_t(index)] = 1;
    }
    Changed(this);
    return index;
}

int CItemListCtrl::SetItemData(int index, uintptr_t data)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index))
        return -1;
    d.itemData[size_t(index)] = data;
    return 0;
}

uintptr_t CItemListCtrl::GetItemData(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? d.itemData[size_t(index)] : uintptr_t(-1);
}

int CItemListCtrl::FindStringExact(int startAfter, const std::string& text) const
{
    const WndData& d = Data();
    int n = int(d.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        const std::string& item = d.items[size_t(i)];
        if (item.size() == text.size() &&
            std::equal(item.begin(), item.end(), text.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return i;
    }
    return -1;
}

int CItemListCtrl::SelectString(int startAfter, const std::string& text)
{
    const WndData& d = Data();
    int n = int(d.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        const std::string& item = d.items[size_t(i)];
        if (item.size() >= text.size() &&
            std::equal(text.begin(), text.end(), item.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return SetCurSel(i);
    }
    return -1;
}

BOOL CComboBox::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::ComboBox, "", "", style, rect, parent, id);
    return TRUE;
}

void CComboBox::GetLBText(int index, std::string& text) const
{
    const WndData& d = Data();
    text = InRange(d, index) ? d.items[size_t(index)] : std::string();
}

int CComboBox::GetLBTextLen(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? int(d.items[size_t(index)].size()) : -1;
}

BOOL CListBox::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::ListBox, "", "", style, rect, parent, id);
    return TRUE;
}

void CListBox::GetText(int index, std::string& text) const
{
    const WndData& d = Data();
    text = InRange(d, index) ? d.items[size_t(index)] : std::string();
}

int CListBox::SetSel(int index, BOOL select)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return -1;  // single-selection boxes use SetCurSel
    if (index == -1)
        std::fill(d.selected.begin(), d.selected.end(), char(select ? 1 : 0));
    else if (InRange(d, index))
        d.selected[size_t(index)] = select ? 1 : 0;
    else
        return -1;
    Changed(this);
    return 0;
}

int CListBox::GetSel(int index) const
{
    const WndData& d = Data();
    if (!InRange(d, index))
        return -1;
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return d.curSel == index ? 1 : 0;
    return d.selected[size_t(index)] ? 1 : 0;
}

int CListBox::GetSelCount() const
{
    const WndData& d = Data();
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return -1;
    return int(std::count(d.selected.begin(), d.selected.end(), 1));
}

int CListBox::GetSelItems(int maxItems, int* items) const
{
    const WndData& d = Data();
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return -1;
    int n = 0;
    for (size_t i = 0; i < d.selected.size() && n < maxItems; ++i)
        if (d.selected[i])
            items[n++] = int(i);
    return n;
}

// Report list view.

BOOL CListCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::ListView, "", "", style, rect, parent, id);
    return TRUE;
}

int CListCtrl::InsertColumn(int col, const std::string& heading, int, int width)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (col < 0 || size_t(col) > d.columns.size())
        col = int(d.columns.size());
    d.columns.insert(d.columns.begin() + col, heading);
    d.columnWidths.insert(d.columnWidths.begin() + col, width < 0 ? 100 : width);
    // Sub-item texts are kept for columns 1 and up.
    if (col > 0)
        for (auto& row : d.subItems)
            if (row.size() >= size_t(col - 1))
                row.insert(row.begin() + (col - 1), std::string());
    Changed(this);
    return col;
}

BOOL CListCtrl::DeleteColumn(int col)
{
    WndData& d = Data();
    if (!Alive(this) || col < 0 || size_t(col) >= d.columns.size())
        return FALSE;
    d.columns.erase(d.columns.begin() + col);
    d.columnWidths.erase(d.columnWidths.begin() + col);
    if (col > 0)
        for (auto& row : d.subItems)
            if (size_t(col - 1) < row.size())
                row.erase(row.begin() + (col - 1));
    Changed(this);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int col) const
{
    const WndData& d = Data();
    return col >= 0 && size_t(col) < d.columnWidths.size() ? d.columnWidths[size_t(col)] : 0;
}

BOOL CListCtrl::SetColumnWidth(int col, int width)
{
    WndData& d = Data();
    if (!Alive(this) || col < 0 || size_t(col) >= d.columnWidths.size())
        return FALSE;
    d.columnWidths[size_t(col)] = width;
    Changed(this);
    return TRUE;
}

int CListCtrl::InsertItem(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (index < 0 || size_t(index) > d.items.size())
        index = int(d.items.size());
    d.items.insert(d.items.begin() + index, text);
    d.itemData.insert(d.itemData.begin() + index, 0);
    d.selected.insert(d.selected.begin() + index, 0);
    d.subItems.insert(d.subItems.begin() + index, std::vector<std::string>());
    Changed(this);
    return index;
}

BOOL CListCtrl::SetItemText(int index, int subItem, const std::string& text)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index) || subItem < 0)
        return FALSE;
    if (subItem == 0) {
        d.items[size_t(index)] = text;
    } else {
        auto& row = d.subItems[size_t(index)];
        if (row.size() < size_t(subItem))
            row.resize(size_t(subItem));
        row[size_t(subItem - 1)] = text;
    }
    Changed(this);
    return TRUE;
}

std::string CListCtrl::GetItemText(int index, int subItem) const
{
    const WndData& d = Data();
    if (!InRange(d, index) || subItem < 0)
        return {};
    if (subItem == 0)
        return d.items[size_t(index)];
    const auto& row = d.subItems[size_t(index)];
    return size_t(subItem) <= row.size() ? row[size_t(subItem - 1)] : std::string();
}

BOOL CListCtrl::DeleteItem(int index)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index))
        return FALSE;
    d.items.erase(d.items.begin() + index);
    d.itemData.erase(d.itemData.begin() + index);
    d.selected.erase(d.selected.begin() + index);
    d.subItems.erase(d.subItems.begin() + index);
    Changed(this);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    if (!Alive(this))
        return FALSE;
    WndData& d = Data();
    d.items.clear();
    d.itemData.clear();
    d.selected.clear();
    d.subItems.clear();
    Changed(this);
    return TRUE;
}

int CListCtrl::GetItemCount() const { return int(Data().items.size()); }

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask)
{
    WndData& d = Data();
    if (!Alive(this) || (index != -1 && !InRange(d, index)))
        return FALSE;
    if (mask & LVIS_SELECTED) {
        if (index == -1)
            std::fill(d.selected.begin(), d.selected.end(), char((state & LVIS_SELECTED) ? 1 : 0));
        else
            d.selected[size_t(index)] = (state & LVIS_SELECTED) ? 1 : 0;
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED) && index >= 0)
        d.curSel = index;
    Changed(this);
    return TRUE;
}

UINT CListCtrl::GetItemState(int index, UINT mask) const
{
    const WndData& d = Data();
    if (!InRange(d, index))
        return 0;
    UINT state = (d.selected[size_t(index)] ? UINT(LVIS_SELECTED) : 0u) | (d.curSel == index ? UINT(LVIS_FOCUSED) : 0u);
    return state & mask;
}

int CListCtrl::GetNextItem(int start, int flags) const
{
    const WndData& d = Data();
    for (int i = start + 1; i < int(d.items.size()); ++i)
        if (!(flags & LVNI_SELECTED) || d.selected[size_t(i)])
            return i;
    return -1;
}

UINT CListCtrl::GetSelectedCount() const
{
    const WndData& d = Data();
    return UINT(std::count(d.selected.begin(), d.selected.end(), 1));
}

BOOL CListCtrl::SetItemData(int index, uintptr_t data)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index))
        return FALSE;
    d.itemData[size_t(index)] = data;
    return TRUE;
}

uintptr_t CListCtrl::GetItemData(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? d.itemData[size_t(index)] : 0;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    DWORD old = Data().extendedStyle;
    if (Alive(this))
        Data().extendedStyle = style;
    return old;
}

DWORD CListCtrl::GetExtendedStyle() const { return Data().extendedStyle; }

// Tab control.

BOOL CTabCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Tab, "", "", style, rect, parent, id);
    return TRUE;
}

int CTabCtrl::InsertItem(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (index < 0 || size_t(index) > d.items.size())
        index = int(d.items.size());
    d.items.insert(d.items.begin() + index, text);
    if (d.curSel < 0)
        d.curSel = 0;
    else if (d.curSel >= index && d.items.size() > 1)
        ++d.curSel;
    Changed(this);
    return index;
}

BOOL CTabCtrl::DeleteAllItems()
{
    if (!Alive(this))
        return FALSE;
    Data().items.clear();
    Data().curSel = -1;
    Changed(this);
    return TRUE;
}

int CTabCtrl::GetItemCount() const { return int(Data().items.size()); }

int CTabCtrl::GetCurSel() const { return Data().curSel; }

int CTabCtrl::SetCurSel(int index)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index))
        return -1;
    int old = d.curSel;
    d.curSel = index;
    Changed(this);
    return old;
}

std::string CTabCtrl::GetItemText(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? d.items[size_t(index)] : std::string();
}

void CTabCtrl::AdjustRect(BOOL larger, CRect* rect) const
{
    // Tabs 21 pixels high, a 2-pixel frame around the display area.
    const int header = 21, frame = 2;
    if (larger) {
        rect->left -= frame;
        rect->right += frame;
        rect->top -= header + frame;
        rect->bottom += frame;
    } else {
        rect->left += frame;
        rect->right -= frame;
        rect->top += header + frame;
        rect->bottom -= frame;
    }
}

// Trackbar.

BOOL CSliderCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Slider, "", "", style, rect, parent, id);
    return TRUE;
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    d.rangeMin = minimum;
    d.rangeMax = std::max(minimum, maximum);
    d.pos = std::clamp(d.pos, d.rangeMin, d.rangeMax);
    Changed(this);
}

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) { SetRange(minimum, Data().rangeMax, redraw); }
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) { SetRange(Data().rangeMin, maximum, redraw); }

void CSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = Data().rangeMin;
    maximum = Data().rangeMax;
}

int CSliderCtrl::GetRangeMin() const { return Data().rangeMin; }
int CSliderCtrl::GetRangeMax() const { return Data().rangeMax; }

void CSliderCtrl::SetPos(int pos)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    d.pos = std::clamp(pos, d.rangeMin, d.rangeMax);
    Changed(this);
}

int CSliderCtrl::GetPos() const { return Data().pos; }

void CSliderCtrl::SetTicFreq(int freq)
{
    if (Alive(this))
        Data().ticFreq = freq;
}

int CSliderCtrl::SetPageSize(int size)
{
    int old = Data().pageSize;
    if (Alive(this))
        Data().pageSize = size;
    return old;
}

int CSliderCtrl::GetPageSize() const { return Data().pageSize; }

int CSliderCtrl::SetLineSize(int size)
{
    int old = Data().lineSize;
    if (Alive(this))
        Data().lineSize = size;
    return old;
}

int CSliderCtrl::GetLineSize() const { return Data().lineSize; }

// Up-down control.

BOOL CSpinButtonCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Spin, "", "", style, rect, parent, id);
    return TRUE;
}

void CSpinButtonCtrl::SetRange(int lower, int upper) { SetTwoWayRange(this, lower, upper); }

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const
{
    lower = Data().rangeMin;
    upper = Data().rangeMax;
}

int CSpinButtonCtrl::SetPos(int pos) { return SetTwoWayPos(this, pos); }

int CSpinButtonCtrl::GetPos() const { return Data().pos; }

// Scroll bar.

BOOL CScrollBar::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::ScrollBar, "", "", style, rect, parent, id);
    return TRUE;
}

void CScrollBar::SetScrollRange(int minimum, int maximum, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    d.rangeMin = minimum;
    d.rangeMax = std::max(minimum, maximum);
    d.pos = std::clamp(d.pos, d.rangeMin, d.rangeMax);
    Changed(this);
}

void CScrollBar::GetScrollRange(int* minimum, int* maximum) const
{
    *minimum = Data().rangeMin;
    *maximum = Data().rangeMax;
}

int CScrollBar::SetScrollPos(int pos, BOOL)
{
    if (!Alive(this))
        return 0;
    WndData& d = Data();
    int old = d.pos;
    // With a page, the last position leaves one page in view.
    int top = d.pageSize > 0 ? std::max(d.rangeMin, d.rangeMax - d.pageSize + 1) : d.rangeMax;
    d.pos = std::clamp(pos, d.rangeMin, top);
    Changed(this);
    return old;
}

int CScrollBar::GetScrollPos() const { return Data().pos; }

BOOL CScrollBar::SetScrollInfo(const SCROLLINFO* info, BOOL redraw)
{
    if (!Alive(this))
        return FALSE;
    WndData& d = Data();
    if (info->fMask & SIF_RANGE) {
        d.rangeMin = info->nMin;
        d.rangeMax = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        d.pageSize = int(info->nPage);
    SetScrollPos(info->fMask & SIF_POS ? info->nPos : d.pos, redraw);
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const
{
    const WndData& d = Data();
    info->fMask = mask;
    info->nMin = d.rangeMin;
    info->nMax = d.rangeMax;
    info->nPage = UINT(std::max(0, d.pageSize));
    info->nPos = d.pos;
    info->nTrackPos = d.trackPos;
    return TRUE;
}

// Progress bar.

BOOL CProgressCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Progress, "", "", style, rect, parent, id);
    return TRUE;
}

void CProgressCtrl::SetRange32(int lower, int upper) { SetTwoWayRange(this, lower, upper); }

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = Data().rangeMin;
    upper = Data().rangeMax;
}

int CProgressCtrl::SetPos(int pos) { return SetTwoWayPos(this, pos); }

int CProgressCtrl::GetPos() const { return Data().pos; }

int CProgressCtrl::OffsetPos(int delta) { return SetPos(GetPos() + delta); }

int CProgressCtrl::SetStep(int step)
{
    int old = m_step;
    m_step = step;
    return old;
}

int CProgressCtrl::StepIt()
{
    WndData& d = Data();
    int old = d.pos;
    long long next = (long long)d.pos + m_step;
    if (next > d.rangeMax)
        next = d.rangeMin + (next - d.rangeMax);
    SetPos(int(std::clamp<long long>(next, INT32_MIN, INT32_MAX)));
    return old;
}

// Static text and group box.

BOOL CStatic::Create(const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::Static, "", text, style, rect, parent, id);
    return TRUE;
}

// Tool tips.

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    if (m_hWnd || !parent || !parent->m_hWnd)
        return FALSE;
    CreateHandle(WndKind::ToolTip, "", "", (style | WS_POPUP) & ~(WS_CHILD | WS_VISIBLE), CRect(), parent, 0);
    return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const std::string& text)
{
    if (!Alive(this) || !tool || !tool->m_hWnd)
        return FALSE;
    WndData& d = Data();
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
            if (!d.shownTip.empty() && d.shownTip == t.text)
                d.shownTip = text;
            t.text = text;
        }
    Changed(this);
}

std::string CToolTipCtrl::GetToolText(CWnd* tool) const
{
    for (const WndData::Tool& t : Data().tools)
        if (tool && t.hwnd == tool->m_hWnd)
            return t.text;
    return {};
}

int CToolTipCtrl::GetToolCount() const { return int(Data().tools.size()); }

void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, WPARAM(activate)); }

void CToolTipCtrl::RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, LPARAM(msg)); }

std::string CToolTipCtrl::GetShownTip() const { return Data().shownTip; }

LRESULT CToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TTM_ACTIVATE) {
        Data().active = wParam != 0;
        if (!wParam)
            Data().shownTip.clear();
        Changed(this);
        return 0;
    }
    if (message == TTM_RELAYEVENT) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        WndData& d = Data();
        if (!msg || !d.active || msg->message < WM_MOUSEMOVE || msg->message > WM_MOUSEWHEEL)
            return 0;
        std::string tip;
        if (msg->message == WM_MOUSEMOVE)
            for (const WndData::Tool& t : d.tools)
                if (t.hwnd == msg->hwnd)
                    tip = t.text;
        if (tip != d.shownTip) {
            d.shownTip = tip;
            Changed(this);
        }
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
