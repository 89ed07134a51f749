// The two display option windows and the colour button on the headless backend.
#include "DisplayUiFixture.h"

#include "display/windows/ColorBox.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "display/windows/StructureViewOptionsDlg.h"
#include "params/ProbeViewParams.h"
#include "params/StructureViewParams.h"
#include "platform/Format.h"

#include <algorithm>

namespace {

class ProbeViewOptionsTest : public DisplayUiTest {
protected:
    void Open()
    {
        dlg.m_pPVParams = &params;
        ASSERT_TRUE(dlg.Create(CProbeViewOptionsDlg::IDD));
        dlg.ShowWindow(SW_SHOW);
    }
    int Pos(int id) const { return State(dlg, id).pos; }
    CProbeViewParams params;
    CProbeViewOptionsDlg dlg;
};

TEST_F(ProbeViewOptionsTest, SlidersMapContrastGammaAndBrightness)
{
    Open();
    struct Case {
        float contrast, gamma, brightness;
        int contrastPos, gammaPos, brightnessPos;
        float contrastBack, gammaBack, brightnessBack;
    };
    for (const Case& c : {Case{1, 5, 0, 91, 1000, 500, 1.0009f, 5, 0}, Case{1, 7, 0, 91, 1000, 500, 1.0009f, 5, 0},
                          Case{10, 0.2f, -1, 1000, 0, 0, 10, 0.2f, -1}, Case{-3, 1, 5, 0, 167, 1000, 0.1f, 1.0016f, 1},
                          Case{1e30f, -1e30f, 1e30f, 1000, 0, 1000, 10, 0.2f, 1}}) {
        params.m_fContrast = c.contrast;
        params.m_fGamma = c.gamma;
        params.m_fBrightness = c.brightness;
        dlg.UpdateSliders(0);
        EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_CONTRAST), c.contrastPos) << c.contrast;
        EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_GAMMA), c.gammaPos) << c.gamma;
        EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_BRIGHTNESS), c.brightnessPos) << c.brightness;
        dlg.UpdateSliders(1);
        EXPECT_NEAR(params.m_fContrast, c.contrastBack, 1e-5f);
        EXPECT_NEAR(params.m_fGamma, c.gammaBack, 1e-5f);
        EXPECT_NEAR(params.m_fBrightness, c.brightnessBack, 1e-5f);
    }
    // Dragging a slider changes the setting at once.
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CProbeViewOptionsDlg::IDC_GAMMA), 1000));
    EXPECT_FLOAT_EQ(params.m_fGamma, 5.0f);
}

TEST_F(ProbeViewOptionsTest, EditsListsButtonsAndClose)
{
    params.m_bWrap = 1;
    params.m_nRangeMode = 0;
    params.m_fRangeMin = -1.25f;
    params.m_fRangeMax = 123456.7f;
    params.m_nPalette = 3;
    params.m_nInfoBar = 2;
    Open();
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_RANGE_MIN), "-1.25");
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_RANGE_MAX), "1.2346E+05");
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_MODULO), "3.1416");
    EXPECT_EQ(State(dlg, CProbeViewOptionsDlg::IDC_PALETTE).items.size(), 8u);
    EXPECT_EQ(State(dlg, CProbeViewOptionsDlg::IDC_PALETTE).items[7], "Aquatic");
    EXPECT_EQ(State(dlg, CProbeViewOptionsDlg::IDC_PALETTE).curSel, 3);
    EXPECT_EQ(State(dlg, CProbeViewOptionsDlg::IDC_INFO_BAR).curSel, 2);
    EXPECT_TRUE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_MODULO)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MIN)->IsWindowEnabled());

    // Letters are no modulo: the setting stays (until "Pi" below replaces the text); a number is taken
    // as typed.
    ASSERT_TRUE(UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO), "abc"));
    EXPECT_FLOAT_EQ(params.m_fModulo, 3.1415927f);
    ASSERT_TRUE(UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MAX), "2.5"));
    EXPECT_EQ(params.m_fRangeMax, 2.5f);
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO_PI)));
    EXPECT_FLOAT_EQ(params.m_fModulo, 3.1415927f);
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO_ONE)));
    EXPECT_EQ(params.m_fModulo, 1.0f);
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_MODULO), "1");

    // The range mode switches the manual range edits; the wrap check the modulo edit.
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MODE), 2));
    EXPECT_EQ(params.m_nRangeMode, 2);
    EXPECT_FALSE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MIN)->IsWindowEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MAX)->IsWindowEnabled());
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MODE), 0));
    EXPECT_TRUE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MIN)->IsWindowEnabled());
    EXPECT_TRUE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_RANGE_MAX)->IsWindowEnabled());
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_WRAP)));
    EXPECT_EQ(params.m_bWrap, 0);
    EXPECT_FALSE(dlg.GetDlgItem(CProbeViewOptionsDlg::IDC_MODULO)->IsWindowEnabled());
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CProbeViewOptionsDlg::IDC_PALETTE), 6));
    EXPECT_EQ(params.m_nPalette, 6);
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CProbeViewOptionsDlg::IDC_INFO_BAR), 1));
    EXPECT_EQ(params.m_nInfoBar, 1);

    // "Default" buttons.
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CProbeViewOptionsDlg::IDC_CONTRAST), 0));
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CProbeViewOptionsDlg::IDC_GAMMA), 700));
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CProbeViewOptionsDlg::IDC_BRIGHTNESS), 100));
    EXPECT_FLOAT_EQ(params.m_fContrast, 0.1f);
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_CONTRAST_DEFAULT)));
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_GAMMA_DEFAULT)));
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_BRIGHTNESS_DEFAULT)));
    EXPECT_EQ(params.m_fContrast, 1.0f);
    EXPECT_EQ(params.m_fGamma, 1.0f);
    EXPECT_EQ(params.m_fBrightness, 0.0f);
    EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_CONTRAST), 91);
    EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_GAMMA), 167);
    EXPECT_EQ(Pos(CProbeViewOptionsDlg::IDC_BRIGHTNESS), 500);

    // "Close" and Escape hide the window; it stays alive for the viewer.
    ASSERT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_NE(dlg.m_hWnd, nullptr);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(UserInput::Key(dlg.m_hWnd, VK_ESCAPE));
    EXPECT_FALSE(dlg.IsWindowVisible());
}

// What is no usable number never reaches the settings the picture is drawn with: while it is typed key by
// key the setting keeps the last usable number (a start of it, as "1" of "1e39"), and closing (or any
// other use of the dialog) refuses the text with the field's name and shows the setting again. Numbers
// are decimal: "0x10" is none; a modulo must lie above 0.
TEST_F(ProbeViewOptionsTest, TextsThatAreNoUsableNumberKeepTheSettingAndAreRefusedByName)
{
    params.m_bWrap = 1;
    params.m_nRangeMode = 0;
    Open();
    struct Field {
        int id;
        const char* message;
        float CProbeViewParams::*value;
        float before;
        bool modulo;
    };
    const Field fields[] = {
        {CProbeViewOptionsDlg::IDC_MODULO, "Wrap data modulo: Enter a number above 0.", &CProbeViewParams::m_fModulo, 2.0f, true},
        {CProbeViewOptionsDlg::IDC_RANGE_MIN, "Manual range: Enter a number.", &CProbeViewParams::m_fRangeMin, -1.25f, false},
        {CProbeViewOptionsDlg::IDC_RANGE_MAX, "Manual range (to): Enter a number.", &CProbeViewParams::m_fRangeMax, 8.0f, false},
    };
    constexpr float kKept = -777.0f;  // the setting before typing
    struct Case {
        const char* text;
        bool moduloRefused;
        float modulo;  // the setting after typing
        bool rangeRefused;
        float range;
    };
    const Case cases[] = {
        {"nan", true, kKept, true, kKept},       {"inf", true, kKept, true, kKept},
        {"-infinity", true, kKept, true, kKept}, {"abc", true, kKept, true, kKept},
        {"", true, kKept, true, kKept},          {"-", true, kKept, true, kKept},
        {"0x10", true, kKept, true, 0.0f},       {"0x1p3", true, kKept, true, 0.0f},
        {"1e", true, 1.0f, true, 1.0f},          {"1e39", true, 1000.0f, true, 1000.0f},
        {"2 3", true, 2.0f, true, 2.0f},         {"0", true, kKept, false, 0.0f},
        {"-3", true, kKept, false, -3.0f},       {"0.5", false, 0.5f, false, 0.5f},
    };
    for (const Field& f : fields) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.message) + " typed \"" + c.text + "\"");
            params.m_fModulo = 2.0f;
            params.m_fRangeMin = -1.25f;
            params.m_fRangeMax = 8.0f;
            dlg.UpdateData(FALSE);
            const bool refused = f.modulo ? c.moduloRefused : c.rangeRefused;
            const float after = (f.modulo ? c.modulo : c.range) == kKept ? f.before : (f.modulo ? c.modulo : c.range);
            UserInput::Type(Item(dlg, f.id), c.text);
            EXPECT_EQ(params.*f.value, after);
            for (const Field& other : fields)
                if (other.id != f.id) {
                    EXPECT_EQ(params.*other.value, other.before);
                }
            if (refused)
                ui->ExpectMessageBox(f.message, IDOK);
            const size_t boxes = ui->MessageBoxes().size();
            ASSERT_TRUE(UserInput::Click(Item(dlg, IDOK)));
            EXPECT_EQ(ui->MessageBoxes().size(), boxes + (refused ? 1 : 0));
            EXPECT_EQ(dlg.IsWindowVisible(), refused);
            EXPECT_EQ(dlg.GetDlgItemText(f.id), Format("%.5G", double(after)));
            EXPECT_EQ(params.*f.value, after);
            dlg.ShowWindow(SW_SHOW);
        }
    }
    // A palette chosen after a refused text is taken; the text is refused as on closing.
    UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MIN), "nan");
    ui->ExpectMessageBox("Manual range: Enter a number.", IDOK);
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CProbeViewOptionsDlg::IDC_PALETTE), 4));
    EXPECT_EQ(params.m_nPalette, 4);
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_RANGE_MIN), "-1.25");
    // "1" replaces whatever the modulo field holds, without a message.
    UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO), "abc");
    ASSERT_TRUE(UserInput::Click(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO_ONE)));
    EXPECT_EQ(params.m_fModulo, 1.0f);
    // Numbers are taken as they are typed, and the dialog closes without a word.
    const size_t boxes = ui->MessageBoxes().size();
    UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MIN), "-1e-3");
    UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_RANGE_MAX), " 12.5 ");
    UserInput::Type(Item(dlg, CProbeViewOptionsDlg::IDC_MODULO), "0.5");
    EXPECT_EQ(params.m_fRangeMin, -1e-3f);
    EXPECT_EQ(params.m_fRangeMax, 12.5f);
    EXPECT_EQ(params.m_fModulo, 0.5f);
    ASSERT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(ui->MessageBoxes().size(), boxes);
}

TEST_F(ProbeViewOptionsTest, AnotherBlockIsShownWithoutTheOldControlsLeakingIntoIt)
{
    params.m_fModulo = 2.0f;
    Open();
    // The viewer attaches the block of another content and writes it into the controls.
    CProbeViewParams other;
    other.m_bWrap = 1;
    other.m_fModulo = 0.5f;
    other.m_fRangeMin = 7.0f;
    other.m_fRangeMax = 9.0f;
    other.m_nRangeMode = 2;
    other.m_nPalette = 5;
    other.m_nInfoBar = 1;
    other.m_fContrast = 3.0f;
    dlg.m_pPVParams = &other;
    dlg.UpdateSliders(0);
    dlg.UpdateData(FALSE);
    EXPECT_EQ(other.m_nRangeMode, 2);
    EXPECT_EQ(other.m_nPalette, 5);
    EXPECT_EQ(other.m_nInfoBar, 1);
    EXPECT_EQ(other.m_bWrap, 1);
    EXPECT_EQ(other.m_fRangeMin, 7.0f);
    EXPECT_EQ(other.m_fContrast, 3.0f);
    EXPECT_EQ(dlg.GetDlgItemText(CProbeViewOptionsDlg::IDC_MODULO), "0.5");
    EXPECT_EQ(params.m_fModulo, 2.0f);
}

// The manual range edits take typing in the manual range mode, the modulo edit with wrapping on, for
// whichever block the viewer attaches, shown or hidden: after a restart the viewer attaches the block
// kept in Setup.prm to the hidden window, and "Manual range:" stayed greyed out in the manual mode.
TEST_F(ProbeViewOptionsTest, TheEditsFollowTheModeOfEveryBlockShown)
{
    struct Case {
        int firstMode, firstWrap;  // the block the window was made with
        int mode, wrap;            // the block attached later
        bool shown;
    };
    const Case cases[] = {{1, 0, 0, 1, false}, {1, 0, 0, 1, true}, {0, 1, 2, 0, false}, {0, 1, 1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("mode %d wrap %d after mode %d wrap %d, %s", c.mode, c.wrap, c.firstMode, c.firstWrap,
                            c.shown ? "shown" : "hidden"));
        CProbeViewParams first, later;
        first.m_nRangeMode = c.firstMode;
        first.m_bWrap = c.firstWrap;
        later.m_nRangeMode = c.mode;
        later.m_bWrap = c.wrap;
        CProbeViewOptionsDlg options;
        options.m_pPVParams = &first;
        ASSERT_TRUE(options.Create(CProbeViewOptionsDlg::IDD));
        options.ShowWindow(c.shown ? SW_SHOW : SW_HIDE);
        options.m_pPVParams = &later;
        options.UpdateSliders(0);
        options.UpdateData(FALSE);
        for (int id : {CProbeViewOptionsDlg::IDC_RANGE_MIN, CProbeViewOptionsDlg::IDC_RANGE_MAX})
            EXPECT_EQ(options.GetDlgItem(id)->IsWindowEnabled() != 0, c.mode == 0) << id;
        EXPECT_EQ(options.GetDlgItem(CProbeViewOptionsDlg::IDC_MODULO)->IsWindowEnabled() != 0, c.wrap != 0);
        options.DestroyWindow();
    }
}

TEST_F(ProbeViewOptionsTest, WithoutABlockTheWindowHidesItself)
{
    CProbeViewOptionsDlg lone;
    ASSERT_TRUE(lone.Create(CProbeViewOptionsDlg::IDD));
    EXPECT_FALSE(lone.IsWindowVisible());
    lone.UpdateSliders(0);
    lone.UpdateSliders(1);
    EXPECT_EQ(State(lone, CProbeViewOptionsDlg::IDC_PALETTE).curSel, -1);
}

class StructureViewOptionsTest : public DisplayUiTest {
protected:
    void SetUp() override
    {
        DisplayUiTest::SetUp();
        ASSERT_GT(view.Allocate(), 0);
        view.ApplyColorScheme(0, 128);
        view.m_nScheme = 0;
        view.m_nAlpha = 128;
    }
    void Open(std::vector<int> elements = {38, 8})
    {
        for (int z : elements) {
            CAtomType t;
            t.m_nZ = z;
            dlg.m_AtomTypes.push_back(t);
        }
        dlg.m_pSVParams = &view;
        ASSERT_TRUE(dlg.Create(CStructureViewOptionsDlg::IDD));
        dlg.ShowWindow(SW_SHOW);
    }
    int Pos(int id) const { return State(dlg, id).pos; }
    HWND Button(int id) const { return Item(dlg, id); }
    CStructureViewParams view;
    CStructureViewOptionsDlg dlg;
};

TEST_F(StructureViewOptionsTest, SlidersListsAndTheirLimits)
{
    view.m_fBorderWidth = 1.0f;
    view.m_nAlpha = 300;
    view.m_nScheme = 7;
    Open();
    EXPECT_EQ(Pos(CStructureViewOptionsDlg::IDC_BORDER_WIDTH), 6);
    EXPECT_EQ(Pos(CStructureViewOptionsDlg::IDC_TRANSPARENCY), 255);
    EXPECT_EQ(State(dlg, CStructureViewOptionsDlg::IDC_SCHEME).items.size(), 7u);
    EXPECT_EQ(State(dlg, CStructureViewOptionsDlg::IDC_SCHEME).curSel, -1);
    const WndData& types = State(dlg, CStructureViewOptionsDlg::IDC_ATOM_TYPE);
    ASSERT_EQ(types.items.size(), 2u);
    EXPECT_EQ(types.items[0], "Sr (Z=38)");
    EXPECT_EQ(types.curSel, 0);

    ASSERT_TRUE(UserInput::Slide(Item(dlg, CStructureViewOptionsDlg::IDC_BORDER_WIDTH), 36));
    EXPECT_FLOAT_EQ(view.m_fBorderWidth, 4.0f);
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CStructureViewOptionsDlg::IDC_BORDER_WIDTH), 0));
    EXPECT_FLOAT_EQ(view.m_fBorderWidth, 0.4f);
    ASSERT_TRUE(UserInput::Slide(Item(dlg, CStructureViewOptionsDlg::IDC_TRANSPARENCY), 40));
    EXPECT_EQ(view.m_nAlpha, 40);
    EXPECT_EQ(dlg.GetDlgItemText(CStructureViewOptionsDlg::IDC_TRANSPARENCY_VALUE), "40");

    // A new scheme is applied with the block's transparency.
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CStructureViewOptionsDlg::IDC_SCHEME), 2));
    EXPECT_EQ(view.m_nScheme, 2);
    CStructureViewParams grey;
    ASSERT_GT(grey.Allocate(), 0);
    grey.ApplyColorScheme(2, 40);
    EXPECT_EQ(view.m_pSchemeColors[38], grey.m_pSchemeColors[38]);
    EXPECT_EQ(view.m_pSchemeColors[38] >> 24, 40u);

    ASSERT_TRUE(UserInput::Click(Item(dlg, IDOK)));
    EXPECT_FALSE(dlg.IsWindowVisible());
}

TEST_F(StructureViewOptionsTest, ColourButtonsGoThroughTheColourDialogWithRedAndBlueSwapped)
{
    Open();
    // Red as the colour dialog gives it lands in the block with red in bits 16..23.
    ui->ExpectColorDialog(RGB(255, 0, 0));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_BACK_COLOR)));
    EXPECT_EQ(view.m_nBackColor, 0x00FF0000u);
    EXPECT_EQ(dlg.m_BackColor.m_crColor, RGB(255, 0, 0));
    ui->ExpectColorDialog(RGB(0, 0, 200));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_BORDER_COLOR)));
    EXPECT_EQ(view.m_nBorderColor, 0x000000C8u);
    // A cancelled dialog keeps the colour, and the unchanged colour is copied back.
    view.m_nBackColor = 0x00123456;
    dlg.UpdateControls(0);
    ui->ExpectColorDialogCancel();
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_BACK_COLOR)));
    EXPECT_EQ(view.m_nBackColor, 0x00123456u);
    EXPECT_EQ(dlg.m_BackColor.m_crColor, RGB(0x12, 0x34, 0x56));
}

TEST_F(StructureViewOptionsTest, IndividualColoursOverTheSchemeAndTheirReset)
{
    Open();
    const std::uint32_t scheme = view.m_pSchemeColors[38];
    ASSERT_EQ(scheme >> 24, 128u);
    // Picking the scheme colour itself at transparency 128 still records an individual colour.
    ui->ExpectColorDialog(PixelToColorRef(scheme));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_ATOM_COLOR)));
    EXPECT_EQ(view.m_pUserColorSet[38], 1);
    EXPECT_EQ(view.m_pUserColors[38], scheme & 0xFFFFFF);

    // A different colour for O (second entry).
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CStructureViewOptionsDlg::IDC_ATOM_TYPE), 1));
    EXPECT_EQ(dlg.m_AtomColor.m_crColor, PixelToColorRef(view.GetAtomColor(8)));
    ui->ExpectColorDialog(RGB(0, 255, 0));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_ATOM_COLOR)));
    EXPECT_EQ(view.m_pUserColorSet[8], 1);
    EXPECT_EQ(view.m_pUserColors[8], 0x0000FF00u);
    EXPECT_EQ(view.GetAtomColor(8), 0x8000FF00u);

    // "Selected" resets O only; "All" resets the rest, the scheme stays.
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_RESET_SELECTED)));
    EXPECT_EQ(view.m_pUserColorSet[8], 0);
    EXPECT_EQ(view.m_pUserColorSet[38], 1);
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_RESET_ALL)));
    EXPECT_EQ(view.m_pUserColorSet[38], 0);
    EXPECT_EQ(view.m_pSchemeColors[38], scheme);

    // At transparency 0 the scheme colour picked as individual colour clears the override instead.
    view.m_nAlpha = 0;
    view.ApplyColorScheme(0, 0);
    view.m_pUserColors[8] = 0x00ABCDEF;
    view.m_pUserColorSet[8] = 1;
    dlg.UpdateControls(0);
    ui->ExpectColorDialog(PixelToColorRef(view.m_pSchemeColors[8]));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_ATOM_COLOR)));
    EXPECT_EQ(view.m_pUserColorSet[8], 0);
    EXPECT_EQ(view.m_pUserColors[8], 0u);
}

TEST_F(StructureViewOptionsTest, ShrinkingTheAtomListUnderASelectionReadsNothingOutside)
{
    Open({38, 22, 8});
    ASSERT_TRUE(UserInput::SelectItem(Item(dlg, CStructureViewOptionsDlg::IDC_ATOM_TYPE), 2));
    EXPECT_EQ(dlg.m_nAtomType, 2);
    // The owner shrinks the list and has not refilled the control yet.
    dlg.m_AtomTypes.resize(1);
    dlg.m_AtomTypes.shrink_to_fit();
    dlg.UpdateControls(0);
    ui->ExpectColorDialog(RGB(1, 2, 3));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_ATOM_COLOR)));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_RESET_SELECTED)));
    for (int z = 0; z < 129; ++z)
        EXPECT_EQ(view.m_pUserColorSet[static_cast<size_t>(z)], 0) << z;
    // Refilling keeps the selection on the last entry that exists; an empty list selects nothing.
    dlg.FillAtomTypeList();
    EXPECT_EQ(dlg.m_nAtomType, 0);
    EXPECT_EQ(State(dlg, CStructureViewOptionsDlg::IDC_ATOM_TYPE).curSel, 0);
    dlg.m_AtomTypes.clear();
    dlg.FillAtomTypeList();
    EXPECT_EQ(dlg.m_nAtomType, -1);
    EXPECT_EQ(State(dlg, CStructureViewOptionsDlg::IDC_ATOM_TYPE).curSel, -1);
    ui->ExpectColorDialog(RGB(4, 5, 6));
    ASSERT_TRUE(UserInput::Click(Button(CStructureViewOptionsDlg::IDC_ATOM_COLOR)));
    EXPECT_EQ(dlg.UpdateControls(0), 1);
}

TEST_F(StructureViewOptionsTest, TheColourButtonFillsItsSwatchAndShowsTheFocus)
{
    Open();
    CColorBox& box = dlg.m_BackColor;
    box.m_crColor = RGB(200, 10, 90);
    auto paint = [&]() -> const CBitmap& {
        box.Invalidate();
        box.UpdateWindow();
        return *box.GetBackBuffer();
    };
    dlg.GetDlgItem(IDOK)->SetFocus();
    const CBitmap& b = paint();
    const int w = b.GetWidth(), h = b.GetHeight();
    ASSERT_GT(w, 12);
    ASSERT_GT(h, 12);
    auto at = [&](int x, int y) { return PixelToColorRef(b.GetRow(y)[x]); };
    // The swatch: 5 pixels inside, every pixel in the colour; the ring outside it is not.
    for (int y = 5; y < h - 5; ++y)
        for (int x = 5; x < w - 5; ++x)
            ASSERT_EQ(at(x, y), RGB(200, 10, 90)) << x << ", " << y;
    EXPECT_NE(at(4, h / 2), RGB(200, 10, 90));
    EXPECT_NE(at(w - 5, h / 2), RGB(200, 10, 90));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int ringWithoutFocus = 0;
    for (int x = 0; x < w; ++x)
        ringWithoutFocus += at(x, 0) != face;
    EXPECT_EQ(ringWithoutFocus, 0);

    box.SetFocus();
    const CBitmap& f = paint();
    int ringWithFocus = 0;
    for (int x = 0; x < w; ++x)
        ringWithFocus += PixelToColorRef(f.GetRow(0)[x]) != face;
    EXPECT_GT(ringWithFocus, w / 3);  // every other pixel of the focus rectangle
    EXPECT_EQ(PixelToColorRef(f.GetRow(h / 2)[w / 2]), RGB(200, 10, 90));
}

} // namespace
