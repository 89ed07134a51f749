// "4D-STEM" page of the calculation setup: which patterns a scan writes, their crop size and where
// the files go.
#pragma once

#include "params/dialogs/KVDialog.h"

class CMainParams;

class CCalcParam4dStemDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 184,
        IDC_CROP = 1152,
        IDC_PATTERNS = 1253,
        IDC_AVERAGE = 1254,
        IDC_CROPX = 1255,
        IDC_CROPY = 1256,
        IDC_FOLDER = 1257,
        IDC_SELECTFOLDER = 1258,
        IDC_NAME = 1259,
        IDC_TILTAVERAGE = 1260,
    };

    explicit CCalcParam4dStemDlg(CWnd* parent = nullptr);

    CMainParams* m_pParams = nullptr;  // the frame's working copy

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    std::vector<NumberField> NumberFields() const override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnCheckCrop();
    void OnButtonSelectFolder();

private:
    void EnableCropControls();
};
