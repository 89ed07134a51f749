// The viewer makes only the part of its picture in view: what the picture box shows after zoom steps and
// scrolls is the whole zoomed picture's part there, for data and for structures; the refresh timer
// makes a picture only when the data or a setting changed since the last one.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

    // An edit of one display setting, and whether the picture shows it.
    struct Change {
        const char* what;
        std::function<void()> apply;
        std::function<bool()> follows;
    };
    // Each edit is redrawn once at the next tick of the options window's timer and shown; later
    // ticks make no picture. Redraws are counted by the line each writes at debug level 4.
    void ExpectOneRedrawEach(const std::vector<Change>& changes)
    {
        ASSERT_GE(log.m_nDebugLevel, 4u);
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            c.apply();
            const size_t before = Redraws();
            Tick(100);
            EXPECT_EQ(Redraws(), before + 1) << "the edit is redrawn once at the next tick";
            EXPECT_TRUE(c.follows()) << "the picture does not show the edit";
            // Once shown, the same state makes no more pictures (a setting that is no number included).
            const unsigned long made = viewer->m_nRenders;
            Tick(100);
            Tick(100);
            EXPECT_EQ(viewer->m_nRenders, made);
            EXPECT_EQ(Redraws(), before + 1);
        }
    }
    size_t Redraws() const
    {
        const std::string text = LogText();
        const std::string line = "CProbeViewDlg::SetBitmap - initialisation";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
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
// when the array or a display setting changed since the last one: idle ticks cost no picture, and
// an edit of any one setting redraws once at the next tick.
TEST_F(ProbeViewPartsTest, TicksMakeAPictureOnlyWhenTheDataOrASettingChanged)
{
    std::vector<float> data = Ramp(512, 512);
    log.m_nDebugLevel = 4;
    Open(512, 512, 3);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    ASSERT_EQ(viewer->m_nRefreshPeriod, 100u);
    session->PumpMessages();
    const unsigned long idle = viewer->m_nRenders;
    const size_t idleRedraws = Redraws();
    for (int t = 0; t < 10; ++t)
        Tick(100);
    EXPECT_EQ(viewer->m_nRenders, idle) << "ticks without a change made pictures";
    EXPECT_EQ(Redraws(), idleRedraws);

    // Every setting the tick compares, edited as the options window or the owner edits it, and what
    // the picture then shows of it.
    const CDataBitmap& shown = viewer->m_DataBitmap;
    ExpectOneRedrawEach({
        {"the palette chosen",
         [&] {
             ASSERT_TRUE(UserInput::SelectItem(
                 viewer->m_OptionsDlg.GetDlgItem(CProbeViewOptionsDlg::IDC_PALETTE)->m_hWnd, 5));
         },
         [&] { return shown.m_nPalette == 5; }},
        // The options window reads its sliders back with the palette: the owner's edit changes it alone.
        {"the palette set by the owner", [&] { view.m_nPalette = 3; }, [&] { return shown.m_nPalette == 3; }},
        {"the range mode", [&] { view.m_nRangeMode = 2; }, [&] { return shown.m_nRangeMode == 2; }},
        {"the manual range mode", [&] { view.m_nRangeMode = 0; }, [&] { return shown.m_nRangeMode == 0; }},
        {"a manual minimum that is no number", [&] { view.m_fRangeMin = NAN; },
         [&] { return std::isnan(shown.m_fRangeMin); }},
        {"the manual maximum", [&] { view.m_fRangeMax = 250000.0f; }, [&] { return shown.m_fRangeMax == 250000.0f; }},
        {"the contrast", [&] { view.m_fContrast = 1.75f; }, [&] { return shown.m_fContrast == 1.75f; }},
        {"the brightness", [&] { view.m_fBrightness = 0.25f; }, [&] { return shown.m_fBrightness == 0.25f; }},
        {"the gamma", [&] { view.m_fGamma = 2.0f; }, [&] { return shown.m_fGamma == 2.0f; }},
        {"the wrap", [&] { view.m_bWrap = 1; }, [&] { return shown.m_bWrap == 1; }},
        {"the modulo", [&] { view.m_fModulo = 77.0f; }, [&] { return shown.m_fModulo == 77.0f; }},
        {"the zoom", [&] { view.SetZoom(2); }, [&] { return shown.m_nDisplayNX == 2048u && view.m_nViewNX == 2048; }},
        {"the info fields' choice", [&] { view.m_nInfoBar = 2; },
         [&] { return Text(CProbeViewDlg::IDC_INFO_1).rfind("Min: ", 0) == 0; }},
        // Settings that no longer describe the shown array are refused, once.
        {"the data size", [&] { view.m_nDataNX = 256; },
         [&] { return LogText().find("the display parameters describe 256 x 512 values") != std::string::npos; }},
    });
    view.m_nDataNX = 512;
    view.m_nRangeMode = 1;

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
    log.m_nDebugLevel = 4;
    Open(512, 512, 4, 0);
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    ASSERT_TRUE(UserInput::Click(viewer->m_OptionsButton.m_hWnd));
    ASSERT_TRUE(viewer->m_StructureOptionsDlg.IsWindowVisible());
    session->PumpMessages();
    const unsigned long idle = viewer->m_nRenders;
    const size_t idleRedraws = Redraws();
    for (int t = 0; t < 10; ++t)
        Tick(100);
    EXPECT_EQ(viewer->m_nRenders, idle);
    EXPECT_EQ(Redraws(), idleRedraws);

    // Every structure view setting, and the picture's copy of it after the tick.
    const CStructureViewParams& drawn = viewer->m_StructureBitmap.m_SVParams;
    ExpectOneRedrawEach({
        {"the background", [&] { structureView.m_nBackColor = 0xFF203040u; },
         [&] { return drawn.m_nBackColor == 0xFF203040u; }},
        {"the border colour", [&] { structureView.m_nBorderColor = 0xFF0000FFu; },
         [&] { return drawn.m_nBorderColor == 0xFF0000FFu; }},
        {"the second border colour", [&] { structureView.m_nBorderColor2 = 0xFF00FF00u; },
         [&] { return drawn.m_nBorderColor2 == 0xFF00FF00u; }},
        {"the border width", [&] { structureView.m_fBorderWidth = 3.0f; }, [&] { return drawn.m_fBorderWidth == 3.0f; }},
        {"the second border width", [&] { structureView.m_fBorderWidth2 = 4.5f; },
         [&] { return drawn.m_fBorderWidth2 == 4.5f; }},
        {"the smallest radius", [&] { structureView.m_fMinRadius = 0.03f; }, [&] { return drawn.m_fMinRadius == 0.03f; }},
        {"the largest radius", [&] { structureView.m_fMaxRadius = 0.12f; }, [&] { return drawn.m_fMaxRadius == 0.12f; }},
        {"the colour scheme",
         [&] {
             structureView.m_nScheme = 3;
             structureView.ApplyColorScheme(3, structureView.m_nAlpha);
         },
         [&] { return drawn.m_nScheme == 3 && drawn.GetAtomColor(38) == structureView.GetAtomColor(38); }},
        // The picture takes the scheme's colours from the scheme and the opacity: each alone counts.
        {"the scheme alone", [&] { structureView.m_nScheme = 5; }, [&] { return drawn.m_nScheme == 5; }},
        {"the opacity alone", [&] { structureView.m_nAlpha = 200; },
         [&] { return drawn.m_nAlpha == 200 && (drawn.GetAtomColor(38) >> 24) == 200u; }},
        {"one element's own colour",
         [&] {
             structureView.m_pUserColors[38] = 0x00123456u;
             structureView.m_pUserColorSet[38] = 1;
         },
         [&] { return (drawn.GetAtomColor(38) & 0xFFFFFFu) == 0x123456u; }},
    });
}

} // namespace
