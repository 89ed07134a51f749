// The probe preview of the microscope dialog: the probe image buffer, the probe computation from the
// working record, the viewer's set-up and the display controls (function, largest angle, image size).
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include "params/MainParams.h"
#include "params/PrimeParams.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Caps one buffer at 10240 x 10240 floats, which is 400 MiB.
constexpr unsigned kMaxBufferSide = 10240;

// Zoom 1 with the view following the data size: the preview has no zoom controls.
void ResetZoom(CProbeViewParams& block)
{
    block.m_nZoomStep = 0;
    block.SetZoom(0);
    block.m_fZoom = 1.0f;
}

// Relativistic electron wavelength in nm for a high tension in kV; 1022 is twice the electron rest
// energy in keV. For 300 kV, t is 1322 * 300 = 396600 and the result about 0.00197 nm. The tension
// must be positive, as it ends up under a root in the divisor.
float DisplayWavelength(float kV)
{
    const float t = (kV + 1022.0f) * kV;
    return static_cast<float>(1.239842447 / std::sqrt(static_cast<double>(t)));
}

}  // namespace

void CMicroscopeParameterDlg::FreeProbeData()
{
    // The viewer must not keep drawing from an array that is about to go.
    if (m_pProbeData && m_ProbeView.m_pData == m_pProbeData)
        DetachProbeView();
    delete[] m_pProbeData;
    m_pProbeData = nullptr;
    // Zero sizes match no positive image size, so CalculateProbe can't take the freed buffer for a
    // fitting one.
    m_nProbeNX = m_nProbeNY = 0;
    QProbeGen::FreeMKLBuffers();
}

// Takes back the pointer lent to the viewer without freeing the array, which this dialog owns. The
// viewer needs the pointer again before it can draw from a new buffer.
void CMicroscopeParameterDlg::DetachProbeView()
{
    m_ProbeView.StopRefreshTimer();
    m_ProbeView.m_pData = nullptr;
    m_ProbeView.m_nShownDataNX = m_ProbeView.m_nShownDataNY = 0;
}

// Replaces the probe buffer, even when the size stays the same, so the old picture is lost in any
// case. An empty size counts as success and leaves no buffer. A side above the limit or a failed
// allocation returns 0, also with no buffer, so a caller that goes on has to test m_pProbeData.
int CMicroscopeParameterDlg::ResizeData(unsigned nx, unsigned ny)
{
    FreeProbeData();
    const uint64_t count = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
    if (count == 0)
        return 1;
    if (nx > kMaxBufferSide || ny > kMaxBufferSide)
        return 0;
    LogDebug(Format("CMicroscopeParameterDlg::ResizeData: Allocating float array (%u x %u)", nx, ny), 2);
    // The trailing parentheses set all values to zero, and nothrow turns a lack of memory into the
    // null tested next.
    m_pProbeData = new (std::nothrow) float[count]();
    if (!m_pProbeData) {
        Log("Error: Allocation of probe image memory failed.");
        return 0;
    }
    m_nProbeNX = static_cast<int>(nx);
    m_nProbeNY = static_cast<int>(ny);
    return 1;
}

// Computes the selected function from the working record into the probe buffer and returns 1 on
// success. A buffer must already exist on entry, though its size may be outdated: it is then
// reallocated to the size in the display settings.
int CMicroscopeParameterDlg::CalculateProbe()
{
    CProbeViewParams* block = ProbeBlock(m_nProbeFunction);
    if (!m_pProbeData || !block || m_nProbeFunction < 0)
        return 0;
    const int n = block->m_nDataNX;
    const float s = m_STEMParams.m_fProbeSampling;

    QProbeParams probe;
    LogDebug("CMicroscopeParameterDlg::UpdateProbeGenParams: begin.", 4);
    // A reference, not a copy: when the aberration table is extended below, the loop sees the
    // added pairs through r.
    const CSTEMParams& r = m_STEMParams;
    probe.m_fWavelength = CSTEMParams::WavelengthFromHighTension(r.m_fHighTension);
    probe.m_fAperture = r.m_fAperture;
    probe.m_fApertureSmoothness = r.m_fApertureSmoothness;
    probe.m_fApertureShiftX = r.m_fApertureShiftX;
    probe.m_fApertureShiftY = r.m_fApertureShiftY;
    probe.m_fApertureAsymmetry = r.m_fApertureAsymmetry;
    probe.m_fApertureAsymmetryDir = r.m_fApertureAsymmetryDir;
    probe.m_fTiltX = r.m_fTiltX;
    probe.m_fTiltY = r.m_fTiltY;
    probe.m_fSourceRadius = r.m_fSourceRadius;
    probe.m_nSourceProfile = r.m_nSourceProfile;
    probe.m_fFocusSpread = r.m_fFocusSpread;
    probe.m_fKernelWidth = r.m_fKernelWidth;
    probe.m_nKernelSize = r.m_nKernelSize;
    const int pairs = probe.GetNumAberrations();
    // A record with fewer aberrations gains zero pairs up to the generator's count.
    m_STEMParams.SetAberrationCount(pairs);
    // The generator takes the pairs as one flat array, so pair 3 lands at positions 6 and 7.
    for (int i = 0; i < pairs; ++i) {
        probe.m_afAberrations[2 * i] = r.m_afAberrations[i][0];
        probe.m_afAberrations[2 * i + 1] = r.m_afAberrations[i][1];
    }

    m_ProbeView.SetSampling(s, s);

    // The image size comes from the display settings: the buffer follows it before anything is written.
    if (n > 0 && (n != m_nProbeNX || n != m_nProbeNY))
        ResizeData(static_cast<unsigned>(n), static_cast<unsigned>(n));
    // Starting at 1 makes a refused precondition take the same error path as a failure in the
    // generator. The test also catches a reallocation that failed just above, since the pointer is
    // null then.
    int code = 1;
    if (m_pProbeData && m_nProbeFunction <= 8 && n > 0 && n <= QProbeGen::kMaxProbeGrid && n == m_nProbeNX &&
        n == m_nProbeNY && s > 0.0f && probe.m_fAperture > 0.0f && probe.m_fWavelength > 0.0f)
        code = m_ProbeGen.CalculateProbeFunction(m_nProbeFunction, probe, n, s, m_pProbeData);
    if (code != 0) {
        Log(Format("Error in probe calculation (CMicroscopeParameterDlg::CalculateProbe code (%d)", code));
        return 0;
    }
    const double ms = m_ProbeGen.m_dCalcTime * 1000.0;
    if (ms > 0.0)
        Log(Format("** Last probe calculation took %.2f ms.", ms));
    return 1;
}

// Entry i carries the name of function i, which lets the selected index serve as the function
// number.
int CMicroscopeParameterDlg::SetupFunctionList()
{
    LogDebug("CMicroscopeParameterDlg::SetupFunctionList: init.", 3);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_FUNCTION));
    if (!combo) {
        LogDebug("CMicroscopeParameterDlg::SetupFunctionList: failed.", 3);
        return 0;
    }
    const int n = m_ProbeGen.GetNumProbeFunctions();
    LogDebug(Format("CMicroscopeParameterDlg::SetupFunctionList: max. number of functions: %d.", n), 4);
    // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
    std::vector<std::string> names(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        m_ProbeGen.GetProbeFunctionName(i, &names[static_cast<size_t>(i)]);
    combo->SetStrings(names);
    combo->SetCurSel(std::max(m_nProbeFunction, 0));
    LogDebug("CMicroscopeParameterDlg::SetupFunctionList: success.", 3);
    return 1;
}

// Sets up the viewer in a fixed order: settings and image size, window, buffer, first calculation,
// and the picture last. A window that can't be created is logged, but the buffer and the
// calculation are still made.
void CMicroscopeParameterDlg::SetupProbeView()
{
    LogDebug("CMicroscopeParameterDlg::OnInitDialog: initializing probe view creation.", 4);
    CProbeViewParams* block = ProbeBlock(m_nProbeFunction);
    if (!block)
        return;
    m_ProbeView.m_bZoomControls = 0;
    // Where the screen leaves little room beside the dialog, the whole probe shows smaller, not a part of it.
    m_ProbeView.m_bFitPicture = 1;
    m_ProbeView.SetViewParams(block);
    // The image starts at the size of the view, one value per pixel at zoom 1. A stored view size
    // outside the limits is replaced by the default for the image.
    const int h = block->m_nViewNX >= kMinImageSize && block->m_nViewNX <= kMaxImageSize ? block->m_nViewNX
                                                                                          : kDefaultImageSize;
    m_nImageSize = static_cast<unsigned>(h);
    block->m_nDataNX = block->m_nDataNY = h;
    ResetZoom(*block);

    m_ProbeView.m_pLog = m_pLog;
    m_ProbeView.m_bToolTips = m_bToolTips;
    // The viewer is given the address of the working record, so it refers to the values being
    // edited here rather than to a snapshot.
    m_ProbeView.m_pSTEMParams = &m_STEMParams;
    m_ProbeView.m_pMSParams = &m_pMainParams->m_MSParams;
    m_ProbeView.SetSampling(m_STEMParams.m_fProbeSampling, m_STEMParams.m_fProbeSampling);
    m_ProbeView.m_nOriginReciprocal = 1;
    m_ProbeView.m_nOriginReal = 1;
    m_ProbeView.m_bReciprocal = m_ProbeGen.IsDiffractionFunction(m_nProbeFunction) ? 1 : 0;

    if (!m_ProbeView.Create(CProbeViewDlg::IDD, this))
        Log("Error: Creation of the probe view window failed.");
    LogDebug("CMicroscopeParameterDlg::OnInitDialog: probe view creation successful.", 4);
    if (m_ProbeView.m_hWnd) {
        m_ProbeView.SetWindowText("Probe Display");
        CRect r;
        GetWindowRect(&r);
        // Places the window at the dialog's upper right corner and keeps it hidden. Because of
        // SWP_NOSIZE the width and height passed here have no effect.
        m_ProbeView.SetWindowPos(this, r.right, r.top, block->m_nViewNX, block->m_nViewNY,
                                 CWnd::SWP_NOSIZE | CWnd::SWP_HIDEWINDOW);
        m_ProbeView.UpdateLayout(TRUE);
        m_ProbeView.m_PictureBox.m_crMarker = RGB(255, 255, 255);
        m_ProbeView.m_PictureBox.m_bMarker = 0;
    }

    LogDebug("CMicroscopeParameterDlg::OnInitDialog: initial probe calculation", 4);
    if (!ResizeData(static_cast<unsigned>(h), static_cast<unsigned>(h)))
        Log("Error: initial probe data buffer memory allocation failed.");
    if (!CalculateProbe())
        Log("Error: initial probe calculation failed.");
    // The buffer is handed over even after a failed calculation; it holds zeros if nothing was
    // written.
    if (m_ProbeView.m_hWnd && m_pProbeData) {
        m_ProbeView.SetBitmap(m_pProbeData);
        m_ProbeView.UpdateLayout(TRUE);
    }
}

// Switches the viewer to the settings of the newly selected function while keeping the image size
// on display. The probe is not computed here, only marked as changed.
void CMicroscopeParameterDlg::OnSelchangeFunction()
{
    SyncControls(TRUE);
    if (CProbeViewParams* next = ProbeBlock(m_nProbeFunction)) {
        // Read before SetViewParams replaces the viewer's settings, since this is where the
        // current size comes from.
        const CProbeViewParams* shown = m_ProbeView.m_pPVParams;
        int a = shown ? shown->m_nDataNX : kDefaultImageSize;
        if (a < kMinImageSize || a > kMaxImageSize)
            a = kDefaultImageSize;
        // The buffer goes before the viewer is pointed at settings that describe another size.
        if (a != m_nProbeNX || a != m_nProbeNY)
            ResizeData(static_cast<unsigned>(a), static_cast<unsigned>(a));
        next->m_nDataNX = next->m_nDataNY = a;
        ResetZoom(*next);
        m_ProbeView.SetViewParams(next);
        m_bProbeChanged = 1;
    }
    SyncControls(FALSE);
}

// Changes the largest displayed angle by a fifth of an octave per click, so five clicks double or
// halve it. The angle is only a detour: the value stored is the sampling, which shrinks as the
// angle grows.
void CMicroscopeParameterDlg::OnDeltaposSpinMaxK(NMHDR* header, LRESULT* result)
{
    const auto* ud = reinterpret_cast<const NMUPDOWN*>(header);
    // A zero result lets the spin control carry out its position change.
    if (result)
        *result = 0;
    SyncControls(TRUE);
    if (!ud || ud->iDelta == 0)
        return;
    const float lambda = DisplayWavelength(m_STEMParams.m_fHighTension);
    // Largest angle in mrad, from half the inverse sampling times the wavelength. At 300 kV and
    // 0.01 nm this is 500 / 0.01 * 0.00197, about 98 mrad; a negative delta raises it to about 113
    // mrad and brings the sampling to about 0.0087 nm.
    float kmax = 500.0f / m_STEMParams.m_fProbeSampling * lambda;
    kmax *= ud->iDelta < 0 ? 1.148698f : 0.8705509f;
    const float s = 500.0f / kmax * lambda;
    m_STEMParams.m_fProbeSampling = s;
    m_ProbeView.SetSampling(s, s);
    m_bProbeChanged = 1;
    SyncControls(FALSE);
}

// Steps to the next image size whose prime factors are 2, 3 and 5 only, sizes that suit fast
// Fourier transforms. Within the limits, 512 goes up to 540 and down to 500. A positive delta
// makes the image smaller.
void CMicroscopeParameterDlg::OnDeltaposSpinImageSize(NMHDR* header, LRESULT* result)
{
    const auto* ud = reinterpret_cast<const NMUPDOWN*>(header);
    if (result)
        *result = 0;
    if (!m_pMainParams || !ud)
        return;
    SyncControls(TRUE);
    CProbeViewParams* block = ProbeBlock(m_nProbeFunction);
    if (!block)
        return;
    int n = block->m_nDataNX;
    CPrimeParams primes(m_pLog);
    if (ud->iDelta > 0) {
        // The search may also end on the smallest size itself, whatever its factors.
        while (n > kMinImageSize) {
            --n;
            if (primes.LargestPrimeFactor(static_cast<unsigned>(n)) <= 5)
                break;
        }
    } else if (ud->iDelta < 0 && n < kMaxImageSize) {
        do {
            ++n;
        } while (primes.LargestPrimeFactor(static_cast<unsigned>(n)) > 5 && n < kMaxImageSize);
    }
    // Also brings a stored size that was already outside the limits back into them.
    n = std::clamp(n, static_cast<int>(kMinImageSize), static_cast<int>(kMaxImageSize));
    // Compared with the size on display, so a step that changes nothing returns before the buffer
    // is replaced.
    const CProbeViewParams* shown = m_ProbeView.m_pPVParams ? m_ProbeView.m_pPVParams : block;
    if (n == shown->m_nDataNX)
        return;
    ResizeData(static_cast<unsigned>(n), static_cast<unsigned>(n));
    // All functions share one image size, so each settings block gets it; otherwise a later change
    // of function would meet an outdated size. The view sizes stay as they are.
    for (unsigned i = 0; i < m_pMainParams->m_nPVParams; ++i) {
        CProbeViewParams& b = m_pMainParams->m_pPVParams[i];
        b.m_nDataNX = b.m_nDataNY = n;
        ResetZoom(b);
    }
    m_bProbeChanged = 1;
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonDisplayDefault()
{
    LogDebug("CMicroscopeParameterDlg::OnButtonDisplayDefault: setting default display parameters", 3);
    SyncControls(TRUE);
    const CProbeViewParams* shown = m_ProbeView.m_pPVParams;
    const int w = shown ? shown->m_nViewNX : 0;
    const int data = shown ? shown->m_nDataNX : 0;
    const float s0 = m_STEMParams.m_fProbeSampling;
    const float lambda = CSTEMParams::WavelengthFromHighTension(m_STEMParams.m_fHighTension);
    // The largest angle becomes this multiple of the aperture. With 25 mrad at 300 kV, a
    // diffraction view reaches 31.25 mrad at a sampling of about 0.0315 nm, and a real-space view
    // 125 mrad at about 0.0079 nm. Without a positive aperture the sampling is left alone.
    const float f = m_ProbeView.m_bReciprocal ? 1.25f : 5.0f;
    const float s = m_STEMParams.m_fAperture > 0.0f ? 500.0f / (f * m_STEMParams.m_fAperture) * lambda : s0;
    m_STEMParams.m_fProbeSampling = s;
    m_ProbeView.SetSampling(s, s);
    bool resized = false;
    // The default size is promised for the image, whatever the view size says.
    if (m_pMainParams && (w != kDefaultImageSize || data != kDefaultImageSize)) {
        // As in the other handlers, the old buffer goes before the settings describe the new size.
        ResizeData(kDefaultImageSize, kDefaultImageSize);
        for (unsigned i = 0; i < m_pMainParams->m_nPVParams; ++i) {
            CProbeViewParams& b = m_pMainParams->m_pPVParams[i];
            b.m_nViewNX = b.m_nViewNY = kDefaultImageSize;
            b.m_nDataNX = b.m_nDataNY = kDefaultImageSize;
        }
        resized = true;
    }
    m_bProbeChanged = (s != s0 || resized) ? 1 : 0;
    SyncControls(FALSE);
}
