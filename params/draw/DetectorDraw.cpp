// Outline of a detector drawn over a diffraction picture.
#include "params/DetectorParams.h"
#include "params/draw/DrawingLayout.h"
#include "platform/gfx/DC.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest integer, halves away from zero; kept well inside the int range of device coordinates.
int NearestInt(double v)
{
    // Limited before the conversion, since a result that does not fit the integer type is not
    // defined. 2.5 gives 3, -2.5 gives -3 and 5e9 gives 100000000.
    return static_cast<int>(std::lround(std::clamp(v, -1.0e8, 1.0e8)));
}

} // namespace

// Copies the view into a memory bitmap, draws the outline there and copies the result back in one
// step. Each return of 0 comes before that last copy, so a failed call leaves the view as it was.
int CDetectorParams::Draw(CDC* pDC, const DrawingSpec* drawing, std::uint32_t color)
{
    if (pDC == nullptr) {
        Log("ERROR: CDetectorParams::Draw: Invalid pointer to drawing device context.");
        return 0;
    }
    if (drawing == nullptr) {
        Log("ERROR: CDetectorParams::Draw: Invalid pointer to drawing object specs.");
        return 0;
    }
    const int w = drawing->m_nViewWidth, h = drawing->m_nViewHeight;
    // Pixels per mrad, in single precision as the diffraction viewer computes its axes.
    const float kx = w > 0 ? 0.001f / (drawing->m_fWavelength / (static_cast<float>(w) * drawing->m_fSamplingX)) : 0.0f;
    // With the defaults of DrawingSpec this is 0.001 / (0.002 / (100 * 1)) = 50 pixels per mrad.
    const float ky = h > 0 ? 0.001f / (drawing->m_fWavelength / (static_cast<float>(h) * drawing->m_fSamplingY)) : 0.0f;
    // A zero wavelength makes the scale infinite, and a zero sampling or an empty view makes it 0;
    // both end here.
    if (!std::isfinite(kx) || !std::isfinite(ky) || kx == 0.0f || ky == 0.0f) {
        Log("ERROR: CDetectorParams::Draw: Invalid drawing area or sampling.");
        return 0;
    }

    CDC memDC;
    if (!memDC.CreateCompatibleDC(pDC)) {
        Log("ERROR: CDetectorParams::Draw: Failed to create compatible DC.");
        return 0;
    }
    CBitmap bitmap;
    if (!bitmap.CreateCompatibleBitmap(pDC, w, h)) {
        Log("ERROR: CDetectorParams::Draw: Failed to create compatible bitmap.");
        return 0;
    }
    CBitmap* oldBitmap = memDC.SelectObject(&bitmap);
    memDC.BitBlt(0, 0, w, h, pDC, 0, 0, SRCCOPY);
    CPen pen(PS_SOLID, 1, color);
    CPen* oldPen = memDC.SelectObject(&pen);

    int cx = 0, cy = 0;
    // The top left origin, like an unknown type, keeps 0, 0.
    switch (drawing->m_nOriginType) {
    case DrawOriginCenter:
        cx = NearestInt(w * 0.5);
        cy = NearestInt(h * 0.5);
        break;
    case DrawOriginBottomLeft:
        cy = h;
        break;
    case DrawOriginTopRight:
        cx = w;
        break;
    case DrawOriginBottomRight:
        cx = w;
        cy = h;
        break;
    case DrawOriginCustom:
        cx = drawing->m_nOriginX;
        cy = drawing->m_nOriginY;
        break;
    default:
        break;
    }
    // The scroll position shifts every kind of origin, the custom one included: a centre at 50
    // scrolled by 20 lies at 30.
    cx -= drawing->m_nScrollX;
    cy -= drawing->m_nScrollY;
    // The distance is rounded before the axis direction is applied. With cy 50, ky 50 and
    // m_nScaleY -1, b = 0.5 gives 50 - 25 = 25, above the origin.
    auto X = [&](float a) { return cx + drawing->m_nScaleX * NearestInt(static_cast<double>(a * kx)); };
    auto Y = [&](float b) { return cy + drawing->m_nScaleY * NearestInt(static_cast<double>(b * ky)); };

    constexpr float degree = 0.0174533f;
    // Sorted, so the order in which the two angles were entered does not matter.
    const float phiA = std::min(m_fPhi0, m_fPhi1) * degree, phiB = std::max(m_fPhi0, m_fPhi1) * degree;
    const float cosA = std::cos(phiA), sinA = std::sin(phiA), cosB = std::cos(phiB), sinB = std::sin(phiB);
    const CPoint start(X(m_fDcx + m_fTheta2 * cosA), Y(m_fDcy + m_fTheta2 * sinA));
    const CPoint end(X(m_fDcx + m_fTheta2 * cosB), Y(m_fDcy + m_fTheta2 * sinB));

    memDC.Arc(X(m_fDcx - m_fTheta2), Y(m_fDcy - m_fTheta2), X(m_fDcx + m_fTheta2), Y(m_fDcy + m_fTheta2), start.x,
              start.y, end.x, end.y);
    // Arc takes its end points as directions from the centre, so those of the outer circle serve
    // the inner one too. Without an inner radius the outline is a disc or a pie slice.
    if (m_fTheta1 > 0.0f)
        memDC.Arc(X(m_fDcx - m_fTheta1), Y(m_fDcy - m_fTheta1), X(m_fDcx + m_fTheta1), Y(m_fDcy + m_fTheta1), start.x,
                  start.y, end.x, end.y);
    // Ends on the same pixel, as for 0 and 360 degrees, stand for a full circle, which has no
    // straight sides.
    if (start != end) {
        memDC.MoveTo(X(m_fDcx + m_fTheta1 * cosA), Y(m_fDcy + m_fTheta1 * sinA));
        memDC.LineTo(start);
        memDC.MoveTo(X(m_fDcx + m_fTheta1 * cosB), Y(m_fDcy + m_fTheta1 * sinB));
        memDC.LineTo(end);
    }

    pDC->BitBlt(0, 0, w, h, &memDC, 0, 0, SRCCOPY);
    // The pen and the bitmap must be out of the device context before their objects are destroyed
    // at return.
    memDC.SelectObject(oldPen);
    memDC.SelectObject(oldBitmap);
    memDC.DeleteDC();
    return 1;
}
