// "Calculation Setup": four pages in a tab control, all editing one working copy of the parameter
// set. The caller copies its fields into m_Params, runs the dialog and takes them back after IDOK.
#pragma once

#include "params/MainParams.h"
#include "params/dialogs/KVDialog.h"
#include "setup/dialogs/CalcParam4dStemDlg.h"
#include "setup/dialogs/CalcParamGeneralDlg.h"
#include "setup/dialogs/CalcParamPDifDlg.h"
#include "setup/dialogs/CalcParamScanDlg.h"

class CCalculationParameterDlg : public CKVDialog {
public:
    enum : UINT { IDD = 171, IDC_TAB = 1250 };
    static constexpr int kPages = 4;

    explicit CCalculationParameterDlg(CWnd* parent = nullptr);
    ~CCalculationParameterDlg() override;

    CCalcParamGeneralDlg m_GeneralPage;  // tab 0
    CCalcParamPDifDlg m_PDifPage;        // tab 1
    CCalcParamScanDlg m_ScanPage;        // tab 2
    CCalcParam4dStemDlg m_4dStemPage;    // tab 3
    CMainParams m_Params;                // working copy

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Exchanges the frame and all four pages; non-zero when every exchange succeeded. A page that
    // fails does not stop the others.
    BOOL UpdateData(BOOL save = TRUE);
    void OnSelchangeTab(NMHDR* hdr, LRESULT* result);

private:
    CKVDialog* Page(int tab);
    void ShowPage(int tab);
    // Selects the page's tab and shows it; nothing for an index outside the pages.
    void BringPageToFront(int page);
    // The first value of the page a calculation cannot use, as typed.
    FieldRefusal PageRefusal(int page);
    // Puts every page over the tab control's display area, hidden.
    void PlacePages();
    int m_nFailedPage = -1;  // first page whose last save failed, -1 for none
};
