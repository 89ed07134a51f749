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

TEST(FirstCalculationOnDesktop, SrTiO3HAADFFromSetUpToSavedFilesWithPictures)
{
    std::string why;
    if (!XServer::Start(why))
        GTEST_SKIP() << "no X server for the desktop backend: " << why;
    if (!WxBackend::Initialise(&why))
        GTEST_SKIP() << "the desktop toolkit cannot start: " << why;
    // The pointer to the screen's far corner, so that no tool tip covers the pictures (best effort).
    XServer::Run({"python3", "-c",
                  "import ctypes; x = ctypes.cdll.LoadLibrary('libX11.so.6'); x.XOpenDisplay.restype = ctypes.c_void_p; "
                  "d = ctypes.c_void_p(x.XOpenDisplay(None)); r = x.XDefaultRootWindow(d); "
                  "x.XWarpPointer(d, 0, r, 0, 0, 0, 0, 4000, 4000); x.XCloseDisplay(d)"},
                 10000);
    auto owned = std::make_unique<AnsweringWxBackend>();
    AnsweringWxBackend* wx = owned.get();
    auto session = std::make_unique<UiSession>(std::move(owned));
    ASSERT_TRUE(session->AddDialogTemplates(Script::kTemplate, &why)) << why;

    testsupport::ScratchDir scratch;
    const fs::path out = scratch.path() / "results";
    fs::create_directories(out);
    KorvelStartup startup;
    startup.executablePath = fs::path(DOVRIN_LIBRARY_PATH).parent_path().string() + "/Kestran.exe";
    startup.dataRoot = scratch.path().string();

    Script* current = nullptr;
    int shots = 0;
    auto picture = [&](const char* name, const CWnd& window) {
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
    };
    Hooks hooks;
    hooks.fileDialog = [wx](const std::string& file) { wx->files.push_back(file); };
    hooks.folderDialog = [wx](const std::string& folder) { wx->folders.push_back(folder); };
    hooks.shot = picture;
    // The run is paused for its picture, as a user would press "Pause", and resumed.
    hooks.running = [&](CDialog& calculation) {
        CWnd* pause = calculation.GetDlgItem(CMultisliceDlg::IDC_PAUSE);
        ASSERT_NE(pause, nullptr);
        EXPECT_TRUE(wx->NativeClick(pause->m_hWnd));
        picture("calculation_running", calculation);
        EXPECT_TRUE(wx->NativeClick(pause->m_hWnd));
    };

    auto runProgram = [&](Script& script) {
        current = &script;
        RunProgram(script, startup);
    };

    Seen seen;
    {
        Script walk;
        FirstCalculation(walk, hooks, seen, out.string());
        runProgram(walk);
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
    runProgram(restart);
    std::printf("screenshots taken: %d\n", shots);
    session.reset();
}

}  // namespace
