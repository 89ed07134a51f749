// One microscope set-up: probe-forming aperture, electron energy, source, focus spread, tilt,
// aberration coefficients and the list of STEM detectors. Stored as the "Microscope Parameters"
// block; blocks of six older versions are read as well.
#pragma once

#include "params/DetectorParams.h"
#include "params/InputRanges.h"
#include "params/ParamBlock.h"

#include <string>
#include <utility>
#include <vector>

class CFile;

constexpr int kMaxAberrations = 200;

class CSTEMParams : public CParamBlock {
public:
    CSTEMParams();
    explicit CSTEMParams(CLogFile* log);
    CSTEMParams(const CSTEMParams& other);
    ~CSTEMParams();

    // Copies the set-up and the detectors; keeps its own log, title, version and detector-file name.
    CSTEMParams& operator=(const CSTEMParams& other);
    int IsEqual(const CSTEMParams& other) const;

    // Every field to its default except the detector-file name; one default detector.
    void SetDefaults();

    int Write(CStdioFile* file);
    int Read(CStdioFile* file);

    // "index x y", separated by one blank or semicolon each; a coefficient that is no number reads as
    // NaN, and texts (two strings when given) receive the texts of x and y.
    int ReadAberrationLine(CStdioFile* file, int& index, float& x, float& y, std::string* texts = nullptr);
    int WriteAberrationLine(CStdioFile* file, int index, float x, float y, std::string comment);
    int WriteApertureLine(CStdioFile* file, float a, float b, float c, float d, std::string comment);

    // Uses count pairs (0 .. 200): pairs beyond the ones in use so far become 0, so a record read from an
    // older file with fewer pairs keeps its own and gains zeros.
    void SetAberrationCount(int count);

    // Smallest inner and largest outer angle over the detectors (100000 and 0 without any).
    void GetDetectorAngleRange(float& inner, float& outer) const;

    // Aberration tables (*.aat, params/AberrationTable.h): one 112-byte record mapped onto the first 15 pairs.
    int LoadAberrationFile(const std::string& path);
    int ReadVarnoAberrations(CFile* file);

    // Names where every value of the record came from: the set-up, the aberrations and each detector.
    void NameSource(const std::string& source);
    // The values that held no number when read (NaN in the record), as (the name a user knows, the
    // file's text), the detectors' included.
    std::vector<std::pair<std::string, std::string>> UnreadFields() const;

    // Electron wavelength in nm for an accelerating voltage in kV.
    static float WavelengthFromHighTension(float kV);

    float m_fAperture = 30.0f;             // mrad
    float m_fApertureSmoothness = 0.05f;   // fraction of the aperture
    float m_fApertureAsymmetry = 0.0f;     // fraction of the aperture
    float m_fApertureAsymmetryDir = 0.0f;  // deg
    float m_fDetInner = 0.0f;              // mrad, single detector of old blocks
    float m_fDetOuter = 30.0f;             // mrad
    float m_fFocusSpread = 3.0f;           // nm
    float m_fKernelWidth = 2.0f;           // multiples of the focus spread
    float m_fWavelength = 0.0019687482f;   // nm, always from m_fHighTension
    float m_fProbeSampling = 0.005f;       // nm/pixel
    float m_fSourceRadius = 0.01f;         // nm
    int m_nKernelSize = 7;
    int m_nAberrations = 0;
    float m_afAberrations[kMaxAberrations][2] = {};  // nm, pair i = (x, y) of aberration i
    float m_fTiltX = 0.0f;                 // mrad
    float m_fTiltY = 0.0f;
    float m_fApertureShiftX = 0.0f;        // mrad
    float m_fApertureShiftY = 0.0f;
    float m_fHighTension = 300.0f;         // kV
    float m_fReserved1 = 0.0f;
    float m_fReserved2 = 0.0f;
    int m_nSourceProfile = 1;              // 0 point, 1 Gaussian, 2 Lorentz, 3 disk
    int m_nReserved = 1;
    int m_nDetectors = 1;
    std::string m_strDetectorFile;
    std::vector<CDetectorParams> m_Detectors;
    int m_nDetectorUpdate = 1;
    // Where the values came from (ValueSource), named when the calculation start refuses one; not
    // stored. The aberrations and each detector have their own: a dropped table or a detector list
    // file replaces only those.
    std::string m_strSource = ValueSource::kDefaults;
    std::string m_strAberrationSource = ValueSource::kDefaults;

private:
    // Number of pairs in use, within 0 and 200 whatever the count says.
    int UsedAberrations() const;
};
