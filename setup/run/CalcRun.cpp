// The run skeleton of the three calculation runs on the control thread: set-up, GPU choice and
// memory check, the preparation states, the running state, the final read-out and the end phase.
#include "setup/run/CalcRun.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"
#include "platform/ui/UiTypes.h"
#include "setup/run/RunValues.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

namespace {

void Sleep10() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Values of a result array that are no finite number, read as a viewer reads them.
uint64_t CountNotFinite(float* array, uint64_t count)
{
    uint64_t bad = 0;
    for (uint64_t i = 0; i < count; ++i)
        bad += std::isfinite(std::atomic_ref<float>(array[i]).load(std::memory_order_relaxed)) ? 0 : 1;
    return bad;
}

int MB(uint64_t bytes) { return (int)std::min<uint64_t>(bytes >> 20, INT_MAX); }

}  // namespace

void CCalcRun::Stop(const std::string& text)
{
    m_calc.StopWith(Format("Error (CMultisliceDlg::%s): ", Name()) + text);
}

bool CMultisliceCalc::SetUpRun(CCalcRun& run)
{
    JobDispatch& d = run.m_d;
    const char* name = run.Name();
    if (!m_pMSParams || !m_pSTEMParams) {
        StopWith(Format("Error (CMultisliceDlg::%s): Setup failure, not all modules are linked.", name));
        return false;
    }
    CMultiSliceParams& ms = *m_pMSParams;
    const CSTEMParams& stem = *m_pSTEMParams;
    m_MS.Cleanup();

    d.device = ms.m_nGPU - 1;
    if (d.device >= 0) {
        if (m_MS.SetCurrentGPU(d.device) != 0) {
            WriteLog(Format("Warning (CMultisliceDlg::%s): Failed to set current GPU (code %d), de-activating GPU "
                            "calculation.",
                            name, 1));
            WriteLog("  cudaError: " + m_MS.m_strLastCUDAError);
            // Said once: the run goes on without the GPU, and its end does not report this again.
            m_MS.m_nLastCUDAError = 0;
            m_MS.m_strLastCUDAError.clear();
            d.device = -1;
        } else {
            WriteLog(run.GPULine(d.device));
        }
    }
    d.gpu = d.device >= 0;
    if (!m_pJobs)
        InitJobRecords();
    // A file value: never more slots than records.
    d.cpuSlots = std::clamp(ms.m_nCPUThreadsMS, 0, m_nCPUSlots);
    if (!d.gpu && d.cpuSlots < 1)
        d.cpuSlots = 1;
    std::string grid;
    if (!WaveGridSize(ms, run.m_nx, run.m_ny, &grid)) {
        run.Stop(grid);
        return false;
    }
    if (!run.CheckSlots())
        return false;

    InitJob(&m_GPUJob);
    m_GPUJob.m_nGPU = d.device;
    for (int i = 0; i < m_nCPUSlots; ++i)
        InitJob(&m_pJobs[i]);

    m_MS.SetHighTension(stem.m_fHighTension);
    m_MS.SetGridSize(run.m_nx, run.m_ny);
    m_MS.SetSupercellSize((float)ms.m_nRepeatX * ms.m_fCellX, (float)ms.m_nRepeatY * ms.m_fCellY, ms.m_fCellZ);
    const float lambda = stem.m_fWavelength;
    const auto frequency = [&](float mrad) { return lambda > 0.f ? std::fabs(mrad * 0.001f / lambda) : 0.f; };
    m_MS.SetPlasmonMC(PlasmonScatteringRuns(ms), frequency(ms.m_fPlasmonAngleE),
                      frequency(ms.m_fPlasmonAngleC), std::fabs(ms.m_fPlasmonPath),
                      (int)std::min<unsigned>(ms.m_nPlasmonLevel, INT_MAX));

    if (!run.SetUp())
        return false;

    if (d.gpu) {
        const std::string memoryState = Format("Error (CMultisliceDlg::%s): Failed to determine GPU memory state.", name);
        uint64_t total = 0, freeMem = 0, full = 0, onDemand = 0;
        if (m_MS.GetGPUMemInfo(total, freeMem) != 0 || !GetGPUMemoryDemand((unsigned)run.DetectorFlags(), full, onDemand)) {
            StopWith(memoryState);
            return false;
        }
        WriteLog(Format("(CMultisliceDlg::%s): Available GPU memory: %d MB, required GPU memory %d (%d) MB.", name,
                        MB(freeMem), MB(full), MB(onDemand)));
        if (freeMem < onDemand) {
            StopWith(Format("Error (CMultisliceDlg::%s): Insufficient memory on GPU to calculate the task.", name));
            return false;
        }
        int mode = 0;
        if (freeMem < full) {
            WriteLog(Format("(CMultisliceDlg::%s): Low memory on GPU, switching to slower load-on-demand mode", name));
            mode = 1;
        }
        if (m_MS.SetGPUPhaseGratingMode(mode) != 0) {
            StopWith(Format("Error (CMultisliceDlg::%s): Failed to set GPU memory loading scheme.", name));
            return false;
        }
    }

    if (run.m_nJobs < 1 || run.m_nJobs > INT_MAX) {
        run.Stop("Failed to initialize the jobs.");
        return false;
    }
    try {
        d.jobs.reserve((size_t)run.m_nJobs);
    } catch (const std::bad_alloc&) {
        run.Stop("Failed to initialize the jobs.");
        return false;
    }
    const int n = (int)run.m_nJobs;
    SetProgressRange(0, n + run.ProgressExtra());
    WriteLog(Format("(CMultisliceDlg::%s): Launching %d jobs on %d CPU and %d GPU threads.", name, n, d.cpuSlots,
                    d.gpu ? 1 : 0));
    d.start = Now();
    return true;
}

void CMultisliceCalc::RunStates(CCalcRun& run)
{
    JobDispatch& d = run.m_d;
    const char* name = run.Name();
    const int gpu = d.gpu ? 1 : 0, n = d.cpuSlots;
    while (m_nState.load() != RunFailed) {
        switch (m_nState.load()) {
        case RunInitJobs:
            if (!IsWindowShown()) {
                Sleep10();
                break;
            }
            SetStatusText(run.InitialisingText());
            if (!run.FillJobs())
                break;
            d.next = d.done = 0;
            m_nState = RunObject;
            break;
        case RunObject:
            SetStatusText("Preparing transmission functions and propagators ...");
            if (!PrepareObjectAndPropagators(gpu, n)) {
                StopWithReason(
                    Format("Error (CMultisliceDlg::%s): Failed to prepare transmission functions and propagators.", name));
                break;
            }
            StepProgress();
            m_nState = RunDetectors;
            break;
        case RunDetectors: {
            SetStatusText("Preparing detector functions ...");
            if (!PrepareDetectors(gpu, n, run.DetectorFlags())) {
                StopWithReason(run.DetectorMessage());
                break;
            }
            int r = gpu ? m_MS.ClearDetMem_d() : 0;
            for (int i = 0; i < n; ++i)
                r += m_MS.ClearDetMem_h(i);
            if (r > 0) {
                run.Stop("Failed to initialize the QMS core memory.");
                break;
            }
            if (!run.AfterDetectors())
                break;
            // The caller sized the array; a layout beyond it would be written past its end.
            const uint64_t needed = run.ResultValues();
            if (!m_pfResult || needed > m_nResultSize) {
                run.Stop(Format("The result array holds %llu values, the calculation needs %llu.",
                                (unsigned long long)(m_pfResult ? m_nResultSize : 0), (unsigned long long)needed));
                break;
            }
            StepProgress();
            m_nState = RunCores;
            break;
        }
        case RunCores: {
            SetStatusText("Preparing calculation cores ...");
            const int r = m_MS.InitCore(CodeType(gpu, n), n);
            if (r > 0) {
                run.Stop(Format("Failed to initialize the QMS core (code %d).", r));
                break;
            }
            if (!run.AfterCores())
                break;
            StepProgress();
            m_nState = run.HasIncidentWaveState() ? RunIncidentWave : RunRunning;
            break;
        }
        case RunIncidentWave:
            SetStatusText("Preparing incident wave function ...");
            if (!PrepareIncidentWave(gpu, n)) {
                StopWithReason(run.WaveMessage());
                break;
            }
            StepProgress();
            m_nState = RunRunning;
            break;
        case RunRunning:
        case RunPaused:
        case RunResuming:
            RunningTurn(d, run);
            break;
        default:
            Sleep10();
            break;
        }
        if (m_nState.load() == RunFinishing)
            return;
    }
}

void CMultisliceCalc::RunJobs(CCalcRun& run)
{
    JobDispatch& d = run.m_d;
    const char* name = run.Name();
    // Pause and resume requests stay: the dialog cleared them before this thread started.
    m_bRunning = 1;
    m_bFinished = 0;
    m_bResultWritten = false;
    m_bResultNotFinite = false;
    m_ResultPart = ResultPart();
    m_FileErrors.clear();
    if (SetUpRun(run))
        RunStates(run);
    const auto part = [&] {
        ResultPart p;
        p.done = run.ResultJobs();
        // A run stopped before its job list holds none of the jobs it was set up for.
        p.total = d.jobs.empty() ? run.m_nJobs : (int64_t)d.jobs.size();
        p.unit = run.JobUnit();
        p.end = m_nState.load() == RunFailed ? ResultPart::Failed
                : d.cancelled                 ? ResultPart::Cancelled
                : p.Partial()                 ? ResultPart::JobsFailed
                                              : ResultPart::Complete;
        return p;
    };

    if (m_nState.load() == RunFinishing) {
        run.ReadFinal();
        // Checked once, on the whole result: a value that is no number is no result, also after a cancel.
        const uint64_t values = std::min(run.ResultValues(), m_nResultSize);
        if (const uint64_t bad = m_pfResult ? CountNotFinite(m_pfResult, values) : 0; bad > 0) {
            m_bResultNotFinite = true;
            run.Stop(Format("The calculation result holds %llu of %llu values that are no finite number (NaN or "
                            "infinity).",
                            (unsigned long long)bad, (unsigned long long)values));
        } else {
            run.FinishOutput();
            // A run cut short never says it finished: its last text says how much it did.
            const ResultPart p = part();
            if (d.cancelled)
                SetStatusText(run.CancelledText() + " (" + p.Count() + " done)");
            else if (p.Partial())
                SetStatusText(run.IncompleteText() + " (" + p.Count() + " done)");
            else
                SetStatusText(run.FinishedText());
            // Ended by the running state, not by a cancel: one that comes now has nothing left to stop.
            if (!d.cancelled) {
                WriteLog(Format("(CMultisliceDlg::%s): Calculation finished.", name));
                WriteLog(Format("(CMultisliceDlg::%s): Job distribution: %d on GPU, %d on CPU.", name, d.gpuJobs,
                                d.cpuJobs));
                m_bFinished = 1;
                PostEnd(IDOK);
            }
        }
    }

    // End phase: no worker may touch the engine once it is cleaned up.
    WaitForWorkers(d);
    // An error line belongs to a run that failed.
    if (m_nState.load() == RunFailed && m_MS.m_nLastCUDAError != 0) {
        WriteLog(Format("Error (CMultisliceDlg::%s): QMultiSlice CUDA error code %d.", name, m_MS.m_nLastCUDAError));
        WriteLog("  " + m_MS.m_strLastCUDAError);
    }
    m_MS.Cleanup();
    QMultiSlice::FreeMKLBuffers();
    run.FreeBuffers();
    m_MS.ResetCurrentGPU();
    m_ResultPart = part();
    m_bRunning = 0;
}

int CMultisliceCalc::RandomProbeOffset(float& x, float& y, float& defocus)
{
    QRng* rng = m_MS.GetRng();
    if (!m_pMSParams || !m_pSTEMParams || !rng)
        return 0;
    const CMultiSliceParams& ms = *m_pMSParams;
    const CSTEMParams& stem = *m_pSTEMParams;
    double dx = 0.0, dy = 0.0, dz = 0.0;
    if (ms.m_bSourceSize) {
        const double r = std::fabs((double)stem.m_fSourceRadius);
        switch (stem.m_nSourceProfile) {
        case 1:  // Gaussian of half width r at half maximum: sigma = r / sqrt(2 ln 2)
            dx = rng->Normal() * r * 0.849322;
            dy = rng->Normal() * r * 0.849322;
            break;
        case 3:  // uniform in the disc of radius r
            do {
                dx = (double)rng->UniformInt() * QRng::kIntToUnit * 2.0 * r - r;
                dy = (double)rng->UniformInt() * QRng::kIntToUnit * 2.0 * r - r;
            } while (std::sqrt(dx * dx + dy * dy) > r);
            break;
        case 2: {
            // The probe generator's Lorentz kernel, intensity 1/(rho^2 + c s^2) up to rho = 10 s, as a
            // 2-D density: the radius by the inverse of its closed-form distribution function,
            // F(rho) = ln(1 + rho^2/a^2) / ln(1 + R^2/a^2), and a uniform azimuth.
            const double a2 = 1.7024145 * r * r, R2 = 100.0 * r * r;
            const double u = (double)rng->UniformInt() * QRng::kIntToUnit;
            const double phi = (double)rng->UniformInt() * QRng::kIntToUnit * 6.283185307179586;
            const double rho = a2 > 0.0 ? std::sqrt(a2 * std::expm1(u * std::log1p(R2 / a2))) : 0.0;
            dx = rho * std::cos(phi);
            dy = rho * std::sin(phi);
            break;
        }
        default:
            break;
        }
    }
    if (ms.m_bFocusSpread)  // density exp(-(z/spread)^2): sigma = spread / sqrt(2)
        dz = rng->Normal() * std::fabs((double)stem.m_fFocusSpread) * 0.707107;
    x = (float)((double)m_ScanFrame.offsetX + dx);
    y = (float)((double)m_ScanFrame.offsetY + dy);
    defocus = (float)dz;
    return 1;
}

float CMultisliceCalc::SumOutputPlanes(int gpu, int cpuCores, int kind, float* out)
{
    int nx = 0, ny = 0;
    m_MS.GetGridSize(nx, ny);
    const int np = m_MS.GetNumDetPlanes();
    const uint64_t a = nx > 0 && ny > 0 ? (uint64_t)nx * (uint64_t)ny : 0;
    const uint64_t e = np > 0 ? (uint64_t)np * a : 0;
    if (!out || e == 0)
        return 0.f;
    std::fill(out, out + e, 0.f);
    std::vector<float> temp;
    try {
        temp.resize((size_t)e);
    } catch (const std::bad_alloc&) {
        return 0.f;
    }
    double total = 0.0;
    const auto add = [&](int code, int slot) {
        float w = 0.f;
        m_MS.GetAvgResult(code, kind, temp.data(), w, slot);
        // A weight of 0: nothing averaged yet, or a copy that failed.
        if (w == 0.f)
            return;
        total += w;
        for (uint64_t i = 0; i < e; ++i)
            out[i] += temp[(size_t)i];
    };
    if (gpu > 0 && !m_GPUJob.m_bBusy.load(std::memory_order_acquire))
        add(CodeGPU, 0);
    for (int i = 0; i < cpuCores; ++i) {
        if (m_pJobs && i < m_nCPUSlots && m_pJobs[i].m_bBusy.load(std::memory_order_acquire))
            continue;
        add(CodeCPU, i);
    }
    if (total != 0.0) {
        const double f = (kind == DetImageAvg ? 1.0 / (double)a : 1.0) / total;
        for (uint64_t i = 0; i < e; ++i)
            out[i] = (float)((double)out[i] * f);
    }
    return (float)total;
}
