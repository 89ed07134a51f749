// The results view's "Manual range:" after a restart on the desktop backend: the README's CBED step picks
// "Manual data range" and exits; the next start shows a CBED again, and typing 0 to 0.0001 there must take
// (the fields stayed greyed out, and typing was ignored, until another mode was picked and this one again).
#include "BoxRecordingWxBackend.h"
#include "DesktopSession.h"
#include "MainWindowOnDesktop.h"

#include "../support/TestFiles.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "platform/ui/UserInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace {

// Pixels of the CBED-like pattern along each edge.
constexpr int kPattern = 256;

class ManualRangeOnDesktop : public DesktopTestOf<BoxRecordingWxBackend> {
protected:
    ManualRangeOnDesktop() : DesktopTestOf({"params.dlg", "app.dlg", "display.dlg"}, CSize(1024, 768)) {}

    // Options of the results view, shown by its "Options" button.
    CProbeViewOptionsDlg& OpenOptions(CKorvelDlg& dlg)
    {
        CProbeViewDlg& view = dlg.m_ResultView;
        EXPECT_TRUE(wx->NativeClick(view.GetDlgItem(CProbeViewDlg::IDC_OPTIONS)->m_hWnd));
        EXPECT_TRUE(wx->RunUntil([&] { return wx->NativeShown(view.m_OptionsDlg.m_hWnd); }, 5000));
        return view.m_OptionsDlg;
    }
    HWND Item(const CWnd& parent, int id) { return parent.GetDlgItem(id)->m_hWnd; }
};

// A sum over the pixels of the results view's picture: it changes when the picture does.
uint64_t PictureSum(const CKorvelDlg& dlg)
{
    const CDataBitmap& b = dlg.m_ResultView.m_DataBitmap;
    uint64_t sum = 0;
    for (unsigned y = 0; y < b.m_nDisplayNY; ++y)
        for (unsigned x = 0; x < b.m_nDisplayNX; ++x)
            if (const auto* p = static_cast<const uint32_t*>(const_cast<CImage&>(b.m_Image).GetPixelAddress(int(x), int(y))))
                sum += *p & 0xFFFFFF;
    return sum;
}

TEST_F(ManualRangeOnDesktop, AfterARestartTypingIntoTheManualRangeChangesThePicture)
{
    testsupport::ScratchDir scratch;
    {
        // First start: the CBED in "Manual data range" from 0 to 2; "File", "Exit" keeps it in Setup.prm.
        CKorvelDlg dlg(DesktopStartup(scratch.path()));
        OpenMainWindowWithBothViews(*wx, dlg, kPattern);
        ASSERT_FALSE(HasFatalFailure());
        CProbeViewOptionsDlg& options = OpenOptions(dlg);
        ASSERT_TRUE(wx->NativeSelect(Item(options, CProbeViewOptionsDlg::IDC_RANGE_MODE), 0));
        wx->RunUntil([] { return false; }, 50);
        ASSERT_TRUE(wx->NativeTypeOver(Item(options, CProbeViewOptionsDlg::IDC_RANGE_MIN), "0"));
        ASSERT_TRUE(wx->NativeTypeOver(Item(options, CProbeViewOptionsDlg::IDC_RANGE_MAX), "2"));
        ASSERT_TRUE(wx->NativeClick(Item(options, IDOK)));
        wx->RunUntil([] { return false; }, 100);
        EXPECT_TRUE(UserInput::ChooseMenu(dlg.m_hWnd, CKorvelDlg::ID_FILE_EXIT));
        wx->RunUntil([] { return false; }, 100);
        if (dlg.m_hWnd)
            dlg.DestroyWindow();
    }
    ASSERT_TRUE(std::filesystem::exists(scratch.path() / "Kestran" / "Setup.prm"));

    // Second start, a CBED shown again: the kept mode, and the fields that go with it.
    CKorvelDlg dlg(DesktopStartup(scratch.path()));
    OpenMainWindowWithBothViews(*wx, dlg, kPattern);
    ASSERT_FALSE(HasFatalFailure());
    const CProbeViewParams* shown = dlg.m_ResultView.m_pPVParams;
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->m_nRangeMode, 0);
    ASSERT_EQ(shown->m_fRangeMax, 2.0f);
    CProbeViewOptionsDlg& options = OpenOptions(dlg);
    wx->RunUntil([] { return false; }, 300);
    Photograph(options.m_hWnd, "app_wx_manual_range_after_restart.png");
    const uint64_t before = PictureSum(dlg);
    ASSERT_GT(before, 0u);
    // Typed as a user types, key by key over the selected text; a disabled field takes no typing.
    ASSERT_TRUE(wx->NativeTypeOver(Item(options, CProbeViewOptionsDlg::IDC_RANGE_MIN), "0"));
    ASSERT_TRUE(wx->NativeTypeOver(Item(options, CProbeViewOptionsDlg::IDC_RANGE_MAX), "0.0001"));
    EXPECT_EQ(shown->m_fRangeMax, 0.0001f);
    // The view redraws on its timer while the options show.
    EXPECT_TRUE(wx->RunUntil([&] { return PictureSum(dlg) != before; }, 5000)) << "the picture did not change";
    Photograph({dlg.m_ResultView.m_hWnd, options.m_hWnd}, "app_wx_manual_range_typed.png");
    EXPECT_TRUE(wx->boxes.empty()) << wx->boxes.front();
    dlg.DestroyWindow();
}

}  // namespace
