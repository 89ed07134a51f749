// CMultisliceOptionsDlg: the modal "Sample Parameters" dialog. Two tab pages work in place on the main
// parameter set: "Slice Creation" (structure, sampling, options) and "Slice Data Setup" (slice records,
// object slice sequence, slice series). There is no Cancel: everything is applied as it is made, and only
// OK closes the dialog. Slice creation itself runs here: the library's current structure becomes the
// slice records with their phase gratings, computed on a worker thread (and, with several CPU threads,
// on one sub-thread per grating) behind an abortable wait dialog.
#pragma once

#include "params/ValueCheck.h"
#include "params/dialogs/KVDialog.h"
#include "params/dialogs/WaitDlg.h"
#include "platform/Thread.h"
#include "sample/SliceDataObserver.h"
#include "sample/dialogs/MSSetupCreateSlcDlg.h"
#include "sample/dialogs/MSSetupSetupSlcDlg.h"

#include <atomic>
#include <functional>
#include <memory>

class CMainParams;
class CMultiSlice;

// One thread slot of the phase-grating calculation. The worker fills the plain fields before it starts
// the job's thread; the atomics are shared while the job runs.
struct PhaseGratingJob {
    enum State { Free = 0, Assigned = 1, Running = 2, Done = 3, Aborted = 4, Failed = 5 };

    int nJob = 0;
    std::atomic<int> nState{Free};
    int nSlice = 0;    // from 1
    int nVariant = 0;  // from 1
    int nNX = 0, nNY = 0;
    int bAbsorption = 0, bFrozenLattice = 0, bDebyeWaller = 0;
    float fWavelength = 0.0f;  // nm
    std::atomic<int> bAbort{0};
    std::atomic<int> bBusy{0};
    CMultiSlice* pMultiSlice = nullptr;
    float* pBuffer = nullptr;  // nNY x nNX complex values (real, imaginary), x fastest
    std::atomic<int> nError{0};
    // Seed of the thread's generators, taken by the worker in grating order; sub-threads only.
    int nSeed = 0;
    bool bReseed = false;
    std::unique_ptr<CWinThread> pThread;  // null when none runs or the worker runs the job itself
};

// The wait dialog of slice creation; it tells the worker when its window is up.
class CSliceWaitDlg : public CWaitDlg {
public:
    BOOL OnInitDialog() override;
    std::atomic<int> m_bWindowReady{0};
};

class CMultisliceOptionsDlg : public CKVDialog {
public:
    enum : UINT { IDD = 133, IDC_TAB = 1107 };
    // The largest wave the periodic repetition may make, pixels per side.
    static constexpr int kMaxWaveSize = 8192;
    // Worker results besides 0 (created) and -1 (running).
    enum Status {
        StatusAborted = 1,
        StatusNotReady = 2,
        StatusHighTension = 3,
        StatusGrid = 5,
        StatusSlicing = 7,
        StatusScattering = 8,
        StatusMemory = 9,
        StatusSliceInfo = 10,
        StatusGrating = 11,
        StatusThread = 12,
        StatusAddSlice = 13,
        StatusSliceAtoms = 14,
        // The library gave a slice values that are no finite number (m_strFailure says which).
        StatusSliceValues = 15,
    };
    using ThreadStarter = std::function<std::unique_ptr<CWinThread>(CWinThread::Procedure, void*, int, size_t)>;

    explicit CMultisliceOptionsDlg(CWnd* parent = nullptr);
    ~CMultisliceOptionsDlg() override;

    // IDCANCEL without opening when the library or the parameter set is missing.
    intptr_t DoModal() override;
    // Saving: the dialog's controls, then the creation page's, then the data page's; loading the other
    // way round. Non-zero when any exchange succeeded.
    BOOL UpdateData(BOOL save = TRUE);

    // Creates the slices from the library's structure; 1 when created, 0 otherwise (failures other than
    // an abort are shown in a message box and logged). Returns after the worker has ended. -1 when a
    // value it would use is outside its range (shown and logged, naming field, value and source):
    // nothing has started and the slices are as they were.
    int StartSliceCreation();
    // Every value slice creation would use, first those the pages show (a text that is no number in
    // its field's range, the repetition bounded by the grid), then the record's others. The first one
    // refused is shown and logged naming the field, the value and its source, and a refused field is
    // brought up with its text selected. True when every value passed; the record is left as it is.
    bool CheckCreationValues();
    static unsigned SliceCreationThread(void* dialog);
    static unsigned PhaseGratingThread(void* job);
    // The message of a worker status, empty for 0, 1 and unknown codes.
    static const char* StatusMessage(int status);

    CMultiSlice* m_pMultiSlice = nullptr;  // borrowed
    CMainParams* m_pParams = nullptr;      // borrowed
    // Told before and after the slice records are rebuilt; optional, borrowed.
    ISliceDataObserver* m_pSliceObserver = nullptr;
    CSliceWaitDlg m_WaitDlg;
    // The pages; slice creation takes its grid, slice count and variant count from the creation page.
    CMSSetupCreateSlcDlg m_CreatePage;
    CMSSetupSetupSlcDlg m_SetupPage;
    CTabCtrl m_Tab;
    // Starts the worker and the sub-threads (CWinThread::Begin); tests put a refusing one in.
    ThreadStarter m_BeginThread;
    // Longest wait of the worker for the wait dialog's window, ms.
    int m_nWindowWaitMs = 10000;
    // The message of the last StatusSliceValues, written by the worker before it ends.
    std::string m_strFailure;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Escape and the close box do nothing: only OK closes.
    void OnCancel() override {}
    void OnSelchangeTab(NMHDR* header, LRESULT* result);

private:
    // Places both pages over the tab control's display area, hidden, then shows the selected one.
    void PlacePages();
    void ShowSelectedPage();
    // The creation page's grid, variant count and slice count go into the record, as slice creation
    // takes them; what a file held for one ends, unless the page still shows that text.
    void TakeCreationValues();
    // Notes, for every number field, the text its record gives it now (the dialog opens) and where
    // that value came from.
    void TakeRecordTexts();
    // The first number field of both pages whose text slice creation cannot use, with its page and id.
    // The source is the record's while the field shows the text the record gave it when the dialog
    // opened, the dialog's when anything else was typed (or set) over it.
    ValueRefusal FindFieldRefusal(CKVDialog*& page, int& id);
    // Shows and logs a refusal of slice creation.
    void RefuseCreation(const ValueRefusal& refusal);
    // The worker's whole run; every sub-thread has ended and every buffer is freed when it returns.
    int CreateSlices();
    void Progress(const std::string& step);
};
