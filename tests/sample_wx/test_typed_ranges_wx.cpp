// Every number field of the sample dialog's pages and of the structure modification dialog (whose
// read-only fields take their values through the 3D-vector prompt and the Biso prompt) on the desktop
// backend, on the smallest screen the program is made for, with the texts a user may type
// (TypedRangesFixture.h): each is refused in a box that names the field, with the dialog or prompt
// open, or stored in the field's range.
#include "DesktopSession.h"
#include "SrTiO3SliceStack.h"
#include "../sample/SliceSetFile.h"
#include "SteppingWxBackend.h"
#include "TypedRangesFixture.h"
#include "XServer.h"

#include "params/InputRanges.h"
#include "params/LogFile.h"
#include "params/MainParams.h"
#include "params/dialogs/ValuePrompts.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "sample/dialogs/OrientCellDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using typedranges::Field;
const auto& kTexts = typedranges::Texts();

class TypedRangesOnDesktop : public typedranges::TypedRangesFixture<SteppingWxBackend> {
protected:
    TypedRangesOnDesktop()
        : TypedRangesFixture({"params.dlg", "sample.dlg", "display.dlg"}, CSize(1024, 768))
    {
    }
    void SetUp() override
    {
        TypedRangesFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 1), 1);
        ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
        ASSERT_EQ(params.AllocateViewParams(9), 1);
    }

    // Types each text into one component of a prompt that `open` opens modally, and presses its OK: a
    // refused text leaves a box headed by the component's label with the prompt open (then cancelled),
    // and `stored` as it was; a taken one is `stored` as typed.
    void TypeIntoPrompt(const Field& f, const std::function<void()>& open)
    {
        for (const std::string& text : kTexts) {
            SCOPED_TRACE(f.label + " <- \"" + text + "\"");
            const double held = f.stored();
            const size_t boxes = wx->boxes.size();
            bool refusedOpen = false;
            wx->steps.push_back([&] {
                CWnd* prompt = CWnd::GetActiveWindow();
                ASSERT_NE(prompt, nullptr);
                HWND edit = prompt->GetDlgItem(f.id)->m_hWnd;
                ASSERT_TRUE(wx->NativeTypeOver(edit, text));
                Settle(30);
                EXPECT_EQ(wx->NativeText(edit), text) << "nothing typed is mangled";
                ASSERT_TRUE(wx->NativeClick(prompt->GetDlgItem(IDOK)->m_hWnd));
                wx->RunUntil([&] { return wx->boxes.size() > boxes || !wx->NativeShown(prompt->m_hWnd); }, 3000);
                if (wx->NativeShown(prompt->m_hWnd)) {
                    refusedOpen = true;
                    if (photoNext) {
                        Photograph(std::vector<HWND>{orient->m_hWnd, prompt->m_hWnd}, photoNext);
                        photoNext = nullptr;
                    }
                    ASSERT_TRUE(wx->NativeClick(prompt->GetDlgItem(IDCANCEL)->m_hWnd));
                }
            });
            open();
            ASSERT_TRUE(wx->RunUntil([&] { return wx->steps.empty() && UiSession::Current().m_modalStack.empty(); }, 20000));
            Settle(30);
            if (wx->boxes.size() > boxes) {
                EXPECT_EQ(wx->boxes.size(), boxes + 1);
                EXPECT_EQ(wx->boxes.back().rfind(f.label + ": Enter ", 0), 0u) << wx->boxes.back();
                EXPECT_TRUE(refusedOpen) << "a refusing prompt stays open";
                // The dialog's fields keep six significant digits (Biso in square angstroms).
                EXPECT_NEAR(f.stored(), held, 1e-6 * std::max(1.0, std::fabs(held)));
            } else {
                float typed = 0.0f;
                ASSERT_EQ(ReadFloatText(text, typed, true), NumberText::Number) << "took \"" << text << "\"";
                EXPECT_EQ(f.stored(), double(typed));
                EXPECT_TRUE(f.range.Contains(f.stored()));
                ++taken;
            }
            ++typedTexts;
        }
    }

    // The sample dialog on the set below, shown.
    void Open(CMultisliceOptionsDlg& dlg)
    {
        dlg.m_pLog = &log;
        dlg.m_pParams = &params;
        dlg.m_pMultiSlice = &lib;
        ASSERT_TRUE(dlg.Create(CMultisliceOptionsDlg::IDD));
        Show(dlg);
    }

    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    COrientCellDlg* orient = nullptr;
    // The picture of the next prompt that refuses, with the dialog behind it.
    const char* photoNext = nullptr;
};

TEST_F(TypedRangesOnDesktop, SampleDialogFieldsRefuseByNameOrStoreInRange)
{
    namespace R = InputRange;
    using P = CMSSetupCreateSlcDlg;
    using D = CMSSetupSetupSlcDlg;
    params.m_nSlicingScheme = 1;                // the slice count is used, and so checked
    params.m_MSParams.m_bFixAbsorption = 1;     // and the absorption factor
    params.m_nSampleSetupTab = 0;
    CMultisliceOptionsDlg dlg;
    Open(dlg);
    P& c = dlg.m_CreatePage;
    D& d = dlg.m_SetupPage;
    CMultiSliceParams& ms = params.m_MSParams;
    const auto field = [](CKVDialog* page, int id, const FieldRange& entry, std::function<double()> stored) {
        return Field{page, id, entry.label, entry.range, std::move(stored)};
    };
    // The page copies of grid and counts go into the record when slices are created; OK keeps them.
    const std::pair<int, Field> fields[] = {
        {0, field(&c, P::IDC_NX, R::GridX, [&] { return double(c.m_nNX); })},
        {0, field(&c, P::IDC_NY, R::GridY, [&] { return double(c.m_nNY); })},
        {0, field(&c, P::IDC_SLICES, R::SliceCount, [&] { return double(c.m_nSlices); })},
        {0, field(&c, P::IDC_VARIANTS, R::Variants, [&] { return double(c.m_nVariants); })},
        {0, field(&c, P::IDC_ABSORPTION_FACTOR, R::Absorption, [&] { return double(ms.m_fAbsorption); })},
        {1, field(&d, D::IDC_REPEAT_X, R::RepeatX, [&] { return double(ms.m_nRepeatX); })},
        {1, field(&d, D::IDC_REPEAT_Y, R::RepeatY, [&] { return double(ms.m_nRepeatY); })},
    };
    // The table covers every number field the dialog checks.
    ASSERT_EQ(c.NumberFields().size() + d.NumberFields().size(), std::size(fields));
    HWND tabs = dlg.GetDlgItem(CMultisliceOptionsDlg::IDC_TAB)->m_hWnd;
    for (const auto& [tab, f] : fields) {
        const int page = tab;
        TypeEach(dlg, f, [&] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd)); },
                 [&] {
                     // The field's page in front, as a user clicks its tab.
                     if (dlg.m_Tab.GetCurSel() != page) {
                         ASSERT_TRUE(wx->NativeSelect(tabs, page));
                         Settle(30);
                     }
                     ASSERT_TRUE(f.page->IsWindowVisible());
                 },
                 // Beyond the texts every field is offered, the ones the issue names for these fields.
                 {"nan", "inf", "1e30", "-12.5", "", "abc", "1e39", "0x10", "0", "-1"});
    }
    EXPECT_GT(taken, 0);
    // A refused variant count: the dialog stays open with the field's text selected, ready to be typed over.
    ASSERT_TRUE(wx->NativeSelect(tabs, 0));
    Settle(100);
    HWND variants = c.GetDlgItem(P::IDC_VARIANTS)->m_hWnd;
    ASSERT_TRUE(wx->NativeTypeOver(variants, "0x10"));
    ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(IDOK)->m_hWnd));
    Settle(300);
    EXPECT_EQ(wx->boxes.back(), "Atomic configurations: Enter an integer between 1 and 1000.");
    // The whole dialog on the smallest screen.
    CRect shown;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, shown));
    EXPECT_TRUE(shown.left >= 0 && shown.top >= 0 && shown.right <= 1024 && shown.bottom <= 768);
    Photograph(dlg.m_hWnd, "sample_wx_refused_variants.png");
    ASSERT_TRUE(wx->NativeTypeOver(variants, "3"));
    EXPECT_EQ(wx->NativeText(variants), "3");
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, StructureModificationFieldsAndTheirPromptsRefuseByNameOrStoreInRange)
{
    namespace R = InputRange;
    using O = COrientCellDlg;
    COrientCellDlg dlg;
    orient = &dlg;
    dlg.m_pLog = &log;
    dlg.m_pViewParams = &params.m_pObjPVParams[0];
    dlg.m_pSTEMParams = &params.m_STEM;
    dlg.m_pMSParams = &params.m_MSParams;
    dlg.SetMultiSlice(&lib);
    ASSERT_TRUE(dlg.Create(O::IDD));
    Show(dlg);
    const auto click = [&](int id) { return [&dlg, id, this] { ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(id)->m_hWnd)); }; };
    const auto component = [](CV3D& v, int k) { return [&v, k] { return double(k == 0 ? v.x : k == 1 ? v.y : v.z); }; };
    const int ids[3] = {CSetV3DDlg::IDC_X, CSetV3DDlg::IDC_Y, CSetV3DDlg::IDC_Z};
    struct Vector {
        int button;
        CV3D* value;
        std::array<FieldRange, 3> fields;
    };
    const Vector vectors[] = {
        {O::IDC_SET_PROJ, &dlg.m_vProjAxis, {R::ProjectionU, R::ProjectionV, R::ProjectionW}},
        {O::IDC_SET_UP, &dlg.m_vUpAxis, {R::UpU, R::UpV, R::UpW}},
        {O::IDC_SET_SIZE, &dlg.m_vCellSize, {R::CellA, R::CellB, R::CellC}},
        {O::IDC_SET_SHIFT, &dlg.m_vShift, {R::ShiftU, R::ShiftV, R::ShiftW}},
    };
    photoNext = "sample_wx_refused_axis.png";
    for (const Vector& v : vectors) {
        for (int k = 0; k < 3; ++k)
            TypeIntoPrompt(Field{&dlg, ids[k], v.fields[size_t(k)].label, v.fields[size_t(k)].range, component(*v.value, k)},
                           click(v.button));
        // The projection back to [001]: typed component by component, the up axis would otherwise reach the
        // projection's [-12.5 -12.5 -12.5], which its prompt refuses as parallel.
        if (v.button == O::IDC_SET_PROJ)
            click(O::IDC_DEFAULT_PROJ)();
    }
    // "Multiply": factors that keep the cell within its size; the factors themselves are not kept.
    CV3D lastFactors;
    for (int k = 0; k < 3; ++k) {
        const float length = k == 0 ? dlg.m_vCellSize.x : k == 1 ? dlg.m_vCellSize.y : dlg.m_vCellSize.z;
        const FieldRange entry = CellFactor(k == 0 ? R::FactorA : k == 1 ? R::FactorB : R::FactorC, length);
        const CV3D before = dlg.m_vCellSize;
        TypeIntoPrompt(Field{&dlg, ids[k], entry.label, entry.range,
                             [&, k, before] {
                                 const CV3D& now = dlg.m_vCellSize;
                                 const float was = k == 0 ? before.x : k == 1 ? before.y : before.z;
                                 return double((k == 0 ? now.x : k == 1 ? now.y : now.z) / was);
                             }},
                       click(O::IDC_MULTIPLY));
    }
    // Biso of the selected atom type, in square angstroms.
    ASSERT_GE(dlg.m_nAtomType, 0);
    TypeIntoPrompt(Field{&dlg, CSetFloatDlg::IDC_VALUE, R::Biso.label, R::Biso.range, [&] { return double(dlg.m_fBisoShown); }},
                   click(O::IDC_SET_BISO));
    EXPECT_EQ(typedTexts, int((4 * 3 + 3 + 1) * kTexts.size()));
    EXPECT_GT(taken, 0);  // -12.5 is a direction and a shift
    // "Accept" takes the values the prompts left; every read-only field is in its range.
    EXPECT_FALSE(dlg.FindRangeRefusal());
    dlg.DestroyWindow();
}

TEST_F(TypedRangesOnDesktop, TheSampleThicknessPromptRefusesByNameOrStoresInRange)
{
    CMultiSliceParams& ms = params.m_MSParams;
    UseSrTiO3SliceStack(params);
    CMultisliceOptionsDlg dlg;
    Open(dlg);
    // From the first slice's thickness on: thinner would leave no slice.
    const FieldRange range = RangeFrom(InputRange::SampleThickness, 0.19525f);
    TypeIntoPrompt(Field{&dlg, CSetSampleThickness::IDC_THICKNESS, range.label, range.range,
                         [&] { return double(ms.m_SliceStack.size()); }},
                   [&] { ASSERT_TRUE(wx->NativeClick(dlg.m_SetupPage.GetDlgItem(CMSSetupSetupSlcDlg::IDC_SET_THICKNESS)->m_hWnd)); });
    EXPECT_EQ(taken, 0);  // no thickness of these is one a sample has
    EXPECT_EQ(ms.m_SliceStack, (std::vector<unsigned>{0, 1}));
    dlg.DestroyWindow();
}

// "Start Slice Creation" on the desktop names the value it refuses with its text and where it came from:
// a factor and a repetition Setup.prm held say so, a factor typed over it says typed in the dialog; each
// refused field comes to the front with its text, the repetition on its own page.
TEST_F(TypedRangesOnDesktop, StartSliceCreationNamesTheValueItRefusesAndItsSource)
{
    using P = CMSSetupCreateSlcDlg;
    using D = CMSSetupSetupSlcDlg;
    testsupport::ScratchDir scratch;
    // The fixed absorption on with a factor of 1e30, a repetition of 100000.
    slicesetfile::Read(slicesetfile::SoundText(scratch), {{20, "1"}, {21, "1e30"}, {33, "100000"}},
                       scratch.file("Setup.prm"), ValueSource::kSetupFile, log, params);
    ASSERT_FALSE(HasFatalFailure());
    params.m_nSampleSetupTab = 0;
    CMultisliceOptionsDlg dlg;
    Open(dlg);
    P& c = dlg.m_CreatePage;
    c.m_AvailableMemory = [] { return uint64_t(1) << 34; };
    const auto start = [&](const std::string& what) {
        const size_t boxes = wx->boxes.size();
        ASSERT_TRUE(wx->NativeClick(c.GetDlgItem(P::IDC_START)->m_hWnd));
        ASSERT_TRUE(wx->RunUntil([&] { return wx->boxes.size() > boxes; }, 10000));
        Settle(100);
        EXPECT_EQ(wx->boxes.back(), "Error: " + what + ". The slice creation is not started.");
        EXPECT_EQ(params.m_MSParams.m_Slices.size(), 1u) << "the slice made before stays";
    };
    CWnd* factor = c.GetDlgItem(P::IDC_ABSORPTION_FACTOR);
    start("Fix absorption parameter is 1e+30 (read from Setup.prm), it takes a number between 0 and 1");
    EXPECT_EQ(CWnd::GetFocus(), factor);
    EXPECT_EQ(wx->NativeText(factor->m_hWnd), "1e+30");
    ASSERT_TRUE(wx->NativeTypeOver(factor->m_hWnd, "5"));
    start("Fix absorption parameter is \"5\" (typed in the dialog \"Sample Parameters\"), it takes a number "
          "between 0 and 1");
    EXPECT_EQ(CWnd::GetFocus(), factor);
    ASSERT_TRUE(wx->NativeTypeOver(factor->m_hWnd, "0.08"));
    start("Periodic repetition for larger wave function (X) is 100000 (read from Setup.prm), it takes an integer "
          "between 1 and 100");
    CWnd* repeat = dlg.m_SetupPage.GetDlgItem(D::IDC_REPEAT_X);
    EXPECT_TRUE(wx->NativeShown(repeat->m_hWnd)) << "the repetition's page in front";
    EXPECT_FALSE(wx->NativeShown(c.GetDlgItem(P::IDC_START)->m_hWnd));
    EXPECT_EQ(CWnd::GetFocus(), repeat);
    EXPECT_EQ(wx->NativeText(repeat->m_hWnd), "100000");
    CRect shown;
    ASSERT_TRUE(wx->NativeScreenRect(dlg.m_hWnd, shown));
    EXPECT_TRUE(shown.left >= 0 && shown.top >= 0 && shown.right <= 1024 && shown.bottom <= 768);
    Photograph(dlg.m_hWnd, "sample_wx_start_refused_repetition.png");
    dlg.DestroyWindow();
}

}  // namespace
