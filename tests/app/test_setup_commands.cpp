// The main window's setup commands on the headless backend: parameter files of both kinds with
// scripted file dialogs, the preferences' status text, dropped files, the sample setup, and what the
// object view shows of the sample.
#include "AppFixture.h"
#include "../support/EnvScope.h"
#include "../support/WaitUntil.h"

#include "app/ObjectData.h"
#include "platform/ui/UserInput.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/Format.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool StatusHas(const CKorvelDlg& dlg, const std::string& text)
{
    for (const std::string& line : dlg.m_StatusHistory)
        if (line == text)
            return true;
    return false;
}

}  // namespace

TEST(SetupCommands, PreferencesStatusTextNamesCPUsAndGPU)
{
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(4, 1), "Calculating with 4 CPUs and GPU(0) for multislice.");
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(0, 2), "Calculating with GPU(1) for multislice.");
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(3, 0), "Calculating with 3 CPUs for multislice.");
    // The count is always named: no CPU process and no GPU still run on one CPU.
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(0, 0), "Calculating with 1 CPU for multislice.");
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(1, 0), "Calculating with 1 CPU for multislice.");
    EXPECT_EQ(CKorvelDlg::CalculationResourcesText(1, 1), "Calculating with 1 CPU and GPU(0) for multislice.");
}

// "Show Log File" hands the log to the desktop's opener and returns at once, while the opener runs;
// how the opener ended comes back later: no viewer found (no opener installed, or its status 3),
// a viewer that failed, or nothing when it went well. Stand-in openers on PATH give every answer.
TEST_F(AppTest, ShowLogFileReportsWhenNoViewerCouldBeStarted)
{
    const std::string bin = scratch.file("bin");
    std::filesystem::create_directories(bin);
    const std::string opener = bin + "/xdg-open", go = scratch.file("go"), started = scratch.file("started");
    const std::string ended = scratch.file("ended");
    // The opener notes its start, waits (at most 20 s) until the test lets it end, and notes its end.
    const auto script = [&](int status) {
        testsupport::WriteBytes(opener, "#!/bin/sh\n: > '" + started + "'\ni=0\nwhile [ ! -e '" + go +
                                            "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n: > '" +
                                            ended + "'\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    };
    testsupport::EnvScope path("PATH", (bin + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")).c_str());
    CKorvelDlg dlg(Startup());
    const std::string log = dlg.LogFilePath();
    const std::string noViewer = "Error: No viewer was found for the log file [" + log + "]. Any text editor opens it.";
    struct Case {
        int status;
        std::string report;  // empty: none
    };
    const Case cases[] = {
        {3, noViewer},  // xdg-open: no method available for opening the file
        {4, "Error: The viewer of the log file [" + log + "] failed (exit status 4)."},
        {0, ""},
    };
    std::string before;  // the newest status line before the command
    ui->Then([&] { dlg.KillTimer(CKorvelDlg::kSplashTimer); });
    for (const Case& c : cases) {
        ui->Then([&] {
            for (const std::string& marker : {go, started, ended})
                std::filesystem::remove(marker);
            script(c.status);
            ASSERT_FALSE(dlg.m_StatusHistory.empty());
            before = dlg.m_StatusHistory.back();
            EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_SHOW_LOG));
            // The command has returned while the opener still waits for the test.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(started); }));
            EXPECT_FALSE(std::filesystem::exists(ended));
            EXPECT_EQ(dlg.m_StatusHistory.back(), before);
            testsupport::WriteBytes(go, "");
            // Its end arrives as a message to the window.
            ASSERT_TRUE(testsupport::WaitUntil([] { return GuiQueue::Size() > 0; }));
        });
        ui->Then([&] {
            EXPECT_EQ(dlg.m_StatusHistory.back(), c.report.empty() ? before : c.report) << "exit status " << c.status;
        });
    }
    ui->Then([&] {
        // No opener installed at all: said at once.
        testsupport::EnvScope none("PATH", bin.c_str());
        std::filesystem::remove(opener);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_SHOW_LOG));
        ASSERT_FALSE(dlg.m_StatusHistory.empty());
        EXPECT_EQ(dlg.m_StatusHistory.back(), noViewer);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, SavingATesselFileWritesItsDetectorFileFirstAndTheOwnFormatNone)
{
    CKorvelDlg dlg(Startup());
    const std::string run = scratch.file("run.prm"), det = scratch.file("run_det.prm");
    const std::string own = scratch.file("own.prm");
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        dlg.m_Params.m_STEM.m_Detectors.resize(2);
        dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "BF";
        dlg.m_Params.m_STEM.m_Detectors[1].m_strName = "HAADF";

        ui->ExpectFileDialog({own}, 1);
        dlg.OnSaveParameters();
        EXPECT_TRUE(std::filesystem::exists(own));
        EXPECT_FALSE(std::filesystem::exists(scratch.file("own_det.prm")));
        EXPECT_TRUE(StatusHas(dlg, "Parameters saved to file [" + own + "]."));
        ASSERT_FALSE(ui->FileDialogs().empty());
        EXPECT_EQ(ui->FileDialogs().back().filters.size(), 2u);

        // No slice series saved yet: the file is written, and the user is told in a box.
        ui->ExpectFileDialog({run}, 2);
        ui->ExpectMessageBox("Warning: The slice file sequence is not properly setup.", IDOK);
        dlg.OnSaveParameters();
        ASSERT_FALSE(ui->MessageBoxes().empty());
        EXPECT_EQ(ui->MessageBoxes().back().type & MB_ICONMASK, UINT(MB_ICONWARNING));
        ASSERT_TRUE(std::filesystem::exists(det));
        ASSERT_TRUE(std::filesystem::exists(run));
        EXPECT_LE(std::filesystem::last_write_time(det), std::filesystem::last_write_time(run));
        const std::string detText = Slurp(det);
        EXPECT_EQ(detText.rfind("'[Detector Parameters]'", 0), 0u);
        EXPECT_NE(detText.find("2016021801"), std::string::npos);
        EXPECT_NE(detText.find("HAADF"), std::string::npos);
        EXPECT_NE(Slurp(run).find(det), std::string::npos);
        EXPECT_EQ(dlg.m_Params.m_STEM.m_strDetectorFile, det);
        EXPECT_TRUE(StatusHas(dlg, "Detector parameters saved to file [" + det + "]."));

        // A detector file that cannot be written stops the save before the main file.
        const std::string blocked = scratch.file("blocked.prm");
        std::filesystem::create_directories(scratch.file("blocked_det.prm"));
        ui->ExpectFileDialog({blocked}, 2);
        dlg.OnSaveParameters();
        EXPECT_FALSE(std::filesystem::exists(blocked));
        EXPECT_TRUE(StatusHas(dlg, "Error: Failed to save detector parameters to file [" +
                                       scratch.file("blocked_det.prm") + "]."));
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, LoadingKeepsEverythingOnFailureAndClampsTheProbeFunction)
{
    CKorvelDlg dlg(Startup());
    const std::string good = scratch.file("good.prm"), bad = scratch.file("bad.prm");
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        CMainParams& p = dlg.m_Params;
        p.m_nProbeFunction = 9;
        p.m_STEM.m_fHighTension = 120.0f;
        p.m_MSParams.m_nScanRows = 37;
        ASSERT_EQ(p.WriteFile(good), 1);
        // Half of a good file: the header and some lines read, then it ends.
        const std::string text = Slurp(good);
        std::ofstream(bad, std::ios::binary) << text.substr(0, text.size() / 2);

        p.m_nProbeFunction = 3;
        p.m_STEM.m_fHighTension = 300.0f;
        p.m_MSParams.m_nScanRows = 11;
        p.m_MSParams.m_Slices.emplace_back(&dlg.m_Log);
        p.m_MSParams.m_SliceStack = {0};
        ui->ExpectMessageBox("Current parameter setup will be lost. Continue anyway?", IDYES);
        ui->ExpectFileDialog({bad});
        ui->ExpectMessageBox("Failed to load parameters from file [" + bad + "].", IDOK);
        dlg.OnLoadParameters();
        EXPECT_TRUE(StatusHas(dlg, "Failed to load parameters from file [" + bad + "]."));
        EXPECT_EQ(p.m_nProbeFunction, 3);
        EXPECT_EQ(p.m_STEM.m_fHighTension, 300.0f);
        EXPECT_EQ(p.m_MSParams.m_nScanRows, 11);
        EXPECT_EQ(p.m_MSParams.m_Slices.size(), 1u);
        EXPECT_EQ(p.m_MSParams.m_SliceStack.size(), 1u);

        // No ends the command before any file dialog.
        ui->ExpectMessageBox("Current parameter setup will be lost.", IDNO);
        dlg.OnLoadParameters();

        ui->ExpectMessageBox("Current parameter setup will be lost.", IDYES);
        ui->ExpectFileDialog({good});
        dlg.OnLoadParameters();
        EXPECT_TRUE(StatusHas(dlg, "Parameters loaded from file [" + good + "]."));
        EXPECT_EQ(p.m_nProbeFunction, 0);
        EXPECT_EQ(p.m_STEM.m_fHighTension, 120.0f);
        EXPECT_EQ(p.m_MSParams.m_nScanRows, 37);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

// A parameter file that does not load is reported where the user looks: a box naming the file and the
// reason, besides the status line; the parameters stay as they were.
TEST_F(AppTest, AParameterFileThatFailsToLoadIsShownInABoxWithItsReason)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        const std::string good = scratch.file("good.prm");
        ASSERT_EQ(dlg.m_Params.WriteFile(good), 1);
        const std::string text = Slurp(good);
        const size_t version = text.find("2019101801");
        ASSERT_NE(version, std::string::npos);
        struct Case {
            const char* name;
            std::string content;  // none: the file is not there
            std::string reason;
        };
        const Case cases[] = {
            {"missing.prm", {}, "The file could not be found while accessing [" + scratch.file("missing.prm") + "]"},
            {"note.prm", "This is a note, not parameters.\r\n", "Unexpected content while reading main parameters."},
            {"future.prm", text.substr(0, version) + "2099010101" + text.substr(version + 10),
             "Unsupported version of parameter file."},
            {"folder.prm", {}, "while accessing [" + scratch.file("folder.prm") + "]"},
        };
        std::filesystem::create_directories(scratch.file("folder.prm"));
        dlg.m_Params.m_STEM.m_fHighTension = 200.0f;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = scratch.file(c.name);
            if (!c.content.empty())
                testsupport::WriteBytes(path, c.content);
            const std::string head = "Failed to load parameters from file [" + path + "].";
            ui->ExpectMessageBox("Current parameter setup will be lost.", IDYES);
            ui->ExpectFileDialog({path});
            ui->ExpectMessageBox(head + "\n\n", IDOK);
            dlg.OnLoadParameters();
            ASSERT_FALSE(ui->MessageBoxes().empty());
            const auto& box = ui->MessageBoxes().back();
            EXPECT_EQ(box.text.rfind(head + "\n\n", 0), 0u) << box.text;
            EXPECT_NE(box.text.find(c.reason, head.size()), std::string::npos) << box.text;
            EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONERROR));
            EXPECT_TRUE(StatusHas(dlg, head));
            EXPECT_EQ(dlg.m_Params.m_STEM.m_fHighTension, 200.0f);
        }
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, DroppedAberrationTablesLoadOnlyWithTheirThreeSpellings)
{
    CKorvelDlg dlg(Startup());
    // A table of 28 float words of 7.5: the defocus takes the second word.
    std::string bytes;
    for (int w = 0; w < 28; ++w) {
        const uint32_t bits = std::bit_cast<uint32_t>(7.5f);
        for (int b = 0; b < 4; ++b)
            bytes.push_back(char((bits >> (8 * b)) & 0xff));
    }
    for (const char* name : {"profile.Aat", "profile.aAt", "x.prm", "noext", "ends."})
        std::ofstream(scratch.file(name), std::ios::binary) << bytes;
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        dlg.m_Params.m_STEM.m_nAberrations = 4;
        float& defocus = dlg.m_Params.m_STEM.m_afAberrations[1][0];
        defocus = -3.0f;
        EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {scratch.file("profile.aAt"), scratch.file("x.prm"),
                                                       scratch.file("noext"), scratch.file("ends.")}));
        EXPECT_EQ(defocus, -3.0f);
        EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {scratch.file("profile.Aat")}));
        EXPECT_EQ(defocus, 7.5f);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, ChangingOnlyTheRepeatsInTheSampleSetupFreesTheObjectData)
{
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/sample.dlg", &error)) << error;
    CKorvelDlg dlg(Startup());
    const int repeats[] = {1, 2};  // first unchanged, then a new x repeat
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        dlg.m_Params.m_nObjectDisplay = 0;
    });
    for (int r : repeats) {
        ui->Then([&] {
            ASSERT_EQ(dlg.ResizeObjData(256, 256), 1);
            dlg.m_pObjData[0] = 42.0f;
            EXPECT_TRUE(UserInput::Click(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_SAMPLE)->m_hWnd));
        });
        ui->Then([&, r] {
            ASSERT_EQ(session->m_modalStack.size(), 2u);
            auto* sample = dynamic_cast<CMultisliceOptionsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(sample, nullptr);
            EXPECT_EQ(sample->m_pParams, &dlg.m_Params);
            EXPECT_EQ(sample->m_pMultiSlice, &dlg.m_MultiSlice);
            EXPECT_NE(sample->m_pSliceObserver, nullptr);
            dlg.m_Params.m_MSParams.m_nRepeatX = r;
            sample->UpdateData(FALSE);
            sample->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
        });
        ui->Then([&, r] {
            EXPECT_EQ(session->m_modalStack.size(), 1u);
            EXPECT_EQ(dlg.m_Params.m_MSParams.m_nRepeatX, r);
            ASSERT_NE(dlg.m_pObjData, nullptr);
            EXPECT_EQ(dlg.m_pObjData[0] == 42.0f, r == 1) << r;
        });
    }
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
}

// "Maximum Thickness" follows the slice stack the sample setup leaves, and the next run takes what it
// shows: a slider that stood at the end of the stack goes to the end of the new one (as on a first
// start), one inside the stack stays where it is, one whose stack was emptied meanwhile takes the whole
// new stack. Slices of 0.19525 nm (half a SrTiO3 cell), "Set ..." as a user answers its prompt.
TEST_F(AppTest, TheThicknessSliderFollowsTheSliceStackOfTheSampleSetup)
{
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/sample.dlg", &error)) << error;
    struct Case {
        const char* what;
        int position;       // of the slider over the stack of two slices
        bool clear;         // the sequence emptied before "Set ..."
        const char* typed;  // nm
        int slices;         // where the slider stands afterwards
        const char* label;
    };
    const Case cases[] = {
        {"at the end, 3.2 nm", 2, false, "3.2", 16, "3.12nm, #15"},
        {"inside, 3.2 nm", 1, false, "3.2", 1, "0.20nm, #0"},
        {"at the end, 0.2 nm", 2, false, "0.2", 1, "0.20nm, #0"},
        {"inside, emptied, 3.2 nm", 1, true, "3.2", 16, "3.12nm, #15"},
    };
    CKorvelDlg dlg(Startup());
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    const auto slider = [&] { return dynamic_cast<CSliderCtrl*>(dlg.GetDlgItem(CKorvelDlg::IDC_OBJ_THICKNESS)); };
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        dlg.m_Params.m_nObjectDisplay = 0;
    });
    for (const Case& c : cases) {
        ui->Then([&] {
            ms.m_Slices.clear();
            for (int i = 0; i < 2; ++i)
                ms.m_Slices.emplace_back(&dlg.m_Log).m_fThickness = 0.19525f;
            ms.m_SliceStack = {0, 1};
            dlg.SetupObjectSliceList();
            ms.m_nObjectSlices = c.position;
            dlg.SyncControls(0);
            ASSERT_EQ(slider()->GetPos(), c.position);
            EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAMPLE)));
        });
        ui->Then([&] {
            SCOPED_TRACE(c.what);
            auto* sample = dynamic_cast<CMultisliceOptionsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(sample, nullptr);
            EXPECT_TRUE(UserInput::SelectItem(Item(*sample, CMultisliceOptionsDlg::IDC_TAB), 1));
            if (c.clear)
                sample->m_SetupPage.SendMessage(WM_COMMAND, MAKEWPARAM(1096, BN_CLICKED));
            EXPECT_TRUE(UserInput::Click(Item(sample->m_SetupPage, CMSSetupSetupSlcDlg::IDC_SET_THICKNESS)));
        });
        ui->Then([&] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(UserInput::Type(Item(*prompt, CSetSampleThickness::IDC_THICKNESS), c.typed));
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
        });
        ui->Then([&] {
            auto* sample = dynamic_cast<CMultisliceOptionsDlg*>(CWnd::FromHandle(session->m_modalStack.back()));
            ASSERT_NE(sample, nullptr);
            EXPECT_TRUE(UserInput::Click(Item(*sample, IDOK)));
        });
        ui->Then([&] {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(session->m_modalStack.size(), 1u);
            const int stack = int(ms.m_SliceStack.size());
            EXPECT_EQ(slider()->GetRangeMax(), stack);
            EXPECT_EQ(slider()->GetPos(), c.slices);
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_OBJ_THICKNESS_TEXT), c.label);
            // What a run starts with: the controls read back into the record.
            dlg.SyncControls(1);
            EXPECT_EQ(ms.m_nObjectSlices, c.slices);
            EXPECT_EQ(dlg.m_StatusHistory.back(),
                      Format("- max. sample thickness: %.2f nm (%d slices)", double(ms.GetThickness(stack - 1)), stack));
        });
    }
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    dlg.DoModal();
}

// The grid of the status line is the slice grid times the repeats as it is, in 64 bits: a grid of 50000
// pixels repeated 50000 times, as a loaded parameter file may hold them, is 2.5e9 pixels an edge, beyond
// int. (The sample dialog refuses such a grid on its OK; its template is not loaded here, so it returns at
// once and the main window reports the grid it keeps.)
TEST_F(AppTest, TheSampleSetupsStatusLineNamesAGridBeyondIntAsItIs)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = ms.m_nNY = 50000;
        ms.m_nRepeatX = ms.m_nRepeatY = 50000;
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_SAMPLE)));
        EXPECT_EQ(session->m_modalStack.size(), 1u);
        EXPECT_TRUE(StatusHas(dlg, "- current grid size: 2500000000 x 2500000000"))
            << testing::PrintToString(dlg.m_StatusHistory);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, WithoutSlicesTheSampleDisplayIsDisabledAndHasADefaultSize)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_Slices.clear();
        ms.m_SliceStack.clear();
        for (int type = 0; type <= 4; ++type) {
            dlg.m_Params.m_nObjectDisplay = type;
            EXPECT_EQ(dlg.SetupObjectSliceList(), 1);
            EXPECT_EQ(dlg.UpdateObjViewContent(), 1);
            dlg.SyncControls(0);
            EXPECT_FALSE(dlg.GetDlgItem(CKorvelDlg::IDC_OBJ_THICKNESS)->IsWindowEnabled());
            EXPECT_FALSE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->IsWindowEnabled());
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_OBJ_THICKNESS_TEXT), "0.00 nm, Entrance");
            EXPECT_EQ(dlg.m_nObjNX, 256u);
            EXPECT_EQ(dlg.m_nObjNY, 256u);
            EXPECT_EQ(dlg.m_ObjectView.m_nContent, type < 2 ? 0 : 1);
            EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawFrame, 0);
        }
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}

TEST_F(AppTest, ASliceFillsTheObjectViewAndTheCalculationTypeSwitchesTheScanFrame)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        ms.m_nNX = 64;
        ms.m_nNY = 48;
        ms.m_fCellX = 1.28f;
        ms.m_fCellY = 0.96f;
        ms.m_nRepeatX = 2;
        ms.m_nRepeatY = 3;
        ms.m_nCalcType = CalcScanImage;
        ms.m_Slices.clear();
        CSliceParams& slice = ms.m_Slices.emplace_back(&dlg.m_Log);
        slice.m_fThickness = 0.25f;
        ASSERT_EQ(slice.Allocate(64, 48, 2), 1);
        for (unsigned v = 0; v < 2; ++v) {
            CSliceParams::Complex* c = slice.GetVariation(int(v));
            for (int i = 0; i < 64 * 48; ++i)
                c[i] = std::polar(1.0f, 0.001f * float(i % 64) + 0.01f * float(i / 64));
        }
        ms.m_SliceStack = {0, 0, 0};
        dlg.SetupObjectSliceList();
        EXPECT_EQ(ms.m_nObjectSlices, 3);  // a fresh trackbar starts at the whole stack
        EXPECT_EQ(dlg.m_strObjThickness, ms.GetStackLabel(2));
        EXPECT_TRUE(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->IsWindowEnabled());

        dlg.m_Params.m_nObjectDisplay = 3;
        ASSERT_EQ(dlg.UpdateObjViewContent(), 1);
        ASSERT_EQ(dlg.m_nObjNX, 128u);
        ASSERT_EQ(dlg.m_nObjNY, 144u);
        for (unsigned i = 0; i < 128u * 144u; ++i)
            ASSERT_NEAR(dlg.m_pObjData[i], 1.0f, 1e-6f);
        EXPECT_EQ(dlg.m_ObjectView.m_pData, dlg.m_pObjData);
        EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawFrame, 1);
        EXPECT_EQ(dlg.m_Params.m_pObjPVParams[3].m_nDataNX, 128);
        EXPECT_FLOAT_EQ(ms.m_fSamplingX, 0.02f);

        dlg.m_Params.m_nObjectDisplay = 2;
        ASSERT_EQ(dlg.UpdateObjViewContent(), 1);
        for (unsigned y = 0; y < 144; ++y)
            for (unsigned x = 0; x < 128; ++x)
                ASSERT_NEAR(dlg.m_pObjData[y * 128 + x], 3 * (0.001f * float(x % 64) + 0.01f * float(y % 48)), 1e-4f);

        // Moving the trackbar to the entrance: the summed phase of no slice.
        dlg.SyncControls(0);
        auto* slider = dynamic_cast<CSliderCtrl*>(dlg.GetDlgItem(CKorvelDlg::IDC_OBJ_THICKNESS));
        slider->SetPos(0);
        dlg.OnObjectThicknessScroll();
        EXPECT_EQ(ms.m_nObjectSlices, 0);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_OBJ_THICKNESS_TEXT), "0.00 nm, Entrance plane");
        for (unsigned i = 0; i < 128u * 144u; ++i)
            ASSERT_EQ(dlg.m_pObjData[i], 0.0f) << i;

        auto* type = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CKorvelDlg::IDC_CALC_TYPE));
        type->SetCurSel(CalcProbePropagation);
        dlg.OnSelchangeCalculationType();
        EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawFrame, 0);
        EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawPoints, 0);
        type->SetCurSel(CalcScanImage);
        dlg.OnSelchangeCalculationType();
        EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawFrame, 1);
        EXPECT_EQ(dlg.m_ObjectView.m_ScanFrame.m_bDrawPoints, 1);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
}
