// The 4D-STEM files of a scan as the user meets them on the smallest screen the program is made for:
// a run that fails over a folder holding an earlier data set of the same name says in the status box
// that it kept none of its files and leaves the earlier set as it was; a sound run says what it wrote;
// a run on a full disk shows one file-error box and its progress box never says it finished, also where
// the raw dump after it fails on the same disk.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/SaveTemporaries.h"
#include "platform/ui/FileErrorBox.h"
#include "setup/dialogs/MultisliceDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The desktop backend with message boxes recorded instead of shown (a real one would wait for a
// person), and every text the progress box's status line showed.
class WatchingWxBackend : public ProgressWatching<WxBackend> {
public:
    int MessageBox(HWND, const std::string& text, const std::string&, UINT) override
    {
        boxes.push_back(text);
        return IDOK;
    }
    std::vector<std::string> boxes;
};

class FullDiskOnDesktop : public DesktopTestOf<WatchingWxBackend> {
protected:
    FullDiskOnDesktop()
        : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768))
    {
    }
    void TearDown() override
    {
        fileErrors.reset();
        if (owner && owner->m_hWnd)
            owner->DestroyWindow();
        owner.reset();
        DesktopTestOf::TearDown();
    }
    // The main window shown with the program's file-error box, as the application installs it, and set
    // up for the vacuum scan writing its pattern files, without their average, into folder.
    CKorvelDlg& Open(const fs::path& folder)
    {
        fs::create_directories(folder);
        owner = std::make_unique<CKorvelDlg>(DesktopStartup(scratch.path()));
        CKorvelDlg& dlg = *owner;
        EXPECT_TRUE(dlg.Create(CKorvelDlg::IDD));
        dlg.KillTimer(CKorvelDlg::kSplashTimer);
        fileErrors = std::make_unique<CFileErrorBox>([&dlg](const std::string& line) { dlg.m_Log.Write(line); });
        ShowOnDesktop(*wx, dlg, 400);
        EXPECT_TRUE(dlg.m_MultiSlice.IsLoaded());
        SetUpScan(dlg, folder, false);
        dlg.m_Params.m_MSParams.m_b4dStemAverage = 0;
        dlg.SyncControls(0);
        return dlg;
    }

    testsupport::ScratchDir scratch;
    std::unique_ptr<CKorvelDlg> owner;
    std::unique_ptr<CFileErrorBox> fileErrors;
};

TEST_F(FullDiskOnDesktop, ARunOnAFullDiskShowsOneBoxAndNeverSaysItFinished)
{
    const fs::path folder = scratch.path() / "out";
    CKorvelDlg& dlg = Open(folder);
    ASSERT_FALSE(HasFailure());

    // The disk fills after the first pattern file: every later one fails.
    std::atomic<int> patterns{0};
    const std::string first = (folder / "scan_0000_0001.dat").string();
    const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target.rfind((folder / "scan_").string(), 0) == 0 && ++patterns > 1)
            return SaveWriteFault{16, ENOSPC};
        return std::nullopt;
    });
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    const std::string said = "3 4D-STEM output files could not be written.";
    const auto ended = [&] {
        return std::find(dlg.m_StatusHistory.begin(), dlg.m_StatusHistory.end(), said) != dlg.m_StatusHistory.end();
    };
    ASSERT_TRUE(wx->RunUntil(ended, 60000)) << dlg.m_StatusHistory.back();
    // The box waits in the queue of the window thread: give it its turn.
    wx->RunUntil([&] { return !wx->boxes.empty(); }, 5000);
    wx->RunUntil([] { return false; }, 300);
    SetSaveFaultHook(previous);

    ASSERT_EQ(wx->boxes.size(), 1u) << testing::PrintToString(wx->boxes);
    EXPECT_EQ(wx->boxes[0], "The disk is full while accessing [" + first + "]: " + std::strerror(ENOSPC) +
                                ". 3 4D-STEM output files of this run could not be written.");
    ASSERT_FALSE(wx->progress.empty());
    for (const std::string& text : wx->progress)
        EXPECT_EQ(text.find("finished"), std::string::npos) << text;
    EXPECT_EQ(wx->progress.back(), "Scan image calculated. " + said);
    const std::string shown = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(shown.find("- 4D-STEM: none of the 1 pattern files this run wrote were kept, and no average or "
                         "description was written."),
              std::string::npos)
        << shown;
    EXPECT_TRUE(fs::is_empty(folder));
    Photograph(dlg.m_hWnd, "app_wx_4dstem_full_disk_1024x768.png");
}

// The data folder on the same full disk: the raw dump after the run fails too, and the run still shows
// one box, which names the 4D-STEM files it could not write and both files of the dump.
TEST_F(FullDiskOnDesktop, WithTheDataFolderOnTheFullDiskOneBoxNamesEveryFileNotWritten)
{
    const fs::path folder = scratch.path() / "out";
    CKorvelDlg& dlg = Open(folder);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(dlg.m_strDataFolder.empty());
    // An earlier dump pair, which stays.
    const std::string dump = dlg.m_strDataFolder + "ScanDump.dat", info = dlg.m_strDataFolder + "ScanDump_info.txt";
    testsupport::WriteBytes(dump, "earlier dump");
    testsupport::WriteBytes(info, "earlier description");

    // The disk fills after the first pattern file: every later file on it fails, the dump's too.
    std::atomic<int> patterns{0};
    const std::string first = (folder / "scan_0000_0001.dat").string();
    const SaveFaultHook previous = SetSaveFaultHook([&](const std::string& target) -> std::optional<SaveWriteFault> {
        if (target.rfind((folder / "scan_").string(), 0) == 0 && ++patterns > 1)
            return SaveWriteFault{16, ENOSPC};
        if (target.rfind(dlg.m_strDataFolder, 0) == 0 && patterns > 0)
            return SaveWriteFault{0, ENOSPC};
        return std::nullopt;
    });
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
    const auto ended = [&] {
        return std::find(dlg.m_StatusHistory.begin(), dlg.m_StatusHistory.end(), "Error: Backup of raw data failed.") !=
               dlg.m_StatusHistory.end();
    };
    ASSERT_TRUE(wx->RunUntil(ended, 60000)) << dlg.m_StatusHistory.back();
    wx->RunUntil([&] { return !wx->boxes.empty(); }, 5000);
    wx->RunUntil([] { return false; }, 500);
    SetSaveFaultHook(previous);

    ASSERT_EQ(wx->boxes.size(), 1u) << testing::PrintToString(wx->boxes);
    const std::string full = std::string(": ") + std::strerror(ENOSPC) + ".";
    EXPECT_EQ(wx->boxes[0], "The disk is full while accessing [" + first + "]" + full +
                                " 3 4D-STEM output files of this run could not be written. The disk is full while "
                                "accessing [" + dump + "]" + full + " The raw backup [" + dump +
                                "] and its description [" + info + "] were not written; an earlier backup there is "
                                "unchanged.");
    EXPECT_EQ(testsupport::ReadBytes(dump), "earlier dump");
    EXPECT_EQ(testsupport::ReadBytes(info), "earlier description");
    for (const std::string& text : wx->progress)
        EXPECT_EQ(text.find("finished"), std::string::npos) << text;
    Photograph(dlg.m_hWnd, "app_wx_4dstem_full_disk_dump_1024x768.png");
}

}  // namespace
