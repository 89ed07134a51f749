// The sample parameter dialog's slice stack editor on the headless backend with the real slice library:
// editing and deleting in the sequence, periodic stacks, sequence export and import, slice series saving
// and loading, and the names proposed for a series.
#include "SampleDialogFixture.h"

#include "../support/SaveFailures.h"

#include "platform/Format.h"
#include "platform/ui/FileErrorBox.h"
#include "sample/dialogs/SaveSliceDataDlg.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace sampledialog {

TEST_F(SampleDialogTest, SequenceEditing)
{
    // Slices A B C D x y are 0 .. 5.
    MakeSlices({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    Open(1);
    struct Case {
        const char* what;
        std::vector<unsigned> stack;
        std::vector<int> rows;       // selected in the sequence
        std::vector<int> sliceRows;  // selected in the slice list
        int button;
        std::vector<unsigned> result;
        std::vector<int> selected;
    };
    const std::vector<unsigned> abcd{0, 1, 2, 3};
    const Case cases[] = {
        {"move up", abcd, {1, 2}, {}, DataPage::IDC_MOVE_UP, {1, 2, 0, 3}, {0, 1}},
        {"move up from the top", abcd, {0, 2}, {}, DataPage::IDC_MOVE_UP, abcd, {0, 2}},
        {"move down", abcd, {1, 2}, {}, DataPage::IDC_MOVE_DOWN, {0, 3, 1, 2}, {2, 3}},
        {"move down from the bottom", abcd, {1, 3}, {}, DataPage::IDC_MOVE_DOWN, abcd, {1, 3}},
        {"duplicate", abcd, {1, 2}, {}, DataPage::IDC_DUPLICATE, {0, 1, 2, 1, 2, 3}, {1, 2}},
        {"duplicate all", {0, 1}, {}, {}, DataPage::IDC_DUPLICATE_ALL, {0, 1, 0, 1}, {}},
        {"invert", abcd, {0, 2, 3}, {}, DataPage::IDC_INVERT, {3, 1, 2, 0}, {0, 2, 3}},
        {"insert", abcd, {1, 3}, {4, 5}, DataPage::IDC_INSERT, {0, 1, 2, 4, 5, 3}, {4}},
        {"insert without selection", abcd, {}, {4}, DataPage::IDC_INSERT, {0, 1, 2, 3, 4}, {}},
        {"insert all", {0, 1}, {1}, {}, DataPage::IDC_INSERT_ALL, {0, 0, 1, 2, 3, 4, 5, 1}, {6}},
        {"remove", abcd, {1, 2}, {}, DataPage::IDC_REMOVE, {0, 3}, {1}},
        {"remove up to the end", abcd, {2, 3}, {}, DataPage::IDC_REMOVE, {0, 1}, {1}},
        {"remove all", abcd, {0, 1, 2, 3}, {}, DataPage::IDC_REMOVE, {}, {}},
        // Entry 9 names no slice: rows and stack positions differ, so the edit is refused.
        {"move up with an entry naming no slice", {0, 9, 1, 2}, {1}, {}, DataPage::IDC_MOVE_UP, {0, 9, 1, 2}, {1}},
        {"remove with an entry naming no slice", {0, 9, 1, 2}, {1}, {}, DataPage::IDC_REMOVE, {0, 9, 1, 2}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MS().m_SliceStack = c.stack;
        Refresh();
        for (int row : c.rows)
            SetupPage().m_SequenceList.SetSel(row, TRUE);
        for (int i = 0; i < SetupPage().m_SliceList.GetItemCount(); ++i)
            SetupPage().m_SliceList.SetItemState(i, 0, LVIS_SELECTED);
        for (int row : c.sliceRows)
            SetupPage().m_SliceList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        Click(SetupPage(), c.button);
        EXPECT_EQ(MS().m_SliceStack, c.result);
        EXPECT_EQ(SelectedRows(), c.selected);
    }
    EXPECT_TRUE(Logged("ERROR: Internal slice data does not match to the displayed list."));
    // The hidden command clears the sequence.
    MS().m_nObjectSlices = 4;
    dlg.m_SetupPage.SendMessage(WM_COMMAND, MAKEWPARAM(DataPage::IDC_CLEAR_SEQUENCE, BN_CLICKED), 0);
    EXPECT_TRUE(MS().m_SliceStack.empty());
    EXPECT_EQ(MS().m_nObjectSlices, 0);
    EXPECT_TRUE(observer.calls.empty());
}

TEST_F(SampleDialogTest, DeletingSlicesRenumbersTheSequence)
{
    MakeSlices({0.1f, 0.2f, 0.3f});
    MS().m_SliceStack = {0, 1, 2, 1, 0};
    MS().m_strSliceFolder = "/tmp/series";
    MS().m_strSliceName = "s";
    Open(1);
    Refresh();
    SetupPage().m_SliceList.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(SetupPage(), DataPage::IDC_DELETE);
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 0}));
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_STREQ(MS().m_Slices[1].m_szTitle, "slice 2");
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 2);
    EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), 3);
    EXPECT_EQ(MS().m_strSliceName, "s");
    EXPECT_EQ(observer.calls, "<>");
    // Refused while the sequence holds an entry that names no slice.
    MS().m_SliceStack.push_back(7);
    Refresh();
    SetupPage().m_SliceList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    Click(SetupPage(), DataPage::IDC_DELETE);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    // Delete All asks; No keeps everything, Yes empties records, sequence and series location.
    ui->ExpectMessageBox("All slice data will be deleted.\nDo you really want to do this?", IDNO);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    ui->ExpectMessageBox("All slice data will be deleted.", IDYES);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    EXPECT_TRUE(MS().m_Slices.empty());
    EXPECT_TRUE(MS().m_SliceStack.empty());
    EXPECT_TRUE(MS().m_strSliceFolder.empty());
    EXPECT_TRUE(MS().m_strSliceName.empty());
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 0);
    EXPECT_EQ(observer.calls, "<><>");
}

// Several selected slices go in one step: the sequence loses their entries, the others are renumbered
// by the deleted slices below them, the records keep their order and every row is deselected.
TEST_F(SampleDialogTest, DeletingSeveralSlicesRenumbersTheRest)
{
    struct Case {
        const char* name;
        std::vector<int> rows;
        std::vector<unsigned> stack;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"two apart", {1, 3}, {0, 1, 2, 0}, {"slice 0", "slice 2", "slice 4"}},
        {"the first and the last", {0, 4}, {0, 1, 2, 2, 0}, {"slice 1", "slice 2", "slice 3"}},
        {"three in a row", {1, 2, 3}, {0, 1, 0}, {"slice 0", "slice 4"}},
        {"every one", {0, 1, 2, 3, 4}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSlices({0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
        MS().m_SliceStack = {0, 1, 2, 3, 4, 3, 1, 0};
        Open(1);
        Refresh();
        for (int row : c.rows)
            SetupPage().m_SliceList.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        Click(SetupPage(), DataPage::IDC_DELETE);
        EXPECT_EQ(MS().m_SliceStack, c.stack);
        std::vector<std::string> titles;
        for (CSliceParams& slice : MS().m_Slices) {
            titles.push_back(slice.m_szTitle);
            // Each record keeps its own grating, which starts with its former index.
            EXPECT_EQ(reinterpret_cast<float*>(slice.GetVariation(0))[0], std::stof(titles.back().substr(6)));
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), int(c.titles.size()));
        EXPECT_EQ(SetupPage().m_SliceList.GetSelectedCount(), 0u);
        EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), int(c.stack.size()));
        dlg.DestroyWindow();
    }
}

TEST_F(SampleDialogTest, PeriodicStackUpToAThickness)
{
    Open(1);
    ui->ExpectMessageBox("Sample thickness cannot be defined without slice data.", IDOK);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
    MakeSlices({0.0f, 0.0f});
    ui->ExpectMessageBox("Sample thickness cannot be defined because slice data has zero thickness.", IDOK);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);

    MakeSlices({0.2f, 0.3f});
    Refresh();
    struct Case {
        const char* text;
        std::vector<unsigned> stack;
    };
    const Case cases[] = {{"1.0", {0, 1, 0, 1}}, {"0.99", {0, 1, 0}}, {"0.2", {0}}, {"0.5", {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AnswerThickness(c.text);
        Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
        EXPECT_EQ(MS().m_SliceStack, c.stack);
    }
    EXPECT_EQ(Text(SetupPage(), DataPage::IDC_MAX_THICKNESS), "0.5");
    // Not a number, no end, no slice at all, or thinner than the first slice (which would empty the
    // sequence): the prompt refuses it by the field's range, from the first slice's thickness on, and
    // stays open until cancelled; the sequence stays.
    for (const char* refused : {"inf", "nan", "1e400", "inf5", "1e39", "1e30", "0", "-0.5", "0.1", "0.19999", ""}) {
        SCOPED_TRACE(refused);
        ui->Then([&] {
            CWnd* prompt = CWnd::GetActiveWindow();
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(UserInput::Type(Item(*prompt, 1246), refused));
            ui->ExpectMessageBox("Maximum Sample Thickness: Enter a number between 0.2 and 100000.", IDOK);
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDOK)));
            EXPECT_EQ(CWnd::GetActiveWindow(), prompt);
            EXPECT_TRUE(UserInput::Click(Item(*prompt, IDCANCEL)));
        });
        Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1}));
    }
    // The largest thickness stops at the entry limit; the list takes its rows in a few changes, not one
    // (and one redraw on the desktop) per row.
    AnswerThickness("1e5");
    ui->ExpectMessageBox("The object slice sequence is limited to 100000 entries.", IDOK);
    const uint64_t changes = ui->ContentChanges(SetupPage().m_SequenceList.m_hWnd);
    Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
    ASSERT_EQ(MS().m_SliceStack.size(), DataPage::kMaxStackEntries);
    EXPECT_EQ(MS().m_SliceStack[99999], 1u);
    EXPECT_EQ(SetupPage().m_SequenceList.GetCount(), 100000);
    EXPECT_LT(ui->ContentChanges(SetupPage().m_SequenceList.m_hWnd) - changes, 10u);
    std::string last;
    SetupPage().m_SequenceList.GetText(99999, last);
    EXPECT_EQ(last, " 99999: ID=1 - slice 1");
}

TEST_F(SampleDialogTest, SequenceExportAndImport)
{
    Open(1);
    const std::string path = scratch.file("sequence.prm");
    ui->ExpectMessageBox("Aborting slice sequence import. Please, load phase gratings first!", IDOK);
    Click(SetupPage(), DataPage::IDC_IMPORT);

    MakeSlices({0.2f, 0.3f});
    MS().m_SliceStack = {1, 0, 0, 1, 1};
    Refresh();
    ui->ExpectFileDialog({scratch.file("sequence")});
    Click(SetupPage(), DataPage::IDC_EXPORT);
    EXPECT_EQ(testsupport::ReadBytes(path), "5\r\n1\r\n0\r\n0\r\n1\r\n1\r\n");
    MS().m_SliceStack = {0};
    ui->ExpectFileDialog({path});
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{1, 0, 0, 1, 1}));

    // Five entries announced, one index out of range: the warning and the other four.
    testsupport::WriteBytes(path, "5\r\n0\r\n1\r\n7\r\n1\r\n0\r\n");
    ui->ExpectFileDialog({path});
    ui->ExpectMessageBox("Incomplete import of slice sequence from file [" + path + "].", IDOK);
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Warning");
    EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 1, 0}));

    // Fewer lines than announced, or a negative count: the sequence stays.
    for (const char* text : {"3\r\n0\r\n", "-2\r\n", ""}) {
        testsupport::WriteBytes(path, text);
        ui->ExpectFileDialog({path});
        ui->ExpectMessageBox("Failed to load slice sequence from file [" + path + "].", IDOK);
        Click(SetupPage(), DataPage::IDC_IMPORT);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1, 1, 0}));
    }
    testsupport::WriteBytes(path, "0\r\n");
    ui->ExpectFileDialog({path});
    Click(SetupPage(), DataPage::IDC_IMPORT);
    EXPECT_TRUE(MS().m_SliceStack.empty());
}

TEST_F(SampleDialogTest, SliceSeriesSaveAndLoad)
{
    MakeSlices({0.2f, 0.3f});
    MS().m_SliceStack = {0, 1};
    MS().m_strStructureFile = "/data/cells/SrTiO3.cif";
    const std::vector<CSliceParams> saved = MS().m_Slices;
    Open(1);
    ui->SetAutoAdvance(true);
    const std::string folder = scratch.path().string();
    ui->ExpectFolderDialog(folder);
    ui->Then([&] {
        auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), "/data/cells");
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_NAME), "SrTiO3");
        Click(*save, CSaveSliceDataDlg::IDC_BROWSE);
        EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), folder);
        Type(*save, CSaveSliceDataDlg::IDC_NAME, "series");
        Click(*save, IDOK);
    });
    ui->ExpectMessageBox("Slice data successfully saved.", IDOK);
    Click(SetupPage(), DataPage::IDC_SAVE);
    EXPECT_TRUE(Logged("Saving slice data to folder [/data/cells] with file name [SrTiO3]."));
    for (const char* name : {"series_001.sli", "series_002.sli", "series.slp"})
        EXPECT_TRUE(std::filesystem::exists(scratch.file(name))) << name;
    EXPECT_EQ(MS().m_strSliceFolder, folder + "/");
    EXPECT_EQ(MS().m_strSliceName, "series");

    ui->ExpectMessageBox("All slice data will be deleted.", IDYES);
    Click(SetupPage(), DataPage::IDC_DELETE_ALL);
    ASSERT_TRUE(MS().m_Slices.empty());
    observer.calls.clear();

    // Chosen in reverse order, loaded in name order, gratings bit for bit.
    MS().m_nNX = MS().m_nNY = 7;
    ui->ExpectFileDialog({scratch.file("series_002.sli"), scratch.file("series_001.sli")});
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(observer.calls, "<>");
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_EQ(MS().m_nNX, 32);
    EXPECT_FLOAT_EQ(MS().m_fCellX, 32 * 0.0125f);
    for (size_t k = 0; k < 2; ++k) {
        CSliceParams& loaded = MS().m_Slices[k];
        CSliceParams original = saved[k];
        EXPECT_STREQ(loaded.m_szTitle, original.m_szTitle);
        EXPECT_EQ(loaded.m_fThickness, original.m_fThickness);
        ASSERT_NE(loaded.GetVariation(0), nullptr);
        EXPECT_EQ(std::memcmp(loaded.GetVariation(0), original.GetVariation(0), 32 * 32 * 8), 0) << k;
    }
    EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), 2);
    EXPECT_EQ(SetupPage().m_SliceList.GetItemText(1, 3), scratch.file("series_002.sli"));

    // A file of another grid is skipped with the warning; the others still load.
    {
        CMultiSliceParams other;
        other.m_pLog = &log;
        std::swap(other.m_Slices, MS().m_Slices);
        MakeSlices({0.25f}, 64, 64);
        std::swap(other.m_Slices, MS().m_Slices);
        ASSERT_TRUE(other.SaveSliceData(folder, "other"));
    }
    ui->ExpectFileDialog({scratch.file("other_001.sli"), scratch.file("series_001.sli")});
    ui->ExpectMessageBox("Slice files left out of the load:\n(" + scratch.file("other_001.sli") +
                             "): its grid of 64 x 64 pixels differs from the 32 x 32 pixels of the slices loaded "
                             "before.",
                         IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Warning");
    EXPECT_TRUE(Logged("Warning: Mismatch between existing stack parameters and new slice parameters, file (" +
                       scratch.file("other_001.sli") + ") skipped."));
    EXPECT_EQ(MS().m_Slices.size(), 3u);

    // Cancelling the choice.
    ui->ExpectFileDialogCancel();
    ui->ExpectMessageBox("Slice loading aborted by user.", IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(MS().m_Slices.size(), 3u);

    // Every file dialog ran on this thread.
    for (std::thread::id id : files->threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(files->threads.size(), 3u);
}

TEST_F(SampleDialogTest, SeriesLoadStopsAtADamagedHeaderAndDropsUnreadData)
{
    MakeSlices({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "five"));
    MS().m_Slices.clear();
    std::vector<std::string> paths;
    for (int k = 5; k >= 1; --k)
        paths.push_back(scratch.file("five_00" + std::to_string(k) + ".sli"));
    // The third file's header is cut short.
    std::filesystem::resize_file(paths[2], 100);
    Open(1);
    ui->SetAutoAdvance(true);
    ui->ExpectFileDialog(paths);
    ui->ExpectMessageBox("Slice loading failed. Failed to load EMS slice parameters.", IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    EXPECT_EQ(MS().m_Slices.size(), 2u);
    EXPECT_TRUE(Logged("Warning: Failed to load EMS slice parameters from (" + paths[2] + ")."));
    EXPECT_TRUE(Logged("ERROR: Slice loading failed. Failed to load EMS slice parameters."));

    // Potential data (type 1 at byte 128) without a high tension (float at byte 4160) cannot be turned
    // into phase gratings: its header is refused before any data is read, the load ends there.
    MakeSlices({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "five"));
    MS().m_Slices.clear();
    {
        std::fstream file(paths[1], std::ios::in | std::ios::out | std::ios::binary);
        const int32_t potential = 1;
        const float noTension = 0.0f;
        file.seekp(128);
        file.write(reinterpret_cast<const char*>(&potential), 4);
        file.seekp(4160);
        file.write(reinterpret_cast<const char*>(&noTension), 4);
    }
    ui->ExpectFileDialog(paths);
    ui->ExpectMessageBox("Slice loading failed. Failed to load EMS slice parameters.\nThe slice file header of (" +
                             paths[1] + ") is refused: High tension [kV] is 0, it takes a number between 1 and 10000.",
                         IDOK);
    Click(SetupPage(), DataPage::IDC_LOAD);
    ASSERT_EQ(MS().m_Slices.size(), 3u);
    EXPECT_STREQ(MS().m_Slices[2].m_szTitle, "slice 2");
    EXPECT_TRUE(Logged("Warning: Failed to load EMS slice parameters from (" + paths[1] + ")."));
}

TEST_F(SampleDialogTest, SequenceExportThatFailsShowsTheErrorAndKeepsThePreviousFile)
{
    CFileErrorBox fileErrors([this](const std::string& line) { log.Write(line); });
    MakeSlices({0.2f, 0.3f});
    MS().m_SliceStack = {1, 0, 1};
    Open(1);
    Refresh();
    const std::string path = scratch.file("sequence.prm");
    for (testsupport::SaveFault fault : testsupport::AllSaveFaults()) {
        SCOPED_TRACE(testsupport::SaveFaultName(fault));
        const auto faulty = testsupport::ArrangeSaveFault(path, fault);
        ui->ExpectFileDialog({path});
        ui->ExpectMessageBox("[" + path + "]", IDOK);
        // The error ends in the box: nothing leaves the handler, the page stays.
        Click(SetupPage(), DataPage::IDC_EXPORT);
        testsupport::ExpectPreviousKept(path);
        EXPECT_TRUE(Logged("ERROR: ")) << LogText();
        EXPECT_TRUE(SetupPage().IsWindowVisible());
    }

    // The full device as the chosen file itself: its close fails, and that too ends in the box.
    if (std::filesystem::exists("/dev/full")) {
        const std::string full = scratch.file("full.prm");
        std::filesystem::create_symlink("/dev/full", full);
        ui->ExpectFileDialog({full});
        ui->ExpectMessageBox("The disk is full while accessing [" + full + "]", IDOK);
        Click(SetupPage(), DataPage::IDC_EXPORT);
        EXPECT_TRUE(std::filesystem::is_symlink(full));
    }

    // The page goes on: the next export replaces the file whole.
    ui->ExpectFileDialog({path});
    Click(SetupPage(), DataPage::IDC_EXPORT);
    EXPECT_EQ(testsupport::ReadBytes(path), "3\r\n1\r\n0\r\n1\r\n");
    EXPECT_TRUE(testsupport::TemporaryLeftovers(path).empty());
}

TEST_F(SampleDialogTest, ALongSequenceOrSeriesOnAFullDiskIsOneBoxNamingTheChosenFile)
{
    // Parameter lines far beyond the stream's buffer: the disk fails inside the lines, where each
    // line's writer reports it, and again at the close. The user hears of it once.
    CFileErrorBox fileErrors([this](const std::string& line) { log.Write(line); });
    MakeSlices(std::vector<float>(40, 0.2f), 8, 8);
    MS().m_SliceStack.assign(3000, 0u);
    for (size_t k = 0; k < MS().m_SliceStack.size(); ++k)
        MS().m_SliceStack[k] = unsigned(k % 40);
    Open(1);
    Refresh();
    const std::string sequence = scratch.file("seq.prm");
    for (const SaveWriteFault fault : {SaveWriteFault{0, ENOSPC}, SaveWriteFault{5000, ENOSPC}}) {
        SCOPED_TRACE("sequence, full after " + std::to_string(fault.limit) + " bytes");
        testsupport::WriteBytes(sequence, testsupport::PreviousContent(sequence));
        const size_t boxes = ui->MessageBoxes().size();
        {
            const testsupport::ScopedSaveFault full(sequence, fault);
            ui->ExpectFileDialog({sequence});
            ui->ExpectMessageBox("The disk is full while accessing [" + sequence + "]", IDOK);
            Click(SetupPage(), DataPage::IDC_EXPORT);
        }
        EXPECT_EQ(ui->UnusedExpectations(), 0u);
        EXPECT_EQ(ui->MessageBoxes().size(), boxes + 1);
        testsupport::ExpectPreviousKept(sequence);
    }
    EXPECT_TRUE(ui->Failures().empty());

    // The series of 40 slices through the page's worker: the slice files fit, the parameter file
    // meets the full disk.
    const std::string folder = scratch.path().string(), slp = scratch.file("series.slp");
    for (const SaveWriteFault fault : {SaveWriteFault{0, ENOSPC}, SaveWriteFault{5000, ENOSPC}}) {
        SCOPED_TRACE("series, full after " + std::to_string(fault.limit) + " bytes");
        testsupport::WriteBytes(slp, testsupport::PreviousContent(slp));
        const size_t boxes = ui->MessageBoxes().size();
        {
            const testsupport::ScopedSaveFault full(slp, fault);
            ui->SetAutoAdvance(true);
            ui->ExpectFolderDialog(folder);
            ui->Then([&] {
                auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
                ASSERT_NE(save, nullptr);
                Click(*save, CSaveSliceDataDlg::IDC_BROWSE);
                Type(*save, CSaveSliceDataDlg::IDC_NAME, "series");
                Click(*save, IDOK);
            });
            ui->ExpectMessageBox("", IDOK);
            ui->ExpectMessageBox("", IDOK);
            Click(SetupPage(), DataPage::IDC_SAVE);
            ui->SetAutoAdvance(false);
            // The worker's box may still wait in the queue.
            session->PumpMessages();
        }
        EXPECT_EQ(ui->UnusedExpectations(), 0u);
        // The worker's file error and the outcome, in the order the two threads met.
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + 2);
        std::vector<std::string> shown = {ui->MessageBoxes()[boxes].text, ui->MessageBoxes()[boxes + 1].text};
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown[0], "Failed to save slice data to files.");
        EXPECT_EQ(shown[1].find("The disk is full while accessing [" + slp + "]"), 0u) << shown[1];
        testsupport::ExpectPreviousKept(slp);
        EXPECT_GE(testsupport::ReadBytes(scratch.file("series_040.sli")).size(), 8192u + 8u * 8u * 8u);
    }
    EXPECT_TRUE(ui->Failures().empty());
}

TEST_F(SampleDialogTest, SeriesLoadGivesEachFileItsOwnAtoms)
{
    MakeSlices({0.2f, 0.3f});
    MS().m_Slices[0].m_Structure.AddAtom(38, 0.0f, 0.5f, 1.0f, 0.1f, 0.2f, 0.3f);
    MS().m_Slices[1].m_Structure.AddAtom(8, 0.0f, 0.6f, 1.0f, 0.5f, 0.5f, 0.5f);
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "mixed"));
    // The second file made an older version, whose header holds no structure (version at byte 116).
    {
        std::fstream file(scratch.file("mixed_002.sli"), std::ios::in | std::ios::out | std::ios::binary);
        const int32_t older = 2010112301;
        file.seekp(116);
        file.write(reinterpret_cast<const char*>(&older), 4);
    }
    MS().m_Slices.clear();
    Open(1);
    ui->SetAutoAdvance(true);
    ui->ExpectFileDialog({scratch.file("mixed_001.sli"), scratch.file("mixed_002.sli")});
    Click(SetupPage(), DataPage::IDC_LOAD);
    ASSERT_EQ(MS().m_Slices.size(), 2u);
    const CStructureParams& current = MS().m_Slices[0].m_Structure;
    ASSERT_EQ(current.m_Atoms.size(), 1u);
    EXPECT_EQ(current.m_AtomTypes.at(size_t(current.m_Atoms[0].m_nType)).m_nZ, 38);
    // The older file has no atoms of its own, and none of the file before it.
    EXPECT_TRUE(MS().m_Slices[1].m_Structure.m_Atoms.empty());

    // A later save writes each record's own atoms: the older one's file holds none.
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "again"));
    CSliceParams reread(&log);
    ASSERT_TRUE(reread.LoadSliceFileHeader(scratch.file("again_002.sli")));
    EXPECT_TRUE(reread.m_Structure.m_Atoms.empty());
    ASSERT_TRUE(reread.LoadSliceFileHeader(scratch.file("again_001.sli")));
    EXPECT_EQ(reread.m_Structure.m_Atoms.size(), 1u);
}

TEST_F(SampleDialogTest, SeriesNameProposals)
{
    Open(1);
    struct Case {
        const char* structure;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/data/SrTiO3.cel", "/data", "SrTiO3"},
        {"/data.v2/cell", "/data.v2", "cell"},
        {"SrTiO3", "", "SrTiO3"},
        {"SrTiO3.cel", "", "SrTiO3"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        MS().m_strStructureFile = c.structure;
        ui->Then([&] {
            auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_FOLDER), c.folder);
            EXPECT_EQ(Text(*save, CSaveSliceDataDlg::IDC_NAME), c.name);
            Click(*save, IDCANCEL);
        });
        Click(SetupPage(), DataPage::IDC_SAVE);
    }
}

// Slices a stopped creation left without all their gratings are marked on both lists of the page, and no
// slice series is saved from them: the box names them with the reason before any folder is asked for.
TEST_F(SampleDialogTest, SlicesThatWereNotMadeAreMarkedAndNoSeriesIsSavedFromThem)
{
    struct Case {
        const char* what;
        std::vector<SliceMade> made;
        std::vector<std::string> names;  // the slice list's "Name" column
        const char* refusal;             // the save's box; null: the save dialog opens
    };
    const SliceMade yes = SliceMade::Made, aborted = SliceMade::CreationAborted, failed = SliceMade::CreationFailed;
    const Case cases[] = {
        {"an aborted creation", {yes, aborted, aborted},
         {"slice 0", "[not made: creation aborted] slice 1", "[not made: creation aborted] slice 2"},
         "Slices ID=1 \"slice 1\" and ID=2 \"slice 2\" were not made: slice creation was aborted; start it again. "
         "No slice series is saved."},
        {"a failed creation", {failed, yes, yes},
         {"[not made: creation failed] slice 0", "slice 1", "slice 2"},
         "Slice ID=0 \"slice 0\" was not made: slice creation failed; start it again. No slice series is saved."},
        {"every slice made", {yes, yes, yes}, {"slice 0", "slice 1", "slice 2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeSlices({0.2f, 0.3f, 0.25f});
        for (size_t k = 0; k < c.made.size(); ++k)
            MS().m_Slices[k].m_Made = c.made[k];
        MS().m_SliceStack = {0, 1, 2, 1};
        Open(1);
        Refresh();
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(SetupPage().m_SliceList.GetItemText(row, 1), c.names[size_t(row)]);
        for (int row = 0; row < 4; ++row) {
            std::string text;
            SetupPage().m_SequenceList.GetText(row, text);
            const unsigned k = MS().m_SliceStack[size_t(row)];
            EXPECT_EQ(text, Format("% 4d: ID=%u - ", row, k) + c.names[k]);
        }
        const size_t folders = ui->FolderDialogs().size();
        if (c.refusal) {
            ui->ExpectMessageBox(c.refusal, IDOK);
        } else {
            ui->Then([&] {
                auto* save = dynamic_cast<CSaveSliceDataDlg*>(CWnd::GetActiveWindow());
                ASSERT_NE(save, nullptr);
                Click(*save, IDCANCEL);
            });
        }
        Click(SetupPage(), DataPage::IDC_SAVE);
        if (c.refusal) {
            EXPECT_EQ(LastBox(), c.refusal);
            EXPECT_TRUE(Logged(std::string("ERROR: ") + c.refusal));
        }
        EXPECT_EQ(ui->PendingSteps(), 0u);
        EXPECT_EQ(ui->FolderDialogs().size(), folders);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            EXPECT_NE(entry.path().extension(), ".sli") << "nothing written";
        dlg.DestroyWindow();
    }
}

// Every value a slice file's header gives is checked at the load: a file holding one outside what a slice
// of the program takes (or a header that does not read) is refused, alone or after a sound file, with a
// box naming the file, the value and what it takes; nothing of it reaches the slices, and the dialog
// closes as ever. A file whose grid differs from the slices loaded before is left out, named in a box.
TEST_F(SampleDialogTest, DamagedSliceFilesAreRefusedAtTheLoadNamingFileAndValue)
{
    MakeSlices({0.2f});
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "sound"));
    const std::string sound = testsupport::ReadBytes(scratch.file("sound_001.sli"));
    ASSERT_GT(sound.size(), 8192u);
    const auto putInt = [](std::string& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); };
    const auto putFloat = [](std::string& bytes, size_t at, float v) { std::memcpy(&bytes[at], &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        bool headerReads;    // the value is refused after the header was read
        const char* reason;  // after the file in the box
    };
    const Case cases[] = {
        {"thickness -0.1", [&](std::string& b) { putFloat(b, 4148, -0.1f); }, true,
         "Slice thickness [nm] is -0.1, it takes a number above 0 and at most 1000."},
        {"thickness NaN", [&](std::string& b) { putFloat(b, 4148, std::nanf("")); }, true,
         "Slice thickness [nm] is nan, it takes a number above 0 and at most 1000."},
        {"thickness 0", [&](std::string& b) { putFloat(b, 4148, 0.0f); }, true,
         "Slice thickness [nm] is 0, it takes a number above 0 and at most 1000."},
        {"cell size 0", [&](std::string& b) { putFloat(b, 4164, 0.0f); }, true,
         "Slice size x [nm] is 0, it takes a number above 0 and at most 1000."},
        {"cell size inf", [&](std::string& b) { putFloat(b, 4168, INFINITY); }, true,
         "Slice size y [nm] is inf, it takes a number above 0 and at most 1000."},
        {"high tension -300", [&](std::string& b) { putFloat(b, 4160, -300.0f); }, true,
         "High tension [kV] is -300, it takes a number between 1 and 10000."},
        {"grid 16", [&](std::string& b) { putInt(b, 0, 16); putInt(b, 4, 16); }, true,
         "Grid size x [pixels] is 16, it takes an integer between 32 and 8192."},
        {"variants 0", [&](std::string& b) { putInt(b, 120, 0); }, true,
         "Variants (#Var) is 0, it takes an integer between 1 and 1000."},
        {"grid 0", [&](std::string& b) { putInt(b, 0, 0); }, false,
         "The slice file states the invalid grid size (0,32)."},
        {"truncated data", [&](std::string& b) { b.resize(8192 + 100); }, false,
         "The file holds 8292 bytes, too few for 1 variations of (32,32) from offset 8192."},
    };
    const std::string good = scratch.file("a_sound.sli"), bad = scratch.file("b_damaged.sli");
    testsupport::WriteBytes(good, sound);
    for (const Case& c : cases) {
        std::string bytes = sound;
        c.spoil(bytes);
        testsupport::WriteBytes(bad, bytes);
        const std::string detail = c.headerReads ? "The slice file header of (" + bad + ") is refused: " + c.reason
                                                 : "Failed to read the slice file header of (" + bad + "): " + c.reason;
        for (const bool withSound : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (withSound ? ", after a sound file" : ", alone"));
            MS().m_Slices.clear();
            MS().m_SliceStack.clear();
            ui->SetAutoAdvance(true);
            ui->Then([&] {
                EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
                ui->ExpectFileDialog(withSound ? std::vector<std::string>{bad, good} : std::vector<std::string>{bad});
                ui->ExpectMessageBox("Slice loading failed. Failed to load EMS slice parameters.\n" + detail, IDOK);
                Click(SetupPage(), DataPage::IDC_LOAD);
                EXPECT_EQ(LastBox(),
                          "Slice loading failed. Failed to load EMS slice parameters.\n" + detail);
                EXPECT_TRUE(Logged("ERROR: " + detail));
                // Only the sound file's slice, with its own values.
                EXPECT_EQ(MS().m_Slices.size(), withSound ? 1u : 0u);
                if (withSound && !MS().m_Slices.empty()) {
                    EXPECT_STREQ(MS().m_Slices[0].m_szFileName, good.c_str());
                    EXPECT_EQ(MS().m_Slices[0].m_fThickness, 0.2f);
                }
                EXPECT_EQ(SetupPage().m_SliceList.GetItemCount(), withSound ? 1 : 0);
                Click(dlg, IDOK);
            });
            EXPECT_EQ(dlg.DoModal(), IDOK);
            EXPECT_EQ(ui->UnusedExpectations(), 0u);
        }
    }

    // A grid that differs, after the sound file: left out and named in a warning; the sound one loads.
    MS().m_Slices.clear();
    MakeSlices({0.25f}, 64, 64);
    ASSERT_TRUE(MS().SaveSliceData(scratch.path().string(), "wide"));
    MS().m_Slices.clear();
    ui->Then([&] {
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
        ui->ExpectFileDialog({scratch.file("wide_001.sli"), good});
        ui->ExpectMessageBox("", IDOK);
        Click(SetupPage(), DataPage::IDC_LOAD);
        EXPECT_EQ(LastBox(),
                  "Slice files left out of the load:\n(" + scratch.file("wide_001.sli") +
                      "): its grid of 64 x 64 pixels differs from the 32 x 32 pixels of the slices loaded before.");
        EXPECT_EQ(MS().m_Slices.size(), 1u);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ui->UnusedExpectations(), 0u);
}

// A slice thickness that is no finite number (which neither a load nor a creation lets in) is named by
// "Set ...", and the read-only "Max. thickness [nm]" never holds the dialog open, whatever it shows.
TEST_F(SampleDialogTest, ASliceThicknessThatIsNoNumberIsNamedAndTheDialogStillCloses)
{
    MakeSlices({0.2f, std::nanf("")});
    MS().m_SliceStack = {0, 1};
    ui->SetAutoAdvance(true);
    ui->Then([&] {
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
        const std::string named = "Sample thickness cannot be defined because slice ID=1 (slice 1) has a thickness of "
                                  "nan nm.";
        ui->ExpectMessageBox(named, IDOK);
        Click(SetupPage(), DataPage::IDC_SET_THICKNESS);
        EXPECT_EQ(LastBox(), named);
        EXPECT_EQ(MS().m_SliceStack, (std::vector<unsigned>{0, 1}));
        Click(dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ui->UnusedExpectations(), 0u);
}

}  // namespace sampledialog
