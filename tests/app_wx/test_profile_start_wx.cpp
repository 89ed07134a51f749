// "Start Calculation ..." with a detector whose sensitivity profile the run cannot use, as the user meets
// it on the smallest screen the program is made for: the status box names the detector, the file and
// the line, and nothing runs; the mended profile runs, one shorter than its count with a note; a source
// profile kind no run knows is named.
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../support/TestFiles.h"
#include "app/dialogs/KorvelDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class ProfileStartOnDesktop : public DesktopTest {
protected:
    ProfileStartOnDesktop() : DesktopTest({"params.dlg", "app.dlg", "display.dlg", "setup.dlg"}, CSize(1024, 768)) {}

    testsupport::ScratchDir scratch;
};

TEST_F(ProfileStartOnDesktop, AProfileLineThatIsNoNumberIsNamedInTheStatusBoxAndNothingRuns)
{
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    CreateForVacuumScan(dlg);
    ASSERT_FALSE(HasFatalFailure());
    dlg.m_Params.m_bWarnSampling = 0;
    const std::string profile = scratch.file("bf profile.txt");
    testsupport::WriteBytes(profile, "3 1\r\n1\r\n0x10\r\n1\r\n");
    dlg.m_Params.m_STEM.m_Detectors[0].m_strName = "BF";
    dlg.m_Params.m_STEM.m_Detectors[0].m_strProfile = profile;
    dlg.SyncControls(0);
    ShowOnDesktop(*wx, dlg, 0);

    const auto start = [&](const char* last) {
        dlg.m_StatusHistory.clear();
        ASSERT_TRUE(wx->NativeClick(dlg.GetDlgItem(CKorvelDlg::IDC_BUTTON_CALCULATE)->m_hWnd));
        const auto& h = dlg.m_StatusHistory;
        ASSERT_TRUE(wx->RunUntil([&] { return !h.empty() && h.back().rfind(last, 0) == 0; }, 60000))
            << (h.empty() ? "" : h.back());
        wx->RunUntil([] { return false; }, 300);
    };
    start("Error: ");
    const std::string refusal = "Error: Line 3 of the sensitivity profile of detector \"BF\" is \"0x10\" (read from [" +
                                profile + "]), it takes a decimal number. The calculation is not started.";
    EXPECT_EQ(dlg.m_StatusHistory.back(), refusal);
    const std::string shown = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(shown.find(refusal), std::string::npos) << shown;
    const auto& h = dlg.m_StatusHistory;
    EXPECT_EQ(std::find(h.begin(), h.end(), "- starting multislice calculation."), h.end());
    EXPECT_EQ(dlg.m_pScanData, nullptr);
    Photograph(dlg.m_hWnd, "app_wx_profile_refused_1024x768.png");

    // The line mended, the scan runs.
    testsupport::WriteBytes(profile, "3 1\r\n1\r\n1\r\n1\r\n");
    start("- calculation finished (");
    EXPECT_NE(dlg.m_pScanData, nullptr);

    // A profile shorter than its first line names runs too, and the status box tells so.
    testsupport::WriteBytes(profile, "5 1\r\n1\r\n1\r\n1\r\n");
    start("- calculation finished (");
    const std::string note = "Warning: The sensitivity profile of detector \"BF\" [" + profile +
                             "] holds 3 of the 5 samples its first line names; the other 2 count as 0.";
    EXPECT_NE(std::find(h.begin(), h.end(), note), h.end());
    const std::string told = wx->NativeText(dlg.GetDlgItem(CKorvelDlg::IDC_STATUS)->m_hWnd);
    EXPECT_NE(told.find(note), std::string::npos) << told;
    Photograph(dlg.m_hWnd, "app_wx_profile_short_1024x768.png");

    // A source profile kind no run knows, with the source size on: named, and nothing runs.
    dlg.m_Params.m_MSParams.m_bSourceSize = 1;
    dlg.m_Params.m_STEM.m_nSourceProfile = 5;
    dlg.SyncControls(0);
    const float* before = dlg.m_pScanData;
    start("Error: ");
    EXPECT_EQ(dlg.m_StatusHistory.back().rfind("Error: Effective source profile is 5 (", 0), 0u)
        << dlg.m_StatusHistory.back();
    EXPECT_NE(dlg.m_StatusHistory.back().find("it takes an integer between 0 and 3. The calculation is not started."),
              std::string::npos);
    EXPECT_EQ(dlg.m_pScanData, before);
    Photograph(dlg.m_hWnd, "app_wx_source_kind_refused_1024x768.png");
    dlg.DestroyWindow();
}

}  // namespace
