// What the quick parameter row takes from the keyboard: numbers in their quantity's range at once,
// starts of numbers after more typing, and nothing else: such text is named in a message and the
// stored value is shown again.
#include "AppFixture.h"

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
        CSTEMParams& stem = dlg.m_Params.m_STEM;
        CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
        float* targets[5][2] = {{&stem.m_fSourceRadius, nullptr},
                                {&stem.m_fAperture, nullptr},
                                {&stem.m_afAberrations[1][0], nullptr},
                                {&ms.m_fTiltX, &ms.m_fTiltY},
                                {&stem.m_fTiltX, &stem.m_fTiltY}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " for quantity " + std::to_string(c.index));
            stem.m_fSourceRadius = 0.04f;
            stem.m_fAperture = 25.0f;
            stem.m_afAberrations[1][0] = -7.5f;
            ms.m_fTiltX = 1.5f;
            ms.m_fTiltY = -0.25f;
            stem.m_fTiltX = 3.0f;
            stem.m_fTiltY = 12.5f;
            EXPECT_TRUE(UserInput::SelectItem(Item(dlg, CKorvelDlg::IDC_QUICK_PARAM), c.index));
            const int edit = c.second ? CKorvelDlg::IDC_QUICK_VALUE2 : CKorvelDlg::IDC_QUICK_VALUE1;
            float* target = targets[c.index][c.second ? 1 : 0];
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

}  // namespace
