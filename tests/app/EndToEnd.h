// The first calculation a new user makes, as the README's "A first calculation" walks it: steps shared by the
// headless test and the desktop test, which drive the same windows through the same controls. Each step waits
// until its window is the innermost modal one; a step that clicks a button opening a modal dialog is still
// running while the steps inside that dialog run from the nested loop, as with a user's click.
#pragma once

#include "app/dialogs/KorvelApp.h"
#include "app/dialogs/KorvelDlg.h"
#include "app/dialogs/SaveResultsDlg.h"
#include "params/dialogs/ValuePrompts.h"
#include "sample/dialogs/MSSetupCreateSlcDlg.h"
#include "sample/dialogs/MSSetupSetupSlcDlg.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "setup/dialogs/CalcParamScanDlg.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/MultisliceDlg.h"
#include "setup/dialogs/PreferencesDlg.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

namespace endtoend {

// The values of the walk, as a user types them.
constexpr int kCpuThreads = 4;
constexpr const char* kHighTension = "300";
constexpr const char* kAperture = "25";
constexpr const char* kDetector = "HAADF";
constexpr const char* kInner = "70";
constexpr const char* kOuter = "200";
constexpr const char* kRepeat = "2";        // periodic repetition: the probe sees 2 x 2 cells
constexpr const char* kThickness = "1.6";   // nm: four SrTiO3 cells, eight slices
constexpr const char* kScanOffset = "0";
constexpr const char* kScanSize = "0.3905";  // one cell
constexpr const char* kScanPixels = "8";
constexpr const char* kTitle = "SrTiO3_HAADF";
constexpr float kCell = 0.3905f;  // nm, the lattice constant in data/SrTiO3.cif
constexpr int kPixels = 8;

// The innermost modal window, as the class the step expects; null when another one is on top.
template <class T>
T* Top()
{
    const auto& stack = UiSession::Current().m_modalStack;
    return stack.empty() ? nullptr : dynamic_cast<T*>(CWnd::FromHandle(stack.back()));
}
inline CKorvelDlg* Main()
{
    const auto& stack = UiSession::Current().m_modalStack;
    return stack.empty() ? nullptr : dynamic_cast<CKorvelDlg*>(CWnd::FromHandle(stack.front()));
}
inline HWND Ctl(const CWnd& w, int id)
{
    CWnd* item = w.GetDlgItem(id);
    return item ? item->m_hWnd : nullptr;
}
inline std::string Text(const CWnd& w, int id)
{
    CWnd* item = w.GetDlgItem(id);
    return item ? item->GetWindowText() : std::string();
}

// Where a scan pixel sits in the cell, from the lattice alone: pixel k of a frame that starts at the cell
// origin and spans one cell with n pixels lies at k / n cell lengths. Columns of SrTiO3 along [001] in
// data/SrTiO3.cif: Sr at (0, 0), Ti with O at (1/2, 1/2), O alone at (1/2, 0) and (0, 1/2), nothing at (1/4, 1/4).
struct Columns {
    int srX, srY, tioX, tioY, oX, oY, o2X, o2Y, emptyX, emptyY;
};
inline Columns ColumnPixels(int n)
{
    auto at = [n](double fraction) { return int(std::lround(fraction * n)) % n; };
    return {at(0), at(0), at(0.5), at(0.5), at(0.5), at(0), at(0), at(0.5), at(0.25), at(0.25)};
}

// An MRC stack as written: header words and the float data behind the 1024-byte header.
struct Mrc {
    int32_t nx = 0, ny = 0, nz = 0, mode = -1;
    float cellA = 0;
    std::string label;
    std::vector<float> data;
};
inline bool ReadMrc(const std::string& path, Mrc& m)
{
    std::ifstream in(path, std::ios::binary);
    char header[1024];
    if (!in.read(header, sizeof header))
        return false;
    std::memcpy(&m.nx, header + 0, 4);
    std::memcpy(&m.ny, header + 4, 4);
    std::memcpy(&m.nz, header + 8, 4);
    std::memcpy(&m.mode, header + 12, 4);
    std::memcpy(&m.cellA, header + 40, 4);
    m.label.assign(header + 224, 80);
    if (m.nx <= 0 || m.ny <= 0 || m.nz <= 0 || m.nx > 4096 || m.ny > 4096 || m.nz > 4096)
        return false;
    m.data.resize(std::size_t(m.nx) * m.ny * m.nz);
    return bool(in.read(reinterpret_cast<char*>(m.data.data()), std::streamsize(m.data.size() * sizeof(float))));
}


// The user's steps, each waiting for its window: a hidden window's timer runs the next step when the window
// the step works in is the innermost modal one. A step that opens a modal dialog is still running while the
// steps inside that dialog run from the nested loop, exactly as a user's click does.
class Script : public CDialog {
public:
    enum : UINT { IDD = 9990, kTimer = 1, kPeriod = 20 };
    static constexpr const char* kTemplate = "dialog 9990 \"Script\" 40 20 caption\nend\n";

    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> action;
    };
    // A step in the window of class T (the main window when T is CKorvelDlg and nothing is open over it).
    template <class T>
    void In(const std::string& what, std::function<void(T&)> action)
    {
        m_steps.push_back({what, [] { return Top<T>() != nullptr; }, [action] {
                               if (T* w = Top<T>())
                                   action(*w);
                           }});
    }
    void When(const std::string& what, std::function<bool()> ready, std::function<void()> action = [] {})
    {
        m_steps.push_back({what, std::move(ready), std::move(action)});
    }
    bool Start()
    {
        if (!Create(IDD))
            return false;
        SetTimer(kTimer, kPeriod);
        m_lastStep = std::chrono::steady_clock::now();
        return true;
    }
    bool Done() const { return m_steps.empty(); }
    std::string Waiting() const { return m_steps.empty() ? std::string() : m_steps.front().what; }
    // Real seconds a step may wait for its window before the walk gives up and closes what is open.
    int m_nTimeoutSeconds = 300;
    // Set while a step runs the message loop itself (to let a window paint): no step starts meanwhile.
    bool m_bHeld = false;

protected:
    void OnTimer(UINT_PTR id) override
    {
        if (id != kTimer || m_steps.empty() || m_bHeld)
            return;
        if (m_gaveUp || std::chrono::steady_clock::now() - m_lastStep > std::chrono::seconds(m_nTimeoutSeconds)) {
            if (!m_gaveUp)
                ADD_FAILURE() << "the walk stalled before: " << m_steps.front().what;
            m_gaveUp = true;
            if (CWnd* top = CWnd::GetActiveWindow())
                if (auto* dlg = dynamic_cast<CDialog*>(top))
                    dlg->EndDialog(IDCANCEL);
            return;
        }
        if (!m_steps.front().ready()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        m_lastStep = std::chrono::steady_clock::now();
        SCOPED_TRACE(step.what);
        step.action();
    }

private:
    std::deque<Step> m_steps;
    std::chrono::steady_clock::time_point m_lastStep;
    bool m_gaveUp = false;
};

// Runs the program once as main() does (application object, main window until Exit) while the script's
// window walks the steps.
inline void RunProgram(Script& script, const KorvelStartup& startup)
{
    ASSERT_TRUE(script.Start());
    CKorvelApp app;
    app.m_Startup = startup;
    app.m_strResourceFolder = KESTRAN_SOURCE_DIR "/resources";
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.m_nExitCode, 0);
    EXPECT_TRUE(script.Done()) << "the program ended before: " << script.Waiting();
    script.DestroyWindow();
}

inline void Click(const CWnd& w, int id) { EXPECT_TRUE(UserInput::Click(Ctl(w, id))) << "button " << id; }
inline void Type(const CWnd& w, int id, const std::string& text)
{
    EXPECT_TRUE(UserInput::Type(Ctl(w, id), text)) << "field " << id;
}
inline void Select(const CWnd& w, int id, int index)
{
    EXPECT_TRUE(UserInput::SelectItem(Ctl(w, id), index)) << "list " << id << " item " << index;
}

// What differs between the backends: answers to the file and folder dialogs, pictures of the windows.
struct Hooks {
    std::function<void(const std::string& file)> fileDialog;      // before "Select File" opens it
    std::function<void(const std::string& folder)> folderDialog;  // before "Select ..." opens it
    // Before a step that shows a question: its answer.
    std::function<void(const std::string& textPart, int answer)> messageBox = [](const std::string& textPart, int) {
        ADD_FAILURE() << "no answer for the box \"" << textPart << "\" on this backend";
    };
    std::function<void(const char* name, const CWnd& window)> shot = [](const char*, const CWnd&) {};
    // Called once the calculation dialog shows; returns when its picture is taken (the run may go on).
    std::function<void(CDialog& calculation)> running = [](CDialog&) {};
};

// What the walk saw, for the test's checks afterwards.
struct Seen {
    std::string structureInfo;
    int suggestedGrid = 0;
    std::string maxThickness;
    int cpuThreads = 0;
    int calculationThreads = 0;  // the main window's count at the start
    int objectSlices = -1;
    std::string objectThickness;  // the label of "Maximum Thickness"
    std::string summary;          // the microscope summary of the main window
    std::vector<std::string> status;
    std::vector<float> scan;  // the scan as the main window holds it after the run
    bool resultsViewShown = false;
    int resultsZoom = 0;
    int resultsViewWidth = 0;
    std::string saveDetector;
    int saveStatus[2] = {-1, -1};
};

// Tab "Slice Data Setup": the periodic repetition, then "Set ..." (whose prompt ThicknessPrompt answers).
inline void RepeatAndSetThickness(CMultisliceOptionsDlg& dlg, const char* repeat)
{
    Select(dlg, CMultisliceOptionsDlg::IDC_TAB, 1);
    CMSSetupSetupSlcDlg& data = dlg.m_SetupPage;
    Type(data, CMSSetupSetupSlcDlg::IDC_REPEAT_X, repeat);
    Type(data, CMSSetupSetupSlcDlg::IDC_REPEAT_Y, repeat);
    Click(data, CMSSetupSetupSlcDlg::IDC_SET_THICKNESS);
}
inline void ThicknessPrompt(Script& s, const char* nm)
{
    s.In<CSetSampleThickness>(std::string("sample thickness: ") + nm + " nm", [nm](CSetSampleThickness& prompt) {
        Type(prompt, CSetSampleThickness::IDC_THICKNESS, nm);
        Click(prompt, IDOK);
    });
}

// The README's "A first calculation", step by step, from the main window to the saved files and Exit
// (or, without exit, back to the main window for what the README does next).
inline void FirstCalculation(Script& s, const Hooks& hooks, Seen& seen, std::string folder, bool exit = true)
{
    // "Setup", "Preferences ...": four processes on CPU for slice creation and for the multislice calculation
    // (all there are on a machine with fewer); OK.
    s.In<CKorvelDlg>("main window: Setup, Preferences ...", [](CKorvelDlg& main) {
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_SETUP_PREFERENCES));
    });
    s.In<CPreferencesDlg>("preferences: 4 processes on CPU", [&seen](CPreferencesDlg& dlg) {
        for (int id : {int(CPreferencesDlg::IDC_CPU_SLC), int(CPreferencesDlg::IDC_CPU_MS)}) {
            auto* list = dynamic_cast<CComboBox*>(dlg.GetDlgItem(id));
            ASSERT_NE(list, nullptr);
            seen.cpuThreads = std::min(kCpuThreads, list->GetCount() - 1);
            Select(dlg, id, seen.cpuThreads);
        }
        Click(dlg, IDOK);
    });

    // "Microscope Setup ...": "Basic Illumination Setup ..." 300 kV, aperture 25 mrad; "Detector Setup ...":
    // the detector in the list renamed HAADF with the angular range 70 to 200 mrad, "Modify", OK; OK.
    s.In<CKorvelDlg>("main window: Microscope Setup ...", [](CKorvelDlg& main) { Click(main, CKorvelDlg::IDC_BUTTON_MICROSCOPE); });
    s.In<CMicroscopeParameterDlg>("microscope: Basic Illumination Setup ...", [](CMicroscopeParameterDlg& dlg) {
        Click(dlg, CMicroscopeParameterDlg::IDC_ILLUM_SETUP);
    });
    s.In<CMicroscopeIllumParamDlg>("illumination: 300 kV, 25 mrad", [](CMicroscopeIllumParamDlg& dlg) {
        Type(dlg, CMicroscopeIllumParamDlg::IDC_HIGHTENSION, kHighTension);
        Type(dlg, CMicroscopeIllumParamDlg::IDC_APERTURE, kAperture);
        Click(dlg, IDOK);
    });
    s.In<CMicroscopeParameterDlg>("microscope: Detector Setup ...", [](CMicroscopeParameterDlg& dlg) {
        Click(dlg, CMicroscopeParameterDlg::IDC_DETECTOR_SETUP);
    });
    s.In<CDetectorSetupDlg>("detectors: HAADF 70-200 mrad", [](CDetectorSetupDlg& dlg) {
        Select(dlg, CDetectorSetupDlg::IDC_LIST, 0);
        Type(dlg, CDetectorSetupDlg::IDC_NAME, kDetector);
        Type(dlg, CDetectorSetupDlg::IDC_THETA1, kInner);
        Type(dlg, CDetectorSetupDlg::IDC_THETA2, kOuter);
        Click(dlg, CDetectorSetupDlg::IDC_MODIFY);
        Click(dlg, IDOK);
    });
    s.In<CMicroscopeParameterDlg>("microscope: OK", [](CMicroscopeParameterDlg& dlg) { Click(dlg, IDOK); });

    // "Sample Setup ...": tab "Slice Creation": "Select File" data/SrTiO3.cif, "Suggest Sufficient Sampling",
    // "Start Slice Creation"; tab "Slice Data Setup": periodic repetition 2 x 2, "Set ..." 1.6 nm, OK; OK.
    s.In<CKorvelDlg>("main window: Sample Setup ...", [&hooks](CKorvelDlg& main) {
        hooks.fileDialog(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif");
        Click(main, CKorvelDlg::IDC_BUTTON_SAMPLE);
    });
    s.In<CMultisliceOptionsDlg>("sample: load, sample, slice", [&seen](CMultisliceOptionsDlg& dlg) {
        Select(dlg, CMultisliceOptionsDlg::IDC_TAB, 0);
        CMSSetupCreateSlcDlg& create = dlg.m_CreatePage;
        Click(create, CMSSetupCreateSlcDlg::IDC_SELECT_FILE);
        seen.structureInfo = Text(create, CMSSetupCreateSlcDlg::IDC_INFO);
        Click(create, CMSSetupCreateSlcDlg::IDC_SUGGEST);
        seen.suggestedGrid = std::atoi(Text(create, CMSSetupCreateSlcDlg::IDC_NX).c_str());
        Click(create, CMSSetupCreateSlcDlg::IDC_START);  // returns when the slices are made
        RepeatAndSetThickness(dlg, kRepeat);
    });
    ThicknessPrompt(s, kThickness);
    s.In<CMultisliceOptionsDlg>("sample: OK", [&seen, &hooks](CMultisliceOptionsDlg& dlg) {
        seen.maxThickness = Text(dlg.m_SetupPage, CMSSetupSetupSlcDlg::IDC_MAX_THICKNESS);
        hooks.shot("sample_setup", dlg);
        Click(dlg, IDOK);
    });

    // "Calculation Setup ...": tab "Scanning": offset 0, 0 nm, size 0.3905 x 0.3905 nm, 8 x 8 pixels; OK.
    s.In<CKorvelDlg>("main window: Calculation Setup ...", [](CKorvelDlg& main) { Click(main, CKorvelDlg::IDC_BUTTON_CALCSETUP); });
    s.In<CCalculationParameterDlg>("calculation setup: scan frame", [&hooks](CCalculationParameterDlg& dlg) {
        Select(dlg, CCalculationParameterDlg::IDC_TAB, 2);
        CCalcParamScanDlg& scan = dlg.m_ScanPage;
        Type(scan, CCalcParamScanDlg::IDC_OFFSETX, kScanOffset);
        Type(scan, CCalcParamScanDlg::IDC_OFFSETY, kScanOffset);
        Type(scan, CCalcParamScanDlg::IDC_SIZEX, kScanSize);
        Type(scan, CCalcParamScanDlg::IDC_SIZEY, kScanSize);
        Type(scan, CCalcParamScanDlg::IDC_COLUMNS, kScanPixels);
        Type(scan, CCalcParamScanDlg::IDC_ROWS, kScanPixels);
        hooks.shot("calculation_setup", dlg);
        Click(dlg, IDOK);
    });

    // "Start Calculation ..." with the calculation type "Scan image" and "Maximum Thickness" at the whole stack.
    s.In<CKorvelDlg>("main window: Start Calculation ...", [&seen, &hooks](CKorvelDlg& main) {
        seen.calculationThreads = main.m_Params.m_MSParams.m_nCPUThreadsMS;
        seen.objectSlices = main.m_Params.m_MSParams.m_nObjectSlices;
        seen.objectThickness = Text(main, CKorvelDlg::IDC_OBJ_THICKNESS_TEXT);
        seen.summary = Text(main, CKorvelDlg::IDC_MICROSCOPE);
        EXPECT_EQ(main.m_Params.m_MSParams.m_nCalcType, CalcScanImage);
        hooks.shot("main_window", main);
        Click(main, CKorvelDlg::IDC_BUTTON_CALCULATE);  // returns when the run has ended
        seen.status = main.m_StatusHistory;
        if (main.m_pScanData && main.m_nScanNX * main.m_nScanNY * main.m_nScanPlanes * main.m_nScanDetectors == 64u)
            seen.scan.assign(main.m_pScanData, main.m_pScanData + 64);
    });
    // While it runs (a short run may be over before the walk looks: then there is nothing to picture).
    s.When("calculation: running", [] { return Top<CMultisliceDlg>() || Top<CKorvelDlg>(); }, [&hooks] {
        if (CMultisliceDlg* dlg = Top<CMultisliceDlg>())
            hooks.running(*dlg);
    });

    // The results view shows the image; "Save Results to File ...": "Select ..." a folder, file title
    // SrTiO3_HAADF, format MRC, "Write Files"; format PNG, "Write Files"; Exit.
    s.In<CKorvelDlg>("main window: Save Results to File ...", [&hooks, &seen, folder](CKorvelDlg& main) {
        // Eight pixels are small on a screen: the up arrow of the view's "Zoom" four times (sixteen-fold).
        CProbeViewDlg& view = main.m_ResultView;
        seen.resultsViewShown = view.m_hWnd && view.IsWindowVisible();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(UserInput::Spin(Ctl(view, CProbeViewDlg::IDC_ZOOM_SPIN), true));
        seen.resultsZoom = view.m_pPVParams ? view.m_pPVParams->m_nZoomStep : -99;
        seen.resultsViewWidth = view.m_pPVParams ? view.m_pPVParams->m_nViewNX : 0;
        hooks.shot("results_view", view);
        hooks.folderDialog(folder);
        Click(main, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS);
    });
    for (int i = 0; i < 2; ++i) {
        const int format = i == 0 ? CResultExport::FormatMrc : CResultExport::FormatPng;
        s.In<CSaveResultsDlg>(i == 0 ? "save: MRC" : "save: PNG", [&seen, &hooks, format, i](CSaveResultsDlg& dlg) {
            if (i == 0) {
                seen.saveDetector = Text(dlg, CSaveResultsDlg::IDC_DETECTOR);
                Click(dlg, CSaveResultsDlg::IDC_SELECT_FOLDER);
                Type(dlg, CSaveResultsDlg::IDC_TITLE, kTitle);
            }
            Select(dlg, CSaveResultsDlg::IDC_FORMAT, format);
            if (i == 1)
                hooks.shot("save_dialog", dlg);
            Click(dlg, CSaveResultsDlg::IDC_WRITE_FILES);
        });
        s.When(i == 0 ? "save: MRC written" : "save: PNG written", [] {
            auto* dlg = Top<CSaveResultsDlg>();
            return dlg && dlg->m_WaitDlg.m_nStatus >= 0;
        }, [&seen, i] { seen.saveStatus[i] = Top<CSaveResultsDlg>()->m_WaitDlg.m_nStatus; });
    }
    s.In<CSaveResultsDlg>("save: Exit", [](CSaveResultsDlg& dlg) { Click(dlg, IDOK); });
    if (!exit)
        return;
    s.In<CKorvelDlg>("main window: File, Exit", [](CKorvelDlg& main) {
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
}

// The checks of what the walk saw and wrote, the same for both backends. Z contrast is judged at the
// columns the lattice puts under the scan pixels.
inline void CheckFirstCalculation(const Seen& seen, const std::string& folder)
{
    EXPECT_GE(seen.cpuThreads, 1);
    EXPECT_EQ(seen.calculationThreads, seen.cpuThreads);
    EXPECT_EQ(seen.structureInfo, "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
    // Enough sampling for the 200 mrad detector: the angle of 0.66 of the grid's Nyquist frequency,
    // 0.66 x 0.5 / (0.3905 nm / n) x lambda(300 kV = 0.0019687 nm) >= 0.2 rad, needs n >= 121.
    // The suggestion is the next size with prime factors 2, 3 and 5 only: 125.
    EXPECT_EQ(seen.suggestedGrid, 125);
    EXPECT_EQ(seen.maxThickness, "1.562");  // 8 slices of 0.19525 nm
    EXPECT_EQ(seen.objectSlices, 8);
    EXPECT_EQ(seen.objectThickness.rfind("1.56", 0), 0u) << seen.objectThickness;
    EXPECT_NE(seen.summary.find("Uacc = 300.00 kV,  alpha = 25.0 mrad"), std::string::npos) << seen.summary;
    EXPECT_NE(seen.summary.find("1 annular detectors (70.0 - 200.0 mrad)"), std::string::npos) << seen.summary;
    ASSERT_FALSE(seen.status.empty());
    EXPECT_EQ(seen.status.back().rfind("- calculation finished (", 0), 0u) << seen.status.back();
    EXPECT_NE(std::find(seen.status.begin(), seen.status.end(), "- scan frame contains 8 x 8 = 64 pixels."),
              seen.status.end());
    // The results view came up with the image; four presses of the zoom arrow show it sixteen-fold.
    EXPECT_TRUE(seen.resultsViewShown);
    EXPECT_EQ(seen.resultsZoom, 4);
    EXPECT_EQ(seen.resultsViewWidth, 16 * kPixels);
    EXPECT_EQ(seen.saveDetector, kDetector);
    EXPECT_EQ(seen.saveStatus[0], 0);
    EXPECT_EQ(seen.saveStatus[1], 0);
    ASSERT_EQ(seen.scan.size(), 64u);

    // The saved MRC: one 8 x 8 image (one detector, one readout plane: no suffixes in the name).
    Mrc mrc;
    ASSERT_TRUE(ReadMrc(folder + "/SrTiO3_HAADF.mrc", mrc)) << "no SrTiO3_HAADF.mrc in " << folder;
    EXPECT_EQ(mrc.nx, kPixels);
    EXPECT_EQ(mrc.ny, kPixels);
    EXPECT_EQ(mrc.nz, 1);
    EXPECT_EQ(mrc.mode, 2);
    EXPECT_NEAR(mrc.cellA, 10.0f * kCell, 1e-3f);  // Å
    EXPECT_EQ(mrc.label.rfind("KESTRAN DATA", 0), 0u);
    ASSERT_EQ(mrc.data.size(), 64u);
    EXPECT_EQ(mrc.data, seen.scan);

    // Sr (Z 38) brightest, then the Ti-O column (22 + 8), then the pure O columns (8), the empty channel darkest.
    const Columns c = ColumnPixels(kPixels);
    auto px = [&](int x, int y) { return mrc.data[std::size_t(y) * kPixels + x]; };
    const float sr = px(c.srX, c.srY), tio = px(c.tioX, c.tioY), o = px(c.oX, c.oY), o2 = px(c.o2X, c.o2Y);
    const float empty = px(c.emptyX, c.emptyY);
    double mean = 0;
    for (float v : mrc.data)
        mean += v / 64.0;
    std::printf("HAADF at the columns: Sr %.5f, Ti-O %.5f, O %.5f and %.5f, empty %.5f; mean %.5f\n", double(sr),
                double(tio), double(o), double(o2), double(empty), mean);
    EXPECT_GT(sr, 1.2f * tio) << "Sr " << sr << ", Ti-O " << tio;
    EXPECT_GT(tio, 1.2f * o) << "Ti-O " << tio << ", O " << o;
    EXPECT_GT(o, empty) << "O " << o << ", empty " << empty;
    EXPECT_NEAR(o, o2, 0.02f * o);  // the cell's fourfold symmetry
    EXPECT_EQ(std::max_element(mrc.data.begin(), mrc.data.end()) - mrc.data.begin(), c.srY * kPixels + c.srX);
    for (float v : mrc.data) {
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

// After a restart: the set-up the walk made, read back from Setup.prm.
inline void CheckRestoredSetup(const CKorvelDlg& main)
{
    const CMultiSliceParams& ms = main.m_Params.m_MSParams;
    const CSTEMParams& stem = main.m_Params.m_STEM;
    EXPECT_EQ(ms.m_nCPUThreadsMS, std::min(kCpuThreads, ms.m_nMaxCPUThreads));
    EXPECT_EQ(ms.m_nScanColumns, kPixels);
    EXPECT_EQ(ms.m_nScanRows, kPixels);
    EXPECT_FLOAT_EQ(ms.m_fScanOffsetX, 0.0f);
    EXPECT_FLOAT_EQ(ms.m_fScanOffsetY, 0.0f);
    EXPECT_FLOAT_EQ(ms.m_fScanSizeX, kCell);
    EXPECT_FLOAT_EQ(ms.m_fScanSizeY, kCell);
    EXPECT_EQ(ms.m_strStructureFile, KESTRAN_SOURCE_DIR "/data/SrTiO3.cif");
    EXPECT_FLOAT_EQ(ms.m_fCellX, kCell);
    EXPECT_FLOAT_EQ(ms.m_fCellY, kCell);
    EXPECT_EQ(ms.m_nRepeatX, 2);
    EXPECT_EQ(ms.m_nRepeatY, 2);
    EXPECT_EQ(ms.m_nNX, 125);
    EXPECT_EQ(ms.m_nNY, 125);
    EXPECT_FLOAT_EQ(stem.m_fHighTension, 300.0f);
    EXPECT_FLOAT_EQ(stem.m_fAperture, 25.0f);
    ASSERT_EQ(stem.m_Detectors.size(), 1u);
    EXPECT_EQ(stem.m_Detectors[0].m_strName, kDetector);
    EXPECT_FLOAT_EQ(stem.m_Detectors[0].m_fTheta1, 70.0f);
    EXPECT_FLOAT_EQ(stem.m_Detectors[0].m_fTheta2, 200.0f);
    // As the window shows it.
    EXPECT_NE(Text(main, CKorvelDlg::IDC_MICROSCOPE).find("Uacc = 300.00 kV,  alpha = 25.0 mrad"), std::string::npos)
        << Text(main, CKorvelDlg::IDC_MICROSCOPE);
}

// The README's CBED and precession examples. SrTiO3 [001] at 300 kV with
// a 2 mrad aperture: the discs lie lambda / a = 1.9687 pm / 0.3905 nm = 5.04 mrad apart, so 2 mrad discs are
// separate. A supercell of 16 x 16 cells puts one frequency pixel at 5.04 / 16 = 0.315 mrad: a disc spans 6.3
// pixels in radius. 32 x 32 pixels a cell give a 512 x 512 grid.
namespace readme {
constexpr const char* kAperture = "2";
constexpr const char* kCellPixels = "32";
constexpr const char* kRepeat = "16";
constexpr const char* kThickness = "3.2";   // nm
constexpr const char* kPrecessionMin = "20";  // mrad
constexpr const char* kPrecessionMax = "21";
constexpr int kPrecessionStep = 7;  // list item "8": every 8th frequency pixel, tilts 2.52 mrad apart
// A ring between the zero tilt and the first ring of tilts at 2.52 mrad: it holds none.
constexpr const char* kEmptyRingMin = "1";
constexpr const char* kEmptyRingMax = "2";
constexpr int kGrid = 512;
constexpr double kLambda = 0.0019687482;  // nm at 300 kV: h c / sqrt(e U (e U + 2 m c^2))
constexpr double kCellNm = 0.3905;
constexpr double kRepeats = 16.0;
}  // namespace readme

struct Pattern {
    std::vector<float> data;  // the last plane, [y][x], zero frequency at (n/2, n/2)
    int nx = 0, ny = 0;
    std::string status;       // the last status line after the run
};

struct ReadmeSeen {
    std::string maxThickness;
    std::string tiltCount;
    Pattern cbed, precession;
    // What the CBED run started with, and what the main window and the files say of it afterwards.
    std::string createdThickness;  // "Maximum Thickness" after the slice creation alone
    int cbedObjectSlices = -1;
    std::string cbedThicknessLabel;  // "Maximum Thickness" at the start
    int cbedLastPlane = -1;          // stack positions passed at the last detection plane of the run
    double cbedThickness = -1.0;     // nm, the run's own record at that plane
    std::string dumpInfo;            // PropDump_info.txt
    std::string resultDetector;      // the results' "Detector:" box with the CBED pattern shown
    std::string saveDetector;        // the save dialog's detector field for the CBED pattern
    // The precession run over a ring without tilts: the tilt count the tab showed, the status box's lines
    // after the start, and whether the previous precession result stayed as it was.
    // The results view's shade (0 black .. 1 white) at the centre of the central, a (110) and a (200) disc of the
    // CBED, in the default range and then in the manual range.
    double discShade[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    std::string emptyRingTiltCount;
    std::vector<std::string> emptyRingStatus;
    bool emptyRingKeptThePattern = false;
};

// The last plane of a result stack of planes x ny x nx floats beginning at data.
inline Pattern LastPlane(const float* data, unsigned nx, unsigned ny, unsigned planes, const std::string& status)
{
    Pattern p;
    p.status = status;
    if (!data || planes == 0)
        return p;
    p.nx = int(nx), p.ny = int(ny);
    const std::size_t a = std::size_t(nx) * ny;
    p.data.assign(data + (planes - 1) * a, data + planes * a);
    return p;
}

// The README's CBED example. With reopen the sample dialog is closed after the slice creation and opened
// again for "Set ...", as a user who looks at the main window in between does.
inline void CbedExample(Script& s, ReadmeSeen& seen, const Hooks& hooks, const std::string& dataFolder, bool reopen = false)
{
    // "Microscope Setup ...", "Basic Illumination Setup ...": 300 kV, aperture 2 mrad; OK; OK.
    s.In<CKorvelDlg>("main window: Microscope Setup ...", [](CKorvelDlg& main) { Click(main, CKorvelDlg::IDC_BUTTON_MICROSCOPE); });
    s.In<CMicroscopeParameterDlg>("microscope: Basic Illumination Setup ...", [](CMicroscopeParameterDlg& dlg) {
        Click(dlg, CMicroscopeParameterDlg::IDC_ILLUM_SETUP);
    });
    s.In<CMicroscopeIllumParamDlg>("illumination: 300 kV, 2 mrad", [](CMicroscopeIllumParamDlg& dlg) {
        Type(dlg, CMicroscopeIllumParamDlg::IDC_HIGHTENSION, endtoend::kHighTension);
        Type(dlg, CMicroscopeIllumParamDlg::IDC_APERTURE, readme::kAperture);
        Click(dlg, IDOK);
    });
    s.In<CMicroscopeParameterDlg>("microscope: OK", [](CMicroscopeParameterDlg& dlg) { Click(dlg, IDOK); });

    // "Sample Setup ...": "Slice Creation": "Select File" data/SrTiO3.cif, 32 x 32 pixels, "Start Slice Creation";
    // "Slice Data Setup": periodic repetition 16 x 16, "Set ..." 3.2 nm; OK.
    s.In<CKorvelDlg>("main window: Sample Setup ...", [&hooks](CKorvelDlg& main) {
        hooks.fileDialog(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif");
        Click(main, CKorvelDlg::IDC_BUTTON_SAMPLE);
    });
    s.In<CMultisliceOptionsDlg>("sample: load, 32 x 32 pixels, slice", [reopen](CMultisliceOptionsDlg& dlg) {
        Select(dlg, CMultisliceOptionsDlg::IDC_TAB, 0);
        CMSSetupCreateSlcDlg& create = dlg.m_CreatePage;
        Click(create, CMSSetupCreateSlcDlg::IDC_SELECT_FILE);
        Type(create, CMSSetupCreateSlcDlg::IDC_NX, readme::kCellPixels);
        Type(create, CMSSetupCreateSlcDlg::IDC_NY, readme::kCellPixels);
        Click(create, CMSSetupCreateSlcDlg::IDC_START);
        if (reopen)
            Click(dlg, IDOK);
        else
            RepeatAndSetThickness(dlg, readme::kRepeat);
    });
    if (reopen) {
        s.In<CKorvelDlg>("main window: Sample Setup ... again", [&seen](CKorvelDlg& main) {
            seen.createdThickness = Text(main, CKorvelDlg::IDC_OBJ_THICKNESS_TEXT);
            Click(main, CKorvelDlg::IDC_BUTTON_SAMPLE);
        });
        s.In<CMultisliceOptionsDlg>("sample: repetition, Set ...",
                                    [](CMultisliceOptionsDlg& dlg) { RepeatAndSetThickness(dlg, readme::kRepeat); });
    }
    ThicknessPrompt(s, readme::kThickness);
    s.In<CMultisliceOptionsDlg>("sample: OK", [&seen](CMultisliceOptionsDlg& dlg) {
        seen.maxThickness = Text(dlg.m_SetupPage, CMSSetupSetupSlcDlg::IDC_MAX_THICKNESS);
        Click(dlg, IDOK);
    });

    // "Calculation Setup ...", tab "Scanning": the beam at offset 0, 0 nm (on a Sr column); OK.
    s.In<CKorvelDlg>("main window: Calculation Setup ...", [](CKorvelDlg& main) { Click(main, CKorvelDlg::IDC_BUTTON_CALCSETUP); });
    s.In<CCalculationParameterDlg>("calculation setup: beam position", [](CCalculationParameterDlg& dlg) {
        Select(dlg, CCalculationParameterDlg::IDC_TAB, 2);
        Type(dlg.m_ScanPage, CCalcParamScanDlg::IDC_OFFSETX, endtoend::kScanOffset);
        Type(dlg.m_ScanPage, CCalcParamScanDlg::IDC_OFFSETY, endtoend::kScanOffset);
        Click(dlg, IDOK);
    });

    // Calculation type "Probe propagation & CBED", "Start Calculation ...".
    s.In<CKorvelDlg>("main window: probe propagation", [&seen, &hooks, dataFolder](CKorvelDlg& main) {
        Select(main, CKorvelDlg::IDC_CALC_TYPE, CalcProbePropagation);
        seen.cbedObjectSlices = main.m_Params.m_MSParams.m_nObjectSlices;
        seen.cbedThicknessLabel = Text(main, CKorvelDlg::IDC_OBJ_THICKNESS_TEXT);
        hooks.shot("cbed_main_window", main);
        Click(main, CKorvelDlg::IDC_BUTTON_CALCULATE);  // returns when the run has ended
        // The CBED stack follows the probe intensities.
        const float* cbed = main.m_pWaveData ? main.m_pWaveData + std::size_t(main.m_nWaveNX) * main.m_nWaveNY * main.m_nWavePlanes
                                             : nullptr;
        seen.cbed = LastPlane(cbed, main.m_nWaveNX, main.m_nWaveNY, main.m_nWavePlanes,
                              main.m_StatusHistory.empty() ? "" : main.m_StatusHistory.back());
        const std::vector<int>& planes = main.m_WaveMS.m_DetPlanesProbe;
        if (!planes.empty()) {
            seen.cbedLastPlane = planes.back();
            seen.cbedThickness = main.m_WaveMS.GetThickness(planes.back() - 1);
        }
        seen.dumpInfo = testsupport::ReadBytes(dataFolder + "PropDump_info.txt");
        // "Result Type" "CBED pattern (k)": the detector drawn over it, and "Save Results to File ...".
        if (auto* types = dynamic_cast<CComboBox*>(main.GetDlgItem(CKorvelDlg::IDC_RESULT_TYPE)))
            for (int i = 0; i < types->GetCount(); ++i) {
                std::string entry;
                types->GetLBText(i, entry);
                if (entry == "CBED pattern (k)")
                    Select(main, CKorvelDlg::IDC_RESULT_TYPE, i);
            }
        if (auto* box = dynamic_cast<CComboBox*>(main.GetDlgItem(CKorvelDlg::IDC_DETECTOR)); box && box->GetCurSel() >= 0)
            box->GetLBText(box->GetCurSel(), seen.resultDetector);
        Click(main, CKorvelDlg::IDC_BUTTON_SAVE_RESULTS);
    });
    s.In<CSaveResultsDlg>("save: the CBED pattern's detector", [&seen](CSaveResultsDlg& dlg) {
        seen.saveDetector = Text(dlg, CSaveResultsDlg::IDC_DETECTOR);
        Click(dlg, IDOK);
    });
}

inline void Exit(Script& s)
{
    s.In<CKorvelDlg>("main window: File, Exit", [](CKorvelDlg& main) {
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
}

// The CBED of SrTiO3 3.2 nm thick: 16 slices of half a 0.3905 nm cell, 16 x 0.19525 = 3.124 nm, under a wave of
// 16 x 16 cells, 16 x 0.3905 = 6.248 nm wide; the detector drawn over it named as the user named it, and none by
// the save dialog: the pattern is no detector's image.
inline void CheckCbedThroughTheWholeStack(const ReadmeSeen& seen, const std::string& detector)
{
    EXPECT_EQ(seen.maxThickness, "3.124");
    EXPECT_EQ(seen.cbedObjectSlices, 16);
    EXPECT_EQ(seen.cbedThicknessLabel, "3.12nm, #15");
    EXPECT_EQ(seen.cbed.status.rfind("- calculation finished (", 0), 0u) << seen.cbed.status;
    EXPECT_EQ(seen.cbedLastPlane, 16);
    EXPECT_NEAR(seen.cbedThickness, 16 * 0.19525, 1e-5);
    for (const char* line : {": - maximum object thickness: 3.124000 nm\r\n", ": - horizontal wave frame size: 6.248000 nm\r\n",
                             ": - vertical wave frame size: 6.248000 nm\r\n", ": - number of horizontal wave pixels: 512\r\n"})
        EXPECT_NE(seen.dumpInfo.find(line), std::string::npos) << line << seen.dumpInfo;
    EXPECT_EQ(seen.resultDetector, detector);
    EXPECT_EQ(seen.saveDetector, "");
}


}  // namespace endtoend
