// Display settings of one float image in the viewer: value-to-colour mapping (wrap, range, palette,
// contrast, gamma, brightness), info bar, data and shown size with the zoom step, last save file
// type, and the structure-view settings used when the same window shows atoms.
#pragma once

#include "params/ParamBlock.h"

class CStructureViewParams;

class CProbeViewParams : public CParamBlock {
public:
    CProbeViewParams();
    explicit CProbeViewParams(CLogFile* log);

    // Every setting, the unstored ones included; the structure-view block is copied into the own
    // one, or adopted when this block has none. The log, title and version stay.
    void CopyFrom(const CProbeViewParams& src);
    // Also resets an attached structure-view block.
    void SetDefaults();
    int Write(CStdioFile* file);
    int Read(CStdioFile* file);
    // A count line and the blocks; this block lends only its log and line operations.
    int WriteList(CStdioFile* file, CProbeViewParams* blocks, unsigned count);
    // Fewer blocks in the file than in the array fill its tail; surplus blocks are read and dropped.
    int ReadList(CStdioFile* file, CProbeViewParams* blocks, unsigned count);
    // Shown size = data size times 2^step (step limited to -4 .. 4); 1 when the shown size changed.
    int SetZoom(int step);

    int m_bWrap = 0;
    int m_nSpare = 0;
    float m_fRangeMin = 0.0f;
    float m_fRangeMax = 0.0f;
    float m_fModulo = 3.14159274f;
    int m_nInfoBar = 0;
    int m_nRangeMode = 1;
    int m_nPalette = 0;
    int m_nDataNX = 256;
    int m_nDataNY = 256;
    int m_nViewNX = 256;
    int m_nViewNY = 256;
    int m_nZoomStep = 0;
    int m_nSaveFilter = 0;
    float m_fContrast = 1.0f;
    float m_fGamma = 1.0f;
    float m_fBrightness = 0.0f;
    float m_fZoom = 1.0f;
    // Borrowed: set by the owner, shared by several blocks, never freed here.
    CStructureViewParams* m_pSVParams = nullptr;

private:
    void CopyValuesFrom(const CProbeViewParams& src);
    void SetValueDefaults();
};
