// Every number field of every set-up dialog on the desktop backend, with the texts a user may type
// (TypedRangesFixture.h): each is refused in a box that names the field, or stored in its range.
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"
#include "TypedRangesFixture.h"
#include "XServer.h"
#include "../setup/SetupTestData.h"

#include "params/InputRanges.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using typedranges::Field;
// Each test fills a dialog's data, creates and shows the dialog, describes its number fields as
// Field rows (window, control id, label, range, reader of the stored value) and gives each row to
// TypeEach with the click that commits it. The fixture's counters then tell how many texts were
// typed and how many were taken. Where a table is compared with NumberFields(), a field added to
// the dialog without a row makes the test fail. The readers hold references to the test's locals,
// so they see what the last commit stored and must not outlive the test.
const auto& kTexts = typedranges::Texts();

// The backend type given to the fixture records message boxes, which is how a test reads the
// wording of a refusal from wx->boxes.
class TypedRangesOnDesktop : public typedranges::TypedRangesFixture<BoxRecordingWxBackend> {
protected:
    TypedRangesOnDesktop() : TypedRangesFixture({"params.dlg", "setup.dlg", "display.dlg"}) {}
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be asked for here before going on.
        TypedRangesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        data = std::filesystem::path(KESTRAN_BINARY_DIR) / "setup_wx_ranges";
        // An existing folder from an earlier run is no error, so its content may be older than
        // this run.
        std::filesystem::create_directories(data);
    }

    // Stays empty when SetUp returns early; the microscope test hands it to its dialog as the data
    // folder.
    std::filesystem::path data;
};

TEST_F(TypedRangesOnDesktop, IlluminationFieldsRefuseByNameOrStoreInRange)
{
    using D = CMicroscopeIllumParamDlg;
    namespace R = InputRange;
    // Declared before the dialog, which keeps a pointer to it, so that it is destroyed after the
    // dialog.
    CSTEMParams record;
    D dlg;
    dlg.m_pSTEMParams = &record;
    ASSERT_TRUE(dlg.Create(D::IDD));
    Show(dlg);
    // Makes a row for a float member. The member pointer is captured by value because the
    // parameter is gone when the row is used, while the record is captured by reference so that
    // each read is fresh. The kernel size is an integer and so has its row written out below.
    const auto field = [&](int id, const FieldRange& entry, float CSTEMParams::*member) {
        return Field{&dlg, id, entry.label, entry.range, [&record, member] { return double(record.*member); }};
    };
    const Field fields[] = {
        field(D::IDC_HIGHTENSION, R::HighTension, &CSTEMParams::m_fHighTension),
        field(D::IDC_TILTX, R::BeamTiltX, &CSTEMParams::m_fTiltX),
        field(D::IDC_TILTY, R::BeamTiltY, &CSTEMParams::m_fTiltY),
        field(D::IDC_APERTURE, R::Aperture, &CSTEMParams::m_fAperture),
        field(D::IDC_APERTUREEDGE, R::ApertureEdge, &CSTEMParams::m_fApertureSmoothness),
        field(D::IDC_APERTURESHIFTX, R::ApertureShiftX, &CSTEMParams::m_fApertureShiftX),
        field(D::IDC_APERTURESHIFTY, R::ApertureShiftY, &CSTEMParams::m_fApertureShiftY),
        field(D::IDC_ASYMMETRY, R::Asymmetry, &CSTEMParams::m_fApertureAsymmetry),
        field(D::IDC_ASYMMETRYDIR, R::AsymmetryDirection, &CSTEMParams::m_fApertureAsymmetryDir),
        field(D::IDC_SOURCERADIUS, R::SourceSize, &CSTEMParams::m_fSourceRadius),
        field(D::IDC_FOCUSSPREAD, R::FocusSpread, &CSTEMParams::m_fFocusSpread),
        Field{&dlg, D::IDC_KERNELSIZE, R::KernelSamples.label, R::KernelSamples.range,
              [&record] { return double(record.m_nKernelSize); }},
        field(D::IDC_KERNELWIDTH, R::KernelWidth, &CSTEMParams::m_fKernelWidth),
    };
    // The table covers every number field the dialog checks.
    ASSERT_EQ(dlg.NumberFields().size(), std::size(fields));
    // The ASSERT inside the lambda leaves only the lambda, not the test.
    for (const Field& f : fields)
        TypeEach(dlg, f, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd)); });
    // Thirteen fields times the number of texts: this fails if the typing of some field ended
    // early.
    EXPECT_EQ(typedTexts, int(std::size(fields) * std::size(kTexts)));
    EXPECT_GT(taken, 0);  // -12.5 is a tilt, a shift and an azimuth
    // A refused edge: the dialog stays open with the field's text selected, ready to be typed over.
    HWND edge = dlg.GetDlgItem(D::IDC_APERTUREEDGE)->m_hWnd;
    // The edge runs from 0 to 1, so -12.5 is refused when OK is clicked.
    ASSERT_TRUE(wx->NativeTypeOver(edge, "-12.5"));
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd));
    Settle(300);
    // The box starts with the field's label and gives both limits; back() relies on the refusal
    // having just recorded a box.
    EXPECT_EQ(wx->boxes.back(), "Edge: Enter a number between 0 and 1.");
    Photograph(dlg.m_hWnd, "setup_wx_refused_edge.png");
    ASSERT_TRUE(wx->NativeTypeOver(edge, "5"));
    // The new text replaces the refused one, giving "5" and not "-12.55". 5 is out of range too,
    // but OK is not clicked again, so nothing checks it.
    EXPECT_EQ(wx->NativeText(edge), "5");
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, DetectorFieldsRefuseByNameOrStoreInRangeOnModify)
{
    using D = CDetectorSetupDlg;
    namespace R = InputRange;
    D dlg;
    // Two detectors with the second selected, so that the readers below, which look at index 1,
    // would miss an edit stored in the first.
    dlg.m_Detectors = {MakeDetector("BF", 0, 10), MakeDetector("ADF", 70, 200)};
    dlg.m_nSelected = 1;
    ASSERT_TRUE(dlg.Create(D::IDD));
    Show(dlg);
    // Used only to build the table. A reference into the vector would dangle if the list were
    // reallocated, so the readers index the list anew at each call.
    const CDetectorParams& adf = dlg.m_Detectors[1];
    const auto field = [&](int id, const FieldRange& entry, float CDetectorParams::*member) {
        return Field{&dlg, id, entry.label, entry.range, [&dlg, member] { return double(dlg.m_Detectors[1].*member); }};
    };
    // The range of the outer angle is worked out once, from the inner angle stored at this moment.
    // It fits the outer angle's turn only if the inner angle has that value again by then.
    const Field fields[] = {
        field(D::IDC_THETA1, R::DetectorInner, &CDetectorParams::m_fTheta1),
        field(D::IDC_THETA2, OuterAngle(adf.m_fTheta1), &CDetectorParams::m_fTheta2),
        field(D::IDC_PHI0, R::AzimuthStart, &CDetectorParams::m_fPhi0),
        field(D::IDC_PHI1, R::AzimuthEnd, &CDetectorParams::m_fPhi1),
        field(D::IDC_DCX, R::DetectorCentreX, &CDetectorParams::m_fDcx),
        field(D::IDC_DCY, R::DetectorCentreY, &CDetectorParams::m_fDcy),
    };
    ASSERT_EQ(dlg.NumberFields().size(), std::size(fields));
    // Modify is the commit here, not OK, and the result is read from the dialog's own detector
    // list.
    for (const Field& f : fields)
        TypeEach(dlg, f, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(D::IDC_MODIFY)->m_hWnd)); });
    EXPECT_GT(taken, 0);
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, CalculationSetupFieldsRefuseByNameOrStoreInRange)
{
    using D = CCalculationParameterDlg;
    using G = CCalcParamGeneralDlg;
    using P = CCalcParamPDifDlg;
    using S = CCalcParamScanDlg;
    using F = CCalcParam4dStemDlg;
    namespace R = InputRange;
    D dlg;
    FillCalcSetup(dlg.m_Params);
    // A reference into the dialog's own parameters, so the readers below see what OK stores there.
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    // The plasmon and crop edits are enabled, and checked, with their switches on.
    ms.m_bPlasmonMC = 1;
    ms.m_nPlasmonLevel = 2;
    ms.m_b4dStemCrop = 1;
    // Both limits are set before the table is built, because the range of the maximum is derived
    // there from this minimum of 10; the maximum of 20 lies above it.
    ms.m_fPrecessionMin = 10.0f;
    ms.m_fPrecessionMax = 20.0f;
    ASSERT_TRUE(dlg.Create(D::IDD));
    Show(dlg);
    // Takes the reader as a std::function since the values are partly floats and partly integers.
    // The row's window is the page that owns the control, although the OK button belongs to the
    // dialog around it.
    const auto f = [&](CWnd* page, int id, const FieldRange& entry, std::function<double()> stored) {
        return Field{page, id, entry.label, entry.range, std::move(stored), true};
    };
    // The position in this array is the tab number, which is also the first member of each pair in
    // the table.
    CKVDialog* pages[4] = {&dlg.m_GeneralPage, &dlg.m_PDifPage, &dlg.m_ScanPage, &dlg.m_4dStemPage};
    CWnd* g = pages[0];
    CWnd* p = pages[1];
    CWnd* s = pages[2];
    CWnd* c = pages[3];
    const std::pair<int, Field> fields[] = {
        {0, f(g, G::IDC_TILTX, R::SampleTiltX, [&] { return double(ms.m_fTiltX); })},
        {0, f(g, G::IDC_TILTY, R::SampleTiltY, [&] { return double(ms.m_fTiltY); })},
        {0, f(g, G::IDC_REPEATS, R::Repeats, [&] { return double(ms.m_nRepeatsPerPixel); })},
        {0, f(g, G::IDC_READOUT, R::ReadoutPeriod, [&] { return double(ms.m_nReadoutPeriod); })},
        {0, f(g, G::IDC_PLASMON_LEVEL, R::PlasmonLevel, [&] { return double(ms.m_nPlasmonLevel); })},
        {0, f(g, G::IDC_PLASMON_PATH, R::PlasmonPath, [&] { return double(ms.m_fPlasmonPath); })},
        {0, f(g, G::IDC_PLASMON_ANGLE_E, R::PlasmonAngleE, [&] { return double(ms.m_fPlasmonAngleE); })},
        {0, f(g, G::IDC_PLASMON_ANGLE_C, CriticalAngle(ms.m_fPlasmonAngleE), [&] { return double(ms.m_fPlasmonAngleC); })},
        {1, f(p, P::IDC_PRECESSION_MIN, R::PrecessionMin, [&] { return double(ms.m_fPrecessionMin); })},
        {1, f(p, P::IDC_PRECESSION_MAX, RangeFrom(R::PrecessionMax, ms.m_fPrecessionMin),
              [&] { return double(ms.m_fPrecessionMax); })},
        {2, f(s, S::IDC_OFFSETX, R::ScanOffsetX, [&] { return double(ms.m_fScanOffsetX); })},
        {2, f(s, S::IDC_OFFSETY, R::ScanOffsetY, [&] { return double(ms.m_fScanOffsetY); })},
        {2, f(s, S::IDC_SIZEX, R::ScanSizeX, [&] { return double(ms.m_fScanSizeX); })},
        {2, f(s, S::IDC_SIZEY, R::ScanSizeY, [&] { return double(ms.m_fScanSizeY); })},
        {2, f(s, S::IDC_ROTATION, R::ScanRotation, [&] { return double(ms.m_fScanRotation); })},
        {2, f(s, S::IDC_COLUMNS, R::ScanColumns, [&] { return double(ms.m_nScanColumns); })},
        {2, f(s, S::IDC_ROWS, R::ScanRows, [&] { return double(ms.m_nScanRows); })},
        {3, f(c, F::IDC_CROPX, R::CropX, [&] { return double(ms.m_nCropX); })},
        {3, f(c, F::IDC_CROPY, R::CropY, [&] { return double(ms.m_nCropY); })},
    };
    // Rows are counted by tab, giving 8, 2, 7 and 2, so that a missing row is reported with the
    // number of its page.
    size_t perPage[4] = {};
    for (const auto& [tab, field] : fields)
        ++perPage[tab];
    for (int tab = 0; tab < 4; ++tab)
        EXPECT_EQ(pages[tab]->NumberFields().size(), perPage[tab]) << tab;
    HWND tabs = dlg.GetDlgItem(D::IDC_TAB)->m_hWnd;
    for (const auto& [tab, field] : fields) {
        // A plain copy, because a lambda cannot capture a structured binding in C++17.
        const int page = tab;
        // The first action commits with OK; the second brings the field's page to the front.
        TypeEach(dlg, field, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd)); },
                 [&] {
                     // The field's page in front, as a user clicks its tab.
                     if (dlg.m_Params.m_nCalcSetupTab != page) {
                         // Rows of one page stand together in the table, so the tab is clicked
                         // only when the page in front is a different one.
                         ASSERT_TRUE(wx->NativeSelect(tabs, page));
                         Settle(30);
                     }
                     // Stops at a page that did not come to the front, where a user could not
                     // reach the field.
                     ASSERT_TRUE(pages[page]->IsWindowVisible());
                 });
    }
    EXPECT_GT(taken, 0);
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, MicroscopeAberrationsAndStepRefuseByNameOrStoreInRange)
{
    using D = CMicroscopeParameterDlg;
    CMainParams params;
    ASSERT_EQ(params.AllocateViewParams(9), 1);
    // Set before the parameters are copied into the dialog below, so that the copy has the count
    // too.
    params.m_STEM.m_nAberrations = 24;
    D dlg;
    dlg.m_pMainParams = &params;
    dlg.m_STEMParams = params.m_STEM;
    dlg.m_strDataFolder = data.string();
    dlg.m_nAberration = 3;  // coma: x and y, up to 1 mm
    dlg.m_fAberrationStep = 1.0f;
    ASSERT_TRUE(dlg.Create(D::IDD));
    Show(dlg);
    // Index 3 is used alike for the range, the selected aberration and the stored values; its x
    // and y components share the one range.
    const NumberRange coma = AberrationRange(3);
    const Field fields[] = {
        {&dlg, D::IDC_ABERRATION_X, "Coma (X)", coma, [&] { return double(dlg.m_STEMParams.m_afAberrations[3][0]); }},
        {&dlg, D::IDC_ABERRATION_Y, "Coma (Y)", coma, [&] { return double(dlg.m_STEMParams.m_afAberrations[3][1]); }},
        // The step follows typing: every key passes the dialog's message hook, which takes the step once
        // it is a number in its range ("1e3" on the way to "1e30"), so the spins and the keyboard drive
        // use what is typed; it is the dialog's working value.
        {&dlg, D::IDC_STEP, InputRange::AberrationStep.label, InputRange::AberrationStep.range,
         [&] { return double(dlg.m_fAberrationStep); }, true},
    };
    // OK is the commit for the step as well, though its value may already have changed while it
    // was typed.
    for (const Field& f : fields)
        TypeEach(dlg, f, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd)); });
    EXPECT_GT(taken, 0);
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, TheScanSamplingPromptRefusesByNameOrStoresInRange)
{
    CSetFloatDlg dlg;
    dlg.m_fValue = 0.01f;
    // The prompt is told its range by pointer; the same entry supplies the label and limits
    // expected below.
    dlg.m_pRange = &InputRange::ScanSampling;
    ASSERT_TRUE(dlg.Create(CSetFloatDlg::IDD));
    Show(dlg);
    const Field field{&dlg, CSetFloatDlg::IDC_VALUE, InputRange::ScanSampling.label, InputRange::ScanSampling.range,
                      [&] { return double(dlg.m_fValue); }};
    TypeEach(dlg, field, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd)); });
    // The opposite of the other tests, which need at least one text to be taken.
    EXPECT_EQ(taken, 0);  // no sampling of these is usable
    dlg.DestroyWindow();
}

}  // namespace
