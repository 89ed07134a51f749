// Common base of the parameter records: block header and single value lines of a parameter file.
// Every line operation returns 1 on success and 0 on failure; file errors are caught here and
// shown through the file-error hook, so none reaches the record.
// Numbers are read with the decimal reader of typed text (platform/NumberText.h). A value line that
// holds no number where one belongs is no failed line: the member keeps a stand-in and the block a
// note with the file's text (UnreadValue), so that the text is named when the file is read and
// wherever the member is used, instead of a value put in without a word.
#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CLogFile;

class CParamBlock {
public:
    CParamBlock();
    explicit CParamBlock(CLogFile* log);
    CParamBlock(const CParamBlock&) = default;
    CParamBlock(CParamBlock&&) noexcept = default;
    // Takes the log and the notes of values that were no numbers (also from an rvalue): title, version
    // and comment column are the block's identity and stay, so a record's default assignment copies
    // its values and nothing else.
    CParamBlock& operator=(const CParamBlock& other);

    int WriteHeader(CStdioFile* file);
    int WriteName(CStdioFile* file);
    int ReadHeader(CStdioFile* file, std::string& title, int& version);

    void AppendComment(std::string& text, std::string comment);

    int WriteText(CStdioFile* file, const char* text, std::string comment);
    int WriteInt(CStdioFile* file, int value, std::string comment);
    int WriteUInt(CStdioFile* file, unsigned value, std::string comment);
    int WriteFloat(CStdioFile* file, float value, std::string comment);
    int WriteString(CStdioFile* file, std::string value, std::string comment);

    int ReadText(CStdioFile* file, char* buffer, int capacity);
    int ReadInt(CStdioFile* file, int& value);
    int ReadUInt(CStdioFile* file, unsigned& value);
    int ReadFloat(CStdioFile* file, float& value);
    int ReadString(CStdioFile* file, std::string& value);
    // A count or an index, which drives what is read after it: 1 only for a line that starts with a
    // whole number (the rest of the line ignored); any other line fails and leaves the value.
    int ReadCount(CStdioFile* file, int64_t& value);

    int Log(std::string message);
    int LogDebug(std::string message);

    // A member whose line held no value the record takes: text that is no decimal number ("abc",
    // "nan", "inf", "0x10", "1e39" for a float), or a number the record cannot use and replaced.
    struct UnreadValue {
        std::ptrdiff_t offset;  // of the member in the record
        std::string text;       // the line as the file had it
        uint32_t standIn;       // the member's bits while the note holds
        std::string source;     // where the text came from (ValueSource); empty until named
    };
    // The note of a member: it holds while the member keeps its stand-in (a value set since ends it)
    // and until it is forgotten; null otherwise.
    const UnreadValue* FindUnread(const void* member) const;
    const std::string* UnreadText(const void* member) const;
    // The member's value is now set otherwise: a dialog took it, a file was read again.
    void ForgetUnread(const void* member);
    void ForgetUnread() { m_UnreadValues.clear(); }
    // The notes of a member read from `source` name it.
    void NameUnreadSource(const std::string& source);

    CLogFile* m_pLog = nullptr;
    int m_nCommentColumn = 40;
    int m_nVersion = 0;
    std::string m_strName;
    // Copied with the record's values (by copy and assignment), read by FindUnread.
    std::vector<UnreadValue> m_UnreadValues;

protected:
    // Notes the text read for a member; the member's present value is its stand-in. A second note
    // of the same member replaces the first.
    void NoteUnread(const void* member, std::string text);
    // The member now holds the stand-in its note keeps.
    void KeepStandIn(const void* member);

private:
    std::ptrdiff_t OffsetOf(const void* member) const;
    // One whole line; 0 at the end of the file or on a file error (shown through the hook).
    int ReadLine(CStdioFile* file, std::string& line);
    int WriteLine(CStdioFile* file, std::string text, const std::string& comment);
};
