/*
 * Exchanges the general multislice settings with the parameter set behind m_pParams and keeps the
 * plasmon edits in step with the Monte-Carlo flag. The page has its own UpdateData, which wraps
 * the base exchange and sets the enable state from the flag in the set. NumberFields takes that
 * same flag, but reads the level and the characteristic angle from the edits, so the reported
 * ranges fit the texts as typed.
 */
#include "setup/dialogs/CalcParamGeneralDlg.h"

#include "params/MainParams.h"

CCalcParamGeneralDlg::CCalcParamGeneralDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_PLASMON, &CCalcParamGeneralDlg::OnCheckPlasmon);
}

void CCalcParamGeneralDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    DDX_FloatText(pDX, IDC_TILTX, ms.m_fTiltX);
    DDX_FloatText(pDX, IDC_TILTY, ms.m_fTiltY);
    DDX_IntText(pDX, IDC_REPEATS, ms.m_nRepeatsPerPixel);
    DDX_IntText(pDX, IDC_READOUT, ms.m_nReadoutPeriod);
    DDX_Check(pDX, IDC_FOCUSSPREAD, ms.m_bFocusSpread);
    DDX_Check(pDX, IDC_SOURCESIZE, ms.m_bSourceSize);
    DDX_Check(pDX, IDC_PLASMON, ms.m_bPlasmonMC);
    DDX_UIntText(pDX, ms.m_nPlasmonLevel);
    DDX_FloatText(pDX, IDC_PLASMON_PATH, ms.m_fPlasmonPath);
    DDX_FloatText(pDX, IDC_PLASMON_ANGLE_E, ms.m_fPlasmonAngleE);
    DDX_FloatText(pDX, IDC_PLASMON_ANGLE_C, ms.m_fPlasmonAngleC);
}

BOOL CCalcParamGeneralDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    EnablePlasmonControls();
    CreateToolTips({
        {IDC_TILTX, "Set the horizontal component of sample tilt in deg."},
        {IDC_TILTY, "Set the vertical component of sample tilt in deg."},
        {IDC_REPEATS, "Set the number of repeated multislice calculations per probe position to average thermal diffuse scattering or sum precession tilts."},
        {IDC_READOUT, "Set the detector readout period in number of slices to calculate for multiple sample thicknesses."},
        {IDC_FOCUSSPREAD, "Check to simulate partial temporal coherence by explicit focal averaging. This requires several multislice runs per probe position."},
        {IDC_SOURCESIZE, "Check to simulate partial spatial coherence, either by convolution of scan images or by explicit variation of the probe position over several multislice runs."},
        {IDC_PLASMON, "Check to activate a plasmon scattering Monte-Carlo."},
        {IDC_PLASMON_LEVEL, "Set the maximum number of plasmon excitations per probing electron."},
        {IDC_PLASMON_PATH, "Set the mean free path for single plasmon scattering in nm."},
        {IDC_PLASMON_ANGLE_E, "Characteristic angle for single plasmon scattering in mrad. This should correspond to half of the ratio of plasmon energy to primary electron energy."},
        {IDC_PLASMON_ANGLE_C, "Critical angle for single plasmon scattering in mrad. A rough approximation is square root of plasmon energy diveded by primary electron energy."},
    });
    return TRUE;
}

// The order differs by direction. On saving, the flag is known once the exchange has read the
// check box, so the enable state is set afterwards, even if the exchange reports failure. On
// loading, the set already holds the flag, so the edits are switched before they are filled.
BOOL CCalcParamGeneralDlg::UpdateData(BOOL save)
{
    if (save) {
        const BOOL ok = CKVDialog::UpdateData(TRUE);
        EnablePlasmonControls();
        return ok;
    }
    EnablePlasmonControls();
    return CKVDialog::UpdateData(FALSE);
}

void CCalcParamGeneralDlg::EnablePlasmonControls()
{
    // Needs the set for the flag and a window for the controls; without either the call does
    // nothing.
    if (!m_pParams || !m_hWnd)
        return;
    const BOOL on = m_pParams->m_MSParams.m_bPlasmonMC != 0;
    for (int id : {IDC_PLASMON_LEVEL, IDC_PLASMON_PATH, IDC_PLASMON_ANGLE_E, IDC_PLASMON_ANGLE_C})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(on);
}

void CCalcParamGeneralDlg::OnCheckPlasmon()
{
    // The first call stores the click and switches the plasmon edits, the second shows the values
    // as the set now holds them.
    UpdateData(TRUE);
    UpdateData(FALSE);
}

std::vector<CKVDialog::NumberField> CCalcParamGeneralDlg::NumberFields() const
{
    namespace R = InputRange;
    // These four count whatever the plasmon flag says; the plasmon fields are appended below.
    std::vector<NumberField> fields = {
        {IDC_TILTX, R::SampleTiltX},
        {IDC_TILTY, R::SampleTiltY},
        {IDC_REPEATS, R::Repeats},
        {IDC_READOUT, R::ReadoutPeriod},
    };
    // The plasmon fields are disabled, and not used, while the Monte-Carlo is off; at a maximum level
    // of 0 nothing is excited, and only the level is used.
    if (m_pParams && m_pParams->m_MSParams.m_bPlasmonMC) {
        fields.push_back({IDC_PLASMON_LEVEL, R::PlasmonLevel});
        float level = 0.0f;
        // Reads the edit and not the set, which still holds the level of the last exchange. A
        // typed 0 ends the list at five fields; a text that is no number falls through, and the
        // list has eight.
        if (ReadFloatText(GetDlgItemText(IDC_PLASMON_LEVEL), level, true) == NumberText::Number && level == 0.0f)
            return fields;
        // Nothing is excited below the characteristic angle as typed.
        float characteristic = 0.0f;
        // The typed angle sets the range of the critical angle. If it cannot be read, the critical
        // angle is held to its fixed range.
        const bool read = ReadFloatText(GetDlgItemText(IDC_PLASMON_ANGLE_E), characteristic, true) == NumberText::Number;
        fields.insert(fields.end(), {
                                        {IDC_PLASMON_PATH, R::PlasmonPath},
                                        {IDC_PLASMON_ANGLE_E, R::PlasmonAngleE},
                                        {IDC_PLASMON_ANGLE_C, read ? CriticalAngle(characteristic) : R::PlasmonAngleC},
                                    });
    }
    return fields;
}
