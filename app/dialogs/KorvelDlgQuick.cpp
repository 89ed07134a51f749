// The quick parameter row: five often varied microscope and sample quantities edited in place.
#include "app/dialogs/KorvelDlg.h"

#include "platform/ui/UiSession.h"

#include "platform/Format.h"

#include <cstdlib>

namespace {

// The decimal number at the start of the text, narrowed to float; 0 when it starts with none.
float LeadingFloat(const std::string& text) { return ClampToFloat(StrToD(text.c_str(), nullptr)); }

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
        const float v1 = LeadingFloat(m_strQuickValue1);
        const float v2 = LeadingFloat(m_strQuickValue2);
        *first = v1;
        if (second)
            *second = v2;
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
    UpdateQuickParameter(1);
    SyncControls(0);
    for (int i = 0; i < 2; ++i)
        if (edits[i])
            edits[i]->SetSel(sel[i][0], sel[i][1]);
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
