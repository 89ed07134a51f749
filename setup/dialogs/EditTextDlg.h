// A one-line text prompt with a label: the caller sets both members, runs it and reads m_strText
// after IDOK.
#pragma once

#include "platform/ui/Dialog.h"

#include <string>

class CEditTextDlg : public CDialog {
public:
    enum : UINT { IDD = 156, IDC_LABEL = 1142, IDC_TEXT = 1143 };

    explicit CEditTextDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    std::string m_strLabel;
    std::string m_strText;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
};
