// Calculation preparation: the check before the dialog opens, and the object, propagators,
// detectors and incident waves that the run's preparation states hand to the engine.
#include "setup/run/MultisliceCalc.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"
#include "sample/SliceLibrary.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

namespace {

// Count of aberration coefficient pairs that GetProbeParams writes, two floats each, so the target
// array in QProbeParams must hold at least 48 floats.
constexpr int kProbeAberrations = 24;
constexpr double kMB = 1048576.0;
const char* const kNoObject = "No object. Check slice parameters!";

// Both the flag and the pointer have to agree: a slice marked as allocated but without a buffer
// counts as having no data.
bool HasData(const CSliceParams& s) { return s.m_bAllocated && s.m_pData; }

// Slice sampling [nm/pixel] of the cell on the slice grid; 0 for an empty grid. Written only when it
// changes: the caller's viewer may read the record while a run prepares its waves.
void WriteSampling(CMultiSliceParams& ms)
{
    // A cell of 4 nm on 400 pixels gives 0.01 nm/pixel. The cell and grid here are those of one
    // slice, before the repeat factors.
    const float sx = ms.m_nNX > 0 ? ms.m_fCellX / (float)ms.m_nNX : 0.f;
    const float sy = ms.m_nNY > 0 ? ms.m_fCellY / (float)ms.m_nNY : 0.f;
    if (ms.m_fSamplingX != sx)
        ms.m_fSamplingX = sx;
    if (ms.m_fSamplingY != sy)
        ms.m_fSamplingY = sy;
}

// A slice whose data do not cover the phase-grating grid would be read past its end.
bool CheckSliceGrid(const CMultiSliceParams& ms, size_t j, std::string& message)
{
    const CSliceParams& s = ms.m_Slices[j];
    // A slice without data passes, since there is nothing to read past. PrepareCalculation refuses
    // such a slice before it asks here, and PrepareObjectAndPropagators skips its data transfer.
    if (!HasData(s) || (s.m_nNX == ms.m_nNX && s.m_nNY == ms.m_nNY))
        return true;
    message = Format("Slice no. %d (%s) has %d x %d pixels, but the slice grid is %d x %d pixels. "
                     "Create the slice data again!",
                     (int)j, s.m_szTitle, s.m_nNX, s.m_nNY, ms.m_nNX, ms.m_nNY);
    return false;
}

}  // namespace

// Edges of the repeated grid without any range check; they may come out zero, negative or beyond
// int. WaveGridSize does the checking. For example, 70000 repeats of 40000 pixels give 2800000000,
// which no longer fits an int.
void WaveGridEdges(const CMultiSliceParams& ms, int64_t& nx, int64_t& ny)
{
    // A loaded file may hold any repeat factor: the products are formed where they cannot wrap.
    nx = (int64_t)ms.m_nRepeatX * ms.m_nNX;
    ny = (int64_t)ms.m_nRepeatY * ms.m_nNY;
}

// Narrows the edges to int only when both lie in range. On failure both outputs are 0, never one
// valid edge beside a bad one; the wave preparations below rely on this and test for zero instead
// of the return value. The reason is written only on failure and may be null.
bool WaveGridSize(const CMultiSliceParams& ms, int& nx, int& ny, std::string* reason)
{
    int64_t gx = 0, gy = 0;
    WaveGridEdges(ms, gx, gy);
    const auto fits = [](int64_t n) { return n >= 1 && n <= INT_MAX; };
    if (fits(gx) && fits(gy)) {
        nx = (int)gx;
        ny = (int)gy;
        return true;
    }
    nx = ny = 0;
    if (reason)
        *reason = Format("The calculation grid of %lld x %lld pixels (slice grid %d x %d, repeat factors %d x %d) "
                         "is outside the range of 1 to %d pixels per edge.",
                         (long long)gx, (long long)gy, ms.m_nNX, ms.m_nNY, ms.m_nRepeatX, ms.m_nRepeatY, INT_MAX);
    return false;
}

// Returns 1 when the run may go on, otherwise 0 with the cause in m_strMessage. The checks run
// from cheap to costly, and the engine behind m_pMultiSlice is released and reset on the way, so
// even a refusal by the later slice checks leaves it reset.
int CMultisliceCalc::PrepareCalculation()
{
    if (!m_pSTEMParams || !m_pMSParams || !m_pMultiSlice) {
        m_strMessage = "Incomplete parameter sets.";
        return 0;
    }
    if (!m_pfResult) {
        m_strMessage = "Unprepared buffer for calculation results.";
        return 0;
    }
    if (!m_pMultiSlice->IsLoaded()) {
        m_strMessage = "Multislice functions not linked.";
        return 0;
    }
    int status = 0;
    m_pMultiSlice->m_lpGetStatus(&status);
    std::string text;
    // These two engine calls report success as 1 or more, the reverse of the set-up calls further
    // down, where 0 is success. The release has to succeed before the reset is tried.
    if (m_pMultiSlice->ReleaseData() < 1) {
        m_pMultiSlice->GetLastErrorText(text);
        m_strMessage = "Multislice De-Initialization failed. " + text;
        return 0;
    }
    if (m_pMultiSlice->ResetData() < 1) {
        m_pMultiSlice->GetLastErrorText(text);
        m_strMessage = "Multislice Initialization failed. " + text;
        return 0;
    }
    const CMultiSliceParams& ms = *m_pMSParams;
    if (ms.m_Slices.empty() || ms.m_SliceStack.empty()) {
        m_strMessage = "No slice data supplied.";
        return 0;
    }
    // Goes over every defined slice, including those that the stack never uses, because
    // PrepareObjectAndPropagators also sets up a phase grating for each of them.
    for (size_t j = 0; j < ms.m_Slices.size(); ++j) {
        if (!HasData(ms.m_Slices[j])) {
            m_strMessage = "Slice data is incomplete. Use the \"Create Slice Data\" function in the \"Setup "
                           "Multislice Parameters\" dialog!";
            return 0;
        }
        if (!CheckSliceGrid(ms, j, m_strMessage))
            return 0;
    }
    // What the run's own set-up refuses of these values is refused here, before the caller asks about
    // earlier results: an object of no slice, a precession ring that holds no tilt of the grid.
    if (ms.m_nObjectSlices == 0) {
        m_strMessage = kNoObject;
        return 0;
    }
    int nx = 0, ny = 0;
    // The ring is counted on the repeated grid, so the cell is scaled by the same factors: a 4 nm
    // cell repeated twice counts as 8 nm. When the grid is out of range the edges are 0 and the
    // count is not attempted.
    if (UsesPrecessionRing(ms) && WaveGridSize(ms, nx, ny) &&
        CountPrecessionTilts(nx, ny, (float)ms.m_nRepeatX * ms.m_fCellX, (float)ms.m_nRepeatY * ms.m_fCellY) == 0) {
        m_strMessage = EmptyPrecessionRingText(ms.m_nCalcType != CalcPrecession);
        return 0;
    }
    return 1;
}

// Estimates device memory in bytes for two ways of holding the object: full with all slice
// variants on the device, onDemand with room for a single one. Everything else is common to both.
// The engine must already know its grid; on failure both outputs are 0.
int CMultisliceCalc::GetGPUMemoryDemand(unsigned flags, uint64_t& full, uint64_t& onDemand)
{
    full = onDemand = 0;
    if (!m_pMSParams || !m_pSTEMParams) {
        WriteLog("(CMultisliceDlg::GetGPUMemoryDemand): Error: Invalid parameter object pointers.");
        return 0;
    }
    int nx = 0, ny = 0;
    m_MS.GetGridSize(nx, ny);
    // Widened before multiplying, so that a large grid does not overflow int. A non-positive edge
    // gives 0 and is refused below.
    const uint64_t a = nx > 0 && ny > 0 ? (uint64_t)nx * (uint64_t)ny : 0;
    if (a == 0) {
        WriteLog("(CMultisliceDlg::GetGPUMemoryDemand): Error: Invalid grid size.");
        return 0;
    }
    const CMultiSliceParams& ms = *m_pMSParams;
    // Base share that depends on the grid alone: 1024 x 1024 pixels give 64 MiB.
    uint64_t both = 64 * a;
    // Four bytes per pixel for the float detector function and four for the int mask, the pair
    // that PrepareDetectors hands over per detector.
    if (flags & DetIntegrated)
        both += 8 * a * (uint64_t)std::max(0, m_pSTEMParams->m_nDetectors);
    const int planes = QMultiSlice::GetDetectionPlanes(std::max(0, ms.m_nReadoutPeriod),
                                                       (int)std::min<size_t>(ms.m_SliceStack.size(), INT32_MAX), nullptr);
    // Bytes per pixel and detection plane: 4 for each real-valued readout, 8 for each complex
    // wave. DetImage with DetWaveReal gives 12.
    uint64_t b = 0;
    for (unsigned f : {DetImage, DetDiffraction, DetImageAvg, DetDiffractionAvg})
        b += (flags & f) ? 4 : 0;
    for (unsigned f : {DetWaveReal, DetWaveFourier, DetWaveRealAvg, DetWaveFourierAvg})
        b += (flags & f) ? 8 : 0;
    both += (uint64_t)planes * b * a;
    // One complex propagator per entry of the thickness list; with null pointers the call is used
    // for its count only.
    both += 8 * a * (uint64_t)std::max(0, ms.GetThicknessList(nullptr, nullptr));
    uint64_t variants = 0;
    for (const CSliceParams& s : ms.m_Slices)
        variants += s.m_nVariations;
    // Three slices of 10 variants each add 240 bytes per pixel to the full demand, but 8 to the
    // on-demand one.
    full = both + 8 * a * variants;
    onDemand = both + 8 * a;
    // Adds a margin of 10 %. The float product keeps about seven digits, so the results are
    // estimates and not exact byte counts.
    full = (uint64_t)((float)full * 1.1f);
    onDemand = (uint64_t)((float)onDemand * 1.1f);
    return 1;
}

// Hands the engine the phase gratings, slice thicknesses and stack order, then one propagator per
// thickness. Each set-up call comes before the data calls that fill it. Returns 0 with
// m_strMessage set on failure.
int CMultisliceCalc::PrepareObjectAndPropagators(int gpu, int cpuCores)
{
    if (!m_pMSParams) {
        m_strMessage = "Internal link error: Multislice parameters not found.";
        return 0;
    }
    CMultiSliceParams& ms = *m_pMSParams;
    // A negative thickness counts as the whole stack.
    const unsigned o = std::min((unsigned)std::min<size_t>(ms.m_SliceStack.size(), UINT32_MAX), (unsigned)ms.m_nObjectSlices);
    m_strMessage.clear();
    WriteLog("Preparing object transmission functions.");
    const int code = CodeType(gpu, cpuCores);
    // With no device and no core selected there is nothing to fill, which counts as success.
    if (code == 0)
        return 1;
    const int nslc = (int)ms.m_Slices.size();
    // An empty slice list is passed on as empty set-ups and accepted; an object of no slices
    // further down is an error instead.
    if (nslc == 0) {
        m_MS.PhaseGratingSetup(code, ms.m_nNX, ms.m_nNY, 0, 0, nullptr);
        m_MS.ObjectSliceSetup(0, nullptr);
        return 1;
    }
    std::vector<int> variants((size_t)nslc);
    int maxVariants = 0;
    for (int j = 0; j < nslc; ++j) {
        variants[(size_t)j] = (int)ms.m_Slices[(size_t)j].m_nVariations;
        maxVariants = std::max(maxVariants, variants[(size_t)j]);
    }
    int r = m_MS.PhaseGratingSetup(code, ms.m_nNX, ms.m_nNY, nslc, maxVariants, variants.data());
    if (r >= 1) {
        m_strMessage = Format("Phase grating setup failed in QMS module (code %d).", r);
        return 0;
    }
    for (int j = 0; j < nslc; ++j) {
        CSliceParams& s = ms.m_Slices[(size_t)j];
        if (!CheckSliceGrid(ms, (size_t)j, m_strMessage))
            return 0;
        // Reset for each slice, so that one without data passes the check below; its thickness is
        // still set.
        r = 0;
        if (HasData(s) && (int64_t)s.m_nNX * s.m_nNY > 0)
            r = m_MS.SetPhaseGratingData(code, j, (int)s.m_nVariations, s.m_pData);
        m_MS.SetSliceThickness(j, s.m_fThickness);
        if (r != 0) {
            m_strMessage = Format("Preparation of slice data for slice no. %d (%s) failed (code %d).", j, s.m_szTitle, r);
            return 0;
        }
    }
    if (o == 0) {
        m_strMessage = kNoObject;
        return 0;
    }
    std::vector<int> stack;
    try {
        // The end iterator stays inside the stack because o is capped by its size. An object
        // thickness of -1 turns into 4294967295 as unsigned, so a stack of 200 entries gives o =
        // 200.
        stack.assign(ms.m_SliceStack.begin(), ms.m_SliceStack.begin() + o);
    } catch (const std::bad_alloc&) {
        m_strMessage = "Memory allocation failed (critical).";
        return 0;
    }
    r = m_MS.ObjectSliceSetup((int)o, stack.data());
    if (r != 0) {
        m_strMessage = Format("Multislice stack data transfer failed (code %d).", r);
        return 0;
    }

    WriteLog("Preparing propagators.");
    // Gives up the propagators of the previous run before the new block is allocated, so that host
    // memory need not hold both at once.
    m_pfPropagators.clear();
    m_pfPropagators.shrink_to_fit();
    // One entry per slice is enough for both lists, as there cannot be more thicknesses than
    // slices.
    std::vector<int> propIndex((size_t)nslc);
    std::vector<float> thickness((size_t)nslc);
    const int c = ms.GetThicknessList(propIndex.data(), thickness.data());
    if (c < 1)
        return 1;
    int nx = 0, ny = 0;
    m_MS.GetGridSize(nx, ny);
    const uint64_t points = nx > 0 && ny > 0 ? (uint64_t)nx * (uint64_t)ny : 0;
    const uint64_t bytes = (uint64_t)c * points * sizeof(fcmplx);
    // Checked before the engine sets the propagators up on the device, so a shortage is reported
    // with both sizes. Four propagators of 1024 x 1024 points at 8 bytes need 32 MB.
    if (gpu > 0) {
        uint64_t total = 0, freeMem = 0;
        if (m_MS.GetGPUMemInfo(total, freeMem) != 0) {
            m_strMessage = Format("Failed to request available GPU memory (code %d).", 1);
            return 0;
        }
        if (freeMem < bytes) {
            m_strMessage = Format("Insufficient available memory on GPU device (%d MB) for propagator data (%d MB).",
                                  (int)(freeMem / (uint64_t)kMB), (int)(bytes / (uint64_t)kMB));
            return 0;
        }
    }
    r = m_MS.PropagatorSetup(code, c, propIndex.data());
    if (r != 0) {
        m_strMessage = Format("Failed to setup propagators in QMultiSlice (code %d).", r);
        return 0;
    }
    try {
        // A single block for all propagators, number i starting at i * points. It is a member, so
        // the pointers given to the engine below stay valid after the return.
        m_pfPropagators.assign((size_t)c * points, fcmplx(0.f, 0.f));
    } catch (const std::bad_alloc&) {
        m_strMessage = "Memory allocation failed (critical).";
        return 0;
    }
    for (int i = 0; i < c; ++i) {
        fcmplx* p = m_pfPropagators.data() + (size_t)i * points;
        r = m_MS.CalculatePropagator(thickness[(size_t)i], ms.m_fTiltX, ms.m_fTiltY, p);
        if (r >= 1) {
            m_strMessage = Format("Failed to calculate propagator # %d (code %d).", i, r);
            return 0;
        }
        r = m_MS.SetPropagatorData(code, i, p);
        if (r != 0) {
            m_strMessage = Format("Failed to link to propagator # %d (code %d).", i, r);
            return 0;
        }
    }
    return 1;
}

// Sets up the readout on the engine and, for integrated readouts only, computes the sensitivity
// function and pixel mask of each detector. Uses the engine's own grid, which must be set before.
int CMultisliceCalc::PrepareDetectors(int gpu, int cpuCores, int flags)
{
    if (!m_pMSParams || !m_pSTEMParams) {
        m_strMessage = "Internal link error: Multislice parameters not found.";
        return 0;
    }
    WriteLog("Preparing STEM detector functions.");
    int nx = 0, ny = 0;
    m_MS.GetGridSize(nx, ny);
    if (nx <= 0 || ny <= 0) {
        m_strMessage = "Invalid grid size setup in QMS core.";
        return 0;
    }
    const int code = CodeType(gpu, cpuCores);
    if (code == 0)
        return 1;
    const std::vector<CDetectorParams>& detectors = m_pSTEMParams->m_Detectors;
    const int nd = (int)detectors.size();
    int r = m_MS.DetectorSetup(code, m_pMSParams->m_nReadoutPeriod, nd, flags, cpuCores);
    if (r >= 1) {
        m_strMessage = Format("Failed to prepare the detector setup in QMS module (code %d).", r);
        return 0;
    }
    // Images, diffraction patterns and waves need no detector functions, so a run without
    // integrated readouts may have an empty detector list.
    if (!(flags & DetIntegrated))
        return 1;
    if (nd <= 0) {
        m_strMessage = "Found no detector definitions. Setup detectors in the microscope parameters!";
        return 0;
    }
    const size_t points = (size_t)nx * (size_t)ny;
    try {
        // Functions and masks hold one full grid per detector, back to back; the lengths hold one
        // number per detector.
        m_pfDetFunctions.assign((size_t)nd * points, 0.f);
        m_pnDetMasks.assign((size_t)nd * points, 0);
        m_pnDetMaskLengths.assign((size_t)nd, 0);
    } catch (const std::bad_alloc&) {
        m_strMessage = "Failed to allocate buffers for detector functions.";
        return 0;
    }
    for (int i = 0; i < nd; ++i) {
        const CDetectorParams& d = detectors[(size_t)i];
        float* function = m_pfDetFunctions.data() + (size_t)i * points;
        int* mask = m_pnDetMasks.data() + (size_t)i * points;
        int& length = m_pnDetMaskLengths[(size_t)i];
        // The profile is the table the start checked; the file may have changed since.
        const QMultiSlice::SensitivityTable* profile = nullptr;
        if (!d.m_strProfile.empty()) {
            // All three must hold: a table exists at this index, it came from the same file, and
            // it has values. Otherwise the run stops rather than compute the detector with a wrong
            // table or none. An empty profile name leaves the pointer null.
            if ((size_t)i >= m_DetectorProfiles.size() || m_DetectorProfiles[(size_t)i].file != d.m_strProfile ||
                m_DetectorProfiles[(size_t)i].values.empty()) {
                m_strMessage = Format("The sensitivity profile of detector # %d (%s) was not read where the "
                                      "calculation started.", i, d.m_strProfile.c_str());
                return 0;
            }
            profile = &m_DetectorProfiles[(size_t)i];
        }
        r = m_MS.CalculateRingDetector(d.m_fTheta1, d.m_fTheta2, d.m_fPhi0, d.m_fPhi1, d.m_fDcx, d.m_fDcy, profile,
                                       function, length, mask, d.m_nMoment);
        if (r > 0) {
            m_strMessage = Format("Failed to prepare data of detector # %d (code %d).", i, r);
            return 0;
        }
        // A detector beyond the engine's own count is computed but not sent.
        if (i < m_MS.GetNumDetectors()) {
            r = m_MS.SetDetectorData(code, i, function, length, mask);
            if (r != 0) {
                m_strMessage = Format("Failed to send data of detector # %d to QMS module (code %d).", i, r);
                return 0;
            }
        }
    }
    return 1;
}

// Copies the microscope settings into the probe record. It does not check m_pSTEMParams, so the
// caller must; the wavelength comes from the caller as well.
void CMultisliceCalc::GetProbeParams(QProbeParams& p, float wavelength) const
{
    const CSTEMParams& s = *m_pSTEMParams;
    p.m_fWavelength = wavelength;
    p.m_fAperture = s.m_fAperture;
    p.m_fApertureSmoothness = s.m_fApertureSmoothness;
    p.m_fApertureShiftX = s.m_fApertureShiftX;
    p.m_fApertureShiftY = s.m_fApertureShiftY;
    p.m_fApertureAsymmetry = s.m_fApertureAsymmetry;
    p.m_fApertureAsymmetryDir = s.m_fApertureAsymmetryDir;
    p.m_fTiltX = s.m_fTiltX;
    p.m_fTiltY = s.m_fTiltY;
    p.m_fSourceRadius = s.m_fSourceRadius;
    p.m_nSourceProfile = s.m_nSourceProfile;
    p.m_fFocusSpread = s.m_fFocusSpread;
    p.m_fKernelWidth = s.m_fKernelWidth;
    p.m_nKernelSize = s.m_nKernelSize;
    // Limits the count from the record to what both arrays can hold; a negative one becomes 0.
    const int n = std::clamp(s.m_nAberrations, 0, std::min(kProbeAberrations, (int)kMaxAberrations));
    // Pairs are laid out flat, so aberration 3 lands in elements 6 and 7. Slots past n are zeroed,
    // so a reused record keeps no old coefficients.
    for (int i = 0; i < kProbeAberrations; ++i) {
        p.m_afAberrations[2 * i] = i < n ? s.m_afAberrations[i][0] : 0.f;
        p.m_afAberrations[2 * i + 1] = i < n ? s.m_afAberrations[i][1] : 0.f;
    }
}

// Gives the engine the probe as two parts, the aperture wave and the phase plate, both on the
// repeated grid. The job workers later offset this wave for each position and defocus.
int CMultisliceCalc::PrepareIncidentWave(int gpu, int cpuCores)
{
    QProbeParams params;
    if (!m_pMSParams || !m_pSTEMParams) {
        m_strMessage = "Internal link error: Multislice parameters not found.";
        return 0;
    }
    WriteLog("Preparing incident probe function.");
    const int code = CodeType(gpu, cpuCores);
    if (code == 0)
        return 1;
    CMultiSliceParams& ms = *m_pMSParams;
    // Must come before the probe is calculated, which takes its cell size as pixels times
    // sampling: 800 pixels at 0.01 nm are the 8 nm of a 4 nm cell repeated twice.
    WriteSampling(ms);
    if (ms.m_nNX == 0 || ms.m_nNY == 0) {
        m_strMessage = "Slices have zero size. Check slice definitions!";
        return 0;
    }
    GetProbeParams(params, CSTEMParams::WavelengthFromHighTension(m_pSTEMParams->m_fHighTension));
    int nx = 0, ny = 0;
    // The return value is not needed: an edge out of range leaves both at 0, which the next check
    // refuses.
    WaveGridSize(ms, nx, ny);
    if (nx <= 0 || ny <= 0) {
        m_strMessage = "Slices have zero size. Check slice definitions!";
        return 0;
    }
    std::vector<fcmplx> wave;
    std::vector<float> phase;
    try {
        wave.assign((size_t)nx * (size_t)ny, fcmplx(0.f, 0.f));
        phase.assign((size_t)nx * (size_t)ny, 0.f);
    } catch (const std::bad_alloc&) {
        m_strMessage = "Memory allocation failed (wave function, critical).";
        return 0;
    }
    int r = m_ProbeGen.CalculateApertureAndPhasePlate(params, nx, ny, (float)nx * ms.m_fSamplingX,
                                                      (float)ny * ms.m_fSamplingY, wave.data(), phase.data());
    if (r > 0) {
        m_strMessage = Format("Incident wave function preparation failed (code %d).", r);
        return 0;
    }
    r = m_MS.SetIncidentWave(code, wave.data());
    if (r != 0) {
        m_strMessage = Format("Failed to transfer incident wave function to QMS module (code %d).", r);
        return 0;
    }
    r = m_MS.SetIncidentPhasePlate(code, phase.data());
    if (r != 0) {
        m_strMessage = Format("Failed to transfer phase plate to QMS module (code %d).", r);
        return 0;
    }
    return 1;
}

// Computes a complete probe wave from the caller's parameters and sends it to the GPU. Unlike
// PrepareIncidentWave it takes the record ready filled, so the caller decides the tilt, and it has
// no CPU path.
int CMultisliceCalc::PrepareTiltedWave(QProbeParams* params)
{
    if (!m_pMSParams || !m_pSTEMParams || !params) {
        m_strMessage = "Parameter objects not found.";
        return 0;
    }
    CMultiSliceParams& ms = *m_pMSParams;
    WriteSampling(ms);
    int nx = 0, ny = 0;
    WaveGridSize(ms, nx, ny);
    std::vector<fcmplx> wave;
    try {
        // An unusable grid gives an empty wave. That is turned into code 1 below, so neither the
        // generator nor the engine is called with an empty buffer.
        wave.assign(nx > 0 && ny > 0 ? (size_t)nx * (size_t)ny : 0, fcmplx(0.f, 0.f));
    } catch (const std::bad_alloc&) {
        m_strMessage = "Memory allocation failed (critical).";
        return 0;
    }
    int r = wave.empty() ? 1
                         : m_ProbeGen.CalculateProbeWave(*params, nx, ny, (float)nx * ms.m_fSamplingX,
                                                         (float)ny * ms.m_fSamplingY, wave.data());
    if (r > 0) {
        m_strMessage = Format("Incident wave function preparation failed (code %d).", r);
        return 0;
    }
    r = m_MS.SetIncomingWaveGPU(wave.data());
    if (r != 0) {
        m_strMessage = Format("Failed to transfer wave function to QMS module (code %d).", r);
        return 0;
    }
    return 1;
}

// Returns 0 for missing parameter sets too, so a caller that must tell this from an empty ring has
// to check the pointers first, as PrepareCalculation does.
unsigned CMultisliceCalc::CountPrecessionTilts(int nx, int ny, float cellX, float cellY) const
{
    if (!m_pSTEMParams || !m_pMSParams)
        return 0;
    // The leading :: is required, because this member hides the free function of the same name.
    return ::CountPrecessionTilts(*m_pSTEMParams, *m_pMSParams, nx, ny, cellX, cellY);
}
