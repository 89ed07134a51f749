// The viewer makes only the part of its picture in view: what the picture box shows after zoom steps and
// scrolls is the whole zoomed picture's part there, for data and for structures; the refresh timer
// makes a picture only when the data or a setting changed since the last one.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <cmath>

namespace {

class ProbeViewPartsTest : public ProbeViewTest {
protected:
    // The picture box's pixels as shown.
    std::vector<std::uint32_t> Shown()
    {
        viewer->m_PictureBox.Invalidate();
        viewer->m_PictureBox.UpdateWindow();
        const CBitmap* b = ui->BackBuffer(viewer->m_PictureBox.m_hWnd);
        EXPECT_NE(b, nullptr);
        return b ? std::vector<std::uint32_t>(b->GetBits(), b->GetBits() + size_t(b->GetWidth()) * b->GetHeight())
                 : std::vector<std::uint32_t>();
    }
    // The same window area drawn from a picture made whole.
    template <class Picture>
    std::vector<std::uint32_t> Expected(const Picture& whole)
    {
        CRect client;
        viewer->m_PictureBox.GetClientRect(&client);
        CBitmap target;
        EXPECT_TRUE(target.CreateBitmap(client.Width(), client.Height()));
        CDC dc;
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        dc.SelectObject(&target);
        dc.FillSolidRect(client, RGB(0, 0, 0));
        whole.Draw(&dc, client.Width(), client.Height(), viewer->m_nScrollH, viewer->m_nScrollV);
        dc.SelectObject(static_cast<CBitmap*>(nullptr));
        std::vector<std::uint32_t> out(target.GetBits(), target.GetBits() + size_t(client.Width()) * client.Height());
        return out;
    }
    // The colours shown are those of the whole picture there, and the bitmap holds no more than the
    // view shows.
    template <class Picture>
    void ExpectShownAs(std::vector<std::uint32_t> shown, const Picture& whole, const CImage& held)
    {
        std::vector<std::uint32_t> expected = Expected(whole);
        // The window's back buffer keeps the top byte the toolkit sets: colours only.
        for (auto* pixels : {&shown, &expected})
            for (std::uint32_t& p : *pixels)
                p &= 0x00FFFFFFu;
        EXPECT_EQ(shown, expected);
        EXPECT_LE(held.GetWidth(), viewer->m_nPictureW);
        EXPECT_LE(held.GetHeight(), viewer->m_nPictureH);
    }

public:
    struct Move {
        const char* what;
        bool horizontal;
        UINT code;
        int track;
    };

protected:
    // The user's moves: zoom steps up to `step`, then scroll moves on the bars that show.
    void ZoomAndScroll(int step, const std::vector<Move>& moves)
    {
        for (int s = view.m_nZoomStep; s < step; ++s)
            Spin(true);
        for (int s = view.m_nZoomStep; s > step; --s)
            Spin(false);
        ASSERT_EQ(view.m_nZoomStep, step);
        for (const Move& m : moves) {
            const CScrollBar& bar = m.horizontal ? viewer->m_HScroll : viewer->m_VScroll;
            if (bar.IsWindowVisible()) {
                ASSERT_TRUE(UserInput::Scroll(bar.m_hWnd, m.code, m.track)) << m.what;
            }
        }
    }
};

const std::vector<std::pair<int, std::vector<ProbeViewPartsTest::Move>>>& Walks()
{
    using M = ProbeViewPartsTest::Move;
    static const std::vector<std::pair<int, std::vector<M>>> walks = {
        {0, {}},
        {-1, {}},
        {2, {{"three lines right", true, SB_LINERIGHT, 0}, {"", true, SB_LINERIGHT, 0}, {"", true, SB_LINERIGHT, 0}}},
        {3, {{"a page down", false, SB_PAGEDOWN, 0}, {"thumb to 100", true, SB_THUMBTRACK, 100}}},
        {4, {{"to the bottom", false, SB_BOTTOM, 0}, {"to the right end", true, SB_BOTTOM, 0}}},
        {4, {{"to the top", false, SB_TOP, 0}, {"a line up at the top", false, SB_LINEUP, 0}}},
    };
    return walks;
}

TEST_F(ProbeViewPartsTest, DataShownAtAnyZoomAndScrollAreTheWholePicturesPart)
{
    const int nx = 96, ny = 80;
    std::vector<float> data(size_t(nx) * ny);
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            data[size_t(y) * nx + x] = std::sin(0.21f * float(x)) * std::cos(0.17f * float(y)) * 4.0f + 0.02f * float(y);
    struct Look {
        const char* name;
        int palette, wrap, rangeMode;
    };
    for (const Look& look : {Look{"temperature, minimum to maximum", 1, 0, 1}, Look{"wrapped, sunset, symmetric", 6, 1, 2}}) {
        for (const auto& [step, moves] : Walks()) {
            SCOPED_TRACE(Format("%s, zoom step %d", look.name, step));
            view.m_nPalette = look.palette;
            view.m_bWrap = look.wrap;
            view.m_fModulo = 1.5f;
            view.m_nRangeMode = look.rangeMode;
            Open(nx, ny, 0);
            ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
            ZoomAndScroll(step, moves);
            const std::vector<std::uint32_t> shown = Shown();
            CDataBitmap whole;
            whole.m_nPalette = look.palette;
            whole.m_bWrap = look.wrap;
            whole.m_fModulo = 1.5f;
            whole.m_nRangeMode = look.rangeMode;
            ASSERT_EQ(whole.SetData(data.data(), nx, ny, view.m_fZoom), 1);
            ExpectShownAs(shown, whole, viewer->m_DataBitmap.m_Image);
            viewer.reset();
        }
    }
}

TEST_F(ProbeViewPartsTest, StructuresShownAtAnyZoomAndScrollAreTheWholePicturesPart)
{
    BuildSlices(ms, {{0.2f, 38}, {0.15f, 8}}, {0, 1, 0});
    // Atoms at the cell's edges: their discs wrap across the picture's.
    ASSERT_EQ(ms.m_Slices[0].m_Structure.AddAtom(22, 0, 0.005f, 1, 0.02f, 0.97f, 0.5f), 1);
    ms.m_nObjectSlices = 3;
    structureView.m_fBorderWidth = 1.5f;
    for (const auto& [step, moves] : Walks()) {
        SCOPED_TRACE(Format("zoom step %d", step));
        Open(100, 100, 0, 0);
        ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
        ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
        ZoomAndScroll(step, moves);
        const std::vector<std::uint32_t> shown = Shown();
        // The same structures, stack positions 2, 1, 0, drawn whole into a picture of the zoomed size.
        CStructureBitmap whole;
        whole.SetViewParams(structureView);
        whole.AllocateStructureList(3);
        for (int k = 2; k >= 0; --k)
            whole.AddStructure(&ms.m_Slices[ms.m_SliceStack[size_t(k)]].m_Structure);
        const int size = int(100 * view.m_fZoom + 0.5f);
        ASSERT_EQ(whole.PrepareStructureImageXYZ(3, 1, size, size, CV3D(0.4f, 0.4f, 0.2f + 0.15f + 0.2f), CV3D()), 1);
        ExpectShownAs(shown, whole, viewer->m_StructureBitmap.m_Image);
        viewer.reset();
    }
}

// The timer of an open options window (and the owner's during a calculation) makes a picture only
// when the array or a display setting changed since the last one: idle ticks cost no picture.
TEST_F(ProbeViewPartsTest, TicksMakeAPictureOnlyWhenTheDataOrASettingChanged)
{
    std::vector<float> data = Ramp(512, 512);
    Open(512, 512, 3);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    ASSERT_EQ(viewer->m_nRefreshPeriod, 100u);
    session->PumpMessages();
    const unsigned long idle = viewer->m_nRenders;
    for (int t = 0; t < 10; ++t)
        Tick(100);
    EXPECT_EQ(viewer->m_nRenders, idle) << "ticks without a change made pictures";

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"the palette chosen", [&] {
             ASSERT_TRUE(UserInput::SelectItem(
                 viewer->m_OptionsDlg.GetDlgItem(CProbeViewOptionsDlg::IDC_PALETTE)->m_hWnd, 5));
         }},
        {"the range mode", [&] { view.m_nRangeMode = 2; }},
        {"a manual range that is no number", [&] {
             view.m_nRangeMode = 0;
             view.m_fRangeMin = NAN;
         }},
        {"the gamma", [&] { view.m_fGamma = 2.0f; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply();
        const unsigned long before = viewer->m_nRenders;
        Tick(100);
        EXPECT_GT(viewer->m_nRenders, before);
        EXPECT_EQ(viewer->m_DataBitmap.m_nPalette, view.m_nPalette);
        // Once shown, the same state makes no more pictures (a setting that is no number included).
        const unsigned long shown = viewer->m_nRenders;
        Tick(100);
        Tick(100);
        EXPECT_EQ(viewer->m_nRenders, shown);
    }

    // The owner's timer while a calculation fills the array: what it writes shows at the next tick,
    // ticks without a write make nothing.
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsDlg.GetDlgItem(IDOK)->m_hWnd));
    Tick(100);
    ASSERT_FALSE(session->HasTimer(viewer->m_hWnd, CProbeViewDlg::kRefreshTimer));
    ASSERT_EQ(viewer->StartRefreshTimer(200), 0);
    Tick(200);
    const unsigned long filling = viewer->m_nRenders;
    for (int t = 0; t < 5; ++t)
        Tick(200);
    EXPECT_EQ(viewer->m_nRenders, filling);
    data[1234] = -7.0f;
    Tick(200);
    EXPECT_GT(viewer->m_nRenders, filling);
    EXPECT_EQ(viewer->m_DataBitmap.m_fMin, -7.0f);
    const unsigned long written = viewer->m_nRenders;
    Tick(200);
    EXPECT_EQ(viewer->m_nRenders, written);
    viewer->StopRefreshTimer();

    // "Refresh" always makes the picture again.
    const unsigned long before = viewer->m_nRenders;
    viewer->OnButtonRefresh();
    EXPECT_GT(viewer->m_nRenders, before);
}

TEST_F(ProbeViewPartsTest, StructureTicksMakeAPictureOnlyWhenTheStructureViewChanged)
{
    BuildSlices(ms, {{0.2f, 38}}, {0});
    ms.m_nObjectSlices = 1;
    Open(512, 512, 4, 0);
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    ASSERT_TRUE(viewer->m_StructureOptionsDlg.IsWindowVisible());
    session->PumpMessages();
    const unsigned long idle = viewer->m_nRenders;
    for (int t = 0; t < 10; ++t)
        Tick(100);
    EXPECT_EQ(viewer->m_nRenders, idle);
    structureView.m_nBackColor = 0xFF203040u;
    Tick(100);
    EXPECT_GT(viewer->m_nRenders, idle);
    EXPECT_EQ(viewer->m_StructureBitmap.m_SVParams.m_nBackColor, 0xFF203040u);
    const unsigned long shown = viewer->m_nRenders;
    Tick(100);
    EXPECT_EQ(viewer->m_nRenders, shown);
}

} // namespace
