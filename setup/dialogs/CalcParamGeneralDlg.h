// "General Multislice" page of the calculation setup: sample mistilt, repeats, thickness steps,
// partial coherence and the plasmon Monte-Carlo, all in the frame's working parameter set.
#pragma once

#include "params/dialogs/KVDialog.h"

class CMainParams;

class CCalcParamGeneralDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 179,
        IDC_FOCUSSPREAD = 1058,
        IDC_SOURCESIZE = 1059,
        IDC_TILTX = 1063,
        IDC_TILTY = 1064,
        IDC_REPEATS = 1108,
        IDC_READOUT = 1109,
        IDC_PLASMON_ANGLE_E = 1110,
        IDC_PLASMON_ANGLE_C = 1111,
        IDC_PLASMON_PATH = 1112,
        IDC_PLASMON_LEVEL = 1113,
        IDC_PLASMON = 1249,
    };

    explicit CCalcParamGeneralDlg(CWnd* parent = nullptr);

    CMainParams* m_pParams = nullptr;  // the frame's working copy

    BOOL OnInitDialog() override;
    std::vector<NumberField> NumberFields() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override {}

    // The exchange plus the enable state of the plasmon edits.
    BOOL UpdateData(BOOL save = TRUE);
    void EnablePlasmonControls();
    void OnCheckPlasmon();
};
