/*
 * Stores a detector list as line-based text and reads it back. Reading takes title, version and
 * count in that order, passes the version on to each detector's line parser and moves the finished
 * list to the caller in one step. Writing produces the same order inside a callback for
 * WriteFileReplacing, which receives the combined result of the lines.
 */
#include "setup/dialogs/DetectorListFile.h"

#include "params/ParamBlock.h"
#include "platform/ReplaceFile.h"

int ReadDetectorListFile(const std::string& path, std::vector<CDetectorParams>& detectors, CLogFile* log, bool* opened)
{
    if (opened)
        *opened = false;
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeText))
        return 0;
    // Set apart from the return value, so a caller can tell a file that did not open from one
    // whose content was refused.
    if (opened)
        *opened = true;

    CParamBlock lines(log);
    std::string title;
    int version = 0, count = 0;
    if (!lines.ReadString(&file, title) || title.find("Detector Parameters") == std::string::npos)
        return 0;
    if (!lines.ReadInt(&file, version) || !lines.ReadInt(&file, count) || count < 1)
        return 0;

    // The count comes from the file: the list grows only with lines that were actually read.
    std::vector<CDetectorParams> read;
    for (int i = 0; i < count; ++i) {
        CDetectorParams detector(log);
        if (!detector.ParseListLine(&file, version))
            return 0;
        detector.NameSource(ValueSource::DetectorListFile(path));
        read.push_back(detector);
    }
    detectors = std::move(read);
    return 1;
}

int WriteDetectorListFile(const std::string& path, const std::vector<CDetectorParams>& detectors, CLogFile* log)
{
    return WriteFileReplacing(path, [&](CStdioFile* file) {
        CParamBlock lines(log);
        int ok = lines.WriteString(file, "'[Detector Parameters]'", kDetectorListBlockComment);
        // &= does not short-circuit: after a failed line the remaining ones are still attempted,
        // but ok stays 0.
        ok &= lines.WriteInt(file, kDetectorListVersion, kDetectorListVersionComment);
        ok &= lines.WriteInt(file, static_cast<int>(detectors.size()), kDetectorListCountComment);
        for (const CDetectorParams& d : detectors) {
            CDetectorParams line(d);
            line.m_nCommentColumn = 40;
            ok &= line.WriteTesselLine(file);
        }
        return ok;
    });
}

bool FitsDetectorListText(const std::string& text)
{
    return text.find_first_of("'\r\n") == std::string::npos;
}
