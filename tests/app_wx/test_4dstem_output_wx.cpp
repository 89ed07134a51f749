// The 4D-STEM files of a scan as the user meets them on the smallest screen the program is made for:
// a run that fails over a folder holding an earlier data set of the same name says in the status box
// that it kept none of its files and leaves the earlier set as it was; a sound run says what it wrote.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

class FourDStemOnDesktop : public DesktopTest {
protected:
    FourDStemOnDesktop() : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    testsupport::ScratchDir scratch;
};

std::map<std::string, std::string> FolderBytes(const fs::path& dir)
{
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        found[e.path().filename().string()] = e.is_directory() ? "<folder>" : testsupport::ReadBytes(e.path());
    return found;
}

// The desktop tests' vacuum scan with pattern files and their average into folder, named scan.
void SetUpScan(CKorvelDlg& dlg, const fs::path& folder, bool nan)
{
    UseVacuumScan(dlg, nan);
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_b4dStemPatterns = ms.m_b4dStemAverage = 1;
    ms.m_b4dStemCrop = 0;
    ms.m_strOutFolder = folder.string() + "/";
    ms.m_strOutName = "scan";
}

TEST_F(FourDStemOnDesktop, AFailedRunKeepsTheEarlierDataSetAndTheStatusBoxSaysSo)
{
    const fs::path folder = scratch.path() / "out";
    fs::create_directories(folder);
    // The earlier data set of the name, as a run of the day before left it.
    for (const char* name : {"scan_0000_0000.dat", "scan_0000_0001.dat", "scan_0001_0000.dat", "scan_0001_0001.dat",
                             "scan_avg.dat", "scan.json"})
        testsupport::WriteBytes(folder / name, std::string("earlier ") + name);
    const auto earlier = FolderBytes(folder);

    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    ASSERT_TRUE(dlg.Create(CKorvelDlg::IDD));
    dlg.KillTimer(CKorvelDlg::kSplashTimer);
    ShowOnDesktop(*wx, dlg, 400);
    ASSERT_TRUE(dlg.m_MultiSlice.IsLoaded());
    const auto run = [&](const char* last) {
        ASSERT_NE(dlg.m_StatusHistory.back().rfind(last, 0), 0u);
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return dlg.m_StatusHistory.back().rfind(last, 0) == 0; }, 60000))
            << dlg.m_StatusHistory.back();
        wx->RunUntil([] { return false; }, 300);
    };

    SetUpScan(dlg, folder, true);
    run("- the scan result is discarded.");
    std::string shown = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(shown.find("Error: The calculation result holds 4 of 4 values that are no finite number"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("- 4D-STEM: none of the 4 pattern files this run wrote were kept, and no average or "
                         "description was written; files of the name [" +
                         (folder / "scan").string() + "] from an earlier run are unchanged."),
              std::string::npos)
        << shown;
    EXPECT_EQ(FolderBytes(folder), earlier);
    Photograph(dlg.m_hWnd, "app_wx_4dstem_failed_1024x768.png");

    // The same scan over a sound slice replaces the earlier set and says what it wrote.
    SetUpScan(dlg, folder, false);
    run("- 4D-STEM data set written:");
    shown = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(shown.find("- 4D-STEM data set written: 4 pattern files, the averaged pattern and the description [" +
                         (folder / "scan").string() + ".json]."),
              std::string::npos)
        << shown;
    const auto now = FolderBytes(folder);
    ASSERT_EQ(now.size(), earlier.size());
    for (const auto& [name, bytes] : now) {
        EXPECT_NE(bytes, earlier.at(name)) << name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) {
            EXPECT_EQ(bytes.size(), 64u * 64u * 4u) << name;
        }
    }
    Photograph(dlg.m_hWnd, "app_wx_4dstem_written_1024x768.png");
    dlg.DestroyWindow();
}

}  // namespace
