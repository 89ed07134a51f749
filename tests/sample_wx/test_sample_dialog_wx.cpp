// The sample parameter dialog on the desktop backend: both tabs shown with a loaded structure and a few
// slices, and photographed for a look.
#include "Screenshot.h"
#include "DesktopSession.h"
#include "XServer.h"

#include "params/LogFile.h"
#include "params/MainParams.h"
#include "platform/ui/UiSession.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/wx/WxBackend.h"
#include "sample/SliceLibrary.h"
#include "sample/dialogs/MultisliceOptionsDlg.h"
#include "sample/dialogs/SaveSliceDataDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Drives two sample dialogs through the desktop backend and photographs them. The first test loads
// a library and a crystal cell, puts two slices and a stacking sequence into the shared
// parameters, hands the dialog pointers to them, then checks what the native window shows on each
// tab. The second opens the folder and name dialog on its own, without the fixture's dialog.
class SampleDialogOnDesktop : public DesktopTest {
protected:
    SampleDialogOnDesktop() : DesktopTest({"params.dlg", "sample.dlg"}) {}

    void TearDown() override
    {
        // The handle is unset when a test never created this dialog or stopped before doing so.
        if (dlg.m_hWnd)
            dlg.DestroyWindow();
        DesktopTest::TearDown();
    }

    // Declared before the dialog, which gets raw pointers to these three, so they are destroyed
    // after it.
    CLogFile log;
    CMainParams params;
    CMultiSlice lib;
    CMultisliceOptionsDlg dlg;
};

TEST_F(SampleDialogOnDesktop, BothTabsShowTheSample)
{
    ASSERT_EQ(lib.Load(DOVRIN_LIBRARY_PATH, 1), 1);
    // Success is 0 here but 1 for the library load above.
    ASSERT_EQ(lib.LoadCell(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif", 2), 0);
    CMultiSliceParams& ms = params.m_MSParams;
    ms.m_strStructureFile = KESTRAN_SOURCE_DIR "/data/SrTiO3.cif";
    ms.m_nNX = ms.m_nNY = 48;
    ms.m_nSlices = 2;
    for (int k = 0; k < 2; ++k) {
        CSliceParams slice;
        slice.SetTitle(k == 0 ? "SrO (z = 0)" : "TiO2 (z = 1/2)");
        slice.SetFileName(KESTRAN_SOURCE_DIR "/data/SrTiO3.cif");
        slice.m_fThickness = 0.19525f;
        ms.m_Slices.push_back(slice);
    }
    // Indices into m_Slices: the SrO and TiO2 pair three times over, six entries from two slices.
    ms.m_SliceStack = {0, 1, 0, 1, 0, 1};
    params.m_nSampleSetupTab = 0;
    dlg.m_pLog = &log;
    dlg.m_pParams = &params;
    dlg.m_pMultiSlice = &lib;
    ASSERT_TRUE(dlg.Create(CMultisliceOptionsDlg::IDD));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(dlg.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(dlg.m_hWnd), "Sample Parameters");
    CMSSetupCreateSlcDlg& create = dlg.m_CreatePage;
    EXPECT_TRUE(wx->NativeShown(create.GetDlgItem(CMSSetupCreateSlcDlg::IDC_START)->m_hWnd));
    // 0.3905 nm is two slices of 0.19525 nm; the five atoms are one Sr, one Ti and three O.
    EXPECT_EQ(wx->NativeText(create.GetDlgItem(CMSSetupCreateSlcDlg::IDC_INFO)->m_hWnd),
              "(Loaded) size (x,y,z) [nm]: 0.3905, 0.3905, 0.3905,  # atoms: 5.");
    Photograph(dlg.m_hWnd, "sample_wx_slice_creation.png");

    ASSERT_TRUE(UserInput::SelectItem(dlg.m_Tab.m_hWnd, 1));
    CMSSetupSetupSlcDlg& data = dlg.m_SetupPage;
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(data.m_SequenceList.m_hWnd); }, 10000));
    EXPECT_FALSE(wx->NativeShown(create.GetDlgItem(CMSSetupCreateSlcDlg::IDC_START)->m_hWnd));
    EXPECT_EQ(data.m_SequenceList.GetCount(), 6);
    // Six entries of 0.19525 nm add up to 1.1715 nm.
    EXPECT_EQ(wx->NativeText(data.GetDlgItem(CMSSetupSetupSlcDlg::IDC_MAX_THICKNESS)->m_hWnd), "1.1715");
    Photograph(dlg.m_hWnd, "sample_wx_slice_data.png");
    // It was 0 before Create, so the tab change has reached the parameters while the dialog is
    // still open.
    EXPECT_EQ(params.m_nSampleSetupTab, 1);
}

TEST_F(SampleDialogOnDesktop, SeriesSaveDialogShowsFolderAndName)
{
    CSaveSliceDataDlg save;
    save.m_strFolder = "/home/user/slices";
    save.m_strName = "SrTiO3";
    ASSERT_TRUE(save.Create(CSaveSliceDataDlg::IDD));
    save.ShowWindow(SW_SHOW);
    ASSERT_TRUE(wx->RunUntil([&] { return wx->NativeShown(save.m_hWnd); }, 10000));
    EXPECT_EQ(wx->NativeText(save.m_hWnd), "Save Slice Data and Parameters");
    EXPECT_EQ(wx->NativeText(save.GetDlgItem(CSaveSliceDataDlg::IDC_NAME)->m_hWnd), "SrTiO3");
    Photograph(save.m_hWnd, "sample_wx_save_slice_data.png");
    // TearDown closes only the fixture's dialog, so this local one is closed here.
    save.DestroyWindow();
}

}  // namespace
