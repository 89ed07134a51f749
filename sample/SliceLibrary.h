// CMultiSlice: the one door to the slice library libDovrin.so. Loads the file, binds its 57 TS_
// exports by name into the m_lp... slots and offers the few thin operations the program builds on.
// Callers either use an operation below or call a slot directly after IsLoaded() (or IsReady()).
#pragma once

#include "dovrin/Dovrin.h"
#include "platform/DynamicLibrary.h"

#include <cstdio>
#include <mutex>
#include <string>

class CLogFile;

class CMultiSlice {
public:
    CMultiSlice();
    // Unloads a loaded library.
    ~CMultiSlice();
    CMultiSlice(const CMultiSlice&) = delete;
    CMultiSlice& operator=(const CMultiSlice&) = delete;

    // The library file the program uses: "libDovrin.so" in the folder of the executable.
    static std::string DefaultLibraryPath();

    // Loads the library at an absolute path and announces the CPU threads slice creation may use
    // (below 1 counts as 1). 1 loaded and bound; -1 no file; -2 the loader refused it (a message box
    // shows the loader's text); -3 the library failed to initialise; -4 the old library could not be
    // freed; -5 an export is missing; 0 the library refused the thread count. Any result but 1
    // leaves no library loaded.
    int Load(const std::string& path, int threads);
    // Calls the library's clean-up, releases its data, frees the file and clears every slot.
    // The result of ReleaseData, or -1 when no library was loaded.
    int Unload();
    // Handle set and slots bound.
    bool IsLoaded() const { return m_hModule.IsLoaded() && m_bBound; }

    // 0 without a library; otherwise asks the library's status and returns 1.
    int IsReady();
    // Releases held calculation data, then has the library (re)create it: 1 when it did, else 0
    // (also without a library).
    int ResetData();
    // 1 without a library or when nothing is held; else 1 when the library released its data.
    int ReleaseData();
    // The library's last error text (TS_GETLASTERRMSG, or TS_GETLASTERRMSGCS for slice creation):
    // true with text set to the reported characters (at most 1024); false with text unchanged.
    bool GetLastErrorText(std::string& text);
    bool GetLastErrorTextCS(std::string& text);

    // Structure files (type 1 CEL, 2 CIF): the library's error, 0 on success; -1 without a library
    // or for an empty name (no call then).
    int LoadCell(const std::string& fileName, int fileType);
    // The same, with the reason of a failure: the library's error text, or why no call was made.
    int LoadCell(const std::string& fileName, int fileType, std::string& reason);
    int SaveCell(const std::string& fileName, int fileType);
    // The structure into a stream the caller opened and keeps (the library's optional
    // TS_SAVECELLSTREAM): the library's error, -1 without a library or without that entry point.
    int SaveCellToStream(std::FILE* stream, int fileType);
    // Saves the structure through a temporary file of the program's own that replaces fileName only
    // when whole (platform/ReplaceFile.h): the library writes into its stream, or by its name when the
    // library has no stream entry point. File errors are reported naming fileName. 0 on success, else
    // the library's error, or -1 when nothing was saved for another reason.
    int SaveCellReplacing(const std::string& fileName, int fileType);
    // The type of a structure file by its name: 1 for ".cel", 2 for ".cif" (any letter case), else
    // fallback (the type the user chose for a name without either extension).
    static int StructureFileType(const std::string& fileName, int fallback);
    // Slices the current cell: n 0 or below asks for automatic slicing, n > 0 for n equal slices;
    // n returns the number of slices made. The library's error, -1 without a library (n unchanged).
    int SetSliceEquidistant(int& n, int reverse);
    // Suggested number of equal slices into n on success (n unchanged otherwise); the library's
    // error, -1 without a library.
    int SuggestSliceEquidistant(int& n);
    // The absorption factor of the next phase gratings; the library's error, -1 without a library.
    int SetAbsorptionParameter(float factor);

    // Takes the seed word as the seed of the calling thread's 15-bit generator and advances the word by
    // a full-period 32-bit generator, in one indivisible step, so concurrent threads each take a
    // distinct link of one chain that repeats only after 2^32 seeds. When the library offers its
    // seeding entry point, its generator of the calling thread is seeded with the same value.
    // Returns the seed taken.
    int SeedThreadRandom();
    // The two halves of that step, for a thread that takes the seed on behalf of another: TakeSeed
    // advances the word indivisibly and returns the seed taken; SeedThreadWith seeds the calling
    // thread's generators with it as SeedThreadRandom would.
    int TakeSeed();
    void SeedThreadWith(int seed);
    void SetSeedWord(int seed);
    int GetSeedWord() const;

    // Looks up an export as written, in lower case, then as "_" + lower case; false (fn null) when
    // no library is loaded or none of the names exists.
    template <class F>
    bool GetExport(const char* name, F& fn) const
    {
        fn = reinterpret_cast<F>(FindExport(name));
        return fn != nullptr;
    }
    // Binds all 57 exports in table order, going on after a missing one; true when all were found.
    bool ResolveExports();

    // Borrowed; receives the loader's text when a load fails. Optional.
    CLogFile* m_pLog = nullptr;

    // Handle of the loaded library file.
    CDynamicLibrary m_hModule;

    // The export table, in slot order. Typed after the library's own declarations.
    decltype(&TS_INITDATA) m_lpInitData = nullptr;
    decltype(&TS_UNINITDATA) m_lpUninitData = nullptr;
    decltype(&TS_GETLASTERRMSG) m_lpGetLastErrMsg = nullptr;
    decltype(&TS_GETLASTERRMSGCS) m_lpGetLastErrMsgCS = nullptr;
    decltype(&TS_SETWAVELENGTH) m_lpSetWavelength = nullptr;
    decltype(&TS_SETAPERTURE) m_lpSetAperture = nullptr;
    decltype(&TS_SETSAMPLING) m_lpSetSampling = nullptr;
    decltype(&TS_SETOBJTILT) m_lpSetObjTilt = nullptr;
    decltype(&TS_SETSLICENUM) m_lpSetSliceNum = nullptr;
    decltype(&TS_SETSTACKSIZE) m_lpSetStackSize = nullptr;
    decltype(&TS_SETDIM) m_lpSetDim = nullptr;
    decltype(&TS_SETINCWAVE) m_lpSetIncWave = nullptr;
    decltype(&TS_OFFSETINCWAVE) m_lpOffsetIncWave = nullptr;
    decltype(&TS_PREPARESLICE) m_lpPrepareSlice = nullptr;
    decltype(&TS_PREPAREPROPS) m_lpPrepareProps = nullptr;
    decltype(&TS_PREPAREDETECTORS) m_lpPrepareDetectors = nullptr;
    decltype(&TS_SETSTACK) m_lpSetStack = nullptr;
    decltype(&TS_SETDETECTORFLAGS) m_lpSetDetectorFlags = nullptr;
    decltype(&TS_GETSTATUS) m_lpGetStatus = nullptr;
    decltype(&TS_START) m_lpStart = nullptr;
    decltype(&TS_STOP) m_lpStop = nullptr;
    decltype(&TS_NEXTSLICE) m_lpNextSlice = nullptr;
    decltype(&TS_GETCURSLICENUM) m_lpGetCurSliceNum = nullptr;
    decltype(&TS_GETCURWAVEFS) m_lpGetCurWaveFS = nullptr;
    decltype(&TS_GETCURWAVERS) m_lpGetCurWaveRS = nullptr;
    decltype(&TS_GETCURWAVEFSPOWER) m_lpGetCurWaveFSPower = nullptr;
    decltype(&TS_GETCURWAVERSPOWER) m_lpGetCurWaveRSPower = nullptr;
    decltype(&TS_GETCURWAVERSREAL) m_lpGetCurWaveRSReal = nullptr;
    decltype(&TS_GETCURWAVERSIMAG) m_lpGetCurWaveRSImag = nullptr;
    decltype(&TS_GETCURWAVEDETREAD) m_lpGetCurWaveDetRead = nullptr;
    decltype(&TS_GETREADDETSERIES) m_lpGetReadDetSeries = nullptr;
    decltype(&TS_APPLYPSPATIALCOH) m_lpApplyPSpatialCoh = nullptr;
    decltype(&TS_SETPROPFLAGS) m_lpSetPropFlags = nullptr;
    decltype(&TS_SETDETSENSPROFILE) m_lpSetDetSensProfile = nullptr;
    decltype(&TS_LOADCELL) m_lpLoadCell = nullptr;
    decltype(&TS_SAVECELL) m_lpSaveCell = nullptr;
    decltype(&TS_LOADCELLINFO) m_lpLoadCellInfo = nullptr;
    decltype(&TS_SETSLICE_EQUIDIST) m_lpSetSliceEquidist = nullptr;
    decltype(&TS_SETABSORPTIONPRM) m_lpSetAbsorptionPrm = nullptr;
    decltype(&TS_PREPARE_SCATTAMPS) m_lpPrepareScattAmps = nullptr;
    decltype(&TS_GETSLCPRO) m_lpGetSlcPro = nullptr;
    decltype(&TS_GETSLCPOT) m_lpGetSlcPot = nullptr;
    decltype(&TS_GETSLCPGR) m_lpGetSlcPgr = nullptr;
    decltype(&TS_GETCELLINFO) m_lpGetCellInfo = nullptr;
    decltype(&TS_GETSLCINFO) m_lpGetSlcInfo = nullptr;
    decltype(&TS_CREATESLCTITLE) m_lpCreateSlcTitle = nullptr;
    decltype(&TS_GETRAND) m_lpGetRand = nullptr;
    decltype(&TS_GETSLICEATOMS) m_lpGetSliceAtoms = nullptr;
    decltype(&TS_GETCELLATOMS) m_lpGetCellAtoms = nullptr;
    decltype(&TS_SETCELLATOMS) m_lpSetCellAtoms = nullptr;
    decltype(&TS_ORIENTCELL) m_lpOrientCell = nullptr;
    decltype(&TS_ORIENTCELL2) m_lpOrientCell2 = nullptr;
    decltype(&TS_SETCELLPRM) m_lpSetCellPrm = nullptr;
    decltype(&TS_SHIFTATOMS) m_lpShiftAtoms = nullptr;
    decltype(&TS_DICEPARTIALOCC) m_lpDicePartialOcc = nullptr;
    decltype(&TS_SUGGESTSLCEQUI) m_lpSuggestSlcEqui = nullptr;
    decltype(&TS_GETSLICEAUTO) m_lpGetSliceAuto = nullptr;

private:
    void* FindExport(const char* name) const;
    // The library's status, 0 when its slot is empty.
    int QueryStatus();
    bool ErrorText(decltype(&TS_GETLASTERRMSG) fetch, std::string& text);
    int CellFile(decltype(&TS_LOADCELL) call, const std::string& fileName, int fileType);
    // The optional clean-up entry points that exist, then the file freed and the table cleared.
    void CallCleanUp();
    void FreeLibrary();
    void ClearExports();

    bool m_bBound = false;
    // The library's optional TS_SEEDRAND (seeds its generator of the calling thread); looked up at load
    // like the other optional entry points, never part of the table; older libraries lack it.
    void (*m_lpSeedRand)(const int* seed, int* err) = nullptr;
    // The optional TS_SAVECELLSTREAM, looked up the same way.
    void (*m_lpSaveCellStream)(std::FILE* stream, const int* type, int* err) = nullptr;
    mutable std::mutex m_seedLock;
    int m_nSeed = 0;  // guarded by m_seedLock
};
