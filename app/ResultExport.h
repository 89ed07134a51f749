// Writing a result stack to disk: raw float files (one image, or the thickness series of one
// detector), MRC stacks and colour-mapped PNG, JPEG, TIFF and BMP images, with the file names of
// the save results dialog. No window and no ui call: the save dialog runs SaveData on its worker
// thread and routes the log, the wait text and the failure status through the virtual hooks.
#pragma once

#include "params/ProbeViewParams.h"

#include <cstdint>
#include <string>
#include <vector>

class CDataBitmap;
class CLogFile;

class CResultExport {
public:
    enum ExportFormat { FormatDat = 0, Format3dt, FormatMrc, FormatPng, FormatJpg, FormatTif, FormatBmp, FormatCount };
    // Formats 0 .. 2 are always offered, the image formats only with display settings.
    static constexpr int kRawFormatCount = 3;
    static constexpr std::size_t kMrcHeaderSize = 1024;
    // Longer file names are shortened in the wait text.
    static constexpr std::size_t kShownNameLimit = 80;
    // Beside files saved from an incomplete result: [folder][title] and this.
    static constexpr const char* kPartNoteSuffix = "_incomplete.txt";

    static const char* FormatEntry(int format);      // "" outside 0 .. 6
    static const char* FormatExtension(int format);  // "" outside 0 .. 6

    CResultExport();
    virtual ~CResultExport();
    CResultExport(const CResultExport&) = delete;
    CResultExport& operator=(const CResultExport&) = delete;

    // The save loop over the chosen images and detectors in the chosen format. 1 when every file
    // was written (also when the range is empty), 0 when one failed or the format is not offered;
    // then ReportSaveFailure was called and files already written stay.
    int SaveData();
    // Writes the bytes to the file through a temporary file; 1 when they were written, flushed,
    // closed and put in place. 0 without a message for an empty name, no data or no bytes; else 0
    // with the file error reported and a log line naming the file, and an earlier file stays whole.
    int WriteRawFile(const void* data, std::uint64_t bytes, const std::string& fileName);
    // A 1024-byte MRC header (mode 2, little-endian stamp, statistics over all values) and the
    // nx x ny x nz floats. 1 on success, else 0 with a log line.
    int WriteMrcFile(const float* data, unsigned nx, unsigned ny, unsigned nz, const std::string& fileName);
    // Colour-maps nx x ny values into the bitmap with the display settings. 1 on success; 0
    // without a message for missing input, with a log line when the bitmap cannot be made.
    int CreateBitmap(CDataBitmap* bitmap, const float* data, unsigned nx, unsigned ny, const CProbeViewParams* settings);

    // Puts the line in front of the text; returns the new length. An empty line changes nothing.
    static int AddOutputLine(std::string& text, const std::string& line);
    // The name as the wait text shows it: up to 80 characters whole, else its first 10, " ... " and its last 60.
    static std::string ShownFileName(const std::string& fileName);
    // A detector name as part of a file name: path separators and control characters become '_'.
    static std::string FileNamePart(const std::string& name);

    // File of image z of detector d (0-based), resp. the stack file of detector d. The detector
    // part comes from PrepareFileNames; before it, from the names as they stand.
    std::string GetImageFileName(unsigned z, unsigned d) const;
    std::string GetStackFileName(unsigned d) const;
    // The files SaveData would write with the current choices, in its order; none when it would write
    // nothing. Prepares the file names as SaveData does.
    std::vector<std::string> FilesToWrite();
    // The detector parts of the file names: made safe, and detectors whose parts coincide take the
    // suffix "_Det%03d" of their index (logged), so that no file of a save replaces another.
    void PrepareFileNames();
    // The note beside the files saved under the current folder and title that hold incomplete results.
    std::string GetPartNoteFileName() const { return m_strFolder + m_strTitle + kPartNoteSuffix; }
    // m_Extensions = the extensions of the offered formats.
    void FillExtensions();
    int OfferedFormatCount() const { return m_bImageFormats ? int(FormatCount) : kRawFormatCount; }

    // Hooks of the save loop; the defaults log to m_pExportLog and keep text and status here.
    virtual int Log(const std::string& message);
    virtual int LogDebug(const std::string& message, unsigned level);
    // The wait text, followed by a redraw request.
    virtual void ReportSaveProgress(const std::string& text);
    virtual void ReportSaveFailure();

    const float* m_pData = nullptr;  // [z][detector][ny][nx], lent by the caller
    int m_nNX = 10;
    int m_nNY = 10;
    int m_nNZ = 1;
    int m_nNDet = 1;
    int m_nSelZ = 1;    // 1-based
    int m_nSelDet = 1;  // 1-based
    int m_bAllZ = 1;
    int m_bAllDetectors = 1;
    int m_nFormat = 0;
    int m_bImageFormats = 0;
    std::vector<std::string> m_DetectorNames;
    std::vector<std::string> m_Extensions;
    CProbeViewParams m_PVParams;
    float m_fSamplingX = 1.0f;  // nm per pixel
    float m_fSamplingY = 1.0f;
    float m_fSamplingZ = 1.0f;  // nm between images
    std::string m_strFolder;    // ends with the separator
    std::string m_strTitle;
    std::string m_strOutput = "Nothing saved.";
    // Empty for a complete result; else what it is and how much of it was calculated ("Scan image,
    // incomplete (calculation cancelled): pixels 1517 of 16384"), said by every file saved from it.
    std::string m_strPartNote;

    CLogFile* m_pExportLog = nullptr;  // borrowed; used by the default hooks only
    std::string m_strSaveProgress;     // default hook's copy of the last wait text
    int m_nSaveFailures = 0;           // default hook's count

private:
    int SaveImages(int format, unsigned z0, unsigned z1, unsigned d0, unsigned d1);
    int SaveStacks(int format, unsigned d0, unsigned d1);
    // The images [z0, z1) and detectors [d0, d1) the choices select, and whether each image is a file
    // of its own; false when the format is not offered or there are no data.
    struct SaveRange {
        unsigned z0, z1, d0, d1;
        bool perImage;
    };
    bool GetSaveRange(SaveRange& range) const;
    std::string DetectorPart(unsigned d) const;
    int Fail();
    // Logs the message of a failed step and keeps it for the output log; returns 0.
    int Failure(const std::string& message);
    // Brings the note of the folder and title up to date with the files this save wrote: they are
    // listed with m_strPartNote, or taken off the note when the result is complete; a note that
    // lists no file goes. 0 (a failure logged) when the note could not be written or removed.
    int UpdatePartNote();

    std::vector<std::string> m_DetectorParts;  // from PrepareFileNames, one per detector
    std::string m_strFailure;                   // the message of the step that stopped the save loop
    std::vector<std::string> m_Written;         // files this save wrote, in order
};
