/*
 * Saves a stack of float images, ordered by image, detector, row and column, to raw, MRC or
 * colour-mapped image files. SaveData checks the format and the data, settles the detector names
 * and the selected range, then runs one loop that writes a file per image or another that writes a
 * file per detector. Names of finished files collect in m_Written, from which the note on
 * incomplete results is updated at the end, even after a failed save. A step that fails returns 0
 * and, as a rule, leaves its message in m_strFailure for SaveData to show.
 */
#include "app/ResultExport.h"

#include "display/DataBitmap.h"
#include "params/LogFile.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>

// The header fields, copied byte for byte, and the fixed machine stamp in WriteMrcFile depend on
// this order as well.
static_assert(std::endian::native == std::endian::little, "result files are written as the floats lie in memory");

namespace {

// The printf forms must fit the way the format is saved. For a file per image, summary takes three
// integers and stepText two; for a file per detector, summary takes four and stepText none,
// because SaveStacks adds its own counter.
struct FormatInfo {
    const char* entry;
    const char* extension;
    const char* startText;    // wait text at the start
    const char* summary;      // summary line (printf form)
    const char* stepText;     // wait text per file (printf form)
    const char* finished;     // closing line of the output log
    ImageFileType imageType;  // Auto for the raw formats
};

// Indexed directly by ExportFormat, so the rows must stay in the order of that enum. The three raw
// formats come first because OfferedFormatCount cuts the list off after them when images are not
// offered.
const FormatInfo kFormats[CResultExport::FormatCount] = {
    {"Raw Data Files (DAT)", "dat", "Saving raw data to single files. Please, be patient!",
     "Saving raw data to %d single files of size %d x %d x 32-bit float", "Saving raw data (%d/%d) ... ",
     "- Finished saving 2D raw data files.", ImageFileType::Auto},
    {"3D Raw Data File (3DT)", "3dt", "Saving 3D raw data to file. Please, be patient!",
     "Saving 3D raw data to %d file(s) of size %d x %d x %d x 32-bit float", "Saving 3D raw data",
     "- Finished saving 3D raw data files.", ImageFileType::Auto},
    {"MRC Data File (MRC)", "mrc", "Saving 3D raw data to one MRC file. Please, be patient!",
     "Saving 3D raw data to %d MRC file(s) of size %d x %d x %d x 32-bit float", "Saving 3D raw data to MRC",
     "- Finished saving MRC files.", ImageFileType::Auto},
    {"Portable Network Graphics (PNG)", "png", "Saving data as PNG images. Please, be patient!",
     "Saving data to %d PNG images of size %d x %d", "Saving PNG image (%d/%d) ... ", "- Finished saving PNG images.",
     ImageFileType::PNG},
    {"JPEG Images (JPG)", "jpg", "Saving data as JPEG images. Please, be patient!",
     "Saving data to %d JPEG images of size %d x %d", "Saving JPEG image (%d/%d) ... ",
     "- Finished saving JPEG images.", ImageFileType::JPEG},
    {"Tagged Image Files (TIF)", "tif", "Saving data as TIFF images. Please, be patient!",
     "Saving data to %d TIFF images of size %d x %d", "Saving TIFF image (%d/%d) ... ",
     "- Finished saving TIFF images.", ImageFileType::TIFF},
    {"Windows Bitmap (BMP)", "bmp", "Saving data as BMP images. Please, be patient!",
     "Saving data to %d BMP images of size %d x %d", "Saving BMP image (%d/%d) ... ", "- Finished saving BMP images.",
     ImageFileType::BMP},
};

// Offsets are in bytes, and the caller keeps offset + 4 within the header. Copying the bytes
// avoids writing an int or a float through a pointer into a char array.
void PutInt(unsigned char* header, std::size_t at, std::int32_t v) { std::memcpy(header + at, &v, 4); }
void PutFloat(unsigned char* header, std::size_t at, float v) { std::memcpy(header + at, &v, 4); }

// Writes everything through a temporary file, so that no half-written result looks whole and an
// earlier file of the name stays as it was; file errors are reported, the caller logs the failure.
bool WriteAll(const std::string& fileName, const void* head, std::size_t headBytes, const void* data,
              std::uint64_t bytes, bool* opened)
{
    *opened = false;
    // The callback runs once there is a file to write to, so opened still being false after a
    // failure means that the file could not be opened. The callers choose their message by it.
    return WriteFileReplacing(
               fileName,
               [&](CStdioFile* file) {
                   *opened = true;
                   if (headBytes > 0)
                       file->Write(head, headBytes);
                   file->Write(data, bytes);
                   return 1;
               },
               CFile::typeBinary) != 0;
}

} // namespace

const char* CResultExport::FormatEntry(int format)
{
    // Covers all formats of the table, also those that OfferedFormatCount currently leaves out.
    return format >= 0 && format < FormatCount ? kFormats[format].entry : "";
}

const char* CResultExport::FormatExtension(int format)
{
    return format >= 0 && format < FormatCount ? kFormats[format].extension : "";
}

// m_bImageFormats is still 0 here, so the list starts with the three raw extensions; SaveData
// fills it again once the flag may have changed.
CResultExport::CResultExport() { FillExtensions(); }

CResultExport::~CResultExport() = default;

// Without a log the message is dropped and the result is 0, so an export also runs with no log
// attached.
int CResultExport::Log(const std::string& message) { return m_pExportLog ? m_pExportLog->Write(message) : 0; }

int CResultExport::LogDebug(const std::string& message, unsigned level)
{
    return m_pExportLog ? m_pExportLog->WriteDebug(message, level) : 0;
}

// Replaces the previous text instead of adding to it, so only the latest step is kept.
void CResultExport::ReportSaveProgress(const std::string& text) { m_strSaveProgress = text; }

void CResultExport::ReportSaveFailure() { ++m_nSaveFailures; }

void CResultExport::FillExtensions()
{
    m_Extensions.clear();
    for (int f = 0; f < OfferedFormatCount(); ++f)
        m_Extensions.emplace_back(kFormats[f].extension);
}

// Because lines go in at the front, the output log reads newest first: the closing line of a save
// ends up above its summary.
int CResultExport::AddOutputLine(std::string& text, const std::string& line)
{
    if (!line.empty())
        text.insert(0, line);
    return static_cast<int>(text.size());
}

std::string CResultExport::ShownFileName(const std::string& fileName)
{
    // A shortened name has 10 + 5 + 60 = 75 characters. As only names of more than 80 are cut, the
    // head and the tail cannot overlap: of 100 characters, the first 10 and those from index 40 on
    // remain.
    if (fileName.size() <= kShownNameLimit)
        return fileName;
    return fileName.substr(0, 10) + " ... " + fileName.substr(fileName.size() - 60);
}

std::string CResultExport::FileNamePart(const std::string& name)
{
    std::string part = name;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative, count as control characters and turn into '_'. "BF/DF" becomes
    // "BF_DF".
    for (char& c : part)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return part;
}

// Must run before the names of a save are built, and again when the detector names or their number
// change, since DetectorPart prefers the parts stored here.
void CResultExport::PrepareFileNames()
{
    const unsigned ndet = static_cast<unsigned>(std::max(m_nNDet, 0));
    m_DetectorParts.assign(ndet, std::string());
    // A single detector needs no part in the file name, so its entry stays empty.
    if (ndet < 2)
        return;
    // Detectors beyond the end of the name list get an empty part, which counts as a clash when
    // two or more have it.
    for (unsigned d = 0; d < ndet; ++d)
        m_DetectorParts[d] = d < m_DetectorNames.size() ? FileNamePart(m_DetectorNames[d]) : std::string();
    // A suffix can meet a name that already has that form; a further round separates those too.
    for (unsigned round = 0; round <= ndet; ++round) {
        // Uses are counted over the parts as the round began, and suffixes go into a copy. So each
        // detector of a clashing group gets one, the first included. "A", "A", "A_Det001" become
        // "A_Det000", "A_Det001", "A_Det001"; the next round turns the last two into
        // "A_Det001_Det001" and "A_Det001_Det002", and the round after that finds no clash.
        std::map<std::string, unsigned> uses;
        for (const std::string& part : m_DetectorParts)
            ++uses[part];
        bool clash = false;
        std::vector<std::string> parts = m_DetectorParts;
        for (unsigned d = 0; d < ndet; ++d)
            if (uses[m_DetectorParts[d]] > 1) {
                clash = true;
                // An empty part takes the suffix without its underscore, because DetectorPart puts
                // one in front anyway: "Det000" gives "_Det000" in the file name.
                parts[d] += Format(parts[d].empty() ? "Det%03u" : "_Det%03u", d);
                Log(Format("Detector %u shares its file name with another detector: its files end in \"_%s\".", d + 1,
                           parts[d].c_str()));
            }
        m_DetectorParts.swap(parts);
        if (!clash)
            break;
    }
}

// Returns the part with its leading underscore, or nothing, so that callers can append it without
// a check.
std::string CResultExport::DetectorPart(unsigned d) const
{
    if (m_nNDet < 2)
        return {};
    const std::string part = d < m_DetectorParts.size()     ? m_DetectorParts[d]
                             : d < m_DetectorNames.size() ? FileNamePart(m_DetectorNames[d])
                                                            : std::string();
    return part.empty() ? std::string() : "_" + part;
}

std::string CResultExport::GetImageFileName(unsigned z, unsigned d) const
{
    std::string name = m_strFolder + m_strTitle + DetectorPart(d);
    // The number is 1-based and padded to at least three digits; a lone image gets none. Folder
    // "out/", title "run", detector "BF" and z = 4 of several give "out/run_BF_005.dat".
    if (m_nNZ > 1)
        name += Format("_%03u", z + 1);
    return name + "." + FormatExtension(m_nFormat);
}

// Carries no image number, since the file holds the whole thickness series of the detector.
std::string CResultExport::GetStackFileName(unsigned d) const
{
    return m_strFolder + m_strTitle + DetectorPart(d) + "." + FormatExtension(m_nFormat);
}

// Leaves the range untouched when it returns false. The size checks also have to come before the
// clamps below, which need an upper bound of at least 1.
bool CResultExport::GetSaveRange(SaveRange& range) const
{
    if (m_nFormat < 0 || m_nFormat >= OfferedFormatCount() || m_pData == nullptr || m_nNX <= 0 || m_nNY <= 0 ||
        m_nNZ <= 0 || m_nNDet <= 0)
        return false;
    const unsigned nz = static_cast<unsigned>(m_nNZ), ndet = static_cast<unsigned>(m_nNDet);
    // A selection outside the stack moves to the nearest image: with 5 images, 0 selects [0, 1)
    // and 9 selects [4, 5).
    const unsigned selZ = static_cast<unsigned>(std::clamp(m_nSelZ, 1, m_nNZ) - 1);
    const unsigned selDet = static_cast<unsigned>(std::clamp(m_nSelDet, 1, m_nNDet) - 1);
    range.z0 = m_bAllZ ? 0 : selZ;
    range.z1 = m_bAllZ ? nz : selZ + 1;
    range.d0 = m_bAllDetectors ? 0 : selDet;
    range.d1 = m_bAllDetectors ? ndet : selDet + 1;
    // Raw DAT and the image formats write a file per image. 3DT and MRC write a file per detector,
    // and for them z0 and z1 have no effect: the stack is saved in full.
    range.perImage = m_nFormat == FormatDat || m_nFormat >= FormatPng;
    return true;
}

std::vector<std::string> CResultExport::FilesToWrite()
{
    SaveRange range{};
    if (!GetSaveRange(range))
        return {};
    PrepareFileNames();
    std::vector<std::string> files;
    // The detector is the outer loop and the image the inner one, as in SaveImages. Keep the two
    // in step, or the list no longer matches the order of the save.
    for (unsigned d = range.d0; d < range.d1; ++d) {
        if (!range.perImage) {
            files.push_back(GetStackFileName(d));
            continue;
        }
        for (unsigned z = range.z0; z < range.z1; ++z)
            files.push_back(GetImageFileName(z, d));
    }
    return files;
}

// Returns 0 so that a failing step can log, keep the message and leave in one statement. A later
// call replaces the message, so the last one before SaveData reads it is shown.
int CResultExport::Failure(const std::string& message)
{
    Log(message);
    m_strFailure = message;
    return 0;
}

// Called where SaveData gives up, not in the steps below it, so a failed save is reported once
// however many messages it logged.
int CResultExport::Fail()
{
    ReportSaveFailure();
    return 0;
}

int CResultExport::SaveData()
{
    const int format = m_nFormat;
    if (format < 0 || format >= OfferedFormatCount()) {
        Log(Format("Error: Failed to save data, the output format %d is not available. Nothing saved.", format));
        AddOutputLine(m_strOutput, "- Error: the output format is not available. Nothing saved.\r\n");
        return Fail();
    }
    // The image formats may have been switched on or off since the list was last filled.
    FillExtensions();
    if (m_pData == nullptr || m_nNX <= 0 || m_nNY <= 0 || m_nNZ <= 0 || m_nNDet <= 0) {
        Log("Error: Failed to save data, there are no result data.");
        AddOutputLine(m_strOutput, "- Error: there are no result data. Nothing saved.\r\n");
        return Fail();
    }
    PrepareFileNames();
    SaveRange range{};
    // The result needs no check, because the same conditions were tested above.
    GetSaveRange(range);
    const auto [z0, z1, d0, d1, perImage] = range;
    // With 2 detectors and 5 images, all selected, this gives 10 files for PNG but 2 for MRC.
    const int files = static_cast<int>(perImage ? (d1 - d0) * (z1 - z0) : d1 - d0);

    const FormatInfo& info = kFormats[format];
    ReportSaveProgress(std::string(info.startText) + "\r\n");
    const std::string summary = perImage ? Format(info.summary, files, m_nNX, m_nNY)
                                         : Format(info.summary, files, m_nNX, m_nNY, m_nNZ);
    Log(summary);
    AddOutputLine(m_strOutput, "- " + summary + "\r\n");

    // Both are left over from the previous save. Old entries in m_Written would make
    // UpdatePartNote change the note for files that this save did not touch.
    m_strFailure.clear();
    m_Written.clear();
    int ok = perImage ? SaveImages(format, z0, z1, d0, d1) : SaveStacks(format, d0, d1);
    // The note follows what was written, also when the save stopped part-way; the failure that
    // stopped it is the one told.
    const std::string failure = m_strFailure;
    // A note that fails after a good save makes the whole save fail, and m_strFailure then holds
    // the note's message. After a failed save the earlier message is put back, since
    // UpdatePartNote may have replaced it.
    if (!UpdatePartNote() && ok)
        ok = 0;
    else if (!ok)
        m_strFailure = failure;
    if (!ok) {
        // The dialog's own log says that the save stopped, and why, as the log file does.
        const std::string why = m_strFailure.empty() ? std::string("Error: Failed to save data.") : m_strFailure;
        AddOutputLine(m_strOutput, "- " + why + "\r\n");
        return Fail();
    }
    AddOutputLine(m_strOutput, std::string(info.finished) + "\r\n");
    return 1;
}

// Stops at the first file that fails; the files before it stay on disk and in m_Written.
int CResultExport::SaveImages(int format, unsigned z0, unsigned z1, unsigned d0, unsigned d1)
{
    const FormatInfo& info = kFormats[format];
    // Widened before multiplying, so that large images do not overflow 32 bits.
    const std::uint64_t plane = std::uint64_t(m_nNX) * std::uint64_t(m_nNY);
    const int files = static_cast<int>((d1 - d0) * (z1 - z0));
    // One bitmap serves all images of the save, and raw files need none.
    std::unique_ptr<CDataBitmap> bitmap;
    if (format != FormatDat)
        bitmap = std::make_unique<CDataBitmap>();
    int count = 0;
    for (unsigned d = d0; d < d1; ++d)
        for (unsigned z = z0; z < z1; ++z) {
            const std::string fileName = GetImageFileName(z, d);
            ReportSaveProgress(Format(info.stepText, ++count, files) + "\r\n- file [" + ShownFileName(fileName) + "]\r\n");
            // The detectors of one image lie next to each other. With 3 detectors and planes of
            // 100 values, z = 2 and d = 1 start at (2 * 3 + 1) * 100 = 700.
            const float* image = m_pData + (std::uint64_t(z) * std::uint64_t(m_nNDet) + d) * plane;
            if (format == FormatDat) {
                if (!WriteRawFile(image, plane * sizeof(float), fileName))
                    return 0;
                // Recorded only after the write succeeded, so the note never names a file that
                // this save failed to write.
                m_Written.push_back(fileName);
                continue;
            }
            // CreateBitmap may already have logged a reason of its own; this message adds the file
            // name and is the one kept for the output log.
            if (!CreateBitmap(bitmap.get(), image, unsigned(m_nNX), unsigned(m_nNY), &m_PVParams))
                return Failure("Error: Failed to create bitmap for file [" + fileName + "].");
            if (bitmap->m_Image.Save(fileName, info.imageType) != S_OK)
                return Failure("Error: Failed to save image file [" + fileName + "].");
            m_Written.push_back(fileName);
        }
    return 1;
}

int CResultExport::SaveStacks(int format, unsigned d0, unsigned d1)
{
    const FormatInfo& info = kFormats[format];
    const unsigned nx = unsigned(m_nNX), ny = unsigned(m_nNY), nz = unsigned(m_nNZ), ndet = unsigned(m_nNDet);
    const std::uint64_t plane = std::uint64_t(nx) * ny;
    const std::uint64_t stack = plane * nz;
    const int files = static_cast<int>(d1 - d0);
    int count = 0;
    for (unsigned d = d0; d < d1; ++d) {
        const std::string fileName = GetStackFileName(d);
        ++count;
        const float* data = m_pData;
        std::unique_ptr<float[]> buffer;
        // With one detector the images already follow each other without gaps, so the caller's
        // data are written directly and no copy is made.
        if (ndet == 1) {
            ReportSaveProgress(std::string(info.stepText) + " ... \r\n- file [" + ShownFileName(fileName) + "]\r\n");
        } else {
            // The non-throwing form returns null when memory runs out, which becomes an ordinary
            // failure message. The buffer is freed at the end of each pass, so at most one
            // detector's copy exists at a time.
            buffer.reset(new (std::nothrow) float[stack]());
            if (!buffer)
                return Failure("Error: Failed to allocate memory for file [" + fileName + "].");
            // Gathers the planes of one detector, which lie ndet planes apart: with 2 detectors, d
            // = 1 takes planes 1, 3, 5 and so on.
            for (unsigned z = 0; z < nz; ++z)
                std::memcpy(buffer.get() + z * plane, m_pData + (std::uint64_t(z) * ndet + d) * plane,
                            plane * sizeof(float));
            data = buffer.get();
            ReportSaveProgress(Format("%s (%d/%d) ... \r\n- file [%s]\r\n", info.stepText, count, files,
                                      ShownFileName(fileName).c_str()));
        }
        const int ok = format == Format3dt ? WriteRawFile(data, stack * sizeof(float), fileName)
                                           : WriteMrcFile(data, nx, ny, nz, fileName);
        if (!ok)
            return 0;
        m_Written.push_back(fileName);
    }
    return 1;
}

// The file holds the bare values without a header, so the sizes have to be known from elsewhere,
// such as the summary line in the log.
int CResultExport::WriteRawFile(const void* data, std::uint64_t bytes, const std::string& fileName)
{
    if (fileName.empty() || data == nullptr || bytes == 0)
        return 0;
    bool opened = false;
    if (!WriteAll(fileName, nullptr, 0, data, bytes, &opened))
        return Failure(opened ? "Error: Failed to write file [" + fileName + "]."
                              : "Error: Failed to open file [" + fileName + "].");
    Log("Raw data was written to file [" + fileName + "].");
    return 1;
}

int CResultExport::WriteMrcFile(const float* data, unsigned nx, unsigned ny, unsigned nz, const std::string& fileName)
{
    if (fileName.empty())
        return Failure("Error: Failed to save data to MRC, invalid file name.");
    const std::uint64_t n = std::uint64_t(nx) * ny * nz;
    // The header stores the sizes as signed 32-bit integers, hence the upper limits. A non-zero n
    // also makes data[0] and the divisions below valid.
    if (data == nullptr || n == 0 || nx > INT32_MAX || ny > INT32_MAX || nz > INT32_MAX)
        return Failure("Error: Failed to save data to MRC, invalid data.");
    // Double sums: in single precision the sum of a large stack stops growing.
    float vmin = data[0], vmax = data[0];
    double sum = 0.0, sumSquares = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const float v = data[i];
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
        sum += v;
        sumSquares += double(v) * v;
    }
    const double mean = sum / double(n);
    // The mean of the squares minus the square of the mean: values 1 and 3 give 5 - 4 = 1.
    // Rounding can push the difference slightly below zero for nearly constant data, and fabs
    // keeps the root from becoming NaN.
    const double rms = std::sqrt(std::fabs(sumSquares / double(n) - mean * mean));

    // Zeroed first, so that header fields not set below read as 0 and label text is padded with
    // zero bytes.
    unsigned char header[kMrcHeaderSize] = {};
    PutInt(header, 0, std::int32_t(nx));
    PutInt(header, 4, std::int32_t(ny));
    PutInt(header, 8, std::int32_t(nz));
    // Mode 2 declares the values to be 32-bit floats.
    PutInt(header, 12, 2);
    // Sampling counts per cell equal to the sizes, so that readers take the voxel size as the sampling.
    PutInt(header, 28, std::int32_t(nx));
    PutInt(header, 32, std::int32_t(ny));
    PutInt(header, 36, std::int32_t(nz));
    // Cell edges are in Angstrom while the sampling is in nm, hence the factor 10: 0.02 nm per
    // pixel over 512 pixels gives 102.4.
    PutFloat(header, 40, m_fSamplingX * 10.0f * float(nx));
    PutFloat(header, 44, m_fSamplingY * 10.0f * float(ny));
    PutFloat(header, 48, m_fSamplingZ * 10.0f * float(nz));
    // Cell angles in degrees, for a rectangular cell.
    PutFloat(header, 52, 90.0f);
    PutFloat(header, 56, 90.0f);
    PutFloat(header, 60, 90.0f);
    // Columns run along x, rows along y and sections along z, matching the order of the floats.
    PutInt(header, 64, 1);
    PutInt(header, 68, 2);
    PutInt(header, 72, 3);
    PutFloat(header, 76, vmin);
    PutFloat(header, 80, vmax);
    PutFloat(header, 84, float(mean));
    PutInt(header, 108, 20140);  // format version
    std::memcpy(header + 208, "MAP ", 4);
    header[212] = 0x44;  // little-endian machine stamp
    header[213] = 0x44;
    PutFloat(header, 216, float(rms));
    // Labels are 80 bytes each from offset 224, so the second one starts at 304. The 14 characters
    // are copied without a terminating zero.
    std::memcpy(header + 224, "KESTRAN DATA  ", 14);
    // A second label says that the data are an incomplete result and how much of it was calculated.
    const std::string part = m_strPartNote.substr(0, 80);
    PutInt(header, 220, part.empty() ? 1 : 2);
    std::memcpy(header + 304, part.data(), part.size());

    bool opened = false;
    if (!WriteAll(fileName, header, sizeof header, data, n * sizeof(float), &opened))
        return Failure(opened ? "Error: Failed to write file [" + fileName + "]."
                              : "Error: Failed to open file [" + fileName + "] for saving data.");
    return 1;
}

namespace {

// The head of a note's entry for a file: "[name] ". Appended in place: GCC 12 warns falsely of an
// overlapping copy where a literal is put before a temporary string.
std::string NoteEntry(const std::string& file)
{
    std::string entry(1, '[');
    entry += std::filesystem::path(file).filename().string();
    entry += "] ";
    return entry;
}

}  // namespace

int CResultExport::UpdatePartNote()
{
    namespace fs = std::filesystem;
    const std::string path = GetPartNoteFileName();
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // Without a note there is nothing to correct, and one is started only if incomplete results
    // were in fact written.
    if (!exists && (m_strPartNote.empty() || m_Written.empty()))
        return 1;
    // An entry per file, "[name] what it holds"; the entries of files this save did not write stay.
    std::vector<std::string> entries;
    // The stream closes at the end of this block, before the note is replaced or removed below.
    if (exists) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Drops the heading lines too; they are written afresh with the new note.
            if (line.empty() || line[0] != '[')
                continue;
            // Old entries of files just written are taken out in any case. If the new result is
            // incomplete they are added again below with the current text, so a file is not listed
            // twice.
            const bool rewritten = std::any_of(m_Written.begin(), m_Written.end(), [&line](const std::string& file) {
                return line.rfind(NoteEntry(file), 0) == 0;
            });
            if (!rewritten)
                entries.push_back(line);
        }
    }
    if (!m_strPartNote.empty())
        for (const std::string& file : m_Written)
            entries.push_back(NoteEntry(file) + m_strPartNote);
    if (entries.empty()) {
        // Every file it named now holds a complete result.
        if (!fs::remove(path, ec) && ec)
            return Failure("Error: Failed to remove the note [" + path + "], whose files now hold complete results.");
        Log("The note [" + path + "] is removed: the files it named now hold complete results.");
        AddOutputLine(m_strOutput, "- Removed the note [" + path + "]: its files now hold complete results.\r\n");
        return 1;
    }
    const int written = WriteFileReplacing(path, [&entries](CStdioFile* file) {
        file->WriteString("Kestran GUI - files that hold incomplete results\n");
        file->WriteString("Each file named below, beside this note, holds a result whose calculation did not complete:\n");
        for (const std::string& entry : entries)
            file->WriteString(entry + "\n");
        return 1;
    });
    if (!written)
        return Failure("Error: Failed to write the note [" + path + "] that names the files of incomplete results.");
    Log("The note [" + path + "] names the files that hold incomplete results.");
    AddOutputLine(m_strOutput, "- The note [" + path + "] names the files that hold incomplete results.\r\n");
    return 1;
}

int CResultExport::CreateBitmap(CDataBitmap* bitmap, const float* data, unsigned nx, unsigned ny,
                                const CProbeViewParams* settings)
{
    if (bitmap == nullptr || data == nullptr || nx == 0 || ny == 0 || settings == nullptr)
        return 0;
    // The settings are copied for each image, although SaveImages passes the same bitmap every
    // time.
    bitmap->m_bWrap = settings->m_bWrap;
    bitmap->m_fRangeMin = settings->m_fRangeMin;
    bitmap->m_fRangeMax = settings->m_fRangeMax;
    bitmap->m_fModulo = settings->m_fModulo;
    bitmap->m_nRangeMode = settings->m_nRangeMode;
    bitmap->m_nPalette = settings->m_nPalette;
    bitmap->m_fContrast = settings->m_fContrast;
    bitmap->m_fGamma = settings->m_fGamma;
    bitmap->m_fBrightness = settings->m_fBrightness;
    LogDebug("CSaveResultsDlg::CreateBitmap: bitmap creation", 3);
    if (!bitmap->SetData(data, nx, ny, 1.0f))
        return Failure("Error: Failed to create bitmap from data.");
    return 1;
}
