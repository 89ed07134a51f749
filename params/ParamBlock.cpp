#include "params/ParamBlock.h"

#include "params/LogFile.h"
#include "platform/Format.h"

#include <algorithm>
#include <climits>
#include <cstring>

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
    const long long blanks = std::max<long long>(6, static_cast<long long>(m_nCommentColumn) -
                                                        static_cast<long long>(text.size()));
    text.append(static_cast<size_t>(blanks), ' ');
    text += comment;
}

CParamBlock& CParamBlock::operator=(const CParamBlock& other) noexcept
{
    m_pLog = other.m_pLog;
    return *this;
}

int CParamBlock::WriteHeader(CStdioFile* file)
{
    if (!file)
        return 0;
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
        title = line.substr(p1 + 2, p2 - (p1 + 2));
        titleOk = true;
    }
    if (!ReadLine(file, line))
        return 0;
    const size_t pv = line.find("Version ");
    bool versionOk = false;
    if (pv != std::string::npos && pv + 8 < line.size()) {
        const int64_t v = AtoI64(line.c_str() + pv + 8);
        version = static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
        versionOk = true;
    }
    return titleOk && versionOk ? 1 : 0;
}

int CParamBlock::WriteText(CStdioFile* file, const char* text, std::string comment)
{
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
    // atol on a 32-bit long: out-of-range numbers saturate instead of overflowing.
    value = static_cast<int>(std::clamp<int64_t>(AtoI64(line.c_str()), INT_MIN, INT_MAX));
    return 1;
}

int CParamBlock::ReadUInt(CStdioFile* file, unsigned& value)
{
    std::string line;
    if (!ReadLine(file, line) || line.empty())
        return 0;
    // Parsed in 64 bits and cut to the low 32, so -1 reads as 4294967295.
    value = static_cast<unsigned>(static_cast<uint64_t>(AtoI64(line.c_str())) & 0xffffffffu);
    return 1;
}

int CParamBlock::ReadFloat(CStdioFile* file, float& value)
{
    std::string line;
    if (!ReadLine(file, line) || line.empty())
        return 0;
    value = static_cast<float>(AtoF(line.c_str()));
    return 1;
}

int CParamBlock::ReadString(CStdioFile* file, std::string& value)
{
    std::string line;
    if (!ReadLine(file, line))
        return 0;
    value = std::move(line);
    return 1;
}

int CParamBlock::Log(std::string message)
{
    return m_pLog ? m_pLog->Write(message) : 0;
}

int CParamBlock::LogDebug(std::string message)
{
    return m_pLog ? m_pLog->WriteDebug(message, 4) : 0;
}
