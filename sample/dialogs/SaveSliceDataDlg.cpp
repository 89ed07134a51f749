/*
 * Lets the user type or browse for an output folder and a file name prefix, and leaves both in
 * public strings for the caller.
 */
#include "sample/dialogs/SaveSliceDataDlg.h"

#include "params/dialogs/BrowseForFolder.h"

CSaveSliceDataDlg::CSaveSliceDataDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    ON_BN_CLICKED(IDC_BROWSE, &CSaveSliceDataDlg::OnButtonBrowse);
}

void CSaveSliceDataDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FOLDER, m_strFolder);
    DDX_Text(pDX, IDC_NAME, m_strName);
}

BOOL CSaveSliceDataDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    CreateToolTips({
        {IDC_FOLDER, "Disk output folder for slice data files."},
        {IDC_BROWSE, "Choose an output folder to store slice data files."},
        {IDC_NAME, "Set the name prefix of the slice files to be saved."},
        {IDOK, "Close and save slice data to files."},
        {IDCANCEL, "Close without saving data."},
    });
    return TRUE;
}

void CSaveSliceDataDlg::OnButtonBrowse()
{
    // Fetches the typed text first; otherwise the UpdateData(FALSE) below would overwrite a name
    // or folder just entered with the old member values.
    UpdateData(TRUE);
    std::string folder;
    if (BrowseForFolder(this, m_strFolder, "Please select a folder!", &folder))
        m_strFolder = folder;
    UpdateData(FALSE);
}
