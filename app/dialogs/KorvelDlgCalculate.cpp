// "Start Calculation ...": hands the set-up to the slice library, sizes the result array of the
// calculation type, runs the calculation dialog and keeps, dumps and shows what it wrote.
#include "app/dialogs/KorvelDlg.h"

#include "app/SourceProfile.h"
#include "params/SliceMade.h"
#include "platform/Format.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "setup/run/RunValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

const char* const kDbg = "CKorvelDlg::OnButtonMscalculate: ";

std::string Dbg(const std::string& text) { return kDbg + text; }

const char* ResultNoun(int type)
{
    switch (type) {
    case CalcScanImage: return "scan";
    case CalcProbePropagation: return "probe propagation";
    default: return "precession diffraction";
    }
}

}  // namespace

int CKorvelDlg::TransferParameters(CSTEMParams* stem, CMultiSliceParams* ms)
{
    if (!m_MultiSlice.IsLoaded() || !stem || !ms)
        return 0;
    CMultiSlice& lib = m_MultiSlice;
    int status = 0, err = 0;
    auto query = [&] { lib.m_lpGetStatus(&status); };
    query();
    if (ms->m_nNX != 0 && ms->m_nNY != 0) {
        ms->m_fSamplingX = ms->m_fCellX / float(ms->m_nNX);
        ms->m_fSamplingY = ms->m_fCellY / float(ms->m_nNY);
    } else {
        ms->m_fSamplingX = ms->m_fSamplingY = 0.0f;
        AddStatusMessage("Warning: Sampling of slices is inconsistent.");
    }
    lib.ReleaseData();
    const double u = stem->m_fHighTension;
    stem->m_fWavelength = float(1.239842447 / std::sqrt((u + 1022.0) * u));
    query();
    err = 0;
    lib.m_lpSetWavelength(&stem->m_fWavelength, &err);
    query();
    err = 0;
    lib.m_lpSetAperture(&stem->m_fAperture, &err);
    int nx = 0, ny = 0;
    WaveGridSize(*ms, nx, ny);
    query();
    err = 0;
    lib.m_lpSetDim(&nx, &ny, &err);
    query();
    err = 0;
    lib.m_lpSetSampling(&ms->m_fSamplingX, &ms->m_fSamplingY, &err);
    query();
    err = 0;
    lib.m_lpSetObjTilt(&ms->m_fTiltX, &ms->m_fTiltY, &err);
    const int noFlag = 0;
    query();
    err = 0;
    lib.m_lpSetDetectorFlags(&noFlag, &noFlag, &stem->m_fDetInner, &stem->m_fDetOuter, &err);
    query();
    err = 0;
    lib.m_lpSetPropFlags(&noFlag, &err);
    const int slices = int(ms->m_Slices.size());
    query();
    err = 0;
    lib.m_lpSetSliceNum(&slices, &err);
    ms->m_nSlices = slices;
    unsigned variants = 0;
    for (const CSliceParams& s : ms->m_Slices)
        variants = std::max(variants, s.m_nVariations);
    // Without slices the variant count slice creation asks for stays: 0 variants is no setting.
    if (variants > 0)
        ms->m_nVariants = int(variants);
    const int stack = int(ms->m_SliceStack.size());
    query();
    err = 0;
    lib.m_lpSetStackSize(&stack, &err);
    const float absorption = ms->m_bAbsorptionPotentials ? ms->m_fAbsorption : 0.0f;
    err = 0;
    lib.m_lpSetAbsorptionPrm(&absorption, &err);
    return lib.ResetData() == 1 ? 1 : 0;
}

void CKorvelDlg::OnButtonMscalculate()
{
    SyncControls(1);
    // The run uses what the quick row shows: a text it still waits on is taken or refused here,
    // before anything is saved. The row then shows the value the run uses, or after a refusal the one
    // it held before the typing.
    std::string refused;
    const int taken = TakeQuickText(&refused);
    UpdateQuickParameter(0);
    SyncControls(0);
    if (!taken) {
        AddStatusMessage("Error: " + refused + " The calculation is not started.");
        return;
    }
    LogDebug(Dbg("init."), 1);
    LogDebug(Dbg("saving parameters to default parameter file."), 1);
    SaveSetupFile();

    CMultiSliceParams& ms = m_Params.m_MSParams;
    CSTEMParams& stem = m_Params.m_STEM;
    const int type = ms.m_nCalcType;

    // Every value the run uses, whichever road it came by (Setup.prm, a parameter file, a detector list
    // file, a preset, a dropped table), is checked against the range table before anything is handed
    // over: the library, the result arrays and the previous result stay as they are.
    RunProfiles profiles;
    if (const ValueRefusal refusal = FindRunValueRefusal(stem, ms, m_ProbeGen, &profiles)) {
        AddStatusMessage("Error: " + refusal.Message() + " The calculation is not started.");
        return;
    }
    // Slices a stopped slice creation left hold gratings never computed (zero): they pass no electron.
    if (const std::string unmade = UnmadeObjectSlicesText(ms); !unmade.empty()) {
        AddStatusMessage("Error: " + unmade + " The calculation is not started.");
        return;
    }

    // A loaded file may hold any repeat factor: a grid beyond what the engine takes is refused here,
    // before its size reaches the library or a result array.
    int gridX = 0, gridY = 0;
    std::string gridReason;
    if (!WaveGridSize(ms, gridX, gridY, &gridReason)) {
        AddStatusMessage("Error: " + gridReason + " Aborting.");
        return;
    }

    LogDebug(Dbg("transferring parameters to the calculation modules."), 1);
    LogDebug(Dbg("sending multislice parameters."), 3);
    TransferParameters(&stem, &ms);

    LogDebug(Dbg("checking HT parameter consistency."), 1);
    m_Params.CheckHighTension();

    // Owned by the main window whatever window is on top, so that it goes beside the main window.
    CMultisliceDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    dlg.m_pMultiSlice = &m_MultiSlice;
    dlg.m_pSTEMParams = &stem;
    dlg.m_pMSParams = &ms;
    dlg.m_strVersion = kVersionText;
    // The run uses the profiles read and checked above, whatever becomes of their files.
    dlg.m_DetectorProfiles = std::move(profiles.tables);
    LogDebug(Dbg("preparing calculation parameters."), 1);

    const std::vector<int> planes = DetectionPlaneList(ms.m_nObjectSlices, int(ms.m_SliceStack.size()), ms.m_nReadoutPeriod);
    if (type != CalcScanImage && type != CalcProbePropagation && type != CalcPrecession) {
        AddStatusMessage("Error: Invalid calculation type, aborting.");
        return;
    }

    // Everything that can refuse the start runs before the old result is released: the check works
    // on the records and the library, and the run is only lent the array once it is sized.
    Log("- checking multislice parameters.");
    uint64_t planned = 0;
    {
        const uint64_t nz = planes.size();
        if (type == CalcScanImage)
            planned = uint64_t(std::max(ms.m_nScanColumns, 0)) * uint64_t(std::max(ms.m_nScanRows, 0)) * nz *
                      uint64_t(stem.m_nDetectors);
        else
            planned = uint64_t(gridX) * uint64_t(gridY) * nz * (type == CalcProbePropagation ? 2 : 1);
    }
    // The check only looks for a buffer; the real one is lent after sizing.
    float probe = 0.0f;
    dlg.m_pfResult = planned ? &probe : nullptr;
    dlg.m_nResultSize = planned;
    if (!dlg.PrepareCalculation()) {
        AddStatusMessage("Error: Multislice parameter check failed: " + dlg.m_strMessage);
        return;
    }
    dlg.m_pfResult = nullptr;
    dlg.m_nResultSize = 0;

    // Asked only once every check has passed: a start that is refused keeps the result without a question.
    const float* current = type == CalcScanImage ? m_pScanData : type == CalcProbePropagation ? m_pWaveData : m_pPDifData;
    if (current && m_Params.m_bWarnResultLoss > 0) {
        static const char* const first[] = {"Found previous scan image calculation results.",
                                            "Found previous probe propagation calculation results.",
                                            "Found previous precession diffraction calculation results."};
        LogDebug(Dbg(Format("Found previous %s results. Asking user to approve the override.", ResultNoun(type))), 1);
        const std::string text = std::string(first[type]) +
                                 "\nMake sure to save previous calculation results!\n"
                                 "This data will be lost if you proceed here.\n\n\tContinue anyway?";
        if (MessageBox(text, "Warning - possible data loss", MB_YESNO | MB_ICONWARNING) != IDYES) {
            LogDebug(Dbg(Format("User didn't approved to override previous %s results. Aborting.", ResultNoun(type))), 2);
            return;
        }
        LogDebug(Dbg(Format("User approved to override previous %s results. Continuing", ResultNoun(type))), 2);
    }

    AddStatusMessage("");
    AddStatusMessage("New calculation");
    AddStatusMessage("- preparing data ...");
    if (type == CalcScanImage) {
        if (ms.m_nRepeatsPerPixel > 10)
            AddStatusMessage(Format("- WARNING: Long calculation due %d multislice runs per scan pixel.", ms.m_nRepeatsPerPixel));
        else
            AddStatusMessage(Format("- %d multislice runs per scan pixel.", ms.m_nRepeatsPerPixel));
        AddStatusMessage(Format("- scan frame contains %d x %d = %lld pixels.", ms.m_nScanColumns, ms.m_nScanRows,
                                (long long)ms.m_nScanColumns * ms.m_nScanRows));
        if (ms.m_b4dStemPatterns)
            AddStatusMessage("- output of diffraction patterns while scanning (4D-STEM).");
        if (ms.m_b4dStemAverage)
            AddStatusMessage("- output of averaged diffraction patterns (PACBED).");
    }
    for (const std::string& note : profiles.notes)
        AddStatusMessage(note);

    if (type == CalcScanImage && m_Params.m_bWarnSampling > 0) {
        Log("- checking range of detection angles against the available spatial frequencies.");
        float inner = 0.0f, outer = 0.0f;
        stem.GetDetectorAngleRange(inner, outer);
        GridSampling(ms, ms.m_fSamplingX, ms.m_fSamplingY);
        const double kmax = ms.m_fSamplingX > 0.0f && ms.m_fSamplingY > 0.0f
                                ? std::min(0.5 / ms.m_fSamplingX, 0.5 / ms.m_fSamplingY)
                                : 0.0;
        if (double(outer) > kmax * double(stem.m_fWavelength) * 660.0 &&
            MessageBox("Angular detector maximum is too large for current supercell sampling. Proceed anyway?",
                       "Warning Request", MB_YESNO) != IDYES)
            return;
    }

    std::string shownText;
    if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE)); list && list->GetCurSel() >= 0)
        list->GetLBText(list->GetCurSel(), shownText);
    const unsigned nz = unsigned(planes.size());
    const unsigned wx = unsigned(gridX), wy = unsigned(gridY);
    std::string select;
    bool sized = false;
    // The previous result stays aside until the run has written into the new one: a run that stops
    // before that leaves it as it was.
    SetAside previous;
    SetResultAside(type, planned, previous);
    if (type == CalcScanImage) {
        Log("Initiating multislice calculation of the current scan frame.");
        select = "Scan";
        sized = ResizeMSScan(unsigned(std::max(ms.m_nScanColumns, 0)), unsigned(std::max(ms.m_nScanRows, 0)), nz,
                             unsigned(std::max(stem.m_nDetectors, 0)));
    } else if (type == CalcProbePropagation) {
        Log(Format("Initiating multislice calculation at current beam position (%g,%g).", ms.m_fScanOffsetX, ms.m_fScanOffsetY));
        select = shownText.find("CBED") != std::string::npos ? "CBED" : "Prob";
        sized = ResizeMSData(wx, wy, nz);
    } else {
        Log(Format("Initiating precession diffraction calculation over beam-tilt range (%g,%g) mrad.", ms.m_fPrecessionMin,
                   ms.m_fPrecessionMax));
        select = "Prec";
        sized = ResizeMSPDif(wx, wy, nz);
    }
    static const char* const failures[] = {
        "Error: Failed to re-allocate memory for the scan-image calculation result.",
        "Error: Failed to re-allocate memory for the probe propagation calculation result.",
        "Error: Failed to re-allocate memory for the precession diffraction result."};
    if (!sized) {
        AddStatusMessage(failures[type]);
        RestoreResult(previous);
        return;
    }
    // The snapshot is taken again so that it carries the new plane list.
    struct Target {
        std::vector<int>& planes;
        CMultiSliceParams& snapMS;
        CSTEMParams& snapSTEM;
        float* array;
        uint64_t count;
    };
    const Target target = type == CalcScanImage ? Target{ms.m_DetPlanesScan, m_ScanMS, m_ScanSTEM, m_pScanData,
                                                         uint64_t(m_nScanNX) * m_nScanNY * m_nScanPlanes * m_nScanDetectors}
                          : type == CalcProbePropagation
                              ? Target{ms.m_DetPlanesProbe, m_WaveMS, m_WaveSTEM, m_pWaveData,
                                       2 * uint64_t(m_nWaveNX) * m_nWaveNY * m_nWavePlanes}
                              : Target{ms.m_DetPlanesPDif, m_PDifMS, m_PDifSTEM, m_pPDifData,
                                       uint64_t(m_nPDifNX) * m_nPDifNY * m_nPDifPlanes};
    target.planes = planes;
    target.snapMS.CopyFrom(ms);
    target.snapSTEM = stem;
    // The snapshot of a scan records the source size applied to what is shown: none until a
    // convolution succeeds.
    if (type == CalcScanImage)
        target.snapSTEM.m_fSourceRadius = 0.0f;
    const uint64_t count = target.array ? target.count : 0;
    dlg.m_pfResult = target.array;
    dlg.m_nResultSize = count;

    LogDebug(Dbg("updating user interface controls related to result display."), 1);
    UpdateMSResultControls();
    if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_RESULT_TYPE))) {
        const int index = list->SelectString(-1, select);
        m_Params.m_nResultType = index;
    }
    // The detector and thickness lists of the type now selected, not of the one shown before.
    SetupDetectorList();
    SetupSliceList();
    if (auto* slider = dynamic_cast<CSliderCtrl*>(GetDlgItem(IDC_RESULT_THICKNESS))) {
        const int top = slider->GetRangeMax();
        slider->SetPos(top);
        m_Params.m_nResultThickness = top;
        slider->Invalidate();
        slider->UpdateWindow();
    }
    UpdateMSViewContent();

    const auto start = std::chrono::steady_clock::now();
    const bool viewShown = m_ResultView.m_hWnd && m_ResultView.IsWindowVisible();
    if (viewShown) {
        m_ResultView.StartRefreshTimer(200);
        dlg.m_hLivePicture = m_ResultView.m_PictureBox.m_hWnd;
    }
    SetFocus();
    AddStatusMessage("- starting multislice calculation.");
    // The run's file errors and the dump's come in one box at the end of the run.
    dlg.m_bKeepFileErrors = true;
    const intptr_t result = dlg.DoModal();

    // The pixels a cancelled run has written are kept in the raw copy too, so that the dump and a
    // later source profile work on them and not on zeros.
    if (type == CalcScanImage && m_pScanData && m_pScanRaw)
        std::memcpy(m_pScanRaw, m_pScanData, count * sizeof(float));
    // The refresh reads the array; stopped before anything works on it in place.
    if (m_ResultView.m_hWnd)
        m_ResultView.StopRefreshTimer();
    // A result holding a value that is no number is no result: it goes, as a run that wrote nothing.
    const bool notFinite = dlg.m_bResultNotFinite.load();
    const bool keepPrevious = result != IDOK && (!dlg.m_bResultWritten.load() || notFinite) && previous.type >= 0;
    if (keepPrevious)
        RestoreResult(previous);
    else if (notFinite)
        FreeResult(type);
    else
        Part(type) = dlg.m_ResultPart;
    long long seconds = 0;
    bool unconvolved = false;
    if (result == IDOK) {
        if (type == CalcScanImage && ms.m_bSourceSize) {
            ApplySourceProfile();
            unconvolved = !m_bSourceConvolved;
        }
        seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        Log(Format("** Last calculations took %lldd %02lldh %02lldmin %02llds.", seconds / 86400, (seconds / 3600) % 24,
                   (seconds / 60) % 60, seconds % 60));
        if (viewShown)
            m_ResultView.OnButtonRefresh();
    }
    if (ms.m_fTiltX != 0.0f || ms.m_fTiltY != 0.0f)
        Log(Format("- applied object tilt: (%g, %g) degree.", ms.m_fTiltX, ms.m_fTiltY));
    // A scan whose source profile failed is not what was asked for, and a dialog that ended without
    // OK did not run to its end: neither is called finished.
    AddStatusMessage(!dlg.m_strMessage.empty() ? dlg.m_strMessage
                     : result != IDOK ? std::string("Error: The calculation ended before it was complete.")
                     : unconvolved    ? Format("Error: The scan ran (%lld s), but the source profile could not be "
                                               "applied: its images are shown unconvolved.", seconds)
                                      : Format("- calculation finished (%lld s).", seconds));
    if (!dlg.m_strOutputNote.empty())
        AddStatusMessage(dlg.m_strOutputNote);
    if (keepPrevious)
        AddStatusMessage(Format("- the previous %s result is kept.", ResultNoun(type)));
    else if (notFinite)
        AddStatusMessage(Format("- the %s result is discarded.", ResultNoun(type)));
    else if (Part(type).Partial())
        AddStatusMessage(Format("- the %s result is %s.", ResultNoun(type), Part(type).Note().c_str()));
    // The dump on disk stays the one of the result that is kept.
    std::vector<CFileException> fileErrors = dlg.m_FileErrors;
    CFileException dumpError;
    if (!notFinite && !SaveRawBackup(type, &dumpError)) {
        AddStatusMessage("Error: Backup of raw data failed.");
        if (!dumpError.m_strFileName.empty())
            fileErrors.push_back(dumpError);
    }
    UpdateMSResultControls();
    UpdateMSViewContent();
    SyncControls(0);
    // One box for the run, naming every file it could not write.
    if (!fileErrors.empty()) {
        CFileException box = fileErrors.front();
        for (size_t i = 1; i < fileErrors.size(); ++i)
            box.AppendText(fileErrors[i].GetErrorMessage());
        ReportFileError(box);
    }
}
