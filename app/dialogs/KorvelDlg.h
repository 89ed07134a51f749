// CKorvelDlg: the program's main window. Its constructor is the program's start-up (command line,
// folders, log, system report, slice library, parameter records), its destructor the shutdown, and
// its modal loop the program's main loop. Further commands of the window live in files of their own
// beside this one and add their entries to the message map in the constructor.
#pragma once

#include "app/KorvelResults.h"
#include "app/dialogs/ViewDocking.h"
#include "display/windows/ProbeViewDlg.h"
#include "engine/ProbeGen.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/KVDialog.h"
#include "params/dialogs/WaitDlg.h"
#include "platform/Version.h"
#include "platform/ui/Menu.h"
#include "sample/SliceDataObserver.h"
#include "sample/SliceLibrary.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct NumberRange;

// What start-up takes from the process; tests give their own.
struct KorvelStartup {
    std::string commandLine;     // the arguments after the program name, separated by blanks
    std::string executablePath;  // full file name of the running program
    std::string dataRoot;        // folder that holds the program's data folder; empty: none known

    static KorvelStartup FromProcess(int argc, char** argv);
};

// The part of the executable's file name between its last '/' and its last dot (everything after the
// last '/' without a dot); empty without a '/' or when nothing follows it.
std::string GetExeBaseName(const std::string& executablePath);
std::string GetExeBaseName();
// Debug level of a command line: "--debug" gives 2, "--dbgl " and two characters the number they
// start with (0 without a digit); "--dbgl " wins.
unsigned DebugLevelFromCommandLine(const std::string& commandLine);

class CKorvelDlg : public CKVDialog, public CKorvelResults {
public:
    enum : UINT {
        IDD = 102,
        IDR_MAINMENU = 168,
        IDC_MICROSCOPE = 1140,
        IDC_BUTTON_MICROSCOPE = 1007,
        IDC_SHOW_SAMPLE = 1069,
        IDC_OBJECT_TYPE = 1023,
        IDC_BUTTON_SAMPLE = 1051,
        IDC_BUTTON_CALCSETUP = 1178,
        IDC_QUICK_PARAM = 1169,
        IDC_QUICK_VALUE1 = 1168,
        IDC_QUICK_VALUE2 = 1170,
        IDC_OBJ_THICKNESS = 1135,
        IDC_OBJ_THICKNESS_TEXT = 1136,
        IDC_CALC_TYPE = 1022,
        IDC_BUTTON_CALCULATE = 1046,
        IDC_RESULT_TYPE = 1024,
        IDC_BUTTON_SOURCE_PROFILE = 1112,
        IDC_RESULT_THICKNESS = 1137,
        IDC_RESULT_THICKNESS_TEXT = 1138,
        IDC_DETECTOR = 1126,
        IDC_BUTTON_SAVE_RESULTS = 1062,
        IDC_STATUS = 1008,
        IDC_BUTTON_ABOUT = 1114,
        ID_FILE_LOAD_PARAMETERS = 32776,
        ID_FILE_SAVE_PARAMETERS = 32777,
        ID_FILE_EXIT = 32778,
        ID_HELP_ABOUT = 32779,
        ID_FILE_SHOW_LOG = 32780,
        ID_SETUP_PREFERENCES = 32781,
        ID_SETUP_MICROSCOPE = 32782,
        ID_SETUP_SAMPLE = 32783,
        ID_SETUP_CALCULATION = 32784,
        ID_FILE_SAVE_RESULTS = 32785,
        IDM_ABOUTBOX = 0x0010,
        IDM_SHOWLOG = 0xFFE0,
        kSplashTimer = 166,
        kSplashDelay = 500,
        kStatusLines = 10,
        WM_STATUS_POSTED = WM_APP + 42,
        WM_LOG_VIEWER_ENDED = WM_APP + 43,  // wParam: the viewer's status
    };
    static constexpr const char* kVersionText = KESTRAN_VERSION;
    static constexpr const char* kLibraryFile = "libDovrin.so";
    static constexpr const char* kSetupFile = "Setup.prm";

    CKorvelDlg();
    explicit CKorvelDlg(const KorvelStartup& startup);
    ~CKorvelDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

    // Logs the message and shows the newest 10 in the status box, newest first. Other threads'
    // messages are queued and shown by the GUI thread. Returns 1.
    int AddStatusMessage(const std::string& message) override;
    // read != 0: controls to members; 0: members to controls (with the summary). Returns 1.
    int SyncControls(int read);
    void UpdateMicroscopeSummary();

    int LoadSetupFile();
    // At start: loads the structure file the settings name into the slice library and says in the
    // status box whether it was loaded.
    void LoadSettingsStructure();
    int SaveSetupFile();
    std::string SetupFilePath() const;
    std::string LogFilePath() const;

    void OnCheckShowSampleData();
    void OnButtonMicroscopeSetup();
    void OnButtonAbout();
    // "Save Results to File ...": the shown result to the save results dialog (own file).
    void OnButtonSaveResults();

    // Result display: the type, detector and thickness controls and the image they choose.
    // The detector the box, the view (image or outline) and "Save Results" show: the chosen one
    // (CMainParams::m_nDetector) as far as the shown result's own detectors reach; -1 without any,
    // and for a probe intensity, a precession pattern or no result.
    int ShownDetector() const;
    int SetupDetectorList();
    int SetupSliceList();
    int UpdateMSResultControls();
    int UpdateMSViewContent();
    // Places the results view 10 pixels right and the object view 10 pixels left of the main
    // window's screen rectangle, both at its top, inside the screen's work area, or both in one
    // column on the side with room (ViewDocking.h); a view shrinks where its place is smaller than
    // it. 0 without a rectangle or window.
    int DockViews(const CRect* rect);
    void OnSelchangeResultType();
    void OnSelchangeDetector();

    // Quick parameter row: store 0 shows the selected quantity, non-zero stores the typed values.
    // 0 for a selection outside the list.
    int UpdateQuickParameter(int store);
    void OnSelchangeQuickParameter();
    void OnChangeQuickValue();
    void OnKillfocusQuickValue();
    // The typing in the row ended (the field left, Enter): its texts taken or named.
    void EndQuickTyping();
    // Takes a text the row has not taken ("", "-", "1e", "1e30") when it is a value in its quantity's
    // range. 0 when one is not, with why in `refused` (the quantity, the text and its range); the row
    // then shows what it holds, the value it held before the typing began. Without `refused` such a
    // text stays as typed and is named once in the status box. With `only`, nothing happens unless the
    // row's quantity is that value.
    int TakeQuickText(std::string* refused, const float* only = nullptr);
    // Writing members to the controls raises no quick value change.
    BOOL UpdateData(BOOL save = TRUE);

    // The parameter records, the slice library and the log, lent to the program's other dialogs.
    CLogFile m_Log;
    CMainParams m_Params;
    CMultiSlice m_MultiSlice;
    QProbeGen m_ProbeGen;
    CWaitDlg m_WaitDlg;
    CMenu m_Menu;
    CProbeViewDlg m_ResultView{this};  // "Calculation Results"
    CProbeViewDlg m_ObjectView{this};  // "Object Data"

    int m_bFirstPaint = 1;
    int m_bCloseWarning = 1;
    int m_nDebugLevel = 0;
    CPoint m_ptLastPos{0, 0};
    std::string m_strProgramFolder;  // with a trailing '/'
    std::string m_strDataFolder;     // with a trailing '/'; empty when none could be found or made
    std::string m_strCommandLine;
    std::string m_strMicroscope;
    std::string m_strStatus;
    std::string m_strObjThickness;
    std::string m_strResultThickness;
    std::vector<std::string> m_StatusHistory;  // oldest first
    int m_bShowSampleData = 0;
    int m_nQuickParam = 0;
    std::string m_strQuickValue1 = "0";
    std::string m_strQuickValue2 = "0";

    // Set when the display blocks could not be allocated: the main window must not open.
    int m_bCritical = 0;
    // Set when an unreadable Setup.prm could not be kept as a copy: it is then never overwritten.
    int m_bKeepSetupFile = 0;
    int m_nLibraryLoadResult = 0;

protected:
    void OnTimer(UINT_PTR id) override;
    void OnHScroll(UINT code, UINT pos, CWnd* scrollBar) override;
    void OnPaint() override;
    // Docks the views beside the main window at `main`; with moveMain the main window may first be
    // shifted sideways to make room for them (ViewDocking.h).
    void DockViewsBeside(const CRect& main, bool moveMain);
    ViewDockPlan PlanDocking(const CRect& main, bool moveMain) const;
    // Docks again where the main window is, after a view was shown or hidden (a stacked column is
    // shared by the shown views only).
    void RedockViews();
    std::string ResultDataFolder() const override { return m_strDataFolder; }
    void OnResultReleasing(const float* array, uint64_t count) override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) override;
    void OnDestroy() override;

private:
    void Startup(const KorvelStartup& startup);
    void WriteSystemReport();
    void LoadSliceLibrary();
    void SetupMSFunctionList();
    void SetupMSObjectList();
    void SetupQuickParameterList();
    void SetupToolTips();
    // Keeps a copy of an unreadable Setup.prm before anything can overwrite it.
    void KeepUnreadableSetupFile();
    // The microscope record uses every aberration the program knows, whatever a file held: at start
    // and after every read of the parameter set.
    void UseKnownAberrations();
    // A status line for every value of the parameter file at path that held no value its field takes.
    void ReportUnreadValues(const std::string& path);
    // Removes what saves killed before their rename left in folder, and finishes or undoes a set of
    // files whose commit was cut short there; the status box says what became of such a set.
    void RemoveInterruptedSaves(const std::string& folder);
    // The same for the 4D-STEM output folder of the settings, once they are read.
    void RemoveInterruptedOutputSaves();
    LRESULT OnStatusPosted(WPARAM, LPARAM);
    LRESULT OnLogViewerEnded(WPARAM status, LPARAM);
    LRESULT OnWindowPosChanged(WPARAM, LPARAM);
    void CreateViews();
    void DestroyViews();
    void ShowStatusHistory();

    // Kind of the shown result from the text of its type entry: 0 scan, 1 probe, 2 CBED, 3 precession, -1 none.
    static int ResultKind(const std::string& entry);
    std::string SelectedResultText() const;
    // The entry CMainParams::m_nResultType names in the result type list: the result the view shows.
    std::string ShownResultText() const;
    // Plane list and snapshot of a result kind.
    const std::vector<int>* ResultPlanes(int kind, const CMultiSliceParams** ms) const;
    // The microscope snapshot whose detectors a scan image or a CBED pattern names.
    const CSTEMParams& ResultSTEM(int kind) const;
    // How much of its run the result of a kind holds.
    const ResultPart& ResultKindPart(int kind) const;
    // Whether an image of the kind belongs to a detector: "Detector:" lists none for the others.
    static bool ShowsDetector(int kind);
    std::string ResultThicknessLabel(int kind, int index) const;

    int m_bQuickUpdating = 0;  // the quick row is writing its own edits
    // The values the row held before the current typing began (when it last showed them, was emptied
    // or was left): what the records hold while an edit shows a text not taken.
    float m_afQuickHeld[2] = {0.0f, 0.0f};
    // What an edit's text is to its quantity: taken (the records hold its value), or not taken ("",
    // "1e", "1e30", "abc"): typed, or named in the status box since the typing ended.
    enum class QuickText { Taken, Typed, Named };
    QuickText m_aeQuickText[2] = {QuickText::Taken, QuickText::Taken};
    // Why the row does not take `text` for edit `component`: the quantity, the text and its range.
    std::string QuickRefusal(int component, const std::string& text, const NumberRange& range) const;
    // The quantity's name as the row lists it, with " (x)" or " (y)" for a component.
    std::string QuickName(int component) const;
    std::thread::id m_guiThread;
    std::mutex m_pendingLock;
    std::vector<std::string> m_pendingStatus;  // from other threads, shown by the GUI thread
    std::atomic<HWND> m_hStatusWnd{nullptr};

    // Setup commands, parameter files, dropped files and the sample data display.
public:
    void OnButtonMssetup();
    void OnButtonCalcsetup();
    void OnSetupPreferences();
    void OnLoadParameters();
    void OnSaveParameters();
    // Starts the log file's viewer and returns at once; how the viewer ended comes back as a message.
    void OnShowLogFile();
    // The status line for the log file's viewer: one that could not be started (startError, the
    // system's error number) or that ended with status (as SpawnDetached reports it); empty when it
    // went well. Without a viewer (none installed, or xdg-open's status 3) it says so.
    static std::string LogViewerReport(const std::string& path, int status, int startError = 0);
    void OnUpdateSaveResults(CCmdUI* ui);
    void OnDropFiles(HDROP drop) override;
    // "Calculating with ... for multislice." for a CPU count and a GPU choice (0 none, k device k - 1).
    static std::string CalculationResourcesText(int cpus, int gpu);
    // Trackbar 1135 and its label from the slice stack. Returns 1.
    int SetupObjectSliceList();
    // Computes and shows the object view's content; 0 when the object data cannot be allocated.
    int UpdateObjViewContent();
    void OnSelchangeCalculationType();
    void OnSelchangeObjectType();
    // The trackbar 1135 part of OnHScroll.
    void OnObjectThicknessScroll();

private:
    // The object view drops its structure list while the sample dialog rebuilds the slices.
    class SliceObserver : public ISliceDataObserver {
    public:
        explicit SliceObserver(CKorvelDlg& owner) : m_owner(owner) {}
        void SlicesChanging() override;
        void SlicesChanged() override;

    private:
        CKorvelDlg& m_owner;
    };
    SliceObserver m_SliceObserver{*this};
    // Range maximum the thickness trackbar was last given; 0 while fresh (toolkits start trackbars at 0..100).
    int m_nObjThicknessMax = 0;
    void RegisterSetupCommands();
    void HideObjectViewDialogs();
    void AttachObjectBlock(int type);
    void SetObjectScanFrameSwitches();

public:
    // Source profile: "Apply Source Profile" (and the calculation start after a scan) convolves the
    // shown scan images, restored from the raw copy, on a worker while the wait dialog stands. The scan
    // snapshot records the size and kind applied to what is shown (size 0: the raw images); a failed
    // application leaves the images as they were. Returns the result of the final control exchange.
    int ApplySourceProfile();
    // Worker: 0 done, 2 failed, also stored as the wait dialog's status.
    static unsigned SourceProfileThread(void* dialog);
    // 1 when every image was convolved (or restored for size 0), 0 on a failure or a missing stack.
    int ConvolveSourceProfile();
    // The last "Apply Source Profile" convolved the shown scan images with the current source profile.
    bool m_bSourceConvolved = false;

private:
    // What the worker left shown, put into the snapshot by the GUI thread.
    float m_fSourceApplied = 0.0f;
    int m_nSourceKindApplied = 0;

    // Calculation start.
public:
    // "Start Calculation ..." (button 1046 and the R key).
    void OnButtonMscalculate();
    // Microscope and sample parameters to the slice library; 1 when it reset its data afterwards.
    int TransferParameters(CSTEMParams* stem, CMultiSliceParams* ms);
};
