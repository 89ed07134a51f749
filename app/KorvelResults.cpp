/*
 * Owns the float arrays that calculations write into and keeps array, dimensions, snapshot
 * records, plane list and completeness in step. Sizing frees the old result first, allocates
 * zeroed memory, and only then sets the dimensions and copies the main records, so a non-null
 * array goes with non-zero dimensions. Before a run, a result can be moved out into a SetAside and
 * later moved back; the Members table lets that code treat the three calculation types alike. The
 * backup path turns a result into a binary file plus a text description built from the snapshot,
 * not from the current main records. The releasing hook runs while the array and its dimensions
 * are still valid, which callers of the free methods rely on.
 */
#include "app/KorvelResults.h"

#include "params/LogFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <new>

std::string AddTrailingBackslash(const std::string& folder)
{
    // The data folder is kept with its separator here: a second one would only show in the paths.
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + '/';
}

CKorvelResults::CKorvelResults(CMainParams& params) : m_rMainParams(params) {}

// The Free methods are not used here because they also clear plane lists in the main records. The
// releasing hook would not reach a derived class either: during this destructor the virtual call
// resolves to the empty version of this class.
CKorvelResults::~CKorvelResults()
{
    // The owner's records may be gone by now: only the arrays are left to free.
    delete[] m_pScanData;
    delete[] m_pScanRaw;
    delete[] m_pWaveData;
    delete[] m_pPDifData;
    delete[] m_pObjData;
}

void CKorvelResults::SetResultLog(CLogFile* log)
{
    // The log is borrowed and not deleted here. Null silences ResultLog and ResultDebug.
    m_pResultLog = log;
    for (CSTEMParams* stem : {&m_ScanSTEM, &m_WaveSTEM, &m_PDifSTEM})
        stem->m_pLog = log;
    for (CMultiSliceParams* ms : {&m_ScanMS, &m_WaveMS, &m_PDifMS})
        ms->m_pLog = log;
}

void CKorvelResults::ResultLog(const std::string& message) const
{
    if (m_pResultLog)
        m_pResultLog->Write(message);
}

void CKorvelResults::ResultDebug(const std::string& message, unsigned level) const
{
    if (m_pResultLog)
        m_pResultLog->WriteDebug(message, level);
}

// A zero dimension makes the request empty and wins over an overflow, which is why the loop goes
// on after fits turns false: {65536, 65536, 65536, 65536, 0} gives count 0 and true. Without the
// final 0 it gives false and leaves count unset.
bool CKorvelResults::ElementCount(std::initializer_list<unsigned> dims, uint64_t& count)
{
    uint64_t n = 1;
    bool fits = true;
    for (unsigned d : dims) {
        if (d == 0) {
            count = 0;
            return true;
        }
        // Dividing the limit tests the product before it is formed, since an unsigned product
        // would wrap silently. With n = 2^48 and d = 65536 the limit is 2^48 - 1, so the product
        // 2^64 is refused.
        if (n > std::numeric_limits<uint64_t>::max() / d)
            fits = false;
        else
            n *= d;
    }
    // The byte size has to fit 64 bits and also size_t, because AllocateFloats casts the count for
    // new[].
    if (!fits || n > std::numeric_limits<uint64_t>::max() / sizeof(float) ||
        n * sizeof(float) > uint64_t(std::numeric_limits<size_t>::max()))
        return false;
    count = n;
    return true;
}

float* CKorvelResults::AllocateFloats(uint64_t count)
{
    // Cannot wrap for counts that passed ElementCount. A caller with another count has to keep
    // that limit itself.
    const uint64_t bytes = count * sizeof(float);
    const uint64_t available = GetAvailableMemory();
    // An available amount of 0 skips the check instead of refusing the request.
    if (available != 0 && bytes > available)
        return nullptr;
    // The trailing parentheses zero the floats, and nothrow turns a failed allocation into null,
    // which AllocateResult tests for.
    return new (std::nothrow) float[size_t(count)]();
}

void CKorvelResults::ResetSnapshot(CSTEMParams& stem, CMultiSliceParams& ms)
{
    stem.SetDefaults();
    ms.SetDefaults();
    // A fresh record holds no detection planes either.
    ms.m_DetPlanesScan.clear();
    ms.m_DetPlanesProbe.clear();
    ms.m_DetPlanesPDif.clear();
}

void CKorvelResults::TakeSnapshot(CSTEMParams& stem, CMultiSliceParams& ms)
{
    stem = m_rMainParams.m_STEM;
    ms.CopyFrom(m_rMainParams.m_MSParams);
}

namespace {

void ClearPlanes(std::vector<int>& planes)
{
    // clear() alone would keep the capacity, so the vector is also asked to give its memory back.
    planes.clear();
    planes.shrink_to_fit();
}

}  // namespace

// The order matters: the hook needs the live arrays and the old dimensions, so it runs before the
// deletes and before the dimensions go to 0. Also empties the scan plane list of the main record,
// so a caller that sizes a new result has to fill that list after the resize.
void CKorvelResults::FreeScanData()
{
    // Testing one pointer covers both arrays, as they are allocated, set aside and freed together.
    if (m_pScanData) {
        // The cast on the first factor makes the whole product 64-bit; four unsigned values could
        // wrap in 32 bits.
        const uint64_t count = uint64_t(m_nScanNX) * m_nScanNY * m_nScanPlanes * m_nScanDetectors;
        OnResultReleasing(m_pScanData, count);
        OnResultReleasing(m_pScanRaw, count);
    }
    delete[] m_pScanData;
    delete[] m_pScanRaw;
    m_pScanData = nullptr;
    m_pScanRaw = nullptr;
    m_nScanNX = m_nScanNY = m_nScanPlanes = m_nScanDetectors = 0;
    ResetSnapshot(m_ScanSTEM, m_ScanMS);
    ClearPlanes(m_rMainParams.m_MSParams.m_DetPlanesScan);
    m_ScanPart = ResultPart();
}

void CKorvelResults::FreeWaveData()
{
    // The factor 2 covers the two stacks of the wave array, the same factor ResizeMSData allocates
    // with.
    if (m_pWaveData)
        OnResultReleasing(m_pWaveData, uint64_t(m_nWaveNX) * m_nWaveNY * m_nWavePlanes * 2);
    delete[] m_pWaveData;
    m_pWaveData = nullptr;
    m_nWaveNX = m_nWaveNY = m_nWavePlanes = 0;
    ResetSnapshot(m_WaveSTEM, m_WaveMS);
    ClearPlanes(m_rMainParams.m_MSParams.m_DetPlanesProbe);
    m_WavePart = ResultPart();
}

// Same order as FreeScanData, for one array with three dimensions.
void CKorvelResults::FreePDifData()
{
    if (m_pPDifData)
        OnResultReleasing(m_pPDifData, uint64_t(m_nPDifNX) * m_nPDifNY * m_nPDifPlanes);
    delete[] m_pPDifData;
    m_pPDifData = nullptr;
    m_nPDifNX = m_nPDifNY = m_nPDifPlanes = 0;
    ResetSnapshot(m_PDifSTEM, m_PDifMS);
    ClearPlanes(m_rMainParams.m_MSParams.m_DetPlanesPDif);
    m_PDifPart = ResultPart();
}

// Object data has no snapshot, plane list or completeness record, so only the array and its two
// dimensions are reset.
void CKorvelResults::FreeObjData()
{
    if (m_pObjData)
        OnResultReleasing(m_pObjData, uint64_t(m_nObjNX) * m_nObjNY);
    delete[] m_pObjData;
    m_pObjData = nullptr;
    m_nObjNX = m_nObjNY = 0;
}

// An empty request and a success both return 1, so callers have to look at the array pointer to
// tell them apart. On a return of 1 with arrays set, the caller owns them.
int CKorvelResults::AllocateResult(std::initializer_list<unsigned> dims, const std::string& debugLine,
                                   const char* failure, float** arrays, int n)
{
    for (int i = 0; i < n; ++i)
        arrays[i] = nullptr;
    uint64_t count = 0;
    const bool fits = ElementCount(dims, count);
    if (fits && count == 0)
        return 1;
    ResultDebug(debugLine, 3);
    // Stops at the first array that cannot be had. The entries after it stay null, so the last
    // entry alone tells whether the whole set was allocated.
    for (int i = 0; i < n && fits; ++i)
        if (!(arrays[i] = AllocateFloats(count)))
            break;
    if (fits && arrays[n - 1])
        return 1;
    // Gives back the arrays that did succeed, so a scan never ends up with shown data but no raw
    // data. Deleting the null entries does nothing.
    for (int i = 0; i < n; ++i) {
        delete[] arrays[i];
        arrays[i] = nullptr;
    }
    AddStatusMessage(failure);
    return 0;
}

int CKorvelResults::ResizeMSScan(unsigned nx, unsigned ny, unsigned nz, unsigned ndet)
{
    // Freed before allocating, so that the old arrays do not count against the memory for the new
    // ones. The old result is therefore lost even when the allocation fails, unless SetResultAside
    // took it out first.
    FreeScanData();
    float* arrays[2] = {};
    if (!AllocateResult({nx, ny, nz, ndet},
                        Format("CKorvelDlg::ResizeMSScan: Allocating float array (%u x %u x %u x %u)", nx, ny, nz, ndet),
                        "Error: Allocation of scan image memory failed.", arrays, 2))
        return 0;
    // An empty request: the members stay as FreeScanData left them, null and 0.
    if (!arrays[0])
        return 1;
    m_pScanData = arrays[0];
    m_pScanRaw = arrays[1];
    m_nScanNX = nx;
    m_nScanNY = ny;
    m_nScanPlanes = nz;
    m_nScanDetectors = ndet;
    // Taken after FreeScanData, which resets the snapshots and empties the scan plane list of the
    // main record.
    TakeSnapshot(m_ScanSTEM, m_ScanMS);
    return 1;
}

int CKorvelResults::ResizeMSData(unsigned nx, unsigned ny, unsigned nz)
{
    FreeWaveData();
    float* data = nullptr;
    // The fourth dimension of 2 holds the two stacks; m_nWavePlanes counts the planes of one stack
    // only.
    if (!AllocateResult({nx, ny, nz, 2u},
                        Format("CKorvelDlg::ResizeMSData: Allocating float array (%u x %u x %u x 2)", nx, ny, nz),
                        "Error: Allocation of wave image memory failed.", &data, 1))
        return 0;
    if (!data)
        return 1;
    m_pWaveData = data;
    m_nWaveNX = nx;
    m_nWaveNY = ny;
    m_nWavePlanes = nz;
    TakeSnapshot(m_WaveSTEM, m_WaveMS);
    return 1;
}

int CKorvelResults::ResizeMSPDif(unsigned nx, unsigned ny, unsigned nz)
{
    // Also resets the snapshot and the completeness record, so an empty or failed request leaves
    // no trace of the old result.
    FreePDifData();
    float* data = nullptr;
    if (!AllocateResult({nx, ny, nz}, Format("CKorvelDlg::ResizeMSPDif: Allocating float array (%u x %u x %u)", nx, ny, nz),
                        "Error: Allocation of precession diffraction memory failed.", &data, 1))
        return 0;
    if (!data)
        return 1;
    m_pPDifData = data;
    m_nPDifNX = nx;
    m_nPDifNY = ny;
    m_nPDifPlanes = nz;
    TakeSnapshot(m_PDifSTEM, m_PDifMS);
    return 1;
}

// Takes no snapshot, unlike the other resize methods.
int CKorvelResults::ResizeObjData(unsigned nx, unsigned ny)
{
    FreeObjData();
    float* data = nullptr;
    if (!AllocateResult({nx, ny}, Format("CKorvelDlg::ResizeObjData: Allocating float array (%u x %u)", nx, ny),
                        "Error: Allocation of object data memory failed.", &data, 1))
        return 0;
    if (!data)
        return 1;
    m_pObjData = data;
    m_nObjNX = nx;
    m_nObjNY = ny;
    return 1;
}

// Returns pointers to the members themselves, so writing through the struct changes this object.
// Unused dims and arrays entries are null; loops over dims have to test for that, while arrays is
// bounded by n.
CKorvelResults::ResultMembers CKorvelResults::Members(int type)
{
    CMultiSliceParams& main = m_rMainParams.m_MSParams;
    switch (type) {
    case kDumpScan:
        return {{&m_pScanData, &m_pScanRaw}, 2, {&m_nScanNX, &m_nScanNY, &m_nScanPlanes, &m_nScanDetectors}, 1,
                &m_ScanSTEM, &m_ScanMS, &main.m_DetPlanesScan, &m_ScanPart};
    case kDumpWave:
        return {{&m_pWaveData, nullptr}, 1, {&m_nWaveNX, &m_nWaveNY, &m_nWavePlanes, nullptr}, 2, &m_WaveSTEM, &m_WaveMS,
                &main.m_DetPlanesProbe, &m_WavePart};
    // Values other than the scan and wave types land here, as they do in FreeResult and Part.
    default:
        return {{&m_pPDifData, nullptr}, 1, {&m_nPDifNX, &m_nPDifNY, &m_nPDifPlanes, nullptr}, 1, &m_PDifSTEM, &m_PDifMS,
                &main.m_DetPlanesPDif, &m_PDifPart};
    }
}

// Ownership of the arrays moves into kept. The snapshot and plane list are only copied; the free
// call at the start of the next resize resets them, and with the array already null it does not
// call the hook a second time.
int CKorvelResults::SetResultAside(int type, uint64_t newCount, SetAside& kept)
{
    // Drops whatever kept held before and sets its type to -1, so that RestoreResult does nothing
    // after an early return from here.
    kept = SetAside();
    const ResultMembers r = Members(type);
    if (!*r.arrays[0])
        return 0;
    const uint64_t available = GetAvailableMemory();
    // Divides instead of multiplying, so a huge newCount cannot wrap. With 800 bytes available and
    // the two arrays of a scan, 800 / 4 / 2 = 100: a new result of 100 floats fits beside the old
    // one, 101 do not.
    if (available != 0 && (newCount > available / sizeof(float) / uint64_t(r.n)))
        return 0;
    // Starts from the factor, so the wave count includes both stacks.
    uint64_t count = r.factor;
    for (int i = 0; i < 4; ++i)
        if (r.dims[i])
            count *= *r.dims[i];
    kept.type = type;
    for (int i = 0; i < r.n; ++i) {
        // The hook is called although nothing is freed yet: the array leaves the members here, and
        // kept may free it later without a further call.
        OnResultReleasing(*r.arrays[i], count);
        (i == 0 ? kept.data : kept.raw).reset(*r.arrays[i]);
        *r.arrays[i] = nullptr;
    }
    for (int i = 0; i < 4; ++i)
        if (r.dims[i]) {
            kept.dims[i] = *r.dims[i];
            *r.dims[i] = 0;
        }
    kept.stem = *r.stem;
    kept.ms = std::make_unique<CMultiSliceParams>();
    kept.ms->CopyFrom(*r.ms);
    kept.planes = *r.planes;
    kept.part = *r.part;
    *r.part = ResultPart();
    return 1;
}

void CKorvelResults::FreeResult(int type)
{
    switch (type) {
    case kDumpScan: FreeScanData(); break;
    case kDumpWave: FreeWaveData(); break;
    default: FreePDifData(); break;
    }
}

// Moves the arrays back without copying them. With nothing set aside it returns at once and leaves
// the current result in place.
void CKorvelResults::RestoreResult(SetAside& kept)
{
    if (kept.type < 0)
        return;
    // Has to come before the members are filled, because it also clears the dimensions, the
    // snapshot and the main plane list that are put back below.
    FreeResult(kept.type);
    const ResultMembers r = Members(kept.type);
    // release() hands the array over to the raw pointer, which the Free methods delete with
    // delete[].
    for (int i = 0; i < r.n; ++i)
        *r.arrays[i] = (i == 0 ? kept.data : kept.raw).release();
    for (int i = 0; i < 4; ++i)
        if (r.dims[i])
            *r.dims[i] = kept.dims[i];
    *r.stem = kept.stem;
    r.ms->CopyFrom(*kept.ms);
    *r.planes = std::move(kept.planes);
    *r.part = kept.part;
    // Sets the type back to -1, so a second restore from the same object cannot free the result
    // just put back.
    kept = SetAside();
}

ResultPart& CKorvelResults::Part(int type) { return *Members(type).part; }

// Chooses by itself because Members hands out writable pointers and cannot be called on a const
// object. The choice has to stay the same as in Members.
const ResultPart& CKorvelResults::Part(int type) const
{
    return type == kDumpScan ? m_ScanPart : type == kDumpWave ? m_WavePart : m_PDifPart;
}

void CKorvelResults::GridSampling(const CMultiSliceParams& ms, float& sx, float& sy)
{
    // One empty side sets both sizes to 0, which avoids a division by zero. A cell of 4 over 512
    // pixels gives 0.0078125.
    const bool grid = ms.m_nNX != 0 && ms.m_nNY != 0;
    sx = grid ? ms.m_fCellX / float(ms.m_nNX) : 0.0f;
    sy = grid ? ms.m_fCellY / float(ms.m_nNY) : 0.0f;
}

float* CKorvelResults::GetScanImage(unsigned plane, unsigned detector)
{
    if (!m_pScanData)
        return nullptr;
    // Subtracting 1 cannot wrap, since an existing array has no zero dimension.
    plane = std::min(plane, m_nScanPlanes - 1);
    detector = std::min(detector, m_nScanDetectors - 1);
    const uint64_t image = uint64_t(m_nScanNX) * m_nScanNY;
    // Detector images lie next to each other within a plane. With 3 detectors, plane 2 and
    // detector 1 start after 1 + 3 * 2 = 7 images.
    return m_pScanData + image * (uint64_t(detector) + uint64_t(m_nScanDetectors) * plane);
}

namespace {

// The texts that differ between the dump types: base is the file name without its ending, missing
// goes to the status line when there is no array, and openName and savedName complete the error
// and success lines.
struct DumpKind {
    const char* base;
    const char* title;
    const char* missing;
    const char* initializing;
    const char* openName;
    const char* savedName;
};

// Indexed directly by DumpType, so the entries have to stay in the order scan, wave, precession
// diffraction.
const DumpKind kDumpKinds[3] = {
    {"ScanDump", "Kestran UI - RAW SCAN DATA BACKUP DUMP",
     "Error: Failed to save scan image backup, data memory not allocated.",
     "CKorvelDlg::SaveRawBackup: initializing raw scan image backup.", "raw scan data", "raw scan backup"},
    {"PropDump", "Kestran UI - RAW WAVE DATA BACKUP DUMP",
     "Error: Failed to save wave image backup, data memory not allocated.",
     "CKorvelDlg::SaveRawBackup: initializing wave image backup.", "raw wave data", "raw wave backup"},
    {"PDifDump", "Kestran UI - RAW PDIF DATA BACKUP DUMP",
     "Error: Failed to save precession diffraction backup, data memory not allocated.",
     "CKorvelDlg::SaveRawBackup: initializing precession diffraction backup.", "raw pdif data", "raw pdif backup"},
};

}  // namespace

int CKorvelResults::WriteDump(const std::string& dataPath, const float* data, uint64_t count,
                             const std::string& infoPath, const std::string& info, CFileException* error) const
{
    // An empty path is reported as not opened, and error is left untouched.
    if (dataPath.empty())
        return kDumpNotOpened;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const uint64_t total = count * sizeof(float);
    // Set only once the data writer is called, which tells a file that could not be opened from
    // one that failed while being written.
    bool opened = false;
    // Both files are replaced, or neither: a description beside a dump it does not describe, or a
    // short dump beside its description, would pass for a whole pair.
    const auto writeData = [&](CStdioFile* file) {
        opened = true;
        for (uint64_t done = 0; done < total;) {
            // A total of 150,000,000 bytes goes out as two pieces of 67,108,864 and a last one of
            // 15,782,272.
            const uint64_t piece = std::min(kDumpPiece, total - done);
            file->Write(bytes + done, piece);
            done += piece;
        }
        return 1;
    };
    const auto writeInfo = [&info](CStdioFile* file) {
        file->WriteString(info);
        return 1;
    };
    size_t failed = 0, placed = 0;
    if (WriteFilesReplacing({{dataPath, writeData, CFile::typeBinary}, {infoPath, writeInfo, CFile::typeText}}, error,
                            &failed, &placed))
        return kDumpWritten;
    // Checked first, because a data file already in place means the old backup is gone whatever
    // failed afterwards.
    if (placed > 0)
        return kDumpWithoutInfo;
    // Index 0 is the data file and index 1 the description, in the order of the list passed above.
    // For the data file, opened then decides between the two remaining codes.
    return failed > 0 ? kDumpInfoNotWritten : opened ? kDumpNotWritten : kDumpNotOpened;
}

// The type indexes kDumpKinds unchecked, so it has to be 0 to 2; SaveRawBackup clamps it before
// the call.
std::string CKorvelResults::DumpInfoText(int type, const std::string& dataPath) const
{
    // The lines as log entries (a line break, the time stamp, the text), written whole or not at all.
    std::string text;
    // Taken once, so the entries share one time even if the clock moves on meanwhile.
    const std::string stamp = FormatTimeStamp(static_cast<int64_t>(std::time(nullptr)));
    const auto line = [&text, &stamp](const std::string& entry) { text += "\n" + stamp + ": " + entry; };
    line(kDumpKinds[type].title);
    line(std::string(40, '-'));
    line("Dump file: [" + dataPath + "]");
    line("- data type: 32-bit float (single)");

    const CMultiSliceParams* ms = nullptr;
    const std::vector<int>* planes = nullptr;
    if (type == kDumpScan) {
        // The snapshot describes the settings the result was sized with; the main record may have
        // changed since.
        ms = &m_ScanMS;
        planes = &m_ScanMS.m_DetPlanesScan;
        line(Format("- number of scan points per line: %u", m_nScanNX));
        line(Format("- number of scan lines: %u", m_nScanNY));
        line(Format("- number of thicknesses: %u", m_nScanPlanes));
        line(Format("- number of detectors: %u", m_nScanDetectors));
        line(Format("- horizontal scan frame size: %f nm", double(ms->m_fScanSizeX)));
        line(Format("- vertical scan frame size: %f nm", double(ms->m_fScanSizeY)));
    } else {
        const bool wave = type == kDumpWave;
        ms = wave ? &m_WaveMS : &m_PDifMS;
        planes = wave ? &m_WaveMS.m_DetPlanesProbe : &m_PDifMS.m_DetPlanesPDif;
        line(Format("- number of horizontal wave pixels: %u", wave ? m_nWaveNX : m_nPDifNX));
        line(Format("- number of vertical wave pixels: %u", wave ? m_nWaveNY : m_nPDifNY));
        line(Format("- number of thicknesses: %u", wave ? m_nWavePlanes : m_nPDifPlanes));
        if (wave)
            line(" ... in 2 sets of wave power (real-space and k-space)");
        // The frame of the wave: the supercell with its periodic repeats.
        line(Format("- horizontal wave frame size: %f nm", double(ms->m_fCellX) * ms->m_nRepeatX));
        // A cell of 2 nm with 3 repeats is given as 6 nm.
        line(Format("- vertical wave frame size: %f nm", double(ms->m_fCellY) * ms->m_nRepeatY));
    }

    // The front entry is reported as the minimum and the back entry as the maximum, so the list is
    // expected in ascending order. An empty list uses 0 for both.
    const int first = planes->empty() ? 0 : planes->front();
    const int last = planes->empty() ? 0 : planes->back();
    const double tFirst = ms->GetThickness(first - 1);
    const double tLast = ms->GetThickness(last - 1);
    // first < last implies at least two entries, so index 1 exists. The step is the distance
    // between the first two planes: for planes 10, 20, 30 it is the thickness at index 19 less
    // that at index 9. It describes the whole list only when the planes are evenly spaced.
    const double step = first < last ? double(ms->GetThickness((*planes)[1] - 1)) - tFirst : 0.0;
    line(Format("- minimum object thickness: %f nm", tFirst));
    line(Format("- maximum object thickness: %f nm", tLast));
    line(Format("- object thickness steps: %f nm", step));

    if (type == kDumpScan && !m_ScanSTEM.m_Detectors.empty()) {
        line("- detector names:");
        for (size_t i = 0; i < m_ScanSTEM.m_Detectors.size(); ++i)
            line(Format("  %i:  %s", int(i + 1), m_ScanSTEM.m_Detectors[i].m_strName.c_str()));
    }
    // Last, so that the lines before keep their places for a reader that counts them.
    if (const ResultPart& part = Part(type); part.Partial())
        line("- " + part.Note() + " done");
    return text;
}

// Returns 1 only when both files were written. A new data file whose description failed gives 0,
// although the earlier data file has been replaced.
int CKorvelResults::SaveRawBackup(int type, CFileException* error)
{
    // Out-of-range types are moved to the nearest valid one: -1 saves the scan, 7 the precession
    // diffraction.
    type = std::clamp(type, 0, 2);
    ResultDebug("CKorvelDlg::SaveRawBackup: init.", 2);
    const DumpKind& kind = kDumpKinds[type];
    // For a scan the raw array is written, not the one GetScanImage hands out.
    const float* data = type == kDumpScan ? m_pScanRaw : (type == kDumpWave ? m_pWaveData : m_pPDifData);
    if (!data) {
        AddStatusMessage(kind.missing);
        return 0;
    }
    // Has to equal the allocated size exactly, as WriteDump reads that many floats from the array.
    uint64_t count = 0;
    if (type == kDumpScan)
        count = uint64_t(m_nScanNX) * m_nScanNY * m_nScanPlanes * m_nScanDetectors;
    else if (type == kDumpWave)
        count = uint64_t(m_nWaveNX) * m_nWaveNY * m_nWavePlanes * 2;
    else
        count = uint64_t(m_nPDifNX) * m_nPDifNY * m_nPDifPlanes;

    const std::string folder = ResultDataFolder();
    // Without a folder the empty base carries through to empty paths, which WriteDump answers with
    // kDumpNotOpened.
    const std::string base = folder.empty() ? std::string() : AddTrailingBackslash(folder) + kind.base;
    const std::string dataPath = base.empty() ? std::string() : base + ".dat";
    ResultDebug(kind.initializing, 2);

    // Without a data folder the program keeps no files: nothing goes to the root folder.
    const std::string infoPath = base.empty() ? std::string() : base + "_info.txt";
    CFileException failure;
    const int written =
        WriteDump(dataPath, data, count, infoPath, base.empty() ? std::string() : DumpInfoText(type, dataPath), &failure);
    // A missing data folder is no file error: it gets a log line below, but neither a report nor a
    // value in *error.
    if (written != kDumpWritten && !dataPath.empty()) {
        // A failure that names no file is replaced by a general one for the data path, so the
        // message has a file to point to.
        if (failure.m_strFileName.empty())
            failure = CFileException(CFileException::genericException, 0, dataPath);
        // The box names every file of the pair that was not written, not only the one that failed.
        failure.AppendText(written == kDumpWithoutInfo
                               ? Format("The description [%s] of the new raw backup [%s] was not written.",
                                        infoPath.c_str(), dataPath.c_str())
                               : Format("The raw backup [%s] and its description [%s] were not written; an earlier "
                                        "backup there is unchanged.",
                                        dataPath.c_str(), infoPath.c_str()));
        // The caller that passes error takes over the reporting; the failure is not reported here
        // as well.
        if (error)
            *error = failure;
        else
            ReportFileError(failure);
    }
    // Without a folder the log line still shows the bare file name.
    const std::string shownPath = dataPath.empty() ? std::string(kind.base) + ".dat" : dataPath;
    if (written == kDumpWritten)
        ResultDebug(Format("CKorvelDlg::SaveRawBackup: %s saved to file [%s].", kind.savedName, dataPath.c_str()), 2);
    else if (written == kDumpNotOpened)
        ResultLog(Format("Error: Failed to open %s backup file [%s].", kind.openName, shownPath.c_str()));
    else if (written == kDumpNotWritten)
        ResultLog(Format("Error: Failed to write %s backup file [%s].", kind.openName, shownPath.c_str()));
    else if (written == kDumpWithoutInfo)
        ResultLog(Format("Error: Failed to write the description [%s] of the %s backup; the new backup has none.",
                         infoPath.c_str(), kind.openName));
    else
        ResultLog(Format("Error: Failed to write the description [%s] of the %s backup; the previous backup is kept.",
                         infoPath.c_str(), kind.openName));
    ResultDebug("CKorvelDlg::SaveRawBackup: finished.", 2);
    return written == kDumpWritten ? 1 : 0;
}
