// CWaitDlg: modal dialog that stands while one worker thread runs. The owner sets the opening text,
// m_bAbortEnabled and m_nStatus = -1, starts the worker into m_pThread and calls DoModal. The worker
// clears m_bAbort, reports progress through SetMessage, polls m_bAbort where abort is allowed and, as
// its last action, sets m_nStatus to 0 (DoModal returns IDOK) or to a positive code (IDCANCEL).
#pragma once

#include "platform/Thread.h"
#include "platform/ui/Dialog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class CWaitDlg : public CDialog {
public:
    enum : UINT { IDD = 136, IDC_MESSAGE = 1008, IDC_ABORT = 1097, kTimerId = 106, kTimerPeriod = 50 };

    CWaitDlg();
    ~CWaitDlg() override;  // waits for a worker that still runs

    // Worker side: replaces the text under the dialog's lock, then asks for a redraw.
    void SetMessage(const std::string& text);
    std::string GetMessage() const;

    std::unique_ptr<CWinThread> m_pThread;  // kept until the next job, so Abort can wait on it
    std::string m_strMessage;               // guarded by the lock while a worker runs
    std::atomic<int> m_nStatus{0};
    std::atomic<int> m_bAbort{0};
    std::atomic<int> m_bRedraw{0};
    int m_bAbortEnabled = 1;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnInitDialog() override;

protected:
    void OnTimer(UINT_PTR id) override;
    void OnButtonAbort();

private:
    bool WorkerRunning() const;
    void Finish(bool ok);

    mutable std::mutex m_lock;
    bool m_bWaitingForWorker = false;  // Abort pressed, the worker has not ended yet
};
