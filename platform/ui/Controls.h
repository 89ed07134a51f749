// The common controls. Each keeps its state in the window record; user actions (UserInput.h) change
// it and send the parent the notifications the window system sends.
#pragma once

#include "platform/ui/Wnd.h"

#include <string>
#include <vector>

class CButton : public CWnd {
public:
    BOOL Create(const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetButtonStyle() const { return GetStyle() & 0xF; }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);  // end -1: to the end of the text
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const std::string& text, BOOL canUndo = FALSE);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
};

// Shared by the drop-down list and the list box.
class CItemListCtrl : public CWnd {
public:
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    // Replaces every item by these texts in one change, so a long list is shown once, not row by row.
    // The selection goes, as after ResetContent.
    void SetStrings(const std::vector<std::string>& texts);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);  // -1 clears; returns the index or -1 (CB_ERR) when out of range
    int SetItemData(int index, uintptr_t data);
    uintptr_t GetItemData(int index) const;
    int FindStringExact(int startAfter, const std::string& text) const;
    int SelectString(int startAfter, const std::string& text);
};

class CComboBox : public CItemListCtrl {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void GetLBText(int index, std::string& text) const;
    int GetLBTextLen(int index) const;
};

class CListBox : public CItemListCtrl {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void GetText(int index, std::string& text) const;
    // Multiple selection.
    int SetSel(int index, BOOL select = TRUE);  // -1: every item
    int GetSel(int index) const;
    int GetSelCount() const;
    int GetSelItems(int maxItems, int* items) const;
    // Multiple selection: exactly these rows selected (others not, rows out of range ignored), in one
    // change. -1 for a single-selection box.
    int SetSelItems(const std::vector<int>& rows);
};

enum : UINT { LVIS_FOCUSED = 1, LVIS_SELECTED = 2, LVNI_ALL = 0, LVNI_SELECTED = 2, LVIF_STATE = 8 };
enum : DWORD { LVS_EX_GRIDLINES = 0x1, LVS_EX_FULLROWSELECT = 0x20 };
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

// Report view: columns, rows of texts, selection.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    int InsertColumn(int col, const std::string& heading, int format = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int col);
    int GetColumnWidth(int col) const;
    BOOL SetColumnWidth(int col, int width);
    int InsertItem(int index, const std::string& text);
    BOOL SetItemText(int index, int subItem, const std::string& text);
    // Sets every row's texts (item text first, then the sub-items) in one change: rows past the new
    // count go, new rows come unselected, kept rows keep their selection and data.
    void SetRows(const std::vector<std::vector<std::string>>& rows);
    std::string GetItemText(int index, int subItem) const;
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const;
    int GetNextItem(int start, int flags) const;
    UINT GetSelectedCount() const;
    BOOL SetItemData(int index, uintptr_t data);
    uintptr_t GetItemData(int index) const;
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;
    BOOL EnsureVisible(int index, BOOL partialOK) { return index >= 0 && index < GetItemCount(); }
};

// Tab control; the pages are child dialogs the owner shows and hides on TCN_SELCHANGE.
class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    int InsertItem(int index, const std::string& text);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);  // previous selection
    std::string GetItemText(int index) const;
    // Between the window rectangle and the display area under the tabs.
    void AdjustRect(BOOL larger, CRect* rect) const;
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    int GetRangeMin() const;
    int GetRangeMax() const;
    void SetPos(int pos);  // limited to the range
    int GetPos() const;
    void SetTicFreq(int freq);
    int SetPageSize(int size);
    int GetPageSize() const;
    int SetLineSize(int size);
    int GetLineSize() const;
};

// Up-down control. Its default range runs from 100 down to 0, so the up arrow moves the position down
// and reports a negative change.
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void SetRange(int lower, int upper);
    void SetRange32(int lower, int upper) { SetRange(lower, upper); }
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);  // previous position; limited to the range
    int GetPos() const;
};

enum : UINT { SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17 };
struct SCROLLINFO {
    UINT cbSize = sizeof(SCROLLINFO);
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void SetScrollRange(int minimum, int maximum, BOOL redraw = TRUE);
    void GetScrollRange(int* minimum, int* maximum) const;
    int SetScrollPos(int pos, BOOL redraw = TRUE);  // previous position; limited to the range
    int GetScrollPos() const;
    BOOL SetScrollInfo(const SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const;
    void ShowScrollBar(BOOL show = TRUE) { ShowWindow(show ? SW_SHOW : SW_HIDE); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const CRect& rect, CWnd* parent, UINT id);
    void SetRange32(int lower, int upper);
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);
    int StepIt();  // wraps to the lower end past the upper one, as the control does

private:
    int m_step = 10;
};

// Label or group box (kind from the template or the BS_GROUPBOX-like choice at Create).
class CStatic : public CWnd {
public:
    BOOL Create(const std::string& text, DWORD style, const CRect& rect, CWnd* parent, UINT id = 0xFFFF);
};

// Tool tips: one tip per tool window. A relayed mouse move over a tool shows its tip while the
// control is active; other relayed mouse messages hide it.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // Whether the owner relays the mouse to the control (from the start, and kept across Create). While
    // it does not, no tip shows: relays are not taken, the tip shown goes, and the desktop, whose tips
    // appear without relaying, has none on the tools.
    void SetRelayed(BOOL relayed);
    BOOL IsRelayed() const { return m_bRelayed; }
    BOOL AddTool(CWnd* tool, const std::string& text);
    void DelTool(CWnd* tool);
    void UpdateTipText(const std::string& text, CWnd* tool);
    std::string GetToolText(CWnd* tool) const;
    int GetToolCount() const;
    void Activate(BOOL activate);
    void RelayEvent(MSG* msg);
    int SetMaxTipWidth(int width) { return 0; }
    void SetDelayTime(UINT delay) {}
    // The tip shown now, empty when none.
    std::string GetShownTip() const;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL m_bRelayed = TRUE;
};
