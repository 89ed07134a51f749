// The illumination dialog driven with typed input: wavelength on OK, range checks, the profile list
// and the kernel defaults.
#include "SetupDialogFixture.h"

#include "params/STEMParams.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"

#include <cmath>
#include <functional>

namespace {

using Dlg = CMicroscopeIllumParamDlg;

// Relativistic electron wavelength in nm from the physical constants (CODATA 2018).
double WavelengthFromConstants(double kV)
{
    const double h = 6.62607015e-34, m = 9.1093837015e-31, e = 1.602176634e-19, c = 299792458.0;
    // Energy gained in the accelerating voltage, in joules; the factor 1000 turns kV into V.
    const double eU = e * kV * 1000.0;
    // The bracket is the relativistic correction and 1e9 turns metres into nanometres. At 300 kV,
    // eU / (2mc^2) is about 0.2935, which shortens the classical 0.0022391 nm by the root of
    // 1.2935 to 0.0019687 nm.
    return h / std::sqrt(2.0 * m * eU * (1.0 + eU / (2.0 * m * c * c))) * 1e9;
}

class IlluminationDialogTest : public SetupDialogTest {
protected:
    // Runs the dialog on `record`; `steps` act on the open dialog.
    intptr_t Run(CSTEMParams& record, std::function<void(Dlg&)> steps)
    {
        Dlg dlg;
        dlg.m_pSTEMParams = &record;
        // The queued lambda refers to locals of this function, which is fine because it runs
        // within DoModal, before they go out of scope. The steps must end the dialog themselves.
        ui->Then([&] { steps(dlg); });
        return dlg.DoModal();
    }
};

TEST_F(IlluminationDialogTest, OkStoresTheRelativisticWavelengthOfTheTypedHighTension)
{
    struct Case {
        const char* kV;
        float expected;  // nm, worked out by hand
    };
    for (Case c : {Case{"300", 0.0019687f}, {"200", 0.0025079f}, {"80", 0.0041757f}}) {
        CSTEMParams record;
        // A value far from any real wavelength, so a record that OK failed to update can't pass by
        // chance.
        record.m_fWavelength = 1.0f;
        EXPECT_EQ(Run(record, [&](Dlg& d) {
                      Type(d, Dlg::IDC_HIGHTENSION, c.kV);
                      Click(d, IDOK);
                  }),
                  IDOK)
            << c.kV;
        const double kV = std::atof(c.kV);
        EXPECT_EQ(record.m_fHighTension, float(kV));
        // The expected values are rounded to seven decimals, so the tolerance is half a unit of
        // the last one.
        EXPECT_NEAR(record.m_fWavelength, c.expected, 5e-8) << c.kV;
        // The rest-energy constant of the formula differs from 2 mc^2 by parts in a million.
        EXPECT_NEAR(record.m_fWavelength, WavelengthFromConstants(kV), 2e-6 * WavelengthFromConstants(kV)) << c.kV;
    }
    EXPECT_TRUE(ui->MessageBoxes().empty());
}

// Each range is tried at its limits and just beyond: 0.999 passes and 1.0 doesn't, 21 passes and
// 22 doesn't. Text that is no number gets the same message as a number out of range.
TEST_F(IlluminationDialogTest, RangeChecksKeepTheDialogOpenWithTheRangeMessage)
{
    struct Case {
        int id;
        const char* value;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {Dlg::IDC_ASYMMETRY, "0.999", ""},
        {Dlg::IDC_ASYMMETRY, "-0.999", ""},
        {Dlg::IDC_ASYMMETRY, "1.0", "Enter a number between -0.999 and 0.999."},
        {Dlg::IDC_ASYMMETRY, "-1", "Enter a number between -0.999 and 0.999."},
        {Dlg::IDC_KERNELSIZE, "21", ""},
        {Dlg::IDC_KERNELSIZE, "0", ""},
        {Dlg::IDC_KERNELSIZE, "22", "Enter an integer between 0 and 21."},
        {Dlg::IDC_HIGHTENSION, "0", "Accelerating voltage Uacc [kV]: Enter a number between 1 and 10000."},
        {Dlg::IDC_HIGHTENSION, "-120", "Accelerating voltage Uacc [kV]: Enter a number between 1 and 10000."},
        {Dlg::IDC_HIGHTENSION, "abc", "Accelerating voltage Uacc [kV]: Enter a number between 1 and 10000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(c.id));
        CSTEMParams record;
        const bool refused = *c.message != 0;
        // The fixture's list of message boxes grows over the cases, so the check below counts from
        // here.
        const size_t boxes = ui->MessageBoxes().size();
        Dlg dlg;
        dlg.m_pSTEMParams = &record;
        ui->Then([&] {
            Type(dlg, c.id, c.value);
            if (refused)
                ui->ExpectMessageBox(c.message, IDOK);
            Click(dlg, IDOK);
        });
        // A refused OK leaves the dialog open, so a second step is needed to look at it and close
        // it with Cancel. An accepted OK has already ended the dialog, and no step may be left
        // waiting.
        if (refused)
            ui->Then([&] {
                EXPECT_FALSE(dlg.EndRequested());
                // The focus goes to the offending field, so the user can correct it at once.
                EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(c.id));
                Click(dlg, IDCANCEL);
            });
        EXPECT_EQ(dlg.DoModal(), refused ? IDCANCEL : IDOK);
        EXPECT_EQ(ui->MessageBoxes().size(), boxes + (refused ? 1 : 0));
        if (!refused) {
            // Of the accepted cases, those not for the asymmetry are all for the kernel size. An
            // accepted case for another field needs its own branch here, or it would be compared
            // with m_nKernelSize.
            if (c.id == Dlg::IDC_ASYMMETRY)
                EXPECT_EQ(record.m_fApertureAsymmetry, float(std::atof(c.value)));
            else
                EXPECT_EQ(record.m_nKernelSize, std::atoi(c.value));
        }
    }
}

// The record stores the index in this list, so the order of the items is part of the meaning of
// saved values: 2 is Lorentz and 3 is Disk.
TEST_F(IlluminationDialogTest, ProfileListShowsTheRecordsProfileAndReturnsTheChoice)
{
    CSTEMParams record;
    record.m_nSourceProfile = 2;
    EXPECT_EQ(Run(record, [&](Dlg& d) {
                  const WndData& list = State(d, Dlg::IDC_SOURCEPROFILE);
                  EXPECT_EQ(list.items, (std::vector<std::string>{"Ideal point", "Gaussian distribution",
                                                                  "Lorentz distribution", "Disk"}));
                  ASSERT_EQ(list.curSel, 2);
                  EXPECT_EQ(list.items[2], "Lorentz distribution");
                  EXPECT_TRUE(UserInput::SelectItem(Item(d, Dlg::IDC_SOURCEPROFILE), 3));
                  Click(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(record.m_nSourceProfile, 3);
}

TEST_F(IlluminationDialogTest, DefaultSetsOnlyTheKernelAndKeepsWhatWasTyped)
{
    CSTEMParams record;
    // Both kernel values start away from the defaults 7 and 2, so the button has something to
    // change.
    record.m_nKernelSize = 15;
    record.m_fKernelWidth = 3.5f;
    EXPECT_EQ(Run(record, [&](Dlg& d) {
                  EXPECT_EQ(Text(d, Dlg::IDC_KERNELSIZE), "15");
                  Type(d, Dlg::IDC_FOCUSSPREAD, "4.25");
                  Type(d, Dlg::IDC_APERTURE, "21.5");
                  // Typed over before the click: Default replaces typed kernel values as well,
                  // while the focus spread and the aperture keep what was typed.
                  Type(d, Dlg::IDC_KERNELWIDTH, "9");
                  Click(d, Dlg::IDC_DEFAULT);
                  EXPECT_EQ(Text(d, Dlg::IDC_KERNELSIZE), "7");
                  EXPECT_EQ(Text(d, Dlg::IDC_KERNELWIDTH), "2");
                  EXPECT_EQ(Text(d, Dlg::IDC_FOCUSSPREAD), "4.25");
                  EXPECT_EQ(Text(d, Dlg::IDC_APERTURE), "21.5");
                  Click(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(record.m_nKernelSize, 7);
    EXPECT_EQ(record.m_fKernelWidth, 2.0f);
    EXPECT_EQ(record.m_fFocusSpread, 4.25f);
    EXPECT_EQ(record.m_fAperture, 21.5f);
}

// A table pairs each control with its record member. As all values differ, two fields wired the
// wrong way round would show up as a mismatch.
TEST_F(IlluminationDialogTest, EveryFieldReachesItsMemberAndToolTipsAreRegistered)
{
    CSTEMParams record;
    struct Field {
        int id;
        float CSTEMParams::*member;
        // Keep to values such as 1.5 or 3.25, which binary floating point holds exactly: they pass
        // through text with six decimals and are then compared for equality.
        float value;  // a distinct value in the field's range
    };
    const Field fields[] = {
        {Dlg::IDC_TILTX, &CSTEMParams::m_fTiltX, 1.5f},
        {Dlg::IDC_TILTY, &CSTEMParams::m_fTiltY, 2.5f},
        {Dlg::IDC_APERTURE, &CSTEMParams::m_fAperture, 3.5f},
        {Dlg::IDC_APERTUREEDGE, &CSTEMParams::m_fApertureSmoothness, 0.25f},
        {Dlg::IDC_APERTURESHIFTX, &CSTEMParams::m_fApertureShiftX, 5.5f},
        {Dlg::IDC_APERTURESHIFTY, &CSTEMParams::m_fApertureShiftY, 6.5f},
        {Dlg::IDC_ASYMMETRYDIR, &CSTEMParams::m_fApertureAsymmetryDir, 7.5f},
        {Dlg::IDC_SOURCERADIUS, &CSTEMParams::m_fSourceRadius, 8.5f},
        {Dlg::IDC_FOCUSSPREAD, &CSTEMParams::m_fFocusSpread, 9.5f},
        {Dlg::IDC_KERNELWIDTH, &CSTEMParams::m_fKernelWidth, 3.25f},
    };
    EXPECT_EQ(Run(record, [&](Dlg& d) {
                  // An exact count, to be changed along with the tool tips of the dialog.
                  EXPECT_EQ(d.m_ToolTip.GetToolCount(), 17);
                  for (const Field& f : fields)
                      Type(d, f.id, std::to_string(f.value));
                  Click(d, IDOK);
              }),
              IDOK);
    for (const Field& f : fields)
        EXPECT_EQ(record.*f.member, f.value) << f.id;
    // What passed the dialog's OK names it as its source.
    EXPECT_EQ(record.m_strSource, "typed in the dialog \"Basic Illumination Parameters\"");
}

// Without m_pSTEMParams there is nowhere to store the input, so even a click on OK returns
// IDCANCEL and the caller doesn't take the values as accepted.
TEST_F(IlluminationDialogTest, OkWithoutARecordEndsAsCancel)
{
    Dlg dlg;
    ui->Then([&] { Click(dlg, IDOK); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
