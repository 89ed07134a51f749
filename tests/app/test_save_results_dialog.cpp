// The save results dialog on the headless backend, given result arrays directly: what it shows, the
// selection arrows, the folder chooser, and writing through its worker behind the wait dialog.
#include "AppFixture.h"

#include "app/dialogs/SaveResultsDlg.h"
#include "params/LogFile.h"
#include "tests/support/WaitUntil.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace {

using Dlg = CSaveResultsDlg;

// Tests script the user's steps with ui->Then before calling DoModal, which runs them while the
// dialog is open. A script therefore has to end with a click on OK, or DoModal would have no
// reason to return. The log lies beside the output folder, not in it, so that Written() lists
// saved files alone.
class SaveResultsDialogTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        fs::create_directories(out());
        log.SetPath(scratch.file("log.txt"));
        // Each value equals its own index, so the bytes of a written file show which part of the
        // stack they came from.
        for (std::size_t i = 0; i < stack.size(); ++i)
            stack[i] = float(i);
    }
    // A scan of 4 x 3 points, 2 planes and 2 detectors, named as the detector list names them.
    void Fill(Dlg& dlg)
    {
        dlg.m_pLog = &log;
        dlg.m_pData = stack.data();
        // The stack runs by column, row, plane, then detector: the value at x, y of plane z and
        // detector d is at ((d * 2 + z) * 3 + y) * 4 + x.
        dlg.m_nNX = 4, dlg.m_nNY = 3, dlg.m_nNZ = 2, dlg.m_nNDet = 2;
        dlg.m_DetectorNames = {"HAADF", "BF"};
        // The selection is passed zero-based: plane 1 is shown as "2" in the dialog, and detector
        // 0 is HAADF.
        dlg.SetSelection("Scan Image", 1, 0, "HAADF");
        dlg.m_strFolder = out().string() + "/";
        dlg.m_strTitle = Dlg::ProposedTitle("");
    }
    fs::path out() const { return scratch.path() / "out"; }
    // Bare names in a set, since the order in which a directory is listed is not fixed.
    std::set<std::string> Written() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(out()))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string LogText() { return testsupport::ReadBytes(scratch.file("log.txt")); }
    std::string Text(const Dlg& dlg, int id) { return State(dlg, id).text; }
    // Presses "Write Files" and lets the wait dialog see the worker's end.
    void WriteFiles(Dlg& dlg)
    {
        // Both steps are just queued here and run inside the caller's DoModal, so dlg has to live
        // until that returns. The click opens the wait dialog, and the second step runs while it
        // is up.
        ui->Then([&] { EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_WRITE_FILES))); });
        ui->Then([&] {
            // The worker runs in real time, but the dialog's timer follows the test's clock. So
            // wait for a status of 0 or more first, then advance one period to let the timer see
            // it; advancing earlier could find the worker still busy.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return dlg.m_WaitDlg.m_nStatus >= 0; }));
            ui->Advance(CWaitDlg::kTimerPeriod);
        });
    }

    CLogFile log;
    // 48 floats: four planes of 12, two for each detector.
    std::vector<float> stack = std::vector<float>(4 * 3 * 2 * 2);
};

TEST_F(SaveResultsDialogTest, ShowsTheResultAndOffersTheFormats)
{
    for (int images : {0, 1}) {
        Dlg dlg;
        Fill(dlg);
        dlg.m_nNDet = 3;  // one detector without a name in the list
        dlg.m_bImageFormats = images;
        // Entry 2, MRC, is in the short list of 3 formats as well as in the long one of 7, so the
        // selection holds in both passes.
        dlg.m_nFormat = 2;
        ui->Then([&] {
            EXPECT_EQ(Text(dlg, Dlg::IDC_RESULT_TYPE), "Scan Image");
            EXPECT_EQ(Text(dlg, Dlg::IDC_NX), "4");
            EXPECT_EQ(Text(dlg, Dlg::IDC_NY), "3");
            EXPECT_EQ(Text(dlg, Dlg::IDC_NZ), "2");
            EXPECT_EQ(Text(dlg, Dlg::IDC_NDET), "3");
            EXPECT_EQ(Text(dlg, Dlg::IDC_SEL_Z), "2");
            EXPECT_EQ(Text(dlg, Dlg::IDC_DETECTOR), "HAADF");
            EXPECT_EQ(Text(dlg, Dlg::IDC_TITLE), "img");
            EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT), "- initialized: Nothing saved yet.");
            const auto& items = State(dlg, Dlg::IDC_FORMAT).items;
            ASSERT_EQ(items.size(), images ? 7u : 3u);
            EXPECT_EQ(items[0], "Raw Data Files (DAT)");
            EXPECT_EQ(items[2], "MRC Data File (MRC)");
            if (images) {
                EXPECT_EQ(items[6], "Windows Bitmap (BMP)");
            }
            EXPECT_EQ(State(dlg, Dlg::IDC_FORMAT).curSel, 2);
            EXPECT_EQ(State(dlg, Dlg::IDC_ALL_Z).check, 1);
            // The dialog completes the caller's list itself: the third detector, index 2, becomes
            // "Det002".
            EXPECT_EQ(dlg.m_DetectorNames, (std::vector<std::string>{"HAADF", "BF", "Det002"}));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
}

TEST_F(SaveResultsDialogTest, ArrowsMoveTheSelectionWithinTheCounts)
{
    Dlg dlg;
    Fill(dlg);
    dlg.m_nNDet = 3;
    dlg.m_DetectorNames = {"HAADF", "BF"};
    // Indices 8 and 6 fall back to plane 2 of 2 and detector 3 of 3. The name passed is empty, so
    // the one shown comes from the completed list.
    dlg.SetSelection("Scan Image", 8, 6, "");  // beyond both counts: the last ones
    ui->Then([&] {
        EXPECT_EQ(Text(dlg, Dlg::IDC_SEL_Z), "2");
        EXPECT_EQ(Text(dlg, Dlg::IDC_DETECTOR), "Det002");
        HWND z = Item(dlg, Dlg::IDC_SPIN_Z), det = Item(dlg, Dlg::IDC_SPIN_DETECTOR);
        // The up arrow reports a negative change: it raises the selection.
        EXPECT_TRUE(UserInput::Spin(z, true));
        EXPECT_EQ(Text(dlg, Dlg::IDC_SEL_Z), "2") << "not above NZ";
        // From 2 the first press gives 1, and the other two must change nothing.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(UserInput::Spin(z, false));
        EXPECT_EQ(Text(dlg, Dlg::IDC_SEL_Z), "1") << "not below 1";
        // From 3 the presses give 2, 1, 1, 1; the last two test the lower end.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(UserInput::Spin(det, false));
        // The selected detector is counted from 1 here, unlike the index given to SetSelection.
        EXPECT_EQ(dlg.m_nSelDet, 1);
        EXPECT_EQ(Text(dlg, Dlg::IDC_DETECTOR), "HAADF");
        // Three presses up from 1 give 2, 3 and 3 again, so the last name repeats.
        const char* names[] = {"BF", "Det002", "Det002"};
        for (const char* name : names) {
            EXPECT_TRUE(UserInput::Spin(det, true));
            EXPECT_EQ(Text(dlg, Dlg::IDC_DETECTOR), name);
        }
        EXPECT_EQ(dlg.m_nSelDet, 3);
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(SaveResultsDialogTest, TheFolderChooserSetsTheFolder)
{
    Dlg dlg;
    Fill(dlg);
    const std::string chosen = scratch.file("chosen");
    fs::create_directories(chosen);
    // The answers are used in the order queued: the first click meets a cancelled chooser, the
    // second gets the folder.
    ui->ExpectFolderDialogCancel();
    ui->ExpectFolderDialog(chosen);
    ui->Then([&] {
        EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_SELECT_FOLDER)));
        EXPECT_EQ(dlg.m_strFolder, out().string() + "/") << "cancelled: nothing changes";
        EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_SELECT_FOLDER)));
        // The chooser returns no trailing slash. The dialog adds one, as file names are appended
        // directly to the folder.
        EXPECT_EQ(Text(dlg, Dlg::IDC_FOLDER), chosen + "/");
        // Newest line first: a message is put above what the output box already shows.
        EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT),
                  "- changed the output folder to [" + chosen + "/]\r\n- initialized: Nothing saved yet.");
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_strFolder, chosen + "/");
}

TEST_F(SaveResultsDialogTest, WriteFilesSavesOnTheWorkerAndShowsTheOutputLog)
{
    Dlg dlg;
    Fill(dlg);
    dlg.m_nFormat = CResultExport::FormatDat;
    // These steps must be queued before WriteFiles, so that the choices are made when the button
    // is pressed. The click takes the check off "all detectors", and the arrow moves the selection
    // from HAADF to BF. All planes stay checked, which gives two files.
    ui->Then([&] {
        // The user's choices count: one detector, the title typed.
        EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_ALL_DETECTORS)));
        EXPECT_TRUE(UserInput::Type(Item(dlg, Dlg::IDC_TITLE), "run"));
        EXPECT_TRUE(UserInput::Spin(Item(dlg, Dlg::IDC_SPIN_DETECTOR), true));
    });
    WriteFiles(dlg);
    ui->Then([&] {
        // Status 0 means success; the failing saves further down end with 2.
        EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 0);
        EXPECT_EQ(dlg.m_WaitDlg.m_bAbortEnabled, 0);
        EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT), "- Finished saving 2D raw data files.\r\n"
                                              "- Saving raw data to 2 single files of size 4 x 3 x 32-bit float\r\n"
                                              "- initialized: Nothing saved yet.");
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Files count planes from 1, so index 1 is in run_BF_002.dat. Its bytes are the floats 36 to
    // 47 of the stack, 12 x 4 = 48 bytes.
    EXPECT_EQ(Written(), (std::set<std::string>{"run_BF_001.dat", "run_BF_002.dat"}));
    // Plane 1 of detector 1 starts at (1 * 2 + 1) * 12.
    EXPECT_EQ(testsupport::ReadBytes(out() / "run_BF_002.dat"),
              std::string(reinterpret_cast<const char*>(stack.data() + 36), 48));
    const std::string text = LogText();
    EXPECT_NE(text.find("Raw data was written to file [" + (out() / "run_BF_002.dat").string() + "]."), std::string::npos);
    EXPECT_NE(text.find("Data successfully saved."), std::string::npos);
}

TEST_F(SaveResultsDialogTest, AFormatBeyondTheListSavesNothingAndSaysSo)
{
    Dlg dlg;
    Fill(dlg);
    dlg.m_nFormat = 5;  // an image format stored in the setup, but no display settings now
    // Without image formats the list ends at index 2, so 5 selects nothing and the combo box
    // reports -1.
    ui->Then([&] { EXPECT_EQ(State(dlg, Dlg::IDC_FORMAT).curSel, -1); });
    // The worker is started even so; the refusal comes from the save itself, as status 2.
    WriteFiles(dlg);
    ui->Then([&] {
        EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 2);
        // A find that may match only at position 0 checks how the text starts, that is, its newest
        // line.
        EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT).rfind("- Error: the output format is not available. Nothing saved.\r\n", 0), 0u);
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(LogText().find("Data successfully saved."), std::string::npos);
    // The format in the message is the empty selection, -1, not the 5 set before.
    EXPECT_NE(LogText().find("Error: Failed to save data, the output format -1 is not available."), std::string::npos);
}

// Without a title the files would be hidden ones named by their extension alone.
TEST_F(SaveResultsDialogTest, AnEmptyTitleIsRefusedAndWritesNothing)
{
    // A title of blanks alone counts as empty.
    for (const char* title : {"", "  "}) {
        SCOPED_TRACE(std::string("title \"") + title + "\"");
        Dlg dlg;
        Fill(dlg);
        dlg.m_nFormat = CResultExport::FormatMrc;
        ui->Then([&] {
            EXPECT_TRUE(UserInput::Type(Item(dlg, Dlg::IDC_TITLE), title));
            // Queued within the step, right before the click that brings up the box.
            ui->ExpectMessageBox("Please enter a file title: it starts the name of every file written.", IDOK);
            EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_WRITE_FILES)));
            EXPECT_EQ(ui->MessageBoxes().back().caption, "Save Results");
            // The focus lands in the title field, where the user has to type.
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(Dlg::IDC_TITLE));
            EXPECT_FALSE(dlg.m_WaitDlg.m_pThread);  // no worker started
            // The refusal leaves the dialog open, so it still has to be closed here.
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_TRUE(Written().empty());
    }
}

// Files the save would replace are named in a question first; No writes nothing, Yes replaces them.
TEST_F(SaveResultsDialogTest, ReplacingFilesAsksFirst)
{
    struct Case {
        const char* what;
        int format;
        std::vector<std::string> existing;  // files there before the save
        std::vector<std::string> named;     // the files the question names
    };
    // With two detectors an MRC save writes img_HAADF.mrc and img_BF.mrc, and a raw save writes
    // four files, one for each plane and detector. In the last case img.mrc is therefore not a
    // file the save would touch, and no question is due.
    const Case cases[] = {
        {"one MRC stack of two", CResultExport::FormatMrc, {"img_BF.mrc"}, {"img_BF.mrc"}},
        {"raw images", CResultExport::FormatDat, {"img_HAADF_002.dat", "img_BF_001.dat"},
         {"img_HAADF_002.dat", "img_BF_001.dat"}},
        {"another title's files", CResultExport::FormatMrc, {"other.mrc", "img.mrc"}, {}},
    };
    for (const Case& c : cases)
        for (const int answer : {IDNO, IDYES}) {
            SCOPED_TRACE(std::string(c.what) + (answer == IDYES ? ", yes" : ", no"));
            // Each pass starts from an emptied folder, or the files of the pass before would bring
            // up questions of their own.
            fs::remove_all(out());
            fs::create_directories(out());
            for (const std::string& name : c.existing)
                testsupport::WriteBytes(out() / name, "previous");
            Dlg dlg;
            Fill(dlg);
            dlg.m_nFormat = c.format;
            // The list of boxes keeps growing over the passes, so the check further down compares
            // with the count taken here.
            const size_t boxes = ui->MessageBoxes().size();
            if (!c.named.empty())
                ui->ExpectMessageBox(c.named.size() == 1 ? "This file exists already:\n" : "These files exist already:\n",
                                     answer);
            const bool asked = !c.named.empty();
            // WriteFiles cannot be used after No: it waits for a worker's status, and no worker is
            // started.
            if (asked && answer == IDNO)
                ui->Then([&] {
                    EXPECT_TRUE(UserInput::Click(Item(dlg, Dlg::IDC_WRITE_FILES)));
                    EXPECT_FALSE(dlg.m_WaitDlg.m_pThread);  // no worker started
                    EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT).rfind("- Nothing saved: the files exist already.\r\n", 0), 0u);
                });
            else
                WriteFiles(dlg);
            ui->Then([&] { EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK))); });
            EXPECT_EQ(dlg.DoModal(), IDOK);
            ASSERT_EQ(ui->MessageBoxes().size(), boxes + (asked ? 1 : 0));
            if (asked) {
                const auto& box = ui->MessageBoxes().back();
                EXPECT_EQ(box.caption, "Save Results");
                // Each file stands in the question with its full path, on a line of its own.
                for (const std::string& name : c.named)
                    EXPECT_NE(box.text.find((out() / name).string() + "\n"), std::string::npos) << name;
            }
            const bool written = !asked || answer == IDYES;
            for (const std::string& name : c.existing) {
                // A file changes only if the question named it and the save went ahead; the others
                // must still hold "previous".
                const bool replaced = std::find(c.named.begin(), c.named.end(), name) != c.named.end() && written;
                EXPECT_EQ(testsupport::ReadBytes(out() / name) == "previous", !replaced) << name;
            }
            const size_t produced = c.format == CResultExport::FormatDat ? 4 : 2;
            // Replaced files are in both counts, so they are taken off once. For the raw images
            // that is 4 + 2 - 2 = 4, for the other title's files 2 + 2 - 0 = 4. After No just the
            // existing files remain.
            EXPECT_EQ(Written().size(), written ? produced + c.existing.size() - c.named.size() : c.existing.size());
        }
}

// A save that stops at a file says so at the top of the dialog's log, naming the file, below nothing
// else: the user sees why nothing more was written without opening the log file.
TEST_F(SaveResultsDialogTest, AFailedWriteEndsTheOutputLogWithItsFailureLine)
{
    struct Case {
        const char* what;
        int format;
        std::string folder;
        std::string summary;
        std::string failure;  // the line, after "- "
    };
    const std::string missing = (scratch.path() / "no such folder").string() + "/";
    const std::string full = (scratch.path() / "full").string() + "/";
    // The summary gives the number of files planned, 2 for MRC and 4 for single images, while the
    // failure names the first of them, HAADF, as the save stops there.
    const std::vector<Case> cases = {
        {"MRC into a missing folder", CResultExport::FormatMrc, missing,
         "Saving 3D raw data to 2 MRC file(s) of size 4 x 3 x 2 x 32-bit float",
         "Error: Failed to open file [" + missing + "img_HAADF.mrc] for saving data."},
        {"raw images into a missing folder", CResultExport::FormatDat, missing,
         "Saving raw data to 4 single files of size 4 x 3 x 32-bit float",
         "Error: Failed to open file [" + missing + "img_HAADF_001.dat]."},
        {"PNG images into a missing folder", CResultExport::FormatPng, missing, "Saving data to 4 PNG images of size 4 x 3",
         "Error: Failed to save image file [" + missing + "img_HAADF_001.png]."},
        {"MRC onto a full disk", CResultExport::FormatMrc, full,
         "Saving 3D raw data to 2 MRC file(s) of size 4 x 3 x 2 x 32-bit float",
         "Error: Failed to write file [" + full + "img_HAADF.mrc]."},
    };
    for (const Case& c : cases) {
        if (c.folder == full) {
            // On Linux this device can be opened, but writing to it fails as on a full disk. That
            // separates "Failed to write" from the "Failed to open" of a missing folder. Where it
            // does not exist, the case is left out.
            if (!fs::exists("/dev/full"))
                continue;
            fs::create_directories(full);
            // A device is written in place, not replaced: no question.
            fs::create_symlink("/dev/full", full + "img_HAADF.mrc");
        }
        SCOPED_TRACE(c.what);
        Dlg dlg;
        Fill(dlg);
        dlg.m_bImageFormats = 1;
        dlg.m_PVParams.m_nRangeMode = 1;
        dlg.m_nFormat = c.format;
        dlg.m_strFolder = c.folder;
        WriteFiles(dlg);
        ui->Then([&] {
            EXPECT_EQ(dlg.m_WaitDlg.m_nStatus, 2);
            // The whole text is compared, so a line for a further file after the failure would be
            // noticed.
            EXPECT_EQ(Text(dlg, Dlg::IDC_OUTPUT),
                      "- " + c.failure + "\r\n- " + c.summary + "\r\n- initialized: Nothing saved yet.");
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_NE(LogText().find(c.failure), std::string::npos);
    }
    // The log is shared by all the cases, so this one look covers them together.
    EXPECT_EQ(LogText().find("Data successfully saved."), std::string::npos);
}

// Fill() builds its title this way, which is why the files in the tests above start with "img"
// unless another title is typed.
TEST(SaveTitle, AnEmptyStoredTitleProposesImg)
{
    EXPECT_EQ(CSaveResultsDlg::ProposedTitle(""), "img");
    EXPECT_EQ(CSaveResultsDlg::ProposedTitle("scan"), "scan");
}

} // namespace
