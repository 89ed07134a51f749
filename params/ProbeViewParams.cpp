#include "params/ProbeViewParams.h"

#include "params/StructureViewParams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr const char* kTitle = "ProbeView Parameters";
constexpr int kVersion = 2019030601;
constexpr int kVersionContrast = 2013041201;
constexpr int kVersionFirst = 2007110601;
constexpr float kDefaultModulo = 3.14159274f;

// Position in the file, or -1 when it cannot be told.
int64_t Position(CStdioFile* file)
{
    try {
        return static_cast<int64_t>(file->GetPosition());
    } catch (const CFileException&) {
        return -1;
    }
}

} // namespace

CProbeViewParams::CProbeViewParams() : CProbeViewParams(nullptr) {}

CProbeViewParams::CProbeViewParams(CLogFile* log) : CParamBlock(log)
{
    m_strName = kTitle;
    m_nVersion = kVersion;
}

void CProbeViewParams::SetValueDefaults()
{
    m_bWrap = 0;
    m_nSpare = 0;
    m_fRangeMin = 0.0f;
    m_fRangeMax = 0.0f;
    m_fModulo = kDefaultModulo;
    m_nInfoBar = 0;
    m_nRangeMode = 1;
    m_nPalette = 0;
    m_nDataNX = 256;
    m_nDataNY = 256;
    m_nViewNX = 256;
    m_nViewNY = 256;
    m_nZoomStep = 0;
    m_nSaveFilter = 0;
    m_fContrast = 1.0f;
    m_fGamma = 1.0f;
    m_fBrightness = 0.0f;
    m_fZoom = 1.0f;
    ForgetUnread();
}

void CProbeViewParams::SetDefaults()
{
    SetValueDefaults();
    if (m_pSVParams)
        m_pSVParams->SetDefaults();
}

void CProbeViewParams::CopyValuesFrom(const CProbeViewParams& src)
{
    // Every value through the default assignment (which keeps the block's identity); the log and
    // the structure-view block are no values of the display and stay.
    CLogFile* const log = m_pLog;
    CStructureViewParams* const structureView = m_pSVParams;
    *this = src;
    m_pLog = log;
    m_pSVParams = structureView;
}

void CProbeViewParams::CopyFrom(const CProbeViewParams& src)
{
    CopyValuesFrom(src);
    if (m_pSVParams && src.m_pSVParams && m_pSVParams != src.m_pSVParams)
        m_pSVParams->CopyFrom(*src.m_pSVParams);
    else if (!m_pSVParams && src.m_pSVParams)
        m_pSVParams = src.m_pSVParams;
}

int CProbeViewParams::Write(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while writing view parameters to file.");
        return 0;
    }
    int ok = WriteHeader(file);
    ok &= WriteInt(file, m_bWrap, {});
    ok &= WriteInt(file, m_nSpare, {});
    ok &= WriteFloat(file, m_fRangeMin, {});
    ok &= WriteFloat(file, m_fRangeMax, {});
    ok &= WriteFloat(file, m_fModulo, {});
    ok &= WriteInt(file, m_nRangeMode, {});
    ok &= WriteInt(file, m_nPalette, {});
    ok &= WriteInt(file, m_nViewNX, {});
    ok &= WriteInt(file, m_nViewNY, {});
    ok &= WriteInt(file, m_nSaveFilter, {});
    ok &= WriteFloat(file, m_fContrast, {});
    ok &= WriteFloat(file, m_fGamma, {});
    ok &= WriteFloat(file, m_fBrightness, {});
    ok &= WriteInt(file, m_nInfoBar, {});
    if (!ok) {
        Log("ERROR: Failed to write view parameters to file.");
        return 0;
    }
    return 1;
}

int CProbeViewParams::Read(CStdioFile* file)
{
    if (!file) {
        Log("ERROR: Internal interface error while reading view parameter from file.");
        return 0;
    }
    std::string title;
    int version = 0;
    if (!ReadHeader(file, title, version) || title != kTitle) {
        Log("ERROR: Unexpected content while reading view parameters.");
        return 0;
    }
    SetDefaults();
    if (version != kVersion && version != kVersionContrast && version != kVersionFirst) {
        Log("ERROR: Unsupported version of parameter file.");
        return 0;
    }
    int ok = 1;
    ok &= ReadInt(file, m_bWrap);
    ok &= ReadInt(file, m_nSpare);
    ok &= ReadFloat(file, m_fRangeMin);
    ok &= ReadFloat(file, m_fRangeMax);
    ok &= ReadFloat(file, m_fModulo);
    ok &= ReadInt(file, m_nRangeMode);
    ok &= ReadInt(file, m_nPalette);
    ok &= ReadInt(file, m_nViewNX);
    ok &= ReadInt(file, m_nViewNY);
    ok &= ReadInt(file, m_nSaveFilter);
    if (version >= kVersionContrast) {
        ok &= ReadFloat(file, m_fContrast);
        ok &= ReadFloat(file, m_fGamma);
        ok &= ReadFloat(file, m_fBrightness);
    }
    if (version >= kVersion)
        ok &= ReadInt(file, m_nInfoBar);
    if (!ok) {
        Log("ERROR: Failed to read view parameters from file.");
        return 0;
    }
    // Values that are no numbers (a hand-edited file, or one written by an older version that took them
    // as typed) would blank the picture: the modulo keeps its default, and a manual range without
    // numbers gives way to the data's whole range.
    if (UnreadText(&m_fRangeMin) || UnreadText(&m_fRangeMax)) {
        m_fRangeMin = m_fRangeMax = 0.0f;
        if (m_nRangeMode == 0)
            m_nRangeMode = 1;
    }
    return 1;
}

int CProbeViewParams::WriteList(CStdioFile* file, CProbeViewParams* blocks, unsigned count)
{
    if (!file)
        return 0;
    if (!blocks)
        count = 0;
    int ok = WriteUInt(file, count, {});
    for (unsigned i = 0; i < count; ++i)
        ok &= blocks[i].Write(file);
    return ok;
}

int CProbeViewParams::ReadList(CStdioFile* file, CProbeViewParams* blocks, unsigned count)
{
    if (!file)
        return 0;
    // Without an array there is nothing to fill.
    if (!blocks)
        count = 0;
    // A count that is no number cannot tell how many blocks follow.
    int64_t count64 = 0;
    int ok = ReadCount(file, count64);
    const unsigned n = static_cast<unsigned>(static_cast<uint64_t>(count64) & 0xffffffffu);
    CProbeViewParams scratch(count > 0 ? blocks[0].m_pLog : nullptr);
    uint64_t target = count - std::min(n, count);
    for (unsigned k = 0; k < n; ++k) {
        const int64_t before = Position(file);
        const int read = scratch.Read(file);
        ok &= read;
        if (ok && target < count)
            blocks[target].CopyValuesFrom(scratch);
        ++target;
        // A failed read that consumed nothing means the end of the file (or a file that cannot be
        // read): the count cannot be trusted beyond it.
        if (!read && (before < 0 || Position(file) == before))
            break;
    }
    return ok;
}

int CProbeViewParams::SetZoom(int step)
{
    const int oldNX = m_nViewNX, oldNY = m_nViewNY;
    if (step == 0) {
        m_nViewNX = m_nDataNX;
        m_nViewNY = m_nDataNY;
        m_fZoom = 1.0f;
    } else {
        const int s = std::clamp(step, -4, 4);
        float f = static_cast<float>(1 << std::abs(s));
        if (step < 0)
            f = 1.0f / f;
        m_fZoom = f;
        m_nViewNX = static_cast<int>(static_cast<float>(m_nDataNX) * f + 0.5);
        m_nViewNY = static_cast<int>(static_cast<float>(m_nDataNY) * f + 0.5);
    }
    m_nZoomStep = step;
    return m_nViewNX != oldNX || m_nViewNY != oldNY ? 1 : 0;
}
