// The detector setup dialog driven headless: the table, Add, Modify and Delete with their name rules.
#include "SetupDialogFixture.h"
#include "SetupTestData.h"

#include "setup/dialogs/DetectorSetupDlg.h"

#include <functional>

namespace {

using Dlg = CDetectorSetupDlg;

// Reduces a list to its names in list order, so that one vector comparison checks count, order and
// content together.
std::vector<std::string> Names(const std::vector<CDetectorParams>& list)
{
    std::vector<std::string> names;
    for (const CDetectorParams& d : list)
        names.push_back(d.m_strName);
    return names;
}

class DetectorDialogTest : public SetupDialogTest {
protected:
    // The steps are queued before DoModal because DoModal returns only once a step has ended the
    // dialog. Every steps function must therefore finish with a click on OK or Cancel, and the
    // returned ID tells which of them it was.
    intptr_t Run(Dlg& dlg, std::function<void()> steps)
    {
        dlg.m_pLog = &log;
        ui->Then(std::move(steps));
        return dlg.DoModal();
    }

    // Row texts of the table, column by column.
    std::vector<std::string> Row(const Dlg& dlg, int row)
    {
        std::vector<std::string> texts;
        // Reads cells 0 to kColumns - 1, so comparing the result with a list of eight texts also
        // fixes the number of columns.
        for (int c = 0; c < Dlg::kColumns; ++c)
            texts.push_back(dlg.m_ListCtrl.GetItemText(row, c));
        return texts;
    }
    // A search from -1 starts before row 0, so row 0 can be found too; the result is -1 when no
    // row is selected.
    int SelectedRow(const Dlg& dlg) { return dlg.m_ListCtrl.GetNextItem(-1, LVNI_SELECTED); }
    // Goes through simulated input and not through m_nSelected, so the dialog reacts as it does to
    // a user and refills its fields.
    void Select(const Dlg& dlg, int row) { EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_LIST), row)); }
};

// The dialog is opened on an empty m_Detectors. It supplies the "Default" entry itself, and OK
// leaves that entry in the list without counting it as a change, so m_bModified stays 0.
TEST_F(DetectorDialogTest, EmptyListOpensWithTheDefaultDetectorSelected)
{
    Dlg dlg;
    EXPECT_EQ(Run(dlg, [&] {
                  ASSERT_EQ(dlg.m_ListCtrl.GetItemCount(), 1);
                  EXPECT_EQ(Row(dlg, 0), (std::vector<std::string>{"Default", "0.00", "1.00", "0.00", "0.00", "0.00", "0.00", ""}));
                  EXPECT_EQ(SelectedRow(dlg), 0);
                  EXPECT_EQ(Text(dlg, Dlg::IDC_NAME), "Default");
                  // The edit field shows the plain number "1", while the table shows the same
                  // radius with two decimals as "1.00".
                  EXPECT_EQ(Text(dlg, Dlg::IDC_THETA2), "1");
                  // The order of the items matters: the index is the value kept in m_nMoment, so 1
                  // means kx and 2 means ky.
                  EXPECT_EQ(State(dlg, Dlg::IDC_MOMENT).items, (std::vector<std::string>{"None", "kx", "ky"}));
                  EXPECT_EQ(State(dlg, Dlg::IDC_MOMENT).curSel, 0);
                  EXPECT_EQ(State(dlg, Dlg::IDC_LIST).columns,
                            (std::vector<std::string>{"Detector Name", "Inner Radius", "Outer Radius", "Start Azimuth",
                                                      "End Azimuth", "Center X", "Center Y", "Sensitivity Profile"}));
                  // The count is exact, so adding or removing a tool tip means changing this
                  // number as well.
                  EXPECT_EQ(dlg.m_ToolTip.GetToolCount(), 18);
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(dlg.m_Detectors.size(), 1u);
    EXPECT_EQ(dlg.m_Detectors[0].m_fTheta2, 1.0f);
    EXPECT_EQ(dlg.m_bModified, 0);
}

// The new selection is the deleted index, limited to the last remaining row: deleting row 2 of
// three leaves two rows and selects row 1, deleting row 1 selects row 1 again, now holding "C".
// When the last detector goes, the default one takes its place at row 0.
TEST_F(DetectorDialogTest, DeleteKeepsOneDetectorAndSelectsTheRowThatTakesThePlace)
{
    struct Case {
        std::vector<std::string> names;
        int deleted;
        std::vector<std::string> after;
        int selected;
    };
    const Case cases[] = {
        {{"HAADF"}, 0, {"Default"}, 0},           // the only one
        {{"A", "B", "C"}, 2, {"A", "B"}, 1},      // the last row: the new last row
        {{"A", "B", "C"}, 1, {"A", "C"}, 1},      // a middle row: the same row index
        {{"A", "B", "C"}, 0, {"B", "C"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        Dlg dlg;
        // The outer radius is worked out before the entry is appended, so the detectors get 200,
        // 201 and 202 and differ in more than their names.
        for (const std::string& n : c.names)
            dlg.m_Detectors.push_back(MakeDetector(n, 40, 200 + float(dlg.m_Detectors.size())));
        EXPECT_EQ(Run(dlg, [&] {
                      Select(dlg, c.deleted);
                      Click(dlg, Dlg::IDC_DELETE);
                      EXPECT_EQ(dlg.m_ListCtrl.GetItemCount(), int(c.after.size()));
                      EXPECT_EQ(SelectedRow(dlg), c.selected);
                      // The edit fields have to follow the new selection too; otherwise a later
                      // Modify would write the deleted detector's values into its neighbour.
                      EXPECT_EQ(Text(dlg, Dlg::IDC_NAME), c.after[size_t(c.selected)]);
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        EXPECT_EQ(Names(dlg.m_Detectors), c.after);
        EXPECT_EQ(dlg.m_nSelected, c.selected);
        EXPECT_EQ(dlg.m_bModified, 1);
        // Only the first case gets here. Radii of 0 and 1 show a fresh default entry and not the
        // deleted one, which had 40 and 200, under a new name.
        if (c.after.front() == "Default") {
            EXPECT_EQ(dlg.m_Detectors[0].m_fTheta1, 0.0f);
            EXPECT_EQ(dlg.m_Detectors[0].m_fTheta2, 1.0f);
        }
    }
}

// Names are compared with case, so "adf" may stand beside "ADF", and Modify leaves the edited row
// out of the comparison, so "BF" may keep its name. Single quotes are refused in name and profile
// alike; the list file encloses both in such quotes.
TEST_F(DetectorDialogTest, AddAndModifyKeepNamesUniqueAndReadable)
{
    struct Case {
        const char* what;
        int row;         // -1: Add, else Modify of this row
        const char* name;
        const char* profile;
        // Decides the expected outcome of the case: any text here means one message box with this
        // caption and an unchanged list.
        const char* caption;  // empty: accepted
        std::vector<std::string> after;
        // The default value lets accepted cases leave this entry out of their braces.
        const char* message = "";
    };
    const char* added = "Warning: Detector can't be added.";
    const char* modified = "Warning: Detector can't be modified.";
    const char* taken = "A detector with the specified name already exists, please use a different name.";
    const char* quote = "cannot contain single quotes or line breaks";
    const Case cases[] = {
        {"case differs", -1, "adf", "", "", {"ADF", "BF", "adf"}},
        {"same name", -1, "ADF", "", added, {"ADF", "BF"}, taken},
        {"own name kept", 1, "BF", "", "", {"ADF", "BF"}},
        {"renamed", 1, "ABF", "", "", {"ADF", "ABF"}},
        {"other's name", 1, "ADF", "", modified, {"ADF", "BF"}, taken},
        {"quote in name", -1, "it's", "", added, {"ADF", "BF"}, quote},
        {"quote in profile", 1, "BF", "/data/o'brien.txt", modified, {"ADF", "BF"}, quote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        dlg.m_Detectors = {MakeDetector("ADF", 70, 200), MakeDetector("BF", 0, 10)};
        // The recorder belongs to the fixture and keeps its boxes across all cases, so each pass
        // compares with the count at its own start.
        const size_t boxes = ui->MessageBoxes().size();
        const bool refused = *c.caption != 0;
        EXPECT_EQ(Run(dlg, [&] {
                      // The row must be selected before typing, since a selection refills the
                      // fields and would wipe out the typed text.
                      if (c.row >= 0)
                          Select(dlg, c.row);
                      Type(dlg, Dlg::IDC_NAME, c.name);
                      // 330 differs from both starting radii, 200 and 10, so it shows whether an
                      // edit reached the list.
                      Type(dlg, Dlg::IDC_THETA2, "330");
                      Type(dlg, Dlg::IDC_PROFILE, c.profile);
                      // The answer has to be queued before the click, because the message box
                      // opens while the click is being handled.
                      if (refused)
                          ui->ExpectMessageBox(c.message, IDOK);
                      Click(dlg, c.row < 0 ? Dlg::IDC_ADD : Dlg::IDC_MODIFY);
                      // A refused edit keeps the typed fields for correction.
                      if (refused) {
                          EXPECT_EQ(Text(dlg, Dlg::IDC_NAME), c.name);
                      }
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        EXPECT_EQ(Names(dlg.m_Detectors), c.after);
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(ui->MessageBoxes().back().caption, c.caption);
            EXPECT_EQ(dlg.m_bModified, 0);
            // Still the radius that "BF" started with: neither the refused click nor the OK after
            // it took over the typed 330.
            EXPECT_EQ(dlg.m_Detectors[1].m_fTheta2, 10.0f);
        } else {
            EXPECT_EQ(dlg.m_bModified, 1);
            // Add appends its detector at the end and selects it, which gives index 2 after two
            // existing ones; Modify changes the row in place and keeps it selected.
            const CDetectorParams& changed = c.row < 0 ? dlg.m_Detectors.back() : dlg.m_Detectors[size_t(c.row)];
            EXPECT_EQ(changed.m_fTheta2, 330.0f);
            EXPECT_EQ(dlg.m_nSelected, c.row < 0 ? int(dlg.m_Detectors.size()) - 1 : c.row);
        }
    }
}

// Typing counts only after Add or Modify. The 55 is overwritten by the 5 of row 1, and going back
// to row 0 brings up 70 from the list.
TEST_F(DetectorDialogTest, SelectingARowReplacesUnappliedTypingAndCarriesTheMoment)
{
    Dlg dlg;
    CDetectorParams dpc = MakeDetector("DPC", 5, 20);
    dpc.m_nMoment = 2;
    dlg.m_Detectors = {MakeDetector("ADF", 70, 200), dpc};
    EXPECT_EQ(Run(dlg, [&] {
                  Type(dlg, Dlg::IDC_THETA1, "55");
                  Select(dlg, 1);
                  EXPECT_EQ(Text(dlg, Dlg::IDC_NAME), "DPC");
                  EXPECT_EQ(Text(dlg, Dlg::IDC_THETA1), "5");
                  EXPECT_EQ(State(dlg, Dlg::IDC_MOMENT).curSel, 2);
                  Select(dlg, 0);
                  EXPECT_EQ(Text(dlg, Dlg::IDC_THETA1), "70");
                  EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_MOMENT), 1));
                  Click(dlg, Dlg::IDC_MODIFY);
                  // Modify has already written into m_Detectors, so the new moment is still there
                  // after Cancel. A caller has to go by the returned ID to tell whether the list
                  // was confirmed.
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_EQ(dlg.m_Detectors[0].m_nMoment, 1);
    EXPECT_EQ(dlg.m_Detectors[0].m_fTheta1, 70.0f);
}

// The chosen path, here with a space in its file name, lands in the edit field alone; the list
// entry keeps "old.txt" until Modify is clicked.
TEST_F(DetectorDialogTest, ProfileChooserFillsOnlyTheFieldUntilAddOrModify)
{
    Dlg dlg;
    dlg.m_Detectors = {MakeDetector("ADF", 70, 200, "old.txt")};
    const std::string chosen = dir->file("ring profile.txt");
    testsupport::WriteBytes(chosen, "1\n");
    EXPECT_EQ(Run(dlg, [&] {
                  ui->ExpectFileDialog({chosen});
                  Click(dlg, Dlg::IDC_SELECTPROFILE);
                  EXPECT_EQ(Text(dlg, Dlg::IDC_PROFILE), chosen);
                  EXPECT_EQ(dlg.m_Detectors[0].m_strProfile, "old.txt");
                  Click(dlg, Dlg::IDC_MODIFY);
                  Click(dlg, IDOK);
              }),
              IDOK);
    ASSERT_EQ(ui->FileDialogs().size(), 1u);
    EXPECT_TRUE(ui->FileDialogs()[0].open);
    // The chooser starts from the profile that the field held when the button was clicked.
    EXPECT_EQ(ui->FileDialogs()[0].initialFile, "old.txt");
    EXPECT_EQ(dlg.m_Detectors[0].m_strProfile, chosen);
}

}  // namespace
