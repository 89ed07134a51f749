// Commands of the main window that open the sample, calculation and preference dialogs, load and save
// parameter files (the program's own or the Tessel tool's with its detector file), open the log and
// take dropped aberration tables.
#include "app/dialogs/KorvelDlg.h"

#include "app/ObjectData.h"
#include "params/LogFile.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemInfo.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Services.h"
#include "platform/ui/UiSession.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/PreferencesDlg.h"
#include "setup/run/MultisliceCalc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

// Connects the buttons, menu commands and combo boxes of sample, calculation, preference and
// parameter file handling to their handlers, and holds most of those handlers. They share
// m_Params: each calls SyncControls(1) before working on it and ends its completed path with
// SyncControls(0). The sample dialog edits the shared set in place, while the values of the other
// two dialogs are copied in and taken back only on IDOK. Loading goes through a scratch set before
// m_Params is touched, and a changed grid or repeat count discards the object data. The end of the
// log viewer comes back as a posted message.
void CKorvelDlg::RegisterSetupCommands()
{
    ON_BN_CLICKED(IDC_BUTTON_SAMPLE, &CKorvelDlg::OnButtonMssetup);
    ON_COMMAND(ID_SETUP_SAMPLE, &CKorvelDlg::OnButtonMssetup);
    ON_BN_CLICKED(IDC_BUTTON_CALCSETUP, &CKorvelDlg::OnButtonCalcsetup);
    ON_COMMAND(ID_SETUP_CALCULATION, &CKorvelDlg::OnButtonCalcsetup);
    ON_COMMAND(ID_SETUP_PREFERENCES, &CKorvelDlg::OnSetupPreferences);
    ON_COMMAND(ID_FILE_LOAD_PARAMETERS, &CKorvelDlg::OnLoadParameters);
    // This id and 1064 below lead to the same handlers as the named file commands, so a change to
    // loading or saving reaches both entries.
    ON_COMMAND(1063, &CKorvelDlg::OnLoadParameters);
    ON_COMMAND(ID_FILE_SAVE_PARAMETERS, &CKorvelDlg::OnSaveParameters);
    ON_COMMAND(1064, &CKorvelDlg::OnSaveParameters);
    ON_COMMAND(ID_FILE_SHOW_LOG, &CKorvelDlg::OnShowLogFile);
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_RESULTS, &CKorvelDlg::OnUpdateSaveResults);
    ON_CBN_SELCHANGE(IDC_CALC_TYPE, &CKorvelDlg::OnSelchangeCalculationType);
    ON_CBN_SELCHANGE(IDC_OBJECT_TYPE, &CKorvelDlg::OnSelchangeObjectType);
}

// Runs before the sample and calculation dialogs go modal. The handle of each options dialog is
// tested first, because such a dialog may not have been created yet.
void CKorvelDlg::HideObjectViewDialogs()
{
    if (!m_ObjectView.m_hWnd)
        return;
    // The timer is stopped even when no options dialog is visible, and nothing in this method
    // starts it again.
    m_ObjectView.StopRefreshTimer();
    if (m_ObjectView.m_OptionsDlg.m_hWnd && m_ObjectView.m_OptionsDlg.IsWindowVisible())
        m_ObjectView.m_OptionsDlg.ShowWindow(SW_HIDE);
    if (m_ObjectView.m_StructureOptionsDlg.m_hWnd && m_ObjectView.m_StructureOptionsDlg.IsWindowVisible())
        m_ObjectView.m_StructureOptionsDlg.ShowWindow(SW_HIDE);
}

// The dialog receives pointers to m_Params and m_MultiSlice, so its edits are in effect however it
// is closed. That is why the result of DoModal is not tested and all the updates below run in
// every case. What changed is found by comparing with values saved beforehand.
void CKorvelDlg::OnButtonMssetup()
{
    // Taken before the dialog opens; together with the grid found afterwards it decides whether
    // the object view has to be hidden.
    const int wasShown = IsDlgButtonChecked(IDC_SHOW_SAMPLE) ? 1 : 0;
    SyncControls(1);
    Log("Sample setup.");
    CMultiSliceParams& ms = m_Params.m_MSParams;
    CMultisliceOptionsDlg dlg(this);
    dlg.m_pParams = &m_Params;
    dlg.m_pMultiSlice = &m_MultiSlice;
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    dlg.m_pSliceObserver = &m_SliceObserver;
    // These must be copies, since ms refers to the very object the dialog changes.
    const int nx = ms.m_nNX, ny = ms.m_nNY, rx = ms.m_nRepeatX, ry = ms.m_nRepeatY;
    const int stackBefore = int(ms.m_SliceStack.size()), thicknessBefore = ms.m_nObjectSlices;
    HideObjectViewDialogs();
    dlg.DoModal();  // it edits the parameter set and the slices in place
    LogDebug("CKorvelDlg::OnButtonMssetup: Received updated sample setup.", 2);
    LogDebug("CKorvelDlg::OnButtonMssetup: Updating controls related to sample setup.", 3);

    // A usable grid needs both dimensions, so 512 x 0 counts as none.
    const bool grid = ms.m_nNX != 0 && ms.m_nNY != 0;
    GridSampling(ms, ms.m_fSamplingX, ms.m_fSamplingY);
    // The next run takes what the slider shows: a slider at the end of the stack stays at its end.
    ms.m_nObjectSlices = objectdata::FollowedThickness(thicknessBefore, stackBefore, ms.m_nObjectSlices,
                                                       int(ms.m_SliceStack.size()));
    SetupObjectSliceList();
    // A change to an entirely empty grid does not count: 512 x 512 to 0 x 0 keeps the object data,
    // while 512 x 512 to 256 x 512 or to 512 x 0 discards it. The repeat counts follow the same
    // rule.
    const bool gridChanged = (ms.m_nNX != nx || ms.m_nNY != ny) && (ms.m_nNX != 0 || ms.m_nNY != 0);
    const bool repeatChanged = (ms.m_nRepeatX != rx || ms.m_nRepeatY != ry) && (ms.m_nRepeatX != 0 || ms.m_nRepeatY != 0);
    if (gridChanged || repeatChanged) {
        LogDebug("CKorvelDlg::OnButtonMssetup: Modified grid size, deleting previous object data.", 1);
        FreeObjData();
    }
    // Only a view that was switched on and has lost its grid is turned off. The check box and
    // m_bShowSampleData are cleared together so that they agree.
    if (!grid && wasShown) {
        CheckDlgButton(IDC_SHOW_SAMPLE, 0);
        m_bShowSampleData = 0;
        if (m_ObjectView.m_hWnd) {
            m_ObjectView.ShowWindow(SW_HIDE);
            // Hiding the object view changes which views are on screen, so they are arranged
            // again.
            RedockViews();
        }
    }
    UpdateObjViewContent();
    // The edges are 64-bit; the casts to long long below match %lld whatever type int64_t stands
    // for on the platform.
    int64_t gridX = 0, gridY = 0;
    WaveGridEdges(ms, gridX, gridY);
    AddStatusMessage(Format("- current grid size: %lld x %lld", (long long)gridX, (long long)gridY));
    const int s = int(ms.m_SliceStack.size());
    // The argument is the index of the last slice: with 40 slices the thickness is asked for at
    // 39.
    AddStatusMessage(Format("- max. sample thickness: %.2f nm (%d slices)", double(ms.GetThickness(s - 1)), s));
    SyncControls(0);
}

// The dialog works on a parameter set of its own. A field it may change has to be listed in
// exchange below, or the dialog would not receive the current value and its edit would be lost.
void CKorvelDlg::OnButtonCalcsetup()
{
    SyncControls(1);
    CMultiSliceParams& ms = m_Params.m_MSParams;
    CCalculationParameterDlg dlg(this);
    HideObjectViewDialogs();
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;

    // Both names refer to the dialog's own set, so the assignments below fill the dialog directly.
    CMainParams& w = dlg.m_Params;
    CMultiSliceParams& wm = w.m_MSParams;
    w.m_nCalcSetupTab = m_Params.m_nCalcSetupTab;
    // From here to the cell size the values go in only: they are not read back after the dialog,
    // so the sample setup stays the place where grid, repeats and cell change.
    w.m_STEM.m_fHighTension = m_Params.m_STEM.m_fHighTension;
    w.m_STEM.m_fAperture = m_Params.m_STEM.m_fAperture;
    wm.m_nNX = ms.m_nNX;
    wm.m_nNY = ms.m_nNY;
    wm.m_nRepeatX = ms.m_nRepeatX;
    wm.m_nRepeatY = ms.m_nRepeatY;
    wm.m_fCellX = ms.m_fCellX;
    wm.m_fCellY = ms.m_fCellY;
    // The fields the dialog hands back, in and out the same way.
    auto exchange = [](CMultiSliceParams& to, const CMultiSliceParams& from) {
        // The target comes first, as in an assignment. With the arguments swapped, the first call
        // would overwrite the program's settings with those of a fresh dialog.
        to.m_fTiltX = from.m_fTiltX;
        to.m_fTiltY = from.m_fTiltY;
        to.m_nRepeatsPerPixel = from.m_nRepeatsPerPixel;
        to.m_nReadoutPeriod = from.m_nReadoutPeriod;
        to.m_bFocusSpread = from.m_bFocusSpread;
        to.m_bSourceSize = from.m_bSourceSize;
        to.m_bPlasmonMC = from.m_bPlasmonMC;
        to.m_nPlasmonLevel = from.m_nPlasmonLevel;
        to.m_fPlasmonPath = from.m_fPlasmonPath;
        to.m_fPlasmonAngleE = from.m_fPlasmonAngleE;
        to.m_fPlasmonAngleC = from.m_fPlasmonAngleC;
        to.m_fPrecessionMin = from.m_fPrecessionMin;
        to.m_fPrecessionMax = from.m_fPrecessionMax;
        to.m_nPrecessionStep = from.m_nPrecessionStep;
        to.m_fScanOffsetX = from.m_fScanOffsetX;
        to.m_fScanOffsetY = from.m_fScanOffsetY;
        to.m_fScanSizeX = from.m_fScanSizeX;
        to.m_fScanSizeY = from.m_fScanSizeY;
        to.m_fScanRotation = from.m_fScanRotation;
        to.m_nScanColumns = from.m_nScanColumns;
        to.m_nScanRows = from.m_nScanRows;
        to.m_b4dStemPatterns = from.m_b4dStemPatterns;
        to.m_b4dStemAverage = from.m_b4dStemAverage;
        to.m_b4dStemTiltAverage = from.m_b4dStemTiltAverage;
        to.m_b4dStemSpare1 = from.m_b4dStemSpare1;
        to.m_b4dStemSpare2 = from.m_b4dStemSpare2;
        to.m_b4dStemCrop = from.m_b4dStemCrop;
        to.m_nCropX = from.m_nCropX;
        to.m_nCropY = from.m_nCropY;
        to.m_strOutFolder = from.m_strOutFolder;
        to.m_strOutName = from.m_strOutName;
    };
    exchange(wm, ms);
    // Has to run before the copies below, because both the dialog's set and its scan page take
    // their sampling from ms.
    GridSampling(ms, ms.m_fSamplingX, ms.m_fSamplingY);
    wm.m_fSamplingX = ms.m_fSamplingX;
    wm.m_fSamplingY = ms.m_fSamplingY;
    dlg.m_ScanPage.m_nObjNX = ms.m_nNX;
    dlg.m_ScanPage.m_nObjNY = ms.m_nNY;
    dlg.m_ScanPage.m_fObjSamplingX = ms.m_fSamplingX;
    dlg.m_ScanPage.m_fObjSamplingY = ms.m_fSamplingY;

    // Any other answer drops the edited values together with dlg.
    if (dlg.DoModal() == IDOK) {
        m_Params.m_nCalcSetupTab = w.m_nCalcSetupTab;
        exchange(ms, wm);
        // Not part of exchange because it travels one way: the dialog returns the source of the
        // values but is not given the previous one.
        ms.m_strSource = wm.m_strSource;
        // Values a parameter file gave in an unreadable form are kept and refused by a run that
        // needs them. The confirmed dialog values replace those of this group, so the old texts
        // must no longer block a run.
        ms.ForgetUnread(CMultiSliceParams::ValueGroup::Calculation);
        LogDebug("CKorvelDlg::OnButtonCalcsetup(): Recieved updated calculation parameters.", 2);
        LogDebug("CKorvelDlg::OnButtonCalcsetup(): Updating related controls.", 3);
        UpdateObjViewContent();
        // The quick row shows the sample tilt the dialog may have changed; typing on starts from it.
        UpdateQuickParameter(0);
    }
    SyncControls(0);
}

// The gpu argument counts from one, with 0 for none, and is shown counting from zero. For example,
// 4 and 2 give "Calculating with 4 CPUs and GPU(1) for multislice.", 0 and 1 name only GPU(0), and
// 0 and 0 name 1 CPU.
std::string CKorvelDlg::CalculationResourcesText(int cpus, int gpu)
{
    std::string text = "Calculating with ";
    // Without CPU processes and without a GPU a run still takes one CPU.
    if (cpus < 1 && gpu < 1)
        cpus = 1;
    if (cpus >= 1)
        text += cpus == 1 ? std::string("1 CPU") : Format("%d CPUs", cpus);
    if (gpu >= 1 && cpus > 0)
        text += " and ";
    if (gpu >= 1)
        text += Format("GPU(%d)", gpu - 1);
    return text + " for multislice.";
}

// Settings are copied into the dialog's members and copied back on IDOK. A new preference needs a
// line in both blocks, and a further one wherever a window keeps its own copy of it.
void CKorvelDlg::OnSetupPreferences()
{
    SyncControls(1);
    CMultiSliceParams& ms = m_Params.m_MSParams;
    CPreferencesDlg dlg(this);
    dlg.m_pParams = &m_Params;
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_Params.m_bToolTips;
    dlg.m_nCPUThreadsSlc = ms.m_nCPUThreadsSlc;
    dlg.m_nCPUThreadsMS = ms.m_nCPUThreadsMS;
    dlg.m_nGPU = ms.m_nGPU;
    dlg.m_bWarnSampling = m_Params.m_bWarnSampling;
    dlg.m_bWarnResultLoss = m_Params.m_bWarnResultLoss;
    dlg.m_bWarnClose = m_Params.m_bWarnClose;
    // This is the setting being edited and the one read back; m_bToolTips above starts from the
    // same value but is not taken over.
    dlg.m_bShowToolTips = m_Params.m_bToolTips;
    if (dlg.DoModal() == IDOK) {
        ms.m_nCPUThreadsSlc = dlg.m_nCPUThreadsSlc;
        ms.m_nCPUThreadsMS = dlg.m_nCPUThreadsMS;
        ms.m_nGPU = dlg.m_nGPU;
        ms.m_strPreferenceSource = dlg.m_strSource;
        // As after the calculation dialog, the confirmed values supersede unreadable ones, here
        // those of the preference group.
        ms.ForgetUnread(CMultiSliceParams::ValueGroup::Preferences);
        // The message names the CPU count for the multislice run, not the separate one in
        // m_nCPUThreadsSlc.
        const std::string text = CalculationResourcesText(ms.m_nCPUThreadsMS, ms.m_nGPU);
        LogDebug("CKorvelDlg::OnSetupPreferences(): using " + text, 2);
        AddStatusMessage(text);
        m_Params.m_bWarnSampling = dlg.m_bWarnSampling;
        m_Params.m_bWarnResultLoss = dlg.m_bWarnResultLoss;
        m_Params.m_bWarnClose = dlg.m_bWarnClose;
        m_Params.m_bToolTips = dlg.m_bShowToolTips;
        // The main window and both views keep their own copies of the tool tip flag, so all three
        // must follow the parameter set.
        m_bToolTips = m_Params.m_bToolTips;
        m_ResultView.m_bToolTips = m_Params.m_bToolTips;
        m_ObjectView.m_bToolTips = m_Params.m_bToolTips;
        // Brings any nonzero setting to exactly 1.
        m_bCloseWarning = m_Params.m_bWarnClose != 0 ? 1 : 0;
    }
    SyncControls(0);
}

namespace {

// A scratch file of our own beside nothing the user owns; removed when it goes out of scope.
class ScratchFile {
public:
    // mkstemp replaces the six X characters in place and creates the file, so no other process can
    // hold the same new name. When it fails, m_path stays empty, which callers must test before
    // use.
    ScratchFile()
    {
        // With the error code overload a missing temporary folder does not throw; the folder part
        // is then empty and the pattern is relative to the current folder.
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "kestran-params-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            // Only the name is needed from here on, since the file is opened again by its path.
            close(fd);
            m_path = pattern;
        }
    }
    ~ScratchFile()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    // Empty means that no file was created and none is to be removed.
    std::string m_path;
};

// 0 when the file does not open or does not read, with the reason in *why: the file error, or the
// first error the reader logged.
int ReadParameterFile(CMainParams& params, const std::string& path, std::string* why = nullptr)
{
    CStdioFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::typeText | CFile::shareExclusive, &error)) {
        if (why)
            *why = error.GetErrorMessage();
        return 0;
    }
    // Must be in place before Read, so that the errors logged while reading can be given as the
    // reason.
    CLogTap tap(params.m_pLog);
    const int ok = params.Read(&file);
    file.Abort();
    if (!ok && why) {
        *why = tap.FirstError();
        // A reader that fails without logging an error still yields a text for the message box.
        if (why->empty())
            *why = "The file is not a parameter file of this program.";
    }
    return ok;
}

}  // namespace

// The chosen file is first read into a scratch set, which is written to a temporary file that
// m_Params then reads. Only a file that passed the first read gets as far as m_Params. Afterwards
// everything that keeps a copy of a setting, or shows one, is brought up to date.
void CKorvelDlg::OnLoadParameters()
{
    SyncControls(1);
    if (MessageBox("Current parameter setup will be lost. Continue anyway?", "Confirm Parameter Overwrite",
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    CFileDialog dlg(TRUE, "prm", "", OFN_HIDEREADONLY, "Parameter File (*.prm)|*.prm|", this);
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();
    CMultiSliceParams& ms = m_Params.m_MSParams;
    // Copies of the old grid and repeats, compared after loading; ms itself shows the new values
    // by then.
    const int nx = ms.m_nNX, ny = ms.m_nNY, rx = ms.m_nRepeatX, ry = ms.m_nRepeatY;

    // The file is read into a scratch set first: a file that fails half way leaves the current set whole.
    CMainParams scratch;
    scratch.SetLog(m_pLog ? &m_Log : nullptr);
    // The fresh set takes nothing from m_Params by itself, so the number of view blocks and the
    // CPU figures are handed over before it reads.
    scratch.AllocateViewParams(m_Params.m_nPVParams);
    scratch.m_MSParams.m_nMaxCPUThreads = ms.m_nMaxCPUThreads;
    scratch.m_MSParams.m_nCPUCount = ms.m_nCPUCount;
    // Lives to the end of the method, so the file exists for both the writing and the reading
    // below, and every return removes it.
    ScratchFile copy;
    std::string why;
    int ok = ReadParameterFile(scratch, path, &why);
    // The set read is handed over through the program's own writer and reader.
    if (ok) {
        // The path is tested first, as an empty one means the temporary file could not be created.
        // The callback's result tells WriteFileReplacing whether the content is complete.
        ok = !copy.path().empty() && WriteFileReplacing(copy.path(), [&](CStdioFile* f) { return scratch.Write(f); });
        if (ok)
            ok = ReadParameterFile(m_Params, copy.path());
        // One text covers a failed write and a failed second read, since a reason about the
        // temporary file would not help the user. On success the values are named after the chosen
        // file, not the temporary one.
        if (!ok)
            why = "The parameters read could not be handed over through a temporary file.";
        else
            m_Params.NameSource(ValueSource::ParameterFile(path));
    }
    // Runs after reading, on success and failure alike, to match the aberration count to what the
    // probe generator knows.
    UseKnownAberrations();
    if (!ok) {
        const std::string message = Format("Failed to load parameters from file [%s].", path.c_str());
        AddStatusMessage(message);
        MessageBox(message + "\n\n" + why, "Error", MB_OK | MB_ICONERROR);
        return;
    }
    if (m_Params.m_nProbeFunction > 8)
        m_Params.m_nProbeFunction = 0;
    // The view is given a pointer into the array of the parameter set. The index is clamped, so
    // with 4 blocks a result type of 7 uses block 3 and -1 uses block 0; without blocks the view
    // is left alone.
    if (ms.m_pPVParams && ms.m_nPVParams > 0)
        m_ResultView.SetViewParams(
            &ms.m_pPVParams[size_t(std::min(std::max(m_Params.m_nResultType, 0), int(ms.m_nPVParams) - 1))]);
    AttachObjectBlock(m_Params.m_nObjectDisplay);
    // These flags exist outside m_Params as well and would otherwise keep the values from before
    // the load.
    m_bCloseWarning = m_Params.m_bWarnClose != 0 ? 1 : 0;
    m_bToolTips = m_Params.m_bToolTips;
    m_ResultView.m_bToolTips = m_Params.m_bToolTips;
    m_ObjectView.m_bToolTips = m_Params.m_bToolTips;
    SetupObjectSliceList();
    // The same rule as after the sample dialog: object data made for another grid is discarded
    // unless the new grid is entirely empty.
    const bool gridChanged = (ms.m_nNX != nx || ms.m_nNY != ny) && (ms.m_nNX != 0 || ms.m_nNY != 0);
    const bool repeatChanged = (ms.m_nRepeatX != rx || ms.m_nRepeatY != ry) && (ms.m_nRepeatX != 0 || ms.m_nRepeatY != 0);
    if (gridChanged || repeatChanged)
        FreeObjData();
    if (m_ObjectView.m_hWnd) {
        m_ObjectView.SetMarkerPosition(ms.m_fScanOffsetX, ms.m_fScanOffsetY);
        m_ObjectView.InitScanFrame();
    }
    UpdateObjViewContent();
    UpdateQuickParameter(0);
    // The results shown follow the file's result type, thickness and detector.
    UpdateMSResultControls();
    UpdateMSViewContent();
    AddStatusMessage(Format("Parameters loaded from file [%s].", path.c_str()));
    // Unreadable single values do not fail the load; they are listed as warnings after the success
    // message.
    ReportUnreadValues(path);
    SyncControls(0);
}

// The chosen filter decides the format. The Tessel format takes two files, and the detector file
// comes first: if it cannot be written, the method ends before the parameter file is touched.
void CKorvelDlg::OnSaveParameters()
{
    SyncControls(1);
    CFileDialog dlg(FALSE, "prm", "", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    "Kestran UI Parameter File (*.prm)|*.prm|Tessel Parameter File (*.prm)|*.prm||", this);
    // Filter indices count from one: 1 is the program's own format, 2 the Tessel format.
    dlg.m_ofn.nFilterIndex = 1;
    if (dlg.DoModal() != IDOK)
        return;
    const std::string path = dlg.GetPathName();
    const std::string name = dlg.GetFileName();
    // Cutting off only the name keeps the trailing separator: "/data/run.prm" leaves "/data/", and
    // the detector file becomes "/data/run_det.prm".
    const std::string folder = path.substr(0, path.size() - name.size());
    const std::string title = dlg.GetFileTitle();
    const std::string extension = dlg.GetFileExt();
    const std::string detectorFile = folder + title + "_det." + extension;
    // Valid only after DoModal, which puts the user's choice into nFilterIndex.
    const bool tessel = dlg.m_ofn.nFilterIndex == 2;
    CSTEMParams& stem = m_Params.m_STEM;

    if (tessel) {
        AddStatusMessage("Saving detector parameter file.");
        const int written = WriteFileReplacing(detectorFile, [&](CStdioFile* f) {
            // Each step runs only while ok holds, so the first failed write skips the rest and the
            // callback returns 0.
            int ok = stem.WriteString(f, "'[Detector Parameters]'", "   # detector parameter block");
            ok = ok && stem.WriteInt(f, 2016021801, "   # detector parameter file version");
            // This count has to equal the number of lines that follow; both come from m_Detectors.
            ok = ok && stem.WriteInt(f, int(stem.m_Detectors.size()),
                                     "   # number of detectors defined below = number of lines to read");
            for (size_t i = 0; ok && i < stem.m_Detectors.size(); ++i)
                ok = stem.m_Detectors[i].WriteTesselLine(f);
            return ok ? 1 : 0;
        });
        if (!written) {
            AddStatusMessage(Format("Error: Failed to save detector parameters to file [%s].", detectorFile.c_str()));
            return;
        }
        // Recorded only once the detector file is written, and before the parameter file is.
        stem.m_strDetectorFile = detectorFile;
        AddStatusMessage(Format("Detector parameters saved to file [%s].", detectorFile.c_str()));
    }

    int ok = 0;
    if (tessel) {
        AddStatusMessage("Saving Tessel parameters.");
        ok = WriteFileReplacing(path, [&](CStdioFile* f) { return m_Params.WriteTesselFile(f); });
    } else {
        AddStatusMessage("Saving Kestran parameters.");
        ok = m_Params.WriteFile(path);
    }
    if (!ok) {
        AddStatusMessage(Format("Error: Failed to save parameters to file [%s].", path.c_str()));
        return;
    }
    AddStatusMessage(Format("Parameters saved to file [%s].", path.c_str()));
    SyncControls(0);
}

// A start error takes precedence over the exit status. Without one, status 3 reads as a missing
// viewer, another positive status such as 1 is reported with its number, and zero or less gives an
// empty text, meaning nothing to report.
std::string CKorvelDlg::LogViewerReport(const std::string& path, int status, int startError)
{
    if (startError == ENOENT || (startError == 0 && status == 3))
        return Format("Error: No viewer was found for the log file [%s]. Any text editor opens it.", path.c_str());
    if (startError != 0)
        return Format("Error: The viewer of the log file [%s] could not be started: %s.", path.c_str(),
                      std::strerror(startError));
    if (status <= 0)
        return {};
    return Format("Error: The viewer of the log file [%s] failed (exit status %d).", path.c_str(), status);
}

void CKorvelDlg::OnShowLogFile()
{
    SyncControls(1);
    const std::string path = LogFilePath();
    // The viewer may run for long: its end is waited for on another thread and reported as a
    // message, which is dropped when this window is gone by then.
    const HWND window = m_hWnd;
    int startError = 0;
    // The callback captures the window handle by value and not this, so it touches no member of
    // the dialog from the other thread. An empty path is not opened at all; startError then stays
    // 0, and the report below uses ENOENT instead.
    const bool started = !path.empty() && OpenInDefaultApplication(
                                              path,
                                              [window](int status) {
                                                  ::PostMessage(window, WM_LOG_VIEWER_ENDED, WPARAM(status), 0);
                                              },
                                              &startError);
    if (!started)
        AddStatusMessage(LogViewerReport(path, 0, path.empty() ? ENOENT : startError));
    SyncControls(0);
}

// The message carries only the status, so the path is asked for again. The cast to int restores a
// negative status that was passed as an unsigned WPARAM.
LRESULT CKorvelDlg::OnLogViewerEnded(WPARAM status, LPARAM)
{
    const std::string report = LogViewerReport(LogFilePath(), int(status));
    if (!report.empty())
        AddStatusMessage(report);
    return 0;
}

// The menu entry is enabled only while there are results to save.
void CKorvelDlg::OnUpdateSaveResults(CCmdUI* ui)
{
    if (ui)
        ui->Enable(HasResults() ? TRUE : FALSE);
}

// Goes through all dropped files and loads each aberration table in the order given; other files
// are skipped. The drop handle goes to the base class only after the last name has been read from
// it.
void CKorvelDlg::OnDropFiles(HDROP drop)
{
    const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The whole name, however long.
        const UINT length = DragQueryFile(drop, i, nullptr, 0);
        if (length == 0)
            continue;
        // The length leaves out the terminating zero, so the buffer is one character longer; the
        // resize below cuts it back to the characters copied.
        std::string path(size_t(length) + 1, '\0');
        path.resize(DragQueryFile(drop, i, path.data(), length + 1));
        const size_t dot = path.rfind('.');
        // Skips names without a dot and names that end in one.
        if (dot == std::string::npos || dot + 1 >= path.size())
            continue;
        const std::string extension = path.substr(dot + 1);
        // Exactly these three spellings are accepted, so "aAt" is skipped. A dot in a folder name
        // does no harm: "/a.b/file" yields "b/file", which matches none of them.
        if (extension != "aat" && extension != "AAT" && extension != "Aat")
            continue;
        // The quick row and the controls are refreshed after each table that loads, since its
        // values are then in m_STEM.
        if (m_Params.m_STEM.LoadAberrationFile(path)) {
            UpdateQuickParameter(0);
            SyncControls(0);
        }
    }
    CKVDialog::OnDropFiles(drop);
}
