// The sample pages' number fields take nothing that is not a finite number in the field's range: OK
// refuses any other text by the field's label, and what a file held that is no number shows as it stood.
#include "SampleDialogFixture.h"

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
// refused by the field's label on OK and at the start; a switch that held no number is refused at the
// start naming the file until it is clicked.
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
    ui->ExpectMessageBox("Fix absorption parameter: Enter a number between 0 and 1.", IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    Type(CreatePage(), CreationPage::IDC_ABSORPTION_FACTOR, "0.08");
    // The page's fields pass; the start names the switch by the file it came from.
    CreatePage().m_AvailableMemory = [] { return uint64_t(1) << 34; };
    ui->ExpectMessageBox("Error: Apply Debye-Waller factors is inf (read from Setup.prm), it takes an integer "
                         "between 0 and 1. The slice creation is not started.",
                         IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(MS().m_Slices.empty());
    EXPECT_EQ(MS().m_fAbsorption, 0.08f);
    EXPECT_EQ(MS().m_nVariants, 2);
    // Clicked twice, the switch is the dialog's; the repetition on the other page is refused next.
    Click(CreatePage(), CreationPage::IDC_DEBYE_WALLER);
    Click(CreatePage(), CreationPage::IDC_DEBYE_WALLER);
    ui->ExpectMessageBox("Error: Periodic repetition for larger wave function (X) is abc (read from Setup.prm), it "
                         "takes an integer between 1 and 100. The slice creation is not started.",
                         IDOK);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_TRUE(MS().m_Slices.empty());
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 1));
    ui->ExpectMessageBox("Periodic repetition for larger wave function (X): Enter an integer between 1 and 100.",
                         IDOK);
    Click(dlg, IDOK);
    Type(SetupPage(), DataPage::IDC_REPEAT_X, "2");
    EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CMultisliceOptionsDlg::IDC_TAB), 0));
    ui->SetAutoAdvance(true);
    Click(CreatePage(), CreationPage::IDC_START);
    EXPECT_EQ(MS().m_Slices.size(), 2u) << "every value is the dialog's now";
    EXPECT_EQ(MS().m_strSampleSource, "typed in the dialog \"Sample Parameters\"");
    EXPECT_TRUE(MS().UnreadFields().empty());
}

}  // namespace sampledialog
