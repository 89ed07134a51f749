// CSaveSliceDataDlg: asks for the folder and the name prefix under which the slice records are saved
// as a slice series ([name]_001.sli, ... and [name].slp).
#pragma once

#include "params/dialogs/KVDialog.h"

#include <string>

class CSaveSliceDataDlg : public CKVDialog {
public:
    enum : UINT { IDD = 140, IDC_FOLDER = 1090, IDC_NAME = 1091, IDC_BROWSE = 1092 };

    explicit CSaveSliceDataDlg(CWnd* parent = nullptr);

    std::string m_strFolder;
    std::string m_strName;

    void OnButtonBrowse();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
