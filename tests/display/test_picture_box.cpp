// The picture box on the headless backend: content, marker drawing and clipping, and what the mouse
// does to the marker, the scan offset and the read-out tip, with a fake viewer as owner.
#include "DisplayUiFixture.h"

#include "display/DataBitmap.h"
#include "display/StructureBitmap.h"
#include "display/windows/PictureBox.h"
#include "display/windows/ScanFrameOverlay.h"
#include "params/DrawingLayout.h"
#include "params/MultiSliceParams.h"

#include <clocale>
#include <string>
#include <vector>

namespace {

// A viewer of a 40 x 40 view: 0.1 nm per pixel in x, 0.2 nm in y, data value 1.5 everywhere.
class FakeViewer : public CPictureBoxOwner {
public:
    int GetStructureInfoAt(CPoint p, float& x, float& y, std::string& label) override
    {
        if (!Inside(p, x, y))
            return 0;
        label = "Sr_1 O_1";
        return 1;
    }
    int GetDataValueAt(CPoint p, float& x, float& y, float& value) override
    {
        if (!Inside(p, x, y))
            return 0;
        value = 1.5f;
        return 1;
    }
    CMultiSliceParams* GetScanParams() override { return haveScan ? &scan : nullptr; }
    void UpdateScanFrame() override { ++scanUpdates; }

    bool Inside(CPoint p, float& x, float& y) const
    {
        if (p.x < 0 || p.y < 0 || p.x >= 40 || p.y >= 40)
            return false;
        x = 0.1f * static_cast<float>(p.x);
        y = 0.2f * static_cast<float>(39 - p.y);
        return true;
    }

    CMultiSliceParams scan;
    bool haveScan = true;
    int scanUpdates = 0;
};

class PictureBoxTest : public DisplayUiTest {
protected:
    void SetUp() override
    {
        DisplayUiTest::SetUp();
        ASSERT_TRUE(host.Create(790));
        box.m_pOwner = &viewer;
        box.m_pMarker = &marker;
        box.m_pDrawSpec = &drawing;
        box.m_pScanFrame = &frame;
        box.m_pViewSize = viewSize;
        box.m_nPaintMode = 1;
        ASSERT_TRUE(box.Create(nullptr, "PictureBox", WS_CHILD | WS_VISIBLE, CRect(5, 35, 5 + kW, 35 + kH), &host, 5003));
        drawing.m_nScrollX = drawing.m_nScrollY = 0;
    }

    const CBitmap& Paint()
    {
        box.Invalidate();
        box.UpdateWindow();
        return *box.GetBackBuffer();
    }
    static COLORREF At(const CBitmap& b, int x, int y) { return PixelToColorRef(b.GetRow(y)[x]); }
    std::string Tip() const { return box.m_pToolTip->GetToolText(const_cast<CPictureBox*>(&box)); }

    static constexpr int kW = 60, kH = 50;
    CDialog host{790};
    CPictureBox box;
    FakeViewer viewer;
    CPoint marker{0, 0};
    DrawingSpec drawing;
    ScanFrameOverlay frame;
    int viewSize[2] = {40, 40};
};

TEST_F(PictureBoxTest, ContentByPaintMode)
{
    // Data mode without a bitmap: black.
    EXPECT_EQ(At(Paint(), 30, 20), RGB(0, 0, 0));
    // Data mode with a picture, scrolled by (1, 0).
    CDataBitmap data;
    const float values[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    data.m_nRangeMode = 1;
    ASSERT_EQ(data.SetData(values, 2, 2, 1.0f), 1);
    box.m_pDataBitmap = &data;
    drawing.m_nScrollX = 1;
    const CBitmap& b = Paint();
    EXPECT_EQ(At(b, 0, 0), RGB(255, 255, 255));
    // Structure mode: background of the view settings without a picture, black without a bitmap.
    box.m_nPaintMode = 0;
    EXPECT_EQ(At(Paint(), 30, 20), RGB(0, 0, 0));
    CStructureBitmap structure;
    structure.m_SVParams.m_nBackColor = 0x00112233;
    box.m_pStructureBitmap = &structure;
    EXPECT_EQ(At(Paint(), 30, 20), RGB(0x11, 0x22, 0x33));
}

TEST_F(PictureBoxTest, MarkerArrowheadsInXorAndMarkerColourWithTheCentreLeftFree)
{
    box.m_bMarker = 1;
    box.m_crMarker = RGB(255, 0, 0);
    const COLORREF outer = RGB(255, 0, 0) ^ 0x808080u, inner = RGB(255, 0, 0), white = RGB(255, 255, 255);
    ASSERT_EQ(outer, RGB(127, 128, 128));
    // Marker at view (35, 32), scrolled by (5, 7): drawn around client (30, 25).
    marker = CPoint(35, 32);
    drawing.m_nScrollX = 5;
    drawing.m_nScrollY = 7;
    const CBitmap& b = Paint();
    const int x = 30, y = 25;
    EXPECT_EQ(At(b, x, y), RGB(0, 0, 0));  // centre untouched
    struct Probe {
        int dx, dy;
        COLORREF color;
    };
    for (const Probe& p : {Probe{10, 0, outer}, Probe{-10, 0, outer}, Probe{0, 10, outer}, Probe{0, -10, outer},
                           Probe{1, 0, outer}, Probe{-1, 0, outer}, Probe{0, 1, outer}, Probe{0, -1, outer},
                           Probe{10, 2, outer}, Probe{-10, -2, outer},
                           Probe{8, 0, inner}, Probe{-8, 0, inner}, Probe{0, 8, inner}, Probe{0, -8, inner},
                           Probe{2, 0, inner}, Probe{5, 1, inner}, Probe{9, 0, white}, Probe{9, 1, white},
                           Probe{11, 0, RGB(0, 0, 0)}, Probe{1, 1, RGB(0, 0, 0)}})
        EXPECT_EQ(At(b, x + p.dx, y + p.dy), p.color) << p.dx << ", " << p.dy;
}

TEST_F(PictureBoxTest, AMarkerAtTheEdgeIsClipped)
{
    box.m_bMarker = 1;
    for (CPoint m : {CPoint(0, 0), CPoint(kW - 1, kH - 1), CPoint(-5, 20), CPoint(kW + 4, 20), CPoint(-100000, 100000)}) {
        marker = m;
        const CBitmap& b = Paint();
        ASSERT_EQ(b.GetWidth(), kW);
        if (m.x == 0) {
            EXPECT_EQ(At(b, 10, 0), RGB(127, 127, 127));  // the right arrowhead, top half cut off
            EXPECT_EQ(At(b, 0, 10), RGB(127, 127, 127));
        }
        if (m.x == -5) {
            EXPECT_EQ(At(b, 5, 20), RGB(127, 127, 127));  // only the tip of the right arrowhead
        }
    }
}

TEST_F(PictureBoxTest, ScanFrameWithoutAPictureDrawsWithoutFault)
{
    frame.m_bDrawPoints = frame.m_bDrawFrame = 1;
    frame.m_nPointsX = frame.m_nPointsY = 4;
    frame.m_fSizeX = frame.m_fSizeY = 100;
    viewSize[0] = viewSize[1] = 0;
    const CBitmap& b = Paint();
    EXPECT_EQ(At(b, 25, 25), RGB(255, 255, 255));  // a point off the axes, XOR white on black
}

TEST_F(PictureBoxTest, ClicksAndDragsMoveMarkerAndScanOffsetOnlyWithTheMarkerOn)
{
    box.m_pToolTip->Activate(TRUE);
    drawing.m_nScrollX = 5;
    drawing.m_nScrollY = 7;
    viewer.scan.m_fScanOffsetX = viewer.scan.m_fScanOffsetY = 9.0f;

    // Marker off: nothing moves.
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(12, 14), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(0, 0));
    EXPECT_EQ(box.m_bMarkerMoved, 0);
    EXPECT_EQ(viewer.scan.m_fScanOffsetX, 9.0f);
    EXPECT_EQ(viewer.scanUpdates, 0);

    // Marker on: marker, moved flag and scan offset follow the view pixel (17, 21).
    box.m_bMarker = 1;
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(12, 14), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(17, 21));
    EXPECT_EQ(box.m_bMarkerMoved, 1);
    EXPECT_FLOAT_EQ(viewer.scan.m_fScanOffsetX, 1.7f);
    EXPECT_FLOAT_EQ(viewer.scan.m_fScanOffsetY, 3.6f);
    EXPECT_EQ(viewer.scanUpdates, 1);

    // A free move over the view sets the tip; a drag moves the marker but never the tip.
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(3, 2)));
    EXPECT_EQ(Tip(), "x = 0.8, y = 6, val = 1.5");
    EXPECT_EQ(box.m_strTip, Tip());
    EXPECT_EQ(ui->Cursor(), IDC_CROSS);
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(20, 20), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(25, 27));
    EXPECT_FLOAT_EQ(viewer.scan.m_fScanOffsetX, 2.5f);
    EXPECT_EQ(viewer.scanUpdates, 2);
    EXPECT_EQ(Tip(), "x = 0.8, y = 6, val = 1.5");
    // A modifier key also keeps the tip.
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(4, 2), MK_SHIFT));
    EXPECT_EQ(Tip(), "x = 0.8, y = 6, val = 1.5");

    // Outside the view the read-out fails: the tip stays, and a click there moves the marker but not the scan.
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(50, 45)));
    EXPECT_EQ(Tip(), "x = 0.8, y = 6, val = 1.5");
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(50, 45), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(55, 52));
    EXPECT_FLOAT_EQ(viewer.scan.m_fScanOffsetX, 2.5f);
    EXPECT_EQ(viewer.scanUpdates, 2);

    // Without scan parameters (or without a scan frame) the marker moves alone.
    viewer.haveScan = false;
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(1, 1), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(6, 8));
    EXPECT_EQ(viewer.scanUpdates, 2);

    // Structure mode reads the atoms.
    box.m_nPaintMode = 0;
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(0, 2)));
    EXPECT_EQ(Tip(), "x = 0.5, y = 6, Sr_1 O_1");
}

// A click shows the marker at once; the moves of a drag only mark the picture for painting, so the
// moves that come in while a large picture paints share one paint, which shows the last place.
TEST_F(PictureBoxTest, TheMovesOfADragShareOnePaint)
{
    box.m_bMarker = 1;
    frame.m_bDrawPoints = 1;
    frame.m_nPointsX = frame.m_nPointsY = 8;
    frame.m_fSizeX = frame.m_fSizeY = 32;
    session->PumpMessages();
    const uint64_t paints = box.Data().presentCount;
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_LBUTTONDOWN, CPoint(10, 10), MK_LBUTTON));
    EXPECT_EQ(box.Data().presentCount, paints + 1);
    for (int k = 1; k <= 20; ++k)
        ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(10 + k, 12), MK_LBUTTON));
    EXPECT_EQ(marker, CPoint(30, 12));
    EXPECT_EQ(viewer.scanUpdates, 21);
    EXPECT_EQ(box.Data().presentCount, paints + 1);
    session->PumpMessages();
    EXPECT_EQ(box.Data().presentCount, paints + 2);
    const CBitmap* shown = ui->BackBuffer(box.m_hWnd);
    ASSERT_NE(shown, nullptr);
    const std::vector<uint32_t> last(shown->GetBits(), shown->GetBits() + size_t(kW) * kH);
    const CBitmap& fresh = Paint();
    EXPECT_EQ(std::vector<uint32_t>(fresh.GetBits(), fresh.GetBits() + size_t(kW) * kH), last);
    EXPECT_EQ(At(fresh, 30 + 5, 12), RGB(255, 255, 255));
}

TEST_F(PictureBoxTest, TheTipKeepsADecimalPointUnderADecimalCommaLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale on this machine";
    ASSERT_TRUE(UserInput::Mouse(box.m_hWnd, WM_MOUSEMOVE, CPoint(3, 2)));
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(Tip(), "x = 0.3, y = 7.4, val = 1.5");
}

} // namespace
