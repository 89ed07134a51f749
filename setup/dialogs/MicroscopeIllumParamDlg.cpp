/*
 * Connects the controls of the illumination dialog straight to the record behind m_pSTEMParams,
 * with no buffer in between. The pointer has to be set before the dialog runs; without it no
 * illumination value is exchanged and OK ends as a cancel. OnInitDialog first brings the profile
 * index into the list and then fills the controls. OnOK keeps a copy, reads the controls into the
 * record, checks the ranges, and either puts the copy back or completes the record and closes.
 */
#include "setup/dialogs/MicroscopeIllumParamDlg.h"

#include "params/STEMParams.h"

#include <algorithm>
#include <iterator>

namespace {

// The position in this table is the number stored in m_nSourceProfile, so 1 means Gaussian.
// Reordering the names would give existing records another profile; new ones belong at the end.
const char* const kProfileNames[] = {"Ideal point", "Gaussian distribution", "Lorentz distribution", "Disk"};

}  // namespace

CMicroscopeIllumParamDlg::CMicroscopeIllumParamDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_DEFAULT, &CMicroscopeIllumParamDlg::OnButtonDefault);
}

void CMicroscopeIllumParamDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    if (!m_pSTEMParams)
        return;
    CSTEMParams& p = *m_pSTEMParams;
    DDX_FloatText(pDX, IDC_HIGHTENSION, p.m_fHighTension);
    DDX_CBIndex(pDX, IDC_SOURCEPROFILE, p.m_nSourceProfile);
    DDX_FloatText(pDX, IDC_TILTX, p.m_fTiltX);
    DDX_FloatText(pDX, IDC_TILTY, p.m_fTiltY);
    DDX_FloatText(pDX, IDC_APERTURE, p.m_fAperture);
    DDX_FloatText(pDX, IDC_APERTUREEDGE, p.m_fApertureSmoothness);
    DDX_FloatText(pDX, IDC_APERTURESHIFTX, p.m_fApertureShiftX);
    DDX_FloatText(pDX, IDC_APERTURESHIFTY, p.m_fApertureShiftY);
    DDX_FloatText(pDX, IDC_ASYMMETRY, p.m_fApertureAsymmetry);
    DDX_FloatText(pDX, IDC_ASYMMETRYDIR, p.m_fApertureAsymmetryDir);
    DDX_FloatText(pDX, IDC_SOURCERADIUS, p.m_fSourceRadius);
    DDX_FloatText(pDX, IDC_FOCUSSPREAD, p.m_fFocusSpread);
    DDX_IntText(pDX, IDC_KERNELSIZE, p.m_nKernelSize);
    DDX_FloatText(pDX, IDC_KERNELWIDTH, p.m_fKernelWidth);
}

std::vector<CKVDialog::NumberField> CMicroscopeIllumParamDlg::NumberFields() const
{
    namespace R = InputRange;
    // The source profile is absent because it is chosen from a list, not typed as a number.
    return {
        {IDC_HIGHTENSION, R::HighTension},     {IDC_TILTX, R::BeamTiltX},
        {IDC_TILTY, R::BeamTiltY},             {IDC_APERTURE, R::Aperture},
        {IDC_APERTUREEDGE, R::ApertureEdge},   {IDC_APERTURESHIFTX, R::ApertureShiftX},
        {IDC_APERTURESHIFTY, R::ApertureShiftY}, {IDC_ASYMMETRY, R::Asymmetry},
        {IDC_ASYMMETRYDIR, R::AsymmetryDirection}, {IDC_SOURCERADIUS, R::SourceSize},
        {IDC_FOCUSSPREAD, R::FocusSpread},     {IDC_KERNELSIZE, R::KernelSamples},
        {IDC_KERNELWIDTH, R::KernelWidth},
    };
}

BOOL CMicroscopeIllumParamDlg::OnInitDialog()
{
    // A profile outside the list (an older or edited parameter file) is shown as the nearest one.
    if (m_pSTEMParams)
        m_pSTEMParams->m_nSourceProfile =
            std::clamp(m_pSTEMParams->m_nSourceProfile, 0, static_cast<int>(std::size(kProfileNames)) - 1);
    // The clamp above has to come first, so that the controls are filled from a valid index: with
    // four names, -1 becomes 0 and 9 becomes 3.
    CKVDialog::OnInitDialog();

    CreateToolTips({
        {IDC_HIGHTENSION, "Microscope accelerating voltage in kV, or primary electron energy in keV."},
        {IDC_SOURCEPROFILE, "Select a source distribution function."},
        {IDC_SOURCERADIUS, "Effective source radius in nm, corresponding to the half-width at half maximum of the distribution."},
        {IDC_APERTURE, "Radius of the probe-forming aperture / probe convergence semi-angle in mrad."},
        {IDC_APERTUREEDGE, "Smoothness of the aperture edge, relative to the radius."},
        {IDC_APERTURESHIFTX, "Horizontal de-center of the aperture in mrad."},
        {IDC_APERTURESHIFTY, "Vertical de-center of the aperture in mrad."},
        {IDC_ASYMMETRY, "Asymmetry of the probe-forming aperture, relative to the radius defined above."},
        {IDC_ASYMMETRYDIR, "Orientation of the main asymmetry axis in deg."},
        {IDC_TILTX, "Horizontal component of illumination tilt in mrad."},
        {IDC_TILTY, "Vertical component of illumination tilt in mrad."},
        {IDC_FOCUSSPREAD, "Effective focus spread in nm as 1/e half width of a Gaussian, defining partial temporal coherence of the beam."},
        {IDC_DEFAULT, "Reset the focus spread kernel parameters to default."},
        {IDC_KERNELSIZE, "Number of defocus samples for simulating partial temporal coherence."},
        {IDC_KERNELWIDTH, "Spread of defocus samples relative to the effective focus spread defined above."},
        {IDOK, "Close and apply changes."},
        {IDCANCEL, "Close and disregard any changes."},
    });

    // The index is selected after the names are in the box, since a selection needs an entry to
    // point to.
    if (auto* profiles = static_cast<CComboBox*>(GetDlgItem(IDC_SOURCEPROFILE))) {
        profiles->SetStrings(std::vector<std::string>(std::begin(kProfileNames), std::end(kProfileNames)));
        if (m_pSTEMParams)
            profiles->SetCurSel(m_pSTEMParams->m_nSourceProfile);
    }
    return TRUE;
}

void CMicroscopeIllumParamDlg::OnButtonDefault()
{
    // Values typed so far are kept: the controls are read first.
    UpdateData(TRUE);
    if (m_pSTEMParams) {
        // The defaults are set between reading and writing the controls. Set before the read, they
        // would be overwritten by the old kernel edits.
        m_pSTEMParams->m_nKernelSize = 7;
        m_pSTEMParams->m_fKernelWidth = 2.0f;
    }
    UpdateData(FALSE);
}

void CMicroscopeIllumParamDlg::OnOK()
{
    // With no record to fill, the caller must not see IDOK.
    if (!m_pSTEMParams) {
        EndDialog(IDCANCEL);
        return;
    }
    // UpdateData writes directly into the record, so the copy has to be taken before it, even
    // though the ranges are checked later.
    CSTEMParams before(m_pSTEMParams->m_pLog);
    before = *m_pSTEMParams;
    if (!UpdateData(TRUE) || !CheckRanges()) {
        // A refused set of values leaves the record as it was.
        *m_pSTEMParams = before;
        return;
    }
    // No control holds the wavelength. It is derived here so that it agrees with the high tension
    // just read.
    m_pSTEMParams->m_fWavelength = CSTEMParams::WavelengthFromHighTension(m_pSTEMParams->m_fHighTension);
    // Every field of the set-up has just passed the range table.
    m_pSTEMParams->m_strSource = ValueSource::Dialog(GetWindowText());
    // The dialog took every value: what a file held for one is done.
    m_pSTEMParams->ForgetUnread();
    EndDialog(IDOK);
}
