#include "setup/dialogs/EditTextDlg.h"

#include "platform/ui/DataExchange.h"

void CEditTextDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LABEL, m_strLabel);
    DDX_Text(pDX, IDC_TEXT, m_strText);
}

BOOL CEditTextDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The user types at once; the label above is read-only.
    if (CWnd* text = GetDlgItem(IDC_TEXT))
        GotoDlgCtrl(text);
    return FALSE;
}
