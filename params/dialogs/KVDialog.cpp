/*
 * Handles the text of number edits in two separate passes. The DDX functions turn whatever was
 * typed into a value and never complain, while the Find functions put the same text through
 * CheckNumberField and return the first refusal as a value. Refuse turns such a refusal into a
 * message and a FALSE, so a dialog has to run the check itself before it relies on the exchanged
 * values. Tool tips go through one control, which CreateToolTips fills and PreTranslateMessage
 * feeds with messages.
 */
#include "params/dialogs/KVDialog.h"

#include "params/LogFile.h"
#include "platform/Format.h"
#include "platform/ui/UiSession.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

CKVDialog::CKVDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

CKVDialog::~CKVDialog()
{
    if (m_ToolTip.m_hWnd && IsWindow(m_ToolTip.m_hWnd))
        m_ToolTip.DestroyWindow();
}

int CKVDialog::Log(const std::string& message) { return m_pLog ? m_pLog->Write(message) : 0; }

int CKVDialog::LogDebug(const std::string& message, unsigned level) { return m_pLog ? m_pLog->WriteDebug(message, level) : 0; }

void CKVDialog::CreateToolTips(std::initializer_list<ToolTipText> tips)
{
    // A second call keeps the existing control and adds its tips to it. Ids without a control in
    // this dialog are skipped below.
    if (!m_ToolTip.m_hWnd)
        m_ToolTip.Create(this);
    for (const ToolTipText& t : tips)
        if (CWnd* control = GetDlgItem(t.id))
            m_ToolTip.AddTool(control, t.text);
    m_ToolTip.Activate(TRUE);
}

BOOL CKVDialog::PreTranslateMessage(MSG* msg)
{
    if (m_bToolTips && m_ToolTip.m_hWnd && IsWindow(m_ToolTip.m_hWnd))
        m_ToolTip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
}

float ClampToFloat(double value)
{
    // NaN has no order, so clamp cannot place it and it is passed on before the limits are
    // applied.
    if (std::isnan(value))
        return float(value);
    // Limited while still a double, because converting a double beyond the float range is
    // undefined: 1e39 becomes about 3.4028e38.
    return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

namespace {

// The leading integer of the text (0 without one), limited to the range of T.
template <class T>
void ExchangeInteger(CDataExchange* pDX, int id, T& value)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    // The limits are applied in 64 bits, before narrowing: 3000000000 in an int field gives
    // 2147483647, and -5 in an unsigned one gives 0.
    if (pDX->m_bSaveAndValidate)
        value = T(std::clamp<int64_t>(AtoI64(edit->GetWindowText().c_str()), std::numeric_limits<T>::min(),
                                      std::numeric_limits<T>::max()));
    else
        edit->SetWindowText(std::to_string(value));
}

}  // namespace

void DDX_IntText(CDataExchange* pDX, int id, int& value) { ExchangeInteger(pDX, id, value); }

void DDX_UIntText(CDataExchange* pDX, unsigned& value) { ExchangeInteger(pDX, 1113, value); }

FieldRefusal CKVDialog::FindRangeRefusal(const CWnd* dialog, const std::vector<NumberField>& fields)
{
    for (const NumberField& f : fields)
        if (FieldRefusal refusal = CheckNumberField(dialog, f.id, f.range)) {
            refusal.message = NamedMessage(f.label, refusal.message);
            return refusal;
        }
    return {};
}

FieldRefusal CKVDialog::FindUnreadable(const CWnd* dialog, const std::vector<NumberField>& fields)
{
    for (const NumberField& f : fields) {
        // Any value the field's member can hold.
        NumberRange any;
        if (f.range.integer) {
            any.integer = true;
            any.minimum = double(std::numeric_limits<int>::min());
            any.maximum = double(std::numeric_limits<int>::max());
        }
        // The wide range only decides whether the text is readable; the refusal itself comes from
        // the field's own range, so both checks word it alike.
        if (CheckNumberField(dialog, f.id, any))
            return FindRangeRefusal(dialog, {f});
    }
    return {};
}

BOOL CKVDialog::Refuse(const FieldRefusal& refusal)
{
    if (!refusal)
        return TRUE;
    // No label is passed here, since FindRangeRefusal has already put it into the message.
    RefuseControl(this, refusal.id, refusal.message, "");
    return FALSE;
}

// Six significant digits are shown, so a value can change on its way through the edit: 1234567 is
// shown as 1.23457e+06 and reads back as 1234570.
void DDX_FloatText(CDataExchange* pDX, int id, float& value)
{
    CWnd* edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        // Text without a finite float at its start ("inf", "nan", "1e39") is unreadable: 0.
        float v = 0.0f;
        value = ReadFloatText(edit->GetWindowText(), v) == NumberText::Number ? v : 0.0f;
    } else
        edit->SetWindowText(Format("%.*g", 6, double(value)));
}
