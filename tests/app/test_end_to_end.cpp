// The whole program on the headless backend, through the real slice library and engine: a new user's first
// calculation, the walk of the README's "A first calculation" (keep the two in step; tests/app_wx takes
// the same walk on the desktop). The program's application object starts the main window; the microscope,
// the sample from data/SrTiO3.cif, the scan frame and the run are set up with the buttons, menus and fields
// a user uses; the HAADF image is saved as MRC and PNG and read back with readers of the test's own; Exit
// writes Setup.prm and a second start of the program reads the set-up back.
#include "AppFixture.h"
#include "EndToEnd.h"

#include "app/dialogs/KorvelApp.h"

#include <png.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace endtoend;

namespace {

// A PNG as 8-bit RGB rows, top row first.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = int(image.width), height = int(image.height);
    return true;
}

class EndToEnd : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        AddTemplates(Script::kTemplate);
        // The walk's timer, wait dialogs, the splash box and the viewer refresh run on the test clock.
        ui->SetAutoAdvance(true);
        ui->SetStallTimeout(60000);
        out = scratch.path() / "results";
        fs::create_directories(out);
        hooks.fileDialog = [this](const std::string& file) { ui->ExpectFileDialog({file}, 2); };
        hooks.folderDialog = [this](const std::string& folder) { ui->ExpectFolderDialog(folder); };
    }

    // Runs the program once as main() does (application object, main window until Exit) while the
    // script's window walks the steps.
    void RunProgram(Script& script)
    {
        ASSERT_TRUE(script.Start());
        CKorvelApp app;
        app.m_Startup = Startup();
        app.m_strResourceFolder = KESTRAN_SOURCE_DIR "/resources";
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(app.m_nExitCode, 0);
        EXPECT_TRUE(script.Done()) << "the program ended before: " << script.Waiting();
        script.DestroyWindow();
    }

    fs::path out;
    Hooks hooks;
};

TEST_F(EndToEnd, AFirstSrTiO3HAADFImageFromSetUpToSavedFilesAndBackAfterARestart)
{
    Seen seen;
    {
        Script walk;
        FirstCalculation(walk, hooks, seen, out.string());
        RunProgram(walk);
    }
    ASSERT_FALSE(HasFatalFailure());
    CheckFirstCalculation(seen, out.string());

    // The PNG shows the same image with data row 0 at the bottom: Sr brightest, the empty channel darkest.
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(ReadPng((out / "SrTiO3_HAADF.png").string(), w, h, rgb));
    ASSERT_EQ(w, kPixels);
    ASSERT_EQ(h, kPixels);
    auto grey = [&](int x, int y) {
        const unsigned char* p = &rgb[(std::size_t(h - 1 - y) * w + x) * 3];
        return int(p[0]) + p[1] + p[2];
    };
    const Columns c = ColumnPixels(kPixels);
    EXPECT_GT(grey(c.srX, c.srY), grey(c.tioX, c.tioY));
    EXPECT_GT(grey(c.tioX, c.tioY), grey(c.oX, c.oY));
    EXPECT_GT(grey(c.oX, c.oY), grey(c.emptyX, c.emptyY));

    // Exit wrote Setup.prm; a second start of the program reads the set-up back.
    ASSERT_TRUE(fs::exists(SetupPath()));
    Script restart;
    restart.In<CKorvelDlg>("restart: the set-up is back", [](CKorvelDlg& main) {
        CheckRestoredSetup(main);
        EXPECT_TRUE(UserInput::ChooseMenu(main.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
    });
    RunProgram(restart);
}

}  // namespace
