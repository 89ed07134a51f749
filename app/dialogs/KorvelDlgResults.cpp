// Result display: the result type, detector and thickness controls, and the one image they put into
// the results view.
#include "app/dialogs/KorvelDlg.h"

#include "platform/ui/UiSession.h"

#include "platform/Format.h"

#include <algorithm>
#include <climits>

namespace {

// OnButtonSaveResults switches over the same numbers with an enum of its own, so the values of the
// two must stay equal.
enum ResultKindValue { kNoKind = -1, kScanKind = 0, kProbeKind = 1, kCBEDKind = 2, kPrecessionKind = 3 };

const char* const kEntrancePlane = "0.00 nm, Entrance plane";

}  // namespace

// Recognizes a result by the first four letters of its list entry, case included.
// UpdateMSResultControls writes those entries, so rewording one there must keep its beginning. An
// empty text, as from an empty list, gives kNoKind.
int CKorvelDlg::ResultKind(const std::string& entry)
{
    if (entry.rfind("Scan", 0) == 0)
        return kScanKind;
    if (entry.rfind("Prob", 0) == 0)
        return kProbeKind;
    if (entry.rfind("CBED", 0) == 0)
        return kCBEDKind;
    if (entry.rfind("Prec", 0) == 0)
        return kPrecessionKind;
    return kNoKind;
}

// Reads the selection of the box itself, whereas ShownResultText looks up the entry at
// m_nResultType. The two can differ until the controls and members are synchronized.
std::string CKorvelDlg::SelectedResultText() const
{
    auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE));
    if (!list)
        return {};
    const int sel = list->GetCurSel();
    std::string text;
    if (sel >= 0)
        list->GetLBText(sel, text);
    return text;
}

std::string CKorvelDlg::ShownResultText() const
{
    auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE));
    std::string text;
    if (list && m_Params.m_nResultType >= 0 && m_Params.m_nResultType < list->GetCount())
        list->GetLBText(m_Params.m_nResultType, text);
    return text;
}

// Finds the readout planes of a kind and, through ms, the parameter snapshot they belong to. Probe
// and CBED come from one run and share their planes. Both pointers refer to members of the dialog,
// and both are null for kNoKind.
const std::vector<int>* CKorvelDlg::ResultPlanes(int kind, const CMultiSliceParams** ms) const
{
    switch (kind) {
    case kScanKind: *ms = &m_ScanMS; return &m_ScanMS.m_DetPlanesScan;
    case kProbeKind:
    case kCBEDKind: *ms = &m_WaveMS; return &m_WaveMS.m_DetPlanesProbe;
    case kPrecessionKind: *ms = &m_PDifMS; return &m_PDifMS.m_DetPlanesPDif;
    default: *ms = nullptr; return nullptr;
    }
}

// Callers ask ShowsDetector first, so in practice this separates scan from CBED; the other kinds
// would get the wave snapshot too.
const CSTEMParams& CKorvelDlg::ResultSTEM(int kind) const
{
    return kind == kScanKind ? m_ScanSTEM : m_WaveSTEM;
}

// kNoKind also lands on the wave part, so a caller has to rule it out before using the answer.
const ResultPart& CKorvelDlg::ResultKindPart(int kind) const
{
    return Part(kind == kScanKind ? kDumpScan : kind == kPrecessionKind ? kDumpPDif : kDumpWave);
}

bool CKorvelDlg::ShowsDetector(int kind)
{
    // A scan image is one detector's signal and a CBED pattern has one drawn over it; a probe intensity
    // and a precession pattern belong to no detector.
    return kind == kScanKind || kind == kCBEDKind;
}

// Returns the detector index to display, or -1 if the shown result has none. The stored choice is
// only clamped for the answer: with 3 detectors and a choice of 5 it returns 2, and m_nDetector
// stays 5.
int CKorvelDlg::ShownDetector() const
{
    const int kind = ResultKind(ShownResultText());
    const size_t count = ShowsDetector(kind) ? ResultSTEM(kind).m_Detectors.size() : 0;
    // Must come before the clamp, whose upper bound would otherwise be -1.
    if (count == 0)
        return -1;
    // The choice stays as it is: a later result with more detectors shows it again.
    return std::clamp(m_Params.m_nDetector, 0, int(std::min<size_t>(count, INT_MAX)) - 1);
}

// Translates a slider index into a plane and the plane into a label. A plane value k counts the
// slices passed, while stack labels are indexed from 0: with planes {0, 10, 20}, index 1 gives k =
// 10 and the label of stack entry 9, and index 0 gives the entrance plane.
std::string CKorvelDlg::ResultThicknessLabel(int kind, int index) const
{
    const CMultiSliceParams* ms = nullptr;
    const std::vector<int>* planes = ResultPlanes(kind, &ms);
    if (!planes || index < 0 || size_t(index) >= planes->size())
        return kEntrancePlane;
    const int k = (*planes)[size_t(index)];
    return k < 1 ? std::string(kEntrancePlane) : ms->GetStackLabel(k - 1);
}

int CKorvelDlg::SetupDetectorList()
{
    auto* detectors = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DETECTOR));
    if (!detectors || !GetDlgItem(IDC_RESULT_TYPE))
        return 0;
    LogDebug("CKorvelDlg::SetupDetectorList: setup content of the detector list.", 3);
    // The detectors of the shown result's own snapshot, of which ShownDetector picks one; none where
    // the shown image has no detector (nor without a result).
    const int kind = ResultKind(ShownResultText());
    // A named empty list, so that both branches below yield an existing vector and the reference
    // binds without copying the detectors.
    const std::vector<CDetectorParams> none;
    const std::vector<CDetectorParams>& shown = ShowsDetector(kind) ? ResultSTEM(kind).m_Detectors : none;
    // A list file may hold many detectors, and the list is refilled after every run: one step.
    std::vector<std::string> names;
    names.reserve(shown.size());
    for (const CDetectorParams& d : shown)
        names.push_back(d.m_strName);
    detectors->SetStrings(names);
    detectors->SetCurSel(ShownDetector());
    return 1;
}

// Fits the thickness slider to the planes of the selected result. It works from the box's
// selection, so the type list must be filled and selected before this runs.
int CKorvelDlg::SetupSliceList()
{
    auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_RESULT_THICKNESS));
    auto* types = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE));
    if (!slider || !types)
        return 0;
    LogDebug("CKorvelDlg::SetupSliceList: initializing result thickness slider control.", 3);
    const CMultiSliceParams* ms = nullptr;
    const std::vector<int>* planes = ResultPlanes(ResultKind(SelectedResultText()), &ms);
    if (types->GetCount() == 0 || !planes) {
        // A range of 0 to 0 also marks the slider as fresh: the next result with planes finds a
        // maximum of 0 and starts at its last plane.
        slider->SetRange(0, 0, TRUE);
        slider->SetPos(0);
        m_Params.m_nResultThickness = 0;
        m_strResultThickness.clear();
        SetDlgItemText(IDC_RESULT_THICKNESS_TEXT, m_strResultThickness);
        LogDebug("CKorvelDlg::SetupSliceList: success (but no entries).", 3);
        return 1;
    }
    const int n = int(planes->size());
    const int last = std::max(n - 1, 0);
    // Has to be read before SetRange replaces it. With 5 planes a fresh slider goes to 4; if 3 is
    // chosen and the next result has 3 planes, the position becomes 2.
    const int oldMax = slider->GetRangeMax();
    slider->SetRange(0, last, TRUE);
    // A fresh slider starts at the last, thickest plane; later the chosen plane stays within range.
    int pos = oldMax != 0 ? m_Params.m_nResultThickness : last;
    pos = std::clamp(pos, 0, last);
    m_Params.m_nResultThickness = pos;
    slider->SetPos(pos);
    m_strResultThickness = ResultThicknessLabel(ResultKind(SelectedResultText()), pos);
    // Written with the slider: during a run the label names the plane the view shows of the run's result.
    SetDlgItemText(IDC_RESULT_THICKNESS_TEXT, m_strResultThickness);
    return 1;
}

// Rebuilds the result controls from the buffers that exist. The type list comes first, because the
// detector and slice lists both look up the shown result in it.
int CKorvelDlg::UpdateMSResultControls()
{
    LogDebug("CKorvelDlg::UpdateMSResultControls: init", 2);
    LogDebug("CKorvelDlg::UpdateMSResultControls: setting up control content.", 2);
    LogDebug("CKorvelDlg::UpdateMSResultControls: setup result type list.", 3);
    if (auto* types = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE))) {
        std::vector<std::string> entries;
        if (m_pScanData)
            entries.push_back("Scan image");
        if (m_pWaveData) {
            entries.push_back("Probe intensity (r)");
            entries.push_back("CBED pattern (k)");
        }
        if (m_pPDifData)
            entries.push_back("Precession diffraction");
        types->SetStrings(entries);
        const int count = types->GetCount();
        // This is a position in the list, not a kind: with wave data alone, 0 is the probe and 1
        // the CBED pattern, but once a scan image exists 0 means the scan. With no entries, the
        // two limits below turn it into -1, which selects nothing.
        int& type = m_Params.m_nResultType;
        if (type < 0)
            type = 0;
        if (type >= count)
            type = count - 1;
        types->SetCurSel(type);
    }
    SetupDetectorList();
    SetupSliceList();

    LogDebug("CKorvelDlg::UpdateMSResultControls: updating control states.", 2);
    const bool any = HasResults();
    for (int id : {IDC_RESULT_TYPE, IDC_RESULT_THICKNESS, IDC_DETECTOR, IDC_BUTTON_SAVE_RESULTS})
        if (CWnd* item = GetDlgItem(id))
            item->EnableWindow(any);
    if (CWnd* item = GetDlgItem(IDC_BUTTON_SOURCE_PROFILE))
        item->EnableWindow(any && m_pScanData != nullptr);
    // Compared as bools, so the views are docked again only when the visibility really changes.
    if (m_ResultView.m_hWnd && (m_ResultView.IsWindowVisible() != 0) != any) {
        m_ResultView.ShowWindow(any ? SW_SHOW : SW_HIDE);
        RedockViews();
    }
    LogDebug(any ? "CKorvelDlg::UpdateMSResultControls: controls activated."
                 : "CKorvelDlg::UpdateMSResultControls: controls deactivated.",
             2);
    LogDebug("CKorvelDlg::UpdateMSResultControls: finished.", 2);
    return 1;
}

// Picks the image, pixel size and snapshots for the shown result and passes them to the view. It
// relies on the type and thickness that UpdateMSResultControls has brought into range. Having no
// data or no type list is not an error: it returns 1 and leaves the view alone.
int CKorvelDlg::UpdateMSViewContent()
{
    const char* prefix = "CKorvelDlg::UpdateMSViewContent: ";
    LogDebug(std::string(prefix) + "init.", 2);
    if (!HasResults()) {
        LogDebug(std::string(prefix) + "aborted, no data ready.", 2);
        return 1;
    }
    LogDebug(std::string(prefix) + "determining result type.", 2);
    if (!GetDlgItem(IDC_RESULT_TYPE)) {
        LogDebug(std::string(prefix) + "aborted, unable to determine result type.", 2);
        return 1;
    }
    const std::string entry = ShownResultText();
    LogDebug(std::string(prefix) + "setting display parameters for result type " + entry + ".", 2);

    const unsigned t = unsigned(m_Params.m_nResultThickness);
    const float* data = nullptr;
    unsigned nx = 0, ny = 0;
    float px = 1.0f, py = 1.0f;
    int block = 0;
    unsigned char reciprocal = 0;
    int detector = -1;
    CSTEMParams* stem = nullptr;
    CMultiSliceParams* ms = nullptr;
    // The snapshot keeps the pixel size its view uses.
    auto gridSampling = [](CMultiSliceParams& snapshot, float& sx, float& sy) {
        GridSampling(snapshot, sx, sy);
        snapshot.m_fSamplingX = sx;
        snapshot.m_fSamplingY = sy;
    };
    const int kind = ResultKind(entry);
    switch (kind) {
    case kScanKind:
        // ShownDetector gives -1 for a snapshot without detectors; the scan data is then asked for
        // image 0.
        data = GetScanImage(t, unsigned(std::max(ShownDetector(), 0)));
        nx = m_nScanNX;
        ny = m_nScanNY;
        // The scan size divided by its columns: a size of 4 over 200 columns gives 0.02. Zero
        // columns give 0 instead of a division by zero.
        px = m_ScanMS.m_nScanColumns != 0 ? m_ScanMS.m_fScanSizeX / float(m_ScanMS.m_nScanColumns) : 0.0f;
        py = m_ScanMS.m_nScanRows != 0 ? m_ScanMS.m_fScanSizeY / float(m_ScanMS.m_nScanRows) : 0.0f;
        stem = &m_ScanSTEM;
        ms = &m_ScanMS;
        break;
    case kProbeKind:
    case kCBEDKind:
        if (m_pWaveData) {
            // The first factor is widened so that the product is formed in 64 bits.
            const uint64_t plane = uint64_t(m_nWaveNX) * m_nWaveNY;
            const uint64_t z = std::min(t, m_nWavePlanes - 1);
            // The buffer holds all probe planes, then all CBED planes. With 3 planes, z = 1 is
            // image 1 for the probe and image 3 + 1 = 4 for CBED.
            data = m_pWaveData + plane * (kind == kCBEDKind ? m_nWavePlanes + z : z);
        }
        nx = m_nWaveNX;
        ny = m_nWaveNY;
        gridSampling(m_WaveMS, px, py);
        stem = &m_WaveSTEM;
        ms = &m_WaveMS;
        block = kind == kCBEDKind ? 2 : 1;
        reciprocal = kind == kCBEDKind ? 1 : 0;
        // Only CBED sets this index, which later draws the detector's outline. For a scan the
        // detector has already chosen the image, so no outline is wanted.
        if (kind == kCBEDKind)
            detector = ShownDetector();
        break;
    case kPrecessionKind:
        if (m_pPDifData)
            data = m_pPDifData + uint64_t(m_nPDifNX) * m_nPDifNY * std::min(t, m_nPDifPlanes - 1);
        nx = m_nPDifNX;
        ny = m_nPDifNY;
        gridSampling(m_PDifMS, px, py);
        stem = &m_PDifSTEM;
        ms = &m_PDifMS;
        block = 3;
        reciprocal = 1;
        break;
    default: break;
    }
    if (kind != kNoKind) {
        m_ResultView.m_nContent = 1;
        m_ResultView.m_pSTEMParams = stem;
        m_ResultView.m_pMSParams = ms;
    }
    // A result whose run was cut short says so under its picture.
    const ResultPart& part = ResultKindPart(kind);
    m_ResultView.SetNote(kind != kNoKind && part.Partial() ? "Result " + part.Note() : std::string());

    // The display blocks belong to the current parameter set, not to the result's snapshot. Block
    // 0 serves the scan, 1 the probe, 2 CBED and 3 precession, so each keeps its own zoom step.
    CProbeViewParams* blocks = m_Params.m_MSParams.m_pPVParams.get();
    if (blocks && unsigned(block) < m_Params.m_MSParams.m_nPVParams) {
        CProbeViewParams& pv = blocks[block];
        pv.m_nDataNX = int(nx);
        pv.m_nDataNY = int(ny);
        // The shown size follows the data at the block's zoom step.
        pv.SetZoom(pv.m_nZoomStep);
        m_ResultView.SetViewParams(&pv);
    }
    m_ResultView.m_bReciprocal = reciprocal;
    m_ResultView.SetSampling(px, py);

    CPictureBox& box = m_ResultView.m_PictureBox;
    const CSTEMParams* shownStem = m_ResultView.m_pSTEMParams;
    if (shownStem && detector >= 0 && size_t(detector) < shownStem->m_Detectors.size()) {
        box.m_Detector = shownStem->m_Detectors[size_t(detector)];
        box.m_bDetector = 1;
        box.m_crDetector = 0x0000FF;
    } else {
        box.m_bDetector = 0;
        box.m_crDetector = 0xFFFFFF;
    }

    LogDebug(std::string(prefix) + "updating result display.", 2);
    if (m_ResultView.m_pPVParams)
        m_ResultView.SetBitmap(data);
    if (m_ResultView.m_hWnd) {
        m_ResultView.UpdateLayout(TRUE);
        m_ResultView.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // A stacked column is shared by what the two views show.
        RedockViews();
    }
    LogDebug(std::string(prefix) + "finished.", 2);
    return 1;
}

void CKorvelDlg::OnSelchangeResultType()
{
    // Brings the new pick into m_nResultType. The controls are then refitted before the image is
    // drawn, since the new type may have fewer planes or other detectors.
    SyncControls(1);
    UpdateMSResultControls();
    UpdateMSViewContent();
    SyncControls(0);
}

void CKorvelDlg::OnSelchangeDetector()
{
    SyncControls(1);
    // The user's pick is the choice; the box itself is only written (DoDataExchange).
    if (auto* detectors = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DETECTOR)); detectors && detectors->GetCurSel() >= 0)
        m_Params.m_nDetector = detectors->GetCurSel();
    UpdateMSViewContent();
    SyncControls(0);
}

void CKorvelDlg::OnHScroll(UINT code, UINT pos, CWnd* scrollBar)
{
    // The end-of-scroll code follows moves that were already handled, so it would only repeat the
    // work. The position comes from the members after SyncControls(1), not from pos, which is
    // meaningful only for the thumb codes.
    if (code != SB_ENDSCROLL && scrollBar && scrollBar->GetDlgCtrlID() == IDC_RESULT_THICKNESS) {
        SyncControls(1);
        m_strResultThickness = ResultThicknessLabel(ResultKind(SelectedResultText()), m_Params.m_nResultThickness);
        UpdateMSViewContent();
        SyncControls(0);
    } else if (code != SB_ENDSCROLL && scrollBar && scrollBar->GetDlgCtrlID() == IDC_OBJ_THICKNESS) {
        OnObjectThicknessScroll();
    }
    CKVDialog::OnHScroll(code, pos, scrollBar);
}
