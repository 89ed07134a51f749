/*
 * Runs a calculation on a control thread that hands jobs to one GPU worker and a set of CPU
 * workers and collects their results. CalculationThread picks the run by type. During the running
 * state each RunningTurn sweeps the records, SweepRecord collects or refills each slot, and
 * LaunchJob fills a record and gives it to its worker. The control thread and the workers meet in
 * the job records, while requests from the window arrive as atomic flags. InitJobRecords has to
 * come before any dispatch, and WaitForWorkers joins the workers after the last turn.
 */
#include "setup/run/MultisliceCalc.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"
#include "platform/ui/UiTypes.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kMaxLaunchFailures = 50;
constexpr size_t kWorkerStack = 1000000;

void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

unsigned GPUWorker(void* job) { return ServeJobs(static_cast<MultisliceJob*>(job), true); }
unsigned CPUWorker(void* job) { return ServeJobs(static_cast<MultisliceJob*>(job), false); }

// Whole seconds as days:hours:minutes:seconds.
std::string TimeSpan(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    // 93784 seconds give "1:02:03:04": one day, then 2 hours, 3 minutes and 4 seconds.
    return Format("%lld:%02d:%02d:%02d", (long long)(seconds / 86400), (int)(seconds / 3600 % 24),
                  (int)(seconds / 60 % 60), (int)(seconds % 60));
}

}  // namespace

CMultisliceCalc::CMultisliceCalc() = default;

CMultisliceCalc::~CMultisliceCalc()
{
    // Nothing may still use the engine or the records when they go.
    m_pThread.reset();
    // The control thread goes first because it is the one that starts workers; the records can
    // then be joined without new ones appearing.
    EndWorker(m_GPUJob);
    for (int i = 0; m_pJobs && i < m_nCPUSlots; ++i)
        EndWorker(m_pJobs[i]);
}

int64_t CMultisliceCalc::Now() const
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CMultisliceCalc::TakeScanFrame()
{
    if (m_pMSParams)
        m_ScanFrame = m_pMSParams->GetScanFrame();
}

void CMultisliceCalc::InitJob(MultisliceJob* job) { job->Reset(&m_MS, &m_JobSignal); }

void CMultisliceCalc::InitJobRecords()
{
    InitJob(&m_GPUJob);
    // At least one CPU record exists even when no slots were asked for, so m_pJobs is never an
    // empty array.
    m_nCPUSlots = std::max(1, m_nCPUSlots);
    m_pJobs = std::make_unique<MultisliceJob[]>((size_t)m_nCPUSlots);
    for (int i = 0; i < m_nCPUSlots; ++i)
        InitJob(&m_pJobs[i]);
}

unsigned CMultisliceCalc::CalculationThread(void* calc)
{
    auto* c = static_cast<CMultisliceCalc*>(calc);
    // Without a parameter record the type becomes -1 and ends in the default branch as an unknown
    // type.
    const int type = c->m_pMSParams ? c->m_pMSParams->m_nCalcType : -1;
    unsigned result = 0;
    switch (type) {
    case CalcScanImage:
        c->ScanImage();
        break;
    case CalcProbePropagation:
        c->WavePropagation();
        break;
    case CalcPrecession:
        c->PrecessionDiffraction();
        break;
    default:
        // Nothing would ever end the dialog otherwise.
        c->StopWith(Format("Error (CMultisliceDlg::CalculationThread): Unknown calculation type (%d).", type));
        result = 1;
        break;
    }
    // The last action on the dialog (a run clears it itself at the end of its end phase).
    c->m_bRunning = 0;
    return result;
}

void CMultisliceCalc::StopWith(const std::string& message, const std::string& detail, const std::string& label)
{
    WriteLog(message);
    if (!detail.empty())
        WriteLog(label + detail);
    // The user reads the reason where the calculation ended, without the log's function tag.
    std::string text = message;
    // "Error (CMultisliceDlg::ScanImage): No memory" becomes "Error: No memory" here and gets its
    // full stop below. A message without this prefix stays as it is.
    if (text.rfind("Error (", 0) == 0)
        if (const size_t tag = text.find("): "); tag != std::string::npos)
            text = "Error: " + text.substr(tag + 3);
    if (!detail.empty())
        text += " " + detail;
    if (!text.empty() && text.back() != '.')
        text += '.';
    m_strMessage = text;
    SetStatusText(text);
    m_nState = RunFailed;
    // A busy worker would otherwise run on until the dialog handles the IDCANCEL.
    AbortWorkers();
    PostEnd(IDCANCEL);
}

void CMultisliceCalc::ReportRunFileError(const CFileException& error)
{
    if (m_bKeepFileErrors)
        m_FileErrors.push_back(error);
    else
        ReportFileError(error);
}

void CMultisliceCalc::AbortWorkers()
{
    // Only raises the flags and does not wait; joining the threads is left to EndWorker.
    m_GPUJob.m_bAbort = 1;
    for (int i = 0; m_pJobs && i < m_nCPUSlots; ++i)
        m_pJobs[i].m_bAbort = 1;
}

void CMultisliceCalc::EndWorker(MultisliceJob& job)
{
    // A slot without a worker is passed over, so calling this again for a slot already ended does
    // no harm.
    if (!job.m_pThread)
        return;
    job.RequestQuit();
    job.m_pThread->Join();
    job.m_pThread.reset();
}

int CMultisliceCalc::LaunchJob(JobDispatch& d, CJobRun& run, MultisliceJob& job, bool gpu, int slot)
{
    // Needs next to be below the size of the list. SweepRecord ensures this after the first launch
    // through allHandedOut, which is set together with the last entry.
    const PrecessionTilt& entry = d.jobs[(size_t)d.next];
    InitJob(&job);
    if (gpu)
        job.m_nGPU = d.device;
    int& failures = gpu ? d.gpuLaunchFailures : d.cpuLaunchFailures;
    if (!run.BeforeLaunch(job, gpu, entry)) {
        ++failures;
        StopWith(m_strError, std::string(m_strMessage));
        return -1;
    }
    // The slot's worker, started with its first job; it stays for the rest of the run.
    if (!job.m_pThread) {
        job.m_bQuit.store(0);
        job.m_pThread = CWinThread::Begin(gpu ? &GPUWorker : &CPUWorker, &job, THREAD_PRIORITY_NORMAL, kWorkerStack);
    }
    if (!job.m_pThread) {
        // next has not moved, so a later sweep tries the same entry again, including its
        // BeforeLaunch. The count is shared by all slots of a kind and cleared by a successful
        // start: 50 failures in a row are tolerated, the 51st stops the run.
        if (++failures > kMaxLaunchFailures) {
            m_strError = Format("Error (CMultisliceDlg::%s): Failed to launch %s calculation thread, aborting.",
                                run.Name(), gpu ? "GPU" : "CPU");
            StopWith(m_strError);
            return -1;
        }
        return 0;
    }
    failures = 0;
    // The record is completed before HandOver, because from then on the worker reads it.
    job.m_nState = JobAssigned;
    job.m_nCPUCore = gpu ? 0 : slot;
    run.FillRecord(job, entry);
    if (++d.next >= (int)d.jobs.size())
        d.allHandedOut = true;
    job.HandOver();
    StepProgress();
    return 1;
}

int CMultisliceCalc::SweepRecord(JobDispatch& d, CJobRun& run, MultisliceJob& job, bool gpu, int slot, int& busy,
                                 bool& active)
{
    // The other fields of the record are read only after busy is seen clear; acquire keeps those
    // reads from moving ahead of this one.
    if (job.m_bBusy.load(std::memory_order_acquire)) {
        ++busy;
        return 1;
    }
    switch (job.m_nState.load()) {
    case JobFailed:
        active = true;
        ++d.failed;
        // Only a positive error code stops the run. Otherwise the failure is counted and the slot
        // takes the next job; the failed one is not repeated.
        if (job.m_nError > 0) {
            m_strError = Format(gpu ? "The GPU thread has stopped with an error (code %d)."
                                    : "The CPU thread has stopped with an error (code %d).",
                                job.m_nError);
            StopWith(Format("Error (CMultisliceDlg::%s): ", run.Name()) + m_strError, job.m_strError, "Error info: ");
            return 0;
        }
        job.m_nState = JobIdle;
        return 1;
    case JobDone:
        active = true;
        // Collect has already logged its reason, so the run is stopped here without StopWith,
        // which would log again.
        if (!run.Collect(job, gpu)) {
            m_nState = RunFailed;
            AbortWorkers();
            PostEnd(IDCANCEL);
            return 0;
        }
        job.m_nState = JobIdle;
        ++(gpu ? d.gpuJobs : d.cpuJobs);
        if (++d.done >= (int)d.jobs.size())
            d.finished = true;
        return 1;
    // Counted neither as done nor as failed, and the record stays in this state, so the slot gets
    // no further job.
    case JobAborted:
        return 1;
    case JobIdle:
        // A pause or cancel only stops new launches; jobs under way run to their end and are still
        // collected, until RunningTurn finds no busy record.
        if (d.allHandedOut || d.finished || m_bPause.load() || m_bCancel.load())
            return 1;
        active = true;
        switch (LaunchJob(d, run, job, gpu, slot)) {
        case -1:
            return 0;
        case 1:
            ++busy;
            break;
        default:
            break;
        }
        return 1;
    default:
        return 1;
    }
}

void CMultisliceCalc::RunningTurn(JobDispatch& d, CJobRun& run)
{
    const int n = (int)d.jobs.size();
    switch (m_nState.load()) {
    case RunRunning: {
        // Workers that end after this point wake the wait at the end of the turn.
        const uint64_t ended = m_JobSignal.Count();
        int busy = 0;
        bool active = false;
        if (d.gpu && !SweepRecord(d, run, m_GPUJob, true, 0, busy, active))
            return;
        for (int i = 0; i < d.cpuSlots; ++i)
            if (!SweepRecord(d, run, m_pJobs[i], false, i, busy, active))
                return;
        // Tested before pause and cancel, so a request that arrives with the last result no longer
        // changes how the run ends.
        if (d.finished) {
            m_nState = RunFinishing;
            SetStatusText(run.FinishingText());
            return;
        }
        if (busy == 0) {
            if (m_bPause.load()) {
                d.pauseStart = Now();
                m_nState = RunPaused;
                SetStatusText(run.PausedText());
                return;
            }
            if (m_bCancel.load()) {
                d.cancelled = true;
                m_nState = RunFinishing;
                SetStatusText(run.CancelledText());
                return;
            }
            // A failed job keeps done below n for good. With 10 jobs, 9 done and 1 failed,
            // finished is never set and the run ends here as incomplete.
            if (d.allHandedOut && d.done + d.failed >= n) {
                m_nState = RunFinishing;
                SetStatusText(run.IncompleteText());
                WriteLog(run.IncompleteLogLine());
                return;
            }
        }
        if (d.next > d.lastShown) {
            std::string remaining;
            if (d.done > 0)
                remaining = TimeSpan((int64_t)((double)(Now() - d.start - d.pausedTotal) / d.done * (n - d.done)));
            SetStatusText(run.ProgressText(d.next, n, remaining));
            if (d.done > 0)
                run.OnProgress(d.done);
            d.lastShown = d.next;
        }
        // Skipped after a collection, so that the freed slot is refilled at once. The 10 ms limit
        // bounds how long a new request goes unseen.
        if (!active)
            m_JobSignal.Wait(ended, std::chrono::milliseconds(10));
        return;
    }
    case RunPaused:
        // Cleared on each pass, otherwise the running state would pause again straight after the
        // resume. A cancel is not looked at here; it takes effect once the run is back in the
        // running state.
        m_bPause = 0;
        if (m_bResume.load()) {
            SetStatusText(run.ResumingText());
            m_nState = RunResuming;
        }
        Sleep10();
        return;
    case RunResuming:
        m_bResume = 0;
        d.pausedTotal += Now() - d.pauseStart;
        m_nState = RunRunning;
        return;
    default:
        return;
    }
}

void CMultisliceCalc::WaitForWorkers(JobDispatch& d)
{
    // Has to precede the joins below, which would otherwise last until each busy worker had
    // finished its whole job.
    if (m_nState.load() == RunFailed || m_bCancel.load())
        AbortWorkers();
    // Idle workers end at once; the text names the ones still on a job.
    for (int i = 0; i < m_nCPUSlots && m_pJobs; ++i)
        if (m_pJobs[i].m_pThread)
            m_pJobs[i].RequestQuit();
    if (m_GPUJob.m_pThread)
        m_GPUJob.RequestQuit();
    // All workers have been asked to quit before the first join, so they wind down side by side. i
    // counts from 1 for the status text.
    for (int i = 1; i <= d.cpuSlots && i <= m_nCPUSlots && m_pJobs; ++i) {
        MultisliceJob& job = m_pJobs[i - 1];
        if (job.m_pThread && job.m_bBusy.load(std::memory_order_acquire))
            SetStatusText("Waiting for CPU thread (" + Format("%d / %d", i, d.cpuSlots) + ") to finish.");
        EndWorker(job);
    }
    // Reaches workers in records beyond d.cpuSlots; those joined above no longer have a thread.
    for (int i = 0; i < m_nCPUSlots && m_pJobs; ++i)
        EndWorker(m_pJobs[i]);
    EndWorker(m_GPUJob);
}
