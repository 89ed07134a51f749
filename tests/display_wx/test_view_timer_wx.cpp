// The viewers on the desktop at 1024 x 768 with their options window open: a 512 x 512 result zoomed to
// 8:1 and the sample's structure zoomed to 16:1. While nothing changes the refresh timer makes no
// picture, each edit in the options window shows at the next tick, and a user's click on "Close" is
// handled.
#include "DesktopSession.h"
#include "LoopUntil.h"
#include "UserClick.h"

#include "display/windows/ProbeViewDlg.h"
#include "display/windows/ProbeViewOptionsDlg.h"
#include "params/MultiSliceParams.h"
#include "params/ProbeViewParams.h"
#include "params/STEMParams.h"
#include "params/StructureViewParams.h"
#include "platform/ui/UserInput.h"
#include "tests/support/ViewerSamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

class ViewerTimerOnDesktop : public DesktopTestOf<WxBackend> {
protected:
    ViewerTimerOnDesktop() : DesktopTestOf({"display.dlg"}, CSize(1024, 768)) {}
};

TEST_F(ViewerTimerOnDesktop, AtEveryZoomIdleTicksMakeNoPictureAndAClickOnCloseIsHandled)
{
    struct Case {
        const char* name;
        const char* caption;
        int content;  // 1 data, 0 structure
        int steps;    // zoom steps up from 1:1
        const char* shot;
    };
    const Case cases[] = {
        {"a CBED pattern at 8:1", "Calculation Results", 1, 3, "display_wx_view_timer_cbed_8x.png"},
        {"the sample's structure at 16:1", "Object Data", 0, 4, "display_wx_view_timer_object_16x.png"},
    };
    const std::vector<float> pattern = testsupport::CbedPattern();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWnd owner;
        ASSERT_TRUE(owner.Create(nullptr, "Owner", WS_POPUP | WS_VISIBLE, CRect(900, 600, 1000, 700), nullptr, 0));
        CStructureViewParams structureView;
        ASSERT_GT(structureView.Allocate(), 0);
        structureView.SetDefaults();
        CProbeViewParams view;
        view.m_pSVParams = &structureView;
        view.m_nDataNX = view.m_nDataNY = 512;
        view.m_nRangeMode = 1;
        view.SetZoom(0);
        CSTEMParams stem;
        CMultiSliceParams ms;
        ASSERT_TRUE(testsupport::SrTiO3Slices(ms));
        auto viewer = std::make_unique<CProbeViewDlg>(&owner);
        viewer->m_bZoomControls = 1;
        viewer->m_bRefreshButton = 1;
        viewer->m_nContent = c.content;
        // A diffraction pattern is shown from its centre.
        viewer->m_bReciprocal = c.content == 1 ? 1 : 0;
        viewer->m_pSTEMParams = &stem;
        viewer->m_pMSParams = &ms;
        viewer->SetViewParams(&view);
        viewer->SetSampling(0.3905f / 32, 0.3905f / 32);
        ASSERT_TRUE(viewer->Create(CProbeViewDlg::IDD, &owner));
        viewer->SetWindowText(c.caption);
        viewer->MoveWindow(0, 0, 100, 100, FALSE);
        viewer->UpdateLayout(TRUE);
        if (c.content == 0) {
            ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
        }
        ASSERT_EQ(viewer->SetBitmap(c.content == 1 ? pattern.data() : nullptr), 1);
        viewer->UpdateLayout(TRUE);
        viewer->ShowWindow(SW_SHOW);
        const HWND window = viewer->m_hWnd;
        ASSERT_TRUE(LoopUntil(*session, window, [&] { return wx->NativeShown(window); }, 10000));
        for (int s = 0; s < c.steps; ++s)
            ASSERT_TRUE(UserInput::Spin(viewer->m_ZoomSpin.m_hWnd, true));
        ASSERT_EQ(view.m_nZoomStep, c.steps);

        ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
        CKVDialog& options = c.content == 1 ? static_cast<CKVDialog&>(viewer->m_OptionsDlg)
                                            : static_cast<CKVDialog&>(viewer->m_StructureOptionsDlg);
        ASSERT_TRUE(options.IsWindowVisible());
        ASSERT_TRUE(session->HasTimer(window, CProbeViewDlg::kRefreshTimer));
        ASSERT_TRUE(LoopUntil(*session, window, [&] { return wx->NativeShown(options.m_hWnd); }, 10000));

        // A second of ticks with nothing changed: no picture is made.
        LoopUntil(*session, window, [] { return false; }, 300);
        const unsigned long idle = viewer->m_nRenders;
        LoopUntil(*session, window, [] { return false; }, 1000);
        EXPECT_EQ(viewer->m_nRenders, idle) << "idle ticks made pictures";
        // Each edit of the user's in the options window shows at the next tick, and then nothing more
        // is made: every setting of the data options, the structure's background.
        struct Edit {
            const char* what;
            std::function<bool()> make;
        };
        auto item = [&](int id) { return options.GetDlgItem(id)->m_hWnd; };
        using O = CProbeViewOptionsDlg;
        std::vector<Edit> edits;
        if (c.content == 1)
            edits = {
                {"a palette chosen", [&] { return UserInput::SelectItem(item(O::IDC_PALETTE), 6); }},
                {"the manual range chosen", [&] { return UserInput::SelectItem(item(O::IDC_RANGE_MODE), 0); }},
                // The upper limit first: a lower limit above the upper one makes no picture.
                {"an upper limit typed", [&] { return UserInput::Type(item(O::IDC_RANGE_MAX), "1.75"); }},
                {"a lower limit typed", [&] { return UserInput::Type(item(O::IDC_RANGE_MIN), "0.5"); }},
                {"the contrast slid", [&] { return UserInput::Slide(item(O::IDC_CONTRAST), 600); }},
                {"the brightness slid", [&] { return UserInput::Slide(item(O::IDC_BRIGHTNESS), 700); }},
                {"the gamma slid", [&] { return UserInput::Slide(item(O::IDC_GAMMA), 300); }},
                {"the wrap checked", [&] { return UserInput::Click(item(O::IDC_WRAP)); }},
                {"a modulo typed", [&] { return UserInput::Type(item(O::IDC_MODULO), "0.25"); }},
                {"the info fields' choice", [&] { return UserInput::SelectItem(item(O::IDC_INFO_BAR), 2); }},
            };
        else
            edits = {{"the background", [&] {
                          structureView.m_nBackColor = 0xFF102030u;
                          return true;
                      }}};
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.what);
            const unsigned long before = viewer->m_nRenders;
            ASSERT_TRUE(e.make());
            EXPECT_TRUE(LoopUntil(*session, window, [&] { return viewer->m_nRenders > before; }, 5000))
                << "the edit did not show";
            LoopUntil(*session, window, [] { return false; }, 300);
            const unsigned long edited = viewer->m_nRenders;
            LoopUntil(*session, window, [] { return false; }, 700);
            EXPECT_EQ(viewer->m_nRenders, edited);
        }
        if (c.content == 1) {
            EXPECT_EQ(viewer->m_DataBitmap.m_nPalette, 6);
            EXPECT_EQ(viewer->m_DataBitmap.m_bWrap, 1);
            EXPECT_EQ(viewer->m_DataBitmap.m_fModulo, 0.25f);
            EXPECT_EQ(viewer->GetDlgItem(CProbeViewDlg::IDC_INFO_1)->GetWindowText().rfind("Min: ", 0), 0u);
        }

        // The user clicks "Close": the click waits in the toolkit's queue until the loop takes it.
        std::string why;
        ASSERT_TRUE(UserClick(wx, options.GetDlgItem(IDOK)->m_hWnd, &why)) << why;
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(LoopUntil(*session, window, [&] { return !options.IsWindowVisible(); }, 20000))
            << "\"Close\" was not handled within 20 s";
        const double handled =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
        std::printf("%s: \"Close\" handled %.1f ms after the click\n", c.name, handled);
        // The timer stops itself once the window is hidden.
        EXPECT_TRUE(LoopUntil(*session, window, [&] { return !session->HasTimer(window, CProbeViewDlg::kRefreshTimer); },
                              5000));

        // For a look: the view with its options window.
        ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
        Photograph(std::vector<HWND>{window, options.m_hWnd}, c.shot);
        options.ShowWindow(SW_HIDE);
        viewer->DestroyWindow();
        owner.DestroyWindow();
    }
}

} // namespace
