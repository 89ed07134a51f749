// A slice series: the numbered slice files and the slice parameter file.
#include "params/SliceSeries.h"

#include "params/MultiSliceParams.h"

#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

std::string SliceSeriesFileName(const std::string& base, size_t index)
{
    return base + Format("_%03zu.sli", index);
}

int WriteSliceSeries(CMultiSliceParams& ms, std::string folder, const std::string& name)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string base = folder + name;

    int ok = 1;
    for (size_t i = 0; i < ms.m_Slices.size(); ++i) {
        CSliceParams& slice = ms.m_Slices[i];
        const std::string fileName = SliceSeriesFileName(base, i + 1);
        // A cut name would point at another file: such a slice keeps no name and is not written.
        if (fileName.size() >= sizeof slice.m_szFileName) {
            slice.SetFileName({});
            if (ok)
                ms.Log(Format("ERROR: The slice file name (%s) is too long.", fileName.c_str()));
            ok = 0;
            continue;
        }
        slice.SetFileName(fileName);
        if (ok)
            ok = slice.SaveSliceFile(fileName);
    }
    if (!ms.m_Slices.empty() && ok) {
        ms.m_strSliceFolder = folder;
        ms.m_strSliceName = name;
    }

    const std::string parameterFile = base + ".slp";
    // Each line only while all before it arrived; the file replaces an earlier one only when whole.
    const int written = WriteFileReplacing(parameterFile, [&ms](CStdioFile* file) {
        int done = ms.WriteInt(file, ms.m_nNX, {}) && ms.WriteInt(file, ms.m_nNY, {}) &&
                   ms.WriteFloat(file, ms.m_fSamplingX, {}) && ms.WriteFloat(file, ms.m_fSamplingY, {}) &&
                   ms.WriteFloat(file, ms.m_fTiltX, {}) && ms.WriteFloat(file, ms.m_fTiltY, {}) &&
                   ms.WriteString(file, Format("%zu", ms.m_SliceStack.size()), {});
        for (size_t k = 0; done && k < ms.m_SliceStack.size(); ++k)
            done = ms.WriteUInt(file, ms.m_SliceStack[k], {});
        if (done)
            done = ms.WriteString(file, Format("%zu", ms.m_Slices.size()), {});
        for (size_t i = 0; done && i < ms.m_Slices.size(); ++i)
            done = ms.m_Slices[i].Write(file);
        return done;
    });
    if (!written)
        ms.Log(Format("ERROR: Failed to write the slice parameter file (%s).", parameterFile.c_str()));
    return ok && written ? 1 : 0;
}
