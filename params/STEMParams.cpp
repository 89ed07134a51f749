/*
 * Holds the microscope parameters and converts them to and from a text block whose layout depends
 * on its version. ValueLines is the one table of the leading value lines, which Write, Read and
 * UnreadFields all walk. After them come the aberration lines, the detector file name, the
 * detector count and the detector blocks, so a count has to be right before the lines it governs
 * are read. SetDefaults, assignment and Read each recompute the wavelength from the high tension
 * and set m_nDetectors to the length of m_Detectors.
 */
#include "params/STEMParams.h"

#include "params/AberrationTable.h"
#include "platform/Format.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

// The version given to new blocks. A new number must also go into IsKnownVersion, or Read would
// refuse what Write has just produced.
constexpr int kVersion = 2019091601;
// First version whose block goes on after the aberrations with the detector file name, the
// detector count and the detector blocks.
constexpr int kVersionDetectors = 2012032901;

bool IsKnownVersion(int version)
{
    // Only exact matches count: a number lying between two known versions is refused, because its
    // line layout is unknown.
    for (int v : {2007121201, 2008092601, 2008120901, 2012032901, 2013071601, 2019050301, 2019091601}) {
        if (v == version)
            return true;
    }
    return false;
}

// One value line of the block, the first block version that holds it and the name a user knows it by;
// one of the pointers is set.
struct ValueLine {
    // Read skips the line when the block's version is lower than this, and the member keeps the
    // value it had.
    int since;
    float* f;
    int* i;
    const char* name;
};

// Lines 1 to 21 of the block in file order; shared by Write, Read and the notes.
std::array<ValueLine, 21> ValueLines(CSTEMParams& p)
{
    namespace R = InputRange;
    // The order of the rows is the file layout, so a row cannot be moved without misreading
    // existing files. New rows may stand among old ones, as their version keeps older blocks
    // readable: a block of version 2007121201 holds 14 of the 21 lines. The aberration count must
    // stay last, because the lines it counts follow at once. The pointers lead into p and are
    // valid only while p lives.
    return {{
        {2007121201, &p.m_fAperture, nullptr, R::Aperture.label},
        {2019091601, &p.m_fApertureSmoothness, nullptr, R::ApertureEdge.label},
        {2019050301, &p.m_fApertureAsymmetry, nullptr, R::Asymmetry.label},
        {2019050301, &p.m_fApertureAsymmetryDir, nullptr, R::AsymmetryDirection.label},
        {2007121201, &p.m_fDetInner, nullptr, "Detector inner angle of old blocks [mrad]"},
        {2007121201, &p.m_fDetOuter, nullptr, "Detector outer angle of old blocks [mrad]"},
        {2007121201, &p.m_fFocusSpread, nullptr, R::FocusSpread.label},
        {2007121201, &p.m_fKernelWidth, nullptr, R::KernelWidth.label},
        {2007121201, &p.m_fHighTension, nullptr, R::HighTension.label},
        {2007121201, &p.m_fProbeSampling, nullptr, "Probe display sampling [nm/pixel]"},
        {2007121201, &p.m_fSourceRadius, nullptr, R::SourceSize.label},
        {2007121201, nullptr, &p.m_nKernelSize, R::KernelSamples.label},
        {2007121201, &p.m_fTiltX, nullptr, R::BeamTiltX.label},
        {2007121201, &p.m_fTiltY, nullptr, R::BeamTiltY.label},
        {2007121201, &p.m_fApertureShiftX, nullptr, R::ApertureShiftX.label},
        {2007121201, &p.m_fApertureShiftY, nullptr, R::ApertureShiftY.label},
        {2008092601, &p.m_fReserved1, nullptr, "Reserved microscope value 1"},
        {2008120901, &p.m_fReserved2, nullptr, "Reserved microscope value 2"},
        {2008120901, nullptr, &p.m_nReserved, "Reserved microscope value 3"},
        {2013071601, nullptr, &p.m_nSourceProfile, "Source profile"},
        {2007121201, nullptr, &p.m_nAberrations, "Number of aberrations"},
    }};
}

// The cast gives both branches a common type; float* and int* have none.
const void* Member(const ValueLine& line) { return line.f ? static_cast<const void*>(line.f) : line.i; }

} // namespace

CSTEMParams::CSTEMParams() : CSTEMParams(nullptr) {}

CSTEMParams::CSTEMParams(CLogFile* log) : CParamBlock(log)
{
    m_strName = "Microscope Parameters";
    m_nVersion = kVersion;
    SetDefaults();
}

CSTEMParams::CSTEMParams(const CSTEMParams& other) : CParamBlock(other.m_pLog)
{
    // The assignment below copies neither name nor version, so both are set here. Read compares
    // the title of a block with this name.
    m_strName = "Microscope Parameters";
    m_nVersion = kVersion;
    *this = other;
}

CSTEMParams::~CSTEMParams() = default;

float CSTEMParams::WavelengthFromHighTension(float kV)
{
    // Rounded constants, as every stored, shown and slice-library value has them; the engine keeps exact ones.
    const double u = kV;
    // Relativistic electron wavelength, worked out in double and narrowed at the end. For 300 the
    // product is 1322 * 300 = 396600 and its root about 629.76, which gives about 0.0019687. A
    // tension of 0 gives infinity, and a NaN tension gives a NaN wavelength.
    return static_cast<float>(1.239842447 / std::sqrt((u + 1022.0) * u));
}

int CSTEMParams::UsedAberrations() const
{
    // Read caps the stored count at the top only, so a negative one from a file can remain in
    // m_nAberrations. Loops and copy sizes use this value instead, which stays within the array.
    return std::clamp(m_nAberrations, 0, kMaxAberrations);
}

void CSTEMParams::SetAberrationCount(int count)
{
    const int used = UsedAberrations();
    const int wanted = std::clamp(count, 0, kMaxAberrations);
    // Going from 2 to 5 clears entries 2, 3 and 4 and keeps 0 and 1. Lowering the count leaves the
    // cut-off values in the array, so they have to be cleared here before they come into use
    // again.
    for (int i = used; i < wanted; ++i)
        m_afAberrations[i][0] = m_afAberrations[i][1] = 0.0f;
    m_nAberrations = wanted;
}

void CSTEMParams::SetDefaults()
{
    m_fAperture = 30.0f;
    m_fApertureSmoothness = 0.05f;
    m_fApertureAsymmetry = 0.0f;
    m_fApertureAsymmetryDir = 0.0f;
    m_fDetInner = 0.0f;
    m_fDetOuter = 30.0f;
    m_fFocusSpread = 3.0f;
    m_fKernelWidth = 2.0f;
    m_fHighTension = 300.0f;
    // Must follow the high tension, from which it is computed.
    m_fWavelength = WavelengthFromHighTension(m_fHighTension);
    m_fProbeSampling = 0.005f;
    m_fSourceRadius = 0.01f;
    m_nKernelSize = 7;
    m_nAberrations = 0;
    std::memset(m_afAberrations, 0, sizeof m_afAberrations);
    m_fTiltX = 0.0f;
    m_fTiltY = 0.0f;
    m_fApertureShiftX = 0.0f;
    m_fApertureShiftY = 0.0f;
    m_fReserved1 = 0.0f;
    m_fReserved2 = 0.0f;
    m_nSourceProfile = 1;
    m_nReserved = 1;
    m_Detectors.clear();
    m_Detectors.shrink_to_fit();
    // One default detector goes in, as IsEqual never reports a record without detectors as equal.
    m_Detectors.emplace_back(m_pLog);
    m_nDetectors = 1;
    m_nDetectorUpdate = 1;
    m_strSource = m_strAberrationSource = ValueSource::kDefaults;
    // Setting the values does not end the notes by itself: if an unreadable kernel size was noted
    // while the member was 7, the default 7 has the same bits and the note would still hold.
    ForgetUnread();
}

void CSTEMParams::NameSource(const std::string& source)
{
    m_strSource = m_strAberrationSource = source;
    // Reaches only notes that exist already, so the source has to be named after the read that
    // makes them.
    NameUnreadSource(source);
    for (CDetectorParams& d : m_Detectors)
        d.NameSource(source);
}

std::vector<std::pair<std::string, std::string>> CSTEMParams::UnreadFields() const
{
    std::vector<std::pair<std::string, std::string>> fields;
    // The cast is needed because the table holds writable pointers, which Read uses to fill the
    // members.
    for (const ValueLine& line : ValueLines(const_cast<CSTEMParams&>(*this)))  // only read
        if (const std::string* text = UnreadText(Member(line)))
            fields.emplace_back(line.name, *text);
    // Entries beyond the used count are left out, as Write does not store them either. The index
    // shown counts from 0, like the one in the file.
    for (int i = 0; i < UsedAberrations(); ++i)
        for (int c = 0; c < 2; ++c)
            if (const std::string* text = UnreadText(&m_afAberrations[i][c]))
                fields.emplace_back(Format("Aberration %d (%s)", i, c == 0 ? "X" : "Y"), *text);
    // Detectors live outside this record's own memory and keep their own notes, so they are asked
    // separately.
    for (const CDetectorParams& d : m_Detectors) {
        const auto part = d.UnreadFields();
        fields.insert(fields.end(), part.begin(), part.end());
    }
    return fields;
}

CSTEMParams& CSTEMParams::operator=(const CSTEMParams& other)
{
    // Needed for more than speed: on self-assignment the memset and the clear below would wipe the
    // very values to be copied.
    if (this == &other)
        return *this;
    m_fAperture = other.m_fAperture;
    m_fApertureSmoothness = other.m_fApertureSmoothness;
    m_fApertureAsymmetry = other.m_fApertureAsymmetry;
    m_fApertureAsymmetryDir = other.m_fApertureAsymmetryDir;
    m_fDetInner = other.m_fDetInner;
    m_fDetOuter = other.m_fDetOuter;
    m_fFocusSpread = other.m_fFocusSpread;
    m_fKernelWidth = other.m_fKernelWidth;
    m_fHighTension = other.m_fHighTension;
    // Derived, never taken over: a source whose wavelength is stale must not spread it.
    m_fWavelength = WavelengthFromHighTension(m_fHighTension);
    m_fProbeSampling = other.m_fProbeSampling;
    m_fSourceRadius = other.m_fSourceRadius;
    m_nKernelSize = other.m_nKernelSize;
    m_fTiltX = other.m_fTiltX;
    m_fTiltY = other.m_fTiltY;
    m_fApertureShiftX = other.m_fApertureShiftX;
    m_fApertureShiftY = other.m_fApertureShiftY;
    m_fReserved1 = other.m_fReserved1;
    m_fReserved2 = other.m_fReserved2;
    m_nReserved = other.m_nReserved;
    m_nSourceProfile = other.m_nSourceProfile;
    m_nAberrations = other.m_nAberrations;
    // Clears the whole array first, so that entries beyond the source's count do not keep this
    // record's former values. The copy size comes from UsedAberrations, since a negative count
    // cast to size_t would be enormous.
    std::memset(m_afAberrations, 0, sizeof m_afAberrations);
    std::memcpy(m_afAberrations, other.m_afAberrations,
                static_cast<size_t>(other.UsedAberrations()) * sizeof m_afAberrations[0]);
    m_Detectors.clear();
    m_Detectors.shrink_to_fit();
    m_Detectors = other.m_Detectors;
    // Taken from the list itself, so the count is right even if the source's count had drifted
    // from its list.
    m_nDetectors = static_cast<int>(m_Detectors.size());
    m_nDetectorUpdate = 1;
    m_strSource = other.m_strSource;
    m_strAberrationSource = other.m_strAberrationSource;
    // The notes go with the values they stand for (the same members of the same record type).
    m_UnreadValues = other.m_UnreadValues;
    return *this;
}

int CSTEMParams::IsEqual(const CSTEMParams& other) const
{
    // Both lists must name the same members in the same order, as they are compared by position.
    // The wavelength is left out because it follows from the high tension; source names, the
    // detector file name and the notes do not count either.
    const float* const mine[] = {&m_fAperture,     &m_fApertureSmoothness, &m_fApertureAsymmetry,
                                 &m_fApertureAsymmetryDir, &m_fDetInner, &m_fDetOuter,
                                 &m_fFocusSpread,  &m_fKernelWidth,        &m_fHighTension,
                                 &m_fProbeSampling, &m_fSourceRadius,      &m_fTiltX,
                                 &m_fTiltY,        &m_fApertureShiftX,     &m_fApertureShiftY,
                                 &m_fReserved1,    &m_fReserved2};
    const float* const theirs[] = {
        &other.m_fAperture,     &other.m_fApertureSmoothness, &other.m_fApertureAsymmetry,
        &other.m_fApertureAsymmetryDir, &other.m_fDetInner,   &other.m_fDetOuter,
        &other.m_fFocusSpread,  &other.m_fKernelWidth,        &other.m_fHighTension,
        &other.m_fProbeSampling, &other.m_fSourceRadius,      &other.m_fTiltX,
        &other.m_fTiltY,        &other.m_fApertureShiftX,     &other.m_fApertureShiftY,
        &other.m_fReserved1,    &other.m_fReserved2};
    // Checks the lengths only; two members swapped in one list would still compile.
    static_assert(std::size(mine) == std::size(theirs));
    for (size_t k = 0; k < std::size(mine); ++k) {
        // NaN equals nothing, so a record with an unreadable float among these members is unequal
        // even to an exact copy of itself.
        if (!(*mine[k] == *theirs[k]))
            return 0;
    }
    if (m_nKernelSize != other.m_nKernelSize || m_nAberrations != other.m_nAberrations ||
        m_nReserved != other.m_nReserved || m_nSourceProfile != other.m_nSourceProfile)
        return 0;
    const int pairs = std::min(UsedAberrations(), other.UsedAberrations());
    // Compares bytes, unlike the loop above: 0 and -0 differ here, while two NaNs with the same
    // bits match.
    if (pairs > 0 && std::memcmp(m_afAberrations, other.m_afAberrations,
                                 static_cast<size_t>(pairs) * sizeof m_afAberrations[0]) != 0)
        return 0;
    // Two empty detector lists count as unequal, too.
    if (m_Detectors.size() != other.m_Detectors.size() || m_Detectors.empty())
        return 0;
    for (size_t k = 0; k < m_Detectors.size(); ++k) {
        const CDetectorParams& a = m_Detectors[k];
        const CDetectorParams& b = other.m_Detectors[k];
        if (a.m_strProfile != b.m_strProfile || a.m_strName != b.m_strName || !(a.m_fTheta1 == b.m_fTheta1) ||
            !(a.m_fTheta2 == b.m_fTheta2) || !(a.m_fPhi0 == b.m_fPhi0) || !(a.m_fPhi1 == b.m_fPhi1) ||
            !(a.m_fDcx == b.m_fDcx) || !(a.m_fDcy == b.m_fDcy) || a.m_nMoment != b.m_nMoment)
            return 0;
    }
    // Equal values are not enough: the result is 0 while m_nDetectorUpdate is 0 in either record.
    // SetDefaults, assignment and Read set it to 1.
    return m_nDetectorUpdate != 0 && other.m_nDetectorUpdate != 0 ? 1 : 0;
}

void CSTEMParams::GetDetectorAngleRange(float& inner, float& outer) const
{
    // Start values that a detector narrows or widens: detectors of 10 to 50 and 30 to 200 give 10
    // and 200. Without detectors they are returned as they are, so inner is then greater than
    // outer.
    inner = 100000.0f;
    outer = 0.0f;
    for (const CDetectorParams& d : m_Detectors) {
        // The running value has to be the first argument: std::min and std::max return the first
        // one when a comparison with NaN fails, so an unreadable angle is passed over.
        inner = std::min(inner, d.m_fTheta1);
        outer = std::max(outer, d.m_fTheta2);
    }
}

int CSTEMParams::WriteAberrationLine(CStdioFile* file, int index, float x, float y, std::string comment)
{
    return WriteString(file, Format("%d %g %g", index, static_cast<double>(x), static_cast<double>(y)),
                       std::move(comment));
}

int CSTEMParams::WriteApertureLine(CStdioFile* file, float a, float b, float c, float d, std::string comment)
{
    return WriteString(file,
                       Format("%g %g %g %g", static_cast<double>(a), static_cast<double>(b),
                              static_cast<double>(c), static_cast<double>(d)),
                       std::move(comment));
}

int CSTEMParams::ReadAberrationLine(CStdioFile* file, int& index, float& x, float& y, std::string* texts)
{
    std::string line;
    if (!file || !ReadString(file, line) || line.empty())
        return 0;
    // For "3 1.5 -2" the separators are at 1 and 5, which gives index 3, x "1.5" and y "-2". The
    // second coefficient takes all the rest of the line.
    const size_t first = line.find_first_of(" ;");
    if (first == std::string::npos)
        return 0;
    // A line with a single separator lacks a value; reading it would put the index into x.
    const size_t second = line.find_first_of(" ;", first + 1);
    if (second == std::string::npos)
        return 0;
    int64_t i = 0;
    if (ReadIntegerText(line.substr(0, first), i) != NumberText::Number)
        return 0;
    // Clamped so that an oversized index fails the caller's range check. A plain cast would turn
    // 4294967297 into 1, a valid entry.
    index = static_cast<int>(std::clamp<int64_t>(i, INT_MIN, INT_MAX));
    // A coefficient that is no number reads as NaN, which no run takes; its text is kept by the caller.
    // An empty one (two separators in a row) is 0.
    const auto coefficient = [](const std::string& text, float& value) {
        // The parse result decides, not the value: an empty text and an unusable one are told
        // apart here, since the first becomes 0 and the second NaN.
        const NumberText read = ReadFloatText(text, value);
        if (read == NumberText::Empty)
            value = 0.0f;
        else if (read != NumberText::Number)
            value = std::numeric_limits<float>::quiet_NaN();
    };
    const std::string xText = line.substr(first + 1, second - first - 1), yText = line.substr(second + 1);
    coefficient(xText, x);
    coefficient(yText, y);
    // The pointer may be null; otherwise it must lead to two strings. Both texts are handed over,
    // also those that were read as numbers, and the caller picks the ones it needs.
    if (texts) {
        texts[0] = xText;
        texts[1] = yText;
    }
    return 1;
}

int CSTEMParams::LoadAberrationFile(const std::string& path)
{
    // Tables are only ever dropped on a window.
    const int ok = ReadAberrationTableFile(*this, path);
    // Only the aberrations have a new origin now, so m_strSource stays. After a failed load the
    // old name stays as well.
    if (ok)
        m_strAberrationSource = ValueSource::AberrationTable(path);
    return ok;
}

int CSTEMParams::ReadVarnoAberrations(CFile* file)
{
    return ReadAberrationTable(*this, file);
}

int CSTEMParams::Write(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing microscope parameters to file.");
        return 0;
    }
    int ok = WriteHeader(file);
    // A value the file held as no number goes back as it stood, until it is set.
    const auto shown = [&](const float& value) {
        const std::string* text = UnreadText(&value);
        return text ? *text : Format("%g", static_cast<double>(value));
    };
    // All lines are written, whatever version the values were read from: Read keeps a file's
    // version in a local variable, so m_nVersion in the header still names the newest layout.
    for (const ValueLine& line : ValueLines(*this)) {
        if (!ok)
            break;
        if (const std::string* text = UnreadText(Member(line)))
            ok = WriteString(file, *text, {});
        else
            ok = line.f ? WriteFloat(file, *line.f, {}) : WriteInt(file, *line.i, {});
    }
    if (ok) {
        for (int i = 0; i < UsedAberrations(); ++i) {
            const float(&pair)[2] = m_afAberrations[i];
            // One unreadable coefficient is enough to build the line from texts. If x was noted as
            // "abc" and y is 1.5, entry 2 goes out as "2 abc 1.5", where a plain number format
            // would write the NaN in place of the user's text.
            const int written = UnreadText(&pair[0]) || UnreadText(&pair[1])
                                    ? WriteString(file, Format("%d %s %s", i, shown(pair[0]).c_str(), shown(pair[1]).c_str()), {})
                                    : WriteAberrationLine(file, i, pair[0], pair[1], {});
            if (!written) {
                Log("ERROR: Failed to write aberration parameters to file.");
                ok = 0;
                break;
            }
        }
    }
    ok = ok && WriteString(file, "'" + m_strDetectorFile + "'", {});
    // Read expects as many blocks as this count says, while the loop below goes by the list, so
    // whoever changes m_Detectors must keep m_nDetectors in step.
    ok = ok && WriteInt(file, m_nDetectors, {});
    if (ok) {
        for (CDetectorParams& d : m_Detectors) {
            // The detector reports the failure to its own log.
            if (!d.Write(file)) {
                Log("ERROR: Failed to write detector parameters to file.");
                ok = 0;
                break;
            }
        }
    }
    if (!ok)
        Log("ERROR: Failed to write microscope parameters to file.");
    return ok ? 1 : 0;
}

int CSTEMParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading microscope parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    // Header values go into locals, so a block of another kind leaves the record untouched.
    if (!ReadHeader(file, title, version) || title != m_strName) {
        Log("ERROR: Unexpected content while reading microscope parameters.");
        return 0;
    }
    // The user's detectors are replaced only by a block that can be read.
    if (!IsKnownVersion(version)) {
        Log("ERROR: Unsupported version of parameter file.");
        return 0;
    }
    // From here on the record changes, even if the read fails later.
    m_Detectors.clear();
    m_Detectors.shrink_to_fit();
    m_nDetectorUpdate = 1;
    m_nDetectors = 0;
    m_strDetectorFile.clear();

    // Reading a line renews only its own member's note. Notes from an earlier file would otherwise
    // remain for lines this version lacks and for aberrations beyond the new count.
    ForgetUnread();
    int ok = 1;
    for (const ValueLine& line : ValueLines(*this)) {
        // After a failure the remaining lines are no longer read, but the loop runs on, so the
        // wavelength is still brought in step with the high tension. A line newer than the block
        // is passed over without consuming anything: a block of version 2013071601 yields 18 of
        // the 21 values.
        if (ok && line.since <= version)
            ok = line.f ? ReadFloat(file, *line.f) : ReadInt(file, *line.i);
        // A value that is no number is NaN, which every dialog shows and no run takes.
        if (line.f && UnreadText(line.f)) {
            *line.f = std::numeric_limits<float>::quiet_NaN();
            // ReadFloat noted the bits the member had before the NaN; without this call the note
            // would count as ended and the text would be lost.
            KeepStandIn(line.f);
        }
        if (line.f == &m_fHighTension)
            m_fWavelength = WavelengthFromHighTension(m_fHighTension);
    }
    // A count that is no number cannot tell how many lines follow. It is not kept as text either:
    // the count written back must be that of the lines written after it.
    if (UnreadText(&m_nAberrations)) {
        // ReadInt left the count at its former value, which says nothing about this file. Setting
        // ok to 0 keeps the loop below from reading by it.
        ForgetUnread(&m_nAberrations);
        ok = 0;
    }

    // The array ends at kMaxAberrations, and the index check in the loop relies on this count.
    if (m_nAberrations > kMaxAberrations)
        m_nAberrations = kMaxAberrations;
    for (int k = 0; ok && k < m_nAberrations; ++k) {
        int index = -1;
        float x = 0.0f, y = 0.0f;
        std::string texts[2];
        // The index on the line, not its position, picks the entry. With a count of 3 the lines
        // may bring 0 to 2 in any order; a repeated index overwrites the earlier pair, and 3 or -1
        // ends the read.
        if (!ReadAberrationLine(file, index, x, y, texts) || index < 0 || index >= m_nAberrations) {
            Log("ERROR: Failed to read aberration parameters from file.");
            ok = 0;
            break;
        }
        m_afAberrations[index][0] = x;
        m_afAberrations[index][1] = y;
        // A NaN here means the text was no number. It is already stored, so NoteUnread takes the
        // right bits and KeepStandIn is not needed.
        for (int c = 0; c < 2; ++c)
            if (std::isnan(m_afAberrations[index][c]))
                NoteUnread(&m_afAberrations[index][c], texts[c]);
    }

    // Older blocks end with the aberrations. For them m_nDetectors stays 0, and the detector is
    // made from the two old angles further down.
    if (version >= kVersionDetectors && ok) {
        std::string line;
        ok = ReadString(file, line);
        if (ok) {
            // The name is written between quotes as it stands, so its end is the last quote: a
            // file name with an apostrophe reads back whole.
            const size_t p1 = line.find('\'');
            const size_t p2 = line.rfind('\'');
            // A single quote gives the same position twice and is refused, while two quotes in a
            // row give an empty name.
            if (p1 != std::string::npos && p2 != std::string::npos && p2 > p1) {
                m_strDetectorFile = line.substr(p1 + 1, p2 - p1 - 1);
            } else {
                // The line has been consumed, so ok stays set and the read goes on with the count
                // line.
                Log("ERROR: Failed to parse for external detector parameter file.");
                m_strDetectorFile = "detectors.prm";
            }
            // ReadInt also returns 1 for a text that is no number, hence the second test. The note
            // is dropped either way, because the count is set from the list at the end.
            ok = ReadInt(file, m_nDetectors) && !UnreadText(&m_nDetectors);
            ForgetUnread(&m_nDetectors);
        }
    }

    if (m_nDetectors > 0 && ok) {
        CDetectorParams detector(m_pLog);
        // A corrupt count must not drive reads past the end of the file: stop at the first failure.
        for (int k = 0; k < m_nDetectors; ++k) {
            // The same object serves all blocks, so it is reset lest values of the previous
            // detector carry over.
            detector.SetDefaults();
            if (!detector.Read(file)) {
                Log("ERROR: Failed to read detector parameters from file.");
                ok = 0;
                break;
            }
            // Added only after its whole block was read, so a half-read detector never enters the
            // list.
            m_Detectors.push_back(detector);
        }
        // If the third of 4 blocks fails, the 2 sets before it are kept, yet the result is 0.
        if (static_cast<int64_t>(m_Detectors.size()) < m_nDetectors)
            Log("Warning: Invalid number of detector parameter sets. A reduced number of sets were loaded.");
    }

    // Also reached after a failure, so once the version was accepted the record ends up with at
    // least one detector.
    if (m_Detectors.empty()) {
        Log("No detector set was loaded, adding an annular detector from obsolete parameters.");
        CDetectorParams detector(m_pLog);
        detector.m_fTheta1 = m_fDetInner;
        detector.m_fTheta2 = m_fDetOuter;
        m_Detectors.push_back(detector);
    }
    // Replaces the count from the file, which may be too high, zero or negative, by the number of
    // sets present.
    m_nDetectors = static_cast<int>(m_Detectors.size());
    if (!ok)
        Log("ERROR: Failed to read microscope parameters from file.");
    // On 0 the values read before the failure stay in the record, so a caller that wants its old
    // values back has to read into a copy.
    return ok ? 1 : 0;
}
