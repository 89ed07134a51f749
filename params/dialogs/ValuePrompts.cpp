/*
 * Each prompt splits its work between OnOK, which judges the text still standing in the edits, and
 * DoDataExchange, which moves values between edits and members. A refusal returns before
 * CDialog::OnOK is reached, so the prompt stays open with the typed text. Where no range is given,
 * the check is skipped and the exchange alone decides what the text means.
 */
#include "params/dialogs/ValuePrompts.h"

#include "params/dialogs/KVDialog.h"
#include "platform/Format.h"
#include "platform/ui/DataExchange.h"

void CSetFloatDlg::DoDataExchange(CDataExchange* pDX)
{
    // The float becomes text before DDX_Text and is parsed after it, so one string member serves
    // both directions. 1234567 is shown as 1.23457E+06.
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

void CSetSampleThickness::OnOK()
{
    // The range is held by value here, so this check runs on every OK, unlike the optional one of
    // CSetFloatDlg.
    if (const FieldRefusal refusal = CheckNumberField(this, IDC_THICKNESS, m_Range.range)) {
        RefuseControl(this, IDC_THICKNESS, refusal.message, m_Range.label);
        return;
    }
    CDialog::OnOK();
}

void CSetV3DDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_FloatText(pDX, IDC_X, m_vValue.x);
    DDX_FloatText(pDX, IDC_Y, m_vValue.y);
    DDX_FloatText(pDX, IDC_Z, m_vValue.z);
}

void CSetV3DDlg::OnOK()
{
    // In the order of m_pRanges, so that k means the same component in the ids, the ranges and v.
    // A null range skips just its own component.
    const int ids[3] = {IDC_X, IDC_Y, IDC_Z};
    for (int k = 0; k < 3; ++k)
        if (m_pRanges[k])
            if (const FieldRefusal refusal = CheckNumberField(this, ids[k], m_pRanges[k]->range)) {
                RefuseControl(this, ids[k], refusal.message, m_pRanges[k]->label);
                return;
            }
    if (!m_strDirection.empty() || m_Refusal) {
        // The components passed their ranges: they read as numbers.
        float v[3] = {};
        for (int k = 0; k < 3; ++k)
            ReadFloatText(GetDlgItemText(ids[k]), v[k], true);
        // Compared as floats, so -0 counts as zero too; 0, 0, 1 passes.
        if (!m_strDirection.empty() && v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) {
            // The fault lies in the vector as a whole, so the first component stands for it.
            RefuseControl(this, IDC_X, "Enter a direction: not all components can be 0.", m_strDirection);
            return;
        }
        // Asked last, after the range and zero checks, with the values read from the edits rather
        // than m_vValue.
        if (m_Refusal)
            if (const std::string why = m_Refusal(CV3D(v[0], v[1], v[2])); !why.empty()) {
                RefuseControl(this, IDC_X, why, m_strDirection);
                return;
            }
    }
    CDialog::OnOK();
}
