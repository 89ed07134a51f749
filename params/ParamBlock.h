// Common base of the parameter records: block header and single value lines of a parameter file.
// Every line operation returns 1 on success and 0 on failure; file errors are caught here and
// shown through the file-error hook, so none reaches the record.
#pragma once

#include "platform/File.h"

#include <string>

class CLogFile;

class CParamBlock {
public:
    CParamBlock();
    explicit CParamBlock(CLogFile* log);
    CParamBlock(const CParamBlock&) = default;
    CParamBlock(CParamBlock&&) noexcept = default;
    // Takes the log only (also from an rvalue): title, version and comment column are the block's
    // identity and stay, so a record's default assignment copies its values and nothing else.
    CParamBlock& operator=(const CParamBlock& other) noexcept;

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

    int Log(std::string message);
    int LogDebug(std::string message);

    CLogFile* m_pLog = nullptr;
    int m_nCommentColumn = 40;
    int m_nVersion = 0;
    std::string m_strName;

protected:
    // One whole line; 0 at the end of the file or on a file error (shown through the hook).
    int ReadLine(CStdioFile* file, std::string& line);
    int WriteLine(CStdioFile* file, std::string text, const std::string& comment);
};
