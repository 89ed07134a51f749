// One STEM detector: an annular segment between two scattering angles and two azimuths,
// optionally de-centred, with an optional radial sensitivity profile and k-space moment.
// Stored as a "Detector Parameters" block inside the microscope block, and as one line of a
// detector list file.
#pragma once

#include "params/InputRanges.h"
#include "params/ParamBlock.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CDC;
struct DrawingSpec;

// Detector list file versions understood by ParseListLine.
constexpr int kDetectorListVersionNoProfile = 2013041001;
constexpr int kDetectorListVersion = 2016021801;

class CDetectorParams : public CParamBlock {
public:
    CDetectorParams();
    explicit CDetectorParams(CLogFile* log);

    // Copies the log pointer and the detector fields; on assignment the title, version and comment
    // column stay (the base keeps them).
    CDetectorParams(const CDetectorParams&) = default;
    CDetectorParams& operator=(const CDetectorParams&) = default;

    void SetDefaults();
    // Where the detector came from, for its values and for the notes of values that were no numbers.
    void NameSource(const std::string& source);
    // The values that held no number when read (NaN in the record), as (the name a user knows, the
    // file's text).
    std::vector<std::pair<std::string, std::string>> UnreadFields() const;

    // The block with its own header, one value per line.
    int Write(CStdioFile* file);
    int Read(CStdioFile* file);

    // One line of a detector list file; the record is reset to its defaults first.
    int ParseListLine(CStdioFile* file, int listVersion);
    // The list line with its comment, as the Tessel tool's detector file wants it.
    int WriteTesselLine(CStdioFile* file);
    // The value part of a list line, without the comment.
    std::string FormatListLine() const;
    // Draws the outline (arcs and edge lines) in the pen colour (a COLORREF, 0x00BBGGRR) over the
    // drawing's view area of pDC. 0 with the target untouched without context or drawing, or for an
    // empty area or zero sampling. Defined in the drawing library (params/draw, link
    // kestran_params_draw), so that the records themselves need no graphics.
    int Draw(CDC* pDC, const DrawingSpec* drawing, std::uint32_t color);

    float m_fTheta1 = 0.0f;  // inner angle, mrad
    float m_fTheta2 = 1.0f;  // outer angle, mrad
    float m_fPhi0 = 0.0f;    // start azimuth, deg
    float m_fPhi1 = 0.0f;    // end azimuth, deg; equal azimuths mean the full ring
    float m_fDcx = 0.0f;     // de-centre x, mrad
    float m_fDcy = 0.0f;     // de-centre y, mrad
    int m_nMoment = 0;       // 0 none, 1 kx, 2 ky
    std::string m_strName = "Default";  // hides the base's block title on purpose
    std::string m_strProfile;
    // Where the detector came from (params/InputRanges.h, ValueSource); not stored.
    std::string m_strSource = ValueSource::kDefaults;

private:
    // A noted value becomes NaN.
    void StandInNaN(float& member);
};

// Comments of the detector list file lines.
extern const char* const kDetectorListBlockComment;
extern const char* const kDetectorListVersionComment;
extern const char* const kDetectorListCountComment;
extern const char* const kDetectorListLineComment;
