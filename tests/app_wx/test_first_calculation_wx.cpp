// The first calculation of the README on the desktop backend under its own Xvfb: the same walk as the
// headless end-to-end test (tests/app/test_end_to_end.cpp; keep the README's "A first calculation" in step
// with both), with pictures of the main window, the running calculation, the results view and the save
// dialog in build/test/e2e_wx_*.png. The toolkit's own file and folder choosers cannot be driven from here:
// this backend answers them with the file and folder a user would pick.
#include "DesktopSession.h"
#include "XServer.h"

#include "../app/EndToEnd.h"
#include "../support/TestFiles.h"
#include "app/dialogs/KorvelApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace endtoend;

namespace {

class AnsweringWxBackend : public WxBackend {
public:
    std::vector<std::string> files, folders;
    std::vector<std::string> boxes;  // message boxes nobody expected

    bool FileDialog(FileDialogRequest& request) override
    {
        if (files.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << request.title;
            return false;
        }
        request.paths = {files.front()};
        files.erase(files.begin());
        for (size_t i = 0; i < request.filters.size(); ++i)
            if (request.filters[i].patterns.find("*.cif") != std::string::npos)
                request.filterIndex = int(i) + 1;
        return true;
    }
    bool FolderDialog(HWND, const std::string& title, const std::string&, std::string& chosen) override
    {
        if (folders.empty()) {
            ADD_FAILURE() << "unexpected folder dialog: " << title;
            return false;
        }
        chosen = folders.front();
        folders.erase(folders.begin());
        return true;
    }
    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override
    {
        boxes.push_back(caption + ": " + text);
        ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
        return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;
    }
};

// The program on the desktop under its own Xvfb, started as main() starts it while a script walks the steps;
// pictures of the walk's windows go to build/test/e2e_wx_<name>.png.
class DesktopProgram {
public:
    // False (with the reason) when there is no X server or the toolkit cannot start: the test skips.
    bool Start(std::string& why)
    {
        if (!XServer::Start(why))
            return (why = "no X server for the desktop backend: " + why), false;
        if (!WxBackend::Initialise(&why))
            return (why = "the desktop toolkit cannot start: " + why), false;
        // The pointer to the screen's far corner, so that no tool tip covers the pictures (best effort).
        XServer::Run({"python3", "-c",
                      "import ctypes; x = ctypes.cdll.LoadLibrary('libX11.so.6'); x.XOpenDisplay.restype = ctypes.c_void_p; "
                      "d = ctypes.c_void_p(x.XOpenDisplay(None)); r = x.XDefaultRootWindow(d); "
                      "x.XWarpPointer(d, 0, r, 0, 0, 0, 0, 4000, 4000); x.XCloseDisplay(d)"},
                     10000);
        auto owned = std::make_unique<AnsweringWxBackend>();
        wx = owned.get();
        session = std::make_unique<UiSession>(std::move(owned));
        if (!session->AddDialogTemplates(Script::kTemplate, &why))
            return false;
        startup.executablePath = fs::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
        startup.dataRoot = scratch.path().string();
        hooks.fileDialog = [this](const std::string& file) { wx->files.push_back(file); };
        hooks.folderDialog = [this](const std::string& folder) { wx->folders.push_back(folder); };
        hooks.shot = [this](const char* name, const CWnd& window) { Picture(name, window); };
        return true;
    }
    void Picture(const char* name, const CWnd& window)
    {
        ASSERT_NE(window.m_hWnd, nullptr) << name;
        current->m_bHeld = true;
        wx->RunUntil([&] { return wx->NativeShown(window.m_hWnd); }, 5000);
        wx->RunUntil([] { return false; }, 600);
        current->m_bHeld = false;
        EXPECT_TRUE(wx->NativeShown(window.m_hWnd)) << name << " is not shown";
        const std::string path = std::string(KESTRAN_BINARY_DIR) + "/e2e_wx_" + name + ".png";
        fs::remove(path);
        const int rc = ScreenshotWindow(wx, window.m_hWnd, path);
        if (rc < 0)
            return;  // no ImageMagick: the walk still runs
        EXPECT_EQ(rc, 0) << name;
        EXPECT_GT(fs::file_size(path), 1000u) << name;
        std::printf("screenshot: %s\n", path.c_str());
        ++shots;
    }
    void Run(Script& script)
    {
        current = &script;
        RunProgram(script, startup);
    }
    std::string DataFolder() const { return scratch.file("Kestran") + "/"; }
    ~DesktopProgram() { session.reset(); }

    AnsweringWxBackend* wx = nullptr;
    std::unique_ptr<UiSession> session;
    testsupport::ScratchDir scratch;
    KorvelStartup startup;
    Hooks hooks;
    Script* current = nullptr;
    int shots = 0;
};

class FirstCalculationOnDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!program.Start(why))
            GTEST_SKIP() << why;
        wx = program.wx;
    }
    DesktopProgram program;
    AnsweringWxBackend* wx = nullptr;
};

TEST_F(FirstCalculationOnDesktop, SrTiO3HAADFFromSetUpToSavedFilesWithPictures)
{
    const fs::path out = program.scratch.path() / "results";
    fs::create_directories(out);
    // The run is paused for its picture, as a user would press "Pause", and resumed.
    program.hooks.running = [&](CDialog& calculation) {
        CWnd* pause = calculation.GetDlgItem(CMultisliceDlg::IDC_PAUSE);
        ASSERT_NE(pause, nullptr);
        EXPECT_TRUE(wx->NativeClick(pause->m_hWnd));
        program.Picture("calculation_running", calculation);
        EXPECT_TRUE(wx->NativeClick(pause->m_hWnd));
    };

    Seen seen;
    {
        Script walk;
        FirstCalculation(walk, program.hooks, seen, out.string());
        program.Run(walk);
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    CheckFirstCalculation(seen, out.string());
    EXPECT_TRUE(fs::exists(out / "SrTiO3_HAADF.png"));
    EXPECT_TRUE(wx->boxes.empty());

    Script restart;
    restart.In<CKorvelDlg>("restart: the set-up is back", [](CKorvelDlg& main) {
        CheckRestoredSetup(main);
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    program.Run(restart);
    std::printf("screenshots taken: %d\n", program.shots);
}

// The README's CBED example on the desktop with the sample dialog closed between the slice creation and
// "Set ...": "Maximum Thickness" shows the two slices of the creation, then the sixteen of "Set ...", and the
// CBED runs through them. Then the quick row: a sample mistilt set in Calculation Setup shows in the row,
// and typing on in it starts from there.
TEST_F(FirstCalculationOnDesktop, TheThicknessFollowsSetAndTheQuickRowFollowsCalculationSetup)
{
    std::string shownThickness;
    program.hooks.shot = [&](const char* name, const CWnd& window) {
        if (const auto* main = dynamic_cast<const CKorvelDlg*>(&window))
            shownThickness = wx->NativeText(main->GetDlgItem(CKorvelDlg::IDC_OBJ_THICKNESS_TEXT)->m_hWnd);
        program.Picture(name, window);
    };
    ReadmeSeen seen;
    std::string quickShown[2];
    float tilt[2] = {-1.0f, -1.0f};
    {
        Script walk;
        CbedExample(walk, seen, program.hooks, program.DataFolder(), true);
        walk.In<CKorvelDlg>("main window: sample mistilt 1, 2 in the quick row; Calculation Setup ...", [](CKorvelDlg& main) {
            Select(main, CKorvelDlg::IDC_QUICK_PARAM, 3);
            Type(main, CKorvelDlg::IDC_QUICK_VALUE1, "1");
            Type(main, CKorvelDlg::IDC_QUICK_VALUE2, "2");
            Click(main, CKorvelDlg::IDC_BUTTON_CALCSETUP);
        });
        walk.In<CCalculationParameterDlg>("calculation setup: sample tilt 5, 6", [](CCalculationParameterDlg& dlg) {
            Select(dlg, CCalculationParameterDlg::IDC_TAB, 0);
            Type(dlg.m_GeneralPage, CCalcParamGeneralDlg::IDC_TILTX, "5");
            Type(dlg.m_GeneralPage, CCalcParamGeneralDlg::IDC_TILTY, "6");
            Click(dlg, IDOK);
        });
        walk.In<CKorvelDlg>("main window: 7 typed in y", [&](CKorvelDlg& main) {
            for (int i = 0; i < 2; ++i)
                quickShown[i] = wx->NativeText(
                    main.GetDlgItem(i == 0 ? CKorvelDlg::IDC_QUICK_VALUE1 : CKorvelDlg::IDC_QUICK_VALUE2)->m_hWnd);
            Type(main, CKorvelDlg::IDC_QUICK_VALUE2, "7");
            tilt[0] = main.m_Params.m_MSParams.m_fTiltX;
            tilt[1] = main.m_Params.m_MSParams.m_fTiltY;
            program.Picture("quick_row", main);
        });
        Exit(walk);
        program.Run(walk);
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(seen.createdThickness, "0.39nm, #1");
    EXPECT_EQ(shownThickness, "3.12nm, #15");
    CheckCbedThroughTheWholeStack(seen, "Default");  // a first start's detector list
    EXPECT_EQ(quickShown[0], "5");
    EXPECT_EQ(quickShown[1], "6");
    EXPECT_EQ(tilt[0], 5.0f);
    EXPECT_EQ(tilt[1], 7.0f);
    EXPECT_TRUE(wx->boxes.empty());
}

}  // namespace
