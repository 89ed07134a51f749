// "Precession Diffraction" page of the calculation setup: the tilt range and step, with the angular
// size of one Fourier pixel and the number of beam tilts the precession run will use.
#pragma once

#include "params/dialogs/KVDialog.h"

#include <string>

class CMainParams;

class CCalcParamPDifDlg : public CKVDialog {
public:
    enum : UINT {
        IDD = 183,
        IDC_PRECESSION_MIN = 1247,
        IDC_PRECESSION_MAX = 1248,
        IDC_PRECESSION_STEP = 1261,
        IDC_SAMPLING_INFO = 1262,
        IDC_TILT_COUNT = 1263,
    };

    explicit CCalcParamPDifDlg(CWnd* parent = nullptr);
    ~CCalcParamPDifDlg() override;

    CMainParams* m_pParams = nullptr;  // the frame's working copy
    std::string m_strSamplingInfo = "Unknown. Setup sample first.";
    std::string m_strTiltCountInfo = "Unknown.";

    BOOL OnInitDialog() override;
    std::vector<NumberField> NumberFields() const override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override {}

    // Recomputes both info texts; with refresh also shows them.
    void UpdateTiltInfo(int refresh);
    void OnChangeTiltParams();

private:
    // Loading the edits reports their new texts as changes; those must not read the page back half loaded.
    bool m_bExchanging = false;
};
