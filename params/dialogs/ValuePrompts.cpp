#include "params/dialogs/ValuePrompts.h"

#include "params/dialogs/KVDialog.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"

void CSetFloatDlg::DoDataExchange(CDataExchange* pDX)
{
    if (!pDX->m_bSaveAndValidate)
        m_strValue = Format("%.6G", double(m_fValue));
    DDX_Text(pDX, IDC_VALUE, m_strValue);
    if (pDX->m_bSaveAndValidate) {
        // Text without a finite float at its start reads as 0, as in every tolerant number field.
        float v = 0.0f;
        m_fValue = ReadFloatText(m_strValue, v) == NumberText::Number ? v : 0.0f;
    }
}

void CSetFloatDlg::OnOK()
{
    if (m_pRange)
        if (const FieldRefusal refusal = CheckNumberField(this, IDC_VALUE, m_pRange->range)) {
            RefuseControl(this, IDC_VALUE, refusal.message, m_pRange->label);
            return;
        }
    CDialog::OnOK();
}

void CSetSampleThickness::DoDataExchange(CDataExchange* pDX)
{
    if (!pDX->m_bSaveAndValidate) {
        DDX_Text(pDX, IDC_THICKNESS, m_fThickness);
        return;
    }
    // Read as a double so that a huge number is clamped instead of overflowing the float.
    double thickness = 0;
    DDX_Text(pDX, IDC_THICKNESS, thickness);
    m_fThickness = ClampToFloat(thickness);
}

void CSetV3DDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_FloatText(pDX, IDC_X, m_vValue.x);
    DDX_FloatText(pDX, IDC_Y, m_vValue.y);
    DDX_FloatText(pDX, IDC_Z, m_vValue.z);
}
