#include "setup/dialogs/MicroscopeParameterDlg.h"

#include "platform/ui/Services.h"

CMicroscopeParameterDlg::CMicroscopeParameterDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    m_STEMParams.SetDefaults();
    ON_CBN_SELCHANGE(IDC_PRESETS, &CMicroscopeParameterDlg::OnSelchangePreset);
    ON_BN_CLICKED(IDC_PRESET_APPLY, &CMicroscopeParameterDlg::OnButtonApplyPreset);
    ON_BN_CLICKED(IDC_PRESET_ADD, &CMicroscopeParameterDlg::OnButtonAddPreset);
    ON_BN_CLICKED(IDC_PRESET_DELETE, &CMicroscopeParameterDlg::OnButtonDeletePreset);
    ON_BN_CLICKED(IDC_PRESET_MODIFY, &CMicroscopeParameterDlg::OnButtonModifyPreset);
}

CMicroscopeParameterDlg::~CMicroscopeParameterDlg() = default;

void CMicroscopeParameterDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_PRESETS, m_nPresetSel);
}

int CMicroscopeParameterDlg::SyncControls(int bRead)
{
    if (bRead) {
        UpdateData(TRUE);
    } else {
        UpdateControlStates();
        UpdateData(FALSE);
    }
    return 1;
}

void CMicroscopeParameterDlg::UpdateControlStates()
{
    if (!m_hWnd || !IsWindowVisible())
        return;
    const BOOL havePresets = ListedPresets() > 0;
    for (int id : {IDC_PRESETS, IDC_PRESET_APPLY, IDC_PRESET_DELETE, IDC_PRESET_MODIFY})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(havePresets);
    if (CWnd* w = GetDlgItem(IDC_PRESET_ADD))
        w->EnableWindow(TRUE);
}

BOOL CMicroscopeParameterDlg::OnInitDialog()
{
    LogDebug("CMicroscopeParameterDlg::OnInitDialog: loading parameter presets.", 3);
    if (!LoadPresets())
        Log("Error: Failed to load parameter presets.");
    FillPresetList();

    CKVDialog::OnInitDialog();
    DragAcceptFiles(TRUE);

    CreateToolTips({
        {IDC_PRESETS, "Select an existing microscope parameter preset."},
        {IDC_PRESET_APPLY, "Apply the selected microscope parameter preset."},
        {IDC_PRESET_ADD, "Add a new microscope parameter preset."},
        {IDC_PRESET_DELETE, "Delete the selected microscope parameter preset."},
        {IDC_PRESET_MODIFY, "Store current settings to the selected microscope parameter preset."},
        {IDOK, "Close the dialog and apply the current microscope parameters."},
        {IDCANCEL, "Close the dialog and disregard any change made to microscope parameters."},
    });
    UpdateControlStates();
    return TRUE;
}

void CMicroscopeParameterDlg::OnOK()
{
    SyncControls(TRUE);
    if (!SavePresets())
        Log("Error: Failed to save parameter presets.");
    CKVDialog::OnOK();
}

void CMicroscopeParameterDlg::OnCancel()
{
    // Changes to the presets are dropped with the dialog.
    CKVDialog::OnCancel();
}
