// What the quick parameter row takes from the keyboard: numbers in their quantity's range at once,
// starts of numbers after more typing, and nothing else: such text stays as typed, the quantity keeps
// the value it held before the typing began, and the status box names the quantity, the text as it
// stands and the range once, when the typing ends (the field left, Enter, a start); never a text on the
// way. No box comes while typing: a modal box would take the click that follows at once.
#include "AppFixture.h"
#include "QuickRowValues.h"
#include "VacuumScan.h"

#include "platform/Format.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// The quantity as the row names it in the status box.
std::string QuickName(int quantity, bool second)
{
    const char* names[5] = {"Source size (HWHM) [nm]", "Illumination aperture [mrad]", "Defocus [nm]",
                            "Sample mistilt [deg]", "Beam tilt [mrad]"};
    return std::string(names[quantity]) + (quantity < 3 ? "" : second ? " (y)" : " (x)");
}

TEST_F(AppTest, QuickRowRefusesTextItsQuantityCannotUseAndNamesTheField)
{
    struct Case {
        int index;
        bool second;  // typed into the y edit
        const char* text;
        const char* name;
        const char* range;
    };
    const char* size = "Source size (HWHM) [nm]";
    const char* sizeRange = "a number between 0 and 100";
    const char* aperture = "Illumination aperture [mrad]";
    const char* apertureRange = "a number above 0 and at most 1500";
    // Defocus up to 100 um either way (3e38 once gave NaN in every pixel).
    const char* defocus = "Defocus [nm]";
    const char* defocusRange = "a number between -100000 and 100000";
    const Case cases[] = {
        {0, false, "abc", size, sizeRange},
        {0, false, "-5", size, sizeRange},
        {0, false, "1e30", size, sizeRange},
        {1, false, "-5", aperture, apertureRange},
        {1, false, "1e30", aperture, apertureRange},
        {1, false, "inf", aperture, apertureRange},
        {2, false, "abc", defocus, defocusRange},
        {2, false, "1e39", defocus, defocusRange},
        {2, false, "nan", defocus, defocusRange},
        {2, false, "3e38", defocus, defocusRange},
        {2, false, "-1e30", defocus, defocusRange},
        {2, false, "100001", defocus, defocusRange},
        {3, true, "1e30", "Sample mistilt [deg] (y)", "a number between -80 and 80"},
        {3, true, "-90", "Sample mistilt [deg] (y)", "a number between -80 and 80"},
        {4, false, "1e30", "Beam tilt [mrad] (x)", "a number between -1500 and 1500"},
        {4, false, "inf5", "Beam tilt [mrad] (x)", "a number between -1500 and 1500"},
    };
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " for quantity " + std::to_string(c.index));
            SetQuickRowValues(dlg.m_Params);
            EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), c.index));
            const int edit = c.second ? CKorvelDlg::IDC_QUICK_VALUE2 : CKorvelDlg::IDC_QUICK_VALUE1;
            float* target = QuickRowValue(dlg.m_Params, c.index, c.second ? 1 : 0);
            const float before = *target;
            dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
            const std::string summary = dlg.m_strMicroscope;
            // Pasted at once: one change of the text, named when the field is left.
            dlg.GetDlgItem(edit)->SetFocus();
            dlg.GetDlgItem(edit)->SetWindowText(c.text);
            EXPECT_EQ(*target, before);
            EXPECT_EQ(dlg.GetDlgItemText(edit), c.text);
            EXPECT_EQ(dlg.m_strMicroscope, summary);
            EXPECT_TRUE(dlg.m_StatusHistory.empty()) << dlg.m_StatusHistory.front();
            dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->SetFocus();
            EXPECT_EQ(dlg.GetDlgItemText(edit), c.text);
            ASSERT_EQ(dlg.m_StatusHistory.size(), 1u);
            EXPECT_EQ(dlg.m_StatusHistory.back(), QuickRowTypingRefusal(c.name, c.text, c.range, before));
        }
        EXPECT_TRUE(ui->MessageBoxes().empty()) << ui->MessageBoxes().front().text;
    });
    ui->Then([&] { dlg.EndDialog(IDCANCEL); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(AppTest, QuickRowTakesSignedNumbersKeystrokeByKeystroke)
{
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        HWND first = Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1);
        HWND second = Item(dlg, CKorvelDlg::IDC_QUICK_VALUE2);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 2));
        EXPECT_TRUE(UserInput::Type(first, "-12.5"));
        EXPECT_EQ(stem.m_afAberrations[1][0], -12.5f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-12.5");
        // Typed: the text stays as typed with the caret after it, so that typing goes on, and the stored
        // value stays; Enter names it, once.
        dlg.m_StatusHistory.clear();
        EXPECT_TRUE(UserInput::Type(first, "-x"));
        EXPECT_EQ(stem.m_afAberrations[1][0], -12.5f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-x");
        EXPECT_TRUE(dlg.m_StatusHistory.empty()) << dlg.m_StatusHistory.front();
        for (const char* when : {"typed", "after Enter"}) {
            int start = -1, end = -1;
            static_cast<CEdit*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1))->GetSel(start, end);
            EXPECT_EQ(start, 2) << when;
            EXPECT_EQ(end, 2) << when;
            EXPECT_TRUE(UserInput::Key(first, VK_RETURN));
        }
        EXPECT_EQ(dlg.m_StatusHistory,
                  std::vector<std::string>{QuickRowTypingRefusal("Defocus [nm]", "-x", "a number between -100000 and 100000",
                                                                 -12.5f)});
        // A start of a number stores nothing and stays as typed.
        for (const char* start : {"-", ".", "-.", ""}) {
            EXPECT_TRUE(UserInput::Type(first, start));
            EXPECT_EQ(stem.m_afAberrations[1][0], -12.5f) << start;
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), start);
        }
        // The aperture passes 0 on the way to 0.5 without a message, and 0 is never stored.
        stem.m_fAperture = 25.0f;
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 1));
        EXPECT_TRUE(UserInput::Type(first, "0"));
        EXPECT_EQ(stem.m_fAperture, 25.0f);
        EXPECT_TRUE(UserInput::Type(first, "0.5"));
        EXPECT_EQ(stem.m_fAperture, 0.5f);
        EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 4));
        EXPECT_TRUE(UserInput::Type(second, "-7"));
        EXPECT_EQ(stem.m_fTiltY, -7.0f);
        EXPECT_TRUE(ui->MessageBoxes().empty());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// A text the row does not take leaves what the row held before the typing began, not a prefix taken on
// the way, and the summary shows what the row holds after every key: "1e30" typed over an aperture of 25
// holds 1, 25 while "1e" waits, 1000, and 25 once "1e30" is not taken, with the text left as typed and
// named when the field is left. The typing begins when the row shows its value, is emptied or was left.
TEST_F(AppTest, QuickRowHoldsAndSummarisesTheValueHeldBeforeTheTypingWhileATextIsNotTaken)
{
    struct Case {
        int quantity;
        bool second;               // typed into the y edit
        const char* before;        // typed and left first, "" for nothing
        const char* typed;         // key by key over the text, or after it when something was typed before
        std::vector<float> held;   // what the quantity holds after each key
        const char* refusedRange;  // the range the status line names once for the last text
    };
    const char* aperture = "a number above 0 and at most 1500";
    const char* defocus = "a number between -100000 and 100000";
    const Case cases[] = {
        {0, false, "", "1e30", {1.0f, 0.04f, 0.04f, 0.04f}, "a number between 0 and 100"},
        {1, false, "", "1e30", {1.0f, 25.0f, 1000.0f, 25.0f}, aperture},
        {1, false, "", "1e39", {1.0f, 25.0f, 1000.0f, 25.0f}, aperture},
        // 1000 taken and left: a new typing, here a 0 put after it, begins there.
        {1, false, "1e3", "0", {1000.0f}, aperture},
        // "0" waits for "0.5" without being stored; the letters after it leave 25 with one line.
        {1, false, "", "0ab", {25.0f, 25.0f, 25.0f}, aperture},
        {2, false, "", "-1e30", {-7.5f, -1.0f, -7.5f, -1000.0f, -7.5f}, defocus},
        {2, false, "", "-12.5x", {-7.5f, -1.0f, -12.0f, -12.0f, -12.5f, -7.5f}, defocus},
        {4, true, "", "1e30", {1.0f, 12.5f, 1000.0f, 12.5f}, "a number between -1500 and 1500"},
    };
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        const HWND list = Item(dlg, CKorvelDlg::IDC_QUICK_PARAM);
        stem.m_nAberrations = 24;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.before) + " then " + c.typed + " for quantity " + std::to_string(c.quantity));
            ASSERT_EQ(c.held.size(), std::string(c.typed).size());
            SetQuickRowValues(dlg.m_Params);
            EXPECT_TRUE(UserInput::SelectItem(list, c.quantity));
            const int id = c.second ? CKorvelDlg::IDC_QUICK_VALUE2 : CKorvelDlg::IDC_QUICK_VALUE1;
            auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(id));
            edit->SetFocus();
            if (*c.before) {
                EXPECT_TRUE(UserInput::Type(Item(dlg, id), c.before));
                dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->SetFocus();
                edit->SetFocus();
                const int end = int(edit->GetWindowText().size());
                edit->SetSel(end, end);
            } else {
                edit->SetSel(0, -1);
            }
            const float* value = QuickRowValue(dlg.m_Params, c.quantity, c.second ? 1 : 0);
            dlg.m_StatusHistory.clear();  // it keeps the last ten lines only
            std::string text = c.before;
            for (size_t k = 0; c.typed[k]; ++k) {
                edit->ReplaceSel(std::string(1, c.typed[k]));
                text += c.typed[k];
                SCOPED_TRACE("after \"" + text + "\"");
                EXPECT_EQ(dlg.GetDlgItemText(id), text);
                EXPECT_EQ(*value, c.held[k]);
                // The summary shows the aperture and the defocus (the beam tilt is not in it).
                const std::string shown = c.quantity == 1   ? Format("alpha = %.1f mrad", double(c.held[k]))
                                          : c.quantity == 2 ? Format("Defocus = %.2f nm", double(c.held[k]))
                                                            : std::string();
                EXPECT_NE(dlg.m_strMicroscope.find(shown), std::string::npos) << dlg.m_strMicroscope;
                EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_MICROSCOPE), dlg.m_strMicroscope);
                // Nothing is named while typing.
                EXPECT_TRUE(dlg.m_StatusHistory.empty()) << dlg.m_StatusHistory.front();
            }
            if (c.quantity == 4) {
                EXPECT_EQ(stem.m_fTiltX, 3.0f);
            }
            // One line for the typing, naming the text as it stands when the field is left.
            dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->SetFocus();
            EXPECT_EQ(dlg.GetDlgItemText(id), text);
            EXPECT_EQ(dlg.m_StatusHistory,
                      std::vector<std::string>{QuickRowTypingRefusal(QuickName(c.quantity, c.second), text,
                                                                     c.refusedRange, c.held.back())});
        }
        EXPECT_TRUE(ui->MessageBoxes().empty());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// "1e30" typed key by key as the source size (0 to 100 nm) passes "1e3", 1000, on the way: nothing is named
// while typing, and the text is named as it stands, "1e30", once, by whatever ends the typing: the field
// left, Enter, or a start that takes the row (the R key, which leaves the focus in the row; the button,
// which takes the focus first, so that the leaving names the text and the start then refuses it).
TEST_F(AppTest, QuickRowNamesATypedTextOnceAsItStandsWhenTheTypingEnds)
{
    const std::string range = "a number between 0 and 100";
    const std::string left = QuickRowTypingRefusal("Source size (HWHM) [nm]", "1e30", range, 0.04f);
    const std::string refused =
        "Error: Source size (HWHM) [nm] is \"1e30\" (typed in the quick row), it takes " + range + ". The calculation "
        "is not started.";
    struct Case {
        const char* ending;
        std::function<void(CKorvelDlg&)> end;
        std::vector<std::string> lines;  // the status box afterwards, also after the same ending again
        const char* shown;               // the field then
    };
    const Case cases[] = {
        {"the field left", [](CKorvelDlg& dlg) { dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->SetFocus(); }, {left},
         "1e30"},
        {"Enter", [](CKorvelDlg& dlg) { EXPECT_TRUE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), VK_RETURN)); },
         {left}, "1e30"},
        {"a start by the R key",
         [](CKorvelDlg& dlg) { EXPECT_TRUE(UserInput::Key(Item(dlg, CKorvelDlg::IDC_QUICK_VALUE1), 'R')); },
         {refused}, "0.04"},
        {"a start by the button",
         [](CKorvelDlg& dlg) { EXPECT_TRUE(UserInput::Click(Item(dlg, CKorvelDlg::IDC_BUTTON_CALCULATE))); },
         {left, refused}, "0.04"},
    };
    CKorvelDlg dlg(Startup());
    InMainWindow(dlg, [&] {
        UseVacuumScan(dlg);  // slices: the start button takes clicks
        ASSERT_FALSE(HasFatalFailure());
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.ending);
            SetQuickRowValues(dlg.m_Params);
            ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), 0));
            edit->SetFocus();
            edit->SetSel(0, -1);
            dlg.m_StatusHistory.clear();
            std::string typed;
            for (char key : std::string("1e30")) {
                edit->ReplaceSel(std::string(1, key));
                typed += key;
                EXPECT_TRUE(dlg.m_StatusHistory.empty()) << "after \"" << typed << "\": " << dlg.m_StatusHistory.front();
            }
            EXPECT_EQ(stem.m_fSourceRadius, 0.04f);
            c.end(dlg);
            EXPECT_EQ(dlg.m_StatusHistory, c.lines);
            EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), c.shown);
            EXPECT_EQ(stem.m_fSourceRadius, 0.04f);
            if (std::string(c.shown) == "1e30") {
                // Back into the field and the same ending again: the text was named.
                edit->SetFocus();
                c.end(dlg);
                EXPECT_EQ(dlg.m_StatusHistory, c.lines);
            }
            for (const std::string& line : dlg.m_StatusHistory)
                EXPECT_EQ(line.find("\"1e3\""), std::string::npos) << line;
        }
        EXPECT_TRUE(ui->MessageBoxes().empty());
    });
}

}  // namespace
