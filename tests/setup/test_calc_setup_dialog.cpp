// The calculation setup dialog driven with typed input: the scanning page's sizing and sampling
// commands, the precession page's live tilt count, and the frame's pages, tabs and range checks.
#include "SetupDialogFixture.h"
#include "SetupTestData.h"

#include "params/dialogs/ValuePrompts.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/run/PrecessionTilt.h"

#include <filesystem>
#include <functional>

namespace {

using Dlg = CCalculationParameterDlg;
using Scan = CCalcParamScanDlg;
using PDif = CCalcParamPDifDlg;
using General = CCalcParamGeneralDlg;
using Stem4d = CCalcParam4dStemDlg;

// Tab positions, used both as the stored m_nCalcSetupTab and as the item index picked in the tab
// control. The order has to match the captions and the pages[] arrays in the tests below.
enum { kGeneralTab = 0, kPrecessionTab = 1, kScanTab = 2, k4dStemTab = 3 };

// Each test builds its own dialog, fills the parameters, overrides what it needs and only then
// opens it. Input and most checks on open windows go into queued steps, because DoModal returns
// only once the dialog has ended.
class CalcSetupTest : public SetupDialogTest {
protected:
    // Call this before setting single fields, since it writes into the same m_Params. Later
    // expectations lean on its values: 100 scan columns over a width of 1 nm, hence the "0.010000"
    // seen before anything is typed.
    static void Fill(Dlg& dlg) { FillCalcSetup(dlg.m_Params); }

    // Runs the dialog on the tab given; `steps` act on the open dialog, which the caller ends.
    intptr_t Run(Dlg& dlg, int tab, std::function<void()> steps)
    {
        // Log and tab have to be in place before DoModal: the pages take their log from the frame,
        // and the remembered tab decides which page opens in front.
        dlg.m_pLog = &log;
        dlg.m_Params.m_nCalcSetupTab = tab;
        // Queued before DoModal, which blocks. The steps must click OK or Cancel themselves, also
        // after a refused OK, or the call does not come back.
        ui->Then(std::move(steps));
        return dlg.DoModal();
    }

    // A true result means only that the selection was made as input. The dialog may still refuse
    // to leave its page, as the range check test shows, so callers check page visibility
    // separately.
    void SelectTab(const Dlg& dlg, int tab) { EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Dlg::IDC_TAB), tab)); }
    // A reference into the dialog's own parameters: inside a step it shows the working copy while
    // the dialog is open, after DoModal what was left there.
    static CMultiSliceParams& MS(Dlg& dlg) { return dlg.m_Params.m_MSParams; }
};

// ---- Scanning page -------------------------------------------------------------------------------

TEST_F(CalcSetupTest, ScanCountsFromTheProbeConvergenceOrAWantedSampling)
{
    // One button click per case. setValue stays null for buttons that open no prompt, and refused
    // stays null where the typed value is taken.
    struct Case {
        const char* what;
        float kV, sizeX, sizeY;
        int button;
        const char* setValue;  // typed into the "Set" prompt
        int columns, rows;
        const char* sampling;  // text of the sampling edit afterwards
        const char* refused = nullptr;  // the prompt's message; the prompt is then cancelled
    };
    const char* samplingRange = "Sampling [nm/pix]: Enter a number above 0 and at most 10000.";
    // Minimum: 2 nm * 50.79 = 101.6 gives 102 columns, and 2 / 102 = 0.019608. 500 nm would need
    // about 25395 and stops at 8192, while 0.001 nm still gets one row. With no high tension the
    // counts stay at 100. Ten pm: 1.234 / 0.01 = 123.4 gives 123, so the sampling shown is 1.234 /
    // 123 = 0.010033, not 0.01 itself.
    const Case cases[] = {
        // k = 0.004 * 25 / 0.0019687 = 50.79 positions per nm.
        {"minimum", 300, 2.0f, 1.0f, Scan::IDC_MINIMUM, nullptr, 102, 51, "0.019608"},
        {"minimum, large frame", 300, 500.0f, 0.001f, Scan::IDC_MINIMUM, nullptr, 8192, 1, "0.061035"},
        {"minimum without a wavelength", 0, 2.0f, 1.0f, Scan::IDC_MINIMUM, nullptr, 100, 100, "0.020000"},
        {"10 pm", 300, 1.234f, 0.5f, Scan::IDC_TENPM, nullptr, 123, 50, "0.010033"},
        {"set 0.02", 300, 1.0f, 1.0f, Scan::IDC_SETSAMPLING, "0.02", 50, 50, "0.020000"},
        // A sampling of no length, or none at all, is refused by the prompt (it once gave one position).
        {"set 0", 300, 1.0f, 1.0f, Scan::IDC_SETSAMPLING, "0", 100, 100, "0.010000", samplingRange},
        {"set below 0", 300, 1.0f, 1.0f, Scan::IDC_SETSAMPLING, "-3", 100, 100, "0.010000", samplingRange},
        {"set abc", 300, 1.0f, 1.0f, Scan::IDC_SETSAMPLING, "abc", 100, 100, "0.010000", samplingRange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        Fill(dlg);
        dlg.m_Params.m_STEM.m_fHighTension = c.kV;
        MS(dlg).m_fScanSizeX = c.sizeX;
        MS(dlg).m_fScanSizeY = c.sizeY;
        // The work of Run is spelled out here because a second step may have to be queued after
        // the first and before DoModal, and Run leaves no room for that.
        dlg.m_pLog = &log;
        dlg.m_Params.m_nCalcSetupTab = kScanTab;
        ui->Then([&] {
            Click(dlg.m_ScanPage, c.button);  // with "Set", the prompt's step below runs inside this click
            EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_COLUMNS), std::to_string(c.columns));
            EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_ROWS), std::to_string(c.rows));
            EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_SAMPLING), c.sampling);
            Click(dlg, IDOK);
        });
        // Queued for "Set" alone; for the other buttons no prompt opens that could use this step.
        if (c.setValue)
            ui->Then([&] {
                // The prompt is created inside the page's click handler, so the test has no object
                // to refer to and takes the active window instead.
                auto* prompt = dynamic_cast<CSetFloatDlg*>(CWnd::GetActiveWindow());
                ASSERT_NE(prompt, nullptr);
                Type(*prompt, CSetFloatDlg::IDC_VALUE, c.setValue);
                // Announced before the click, because the message box comes up while the click is
                // still being handled.
                if (c.refused)
                    ui->ExpectMessageBox(c.refused, IDOK);
                Click(*prompt, IDOK);
                if (c.refused) {
                    // A refusal leaves the prompt open with the focus back on the value.
                    // Cancelling it returns to the click in the first step, which then finds the
                    // counts still at 100.
                    EXPECT_FALSE(prompt->EndRequested());
                    EXPECT_EQ(CWnd::GetFocus(), prompt->GetDlgItem(CSetFloatDlg::IDC_VALUE));
                    Click(*prompt, IDCANCEL);
                }
            });
        // The queued steps hold references to dlg and c. That works because they run inside this
        // call, before either goes out of scope.
        EXPECT_EQ(dlg.DoModal(), IDOK);
        // The texts were checked while the dialog was open; this checks that OK left the same
        // counts in the parameters.
        EXPECT_EQ(MS(dlg).m_nScanColumns, c.columns);
        EXPECT_EQ(MS(dlg).m_nScanRows, c.rows);
    }
}

// 100 nm / 0.01 nm = 10000 positions, above the limit of 8192. Unlike the minimum button, this one
// does not cap the count; the limit is applied when OK reads the page.
TEST_F(CalcSetupTest, TenPicometresOnALargeFrameIsRefusedByTheNextExchange)
{
    Dlg dlg;
    Fill(dlg);
    MS(dlg).m_fScanSizeX = MS(dlg).m_fScanSizeY = 100.0f;
    EXPECT_EQ(Run(dlg, kScanTab, [&] {
                  Click(dlg.m_ScanPage, Scan::IDC_TENPM);
                  // The click alone has already put the count into the working copy, before any
                  // OK.
                  EXPECT_EQ(MS(dlg).m_nScanColumns, 10000);
                  EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_COLUMNS), "10000");
                  ui->ExpectMessageBox("Enter an integer between 1 and 8192.", IDOK);
                  Click(dlg, IDOK);
                  EXPECT_FALSE(dlg.EndRequested());
                  EXPECT_EQ(CWnd::GetFocus(), dlg.m_ScanPage.GetDlgItem(Scan::IDC_COLUMNS));
                  // The refused OK left the dialog open, so it has to be cancelled for Run to
                  // return.
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
}

TEST_F(CalcSetupTest, FrameButtonsSizeTheFrameFromTheObject)
{
    struct Case {
        int button;
        float offsetX, offsetY, sizeX, sizeY;
    };
    // The object measures 256 * 0.02 = 5.12 nm by 128 * 0.03 = 3.84 nm. Centre half takes half of
    // each side and starts a quarter in: 5.12 / 4 = 1.28 and 3.84 / 4 = 0.96.
    const Case cases[] = {
        {Scan::IDC_FULLSIZE, 0.0f, 0.0f, 5.12f, 3.84f},
        {Scan::IDC_CENTERHALF, 1.28f, 0.96f, 2.56f, 1.92f},
        {Scan::IDC_ORIGINHALF, 0.0f, 0.0f, 2.56f, 1.92f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Dlg dlg;
        Fill(dlg);
        // Starts away from zero, so that the buttons expected to give an offset of 0 are seen to
        // write it.
        MS(dlg).m_fScanOffsetX = MS(dlg).m_fScanOffsetY = 0.3f;
        // The page takes the object's grid and sampling from its own members, not from m_Params,
        // so they are set on the page before the dialog opens. The different numbers for X and Y
        // would show up swapped axes.
        dlg.m_ScanPage.m_nObjNX = 256;
        dlg.m_ScanPage.m_nObjNY = 128;
        dlg.m_ScanPage.m_fObjSamplingX = 0.02f;
        dlg.m_ScanPage.m_fObjSamplingY = 0.03f;
        EXPECT_EQ(Run(dlg, kScanTab, [&] {
                      Click(dlg.m_ScanPage, c.button);
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        // The sizes are products of floats, so these comparisons allow for rounding.
        EXPECT_FLOAT_EQ(MS(dlg).m_fScanOffsetX, c.offsetX);
        EXPECT_FLOAT_EQ(MS(dlg).m_fScanOffsetY, c.offsetY);
        EXPECT_FLOAT_EQ(MS(dlg).m_fScanSizeX, c.sizeX);
        EXPECT_FLOAT_EQ(MS(dlg).m_fScanSizeY, c.sizeY);
        EXPECT_EQ(MS(dlg).m_nScanColumns, 100);  // positions stay, the sampling follows
        EXPECT_FLOAT_EQ(dlg.m_ScanPage.m_fSampling, c.sizeX / 100.0f);
    }
}

TEST_F(CalcSetupTest, SpinChangesTheColumnsAndKeepsTheRowsAtTheSameSampling)
{
    struct Case {
        const char* what;
        float sizeX, sizeY;
        int columns, rows;
        bool up;  // the up arrow reports a negative change: one column fewer
        int clicks;
        int columnsAfter, rowsAfter;
    };
    // Three columns and four clicks down: 2, 1, then held at 1; one position per 1 nm leaves one
    // row. Ten columns and one click up: the sampling is 1 / 11 = 0.0909 nm, and 0.5 / 0.0909 =
    // 5.5 gives 6 rows. With a width of 0 there is no sampling to keep, so the rows stay at 7.
    const Case cases[] = {
        {"fewer, stops at 1", 1.0f, 1.0f, 3, 3, true, 4, 1, 1},
        {"more", 1.0f, 0.5f, 10, 5, false, 1, 11, 6},
        {"no frame keeps the rows", 0.0f, 1.0f, 10, 7, false, 2, 12, 7},
    };
    const char* noFrame = "Size [nm] (Horizontal): Enter a number above 0 and at most 10000.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        Fill(dlg);
        MS(dlg).m_fScanSizeX = c.sizeX;
        MS(dlg).m_fScanSizeY = c.sizeY;
        MS(dlg).m_nScanColumns = c.columns;
        MS(dlg).m_nScanRows = c.rows;
        // Without a frame the positions follow the spin, and OK refuses the frame of no size.
        const bool frame = c.sizeX > 0.0f;
        EXPECT_EQ(Run(dlg, kScanTab, [&] {
                      for (int i = 0; i < c.clicks; ++i)
                          EXPECT_TRUE(UserInput::Spin(Item(dlg.m_ScanPage, Scan::IDC_SPIN), c.up));
                      // Announced after the spins, which show no message: a width of 0 is still a
                      // number, so the arrow works with it and only OK applies the range.
                      if (!frame)
                          ui->ExpectMessageBox(noFrame, IDOK);
                      Click(dlg, IDOK);
                      if (!frame)
                          Click(dlg, IDCANCEL);
                  }),
                  frame ? IDOK : IDCANCEL);
        // In the case without a frame the dialog was cancelled, yet the spun count is expected
        // here: the arrow writes to the working copy at once and Cancel does not put the old value
        // back.
        EXPECT_EQ(MS(dlg).m_nScanColumns, c.columnsAfter);
        EXPECT_EQ(MS(dlg).m_nScanRows, c.rowsAfter);
    }
}

TEST_F(CalcSetupTest, TypingTheColumnsOrTheWidthUpdatesTheSamplingAtEachKeystroke)
{
    Dlg dlg;
    Fill(dlg);
    // Read-outs are collected in typing order and compared as whole lists after the dialog has
    // closed, so a failure shows the full sequence.
    std::vector<std::string> shown, byWidth;
    EXPECT_EQ(Run(dlg, kScanTab, [&] {
                  HWND columns = Item(dlg.m_ScanPage, Scan::IDC_COLUMNS);
                  HWND width = Item(dlg.m_ScanPage, Scan::IDC_SIZEX);
                  EXPECT_TRUE(UserInput::Type(columns, ""));
                  EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_SAMPLING), "0.010000");  // an empty field leaves it
                  // One key at a time, as typed at the end of the text.
                  for (const char* text : {"4", "40", "400"}) {
                      // Type replaces the whole text, so each string is the field's content after
                      // one more key. Over the 1 nm width this gives 1 / 4, 1 / 40 and 1 / 400.
                      EXPECT_TRUE(UserInput::Type(columns, text));
                      shown.push_back(Text(dlg.m_ScanPage, Scan::IDC_SAMPLING));
                  }
                  // Widths typed over 50 columns; texts that are no width yet leave the read-out. The columns typed
                  // next divide the typed width.
                  EXPECT_TRUE(UserInput::Type(columns, "50"));
                  // Over 50 columns: 2 / 50 = 0.04 and 2.5 / 50 = 0.05. The next three texts keep
                  // that 0.05, and 0.1 / 50 gives 0.002.
                  for (const char* text : {"2", "2.5", "", "-1", "abc", "0.1"}) {
                      EXPECT_TRUE(UserInput::Type(width, text));
                      byWidth.push_back(Text(dlg.m_ScanPage, Scan::IDC_SAMPLING));
                  }
                  // 0.1 / 20 = 0.005, which shows that the width typed before is used and not the
                  // 1 nm the dialog opened with.
                  EXPECT_TRUE(UserInput::Type(columns, "20"));
                  byWidth.push_back(Text(dlg.m_ScanPage, Scan::IDC_SAMPLING));
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(shown, (std::vector<std::string>{"0.250000", "0.025000", "0.002500"}));
    EXPECT_EQ(byWidth, (std::vector<std::string>{"0.040000", "0.050000", "0.050000", "0.050000", "0.050000",
                                                 "0.002000", "0.005000"}));
    EXPECT_FLOAT_EQ(MS(dlg).m_fScanSizeX, 0.1f);
    EXPECT_EQ(MS(dlg).m_nScanColumns, 20);
}

// A field of the page that holds no number (a count pasted as "3abc" into its digits-only field, a
// width typed "0.5abc", an empty count, "1e39", "0x10") is named by the page's buttons and arrow as
// OK names it and keeps its text; the page and the working copy stay as they were. The exchange
// would read "3abc" as 3 and show it so.
TEST_F(CalcSetupTest, APageCommandNamesAFieldThatHoldsNoNumberAndChangesNothing)
{
    // Each case pairs one unreadable field with one command. The pairs are mixed on purpose: a
    // command stops for any such field on the page, even one it would overwrite, as with the empty
    // row count and the minimum button.
    struct Case {
        const char* what;
        int field;
        const char* text;
        bool pasted;  // typing into a digits-only field keeps only its digits
        int command;  // a button, or the arrow
        const char* message;
    };
    const char* columns = "Sampling [pixels] (Horizontal): Enter an integer between 1 and 8192.";
    // 99999999999 does not fit a 32-bit int and 1e39 lies above the largest float, about 3.4e38,
    // so both count as holding no number although each character is acceptable in one.
    const Case cases[] = {
        {"pasted count, arrow", Scan::IDC_COLUMNS, "3abc", true, Scan::IDC_SPIN, columns},
        {"pasted count, frame button", Scan::IDC_COLUMNS, "3abc", true, Scan::IDC_FULLSIZE, columns},
        {"count beyond every count, 10 pm", Scan::IDC_COLUMNS, "99999999999", false, Scan::IDC_TENPM, columns},
        {"empty rows, minimum", Scan::IDC_ROWS, "", false, Scan::IDC_MINIMUM,
         "Sampling [pixels] (Vertical): Enter an integer between 1 and 8192."},
        {"width with letters, minimum", Scan::IDC_SIZEX, "0.5abc", false, Scan::IDC_MINIMUM,
         "Size [nm] (Horizontal): Enter a number above 0 and at most 10000."},
        {"offset beyond a float, centre half", Scan::IDC_OFFSETY, "1e39", false, Scan::IDC_CENTERHALF,
         "Offset [nm] (Vertical): Enter a number between -10000 and 10000."},
        {"hexadecimal rotation, set", Scan::IDC_ROTATION, "0x10", false, Scan::IDC_SETSAMPLING,
         "Rotation of scan row to [100]: Enter a number between -360 and 360."},
    };
    // Every edit compared before and after the command, including the sampling read-out, which a
    // command that got through would recalculate.
    const int fields[] = {Scan::IDC_OFFSETX, Scan::IDC_OFFSETY, Scan::IDC_SIZEX,   Scan::IDC_SIZEY,
                          Scan::IDC_COLUMNS, Scan::IDC_ROWS,    Scan::IDC_ROTATION, Scan::IDC_SAMPLING};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        Fill(dlg);
        // Gives the frame buttons an object of 256 * 0.02 = 5.12 nm to work from, so an unchanged
        // page comes from the refusal and not from a lack of data.
        dlg.m_ScanPage.m_nObjNX = dlg.m_ScanPage.m_nObjNY = 256;
        dlg.m_ScanPage.m_fObjSamplingX = dlg.m_ScanPage.m_fObjSamplingY = 0.02f;
        EXPECT_EQ(Run(dlg, kScanTab, [&] {
                      const CWnd& page = dlg.m_ScanPage;
                      const std::string sampling = Text(page, Scan::IDC_SAMPLING);
                      if (c.pasted) {
                          auto* edit = static_cast<CEdit*>(page.GetDlgItem(c.field));
                          // 0 to -1 selects the whole text, so the replacement below leaves
                          // exactly c.text in the field. It stands in for a paste, which the
                          // digits-only style does not filter as it filters keys.
                          edit->SetSel(0, -1);
                          edit->ReplaceSel(c.text);
                          // The read-out and the working copy follow a count only.
                          EXPECT_EQ(Text(page, Scan::IDC_SAMPLING), sampling);
                          EXPECT_EQ(MS(dlg).m_nScanColumns, 100);
                      } else {
                          Type(page, c.field, c.text);
                      }
                      // Taken after the text was entered, because typing can itself change the
                      // read-out and the working copy. What is compared later is the effect of the
                      // command alone.
                      std::vector<std::string> before;
                      for (const int id : fields)
                          before.push_back(Text(page, id));
                      const int columnsHeld = MS(dlg).m_nScanColumns, rowsHeld = MS(dlg).m_nScanRows;
                      const float widthHeld = MS(dlg).m_fScanSizeX, offsetHeld = MS(dlg).m_fScanOffsetY;
                      // In the "Set" case the message comes in place of the sampling prompt; no
                      // step is queued for a prompt, so none may open.
                      ui->ExpectMessageBox(c.message, IDOK);
                      if (c.command == Scan::IDC_SPIN)
                          EXPECT_TRUE(UserInput::Spin(Item(page, Scan::IDC_SPIN), false));
                      else
                          Click(page, c.command);
                      EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(c.field));
                      EXPECT_EQ(Text(page, c.field), c.text);
                      for (size_t i = 0; i < std::size(fields); ++i)
                          EXPECT_EQ(Text(page, fields[i]), before[i]) << fields[i];
                      EXPECT_EQ(MS(dlg).m_nScanColumns, columnsHeld);
                      EXPECT_EQ(MS(dlg).m_nScanRows, rowsHeld);
                      // Compared exactly, without float tolerance: the value must not have been
                      // written at all.
                      EXPECT_EQ(MS(dlg).m_fScanSizeX, widthHeld);
                      EXPECT_EQ(MS(dlg).m_fScanOffsetY, offsetHeld);
                      // OK would refuse the same field again, so the dialog is left by Cancel.
                      Click(dlg, IDCANCEL);
                  }),
                  IDCANCEL);
    }
}

// ---- Precession page ----------------------------------------------------------------------------

// The README's ring from 20 to 10: taken as typed, it counts no tilt, and OK refuses it by name.
TEST_F(CalcSetupTest, ARingEndingBelowItsStartCountsNoTiltAndIsRefusedOnOK)
{
    Dlg dlg;
    Fill(dlg);
    // Opens with a proper ring from 20 to 21, so the reversed one arises only from what is typed.
    MS(dlg).m_fPrecessionMin = 20.0f;
    MS(dlg).m_fPrecessionMax = 21.0f;
    EXPECT_EQ(Run(dlg, kPrecessionTab, [&] {
                  const CWnd& page = dlg.m_PDifPage;
                  Type(page, PDif::IDC_PRECESSION_MAX, "10");
                  EXPECT_EQ(Text(page, PDif::IDC_PRECESSION_MAX), "10");
                  // "0" and not "Unknown.": the sample is set up, and it is the ring that holds no
                  // tilt.
                  EXPECT_EQ(Text(page, PDif::IDC_TILT_COUNT), "0");
                  // The lower limit of the end field is the ring's current start, here 20, not a
                  // fixed number.
                  ui->ExpectMessageBox("Precession tilt range (to): Enter a number between 20 and 1500.", IDOK);
                  Click(dlg, IDOK);
                  EXPECT_FALSE(dlg.EndRequested());
                  EXPECT_EQ(Text(page, PDif::IDC_PRECESSION_MAX), "10");
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
}

TEST_F(CalcSetupTest, PrecessionPageShowsThePixelSizeAndTheRunsTiltCountLive)
{
    Dlg dlg;
    Fill(dlg);
    MS(dlg).m_fPrecessionMin = 10.0f;
    MS(dlg).m_fPrecessionMax = 20.0f;
    // Also the index of the selected entry in the step list: picking entry 2 below has to give
    // step 2.
    MS(dlg).m_nPrecessionStep = 0;
    // The count the precession run lists for the same values: grid 512 x 512, supercell 2 x 2 nm.
    const auto runCount = [&](float inner, float outer, int step) {
        // A fresh parameter set with just the three ring values. The grid and cell passed below
        // must agree with what Fill gives the dialog, or the two counts would differ for a reason
        // unrelated to the page.
        CMultiSliceParams ms;
        ms.m_fPrecessionMin = inner;
        ms.m_fPrecessionMax = outer;
        ms.m_nPrecessionStep = step;
        return std::to_string(CountPrecessionTilts(dlg.m_Params.m_STEM, ms, 512, 512, 2.0f, 2.0f));
    };
    EXPECT_EQ(Run(dlg, kPrecessionTab, [&] {
                  const CWnd& page = dlg.m_PDifPage;
                  // 1000 * 0.0019687 nm / 2 nm = 0.98 mrad per pixel.
                  EXPECT_EQ(Text(page, PDif::IDC_SAMPLING_INFO), "(   0.98,    0.98)");
                  EXPECT_EQ(Text(page, PDif::IDC_TILT_COUNT), runCount(10, 20, 0));
                  // Guards the comparison above, which would also hold if page and run both
                  // counted nothing.
                  EXPECT_NE(Text(page, PDif::IDC_TILT_COUNT), "0");
                  Type(page, PDif::IDC_PRECESSION_MAX, "30");
                  EXPECT_EQ(Text(page, PDif::IDC_TILT_COUNT), runCount(10, 30, 0));
                  // The count has to follow the list selection as well as typing; the outer angle
                  // of 30 typed before stays in force.
                  EXPECT_TRUE(UserInput::SelectItem(Item(page, PDif::IDC_PRECESSION_STEP), 2));
                  EXPECT_EQ(Text(page, PDif::IDC_TILT_COUNT), runCount(10, 30, 2));
                  // A start of 0 is accepted and counted like any other.
                  Type(page, PDif::IDC_PRECESSION_MIN, "0");
                  EXPECT_EQ(Text(page, PDif::IDC_TILT_COUNT), runCount(0, 30, 2));
                  EXPECT_EQ(State(page, PDif::IDC_PRECESSION_STEP).items.size(), 10u);
                  Click(dlg, IDOK);
              }),
              IDOK);
    // Exact comparison is fine here, as 0 and 30 have exact float values.
    EXPECT_EQ(MS(dlg).m_fPrecessionMin, 0.0f);
    EXPECT_EQ(MS(dlg).m_fPrecessionMax, 30.0f);
    EXPECT_EQ(MS(dlg).m_nPrecessionStep, 2);
}

TEST_F(CalcSetupTest, PrecessionPageWithoutSampleSaysSo)
{
    struct Case {
        const char* what;
        std::function<void(Dlg&)> change;
    };
    // Each case removes one of the things the pixel size needs, and one missing is enough for both
    // read-outs to say so. A single zero cell side already counts as no cell.
    const Case cases[] = {
        {"no grid", [](Dlg& d) { MS(d).m_nNX = 0; }},
        {"no cell", [](Dlg& d) { MS(d).m_fCellY = 0.0f; }},
        {"no high tension", [](Dlg& d) { d.m_Params.m_STEM.m_fHighTension = 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dlg dlg;
        Fill(dlg);
        c.change(dlg);
        EXPECT_EQ(Run(dlg, kPrecessionTab, [&] {
                      EXPECT_EQ(Text(dlg.m_PDifPage, PDif::IDC_SAMPLING_INFO), "Unknown. Setup sample first.");
                      EXPECT_EQ(Text(dlg.m_PDifPage, PDif::IDC_TILT_COUNT), "Unknown.");
                      // Typing recalculates the count, so this path has to notice the missing
                      // sample too and not only the first display.
                      Type(dlg.m_PDifPage, PDif::IDC_PRECESSION_MAX, "25");
                      EXPECT_EQ(Text(dlg.m_PDifPage, PDif::IDC_TILT_COUNT), "Unknown.");
                      Click(dlg, IDCANCEL);
                  }),
                  IDCANCEL);
    }
}

// ---- Frame, General and 4D-STEM pages -------------------------------------------------------------

TEST_F(CalcSetupTest, RememberedTabIsClampedAndShown)
{
    struct Case {
        int remembered;
        int shown;
        const char* caption;
    };
    // 7 lies past the last tab and becomes 3, -2 becomes 0, and 2 stays. The first entry names
    // Case to give the list its element type, which bare braces alone could not supply.
    for (Case c : {Case{7, k4dStemTab, "4D-STEM"}, {-2, kGeneralTab, "General Multislice"}, {2, kScanTab, "Scanning"}}) {
        SCOPED_TRACE(c.remembered);
        Dlg dlg;
        Fill(dlg);
        EXPECT_EQ(Run(dlg, c.remembered, [&] {
                      const WndData& tab = State(dlg, Dlg::IDC_TAB);
                      EXPECT_EQ(tab.items, (std::vector<std::string>{"General Multislice", "Precession Diffraction",
                                                                     "Scanning", "4D-STEM"}));
                      // An assertion, since the next line uses the value to index the captions.
                      ASSERT_EQ(tab.curSel, c.shown);
                      EXPECT_EQ(tab.items[size_t(c.shown)], c.caption);
                      // In tab order, so that the loop index is the tab number. Exactly one page
                      // may be visible.
                      const CWnd* pages[] = {&dlg.m_GeneralPage, &dlg.m_PDifPage, &dlg.m_ScanPage, &dlg.m_4dStemPage};
                      for (int i = 0; i < 4; ++i)
                          EXPECT_EQ(pages[i]->IsWindowVisible() != 0, i == c.shown) << i;
                      Click(dlg, IDOK);
                  }),
                  IDOK);
        // The corrected number is stored as well, so an out-of-range tab does not survive an OK.
        EXPECT_EQ(dlg.m_Params.m_nCalcSetupTab, c.shown);
    }
}

TEST_F(CalcSetupTest, TypedValuesSurviveTabSwitchesAndCancelEndsWithCancel)
{
    for (int end : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(end);
        Dlg dlg;
        Fill(dlg);
        EXPECT_EQ(Run(dlg, kScanTab, [&] {
                      Type(dlg.m_ScanPage, Scan::IDC_SIZEX, "3.5");
                      Type(dlg.m_ScanPage, Scan::IDC_ROWS, "77");
                      // Leaving a page checks it first; the two values typed above are in range,
                      // so the switch goes through.
                      SelectTab(dlg, k4dStemTab);
                      EXPECT_TRUE(dlg.m_4dStemPage.IsWindowVisible());
                      EXPECT_FALSE(dlg.m_ScanPage.IsWindowVisible());
                      Type(dlg.m_4dStemPage, Stem4d::IDC_NAME, "run1");
                      SelectTab(dlg, kScanTab);
                      // The scanning page was only hidden in between. Its edits keep their text,
                      // as does the 4D-STEM name, which is read below while its own page is
                      // hidden.
                      EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_SIZEX), "3.5");
                      EXPECT_EQ(Text(dlg.m_ScanPage, Scan::IDC_ROWS), "77");
                      EXPECT_EQ(Text(dlg.m_4dStemPage, Stem4d::IDC_NAME), "run1");
                      Click(dlg, end);
                  }),
                  end);
        // Parameters are checked after OK alone. After Cancel the working copy may hold typed
        // values, so nothing is claimed about it.
        if (end == IDOK) {
            EXPECT_EQ(MS(dlg).m_fScanSizeX, 3.5f);
            EXPECT_EQ(MS(dlg).m_nScanRows, 77);
            EXPECT_EQ(MS(dlg).m_strOutName, "run1");
            // OK stores the tab in front at that moment.
            EXPECT_EQ(dlg.m_Params.m_nCalcSetupTab, kScanTab);
        }
    }
}

TEST_F(CalcSetupTest, RangeChecksKeepTheDialogOpenAndBringTheirPageToTheFront)
{
    struct Case {
        int id;
        const char* value;
        const char* message;
    };
    // One step outside each limit that is tested: 0 and 1000001 around 1 to 1000000, and 21 above
    // 20.
    const Case cases[] = {
        {General::IDC_REPEATS, "0", "Repeats per scan position: Enter an integer between 1 and 1000000."},
        {General::IDC_REPEATS, "1000001", "Repeats per scan position: Enter an integer between 1 and 1000000."},
        {General::IDC_PLASMON_LEVEL, "21", "max. level: Enter an integer between 0 and 20."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Dlg dlg;
        Fill(dlg);
        // The plasmon level edit is enabled only while this check is set, and one case types into
        // it.
        MS(dlg).m_bPlasmonMC = 1;
        EXPECT_EQ(Run(dlg, kGeneralTab, [&] {
                      Type(dlg.m_GeneralPage, c.id, c.value);
                      // The page is not left with a value a calculation cannot use.
                      ui->ExpectMessageBox(c.message, IDOK);
                      // The tab control accepts the selection, but the failed check sends the
                      // dialog back to the General page. The second message further down belongs
                      // to OK, which runs the same check.
                      SelectTab(dlg, k4dStemTab);
                      EXPECT_FALSE(dlg.m_4dStemPage.IsWindowVisible());
                      EXPECT_TRUE(dlg.m_GeneralPage.IsWindowVisible());
                      ui->ExpectMessageBox(c.message, IDOK);
                      Click(dlg, IDOK);
                      EXPECT_FALSE(dlg.EndRequested());
                      EXPECT_EQ(State(dlg, Dlg::IDC_TAB).curSel, kGeneralTab);
                      EXPECT_TRUE(dlg.m_GeneralPage.IsWindowVisible());
                      EXPECT_EQ(CWnd::GetFocus(), dlg.m_GeneralPage.GetDlgItem(c.id));
                      // 20 suits both fields: it is within the repeats range and is the highest
                      // plasmon level allowed.
                      Type(dlg.m_GeneralPage, c.id, "20");
                      Click(dlg, IDOK);
                  }),
                  IDOK);
    }
    // The list runs on over all three cases: one message for the tab switch and one for the first
    // OK in each. The closing OK with 20 must not have added any.
    EXPECT_EQ(ui->MessageBoxes().size(), 2u * 3u);
}

TEST_F(CalcSetupTest, PlasmonAndCropEditsFollowTheirChecks)
{
    Dlg dlg;
    Fill(dlg);
    // Both checks start off, with values behind them that differ from zero, to show that disabled
    // edits keep and return their numbers.
    MS(dlg).m_bPlasmonMC = 0;
    MS(dlg).m_nPlasmonLevel = 3;
    MS(dlg).m_b4dStemCrop = 0;
    MS(dlg).m_nCropX = 64;
    MS(dlg).m_nCropY = 48;
    const int plasmonEdits[] = {General::IDC_PLASMON_LEVEL, General::IDC_PLASMON_PATH, General::IDC_PLASMON_ANGLE_E,
                                General::IDC_PLASMON_ANGLE_C};
    EXPECT_EQ(Run(dlg, kGeneralTab, [&] {
                  for (int id : plasmonEdits)
                      EXPECT_FALSE(State(dlg.m_GeneralPage, id).Enabled()) << id;
                  // The click alone has to enable the four edits; no tab switch or OK comes in
                  // between.
                  Click(dlg.m_GeneralPage, General::IDC_PLASMON);
                  for (int id : plasmonEdits)
                      EXPECT_TRUE(State(dlg.m_GeneralPage, id).Enabled()) << id;
                  Type(dlg.m_GeneralPage, General::IDC_PLASMON_PATH, "85.5");

                  SelectTab(dlg, k4dStemTab);
                  EXPECT_FALSE(State(dlg.m_4dStemPage, Stem4d::IDC_CROPX).Enabled());
                  EXPECT_FALSE(State(dlg.m_4dStemPage, Stem4d::IDC_CROPY).Enabled());
                  // A disabled edit still shows its stored value.
                  EXPECT_EQ(Text(dlg.m_4dStemPage, Stem4d::IDC_CROPX), "64");
                  Click(dlg.m_4dStemPage, Stem4d::IDC_CROP);
                  EXPECT_TRUE(State(dlg.m_4dStemPage, Stem4d::IDC_CROPX).Enabled());
                  // Switched on and off again, so the edits must follow in both directions, and
                  // the crop ends unset as it began.
                  Click(dlg.m_4dStemPage, Stem4d::IDC_CROP);
                  EXPECT_FALSE(State(dlg.m_4dStemPage, Stem4d::IDC_CROPY).Enabled());
                  // Given from the 4D-STEM tab, so the values typed on the now hidden General page
                  // have to come through as well.
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(MS(dlg).m_bPlasmonMC, 1);
    EXPECT_EQ(MS(dlg).m_fPlasmonPath, 85.5f);
    // Never typed: the level was shown in a disabled and then an enabled edit, and comes back as
    // it was.
    EXPECT_EQ(MS(dlg).m_nPlasmonLevel, 3u);
    EXPECT_EQ(MS(dlg).m_b4dStemCrop, 0);
    // The crop size is kept although cropping is off, ready for when it is switched on again.
    EXPECT_EQ(MS(dlg).m_nCropX, 64);
    EXPECT_EQ(MS(dlg).m_nCropY, 48);
}

TEST_F(CalcSetupTest, OutputFolderGetsASeparatorAndCancelledChoiceChangesNothing)
{
    const std::string folder = dir->path().string();
    Dlg dlg;
    Fill(dlg);
    MS(dlg).m_strOutFolder = "/old/";
    EXPECT_EQ(Run(dlg, k4dStemTab, [&] {
                  // Each folder dialog is answered in advance, since it opens and closes within
                  // the click that follows.
                  ui->ExpectFolderDialogCancel();
                  Click(dlg.m_4dStemPage, Stem4d::IDC_SELECTFOLDER);
                  EXPECT_EQ(Text(dlg.m_4dStemPage, Stem4d::IDC_FOLDER), "/old/");
                  ui->ExpectFolderDialog(folder);
                  Click(dlg.m_4dStemPage, Stem4d::IDC_SELECTFOLDER);
                  // The chosen path comes without a trailing separator and gets one, so that a
                  // file name can be appended directly.
                  EXPECT_EQ(Text(dlg.m_4dStemPage, Stem4d::IDC_FOLDER), folder + "/");
                  Click(dlg, IDOK);
              }),
              IDOK);
    EXPECT_EQ(MS(dlg).m_strOutFolder, folder + "/");
    // Checked by assertion before the entries are indexed. The cancelled dialog counts too, which
    // makes two.
    ASSERT_EQ(ui->FolderDialogs().size(), 2u);
    EXPECT_EQ(ui->FolderDialogs()[1].title, "Please select a folder!");
    // The dialog opens at the folder currently set.
    EXPECT_EQ(ui->FolderDialogs()[0].initialFolder, "/old/");
    // The entry reaches this log because the page writes to the one Run gave the frame.
    EXPECT_TRUE(Logged("- changed the scanning output folder to [" + folder + "/]"));
}

TEST_F(CalcSetupTest, PagesFollowTheFramesLogAndToolTipSwitch)
{
    Dlg dlg;
    Fill(dlg);
    // Set on the frame before it opens; the pages take the switch over from there.
    dlg.m_bToolTips = 0;
    EXPECT_EQ(Run(dlg, kGeneralTab, [&] {
                  const CKVDialog* pages[] = {&dlg.m_GeneralPage, &dlg.m_PDifPage, &dlg.m_ScanPage, &dlg.m_4dStemPage};
                  // Tool tips per page in tab order. They are registered even with the switch off,
                  // so a control that gains or loses a tip changes its page's number here.
                  const int tips[] = {11, 5, 15, 9};
                  for (int i = 0; i < 4; ++i) {
                      EXPECT_EQ(pages[i]->m_bToolTips, 0) << i;
                      EXPECT_EQ(pages[i]->m_pLog, &log) << i;
                      EXPECT_EQ(pages[i]->m_ToolTip.GetToolCount(), tips[i]) << i;
                  }
                  Click(dlg, IDCANCEL);
              }),
              IDCANCEL);
}

}  // namespace
