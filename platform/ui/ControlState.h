// What the files of the common controls share: the session and the state of a control's record.
// Private to the window layer.
#pragma once

#include "platform/ui/UiSession.h"
#include "platform/ui/Wnd.h"

#include <string>

namespace ControlState {

inline UiSession& S() { return UiSession::Current(); }

// False once the control's window is gone (or no session is left): calls on it then do nothing.
inline bool Alive(const CWnd* w) { return UiSession::Active() && S().Find(w->m_hWnd) != nullptr; }

// Tells the backend that what the control shows has changed.
inline void Changed(const CWnd* w) { S().Changed(w->m_hWnd, WndChange::Content); }

// Tells the backend what this change did to the control's rows, so a long list is not compared or
// rebuilt for one row.
inline void RowsChanged(const CWnd* w, ItemEdit edit)
{
    WndData* d = S().Find(w->m_hWnd);
    if (!d)
        return;
    d->itemEdit = edit;
    S().Changed(w->m_hWnd, WndChange::Content);
    if ((d = S().Find(w->m_hWnd)))
        d->itemEdit = {};
}
inline ItemEdit Splice(size_t first, size_t removed, size_t inserted) { return {ItemEdit::Splice, first, removed, inserted}; }
// The selection of rows [first, first + count) and the current row.
inline ItemEdit Selection(size_t first, size_t count) { return {ItemEdit::Select, first, 0, count}; }

inline bool InRange(const WndData& d, int index) { return index >= 0 && size_t(index) < d.items.size(); }

// Inserts an item with its data and selection at index (at the end when out of range); returns where.
inline int InsertItemRow(WndData& d, int index, const std::string& text)
{
    if (index < 0 || size_t(index) > d.items.size())
        index = int(d.items.size());
    d.items.insert(d.items.begin() + index, text);
    d.itemData.insert(d.itemData.begin() + index, 0);
    d.selected.insert(d.selected.begin() + index, 0);
    return index;
}

}  // namespace ControlState
