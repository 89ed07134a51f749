#include "setup/dialogs/MultisliceDlg.h"

#include "params/MultiSliceParams.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ScreenObstacles.h"
#include "sample/SliceLibrary.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kThreadAttempts = 50000;
constexpr size_t kControlStack = 500000;

void Sleep5() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace

CMultisliceDlg::CMultisliceDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    m_bToolTips = 1;
    ON_BN_CLICKED(IDC_PAUSE, &CMultisliceDlg::OnButtonPause);
    ON_MESSAGE(WM_CALC_STATUS, &CMultisliceDlg::OnCalcStatus);
    ON_MESSAGE(WM_CALC_PROGRESS_RANGE, &CMultisliceDlg::OnCalcProgressRange);
    ON_MESSAGE(WM_CALC_PROGRESS_STEP, &CMultisliceDlg::OnCalcProgressStep);
    ON_MESSAGE(WM_CALC_SHOWN, &CMultisliceDlg::OnCalcShown);
}

CMultisliceDlg::~CMultisliceDlg()
{
    // The control thread uses this object until it ends.
    m_pThread.reset();
}

intptr_t CMultisliceDlg::DoModal()
{
    const intptr_t result = CKVDialog::DoModal();
    m_pThread.reset();
    return result;
}

void CMultisliceDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS, m_Progress);
    DDX_Control(pDX, IDC_STATUS, m_Status);
}

BOOL CMultisliceDlg::OnInitDialog()
{
    CKVDialog::OnInitDialog();
    // Off the controls on the screen where there is room (the results view's info fields and the
    // status box follow the run), else where it covers least; off the picture the run draws next.
    CRect own, owner;
    GetWindowRect(&own);
    owner = own;
    if (CWnd* w = Data().parent ? CWnd::FromHandle(Data().parent) : nullptr)
        w->GetWindowRect(&owner);
    BesidePlacement placement = PlacementOnScreen({m_hWnd}, owner, own.TopLeft(), own.Size());
    if (CWnd* live = m_hLivePicture ? CWnd::FromHandle(m_hLivePicture) : nullptr; live && live->IsWindowVisible()) {
        CRect picture;
        live->GetWindowRect(&picture);
        placement.keepFree.live.push_back(picture);
    }
    const CRect place = PlaceBeside(placement);
    MoveWindow(place.left, place.top, place.Width(), place.Height(), FALSE);
    m_Progress.SetRange32(0, 3);
    m_Progress.SetPos(0);
    m_ToolTip.Create(this);
    m_ToolTip.AddTool(&m_Status, "Calculation status");
    m_ToolTip.AddTool(&m_Progress, "Calculation progress");
    m_ToolTip.AddTool(GetDlgItem(IDC_PAUSE), "Pauses or resumes the calculation");
    m_ToolTip.AddTool(GetDlgItem(IDCANCEL), "Cancels the calculation");
    m_ToolTip.Activate(m_bToolTips);

    // Requests start clear here, before the control thread exists: a Pause pressed before the run
    // function starts is kept.
    m_bCancel = 0;
    m_bPause = 0;
    m_bResume = 0;
    m_bFinished = 0;
    m_nState = RunInitJobs;
    m_bShown = false;
    if (m_pMSParams)
        m_nCPUSlots = m_pMSParams->m_nMaxCPUThreads;
    InitJobRecords();
    TakeScanFrame();
    // Set before the thread exists, so that a Cancel right now waits for it.
    m_bRunning = 1;
    for (int attempt = 0; attempt < kThreadAttempts && !m_pThread; ++attempt)
        m_pThread = CWinThread::Begin(&CMultisliceCalc::CalculationThread, static_cast<CMultisliceCalc*>(this),
                                      THREAD_PRIORITY_BELOW_NORMAL, kControlStack);
    if (!m_pThread) {
        m_bRunning = 0;
        MessageBox("Failed to create thread.", "Critical Error", MB_OK | MB_ICONWARNING);
        PostMessage(WM_COMMAND, IDCANCEL);
        return TRUE;
    }
    // Until the run writes its first text (a thread address would mean nothing to the user).
    m_Status.SetWindowText("Starting the calculation ...");
    // Handled once the modal loop runs, that is once the dialog shows.
    PostMessage(WM_CALC_SHOWN);
    return TRUE;
}

LRESULT CMultisliceDlg::OnCalcShown(WPARAM, LPARAM)
{
    m_bShown = true;
    return 0;
}

void CMultisliceDlg::SetStatusText(const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard(m_StatusLock);
        m_strStatus = text;
    }
    PostMessage(WM_CALC_STATUS);
}

LRESULT CMultisliceDlg::OnCalcStatus(WPARAM, LPARAM)
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_StatusLock);
        text = m_strStatus;
    }
    m_Status.SetWindowText(text);
    return 0;
}

void CMultisliceDlg::SetProgressRange(int lower, int upper)
{
    PostMessage(WM_CALC_PROGRESS_RANGE, (WPARAM)(intptr_t)lower, (LPARAM)upper);
}

LRESULT CMultisliceDlg::OnCalcProgressRange(WPARAM lower, LPARAM upper)
{
    m_Progress.SetRange32((int)(intptr_t)lower, (int)upper);
    m_Progress.SetStep(1);
    m_Progress.SetPos(0);
    return 0;
}

void CMultisliceDlg::StepProgress() { PostMessage(WM_CALC_PROGRESS_STEP); }

LRESULT CMultisliceDlg::OnCalcProgressStep(WPARAM, LPARAM)
{
    m_Progress.StepIt();
    return 0;
}

void CMultisliceDlg::PostEnd(int result) { PostMessage(WM_COMMAND, (WPARAM)result); }

void CMultisliceDlg::OnButtonPause()
{
    UpdateData(TRUE);
    if (m_bRunning.load()) {
        if (m_nState.load() == RunPaused) {
            if (!m_bResume.load()) {
                m_bResume = 1;
                SetDlgItemText(IDC_PAUSE, "Pause");
            }
        } else if (!m_bPause.load()) {
            m_bPause = 1;
            SetDlgItemText(IDC_PAUSE, "Resume");
        }
    }
    UpdateData(FALSE);
}

bool CMultisliceDlg::RequestStop()
{
    if (m_nState.load() == RunPaused) {
        // The run has to leave the pause to see the cancel.
        m_bResume = 1;
        SetDlgItemText(IDC_PAUSE, "Pause");
    }
    if (m_bRunning.load())
        m_bCancel = 1;
    int busy = 0;
    m_GPUJob.m_bAbort = 1;
    busy += m_GPUJob.m_bBusy.load() ? 1 : 0;
    for (int i = 0; m_pJobs && i < m_nCPUSlots; ++i) {
        m_pJobs[i].m_bAbort = 1;
        busy += m_pJobs[i].m_bBusy.load() ? 1 : 0;
    }
    return busy > 0 || m_bRunning.load();
}

void CMultisliceDlg::OnCancel()
{
    // A run that has finished closes the dialog with its OK and reports itself finished; a cancel
    // answered after that, while the question was open, changes nothing.
    if (m_bFinished.load())
        return;
    if (m_bAskCancel.load() && m_nState.load() != RunFailed) {
        if (MessageBox("It will not be possible to resume the calculation.\n\n\tDo you really want to cancel?",
                       "Warning - possible data loss", MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
        m_bAskCancel = 0;
        if (m_bFinished.load())
            return;
    }
    if (RequestStop()) {
        PostMessage(WM_COMMAND, IDCANCEL);
        Sleep5();
        return;
    }
    if (m_pMultiSlice && m_pMultiSlice->IsLoaded()) {
        int status = 0;
        m_pMultiSlice->m_lpGetStatus(&status);
        if (status > 1) {
            int error = 0;
            m_pMultiSlice->m_lpUninitData(&error);
        }
    }
    // The run's last text may still wait behind the re-posted cancels: the box closes showing it.
    OnCalcStatus(0, 0);
    EndDialog(IDCANCEL);
    if (m_nState.load() == RunFinishing)
        m_strMessage += " Calculation aborted by user.";
    else if (m_nState.load() == RunFailed)
        m_strMessage += " Calculation aborted due to an error.";
}

void CMultisliceDlg::OnButtonOK()
{
    if (m_bRunning.load()) {
        PostMessage(WM_COMMAND, IDOK);
        Sleep5();
        return;
    }
    if (m_pMultiSlice)
        m_pMultiSlice->ReleaseData();
    EndDialog(IDOK);
}

BOOL CMultisliceDlg::PreTranslateMessage(MSG* msg)
{
    // Only the run or Cancel ends this dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        msg->wParam = 0;
    return CKVDialog::PreTranslateMessage(msg);
}
