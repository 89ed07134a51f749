// The quick parameter row: five often varied microscope and sample quantities edited in place.
#include "app/dialogs/KorvelDlg.h"

#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "params/InputRanges.h"
#include "setup/run/RunValues.h"

namespace {

enum class Typed { Take, Wait, Refuse };

// What a typed text does to its quantity: a number in the range is taken at once; the start of a
// number ("", "-", "." and the 0 of "0.5" where 0 itself is refused) waits for more typing.
Typed JudgeTyped(const std::string& text, const NumberRange& range, float& value)
{
    // The whole text: "0a.04" is no number, although it starts with one.
    switch (ReadFloatText(text, value, true)) {
    case NumberText::Number:
        value += 0.0f;  // "-0" on the way to "-0.5" is 0, not -0
        if (range.Contains(value))
            return Typed::Take;
        return range.aboveMinimum && value == range.minimum ? Typed::Wait : Typed::Refuse;
    case NumberText::OutOfRange: return Typed::Refuse;
    default: return IsNumberPrefix(text) ? Typed::Wait : Typed::Refuse;
    }
}

// The selected quantity's values in the records and the range its set-up dialog gives them.
struct QuickQuantity {
    float* targets[2] = {nullptr, nullptr};  // none for a selection outside the list
    NumberRange range;
    int Count() const { return targets[0] ? (targets[1] ? 2 : 1) : 0; }
};

QuickQuantity SelectedQuantity(CKorvelDlg& dlg)
{
    CSTEMParams& stem = dlg.m_Params.m_STEM;
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    QuickQuantity q;
    switch (dlg.m_nQuickParam) {
    case 0: q = {{&stem.m_fSourceRadius, nullptr}, InputRange::SourceSize}; break;
    case 1: q = {{&stem.m_fAperture, nullptr}, InputRange::Aperture}; break;
    case 2: q = {{&stem.m_afAberrations[1][0], nullptr}, AberrationRange(dlg.m_ProbeGen.GetAberrationOrder(1))}; break;
    case 3: q = {{&ms.m_fTiltX, &ms.m_fTiltY}, InputRange::SampleTiltX}; break;
    case 4: q = {{&stem.m_fTiltX, &stem.m_fTiltY}, InputRange::BeamTiltX}; break;
    default: break;
    }
    return q;
}

}  // namespace

std::string CKorvelDlg::QuickName(int component) const
{
    const auto* combo = dynamic_cast<CComboBox*>(m_hWnd ? GetDlgItem(IDC_QUICK_PARAM) : nullptr);
    std::string name;
    if (combo && m_nQuickParam >= 0 && m_nQuickParam < combo->GetCount())
        combo->GetLBText(m_nQuickParam, name);
    if (m_nQuickParam >= 3 && !name.empty())
        name += component == 0 ? " (x)" : " (y)";
    return name;
}

int CKorvelDlg::UpdateQuickParameter(int store)
{
    const QuickQuantity q = SelectedQuantity(*this);
    if (q.Count() == 0)
        return 0;
    const std::string* texts[2] = {&m_strQuickValue1, &m_strQuickValue2};
    if (store) {
        // Nothing is applied while a text is refused; the edits then show the stored values again.
        float values[2] = {*q.targets[0], q.targets[1] ? *q.targets[1] : 0.0f};
        for (int i = 0; i < q.Count(); ++i) {
            float v = 0.0f;
            // An emptied edit, as typing over the whole text empties it: the typing begins here.
            if (ReadFloatText(*texts[i], v, true) == NumberText::Empty)
                m_afQuickHeld[i] = values[i];
            const Typed typed = JudgeTyped(*texts[i], q.range, v);
            m_abQuickWaiting[i] = typed == Typed::Wait;
            switch (typed) {
            case Typed::Take: values[i] = v; break;
            case Typed::Wait: break;
            case Typed::Refuse:
                AfxMessageBox(NamedMessage(QuickName(i), RangeMessage(q.range)), MB_ICONEXCLAMATION);
                // A prefix taken on the way ("1e3" of "1e30") does not stay.
                for (int k = 0; k < q.Count(); ++k)
                    *q.targets[k] = m_afQuickHeld[k];
                UpdateQuickParameter(0);
                return 0;
            }
        }
        for (int i = 0; i < q.Count(); ++i)
            *q.targets[i] = values[i];
    } else {
        const float v1 = *q.targets[0];
        const float v2 = q.targets[1] ? *q.targets[1] : 0.0f;
        m_strQuickValue1 = Format("%.5G", double(v1));
        m_strQuickValue2 = Format("%.5G", double(v2));
        // The row shows what it holds: the next typing begins from here.
        m_afQuickHeld[0] = v1;
        m_afQuickHeld[1] = v2;
        m_abQuickWaiting[0] = m_abQuickWaiting[1] = false;
    }
    if (m_hWnd && IsWindow(m_hWnd))
        if (CWnd* edit = GetDlgItem(IDC_QUICK_VALUE2))
            edit->ShowWindow(q.Count() == 2 ? SW_SHOW : SW_HIDE);
    return 1;
}

int CKorvelDlg::TakeQuickText(std::string* refused)
{
    const QuickQuantity q = SelectedQuantity(*this);
    const std::string* texts[2] = {&m_strQuickValue1, &m_strQuickValue2};
    for (int i = 0; i < q.Count(); ++i) {
        if (!m_abQuickWaiting[i])
            continue;
        float v = 0.0f;
        if (ReadFloatText(*texts[i], v, true) == NumberText::Number && q.range.Contains(v + 0.0f)) {
            *q.targets[i] = v + 0.0f;
            m_abQuickWaiting[i] = false;
            continue;
        }
        if (!refused)
            continue;  // left as typed, to be corrected; the start refuses it
        *refused = ValueRefusal{QuickName(i), "\"" + *texts[i] + "\"", RangeText(q.range), "typed in the quick row"}.Message();
        for (int k = 0; k < q.Count(); ++k)
            *q.targets[k] = m_afQuickHeld[k];
        UpdateQuickParameter(0);
        return 0;
    }
    // Nothing left to wait on: the typing is over.
    if (!m_abQuickWaiting[0] && !m_abQuickWaiting[1])
        for (int i = 0; i < q.Count(); ++i)
            m_afQuickHeld[i] = *q.targets[i];
    return 1;
}

void CKorvelDlg::OnSelchangeQuickParameter()
{
    if (m_bQuickUpdating)
        return;
    SyncControls(1);
    UpdateQuickParameter(0);
    SyncControls(0);
}

void CKorvelDlg::OnChangeQuickValue()
{
    // Writing the members back into the edits raises the same notification: that echo is ignored.
    if (m_bQuickUpdating)
        return;
    m_bQuickUpdating = 1;
    // The edits get their own texts back: the caret stays where the user types.
    int sel[2][2] = {};
    CEdit* edits[2] = {dynamic_cast<CEdit*>(GetDlgItem(IDC_QUICK_VALUE1)), dynamic_cast<CEdit*>(GetDlgItem(IDC_QUICK_VALUE2))};
    for (int i = 0; i < 2; ++i)
        if (edits[i])
            edits[i]->GetSel(sel[i][0], sel[i][1]);
    SyncControls(1);
    const bool refused = m_nQuickParam >= 0 && m_nQuickParam <= 4 && !UpdateQuickParameter(1);
    SyncControls(0);
    // After a refusal the stored value is shown selected, so that typing replaces it.
    for (int i = 0; i < 2; ++i)
        if (edits[i])
            edits[i]->SetSel(refused ? 0 : sel[i][0], refused ? -1 : sel[i][1]);
    m_bQuickUpdating = 0;
}

void CKorvelDlg::OnKillfocusQuickValue()
{
    // Also raised while a refusal's message box takes the focus, while a calculation's dialog opens and
    // while the window goes: only the row's own texts and the summary are touched.
    if (m_bQuickUpdating || !m_hWnd || !IsWindow(m_hWnd) || !GetDlgItem(IDC_QUICK_VALUE1) ||
        !GetDlgItem(IDC_QUICK_VALUE2))
        return;
    m_strQuickValue1 = GetDlgItemText(IDC_QUICK_VALUE1);
    m_strQuickValue2 = GetDlgItemText(IDC_QUICK_VALUE2);
    TakeQuickText(nullptr);
    const std::string shown = m_strMicroscope;
    UpdateMicroscopeSummary();
    if (m_strMicroscope != shown)
        SetDlgItemText(IDC_MICROSCOPE, m_strMicroscope);
}

BOOL CKorvelDlg::UpdateData(BOOL save)
{
    if (save)
        return CKVDialog::UpdateData(TRUE);
    const int was = m_bQuickUpdating;
    m_bQuickUpdating = 1;
    const BOOL ok = CKVDialog::UpdateData(FALSE);
    m_bQuickUpdating = was;
    return ok;
}
