/*
 * Edits the dialog's own microscope record beside a live probe display and an aberration list,
 * both separate windows that PlaceChildWindows arranges around the dialog. Handlers mostly follow
 * one pattern: SyncControls(TRUE) takes in the controls, the handler changes the record and raises
 * m_bProbeChanged if the probe depends on it, and SyncControls(FALSE) writes everything back and
 * recalculates a visible display. Typed aberration values take another way: CommitEditValue moves
 * them into the record when an edit loses the focus or OK is pressed.
 */
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include "engine/Electron.h"
#include "params/MainParams.h"
#include "platform/Format.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/ScreenObstacles.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Shown values hide the float noise of computed aberrations.
float Shown(float v)
{
    // NaN and magnitudes below 1e-5 come out as 0: 3e-6 gives 0, while 2e-5 is kept.
    return std::isnan(v) || std::fabs(v) < 1e-5f ? 0.0f : v;
}

// The first line of an edit text, at most 40 characters.
std::string FirstLine(const std::string& text)
{
    // Without a line break find_first_of returns npos and substr takes the whole text. The length
    // test below matters too, because resize on a shorter line would pad it with null characters.
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > 40)
        line.resize(40);
    return line;
}

}  // namespace

CMicroscopeParameterDlg::CMicroscopeParameterDlg(CWnd* parent) : CKVDialog(IDD, parent)
{
    m_STEMParams.SetDefaults();
    ON_BN_CLICKED(IDC_DETECTOR_SETUP, &CMicroscopeParameterDlg::OnButtonDetectorSetup);
    ON_BN_CLICKED(IDC_ILLUM_SETUP, &CMicroscopeParameterDlg::OnButtonIllumSetup);
    ON_BN_CLICKED(IDC_SHOW_LIST, &CMicroscopeParameterDlg::OnButtonShowAberrationList);
    ON_BN_CLICKED(IDC_ZERO_ALL, &CMicroscopeParameterDlg::OnButtonZeroAll);
    ON_BN_CLICKED(IDC_ZERO_X, &CMicroscopeParameterDlg::OnButtonZeroX);
    ON_BN_CLICKED(IDC_ZERO_Y, &CMicroscopeParameterDlg::OnButtonZeroY);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_X, &CMicroscopeParameterDlg::OnDeltaposSpinX);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_Y, &CMicroscopeParameterDlg::OnDeltaposSpinY);
    ON_CBN_SELCHANGE(IDC_FUNCTION, &CMicroscopeParameterDlg::OnSelchangeFunction);
    ON_CBN_SELCHANGE(IDC_ABERRATION, &CMicroscopeParameterDlg::OnSelchangeAberration);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_IMAGE_SIZE, &CMicroscopeParameterDlg::OnDeltaposSpinImageSize);
    ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN_MAX_K, &CMicroscopeParameterDlg::OnDeltaposSpinMaxK);
    ON_EN_KILLFOCUS(IDC_ABERRATION_X, &CMicroscopeParameterDlg::OnKillfocusEditX);
    ON_EN_KILLFOCUS(IDC_ABERRATION_Y, &CMicroscopeParameterDlg::OnKillfocusEditY);
    ON_BN_CLICKED(IDC_DISPLAY_DEFAULT, &CMicroscopeParameterDlg::OnButtonDisplayDefault);
    ON_CBN_SELCHANGE(IDC_PRESETS, &CMicroscopeParameterDlg::OnSelchangePreset);
    ON_BN_CLICKED(IDC_PRESET_APPLY, &CMicroscopeParameterDlg::OnButtonApplyPreset);
    ON_BN_CLICKED(IDC_PRESET_ADD, &CMicroscopeParameterDlg::OnButtonAddPreset);
    ON_BN_CLICKED(IDC_PRESET_DELETE, &CMicroscopeParameterDlg::OnButtonDeletePreset);
    ON_BN_CLICKED(IDC_PRESET_MODIFY, &CMicroscopeParameterDlg::OnButtonModifyPreset);
}

CMicroscopeParameterDlg::~CMicroscopeParameterDlg()
{
    // The display was handed m_pProbeData, so it is taken down before that buffer is released; the
    // other order could leave it painting from freed memory.
    DestroyProbeView();
    FreeProbeData();
    if (m_AberrationList.m_hWnd)
        m_AberrationList.DestroyWindow();
}

void CMicroscopeParameterDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_KEYBOARD_DRIVE, m_bKeyboardDrive);
    DDX_Check(pDX, IDC_SHOW_LIST, m_bShowAberrationList);
    DDX_Text(pDX, IDC_ILLUM_SUMMARY, m_strIllumSummary);
    DDX_Text(pDX, IDC_DETECTOR_SUMMARY, m_strDetectorSummary);
    DDX_Text(pDX, IDC_MAX_K, m_strMaxK);
    DDX_Text(pDX, IDC_IMAGE_SIZE, m_nImageSize);
    DDX_FloatText(pDX, IDC_ABERRATION_X, m_fAberrationX);
    DDX_FloatText(pDX, IDC_ABERRATION_Y, m_fAberrationY);
    if (pDX->m_bSaveAndValidate) {
        // The step as typed is taken once it is a number in its range; OK refuses anything else.
        float step = 0.0f;
        if (ReadFloatText(GetDlgItemText(IDC_STEP), step, true) == NumberText::Number &&
            InputRange::AberrationStep.range.Contains(step))
            m_fAberrationStep = step;
    } else {
        DDX_FloatText(pDX, IDC_STEP, m_fAberrationStep);
    }
    // This read can change m_nAberration. Whatever belongs to the previously selected aberration
    // must be stored before UpdateData(TRUE), which is why SyncControls writes the pair first.
    DDX_CBIndex(pDX, IDC_ABERRATION, m_nAberration);
    DDX_CBIndex(pDX, IDC_FUNCTION, m_nProbeFunction);
    DDX_CBIndex(pDX, IDC_PRESETS, m_nPresetSel);
}

std::vector<CKVDialog::NumberField> CMicroscopeParameterDlg::NumberFields() const
{
    std::vector<NumberField> fields;
    if (ValidSelection()) {
        std::string name;
        m_ProbeGen.GetAberrationName(m_nAberration, &name);
        const NumberRange range = SelectedAberrationRange();
        const int ids[2] = {IDC_ABERRATION_X, IDC_ABERRATION_Y};
        for (int c = 0; c < 2; ++c) {
            // An edit that still shows the stored value holds nothing typed: what a preset or a table
            // brought is checked at the calculation start, which names where it came from.
            const std::string shown = Format("%.6g", double(Shown(m_STEMParams.m_afAberrations[m_nAberration][c])));
            // The comparison works only while this text is formed exactly as DDX_FloatText writes
            // it. A stored 1234.567 is expected as "1234.57"; with another format an untouched
            // edit would count as typed and be checked.
            if (GetDlgItemText(ids[c]) != shown)
                fields.emplace_back(ids[c], name + (c == 0 ? " (X)" : " (Y)"), range);
        }
    }
    // The step is listed even with no valid aberration selected, so a step text that
    // DoDataExchange passed over is still refused at OK.
    fields.push_back({IDC_STEP, InputRange::AberrationStep});
    return fields;
}

NumberRange CMicroscopeParameterDlg::SelectedAberrationRange() const
{
    // The limits depend on the order of the selected aberration. The index is clamped so that a
    // selection of -1 asks for the first entry instead of one outside the table.
    return AberrationRange(m_ProbeGen.GetAberrationOrder(std::clamp(m_nAberration, 0, m_ProbeGen.GetNumAberrations() - 1)));
}

float CMicroscopeParameterDlg::KeepAberrationInRange(float value) const
{
    const NumberRange range = SelectedAberrationRange();
    // NaN goes through unchanged because std::clamp needs values that can be ordered. The limits
    // are compared in double and the result is narrowed again.
    return std::isnan(value) ? value : float(std::clamp(double(value), range.minimum, range.maximum));
}

bool CMicroscopeParameterDlg::IsRoundAberration(int index) const
{
    return m_AberrationList.IsRound(index);
}

float CMicroscopeParameterDlg::DisplayMaxK() const
{
    // The sum and product in single precision, as the display always computed them.
    const float u = m_STEMParams.m_fHighTension;
    const float t = (u + 1022.0f) * u;
    // Relativistic electron wavelength in nm. For 200 kV, t is 1222 * 200 = 244400 and lambda
    // about 0.002508; with a probe sampling of 0.05 the result is 0.002508 * 500 / 0.05, shown as
    // 25.1.
    const float lambda = static_cast<float>(1.239842447 / std::sqrt(static_cast<double>(t)));
    return static_cast<float>(lambda * 500.0 / static_cast<double>(m_STEMParams.m_fProbeSampling));
}

CProbeViewParams* CMicroscopeParameterDlg::ProbeBlock(int function) const
{
    // The test for a negative index comes before the cast, which would turn -1 into a huge number.
    // Callers have to expect null; otherwise the result points into the array of m_pMainParams and
    // is valid only as long as that array is.
    if (!m_pMainParams || !m_pMainParams->m_pPVParams || function < 0 ||
        static_cast<unsigned>(function) >= m_pMainParams->m_nPVParams)
        return nullptr;
    return &m_pMainParams->m_pPVParams[static_cast<size_t>(function)];
}

void CMicroscopeParameterDlg::ShowSelectedPair()
{
    // m_fAberrationX and m_fAberrationY mirror the selected pair of the record. They must be
    // refreshed after any direct change to it, because the next SyncControls(TRUE) writes them
    // back and would undo the change.
    if (ValidSelection()) {
        m_fAberrationX = Shown(m_STEMParams.m_afAberrations[m_nAberration][0]);
        m_fAberrationY = Shown(m_STEMParams.m_afAberrations[m_nAberration][1]);
    } else {
        m_fAberrationX = m_fAberrationY = 0.0f;
    }
}

int CMicroscopeParameterDlg::SyncControls(int bRead)
{
    if (bRead) {
        if (ValidSelection()) {
            // The pair is stored under the old index before UpdateData can bring a new one. At
            // this point the members hold the last shown values, not the typed text: with 12
            // stored and "15" typed, 12 is written here, UpdateData reads 15, and ShowSelectedPair
            // returns the member to 12.
            m_STEMParams.m_afAberrations[m_nAberration][0] = m_fAberrationX;
            m_STEMParams.m_afAberrations[m_nAberration][1] = m_fAberrationY;
        }
        if (m_hWnd)
            UpdateData(TRUE);
        m_ProbeView.m_bReciprocal = m_ProbeGen.IsDiffractionFunction(m_nProbeFunction) ? 1 : 0;
        // Typed values reach the record only when their edit is left.
        ShowSelectedPair();
    } else {
        m_strMaxK = Format("%.1f", static_cast<double>(DisplayMaxK()));
        const CProbeViewParams* block = ProbeBlock(m_nProbeFunction);
        // Without a block for the function the size reads 0; a negative stored size is also shown
        // as 0, since the member is unsigned.
        m_nImageSize = block ? static_cast<unsigned>(std::max(block->m_nDataNX, 0)) : 0;
        ShowSelectedPair();
        UpdateIlluminationSummary();
        UpdateDetectorSummary();
        UpdateControlStates();
        if (m_STEMParams.m_nAberrations > 0)
            m_AberrationList.SetValues(m_STEMParams.m_afAberrations,
                                       std::min(m_STEMParams.m_nAberrations, kMaxAberrations));
        if (m_AberrationList.m_hWnd)
            m_AberrationList.RedrawWindow();
        if (m_hWnd)
            UpdateData(FALSE);
    }
    // The probe is computed for the block the viewer shows; while a function change is half done (the
    // new index read, the viewer still on the old block) it waits for the handler's own refresh, so the
    // viewer never reads the buffer with another function's size.
    if (m_bProbeChanged && m_ProbeView.m_hWnd && m_ProbeView.IsWindowVisible() && m_ProbeView.m_pPVParams &&
        m_ProbeView.m_pPVParams == ProbeBlock(m_nProbeFunction)) {
        // The block gets its square size before CalculateProbe runs, so that the calculation and
        // the viewer work with the same dimensions.
        m_ProbeView.m_pPVParams->m_nDataNX = static_cast<int>(m_nImageSize);
        m_ProbeView.m_pPVParams->m_nDataNY = static_cast<int>(m_nImageSize);
        CalculateProbe();
        if (m_pProbeData)
            m_ProbeView.SetBitmap(m_pProbeData);
        m_ProbeView.UpdateLayout(TRUE);
        m_ProbeView.UpdateInfoBar();
        m_ProbeView.RedrawWindow();
        // The flag falls only after a recalculation. A change made while the display is hidden
        // stays pending, and a later call of either direction makes up for it once the display is
        // visible.
        m_bProbeChanged = 0;
        // A new image size asks for another window size: the place is found again.
        if (!m_bFirstPaint) {
            CRect r;
            GetWindowRect(&r);
            PlaceChildWindows(&r);
        }
    }
    return 1;
}

int CMicroscopeParameterDlg::SetupAberrationList()
{
    LogDebug("CMicroscopeParameterDlg::SetupAberrationList: init.", 3);
    // The list shares the selection variable by address, so the combo box and the list cannot hold
    // different indices. The variable has to outlive the list's use of it.
    m_AberrationList.m_pnSelected = &m_nAberration;
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_ABERRATION));
    if (!combo)
        return 0;
    const int n = m_ProbeGen.GetNumAberrations();
    LogDebug(Format("- max. number of aberrations: %d.", n), 3);
    // Both vectors get their full length first, because the loop hands out addresses of their
    // elements to be filled.
    m_AberrationList.m_Names.assign(static_cast<size_t>(n), std::string());
    m_AberrationList.m_Symbols.assign(static_cast<size_t>(n), std::string());
    for (int i = 0; i < n; ++i) {
        m_ProbeGen.GetAberrationName(i, &m_AberrationList.m_Names[static_cast<size_t>(i)]);
        m_ProbeGen.GetAberrationSymbol(i, &m_AberrationList.m_Symbols[static_cast<size_t>(i)]);
    }
    combo->SetStrings(m_AberrationList.m_Names);
    m_AberrationList.m_bNamesChanged = 1;
    m_AberrationList.m_bSymbolsChanged = 1;
    combo->SetCurSel(m_nAberration == -1 ? 0 : m_nAberration);
    LogDebug("CMicroscopeParameterDlg::SetupAberrationList: success.", 3);
    return 1;
}

int CMicroscopeParameterDlg::CreateAberrationListWnd()
{
    LogDebug("CMicroscopeParameterDlg::CreateAberrationListWnd: init.", 3);
    m_AberrationList.m_strFontFace = "Arial";
    m_AberrationList.m_nFontSize = 14;
    m_AberrationList.CreateFonts();
    // The round indices are added before the window is created, so they are known even if creation
    // fails. The IsRound test keeps an index from being entered twice.
    for (int index : kRoundAberrations)
        if (index < m_STEMParams.m_nAberrations && !m_AberrationList.IsRound(index))
            m_AberrationList.m_RoundIndices.push_back(static_cast<unsigned>(index));
    CRect r;
    GetWindowRect(&r);
    // This place is provisional: PlaceChildWindows finds the real one at the first paint, when the
    // dialog has its final position.
    const CRect at(r.left - 100, r.top, r.right, r.bottom);
    const BOOL ok = m_AberrationList.CreateWnd(CAberrationListWnd::kName | CAberrationListWnd::kSymbol |
                                                   CAberrationListWnd::kModulus | CAberrationListWnd::kAzimuth,
                                               &at, this);
    LogDebug(ok ? "CMicroscopeParameterDlg::CreateAberrationListWnd: success."
                : "CMicroscopeParameterDlg::CreateAberrationListWnd: failure in CAberrationListWnd::CreateWnd.",
             3);
    return ok;
}

void CMicroscopeParameterDlg::UpdateIlluminationSummary()
{
    CSTEMParams& p = m_STEMParams;
    // Refreshing the summary also refreshes the wavelength in the record, so the two agree
    // whichever way the high tension was changed. The value is in nm; the text multiplies it by
    // 1000, so 0.0025 nm reads 2.500 pm.
    p.m_fWavelength = CSTEMParams::WavelengthFromHighTension(p.m_fHighTension);
    const float lambda = p.m_fWavelength;
    m_strIllumSummary = Format("Uacc = %.2f kV,  alpha = %.1f mrad\r\n", double(p.m_fHighTension), double(p.m_fAperture)) +
                        Format("lambda = %.3f pm,  k-alpha = %.1f 1/nm\r\n", double(lambda * 1000.0f),
                               electron::AngleFrequency(p.m_fAperture, lambda)) +
                        Format("r-source = %.3f nm,  Delta = %.1f nm", double(p.m_fSourceRadius), double(p.m_fFocusSpread));
}

void CMicroscopeParameterDlg::UpdateDetectorSummary()
{
    // The start values lie beyond real angles so that the first detector replaces both. The result
    // is the outer envelope and ignores gaps: detectors of 20 to 50 and 80 to 200 mrad read "20.0
    // - 200.0".
    float inner = 100000.0f, outer = 0.0f;
    for (const CDetectorParams& d : m_STEMParams.m_Detectors) {
        inner = std::min(inner, d.m_fTheta1);
        outer = std::max(outer, d.m_fTheta2);
    }
    const int n = static_cast<int>(m_STEMParams.m_Detectors.size());
    m_strDetectorSummary = Format(n < 2 ? "%d annular detector\r\n" : "%d annular detectors\r\n", n) +
                           Format("%.1f - %.1f mrad detection range", double(inner), double(outer));
}

void CMicroscopeParameterDlg::UpdateControlStates()
{
    // Nothing is done while the dialog is hidden, so the call in OnInitDialog may have no effect;
    // OnPaint repeats it at the first paint.
    if (!m_hWnd || !IsWindowVisible())
        return;
    // A round aberration has no direction and therefore no Y component to edit.
    const BOOL yEnabled = !IsRoundAberration(m_nAberration);
    for (int id : {IDC_ABERRATION_Y, IDC_SPIN_Y, IDC_ZERO_Y})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(yEnabled);
    // Apply, delete and modify need a listed preset to act on. Adding does not, so its button
    // stays enabled below.
    const BOOL havePresets = ListedPresets() > 0;
    for (int id : {IDC_PRESETS, IDC_PRESET_APPLY, IDC_PRESET_DELETE, IDC_PRESET_MODIFY})
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(havePresets);
    if (CWnd* w = GetDlgItem(IDC_PRESET_ADD))
        w->EnableWindow(TRUE);
}

int CMicroscopeParameterDlg::PlaceChildWindows(const CRect* r)
{
    // The rectangle comes from the caller because OnWindowPosChanged already has the new one at
    // hand.
    if (!r || !m_hWnd)
        return 0;
    // The probe display at the dialog's right edge and the list at its left one, each moved (the
    // display also shrunk) to where it covers no control on the screen, nor the other one.
    const HWND probe = m_ProbeView.m_hWnd, list = m_AberrationList.m_hWnd;
    CRect listRect;
    if (list)
        m_AberrationList.GetWindowRect(&listRect);
    const CSize listSize = listRect.Size();
    // Both helpers only compute a place and the control area it covers; no window moves yet. The
    // optional argument is the place planned for the other window, added to the areas to keep
    // free, so that two orders can be tried and compared.
    auto placeProbe = [&](const std::optional<CRect>& listAt) {
        BesidePlacement p = PlacementOnScreen({probe, list}, *r, CPoint(r->right, r->top),
                                              m_ProbeView.GetWantedWindowSize(), m_ProbeView.GetSmallestWindowSize().cy);
        if (listAt)
            p.keepFree.controls.push_back(*listAt);
        const CRect at = PlaceBeside(p);
        return std::pair(at, CostOf(p, at).controls);
    };
    auto placeList = [&](const std::optional<CRect>& probeAt) {
        BesidePlacement p = PlacementOnScreen({list, probe}, *r, CPoint(r->left - listSize.cx, r->top), listSize);
        if (probeAt)
            p.keepFree.controls.push_back(*probeAt);
        const CRect at = PlaceBeside(p);
        return std::pair(at, CostOf(p, at).controls);
    };
    std::optional<CRect> probeAt, listAt;
    // First attempt: the display chooses freely and the list has to avoid it.
    if (probe)
        probeAt = placeProbe(std::nullopt).first;
    if (list) {
        const auto [at, covered] = placeList(probeAt);
        listAt = at;
        // A shown list with no free place beside the display goes first where that covers less; the
        // display, which can shrink, then takes what is left.
        if (covered > 0 && m_bShowAberrationList) {
            const auto [first, firstCovered] = placeList(std::nullopt);
            const auto [then, thenCovered] =
                probe ? placeProbe(first) : std::pair(CRect(), int64_t(0));
            // The sums of both windows are compared. If the list would cover 5000 after the
            // display, but going first covers 0 and leaves the display with 1200, the second order
            // wins. A tie keeps the first one.
            if (firstCovered + thenCovered < covered) {
                listAt = first;
                if (probe)
                    probeAt = then;
            }
        }
    }
    if (probeAt)
        m_ProbeView.SetDockArea(*probeAt, probeAt->top, FALSE);
    // A list that is already in place is not moved, which spares a repaint while the dialog is
    // being dragged.
    if (listAt && *listAt != listRect)
        m_AberrationList.MoveWindow(listAt->left, listAt->top, listAt->Width(), listAt->Height(), TRUE);
    return 1;
}

BOOL CMicroscopeParameterDlg::OnInitDialog()
{
    LogDebug("CMicroscopeParameterDlg::OnInitDialog: init.", 3);
    m_nProbeFunction = std::max(m_nProbeFunction, 0);
    m_nAberration = std::max(m_nAberration, 0);
    m_nImageSize = 0;
    // A caller's set without the nine probe blocks cannot drive the preview.
    if (!ProbeBlock(m_ProbeGen.GetNumProbeFunctions() - 1)) {
        Log("Error: Display parameters not linked, failed to create probe visualization.");
    } else {
        LogDebug("CMicroscopeParameterDlg::OnInitDialog: filling lists.", 4);
        SetupAberrationList();
        SetupFunctionList();
        // The upper limits are applied here and the lower ones at the top, so an index kept from
        // the caller cannot point past either list.
        m_nProbeFunction = std::clamp(m_nProbeFunction, 0, m_ProbeGen.GetNumProbeFunctions() - 1);
        m_nAberration = std::clamp(m_nAberration, 0, m_ProbeGen.GetNumAberrations() - 1);
        if (m_nAberration < kMaxAberrations) {
            m_fAberrationX = m_STEMParams.m_afAberrations[m_nAberration][0];
            m_fAberrationY = m_STEMParams.m_afAberrations[m_nAberration][1];
        }
        SetupProbeView();
    }

    LogDebug("CMicroscopeParameterDlg::OnInitDialog: initializing aberration list window creation.", 3);
    if (m_STEMParams.m_nAberrations > 0)
        m_AberrationList.SetValues(m_STEMParams.m_afAberrations, std::min(m_STEMParams.m_nAberrations, kMaxAberrations));
    // A failure here is logged and the dialog goes on without the list; code that needs its window
    // tests m_hWnd first.
    if (!CreateAberrationListWnd())
        Log("Error: Failed to create aberration list window.");
    m_strMaxK = Format("%.1f", static_cast<double>(DisplayMaxK()));

    LogDebug("CMicroscopeParameterDlg::OnInitDialog: loading parameter presets.", 3);
    if (!LoadPresets())
        Log("Error: Failed to load parameter presets.");
    UpdateIlluminationSummary();
    UpdateDetectorSummary();
    FillPresetList();

    // The summaries, lists and preset names have to be ready before this call, because nothing
    // later in this method writes the members to the controls.
    CKVDialog::OnInitDialog();
    DragAcceptFiles(TRUE);
    CreateToolTips({
        {IDC_PRESETS, "Select an existing microscope parameter preset."},
        {IDC_PRESET_APPLY, "Apply the selected microscope parameter preset."},
        {IDC_PRESET_ADD, "Add a new microscope parameter preset."},
        {IDC_PRESET_DELETE, "Delete the selected microscope parameter preset."},
        {IDC_PRESET_MODIFY, "Store current settings to the selected microscope parameter preset."},
        {IDC_FUNCTION, "Select which probe function should be displayed."},
        {IDC_MAX_K, "Current maximum spatial frequency of the probe function display in 1/nm."},
        {IDC_SPIN_MAX_K, "Change the maximum spatial frequency of the probe function display up or down by about 15%."},
        {IDC_IMAGE_SIZE, "Current image size of the probe function display in pixels."},
        {IDC_SPIN_IMAGE_SIZE, "Change the image size of the probe function display up or down to the next low prime "
                              "factor number of pixels."},
        {IDC_DISPLAY_DEFAULT, "Reset max. frequency and image size to teh default for the current probe function."},
        {IDC_ILLUM_SUMMARY, "Summary of the current illumination parameters."},
        {IDC_ILLUM_SETUP, "Set illumination parameters (electron energy, probe forming aperture, coherence, ...)"},
        {IDC_ABERRATION, "Select an aberration for making changes."},
        {IDC_ABERRATION_X, "X-component of the selected aberration in nm."},
        {IDC_SPIN_X, "Change the x-component of the selected aberration up or down by the step size set below."},
        {IDC_ZERO_X, "Set the x-component of the selected aberration to zero."},
        {IDC_ABERRATION_Y, "Y-component of the selected aberration in nm."},
        {IDC_SPIN_Y, "Change the y-component of the selected aberration up or down by the step size set below."},
        {IDC_ZERO_Y, "Set the y-component of the selected aberration to zero."},
        {IDC_STEP, "Step size for changing aberration in nm."},
        {IDC_ZERO_ALL, "Set all aberrations to zero."},
        {IDC_SHOW_LIST, "Show / hide the aberration list window."},
        {IDC_KEYBOARD_DRIVE, "Activate / deactive the keyboard aberration drive: [left/right arrow] = aberraion x, "
                             "[up/down arrow] = aberration y, [PageUp/PageDown] = step size x10."},
        {IDC_DETECTOR_SUMMARY, "Summary of the current STEM detector setup."},
        {IDC_DETECTOR_SETUP, "Change the STEM detector setup."},
        {IDOK, "Close the dialog and apply the current microscope parameters."},
        {IDCANCEL, "Close the dialog and disregard any change made to microscope parameters."},
    });
    UpdateControlStates();
    return TRUE;
}

void CMicroscopeParameterDlg::OnPaint()
{
    CKVDialog::OnPaint();
    if (!m_bFirstPaint || !m_hWnd)
        return;
    // The flag is cleared before the windows are moved and shown, so that a paint caused by these
    // calls does not place them again. From now on SyncControls may place them too.
    m_bFirstPaint = 0;
    CRect r;
    GetWindowRect(&r);
    PlaceChildWindows(&r);
    if (m_ProbeView.m_hWnd)
        m_ProbeView.ShowWindow(SW_SHOW);
    if (m_AberrationList.m_hWnd)
        m_AberrationList.RedrawWindow();
    UpdateControlStates();
}

void CMicroscopeParameterDlg::OnWindowPosChanged(WINDOWPOS* pos)
{
    CKVDialog::OnWindowPosChanged(pos);
    if (!pos)
        return;
    // Only a changed position counts; resizing or a new stacking order with the same corner leaves
    // the child windows alone. The position is recorded below even while hidden.
    if (IsWindowVisible() && (pos->x != m_ptLastPos.x || pos->y != m_ptLastPos.y)) {
        const CRect r(pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy);
        PlaceChildWindows(&r);
    }
    m_ptLastPos = CPoint(pos->x, pos->y);
}

BOOL CMicroscopeParameterDlg::PreTranslateMessage(MSG* msg)
{
    // The controls are read before each message is handled, so the checks below see the current
    // selection, step and keyboard-drive box.
    SyncControls(TRUE);
    if (msg && msg->message == WM_KEYDOWN) {
        const UINT key = static_cast<UINT>(msg->wParam);
        const bool round = IsRoundAberration(m_nAberration);
        bool recognised = false;
        if (m_bKeyboardDrive) {
            if (key == VK_DOWN || key == VK_UP)
                recognised = !round;
            else
                recognised = key == VK_LEFT || key == VK_RIGHT || key == VK_PRIOR || key == VK_NEXT;
        }
        // Enter and Escape neither close the dialog nor press a button; they show the stored values again.
        if (key == VK_RETURN || key == VK_ESCAPE) {
            // The key is also wiped from the message, so code that still looks at it finds no
            // Enter or Escape.
            msg->wParam = 0;
            SyncControls(FALSE);
            return TRUE;
        }
        if (recognised && ValidSelection()) {
            m_bProbeChanged = 1;
            // The pair is changed in the record itself; SyncControls(FALSE) then refreshes the
            // mirrored members before the next message could write the old values back.
            float* pair = m_STEMParams.m_afAberrations[m_nAberration];
            // The drive stops at the ends of the ranges: held keys never leave them.
            const float step = m_fAberrationStep;
            const float stepMax = float(InputRange::AberrationStep.range.maximum);
            switch (key) {
            case VK_DOWN: pair[1] = KeepAberrationInRange(pair[1] - step); break;
            case VK_UP: pair[1] = KeepAberrationInRange(pair[1] + step); break;
            case VK_LEFT: pair[0] = KeepAberrationInRange(pair[0] - step); break;
            case VK_RIGHT: pair[0] = KeepAberrationInRange(pair[0] + step); break;
            case VK_PRIOR: m_fAberrationStep = std::min(step * 10.0f, stepMax); break;
            case VK_NEXT: m_fAberrationStep = step * 0.1f; break;
            default: break;
            }
            SyncControls(FALSE);
            return TRUE;
        }
    }
    return CKVDialog::PreTranslateMessage(msg);
}

void CMicroscopeParameterDlg::OnSelchangeAberration()
{
    // The first call stores the pair of the old aberration and reads the new index; the second
    // shows the new pair and adapts the Y controls. Going from entry 0 to 2, the members are
    // written to 0 and then loaded from 2.
    SyncControls(TRUE);
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::SpinAberration(int component, const NMHDR* header, LRESULT* result)
{
    const auto* ud = reinterpret_cast<const NMUPDOWN*>(header);
    // The result is set before any early return; for UDN_DELTAPOS zero lets the control accept the
    // change.
    if (result)
        *result = 0;
    if (!ud || ud->iDelta == 0)
        return;
    SyncControls(TRUE);
    if (m_fAberrationStep != 0.0f && ValidSelection()) {
        float& v = m_STEMParams.m_afAberrations[m_nAberration][component];
        // Only the sign of iDelta counts, and a negative one raises the value: from 2 with a step
        // of 0.5, -1 gives 2.5 and +1 gives 1.5.
        v = KeepAberrationInRange(v + (ud->iDelta < 0 ? m_fAberrationStep : -m_fAberrationStep));
        m_bProbeChanged = 1;
    }
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnDeltaposSpinX(NMHDR* header, LRESULT* result) { SpinAberration(0, header, result); }
void CMicroscopeParameterDlg::OnDeltaposSpinY(NMHDR* header, LRESULT* result) { SpinAberration(1, header, result); }

void CMicroscopeParameterDlg::ZeroAberration(int component)
{
    SyncControls(TRUE);
    float& shown = component == 0 ? m_fAberrationX : m_fAberrationY;
    // A component already shown as 0 is skipped, which saves a recalculation of the probe.
    if (shown != 0.0f && ValidSelection()) {
        m_STEMParams.m_afAberrations[m_nAberration][component] = 0.0f;
        shown = 0.0f;
        m_bProbeChanged = 1;
        if (CWnd* edit = GetDlgItem(component == 0 ? IDC_ABERRATION_X : IDC_ABERRATION_Y))
            edit->RedrawWindow();
    }
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonZeroX() { ZeroAberration(0); }
void CMicroscopeParameterDlg::OnButtonZeroY() { ZeroAberration(1); }

void CMicroscopeParameterDlg::OnButtonZeroAll()
{
    SyncControls(TRUE);
    if (MessageBox("Do you really want to set all aberration to zero?", "Zero all aberrations",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_fAberrationX = m_fAberrationY = 0.0f;
    // The count comes from the record, so it is limited to the capacity of the array before the
    // loop writes to it.
    const int n = std::clamp(m_STEMParams.m_nAberrations, 0, kMaxAberrations);
    for (int i = 0; i < n; ++i)
        m_STEMParams.m_afAberrations[i][0] = m_STEMParams.m_afAberrations[i][1] = 0.0f;
    m_bProbeChanged = 1;
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::CommitEditValue(int id, int component)
{
    if (!m_hWnd || !ValidSelection())
        return;
    CWnd* edit = GetDlgItem(id);
    if (!edit)
        return;
    float value = 0.0f;
    float& stored = m_STEMParams.m_afAberrations[m_nAberration][component];
    // Only a number in the aberration's range is taken. Anything else ("", "-", "abc", "1e30") stays as
    // typed, to be corrected; OK refuses it naming the aberration.
    if (ReadFloatText(FirstLine(edit->GetWindowText()), value, true) != NumberText::Number ||
        !SelectedAberrationRange().Contains(value))
        return;
    // An equal value ends here without a recalculation. After a change SyncControls(FALSE) must
    // follow, or the next SyncControls(TRUE) would put the old mirrored value back into the
    // record.
    if (value != stored) {
        stored = value;
        m_bProbeChanged = 1;
        SyncControls(FALSE);
    }
}

void CMicroscopeParameterDlg::OnKillfocusEditX() { CommitEditValue(IDC_ABERRATION_X, 0); }
void CMicroscopeParameterDlg::OnKillfocusEditY() { CommitEditValue(IDC_ABERRATION_Y, 1); }

void CMicroscopeParameterDlg::OnButtonShowAberrationList()
{
    if (!m_AberrationList.m_hWnd)
        return;
    SyncControls(TRUE);
    // The check box was read just above. The list is placed before it is shown, so it appears in
    // its final place and the display can make room for it.
    if (m_bShowAberrationList) {
        CRect r;
        GetWindowRect(&r);
        PlaceChildWindows(&r);
    }
    m_AberrationList.ShowWindow(m_bShowAberrationList ? SW_SHOW : SW_HIDE);
}

void CMicroscopeParameterDlg::OnButtonIllumSetup()
{
    SyncControls(TRUE);
    CMicroscopeIllumParamDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    // The sub-dialog writes into its record while it is open, so it gets a copy and a cancel
    // leaves m_STEMParams alone.
    CSTEMParams copy(m_STEMParams.m_pLog);
    copy = m_STEMParams;
    dlg.m_pSTEMParams = &copy;
    // IsEqual returns 0 for differing records. OK without a change therefore causes no new probe
    // calculation.
    if (dlg.DoModal() == IDOK && copy.IsEqual(m_STEMParams) == 0) {
        m_STEMParams = copy;
        m_bProbeChanged = 1;
        LogDebug("CMicroscopeParameterDlg::OnButtonIllumSetup: Basic illumination parameters updated.", 2);
    }
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnButtonDetectorSetup()
{
    SyncControls(TRUE);
    CDetectorSetupDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    dlg.m_Detectors = m_STEMParams.m_Detectors;
    dlg.m_strListFile = m_STEMParams.m_strDetectorFile;
    dlg.m_bModified = m_STEMParams.m_nDetectorUpdate;
    if (dlg.DoModal() == IDOK) {
        m_STEMParams.m_Detectors = dlg.m_Detectors;
        // The count is stored apart from the vector and has to be set with it, or the two would
        // disagree.
        m_STEMParams.m_nDetectors = static_cast<int>(m_STEMParams.m_Detectors.size());
        m_STEMParams.m_strDetectorFile = dlg.m_strListFile;
        m_STEMParams.m_nDetectorUpdate = dlg.m_bModified;
    }
    // Detectors do not enter the probe.
    SyncControls(FALSE);
}

void CMicroscopeParameterDlg::OnDropFiles(HDROP drop)
{
    // The index 0xFFFFFFFF asks DragQueryFile for the number of files instead of a name.
    const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The whole path, however long.
        const UINT length = DragQueryFile(drop, i, nullptr, 0);
        // The reported length leaves out the terminating null, so a path of 20 characters needs a
        // buffer of 21; resize then drops the extra character.
        std::string path(static_cast<size_t>(length) + 1, '\0');
        DragQueryFile(drop, i, path.data(), length + 1);
        path.resize(length);
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos || dot + 1 >= path.size())
            continue;
        const std::string ext = path.substr(dot + 1);
        if (ext != "aat" && ext != "AAT" && ext != "Aat")
            continue;
        // Several matching files are loaded in the order dropped, so a later one can replace
        // values of an earlier one. A file that fails to load does not stop the rest.
        if (m_STEMParams.LoadAberrationFile(path)) {
            m_bProbeChanged = 1;
            ShowSelectedPair();
            SyncControls(FALSE);
        }
    }
    // The handle is passed on after the last query, since it is no longer valid once a drop has
    // been finished.
    CKVDialog::OnDropFiles(drop);
}

void CMicroscopeParameterDlg::DestroyProbeView()
{
    // The test makes repeated calls harmless: OnOK and OnCancel call this, and the destructor does
    // so again.
    if (m_ProbeView.m_hWnd) {
        DetachProbeView();
        m_ProbeView.DestroyWindow();
    }
}

void CMicroscopeParameterDlg::OnOK()
{
    // Typed text that was not taken is refused by name, never dropped; a typed number in range is
    // taken even when OK was pressed without leaving its edit.
    if (!CheckRanges())
        return;
    // The range check has to precede both commits. A commit that changes the record ends in
    // SyncControls(FALSE), which rewrites both edits, so refused text in the other one would
    // vanish before it was checked.
    CommitEditValue(IDC_ABERRATION_X, 0);
    CommitEditValue(IDC_ABERRATION_Y, 1);
    SyncControls(TRUE);
    // A failed save is only logged; the dialog still closes with IDOK and the microscope values
    // are kept.
    if (!SavePresets())
        Log("Error: Failed to save parameter presets.");
    DestroyProbeView();
    CKVDialog::OnOK();
}

void CMicroscopeParameterDlg::OnCancel()
{
    // Changes to the presets are dropped with the dialog.
    DestroyProbeView();
    CKVDialog::OnCancel();
}
