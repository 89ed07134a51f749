// The precession diffraction run: one job per beam tilt of the precession ring (repeated so that
// every tilt occurs equally often), each job's tilted probe prepared by the control thread right
// before its launch; the engine averages the de-scanned diffraction intensity of all jobs.
#include "setup/run/AveragedRun.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"

#include <climits>
#include <new>

namespace {

// SetUp fixes the tilt count, the job count and the sampling, FillJobs turns them into a list of
// tilts with random probe offsets, and BeforeLaunch builds the wave of one entry at a time. The
// sizes of the job list and of the tilt listing both come from SetUp, so it has to run before
// FillJobs.
class CPrecessionRun : public CAveragedRun {
public:
    explicit CPrecessionRun(CMultisliceCalc& calc) : CAveragedRun(calc) {}

    const char* Name() const override { return "PrecessionDiffraction"; }
    int DetectorFlags() const override { return DetDiffractionAvg; }
    // Each job gets a wave of its own in BeforeLaunch, so no single incident wave serves the whole
    // run.
    bool HasIncidentWaveState() const override { return false; }
    int ProgressExtra() const override { return 4; }
    std::string GPULine(int device) const override
    {
        return Format("(CMultisliceDlg::PrecessionDiffraction): Using GPU %d for precession calculation.", device);
    }
    std::string InitialisingText() const override { return "Initializing precession jobs ..."; }
    std::string FinishedText() const override { return "Precession diffraction calculation finished."; }
    const char* JobUnit() const override { return "tilts"; }
    std::string DetectorMessage() const override
    {
        return "Error (CMultisliceDlg::PrecessionDiffraction): Failed to prepare the detector functions.";
    }
    std::string WaveMessage() const override { return ""; }
    std::string ProgressText(int next, int total, const std::string& remaining) const override
    {
        return remaining.empty()
                   ? Format("Precession tilt %d/%d.", next, total)
                   : Format("Precession tilt %d/%d. Estimated remaining time %s.", next, total, remaining.c_str());
    }
    std::string PausedText() const override { return "Precession diffraction calculation paused ..."; }
    std::string ResumingText() const override { return "Resuming precession diffraction calculation ..."; }
    std::string CancelledText() const override { return "Precession diffraction calculation cancelled ..."; }
    std::string IncompleteText() const override { return "Precession diffraction calculation finished but incomplete ..."; }
    std::string FinishingText() const override { return "Finishing precession diffraction calculation."; }

    int SetUp() override
    {
        CMultiSliceParams& ms = *m_calc.m_pMSParams;
        m_calc.GetProbeParams(m_base, m_calc.m_MS.GetWavelength());
        // m_base stays as read here for the whole run; m_job is the working copy that every launch
        // overwrites.
        m_job = m_base;
        m_cellX = (float)ms.m_nRepeatX * ms.m_fCellX;
        m_cellY = (float)ms.m_nRepeatY * ms.m_fCellY;
        m_tilts = m_calc.CountPrecessionTilts(m_nx, m_ny, m_cellX, m_cellY);
        if (m_tilts == 0) {
            Stop(EmptyPrecessionRingText(false));
            return 0;
        }
        if (m_tilts < 10)
            m_calc.WriteLog(
                Format("(CMultisliceDlg::PrecessionDiffraction): Warning: Low number of precession tilts (%d).", (int)m_tilts));
        // Every tilt equally often, at least as many jobs as repeats.
        const int64_t t = m_tilts, repeats = ms.m_nRepeatsPerPixel;
        // Rounds the repeats up to a whole number of rounds over the ring. With 12 tilts and 30
        // repeats, (30 + 11) / 12 gives 3 rounds and 36 jobs; with 30 tilts and 12 repeats, one
        // round of 30 jobs is enough.
        m_nJobs = repeats > t ? t * ((repeats + t - 1) / t) : t;
        // The product is formed in 64 bits so that this test sees its true size; job indices are
        // stored as int.
        if (m_nJobs > INT_MAX) {
            Stop("Failed to initialize the job beam tilts.");
            return 0;
        }
        // The slice sampling once, before any job: the caller's viewer may read the record meanwhile.
        if (ms.m_nNX > 0 && ms.m_nNY > 0) {
            ms.m_fSamplingX = ms.m_fCellX / (float)ms.m_nNX;
            ms.m_fSamplingY = ms.m_fCellY / (float)ms.m_nNY;
        }
        // Taken after the update above, so BeforeLaunch works with the same sampling for every
        // job. With an empty grid the record's own values stand.
        m_samplingX = ms.m_fSamplingX;
        m_samplingY = ms.m_fSamplingY;
        return 1;
    }

    int FillJobs() override
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        const CSTEMParams& stem = *m_calc.m_pSTEMParams;
        try {
            m_d.jobs.resize((size_t)m_nJobs);
        } catch (const std::bad_alloc&) {
            Stop("Failed to initialize the job beam tilts.");
            return 0;
        }
        const unsigned c = ListPrecessionTilts(m_nx, m_ny, m_cellX, m_cellY,
                                               CSTEMParams::WavelengthFromHighTension(stem.m_fHighTension),
                                               ms.m_fPrecessionMin, ms.m_fPrecessionMax, ms.m_nPrecessionStep,
                                               m_d.jobs.data(), m_tilts);
        // The listing returns how many tilts it found, which may exceed the capacity it was given;
        // only the smaller number of entries was really written. If it finds fewer than SetUp
        // counted, the loop below repeats just those.
        const size_t listed = std::min<size_t>(c, m_tilts);
        if (listed == 0) {
            Stop("Failed to initialize the job beam tilts.");
            return 0;
        }
        // Entries past the listed ones repeat them in turn: with 12 listed, job 14 copies entry 2.
        // The index and the probe offset are set after the copy, since it brings along those of
        // the earlier entry. Repeats of a tilt thus differ in their random offsets.
        for (size_t i = 0; i < m_d.jobs.size(); ++i) {
            PrecessionTilt& e = m_d.jobs[i];
            if (i >= listed)
                e = m_d.jobs[i % listed];  // the tilt and its grid frequency
            e.m_nIndex = (int)i;
            if (!m_calc.RandomProbeOffset(e.m_fPosX, e.m_fPosY, e.m_fDefocus)) {
                Stop("Failed to initialize job probe offsets.");
                return 0;
            }
        }
        return 1;
    }

    int AfterCores() override
    {
        if (!CAveragedRun::AfterCores())
            return 0;
        try {
            // Scratch space for the waves of CPU jobs, taken once here instead of at each launch.
            m_wave.assign((size_t)m_a, fcmplx(0.f, 0.f));
        } catch (const std::bad_alloc&) {
            Stop(BufferMessage());
            return 0;
        }
        QMultiSlice& engine = m_calc.m_MS;
        // Switched on once for the run; the tilt to be undone changes with each job and is set in
        // BeforeLaunch.
        engine.SetDescanFlag(true);
        // Workers run on the waves prepared here and never apply the phase plate: clear it once,
        // before any worker runs.
        if (m_d.cpuSlots > 0)
            engine.ClearPhasePlate(CodeCPU);
        if (m_d.gpu)
            engine.ClearPhasePlate(CodeGPU);
        return 1;
    }

    // Room for one block of averages, the diffraction one. A negative m_np counts as 0, because
    // the cast to unsigned would turn it into a huge number.
    uint64_t ResultValues() const override { return (uint64_t)(m_np > 0 ? m_np : 0) * m_a; }

    // Prepares the wave of one job and hands it to the engine, by PrepareTiltedWave for the GPU or
    // through m_wave for a CPU slot. Returns 0 with the error text set when that fails.
    int BeforeLaunch(MultisliceJob& job, bool gpu, const PrecessionTilt& entry) override
    {
        QMultiSlice& engine = m_calc.m_MS;
        // Starting again from the base keeps the offsets and tilts of earlier jobs from adding up.
        m_job = m_base;
        m_job.m_afAberrations[0] += entry.m_fPosX;  // image shift
        m_job.m_afAberrations[1] += entry.m_fPosY;
        m_job.m_afAberrations[2] += entry.m_fDefocus;
        // The ring tilt comes on top of the beam tilt set for the microscope. The descan tilt
        // below is the ring part alone, so the base tilt is not taken back.
        m_job.m_fTiltX = m_base.m_fTiltX + entry.m_fTiltX;
        m_job.m_fTiltY = m_base.m_fTiltY + entry.m_fTiltY;
        if (gpu) {
            engine.SetDescanTilt(CodeGPU, entry.m_fTiltX, entry.m_fTiltY, 0);
            if (!m_calc.PrepareTiltedWave(&m_job)) {
                m_calc.m_strError = "Error (CMultisliceDlg::PrecessionDiffraction): Failed to prepare wave function for "
                                    "next GPU calculation, aborting.";
                return 0;
            }
            return 1;
        }
        // The slot is the job's position in m_pJobs, so job must be a reference into that array
        // and not to a copy.
        const int slot = (int)(&job - m_calc.m_pJobs.get());
        engine.SetDescanTilt(CodeCPU, entry.m_fTiltX, entry.m_fTiltY, slot);
        int r = m_wave.empty() ? 1
                               : m_calc.m_ProbeGen.CalculateProbeWave(m_job, m_nx, m_ny, (float)m_nx * m_samplingX,
                                                                      (float)m_ny * m_samplingY, m_wave.data());
        if (r > 0) {
            m_calc.m_strMessage = Format("Incident wave function preparation failed (code %d).", r);
        } else {
            // A slot beyond the engine's count is not passed on; it gives code 1. The message
            // reports any other failure of the transfer as code 2.
            r = slot < engine.GetNumCPUSlots() ? engine.SetIncomingWaveCPU(m_wave.data(), slot) : 1;
            if (r != 0)
                m_calc.m_strMessage = Format("Failed to transfer wave function to QMS module (code %d).", r == 1 ? 1 : 2);
        }
        if (r != 0) {
            m_calc.m_strError = "Error (CMultisliceDlg::PrecessionDiffraction): Failed to prepare wave function for "
                                "next CPU calculation, aborting.";
            return 0;
        }
        return 1;
    }

    void FillRecord(MultisliceJob& job, const PrecessionTilt& entry) override
    {
        job.m_nIndex = entry.m_nIndex;
        job.m_bOffsetWave = 0;  // the wave just prepared
        // The entry's offsets are already part of the wave's aberrations, so the record carries
        // none.
        job.m_fPosX = job.m_fPosY = job.m_fDefocus = 0.f;
        job.m_nReadout = DetDiffractionAvg;
        job.m_bAccumulate = 0;
        job.m_fWeight = 0.f;
        job.m_nPasses = 1;
    }

    void FreeBuffers() override
    {
        CAveragedRun::FreeBuffers();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<fcmplx>().swap(m_wave);
    }

protected:
    std::string BufferMessage() const override { return "Failed to initialize the result buffers."; }

    void ReadResults() override
    {
        // The result block is written only if the sum could be formed.
        if (Sum(DetDiffractionAvg))
            StoreSum(0, true);
    }

private:
    QProbeParams m_base, m_job;
    unsigned m_tilts = 0;
    float m_cellX = 0.f, m_cellY = 0.f;
    float m_samplingX = 0.f, m_samplingY = 0.f;
    // Filled anew for each CPU launch; GPU launches do not use it.
    std::vector<fcmplx> m_wave;
};

}  // namespace

void CMultisliceCalc::PrecessionDiffraction()
{
    CPrecessionRun run(*this);
    RunJobs(run);
}
