// The viewer's picture: what it shows (the content, the settings, the array's values) and when it is
// made again, only the part in view of the zoomed picture, and the whole picture for saving.
#include "display/windows/ProbeViewDlg.h"

#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/Format.h"
#include "platform/IntConvert.h"

#include <algorithm>
#include <bit>
#include <iterator>

bool CProbeViewDlg::Shown::operator==(const Shown& o) const
{
    return content == o.content && data == o.data && nx == o.nx && ny == o.ny && values == o.values &&
           std::equal(std::begin(settings), std::end(settings), std::begin(o.settings)) &&
           structures == o.structures && released == o.released && structureView == o.structureView;
}

CProbeViewDlg::Shown CProbeViewDlg::CurrentState() const
{
    Shown s;
    s.content = m_nContent;
    s.structures = m_StructureBitmap.m_nStructures;
    s.released = m_bStructuresReleased != 0;
    if (m_pPVParams == nullptr)
        return s;
    const CProbeViewParams& p = *m_pPVParams;
    // Bits, not values: a setting that is no number is the same setting at the next tick.
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    auto word = [](int v) { return static_cast<std::uint32_t>(v); };
    const std::uint32_t settings[] = {word(p.m_nPalette),  word(p.m_nRangeMode), bits(p.m_fRangeMin),
                                      bits(p.m_fRangeMax), bits(p.m_fContrast),  bits(p.m_fBrightness),
                                      bits(p.m_fGamma),    word(p.m_bWrap),      bits(p.m_fModulo),
                                      bits(ShownZoom()),   word(p.m_nInfoBar),   word(p.m_nDataNX) ^ (word(p.m_nDataNY) << 16)};
    static_assert(sizeof settings == sizeof s.settings);
    std::copy(std::begin(settings), std::end(settings), s.settings);
    if (m_nContent == 0 && p.m_pSVParams)
        s.structureView = CStructureBitmap::Fingerprint(*p.m_pSVParams);
    if (m_nContent == 1) {
        s.data = m_pData;
        s.nx = m_nShownDataNX;
        s.ny = m_nShownDataNY;
        // Only a calculation writes the array behind the viewer's back, while the owner's timer runs.
        const bool filling = m_nRefreshTimer == kRefreshTimer && !m_bAutoStopTimer;
        if (filling && m_pData && s.nx > 0 && s.ny > 0)
            s.values = CDataBitmap::Fingerprint(m_pData, static_cast<std::size_t>(s.nx) * static_cast<std::size_t>(s.ny));
    }
    return s;
}

CRect CProbeViewDlg::VisiblePart() const
{
    return CRect(m_nScrollH, m_nScrollV, m_nScrollH + m_nPictureW, m_nScrollV + m_nPictureH);
}

void CProbeViewDlg::PreparePicture(const CRect& part)
{
    if (m_nContent == 1) {
        const unsigned nx = static_cast<unsigned>(std::max(m_nShownDataNX, 0));
        const unsigned ny = static_cast<unsigned>(std::max(m_nShownDataNY, 0));
        if (m_pData && !m_DataBitmap.HoldsPart(part) && m_DataBitmap.RenderPart(m_pData, nx, ny, part))
            ++m_nRenders;
    } else if (m_nContent == 0) {
        // Released structures are not read: the part held stays.
        if (!m_bStructuresReleased && !m_StructureBitmap.HoldsPart(part) && m_StructureBitmap.RenderPart(part))
            ++m_nRenders;
    }
}

int CProbeViewDlg::MakeWholePicture()
{
    if (m_nContent == 1) {
        if (!m_DataBitmap.m_bImage)
            return 0;
        const CRect whole(0, 0, static_cast<int>(m_DataBitmap.m_nDisplayNX), static_cast<int>(m_DataBitmap.m_nDisplayNY));
        if (m_DataBitmap.HoldsPart(whole))
            return 1;
        const unsigned nx = static_cast<unsigned>(std::max(m_nShownDataNX, 0));
        const unsigned ny = static_cast<unsigned>(std::max(m_nShownDataNY, 0));
        return m_pData && m_DataBitmap.RenderPart(m_pData, nx, ny, whole) ? 1 : 0;
    }
    if (m_nContent == 0) {
        if (!m_StructureBitmap.m_bImage)
            return 0;
        const CRect whole(0, 0, m_StructureBitmap.m_nImageW, m_StructureBitmap.m_nImageH);
        if (m_StructureBitmap.HoldsPart(whole))
            return 1;
        return !m_bStructuresReleased && m_StructureBitmap.RenderPart(whole) ? 1 : 0;
    }
    return 0;
}

void CProbeViewDlg::KeepVisiblePart()
{
    const CRect part = VisiblePart();
    if (m_nContent == 1 && m_pData)
        m_DataBitmap.RenderPart(m_pData, static_cast<unsigned>(std::max(m_nShownDataNX, 0)),
                                static_cast<unsigned>(std::max(m_nShownDataNY, 0)), part);
    else if (m_nContent == 0 && !m_bStructuresReleased)
        m_StructureBitmap.RenderPart(part);
}

int CProbeViewDlg::Redraw()
{
    // What this redraw was asked to show, also when it fails: a tick does not ask again for the same.
    m_shown = CurrentState();
    if (m_pPVParams == nullptr) {
        Log("ERROR: CProbeViewDlg::SetBitmap: missing display parameters.");
        return 0;
    }
    LogDebug("CProbeViewDlg::SetBitmap - initialisation", 4);
    const int done = m_nContent == 1 ? RenderData() : m_nContent == 0 ? RenderStructure() : 1;
    if (!done)
        return 0;
    LogDebug("CProbeViewDlg::SetBitmap - redrawing child windows", 4);
    m_PictureBox.m_nPaintMode = m_nContent;
    m_PictureBox.Invalidate(FALSE);
    UpdateInfoBar();
    LogDebug("CProbeViewDlg::SetBitmap - success", 4);
    return 1;
}

int CProbeViewDlg::RenderData()
{
    if (m_pData == nullptr) {
        Log("ERROR: CProbeViewDlg::SetBitmap: missing data.");
        return 0;
    }
    CProbeViewParams& p = *m_pPVParams;
    // The array was handed over with its size; settings that now describe another array must not
    // make the picture read past its end.
    if (p.m_nDataNX != m_nShownDataNX || p.m_nDataNY != m_nShownDataNY) {
        Log(Format("ERROR: CProbeViewDlg::SetBitmap: the display parameters describe %d x %d values, the shown "
                   "data hold %d x %d.",
                   p.m_nDataNX, p.m_nDataNY, m_nShownDataNX, m_nShownDataNY));
        return 0;
    }
    LogDebug("CProbeViewDlg::SetBitmap - data bitmap creation", 4);
    CDataBitmap& b = m_DataBitmap;
    b.m_bWrap = p.m_bWrap;
    b.m_fModulo = p.m_fModulo;
    b.m_nRangeMode = p.m_nRangeMode;
    b.m_fRangeMin = p.m_fRangeMin;
    b.m_fRangeMax = p.m_fRangeMax;
    b.m_nPalette = p.m_nPalette;
    b.m_fContrast = p.m_fContrast;
    b.m_fGamma = p.m_fGamma;
    b.m_fBrightness = p.m_fBrightness;
    const unsigned nx = static_cast<unsigned>(std::max(m_nShownDataNX, 0));
    const unsigned ny = static_cast<unsigned>(std::max(m_nShownDataNY, 0));
    // The statistics and the range of the whole picture; the part in view follows below when the
    // layout stays, else when the picture box paints after the new layout.
    if (!b.SetDataPart(m_pData, nx, ny, ShownZoom(), CRect())) {
        Log("ERROR: CProbeViewDlg::SetBitmap: Failed to create bitmap from array data.");
        return 0;
    }
    ++m_nRenders;
    // The settings keep the size at their own zoom; a fitted picture is the viewer's.
    const int shownW = b.m_bImage ? static_cast<int>(b.m_nDisplayNX) : 0;
    const int shownH = b.m_bImage ? static_cast<int>(b.m_nDisplayNY) : 0;
    const bool fitted = m_fFitZoom != 1.0f && b.m_bImage;
    p.m_nViewNX = fitted ? static_cast<int>(static_cast<float>(nx) * p.m_fZoom + 0.5f) : shownW;
    p.m_nViewNY = fitted ? static_cast<int>(static_cast<float>(ny) * p.m_fZoom + 0.5f) : shownH;
    if (shownW == m_nViewSize[0] && shownH == m_nViewSize[1] && b.RenderPart(m_pData, nx, ny, VisiblePart()))
        ++m_nRenders;
    if (m_OptionsDlg.m_hWnd)
        m_OptionsDlg.Invalidate();
    return 1;
}

int CProbeViewDlg::RenderStructure()
{
    if (m_pMSParams == nullptr) {
        Log("ERROR: CProbeViewDlg::SetBitmap: missing MultiSliceParams.");
        return 0;
    }
    if (m_pPVParams->m_pSVParams == nullptr) {
        Log("ERROR: CProbeViewDlg::SetBitmap: missing SVParams.");
        return 0;
    }
    // Released structures mean the slice records are being rebuilt: nothing of them is read until the
    // owner prepares the structures again, and the picture shown stays.
    if (m_bStructuresReleased) {
        LogDebug("CProbeViewDlg::SetBitmap - structures released, the picture is kept", 4);
        return 0;
    }
    LogDebug("CProbeViewDlg::SetBitmap - structure bitmap creation", 4);
    const CMultiSliceParams& ms = *m_pMSParams;
    const int stack = static_cast<int>(ms.m_SliceStack.size());
    const int slices = static_cast<int>(ms.m_Slices.size());
    int k = ms.m_nObjectSlices;
    if (k == stack + 1)
        k = stack;
    double depth = 0.0;
    if (slices > 0 && k >= 1 && k <= stack)
        for (int i = 0; i < k; ++i)
            depth += SliceAt(i).m_fThickness;
    const float zoom = m_pPVParams->m_fZoom;
    const int viewW = TruncToInt(static_cast<double>(m_pPVParams->m_nDataNX) * zoom + 0.5);
    const int viewH = TruncToInt(static_cast<double>(m_pPVParams->m_nDataNY) * zoom + 0.5);
    // A fitted picture at the size the layout gave it.
    const bool fitted = m_fFitZoom != 1.0f;
    const int w = fitted ? m_nViewSize[0] : viewW, h = fitted ? m_nViewSize[1] : viewH;
    const CV3D box(static_cast<float>(ms.m_nRepeatX) * ms.m_fCellX, static_cast<float>(ms.m_nRepeatY) * ms.m_fCellY,
                   static_cast<float>(depth));
    m_StructureBitmap.m_pLog = m_pLog;
    m_StructureBitmap.SetViewParams(*m_pPVParams->m_pSVParams);
    // Only the part in view is drawn, when the layout stays; else the picture box asks for it after
    // the new layout.
    const CRect part = w == m_nViewSize[0] && h == m_nViewSize[1] ? VisiblePart() : CRect();
    if (!m_StructureBitmap.PrepareStructureImagePart(3, 1, w, h, box, CV3D(), part)) {
        Log("ERROR: CProbeViewDlg::SetBitmap: Failed to create bitmap from structure data.");
        return 0;
    }
    ++m_nRenders;
    m_pPVParams->m_nViewNX = !m_StructureBitmap.m_bImage ? 0 : fitted ? viewW : m_StructureBitmap.m_nImageW;
    m_pPVParams->m_nViewNY = !m_StructureBitmap.m_bImage ? 0 : fitted ? viewH : m_StructureBitmap.m_nImageH;
    return 1;
}
