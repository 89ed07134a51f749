// The quick parameter row: five often varied microscope and sample quantities edited in place.
#include "app/dialogs/KorvelDlg.h"

#include "platform/Format.h"
#include "platform/ui/UiSession.h"
#include "params/InputRanges.h"
#include "setup/run/RunValues.h"

namespace {

// A typed text the row takes: the whole text one number in the quantity's range ("0a.04" is no number,
// although it starts with one).
bool TakesText(const std::string& text, const NumberRange& range, float& value)
{
    if (ReadFloatText(text, value, true) != NumberText::Number)
        return false;
    value += 0.0f;  // "-0" on the way to "-0.5" is 0, not -0
    return range.Contains(value);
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

std::string CKorvelDlg::QuickRefusal(int component, const std::string& text, const NumberRange& range) const
{
    return ValueRefusal{QuickName(component), "\"" + text + "\"", RangeText(range), "typed in the quick row"}.Message();
}

int CKorvelDlg::UpdateQuickParameter(int store)
{
    const QuickQuantity q = SelectedQuantity(*this);
    if (q.Count() == 0)
        return 0;
    const std::string* texts[2] = {&m_strQuickValue1, &m_strQuickValue2};
    if (store) {
        for (int i = 0; i < q.Count(); ++i) {
            float v = 0.0f;
            // An emptied edit, as typing over the whole text empties it: the typing begins here.
            if (ReadFloatText(*texts[i], v, true) == NumberText::Empty)
                m_afQuickHeld[i] = *q.targets[i];
            const bool take = TakesText(*texts[i], q.range, v);
            m_aeQuickText[i] = take ? QuickText::Taken : QuickText::Typed;
            // A text not taken leaves the value held before the typing began, not a prefix taken on
            // the way ("1e3" of "1e30"): the records, and the summary from them, hold what a start
            // would not refuse. The text stays as typed and is named only when the typing ends (the
            // field left, Enter, a start), as it stands then: not a text on the way ("1e3" of "1e30").
            *q.targets[i] = take ? v : m_afQuickHeld[i];
        }
    } else {
        const float v1 = *q.targets[0];
        const float v2 = q.targets[1] ? *q.targets[1] : 0.0f;
        m_strQuickValue1 = Format("%.5G", double(v1));
        m_strQuickValue2 = Format("%.5G", double(v2));
        // The row shows what it holds: the next typing begins from here.
        m_afQuickHeld[0] = v1;
        m_afQuickHeld[1] = v2;
        m_aeQuickText[0] = m_aeQuickText[1] = QuickText::Taken;
    }
    if (m_hWnd && IsWindow(m_hWnd))
        if (CWnd* edit = GetDlgItem(IDC_QUICK_VALUE2))
            edit->ShowWindow(q.Count() == 2 ? SW_SHOW : SW_HIDE);
    return 1;
}

int CKorvelDlg::TakeQuickText(std::string* refused, const float* only)
{
    const QuickQuantity q = SelectedQuantity(*this);
    if (only && q.targets[0] != only)
        return 1;
    const std::string* texts[2] = {&m_strQuickValue1, &m_strQuickValue2};
    for (int i = 0; i < q.Count(); ++i) {
        if (m_aeQuickText[i] == QuickText::Taken)
            continue;
        float v = 0.0f;
        if (TakesText(*texts[i], q.range, v)) {
            *q.targets[i] = v;
            m_aeQuickText[i] = QuickText::Taken;
            continue;
        }
        if (!refused) {
            // The typing ended: the text as it stands is named once and stays, to be corrected; a start
            // refuses it.
            if (m_aeQuickText[i] == QuickText::Typed)
                AddStatusMessage("Error: " + QuickRefusal(i, *texts[i], q.range) +
                                 Format(" The value stays %.5G.", double(m_afQuickHeld[i])));
            m_aeQuickText[i] = QuickText::Named;
            continue;
        }
        *refused = QuickRefusal(i, *texts[i], q.range);
        for (int k = 0; k < q.Count(); ++k)
            *q.targets[k] = m_afQuickHeld[k];
        UpdateQuickParameter(0);
        return 0;
    }
    // Nothing left untaken: the typing is over.
    if (m_aeQuickText[0] == QuickText::Taken && m_aeQuickText[1] == QuickText::Taken)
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
    UpdateQuickParameter(1);
    SyncControls(0);
    for (int i = 0; i < 2; ++i)
        if (edits[i])
            edits[i]->SetSel(sel[i][0], sel[i][1]);
    m_bQuickUpdating = 0;
}

void CKorvelDlg::OnKillfocusQuickValue()
{
    // Also raised while a calculation's dialog opens and while the window goes: only the row's own
    // texts and the summary are touched.
    if (m_bQuickUpdating || !m_hWnd || !IsWindow(m_hWnd))
        return;
    EndQuickTyping();
}

void CKorvelDlg::EndQuickTyping()
{
    if (!GetDlgItem(IDC_QUICK_VALUE1) || !GetDlgItem(IDC_QUICK_VALUE2))
        return;
    // A text not taken stays as typed and is named; a taken one ends the typing.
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
