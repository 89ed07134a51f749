// 4D-STEM output: the pattern files and the JSON description of the data set.
#include "params/ScanDiffraction.h"

#include "params/LogFile.h"
#include "params/MultiSliceParams.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/StagedFiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <vector>

// Turns diffraction patterns held in memory into raw float files, writes a JSON text that tells a
// reader their shape, steps and offsets, and recognises such files in a folder again.
// WriteScanDiffraction centres, crops and scales all planes in one buffer before a file is opened;
// WriteScanDiffractionMetadata takes its dimensions from the same size rule, so both must get the
// same parameters and grid. With a CStagedFiles set the order is begin, write patterns and
// description, commit; without one each file is replaced on its own. Floats go out exactly as they
// lie in memory, hence the byte order check.
static_assert(std::endian::native == std::endian::little, "pattern files are written in little-endian order");

// Moves element 0 of each plane from the corner to the middle and cuts or pads the result to ox by
// oy. The caller provides room for ox * oy * planes floats in out, which must not overlap data
// because target rows are cleared before the source is read. When false is returned, out has not
// been touched.
bool CentreDiffraction(const float* data, int nx, int ny, int64_t planes, float scale, int ox, int oy, float* out)
{
    if (!data || !out || nx <= 0 || ny <= 0 || ox <= 0 || oy <= 0 || planes <= 0)
        return false;
    // Two table look-ups per value instead of two modulo operations.
    std::vector<int> column, row;
    try {
        column.resize(static_cast<size_t>(nx));
        row.resize(static_cast<size_t>(ny));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Maps a centred position to its source column: nx = 8 gives 4, 5, 6, 7, 0, 1, 2, 3, so source
    // column 0 appears at position 4. The sum is formed in 64 bits because i + nx / 2 can exceed
    // an int for a very large nx.
    for (int i = 0; i < nx; ++i)
        column[static_cast<size_t>(i)] = static_cast<int>((static_cast<int64_t>(i) + nx / 2) % nx);
    for (int i = 0; i < ny; ++i)
        row[static_cast<size_t>(i)] = static_cast<int>((static_cast<int64_t>(i) + ny / 2) % ny);

    // Position of the output's first column and row in the centred grid. Halving both sizes
    // separately keeps middle on middle: nx = 8 and ox = 4 give gx = 2, and output column 2 reads
    // centred column 4. The value is negative when the output is larger than the grid.
    const int64_t gx = nx / 2 - ox / 2;
    const int64_t gy = ny / 2 - oy / 2;
    const int64_t plane = static_cast<int64_t>(nx) * ny;
    for (int64_t p = 0; p < planes; ++p) {
        for (int64_t j = 0; j < oy; ++j) {
            float* target = out + (p * oy + j) * ox;
            // Clearing must come before the range checks, since rows and columns outside the grid
            // are never assigned afterwards and out may hold old values.
            std::fill(target, target + ox, 0.0f);
            const int64_t y = gy + j;
            if (y < 0 || y >= ny)
                continue;
            const float* source = data + p * plane + static_cast<int64_t>(nx) * row[static_cast<size_t>(y)];
            // Limits k so that gx + k stays within 0 .. nx - 1, the valid range of the column
            // table. With nx = 8 and ox = 12, gx is -2 and k runs from 2 to 9; columns 0, 1, 10
            // and 11 keep their zeros.
            const int64_t kBegin = std::max<int64_t>(0, -gx);
            const int64_t kEnd = std::min<int64_t>(ox, nx - gx);
            for (int64_t k = kBegin; k < kEnd; ++k)
                target[k] = scale * source[column[static_cast<size_t>(gx + k)]];
        }
    }
    return true;
}

// IsRowOrColumn must accept the numbers this format produces, otherwise ScanDiffractionFileKind no
// longer recognises the pattern files.
std::string ScanPixelSuffix(int row, int column) { return Format(kScanPixelSuffix, row, column); }

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20)
                out += Format("\\u%04x", static_cast<unsigned>(u));
            else
                out += c;
        }
    }
    return out + "\"";
}

std::string JsonNumber(double value, const char* format)
{
    // JSON has no literal for NaN or infinity, so such values become null. A zero divisor in the
    // step calculations of the description therefore still gives a readable file.
    return std::isfinite(value) ? Format(format, value) : "null";
}

namespace {

// One member of a JSON object: a value text, or the members of an object.
struct JsonMember {
    std::string key;
    // Finished JSON text that AppendLines copies as it stands; strings must have gone through
    // JsonString before.
    std::string value;
    std::vector<JsonMember> members;
    // Decides which of value and members counts, so an object without members is still written
    // with its braces.
    bool object = false;
};

JsonMember Value(std::string key, std::string value)
{
    return {std::move(key), std::move(value), {}, false};
}

JsonMember Object(std::string key, std::vector<JsonMember> members)
{
    return {std::move(key), {}, std::move(members), true};
}

std::string Numbers(std::initializer_list<double> values, const char* format)
{
    std::string out = "[";
    // A length above 1 means that something already follows the bracket, so the separator is left
    // out before the first number. An empty list gives "[]".
    for (const double v : values)
        out += (out.size() > 1 ? ", " : "") + JsonNumber(v, format);
    return out + "]";
}

std::string Strings(std::initializer_list<const char*> values)
{
    std::string out = "[";
    for (const char* v : values)
        out += (out.size() > 1 ? ", " : "") + JsonString(v);
    return out + "]";
}

std::string Bool(int value)
{
    return value ? "true" : "false";
}

// Lines of four blanks per level; an object member opens with its key line and "{".
void AppendLines(std::vector<std::string>& lines, const std::vector<JsonMember>& members, int level)
{
    const std::string indent(static_cast<size_t>(4 * level), ' ');
    for (size_t i = 0; i < members.size(); ++i) {
        const JsonMember& m = members[i];
        // JSON allows no comma after the last member. For an object the comma belongs behind its
        // closing brace, not on the key line.
        const char* comma = i + 1 < members.size() ? "," : "";
        if (m.object) {
            lines.push_back(indent + JsonString(m.key) + " : ");
            lines.push_back(indent + "{");
            AppendLines(lines, m.members, level + 1);
            lines.push_back(indent + "}" + comma);
        } else {
            lines.push_back(indent + JsonString(m.key) + " : " + m.value + comma);
        }
    }
}

// The file [folder][name]: into the run's set, or through a temporary file of its own. 1 when it
// was written whole; file errors are reported, and a file of that name from an earlier run stays as
// it was.
int WriteNewFile(const std::string& folder, const std::string& name, CStagedFiles* set, unsigned type,
                 const std::function<void(CStdioFile&)>& write)
{
    // write returns nothing, so the 1 says only that it ran to its end.
    const auto writer = [&write](CStdioFile* file) {
        write(*file);
        return 1;
    };
    // The set receives the bare name because its folder was given to Begin; folder counts only for
    // a file written on its own.
    return set ? set->Write(name, writer, type) : WriteFileReplacing(folder + name, writer, type);
}

// Output folder with its trailing separator and the output name of the 4D-STEM files.
void ScanDiffractionNames(const CMultiSliceParams& ms, std::string& folder, std::string& name)
{
    // Writers, set functions and the listing all take their names from here, which keeps them in
    // agreement. The default name applies only when folder and name are both empty; an empty name
    // with a folder stays empty and yields files such as "_avg.dat". An empty folder stays empty
    // too, so that paths remain relative instead of starting at the root.
    folder = ms.m_strOutFolder;
    name = ms.m_strOutFolder.empty() && ms.m_strOutName.empty() ? "scan_dif" : ms.m_strOutName;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
}

// Size of every written pattern: the crop size or the grid; false when it is not positive.
bool ScanDiffractionSize(const CMultiSliceParams& ms, std::array<int, 2> size, int& ox, int& oy)
{
    // Both sizes are set even when the result is false; the error message of the description
    // prints them.
    ox = ms.m_b4dStemCrop ? ms.m_nCropX : size[0];
    oy = ms.m_b4dStemCrop ? ms.m_nCropY : size[1];
    return ox > 0 && oy > 0;
}

} // namespace

int WriteScanDiffraction(const CMultiSliceParams& ms, const float* data, std::array<int, 2> size, int planes,
                         const std::string& suffix, float weight, CStagedFiles* set)
{
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    const int nx = size[0], ny = size[1];
    int ox = 0, oy = 0;
    if (!data || nx <= 0 || ny <= 0 || planes <= 0 || !ScanDiffractionSize(ms, size, ox, oy))
        return 0;
    const int64_t values = static_cast<int64_t>(ox) * oy;
    // The byte count values * planes * 4 has to fit into 64 bits. Dividing the limit instead of
    // multiplying the values keeps the test itself from overflowing.
    if (values > std::numeric_limits<int64_t>::max() / 4 / planes)
        return 0;
    // Output is the data divided by weight, so a weight of 8 scales by 0.125. Zero means no
    // scaling and avoids a division by zero.
    const float scale = weight == 0.0f ? 1.0f : 1.0f / weight;

    std::vector<float> buffer;
    try {
        buffer.resize(static_cast<size_t>(values * planes));
    } catch (const std::bad_alloc&) {
        // A size beyond what a vector can hold raises length_error, not bad_alloc, so both are
        // caught; either way the function returns 0 before any file is opened.
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    if (!CentreDiffraction(data, nx, ny, planes, scale, ox, oy, buffer.data()))
        return 0;

    // The file has no header: planes follow one another, each with oy rows of ox floats. Four
    // bytes per value must stay in line with the "float32" and the data_dim order in the
    // description.
    return WriteNewFile(folder, name + suffix + ".dat", set, CFile::typeBinary, [&](CStdioFile& file) {
        file.Write(buffer.data(), static_cast<uint64_t>(values * planes) * 4);
    });
}

int WriteScanDiffractionMetadata(const CMultiSliceParams& ms, const ScanFrame& frame, std::array<int, 2> size,
                                 int planes, const std::string& version, float highTension, CStagedFiles* set)
{
    const std::string timeStamp = FormatTimeStamp(static_cast<int64_t>(std::time(nullptr)));
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    int ox = 0, oy = 0;
    if (!ScanDiffractionSize(ms, size, ox, oy)) {
        if (ms.m_pLog)
            ms.m_pLog->Write(Format("ERROR: Invalid 4D-STEM output size (%d, %d); no description written.", ox, oy));
        return 0;
    }
    const std::string base = folder + name;
    const char* g = "%.6G";

    const int p = ms.m_nReadoutPeriod;
    // Index of the last slice, not a count; an empty stack gives -1. The size is clamped before
    // the conversion to int.
    const int lastEntry = static_cast<int>(std::min<size_t>(ms.m_SliceStack.size(), INT32_MAX)) - 1;
    const float stackThickness = ms.GetThickness(lastEntry);
    // With a readout period the thickness axis starts at 0 and its step is the thickness for index
    // p - 1, so a period of 5 asks for index 4. Without a period, step and offset are both the
    // thickness of the whole stack.
    const float thicknessStep = p > 0 ? ms.GetThickness(p - 1) : stackThickness;
    const float thicknessOffset = p > 0 ? 0.0f : stackThickness;
    const float stepY = frame.sizeY / static_cast<float>(ms.m_nScanRows);
    const float stepX = frame.sizeX / static_cast<float>(ms.m_nScanColumns);
    // The step is the reciprocal of the repeated cell's length: 10 repeats of 0.4 nm give 4 nm and
    // thus 0.25 1/nm. Cropping drops pixels but does not change their spacing, so the crop size
    // does not enter.
    const float kStepY = 1.0f / (static_cast<float>(ms.m_nRepeatY) * ms.m_fCellY);
    const float kStepX = 1.0f / (static_cast<float>(ms.m_nRepeatX) * ms.m_fCellX);
    const float energy = highTension * 1000.0f;

    // Dimensions are listed slowest first, as the values lie in the pattern file, and y comes
    // before x in the blocks below as well.
    std::vector<JsonMember> top = {
        Value("name", JsonString(base)),
        Value("scheme", JsonString("scanned diffraction")),
        Value("data_type", JsonString("float32")),
        Value("data_dim", Format("[%d, %d, %d]", planes, oy, ox)),
        Value("data_dim_names", Strings({"thickness", "k_y", "k_x"})),
        Value("beam_energy_ev", JsonNumber(energy, "%.1f")),
        Value("file_folder", JsonString(folder)),
        Value("file_name", JsonString(name)),
        Value("file_extension", JsonString(".dat")),
        Value("scanned_diffraction", Bool(ms.m_b4dStemPatterns)),
    };
    // The entry holds the format with its placeholders unfilled; a reader inserts row and column
    // to get the name of one pattern file.
    if (ms.m_b4dStemPatterns)
        top.push_back(Value("scanned_diffraction_files", JsonString(base + kScanPixelSuffix + ".dat")));
    top.push_back(Value("averaged_diffraction", Bool(ms.m_b4dStemAverage)));
    if (ms.m_b4dStemAverage)
        top.push_back(Value("averaged_diffraction_file", JsonString(base + "_avg.dat")));
    // Rotation is multiplied by pi/180, so 90 is written as 1.5708.
    top.push_back(Object("scan", {
                                     Value("dims", Format("[%d, %d]", ms.m_nScanRows, ms.m_nScanColumns)),
                                     Value("dim_names", Strings({"y", "x"})),
                                     Value("step", Numbers({stepY, stepX}, g)),
                                     Value("offset", Numbers({frame.offsetY, frame.offsetX}, g)),
                                     Value("units", JsonString("nm")),
                                     Value("rotation", JsonNumber(frame.rotation * 0.0174532925199433, g)),
                                 }));
    // The offset is the middle pixel of the written pattern, not of the grid: a 256 by 256 crop of
    // a larger grid gives [128, 128].
    top.push_back(Object("diffraction", {
                                            Value("dims", Format("[%d, %d]", oy, ox)),
                                            Value("dim_names", Strings({"k_y", "k_x"})),
                                            Value("step", Numbers({kStepY, kStepX}, g)),
                                            Value("offset", Format("[%d, %d]", oy / 2, ox / 2)),
                                            Value("units", JsonString("1/nm")),
                                            Value("num_qep_config", Format("%d", ms.m_nRepeatsPerPixel)),
                                        }));
    top.push_back(Object("thickness", {
                                          Value("dims", Format("[%d]", planes)),
                                          Value("dim_names", Strings({"thickness"})),
                                          Value("step", Numbers({thicknessStep}, g)),
                                          Value("offset", Numbers({thicknessOffset}, g)),
                                          Value("units", JsonString("nm")),
                                      }));
    top.push_back(Value("averaged_tilt_precession", Bool(ms.m_b4dStemTiltAverage)));
    // step_num is one more than the stored step, so 10 is written as 11. Widening before the
    // addition avoids an overflow at the largest int.
    if (ms.m_b4dStemTiltAverage)
        top.push_back(Object("tilt_precession",
                             {
                                 Value("range", Numbers({ms.m_fPrecessionMin, ms.m_fPrecessionMax}, g)),
                                 Value("units", JsonString("mrad")),
                                 Value("step_num", Format("%lld", static_cast<long long>(ms.m_nPrecessionStep) + 1)),
                             }));
    top.push_back(Object("source", {
                                       Value("name", JsonString("Kestran GUI")),
                                       Value("version", JsonString(version)),
                                       Value("type", JsonString("simulation")),
                                       Value("timestamp", JsonString(timeStamp)),
                                   }));

    std::vector<std::string> lines = {"{"};
    // Level 1 because the outer braces are added here, outside the recursion.
    AppendLines(lines, top, 1);
    lines.push_back("}");

    return WriteNewFile(folder, name + ".json", set, CFile::typeText, [&lines](CStdioFile& file) {
        for (const std::string& line : lines)
            file.WriteString(line + "\n");
    });
}

std::string ScanDiffractionBase(const CMultiSliceParams& ms)
{
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    return folder + name;
}

std::string ScanDiffractionFolder(const CMultiSliceParams& ms)
{
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    return folder;
}

// The folder and name used here are derived again from ms by each later write and by the commit,
// so the output settings must not change until the set is committed.
bool BeginScanDiffractionSet(const CMultiSliceParams& ms, CStagedFiles& set, CFileException* error)
{
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    return set.Begin(folder, name, error);
}

bool CommitScanDiffractionSet(const CMultiSliceParams& ms, CStagedFiles& set, const std::vector<std::string>& obsolete,
                              CStagedFiles::CommitResult* result, CFileException* error)
{
    // This must be the same bare name under which WriteScanDiffractionMetadata put the description
    // into the set.
    return set.Commit(ScanDiffractionName(ms) + ".json", obsolete, result, error);
}

std::string ScanDiffractionName(const CMultiSliceParams& ms)
{
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    return name;
}

namespace {

// A number as "%04d" writes a non-negative int: four digits, or more without a leading zero.
bool IsRowOrColumn(const std::string& digits)
{
    // Ten digits are enough for the largest int and keep std::stoll from throwing; the comparison
    // below then rejects ten-digit values that are too large. "0012" and "12345" pass, while "012"
    // and "00012" do not, because the format never writes them.
    if (digits.size() < 4 || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return (digits.size() == 4 || digits[0] != '0') && std::stoll(digits) <= std::numeric_limits<int>::max();
}

} // namespace

ScanFileKind ScanDiffractionFileKind(const std::string& name, const std::string& file)
{
    // The prefix alone proves nothing: for the name "scan", the file "scan2_0001_0002.dat" passes
    // here and is rejected below because its rest does not start with "_".
    if (file.size() <= name.size() || file.compare(0, name.size(), name) != 0)
        return ScanFileKind::None;
    const std::string rest = file.substr(name.size());
    if (rest == ".json")
        return ScanFileKind::Description;
    if (rest == "_avg.dat")
        return ScanFileKind::Average;
    // "_" row "_" column ".dat"
    if (rest.size() < 6 || rest[0] != '_' || rest.compare(rest.size() - 4, 4, ".dat") != 0)
        return ScanFileKind::None;
    // Removes the leading "_" and the four characters of ".dat"; the length check above leaves at
    // least one character. "_0003_0012.dat" becomes "0003_0012" and splits at 4.
    const std::string numbers = rest.substr(1, rest.size() - 5);
    const size_t split = numbers.find('_');
    // The split is at the first "_", so a further one ends up in the column part and fails the
    // digit test. Thus "scan_0001_0002_0003.dat" is not taken for a pattern of "scan".
    if (split == std::string::npos || !IsRowOrColumn(numbers.substr(0, split)) ||
        !IsRowOrColumn(numbers.substr(split + 1)))
        return ScanFileKind::None;
    return ScanFileKind::Pattern;
}

bool ListScanDiffractionFiles(const CMultiSliceParams& ms, std::vector<std::string>& found)
{
    namespace fs = std::filesystem;
    std::string folder, name;
    ScanDiffractionNames(ms, folder, name);
    found.clear();
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing. An empty folder
    // name is replaced by "." because an empty path cannot be opened as a directory.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // Kept apart from ec so that an entry whose type cannot be read does not end the listing;
        // such an entry counts as a file.
        std::error_code kind;
        if (ScanDiffractionFileKind(name, file) != ScanFileKind::None && !it->is_directory(kind))
            found.push_back(file);
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    if (!ec)
        return true;
    // A listing broken off halfway is discarded, so callers never get a partial one. A folder that
    // does not exist simply contains no files and counts as success with an empty list.
    found.clear();
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}
