// What the quick parameter row takes from the keyboard: numbers in their quantity's range at once,
// starts of numbers after more typing, and nothing else: such text stays as typed, the quantity keeps
// the value it held before the typing began, and the status box names the quantity, the text and the
// range once. No box comes while typing: a modal box would take the click that follows at once.
#include "AppFixture.h"
#include "QuickRowValues.h"

#include "platform/Format.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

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
            // Pasted at once: one change of the text.
            dlg.GetDlgItem(edit)->SetWindowText(c.text);
            EXPECT_EQ(*target, before);
            EXPECT_EQ(dlg.GetDlgItemText(edit), c.text);
            EXPECT_EQ(dlg.m_strMicroscope, summary);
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
        // Typed: the keystroke that makes the text unusable is named, the text stays as typed with the
        // caret after it, so that typing goes on, and the stored value stays.
        EXPECT_TRUE(UserInput::Type(first, "-x"));
        EXPECT_EQ(stem.m_afAberrations[1][0], -12.5f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-x");
        EXPECT_EQ(dlg.m_StatusHistory.back(),
                  QuickRowTypingRefusal("Defocus [nm]", "-x", "a number between -100000 and 100000", -12.5f));
        int start = -1, end = -1;
        static_cast<CEdit*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1))->GetSel(start, end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 2);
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
// holds 1, 25 while "1e" waits, 1000, and 25 once "1e30" is refused, with the text left as typed. The
// typing begins when the row shows its value, is emptied or was left.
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
            }
            if (c.quantity == 4) {
                EXPECT_EQ(stem.m_fTiltX, 3.0f);
            }
            // One line for the typing, however many keys it refused.
            ASSERT_EQ(dlg.m_StatusHistory.size(), 1u);
            EXPECT_NE(dlg.m_StatusHistory.back().find(" (typed in the quick row), it takes " + std::string(c.refusedRange) +
                                                      Format(". The value stays %.5G.", double(c.held.back()))),
                      std::string::npos)
                << dlg.m_StatusHistory.back();
        }
        EXPECT_TRUE(ui->MessageBoxes().empty());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
