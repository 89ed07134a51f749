// What the program says to the user about its files, on the desktop backend under its own Xvfb and started
// as main.cpp starts it: the question before a save replaces a file, the file-error box the program
// installs, a parameter file that fails to load, how the log file's viewer ended, what the status box
// says after a restart, the version in the About box, and a CIF chosen under the CEL filter. The
// toolkit's own file choosers and message boxes cannot be driven from here: this backend answers them
// from the test's script and keeps what they said.
#include "DesktopSession.h"

#include "../app/EndToEnd.h"
#include "../support/EnvScope.h"
#include "../support/TestFiles.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/KorvelApp.h"
#include "display/windows/ProbeViewDlg.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/Version.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace endtoend;

namespace {

// Answers the program's file choosers and message boxes from two queues that a test fills before
// it acts, so that files and questions can be tested without a person at the desktop. The fixture
// after it starts the program over a scratch folder, and two of the tests walk through it with a
// Script of steps, each tied to a window. The third builds a viewer by hand. Answers are taken
// from the front, so they must be queued in the order the dialogs come. A dialog nobody queued
// fails the test, and so does an answer left over at the end.
class AnsweringWxBackend : public WxBackend {
public:
    struct File {
        std::string path;
        int filterIndex;  // 0 keeps the dialog's
    };
    // The answer goes back as it stands and is not compared with the buttons the box offers, so a
    // test must queue one that fits.
    struct Box {
        std::string part;  // a part of the text
        int answer;
    };
    // Only the order within each queue is checked. Whether a file chooser came before or after a
    // box goes unnoticed.
    std::deque<File> files;
    std::deque<Box> boxes;
    std::vector<std::string> shown;  // the text of every box, in order

    bool FileDialog(FileDialogRequest& request) override
    {
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << request.title;
            return false;
        }
        // The path is handed over as written, with no check that it exists. Any question about
        // replacing a file therefore comes from the program, through MessageBox.
        request.paths = {files.front().path};
        if (files.front().filterIndex > 0)
            request.filterIndex = files.front().filterIndex;
        files.pop_front();
        return true;
    }
    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override
    {
        shown.push_back(text);
        // A box that does not match leaves the front entry in the queue, so later boxes are
        // compared with it too and TearDown reports it again if it is never met.
        if (boxes.empty() || text.find(boxes.front().part) == std::string::npos) {
            ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
            // The low four bits hold the button set, the higher ones icon and default button:
            // MB_YESNO with a question icon is 0x24, and 0x24 & 0xF gives 4, MB_YESNO. No is the
            // answer that lets an unexpected question change least.
            return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
        }
        const int answer = boxes.front().answer;
        boxes.pop_front();
        return answer;
    }
};

class ProgramOnDesktop : public DesktopTestOf<AnsweringWxBackend> {
protected:
    void SetUp() override
    {
        DesktopTestOf::SetUp();
        // A skip or a fatal failure in the base SetUp only ends that function, so it has to be
        // asked for here before the session is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(session->AddDialogTemplates(Script::kTemplate, &why)) << why;
        startup.executablePath = fs::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
        startup.dataRoot = scratch.path().string();
    }
    void TearDown() override
    {
        // After a skipped or failed SetUp there may be no backend. The queues are looked at before
        // the base class takes the desktop down.
        if (wx) {
            EXPECT_TRUE(wx->files.empty());
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty queue.
            EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front().part;
        }
        DesktopTestOf::TearDown();
    }

    void Run(Script& script) { RunProgram(script, startup); }
    std::string Status(const CKorvelDlg& main) { return wx->NativeText(Ctl(main, CKorvelDlg::IDC_STATUS)); }
    // Ends in a slash, so callers append the bare file name.
    std::string DataFolder() const { return scratch.path().string() + "/Kestran/"; }

    KorvelStartup startup;
    // Each test gets its own fixture and so its own folder, while two runs within one test share
    // it. That is how a restart finds what the first run left.
    testsupport::ScratchDir scratch;
};

TEST_F(ProgramOnDesktop, FileErrorsFailedLoadsAndTheLogViewersEndReachTheUser)
{
    // The folder is never created, so saving into it has to fail.
    const std::string missing = scratch.file("no such folder") + "/run.prm";
    const std::string note = scratch.file("note.prm");
    testsupport::WriteBytes(note, "This is a note, not parameters.\r\n");
    const std::string bin = scratch.file("bin");
    fs::create_directories(bin);
    const std::string cif = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";

    Script first;
    first.In<CKorvelDlg>("a file error of a command: the program's own box", [&](CKorvelDlg& main) {
        main.KillTimer(CKorvelDlg::kSplashTimer);
        wx->files.push_back({missing, 1});
        wx->boxes.push_back({"while accessing [" + missing + "]", IDOK});
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_SAVE_PARAMETERS));
        // Checked at once, so that an unanswered box is reported in this step and not taken by the
        // next one.
        EXPECT_TRUE(wx->boxes.empty());
    });
    first.In<CKorvelDlg>("a parameter file that does not load: a box with the file and the reason", [&](CKorvelDlg& main) {
        // Both boxes of this step share one queue: the question comes before the load, the failure
        // after it. The Yes is what lets the load go ahead.
        wx->boxes.push_back({"Current parameter setup will be lost.", IDYES});
        wx->files.push_back({note, 1});
        wx->boxes.push_back({"Failed to load parameters from file [" + note +
                                 "].\n\nUnexpected content while reading main parameters.",
                             IDOK});
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_LOAD_PARAMETERS));
        EXPECT_NE(Status(main).find("Failed to load parameters from file [" + note + "]."), std::string::npos);
    });
    first.In<CKorvelDlg>("Show Log File without any opener", [&](CKorvelDlg& main) {
        // The folder is still empty at this step, so no opener can be found by name.
        testsupport::EnvScope path("PATH", bin.c_str());
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_SHOW_LOG));
        EXPECT_NE(Status(main).find("Error: No viewer was found for the log file [" + main.LogFilePath() + "]."),
                  std::string::npos)
            << Status(main);
    });
    first.In<CKorvelDlg>("Show Log File with an opener that fails", [&](CKorvelDlg& main) {
        // The script names its shell by full path and exit is built into it, so it runs although
        // PATH holds this folder alone. The 4 is the status looked for below.
        testsupport::WriteBytes(bin + "/xdg-open", "#!/bin/sh\nexit 4\n");
        // Without the execute permission the file could not be started, and its exit status would
        // never be seen.
        fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        testsupport::EnvScope path("PATH", bin.c_str());
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_SHOW_LOG));
    });
    // The opener is a process of its own and may end after the menu command has returned, so its
    // result is waited for in a separate step.
    first.When("the opener's failure in the status box", [&] {
        CKorvelDlg* main = Top<CKorvelDlg>();
        return main && Status(*main).find("failed (exit status 4).") != std::string::npos;
    });
    first.In<CKorvelDlg>("a structure named by the settings, stored with the CEL type; exit", [&](CKorvelDlg& main) {
        main.m_Params.m_MSParams.m_strStructureFile = cif;
        // The type says CEL while the path ends in .cif. The restart below must still report the
        // structure as loaded.
        main.m_Params.m_nStructureFileType = 1;
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    Run(first);
    // A fatal failure inside a step leaves only that step's function, so it is asked for here
    // before the log and the restart build on this run.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const std::string log = testsupport::ReadBytes(DataFolder() + "Log.txt");
    EXPECT_NE(log.find("ERROR: "), std::string::npos);
    EXPECT_NE(log.find("while accessing [" + missing + "]"), std::string::npos);

    Script restart;
    restart.In<CKorvelDlg>("restart: the status box says what was loaded", [&](CKorvelDlg& main) {
        main.KillTimer(CKorvelDlg::kSplashTimer);
        const std::string status = Status(main);
        // This is the settings file the first run left in the shared data folder.
        EXPECT_NE(status.find("Parameters loaded from file [" + DataFolder() + "Setup.prm]."), std::string::npos) << status;
        EXPECT_NE(status.find("Structure loaded from file [" + cif + "]."), std::string::npos) << status;
        EXPECT_NE(status.find("Kestran - Version " KESTRAN_VERSION " started."), std::string::npos) << status;
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_HELP_ABOUT));
    });
    restart.In<CAboutDlg>("About: the same version", [&](CAboutDlg& about) {
        wx->RunUntil([&] { return wx->NativeShown(about.m_hWnd); }, 5000);
        EXPECT_EQ(wx->NativeText(Ctl(about, CAboutDlg::IDC_VERSION)), "Kestran GUI - Version " KESTRAN_VERSION " - 64-bit");
        Photograph(about.m_hWnd, "app_wx_about_version.png");
        Click(about, CAboutDlg::IDC_CLOSE_OK);
    });
    restart.In<CKorvelDlg>("exit", [](CKorvelDlg& main) {
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    Run(restart);
}

TEST_F(ProgramOnDesktop, ACifUnderTheCelFilterLoadsAndAStructureSaveAsksBeforeReplacing)
{
    const std::string cif = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
    const std::string target = scratch.file("cell.cel");
    const std::string earlier = "the user's earlier cell\r\n";
    testsupport::WriteBytes(target, earlier);

    Script walk;
    walk.In<CKorvelDlg>("Sample Setup ...", [&](CKorvelDlg& main) {
        main.KillTimer(CKorvelDlg::kSplashTimer);
        Click(main, CKorvelDlg::IDC_BUTTON_SAMPLE);
    });
    walk.In<CMultisliceOptionsDlg>("Select File: a CIF while the (CEL) filter is chosen; View && Modify",
                                   [&](CMultisliceOptionsDlg& dlg) {
                                       Select(dlg, CMultisliceOptionsDlg::IDC_TAB, 0);
                                       CMSSetupCreateSlcDlg& create = dlg.m_CreatePage;
                                       // Filter 1 is the CEL one, so the reader cannot be picked
                                       // by the filter alone.
                                       wx->files.push_back({cif, 1});
                                       Click(create, CMSSetupCreateSlcDlg::IDC_SELECT_FILE);
                                       // One Sr, one Ti and three O make the five atoms of the
                                       // cubic cell with an edge of 0.3905 nm.
                                       EXPECT_EQ(wx->NativeText(Ctl(create, CMSSetupCreateSlcDlg::IDC_INFO)),
                                                 "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
                                       EXPECT_EQ(wx->NativeText(Ctl(create, CMSSetupCreateSlcDlg::IDC_CELL_FILE)), cif);
                                       Click(create, CMSSetupCreateSlcDlg::IDC_MODIFY);
                                   });
    walk.In<COrientCellDlg>("Save over an existing file: No, then Yes", [&](COrientCellDlg& dlg) {
        wx->files.push_back({target, 1});
        wx->boxes.push_back({"This file exists already:\n" + target + "\n\nDo you want to replace it?", IDNO});
        Click(dlg, COrientCellDlg::IDC_SAVE);
        // Compared before the second save, which would hide a replacement made in spite of the No.
        EXPECT_EQ(testsupport::ReadBytes(target), earlier);
        wx->files.push_back({target, 1});
        // The start of the text is enough here, as the whole question was matched the first time.
        wx->boxes.push_back({"This file exists already:\n" + target, IDYES});
        Click(dlg, COrientCellDlg::IDC_SAVE);
        EXPECT_NE(testsupport::ReadBytes(target), earlier);
        Click(dlg, IDCANCEL);
    });
    walk.In<CMultisliceOptionsDlg>("sample: OK", [](CMultisliceOptionsDlg& dlg) { Click(dlg, IDOK); });
    walk.In<CKorvelDlg>("exit", [](CKorvelDlg& main) {
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    Run(walk);
    // The saved cell reads back as CEL: SrTiO3's five atoms.
    CMultiSlice library;
    // The two calls report success differently: Load with 1, LoadCell with 0.
    ASSERT_EQ(library.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    ASSERT_EQ(library.LoadCell(target, 1), 0);
    float lengths[3] = {}, angles[3] = {};
    int atoms = 0;
    ASSERT_TRUE(CMSSetupCreateSlcDlg::QueryCell(&library, lengths, angles, atoms));
    EXPECT_EQ(atoms, 5);
}

// The viewer's "Save" over an existing file asks first, on the desktop as headless.
TEST_F(ProgramOnDesktop, AViewerSaveOverAnExistingFileAsksFirst)
{
    std::string error;
    ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
    ASSERT_TRUE(session->AddDialogTemplates("dialog 712 \"Kestran\" 120 60 caption visible\nend\n", &error)) << error;
    // A bare window to own the viewer. The number 712 only has to be the same in the template, the
    // constructor and Create.
    CDialog owner(712);
    ASSERT_TRUE(owner.Create(712));
    CStructureViewParams structure;
    ASSERT_GT(structure.Allocate(), 0);
    CProbeViewParams params;
    params.m_pSVParams = &structure;
    // Must agree with the 32 * 32 floats allocated below, since SetBitmap gets a bare pointer
    // without a length.
    params.m_nDataNX = params.m_nDataNY = 32;
    params.SetZoom(0);
    CSTEMParams stem;
    CMultiSliceParams ms;
    std::vector<float> data(32 * 32);
    // A ramp from 0 to 31 along each row: element 33 is the second of row 1 and gets 1.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i % 32);
    // The viewer is given plain pointers to the locals above. They are declared before it and so
    // outlive it.
    CProbeViewDlg viewer(&owner);
    viewer.m_nContent = 1;
    viewer.m_pSTEMParams = &stem;
    viewer.m_pMSParams = &ms;
    viewer.SetViewParams(&params);
    viewer.SetSampling(0.01f, 0.01f);
    ASSERT_TRUE(viewer.Create(CProbeViewDlg::IDD, &owner));
    viewer.UpdateLayout(TRUE);
    ASSERT_EQ(viewer.SetBitmap(data.data()), 1);
    viewer.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(viewer.m_hWnd); }, 10000));

    const std::string target = scratch.file("shown.png");
    const std::string earlier = "the user's earlier picture\r\n";
    testsupport::WriteBytes(target, earlier);
    // The name is chosen without an extension, yet the box must name shown.png: the question has
    // to be about the file really written, or the earlier picture would be lost unasked.
    wx->files.push_back({scratch.file("shown"), 4});
    wx->boxes.push_back({"This file exists already:\n" + target + "\n\nDo you want to replace it?", IDNO});
    EXPECT_TRUE(wx->NativeClick(viewer.m_SaveButton.m_hWnd));
    EXPECT_EQ(testsupport::ReadBytes(target), earlier);
    wx->files.push_back({scratch.file("shown"), 4});
    wx->boxes.push_back({"This file exists already:\n" + target, IDYES});
    EXPECT_TRUE(wx->NativeClick(viewer.m_SaveButton.m_hWnd));
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the three characters
    // from position 1.
    EXPECT_EQ(testsupport::ReadBytes(target).substr(1, 3), "PNG");
    // The viewer goes before the window that owns it.
    viewer.DestroyWindow();
    owner.DestroyWindow();
}

}  // namespace
