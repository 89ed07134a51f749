// What the quick parameter row takes from the keyboard: numbers in their quantity's range at once,
// starts of numbers after more typing, and nothing else: such text is named in a message and the
// stored value is shown again.
#include "AppFixture.h"
#include "QuickRowValues.h"

#include "platform/Format.h"

#include <cmath>

namespace {

TEST_F(AppTest, QuickRowRefusesTextItsQuantityCannotUseAndNamesTheField)
{
    struct Case {
        int index;
        bool second;  // typed into the y edit
        const char* text;
        const char* message;
    };
    const char* size = "Source size (HWHM) [nm]: Enter a number between 0 and 100.";
    const char* aperture = "Illumination aperture [mrad]: Enter a number above 0 and at most 1500.";
    // Defocus up to 100 um either way (3e38 once gave NaN in every pixel).
    const char* defocus = "Defocus [nm]: Enter a number between -100000 and 100000.";
    const char* mistiltY = "Sample mistilt [deg] (y): Enter a number between -80 and 80.";
    const char* beamX = "Beam tilt [mrad] (x): Enter a number between -1500 and 1500.";
    const Case cases[] = {
        {0, false, "abc", size},    {0, false, "-5", size},      {0, false, "1e30", size},
        {1, false, "-5", aperture}, {1, false, "1e30", aperture}, {1, false, "inf", aperture},
        {2, false, "abc", defocus}, {2, false, "1e39", defocus},  {2, false, "nan", defocus},
        {2, false, "3e38", defocus}, {2, false, "-1e30", defocus}, {2, false, "100001", defocus},
        {3, true, "1e30", mistiltY}, {3, true, "-90", mistiltY},  {4, false, "1e30", beamX},
        {4, false, "inf5", beamX},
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
            const size_t boxes = ui->MessageBoxes().size();
            ui->ExpectMessageBox(c.message, IDOK);
            // Pasted at once: one change of the text.
            dlg.GetDlgItem(edit)->SetWindowText(c.text);
            ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(ui->MessageBoxes().back().text, c.message);
            EXPECT_EQ(*target, before);
            EXPECT_EQ(dlg.GetDlgItemText(edit), Format("%.5G", double(before)));
        }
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
        // Typed: the keystroke that makes the text unusable is refused, and the stored value shown
        // selected, so that the next keystroke replaces it.
        ui->ExpectMessageBox("Defocus [nm]: Enter a number between -100000 and 100000.", IDOK);
        EXPECT_TRUE(UserInput::Type(first, "-x"));
        EXPECT_EQ(stem.m_afAberrations[1][0], -12.5f);
        EXPECT_EQ(dlg.GetDlgItemText(CKorvelDlg::IDC_QUICK_VALUE1), "-12.5");
        int start = -1, end = -1;
        static_cast<CEdit*>(dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_VALUE1))->GetSel(start, end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 5);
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
        EXPECT_EQ(ui->MessageBoxes().size(), 1u);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// A refused text leaves what the row held before the typing began, not a prefix taken on the way: "1e30"
// typed over an aperture of 25 passes 1 and 1000 (taken), "1e30" is refused, and the row and the
// summary are back at 25. The typing begins when the row shows its value, is emptied or was left.
TEST_F(AppTest, QuickRowRefusalLeavesTheValueHeldBeforeTheTypingBegan)
{
    struct Case {
        int quantity;
        bool second;         // typed into the y edit
        const char* before;  // typed and left first, "" for nothing
        const char* typed;   // key by key over the text, or after it when something was typed before
        float held;          // what the quantity holds afterwards
        const char* summary;  // in the microscope summary, "" for none
    };
    const char* aperture = "Illumination aperture [mrad]: Enter a number above 0 and at most 1500.";
    const Case cases[] = {
        {1, false, "", "1e30", 25.0f, "alpha = 25.0 mrad"},
        {1, false, "", "1e39", 25.0f, "alpha = 25.0 mrad"},
        // 1000 taken and left: a new typing, here a 0 put after it, begins there.
        {1, false, "1e3", "0", 1000.0f, "alpha = 1000.0 mrad"},
        {2, false, "", "-1e30", -7.5f, "Defocus = -7.50 nm"},
        {4, true, "", "1e30", 12.5f, ""},
    };
    const char* messages[] = {"", aperture, "Defocus [nm]: Enter a number between -100000 and 100000.", "",
                              "Beam tilt [mrad] (y): Enter a number between -1500 and 1500."};
    CKorvelDlg dlg(Startup());
    ui->Then([&] {
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        const HWND list = Item(dlg, CKorvelDlg::IDC_QUICK_PARAM);
        stem.m_nAberrations = 24;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.before) + " then " + c.typed + " for quantity " + std::to_string(c.quantity));
            SetQuickRowValues(dlg.m_Params);
            EXPECT_TRUE(UserInput::SelectItem(list, c.quantity));
            const int id = c.second ? CKorvelDlg::IDC_QUICK_VALUE2 : CKorvelDlg::IDC_QUICK_VALUE1;
            if (*c.before) {
                EXPECT_TRUE(UserInput::Type(Item(dlg, id), c.before));
                dlg.GetDlgItem(CKorvelDlg::IDC_QUICK_PARAM)->SetFocus();
            }
            const size_t boxes = ui->MessageBoxes().size();
            ui->ExpectMessageBox(messages[c.quantity], IDOK);
            if (*c.before) {
                auto* edit = static_cast<CEdit*>(dlg.GetDlgItem(id));
                edit->SetFocus();
                const int end = int(edit->GetWindowText().size());
                edit->SetSel(end, end);
                for (const char* k = c.typed; *k; ++k)
                    edit->ReplaceSel(std::string(1, *k));
            } else {
                EXPECT_TRUE(UserInput::Type(Item(dlg, id), c.typed));
            }
            ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(ui->MessageBoxes().back().text, messages[c.quantity]);
            EXPECT_EQ(*QuickRowValue(dlg.m_Params, c.quantity, c.second ? 1 : 0), c.held);
            EXPECT_EQ(dlg.GetDlgItemText(id), Format("%.5G", double(c.held)));
            if (c.quantity == 4) {
                EXPECT_EQ(stem.m_fTiltX, 3.0f);
            }
            EXPECT_NE(dlg.m_strMicroscope.find(c.summary), std::string::npos) << dlg.m_strMicroscope;
        }
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
