// The presets file of the microscope dialog and the detector list file of the detector set-up
// dialog, read and written as those dialogs do; shared by the fuzz targets and their seeds.
#pragma once

#include "params/DetectorParams.h"
#include "params/STEMParams.h"
#include "platform/Format.h"

#include <string>
#include <vector>

namespace paramfuzz {

struct Preset {
    std::string name;
    CSTEMParams stem;
};

// The presets of the file and whether every line and block was read.
inline bool ReadPresets(const std::string& path, std::vector<Preset>& presets)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead))
        return false;
    CParamBlock lines;
    std::string title, version;
    if (!lines.ReadString(&file, title) || !lines.ReadString(&file, version) ||
        title.find("Microscope Parameter Presets") == std::string::npos ||
        version.find("2013041001") == std::string::npos)
        return false;
    int count = 0;
    bool ok = lines.ReadInt(&file, count);
    // Every preset needs lines of its own, so the count never drives more reads than the file has.
    for (int k = 0; ok && k < count; ++k) {
        Preset p;
        ok = lines.ReadString(&file, p.name) && p.stem.Read(&file);
        if (ok)
            presets.push_back(std::move(p));
    }
    return ok;
}

inline bool WritePresets(const std::string& path, std::vector<Preset>& presets)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
        return false;
    CParamBlock header;
    header.m_strName = "Microscope Parameter Presets";
    header.m_nVersion = 2013041001;
    bool ok = header.WriteHeader(&file) &&
              header.WriteInt(&file, static_cast<int>(presets.size()), "   # number of presets");
    for (Preset& p : presets)
        ok = ok && header.WriteString(&file, p.name, {}) && p.stem.Write(&file);
    return ok;
}

// The detectors of a list file and whether it was read completely; the version read is kept.
inline bool LoadList(const std::string& path, std::vector<CDetectorParams>& list, int& version)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeRead))
        return false;
    CParamBlock lines;
    std::string title, versionLine, countLine;
    if (!lines.ReadString(&file, title) || !lines.ReadString(&file, versionLine) ||
        !lines.ReadString(&file, countLine) || title.find("Detector Parameters") == std::string::npos)
        return false;
    version = static_cast<int>(AtoI64(versionLine.c_str()));
    const int64_t count = AtoI64(countLine.c_str());
    if (count < 1)
        return false;
    for (int64_t k = 0; k < count; ++k) {
        CDetectorParams d;
        if (!d.ParseListLine(&file, version))
            return false;
        list.push_back(d);
    }
    return true;
}

inline bool SaveList(const std::string& path, std::vector<CDetectorParams>& list)
{
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText))
        return false;
    CParamBlock lines;
    bool ok = lines.WriteString(&file, "'[Detector Parameters]'", kDetectorListBlockComment) &&
              lines.WriteInt(&file, kDetectorListVersion, kDetectorListVersionComment) &&
              lines.WriteInt(&file, static_cast<int>(list.size()), kDetectorListCountComment);
    for (CDetectorParams& d : list)
        ok = ok && d.WriteTesselLine(&file);
    return ok;
}

} // namespace paramfuzz
