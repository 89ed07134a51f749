/*
 * Tests the values a run is about to use against their permitted ranges and returns the refusal,
 * if there is one. One checker passes through the microscope, the detectors of a scan and the
 * calculation settings, and each check carries the source of its value for the message. Values
 * belonging to an option that is off are skipped, so they cannot block a run that does not need
 * them. Sensitivity profiles are read on the way and handed to the caller together with their
 * warnings.
 */
#include "setup/run/RunValues.h"

#include "engine/MultiSlice.h"
#include "engine/ProbeGen.h"
#include "params/InputRanges.h"
#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"
#include "setup/run/PrecessionTilt.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The kind of the source profile: a scan convolves its images with it, the other runs draw their probe
// positions from it. The library and the runs know no other kinds.
void CheckSourceKind(ValueChecker& c, const CSTEMParams& stem)
{
    // Names the record again although CheckMicroscope has done so, because FindSourceKindRefusal
    // calls this function with a fresh checker.
    c.Reading(&stem);
    c.Check(InputRange::SourceProfile, stem.m_nSourceProfile, stem.m_strSource);
}

void CheckMicroscope(ValueChecker& c, const CSTEMParams& stem, const CMultiSliceParams& ms, const QProbeGen& probe)
{
    namespace R = InputRange;
    const std::string& s = stem.m_strSource;
    c.Reading(&stem);
    c.Check(R::HighTension, stem.m_fHighTension, s);
    c.Check(R::BeamTiltX, stem.m_fTiltX, s);
    c.Check(R::BeamTiltY, stem.m_fTiltY, s);
    c.Check(R::Aperture, stem.m_fAperture, s);
    c.Check(R::ApertureEdge, stem.m_fApertureSmoothness, s);
    c.Check(R::ApertureShiftX, stem.m_fApertureShiftX, s);
    c.Check(R::ApertureShiftY, stem.m_fApertureShiftY, s);
    c.Check(R::Asymmetry, stem.m_fApertureAsymmetry, s);
    c.Check(R::AsymmetryDirection, stem.m_fApertureAsymmetryDir, s);
    // The source radius and profile kind matter only with a finite source size, as the focus
    // spread and its kernel do only with focus spread on.
    if (ms.m_bSourceSize) {
        c.Check(R::SourceSize, stem.m_fSourceRadius, s);
        CheckSourceKind(c, stem);
    }
    if (ms.m_bFocusSpread) {
        c.Check(R::FocusSpread, stem.m_fFocusSpread, s);
        c.Check(R::KernelSamples, stem.m_nKernelSize, s);
        c.Check(R::KernelWidth, stem.m_fKernelWidth, s);
    }
    // The probe takes the first pairs its generator knows.
    const int pairs = std::clamp(std::min(stem.m_nAberrations, probe.GetNumAberrations()), 0, kMaxAberrations);
    // The count is the smallest of the stored pairs, the generator's aberrations and
    // kMaxAberrations, and a negative one becomes 0, so the loop stays within all three.
    for (int i = 0; i < pairs; ++i) {
        std::string name;
        probe.GetAberrationName(i, &name);
        // The range follows from the aberration's order, so a number accepted for one aberration
        // may be refused for another.
        const NumberRange range = AberrationRange(probe.GetAberrationOrder(i));
        c.Check(name + " (X)", range, stem.m_afAberrations[i][0], stem.m_strAberrationSource);
        c.Check(name + " (Y)", range, stem.m_afAberrations[i][1], stem.m_strAberrationSource);
    }
}

// A line of a file as a message shows it: quoted and cut short, with every byte that is no printable
// character as '?', so that a binary file cannot garble the status box.
std::string QuotedLine(const std::string& line)
{
    // A line of 40 characters is shown whole; one of 41 or more shows its first 40 and then three
    // dots. Bytes outside ASCII become '?' whether char is signed or not, since they fall below
    // the blank or above the tilde.
    constexpr size_t kShown = 40;
    std::string text;
    for (size_t i = 0; i < line.size() && i < kShown; ++i)
        text += line[i] >= ' ' && line[i] <= '~' ? line[i] : '?';
    return "\"" + text + (line.size() > kShown ? "...\"" : "\"");
}

// A detector's sensitivity profile is a value of the run too: a file the engine cannot read would leave
// the detector at sensitivity 1 without a word. Refused naming the detector, the file and the line; a
// profile read goes to table.
void CheckProfile(ValueChecker& c, const CDetectorParams& d, const std::string& of, QMultiSlice::SensitivityTable& table,
                  std::vector<std::string>& notes)
{
    // Without a profile there is nothing to read, and once a value has been refused the file is
    // not opened.
    if (d.m_strProfile.empty() || c.Result())
        return;
    QMultiSlice::ProfileLine line;
    const int code = QMultiSlice::ReadSensitivityProfile(d.m_strProfile, table, &line);
    if (code == 0) {
        // A profile that ends early is accepted with a warning: if the first line names 100
        // samples and 80 follow, the note says 80 of the 100 and that the other 20 count as 0.
        if (table.samples < table.count)
            notes.push_back(Format("Warning: The sensitivity profile%s [%s] holds %lld of the %d samples its first line "
                                   "names; the other %lld count as 0.",
                                   of.c_str(), d.m_strProfile.c_str(), static_cast<long long>(table.samples),
                                   table.count, static_cast<long long>(table.count - table.samples)));
        return;
    }
    // Line number 0 means that the failure belongs to the file as a whole. The refusal then shows
    // the path and points to where the detector was defined, which is where the path can be
    // changed.
    if (line.number == 0) {
        const char* takes = code == 1   ? "a file that can be read"
                            : code == 8 ? "a regular file (no folder, device or pipe)"
                            : code == 4 ? "a file whose samples fit into memory"
                                        : "a file with one sample on each line after its first";
        c.Refuse({"Sensitivity profile" + of, "[" + d.m_strProfile + "]", takes, d.m_strSource});
        return;
    }
    const std::string takes =
        code == 9              ? Format("a line of at most %d characters", static_cast<int>(QMultiSlice::kMaxProfileLine))
        : line.number == 1     ? "the number of samples that follow (at least 1) and the reference sample"
                               : "a decimal number";
    // The source is now the profile itself, since the text to correct stands there and not in the
    // detector's definition.
    c.Refuse({Format("Line %lld of the sensitivity profile", static_cast<long long>(line.number)) + of,
              QuotedLine(line.text), takes, ValueSource::File(d.m_strProfile)});
}

void CheckDetectors(ValueChecker& c, const CSTEMParams& stem, RunProfiles& profiles)
{
    namespace R = InputRange;
    // One table for each detector under the same index; a detector without a profile keeps an
    // untouched one.
    profiles.tables.resize(stem.m_Detectors.size());
    for (size_t i = 0; i < stem.m_Detectors.size(); ++i) {
        const CDetectorParams& d = stem.m_Detectors[i];
        const std::string of = " of detector \"" + d.m_strName + "\"";
        c.Reading(&d);
        // The value comes in by reference, so that the checker is given the detector's own member
        // and not a local copy.
        const auto check = [&](const FieldRange& field, const float& value) {
            c.Check(field.label + of, field.range, value, d.m_strSource);
        };
        check(R::DetectorInner, d.m_fTheta1);
        // The permitted outer angle depends on the inner one, so its range is built from the value
        // just checked.
        check(OuterAngle(d.m_fTheta1), d.m_fTheta2);
        check(R::AzimuthStart, d.m_fPhi0);
        check(R::AzimuthEnd, d.m_fPhi1);
        check(R::DetectorCentreX, d.m_fDcx);
        check(R::DetectorCentreY, d.m_fDcy);
        CheckProfile(c, d, of, profiles.tables[i], profiles.notes);
    }
}

void CheckCalculation(ValueChecker& c, const CMultiSliceParams& ms)
{
    namespace R = InputRange;
    const std::string& s = ms.m_strSource;
    const bool scan = ms.m_nCalcType == CalcScanImage;
    c.Reading(&ms);
    c.Check(R::SampleTiltX, ms.m_fTiltX, s);
    c.Check(R::SampleTiltY, ms.m_fTiltY, s);
    c.Check(R::Repeats, ms.m_nRepeatsPerPixel, s);
    c.Check(R::ReadoutPeriod, ms.m_nReadoutPeriod, s);
    // The same test decides elsewhere whether the scattering runs, so these four values are
    // checked exactly when it does.
    if (PlasmonScatteringRuns(ms)) {
        c.Check(R::PlasmonLevel, ms.m_nPlasmonLevel, s);
        c.Check(R::PlasmonPath, ms.m_fPlasmonPath, s);
        c.Check(R::PlasmonAngleE, ms.m_fPlasmonAngleE, s);
        c.Check(CriticalAngle(ms.m_fPlasmonAngleE), ms.m_fPlasmonAngleC, s);
    }
    // Covers a scan averaged over the ring as well as a precession run; the upper limit's range
    // starts from the lower limit.
    if (UsesPrecessionRing(ms)) {
        c.Check(R::PrecessionMin, ms.m_fPrecessionMin, s);
        c.Check(RangeFrom(R::PrecessionMax, ms.m_fPrecessionMin), ms.m_fPrecessionMax, s);
    }
    // The beam position of a probe propagation too.
    c.Check(R::ScanOffsetX, ms.m_fScanOffsetX, s);
    c.Check(R::ScanOffsetY, ms.m_fScanOffsetY, s);
    if (scan) {
        c.Check(R::ScanSizeX, ms.m_fScanSizeX, s);
        c.Check(R::ScanSizeY, ms.m_fScanSizeY, s);
        c.Check(R::ScanColumns, ms.m_nScanColumns, s);
        c.Check(R::ScanRows, ms.m_nScanRows, s);
        c.Check(R::ScanRotation, ms.m_fScanRotation, s);
        // The crop size matters only when a scan keeps patterns or their average and cropping is
        // switched on.
        if ((ms.m_b4dStemPatterns || ms.m_b4dStemAverage) && ms.m_b4dStemCrop) {
            c.Check(R::CropX, ms.m_nCropX, s);
            c.Check(R::CropY, ms.m_nCropY, s);
        }
    }
    // The limit depends on the thread maximum and on whether a GPU is used, and a refusal points
    // to the preferences instead of the calculation's source.
    c.Check(CpuProcesses(ms.m_nMaxCPUThreads, ms.m_nGPU > 0), ms.m_nCPUThreadsMS, ms.m_strPreferenceSource);
}

}  // namespace

ValueRefusal FindSourceKindRefusal(const CSTEMParams& stem)
{
    ValueChecker c;
    CheckSourceKind(c, stem);
    return c.Result();
}

// Only the exact value 1 switches the scattering on. A negative level still counts as running, so
// it reaches the range check instead of being passed over.
bool PlasmonScatteringRuns(const CMultiSliceParams& ms) { return ms.m_bPlasmonMC == 1 && ms.m_nPlasmonLevel != 0; }

ValueRefusal FindRunValueRefusal(const CSTEMParams& stem, const CMultiSliceParams& ms, const QProbeGen& probe,
                                 RunProfiles* profiles)
{
    ValueChecker c;
    // Read into a local and moved out whole, so the caller's earlier tables and notes are replaced
    // even when the run is refused; for a calculation other than a scan they end up empty.
    RunProfiles read;
    CheckMicroscope(c, stem, ms, probe);
    if (ms.m_nCalcType == CalcScanImage)
        CheckDetectors(c, stem, read);
    CheckCalculation(c, ms);
    if (profiles)
        *profiles = std::move(read);
    return c.Result();
}
