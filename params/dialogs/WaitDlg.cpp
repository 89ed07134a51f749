#include "params/dialogs/WaitDlg.h"

#include "platform/ui/DataExchange.h"

CWaitDlg::CWaitDlg() : CDialog(IDD) { ON_BN_CLICKED(IDC_ABORT, &CWaitDlg::OnButtonAbort); }

CWaitDlg::~CWaitDlg()
{
    // The worker still uses the members below; it must end before they go.
    m_pThread.reset();
}

void CWaitDlg::SetMessage(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_strMessage = text;
    }
    m_bRedraw = 1;
}

std::string CWaitDlg::GetMessage() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strMessage;
}

void CWaitDlg::DoDataExchange(CDataExchange* pDX)
{
    std::lock_guard<std::mutex> guard(m_lock);
    DDX_Text(pDX, IDC_MESSAGE, m_strMessage);
}

BOOL CWaitDlg::PreTranslateMessage(MSG* msg)
{
    // Only the worker (or Abort) ends this dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        msg->wParam = 0;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CWaitDlg::OnInitDialog()
{
    m_bAbort = 0;
    m_bWaitingForWorker = false;
    CDialog::OnInitDialog();
    if (!m_bAbortEnabled)
        GetDlgItem(IDC_ABORT)->EnableWindow(FALSE);
    SetTimer(kTimerId, kTimerPeriod);
    return FALSE;
}

bool CWaitDlg::WorkerRunning() const { return m_pThread && m_pThread->GetExitCode() == STILL_ACTIVE; }

void CWaitDlg::Finish(bool ok)
{
    KillTimer(kTimerId);
    m_bWaitingForWorker = false;
    if (ok)
        OnOK();
    else
        OnCancel();
}

void CWaitDlg::OnTimer(UINT_PTR id)
{
    if (id != kTimerId || !IsWindowVisible())
        return;
    // Cleared before the text is taken, so a text written meanwhile is shown at the next tick.
    if (m_nStatus < 0 && m_bRedraw.exchange(0)) {
        UpdateData(FALSE);
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
    if (m_bWaitingForWorker) {
        if (!WorkerRunning())
            Finish(false);
        return;
    }
    if (m_nStatus > 0)
        Finish(false);
    else if (m_nStatus == 0)
        Finish(true);
}

void CWaitDlg::OnButtonAbort()
{
    m_bAbort = 1;
    // The GUI thread keeps running its loop; the timer ends the dialog once the worker has ended.
    GetDlgItem(IDC_ABORT)->EnableWindow(FALSE);
    m_bWaitingForWorker = true;
    if (!WorkerRunning())
        Finish(false);
}
