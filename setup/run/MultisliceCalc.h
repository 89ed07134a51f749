// The calculation that the dialog "Multislice Calculation" carries out, without its window: the
// engine and probe generator it owns for one run, the job records, the control thread with its
// dispatch, the launch and collection of jobs, the running, paused and resuming states, and the
// preparation that checks a calculation and loads the engine (MultislicePrepare.cpp).
//
// The window side (status line, progress bar, the end of the dialog, the log) is reached only
// through the virtual functions below; the dialog implements them by posting messages, so the
// control thread never touches a window. Request flags and states are atomics polled by the other
// thread; no locks.
#pragma once

#include "engine/MultiSlice.h"
#include "engine/ProbeGen.h"
#include "params/MultiSliceParams.h"
#include "params/ResultPart.h"
#include "platform/File.h"
#include "platform/Thread.h"
#include "platform/Version.h"
#include "setup/run/MultisliceJob.h"
#include "setup/run/PrecessionTilt.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCalcRun;
class CMultiSlice;
class CSTEMParams;

// The calculation grid: the slice grid times the repeat factors, formed in 64 bits. False (nx and ny
// 0) when an edge lies outside 1 .. INT_MAX, the grid edges the engine takes; the reason then goes
// to reason when given.
bool WaveGridSize(const CMultiSliceParams& ms, int& nx, int& ny, std::string* reason = nullptr);
// The edges of the calculation grid as they are, in 64 bits, whether the engine takes them or not.
void WaveGridEdges(const CMultiSliceParams& ms, int64_t& nx, int64_t& ny);

// Run states.
enum MultisliceRunState : int {
    RunFinishing = 0,
    RunInitJobs = 1,
    RunIncidentWave = 2,
    RunObject = 3,
    RunRunning = 4,
    RunDetectors = 6,
    RunPaused = 19,
    RunResuming = 20,
    RunCores = 22,
    RunFailed = 255,
};

// The bookkeeping of one run's jobs on the control thread.
struct JobDispatch {
    std::vector<PrecessionTilt> jobs;  // job list
    int next = 0;                      // next job to hand out
    int done = 0;                      // collected jobs
    int failed = 0;                    // failed jobs
    int gpuJobs = 0, cpuJobs = 0;      // done jobs per slot kind
    bool allHandedOut = false;
    bool finished = false;             // every job collected
    bool cancelled = false;            // the running state ended on a cancel
    int gpuLaunchFailures = 0, cpuLaunchFailures = 0;
    bool gpu = false;                  // the GPU slot takes jobs
    int device = -1;                   // its CUDA device
    int cpuSlots = 0;                  // CPU records 0 .. cpuSlots-1 take jobs
    int64_t start = 0, pauseStart = 0, pausedTotal = 0;  // whole seconds of the steady clock
    int lastShown = -1;                // last job index shown in the progress text
};

// What a run adds to the common dispatch: how a launched record is filled and a done job collected,
// its messages and texts. The three calculation runs implement it.
class CJobRun {
public:
    virtual ~CJobRun() = default;
    // The run's name in its messages, e.g. "ScanImage".
    virtual const char* Name() const = 0;
    // Fills a launched record (already passed through InitJob) from its job list entry.
    virtual void FillRecord(MultisliceJob& job, const PrecessionTilt& entry) = 0;
    // Called for an idle record just before it is handed to its worker (the precession run prepares
    // the record's wave here); 0 stops the run with the message left in m_strError.
    virtual int BeforeLaunch(MultisliceJob& job, bool gpu, const PrecessionTilt& entry) { return 1; }
    // A done job's results; 0 stops the run (the message already logged).
    virtual int Collect(MultisliceJob& job, bool gpu) { return 1; }
    // Status texts of the running state.
    virtual std::string ProgressText(int next, int total, const std::string& remaining) const = 0;
    virtual std::string PausedText() const = 0;
    virtual std::string ResumingText() const = 0;
    virtual std::string CancelledText() const = 0;
    virtual std::string IncompleteText() const = 0;
    // The line logged when a run ends incomplete.
    virtual std::string IncompleteLogLine() const
    {
        return std::string("(CMultisliceDlg::") + Name() + "): Calculation finished with some errors.";
    }
    virtual std::string FinishingText() const = 0;
    // Called whenever the progress text is renewed (intermediate results).
    virtual void OnProgress(int done) {}
};

class CMultisliceCalc {
public:
    CMultisliceCalc();
    virtual ~CMultisliceCalc();
    CMultisliceCalc(const CMultisliceCalc&) = delete;
    CMultisliceCalc& operator=(const CMultisliceCalc&) = delete;

    // Checks the records, the result array, the slice library and the slice data before the dialog
    // opens and has the library reset its data. 1, or 0 with the reason in m_strMessage.
    int PrepareCalculation();
    // Engine preparation of a run's states (control thread); code type from the GPU switch and the
    // CPU core count. 1, or 0 with the reason in m_strMessage.
    int PrepareObjectAndPropagators(int gpu, int cpuCores);
    int PrepareDetectors(int gpu, int cpuCores, int flags);
    int PrepareIncidentWave(int gpu, int cpuCores);
    int PrepareTiltedWave(QProbeParams* params);
    // GPU memory a run with these detector flags needs: with every phase grating on the device and
    // with one loaded on demand [bytes]. 1, or 0 with a logged reason.
    int GetGPUMemoryDemand(unsigned flags, uint64_t& full, uint64_t& onDemand);
    // Probe parameters of the microscope record for a wavelength [nm], the first 24 aberrations.
    void GetProbeParams(QProbeParams& params, float wavelength) const;
    unsigned CountPrecessionTilts(int nx, int ny, float cellX, float cellY) const;
    // A random probe position [nm] around the beam position and a defocus offset [nm] by the
    // source-size and focus-spread switches, from the engine's random source. 1, or 0 (outputs
    // untouched) without the parameter records.
    int RandomProbeOffset(float& x, float& y, float& defocus);
    // The weighted average of the engine's averaged planes of a kind (DetImageAvg, DetDiffractionAvg)
    // over the GPU and the CPU cores 0 .. cpuCores-1, into np * nx * ny floats of out. Cores whose
    // record is busy are left out: their planes and weight are changing. Returns the total weight;
    // out is zero when it is 0.
    float SumOutputPlanes(int gpu, int cpuCores, int kind, float* out);

    // Copies the scan frame of the multislice record for the next run; called on the thread that
    // starts the control thread, before it starts. The run reads only this copy: the object view
    // moves the record's frame on a click while the calculation dialog is open.
    void TakeScanFrame();

    // Every field of a record to its idle value on this calculation's engine.
    void InitJob(MultisliceJob* job);
    // Allocates m_nCPUSlots CPU records and resets them and the GPU record (before the control
    // thread starts).
    void InitJobRecords();

    // The control thread: runs the calculation type's run; 1 for an unknown type, else 0.
    static unsigned CalculationThread(void* calc);
    // The runs of the three calculation types, on the control thread. The dialog has cleared the
    // requests and set m_bRunning before the thread started; a run leaves the requests alone and
    // clears m_bRunning as the last thing it does with the dialog.
    virtual void ScanImage();
    virtual void WavePropagation();
    virtual void PrecessionDiffraction();

    // Dispatch of a run on the control thread. A record is launched when idle, jobs are left and
    // no pause or cancel is requested; the slot's worker is started with its first job. 1 launched,
    // 0 not (a failed start is counted), -1 the run stops (state 255, IDCANCEL posted).
    int LaunchJob(JobDispatch& d, CJobRun& run, MultisliceJob& job, bool gpu, int slot);
    // One record in a sweep of the running state: collects or launches it. busy is raised for a
    // record that still runs; active when something was collected or launched. 0 when the run has
    // stopped (state 255).
    int SweepRecord(JobDispatch& d, CJobRun& run, MultisliceJob& job, bool gpu, int slot, int& busy, bool& active);
    // One turn of states 4, 19 and 20: a sweep with pause, cancel and end checks and the progress
    // text, the pause loop, the resume. Other states are left alone. After a turn in state 4 that
    // changed nothing the control thread sleeps 10 ms.
    void RunningTurn(JobDispatch& d, CJobRun& run);
    // Ends every worker of the run and waits for it (CPU slots still on a job with a status text,
    // then the GPU record); after a failure or a cancel the workers are told to abort first.
    void WaitForWorkers(JobDispatch& d);
    // Sets the abort flag of every record.
    void AbortWorkers();
    // A file error of the run's output: to m_FileErrors with m_bKeepFileErrors, else reported.
    void ReportRunFileError(const CFileException& error);
    // The run skeleton shared by the three runs: set-up, GPU choice and memory, preparation states,
    // the running state, the final read-out and the end phase.
    void RunJobs(CCalcRun& run);
    // Logs the message (and the detail after label), leaves both for the caller in m_strMessage and
    // on the status line, enters state 255 and posts IDCANCEL.
    void StopWith(const std::string& message, const std::string& detail = {},
                  const std::string& label = "Error Info: ");

    // Window side, reached only from here; the dialog posts messages for them.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void StepProgress() = 0;
    virtual void PostEnd(int result) = 0;  // IDOK or IDCANCEL
    virtual bool IsWindowShown() const = 0;
    virtual int WriteLog(const std::string& message) = 0;

    // Whole seconds of a steady clock (remaining-time estimate, refresh of intermediate results).
    virtual int64_t Now() const;

    int m_nCPUSlots = 1;
    std::atomic<int> m_nState{RunInitJobs};
    std::atomic<int> m_bCancel{0};
    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bPause{0};
    std::atomic<int> m_bResume{0};
    std::atomic<int> m_bAskCancel{1};
    // Set by a run that ends with OK, before it posts it: a cancel after that has nothing to stop.
    std::atomic<int> m_bFinished{0};
    std::unique_ptr<MultisliceJob[]> m_pJobs;  // m_nCPUSlots records
    MultisliceJob m_GPUJob;
    std::unique_ptr<CWinThread> m_pThread;     // the control thread
    std::string m_strMessage;                  // reason of a failure or an abort, for the caller
    std::string m_strError;                    // last job failure of a run (logged)
    std::string m_strOutputNote;               // what became of the run's output files, for the status box
    // How much of its jobs the result array holds once the run has ended (total 0: no jobs were set up).
    ResultPart m_ResultPart;
    // The errors of the run's output files (ReportRunFileError): reported as they come, or, where the
    // caller reports its own file errors of the run with them in one box, kept here for it.
    bool m_bKeepFileErrors = false;
    std::vector<CFileException> m_FileErrors;
    CSTEMParams* m_pSTEMParams = nullptr;      // borrowed, the caller's live records
    CMultiSliceParams* m_pMSParams = nullptr;
    ScanFrame m_ScanFrame;                     // the run's copy of the record's scan frame
    QProbeGen m_ProbeGen;
    CMultiSlice* m_pMultiSlice = nullptr;      // borrowed
    float* m_pfResult = nullptr;               // borrowed
    uint64_t m_nResultSize = 0;                // floats of m_pfResult; a run needing more stops
    std::atomic<bool> m_bResultWritten{false}; // the run has written into m_pfResult
    std::atomic<bool> m_bResultNotFinite{false}; // the run stopped on a result holding NaN or infinity
    std::string m_strVersion = KESTRAN_VERSION;  // program version text for the 4D-STEM description
    std::vector<fcmplx> m_pfPropagators;       // per distinct thickness, nx * ny; the engine borrows them
    std::vector<float> m_pfDetFunctions;       // per detector, nx * ny
    std::vector<int> m_pnDetMasks;             // per detector, nx * ny
    std::vector<int> m_pnDetMaskLengths;       // per detector
    // The sensitivity profiles the start read and checked, one per detector (empty for none): the run
    // reads no profile file.
    std::vector<QMultiSlice::SensitivityTable> m_DetectorProfiles;
    QMultiSlice m_MS;
    JobSignal m_JobSignal;                     // raised by every worker that ends

private:
    // Run set-up up to the job list; false when the run has stopped.
    bool SetUpRun(CCalcRun& run);
    // The preparation states and the running state; returns when the state is 0 or 255.
    void RunStates(CCalcRun& run);
    // Stops with the run's message, followed by the reason in m_strMessage.
    void StopWithReason(const std::string& message) { StopWith(message, std::string(m_strMessage)); }
    int CodeType(int gpu, int cpuCores) const { return (gpu > 0 ? CodeGPU : 0) | (cpuCores > 0 ? CodeCPU : 0); }
    // Ends a slot's worker after the job it holds and waits for it.
    static void EndWorker(MultisliceJob& job);
};
