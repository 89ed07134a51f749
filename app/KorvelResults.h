// The main window's own results: one float array per calculation type with its dimensions and a
// snapshot of the microscope and multislice records in force when it was sized, the object view's
// data, and the raw backup dumps of the last result of each type in the data folder. The main window
// derives from it; everything runs on the GUI thread except that a calculation writes into the array
// lent to it.
#pragma once

#include "params/MainParams.h"
#include "params/MultiSliceParams.h"
#include "params/ResultPart.h"
#include "params/STEMParams.h"
#include "platform/File.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLogFile;

// The folder text with the path separator appended (once: the folder may already end with one).
std::string AddTrailingBackslash(const std::string& folder);

class CKorvelResults {
public:
    enum DumpType { kDumpScan = 0, kDumpWave = 1, kDumpPDif = 2 };
    // Largest piece a dump writes at once.
    static constexpr uint64_t kDumpPiece = uint64_t(1) << 26;

    // params: the main records the snapshots are taken from; they need not be built yet.
    explicit CKorvelResults(CMainParams& params);
    // Frees the arrays only; an owner that holds the main records releases the results itself.
    virtual ~CKorvelResults();

    CKorvelResults(const CKorvelResults&) = delete;
    CKorvelResults& operator=(const CKorvelResults&) = delete;

    // The snapshots and the dumps' debug lines log to log.
    void SetResultLog(CLogFile* log);

    // Release the type's result, then size it zeroed and take its snapshot. A zero-sized request
    // leaves no result and returns 1; a failed allocation adds its status message and returns 0.
    int ResizeMSScan(unsigned nx, unsigned ny, unsigned nz, unsigned ndet);
    int ResizeMSData(unsigned nx, unsigned ny, unsigned nz);
    int ResizeMSPDif(unsigned nx, unsigned ny, unsigned nz);
    int ResizeObjData(unsigned nx, unsigned ny);
    void FreeScanData();
    void FreeWaveData();
    void FreePDifData();
    // The result arrays of a calculation type (kDumpScan, kDumpWave, kDumpPDif).
    void FreeResult(int type);
    void FreeObjData();
    // First float of one scan image, plane and detector clamped to the array; null without one.
    float* GetScanImage(unsigned plane, unsigned detector);
    // Pixel size of the slice grid of a record, cell size over grid size; 0 and 0 for a grid of no pixels.
    static void GridSampling(const CMultiSliceParams& ms, float& sx, float& sy);
    bool HasResults() const { return m_pScanData || m_pWaveData || m_pPDifData; }
    // How much of its run a type's result holds (kDumpScan, kDumpWave, kDumpPDif); complete (total 0)
    // for a result no run has cut short. Sizing or freeing the result resets it.
    ResultPart& Part(int type);
    const ResultPart& Part(int type) const;

    // A type's result set aside while a new one is sized and run, so that a run that writes nothing
    // can leave the previous result as it was.
    struct SetAside {
        int type = -1;  // -1: nothing set aside
        std::unique_ptr<float[]> data, raw;
        unsigned dims[4] = {};
        CSTEMParams stem;
        std::unique_ptr<CMultiSliceParams> ms;
        std::vector<int> planes;  // the type's detection-plane list of the main record
        ResultPart part;
    };
    // Takes the type's result out of the arrays as Free*Data would release it, when the memory
    // available still holds a new result of newCount floats beside it; otherwise the old result is
    // left for the resize to release. 1 when something was set aside.
    int SetResultAside(int type, uint64_t newCount, SetAside& kept);
    // Frees the type's current result and puts the set-aside one back with its snapshot and planes.
    void RestoreResult(SetAside& kept);

    // Writes the array of the type (clamped to 0..2) and its description into the data folder;
    // 1 when the data file was written completely, else 0. A file error goes to *error when given
    // (its text naming the files not written), else it is reported.
    int SaveRawBackup(int type, CFileException* error = nullptr);

    float* m_pScanData = nullptr;  // [plane][detector][line][point]
    float* m_pScanRaw = nullptr;   // the same before the source profile
    unsigned m_nScanNX = 0, m_nScanNY = 0, m_nScanPlanes = 0, m_nScanDetectors = 0;
    float* m_pWaveData = nullptr;  // [2][plane][y][x]: probe intensities, then CBED patterns
    unsigned m_nWaveNX = 0, m_nWaveNY = 0, m_nWavePlanes = 0;
    float* m_pPDifData = nullptr;  // [plane][y][x]
    unsigned m_nPDifNX = 0, m_nPDifNY = 0, m_nPDifPlanes = 0;
    float* m_pObjData = nullptr;  // [y][x]
    unsigned m_nObjNX = 0, m_nObjNY = 0;

    CSTEMParams m_ScanSTEM, m_WaveSTEM, m_PDifSTEM;
    CMultiSliceParams m_ScanMS, m_WaveMS, m_PDifMS;
    ResultPart m_ScanPart, m_WavePart, m_PDifPart;

protected:
    // Status line of the owner (status box and log).
    virtual int AddStatusMessage(const std::string& message) = 0;
    // Folder of the dumps, with or without its trailing separator; empty: none, nothing is written.
    virtual std::string ResultDataFolder() const = 0;
    // Zeroed floats, or null when the memory cannot be had: requests beyond the memory the system
    // has available fail here rather than later, when the calculation first touches the pages.
    virtual float* AllocateFloats(uint64_t count);

    // Called before a result array of count floats is freed, so that nothing that shows a part of
    // it keeps its address.
    virtual void OnResultReleasing(const float* array, uint64_t count) {}

    void ResultLog(const std::string& message) const;
    void ResultDebug(const std::string& message, unsigned level) const;

private:
    // Product of the dimensions; false when it does not fit 64 bits or its bytes do not.
    static bool ElementCount(std::initializer_list<unsigned> dims, uint64_t& count);
    // n zeroed arrays of the dimensions' product; all null for an empty request (result 1), and on a
    // failure (its status message, result 0).
    int AllocateResult(std::initializer_list<unsigned> dims, const std::string& debugLine, const char* failure,
                       float** arrays, int n);
    void ResetSnapshot(CSTEMParams& stem, CMultiSliceParams& ms);
    // The members that make up the result of a type.
    struct ResultMembers {
        float** arrays[2];
        int n;            // arrays of the type: 2 for a scan (shown and raw), else 1
        unsigned* dims[4];
        uint64_t factor;  // floats per product of the dims (2 for the wave stacks)
        CSTEMParams* stem;
        CMultiSliceParams* ms;
        std::vector<int>* planes;
        ResultPart* part;
    };
    ResultMembers Members(int type);
    void TakeSnapshot(CSTEMParams& stem, CMultiSliceParams& ms);
    enum DumpWrite { kDumpWritten, kDumpNotOpened, kDumpNotWritten, kDumpInfoNotWritten, kDumpWithoutInfo };
    // Writes count floats to dataPath in pieces and info to infoPath: both files are replaced or
    // neither is, but for a description that failed to take its name after the new data took its
    // own (kDumpWithoutInfo).
    int WriteDump(const std::string& dataPath, const float* data, uint64_t count, const std::string& infoPath,
                  const std::string& info, CFileException* error) const;
    std::string DumpInfoText(int type, const std::string& dataPath) const;

    CMainParams& m_rMainParams;
    CLogFile* m_pResultLog = nullptr;
};
