// The viewer window on the headless desktop: layout, zoom and scrolling, info fields, the refresh
// timer, the options windows, key forwarding and the structures it lists.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <algorithm>
#include <cmath>

namespace {

TEST_F(ProbeViewTest, LayoutFollowsTheViewSizeOnTheDesktop)
{
    ui->SetDesktopSize(CSize(1920, 1080));
    const struct {
        int nx, ny;
        int pictureW, pictureH, rangeH, rangeV, clientW;
    } cases[] = {
        // Largest picture min(960, 768) x min(720, 768); the box adds a 1-pixel border on each side.
        {1024, 300, 768, 300, 256, 0, 768 + 2 + 10},
        // A small picture: the window is as wide as the three info fields (5 + 3 x 145).
        {100, 100, 100, 100, 0, 0, 440},
        {300, 1000, 300, 720, 0, 280, 440},
        {2000, 2000, 768, 720, 1232, 1280, 768 + 2 + 18 + 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Format("%d x %d", c.nx, c.ny));
        Open(c.nx, c.ny);
        EXPECT_EQ(viewer->m_nPictureW, c.pictureW);
        EXPECT_EQ(viewer->m_nPictureH, c.pictureH);
        EXPECT_EQ(bool(viewer->m_HScroll.IsWindowVisible()), c.rangeH > 0);
        EXPECT_EQ(bool(viewer->m_VScroll.IsWindowVisible()), c.rangeV > 0);
        int lo = -1, hi = -1;
        viewer->m_HScroll.GetScrollRange(&lo, &hi);
        EXPECT_EQ(hi - lo, c.rangeH);
        viewer->m_VScroll.GetScrollRange(&lo, &hi);
        EXPECT_EQ(hi - lo, c.rangeV);
        EXPECT_EQ(ClientSize().cx, c.clientW);
        EXPECT_EQ(ClientSize().cy, c.pictureH + 2 + (c.rangeH > 0 ? 18 : 0) + 65);
        CRect box;
        viewer->m_PictureBox.GetClientRect(&box);
        EXPECT_EQ(box.Size(), CSize(c.pictureW, c.pictureH));
        // The info fields sit under the picture and its bar, inside the window.
        CRect info;
        viewer->m_Info2.GetWindowRect(&info);
        viewer->ScreenToClient(&info);
        EXPECT_GT(info.top, 35 + c.pictureH + (c.rangeH > 0 ? 18 : 0));
        EXPECT_LE(info.bottom, ClientSize().cy);
        EXPECT_LE(info.right, ClientSize().cx);
    }
}

TEST_F(ProbeViewTest, ASmallerDesktopGivesASmallerPicture)
{
    ui->SetDesktopSize(CSize(1024, 600));
    Open(1024, 1024);
    EXPECT_EQ(viewer->m_nMaxPictureW, 512);
    EXPECT_EQ(viewer->m_nMaxPictureH, 400);
    EXPECT_EQ(viewer->m_nPictureW, 512);
    EXPECT_EQ(viewer->m_nPictureH, 400);
}

TEST_F(ProbeViewTest, ZoomStepsStopAtFourEitherWayAndShowTheirRatio)
{
    const std::vector<float> data = Ramp(64, 64);
    Open(64, 64);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_ZOOM_TEXT), "Zoom 1:1");
    const struct {
        bool up;
        int step;
        int viewNX;
        const char* text;
    } presses[] = {
        {true, 1, 128, "Zoom 2:1"}, {true, 2, 256, "Zoom 4:1"}, {true, 3, 512, "Zoom 8:1"},
        {true, 4, 1024, "Zoom 16:1"}, {true, 4, 1024, "Zoom 16:1"},
        {false, 3, 512, "Zoom 8:1"}, {false, 2, 256, "Zoom 4:1"}, {false, 1, 128, "Zoom 2:1"},
        {false, 0, 64, "Zoom 1:1"}, {false, -1, 32, "Zoom 1:2"}, {false, -2, 16, "Zoom 1:4"},
        {false, -3, 8, "Zoom 1:8"}, {false, -4, 4, "Zoom 1:16"}, {false, -4, 4, "Zoom 1:16"},
    };
    for (const auto& p : presses) {
        Spin(p.up);
        EXPECT_EQ(view.m_nZoomStep, p.step);
        EXPECT_EQ(view.m_nViewNX, p.viewNX);
        EXPECT_EQ(viewer->m_DataBitmap.m_nDisplayNX, unsigned(p.viewNX));
        EXPECT_EQ(Text(CProbeViewDlg::IDC_ZOOM_TEXT), p.text);
    }
}

TEST_F(ProbeViewTest, WithoutZoomControlsTheSpinIsNotThere)
{
    view.m_nDataNX = view.m_nDataNY = 64;
    view.SetZoom(0);
    CProbeViewDlg plain(&owner);
    plain.SetViewParams(&view);
    plain.m_bRefreshButton = 1;
    ASSERT_TRUE(plain.Create(CProbeViewDlg::IDD, &owner));
    EXPECT_EQ(plain.GetDlgItem(CProbeViewDlg::IDC_ZOOM_SPIN), nullptr);
    EXPECT_EQ(plain.GetDlgItem(CProbeViewDlg::IDC_ZOOM_TEXT), nullptr);
    ASSERT_NE(plain.GetDlgItem(CProbeViewDlg::IDC_REFRESH), nullptr);
    EXPECT_EQ(plain.GetDlgItem(CProbeViewDlg::IDC_REFRESH)->GetWindowText(), "Refresh");
}

TEST_F(ProbeViewTest, ZoomWithTheOriginAtTheCentreKeepsTheCentrePointInPlace)
{
    const std::vector<float> data = Ramp(1024, 1024);
    Open(1024, 1024);
    viewer->m_nOriginReal = 1;
    viewer->UpdateLayout(TRUE);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_TRUE(viewer->m_bScrollH && viewer->m_bScrollV);
    // Centred at first, then moved by the bars.
    EXPECT_EQ(viewer->m_nScrollH, (1024 - 768) / 2);
    EXPECT_EQ(viewer->m_nScrollV, (1024 - 720) / 2);
    ASSERT_TRUE(UserInput::Scroll(viewer->m_HScroll.m_hWnd, SB_THUMBTRACK, 100));
    ASSERT_TRUE(UserInput::Scroll(viewer->m_VScroll.m_hWnd, SB_PAGEDOWN));
    EXPECT_EQ(viewer->m_nScrollH, 100);
    EXPECT_EQ(viewer->m_nScrollV, 162);
    EXPECT_EQ(viewer->m_DrawSpec.m_nScrollX, 100);

    auto centre = [&](float& x, float& y) {
        const CPoint p(viewer->m_nScrollH + viewer->m_nPictureW / 2, viewer->m_nScrollV + viewer->m_nPictureH / 2);
        float value = 0;
        ASSERT_EQ(viewer->GetDataValueAt(p, x, y, value), 1);
    };
    float x0 = 0, y0 = 0;
    centre(x0, y0);
    for (bool up : {true, true, false, false}) {
        Spin(up);
        float x = 0, y = 0;
        centre(x, y);
        // Within one data pixel of the largest view pixel involved.
        EXPECT_NEAR(x, x0, 0.01f * 2) << view.m_nZoomStep;
        EXPECT_NEAR(y, y0, 0.01f * 2) << view.m_nZoomStep;
    }
    // Zoomed out to 512 x 512 nothing scrolls any more.
    Spin(false);
    EXPECT_EQ(view.m_nZoomStep, -1);
    EXPECT_FALSE(viewer->m_bScrollH);
    EXPECT_EQ(viewer->m_nScrollH, 0);
}

TEST_F(ProbeViewTest, WithTheOriginAtTheCornerTheVerticalBarStartsAtTheBottom)
{
    const std::vector<float> data = Ramp(256, 1024);
    Open(256, 1024);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_TRUE(viewer->m_bScrollV);
    EXPECT_EQ(viewer->m_nScrollV, 1024 - 720);
    EXPECT_EQ(viewer->m_VScroll.GetScrollPos(), 1024 - 720);
    EXPECT_EQ(viewer->m_DrawSpec.m_nOriginType, int(DrawOriginBottomLeft));
    // The bottom row of the picture box shows data row 0.
    float x = 0, y = 0, value = -1;
    ASSERT_EQ(viewer->GetDataValueAt(CPoint(5, viewer->m_nScrollV + viewer->m_nPictureH - 1), x, y, value), 1);
    EXPECT_EQ(value, 5.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    // Zooming in keeps the bottom-left part in view.
    Spin(true);
    EXPECT_EQ(viewer->m_nScrollH, 0);
    EXPECT_EQ(viewer->m_nScrollV, 2048 - 720);
    // Refreshing twice moves nothing.
    const int h = viewer->m_nScrollH, v = viewer->m_nScrollV;
    viewer->OnButtonRefresh();
    viewer->OnButtonRefresh();
    EXPECT_EQ(viewer->m_nScrollH, h);
    EXPECT_EQ(viewer->m_nScrollV, v);
}

TEST_F(ProbeViewTest, ScrollCodesMoveWithinTheRange)
{
    const std::vector<float> data = Ramp(1000, 64);
    Open(1000, 64);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    const HWND bar = viewer->m_HScroll.m_hWnd;
    const struct {
        UINT code;
        int track;
        int expected;
    } steps[] = {
        {SB_LINERIGHT, 0, 1}, {SB_PAGERIGHT, 0, 11}, {SB_LINELEFT, 0, 10}, {SB_PAGELEFT, 0, 0},
        {SB_LINELEFT, 0, 0},  {SB_BOTTOM, 0, 232},   {SB_LINERIGHT, 0, 232}, {SB_THUMBTRACK, 17, 17},
        {SB_ENDSCROLL, 0, 17}, {SB_TOP, 0, 0},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(UserInput::Scroll(bar, s.code, s.track));
        EXPECT_EQ(viewer->m_nScrollH, s.expected) << s.code;
        EXPECT_EQ(viewer->m_HScroll.GetScrollPos(), s.expected);
        EXPECT_EQ(viewer->m_DrawSpec.m_nScrollX, s.expected);
    }
}

TEST_F(ProbeViewTest, InfoFieldsShowSizeStatisticsAndTheDataTotalAtAnyZoom)
{
    // Values whose sums are exact in single precision, also after 2 x 2 averaging.
    std::vector<float> data(64 * 32);
    double total = 0, maximum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<float>(i % 7);
        total += data[i];
        maximum = std::max(maximum, double(data[i]));
    }
    Open(64, 32);
    view.m_nInfoBar = 1;
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "0.64 nm");
    for (bool up : {true, false, false}) {
        Spin(up);
        SCOPED_TRACE(view.m_fZoom);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), Format("Total: %.4g", total));
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "0.64 nm");
    }
    Spin(true);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), Format("Max: %.4g", maximum));
    view.m_nInfoBar = 2;
    viewer->OnButtonRefresh();
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), "Min: 0");
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), "Max: 6");
    view.m_nInfoBar = 0;
    viewer->OnButtonRefresh();
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1).rfind("Mean: ", 0), 0u);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2).rfind("SDev: ", 0), 0u);
    // Diffraction: the largest frequency of the sampling.
    viewer->m_bReciprocal = 1;
    viewer->UpdateInfoBar();
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "50.00 1/nm");
}

TEST_F(ProbeViewTest, RenderingRefusesMissingPartsAndLogsWhy)
{
    Open(16, 16);
    const std::vector<float> data = Ramp(16, 16);
    CProbeViewParams* mine = viewer->SetViewParams(nullptr);
    EXPECT_EQ(mine, &view);
    EXPECT_EQ(viewer->SetBitmap(data.data()), 0);
    viewer->SetViewParams(&view);
    EXPECT_EQ(viewer->SetBitmap(nullptr), 0);
    EXPECT_EQ(viewer->m_pData, nullptr);
    viewer->m_nContent = 0;
    viewer->m_pMSParams = nullptr;
    EXPECT_EQ(viewer->SetBitmap(nullptr), 0);
    viewer->m_pMSParams = &ms;
    view.m_pSVParams = nullptr;
    EXPECT_EQ(viewer->SetBitmap(nullptr), 0);
    view.m_pSVParams = &structureView;
    const std::string text = LogText();
    for (const char* line : {"ERROR: CProbeViewDlg::SetBitmap: missing display parameters.",
                             "ERROR: CProbeViewDlg::SetBitmap: missing data.",
                             "ERROR: CProbeViewDlg::SetBitmap: missing MultiSliceParams.",
                             "ERROR: CProbeViewDlg::SetBitmap: missing SVParams."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ProbeViewTest, RefreshTimerStartsOnceStopsOnceAndEachTickRendersAgain)
{
    std::vector<float> data(32 * 32, 1.0f);
    Open(32, 32);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    EXPECT_EQ(viewer->StartRefreshTimer(200), 0);
    EXPECT_EQ(viewer->StartRefreshTimer(200), 101);
    EXPECT_TRUE(session->HasTimer(viewer->m_hWnd, 101));

    // The calculation writes; the next tick shows it.
    data[5] = 9.0f;
    Tick(199);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMax, 1.0f);
    Tick(1);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMax, 9.0f);
    data[6] = 12.0f;
    Tick(200);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMax, 12.0f);

    EXPECT_NE(viewer->StopRefreshTimer(), 0);
    EXPECT_EQ(viewer->StopRefreshTimer(), 0);
    EXPECT_FALSE(session->HasTimer(viewer->m_hWnd, 101));
    data[7] = 20.0f;
    Tick(1000);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMax, 12.0f);

    const std::string text = LogText();
    for (const char* line : {"CProbeViewDlg::StartRefreshTimer: Refresh timer started.",
                             "CProbeViewDlg::StartRefreshTimer: No action, refresh timer is already running.",
                             "CProbeViewDlg::StartRefreshTimer: Refresh timer stopped."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ProbeViewTest, DetachedDataAreNeitherDrawnNorReadNorSaved)
{
    std::vector<float> data = Ramp(32, 32);
    Open(32, 32);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->StartRefreshTimer(200);
    // The owner detaches before it frees the array; ticks then log and read nothing.
    EXPECT_EQ(viewer->SetBitmap(nullptr), 0);
    data.assign(data.size(), -1.0f);
    data.clear();
    data.shrink_to_fit();
    Tick(200);
    float x = 0, y = 0, value = 0;
    EXPECT_EQ(viewer->GetDataValueAt(CPoint(3, 3), x, y, value), 0);
    EXPECT_NE(LogText().find("ERROR: CProbeViewDlg::SetBitmap: missing data."), std::string::npos);
}

TEST_F(ProbeViewTest, SettingsThatNoLongerDescribeTheShownArrayAreNotRenderedFromIt)
{
    std::vector<float> small = Ramp(16, 16);
    Open(16, 16);
    ASSERT_EQ(viewer->SetBitmap(small.data()), 1);
    // The owner swaps in a block of a larger result before it hands over the new array.
    CProbeViewParams larger;
    larger.m_nDataNX = larger.m_nDataNY = 512;
    larger.SetZoom(0);
    larger.m_pSVParams = &structureView;
    viewer->SetViewParams(&larger);
    viewer->OnButtonRefresh();
    EXPECT_EQ(viewer->m_DataBitmap.m_nDisplayNX, 16u);
    float x = 0, y = 0, value = 0;
    // Read-outs stay inside the array that was handed over.
    ASSERT_EQ(viewer->GetDataValueAt(CPoint(500, 0), x, y, value), 1);
    EXPECT_EQ(value, small.back());
    EXPECT_NE(LogText().find("the shown data hold 16 x 16"), std::string::npos);
    viewer->SetViewParams(&view);
}

TEST_F(ProbeViewTest, OptionsRunTheTimerUntilBothOptionWindowsAreHidden)
{
    std::vector<float> data = Ramp(32, 32);
    Open(32, 32);
    viewer->m_nOptionsPlacement = 2;
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    EXPECT_TRUE(viewer->m_OptionsDlg.IsWindowVisible());
    EXPECT_FALSE(viewer->m_StructureOptionsDlg.IsWindowVisible());
    EXPECT_EQ(viewer->m_nRefreshPeriod, 100u);
    // Right of the viewer, top edges aligned.
    CRect own, options;
    viewer->GetWindowRect(&own);
    viewer->m_OptionsDlg.GetWindowRect(&options);
    EXPECT_EQ(options.left, own.right);
    EXPECT_EQ(options.top, own.top);

    // A change in the options shows at the next tick.
    ASSERT_TRUE(UserInput::SelectItem(viewer->m_OptionsDlg.GetDlgItem(CProbeViewOptionsDlg::IDC_PALETTE)->m_hWnd, 4));
    EXPECT_EQ(view.m_nPalette, 4);
    Tick(100);
    EXPECT_EQ(viewer->m_DataBitmap.m_nPalette, 4);
    EXPECT_TRUE(session->HasTimer(viewer->m_hWnd, 101));

    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsDlg.GetDlgItem(IDOK)->m_hWnd));
    EXPECT_FALSE(viewer->m_OptionsDlg.IsWindowVisible());
    Tick(100);
    EXPECT_FALSE(session->HasTimer(viewer->m_hWnd, 101));
    EXPECT_EQ(viewer->m_nRefreshTimer, 0u);

    // A timer the owner started is not stopped by closing the options.
    EXPECT_EQ(viewer->StartRefreshTimer(200), 0);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsDlg.GetDlgItem(IDOK)->m_hWnd));
    Tick(200);
    EXPECT_TRUE(session->HasTimer(viewer->m_hWnd, 101));
}

TEST_F(ProbeViewTest, TheOptionsWindowOfTheContentGoesWhereThePlacementSays)
{
    std::vector<float> data = Ramp(32, 32);
    Open(32, 32);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    // The view alone on the screen: the options window goes where nothing is in its way.
    owner.ShowWindow(SW_HIDE);
    CRect own, dataOptions, structureOptions;
    viewer->GetWindowRect(&own);
    // Room on every side, so that each place lies on the screen.
    viewer->MoveWindow(700, 480, own.Width(), own.Height());
    viewer->GetWindowRect(&own);
    viewer->m_OptionsDlg.GetWindowRect(&dataOptions);
    viewer->m_StructureOptionsDlg.GetWindowRect(&structureOptions);
    const CSize size = dataOptions.Size();
    const struct {
        int content, placement;
        CPoint corner;
    } cases[] = {
        // Left and above go by the size of the options window of the content: the structure options' own size
        // at first; afterwards both windows have the data options' size. A window that would cover the view
        // there (the data options' size is larger) moves off it.
        {0, 1, {std::min(own.left - structureOptions.Width(), own.left - size.cx), own.top}},
        {0, 3, {own.left, own.top - size.cy}},
        // The centre of the view would cover the view: beside it, as near the centre as may be (below it,
        // the nearer side, where the window's top-left corner keeps the centre's x).
        {1, 0, {(own.left + own.right) / 2, own.bottom}},
        {1, 1, {own.left - size.cx, own.top}},
        {1, 2, {own.right, own.top}},
        {1, 3, {own.left, own.top - size.cy}},
        {1, 4, {own.left, own.bottom}},
        // The screen's origin, beside the view as near the origin as may be: above it, sharing the
        // pixel of its left edge.
        {1, 7, {own.left - size.cx + 1, own.top - size.cy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.content << " " << c.placement);
        viewer->m_nContent = c.content;
        viewer->m_nOptionsPlacement = c.placement;
        ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
        CKVDialog& shown = c.content == 0 ? static_cast<CKVDialog&>(viewer->m_StructureOptionsDlg)
                                          : static_cast<CKVDialog&>(viewer->m_OptionsDlg);
        CKVDialog& hidden = c.content == 0 ? static_cast<CKVDialog&>(viewer->m_OptionsDlg)
                                           : static_cast<CKVDialog&>(viewer->m_StructureOptionsDlg);
        EXPECT_TRUE(shown.IsWindowVisible());
        EXPECT_FALSE(hidden.IsWindowVisible());
        CRect r;
        shown.GetWindowRect(&r);
        EXPECT_EQ(r.TopLeft(), c.corner);
        EXPECT_EQ(r.Size(), size);
    }
    // Without display settings "Options" shows nothing.
    viewer->m_OptionsDlg.ShowWindow(SW_HIDE);
    viewer->SetViewParams(nullptr);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    EXPECT_FALSE(viewer->m_StructureOptionsDlg.IsWindowVisible());
    EXPECT_FALSE(viewer->m_OptionsDlg.IsWindowVisible());
    viewer->SetViewParams(&view);
}

// A view docked at the screen's edge: an options window whose place lies off the screen goes beside the
// view as near that place as the screen allows, off the view; it is never cut off.
TEST_F(ProbeViewTest, TheOptionsWindowStaysOnTheScreenBesideAViewAtTheScreensEdge)
{
    std::vector<float> data = Ramp(32, 32);
    Open(32, 32);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    owner.ShowWindow(SW_HIDE);
    const CRect screen(0, 0, 1920, 1080);
    CRect own, options;
    viewer->GetWindowRect(&own);
    viewer->m_OptionsDlg.GetWindowRect(&options);
    const CSize size = options.Size();
    struct Case {
        const char* what;
        int placement;
        CPoint viewAt;
        CPoint corner;  // where the options window goes, from the view's own corner
    };
    const int w = own.Width(), h = own.Height();
    // Off the screen, it goes to the side of the view nearest its usual place, off the view: the view is
    // lower than it is wide, so below or above it rather than its other side.
    ASSERT_LT(h, w);
    const Case cases[] = {
        {"right of a view at the right edge: below it", 2, {1920 - w, 100}, {1920 - size.cx, 100 + h}},
        {"left of a view at the left edge: below it", 1, {0, 100}, {0, 100 + h}},
        {"right of a view with room: unchanged", 2, {300, 100}, {300 + w, 100}},
        {"below a view at the bottom edge: above it", 4, {600, 1080 - h}, {600, 1080 - h - size.cy}},
        {"above a view at the top edge: below it", 3, {600, 0}, {600, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewer->MoveWindow(c.viewAt.x, c.viewAt.y, w, h);
        viewer->m_nOptionsPlacement = c.placement;
        ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
        ASSERT_TRUE(viewer->m_OptionsDlg.IsWindowVisible());
        viewer->m_OptionsDlg.GetWindowRect(&options);
        EXPECT_EQ(options.TopLeft(), c.corner);
        CRect on;
        EXPECT_TRUE(on.IntersectRect(options, screen) && on == options);
        viewer->m_OptionsDlg.ShowWindow(SW_HIDE);
    }
}

TEST_F(ProbeViewTest, KeysGoToTheOwnerAndNeverCloseTheViewer)
{
    std::vector<float> data = Ramp(32, 32);
    Open(32, 32);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->StartRefreshTimer(200);
    for (UINT key : {UINT('R'), UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(VK_F1)})
        ASSERT_TRUE(UserInput::Key(viewer->m_SaveButton.m_hWnd, key));
    ASSERT_TRUE(UserInput::Key(viewer->m_PictureBox.m_hWnd, 'S'));
    session->PumpMessages();
    EXPECT_EQ(owner.keys, (std::vector<UINT>{'R', VK_RETURN, VK_ESCAPE, VK_F1, 'S'}));
    // Enter and Escape reached neither OK nor Cancel: the timer runs and the options windows exist.
    EXPECT_TRUE(session->HasTimer(viewer->m_hWnd, 101));
    EXPECT_NE(viewer->m_OptionsDlg.m_hWnd, nullptr);
    EXPECT_TRUE(viewer->IsWindowVisible());

    // OK and Cancel stop the timer and remove the options windows; "Options" then does nothing.
    viewer->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
    EXPECT_FALSE(session->HasTimer(viewer->m_hWnd, 101));
    EXPECT_EQ(viewer->m_OptionsDlg.m_hWnd, nullptr);
    EXPECT_EQ(viewer->m_StructureOptionsDlg.m_hWnd, nullptr);
    EXPECT_TRUE(viewer->IsWindowVisible());
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    EXPECT_FALSE(session->HasTimer(viewer->m_hWnd, 101));
}

TEST_F(ProbeViewTest, StructuresOfTheObjectAndOfOneSliceFollowTheThickness)
{
    BuildSlices(ms, {{0.2f, 38}, {0.15f, 22}, {0.1f, 8}}, {0, 1, 2, 7});
    Open(64, 64, 0, 0);
    CStructureBitmap& b = viewer->m_StructureBitmap;
    auto listed = [&] {
        std::vector<const CStructureParams*> out;
        for (int i = 0; i < b.m_nStructures; ++i)
            out.push_back(b.m_ppStructureList[size_t(i)]);
        return out;
    };
    const CStructureParams* s0 = &ms.m_Slices[0].m_Structure;
    const CStructureParams* s1 = &ms.m_Slices[1].m_Structure;
    const CStructureParams* s2 = &ms.m_Slices[2].m_Structure;

    // Top of the list is the deepest position; a stack entry past the last slice means the last one.
    ms.m_nObjectSlices = 4;
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    EXPECT_EQ(listed(), (std::vector<const CStructureParams*>{s2, s2, s1, s0}));
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), "3 species");
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), "4 sites");
    ASSERT_EQ(viewer->m_StructureOptionsDlg.m_AtomTypes.size(), 3u);
    EXPECT_EQ(viewer->m_StructureOptionsDlg.m_AtomTypes[0].m_nZ, 8);
    EXPECT_EQ(viewer->m_StructureOptionsDlg.m_AtomTypes[2].m_nZ, 38);

    ms.m_nObjectSlices = 9;  // beyond the stack: all of it
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    EXPECT_EQ(listed().size(), 4u);

    // One slice: the one at position k - 1, drawn as deep as positions 0 .. k - 1 together.
    ms.m_nObjectSlices = 2;
    ASSERT_EQ(viewer->PrepareSliceStructure(), 1);
    EXPECT_EQ(listed(), (std::vector<const CStructureParams*>{s1}));
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    EXPECT_FLOAT_EQ(s1->m_vProjBox.z, 0.35f);
    EXPECT_EQ(view.m_nViewNX, 64);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), "1 species");

    // Stack length + 1 counts as the whole stack.
    ms.m_nObjectSlices = 5;
    ASSERT_EQ(viewer->PrepareSliceStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    EXPECT_FLOAT_EQ(s2->m_vProjBox.z, 0.2f + 0.15f + 0.1f + 0.1f);

    // Thickness 0 shows no structure, at depth 0.
    ms.m_nObjectSlices = 0;
    for (auto prepare : {&CProbeViewDlg::PrepareSliceStructure, &CProbeViewDlg::PrepareObjectStructure}) {
        ASSERT_EQ(((*viewer).*prepare)(), 1);
        EXPECT_TRUE(listed().empty());
        ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), "0 species");
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), "0 sites");
        EXPECT_TRUE(viewer->m_StructureOptionsDlg.m_AtomTypes.empty());
    }

    // No slices at all, and no parameters.
    ms.m_nObjectSlices = 2;
    ms.m_Slices.clear();
    EXPECT_EQ(viewer->PrepareSliceStructure(), 1);
    EXPECT_EQ(viewer->PrepareObjectStructure(), 1);
    EXPECT_TRUE(listed().empty());
    viewer->m_pMSParams = nullptr;
    EXPECT_EQ(viewer->PrepareObjectStructure(), 0);
    EXPECT_EQ(viewer->PrepareSliceStructure(), 0);
    EXPECT_NE(LogText().find("ERROR (CProbeViewDlg::PrepareSliceStructure) Failed due to missing MultiSliceParams."),
              std::string::npos);
}

TEST_F(ProbeViewTest, ReleasedStructuresAreNotReadUntilPreparedAgain)
{
    BuildSlices(ms, {{0.2f, 38}}, {0});
    ms.m_nObjectSlices = 1;
    Open(64, 64, 0, 0);
    ASSERT_EQ(viewer->PrepareSliceStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    float x = 0, y = 0;
    std::string label;
    ASSERT_EQ(viewer->GetStructureInfoAt(CPoint(32, 31), x, y, label), 1);
    EXPECT_EQ(label, "Sr_1");
    EXPECT_FLOAT_EQ(x, 0.32f);
    ASSERT_EQ(viewer->GetStructureInfoAt(CPoint(2, 62), x, y, label), 1);
    EXPECT_EQ(label, "vacuum");

    // The owner is about to rebuild the slices.
    viewer->ReleaseStructureList();
    ms.m_Slices.clear();
    ms.m_Slices.shrink_to_fit();
    EXPECT_EQ(viewer->GetStructureInfoAt(CPoint(32, 31), x, y, label), 0);
    viewer->UpdateInfoBar();
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), "0 sites");
    // The picture box's tip reads nothing either.
    const std::string before = viewer->m_PictureBox.m_pToolTip->GetToolText(&viewer->m_PictureBox);
    ASSERT_TRUE(UserInput::Mouse(viewer->m_PictureBox.m_hWnd, WM_MOUSEMOVE, CPoint(32, 31)));
    EXPECT_EQ(viewer->m_PictureBox.m_pToolTip->GetToolText(&viewer->m_PictureBox), before);

    BuildSlices(ms, {{0.2f, 8}}, {0});
    ASSERT_EQ(viewer->PrepareSliceStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    ASSERT_EQ(viewer->GetStructureInfoAt(CPoint(32, 31), x, y, label), 1);
    EXPECT_EQ(label, "O_1");
}

}  // namespace
