/*
 * Moves a record's values to and from a text file, one value to a line, and remembers the text of
 * number lines it could not use. The typed writers format a value for WriteLine, the typed readers
 * parse what ReadLine returns, and both line functions turn a CFileException into a 0. When
 * ReadInt, ReadUInt or ReadFloat cannot use a line, the member stays as it is and gets a note,
 * found again by the member's offset in the record and its present bits.
 */
#include "params/ParamBlock.h"

#include "params/LogFile.h"
#include "platform/Format.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Every number a record holds is 32 bits wide.
uint32_t Bits(const void* member)
{
    uint32_t bits = 0;
    std::memcpy(&bits, member, sizeof bits);
    return bits;
}

} // namespace

CParamBlock::CParamBlock() = default;

CParamBlock::CParamBlock(CLogFile* log) : m_pLog(log) {}

int CParamBlock::ReadLine(CStdioFile* file, std::string& line)
{
    if (!file)
        return 0;
    try {
        return file->ReadString(line) ? 1 : 0;
    } catch (const CFileException& e) {
        ReportFileError(e);
        return 0;
    }
}

int CParamBlock::WriteLine(CStdioFile* file, std::string text, const std::string& comment)
{
    if (!file)
        return 0;
    AppendComment(text, comment);
    // The line end comes after the comment, so neither text may hold a line break, or the reader
    // would take it for two lines.
    text += '\n';
    try {
        file->WriteString(text);
    } catch (const CFileException& e) {
        ReportFileError(e);
        return 0;
    }
    return 1;
}

void CParamBlock::AppendComment(std::string& text, std::string comment)
{
    if (comment.empty())
        return;
    // At least 6 blanks part value and comment. With column 40, a text of 3 characters gets 37
    // blanks, while one of 38 gets 6 instead of 2. The signed 64-bit difference keeps a text
    // longer than the column from wrapping to a huge count.
    const long long blanks = std::max<long long>(6, static_cast<long long>(m_nCommentColumn) -
                                                        static_cast<long long>(text.size()));
    text.append(static_cast<size_t>(blanks), ' ');
    text += comment;
}

std::ptrdiff_t CParamBlock::OffsetOf(const void* member) const
{
    // The same member of another copy of the record lies at the same offset.
    return static_cast<std::ptrdiff_t>(reinterpret_cast<uintptr_t>(member) - reinterpret_cast<uintptr_t>(this));
}

CParamBlock& CParamBlock::operator=(const CParamBlock& other)
{
    m_pLog = other.m_pLog;
    // The notes hold offsets, not addresses, so they fit the target record unchanged.
    m_UnreadValues = other.m_UnreadValues;
    return *this;
}

const CParamBlock::UnreadValue* CParamBlock::FindUnread(const void* member) const
{
    const std::ptrdiff_t offset = OffsetOf(member);
    // NoteUnread keeps at most one note per offset, so the first match decides. A note whose
    // member has other bits now stays in the list but counts as ended; it would hold again if the
    // member got the same bits back.
    for (const UnreadValue& note : m_UnreadValues)
        if (note.offset == offset)
            return Bits(member) == note.standIn ? &note : nullptr;
    return nullptr;
}

const std::string* CParamBlock::UnreadText(const void* member) const
{
    const UnreadValue* note = FindUnread(member);
    return note ? &note->text : nullptr;
}

void CParamBlock::ForgetUnread(const void* member)
{
    const std::ptrdiff_t offset = OffsetOf(member);
    // Goes by offset alone, so a note that has already ended is removed too.
    std::erase_if(m_UnreadValues, [&](const UnreadValue& note) { return note.offset == offset; });
}

void CParamBlock::NameUnreadSource(const std::string& source)
{
    for (UnreadValue& note : m_UnreadValues)
        note.source = source;
}

void CParamBlock::NoteUnread(const void* member, std::string text)
{
    ForgetUnread(member);
    m_UnreadValues.push_back({OffsetOf(member), std::move(text), Bits(member), {}});
}

void CParamBlock::KeepStandIn(const void* member)
{
    const std::ptrdiff_t offset = OffsetOf(member);
    for (UnreadValue& note : m_UnreadValues)
        if (note.offset == offset)
            note.standIn = Bits(member);
}

int CParamBlock::WriteHeader(CStdioFile* file)
{
    if (!file)
        return 0;
    // The name line must come before the version line, as ReadHeader takes them in that order.
    if (!WriteName(file))
        return 0;
    return WriteLine(file, Format("Version %d", m_nVersion), {});
}

int CParamBlock::WriteName(CStdioFile* file)
{
    return WriteLine(file, "'[" + m_strName + "]'", {});
}

int CParamBlock::ReadHeader(CStdioFile* file, std::string& title, int& version)
{
    title.clear();
    version = 0;
    if (!file)
        return 0;
    std::string line;
    if (!ReadLine(file, line))
        return 0;
    bool titleOk = false;
    const size_t p1 = line.find("'[");
    const size_t p2 = line.find("]'");
    // The title lies between the two markers; a closing marker before the opening one, or
    // nothing between them, is no title.
    if (p1 != std::string::npos && p2 != std::string::npos && p2 > p1 + 2) {
        // For '[Abc]' the markers are at 0 and 5, so the title is the 3 characters from position
        // 2.
        title = line.substr(p1 + 2, p2 - (p1 + 2));
        titleOk = true;
    }
    // The version line is read even after a bad title, so both header lines are consumed and
    // version is filled in although the result is 0.
    if (!ReadLine(file, line))
        return 0;
    const size_t pv = line.find("Version ");
    bool versionOk = false;
    if (pv != std::string::npos && pv + 8 < line.size()) {
        const int64_t v = AtoI64(line.c_str() + pv + 8);
        // Clamped rather than cut, so that a number too large for int cannot wrap round to a valid
        // version.
        version = static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
        versionOk = true;
    }
    return titleOk && versionOk ? 1 : 0;
}

int CParamBlock::WriteText(CStdioFile* file, const char* text, std::string comment)
{
    // A null text still writes a line, an empty one, so the lines after it keep their place.
    return WriteLine(file, text ? std::string(text) : std::string(), comment);
}

int CParamBlock::WriteInt(CStdioFile* file, int value, std::string comment)
{
    return WriteLine(file, Format("%d", value), comment);
}

int CParamBlock::WriteUInt(CStdioFile* file, unsigned value, std::string comment)
{
    return WriteLine(file, Format("%u", value), comment);
}

int CParamBlock::WriteFloat(CStdioFile* file, float value, std::string comment)
{
    // %g keeps six significant digits: 1234.5678 is stored as 1234.57.
    return WriteLine(file, Format("%g", static_cast<double>(value)), comment);
}

int CParamBlock::WriteString(CStdioFile* file, std::string value, std::string comment)
{
    return WriteLine(file, std::move(value), comment);
}

int CParamBlock::ReadText(CStdioFile* file, char* buffer, int capacity)
{
    if (!buffer || capacity < 1)
        return 0;
    std::string line;
    if (!ReadLine(file, line))
        return 0;
    // The capacity includes the terminator: with 4, "abcdef" becomes "abc". The rest of the line
    // is consumed and lost.
    const size_t n = std::min(line.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, line.data(), n);
    buffer[n] = '\0';
    return 1;
}

int CParamBlock::ReadInt(CStdioFile* file, int& value)
{
    std::string line;
    if (!ReadLine(file, line) || line.empty())
        return 0;
    int64_t v = 0;
    // A number beyond int, such as 3000000000, is noted as unread instead of being cut to a
    // different value.
    if (ReadIntegerText(line, v) == NumberText::Number && v >= INT_MIN && v <= INT_MAX) {
        value = static_cast<int>(v);
        ForgetUnread(&value);
    } else {
        // The result is still 1 here, because the line was consumed and the next one can be read.
        // A caller that needs a real number must also ask UnreadText. The reference must be a
        // member of this record, since the note stores its offset.
        NoteUnread(&value, line);
    }
    return 1;
}

// Makes no note, unlike the other number readers, so the target may be a local variable.
int CParamBlock::ReadCount(CStdioFile* file, int64_t& value)
{
    std::string line;
    if (!ReadLine(file, line))
        return 0;
    int64_t v = 0;
    if (ReadIntegerText(line, v) != NumberText::Number)
        return 0;
    value = v;
    return 1;
}

int CParamBlock::ReadUInt(CStdioFile* file, unsigned& value)
{
    std::string line;
    if (!ReadLine(file, line) || line.empty())
        return 0;
    // Cut to the low 32 bits, so -1 reads as 4294967295.
    int64_t v = 0;
    if (ReadIntegerText(line, v) == NumberText::Number) {
        value = static_cast<unsigned>(static_cast<uint64_t>(v) & 0xffffffffu);
        ForgetUnread(&value);
    } else {
        NoteUnread(&value, line);
    }
    return 1;
}

int CParamBlock::ReadFloat(CStdioFile* file, float& value)
{
    std::string line;
    if (!ReadLine(file, line) || line.empty())
        return 0;
    float v = 0.0f;
    // Parsed into a local first, so a line that is no number cannot disturb the member.
    if (ReadFloatText(line, v) == NumberText::Number) {
        value = v;
        ForgetUnread(&value);
    } else {
        NoteUnread(&value, line);
    }
    return 1;
}

int CParamBlock::ReadString(CStdioFile* file, std::string& value)
{
    std::string line;
    if (!ReadLine(file, line))
        return 0;
    // An empty line is a valid string, whereas the number readers for members fail on one.
    value = std::move(line);
    return 1;
}

int CParamBlock::Log(std::string message)
{
    // Without a log the message is dropped, so callers need not test the pointer.
    return m_pLog ? m_pLog->Write(message) : 0;
}

int CParamBlock::LogDebug(std::string message)
{
    return m_pLog ? m_pLog->WriteDebug(message, 4) : 0;
}
