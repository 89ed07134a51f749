// The value prompts and the folder browser.
#include "DialogFixture.h"

#include "../support/TestFiles.h"
#include "params/dialogs/BrowseForFolder.h"
#include "params/dialogs/ValuePrompts.h"

#include <cfloat>
#include <filesystem>

namespace {

using PromptTest = DialogTest;

TEST_F(PromptTest, SetFloatShowsSixSignificantDigitsAndCancelKeepsTheValue)
{
    struct Case {
        float value;
        const char* shown;
    };
    for (Case c : {Case{0.0125f, "0.0125"}, {1234567.0f, "1.23457E+06"}, {0.0f, "0"}}) {
        CSetFloatDlg dlg;
        dlg.m_fValue = c.value;
        ui->Then([&] {
            EXPECT_EQ(State(dlg, CSetFloatDlg::IDC_VALUE).text, c.shown);
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetFloatDlg::IDC_VALUE), "7"));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDCANCEL)));
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(dlg.m_fValue, c.value);
    }
}

TEST_F(PromptTest, SetFloatReadsTheLeadingNumberWithoutAMessage)
{
    struct Case {
        const char* text;
        float value;
    };
    // Text without a finite float at its start is unreadable, as in every tolerant number field.
    for (Case c : {Case{"abc", 0.0f}, {"2.5e-3", 0.0025f}, {"12 nm", 12.0f}, {"1e39", 0.0f}, {"inf", 0.0f},
                   {"-inf", 0.0f}, {"nan", 0.0f}, {"inf5", 0.0f}}) {
        CSetFloatDlg dlg;
        dlg.m_fValue = 3.0f;
        ui->Then([&] {
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetFloatDlg::IDC_VALUE), c.text));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.text;
        EXPECT_EQ(dlg.m_fValue, c.value) << c.text;
    }
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

TEST_F(PromptTest, SampleThicknessRefusesTextThatIsNotANumber)
{
    for (const char* refused : {"abc", ""}) {
        CSetSampleThickness dlg;
        dlg.m_fThickness = 100.25f;
        ui->Then([&] {
            EXPECT_EQ(State(dlg, CSetSampleThickness::IDC_THICKNESS).text, "100.25");
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), refused));
            ui->ExpectMessageBox("Enter a number.", IDOK);
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        ui->Then([&] {
            EXPECT_FALSE(dlg.EndRequested());
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(CSetSampleThickness::IDC_THICKNESS));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), "12.5"));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << refused;
        EXPECT_EQ(dlg.m_fThickness, 12.5f);
    }
    ASSERT_EQ(ui->MessageBoxes().size(), 2u);
    EXPECT_EQ(ui->MessageBoxes()[0].text, "Maximum Sample Thickness: Enter a number.");
}

TEST_F(PromptTest, SampleThicknessClampsAHugeNumber)
{
    CSetSampleThickness dlg;
    ui->Then([&] {
        EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), "1e300"));
        EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_fThickness, FLT_MAX);
}

TEST_F(PromptTest, VectorPromptShowsAndReadsEachComponentTolerantly)
{
    struct Case {
        const char* x;
        const char* y;
        const char* z;
        CV3D value;
    };
    for (Case c : {Case{"", "", "", {0, 0, 0}}, {"1.5x", "-2", "abc", {1.5f, -2, 0}}}) {
        CSetV3DDlg dlg;
        dlg.m_vValue = {1.0f, -0.5f, 1e-7f};
        ui->Then([&] {
            EXPECT_EQ(State(dlg, CSetV3DDlg::IDC_X).text, "1");
            EXPECT_EQ(State(dlg, CSetV3DDlg::IDC_Y).text, "-0.5");
            EXPECT_EQ(State(dlg, CSetV3DDlg::IDC_Z).text, "1e-07");
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_X), c.x));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_Y), c.y));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_Z), c.z));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_vValue.x, c.value.x);
        EXPECT_EQ(dlg.m_vValue.y, c.value.y);
        EXPECT_EQ(dlg.m_vValue.z, c.value.z);
    }
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

TEST_F(PromptTest, BrowseForFolderReturnsOnlyExistingFoldersWithoutTrailingSeparator)
{
    testsupport::ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::string out = (dir.path() / "out").string();
    std::string folder = "previous";

    EXPECT_EQ(BrowseForFolder(nullptr, out, "Please select a folder!", nullptr), 0);  // no dialog at all

    ui->ExpectFolderDialog(out + "/");
    EXPECT_EQ(BrowseForFolder(nullptr, dir.path().string(), "Please select a folder!", &folder), 1);
    EXPECT_EQ(folder, out);

    struct Refused {
        bool cancel;
        std::string chosen;
    };
    for (const Refused& r : {Refused{true, ""}, Refused{false, out + "/missing"}, Refused{false, dir.file("a.txt")}}) {
        testsupport::WriteBytes(dir.file("a.txt"), "x");
        if (r.cancel)
            ui->ExpectFolderDialogCancel();
        else
            ui->ExpectFolderDialog(r.chosen);
        folder = "previous";
        EXPECT_EQ(BrowseForFolder(nullptr, out, "Please select a folder!", &folder), 0) << r.chosen;
        EXPECT_EQ(folder, "") << r.chosen;
    }

    // An empty initial folder opens at the current directory; the caption becomes the title.
    ui->ExpectFolderDialogCancel();
    EXPECT_EQ(BrowseForFolder(nullptr, "", "Please select a folder!", &folder), 0);
    ASSERT_EQ(ui->FolderDialogs().size(), 5u);
    EXPECT_EQ(ui->FolderDialogs()[0].initialFolder, dir.path().string());
    EXPECT_EQ(ui->FolderDialogs().back().initialFolder, std::filesystem::current_path().string());
    EXPECT_EQ(ui->FolderDialogs().back().title, "Please select a folder!");
}

}  // namespace
