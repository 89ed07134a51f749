// The quick parameter row: five often varied microscope and sample quantities edited in place.
#include "app/dialogs/KorvelDlg.h"

#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "params/InputRanges.h"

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

}  // namespace

int CKorvelDlg::UpdateQuickParameter(int store)
{
    CSTEMParams& stem = m_Params.m_STEM;
    CMultiSliceParams& ms = m_Params.m_MSParams;
    const int index = m_nQuickParam;
    if (index < 0 || index > 4)
        return 0;
    const bool twoValues = index >= 3;
    float* first = nullptr;
    float* second = nullptr;
    switch (index) {
    case 0: first = &stem.m_fSourceRadius; break;
    case 1: first = &stem.m_fAperture; break;
    case 2: first = &stem.m_afAberrations[1][0]; break;
    case 3:
        first = &ms.m_fTiltX;
        second = &ms.m_fTiltY;
        break;
    default:
        first = &stem.m_fTiltX;
        second = &stem.m_fTiltY;
        break;
    }

    if (store) {
        // Nothing is applied while a text is refused; the edits then show the stored values again.
        // The values each quantity takes, from the range table its set-up dialog uses.
        const NumberRange ranges[] = {InputRange::SourceSize, InputRange::Aperture,
                                      AberrationRange(m_ProbeGen.GetAberrationOrder(1)), InputRange::SampleTiltX,
                                      InputRange::BeamTiltX};
        const NumberRange& range = ranges[index];
        float* targets[2] = {first, second};
        const std::string* texts[2] = {&m_strQuickValue1, &m_strQuickValue2};
        float values[2] = {*first, second ? *second : 0.0f};
        for (int i = 0; i < (second ? 2 : 1); ++i) {
            float v = 0.0f;
            switch (JudgeTyped(*texts[i], range, v)) {
            case Typed::Take: values[i] = v; break;
            case Typed::Wait: break;
            case Typed::Refuse: {
                const auto* combo = dynamic_cast<CComboBox*>(m_hWnd ? GetDlgItem(IDC_QUICK_PARAM) : nullptr);
                std::string name;
                if (combo && index < combo->GetCount())
                    combo->GetLBText(index, name);
                if (second && !name.empty())
                    name += i == 0 ? " (x)" : " (y)";
                AfxMessageBox(NamedMessage(name, RangeMessage(range)), MB_ICONEXCLAMATION);
                UpdateQuickParameter(0);
                return 0;
            }
            }
        }
        for (int i = 0; i < 2; ++i)
            if (targets[i])
                *targets[i] = values[i];
    } else {
        const float v1 = *first;
        const float v2 = second ? *second : 0.0f;
        m_strQuickValue1 = Format("%.5G", double(v1));
        m_strQuickValue2 = Format("%.5G", double(v2));
    }
    if (m_hWnd && IsWindow(m_hWnd))
        if (CWnd* edit = GetDlgItem(IDC_QUICK_VALUE2))
            edit->ShowWindow(twoValues ? SW_SHOW : SW_HIDE);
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
