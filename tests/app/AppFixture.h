// A headless session with the program's window resources, and a start-up whose data folder lies in a
// scratch folder. With the slice library, the executable seems to sit beside the built libDovrin.so.
#pragma once

#include "../support/TestFiles.h"
#include "../ui/UiFixture.h"

#include "app/dialogs/KorvelDlg.h"

#include <filesystem>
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
