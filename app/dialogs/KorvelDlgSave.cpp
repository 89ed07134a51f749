// "Save Results to File ...": the shown result with its snapshot handed to the save results dialog,
// and the user's format, folder and title taken back into the parameter set.
#include "app/dialogs/KorvelDlg.h"
#include "app/dialogs/SaveResultsDlg.h"

#include <algorithm>

namespace {

enum SaveKind { kScan = 0, kProbe = 1, kCBED = 2, kPrecession = 3 };

// Thickness after k slice-stack positions (0: the entrance plane).
float ThicknessAt(const CMultiSliceParams& ms, int k) { return k > 0 ? ms.GetThickness(k - 1) : 0.0f; }

}  // namespace

void CKorvelDlg::OnButtonSaveResults()
{
    SyncControls(1);
    CSaveResultsDlg dlg(this);
    const std::string entry = ShownResultText();
    const int kind = ResultKind(entry);
    if (kind < 0) {
        AddStatusMessage("Error: Failed to save data. Unable to determine the result type.");
        return;
    }
    const int z = std::max(m_Params.m_nResultThickness, 0);
    const int detector = std::max(ShownDetector(), 0);

    const CMultiSliceParams* snapshot = nullptr;
    const std::vector<int>* planes = ResultPlanes(kind, &snapshot);
    unsigned nz = 1;
    switch (kind) {
    case kScan: {
        nz = std::max(m_nScanPlanes, 1u);
        dlg.m_pData = GetScanImage(0, 0);
        dlg.m_nNX = int(m_nScanNX), dlg.m_nNY = int(m_nScanNY);
        dlg.m_nNDet = int(std::max(m_nScanDetectors, 1u));
        dlg.m_fSamplingX = m_ScanMS.m_nScanColumns > 0 ? m_ScanMS.m_fScanSizeX / float(m_ScanMS.m_nScanColumns) : 0.0f;
        dlg.m_fSamplingY = m_ScanMS.m_nScanRows > 0 ? m_ScanMS.m_fScanSizeY / float(m_ScanMS.m_nScanRows) : 0.0f;
        const auto& detectors = m_ScanSTEM.m_Detectors;
        for (std::size_t d = 0; d < detectors.size() && d < std::size_t(dlg.m_nNDet); ++d)
            dlg.m_DetectorNames.push_back(detectors[d].m_strName);
        const std::string name = std::size_t(detector) < detectors.size() ? detectors[std::size_t(detector)].m_strName : "";
        dlg.SetSelection(entry, z, detector, name);
        break;
    }
    case kProbe:
    case kCBED: {
        nz = std::max(m_nWavePlanes, 1u);
        dlg.m_pData = m_pWaveData ? m_pWaveData + (kind == kCBED ? std::size_t(nz) * m_nWaveNX * m_nWaveNY : 0) : nullptr;
        dlg.m_nNX = int(m_nWaveNX), dlg.m_nNY = int(m_nWaveNY);
        GridSampling(m_WaveMS, dlg.m_fSamplingX, dlg.m_fSamplingY);
        m_WaveMS.m_fSamplingX = dlg.m_fSamplingX, m_WaveMS.m_fSamplingY = dlg.m_fSamplingY;
        break;
    }
    default: {
        nz = std::max(m_nPDifPlanes, 1u);
        dlg.m_pData = m_pPDifData;
        dlg.m_nNX = int(m_nPDifNX), dlg.m_nNY = int(m_nPDifNY);
        GridSampling(m_PDifMS, dlg.m_fSamplingX, dlg.m_fSamplingY);
        m_PDifMS.m_fSamplingX = dlg.m_fSamplingX, m_PDifMS.m_fSamplingY = dlg.m_fSamplingY;
        break;
    }
    }
    if (kind != kScan) {
        // A pattern or an intensity is no detector's signal (the outline over a CBED pattern is only
        // drawn in the view): its one image is saved unnamed, not as a default "Det000".
        dlg.m_DetectorNames.assign(1, std::string());
        dlg.SetSelection(entry, z, 0, "");
    }
    // A result whose run was cut short is named so in the dialog and in every file saved from it.
    if (const ResultPart& part = ResultKindPart(kind); part.Partial()) {
        dlg.m_strResultType = entry + " (incomplete: " + part.Count() + ")";
        dlg.m_strPartNote = entry + ", " + part.Note();
    }
    dlg.m_nNZ = int(nz);
    // Step between images: from the first readout plane to the second, so that a series that does
    // not start at the entrance plane gets its step and not the whole thickness to its second plane.
    if (snapshot && planes && planes->size() > (nz > 1 ? 1u : 0u)) {
        const int k = (*planes)[nz > 1 ? 1 : 0];
        const int k0 = nz > 1 ? (*planes)[0] : 0;
        dlg.m_fSamplingZ = ThicknessAt(*snapshot, k) - ThicknessAt(*snapshot, k0);
    }
    dlg.m_nSelZ = std::min(dlg.m_nSelZ, dlg.m_nNZ);

    dlg.m_pLog = &m_Log;
    dlg.m_bToolTips = m_bToolTips;
    if (m_ResultView.m_pPVParams) {
        dlg.m_PVParams.CopyFrom(*m_ResultView.m_pPVParams);
        dlg.m_bImageFormats = 1;
    }
    dlg.m_nFormat = m_Params.m_nSaveFormat;
    dlg.m_bAllZ = nz > 1 ? 1 : 0;
    dlg.m_strFolder = m_Params.m_strSaveFolder;
    dlg.m_strTitle = CSaveResultsDlg::ProposedTitle(m_Params.m_strSaveTitle);

    SetFocus();
    dlg.DoModal();
    m_Params.m_nSaveFormat = dlg.m_nFormat;
    m_Params.m_strSaveFolder = dlg.m_strFolder;
    m_Params.m_strSaveTitle = dlg.m_strTitle;
    SyncControls(0);
}
