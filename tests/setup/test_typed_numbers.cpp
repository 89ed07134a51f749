// What the set-up dialogs take from their number fields: never a value that is not finite, never a
// value a calculation cannot use. Refused fields are named and focused, the dialog stays open and the
// record keeps what it held; list choices from older files are shown as the nearest entry.
#include "SetupDialogFixture.h"
#include "SetupTestData.h"

#include "params/MainParams.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

using Illum = CMicroscopeIllumParamDlg;
using Calc = CCalculationParameterDlg;
using Scan = CCalcParamScanDlg;
using PDif = CCalcParamPDifDlg;
using General = CCalcParamGeneralDlg;
using Det = CDetectorSetupDlg;
using Stem4d = CCalcParam4dStemDlg;

const char* const kNotFinite[] = {"inf", "nan", "-inf", "1e39", "inf5"};

std::vector<float> IlluminationFloats(const CSTEMParams& p)
{
    return {p.m_fHighTension,         p.m_fWavelength,     p.m_fTiltX,          p.m_fTiltY,
            p.m_fAperture,            p.m_fApertureSmoothness, p.m_fApertureShiftX, p.m_fApertureShiftY,
            p.m_fApertureAsymmetry,   p.m_fApertureAsymmetryDir, p.m_fSourceRadius, p.m_fFocusSpread,
            p.m_fKernelWidth};
}

std::vector<float> CalcFloats(const CMultiSliceParams& ms)
{
    return {ms.m_fTiltX,     ms.m_fTiltY,     ms.m_fScanOffsetX,   ms.m_fScanOffsetY,  ms.m_fScanSizeX,
            ms.m_fScanSizeY, ms.m_fScanRotation, ms.m_fPrecessionMin, ms.m_fPrecessionMax};
}

bool AllFinite(const std::vector<float>& values)
{
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

class TypedNumbersTest : public SetupDialogTest {
protected:
    // The edit holds the text as typed; a digits-only edit may have dropped what is no digit.
    bool ShowsTyped(const CWnd& dlg, int id, const std::string& typed)
    {
        const std::string shown = Text(dlg, id);
        if (shown == typed)
            return true;
        std::string digits;
        for (char ch : typed)
            if (ch >= '0' && ch <= '9')
                digits += ch;
        return (State(dlg, id).style & ES_NUMBER) && shown == digits;
    }

    // Types `text` into field `id` of the illumination dialog and presses OK. A refusal must come with
    // `message` (empty: accepted), leave the dialog open with the focus on the field and the record
    // as it was; the dialog then ends with Cancel.
    void Illumination(int id, const std::string& text, const std::string& message)
    {
        CSTEMParams record;
        CSTEMParams original;
        const bool refused = !message.empty();
        Illum dlg;
        dlg.m_pSTEMParams = &record;
        ui->Then([&] {
            Type(dlg, id, text);
            if (refused)
                ui->ExpectMessageBox(message, IDOK);
            Click(dlg, IDOK);
        });
        if (refused)
            ui->Then([&] {
                EXPECT_FALSE(dlg.EndRequested());
                EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(id));
                EXPECT_TRUE(ShowsTyped(dlg, id, text)) << Text(dlg, id);
                Click(dlg, IDCANCEL);
            });
        const size_t boxes = ui->MessageBoxes().size();
        EXPECT_EQ(dlg.DoModal(), refused ? IDCANCEL : IDOK);
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + (refused ? 1 : 0));
        if (refused) {
            EXPECT_EQ(ui->MessageBoxes().back().text, message);
            EXPECT_NE(record.IsEqual(original), 0);
        }
        EXPECT_TRUE(AllFinite(IlluminationFloats(record)));
    }

    // Types `text` into field `id` of `page` (a tab of the calculation set-up) and presses OK; as above.
    // The refused page comes to the front.
    void CalcSetup(int tab, int id, const std::string& text, const std::string& message,
                   std::function<void(CMainParams&)> prepare = {})
    {
        Calc dlg;
        FillCalcSetup(dlg.m_Params);
        if (prepare)
            prepare(dlg.m_Params);
        dlg.m_pLog = &log;
        dlg.m_Params.m_nCalcSetupTab = tab;
        CKVDialog* pages[] = {&dlg.m_GeneralPage, &dlg.m_PDifPage, &dlg.m_ScanPage, &dlg.m_4dStemPage};
        CKVDialog& page = *pages[tab];
        const bool refused = !message.empty();
        const auto stillOpenOnTheField = [&] {
            EXPECT_FALSE(dlg.EndRequested());
            EXPECT_TRUE(page.IsWindowVisible());
            EXPECT_EQ(State(dlg, Calc::IDC_TAB).curSel, tab);
            EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(id));
            EXPECT_TRUE(ShowsTyped(page, id, text)) << Text(page, id);
            EXPECT_EQ(ui->MessageBoxes().back().text, message);
        };
        ui->Then([&] {
            Type(page, id, text);
            if (refused) {
                // Leaving the page is refused as OK is: the page would read the text as 0.
                ui->ExpectMessageBox(message, IDOK);
                EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Calc::IDC_TAB), tab == 0 ? 1 : 0));
                stillOpenOnTheField();
                ui->ExpectMessageBox(message, IDOK);
            }
            Click(dlg, IDOK);
        });
        if (refused)
            ui->Then([&] {
                stillOpenOnTheField();
                Click(dlg, IDCANCEL);
            });
        const size_t boxes = ui->MessageBoxes().size();
        EXPECT_EQ(dlg.DoModal(), refused ? IDCANCEL : IDOK);
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + (refused ? 2 : 0));
        EXPECT_TRUE(AllFinite(CalcFloats(dlg.m_Params.m_MSParams)));
    }
};

// ---- Text that is not a finite number ----------------------------------------------------------------

TEST_F(TypedNumbersTest, IlluminationStoresNothingNonFinite)
{
    struct Field {
        int id;
        const char* name;
        const char* range;
    };
    const Field fields[] = {
        {Illum::IDC_HIGHTENSION, "Accelerating voltage Uacc [kV]", "Enter a number between 1 and 10000."},
        {Illum::IDC_TILTX, "Illumination tilt [mrad] (X)", "Enter a number between -1500 and 1500."},
        {Illum::IDC_TILTY, "Illumination tilt [mrad] (Y)", "Enter a number between -1500 and 1500."},
        {Illum::IDC_APERTURE, "Aperture radius alpha [mrad]", "Enter a number above 0 and at most 1500."},
        {Illum::IDC_APERTUREEDGE, "Edge", "Enter a number between 0 and 1."},
        {Illum::IDC_APERTURESHIFTX, "Aperture center [mrad] (X)", "Enter a number between -1500 and 1500."},
        {Illum::IDC_APERTURESHIFTY, "Aperture center [mrad] (Y)", "Enter a number between -1500 and 1500."},
        {Illum::IDC_ASYMMETRY, "Aperture asymmetry", "Enter a number between -0.999 and 0.999."},
        {Illum::IDC_ASYMMETRYDIR, "Aperture asymmetry [deg]", "Enter a number between -360 and 360."},
        {Illum::IDC_SOURCERADIUS, "HWHM [nm]", "Enter a number between 0 and 100."},
        {Illum::IDC_FOCUSSPREAD, "Focus spread Delta  (1/e half width) [nm]", "Enter a number between 0 and 1000."},
        {Illum::IDC_KERNELWIDTH, "Rel. kernel width [1/defocus spread]", "Enter a number above 0 and at most 10."},
    };
    for (const Field& f : fields) {
        const std::string message = std::string(f.name) + ": " + f.range;
        for (const char* text : kNotFinite) {
            SCOPED_TRACE(std::string(text) + " in " + f.name);
            Illumination(f.id, text, message);
        }
        // An emptied field holds no number: it is refused, never read as 0.
        SCOPED_TRACE(std::string("empty ") + f.name);
        Illumination(f.id, "", message);
    }
}

TEST_F(TypedNumbersTest, CalculationSetupStoresNothingNonFinite)
{
    struct Field {
        int tab;
        int id;
        const char* message;  // for text that is not a finite number
    };
    const Field fields[] = {
        {0, General::IDC_TILTX, "Sample Mistilt (X): Enter a number between -80 and 80."},
        {0, General::IDC_TILTY, "Sample Mistilt (Y): Enter a number between -80 and 80."},
        {1, PDif::IDC_PRECESSION_MIN, "Precession tilt range: Enter a number between 0 and 1500."},
        {1, PDif::IDC_PRECESSION_MAX, "Precession tilt range (to): Enter a number between 0 and 1500."},
        {2, Scan::IDC_OFFSETX, "Offset [nm] (Horizontal): Enter a number between -10000 and 10000."},
        {2, Scan::IDC_OFFSETY, "Offset [nm] (Vertical): Enter a number between -10000 and 10000."},
        {2, Scan::IDC_SIZEX, "Size [nm] (Horizontal): Enter a number above 0 and at most 10000."},
        {2, Scan::IDC_SIZEY, "Size [nm] (Vertical): Enter a number above 0 and at most 10000."},
        {2, Scan::IDC_ROTATION, "Rotation of scan row to [100]: Enter a number between -360 and 360."},
    };
    for (const Field& f : fields) {
        for (const char* text : kNotFinite) {
            SCOPED_TRACE(std::string(text) + " in " + std::to_string(f.id));
            CalcSetup(f.tab, f.id, text, f.message);
        }
        // An emptied field holds no number: refused, where it used to be read as 0.
        SCOPED_TRACE("empty " + std::to_string(f.id));
        CalcSetup(f.tab, f.id, "", f.message);
    }
}

TEST_F(TypedNumbersTest, NonFiniteTextNeverReachesTheTiltCountWhileTyping)
{
    Calc dlg;
    FillCalcSetup(dlg.m_Params);
    dlg.m_Params.m_MSParams.m_fPrecessionMin = 10.0f;
    dlg.m_Params.m_MSParams.m_fPrecessionMax = 20.0f;
    dlg.m_Params.m_nCalcSetupTab = 1;
    ui->Then([&] {
        for (const char* text : kNotFinite) {
            Type(dlg.m_PDifPage, PDif::IDC_PRECESSION_MAX, text);
            EXPECT_TRUE(std::isfinite(dlg.m_Params.m_MSParams.m_fPrecessionMax)) << text;
            // An unreadable maximum reads 0: below the minimum, the ring holds no tilt.
            EXPECT_EQ(Text(dlg.m_PDifPage, PDif::IDC_TILT_COUNT), "0") << text;
        }
        Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// ---- Values a calculation cannot use -------------------------------------------------------------------

TEST_F(TypedNumbersTest, IlluminationRefusesValuesACalculationCannotUse)
{
    struct Case {
        int id;
        const char* text;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {Illum::IDC_HIGHTENSION, "1e30", "Accelerating voltage Uacc [kV]: Enter a number between 1 and 10000."},
        {Illum::IDC_HIGHTENSION, "0.5", "Accelerating voltage Uacc [kV]: Enter a number between 1 and 10000."},
        {Illum::IDC_HIGHTENSION, "10000", ""},
        {Illum::IDC_APERTURE, "-25", "Aperture radius alpha [mrad]: Enter a number above 0 and at most 1500."},
        {Illum::IDC_APERTURE, "0", "Aperture radius alpha [mrad]: Enter a number above 0 and at most 1500."},
        {Illum::IDC_APERTURE, "1600", "Aperture radius alpha [mrad]: Enter a number above 0 and at most 1500."},
        {Illum::IDC_APERTURE, "0.01", ""},
        {Illum::IDC_SOURCERADIUS, "-0.04", "HWHM [nm]: Enter a number between 0 and 100."},
        {Illum::IDC_SOURCERADIUS, "0", ""},
        {Illum::IDC_FOCUSSPREAD, "-3", "Focus spread Delta  (1/e half width) [nm]: Enter a number between 0 and 1000."},
        {Illum::IDC_TILTX, "1e30", "Illumination tilt [mrad] (X): Enter a number between -1500 and 1500."},
        {Illum::IDC_TILTY, "-1500", ""},
        {Illum::IDC_APERTURESHIFTY, "2000", "Aperture center [mrad] (Y): Enter a number between -1500 and 1500."},
        {Illum::IDC_APERTUREEDGE, "abc", "Edge: Enter a number between 0 and 1."},
        // A negative edge cuts the aperture short (a CBED run kept half its intensity).
        {Illum::IDC_APERTUREEDGE, "-12.5", "Edge: Enter a number between 0 and 1."},
        {Illum::IDC_APERTUREEDGE, "0", ""},
        {Illum::IDC_APERTUREEDGE, "0.05", ""},
        {Illum::IDC_KERNELWIDTH, "-12.5", "Rel. kernel width [1/defocus spread]: Enter a number above 0 and at most 10."},
        {Illum::IDC_KERNELWIDTH, "0", "Rel. kernel width [1/defocus spread]: Enter a number above 0 and at most 10."},
        {Illum::IDC_KERNELWIDTH, "2", ""},
        {Illum::IDC_FOCUSSPREAD, "", "Focus spread Delta  (1/e half width) [nm]: Enter a number between 0 and 1000."},
        // A digits-only edit (letters typed into it: the desktop table test); nothing reads as 0 samples.
        {Illum::IDC_KERNELSIZE, "", "Kernel samples: Enter an integer between 0 and 21."},
        {Illum::IDC_KERNELSIZE, "22", "Kernel samples: Enter an integer between 0 and 21."},
        {Illum::IDC_KERNELSIZE, "21", ""},
        {Illum::IDC_ASYMMETRYDIR, "1e30", "Aperture asymmetry [deg]: Enter a number between -360 and 360."},
        {Illum::IDC_ASYMMETRYDIR, "-12.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        Illumination(c.id, c.text, c.message);
    }
}

TEST_F(TypedNumbersTest, CalculationSetupRefusesValuesACalculationCannotUse)
{
    struct Case {
        int tab;
        int id;
        const char* text;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {0, General::IDC_TILTX, "1e30", "Sample Mistilt (X): Enter a number between -80 and 80."},
        {0, General::IDC_TILTY, "-85", "Sample Mistilt (Y): Enter a number between -80 and 80."},
        {0, General::IDC_TILTY, "-80", ""},
        {1, PDif::IDC_PRECESSION_MIN, "-5", "Precession tilt range: Enter a number between 0 and 1500."},
        {1, PDif::IDC_PRECESSION_MAX, "1571", "Precession tilt range (to): Enter a number between 20 and 1500."},
        // The minimum the page holds is 20: a range ending below its start holds no tilt.
        {1, PDif::IDC_PRECESSION_MAX, "10", "Precession tilt range (to): Enter a number between 20 and 1500."},
        {1, PDif::IDC_PRECESSION_MAX, "20", ""},
        {2, Scan::IDC_OFFSETX, "1e30", "Offset [nm] (Horizontal): Enter a number between -10000 and 10000."},
        {2, Scan::IDC_OFFSETY, "-2.5", ""},
        {2, Scan::IDC_SIZEX, "1e30", "Size [nm] (Horizontal): Enter a number above 0 and at most 10000."},
        {2, Scan::IDC_SIZEY, "-1", "Size [nm] (Vertical): Enter a number above 0 and at most 10000."},
        {2, Scan::IDC_ROTATION, "1e30", "Rotation of scan row to [100]: Enter a number between -360 and 360."},
        {2, Scan::IDC_ROTATION, "-90", ""},
        // A frame of no size scans one point (a run "finished" a 0 nm frame).
        {2, Scan::IDC_SIZEX, "0", "Size [nm] (Horizontal): Enter a number above 0 and at most 10000."},
        {2, Scan::IDC_SIZEY, "", "Size [nm] (Vertical): Enter a number above 0 and at most 10000."},
        {0, General::IDC_TILTX, "", "Sample Mistilt (X): Enter a number between -80 and 80."},
        {2, Scan::IDC_OFFSETY, "", "Offset [nm] (Vertical): Enter a number between -10000 and 10000."},
        {1, PDif::IDC_PRECESSION_MIN, "", "Precession tilt range: Enter a number between 0 and 1500."},
        // Digits-only edits (letters typed into them: the desktop table test).
        {0, General::IDC_READOUT, "", "Sample Thickness Steps: Enter an integer between 0 and 2147483647."},
        {0, General::IDC_READOUT, "3", ""},
        {2, Scan::IDC_COLUMNS, "", "Sampling [pixels] (Horizontal): Enter an integer between 1 and 8192."},
        // Every pattern write failed with a crop of 0.
        {3, Stem4d::IDC_CROPX, "0", "Crop Diffraction Patterns (X): Enter an integer between 1 and 8192."},
        {3, Stem4d::IDC_CROPY, "", "Crop Diffraction Patterns (Y): Enter an integer between 1 and 8192."},
        {3, Stem4d::IDC_CROPY, "64", ""},
        // With a path of 0 and a characteristic angle above the critical one nothing is excited.
        {0, General::IDC_PLASMON_PATH, "0", "mean free path: Enter a number above 0 and at most 1e+06."},
        {0, General::IDC_PLASMON_ANGLE_C, "0.01", "critical angle: Enter a number between 0.025 and 1500."},
        {0, General::IDC_PLASMON_ANGLE_C, "0.025", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.id));
        CalcSetup(c.tab, c.id, c.text, c.message, [](CMainParams& p) {
            p.m_MSParams.m_fPrecessionMin = 20.0f;
            p.m_MSParams.m_fPrecessionMax = 30.0f;
            p.m_MSParams.m_bPlasmonMC = 1;
            p.m_MSParams.m_nPlasmonLevel = 2;  // the plasmon values are used
            p.m_MSParams.m_b4dStemCrop = 1;
        });
    }
}

TEST_F(TypedNumbersTest, PlasmonAnglesAreCheckedOnlyWhileTheMonteCarloIsOn)
{
    const char* message = "characteristic angle: Enter a number above 0 and at most 1500.";
    CalcSetup(0, General::IDC_PLASMON_ANGLE_E, "-3", message, [](CMainParams& p) {
        p.m_MSParams.m_bPlasmonMC = 1;
        p.m_MSParams.m_nPlasmonLevel = 2;
    });
    Calc dlg;
    FillCalcSetup(dlg.m_Params);
    dlg.m_Params.m_MSParams.m_bPlasmonMC = 0;
    dlg.m_Params.m_MSParams.m_fPlasmonAngleE = -3.0f;  // disabled: not the user's to correct now
    ui->Then([&] { Click(dlg, IDOK); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// At a maximum level of 0 the Monte-Carlo excites nothing: only the level is checked, the path and angles
// it does not use are taken as they are (a path of 0 was refused).
TEST_F(TypedNumbersTest, PlasmonValuesAreCheckedOnlyWhereTheMonteCarloRuns)
{
    const auto on = [](unsigned level) {
        return [level](CMainParams& p) {
            p.m_MSParams.m_bPlasmonMC = 1;
            p.m_MSParams.m_nPlasmonLevel = level;
            p.m_MSParams.m_fPlasmonPath = 0.0f;
            p.m_MSParams.m_fPlasmonAngleE = 0.0f;
            p.m_MSParams.m_fPlasmonAngleC = 0.0f;
        };
    };
    CalcSetup(0, General::IDC_PLASMON_PATH, "0", "", on(0));
    CalcSetup(0, General::IDC_PLASMON_ANGLE_C, "0", "", on(0));
    CalcSetup(0, General::IDC_PLASMON_LEVEL, "0", "", on(2));
    CalcSetup(0, General::IDC_PLASMON_LEVEL, "21", "max. level: Enter an integer between 0 and 20.", on(0));
}

TEST_F(TypedNumbersTest, DetectorRangesAreRefusedOnAddModifyAndOk)
{
    struct Case {
        const char* inner;
        const char* outer;
        int field;            // refused field, 0: accepted
        const char* message;
        const char* phi0 = "0";
        const char* phi1 = "0";
    };
    const Case cases[] = {
        {"200", "70", Det::IDC_THETA2, "Angular range (to): Enter a number above 200 and at most 1500."},
        {"70", "70", Det::IDC_THETA2, "Angular range (to): Enter a number above 70 and at most 1500."},
        {"-5", "70", Det::IDC_THETA1, "Angular range: Enter a number between 0 and 1500."},
        {"0", "1e30", Det::IDC_THETA2, "Angular range (to): Enter a number above 0 and at most 1500."},
        {"nan", "70", Det::IDC_THETA1, "Angular range: Enter a number between 0 and 1500."},
        {"", "70", Det::IDC_THETA1, "Angular range: Enter a number between 0 and 1500."},
        {"0", "1500", 0, ""},
        {"40", "200", 0, ""},
        // Azimuths within a turn either way; a segment may start below 0.
        {"40", "200", Det::IDC_PHI0, "Azimuth range: Enter a number between -360 and 360.", "1e30", "90"},
        {"40", "200", Det::IDC_PHI0, "Azimuth range: Enter a number between -360 and 360.", "", "90"},
        {"40", "200", Det::IDC_PHI1, "Azimuth range (to): Enter a number between -360 and 360.", "0", "abc"},
        {"40", "200", 0, "", "-12.5", "45"},
    };
    for (int button : {int(Det::IDC_ADD), int(Det::IDC_MODIFY), int(IDOK)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.inner) + " to " + c.outer + " on " + std::to_string(button));
            Det dlg;
            dlg.m_pLog = &log;
            dlg.m_Detectors = {MakeDetector("ADF", 70, 200), MakeDetector("BF", 0, 10)};
            const auto before = dlg.m_Detectors;
            ui->Then([&] {
                EXPECT_TRUE(UserInput::SelectItem(Item(dlg, Det::IDC_LIST), 1));
                Type(dlg, Det::IDC_NAME, "new");
                Type(dlg, Det::IDC_THETA1, c.inner);
                Type(dlg, Det::IDC_THETA2, c.outer);
                Type(dlg, Det::IDC_PHI0, c.phi0);
                Type(dlg, Det::IDC_PHI1, c.phi1);
                if (c.field)
                    ui->ExpectMessageBox(c.message, IDOK);
                Click(dlg, button);
                if (c.field) {
                    EXPECT_FALSE(dlg.EndRequested());
                    EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(c.field));
                    EXPECT_EQ(ui->MessageBoxes().back().text, c.message);
                }
                if (!dlg.EndRequested())
                    Click(dlg, IDCANCEL);
            });
            EXPECT_EQ(dlg.DoModal(), button == IDOK && !c.field ? IDOK : IDCANCEL);
            if (c.field) {
                ASSERT_EQ(dlg.m_Detectors.size(), before.size());
                for (size_t i = 0; i < before.size(); ++i) {
                    EXPECT_EQ(dlg.m_Detectors[i].m_strName, before[i].m_strName);
                    EXPECT_EQ(dlg.m_Detectors[i].m_fTheta1, before[i].m_fTheta1);
                    EXPECT_EQ(dlg.m_Detectors[i].m_fTheta2, before[i].m_fTheta2);
                }
                EXPECT_EQ(dlg.m_bModified, 0);
            } else if (button != IDOK) {
                const CDetectorParams& taken = button == Det::IDC_ADD ? dlg.m_Detectors.back() : dlg.m_Detectors[1];
                EXPECT_EQ(taken.m_strName, "new");
                EXPECT_EQ(taken.m_fTheta2, float(std::atof(c.outer)));
                EXPECT_EQ(taken.m_fPhi0, float(std::atof(c.phi0)));
                EXPECT_EQ(taken.m_strSource, "typed in the dialog \"Detector Setup\"");
            }
        }
    }
}

// ---- One table for every number field --------------------------------------------------------------

// Every edit of every set-up dialog that takes a number has an entry in the range table, and the entry
// names the field as the dialog labels it: a refusal in the dialog and one at the calculation start
// name the same field the same way.
TEST_F(TypedNumbersTest, EveryNumberFieldHasARangeNamedAsItsDialogLabelsIt)
{
    // The fields of a shown dialog: each editable edit is a number field, but for the texts listed.
    const auto expectCovered = [](const CKVDialog& dlg, std::set<int> texts, std::set<int> explicitNames = {}) {
        std::set<int> numbers;
        for (const CKVDialog::NumberField& f : dlg.NumberFields()) {
            EXPECT_TRUE(numbers.insert(f.id).second) << "twice: " << f.id;
            if (!explicitNames.count(f.id)) {
                EXPECT_EQ(FieldLabel(dlg.GetDlgItem(f.id)), f.label) << f.id;
            }
        }
        for (HWND h : dlg.Data().children) {
            const WndData& c = CWnd::FromHandle(h)->Data();
            if (c.kind != WndKind::Edit || (c.style & ES_READONLY) || texts.count(int(c.id)))
                continue;
            EXPECT_TRUE(numbers.count(int(c.id))) << "edit " << c.id << " (" << FieldLabel(CWnd::FromHandle(h))
                                                  << ") has no range";
        }
    };

    {
        CSTEMParams record;
        Illum dlg;
        dlg.m_pSTEMParams = &record;
        ui->Then([&] {
            expectCovered(dlg, {});
            Click(dlg, IDCANCEL);
        });
        dlg.DoModal();
    }
    {
        Det dlg;
        dlg.m_Detectors = {MakeDetector("ADF", 70, 200)};
        ui->Then([&] {
            expectCovered(dlg, {Det::IDC_NAME, Det::IDC_PROFILE});
            Click(dlg, IDCANCEL);
        });
        dlg.DoModal();
    }
    {
        // Plasmon and crop edits take part while their switches are on (the plasmon values with a level
        // that excites).
        Calc dlg;
        FillCalcSetup(dlg.m_Params);
        dlg.m_Params.m_MSParams.m_bPlasmonMC = 1;
        dlg.m_Params.m_MSParams.m_nPlasmonLevel = 2;
        dlg.m_Params.m_MSParams.m_b4dStemCrop = 1;
        ui->Then([&] {
            expectCovered(dlg.m_GeneralPage, {});
            expectCovered(dlg.m_PDifPage, {});
            expectCovered(dlg.m_ScanPage, {});
            expectCovered(dlg.m_4dStemPage, {Stem4d::IDC_NAME});
            Click(dlg, IDCANCEL);
        });
        dlg.DoModal();
    }
    {
        // The aberration edits, once typed into, are named by the aberration the list shows.
        std::string error;
        ASSERT_TRUE(session->LoadDialogTemplateFile(KESTRAN_SOURCE_DIR "/resources/display.dlg", &error)) << error;
        CMainParams main;
        ASSERT_EQ(main.AllocateViewParams(9), 1);
        main.m_STEM.m_nAberrations = 24;
        CMicroscopeParameterDlg dlg;
        dlg.m_pMainParams = &main;
        dlg.m_STEMParams = main.m_STEM;
        dlg.m_strDataFolder = dir->path().string();
        dlg.m_nAberration = 3;
        ui->Then([&] {
            Type(dlg, CMicroscopeParameterDlg::IDC_ABERRATION_X, "1e30");
            Type(dlg, CMicroscopeParameterDlg::IDC_ABERRATION_Y, "1e30");
            expectCovered(dlg, {}, {CMicroscopeParameterDlg::IDC_ABERRATION_X, CMicroscopeParameterDlg::IDC_ABERRATION_Y});
            std::vector<std::string> labels;
            for (const CKVDialog::NumberField& f : dlg.NumberFields())
                labels.push_back(f.label);
            EXPECT_EQ(labels, (std::vector<std::string>{"Coma (X)", "Coma (Y)", "Step size [nm]"}));
            Click(dlg, IDCANCEL);
        });
        dlg.DoModal();
    }
}

// ---- List choices from older or edited files ---------------------------------------------------------

TEST_F(TypedNumbersTest, ChoicesOutsideTheirListAreShownAsTheNearestEntry)
{
    for (int stored : {12, -3}) {  // source profile 12 or step 12: beyond the lists of 4 and 10
        SCOPED_TRACE(stored);
        CSTEMParams record;
        record.m_nSourceProfile = stored;
        Illum illum;
        illum.m_pSTEMParams = &record;
        const int nearest = stored < 0 ? 0 : 3;
        ui->Then([&] {
            EXPECT_EQ(State(illum, Illum::IDC_SOURCEPROFILE).curSel, nearest);
            Click(illum, IDOK);
        });
        EXPECT_EQ(illum.DoModal(), IDOK);
        EXPECT_EQ(record.m_nSourceProfile, nearest);

        Calc calc;
        FillCalcSetup(calc.m_Params);
        calc.m_Params.m_MSParams.m_fPrecessionMin = 0.0f;
        calc.m_Params.m_MSParams.m_fPrecessionMax = 20.0f;
        calc.m_Params.m_MSParams.m_nPrecessionStep = stored;
        calc.m_Params.m_nCalcSetupTab = 1;
        const int step = stored < 0 ? 0 : 9;
        ui->Then([&] {
            EXPECT_EQ(State(calc.m_PDifPage, PDif::IDC_PRECESSION_STEP).curSel, step);
            // The ring is not empty: the tilt count the page shows is positive.
            EXPECT_GT(std::atoi(Text(calc.m_PDifPage, PDif::IDC_TILT_COUNT).c_str()), 0);
            Click(calc, IDOK);
        });
        EXPECT_EQ(calc.DoModal(), IDOK);
        EXPECT_EQ(calc.m_Params.m_MSParams.m_nPrecessionStep, step);
    }
}

}  // namespace
