// The controls that hold a list of items: drop-down list, list box, report list view and tab control.
#include "platform/ui/Controls.h"

#include "platform/ui/ControlState.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

using namespace ControlState;

// Drop-down lists and list boxes.

int CItemListCtrl::AddString(const std::string& text) { return InsertString(-1, text); }

// The item vectors of WndData run in parallel, one entry per row, so every insertion or removal
// has to touch all of them. The index InsertItemRow returns replaces the requested one, since
// AddString passes -1.
int CItemListCtrl::InsertString(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    index = InsertItemRow(d, index, text);
    // Keeps the same item current: with row 2 current, an insertion at 1 makes it row 3, while an
    // insertion at 3 leaves it alone.
    if (d.curSel >= index)
        ++d.curSel;
    RowsChanged(this, Splice(size_t(index), 0, 1));
    return index;
}

// Replaces the whole list in one step and reports one change, where repeated AddString calls would
// report one per row. Item data, selection flags and the current row do not carry over.
void CItemListCtrl::SetStrings(const std::vector<std::string>& texts)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    const size_t old = d.items.size();
    d.items = texts;
    d.itemData.assign(texts.size(), 0);
    d.selected.assign(texts.size(), 0);
    d.curSel = -1;
    // The arguments are first row, rows removed and rows added: going from 5 rows to 3 is
    // Splice(0, 5, 3).
    RowsChanged(this, Splice(0, old, texts.size()));
}

// Returns the number of rows left, or -1. The index is unsigned, so a caller's -1 becomes a huge
// value and fails the range check.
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
    // Deleting the current row leaves no row current instead of passing to a neighbour; a current
    // row further down moves up by one to stay on its item.
    if (d.curSel == int(index))
        d.curSel = -1;
    else if (d.curSel > int(index))
        --d.curSel;
    const int count = int(d.items.size());
    RowsChanged(this, Splice(index, 1, 0));
    return count;
}

void CItemListCtrl::ResetContent()
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    const size_t old = d.items.size();
    d.items.clear();
    d.itemData.clear();
    d.selected.clear();
    d.curSel = -1;
    RowsChanged(this, Splice(0, old, 0));
}

int CItemListCtrl::GetCount() const { return int(Data().items.size()); }

int CItemListCtrl::GetCurSel() const { return Data().curSel; }

// An index out of range clears the current row and still returns -1, so that result does not mean
// that nothing changed.
int CItemListCtrl::SetCurSel(int index)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (!InRange(d, index)) {
        d.curSel = -1;
        RowsChanged(this, Selection(0, 0));
        return -1;
    }
    d.curSel = index;
    // The LBS_ bits count only for a list box; in a drop-down list the same style bits are not
    // read as multiple selection. A multiple-selection list box keeps its selection flags and only
    // its current row moves.
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) || d.kind != WndKind::ListBox) {
        std::fill(d.selected.begin(), d.selected.end(), 0);
        d.selected[size_t(index)] = 1;
    }
    RowsChanged(this, Selection(0, 0));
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

// A bad index gives all bits set, which a caller cannot tell from a stored value of the same bits.
// CListCtrl::GetItemData gives 0 instead.
uintptr_t CItemListCtrl::GetItemData(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? d.itemData[size_t(index)] : uintptr_t(-1);
}

// Compares whole texts byte by byte without regard to case. The search starts after startAfter,
// wraps round and tests that row last; a negative startAfter begins at row 0.
int CItemListCtrl::FindStringExact(int startAfter, const std::string& text) const
{
    const WndData& d = Data();
    int n = int(d.items.size());
    for (int k = 1; k <= n; ++k) {
        // With 3 rows and startAfter 1, k = 1, 2, 3 visits rows 2, 0, 1. An empty list never gets
        // here, so n is not 0 in the remainder.
        int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        const std::string& item = d.items[size_t(i)];
        if (item.size() == text.size() &&
            std::equal(item.begin(), item.end(), text.begin(), [](char a, char b) {
                // The casts are needed because tolower is undefined for negative char values other
                // than EOF.
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return i;
    }
    return -1;
}

// Searches in the same order as FindStringExact but accepts an item that merely begins with the
// text, and makes it current. An empty text matches the first row visited. When nothing matches,
// the current row stays as it was.
int CItemListCtrl::SelectString(int startAfter, const std::string& text)
{
    const WndData& d = Data();
    int n = int(d.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((startAfter < 0 ? -1 : startAfter) + k) % n;
        const std::string& item = d.items[size_t(i)];
        // The length test comes first because std::equal reads text.size() characters of the item.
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
    return CreateControl(WndKind::ComboBox, "", style, rect, parent, id);
}

void CComboBox::GetLBText(int index, std::string& text) const
{
    const WndData& d = Data();
    text = InRange(d, index) ? d.items[size_t(index)] : std::string();
}

// Returns -1 for a bad index, which tells it apart from an empty item of length 0; GetLBText gives
// an empty string for both.
int CComboBox::GetLBTextLen(int index) const
{
    const WndData& d = Data();
    return InRange(d, index) ? int(d.items[size_t(index)].size()) : -1;
}

BOOL CListBox::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::ListBox, "", style, rect, parent, id);
}

void CListBox::GetText(int index, std::string& text) const
{
    const WndData& d = Data();
    text = InRange(d, index) ? d.items[size_t(index)] : std::string();
}

// Changes one row's flag, or all rows' flags for index -1, without moving the current row. Returns
// 0 on success, not the previous state.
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
    RowsChanged(this, index == -1 ? Selection(0, d.items.size()) : Selection(size_t(index), 1));
    return 0;
}

int CListBox::GetSel(int index) const
{
    const WndData& d = Data();
    if (!InRange(d, index))
        return -1;
    // A single-selection box answers from the current row, a multiple-selection box from the
    // flags; SetCurSel and SetSel write to match.
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return d.curSel == index ? 1 : 0;
    return d.selected[size_t(index)] ? 1 : 0;
}

int CListBox::GetSelCount() const
{
    const WndData& d = Data();
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return -1;
    // Counts entries equal to 1, so code that sets a flag must store exactly 1, not just a nonzero
    // value.
    return int(std::count(d.selected.begin(), d.selected.end(), 1));
}

// Writes the selected rows in ascending order and stops at maxItems, so items needs room for that
// many. The result is the number written, which may be less than GetSelCount.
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

// Replaces the whole selection and reports one change. Rows out of range are skipped without
// failing the call, and duplicates do no harm.
int CListBox::SetSelItems(const std::vector<int>& rows)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (!(d.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        return -1;
    std::fill(d.selected.begin(), d.selected.end(), 0);
    for (int row : rows)
        if (InRange(d, row))
            d.selected[size_t(row)] = 1;
    RowsChanged(this, Selection(0, d.items.size()));
    return 0;
}

// Report list view.

BOOL CListCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::ListView, "", style, rect, parent, id);
}

// A column position out of range appends, and a negative width becomes 100. The unnamed third
// parameter is ignored.
int CListCtrl::InsertColumn(int col, const std::string& heading, int, int width)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (col < 0 || size_t(col) > d.columns.size())
        col = int(d.columns.size());
    d.columns.insert(d.columns.begin() + col, heading);
    // Headings and widths are parallel vectors, so both get their entry at the same position.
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
    // Column col has its text at col - 1 in the row. Rows may be shorter than the column count,
    // and a row that ends before this column has nothing to remove.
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
    RowsChanged(this, ItemEdit{ItemEdit::Columns});
    return TRUE;
}

int CListCtrl::InsertItem(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    index = InsertItemRow(d, index, text);
    // InsertItemRow also serves lists without sub-items, so the row's sub-item entry is added
    // here, at the index it returned. Without it, later rows would show their neighbours' texts.
    d.subItems.insert(d.subItems.begin() + index, std::vector<std::string>());
    RowsChanged(this, Splice(size_t(index), 0, 1));
    return index;
}

// Sub-item 0 is the row's own text in items; higher ones live in subItems, shifted down by one.
BOOL CListCtrl::SetItemText(int index, int subItem, const std::string& text)
{
    WndData& d = Data();
    if (!Alive(this) || !InRange(d, index) || subItem < 0)
        return FALSE;
    if (subItem == 0) {
        d.items[size_t(index)] = text;
    } else {
        auto& row = d.subItems[size_t(index)];
        // Grows the row only as far as needed: sub-item 3 on an empty row makes three entries, and
        // the text goes into entry 2.
        if (row.size() < size_t(subItem))
            row.resize(size_t(subItem));
        row[size_t(subItem - 1)] = text;
    }
    RowsChanged(this, Splice(size_t(index), 1, 1));
    return TRUE;
}

// Replaces the texts of all rows, the first string of each being the item and the rest its
// sub-items. Unlike SetStrings, it keeps item data, selection flags and the current row by
// position, so a refresh with the same row order does not lose them.
void CListCtrl::SetRows(const std::vector<std::vector<std::string>>& rows)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    const size_t n = rows.size();
    d.items.resize(n);
    d.itemData.resize(n, 0);
    d.selected.resize(n, 0);
    d.subItems.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string>& row = rows[i];
        d.items[i] = row.empty() ? std::string() : row.front();
        // An empty row must not form begin() + 1, so rows of fewer than two strings assign an
        // empty range.
        d.subItems[i].assign(row.size() > 1 ? row.begin() + 1 : row.end(), row.end());
    }
    // Drops a current row that no longer exists. The cap at INT32_MAX keeps the conversion to int
    // in range.
    if (d.curSel >= int(std::min<size_t>(n, INT32_MAX)))
        d.curSel = -1;
    Changed(this);
}

std::string CListCtrl::GetItemText(int index, int subItem) const
{
    const WndData& d = Data();
    if (!InRange(d, index) || subItem < 0)
        return {};
    if (subItem == 0)
        return d.items[size_t(index)];
    const auto& row = d.subItems[size_t(index)];
    // Rows are stored only as long as their last set text, so a sub-item beyond the end reads as
    // empty.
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
    // The focus is not handed to a neighbour when its row goes; a focus further down follows its
    // item up.
    if (d.curSel == index)
        d.curSel = -1;
    else if (d.curSel > index)
        --d.curSel;
    RowsChanged(this, Splice(size_t(index), 1, 0));
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    if (!Alive(this))
        return FALSE;
    WndData& d = Data();
    const size_t old = d.items.size();
    d.items.clear();
    d.itemData.clear();
    d.selected.clear();
    d.subItems.clear();
    d.curSel = -1;
    RowsChanged(this, Splice(0, old, 0));
    return TRUE;
}

int CListCtrl::GetItemCount() const { return int(Data().items.size()); }

// Index -1 applies the selection to every row. Only states named in mask are considered: state
// LVIS_SELECTED with mask LVIS_FOCUSED selects nothing.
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
    // The focus belongs to a single row, kept in curSel, so index -1 cannot set it.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED) && index >= 0)
        d.curSel = index;
    RowsChanged(this, index == -1 ? Selection(0, d.items.size()) : Selection(size_t(index), 1));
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

// Looks strictly after start, so -1 begins at row 0 and passing back each result walks the rows.
// LVNI_SELECTED is the only flag that has an effect; without it the next row is returned.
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
    return CreateControl(WndKind::Tab, "", style, rect, parent, id);
}

// An index out of range appends. The return value is the position actually used.
int CTabCtrl::InsertItem(int index, const std::string& text)
{
    if (!Alive(this))
        return -1;
    WndData& d = Data();
    if (index < 0 || size_t(index) > d.items.size())
        index = int(d.items.size());
    d.items.insert(d.items.begin() + index, text);
    // The first tab becomes current by itself. After that the current tab stays the same tab: with
    // tab 1 current, an insertion at 0 makes it tab 2.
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

// Returns the previously current tab, not the new one. A bad index changes nothing, unlike in
// CItemListCtrl::SetCurSel, and -1 can also mean that no tab was current before.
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

// Converts in place between the control's rectangle and its display area; the two directions undo
// each other. With larger false, (0, 0, 100, 80) becomes (2, 23, 98, 78).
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
