/*
 * Moves the 4D-STEM output settings between the page's controls and the multislice settings behind
 * m_pParams. The click handlers share one pattern: read the page into the set, act on the set,
 * then write the set back to the page. The crop flag in the set, not the check box itself, decides
 * whether the crop edits are enabled and whether their ranges are reported. Without a parameter
 * set nothing is exchanged.
 */
#include "setup/dialogs/CalcParam4dStemDlg.h"

#include "params/MainParams.h"
#include "params/dialogs/BrowseForFolder.h"

CCalcParam4dStemDlg::CCalcParam4dStemDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_CROP, &CCalcParam4dStemDlg::OnCheckCrop);
    ON_BN_CLICKED(IDC_SELECTFOLDER, &CCalcParam4dStemDlg::OnButtonSelectFolder);
}

void CCalcParam4dStemDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    if (!m_pParams)
        return;
    CMultiSliceParams& ms = m_pParams->m_MSParams;
    DDX_Check(pDX, IDC_PATTERNS, ms.m_b4dStemPatterns);
    DDX_Check(pDX, IDC_AVERAGE, ms.m_b4dStemAverage);
    DDX_Check(pDX, IDC_TILTAVERAGE, ms.m_b4dStemTiltAverage);
    DDX_Check(pDX, IDC_CROP, ms.m_b4dStemCrop);
    DDX_IntText(pDX, IDC_CROPX, ms.m_nCropX);
    DDX_IntText(pDX, IDC_CROPY, ms.m_nCropY);
    DDX_Text(pDX, IDC_FOLDER, ms.m_strOutFolder);
    DDX_Text(pDX, IDC_NAME, ms.m_strOutName);
}

BOOL CCalcParam4dStemDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDC_PATTERNS, "Check to output diffraction patterns for each scan position."},
        {IDC_AVERAGE, "Check to output the average diffraction pattern upon scanning."},
        {IDC_TILTAVERAGE, "Check to perform tilt precession for each scan position. Setup in 'Precession Diffraction' tab"},
        {IDC_CROP, "Check to crop output diffraction patterns to s smaller size."},
        {IDC_CROPX, "Horizontal crop size of output diffraction patterns."},
        {IDC_CROPY, "Vertical crop size of output diffraction patterns."},
        {IDC_FOLDER, "Disk folder to store output diffraction patterns."},
        {IDC_SELECTFOLDER, "Select a disk folder to store output diffraction patterns."},
        {IDC_NAME, "File name for storing output diffraction patterns."},
    });
    // Without this the crop edits would keep their initial state until the first click on the
    // check box.
    EnableCropControls();
    return TRUE;
}

std::vector<CKVDialog::NumberField> CCalcParam4dStemDlg::NumberFields() const
{
    // The crop edits are disabled, and not used, while cropping is off.
    if (!m_pParams || !m_pParams->m_MSParams.m_b4dStemCrop)
        return {};
    return {{IDC_CROPX, InputRange::CropX}, {IDC_CROPY, InputRange::CropY}};
}

void CCalcParam4dStemDlg::EnableCropControls()
{
    if (!m_pParams || !m_hWnd)
        return;
    // Disabled edits keep their values, which the exchange still returns.
    const BOOL on = m_pParams->m_MSParams.m_b4dStemCrop != 0;
    for (int id : {IDC_CROPX, IDC_CROPY})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(on);
}

void CCalcParam4dStemDlg::OnCheckCrop()
{
    // The click must reach the set first, because EnableCropControls and NumberFields read the
    // flag there.
    UpdateData(TRUE);
    EnableCropControls();
    UpdateData(FALSE);
}

void CCalcParam4dStemDlg::OnButtonSelectFolder()
{
    // Saves what was typed, since the closing UpdateData(FALSE) rewrites the controls from the set
    // and would otherwise drop it.
    UpdateData(TRUE);
    if (!m_pParams)
        return;
    std::string& folder = m_pParams->m_MSParams.m_strOutFolder;
    std::string chosen;
    // The choice lands in a local string, so the stored folder stays as it was unless
    // BrowseForFolder reports success. Choosing "D:/scan" stores "D:/scan/".
    if (BrowseForFolder(this, folder, "Please select a folder!", &chosen)) {
        // Output names are appended to the folder as they stand.
        folder = chosen + "/";
        Log("- changed the scanning output folder to [" + folder + "]");
    }
    UpdateData(FALSE);
}
