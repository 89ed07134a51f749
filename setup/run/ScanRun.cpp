// The scan image run: one job per scan pixel, the integrating detectors of every detection plane
// into the caller's scan images, and with 4D-STEM output the diffraction patterns of every pixel,
// their average and the description of the data set. The files of the data set take their names
// together at the end of the run, and after any end the files under the set's name are one run's:
// a run that fails, or is cut short where files of the name from an earlier run stand, leaves those
// whole; a complete run replaces them all.
#include "setup/run/CalcRun.h"
#include "setup/run/PatternWriter.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "params/ScanDiffraction.h"
#include "platform/Format.h"
#include "platform/StagedFiles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

namespace {

class CScanRun : public CCalcRun {
public:
    explicit CScanRun(CMultisliceCalc& calc) : CCalcRun(calc) { calc.m_strOutputNote.clear(); }

    const char* Name() const override { return "ScanImage"; }
    int DetectorFlags() const override { return Output4d() ? DetIntegrated | DetDiffraction : DetIntegrated; }
    std::string GPULine(int device) const override
    {
        return Format("(CMultisliceDlg::ScanImage): Using GPU %d for scan image calculation.", device);
    }
    std::string InitialisingText() const override { return "Initializing scan jobs ..."; }
    const char* JobUnit() const override { return "pixels"; }
    // A run whose 4D-STEM output failed has not finished what it was asked to do.
    std::string FinishedText() const override
    {
        const std::string failure = OutputFailure();
        return failure.empty() ? "Scan image calculation finished." : "Scan image calculated. " + failure;
    }
    std::string DetectorMessage() const override
    {
        return "Error (CMultisliceDlg::ScanImage): Failed to prepare detector functions.";
    }
    std::string WaveMessage() const override
    {
        return "Error (CMultisliceDlg::ScanImage): Failed to prepare incident probe wave function.";
    }
    std::string ProgressText(int next, int total, const std::string& remaining) const override
    {
        return remaining.empty() ? Format("Scan pixel %d/%d.", next, total)
                                 : Format("Scan pixel %d/%d. Estimated remaining time %s.", next, total, remaining.c_str());
    }
    std::string PausedText() const override { return "Scan image calculation paused ..."; }
    std::string ResumingText() const override { return "Resuming scan image calculation ..."; }
    std::string CancelledText() const override { return "Scan image calculation cancelled ..."; }
    std::string IncompleteText() const override { return "Scan image calculation finished but incomplete ..."; }
    std::string IncompleteLogLine() const override
    {
        return "(MultisliceDlg::ScanImage): Scan image calculation finished with some errors.";
    }
    std::string FinishingText() const override { return "Finishing scan image calculation."; }

    int CheckSlots() override
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        m_columns = ms.m_nScanColumns;
        m_rows = ms.m_nScanRows;
        const int64_t n = m_columns > 0 && m_rows > 0 ? (int64_t)m_columns * (int64_t)m_rows : 0;
        if (n < 1 || n > INT_MAX || m_d.cpuSlots + (m_d.gpu ? 1 : 0) < 1) {
            Stop("Failed to initialize the scan parameters.");
            return 0;
        }
        m_nJobs = n;
        return 1;
    }

    int SetUp() override
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        m_output4d = Output4d();
        m_tiltAverage = ms.m_b4dStemTiltAverage != 0;
        if (m_tiltAverage) {
            const unsigned t = m_calc.CountPrecessionTilts(m_nx, m_ny, (float)ms.m_nRepeatX * ms.m_fCellX,
                                                           (float)ms.m_nRepeatY * ms.m_fCellY);
            if (t == 0) {
                Stop(EmptyPrecessionRingText(true));
                return 0;
            }
            if (t < 10)
                m_calc.WriteLog(
                    Format("(CMultisliceDlg::ScanImage): Warning: Low number of precession tilts for the tilt average (%u).", t));
        }
        m_calc.m_MS.SetDescanFlag(m_tiltAverage);
        return 1;
    }

    int FillJobs() override
    {
        const ScanFrame& frame = m_calc.m_ScanFrame;
        const double dx = (double)frame.sizeX / m_columns, dy = (double)frame.sizeY / m_rows;
        const double phi = (double)frame.rotation * 0.01745329252;
        const double c = std::cos(phi), s = std::sin(phi);
        m_d.jobs.resize((size_t)m_nJobs);
        for (int j = 0; j < m_rows; ++j)
            for (int k = 0; k < m_columns; ++k) {
                PrecessionTilt& e = m_d.jobs[(size_t)j * (size_t)m_columns + (size_t)k];
                e.m_nIndex = j * m_columns + k;
                e.m_fPosX = (float)((double)frame.offsetX + k * dx * c - j * dy * s);
                e.m_fPosY = (float)((double)frame.offsetY + j * dy * c + k * dx * s);
                e.m_fDefocus = 0.f;
            }
        return 1;
    }

    int AfterDetectors() override
    {
        QMultiSlice& engine = m_calc.m_MS;
        m_nd = engine.GetNumDetectors();
        m_np = engine.GetNumDetPlanes();
        m_nc = m_nd > 0 && m_np > 0 ? (uint64_t)m_nd * (uint64_t)m_np : 0;
        const int n = m_d.cpuSlots;
        try {
            if (m_d.gpu && m_nc > 0)
                m_gpuReadout.assign((size_t)m_nc, 0.f);
            if (n >= 1 && m_nc > 0)
                m_cpuReadout.assign((size_t)n * (size_t)m_nc, 0.f);
            const uint64_t planes = m_np > 0 ? (uint64_t)m_np * (uint64_t)m_nx * (uint64_t)m_ny : 0;
            if (m_output4d && planes > 0) {
                m_diffraction.assign((size_t)planes, 0.f);
                // The data set's files go into a set of the run's own until it has finished soundly.
                m_setFailed = !BeginScanDiffractionSet(*m_calc.m_pMSParams, m_set, &m_beginError);
                // Thousands of files may fail alike: the run reports them once, at its end.
                m_set.KeepErrors();
                if (m_setFailed)
                    m_calc.WriteLog("(CMultisliceDlg::ScanImage): Failed to begin the 4D-STEM output [" +
                                    ScanDiffractionBase(*m_calc.m_pMSParams) + "].");
                // Small patterns, many files: on a thread of their own, with a few waiting. The control
                // thread writes large ones itself (their calculation outlasts the file by far), and
                // all of them when no thread is to be had.
                const uint64_t bytes = planes * sizeof(float);
                if (m_set.Started() && m_calc.m_pMSParams->m_b4dStemPatterns && 2 * bytes <= kWriterBytes)
                    m_writer.Start(*m_calc.m_pMSParams, m_set, {m_nx, m_ny}, m_np,
                                   (size_t)std::min<uint64_t>(kWriterBytes / bytes, 64));
                if (m_calc.m_pMSParams->m_b4dStemAverage)
                    m_average.assign((size_t)planes, 0.0);
            }
        } catch (const std::bad_alloc&) {
            Stop("Failed to initialize detector functions.");
            return 0;
        }
        m_totalWeight = 0.0;
        if (m_nc < 1 || (m_gpuReadout.empty() && m_cpuReadout.empty())) {
            Stop("Failed to initialize detector functions.");
            return 0;
        }
        return 1;
    }

    uint64_t ResultValues() const override { return m_nc * (uint64_t)m_nJobs; }

    void FillRecord(MultisliceJob& job, const PrecessionTilt& entry) override
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        const CSTEMParams& stem = *m_calc.m_pSTEMParams;
        const bool gpu = &job == &m_calc.m_GPUJob;
        job.m_nIndex = entry.m_nIndex;
        job.m_fPosX = entry.m_fPosX;
        job.m_fPosY = entry.m_fPosY;
        job.m_fDefocus = entry.m_fDefocus;
        job.m_nReadout = ReadoutIntegrated;
        job.m_bAccumulate = 0;
        job.m_fWeight = 0.f;
        job.m_pfIntegrated = gpu ? m_gpuReadout.data() : m_cpuReadout.data() + (size_t)job.m_nCPUCore * (size_t)m_nc;
        job.m_nPasses = ms.m_nRepeatsPerPixel;
        job.m_bFocalSpread = ms.m_bFocusSpread;
        job.m_nFocalSteps = stem.m_nKernelSize;
        job.m_fFocusSpread = stem.m_fFocusSpread;
        job.m_fKernelWidth = stem.m_fKernelWidth;
        job.m_bTiltAverage = ms.m_b4dStemTiltAverage;
        job.m_fTiltMin = ms.m_fPrecessionMin;
        job.m_fTiltMax = ms.m_fPrecessionMax;
        job.m_nTiltStep = ms.m_nPrecessionStep;
    }

    int Collect(MultisliceJob& job, bool gpu) override
    {
        const float w = job.m_fWeight;
        const float* readout = gpu ? m_gpuReadout.data() : m_cpuReadout.data() + (size_t)job.m_nCPUCore * (size_t)m_nc;
        const uint64_t n = (uint64_t)m_nJobs, pixel = (uint64_t)job.m_nIndex;
        if (w != 0.f) {
            m_calc.m_bResultWritten = true;
            for (uint64_t p = 0; p < (uint64_t)m_np; ++p)
                for (uint64_t d = 0; d < (uint64_t)m_nd; ++d)
                    StoreResult(m_calc.m_pfResult, (p * (uint64_t)m_nd + d) * n + pixel, readout[p * m_nd + d] / w);
        }
        if (m_diffraction.empty())
            return 1;
        if (!CopyPatterns(job, gpu))
            return gpu ? 1 : 0;
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        if (!m_average.empty()) {
            for (size_t i = 0; i < m_average.size(); ++i)
                m_average[i] += m_diffraction[i];
            m_totalWeight += w;
        }
        if (ms.m_b4dStemPatterns && m_set.Started()) {
            const int row = job.m_nIndex / m_columns, column = job.m_nIndex % m_columns;
            if (m_writer.Started())
                m_writer.Submit(m_diffraction.data(), row, column, w);
            else if (ms.SaveScanDiffraction(m_diffraction.data(), {m_nx, m_ny}, m_np, ScanPixelSuffix(row, column), w,
                                            &m_set))
                ++m_patterns;
            else
                PatternFailed(row, column);
        }
        return 1;
    }

    void ReadFinal() override { FinishPatterns(); }

    // Only for a scan whose result holds no value that is no number. A complete scan adds the average
    // and the description to its patterns and replaces every file of the name from an earlier run; a
    // cancelled or incomplete one keeps the patterns of the pixels done, without either, unless files
    // of the name from an earlier run stand there, or the folder cannot be listed to see: those stay
    // whole and the patterns go. The files take their names together, before the run says it has
    // finished.
    void FinishOutput() override
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        // A scan that lost a file has no data set to show.
        if (!m_output4d || !m_set.Started() || m_failedFiles > 0)
            return;
        // A cancel that came after the last pixel was collected cuts nothing short.
        const bool complete = m_d.finished;
        // Cut short before any pattern was written: nothing to put beside an earlier data set.
        if (!complete && m_set.Count() == 0)
            return;
        const std::string base = ScanDiffractionBase(ms);
        if (complete && !m_average.empty()) {
            std::vector<float> average(m_average.begin(), m_average.end());
            if (m_totalWeight <= 0.0 ||
                !ms.SaveScanDiffraction(average.data(), {m_nx, m_ny}, m_np, "_avg", (float)m_totalWeight, &m_set))
                FileFailed("(CMultisliceDlg::ScanImage): Failed to write the averaged 4D-STEM patterns.");
        }
        if (complete && m_failedFiles == 0 &&
            !ms.SaveScanDiffractionMetadata({m_nx, m_ny}, m_np, m_calc.m_strVersion, m_calc.m_pSTEMParams->m_fHighTension,
                                            &m_calc.m_ScanFrame, &m_set))
            FileFailed("(CMultisliceDlg::ScanImage): Failed to write the 4D-STEM description.");
        if (m_failedFiles > 0)
            return;
        m_files = m_set.Count();
        // What stands under the name is read and replaced under the folder's lock: another copy's
        // commit into the folder waits, so that the name holds one run's files.
        m_set.LockFolder();
        std::vector<std::string> earlier;
        const bool listed = ListScanDiffractionFiles(ms, earlier);
        if (!complete && (!listed || !earlier.empty())) {
            m_set.Discard();
            m_calc.m_strOutputNote =
                listed ? Format("- 4D-STEM: the scan is not complete, and none of the %d pattern files of this run were "
                                "kept, as files of the name [%s] from an earlier run stand there (%s); those are unchanged.",
                                m_patterns, base.c_str(), Describe(earlier).c_str())
                       : Format("- 4D-STEM: the scan is not complete, and none of the %d pattern files of this run were "
                                "kept, as the folder cannot be listed to see whether files of the name [%s] from an "
                                "earlier run stand there; whatever stands there is unchanged.",
                                m_patterns, base.c_str());
            return;
        }
        // A complete set stands alone under its name: earlier files it does not replace go with the commit.
        CStagedFiles::CommitResult done;
        if (CommitScanDiffractionSet(ms, m_set, complete ? earlier : std::vector<std::string>(), &done, &m_commitError)) {
            if (complete)
                m_calc.m_strOutputNote = Format("- 4D-STEM data set written: %s [%s.json].", WrittenFiles().c_str(), base.c_str());
            else
                m_calc.m_strOutputNote = Format("- 4D-STEM: the %d pattern files of the pixels done were written [%s_...]; "
                                                "no average or description, as the scan is not complete.",
                                                m_patterns, base.c_str());
            if (!done.replaced.empty())
                m_calc.m_strOutputNote += Format(" It replaced %s of an earlier run of the name.",
                                                 Describe(done.replaced).c_str());
            if (!done.removed.empty())
                m_calc.m_strOutputNote += Format(" Removed with it, as not of this run: %s of an earlier run of the name.",
                                                 Describe(done.removed).c_str());
            if (!listed)
                m_calc.m_strOutputNote += " The folder cannot be listed: files of the name from an earlier run at other "
                                          "names than this run's may still stand there.";
            return;
        }
        m_commitFailed = true;
        m_unplaced = m_files - done.placed.size();
        m_calc.WriteLog("(CMultisliceDlg::ScanImage): Failed to put the 4D-STEM output in place.");
        if (m_unplaced == 0) {
            m_calc.m_strOutputNote = Format("- 4D-STEM files written, but the system could not bring them to the disk "
                                            "[%s_...].",
                                            base.c_str());
            return;
        }
        CommitFailed(done, earlier, listed);
    }

    void FreeBuffers() override
    {
        FinishPatterns();
        // Whatever did not take its names: an earlier data set of the name stays as it was.
        if (m_set.Started()) {
            m_set.Discard();
            NoneKept();
        } else if (m_setFailed) {
            m_calc.m_strOutputNote = Format("- 4D-STEM: no file could be written; files of the name [%s] from an "
                                            "earlier run are unchanged.",
                                            ScanDiffractionBase(*m_calc.m_pMSParams).c_str());
        }
        const std::string failure = OutputFailure();
        if (m_calc.m_strMessage.empty() && !failure.empty()) {
            m_calc.m_strMessage = failure;
            m_calc.WriteLog("(CMultisliceDlg::ScanImage): " + m_calc.m_strMessage);
        }
        ReportFileErrors();
        for (auto* v : {&m_gpuReadout, &m_cpuReadout, &m_diffraction})
            std::vector<float>().swap(*v);
        std::vector<double>().swap(m_average);
    }

private:
    bool Output4d() const
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        return ms.m_b4dStemPatterns || ms.m_b4dStemAverage;
    }

    // This job's patterns into the diffraction buffer. A CPU core without them stops the run; a
    // failed GPU copy leaves the pixel out of the 4D-STEM output.
    bool CopyPatterns(const MultisliceJob& job, bool gpu)
    {
        QMultiSlice& engine = m_calc.m_MS;
        if (gpu) {
            if (engine.GetReadout_d(DetDiffraction) && engine.GetResult(CodeGPU, DetDiffraction, m_diffraction.data(), 0) == 0)
                return true;
            const int row = job.m_nIndex / m_columns, column = job.m_nIndex % m_columns;
            FileFailed(Format("(CMultisliceDlg::ScanImage): Failed to retrieve the diffraction patterns of scan pixel "
                              "(row %d, column %d) from the GPU.",
                              row, column));
            return false;
        }
        const int core = job.m_nCPUCore;
        if (core >= 0 && core < engine.GetNumCPUSlots() && engine.GetReadout_h(DetDiffraction, core, 0) &&
            engine.GetResult(CodeCPU, DetDiffraction, m_diffraction.data(), core) == 0)
            return true;
        m_calc.WriteLog("Error (CMultisliceDlg::ScanImage): Failed to retrieve diffraction pattern from QMS CPU buffer.");
        return false;
    }

    // Every pattern handed to the writer is in its file (or failed).
    void FinishPatterns()
    {
        if (!m_writer.Started())
            return;
        m_writer.Finish();
        m_patterns += m_writer.Written();
        for (int i = 0; i < m_writer.Failed(); ++i)
            PatternFailed(m_writer.FailedRow(), m_writer.FailedColumn());
    }

    // Said for a run whose files were not kept.
    void NoneKept()
    {
        const std::string base = ScanDiffractionBase(*m_calc.m_pMSParams);
        std::vector<std::string> files;
        const bool listed = ListScanDiffractionFiles(*m_calc.m_pMSParams, files);
        const std::string earlier =
            !listed        ? Format("; whatever stands under the name [%s] is unchanged.", base.c_str())
            : files.empty() ? std::string(".")
                            : Format("; files of the name [%s] from an earlier run are unchanged.", base.c_str());
        m_calc.m_strOutputNote =
            m_patterns > 0 ? Format("- 4D-STEM: none of the %d pattern files this run wrote were kept, and no average or "
                                    "description was written%s",
                                    m_patterns, earlier.c_str())
                           : "- 4D-STEM: no file of this run was kept" + earlier;
    }

    // Says what the folder holds after a commit that failed before every file took its name and was
    // undone: the files of this run that could not be taken back, the earlier files, and those of them
    // that could not be put back and where they lie.
    void CommitFailed(const CStagedFiles::CommitResult& done, const std::vector<std::string>& earlier, bool listed)
    {
        const CMultiSliceParams& ms = *m_calc.m_pMSParams;
        const std::string base = ScanDiffractionBase(ms);
        if (done.placed.empty() && done.kept.empty()) {
            m_calc.m_strOutputNote =
                !listed ? Format("- 4D-STEM: none of the %zu files of this run took their names [%s_...]; the folder "
                                 "cannot be listed, and whatever stands there under the name is unchanged.",
                                 m_files, base.c_str())
                : earlier.empty()
                    ? Format("- 4D-STEM: none of the %zu files of this run took their names [%s_...]; no file of the "
                             "name stands there.",
                             m_files, base.c_str())
                    : Format("- 4D-STEM: none of the %zu files of this run took their names [%s_...]; the files of the "
                             "name from an earlier run (%s) are unchanged.",
                             m_files, base.c_str(), Describe(earlier).c_str());
            return;
        }
        std::vector<std::string> kept;
        for (const CStagedFiles::Kept& k : done.kept)
            kept.push_back(k.name);
        const std::vector<std::string> remaining = Without(Without(earlier, kept), done.placed);
        std::string holds = done.placed.empty() ? std::string("no file of this run")
                                                 : Describe(done.placed) + " of this run";
        if (listed)
            holds += remaining.empty() ? std::string(" and no file of an earlier run")
                                       : " and, of an earlier run of the name, " + Describe(remaining);
        const auto isDescription = [&](const std::string& f) {
            return ScanDiffractionFileKind(ScanDiffractionName(ms), f) == ScanFileKind::Description;
        };
        const bool described = std::any_of(remaining.begin(), remaining.end(), isDescription) ||
                               std::any_of(done.placed.begin(), done.placed.end(), isDescription);
        if (!described)
            holds += "; no description";
        if (!listed)
            holds += "; the folder cannot be listed to tell what else of the name stands there";
        if (!kept.empty())
            holds += Format("; %s of an earlier run of the name could not be put back and %s [%s]; the next start "
                            "puts back what it can",
                            Describe(kept).c_str(), kept.size() == 1 ? "lies at" : "lie in",
                            kept.size() == 1 ? done.kept.front().path.c_str()
                                             : done.kept.front().path.substr(0, done.kept.front().path.rfind('/')).c_str());
        m_calc.m_strOutputNote =
            Format("- 4D-STEM: the files could not all take their names [%s_...]: the folder holds %s.", base.c_str(),
                   holds.c_str());
    }

    // What went wrong with the 4D-STEM output, for the caller; empty when nothing did.
    std::string OutputFailure() const
    {
        if (m_failedFiles > 0)
            return Format("%d 4D-STEM output files could not be written.", m_failedFiles);
        if (m_setFailed)
            return "The 4D-STEM output could not be written.";
        if (!m_commitFailed)
            return {};
        if (m_unplaced == 0)
            return "The 4D-STEM output files could not be brought to the disk.";
        return m_unplaced == m_files
                   ? Format("None of the %zu 4D-STEM output files of this run took their names.", m_files)
                   : Format("%zu of the %zu 4D-STEM output files of this run did not take their names.", m_unplaced,
                            m_files);
    }

    // One report for the run's file errors: the first of them and how many files failed.
    void ReportFileErrors()
    {
        if (m_set.FailedWrites() > 0) {
            CFileException first = m_set.FirstError();
            first.AppendText(m_failedFiles == 1
                                 ? std::string("1 4D-STEM output file of this run could not be written.")
                                 : Format("%d 4D-STEM output files of this run could not be written.", m_failedFiles));
            m_calc.ReportRunFileError(first);
        } else if (m_commitFailed && !m_commitError.m_strFileName.empty()) {
            CFileException first = m_commitError;
            if (m_unplaced > 0)
                first.AppendText(OutputFailure());
            m_calc.ReportRunFileError(first);
        } else if (m_setFailed) {
            CFileException first = m_beginError;
            first.AppendText(OutputFailure());
            m_calc.ReportRunFileError(first);
        }
    }

    // "16 pattern files, the averaged pattern and the description".
    std::string WrittenFiles() const
    {
        std::string files = m_patterns > 0 ? Format("%d pattern files, ", m_patterns) : std::string();
        if (!m_average.empty())
            files += "the averaged pattern and ";
        return files + "the description";
    }

    // Files of the set's name told by kind: "3 pattern files, the averaged pattern and the description".
    std::string Describe(const std::vector<std::string>& files) const
    {
        const std::string name = ScanDiffractionName(*m_calc.m_pMSParams);
        size_t patterns = 0;
        bool average = false, description = false;
        for (const std::string& f : files) {
            switch (ScanDiffractionFileKind(name, f)) {
            case ScanFileKind::Pattern: ++patterns; break;
            case ScanFileKind::Average: average = true; break;
            case ScanFileKind::Description: description = true; break;
            default: break;
            }
        }
        std::vector<std::string> parts;
        if (patterns > 0)
            parts.push_back(patterns == 1 ? std::string("1 pattern file") : Format("%zu pattern files", patterns));
        if (average)
            parts.push_back("the averaged pattern");
        if (description)
            parts.push_back("the description");
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
        return text.empty() ? std::string("no file") : text;
    }

    static std::vector<std::string> Without(std::vector<std::string> files, const std::vector<std::string>& gone)
    {
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [&](const std::string& f) { return std::find(gone.begin(), gone.end(), f) != gone.end(); }),
                    files.end());
        return files;
    }

    void PatternFailed(int row, int column)
    {
        FileFailed(Format("(CMultisliceDlg::ScanImage): Failed to write the 4D-STEM patterns of scan pixel (row %d, "
                          "column %d).",
                          row, column));
    }

    // A missing output file: counted, the first one logged.
    void FileFailed(const std::string& line)
    {
        if (m_failedFiles++ == 0)
            m_calc.WriteLog(line);
    }

    int m_columns = 0, m_rows = 0;
    int m_nd = 0, m_np = 0;
    uint64_t m_nc = 0;  // readout values per job
    bool m_output4d = false, m_tiltAverage = false;
    CStagedFiles m_set;       // the run's 4D-STEM files until they take their names
    int m_patterns = 0;       // pattern files written into the set
    bool m_setFailed = false; // the set could not be made: no file of the run is written
    CPatternWriter m_writer;
    // Memory for the patterns that wait for the disk.
    static constexpr size_t kWriterBytes = size_t(64) << 20;
    std::vector<float> m_gpuReadout, m_cpuReadout, m_diffraction;
    std::vector<double> m_average;  // summed over many pixels: double keeps the small ones
    double m_totalWeight = 0.0;
    int m_failedFiles = 0;
    size_t m_files = 0;           // files of the set at its commit
    bool m_commitFailed = false;  // they did not all take their names (or reach the disk)
    size_t m_unplaced = 0;        // files of the set that did not take their names
    CFileException m_commitError;
    CFileException m_beginError;  // why the set could not be made
};

}  // namespace

void CMultisliceCalc::ScanImage()
{
    CScanRun run(*this);
    RunJobs(run);
}
