/*
 * Moves values between a dialog's controls and variables, in the direction that m_bSaveAndValidate
 * gives. The DDX functions transfer and the DDV functions check a value just saved; a refusal
 * shows a message and throws CUserException, which skips the rest of the exchange. The exchange
 * object remembers the control prepared last, and errors name and focus that one, so a DDV call
 * belongs directly after the DDX call for its field. The name in a message is worked out from the
 * dialog's layout. RefuseControl and CheckNumberField do similar work without an exchange object
 * and do not throw by themselves.
 */
#include "platform/ui/DataExchange.h"

#include "platform/Format.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The whole text must be one integer, blanks around it allowed.
bool ParseInteger(const std::string& text, long long minimum, long long maximum, long long& value)
{
    int64_t v = 0;
    if (ReadIntegerText(text, v, true) != NumberText::Number || v < minimum || v > maximum)
        return false;
    // "-0" is no value of a field that takes no negative numbers either.
    if (minimum >= 0 && text.find('-') != std::string::npos)
        return false;
    // Written only after all checks have passed, so a refused text leaves the caller's value
    // alone.
    value = v;
    return true;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // The early return guarantees a non-blank character, so the second search succeeds. For "  ab
    // " the first is at 2 and the last at 3, which gives length 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A label as the user reads it: accelerator marks ("&&" stands for "&") and the closing colon removed.
std::string CleanLabel(const std::string& text)
{
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and appends the character after it unseen, so "&File" becomes "File" and
        // "R&&D" becomes "R&D". A lone "&" at the end is dropped.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        label += text[i];
    }
    label = Trimmed(label);
    // Trimming before and after the loop handles blanks on both sides of the colon: "Width : "
    // ends as "Width".
    while (!label.empty() && label.back() == ':')
        label.pop_back();
    return Trimmed(label);
}

// Fills the first %1 and the first %2; a marker that the message lacks is skipped, which lets
// DDV_MaxChars use %1 alone. %2 is searched after a has been inserted, so a must not contain "%2"
// itself.
std::string Substitute(std::string message, const std::string& a, const std::string& b)
{
    if (size_t i = message.find("%1"); i != std::string::npos)
        message.replace(i, 2, a);
    if (size_t i = message.find("%2"); i != std::string::npos)
        message.replace(i, 2, b);
    return message;
}

// Shows the message under the label of the control prepared last, then leaves through Fail. The
// box has to come first because Fail throws.
[[noreturn]] void FailWith(CDataExchange* pDX, const std::string& message)
{
    const HWND control = pDX->LastControl();
    AfxMessageBox(NamedMessage(control && IsWindow(control) ? FieldLabel(CWnd::FromHandle(control)) : std::string(), message),
                  MB_ICONEXCLAMATION);
    pDX->Fail();
}

void FocusControl(HWND control, bool selectText)
{
    if (!control || !IsWindow(control))
        return;
    CWnd* wnd = CWnd::FromHandle(control);
    wnd->SetFocus();
    // The kind is tested before the cast to CEdit. Selecting the whole text lets the user's next
    // key replace the refused value.
    if (selectText && wnd->Data().kind == WndKind::Edit)
        static_cast<CEdit*>(wnd)->SetSel(0, -1);
}

// The bounds must lie within T, because they are what keeps the T(v) conversion from cutting off
// digits. "3000000000" is refused for an int but fits an unsigned. On refusal FailWith throws and
// value keeps its old content.
template <class T>
void ExchangeInteger(CDataExchange* pDX, int id, T& value, long long minimum, long long maximum, const char* message)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!ParseInteger(edit->GetWindowText(), minimum, maximum, v))
            FailWith(pDX, message);
        value = T(v);
    } else {
        edit->SetWindowText(std::to_string(value));
    }
}

template <class T>
void ExchangeReal(CDataExchange* pDX, int id, T& value, int digits)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        // Finiteness is tested after the conversion to T: "1e300" is a finite double but overflows
        // a float, so it is refused there.
        if (ReadDoubleText(edit->GetWindowText(), v, true) != NumberText::Number || !std::isfinite(T(v)))
            FailWith(pDX, "Enter a number.");
        value = T(v);
    } else {
        edit->SetWindowText(Format("%.*g", digits, double(value)));
    }
}

}  // namespace

// Finds the control and records it as the one that later errors refer to. It does not return null:
// a missing dialog or control ends in Fail, which throws, so the DDX functions use the result
// unchecked.
CWnd* CDataExchange::PrepareCtrl(int id)
{
    CWnd* control = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    if (!control)
        Fail();
    m_lastControl = control->m_hWnd;
    m_lastIsEdit = false;
    return control;
}

CWnd* CDataExchange::PrepareEditCtrl(int id)
{
    CWnd* control = PrepareCtrl(id);
    // Must follow PrepareCtrl, which clears the flag. Fail uses it to decide whether to select the
    // text.
    m_lastIsEdit = true;
    return control;
}

void CDataExchange::Fail()
{
    // The user is taken to the control whose value was refused.
    if (m_bSaveAndValidate)
        FocusControl(m_lastControl, m_lastIsEdit);
    // Thrown in both directions, though the focus moves only when saving. FailWith is marked
    // noreturn on the strength of this line.
    throw CUserException();
}

// Guesses the name a user would give a field from where its sibling controls stand. It collects
// labels to the left on the same row and a heading above, then joins them, for instance "Offset
// (X)". The result is empty when nothing fits or the control or its parent is gone.
std::string FieldLabel(const CWnd* control)
{
    if (!control || !control->m_hWnd || !IsWindow(control->m_hWnd))
        return {};
    const WndData& c = control->Data();
    if (!c.parent || !IsWindow(c.parent))
        return {};
    const CRect& r = c.rect;
    const int middle = (r.top + r.bottom) / 2;
    // The field's vertical middle decides, with the label's bottom edge excluded. A field from 8
    // to 24 has its middle at 16, so a label from 10 to 20 is on its row.
    const auto onRow = [&](const CRect& l) { return l.top <= middle && middle < l.bottom; };
    const std::vector<HWND>& siblings = CWnd::FromHandle(c.parent)->Data().children;
    // A heading stands alone on its row (a label beside another field belongs to that field) and
    // heads the field when only fields of the same column lie between them.
    const auto heads = [&](const WndData& l) {
        // The same middle test from the label's side: an input control crossing this height shares
        // the label's row and rules it out as a heading.
        const int m = (l.rect.top + l.rect.bottom) / 2;
        for (HWND h : siblings) {
            if (h == control->m_hWnd || h == l.hwnd)
                continue;
            const WndData& other = CWnd::FromHandle(h)->Data();
            if (other.kind == WndKind::GroupBox)
                continue;
            if (other.kind != WndKind::Static && other.rect.top <= m && m < other.rect.bottom)
                return false;
            const bool between = other.rect.top >= l.rect.bottom && other.rect.bottom <= r.top;
            const bool overlaps = other.rect.left < r.right && r.left < other.rect.right;
            // Same kind and same left and right edges. This lets the third edit box of a column
            // still find the heading over the first.
            const bool sameColumn = other.kind == c.kind && other.rect.left == r.left && other.rect.right == r.right;
            if (between && overlaps && !sameColumn)
                return false;
        }
        return true;
    };
    const WndData* first = nullptr;    // leftmost label of the row
    const WndData* nearest = nullptr;  // label right before the field
    const WndData* column = nullptr;   // heading above the field
    for (HWND h : siblings) {
        if (h == control->m_hWnd)
            continue;
        const WndData& l = CWnd::FromHandle(h)->Data();
        // A check box ending in a colon ("Crop Diffraction Patterns:") switches the fields it labels.
        const std::string trimmed = Trimmed(l.text);
        const bool switchLabel = l.kind == WndKind::CheckBox && !trimmed.empty() && trimmed.back() == ':';
        if ((l.kind != WndKind::Static && !switchLabel) || CleanLabel(l.text).empty())
            continue;
        // The label may reach up to 2 units into the field: with the field's left edge at 100, a
        // right edge of 102 still counts. The first match sets both first and nearest, so below
        // they are either both null or both set.
        if (onRow(l.rect) && l.rect.right <= r.left + 2) {
            if (!first || l.rect.left < first->rect.left)
                first = &l;
            if (!nearest || l.rect.right > nearest->rect.right)
                nearest = &l;
        } else if (!switchLabel && l.rect.bottom <= r.top && (l.rect.left + l.rect.right) / 2 >= r.left &&
                   (l.rect.left + l.rect.right) / 2 <= r.right && (!column || l.rect.bottom > column->rect.bottom) &&
                   heads(l)) {
            // Taken when the label is wholly above the field, centred within its width and lower
            // than the heading found before. heads() is asked last because it walks all siblings
            // again.
            column = &l;
        }
    }
    std::string row;
    if (first) {
        // Examples: "Size" and "X" give "Size (X)", "Width" and "[mm]" give "Width [mm]", while
        // "Name" and "First name" give just "First name". Empty labels were skipped above, so
        // b.front() has a character to read.
        const std::string a = CleanLabel(first->text), b = CleanLabel(nearest->text);
        // A short label before the field ("X", "to") or a unit qualifies the row's label.
        if (nearest == first)
            row = a;
        else if (b.size() <= 2)
            row = a + " (" + b + ")";
        else if (b.front() == '[')
            row = a + " " + b;
        else
            row = b;
    }
    if (!column)
        return row;
    const std::string head = CleanLabel(column->text);
    return row.empty() ? head : head + " (" + row + ")";
}

std::string NamedMessage(const std::string& field, const std::string& message)
{
    return field.empty() ? message : field + ": " + message;
}

// Looks up the field's label itself. For a missing control the label is empty and the message
// appears without a prefix.
void RefuseControl(CWnd* dialog, int id, const std::string& message)
{
    CWnd* control = dialog ? dialog->GetDlgItem(id) : nullptr;
    RefuseControl(dialog, id, message, FieldLabel(control));
}

void RefuseControl(CWnd* dialog, int id, const std::string& message, const std::string& field)
{
    CWnd* control = dialog ? dialog->GetDlgItem(id) : nullptr;
    AfxMessageBox(NamedMessage(field, message), MB_ICONEXCLAMATION);
    // The focus is set after the box has closed, so it ends up on the refused field.
    if (control)
        FocusControl(control->m_hWnd, true);
}

// Returns a default FieldRefusal when the number is acceptable, otherwise the id with the range
// message. A missing control counts as refused.
FieldRefusal CheckNumberField(const CWnd* dialog, int id, const NumberRange& range)
{
    const CWnd* edit = dialog ? dialog->GetDlgItem(id) : nullptr;
    if (!edit)
        return {id, RangeMessage(range)};
    const std::string text = edit->GetWindowText();
    double value = 0.0;
    bool read = false;
    if (range.integer) {
        long long v = 0;
        // Parsed with the widest limits so that range.Contains alone decides. Unreadable text and
        // a number out of range thus get the same message.
        read = ParseInteger(text, LLONG_MIN, LLONG_MAX, v);
        value = double(v);
    } else {
        // Read as a float and then widened, so the range is compared with the rounded value: "0.1"
        // is tested as about 0.1000000015.
        float v = 0.0f;
        read = ReadFloatText(text, v, true) == NumberText::Number;
        value = v;
    }
    if (read && range.Contains(value))
        return {};
    return {id, RangeMessage(range)};
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = edit->GetWindowText();
    else
        edit->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int id, int& value) { ExchangeInteger(pDX, id, value, INT32_MIN, INT32_MAX, "Enter an integer."); }

// Zero is accepted; a text with a minus sign is refused, even "-0".
void DDX_Text(CDataExchange* pDX, int id, unsigned& value) { ExchangeInteger(pDX, id, value, 0, UINT32_MAX, "Enter a positive integer."); }

// The limits follow the platform's long, which has 32 bits on some systems and 64 on others.
void DDX_Text(CDataExchange* pDX, int id, long& value) { ExchangeInteger(pDX, id, value, LONG_MIN, LONG_MAX, "Enter an integer."); }

// Six significant digits here and fifteen for double are what each type holds reliably, so 0.1f is
// shown as "0.1" without rounding noise.
void DDX_Text(CDataExchange* pDX, int id, float& value) { ExchangeReal(pDX, id, value, 6); }

void DDX_Text(CDataExchange* pDX, int id, double& value) { ExchangeReal(pDX, id, value, 15); }

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    auto* button = static_cast<CButton*>(pDX->PrepareCtrl(id));
    if (pDX->m_bSaveAndValidate)
        value = button->Data().check;
    else
        pDX->m_pDlgWnd->CheckDlgButton(id, UINT(value));
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index)
{
    CWnd* control = pDX->PrepareCtrl(id);
    WndData& d = control->Data();
    if (pDX->m_bSaveAndValidate) {
        index = d.curSel;
    } else {
        // An index outside the list clears the selection: with 3 items, 3 becomes -1. Saving
        // likewise hands back curSel as it is, so index can be -1.
        d.curSel = index >= 0 && size_t(index) < d.items.size() ? index : -1;
        // An empty row range reports that only the current row changed, which spares a long list a
        // rebuild.
        ControlState::RowsChanged(control, ControlState::Selection(0, 0));
    }
}

void DDX_LBIndex(CDataExchange* pDX, int id, int& index) { DDX_CBIndex(pDX, id, index); }

void DDX_Slider(CDataExchange* pDX, int id, int& pos)
{
    CWnd* control = pDX->PrepareCtrl(id);
    WndData& d = control->Data();
    if (pDX->m_bSaveAndValidate) {
        pos = d.pos;
    } else {
        // std::clamp needs its lower limit not above the upper one. The inner max ensures that for
        // an inverted range: from 10 to 0, each position becomes 10.
        d.pos = std::clamp(pos, d.rangeMin, std::max(d.rangeMin, d.rangeMax));
        UiSession::Current().Changed(control->m_hWnd, WndChange::Content);
    }
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    // An exchange may run many times over one dialog; an object that already has a window is left
    // alone. Binding does not depend on the direction.
    if (control.m_hWnd)
        return;
    CWnd* item = pDX->PrepareCtrl(id);
    UiSession::Current().Bind(item->m_hWnd, &control);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum)
{
    // Nothing is checked while loading. When saving, the DDX call has already stored the value, so
    // the variable holds the refused number when the exception leaves.
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, Substitute("Enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxUInt(CDataExchange* pDX, unsigned value, unsigned minimum, unsigned maximum)
{
    if (pDX->m_bSaveAndValidate && (value < minimum || value > maximum))
        FailWith(pDX, Substitute("Enter an integer between %1 and %2.", std::to_string(minimum), std::to_string(maximum)));
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minimum, float maximum)
{
    // Written as a negated inclusion so that NaN is refused too; testing for below or above would
    // let it pass.
    if (pDX->m_bSaveAndValidate && !(value >= minimum && value <= maximum))
        FailWith(pDX, Substitute("Enter a number between %1 and %2.", Format("%.*g", 6, double(minimum)),
                                 Format("%.*g", 6, double(maximum))));
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minimum, double maximum)
{
    if (pDX->m_bSaveAndValidate && !(value >= minimum && value <= maximum))
        FailWith(pDX, Substitute("Enter a number between %1 and %2.", Format("%.*g", 15, minimum), Format("%.*g", 15, maximum)));
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count)
{
    // Counts bytes. A negative count is raised to 0 first, since the cast to size_t would turn it
    // into a huge limit.
    if (pDX->m_bSaveAndValidate && value.size() > size_t(std::max(count, 0)))
        FailWith(pDX, Substitute("Enter no more than %1 characters.", std::to_string(count), ""));
}
