// Detector list files through the detector setup dialog: the exact bytes written, what is read back,
// which files are refused, dropped files and a save that fails.
#include "SetupDialogFixture.h"
#include "SetupTestData.h"

#include "setup/dialogs/DetectorListFile.h"
#include "setup/dialogs/DetectorSetupDlg.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

namespace {

using Dlg = CDetectorSetupDlg;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The tail expected on each saved detector line. Its four leading blanks follow the six that the
// expected text already has after the profile.
const std::string kLineComment =
    "    # detector definition: theta1, theta2 [mrad], phi0, phi1 [deg], dcx, dcy [mrad], name, sensitivity profile";

// A list file as another program would write it: the given lines with CR LF.
std::string File(const std::vector<std::string>& lines)
{
    // Every line gets its CR LF, the last one included, so these files always end with a complete
    // line.
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

class DetectorListFileTest : public SetupDialogTest {
protected:
    // Queues the steps first, since DoModal returns only after one of them has ended the dialog.
    // The log is attached before opening so that messages from loading and saving can be checked
    // afterwards.
    intptr_t Run(Dlg& dlg, std::function<void()> steps)
    {
        dlg.m_pLog = &log;
        ui->Then(std::move(steps));
        return dlg.DoModal();
    }

    // Opens a dialog on `start`, loads `path` through Load and returns the list after OK.
    std::vector<CDetectorParams> LoadThroughDialog(const std::vector<CDetectorParams>& start, const std::string& path,
                                                   std::string* listFile = nullptr)
    {
        // Each call makes its own dialog, so no list file name carries over from an earlier load
        // and the chooser starts from the default name.
        Dlg dlg;
        dlg.m_Detectors = start;
        Run(dlg, [&] {
            ui->ExpectFileDialog({path});
            Click(dlg, Dlg::IDC_LOAD);
            Click(dlg, IDOK);
        });
        // The pointer is optional; callers that don't need the file name leave it null.
        if (listFile)
            *listFile = dlg.m_strListFile;
        // Holds for both outcomes, as the refused files go through this helper too: a load is not
        // counted as an edit, and neither is a failed one.
        EXPECT_EQ(dlg.m_bModified, 0);
        return dlg.m_Detectors;
    }
};

TEST_F(DetectorListFileTest, SaveWritesTheExactLinesAndLoadReadsThemBackWithoutMoments)
{
    const std::string path = dir->file("two.prm");
    Dlg dlg;
    // The moments 1 and 2 are set only to show that they get lost: the file has no column for
    // them.
    dlg.m_Detectors = {MakeDetector("ADF", 70, 200, "", 1), MakeDetector("BF", 0, 10, "", 2)};
    EXPECT_EQ(Run(dlg, [&] {
                  ui->ExpectFileDialog({path});
                  Click(dlg, Dlg::IDC_SAVE);
                  Click(dlg, IDOK);
              }),
              IDOK);
    // The first three lines are padded to 40 characters before their comment: the quoted title has
    // 23 and gets 17 blanks, the version has 10 and gets 30, the count has 1 and gets 39. Detector
    // lines are not padded to a width. All lines end with CR LF.
    const std::string expected = "'[Detector Parameters]'" + std::string(17, ' ') + "   # detector parameter block\r\n"
                                 "2016021801" + std::string(30, ' ') + "   # detector parameter file version\r\n"
                                 "2" + std::string(39, ' ') + "   # number of detectors defined below = number of lines to read\r\n"
                                 "70.00, 200.00, 0.00, 0.00, 0.00, 0.00, 'ADF', ''      " + kLineComment + "\r\n"
                                 "0.00, 10.00, 0.00, 0.00, 0.00, 0.00, 'BF', ''      " + kLineComment + "\r\n";
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(dlg.m_strListFile, path);
    // Nothing was edited between opening and saving, and the save itself doesn't set the flag.
    EXPECT_EQ(dlg.m_bModified, 0);
    ASSERT_EQ(ui->FileDialogs().size(), 1u);
    EXPECT_FALSE(ui->FileDialogs()[0].open);
    EXPECT_TRUE(ui->FileDialogs()[0].overwritePrompt);
    EXPECT_EQ(ui->FileDialogs()[0].initialFile, "detectors.prm");
    EXPECT_EQ(ui->FileDialogs()[0].defaultExt, "prm");
    EXPECT_TRUE(Logged("Detector parameters saved to file [" + path + "]"));

    std::string listFile;
    // The starting list differs from the file in names, radii, profile and moment, so any value
    // left over from it would show in the comparisons below.
    const std::vector<CDetectorParams> back =
        LoadThroughDialog({MakeDetector("old", 1, 2, "p.txt", 1), MakeDetector("old2", 1, 2)}, path, &listFile);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(listFile, path);
    // Index 1, because the fixture records the choosers of both dialogs in one list; index 0 is
    // the save above.
    EXPECT_EQ(ui->FileDialogs()[1].initialFile, "detectors.prm");  // a fresh dialog starts from the default name
    // Exact comparison is possible because 70, 200, 0 and 10 lose nothing when written with two
    // decimals.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].m_strName, dlg.m_Detectors[i].m_strName);
        EXPECT_EQ(back[i].m_fTheta1, dlg.m_Detectors[i].m_fTheta1);
        EXPECT_EQ(back[i].m_fTheta2, dlg.m_Detectors[i].m_fTheta2);
        EXPECT_EQ(back[i].m_strProfile, "");
        EXPECT_EQ(back[i].m_nMoment, 0) << "a list file carries no moment";
    }
    EXPECT_TRUE(Logged("Detector parameters loaded from file [" + path + "]"));
}

// One dialog goes through three choosers, and the order counts: the first save creates the file
// that the load then reads and sets the name that the later choosers start from. A cancelled
// chooser is recorded as well, hence three entries.
TEST_F(DetectorListFileTest, LoadAndSaveStartFromTheLastFile)
{
    const std::string first = dir->file("first.prm");
    Dlg dlg;
    dlg.m_Detectors = {MakeDetector("ADF", 70, 200)};
    EXPECT_EQ(Run(dlg, [&] {
                  ui->ExpectFileDialog({first});
                  Click(dlg, Dlg::IDC_SAVE);
                  ui->ExpectFileDialog({first});
                  Click(dlg, Dlg::IDC_LOAD);
                  ui->ExpectFileDialogCancel();
                  Click(dlg, Dlg::IDC_SAVE);
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(ui->FileDialogs().size(), 3u);
    EXPECT_EQ(ui->FileDialogs()[1].initialFile, first);
    EXPECT_TRUE(ui->FileDialogs()[1].open);
    EXPECT_EQ(ui->FileDialogs()[2].initialFile, first);
    ASSERT_EQ(ui->FileDialogs()[1].filters.size(), 1u);
    EXPECT_EQ(ui->FileDialogs()[1].filters[0].label, "Detector Parameters (*.prm)");
}

// The version line decides whether the profile is read, and the count line decides how many
// detector lines are.
TEST_F(DetectorListFileTest, OlderVersionLoadsWithoutProfilesAndExtraLinesAreIgnored)
{
    const std::string old = dir->file("old.prm");
    // The first detector line does carry a profile, yet under this version it comes back empty;
    // the second has none and is accepted. Blanks around the numbers and a trailing comment do no
    // harm, and the blank within the quoted name is kept.
    WriteBytes(old, File({"'[Detector Parameters]'   # comment", "2013041001   # v", "2   # n",
                          " 40.5 , 160, 0, 90, 0.25, -1, 'HAADF seg', 'ignored'  # c", "0, 12, 0, 0, 0, 0, 'BF'  # c"}));
    std::vector<CDetectorParams> back = LoadThroughDialog({MakeDetector("x", 1, 2)}, old);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_strName, "HAADF seg");
    EXPECT_EQ(back[0].m_fTheta1, 40.5f);
    EXPECT_EQ(back[0].m_fPhi1, 90.0f);
    EXPECT_EQ(back[0].m_fDcx, 0.25f);
    EXPECT_EQ(back[0].m_fDcy, -1.0f);
    EXPECT_EQ(back[0].m_strProfile, "");
    EXPECT_EQ(back[1].m_fTheta2, 12.0f);

    const std::string extra = dir->file("extra.prm");
    // With a count of 1 the reader stops after 'one'. It doesn't get to 'two', nor to the last
    // line, which could not be read as a detector.
    WriteBytes(extra, File({"'[Detector Parameters]'", "2016021801", "1", "1, 2, 0, 0, 0, 0, 'one', 'p.dat'",
                            "3, 4, 0, 0, 0, 0, 'two', ''", "not a detector line"}));
    back = LoadThroughDialog({MakeDetector("x", 1, 2)}, extra);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_strName, "one");
    EXPECT_EQ(back[0].m_strProfile, "p.dat");
}

// A refused file must not change anything, not even in part: not the list with its moments, not
// the name of the list file.
TEST_F(DetectorListFileTest, RefusedFilesLeaveTheListAsItWas)
{
    struct Case {
        const char* what;
        std::string content;
    };
    const std::string header = "'[Detector Parameters]'";
    const std::string line = "70, 200, 0, 0, 0, 0, 'ADF', ''";
    // In "short file" two good lines come before the missing third, so the reader may replace the
    // list only after all announced lines have been read. "profile missing" is an error here
    // although the older version accepts such a line.
    const Case cases[] = {
        {"count 0", File({header, "2016021801", "0"})},
        {"negative count", File({header, "2016021801", "-2", line})},
        {"wrong title", File({"'[Microscope Parameters]'", "2016021801", "1", line})},
        {"short file", File({header, "2016021801", "3", line, line})},
        {"no count line", File({header, "2016021801"})},
        {"profile missing", File({header, "2016021801", "1", "70, 200, 0, 0, 0, 0, 'ADF'"})},
        {"unknown version", File({header, "2020010101", "1", line})},
        {"five numbers", File({header, "2016021801", "1", "70, 200, 0, 0, 0 'ADF', ''"})},
        {"empty file", ""},
    };
    const std::vector<CDetectorParams> start = {MakeDetector("keep", 3, 4, "p.txt", 2), MakeDetector("me", 5, 6)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so the error message checked after the loop has one
        // path to look for.
        const std::string path = dir->file("bad.prm");
        WriteBytes(path, c.content);
        std::string listFile;
        const std::vector<CDetectorParams> back = LoadThroughDialog(start, path, &listFile);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].m_strName, "keep");
        EXPECT_EQ(back[0].m_nMoment, 2);
        EXPECT_EQ(back[1].m_fTheta2, 6.0f);
        EXPECT_EQ(listFile, "detectors.prm");
        // Calls the reader without the dialog: it reports failure with 0 and itself leaves the
        // list it was given at two entries, so the dialog has nothing to restore.
        std::vector<CDetectorParams> direct = start;
        EXPECT_EQ(ReadDetectorListFile(path, direct, nullptr), 0);
        EXPECT_EQ(direct.size(), 2u);
    }
    EXPECT_TRUE(Logged("Error: Failed to load detector parameters from file [" + dir->file("bad.prm") + "]"));
    // The log collects the messages of all cases, so this one check covers every one of them.
    EXPECT_FALSE(Logged("Detector parameters loaded"));
}

TEST_F(DetectorListFileTest, DropReadsOnlyTheFirstFileWithItsWholePath)
{
    // A path well beyond 260 characters.
    std::filesystem::path deep = dir->path();
    // Six directory names of 50 letters with their separators add 306 characters, while each
    // single name stays short enough for the file system.
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, char('a' + i));
    std::filesystem::create_directories(deep);
    const std::string first = (deep / "first.prm").string();
    ASSERT_GT(first.size(), 300u);
    const std::string second = dir->file("second.prm");
    WriteBytes(first, File({"'[Detector Parameters]'", "2016021801", "1", "1, 2, 0, 0, 0, 0, 'dropped', ''"}));
    WriteBytes(second, File({"'[Detector Parameters]'", "2016021801", "1", "5, 6, 0, 0, 0, 0, 'second', ''"}));
    const std::string image = dir->file("picture.png");
    // Just the PNG signature: the file exists and can be opened, but it doesn't begin with the
    // title line of a detector list.
    WriteBytes(image, "\x89PNG\r\n\x1a\n");

    Dlg dlg;
    dlg.m_Detectors = {MakeDetector("A", 1, 2), MakeDetector("B", 3, 4)};
    EXPECT_EQ(Run(dlg, [&] {
                  // The true result says only that the window took the drop. That the image was
                  // refused shows in the list, which still has its two entries.
                  EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {image}));
                  EXPECT_EQ(dlg.m_Detectors.size(), 2u);
                  EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {first, second}));
                  EXPECT_EQ(dlg.m_ListCtrl.GetItemCount(), 1);
                  EXPECT_EQ(Text(dlg, Dlg::IDC_NAME), "dropped");
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(dlg.m_Detectors.size(), 1u);
    EXPECT_EQ(dlg.m_Detectors[0].m_strName, "dropped");
    EXPECT_EQ(dlg.m_strListFile, first);
    EXPECT_EQ(dlg.m_bModified, 0);
    EXPECT_TRUE(Logged("Try loading detector parameters from dropped file [" + image + "]."));
    EXPECT_TRUE(Logged("Error: Failed to load detector parameters from file [" + image + "]"));
    EXPECT_TRUE(Logged("Try loading detector parameters from dropped file [" + first + "]."));
    // The path of the second file appears nowhere in the log, so the dialog didn't even try to
    // load it.
    EXPECT_FALSE(Logged(second));
}

// Makes the write fail half way by means of the process's file size limit, then checks that the
// old file is whole and the dialog's file name has not moved on.
TEST_F(DetectorListFileTest, FailedSaveKeepsTheOldFileAndTheListFileName)
{
    const std::string path = dir->file("kept.prm");
    const std::string previous = File({"'[Detector Parameters]'", "2016021801", "1", "1, 2, 0, 0, 0, 0, 'old', ''"});
    WriteBytes(path, previous);

    // Writes beyond 400 bytes (the new file needs about 560, the log line fits) fail for the length of the save, as on a full disk.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the code under test can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const FileErrorHook oldHook = SetFileErrorHook([](const CFileException&) {});
    Dlg dlg;
    dlg.m_Detectors = {MakeDetector("ADF", 70, 200), MakeDetector("BF", 0, 10)};
    EXPECT_EQ(Run(dlg, [&] {
                  ui->ExpectFileDialog({path});
                  // Only the soft limit is lowered. The hard limit stays as it was, so the process
                  // may raise the soft one again without special rights.
                  struct rlimit small = saved;
                  small.rlim_cur = 400;
                  // The limit applies to every file the process writes, so it is in force only
                  // around the click on Save.
                  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
                  Click(dlg, Dlg::IDC_SAVE);
                  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
                  Click(dlg, IDOK);
              }),
              IDOK);
    // An ASSERT within the lambda leaves only the lambda, possibly with the small limit still set.
    // Restoring it here keeps that from spoiling later tests in the same process.
    setrlimit(RLIMIT_FSIZE, &saved);
    SetFileErrorHook(oldHook);
    std::signal(SIGXFSZ, oldHandler);

    // The old bytes are intact although the new content broke off at the limit, so a save must not
    // truncate or overwrite the target before the new content is completely written.
    EXPECT_EQ(ReadBytes(path), previous);
    EXPECT_EQ(dlg.m_strListFile, "detectors.prm");
    EXPECT_TRUE(Logged("Error: Failed to save detector parameters to file [" + path + "]"));
    // Nothing is left beside it.
    int files = 0;
    // Counts the names that begin with "kept.prm". The file itself gives 1; a leftover such as
    // "kept.prm.tmp" would make it 2.
    for (const auto& e : std::filesystem::directory_iterator(dir->path()))
        files += e.path().filename().string().rfind("kept.prm", 0) == 0;
    EXPECT_EQ(files, 1);
}

}  // namespace
