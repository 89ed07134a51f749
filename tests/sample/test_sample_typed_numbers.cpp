// The sample pages' number fields take nothing that is not a finite number in the field's range: OK
// refuses any other text by the field's label, and what a file held that is no number shows as it stood.
#include "SampleDialogFixture.h"
#include "SliceSetFile.h"

#include "tests/support/ParamFileText.h"

#include <cmath>
#include <functional>

namespace sampledialog {

TEST_F(SampleDialogTest, AbsorptionFactorStoresNothingNonFinite)
{
    Open(0);
    ASSERT_TRUE(CreatePage().IsWindowVisible());
    // The factor is typed while the fixed absorption is checked.
    if (!CreatePage().IsDlgButtonChecked(CreationPage::IDC_FIX_ABSORPTION))
        Click(CreatePage(), CreationPage::IDC_FIX_ABSORPTION);
    ASSERT_TRUE(CreatePage().GetDlgItem(CreationPage::IDC_ABSORPTION_FACTOR)->IsWindowEnabled());
    for (const char* text : {"inf", "nan", "-inf", "1e39", "inf5", ""}) {
        SCOPED_TRACE(text);
        MS().m_fAbsorption = 0.1f;
        Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, text);
        EXPECT_TRUE(CreatePage().UpdateData(TRUE));
        // Unreadable: the value stays, and the text stays as typed, to be refused by its label on OK.
        EXPECT_EQ(MS().m_fAbsorption, 0.1f);
        CreatePage().UpdateData(FALSE);
        EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR), text);
    }
    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "0.085");
    EXPECT_TRUE(CreatePage().UpdateData(TRUE));
    EXPECT_EQ(MS().m_fAbsorption, 0.085f);
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

// Every number field of both pages with the texts a user may type, taken by OK: each is refused in one
// box headed by the field's label, with the dialog open and the value as it was, or stored as typed
// inside the field's range.
TEST_F(SampleDialogTest, EveryNumberFieldIsRefusedOnOkByItsLabelOrStoredInItsRange)
{
    namespace R = InputRange;
    params.m_nSlicingScheme = 1;  // the slice count is used, and so checked
    MS().m_bFixAbsorption = 1;    // and the absorption factor
    Open(0);
    struct Field {
        CKVDialog* page;
        int id;
        FieldRange field;
        std::function<double()> stored;
    };
    CMSSetupCreateSlcDlg& c = CreatePage();
    const Field fields[] = {
        {&c, CreationPage::IDC_NX, R::GridX, [&] { return double(c.m_nNX); }},
        {&c, CreationPage::IDC_NY, R::GridY, [&] { return double(c.m_nNY); }},
        {&c, CreationPage::IDC_SLICES, R::SliceCount, [&] { return double(c.m_nSlices); }},
        {&c, CreationPage::IDC_VARIANTS, R::Variants, [&] { return double(c.m_nVariants); }},
        {&c, CreationPage::IDC_ABSORPTION_FACTOR, R::Absorption, [&] { return double(MS().m_fAbsorption); }},
        {&SetupPage(), DataPage::IDC_REPEAT_X, R::RepeatX, [&] { return double(MS().m_nRepeatX); }},
        {&SetupPage(), DataPage::IDC_REPEAT_Y, R::RepeatY, [&] { return double(MS().m_nRepeatY); }},
    };
    EXPECT_EQ(c.NumberFields().size() + SetupPage().NumberFields().size(), std::size(fields));
    int taken = 0;
    for (const Field& f : fields) {
        for (const char* text : {"nan", "inf", "1e30", "-12.5", "", "abc", "0x10", "0", "-1", "1e39", "48", "0.5"}) {
            SCOPED_TRACE(f.field.label + std::string(" <- \"") + text + "\"");
            if (!dlg.IsWindowVisible())
                dlg.ShowWindow(SW_SHOW);
            // The field's page in front, as a user clicks its tab.
            EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), f.page == &c ? 0 : 1));
            const std::string original = f.page->GetDlgItemText(f.id);
            const double held = f.stored();
            const size_t boxes = ui->MessageBoxes().size();
            // Pasted: a digits-only field takes no other typed key, but pasted text as it is.
            f.page->SetDlgItemText(f.id, text);
            float typed = 0.0f;
            const bool number = ReadFloatText(text, typed, true) == NumberText::Number;
            const bool inRange = number && f.field.range.Contains(typed);
            const std::string message = std::string(f.field.label) + ": " + RangeMessage(f.field.range);
            if (!inRange)
                ui->ExpectMessageBox(message, IDOK);
            Click(dlg, IDOK);
            if (inRange) {
                EXPECT_EQ(ui->MessageBoxes().size(), boxes);
                EXPECT_EQ(f.stored(), double(typed));
                EXPECT_FALSE(dlg.IsWindowVisible()) << "OK closed the dialog";
                ++taken;
            } else {
                ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
                EXPECT_EQ(ui->MessageBoxes().back().text, message);
                EXPECT_TRUE(dlg.IsWindowVisible());
                EXPECT_TRUE(f.page->IsWindowVisible()) << "the refused field's page is shown";
                EXPECT_EQ(CWnd::GetFocus(), f.page->GetDlgItem(f.id));
                EXPECT_EQ(f.stored(), held);
                EXPECT_EQ(f.page->GetDlgItemText(f.id), text) << "the text stays as typed";
            }
            f.page->SetDlgItemText(f.id, original);
        }
    }
    EXPECT_GT(taken, 0);
}

// What Setup.prm or a parameter file held that is no number shows in its field as it stood and is
// refused by the field's label on OK, and at the start naming the file; a switch that held no number is
// refused at the start naming the file until it is clicked.
TEST_F(SampleDialogTest, ValuesAFileHeldAsNoNumbersShowAsTheyStoodAndAreRefused)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    CMainParams good;
    good.AllocateViewParams(9);
    good.m_MSParams.m_nNX = good.m_MSParams.m_nNY = 32;
    good.m_MSParams.m_bFixAbsorption = 1;
    ASSERT_EQ(good.WriteFile(scratch.file("Setup.prm")), 1);
    std::string text = testsupport::ReadBytes(scratch.file("Setup.prm"));
    for (const auto& [line, value] : {std::pair{40, "0x10"}, {21, "nan"}, {33, "abc"}, {18, "inf"}})
        text = testsupport::ReplaceValueLine(text, "Multislice Parameters", line, value);
    testsupport::WriteBytes(scratch.file("Setup.prm"), text);
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(scratch.file("Setup.prm"), CFile::modeRead | CFile::typeText));
        ASSERT_EQ(params.Read(&file), 1);
    }
    params.NameSource(ValueSource::kSetupFile);
    Open(0);
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_VARIANTS), "0x10");
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR), "nan");
    EXPECT_EQ(Text(SetupPage(), DataPage::IDC_REPEAT_X), "abc");
    // A tab change keeps them as they stood.
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
    EXPECT_EQ(Text(CreatePage(), CreationPage::IDC_VARIANTS), "0x10");

    ui->ExpectMessageBox("Atomic configurations: Enter an integer between 1 and 1000.", IDOK);
    Click(dlg, IDOK);
    Type(CreatePage(), CreationPage::IDC_VARIANTS, "2");
    ui->ExpectMessageBox("Error: Fix absorption parameter is nan (read from Setup.prm), it takes a number between 0 "
                         "and 1. The slice creation is not started.",
                         IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "0.08");
    // This page's fields pass; the repetition on the other page is named by the file it came from, and
    // its page brought up. A refused start leaves the record as it was.
    CreatePage().m_AvailableMemory = [] { return uint64_t(1) << 34; };
    ui->ExpectMessageBox("Error: Periodic repetition for larger wave function (X) is abc (read from Setup.prm), it "
                         "takes an integer between 1 and 100. The slice creation is not started.",
                         IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(MS().m_Slices.empty());
    EXPECT_EQ(MS().m_fAbsorption, 0.08f);
    EXPECT_EQ(CreatePage().m_nVariants, 2);
    EXPECT_NE(MS().UnreadText(&MS().m_nVariants), nullptr);
    EXPECT_TRUE(SetupPage().IsWindowVisible());
    ui->ExpectMessageBox("Periodic repetition for larger wave function (X): Enter an integer between 1 and 100.",
                         IDOK);
    Click(dlg, IDOK);
    Type(SetupPage(), DataPage::IDC_REPEAT_X, "2");
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
    // Every field passes; the start names the switch by the file it came from.
    ui->ExpectMessageBox("Error: Apply Debye-Waller factors is inf (read from Setup.prm), it takes an integer "
                         "between 0 and 1. The slice creation is not started.",
                         IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(MS().m_Slices.empty());
    // Clicked twice, the switch is the dialog's.
    Click(CreatePage(), CreationPage::IDC_DEBYE_WALLER);
    Click(CreatePage(), CreationPage::IDC_DEBYE_WALLER);
    ui->SetAutoAdvance(true);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_EQ(MS().m_Slices.size(), 2u) << "every value is the dialog's now";
    EXPECT_EQ(MS().m_strSampleSource, "typed in the dialog \"Sample Parameters\"");
    EXPECT_TRUE(MS().UnreadFields().empty());
}

// "Start Slice Creation" names the value it refuses and where it came from: what Setup.prm or a
// parameter file held, shown on this page (absorption, variants, grid) or on the other (repetition) or
// by no field (a switch), says read from that file. Before, the page refused the values it shows by
// their labels alone ("Fix absorption parameter: Enter a number between 0 and 1.") and the repetition
// as typed in the dialog. The refused field is brought up; nothing is sliced or replaced. The same file
// with every value in range creates.
TEST_F(SampleDialogTest, StartSliceCreationNamesAValueAFileHeldWithItsValueAndTheFile)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    struct Case {
        const char* what;
        slicesetfile::Lines lines;
        const char* refusal;  // "<field> is <value>"; null: created
        const char* range;    // "it takes ..."
        int tab;              // the refused field's page, -1 for no field
        int id;
    };
    const Case cases[] = {
        {"nothing outside", {}, nullptr, nullptr, -1, 0},
        {"absorption 1e30", {{20, "1"}, {21, "1e30"}}, "Fix absorption parameter is 1e+30", "a number between 0 and 1",
         0, CreationPage::IDC_ABSORPTION_FACTOR},
        {"absorption -1", {{20, "1"}, {21, "-1"}}, "Fix absorption parameter is -1", "a number between 0 and 1", 0,
         CreationPage::IDC_ABSORPTION_FACTOR},
        {"absorption -5", {{20, "1"}, {21, "-5"}}, "Fix absorption parameter is -5", "a number between 0 and 1", 0,
         CreationPage::IDC_ABSORPTION_FACTOR},
        {"variants 0", {{40, "0"}}, "Atomic configurations is 0", "an integer between 1 and 1000", 0,
         CreationPage::IDC_VARIANTS},
        {"grid 0x10", {{43, "0x10"}}, "Horizontally (X) is 0x10", "an integer between 32 and 8192", 0,
         CreationPage::IDC_NX},
        {"grid 16", {{44, "16"}}, "Vertically (Y) is 16", "an integer between 32 and 8192", 0, CreationPage::IDC_NY},
        {"repetition 100000", {{33, "100000"}}, "Periodic repetition for larger wave function (X) is 100000",
         "an integer between 1 and 100", 1, DataPage::IDC_REPEAT_X},
        {"Debye-Waller nan", {{18, "nan"}}, "Apply Debye-Waller factors is nan", "an integer between 0 and 1", -1, 0},
    };
    const std::string sound = slicesetfile::SoundText(scratch);
    ui->SetAutoAdvance(true);  // the creation's wait dialog
    for (bool setupFile : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (setupFile ? " in Setup.prm" : " in a parameter file"));
            const std::string path = scratch.file(setupFile ? "Setup.prm" : "my set.prm");
            const std::string source = setupFile ? ValueSource::kSetupFile : ValueSource::ParameterFile(path);
            CMainParams read;
            slicesetfile::Read(sound, c.lines, path, source, log, read);
            ASSERT_FALSE(HasFatalFailure());
            read.m_nSampleSetupTab = 0;

            CMultisliceOptionsDlg start;
            start.m_pLog = &log;
            start.m_pMultiSlice = &lib;
            start.m_pParams = &read;
            ASSERT_TRUE(start.Create(CMultisliceOptionsDlg::IDD));
            start.ShowWindow(SW_SHOW);
            start.m_CreatePage.m_AvailableMemory = [] { return uint64_t(1) << 34; };
            const size_t boxes = ui->MessageBoxes().size();
            const std::string message = c.refusal ? std::string("Error: ") + c.refusal + " (" + source + "), it takes " +
                                                        c.range + ". The slice creation is not started."
                                                  : std::string();
            if (c.refusal)
                ui->ExpectMessageBox(message, IDOK);
            Click(start.m_CreatePage, CreationPage::IDC_START);
            if (!c.refusal) {
                EXPECT_EQ(ui->MessageBoxes().size(), boxes);
                ASSERT_EQ(read.m_MSParams.m_Slices.size(), 2u);
                EXPECT_EQ(read.m_MSParams.m_strSampleSource, "typed in the dialog \"Sample Parameters\"");
            } else {
                ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
                EXPECT_EQ(ui->MessageBoxes().back().text, message);
                EXPECT_EQ(ui->MessageBoxes().back().caption, "Error");
                EXPECT_TRUE(Logged(message));
                ASSERT_EQ(read.m_MSParams.m_Slices.size(), 1u);
                EXPECT_STREQ(read.m_MSParams.m_Slices[0].m_szTitle, "made before");
                EXPECT_EQ(read.m_MSParams.m_SliceStack, (std::vector<unsigned>{0}));
                EXPECT_EQ(read.m_MSParams.m_strSampleSource, source);
                if (c.tab >= 0) {
                    // The field is brought up with its text, to be typed over.
                    CKVDialog& page = c.tab == 0 ? static_cast<CKVDialog&>(start.m_CreatePage)
                                                 : static_cast<CKVDialog&>(start.m_SetupPage);
                    EXPECT_EQ(start.m_Tab.GetCurSel(), c.tab);
                    EXPECT_TRUE(page.IsWindowVisible());
                    EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(c.id));
                }
            }
            start.DestroyWindow();
        }
    }
}

// A value typed in the dialog is named as typed there, in quotes as typed, whatever the file held; a
// value the file held is named by the file while other fields were typed. A repetition typed on the
// other page, which a tab change put into the record, stays the dialog's when the grid typed here
// bounds it.
TEST_F(SampleDialogTest, StartSliceCreationNamesATypedValueAsTypedInTheDialog)
{
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    // The fixed absorption on, with a factor of 1e30.
    slicesetfile::Read(slicesetfile::SoundText(scratch), {{20, "1"}, {21, "1e30"}}, scratch.file("Setup.prm"),
                       ValueSource::kSetupFile, log, params);
    ASSERT_FALSE(HasFatalFailure());
    Open(0);
    CreatePage().m_AvailableMemory = [] { return uint64_t(1) << 34; };
    const auto refused = [this](const std::string& what, int tab, int id) {
        const std::string message = "Error: " + what + ". The slice creation is not started.";
        ui->ExpectMessageBox(message, IDOK);
        Click(CreatePage(), CreationPage::IDC_START);
        ASSERT_FALSE(ui->MessageBoxes().empty());
        EXPECT_EQ(ui->MessageBoxes().back().text, message);
        EXPECT_EQ(dlg.m_Tab.GetCurSel(), tab);
        EXPECT_EQ(CWnd::GetFocus(), (tab == 0 ? static_cast<CWnd&>(CreatePage()) : SetupPage()).GetDlgItem(id));
        ASSERT_EQ(MS().m_Slices.size(), 1u);
        EXPECT_STREQ(MS().m_Slices[0].m_szTitle, "made before");
    };
    const std::string typed = "typed in the dialog \"Sample Parameters\"";
    Type(CreatePage(), CreationPage::IDC_VARIANTS, "3");
    refused("Fix absorption parameter is 1e+30 (read from Setup.prm), it takes a number between 0 and 1",
            0, CreationPage::IDC_ABSORPTION_FACTOR);
    for (const char* text : {"5", "1e30", "-1", "", "abc"}) {
        SCOPED_TRACE(text);
        Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, text);
        refused("Fix absorption parameter is \"" + std::string(text) + "\" (" + typed +
                    "), it takes a number between 0 and 1",
                0, CreationPage::IDC_ABSORPTION_FACTOR);
    }
    // The text the file gave, typed again, is the file's value again.
    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "1e+30");
    refused("Fix absorption parameter is 1e+30 (read from Setup.prm), it takes a number between 0 and 1",
            0, CreationPage::IDC_ABSORPTION_FACTOR);

    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "0.1");
    Type(CreatePage(), CreationPage::IDC_NX, "128");
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
    Type(SetupPage(), DataPage::IDC_REPEAT_X, "100");
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
    EXPECT_EQ(MS().m_nRepeatX, 100) << "the tab change took the typed repetition";
    refused("Periodic repetition for larger wave function (X) is \"100\" (" + typed +
                "), it takes an integer between 1 and 64",
            1, DataPage::IDC_REPEAT_X);
    Type(SetupPage(), DataPage::IDC_REPEAT_X, "64");
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
    ui->SetAutoAdvance(true);
    const size_t boxes = ui->MessageBoxes().size();
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_EQ(ui->MessageBoxes().size(), boxes);
    EXPECT_EQ(MS().m_Slices.size(), 2u) << "created, in place of the slice made before";
    EXPECT_EQ(MS().m_nNX, 128);
    EXPECT_EQ(MS().m_nVariants, 3);
    EXPECT_EQ(MS().m_nRepeatX, 64);
    EXPECT_EQ(MS().m_fAbsorption, 0.1f);
    EXPECT_EQ(MS().m_strSampleSource, typed);
}

}  // namespace sampledialog
