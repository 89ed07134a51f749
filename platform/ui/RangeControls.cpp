// The controls that hold a position in a range: trackbar, up-down control, scroll bar and progress bar.
#include "platform/ui/Controls.h"

#include "platform/ui/ControlState.h"

#include <algorithm>

using namespace ControlState;

namespace {

// Range and position of the controls whose range may run either way (up-down, progress bar).
void SetTwoWayRange(CWnd* w, int lower, int upper)
{
    // A control that is not alive keeps its stored values, so a late call does nothing.
    if (!Alive(w))
        return;
    WndData& d = w->Data();
    d.rangeMin = lower;
    d.rangeMax = upper;
    // The bounds are sorted for the clamp because std::clamp is undefined when the low bound
    // exceeds the high one. A range of 100 to 0 stays stored that way round, and a position of 120
    // becomes 100.
    d.pos = std::clamp(d.pos, std::min(lower, upper), std::max(lower, upper));
    Changed(w);
}

// Returns the bounds as they were stored, so a two-way range set from high to low comes back from
// high to low.
void GetRangeOf(const CWnd* w, int& lower, int& upper)
{
    lower = w->Data().rangeMin;
    upper = w->Data().rangeMax;
}

// Returns the position held before the call. The 0 for a control that is not alive looks the same
// as a former position of 0.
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

// Trackbar.

BOOL CSliderCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::Slider, "", style, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL)
{
    if (!Alive(this))
        return;
    WndData& d = Data();
    d.rangeMin = minimum;
    // A maximum below the minimum is raised to it, which keeps the range ordered for the clamps
    // here and in SetPos: SetRange(10, 4) stores 10 to 10 and the position becomes 10.
    d.rangeMax = std::max(minimum, maximum);
    d.pos = std::clamp(d.pos, d.rangeMin, d.rangeMax);
    Changed(this);
}

// Goes through SetRange with the stored maximum, so a new minimum above it pulls the maximum
// along: 0 to 10 with a new minimum of 20 becomes 20 to 20.
void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) { SetRange(minimum, Data().rangeMax, redraw); }
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) { SetRange(Data().rangeMin, maximum, redraw); }

void CSliderCtrl::GetRange(int& minimum, int& maximum) const { GetRangeOf(this, minimum, maximum); }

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
    // Read before the Alive test, so the caller gets the stored size even when the new one is not
    // taken.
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
    return CreateControl(WndKind::Spin, "", style, rect, parent, id);
}

void CSpinButtonCtrl::SetRange(int lower, int upper) { SetTwoWayRange(this, lower, upper); }

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const { GetRangeOf(this, lower, upper); }

int CSpinButtonCtrl::SetPos(int pos) { return SetTwoWayPos(this, pos); }

int CSpinButtonCtrl::GetPos() const { return Data().pos; }

// Scroll bar.

BOOL CScrollBar::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::ScrollBar, "", style, rect, parent, id);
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
    // For a range of 0 to 99 and a page of 10 the highest position is 99 - 10 + 1 = 90. A page
    // longer than the range would put it below the minimum, which the std::max above prevents, so
    // the bounds stay ordered.
    d.pos = std::clamp(pos, d.rangeMin, top);
    Changed(this);
    return old;
}

int CScrollBar::GetScrollPos() const { return Data().pos; }

// Takes only the parts named in fMask; the others keep their stored values.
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
    // Runs last, so that the position is clamped against the new range and page. Without SIF_POS
    // the current position is clamped again: at 90 in 0 to 99, a page grown from 10 to 20 moves it
    // to 80.
    SetScrollPos(info->fMask & SIF_POS ? info->nPos : d.pos, redraw);
    return TRUE;
}

// The mask is only copied into the result; range, page, position and track position are filled in
// whatever it says.
BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const
{
    const WndData& d = Data();
    info->fMask = mask;
    info->nMin = d.rangeMin;
    info->nMax = d.rangeMax;
    // A negative page size would turn into a huge unsigned number, so it is reported as 0.
    info->nPage = UINT(std::max(0, d.pageSize));
    info->nPos = d.pos;
    info->nTrackPos = d.trackPos;
    return TRUE;
}

// Progress bar.

BOOL CProgressCtrl::Create(DWORD style, const CRect& rect, CWnd* parent, UINT id)
{
    return CreateControl(WndKind::Progress, "", style, rect, parent, id);
}

void CProgressCtrl::SetRange32(int lower, int upper) { SetTwoWayRange(this, lower, upper); }

void CProgressCtrl::GetRange(int& lower, int& upper) const { GetRangeOf(this, lower, upper); }

int CProgressCtrl::SetPos(int pos) { return SetTwoWayPos(this, pos); }

int CProgressCtrl::GetPos() const { return Data().pos; }

// Returns the position before the move, as SetPos does, and stops at the ends of the range instead
// of wrapping as StepIt does.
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
    // Added in 64 bits, since a large step could overflow an int before the range is checked. Past
    // the upper end the excess is carried over from the lower one: in 0 to 100, a step of 10 from
    // 95 gives 105 and so 5, while reaching exactly 100 stays at 100.
    long long next = (long long)d.pos + m_step;
    if (next > d.rangeMax)
        next = d.rangeMin + (next - d.rangeMax);
    // Brought back into int range before the narrowing cast; SetPos then clamps it to the
    // control's own range.
    SetPos(int(std::clamp<long long>(next, INT32_MIN, INT32_MAX)));
    return old;
}
