// What each calculation run adds to the run skeleton that CMultisliceCalc::RunJobs carries out:
// its detector flags, own set-up and buffers, its job list, the read-out at the end and its texts.
// The skeleton owns the order of the states, the dispatch, pause, resume, cancel and the end phase.
#pragma once

#include "setup/run/MultisliceCalc.h"

#include <atomic>
#include <cstdint>
#include <string>

class CCalcRun : public CJobRun {
public:
    explicit CCalcRun(CMultisliceCalc& calc) : m_calc(calc) {}

    virtual int DetectorFlags() const = 0;
    // Precession prepares every job's wave itself and has no incident-wave state.
    virtual bool HasIncidentWaveState() const { return true; }
    // Progress range beyond the jobs: one step per preparation state and one spare.
    virtual int ProgressExtra() const { return 5; }
    virtual std::string GPULine(int device) const = 0;
    virtual std::string InitialisingText() const = 0;
    virtual std::string FinishedText() const = 0;
    // What one job is, as the user counts them: "pixels", "repeats", "tilts".
    virtual const char* JobUnit() const = 0;
    // Stop messages of the detector and incident-wave states (the reason follows in the log).
    virtual std::string DetectorMessage() const = 0;
    virtual std::string WaveMessage() const = 0;

    // Checks once the slots are known, before the records are initialised; 0 when stopped.
    virtual int CheckSlots() { return 1; }
    // Own set-up after the engine parameters; sets m_nJobs. 0 when stopped.
    virtual int SetUp() = 0;
    // Fills m_d.jobs (state 1); 0 when stopped.
    virtual int FillJobs() = 0;
    // Own buffers after the detector memory is cleared (state 6) and after the cores (state 22);
    // 0 when stopped.
    virtual int AfterDetectors() { return 1; }
    virtual int AfterCores() { return 1; }
    // Values of the result array the run writes; known after state 6.
    virtual uint64_t ResultValues() const = 0;
    // Jobs whose values the result array holds.
    virtual int64_t ResultJobs() const { return m_d.done; }
    // Final results after a loop that ended in state 0 (also after a cancel).
    virtual void ReadFinal() {}
    // Output files of a result found sound (every value finite), before the run says it has finished.
    virtual void FinishOutput() {}
    // The run's buffers, in the end phase once every worker has ended.
    virtual void FreeBuffers() {}

    // Stops the run with "Error (CMultisliceDlg::<name>): " + text.
    void Stop(const std::string& text);

    CMultisliceCalc& m_calc;
    JobDispatch m_d;
    int m_nx = 0, m_ny = 0;  // calculation grid
    int64_t m_nJobs = 0;     // N, from the own set-up
};

// A caller's float array written while its viewer reads it (relaxed, see DESIGN.md).
inline void StoreResult(float* array, uint64_t index, float value)
{
    std::atomic_ref<float>(array[index]).store(value, std::memory_order_relaxed);
}
