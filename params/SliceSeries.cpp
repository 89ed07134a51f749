// A slice series: every slice of the set-up in a numbered binary slice file and one text file
// (.slp) with the grid, sampling, tilt, the object stack and the block of every slice.
#include "params/MultiSliceParams.h"

#include "platform/File.h"
#include "platform/Format.h"

std::string CMultiSliceParams::SeriesSliceFileName(const std::string& base, size_t index)
{
    return base + Format("_%03zu.sli", index);
}

int CMultiSliceParams::SaveSliceData(std::string folder, const std::string& name)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string base = folder + name;

    int ok = 1;
    for (size_t i = 0; i < m_Slices.size(); ++i) {
        CSliceParams& slice = m_Slices[i];
        const std::string fileName = SeriesSliceFileName(base, i + 1);
        // A cut name would point at another file: such a slice keeps no name and is not written.
        if (fileName.size() >= sizeof slice.m_szFileName) {
            slice.SetFileName({});
            if (ok)
                Log(Format("ERROR: The slice file name (%s) is too long.", fileName.c_str()));
            ok = 0;
            continue;
        }
        slice.SetFileName(fileName);
        if (ok)
            ok = slice.SaveSliceFile(fileName);
    }
    if (!m_Slices.empty() && ok) {
        m_strSliceFolder = folder;
        m_strSliceName = name;
    }

    const std::string parameterFile = base + ".slp";
    CStdioFile file;
    CFileException error;
    if (!file.Open(parameterFile, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeText,
                   &error)) {
        ReportFileError(error);
        Log(Format("ERROR: Failed to create the slice parameter file (%s).", parameterFile.c_str()));
        return 0;
    }
    // Each line only while all before it arrived, so the file never has a gap.
    int written = WriteInt(&file, m_nNX, {}) && WriteInt(&file, m_nNY, {}) && WriteFloat(&file, m_fSamplingX, {}) &&
                  WriteFloat(&file, m_fSamplingY, {}) && WriteFloat(&file, m_fTiltX, {}) &&
                  WriteFloat(&file, m_fTiltY, {}) && WriteString(&file, Format("%zu", m_SliceStack.size()), {});
    for (size_t k = 0; written && k < m_SliceStack.size(); ++k)
        written = WriteUInt(&file, m_SliceStack[k], {});
    if (written)
        written = WriteString(&file, Format("%zu", m_Slices.size()), {});
    for (size_t i = 0; written && i < m_Slices.size(); ++i)
        written = m_Slices[i].Write(&file);
    try {
        file.Close();
    } catch (const CFileException& e) {
        file.Abort();
        ReportFileError(e);
        written = 0;
    }
    if (!written)
        Log(Format("ERROR: Failed to write the slice parameter file (%s).", parameterFile.c_str()));
    return ok && written ? 1 : 0;
}
