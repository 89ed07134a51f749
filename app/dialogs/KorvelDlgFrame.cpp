// The main window's frame: initialisation, data exchange, keys, exit paths, menus, status box and
// microscope summary.
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/KorvelDlg.h"

#include "platform/Format.h"
#include "platform/SystemInfo.h"
#include "platform/ui/UiSession.h"
#include "sample/dialogs/MSSetupCreateSlcDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <algorithm>

namespace {

// The tool tips in the order they are registered.
struct Tip {
    // The id is looked up with GetDlgItem when the tips are registered, so it must be the id of a
    // control in the main dialog.
    int id;
    const char* text;
};
const Tip kToolTips[] = {
    {CKorvelDlg::IDC_MICROSCOPE, "Summary of current microscope parameters."},
    {CKorvelDlg::IDC_BUTTON_MICROSCOPE, "Open the dialog to set microscope parameters."},
    {CKorvelDlg::IDC_SHOW_SAMPLE, "Show sample data display window."},
    {CKorvelDlg::IDC_OBJECT_TYPE, "Select the type of sample data to be displayed."},
    {CKorvelDlg::IDC_BUTTON_SAMPLE, "Open the dialog to setup a sample for the calculation."},
    {CKorvelDlg::IDC_BUTTON_CALCSETUP, "Open the dialog to set calculation parameters."},
    {CKorvelDlg::IDC_QUICK_PARAM, "Select a parameter to change its value."},
    {CKorvelDlg::IDC_QUICK_VALUE1, "Change the value of the selected parameter."},
    {CKorvelDlg::IDC_QUICK_VALUE2, "Change the secondary value of the selected parameter."},
    {CKorvelDlg::IDC_OBJ_THICKNESS, "Select the maximum sample thickness of the next calculation."},
    {CKorvelDlg::IDC_CALC_TYPE, "Select the next calculation type."},
    {CKorvelDlg::IDC_BUTTON_CALCULATE, "Start a new calculation of the selected type."},
    {CKorvelDlg::IDC_RESULT_TYPE, "Select the result type for displaying & saving."},
    {CKorvelDlg::IDC_BUTTON_SOURCE_PROFILE, "Apply source size convolution for STEM images."},
    {CKorvelDlg::IDC_RESULT_THICKNESS, "Select the sample thickness to be shown by the results display."},
    {CKorvelDlg::IDC_BUTTON_SAVE_RESULTS, "Open the dialog for saving calculated images to files."},
    {CKorvelDlg::IDC_STATUS, "Status messages."},
};

// Replaces the whole content of a combo box and selects one entry. If the dialog has no combo box
// with that id, nothing happens and the caller is not told.
void FillList(CWnd* dialog, int id, std::initializer_list<const char*> items, int selection)
{
    auto* list = dynamic_cast<CComboBox*>(dialog->GetDlgItem(id));
    if (!list)
        return;
    list->SetStrings(std::vector<std::string>(items.begin(), items.end()));
    list->SetCurSel(selection);
}

}  // namespace

// Runs in both directions: pDX->m_bSaveAndValidate is true when the controls are read into the
// members and false when the members are written out. SyncControls starts both through UpdateData,
// so a member changed between a read and the next write is what the control shows afterwards.
void CKorvelDlg::DoDataExchange(CDataExchange* pDX)
{
    CKVDialog::DoDataExchange(pDX);
    DDX_CBIndex(pDX, IDC_OBJECT_TYPE, m_Params.m_nObjectDisplay);
    // The list index itself is stored as the calculation type, so the order of the entries filled
    // in by SetupMSFunctionList decides what is run.
    DDX_CBIndex(pDX, IDC_CALC_TYPE, m_Params.m_MSParams.m_nCalcType);
    DDX_CBIndex(pDX, IDC_RESULT_TYPE, m_Params.m_nResultType);
    // The box shows the detector the view shows. It is not read back: an empty box, or one of a result with
    // fewer detectors, would overwrite the choice that Setup.prm keeps; the pick comes in OnSelchangeDetector.
    if (auto* detectors = dynamic_cast<CComboBox*>(GetDlgItem(IDC_DETECTOR)); detectors && !pDX->m_bSaveAndValidate)
        detectors->SetCurSel(ShownDetector());
    DDX_Text(pDX, IDC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_MICROSCOPE, m_strMicroscope);
    DDX_Slider(pDX, IDC_OBJ_THICKNESS, m_Params.m_MSParams.m_nObjectSlices);
    DDX_Text(pDX, IDC_OBJ_THICKNESS_TEXT, m_strObjThickness);
    DDX_Slider(pDX, IDC_RESULT_THICKNESS, m_Params.m_nResultThickness);
    DDX_Text(pDX, IDC_RESULT_THICKNESS_TEXT, m_strResultThickness);
    DDX_Text(pDX, IDC_QUICK_VALUE1, m_strQuickValue1);
    DDX_Text(pDX, IDC_QUICK_VALUE2, m_strQuickValue2);
    DDX_CBIndex(pDX, IDC_QUICK_PARAM, m_nQuickParam);
    DDX_Check(pDX, IDC_SHOW_SAMPLE, m_bShowSampleData);
}

// The order matters: the set-up file is loaded before the lists are filled, since their selections
// come from m_Params, and the lists are filled before the base class runs the first exchange,
// which selects entries in them by index.
BOOL CKorvelDlg::OnInitDialog()
{
    Log("Initialization of the user interface.");
    // From here on a message added by another thread is also posted to this window; until now it
    // was only queued. The queue is emptied once by hand near the end of this method.
    m_hStatusWnd.store(m_hWnd);
    if (m_Menu.GetMenuItemCount() == 0)
        m_Menu.LoadMenu(IDR_MAINMENU);
    SetMenu(&m_Menu);

    LoadSetupFile();
    RemoveInterruptedOutputSaves();
    // A stored 0 switches off the question that OnCancel asks before it closes without saving.
    if (m_Params.m_bWarnClose == 0)
        m_bCloseWarning = 0;

    if (m_MultiSlice.IsReady() == 0) {
        MessageBox(Format("Failed to initialize Kestran UI due to missing libraries:\n- %s\nPlease, make sure that these "
                          "libraries are located in the same directory as [kestran]",
                          kLibraryFile),
                   {}, MB_OK | MB_ICONWARNING);
        AddStatusMessage("ERROR: Missing function libraries.");
        OnOK();
    }
    LoadSettingsStructure();

    SetupMSFunctionList();
    SetupMSObjectList();
    SetupObjectSliceList();

    CreateViews();
    if (CWnd* check = GetDlgItem(IDC_SHOW_SAMPLE))
        check->EnableWindow(m_ObjectView.m_hWnd != nullptr);

    LogDebug("CKorvelDlg::OnInitDialog(): setting other data view content.", 2);
    UpdateObjViewContent();
    UpdateMSResultControls();
    UpdateMSViewContent();
    UpdateMicroscopeSummary();
    SetupQuickParameterList();

    // The first exchange writes the quick values into their edits: no change of the values.
    m_bQuickUpdating = 1;
    CKVDialog::OnInitDialog();
    m_bQuickUpdating = 0;
    DragAcceptFiles(TRUE);
    SetupToolTips();
    ShowStatusHistory();

    // Messages other threads queued before the window existed.
    OnStatusPosted(0, 0);

    Log("Finished the UI initialisation.");
    // The splash dialog is modal, so it is started by a timer: this method can return and finish
    // the initialisation before OnTimer opens it.
    SetTimer(kSplashTimer, kSplashDelay);
    return TRUE;
}

void CKorvelDlg::SetupMSFunctionList()
{
    LogDebug("CKorvelDlg::SetupMSFunctionList: setup list of calculation types.", 2);
    // Entry 0 is the scan image, 1 the probe propagation and 2 the precession diffraction.
    // OnButtonMscalculate indexes its message tables with the same numbers, so a new type needs
    // the same place in all of them.
    FillList(this, IDC_CALC_TYPE, {"Scan image", "Probe propagation & CBED", "Precession diffraction"},
             m_Params.m_MSParams.m_nCalcType);
}

void CKorvelDlg::SetupMSObjectList()
{
    LogDebug("CKorvelDlg::SetupMSObjectList: setup list of object data display types.", 2);
    FillList(this, IDC_OBJECT_TYPE,
             {"Object structure", "Slice structure", "Phase of object function", "Amplitude of slice function",
              "Phase of slice function"},
             m_Params.m_nObjectDisplay);
}

void CKorvelDlg::SetupQuickParameterList()
{
    FillList(this, IDC_QUICK_PARAM,
             {"Source size (HWHM) [nm]", "Illumination aperture [mrad]", "Defocus [nm]", "Sample mistilt [deg]",
              "Beam tilt [mrad]"},
             0);
    // Kept equal to the entry selected above, because the next exchange writes this member back
    // into the box.
    m_nQuickParam = 0;
    UpdateQuickParameter(0);
}

void CKorvelDlg::SetupToolTips()
{
    // The tip window is created only once, but the tools are added on each call. A control missing
    // from the dialog is skipped without a message.
    if (!m_ToolTip.m_hWnd)
        m_ToolTip.Create(this);
    for (const Tip& tip : kToolTips)
        if (CWnd* item = GetDlgItem(tip.id))
            m_ToolTip.AddTool(item, tip.text);
    m_ToolTip.Activate(TRUE);
}

// Sees key presses before the control that has the focus does. Returning TRUE ends the handling of
// the message here; what is not consumed goes on to the base class.
BOOL CKorvelDlg::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN) {
        bool consumed = false;
        // Tells whether the key was aimed at the given control, by comparing window handles. A
        // control that does not exist gives false.
        const auto in = [&](int id) { return GetDlgItem(id) && GetDlgItem(id)->m_hWnd == msg->hwnd; };
        if (msg->wParam == VK_RETURN && (in(IDC_QUICK_VALUE1) || in(IDC_QUICK_VALUE2))) {
            // Enter ends the typing in the quick row as leaving the field does; the caret stays.
            EndQuickTyping();
            return TRUE;
        }
        // Enter and Escape are swallowed, because the standard dialog handling would turn them
        // into OK and Cancel and close the main window.
        if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) {
            consumed = true;
        } else if (msg->wParam == 'R' && IsWindowEnabled()) {
            // The key stands for the "Start Calculation ..." button; no modal dialog of the program is open.
            SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_CALCULATE, BN_CLICKED), 0);
            consumed = true;
        }
        if (consumed) {
            // SendMessage returns only after the command has been handled, so a whole calculation
            // may lie between the key press and this line. The window is therefore tested again
            // before its controls are written.
            if (m_hWnd && IsWindow(m_hWnd))
                SyncControls(0);
            return TRUE;
        }
    }
    return CKVDialog::PreTranslateMessage(msg);
}

// Leaves with saving: the parameters go to the set-up file without a question. OnCancel is the way
// out that does not save.
void CKorvelDlg::OnOK()
{
    SaveSetupFile();
    DestroyViews();
    CKVDialog::OnOK();
}

void CKorvelDlg::OnCancel()
{
    // Any answer but Yes keeps the window open with its views untouched, so the question has to
    // come before DestroyViews.
    if (m_bCloseWarning && MessageBox("Exit without saving current program parameters?.", "Exiting", MB_YESNO) != IDYES)
        return;
    DestroyViews();
    EndDialog(IDCANCEL);
}

void CKorvelDlg::OnDestroy()
{
    // Cleared first, so that AddStatusMessage on another thread finds no window to post to and
    // only queues its text.
    m_hStatusWnd.store(nullptr);
    // OnOK and OnCancel have already called this when they closed the window, so DestroyViews must
    // bear being called again.
    DestroyViews();
    CKVDialog::OnDestroy();
}

void CKorvelDlg::OnTimer(UINT_PTR id)
{
    if (id != kSplashTimer) {
        CKVDialog::OnTimer(id);
        return;
    }
    // A timer keeps firing until it is killed, and the modal loop of the splash dialog would
    // deliver its next ticks here and open further splash dialogs.
    KillTimer(kSplashTimer);
    CAboutDlg splash;
    splash.m_bSplash = 1;
    splash.m_pLog = m_pLog;
    splash.m_bToolTips = m_bToolTips;
    splash.DoModal();
}

void CKorvelDlg::OnButtonAbout()
{
    SyncControls(1);
    CAboutDlg about;
    about.m_bSplash = 0;
    about.m_pLog = m_pLog;
    about.m_bToolTips = m_bToolTips;
    about.DoModal();
    SyncControls(0);
}

void CKorvelDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // Windows uses the low four bits of a system command internally, so they are masked off:
    // 0xF012 becomes 0xF010. The ids handled here must have these bits clear, or their case is
    // never reached.
    switch (id & 0xFFF0) {
    case IDM_ABOUTBOX: {
        CAboutDlg about;
        about.m_bSplash = 0;
        about.m_pLog = m_pLog;
        about.DoModal();
        break;
    }
    case IDM_SHOWLOG:
        OnShowLogFile();
        break;
    default:
        CKVDialog::OnSysCommand(id, lParam);
        break;
    }
}

void CKorvelDlg::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu)
{
    CKVDialog::OnInitMenuPopup(popup, index, sysMenu);
    if (!sysMenu)
        UpdateMenuState(popup);
}

// Moves the state between controls and members: a nonzero argument reads the controls, 0 writes
// them. Handlers read first, change the members and write last; without the first read, the final
// write would replace what the user entered with old values. Before the window exists it does
// nothing and still returns 1.
int CKorvelDlg::SyncControls(int read)
{
    if (!m_hWnd || !IsWindow(m_hWnd))
        return 1;
    if (read) {
        UpdateData(TRUE);
        // The check tells whether the object view is shown; without that window it has nothing to show.
        if (CWnd* check = GetDlgItem(IDC_SHOW_SAMPLE)) {
            check->EnableWindow(m_ObjectView.m_hWnd != nullptr);
            // Replaces the value UpdateData has just read from the check box by the real
            // visibility of the view.
            m_bShowSampleData = m_ObjectView.m_hWnd && m_ObjectView.IsWindowVisible() ? 1 : 0;
        }
        // The marker the user moved in the object view is the new beam position.
        if (m_ObjectView.m_hWnd && m_ObjectView.m_PictureBox.m_bMarkerMoved) {
            // The position is fetched only if the user moved the marker. The flag is then cleared,
            // so that a later read does not overwrite a beam position set by other means.
            m_ObjectView.GetMarkerPosition(m_Params.m_MSParams.m_fScanOffsetX, m_Params.m_MSParams.m_fScanOffsetY);
            m_ObjectView.UpdateScanFrame();
            m_ObjectView.m_PictureBox.m_bMarkerMoved = 0;
        }
        return 1;
    }
    if (m_ObjectView.m_hWnd) {
        m_ObjectView.SetMarkerPosition(m_Params.m_MSParams.m_fScanOffsetX, m_Params.m_MSParams.m_fScanOffsetY);
        if (m_ObjectView.m_pPVParams && m_ObjectView.m_pMSParams) {
            m_ObjectView.m_ScanFrame.m_crFrame = 0x808080;
            m_ObjectView.m_ScanFrame.m_crPoints = 0xFFFFFF;
            m_ObjectView.UpdateScanFrame();
        }
    }
    // Rebuilds the summary text before the exchange below writes it into its box; the other way
    // round the box would show the previous text.
    UpdateMicroscopeSummary();
    UpdateData(FALSE);
    return 1;
}

void CKorvelDlg::OnCheckShowSampleData()
{
    SyncControls(1);
    if (m_ObjectView.m_hWnd) {
        // Asks the control itself, since m_bShowSampleData now holds the visibility of the view.
        // The view is shown only if the box is checked and the view is hidden; in every other case
        // it is hidden.
        const bool show = IsDlgButtonChecked(IDC_SHOW_SAMPLE) != 0 && !m_ObjectView.IsWindowVisible();
        m_ObjectView.ShowWindow(show ? SW_SHOW : SW_HIDE);
        m_bShowSampleData = show ? 1 : 0;
        RedockViews();
    }
    SyncControls(0);
}

void CKorvelDlg::OnButtonMicroscopeSetup()
{
    SyncControls(1);
    CMicroscopeParameterDlg dlg(this);
    dlg.m_pLog = m_pLog;
    dlg.m_bToolTips = m_bToolTips;
    // The dialog edits a copy of the microscope parameters, which is copied back only after OK.
    dlg.m_STEMParams = m_Params.m_STEM;
    dlg.m_pMainParams = &m_Params;
    dlg.m_nAberration = m_Params.m_nAberration;
    dlg.m_nProbeFunction = m_Params.m_nProbeFunction;
    dlg.m_fAberrationStep = m_Params.m_fAberrationStep;
    dlg.m_strDataFolder = m_strDataFolder;
    if (dlg.DoModal() == IDOK) {
        m_Params.m_nAberration = dlg.m_nAberration;
        m_Params.m_nProbeFunction = dlg.m_nProbeFunction;
        m_Params.m_fAberrationStep = dlg.m_fAberrationStep;
        m_Params.m_STEM = dlg.m_STEMParams;
        Log("Microscope parameters updated.");
        // The object view and the quick row show what the dialog changed.
        UpdateObjViewContent();
        UpdateQuickParameter(0);
    }
    SyncControls(0);
}

void CKorvelDlg::UpdateMicroscopeSummary()
{
    const CSTEMParams& stem = m_Params.m_STEM;
    // The stored value is scaled by 0.001 for display in um, so 1200000 is shown as 1200. With
    // m_nAberrations at 10 or below the entry is not read and 0 is shown.
    const double cs = stem.m_nAberrations > 10 ? double(stem.m_afAberrations[5][0]) * 0.001 : 0.0;
    const double defocus = stem.m_nAberrations > 3 ? double(stem.m_afAberrations[1][0]) : 0.0;
    float inner = 0.0f, outer = 0.0f;
    stem.GetDetectorAngleRange(inner, outer);
    m_strMicroscope = Format("Uacc = %.2f kV,  alpha = %.1f mrad, CS = %.0f um\r\n", double(stem.m_fHighTension),
                             double(stem.m_fAperture), cs);
    m_strMicroscope += Format("Defocus = %.2f nm,  r-source = %.3f nm\r\n", defocus, double(stem.m_fSourceRadius));
    m_strMicroscope += Format("%d annular detectors (%.1f - %.1f mrad)", int(stem.m_Detectors.size()), double(inner),
                              double(outer));
}

// May be called from any thread. Only the GUI thread touches the history and the status box; other
// threads queue the text and post a message, and OnStatusPosted calls this method again on the GUI
// thread.
int CKorvelDlg::AddStatusMessage(const std::string& message)
{
    if (std::this_thread::get_id() != m_guiThread) {
        {
            std::lock_guard<std::mutex> lock(m_pendingLock);
            m_pendingStatus.push_back(message);
        }
        // Posted, not sent, so the calling thread does not wait for the GUI. Without a window the
        // text stays in the queue.
        if (HWND target = m_hStatusWnd.load())
            ::PostMessage(target, WM_STATUS_POSTED);
        return 1;
    }
    Log(message);
    // Drops the oldest message once kStatusLines are held, so the history does not grow beyond
    // that number.
    if (m_StatusHistory.size() >= kStatusLines)
        m_StatusHistory.erase(m_StatusHistory.begin());
    m_StatusHistory.push_back(message);
    ShowStatusHistory();
    return 1;
}

void CKorvelDlg::ShowStatusHistory()
{
    std::string text;
    // Runs backwards to put the newest message on top: a history of A, B, C gives C, B, A, with no
    // line break after the last. Testing before the decrement keeps the unsigned index from
    // wrapping, also for an empty history.
    for (size_t i = m_StatusHistory.size(); i-- > 0;) {
        text += m_StatusHistory[i];
        if (i > 0)
            text += "\r\n";
    }
    m_strStatus = text;
    if (m_hWnd && IsWindow(m_hWnd))
        if (CWnd* box = GetDlgItem(IDC_STATUS)) {
            box->SetWindowText(m_strStatus);
            box->RedrawWindow();
        }
}

LRESULT CKorvelDlg::OnStatusPosted(WPARAM, LPARAM)
{
    std::vector<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        // Takes the whole queue in one step, so the lock is not held while the messages are logged
        // and drawn. If two messages were queued before the first post arrives, it shows both and
        // the second post finds nothing.
        pending.swap(m_pendingStatus);
    }
    for (const std::string& message : pending)
        AddStatusMessage(message);
    return 0;
}
