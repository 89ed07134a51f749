// A headless session with the program's window resources, and a start-up whose data folder lies in a
// scratch folder. With the slice library, the executable seems to sit beside the built libDovrin.so.
#pragma once

#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "app/dialogs/KorvelDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <filesystem>
#include <functional>
#include <string>

class AppTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/params.dlg", &error)) << error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/app.dlg", &error)) << error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/setup.dlg", &error)) << error;
        std::filesystem::create_directories(scratch.path() / "data");
        std::filesystem::create_directories(scratch.path() / "program");
    }

    KorvelStartup Startup(bool withLibrary = true, const std::string& commandLine = {}) const
    {
        KorvelStartup s;
        s.commandLine = commandLine;
        const std::string folder = withLibrary ? std::filesystem::path(DOVRIN_LIBRARY_PATH).parent_path().string()
                                               : scratch.file("program");
        s.executablePath = folder + "/Kestran.exe";
        s.dataRoot = scratch.file("data");
        return s;
    }
    std::string DataFolder() const { return scratch.file("data") + "/Kestran/"; }
    std::string SetupPath() const { return DataFolder() + "Setup.prm"; }

    // Runs action inside the main window's modal loop, then closes it.
    void InMainWindow(CKorvelDlg& dlg, std::function<void()> action)
    {
        ui->Then([&dlg, action] {
            dlg.KillTimer(CKorvelDlg::kSplashTimer);
            action();
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }

    // From the main window (in its modal loop) as a user loads a detector list file: "Microscope Setup ...",
    // "Detector Setup ...", "Load" the file, OK, OK.
    void LoadDetectorListFile(CKorvelDlg& dlg, const std::string& file)
    {
        const auto microscope = [] { return dynamic_cast<CMicroscopeParameterDlg*>(CWnd::GetActiveWindow()); };
        ui->Then([microscope] {
            ASSERT_NE(microscope(), nullptr);
            EXPECT_TRUE(UserInput::Click(Item(*microscope(), CMicroscopeParameterDlg::IDC_DETECTOR_SETUP)));
        });
        ui->Then([this, file] {
            auto* detectors = dynamic_cast<CDetectorSetupDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(detectors, nullptr);
            ui->ExpectFileDialog({file});
            EXPECT_TRUE(UserInput::Click(Item(*detectors, CDetectorSetupDlg::IDC_LOAD)));
            EXPECT_TRUE(UserInput::Click(Item(*detectors, IDOK)));
        });
        ui->Then([microscope] {
            ASSERT_NE(microscope(), nullptr);
            EXPECT_TRUE(UserInput::Click(Item(*microscope(), IDOK)));
        });
        EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_MICROSCOPE)));
    }

    testsupport::ScratchDir scratch;
};

// The main window with a counter behind the "Start Calculation ..." button.
class CountingKorvelDlg : public CKorvelDlg {
public:
    explicit CountingKorvelDlg(const KorvelStartup& startup) : CKorvelDlg(startup)
    {
        MapCommand(IDC_BUTTON_CALCULATE, BN_CLICKED, [this] { ++starts; });
    }
    int starts = 0;
};
