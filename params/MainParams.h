// The program's whole parameter set: the microscope and multislice records, the display settings
// of the structure, of every probe function and object display type, and the selections and
// preferences of the main window. Written as Setup.prm and as the user's parameter files.
#pragma once

#include "params/MultiSliceParams.h"
#include "params/ParamBlock.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CMainParams : public CParamBlock {
public:
    CMainParams();
    ~CMainParams();

    CMainParams(const CMainParams&) = delete;
    CMainParams& operator=(const CMainParams&) = delete;

    // Main block values and the three records to their defaults; the display blocks stay.
    void SetDefaults();
    // n probe-function blocks, 5 object display blocks and 4 blocks of the multislice record, all
    // sharing m_SVParams; 0 when an allocation failed (that array is then empty).
    int AllocateViewParams(unsigned n);
    // The set, its records and every display block log to log.
    void SetLog(CLogFile* log);

    int Write(CStdioFile* file);
    int Read(CStdioFile* file);
    // Writes the set to path through a temporary file that replaces path only when complete.
    int WriteFile(const std::string& path);
    // The set as a parameter file of the Tessel command-line tool (params/TesselFile.h); 1 when
    // every line was written. Warns (log and warning box) when the slice series it names is not on disk.
    int WriteTesselFile(CStdioFile* file);

    // Names where every value of the set came from (ValueSource): read from Setup.prm or a parameter file.
    void NameSource(const std::string& source);
    // The values of the set whose lines held no number when it was read, as (the name a user knows,
    // the file's text), to be named where the user looks.
    std::vector<std::pair<std::string, std::string>> UnreadFields() const;
    // Warns about slices whose high tension differs from the microscope's by more than 1 kV:
    // a log entry and the warning box. Always 1.
    int CheckHighTension();
    // The warning box; set by the owner's window. Without it the warning goes to the log only.
    std::function<void(const std::string&)> m_ShowWarning;

    CSTEMParams m_STEM;
    std::unique_ptr<CProbeViewParams[]> m_pPVParams;
    std::unique_ptr<CProbeViewParams[]> m_pObjPVParams;
    CStructureViewParams m_SVParams;
    CMultiSliceParams m_MSParams;
    float m_fReserved = 10.0f;
    float m_fAberrationStep = 1.0f;
    int m_bWarnResultLoss = 1;
    int m_bWarnSampling = 1;
    int m_bWarnClose = 1;
    int m_bToolTips = 1;
    int m_nAberration = 0;
    int m_nProbeFunction = 0;  // 0 .. 8
    int m_nObjectDisplay = 0;
    int m_nDetector = 0;
    int m_nResultType = 0;
    int m_nResultThickness = 0;
    int m_nSaveFormat = 1;
    int m_nSampleSetupTab = 1;
    int m_nCalcSetupTab = 0;
    int m_nStructureFileType = 0;  // 1 CEL, 2 CIF
    int m_nSlicingScheme = 0;      // 0 automatic, 1 equidistant
    std::string m_strSaveFolder;
    std::string m_strSaveTitle;
    unsigned m_nPVParams = 0;
    unsigned m_nObjPVParams = 0;

private:
    int WriteStructureView(CStdioFile* file);
};
