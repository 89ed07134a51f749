// View pixels and physical positions of the viewer: sampling and wavelength, marker, scan frame and
// the read-outs under the mouse.
#include "display/windows/ProbeViewDlg.h"

#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "platform/IntConvert.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The requested pair is kept beside the draw spec's because OnInitDialog copies it there again, so
// a call before the window exists still counts.
void CProbeViewDlg::SetSampling(float sx, float sy)
{
    m_fReqSamplingX = sx;
    m_fReqSamplingY = sy;
    m_DrawSpec.m_fSamplingX = sx;
    m_DrawSpec.m_fSamplingY = sy;
    if (m_pSTEMParams) {
        const double u = m_pSTEMParams->m_fHighTension;
        // Relativistic electron wavelength in nm for a high tension in kV: 300 gives about
        // 0.00197.
        m_DrawSpec.m_fWavelength = static_cast<float>(1.239842447 / std::sqrt((u + 1022.0) * u));
    }
    if (m_hWnd)
        UpdateInfoBar();
}

// Gives the units per data pixel (ux, uy) and the origin in view pixels (x0, y0); callers divide
// by zoom themselves. On false the outputs must not be used, though zoom may already be written.
bool CProbeViewDlg::ViewUnits(float& ux, float& uy, float& x0, float& y0, float& zoom) const
{
    if (m_pPVParams == nullptr)
        return false;
    const CProbeViewParams& p = *m_pPVParams;
    const float sx = m_DrawSpec.m_fSamplingX, sy = m_DrawSpec.m_fSamplingY;
    zoom = ShownZoom();
    // Written as negated comparisons so that a NaN is refused along with zero and negative values.
    if (!(sx > 0.0f) || !(sy > 0.0f) || !(zoom > 0.0f))
        return false;
    if (m_bReciprocal) {
        if (p.m_nDataNX <= 0 || p.m_nDataNY <= 0)
            return false;
        // A reciprocal pixel is one over the width of the data: 500 pixels of 0.02 nm make 10 nm,
        // so 0.1 1/nm.
        ux = 1.0f / (static_cast<float>(p.m_nDataNX) * sx);
        uy = 1.0f / (static_cast<float>(p.m_nDataNY) * sy);
    } else {
        ux = sx;
        uy = sy;
    }
    const bool centre = (m_bReciprocal ? m_nOriginReciprocal : m_nOriginReal) == 1;
    const CSize view = ShownViewSize();
    x0 = centre ? 0.5f * static_cast<float>(view.cx) : 0.0f;
    y0 = centre ? 0.5f * static_cast<float>(view.cy) : 0.0f;
    return true;
}

int CProbeViewDlg::InitScanFrame()
{
    if (m_pMSParams == nullptr || m_pPVParams == nullptr)
        return 0;
    m_ScanFrame.m_crFrame = 0x808080;
    m_ScanFrame.m_crPoints = 0xFFFFFF;
    UpdateScanFrame();
    return 1;
}

void CProbeViewDlg::UpdateScanFrame()
{
    float ux = 0.0f, uy = 0.0f, x0 = 0.0f, y0 = 0.0f, zoom = 1.0f;
    if (m_pMSParams == nullptr || !ViewUnits(ux, uy, x0, y0, zoom))
        return;
    const CMultiSliceParams& m = *m_pMSParams;
    const float sx = m_DrawSpec.m_fSamplingX, sy = m_DrawSpec.m_fSamplingY;
    // Lengths become view pixels: an offset of 1 nm at a sampling of 0.02 nm and zoom 2 is 100
    // pixels.
    m_ScanFrame.m_fOriginX = m.m_fScanOffsetX / sx * zoom;
    m_ScanFrame.m_fOriginY = m.m_fScanOffsetY / sy * zoom;
    m_ScanFrame.m_fSizeX = m.m_fScanSizeX / sx * zoom;
    m_ScanFrame.m_fSizeY = m.m_fScanSizeY / sy * zoom;
    m_ScanFrame.m_fRotation = m.m_fScanRotation;
    // A count below one would wrap to billions of points in the overlay's unsigned loop.
    m_ScanFrame.m_nPointsX = static_cast<unsigned>(std::max(m.m_nScanColumns, 1));
    m_ScanFrame.m_nPointsY = static_cast<unsigned>(std::max(m.m_nScanRows, 1));
    const int height = TruncToInt(static_cast<double>(m_pPVParams->m_nDataNY) * zoom + 0.5);
    m_ScanFrame.m_nOffsetX = TruncToInt(x0);
    // Scan rows count upwards and view rows downwards, hence the scale of -1: a centred origin in
    // a picture 400 high lands on row 400 - 200 - 1 = 199.
    m_ScanFrame.m_nOffsetY = height - TruncToInt(y0) - 1;
    m_ScanFrame.m_nScaleX = 1;
    m_ScanFrame.m_nScaleY = -1;
}

// Leaves x and y untouched when there are no valid units, so callers set them beforehand.
void CProbeViewDlg::GetMarkerPosition(float& x, float& y) const
{
    float ux = 0.0f, uy = 0.0f, x0 = 0.0f, y0 = 0.0f, zoom = 1.0f;
    if (!ViewUnits(ux, uy, x0, y0, zoom))
        return;
    // With x0 = 200, zoom 2 and 0.05 nm per pixel, marker column 300 reads (300 - 200) * 0.05 / 2
    // = 2.5 nm.
    x = (static_cast<float>(m_Marker.x) - x0) * ux / zoom;
    y = (static_cast<float>(ShownViewSize().cy - m_Marker.y - 1) - y0) * uy / zoom;
}

void CProbeViewDlg::SetMarkerPosition(float x, float y)
{
    float ux = 0.0f, uy = 0.0f, x0 = 0.0f, y0 = 0.0f, zoom = 1.0f;
    if (!ViewUnits(ux, uy, x0, y0, zoom))
        return;
    const int w = TruncToInt(static_cast<double>(m_pPVParams->m_nDataNX) * zoom + 0.5);
    const int h = TruncToInt(static_cast<double>(m_pPVParams->m_nDataNY) * zoom + 0.5);
    if (w <= 0 || h <= 0)
        return;
    // Remainders keep the sign: a position left of the origin stays outside the picture.
    const int px = TruncToInt(static_cast<double>(x / ux * zoom + x0) + 0.5) % w;
    // Counted from the bottom row, then flipped into the downward rows of the marker; the inverse
    // of GetMarkerPosition.
    const int t = TruncToInt(static_cast<double>(y / uy * zoom + y0) + 0.5);
    m_Marker = CPoint(px, h - t % h - 1);
}

bool CProbeViewDlg::ReadOutPosition(CPoint point, float& x, float& y, int& row) const
{
    float ux = 0.0f, uy = 0.0f, x0 = 0.0f, y0 = 0.0f, zoom = 1.0f;
    if (!ViewUnits(ux, uy, x0, y0, zoom))
        return false;
    const CSize view = ShownViewSize();
    // Row 0 is the bottom line of the view: in a view 400 high, y = 399 gives row 0.
    row = view.cy - 1 - point.y;
    if (point.x < 0 || point.x >= view.cx || row < 0 || row >= view.cy)
        return false;
    x = (static_cast<float>(point.x) - x0) * ux / zoom;
    y = (static_cast<float>(row) - y0) * uy / zoom;
    return true;
}

int CProbeViewDlg::GetDataValueAt(CPoint point, float& x, float& y, float& value)
{
    int row = 0;
    if (!ReadOutPosition(point, x, y, row))
        return 0;
    // These are the sizes SetBitmap noted with the array; the view parameters may have changed
    // since. x and y are already filled here even if 0 is returned.
    if (m_pData == nullptr || m_nShownDataNX <= 0 || m_nShownDataNY <= 0)
        return 0;
    const float zoom = ShownZoom();
    // The source pixel, within the array as it was handed over.
    const int c = std::min(TruncToInt(static_cast<float>(point.x) / zoom), m_nShownDataNX - 1);
    const int d = std::min(TruncToInt(static_cast<float>(row) / zoom), m_nShownDataNY - 1);
    // The array is stored row by row, with the bottom row of the picture first.
    const size_t index = static_cast<size_t>(c) + static_cast<size_t>(m_nShownDataNX) * static_cast<size_t>(d);
    // A calculation may be writing the array right now.
    value = std::atomic_ref<float>(*const_cast<float*>(m_pData + index)).load(std::memory_order_relaxed);
    return 1;
}

int CProbeViewDlg::GetStructureInfoAt(CPoint point, float& x, float& y, std::string& label)
{
    int row = 0;
    // Released structures may no longer exist: nothing to tell until they are prepared again.
    if (m_bStructuresReleased || !ReadOutPosition(point, x, y, row))
        return 0;
    std::vector<CAtomType> types;
    // The bitmap gets the view point as it is, not the flipped row.
    m_StructureBitmap.GetAtomTypesAt(point, types);
    label.clear();
    for (const CAtomType& t : types) {
        if (!label.empty())
            label += ' ';
        label += t.GetLabelWithOccupancy();
    }
    // A point in the view without atoms still counts as a read-out.
    if (label.empty())
        label = "vacuum";
    return 1;
}

CMultiSliceParams* CProbeViewDlg::GetScanParams()
{
    return m_pMSParams && m_pPVParams ? m_pMSParams : nullptr;
}
