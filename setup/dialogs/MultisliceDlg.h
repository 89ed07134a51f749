// CMultisliceDlg: the modal dialog "Multislice Calculation" that carries out one calculation. It
// hosts the calculation (setup/run) and its control thread, shows the status line and progress the
// control thread posts, and offers Pause/Resume and Cancel. It never waits for the control thread
// on the GUI thread: OK and Cancel re-post themselves until the run has let go of the dialog.
#pragma once

#include "params/dialogs/KVDialog.h"
#include "setup/run/MultisliceCalc.h"

#include <atomic>
#include <mutex>
#include <string>

class CMultisliceDlg : public CKVDialog, public CMultisliceCalc {
public:
    enum : UINT { IDD = 132, IDC_STATUS = 1008, IDC_PROGRESS = 1050, IDC_PAUSE = 1178 };

    explicit CMultisliceDlg(CWnd* parent = nullptr);
    ~CMultisliceDlg() override;

    // The dialog's result once the control thread has ended.
    intptr_t DoModal() override;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override { OnButtonOK(); }
    void OnButtonOK();
    void OnButtonPause();
    BOOL PreTranslateMessage(MSG* msg) override;
    void DoDataExchange(CDataExchange* pDX) override;

    // Window side of the calculation, called on the control thread: messages only.
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void StepProgress() override;
    void PostEnd(int result) override;
    bool IsWindowShown() const override { return m_bShown.load(); }
    int WriteLog(const std::string& message) override { return Log(message); }

    CProgressCtrl m_Progress;
    CEdit m_Status;
    // A picture the run redraws while it goes (the results view's), kept in sight where the screen
    // leaves room for this dialog beside it; set by the owner before the dialog opens.
    HWND m_hLivePicture = nullptr;

private:
    enum : UINT { WM_CALC_STATUS = WM_APP + 132, WM_CALC_PROGRESS_RANGE, WM_CALC_PROGRESS_STEP, WM_CALC_SHOWN };
    LRESULT OnCalcStatus(WPARAM, LPARAM);
    LRESULT OnCalcProgressRange(WPARAM lower, LPARAM upper);
    LRESULT OnCalcProgressStep(WPARAM, LPARAM);
    LRESULT OnCalcShown(WPARAM, LPARAM);
    // Requests and aborts set; true when the dialog still has to wait for the run or a worker.
    bool RequestStop();

    std::mutex m_StatusLock;
    std::string m_strStatus;          // the last status text of the control thread, under the lock
    std::atomic<bool> m_bShown{false}; // the modal loop has shown the dialog
};
