/*
 * Holds one detector's geometry, name, sensitivity profile and moment, and moves it to and from
 * text in two forms. Write and Read handle a versioned block with one value per line;
 * FormatListLine and ParseListLine handle a single comma-separated line that carries no moment.
 * Text that was no number is noted under the address of its member, which then holds NaN. Write
 * and UnreadFields look the note up by that same address.
 */
#include "params/DetectorParams.h"

#include "platform/Format.h"
#include "platform/NumberText.h"

#include <limits>

const char* const kDetectorListBlockComment = "   # detector parameter block";
const char* const kDetectorListVersionComment = "   # detector parameter file version";
const char* const kDetectorListCountComment =
    "   # number of detectors defined below = number of lines to read";
const char* const kDetectorListLineComment =
    "    # detector definition: theta1, theta2 [mrad], phi0, phi1 [deg], dcx, dcy [mrad], name, "
    "sensitivity profile";

namespace {

// The version given to new blocks. Write always puts out the profile and the moment, so this must
// stay at or above both thresholds that Read tests.
constexpr int kBlockVersion = 2021061601;
constexpr int kBlockVersionProfile = 2016021801;
constexpr int kBlockVersionMoment = 2021061601;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // For two blanks, "abc" and one blank, first is 2 and the last match is 4, so 3 characters are
    // kept. Text of blanks only becomes empty.
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsAcceptedBlockVersion(int version)
{
    return version == 2012032501 || version == 2013041001 || version == kBlockVersionProfile ||
           version == kBlockVersionMoment;
}

} // namespace

CDetectorParams::CDetectorParams() : CDetectorParams(nullptr) {}

CDetectorParams::CDetectorParams(CLogFile* log) : CParamBlock(log)
{
    // The block title lives in the base; m_strName of this class is the detector's name.
    CParamBlock::m_strName = "Detector Parameters";
    m_nVersion = kBlockVersion;
}

void CDetectorParams::SetDefaults()
{
    m_strName = "Default";
    m_strProfile.clear();
    m_fTheta1 = 0.0f;
    m_fTheta2 = 1.0f;
    m_fPhi0 = 0.0f;
    m_fPhi1 = 0.0f;
    m_fDcx = 0.0f;
    m_fDcy = 0.0f;
    m_nMoment = 0;
    m_strSource = ValueSource::kDefaults;
    // Notes of unread text belong to the old values and must go with them, or Write would put the
    // old text back in place of a default.
    ForgetUnread();
}

void CDetectorParams::NameSource(const std::string& source)
{
    m_strSource = source;
    NameUnreadSource(source);
}

std::vector<std::pair<std::string, std::string>> CDetectorParams::UnreadFields() const
{
    namespace R = InputRange;
    // The member addresses are the keys of the notes, so each must be paired with the label of the
    // same field.
    const std::pair<const float*, const char*> fields[] = {
        {&m_fTheta1, R::DetectorInner.label}, {&m_fTheta2, R::DetectorOuter.label},
        {&m_fPhi0, R::AzimuthStart.label},    {&m_fPhi1, R::AzimuthEnd.label},
        {&m_fDcx, R::DetectorCentreX.label},  {&m_fDcy, R::DetectorCentreY.label},
    };
    std::vector<std::pair<std::string, std::string>> unread;
    for (const auto& [member, label] : fields)
        if (const std::string* text = UnreadText(member))
            unread.emplace_back(std::string(label) + " of detector \"" + m_strName + "\"", *text);
    if (const std::string* text = UnreadText(&m_nMoment))
        unread.emplace_back("Moment of detector \"" + m_strName + "\"", *text);
    return unread;
}

void CDetectorParams::StandInNaN(float& member)
{
    // A value that is no number is NaN, which every dialog shows and no run takes.
    if (!UnreadText(&member))
        return;
    member = std::numeric_limits<float>::quiet_NaN();
    KeepStandIn(&member);
}

int CDetectorParams::Write(CStdioFile* file)
{
    // Each later step runs only while ok holds, so the first failure stops the writing. The order
    // of the values is the file format and must match Read.
    int ok = WriteHeader(file);
    ok = ok && WriteString(file, m_strName, {});
    // A value the file held as no number goes back as it stood, until it is set.
    for (const float* value : {&m_fTheta1, &m_fTheta2, &m_fPhi0, &m_fPhi1, &m_fDcx, &m_fDcy}) {
        const std::string* text = UnreadText(value);
        ok = ok && (text ? WriteString(file, *text, {}) : WriteFloat(file, *value, {}));
    }
    ok = ok && WriteString(file, m_strProfile, {});
    const std::string* moment = UnreadText(&m_nMoment);
    ok = ok && (moment ? WriteString(file, *moment, {}) : WriteInt(file, m_nMoment, {}));
    if (!ok)
        Log("ERROR: Failed to write detector parameters to file.");
    return ok ? 1 : 0;
}

int CDetectorParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading detector parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    // The title is compared with the base class's m_strName; the unqualified name here would be
    // the detector's own.
    if (!ReadHeader(file, title, version) || title != CParamBlock::m_strName) {
        Log("ERROR: Unexpected content while reading detector parameters.");
        return 0;
    }
    if (!IsAcceptedBlockVersion(version)) {
        Log("ERROR: Unsupported version of detector parameter file.");
        return 0;
    }
    // Cleared before the first value is read, so that a note from an earlier load cannot turn a
    // good new value into NaN.
    ForgetUnread();
    int ok = ReadString(file, m_strName);
    for (float* value : {&m_fTheta1, &m_fTheta2, &m_fPhi0, &m_fPhi1, &m_fDcx, &m_fDcy}) {
        ok = ok && ReadFloat(file, *value);
        StandInNaN(*value);
    }
    // Older blocks end before this line. Reading it regardless would consume whatever follows the
    // block in the file.
    if (version >= kBlockVersionProfile)
        ok = ok && ReadString(file, m_strProfile);
    if (version >= kBlockVersionMoment)
        ok = ok && ReadInt(file, m_nMoment);
    if (!ok) {
        Log("ERROR: Failed to read detector parameters from file.");
        return 0;
    }
    return 1;
}

std::string CDetectorParams::FormatListLine() const
{
    // Two decimals only, so a line read back can differ from the member: 12.346 is written as
    // 12.35.
    return Format("%.2f, %.2f, %.2f, %.2f, %.2f, %.2f, '%s', '%s'", static_cast<double>(m_fTheta1),
                  static_cast<double>(m_fTheta2), static_cast<double>(m_fPhi0), static_cast<double>(m_fPhi1),
                  static_cast<double>(m_fDcx), static_cast<double>(m_fDcy), m_strName.c_str(),
                  m_strProfile.c_str());
}

int CDetectorParams::WriteTesselLine(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing Tessel detector parameters to file.");
        return 0;
    }
    return WriteString(file, FormatListLine(), kDetectorListLineComment);
}

int CDetectorParams::ParseListLine(CStdioFile* file, int listVersion)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading detector parameters from file.");
        return 0;
    }
    std::string line;
    const int read = ReadString(file, line);
    // Done after the line is read but before any return, so a failed read leaves defaults and not
    // the previous detector. It also clears earlier notes.
    SetDefaults();
    if (!read)
        return 0;
    // The line has already been consumed by now, even when the version is refused.
    if (listVersion != kDetectorListVersionNoProfile && listVersion != kDetectorListVersion)
        return 0;

    // Six numbers, each ended by a comma; each is stored as soon as it is found.
    size_t pos = 0;
    for (float* value : {&m_fTheta1, &m_fTheta2, &m_fPhi0, &m_fPhi1, &m_fDcx, &m_fDcy}) {
        // The sixth number needs its comma too. When one is missing the call fails, but numbers
        // already found stay stored: "10, 20" leaves the first at 10 and the second at its
        // default.
        const size_t comma = line.find(',', pos);
        if (comma == std::string::npos)
            return 0;
        // An empty field is 0; one that is no number is noted with its text.
        const std::string field = line.substr(pos, comma - pos);
        const NumberText read = ReadFloatText(field, *value);
        if (read == NumberText::Empty)
            *value = 0.0f;
        else if (read != NumberText::Number) {
            // Noted before StandInNaN, which acts only on members that have a note. The text is
            // kept without its outer blanks.
            NoteUnread(value, Trimmed(field));
            StandInNaN(*value);
        }
        pos = comma + 1;
    }

    const size_t nameOpen = line.find('\'', pos);
    // A missing opening quote carries npos over to nameClose, so the single test below covers both
    // quotes. The name ends at the next quote after the opening one.
    const size_t nameClose = nameOpen == std::string::npos ? nameOpen : line.find('\'', nameOpen + 1);
    if (nameClose == std::string::npos)
        return 0;
    m_strName = line.substr(nameOpen + 1, nameClose - nameOpen - 1);

    // In the version without a profile, m_strProfile stays empty from SetDefaults.
    if (listVersion == kDetectorListVersion) {
        // The profile follows the comma after the name's closing quote, so a comma inside the
        // name does not split it; without that comma the next quoted text is taken.
        const size_t comma = line.find(',', nameClose + 1);
        const size_t from = comma == std::string::npos ? nameClose + 1 : comma + 1;
        const size_t open = line.find('\'', from);
        const size_t close = open == std::string::npos ? open : line.find('\'', open + 1);
        // The profile must be quoted even when empty: '' gives an empty string, while a missing
        // pair of quotes fails the line with the name and numbers already stored.
        if (close == std::string::npos)
            return 0;
        m_strProfile = line.substr(open + 1, close - open - 1);
    }
    return 1;
}
