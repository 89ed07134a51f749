// Each set-up dialog opened on the desktop backend with realistic content; a screenshot of each is
// written to the build folder for a look.
#include "DesktopSession.h"
#include "XServer.h"
#include "../setup/SetupTestData.h"

#include "params/MainParams.h"
#include "params/STEMParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/wx/WxBackend.h"
#include "setup/dialogs/CalculationParameterDlg.h"
#include "setup/dialogs/DetectorSetupDlg.h"
#include "setup/dialogs/EditTextDlg.h"
#include "setup/dialogs/MicroscopeIllumParamDlg.h"
#include "setup/dialogs/MicroscopeParameterDlg.h"
#include "setup/dialogs/PreferencesDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Opens the set-up dialogs as real desktop windows, checks their captions and controls through the
// backend and photographs them. One test walks a table of independent dialogs, each built by its
// own factory; the other keeps a single dialog open and switches its tabs. In both, a window must
// be reported as shown before it is checked or photographed, because the desktop maps it some time
// after ShowWindow.
class SetupDialogsOnDesktop : public DesktopTest {
protected:
    SetupDialogsOnDesktop() : DesktopTest({"params.dlg", "setup.dlg"}) {}

    // Writes the dialog's part of the screen to build/test/setup_wx_<name>.png.
    void Photograph(const CDialog& dlg, const std::string& name)
    {
        // The qualified name is needed: this Photograph hides the base class's overloads.
        DesktopTest::Photograph(dlg.m_hWnd, "setup_wx_" + name + ".png");
    }
};

TEST_F(SetupDialogsOnDesktop, EachDialogOpensWithItsControlsAndIsPhotographed)
{

    const std::filesystem::path data = std::filesystem::path(KESTRAN_BINARY_DIR) / "setup_wx_data";
    std::filesystem::create_directories(data);

    // The dialogs below get pointers to record and params, so both must outlive the loop that
    // opens them.
    CSTEMParams record;
    record.SetDefaults();
    record.m_nSourceProfile = 2;
    record.m_fApertureAsymmetry = 0.1f;
    CMainParams params;
    params.m_MSParams.m_nMaxCPUThreads = 8;

    struct Case {
        const char* name;
        const char* caption;
        // A factory rather than a finished dialog: each one is built when its turn comes, and its
        // preparation runs just before it opens.
        std::function<std::unique_ptr<CDialog>()> make;
        // Controls that must exist and be visible once the dialog is up.
        std::vector<int> controls;
    };
    const Case cases[] = {
        {"illumination", "Basic Illumination Parameters",
         [&] {
             auto d = std::make_unique<CMicroscopeIllumParamDlg>();
             d->m_pSTEMParams = &record;
             return d;
         },
         {CMicroscopeIllumParamDlg::IDC_HIGHTENSION, CMicroscopeIllumParamDlg::IDC_SOURCEPROFILE,
          CMicroscopeIllumParamDlg::IDC_KERNELSIZE, CMicroscopeIllumParamDlg::IDC_DEFAULT, IDOK, IDCANCEL}},
        {"detectors", "Detector Setup",
         [&] {
             auto d = std::make_unique<CDetectorSetupDlg>();
             d->m_Detectors = {MakeDetector("HAADF", 70, 200), MakeDetector("ABF", 11, 22),
                               MakeDetector("BF", 0, 10, "/home/user/profiles/bf_ring_profile.dat")};
             d->m_nSelected = 1;
             return d;
         },
         {CDetectorSetupDlg::IDC_LIST, CDetectorSetupDlg::IDC_NAME, CDetectorSetupDlg::IDC_MOMENT,
          CDetectorSetupDlg::IDC_ADD, CDetectorSetupDlg::IDC_SAVE, IDOK}},
        {"presets", "Microscope Parameters",
         [&] {
             auto d = std::make_unique<CMicroscopeParameterDlg>();
             d->m_strDataFolder = data.string();
             // Clears presets saved in the data folder by an earlier run, so that they can't mix
             // with the two set here. A missing file is no error.
             std::filesystem::remove(data / CMicroscopeParameterDlg::kPresetFileName);
             d->m_PresetNames = {"Titan 300 kV", "aberration corrected 80 kV"};
             // Runs parallel to m_PresetNames: one record for each name, in the same order.
             d->m_Presets = {record, record};
             return d;
         },
         {CMicroscopeParameterDlg::IDC_PRESETS, CMicroscopeParameterDlg::IDC_PRESET_APPLY,
          CMicroscopeParameterDlg::IDC_PRESET_ADD, IDOK, IDCANCEL}},
        {"preferences", "Kestran - Preferences",
         [&] {
             auto d = std::make_unique<CPreferencesDlg>();
             d->m_pParams = &params;
             d->m_nCPUThreadsMS = 4;
             d->m_nCPUThreadsSlc = 6;
             // Replaces the device query, so the list looks the same on a machine with no GPU. The
             // memory size is 24 x 2^30 bytes, that is 24 GiB.
             d->m_ListDevices = [] { return std::vector<GpuDeviceInfo>{{"Example GPU", 8, 6, 25769803776ull, true}}; };
             d->m_nGPU = 1;
             d->m_bWarnClose = 0;
             return d;
         },
         {CPreferencesDlg::IDC_CPU_SLC, CPreferencesDlg::IDC_CPU_MS, CPreferencesDlg::IDC_GPU,
          CPreferencesDlg::IDC_TOOLTIPS, IDOK}},
        {"preset_name", "Enter Text",
         [&] {
             auto d = std::make_unique<CEditTextDlg>();
             d->m_strLabel = "Preset Name:";
             d->m_strText = "Titan 300 kV";
             return d;
         },
         {CEditTextDlg::IDC_LABEL, CEditTextDlg::IDC_TEXT, IDOK, IDCANCEL}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to failure messages, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDialog> dlg = c.make();
        ASSERT_TRUE(dlg->Create(dlg->m_nIDTemplate));
        dlg->ShowWindow(SW_SHOW);
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg->m_hWnd); }, 10000)) << "did not appear";
        EXPECT_EQ(wx->NativeText(dlg->m_hWnd), c.caption);
        for (int id : c.controls) {
            CWnd* item = dlg->GetDlgItem(id);
            // Ends the test on a missing control, because the next line dereferences it.
            ASSERT_NE(item, nullptr) << id;
            EXPECT_TRUE(wx->NativeShown(item->m_hWnd)) << id;
        }
        Photograph(*dlg, c.name);
        // Closes the window before the next case opens, so that it can't cover the next dialog in
        // its picture.
        dlg->DestroyWindow();
    }
}

TEST_F(SetupDialogsOnDesktop, CalculationSetupShowsEachPageOnItsTab)
{
    CCalculationParameterDlg dlg;
    // Supplies the general content; the lines after it must follow, as they override single fields
    // for the pages photographed below.
    FillCalcSetup(dlg.m_Params);
    CMultiSliceParams& ms = dlg.m_Params.m_MSParams;
    ms.m_fPrecessionMax = 20.0f;
    ms.m_bPlasmonMC = 1;
    ms.m_nPlasmonLevel = 2;
    ms.m_b4dStemPatterns = 1;
    ms.m_strOutFolder = "/data/scans/";
    ms.m_strOutName = "SrTiO3_001";
    // The dialog opens on the first page, which is why the loop below selects a tab only from
    // index 1 on.
    dlg.m_Params.m_nCalcSetupTab = 0;
    ASSERT_TRUE(dlg.Create(dlg.m_nIDTemplate));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000)) << "did not appear";
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Calculation Setup");
    const CWnd* pages[] = {&dlg.m_GeneralPage, &dlg.m_PDifPage, &dlg.m_ScanPage, &dlg.m_4dStemPage};
    const char* names[] = {"calc_general", "calc_precession", "calc_scanning", "calc_4dstem"};
    // One control from each page. The three arrays share the tab index, so their order must match
    // the order of the tabs.
    const int probes[] = {CCalcParamGeneralDlg::IDC_REPEATS, CCalcParamPDifDlg::IDC_TILT_COUNT,
                          CCalcParamScanDlg::IDC_COLUMNS, CCalcParam4dStemDlg::IDC_FOLDER};
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(names[tab]);
        // A click on the tab, as the user gives it.
        if (tab != 0) {
            ASSERT_TRUE(wx->NativeSelect(dlg.GetDlgItem(CCalculationParameterDlg::IDC_TAB)->m_hWnd, tab));
        }
        // Waits for a control inside the page, not just the page window, so that the picture shows
        // the page with its content.
        ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(pages[tab]->GetDlgItem(probes[tab])->m_hWnd); }, 5000));
        // Checked after the new page is up: a page that stayed visible would overlap it. Over the
        // four tabs this makes 12 checks.
        for (int other = 0; other < 4; ++other)
            if (other != tab) {
                EXPECT_FALSE(wx->NativeShown(pages[other]->m_hWnd)) << other;
            }
        Photograph(dlg, names[tab]);
    }
    dlg.DestroyWindow();
}

}  // namespace
