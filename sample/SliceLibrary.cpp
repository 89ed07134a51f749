/*
 * Loads the slice library at run time, finds its entry points by name and wraps some of them in
 * calls that first check what they need. Load binds the table, runs the optional initialisers and
 * frees the file again unless all of it succeeded; Unload cleans up, releases data and frees the
 * file, in that order. The file and slicing wrappers pass their arguments by pointer and return
 * the library's error code, or -1 when no call was made. Only the seed word has a lock; the handle
 * and the slots have none, so loading and unloading must not overlap other calls.
 */
#include "sample/SliceLibrary.h"

#include "params/LogFile.h"
#include "platform/Format.h"
#include "platform/Rand15.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"
#include "platform/ui/Services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr int kErrorTextSize = 1024;

} // namespace

CMultiSlice::CMultiSlice()
{
    // Any start serves; the calling thread's generator is seeded from the clock when it never was.
    m_nSeed = Rand15();
}

CMultiSlice::~CMultiSlice()
{
    if (IsLoaded()) {
        QueryStatus();
        Unload();
    }
    else if (m_hModule.IsLoaded()) {
        FreeLibrary();
    }
}

std::string CMultiSlice::DefaultLibraryPath() { return GetProgramFolder() + "libDovrin.so"; }

// Tries up to three spellings and returns the first that resolves: TS_INIT is looked up as
// "TS_INIT", then "ts_init", then "_ts_init".
void* CMultiSlice::FindExport(const char* name) const
{
    if (!m_hModule.IsLoaded() || !name)
        return nullptr;
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const std::string& candidate : {std::string(name), lower, "_" + lower})
        if (void* p = m_hModule.Symbol(candidate))
            return p;
    return nullptr;
}

// The &= does not short-circuit, so a missing export still lets the later ones bind. GetExport
// writes null into the slot of a missing one, so no slot keeps a stale address.
bool CMultiSlice::ResolveExports()
{
    bool ok = true;
    // Bind order; it differs from the slot order only for four exports.
    ok &= GetExport("TS_INITDATA", m_lpInitData);
    ok &= GetExport("TS_UNINITDATA", m_lpUninitData);
    ok &= GetExport("TS_GETLASTERRMSG", m_lpGetLastErrMsg);
    ok &= GetExport("TS_GETLASTERRMSGCS", m_lpGetLastErrMsgCS);
    ok &= GetExport("TS_SETWAVELENGTH", m_lpSetWavelength);
    ok &= GetExport("TS_SETAPERTURE", m_lpSetAperture);
    ok &= GetExport("TS_SETSAMPLING", m_lpSetSampling);
    ok &= GetExport("TS_SETOBJTILT", m_lpSetObjTilt);
    ok &= GetExport("TS_SETSLICENUM", m_lpSetSliceNum);
    ok &= GetExport("TS_SETSTACKSIZE", m_lpSetStackSize);
    ok &= GetExport("TS_SETDIM", m_lpSetDim);
    ok &= GetExport("TS_SETINCWAVE", m_lpSetIncWave);
    ok &= GetExport("TS_OFFSETINCWAVE", m_lpOffsetIncWave);
    ok &= GetExport("TS_PREPARESLICE", m_lpPrepareSlice);
    ok &= GetExport("TS_PREPAREPROPS", m_lpPrepareProps);
    ok &= GetExport("TS_PREPAREDETECTORS", m_lpPrepareDetectors);
    ok &= GetExport("TS_SETSTACK", m_lpSetStack);
    ok &= GetExport("TS_GETSTATUS", m_lpGetStatus);
    ok &= GetExport("TS_START", m_lpStart);
    ok &= GetExport("TS_STOP", m_lpStop);
    ok &= GetExport("TS_NEXTSLICE", m_lpNextSlice);
    ok &= GetExport("TS_GETCURSLICENUM", m_lpGetCurSliceNum);
    ok &= GetExport("TS_GETCURWAVEFS", m_lpGetCurWaveFS);
    ok &= GetExport("TS_GETCURWAVERS", m_lpGetCurWaveRS);
    ok &= GetExport("TS_GETCURWAVEFSPOWER", m_lpGetCurWaveFSPower);
    ok &= GetExport("TS_GETCURWAVERSPOWER", m_lpGetCurWaveRSPower);
    ok &= GetExport("TS_GETCURWAVERSREAL", m_lpGetCurWaveRSReal);
    ok &= GetExport("TS_GETCURWAVERSIMAG", m_lpGetCurWaveRSImag);
    ok &= GetExport("TS_GETCURWAVEDETREAD", m_lpGetCurWaveDetRead);
    ok &= GetExport("TS_GETREADDETSERIES", m_lpGetReadDetSeries);
    ok &= GetExport("TS_SETDETSENSPROFILE", m_lpSetDetSensProfile);
    ok &= GetExport("TS_APPLYPSPATIALCOH", m_lpApplyPSpatialCoh);
    ok &= GetExport("TS_SETDETECTORFLAGS", m_lpSetDetectorFlags);
    ok &= GetExport("TS_SETPROPFLAGS", m_lpSetPropFlags);
    ok &= GetExport("TS_LOADCELL", m_lpLoadCell);
    ok &= GetExport("TS_SAVECELL", m_lpSaveCell);
    ok &= GetExport("TS_LOADCELLINFO", m_lpLoadCellInfo);
    ok &= GetExport("TS_SETSLICE_EQUIDIST", m_lpSetSliceEquidist);
    ok &= GetExport("TS_SETABSORPTIONPRM", m_lpSetAbsorptionPrm);
    ok &= GetExport("TS_PREPARE_SCATTAMPS", m_lpPrepareScattAmps);
    ok &= GetExport("TS_GETSLCPRO", m_lpGetSlcPro);
    ok &= GetExport("TS_GETSLCPOT", m_lpGetSlcPot);
    ok &= GetExport("TS_GETSLCPGR", m_lpGetSlcPgr);
    ok &= GetExport("TS_GETCELLINFO", m_lpGetCellInfo);
    ok &= GetExport("TS_GETSLCINFO", m_lpGetSlcInfo);
    ok &= GetExport("TS_CREATESLCTITLE", m_lpCreateSlcTitle);
    ok &= GetExport("TS_GETRAND", m_lpGetRand);
    ok &= GetExport("TS_GETSLICEATOMS", m_lpGetSliceAtoms);
    ok &= GetExport("TS_GETCELLATOMS", m_lpGetCellAtoms);
    ok &= GetExport("TS_SETCELLATOMS", m_lpSetCellAtoms);
    ok &= GetExport("TS_ORIENTCELL", m_lpOrientCell);
    ok &= GetExport("TS_ORIENTCELL2", m_lpOrientCell2);
    ok &= GetExport("TS_SETCELLPRM", m_lpSetCellPrm);
    ok &= GetExport("TS_SHIFTATOMS", m_lpShiftAtoms);
    ok &= GetExport("TS_DICEPARTIALOCC", m_lpDicePartialOcc);
    ok &= GetExport("TS_SUGGESTSLCEQUI", m_lpSuggestSlcEqui);
    ok &= GetExport("TS_GETSLICEAUTO", m_lpGetSliceAuto);
    return ok;
}

// Slots point into the mapped library file, so they must be null before it is freed. The two
// optional slots are cleared along with the table, and dropping m_bBound makes IsLoaded() false. A
// new slot needs a line here as well as in ResolveExports.
void CMultiSlice::ClearExports()
{
    m_bBound = false;
    m_lpSeedRand = nullptr;
    m_lpSaveCellStream = nullptr;
    m_lpInitData = nullptr;
    m_lpUninitData = nullptr;
    m_lpGetLastErrMsg = nullptr;
    m_lpGetLastErrMsgCS = nullptr;
    m_lpSetWavelength = nullptr;
    m_lpSetAperture = nullptr;
    m_lpSetSampling = nullptr;
    m_lpSetObjTilt = nullptr;
    m_lpSetSliceNum = nullptr;
    m_lpSetStackSize = nullptr;
    m_lpSetDim = nullptr;
    m_lpSetIncWave = nullptr;
    m_lpOffsetIncWave = nullptr;
    m_lpPrepareSlice = nullptr;
    m_lpPrepareProps = nullptr;
    m_lpPrepareDetectors = nullptr;
    m_lpSetStack = nullptr;
    m_lpSetDetectorFlags = nullptr;
    m_lpGetStatus = nullptr;
    m_lpStart = nullptr;
    m_lpStop = nullptr;
    m_lpNextSlice = nullptr;
    m_lpGetCurSliceNum = nullptr;
    m_lpGetCurWaveFS = nullptr;
    m_lpGetCurWaveRS = nullptr;
    m_lpGetCurWaveFSPower = nullptr;
    m_lpGetCurWaveRSPower = nullptr;
    m_lpGetCurWaveRSReal = nullptr;
    m_lpGetCurWaveRSImag = nullptr;
    m_lpGetCurWaveDetRead = nullptr;
    m_lpGetReadDetSeries = nullptr;
    m_lpApplyPSpatialCoh = nullptr;
    m_lpSetPropFlags = nullptr;
    m_lpSetDetSensProfile = nullptr;
    m_lpLoadCell = nullptr;
    m_lpSaveCell = nullptr;
    m_lpLoadCellInfo = nullptr;
    m_lpSetSliceEquidist = nullptr;
    m_lpSetAbsorptionPrm = nullptr;
    m_lpPrepareScattAmps = nullptr;
    m_lpGetSlcPro = nullptr;
    m_lpGetSlcPot = nullptr;
    m_lpGetSlcPgr = nullptr;
    m_lpGetCellInfo = nullptr;
    m_lpGetSlcInfo = nullptr;
    m_lpCreateSlcTitle = nullptr;
    m_lpGetRand = nullptr;
    m_lpGetSliceAtoms = nullptr;
    m_lpGetCellAtoms = nullptr;
    m_lpSetCellAtoms = nullptr;
    m_lpOrientCell = nullptr;
    m_lpOrientCell2 = nullptr;
    m_lpSetCellPrm = nullptr;
    m_lpShiftAtoms = nullptr;
    m_lpDicePartialOcc = nullptr;
    m_lpSuggestSlcEqui = nullptr;
    m_lpGetSliceAuto = nullptr;
}

// ReleaseData and ResetData read a status above 1 as calculation data being held; an empty slot
// gives 0 and so counts as nothing held.
int CMultiSlice::QueryStatus()
{
    int status = 0;
    if (m_lpGetStatus)
        m_lpGetStatus(&status);
    return status;
}

// Looks both entry points up afresh instead of using slots, so it needs the file still loaded and
// must run before FreeLibrary. The values they hand back are ignored, and a library without them
// is skipped silently.
void CMultiSlice::CallCleanUp()
{
    void (*csUninit)(int*) = nullptr;
    void (*uninit)(int*) = nullptr;
    if (GetExport("TS_CSUNINIT", csUninit)) {
        int value = 0;
        csUninit(&value);
    }
    if (GetExport("TS_UNINIT", uninit)) {
        int value = 0;
        uninit(&value);
    }
}

void CMultiSlice::FreeLibrary()
{
    ClearExports();
    m_hModule.Unload();
}

int CMultiSlice::Load(const std::string& path, int threads)
{
    // The old library goes before the new path is even examined, so a call with a bad path also
    // ends with no library loaded.
    if (m_hModule.IsLoaded()) {
        QueryStatus();
        Unload();
        if (m_hModule.IsLoaded())
            return -4;
    }

    struct stat info {};
    // A directory passes stat too, so it is refused separately before the loader sees it.
    if (path.empty() || stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;

    if (!m_hModule.Load(path)) {
        // The loader has no numeric code here; its own text says what went wrong.
        const std::string text = "Loader error: " + m_hModule.GetError();
        if (m_pLog)
            m_pLog->Write("CMultiSlice::Load: " + text);
        AfxMessageBox(text, MB_OK);
        return -2;
    }

    // A missing export does not return at once: the initialisers below still run, and a later
    // failure replaces the code. With an export missing and the thread count refused, the result
    // is 0, not -5.
    int result = ResolveExports() ? 1 : -5;
    // Set even when binding was incomplete; the failure path below resets it through FreeLibrary.
    m_bBound = true;

    // Both initialisers are optional, and their results read the opposite way round: TS_CSINIT
    // reports an error, where 0 is success, while TS_INIT reports success, where 0 is failure.
    void (*csInit)(int*) = nullptr;
    if (GetExport("TS_CSINIT", csInit)) {
        int error = 0;
        csInit(&error);
        if (error != 0)
            result = -3;
    }
    void (*init)(const unsigned*, int*) = nullptr;
    if (GetExport("TS_INIT", init)) {
        // Clamped before the cast, since a negative count would turn into a huge unsigned one: -2
        // becomes 1.
        const unsigned count = threads < 1 ? 1u : static_cast<unsigned>(threads);
        int ok = 0;
        init(&count, &ok);
        if (ok == 0)
            result = 0;
    }

    if (result != 1) {
        // A partly bound or unready library must not look usable: clean up and free it now.
        CallCleanUp();
        FreeLibrary();
        return result;
    }
    // These two do not affect the result: a library without them loads normally, and the users of
    // the slots test for null and fall back or do without.
    GetExport("TS_SEEDRAND", m_lpSeedRand);
    GetExport("TS_SAVECELLSTREAM", m_lpSaveCellStream);
    return result;
}

// ReleaseData works through the bound slots, so it must come before FreeLibrary; after it,
// ReleaseData would see no library and return 1 without releasing anything.
int CMultiSlice::Unload()
{
    if (!m_hModule.IsLoaded())
        return -1;
    CallCleanUp();
    const int released = ReleaseData();
    FreeLibrary();
    return released;
}

int CMultiSlice::IsReady()
{
    if (!IsLoaded())
        return 0;
    QueryStatus();
    return 1;
}

int CMultiSlice::ResetData()
{
    if (!IsLoaded() || !m_lpInitData)
        return 0;
    // The outcome of the release is not checked; the result tells only whether TS_INITDATA
    // succeeded.
    if (QueryStatus() > 1)
        ReleaseData();
    // Starts at 0, so a call that reports nothing counts as a failure.
    int ok = 0;
    m_lpInitData(&ok);
    return ok != 0 ? 1 : 0;
}

int CMultiSlice::ReleaseData()
{
    if (!IsLoaded())
        return 1;
    // Tested before the slot, so having nothing to release is a success even when TS_UNINITDATA is
    // not bound.
    if (QueryStatus() <= 1)
        return 1;
    if (!m_lpUninitData)
        return 0;
    int ok = 0;
    m_lpUninitData(&ok);
    return ok != 0 ? 1 : 0;
}

// Shared by both error texts; the caller picks the slot. The text is changed only when at least
// one character was reported, so callers can keep a default in it.
bool CMultiSlice::ErrorText(decltype(&TS_GETLASTERRMSG) fetch, std::string& text)
{
    if (!IsLoaded() || !fetch)
        return false;
    std::vector<char> buffer(kErrorTextSize, '\0');
    const int size = kErrorTextSize;
    int length = 0;
    fetch(&size, buffer.data(), &length);
    if (length < 1)
        return false;
    // The library need not terminate the text.
    text.assign(buffer.data(), static_cast<size_t>(std::min(length, kErrorTextSize)));
    return true;
}

bool CMultiSlice::GetLastErrorText(std::string& text) { return ErrorText(m_lpGetLastErrMsg, text); }

bool CMultiSlice::GetLastErrorTextCS(std::string& text) { return ErrorText(m_lpGetLastErrMsgCS, text); }

// Common path of loading and saving: the two slots share one signature, so the caller only chooses
// which to pass. The name length travels as an int, hence the INT_MAX limit.
int CMultiSlice::CellFile(decltype(&TS_LOADCELL) call, const std::string& fileName, int fileType)
{
    if (!IsLoaded())
        return -1;
    QueryStatus();
    if (!call || fileName.empty() || fileName.size() > static_cast<size_t>(INT_MAX))
        return -1;
    // Exactly the characters, no terminating zero.
    std::vector<char> name(fileName.begin(), fileName.end());
    const int length = static_cast<int>(name.size());
    int error = 0;
    call(&length, name.data(), &fileType, &error);
    return error;
}

int CMultiSlice::LoadCell(const std::string& fileName, int fileType)
{
    return CellFile(m_lpLoadCell, fileName, fileType);
}

// A result of 0 leaves the reason empty. A positive one takes the library's text, or the bare
// number if there is none; a negative one is explained by testing again the conditions under which
// CellFile makes no call.
int CMultiSlice::LoadCell(const std::string& fileName, int fileType, std::string& reason)
{
    reason.clear();
    const int result = LoadCell(fileName, fileType);
    // Only a failure the library reported has a fresh error text; an older one would mislead.
    if (result > 0 && !GetLastErrorText(reason))
        reason = Format("The slice library reported error %d.", result);
    else if (result < 0)
        reason = !IsLoaded()         ? "The slice library is not loaded."
                 : fileName.empty() ? "No structure file is named."
                                    : "The slice library cannot take this file name.";
    return result;
}

int CMultiSlice::StructureFileType(const std::string& fileName, int fallback)
{
    // The last dot counts only when no slash follows it, so a dot in a folder name is not an
    // extension: "/data.v2/cell" gives fallback, "Cell.CIF" gives 2 and "a.cel.bak" gives
    // fallback.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return fallback;
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "cel" ? 1 : extension == "cif" ? 2 : fallback;
}

int CMultiSlice::SaveCell(const std::string& fileName, int fileType)
{
    return CellFile(m_lpSaveCell, fileName, fileType);
}

int CMultiSlice::SaveCellToStream(std::FILE* stream, int fileType)
{
    if (!IsLoaded())
        return -1;
    QueryStatus();
    if (!m_lpSaveCellStream || !stream)
        return -1;
    int error = 0;
    m_lpSaveCellStream(stream, &fileType, &error);
    return error;
}

int CMultiSlice::SaveCellReplacing(const std::string& fileName, int fileType)
{
    if (!IsLoaded() || fileName.empty())
        return -1;
    // Filled in by whichever callback runs. It stays -1 if neither gets as far as the library, for
    // example when no temporary file could be opened.
    int error = -1;
    // The program's own temporary file, written through the stream it opened where the library can.
    const int saved = m_lpSaveCellStream ? WriteStreamReplacing(fileName, [&](std::FILE* stream) {
        error = SaveCellToStream(stream, fileType);
        return error == 0 ? 1 : 0;
    })
                                         : WritePathReplacing(fileName, [&](const std::string& temp) {
                                               error = SaveCell(temp, fileType);
                                               return error == 0 ? 1 : 0;
                                           });
    if (saved)
        return 0;
    // Here error can be 0: the library wrote its data but the replacement failed. That must not
    // read as success, so anything not positive becomes -1.
    return error > 0 ? error : -1;
}

int CMultiSlice::SetSliceEquidistant(int& n, int reverse)
{
    if (!IsLoaded())
        return -1;
    QueryStatus();
    if (!m_lpSetSliceEquidist)
        return -1;
    // Negative counts become 0, the request for automatic slicing. The library overwrites this
    // copy with the number made, and n receives it even when an error is returned.
    int slices = std::max(n, 0);
    int error = -1;
    m_lpSetSliceEquidist(&slices, &reverse, &error);
    n = slices;
    return error;
}

int CMultiSlice::SuggestSliceEquidistant(int& n)
{
    if (!IsLoaded())
        return -1;
    QueryStatus();
    if (!m_lpSuggestSlcEqui)
        return -1;
    const float minThickness = 0.02f;
    // A local count keeps n untouched unless the library reports success.
    int count = 1;
    int error = -1;
    m_lpSuggestSlcEqui(&minThickness, &count, &error);
    if (error == 0)
        n = count;
    return error;
}

// Needs no IsLoaded() test: ClearExports empties the slot whenever the library is freed.
int CMultiSlice::SetAbsorptionParameter(float factor)
{
    if (!m_lpSetAbsorptionPrm)
        return -1;
    int error = 0;
    m_lpSetAbsorptionPrm(&factor, &error);
    return error;
}

// Reading and advancing happen under one lock; otherwise two threads could take the same seed.
// From a word of 0, the first caller gets 0 and the next 1013904223.
int CMultiSlice::TakeSeed()
{
    std::lock_guard<std::mutex> guard(m_seedLock);
    const int seed = m_nSeed;
    // A full-period 32-bit step: the word returns to a value only after 2^32 steps, so the seeds of a
    // creation, and of the creations after it, never repeat. (The 15-bit generator's map falls into
    // a short cycle within a few hundred steps.)
    m_nSeed = static_cast<int>(static_cast<uint32_t>(seed) * 1664525u + 1013904223u);
    return seed;
}

// Seeds the generators of the thread that runs it, so a worker must call it itself; calling it
// from the thread that starts the worker would seed the wrong one.
void CMultiSlice::SeedThreadWith(int seed)
{
    SeedRand15(static_cast<unsigned>(seed));
    // Per-thread state in the library: no lock needed for it.
    if (m_lpSeedRand) {
        int error = 0;
        m_lpSeedRand(&seed, &error);
    }
}

int CMultiSlice::SeedThreadRandom()
{
    const int seed = TakeSeed();
    SeedThreadWith(seed);
    return seed;
}

// Setting the same word again restarts the same chain of seeds, though which thread takes which
// seed still depends on their timing.
void CMultiSlice::SetSeedWord(int seed)
{
    std::lock_guard<std::mutex> guard(m_seedLock);
    m_nSeed = seed;
}

// Returns the seed the next TakeSeed will hand out, without advancing the word.
int CMultiSlice::GetSeedWord() const
{
    std::lock_guard<std::mutex> guard(m_seedLock);
    return m_nSeed;
}
