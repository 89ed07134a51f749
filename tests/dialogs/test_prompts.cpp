// The value prompts and the folder browser.
#include "DialogFixture.h"

#include "../support/TestFiles.h"
#include "params/dialogs/BrowseForFolder.h"
#include "params/InputRanges.h"
#include "params/dialogs/ValuePrompts.h"

#include <cfloat>
#include <filesystem>
#include <functional>
#include <string>

namespace {

// Drives modal value prompts and a folder chooser with scripted steps. DoModal returns only once
// the prompt has ended, so the tests queue their typing and clicking with ui->Then beforehand, and
// the steps run while the prompt is open. An accepted value ends the prompt; a refused one brings
// up a message box and leaves it open, so a second step has to end it. Answers for the folder
// dialog are queued in the same way before the call. Message boxes and folder dialogs pile up in
// ui over a whole test, and the counts and indexes rely on that.
class PromptTest : public DialogTest {
protected:
    // Scripts a prompt's OK after `type` filled it: with a refusal `message` the prompt shows the box,
    // stays open with the refused field focused, and is cancelled; DoModal's result.
    intptr_t AnswerPrompt(CDialog& dlg, const std::function<void()>& type, const char* message, int refusedField)
    {
        // The step captures the parameters by reference; they are still alive when it runs,
        // because that happens inside DoModal below.
        ui->Then([&] {
            type();
            // The answer to the box must be queued before the click, since the click on OK is what
            // brings the box up.
            if (message)
                ui->ExpectMessageBox(message, IDOK);
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        // Queued only for a refusal: after an accepted value the prompt has ended and this step
        // would have no prompt to act on.
        if (message)
            ui->Then([&] {
                // OK must not have ended the prompt; the Cancel below does, so a refused case
                // returns IDCANCEL.
                EXPECT_FALSE(dlg.EndRequested());
                EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(refusedField));
                EXPECT_TRUE(UserInput::Click(Item(dlg, IDCANCEL)));
            });
        return dlg.DoModal();
    }
};

TEST_F(PromptTest, SetFloatShowsSixSignificantDigitsAndCancelKeepsTheValue)
{
    struct Case {
        float value;
        const char* shown;
    };
    // 1234567 does not fit in six digits and is shown with an exponent, here with a capital E,
    // while the vector prompt below writes a small e.
    for (Case c : {Case{0.0125f, "0.0125"}, {1234567.0f, "1.23457E+06"}, {0.0f, "0"}}) {
        CSetFloatDlg dlg;
        dlg.m_fValue = c.value;
        ui->Then([&] {
            EXPECT_EQ(State(dlg, CSetFloatDlg::IDC_VALUE).text, c.shown);
            // The text has to change first, or Cancel would have nothing to discard and the check
            // of the value would prove nothing.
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
        // No case expects 3, so a result of 0 must come from reading the text and not from a value
        // left alone.
        dlg.m_fValue = 3.0f;
        ui->Then([&] {
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetFloatDlg::IDC_VALUE), c.text));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << c.text;
        EXPECT_EQ(dlg.m_fValue, c.value) << c.text;
    }
    // Even "abc" closes this prompt with OK and hands over 0; the thickness prompt refuses the
    // same text.
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

TEST_F(PromptTest, SampleThicknessRefusesTextThatIsNotANumber)
{
    // Empty text counts as not a number here, where the tolerant prompts read it as 0.
    for (const char* refused : {"abc", ""}) {
        CSetSampleThickness dlg;
        dlg.m_fThickness = 100.25f;
        ui->Then([&] {
            EXPECT_EQ(State(dlg, CSetSampleThickness::IDC_THICKNESS).text, "100.25");
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), refused));
            // Only the start of the message is given here; its full wording, with the upper limit,
            // is compared at the end of the test.
            ui->ExpectMessageBox("Maximum Sample Thickness: Enter a number above 0", IDOK);
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        // The second step corrects the text in the same prompt, showing that a refusal does not
        // keep a later OK from being taken.
        ui->Then([&] {
            EXPECT_FALSE(dlg.EndRequested());
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(CSetSampleThickness::IDC_THICKNESS));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), "12.5"));
            EXPECT_TRUE(UserInput::Click(Item(dlg, IDOK)));
        });
        EXPECT_EQ(dlg.DoModal(), IDOK) << refused;
        EXPECT_EQ(dlg.m_fThickness, 12.5f);
    }
    // One box for each of the two refused texts; the accepted 12.5 adds none.
    ASSERT_EQ(ui->MessageBoxes().size(), 2u);
    EXPECT_EQ(ui->MessageBoxes()[0].text, "Maximum Sample Thickness: Enter a number above 0 and at most 100000.");
}

// A thickness no sample has, or one the caller's slices cannot build, is refused by the range table
// and the prompt stays open, so the value is typed again; it used to close and hand 1e30 over.
TEST_F(PromptTest, SampleThicknessRefusesNumbersOutsideItsRangeAndStaysOpen)
{
    struct Case {
        double least;  // the caller's narrowed minimum; 0 for the table's own range
        const char* text;
        const char* message;  // null when taken
    };
    // The table's own range excludes its lower end and includes its upper one: 0 is refused and
    // 100000 taken. A narrowed minimum is itself allowed, so with 0.39 the text "0.39" passes and
    // "0.38" does not, and the message changes from "above 0" to "between".
    const Case cases[] = {
        {0, "1e300", "Maximum Sample Thickness: Enter a number above 0 and at most 100000."},
        {0, "1e30", "Maximum Sample Thickness: Enter a number above 0 and at most 100000."},
        {0, "-12.5", "Maximum Sample Thickness: Enter a number above 0 and at most 100000."},
        {0, "0", "Maximum Sample Thickness: Enter a number above 0 and at most 100000."},
        {0, "100000", nullptr},
        {0.39, "0.38", "Maximum Sample Thickness: Enter a number between 0.39 and 100000."},
        {0.39, "0.39", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSetSampleThickness dlg;
        // No case types 2, so finding it afterwards shows that a refused number was not stored.
        dlg.m_fThickness = 2.0f;
        // Without a narrowed minimum the prompt keeps the range it was constructed with.
        if (c.least > 0)
            dlg.m_Range = RangeFrom(InputRange::SampleThickness, c.least);
        // Boxes from earlier cases are still in the list, so only the increase tells whether this
        // case raised one.
        const size_t boxes = ui->MessageBoxes().size();
        const auto type = [&] { EXPECT_TRUE(UserInput::Type(Item(dlg, CSetSampleThickness::IDC_THICKNESS), c.text)); };
        EXPECT_EQ(AnswerPrompt(dlg, type, c.message, CSetSampleThickness::IDC_THICKNESS), c.message ? IDCANCEL : IDOK);
        // The member is a float, so the expected number is narrowed as well; 0.39 as a double
        // would not compare equal to it.
        EXPECT_EQ(dlg.m_fThickness, c.message ? 2.0f : float(std::stod(c.text)));
        EXPECT_EQ(ui->MessageBoxes().size(), boxes + (c.message ? 1 : 0));
    }
}

TEST_F(PromptTest, VectorPromptShowsAndReadsEachComponentTolerantly)
{
    struct Case {
        const char* x;
        const char* y;
        const char* z;
        CV3D value;
    };
    // No ranges are set, so every component is read tolerantly: "1.5x" gives 1.5 and "abc" gives
    // 0. Three empty fields give the zero vector, which is accepted because no direction is asked
    // for.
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

// With the components' fields from the range table the prompt takes three numbers in their ranges and,
// for a direction, not the zero vector; anything else is refused naming the component and the prompt
// stays open.
TEST_F(PromptTest, VectorPromptWithRangesRefusesByComponentAndTheZeroDirection)
{
    namespace R = InputRange;
    struct Case {
        const char* x;
        const char* y;
        const char* z;
        const char* message;  // null when taken
        // The default serves the cases that refuse the first component and those that refuse the
        // vector as a whole, where the focus also goes to the first field.
        int refused = CSetV3DDlg::IDC_X;
    };
    // With ranges set, reading is strict: "0x10" and empty text are refused, although as a
    // tolerant 0 they would lie within -1000 to 1000. The zero check goes by value and not by
    // spelling, so "-0", "0.0" and "0e5" together are refused like three plain zeros. A single 0
    // is allowed as long as another component differs from it.
    const Case cases[] = {
        {"nan", "0", "1", "Projection Axis (Z) [uvw] (u): Enter a number between -1000 and 1000."},
        {"1", "0x10", "1", "Projection Axis (Z) [uvw] (v): Enter a number between -1000 and 1000.", CSetV3DDlg::IDC_Y},
        {"1", "0", "1e30", "Projection Axis (Z) [uvw] (w): Enter a number between -1000 and 1000.", CSetV3DDlg::IDC_Z},
        {"1", "", "0", "Projection Axis (Z) [uvw] (v): Enter a number between -1000 and 1000.", CSetV3DDlg::IDC_Y},
        {"0", "0", "0", "Projection Axis (Z) [uvw]: Enter a direction: not all components can be 0."},
        {"-0", "0.0", "0e5", "Projection Axis (Z) [uvw]: Enter a direction: not all components can be 0."},
        {"1", "-1", "0.5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.z);
        CSetV3DDlg dlg;
        dlg.m_vValue = {0, 0, 1};
        // One table entry per component, in the order x, y, z; the prompt is given pointers to the
        // entries.
        dlg.m_pRanges[0] = &R::ProjectionU;
        dlg.m_pRanges[1] = &R::ProjectionV;
        dlg.m_pRanges[2] = &R::ProjectionW;
        // The message for a zero vector starts with this text.
        dlg.m_strDirection = "Projection Axis (Z) [uvw]";
        const auto type = [&] {
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_X), c.x));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_Y), c.y));
            EXPECT_TRUE(UserInput::Type(Item(dlg, CSetV3DDlg::IDC_Z), c.z));
        };
        EXPECT_EQ(AnswerPrompt(dlg, type, c.message, c.refused), c.message ? IDCANCEL : IDOK);
        if (!c.message) {
            EXPECT_EQ(dlg.m_vValue.x, 1.0f);
            EXPECT_EQ(dlg.m_vValue.y, -1.0f);
            EXPECT_EQ(dlg.m_vValue.z, 0.5f);
        } else {
            EXPECT_EQ(dlg.m_vValue.z, 1.0f) << "a refused vector is not handed over";
        }
    }
}

TEST_F(PromptTest, BrowseForFolderReturnsOnlyExistingFoldersWithoutTrailingSeparator)
{
    testsupport::ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    const std::string out = (dir.path() / "out").string();
    std::string folder = "previous";

    // Without a string to receive the folder the call returns 0 before opening a dialog, so it
    // does not count among the dialogs checked at the end.
    EXPECT_EQ(BrowseForFolder(nullptr, out, "Please select a folder!", nullptr), 0);  // no dialog at all

    // The chosen path ends in a separator, which must be gone from the result: out + "/" comes
    // back as out.
    ui->ExpectFolderDialog(out + "/");
    EXPECT_EQ(BrowseForFolder(nullptr, dir.path().string(), "Please select a folder!", &folder), 1);
    EXPECT_EQ(folder, out);

    struct Refused {
        bool cancel;
        std::string chosen;
    };
    // Three ways to get no folder: the dialog is cancelled, the path does not exist, or it names a
    // file.
    for (const Refused& r : {Refused{true, ""}, Refused{false, out + "/missing"}, Refused{false, dir.file("a.txt")}}) {
        // The file must exist before the third case, so that it is refused for not being a folder
        // and not for being missing.
        testsupport::WriteBytes(dir.file("a.txt"), "x");
        if (r.cancel)
            ui->ExpectFolderDialogCancel();
        else
            ui->ExpectFolderDialog(r.chosen);
        // Set anew each round to show that a failed call empties the string and does not leave the
        // earlier folder in it.
        folder = "previous";
        EXPECT_EQ(BrowseForFolder(nullptr, out, "Please select a folder!", &folder), 0) << r.chosen;
        EXPECT_EQ(folder, "") << r.chosen;
    }

    // An empty initial folder opens at the current directory; the caption becomes the title.
    ui->ExpectFolderDialogCancel();
    EXPECT_EQ(BrowseForFolder(nullptr, "", "Please select a folder!", &folder), 0);
    // One accepted choice, three refused ones and the last cancel make five; cancelled dialogs are
    // recorded too.
    ASSERT_EQ(ui->FolderDialogs().size(), 5u);
    EXPECT_EQ(ui->FolderDialogs()[0].initialFolder, dir.path().string());
    EXPECT_EQ(ui->FolderDialogs().back().initialFolder, std::filesystem::current_path().string());
    EXPECT_EQ(ui->FolderDialogs().back().title, "Please select a folder!");
}

}  // namespace
