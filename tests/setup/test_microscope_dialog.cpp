// The microscope dialog on the headless backend: aberration editing (typing, spins, zero buttons,
// keyboard drive), dropped tables, the probe preview's display controls, the probe the generator gets
// from the record (checked against the Airy radius), the aberration list window and the satellite
// placement.
#include "SetupDialogFixture.h"

#include "params/MainParams.h"
#include "params/ProbeViewParams.h"
#include "setup/dialogs/AberrationListWnd.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

using Dlg = CMicroscopeParameterDlg;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// A 112-byte aberration table whose first word (defocus) is `defocus` and all others 0.
std::string AberrationTable(float defocus)
{
    // The 112 bytes are 28 four-byte words, so a string built this way with 12.5 differs from an
    // all-zero table only in its first word.
    std::string bytes(112, '\0');
    std::memcpy(bytes.data(), &defocus, 4);
    return bytes;
}

// A test changes `main` before opening a dialog. The dialog then works on its own copy of the
// microscope record, but uses the view parameters in `main` through a pointer. Expectations on
// `dlg.m_STEMParams` therefore concern the copy, and those on `main.m_pPVParams` the shared array.
class MicroscopeDialogTest : public SetupDialogTest {
protected:
    void SetUp() override
    {
        SetupDialogTest::SetUp();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no dialog is opened
        // without its template or its view parameters.
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
        // Nine sets give the valid indices 0 to 8. The tests use both ends: function 0 is the
        // coherent probe and function 8 the one drawn in reciprocal space.
        ASSERT_EQ(main.AllocateViewParams(9), 1);
    }

    // This overwrites the dialog's record and step, so values a test wants the dialog to start
    // with belong in `main.m_STEM`. Preset names and records are left alone and may be set on the
    // dialog beforehand.
    void Prepare(Dlg& dlg)
    {
        dlg.m_pLog = &log;
        dlg.m_strDataFolder = dir->path().string();
        dlg.m_pMainParams = &main;
        dlg.m_STEMParams = main.m_STEM;
        // A step of exactly 1 lets the tests compare floats for equality after spins and arrow
        // keys, and makes 10 the expected step after one Page Up.
        dlg.m_fAberrationStep = 1.0f;
    }
    // Opens the dialog, runs the steps once the first paint has shown the preview, ends with Cancel.
    void Run(Dlg& dlg, std::function<void()> steps)
    {
        // DoModal returns only when the dialog ends, so everything that is to happen inside it is
        // queued first. Since the last queued action is Cancel, a test that has to close with OK
        // queues its own actions and calls DoModal itself.
        Prepare(dlg);
        ui->Then([&dlg] {
            ASSERT_TRUE(dlg.m_ProbeView.m_hWnd && dlg.m_ProbeView.IsWindowVisible());
            // The first refresh after the preview appears computes the probe once more, as any
            // message the dialog pre-translates does; the steps start after it.
            dlg.SyncControls(TRUE);
            // With nothing left to recompute, a probe count taken in the steps rises only through
            // what the steps do, so `before + 1` means exactly one new calculation.
            EXPECT_EQ(dlg.m_bProbeChanged, 0);
        });
        // A failed ASSERT inside the steps leaves only their own lambda. The Cancel queued after
        // them still runs, so the modal loop ends and the test does not hang.
        ui->Then(std::move(steps));
        ui->Then([&dlg, this] { Click(dlg, IDCANCEL); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    void SetAllSizes(int n)
    {
        // Data and view sizes are set together and square. Tests that want one function to differ
        // from the others change its entry after this call.
        for (unsigned i = 0; i < main.m_nPVParams; ++i) {
            CProbeViewParams& b = main.m_pPVParams[i];
            b.m_nDataNX = b.m_nDataNY = b.m_nViewNX = b.m_nViewNY = n;
        }
    }
    size_t Count(const std::string& part) const
    {
        const std::string text = LogText();
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping matches count as well:
        // "aa" is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // The count covers the whole log so far, including the probes computed while the dialog
    // opened. Tests therefore note it before an action and compare afterwards, unless they expect
    // no probe at all.
    size_t Probes() const { return Count("** Last probe calculation took"); }
    // The input helpers check that the input was delivered. Otherwise a test expecting that
    // nothing changes could pass merely because its click or key went nowhere.
    void Select(const Dlg& dlg, int id, int index) { EXPECT_TRUE(UserInput::SelectItem(Item(dlg, id), index)); }
    void Spin(const Dlg& dlg, int id, bool up) { EXPECT_TRUE(UserInput::Spin(Item(dlg, id), up)); }
    void Key(const Dlg& dlg, int id, UINT vk) { EXPECT_TRUE(UserInput::Key(Item(dlg, id), vk)); }
    // The pointer leads into the dialog's live record, x at [0] and y at [1], so a call after an
    // action shows the stored value and not the text in the edit.
    const float* Pair(const Dlg& dlg, int i) { return dlg.m_STEMParams.m_afAberrations[i]; }

    // Radius [nm] of the first minimum of the coherent probe intensity the dialog shows, from the
    // profile along +x through the centre pixel, refined by a parabola through the lowest three samples.
    static double FirstMinimum(const Dlg& dlg)
    {
        const int n = dlg.m_nProbeNX;
        // The width also serves as the row stride. With n = 1024 the centre row starts at sample
        // 512 * 1024 = 524288, and the centre pixel is its element 512.
        const float* row = dlg.m_pProbeData + size_t(n / 2) * size_t(n);
        const int c = n / 2;
        // Starting one pixel right of the centre keeps `row[i - 1]` at the centre or beyond it.
        // The loop stops at the first sample that is not above either neighbour, so a flat bottom
        // counts as a minimum too.
        int i = c + 1;
        while (i + 1 < n && !(row[i] <= row[i - 1] && row[i] <= row[i + 1]))
            ++i;
        const double a = row[i - 1], b = row[i], d = row[i + 1];
        const double denom = a - 2 * b + d;
        // This is the vertex of the parabola through the three samples, in pixels from the middle
        // one. For a = 4, b = 1, d = 2 the denominator is 4 and the offset 0.5 * 2 / 4 = 0.25,
        // towards the lower neighbour. Three samples on a straight line have no vertex and give no
        // shift.
        const double offset = denom > 0 ? 0.5 * (a - d) / denom : 0.0;
        return (i - c + offset) * dlg.m_STEMParams.m_fProbeSampling;
    }
    static double Airy(double kV, double apertureMrad)
    {
        // The relativistic electron wavelength with the energy in keV: 300 kV gives 1.2398 /
        // sqrt(1322 * 300) = 0.00197 nm, and 80 kV gives 0.00418 nm.
        const double lambda = 1.239842447 / std::sqrt((kV + 1022.0) * kV);  // nm
        // The factor is the first zero of the Airy pattern, 1.22 / 2, and 1e-3 turns mrad into
        // rad. At 300 kV and 20 mrad the radius is 0.0600 nm, at 80 kV and 25 mrad 0.1018 nm.
        return 0.6098 * lambda / (apertureMrad * 1e-3);
    }

    // Being a fixture member, this outlives the dialogs declared in the tests, which keep a
    // pointer to it.
    CMainParams main;
};

TEST_F(MicroscopeDialogTest, KeyboardDriveMovesXOfDefocusAndScalesTheStep)
{
    Dlg dlg;
    Run(dlg, [&] {
        // The position in the combo box is also the index into the aberration array, so selecting
        // item 1 here goes with `Pair(dlg, 1)` below.
        Select(dlg, Dlg::IDC_ABERRATION, 1);  // Defocus: round
        Click(dlg, Dlg::IDC_KEYBOARD_DRIVE);
        const float x0 = Pair(dlg, 1)[0], y0 = Pair(dlg, 1)[1];
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_UP);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_DOWN);
        EXPECT_EQ(Pair(dlg, 1)[0], x0);
        EXPECT_EQ(Pair(dlg, 1)[1], y0);
        // Two steps right and one left at step 1 leave a net +1, which shows that both directions
        // work and have the same size.
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_RIGHT);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_RIGHT);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_LEFT);
        EXPECT_EQ(Pair(dlg, 1)[0], x0 + 1.0f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "1");
        // Page Up multiplies the step by ten and Page Down divides it by ten. Both the stored step
        // and its edit have to follow.
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_PRIOR);
        EXPECT_EQ(dlg.m_fAberrationStep, 10.0f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_STEP), "10");
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_NEXT);
        EXPECT_EQ(dlg.m_fAberrationStep, 1.0f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_STEP), "1");

        // A two-fold astigmatism has a y component: up and down drive it.
        Select(dlg, Dlg::IDC_ABERRATION, 2);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_UP);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_UP);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_DOWN);
        EXPECT_EQ(Pair(dlg, 2)[1], 1.0f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_Y), "1");

        // Without the drive the arrows leave every aberration alone.
        Click(dlg, Dlg::IDC_KEYBOARD_DRIVE);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_UP);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_RIGHT);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_PRIOR);
        EXPECT_EQ(Pair(dlg, 2)[0], 0.0f);
        EXPECT_EQ(Pair(dlg, 2)[1], 1.0f);
        EXPECT_EQ(dlg.m_fAberrationStep, 1.0f);
    });
}

TEST_F(MicroscopeDialogTest, EnterKeepsTheDialogOpenAndRestoresAnUncommittedValue)
{
    Dlg dlg;
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 3);
        // Typing alone does not store anything. The edit shows 7.5 while the record still holds 0,
        // and that stored 0 is what the text must return to.
        Type(dlg, Dlg::IDC_ABERRATION_X, "7.5");
        Key(dlg, Dlg::IDC_ABERRATION_X, VK_RETURN);
        Key(dlg, Dlg::IDC_ABERRATION_X, VK_ESCAPE);
        EXPECT_FALSE(dlg.EndRequested());
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "0");
        EXPECT_EQ(Pair(dlg, 3)[0], 0.0f);

        // Leaving the edit commits what was typed; an emptied edit stays empty for typing and keeps the
        // stored value, as does an emptied step.
        Type(dlg, Dlg::IDC_ABERRATION_X, "7.5");
        // The count is taken after typing and before the focus moves, so the one extra probe
        // belongs to the commit on leaving the edit and not to the keystrokes.
        const size_t before = Probes();
        dlg.GetDlgItem(Dlg::IDC_STEP)->SetFocus();
        EXPECT_EQ(Pair(dlg, 3)[0], 7.5f);
        EXPECT_EQ(Probes(), before + 1);
        Type(dlg, Dlg::IDC_ABERRATION_X, "");
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "");
        dlg.GetDlgItem(Dlg::IDC_STEP)->SetFocus();
        EXPECT_EQ(Pair(dlg, 3)[0], 7.5f);
        Type(dlg, Dlg::IDC_STEP, "");
        EXPECT_EQ(Text(dlg, Dlg::IDC_STEP), "");
        dlg.GetDlgItem(Dlg::IDC_ABERRATION_Y)->SetFocus();
        EXPECT_EQ(dlg.m_fAberrationStep, 1.0f);
    });
}

TEST_F(MicroscopeDialogTest, TypedAberrationsAreFiniteAndKeepTheirSign)
{
    Dlg dlg;
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 3);
        CWnd* x = dlg.GetDlgItem(Dlg::IDC_ABERRATION_X);
        CWnd* step = dlg.GetDlgItem(Dlg::IDC_STEP);
        // Over the selected text, keystroke by keystroke: the lone sign stays for the digits.
        x->SetFocus();
        // Selecting the whole text makes the first keystroke replace the "0" on show; otherwise
        // the digits would be added to it.
        static_cast<CEdit*>(x)->SetSel(0, -1);
        EXPECT_TRUE(UserInput::Type(x->m_hWnd, "-12.5"));
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "-12.5");
        step->SetFocus();
        EXPECT_EQ(Pair(dlg, 3)[0], -12.5f);
        // Whatever is typed stays as typed: nothing is replaced or mangled while typing ("abc" once
        // became "bc0").
        for (const char* typed : {"-", "+", ".", "-.", "1e", "", "x", "abc", "inf", "nan", "-inf"}) {
            // The focus stays in the edit for the whole list, so none of these texts is committed
            // and only what the edit displays is under test.
            EXPECT_TRUE(UserInput::Type(x->m_hWnd, typed));
            EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), typed) << typed;
        }
        // Leaving the edit takes only a number in the aberration's range (coma: 1 mm); anything else keeps
        // the stored value and stays in the edit, to be corrected.
        struct Case {
            const char* text;
            float stored;
        };
        // The rows cover different reasons for refusal. 1e39 does not fit a float, whose largest
        // value is about 3.4e38. 1e30 and 2e6 fit but exceed the limit of 1e6. The others are not
        // complete numbers. -1e6 lies exactly on the limit and is accepted, and 7.25e1 is read as
        // 72.5.
        for (Case c : {Case{"1e39", -12.5f}, {"-1e39", -12.5f}, {"inf5", -12.5f}, {"-", -12.5f}, {"", -12.5f},
                       {"abc", -12.5f}, {"1e30", -12.5f}, {"2e6", -12.5f}, {"-1e6", -1.0e6f}, {"7.25e1", 72.5f}}) {
            // Without this reset, the -1e6 accepted in one row would be the stored value the next
            // row starts from.
            dlg.m_STEMParams.m_afAberrations[3][0] = -12.5f;
            x->SetFocus();
            x->SetWindowText(c.text);
            step->SetFocus();
            EXPECT_EQ(Pair(dlg, 3)[0], c.stored) << c.text;
            // The y value was not touched, so this makes sure that a refused x does not spoil its
            // partner.
            EXPECT_TRUE(std::isfinite(Pair(dlg, 3)[1])) << c.text;
            // Only a refused text has to stay as typed. How the edit shows an accepted number such
            // as 7.25e1 is left unchecked.
            if (c.stored == -12.5f) {
                EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), c.text);
            }
        }
    });
}

// What leaving an edit did not take is refused on OK, named by the aberration, never dropped; a value
// the edit shows untouched (from a preset or a dropped table) is left to the calculation start.
TEST_F(MicroscopeDialogTest, TypedTextThatWasNotTakenIsRefusedOnOkByTheAberrationsName)
{
    Dlg dlg;
    main.m_STEM.m_nAberrations = 24;
    // 3e38 is still a finite float but far beyond the defocus limit of 1e5, so it would be refused
    // if it were typed.
    main.m_STEM.m_afAberrations[1][0] = 3e38f;  // defocus, as a preset may bring it
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 3);  // coma
        struct Case {
            int id;
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {Dlg::IDC_ABERRATION_X, "abc", "Coma (X): Enter a number between -1e+06 and 1e+06."},
            {Dlg::IDC_ABERRATION_X, "", "Coma (X): Enter a number between -1e+06 and 1e+06."},
            {Dlg::IDC_ABERRATION_Y, "nan", "Coma (Y): Enter a number between -1e+06 and 1e+06."},
            {Dlg::IDC_ABERRATION_Y, "-", "Coma (Y): Enter a number between -1e+06 and 1e+06."},
            {Dlg::IDC_ABERRATION_X, "3e38", "Coma (X): Enter a number between -1e+06 and 1e+06."},
            {Dlg::IDC_STEP, "1e30", "Step size [nm]: Enter a number between 0 and 1e+06."},
            {Dlg::IDC_STEP, "-1", "Step size [nm]: Enter a number between 0 and 1e+06."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            Type(dlg, c.id, c.text);
            // The focus has to leave the edit under test, so the step's own rows move to the x
            // edit and the others to the step. The refusal on leaving thus comes before the one on
            // OK.
            dlg.GetDlgItem(c.id == Dlg::IDC_STEP ? Dlg::IDC_ABERRATION_X : Dlg::IDC_STEP)->SetFocus();
            // The answer has to be registered before the click, because the message box opens
            // while the click is being handled.
            ui->ExpectMessageBox(c.message, IDOK);
            Click(dlg, IDOK);
            EXPECT_FALSE(dlg.EndRequested());
            // The focus is back in the field the message names, with the refused text still there
            // to be corrected.
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(c.id));
            EXPECT_EQ(Text(dlg, c.id), c.text);
            EXPECT_EQ(Pair(dlg, 3)[0], 0.0f);
            EXPECT_EQ(Pair(dlg, 3)[1], 0.0f);
            EXPECT_EQ(dlg.m_fAberrationStep, 1.0f);
            // An acceptable value is put back so that the next row's message is about its own
            // field and not about the one left over from this row.
            Type(dlg, c.id, c.id == Dlg::IDC_STEP ? "1" : "0");
        }
        // The defocus the record brought is shown as it is and not checked here.
        Select(dlg, Dlg::IDC_ABERRATION, 1);
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "3e+38");
        // The fields to check hold only the step: the x edit shows a value nobody typed, so OK
        // does not ask about it although it is out of range.
        EXPECT_TRUE(dlg.NumberFields().size() == 1 && dlg.NumberFields()[0].id == Dlg::IDC_STEP);
    });
}

// The spins and the keyboard drive stop at the ends of the aberration's range and of the step's.
TEST_F(MicroscopeDialogTest, SpinsAndTheKeyboardDriveStayWithinTheRanges)
{
    Dlg dlg;
    main.m_STEM.m_nAberrations = 24;
    main.m_STEM.m_afAberrations[1][0] = 99000.0f;  // defocus: at most 100 um
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 1);
        Click(dlg, Dlg::IDC_KEYBOARD_DRIVE);
        Type(dlg, Dlg::IDC_STEP, "500000");
        // Moving the focus commits the typed step first, so that Page Up starts from 500000 and
        // not from 1.
        dlg.GetDlgItem(Dlg::IDC_KEYBOARD_DRIVE)->SetFocus();
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_PRIOR);  // 5e6 would be beyond the step's range
        EXPECT_EQ(dlg.m_fAberrationStep, 1.0e6f);
        // 99000 + 1e6 is cut to the upper limit of 1e5. The first step left then gives 1e5 - 1e6 =
        // -9e5, cut to -1e5, and the second finds the value already at the limit.
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_RIGHT);
        EXPECT_EQ(Pair(dlg, 1)[0], 1.0e5f);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_LEFT);
        Key(dlg, Dlg::IDC_KEYBOARD_DRIVE, VK_LEFT);
        EXPECT_EQ(Pair(dlg, 1)[0], -1.0e5f);
        Spin(dlg, Dlg::IDC_SPIN_X, true);
        EXPECT_EQ(Pair(dlg, 1)[0], 1.0e5f);  // -1e5 + 1e6, kept at 1e5
        Spin(dlg, Dlg::IDC_SPIN_X, false);
        Spin(dlg, Dlg::IDC_SPIN_X, false);
        EXPECT_EQ(Pair(dlg, 1)[0], -1.0e5f);
    });
}

TEST_F(MicroscopeDialogTest, SpinsStepTheSelectedPairAndStepZeroComputesNoProbe)
{
    Dlg dlg;
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 4);
        Type(dlg, Dlg::IDC_STEP, "2.5");
        // The count is taken after the step has been typed, so the three extra probes below are
        // one for each spin.
        size_t before = Probes();
        Spin(dlg, Dlg::IDC_SPIN_X, true);
        Spin(dlg, Dlg::IDC_SPIN_X, true);
        Spin(dlg, Dlg::IDC_SPIN_Y, false);
        // 2.5 and its multiples are exact in binary, so the sums can be compared for equality: 2 *
        // 2.5 = 5 in x and -2.5 in y.
        EXPECT_EQ(Pair(dlg, 4)[0], 5.0f);
        EXPECT_EQ(Pair(dlg, 4)[1], -2.5f);
        EXPECT_EQ(Probes(), before + 3);

        Type(dlg, Dlg::IDC_STEP, "0");
        // Counted anew after typing the zero step: from here on a spin that changes nothing must
        // not cost a calculation either.
        before = Probes();
        Spin(dlg, Dlg::IDC_SPIN_X, true);
        Spin(dlg, Dlg::IDC_SPIN_Y, false);
        EXPECT_EQ(Pair(dlg, 4)[0], 5.0f);
        EXPECT_EQ(Pair(dlg, 4)[1], -2.5f);
        EXPECT_EQ(Probes(), before);

        Click(dlg, Dlg::IDC_ZERO_Y);
        EXPECT_EQ(Pair(dlg, 4)[0], 5.0f);
        EXPECT_EQ(Pair(dlg, 4)[1], 0.0f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_Y), "0");
    });
}

TEST_F(MicroscopeDialogTest, ZeroAllAsksAndNoChangesNothing)
{
    Dlg dlg;
    // Every entry gets its own non-zero value, with x and y of opposite sign, so a partial reset
    // or a mix-up between entries would show. Entry 0 holds (1, -1), entry 23 holds (24, -24).
    for (int i = 0; i < 24; ++i) {
        main.m_STEM.m_afAberrations[i][0] = float(i + 1);
        main.m_STEM.m_afAberrations[i][1] = -float(i + 1);
    }
    main.m_STEM.m_nAberrations = 24;
    Run(dlg, [&] {
        ui->ExpectMessageBox("Do you really want to set all aberration to zero?", IDNO);
        Click(dlg, Dlg::IDC_ZERO_ALL);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(Pair(dlg, i)[0], float(i + 1)) << i;
        ui->ExpectMessageBox("Do you really want to set all aberration to zero?", IDYES);
        Click(dlg, Dlg::IDC_ZERO_ALL);
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(Pair(dlg, i)[0], 0.0f) << i;
            EXPECT_EQ(Pair(dlg, i)[1], 0.0f) << i;
        }
        // The size is asserted first, because the next line reads element 0 and must not run on an
        // empty list.
        ASSERT_EQ(ui->MessageBoxes().size(), 2u);
        EXPECT_EQ(ui->MessageBoxes()[0].caption, "Zero all aberrations");
    });
}

TEST_F(MicroscopeDialogTest, RoundAberrationsHaveNoYControls)
{
    Dlg dlg;
    Run(dlg, [&] {
        // Each pair is an aberration index and whether its y controls are enabled. The round ones
        // among them are 1, 5, 11 and 19; the first and the last index have both components.
        const std::pair<int, bool> cases[] = {{0, true}, {1, false}, {2, true}, {5, false}, {11, false}, {19, false}, {23, true}};
        for (auto [index, yEnabled] : cases) {
            Select(dlg, Dlg::IDC_ABERRATION, index);
            for (int id : {Dlg::IDC_ABERRATION_Y, Dlg::IDC_SPIN_Y, Dlg::IDC_ZERO_Y})
                EXPECT_EQ(State(dlg, id).Enabled(), yEnabled) << index << " " << id;
            // The list window keeps its own notion of which rows are round. It has to agree with
            // the controls, or the list would show an azimuth for a value the dialog cannot edit.
            EXPECT_EQ(dlg.m_AberrationList.IsRound(index), !yEnabled) << index;
        }
    });
}

TEST_F(MicroscopeDialogTest, OnlyAatTablesAreReadFromDroppedFiles)
{
    Dlg dlg;
    // The small files all hold this valid table, so one that is read by mistake shows up as a
    // defocus of 12.5 and not as a read error.
    const std::string table = AberrationTable(12.5f);
    for (const char* name : {"table.Aat", "table.aAt", "setup.prm", "noextension", "dot."})
        WriteBytes(dir->file(name), table);
    // A path far beyond the old 260-character limit.
    std::filesystem::path deep = dir->path();
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, char('a' + i));
    std::filesystem::create_directories(deep);
    // The different value shows that the last drop was really read and that the 12.5 from the drop
    // before it did not just remain.
    WriteBytes((deep / "deep.AAT").string(), AberrationTable(-3.0f));

    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_ABERRATION, 1);
        const HWND h = dlg.m_hWnd;
        // All four go in one drop, and the defocus must still be 0 afterwards.
        EXPECT_TRUE(UserInput::DropFiles(h, {dir->file("table.aAt"), dir->file("setup.prm"), dir->file("noextension"),
                                             dir->file("dot.")}));
        EXPECT_EQ(Pair(dlg, 1)[0], 0.0f);
        EXPECT_TRUE(UserInput::DropFiles(h, {dir->file("table.Aat")}));
        EXPECT_EQ(Pair(dlg, 1)[0], 12.5f);
        EXPECT_EQ(Text(dlg, Dlg::IDC_ABERRATION_X), "12.5");
        // Six folder names of 50 characters alone make 300. The check keeps the test meaningful if
        // the folder layout is ever changed.
        EXPECT_GT((deep / "deep.AAT").string().size(), 300u);
        EXPECT_TRUE(UserInput::DropFiles(h, {(deep / "deep.AAT").string()}));
        EXPECT_EQ(Pair(dlg, 1)[0], -3.0f);
    });
}

TEST_F(MicroscopeDialogTest, CancelLeavesTheCallersRecordAndThePresetFile)
{
    const std::string presets = "'[Microscope Parameter Presets]'\r\nVersion 2013041001\r\n0      count\r\n";
    WriteBytes(dir->file(Dlg::kPresetFileName), presets);
    main.m_STEM.m_nAberrations = 24;
    // The copy is taken after the last change to the record, so any difference found later comes
    // from the dialog.
    const CSTEMParams before = main.m_STEM;
    {
        // The inner scope destroys the dialog before the comparison, so a write to the record or
        // the preset file on destruction would be noticed as well.
        Dlg dlg;
        Run(dlg, [&] {
            Select(dlg, Dlg::IDC_ABERRATION, 2);
            Spin(dlg, Dlg::IDC_SPIN_X, true);
            // This proves that there was an edit to discard; without it the test would pass even
            // if the spin did nothing.
            EXPECT_EQ(Pair(dlg, 2)[0], 1.0f);
        });
    }
    EXPECT_EQ(main.m_STEM.IsEqual(before), 1);
    EXPECT_EQ(ReadBytes(dir->file(Dlg::kPresetFileName)), presets);
}

// Closing the dialog lets the preview go without drawing it once more: no error reaches the log.
TEST_F(MicroscopeDialogTest, ClosingWithOKOrCancelLogsNoError)
{
    for (int button : {IDOK, IDCANCEL}) {
        Dlg dlg;
        // `Run` would always end with Cancel, so this test prepares the dialog and clicks the
        // button under test itself.
        Prepare(dlg);
        ui->Then([&dlg, button, this] {
            ASSERT_TRUE(dlg.m_ProbeView.m_hWnd && dlg.m_ProbeView.m_pData);  // a preview is shown
            Click(dlg, button);
        });
        EXPECT_EQ(dlg.DoModal(), button);
    }
    // Both rounds write to the same log. At least one probe for each opened dialog shows that
    // there was a preview to let go.
    EXPECT_GE(Probes(), 2u);
    EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
}

// A starting size, the direction of one spin click and the size it must lead to. Equal sizes mean
// that the spin is already at the end of its range.
struct SizeCase {
    int start;
    bool up;
    int expected;
};

TEST_F(MicroscopeDialogTest, ImageSizeSpinStepsThroughFiveSmoothSizesForEveryFunction)
{
    // The sizes have no prime factor above 5: the neighbours of 256 are 250 = 2 * 5^3 and 270 = 2
    // * 3^3 * 5. The range ends at 64 and 1024, where a further click leaves the size as it is.
    const SizeCase cases[] = {{256, true, 270}, {1000, true, 1024}, {1024, true, 1024},
                              {72, false, 64},  {64, false, 64},    {256, false, 250}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.start);
        SetAllSizes(c.start);
        // The odd size tells the two outcomes apart. It must survive a click at the end of the
        // range and be overwritten by one that changes the size.
        main.m_pPVParams[3].m_nDataNX = main.m_pPVParams[3].m_nDataNY = 100;  // another function's size
        Dlg dlg;
        Run(dlg, [&] {
            EXPECT_EQ(Text(dlg, Dlg::IDC_IMAGE_SIZE), std::to_string(c.start));
            const size_t before = Probes();
            Spin(dlg, Dlg::IDC_SPIN_IMAGE_SIZE, c.up);
            EXPECT_EQ(Text(dlg, Dlg::IDC_IMAGE_SIZE), std::to_string(c.expected));
            EXPECT_EQ(dlg.m_nProbeNX, c.expected);
            EXPECT_EQ(dlg.m_nProbeNY, c.expected);
            if (c.expected == c.start) {
                EXPECT_EQ(Probes(), before);
                EXPECT_EQ(main.m_pPVParams[3].m_nDataNX, 100);
            } else {
                EXPECT_EQ(Probes(), before + 1);
                for (unsigned i = 0; i < 9; ++i) {
                    EXPECT_EQ(main.m_pPVParams[i].m_nDataNX, c.expected) << i;
                    EXPECT_EQ(main.m_pPVParams[i].m_nDataNY, c.expected) << i;
                    // A new size also resets the zoom, in the functions not on show as well as in
                    // the current one.
                    EXPECT_EQ(main.m_pPVParams[i].m_fZoom, 1.0f) << i;
                    EXPECT_EQ(main.m_pPVParams[i].m_nZoomStep, 0) << i;
                }
            }
        });
    }
}

TEST_F(MicroscopeDialogTest, DefaultSetsFiveOrOneAndAQuarterApertureAndSize256)
{
    main.m_STEM.m_fHighTension = 300.0f;
    main.m_STEM.m_fAperture = 30.0f;
    SetAllSizes(512);
    Dlg dlg;
    Run(dlg, [&] {
        Click(dlg, Dlg::IDC_DISPLAY_DEFAULT);
        // Five times the aperture of 30 mrad for the functions in real space. The reciprocal one
        // below gets 1.25 * 30 = 37.5.
        EXPECT_EQ(Text(dlg, Dlg::IDC_MAX_K), "150.0");
        EXPECT_EQ(Text(dlg, Dlg::IDC_IMAGE_SIZE), "256");
        EXPECT_EQ(dlg.m_nProbeNX, 256);
        Select(dlg, Dlg::IDC_FUNCTION, 8);
        EXPECT_EQ(dlg.m_ProbeView.m_bReciprocal, 1);
        Click(dlg, Dlg::IDC_DISPLAY_DEFAULT);
        EXPECT_EQ(Text(dlg, Dlg::IDC_MAX_K), "37.5");
        EXPECT_EQ(Text(dlg, Dlg::IDC_IMAGE_SIZE), "256");
        for (unsigned i = 0; i < 9; ++i)
            EXPECT_EQ(main.m_pPVParams[i].m_nDataNX, 256) << i;
    });
}

TEST_F(MicroscopeDialogTest, FunctionChangeCarriesTheImageSizeOver)
{
    SetAllSizes(256);
    // Only function 0 starts at 512. Finding 512 in function 2 after the change therefore means
    // that the size was carried over and function 2's own 256 was dropped.
    main.m_pPVParams[0].m_nDataNX = main.m_pPVParams[0].m_nDataNY = 512;
    main.m_pPVParams[0].m_nViewNX = main.m_pPVParams[0].m_nViewNY = 512;
    Dlg dlg;
    Run(dlg, [&] {
        Select(dlg, Dlg::IDC_FUNCTION, 2);
        EXPECT_EQ(Text(dlg, Dlg::IDC_IMAGE_SIZE), "512");
        EXPECT_EQ(main.m_pPVParams[2].m_nDataNX, 512);
        // The preview must point at the caller's own entry and not at a copy, so that later
        // display changes reach `main`.
        EXPECT_EQ(dlg.m_ProbeView.m_pPVParams, &main.m_pPVParams[2]);
        EXPECT_EQ(dlg.m_nProbeNX, 512);
    });
}

TEST_F(MicroscopeDialogTest, FiveMaxKStepsUpHalveTheSamplingAndFiveDownRestoreIt)
{
    main.m_STEM.m_fProbeSampling = 0.005f;
    Dlg dlg;
    Run(dlg, [&] {
        const double lambda = 1.239842447 / std::sqrt((300.0 + 1022.0) * 300.0);
        // Half the reciprocal of the sampling times the wavelength, in mrad: 500 * 0.0019687 /
        // 0.005 = 196.9.
        EXPECT_EQ(Text(dlg, Dlg::IDC_MAX_K), "196.9");  // 500 lambda / 0.005
        for (int i = 0; i < 5; ++i)
            Spin(dlg, Dlg::IDC_SPIN_MAX_K, true);
        // The relative tolerance of 1e-5 leaves room for the float rounding that five successive
        // steps add up. At half the sampling the angle doubles to 393.7.
        EXPECT_NEAR(dlg.m_STEMParams.m_fProbeSampling, 0.0025, 0.0025 * 1e-5);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.1f", 500.0 * lambda / 0.0025);
        EXPECT_EQ(Text(dlg, Dlg::IDC_MAX_K), expected);
        for (int i = 0; i < 5; ++i)
            Spin(dlg, Dlg::IDC_SPIN_MAX_K, false);
        EXPECT_NEAR(dlg.m_STEMParams.m_fProbeSampling, 0.005, 0.005 * 1e-5);
    });
}

TEST_F(MicroscopeDialogTest, SamplingOrApertureZeroGiveNoProbeAndCodeOne)
{
    const std::function<void(CSTEMParams&)> breakers[] = {
        [](CSTEMParams& p) { p.m_fProbeSampling = 0.0f; },
        [](CSTEMParams& p) { p.m_fAperture = 0.0f; },
    };
    for (const auto& broken : breakers) {
        // Restoring the defaults first leaves one broken value in each round, so the second round
        // does not fail because of the sampling zeroed in the first.
        main.m_STEM.SetDefaults();
        broken(main.m_STEM);
        // The log is removed so that the messages and the probe count checked below belong to this
        // round alone.
        std::filesystem::remove(dir->file("Log.txt"));
        Dlg dlg;
        Run(dlg, [&] { EXPECT_EQ(dlg.CalculateProbe(), 0); });
        EXPECT_TRUE(Logged("Error in probe calculation (CMicroscopeParameterDlg::CalculateProbe code (1)"));
        EXPECT_TRUE(Logged("Error: initial probe calculation failed."));
        EXPECT_EQ(Probes(), 0u);
    }
}

TEST_F(MicroscopeDialogTest, TheCoherentProbeHasItsFirstMinimumAtTheAiryRadius)
{
    // 2 nm frames: the aperture spans enough Fourier pixels for its disc to be round.
    SetAllSizes(1024);
    main.m_STEM.m_fHighTension = 300.0f;
    main.m_STEM.m_fAperture = 20.0f;
    // The Airy radius holds for an aperture with a sharp edge; a smoothed one would shift the
    // minimum.
    main.m_STEM.m_fApertureSmoothness = 0.0f;
    main.m_STEM.m_fProbeSampling = 0.002f;
    main.m_STEM.m_nAberrations = 24;
    main.m_STEM.m_afAberrations[1][0] = 40.0f;  // defocus, removed by the dropped table below
    const std::string table = dir->file("zero.aat");
    WriteBytes(table, AberrationTable(0.0f));

    // The copy keeps the sampling and the sharp aperture edge, so the preset differs only in
    // voltage, aperture and defocus. The defocus is cleared explicitly because the copy brings the
    // 40 along.
    CSTEMParams preset = main.m_STEM;
    preset.m_fHighTension = 80.0f;
    preset.m_fAperture = 25.0f;
    preset.m_afAberrations[1][0] = 0.0f;

    Dlg dlg;
    // Names and records are parallel lists: item 0 of the combo box stands for record 0.
    dlg.m_PresetNames = {"80 kV"};
    dlg.m_Presets = {preset};
    Run(dlg, [&] {
        EXPECT_EQ(dlg.m_nProbeFunction, 0);
        // The defocused probe has its first minimum elsewhere.
        EXPECT_GT(std::fabs(FirstMinimum(dlg) - Airy(300, 20)), 0.2 * Airy(300, 20));
        EXPECT_TRUE(UserInput::DropFiles(dlg.m_hWnd, {table}));
        // The radius of 0.0600 nm is about 30 pixels of 0.002 nm, so 2 percent is only 0.6 pixel.
        // Without the parabola in `FirstMinimum`, whole-pixel rounding would use up most of that.
        EXPECT_NEAR(FirstMinimum(dlg), Airy(300, 20), 0.02 * Airy(300, 20));

        Select(dlg, Dlg::IDC_PRESETS, 0);
        Click(dlg, Dlg::IDC_PRESET_APPLY);
        EXPECT_EQ(dlg.m_STEMParams.m_fHighTension, 80.0f);
        EXPECT_NEAR(FirstMinimum(dlg), Airy(80, 25), 0.02 * Airy(80, 25));
    });
}

TEST_F(MicroscopeDialogTest, WithoutTheCallersParametersTheDialogRunsWithoutPreview)
{
    Dlg dlg;
    // `Prepare` is left out on purpose because it would link the view parameters. The log and the
    // data folder are still set, as the message is looked up in the log.
    dlg.m_pLog = &log;
    dlg.m_strDataFolder = dir->path().string();
    ui->Then([&] {
        EXPECT_EQ(dlg.m_ProbeView.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_pProbeData, nullptr);
        EXPECT_EQ(dlg.CalculateProbe(), 0);
        // The display controls have no parameters to act on here. They are used all the same, to
        // show that the dialog gets through them and still closes with OK.
        Spin(dlg, Dlg::IDC_SPIN_IMAGE_SIZE, true);
        Click(dlg, Dlg::IDC_DISPLAY_DEFAULT);
        Click(dlg, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(Logged("Error: Display parameters not linked, failed to create probe visualization."));
}

TEST_F(MicroscopeDialogTest, MovingTheDialogKeepsPreviewRightAndListLeftWithTopsAligned)
{
    Dlg dlg;
    Run(dlg, [&] {
        Click(dlg, Dlg::IDC_SHOW_LIST);
        ASSERT_TRUE(dlg.m_AberrationList.IsWindowVisible());
        // Places with room for the list left of the dialog.
        for (CPoint to : {CPoint(480, 120), CPoint(650, 40)}) {
            EXPECT_TRUE(UserInput::MoveTo(dlg.m_hWnd, to.x, to.y));
            CRect d, v, l;
            dlg.GetWindowRect(&d);
            dlg.m_ProbeView.GetWindowRect(&v);
            dlg.m_AberrationList.GetWindowRect(&l);
            EXPECT_EQ(d.TopLeft(), to);
            // The right edge of a rectangle lies just outside it, so equal coordinates mean that
            // the windows touch without a gap or an overlap.
            EXPECT_EQ(v.left, d.right);
            EXPECT_EQ(v.top, d.top);
            EXPECT_EQ(l.right, d.left);
            EXPECT_EQ(l.top, d.top);
        }
        Click(dlg, Dlg::IDC_SHOW_LIST);
        EXPECT_FALSE(dlg.m_AberrationList.IsWindowVisible());
    });
}

// A viewer of the caller beside the dialog: the preview slides along the dialog's edge to where it
// leaves the viewer's controls free (over its picture at most), goes to the left edge where the right
// one is off the screen, and shrinks its picture where only a short stretch is free: the whole probe,
// zoomed out, never a part of it behind scroll bars.
TEST_F(MicroscopeDialogTest, ThePreviewLeavesTheViewersControlsFreeAndStaysOnTheScreen)
{
    const CRect screen(0, 0, 1366, 768);
    // The fixed desktop size makes the positions in the table below independent of the machine
    // that runs the test.
    ui->SetDesktopSize(screen.Size());
    CProbeViewDlg viewer;
    ASSERT_TRUE(viewer.Create(CProbeViewDlg::IDD));
    viewer.UpdateLayout(TRUE);
    viewer.ShowWindow(SW_SHOW);
    Dlg dlg;
    Run(dlg, [&] {
        CRect d;
        dlg.GetWindowRect(&d);
        struct Case {
            const char* what;
            CPoint dialogAt;
            CPoint viewerBelowRight;  // the viewer's top-left from the dialog's top-right
            bool left, shrunk;
        };
        const int w = d.Width();
        // The viewer's left edge is the dialog's x plus its width plus the offset. In the third
        // row that is (1366 - w) + w - 1366 = 0, so the viewer sits at the screen's left edge. In
        // the last row it starts 250 pixels below the dialog's top.
        const Case cases[] = {
            {"nothing in the way", CPoint(100, 50), CPoint(400, 500), false, false},
            {"the viewer's buttons beside the dialog's top", CPoint(120, 40), CPoint(20, -10), false, false},
            {"the dialog at the screen's right edge", CPoint(1366 - w, 60), CPoint(-1366, 0), true, false},
            {"only a short stretch above the viewer", CPoint(110, 0), CPoint(0, 250), false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The viewer is placed before the dialog moves, so that the preview, which is
            // positioned anew with the dialog, finds it in its final place.
            viewer.MoveWindow(c.dialogAt.x + w + c.viewerBelowRight.x, c.dialogAt.y + c.viewerBelowRight.y, 10, 10);
            viewer.UpdateLayout(TRUE);
            ASSERT_TRUE(UserInput::MoveTo(dlg.m_hWnd, c.dialogAt.x, c.dialogAt.y));
            CRect v, both;
            dlg.GetWindowRect(&d);
            dlg.m_ProbeView.GetWindowRect(&v);
            // The intersection with the screen equals the window only if no part of the window is
            // outside. The checks below use the other result: IntersectRect returns false when the
            // two have nothing in common.
            EXPECT_TRUE(both.IntersectRect(v, screen) && both == v);
            EXPECT_FALSE(both.IntersectRect(v, d));
            for (const CRect& control : viewer.GetControlRects())
                EXPECT_FALSE(both.IntersectRect(v, control));
            EXPECT_EQ(c.left ? v.right : v.left, c.left ? d.left : d.right);
            EXPECT_EQ(v.Height() < dlg.m_ProbeView.GetWantedWindowSize().cy, c.shrunk);
            EXPECT_GE(v.Height(), dlg.m_ProbeView.GetSmallestWindowSize().cy);
            const CProbeViewDlg& probe = dlg.m_ProbeView;
            EXPECT_FALSE(probe.m_bScrollH || probe.m_bScrollV);
            // The picture area is as large as the bitmap on show, so the whole probe is visible. A
            // shrunk preview is recognised below by a picture narrower than the view size asked
            // for.
            EXPECT_EQ(CSize(probe.m_nPictureW, probe.m_nPictureH),
                      CSize(int(probe.m_DataBitmap.m_nDisplayNX), int(probe.m_DataBitmap.m_nDisplayNY)));
            EXPECT_EQ(probe.m_nPictureW < probe.m_pPVParams->m_nViewNX, c.shrunk);
        }
        // No room for the list at the dialog's left: it goes on the screen, not over the dialog or the preview.
        Click(dlg, Dlg::IDC_SHOW_LIST);
        // The dialog still stands where the last case put it, at x = 110, with the viewer below on
        // its right.
        CRect l, v, both;
        dlg.m_AberrationList.GetWindowRect(&l);
        dlg.m_ProbeView.GetWindowRect(&v);
        EXPECT_TRUE(both.IntersectRect(l, screen) && both == l);
        EXPECT_FALSE(both.IntersectRect(l, d));
        EXPECT_FALSE(both.IntersectRect(l, v));
    });
    viewer.DestroyWindow();
}

TEST_F(MicroscopeDialogTest, ListClicksSelectRowsAndMissOutsideThem)
{
    Dlg dlg;
    Run(dlg, [&] {
        Click(dlg, Dlg::IDC_SHOW_LIST);
        CAberrationListWnd& list = dlg.m_AberrationList;
        ASSERT_EQ(list.m_nRows, 24);
        const int h = list.m_nRowHeight;
        ASSERT_GT(h, 0);
        CRect client;
        list.GetClientRect(&client);
        auto click = [&](int x, int y) { EXPECT_TRUE(UserInput::Mouse(list.m_hWnd, WM_LBUTTONDOWN, CPoint(x, y))); };
        // The rows start at h + 8 and follow each other every h + 2 pixels, so this is one pixel
        // below the top of row 3. With h = 14 it is 22 + 3 * 16 + 1 = 71.
        click(40, h + 8 + 3 * (h + 2) + 1);
        EXPECT_EQ(dlg.m_nAberration, 3);
        EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(Dlg::IDC_ABERRATION))->GetCurSel(), 3);
        // Header, left and right margins and below the last row.
        for (CPoint p : {CPoint(40, 4), CPoint(2, h + 8 + 5 * (h + 2)), CPoint(client.Width() - 2, h + 8 + 5 * (h + 2)),
                         CPoint(40, h + 8 + 24 * (h + 2) + 1)}) {
            // The points in the margins are at the height of row 5. A list that looked only at y
            // would therefore select 5 here.
            click(p.x, p.y);
            EXPECT_EQ(dlg.m_nAberration, 3) << p.x << "," << p.y;
        }
        // The topmost pixel of the last row still belongs to it, the counterpart to the click just
        // below the rows.
        click(40, h + 8 + 23 * (h + 2));
        EXPECT_EQ(dlg.m_nAberration, 23);
    });
}

// Tests the list window on its own, without the dialog. `Open` creates it from whatever names and
// values the test has set so far, and `Ink` draws it into a bitmap in memory to see whether
// anything was painted.
class AberrationListTest : public SetupDialogTest {
protected:
    void Open(CAberrationListWnd& list)
    {
        list.m_nFontSize = 14;
        ASSERT_TRUE(list.CreateFonts());
        // The size given here is not what the tests expect to find: the window takes its height
        // from its rows, not the 200 of this rectangle.
        const CRect r(100, 100, 400, 300);
        ASSERT_TRUE(list.CreateWnd(15, &r, nullptr));
    }
    static CRect Client(const CAberrationListWnd& list)
    {
        CRect c;
        list.GetClientRect(&c);
        return c;
    }
    // Dark pixels of the drawn list inside a rectangle.
    static int Ink(CAberrationListWnd& list, const CRect& area)
    {
        CDC dc;
        CBitmap bitmap;
        const CRect c = Client(list);
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, c.Width(), c.Height());
        dc.SelectObject(&bitmap);
        EXPECT_EQ(list.DrawList(&dc), 1);
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                if (GetRValue(dc.GetPixel(x, y)) < 128)
                    ++n;
        // The bitmap is declared after the device context and so is destroyed before it. It must
        // not be selected any longer at that moment.
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
        return n;
    }
};

TEST_F(AberrationListTest, RoundRowsShowSignedXAndNoAzimuth)
{
    CAberrationListWnd list;
    // Only row 1 is round. For it the modulus column must show the signed x, -5.00, and ignore the
    // y of 3; as an ordinary pair it would show 5.83.
    list.m_RoundIndices = {1};
    const float pairs[3][2] = {{1.0f, 1.0f}, {-5.0f, 3.0f}, {0.0f, -2.0f}};
    list.SetValues(pairs, 3);
    const auto r0 = list.FormatRow(0), r1 = list.FormatRow(1), r2 = list.FormatRow(2);
    EXPECT_EQ(r0.modulus, "1.41");
    // The two bytes are the degree sign in UTF-8. The pair (1, 1) has the modulus 1.41 and lies at
    // 45 degrees, and (0, -2) below lies at -90.
    EXPECT_EQ(r0.azimuth, "+45.00\xC2\xB0");
    EXPECT_EQ(r1.modulus, "-5.00");
    EXPECT_EQ(r1.azimuth, "");
    EXPECT_EQ(r1.y, "");
    EXPECT_EQ(r1.x, "-5.00");
    EXPECT_EQ(r2.modulus, "2.00");
    EXPECT_EQ(r2.azimuth, "-90.00\xC2\xB0");
}

TEST_F(AberrationListTest, EmptyListShowsItsNoteOneRowHigh)
{
    CAberrationListWnd list;
    Open(list);
    const int h = list.m_nRowHeight;
    ASSERT_GT(h, 0);
    // The header takes h, a row h + 2, and 12 pixels are added once. An empty list is as high as
    // one with a single row, 46 pixels for h = 16; four rows make it 16 + 72 + 12 = 100.
    EXPECT_EQ(Client(list).Height(), h + (h + 2) + 12);
    // The area is the band of the first row, below the header. More than 20 dark pixels there mean
    // that the note was really drawn.
    EXPECT_GT(Ink(list, CRect(5, h + 8, Client(list).Width(), h + 8 + h)), 20);

    const float pairs[4][2] = {};
    list.SetValues(pairs, 4);
    list.m_Names = {"a", "b", "c", "d"};
    list.m_bNamesChanged = 1;
    list.AutoSize();
    EXPECT_EQ(Client(list).Height(), h + 4 * (h + 2) + 12);
}

TEST_F(AberrationListTest, ColumnWidthsGrowWithNamesOnlyAfterTheChangeFlag)
{
    CAberrationListWnd list;
    const float pairs[2][2] = {};
    list.SetValues(pairs, 2);
    list.m_Names = {"Defocus", "Coma"};
    // The window is opened after the names are set, so the first widths are measured with them.
    Open(list);
    const int w0 = Client(list).Width();
    const int name0 = list.m_nNameWidth;

    list.m_Names[1] = "A much longer aberration name than before";
    list.AutoSize();  // flag still clear: nothing measured anew
    EXPECT_EQ(list.m_nNameWidth, name0);
    EXPECT_EQ(Client(list).Width(), w0);

    list.m_bNamesChanged = 1;
    list.AutoSize();
    EXPECT_GT(list.m_nNameWidth, name0);
    const int wide = Client(list).Width();
    // The window grows by exactly what the name column gained, so the other columns have kept
    // their widths.
    EXPECT_EQ(wide - w0, list.m_nNameWidth - name0);

    // Clearing names never narrows the column below the widest measured before.
    list.m_Names = {"x", "y"};
    list.AutoSize();
    EXPECT_EQ(Client(list).Width(), wide);
}

}  // namespace
