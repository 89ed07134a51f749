// The probe propagation run: the probe at the beam position propagated N times, each time with its
// own random source and focus offsets; the engine averages the real-space and the diffraction
// intensity of every detection plane, the run reads the averages into the caller's array.
#include "setup/run/AveragedRun.h"

#include "params/MultiSliceParams.h"
#include "platform/Format.h"

namespace {

// Each repeat is one job that differs from the others by its random probe offset. Unlike the
// precession run, this one prepares no wave per launch: the offset travels in the job record. The
// results are two blocks of equal size, images first and diffraction after them.
class CPropagationRun : public CAveragedRun {
public:
    explicit CPropagationRun(CMultisliceCalc& calc) : CAveragedRun(calc) {}

    const char* Name() const override { return "WavePropagation"; }
    int DetectorFlags() const override { return DetImageAvg | DetDiffractionAvg; }
    std::string GPULine(int device) const override
    {
        return Format("(CMultisliceDlg::WavePropagation): Using GPU %d for wave propagation.", device);
    }
    std::string InitialisingText() const override { return "Initializing propagation jobs ..."; }
    std::string FinishedText() const override { return "Propagation calculation finished."; }
    const char* JobUnit() const override { return "repeats"; }
    std::string DetectorMessage() const override
    {
        return "Error (CMultisliceDlg::WavePropagation): Failed to prepare the detector functions.";
    }
    std::string WaveMessage() const override
    {
        return "Error (CMultisliceDlg::WavePropagation): Failed to prepare the incident probe wave function.";
    }
    std::string ProgressText(int next, int total, const std::string& remaining) const override
    {
        return remaining.empty() ? Format("Propagation %d/%d.", next, total)
                                 : Format("Propagation %d/%d. Estimated remaining time %s.", next, total, remaining.c_str());
    }
    std::string PausedText() const override { return "Propagation calculation paused ..."; }
    std::string ResumingText() const override { return "Resuming probe propagation calculation ..."; }
    std::string CancelledText() const override { return "Propagation calculation cancelled ..."; }
    std::string IncompleteText() const override { return "Propagation calculation finished but incomplete ..."; }
    std::string FinishingText() const override { return "Finishing propagation calculation."; }

    int SetUp() override
    {
        m_nJobs = m_calc.m_pMSParams->m_nRepeatsPerPixel;
        return 1;
    }

    // Draws one probe offset per repeat and keeps the jobs made before the first failed draw. A
    // shorter list is accepted and logged; only an empty one stops the run.
    int FillJobs() override
    {
        const int n = (int)m_nJobs;
        for (int i = 0; i < n; ++i) {
            PrecessionTilt e;
            e.m_nIndex = i;
            if (!m_calc.RandomProbeOffset(e.m_fPosX, e.m_fPosY, e.m_fDefocus))
                break;
            m_d.jobs.push_back(e);
        }
        // Reached with no jobs when the first draw fails, and also when the repeat count is zero
        // or negative, as the loop then never runs.
        if (m_d.jobs.empty()) {
            Stop("Failed to initialize the jobs.");
            return 0;
        }
        // If the draw for index 7 of 10 fails, jobs 0 to 6 remain and the log says 7 of 10.
        if ((int)m_d.jobs.size() < n)
            m_calc.WriteLog(Format("(CMultisliceDlg::WavePropagation): Failed to initialize all jobs: %d of %d.",
                                   (int)m_d.jobs.size(), n));
        return 1;
    }

    // The factor 2 makes room for both blocks and must agree with the offset used in ReadResults.
    uint64_t ResultValues() const override { return 2 * (uint64_t)(m_np > 0 ? m_np : 0) * m_a; }

    void FillRecord(MultisliceJob& job, const PrecessionTilt& entry) override
    {
        job.m_nIndex = entry.m_nIndex;
        // These offsets are relative to the beam position and differ for every repeat.
        job.m_fPosX = entry.m_fPosX;
        job.m_fPosY = entry.m_fPosY;
        job.m_fDefocus = entry.m_fDefocus;
        job.m_nReadout = DetImageAvg | DetDiffractionAvg;  // no copies: the planes stay in the engine
        job.m_bAccumulate = 0;
        job.m_fWeight = 0.f;
        job.m_nPasses = 1;
    }

protected:
    std::string BufferMessage() const override { return "Failed to initialize the detector functions."; }

    void ReadResults() override
    {
        // Length of one block and so the start of the second: with m_np = 3 and m_a = 100 the
        // images fill values 0 to 299 and the diffraction starts at 300, within the 600 values of
        // ResultValues. The blocks are stored independently, so one that cannot be summed does not
        // hold back the other.
        const uint64_t e = (uint64_t)m_np * m_a;
        if (Sum(DetImageAvg))
            StoreSum(0, false);
        if (Sum(DetDiffractionAvg))
            StoreSum(e, true);
    }
};

}  // namespace

void CMultisliceCalc::WavePropagation()
{
    CPropagationRun run(*this);
    RunJobs(run);
}
