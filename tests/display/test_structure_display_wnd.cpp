// The structure window on the headless backend: what it paints without and with a picture, where its
// slice lines fall, and how it lets clicks through to the dialog that owns it.
#include "DisplayUiFixture.h"

#include "display/StructureBitmap.h"
#include "display/windows/StructureDisplayWnd.h"

#include <algorithm>
#include <vector>

namespace {

class COwnerDlg : public CDialog {
public:
    COwnerDlg() : CDialog(700) {}
    void OnLButtonDown(UINT, CPoint point) override { downs.push_back(point); }
    std::vector<CPoint> downs;
};

class StructureDisplayWndTest : public DisplayUiTest {
protected:
    void SetUp() override
    {
        DisplayUiTest::SetUp();
        AddTemplates("dialog 700 \"Orient\" 200 120 caption visible\nend\n");
        ASSERT_TRUE(owner.Create(700));
    }

    void Make()
    {
        ASSERT_TRUE(wnd.Create(nullptr, "Structure", WS_CHILD | WS_VISIBLE, CRect(10, 20, 10 + kW, 20 + kH), &owner, 5000));
    }
    const CBitmap& Paint()
    {
        wnd.Invalidate();
        wnd.UpdateWindow();
        return *wnd.GetBackBuffer();
    }
    static std::uint32_t At(const CBitmap& b, int x, int y) { return b.GetRow(y)[x] & 0xFFFFFF; }

    static constexpr int kW = 60, kH = 50;
    COwnerDlg owner;
    CStructureDisplayWnd wnd;
};

TEST_F(StructureDisplayWndTest, BlackWithoutBitmapBackgroundWithoutPictureThenThePicture)
{
    Make();
    // The back buffer starts black: paint something else first, so black must come from the window.
    CDC* dc = wnd.GetDC();
    dc->FillSolidRect(0, 0, kW, kH, RGB(1, 2, 3));
    wnd.ReleaseDC(dc);
    EXPECT_EQ(At(Paint(), 30, 25), 0u);

    CStructureBitmap bitmap;
    bitmap.m_SVParams.m_nBackColor = 0x00336699;
    wnd.m_pBitmap = &bitmap;
    const CBitmap& b = Paint();
    EXPECT_EQ(At(b, 0, 0), 0x336699u);
    EXPECT_EQ(At(b, kW - 1, kH - 1), 0x336699u);

    // A picture smaller than the window, scrolled by (2, 1): drawn at the corner from that offset.
    bitmap.m_SVParams.m_nBackColor = 0x00FFEEDD;
    ASSERT_EQ(bitmap.PrepareStructureImageXYZ(3, 1, 40, 30, CV3D(1, 1, 1), CV3D()), 1);
    static_cast<std::uint32_t*>(bitmap.m_Image.GetBits())[1 * 40 + 2] = 0x00010203;
    int scroll[3] = {2, 1, 0};
    wnd.m_pScroll = scroll;
    const CBitmap& c = Paint();
    EXPECT_EQ(At(c, 0, 0), 0x010203u);
    EXPECT_EQ(At(c, 37, 28), 0xFFEEDDu);
}

TEST_F(StructureDisplayWndTest, LinesFallOnTheRowsOfTheirHeightFractions)
{
    Make();
    CStructureBitmap bitmap;
    bitmap.m_SVParams.m_nBackColor = 0x00FFFFFF;
    wnd.m_pBitmap = &bitmap;
    int size[2] = {kW, 41};
    wnd.m_pImageSize = size;
    const float positions[3] = {0.0f, 1.0f, 0.5f};
    wnd.SetLines(3, positions, RGB(255, 0, 0));
    EXPECT_EQ(wnd.m_nLines, 3);

    struct Case {
        int scrollY, length;
        std::vector<int> rows;  // 0 -> Hp, 1 -> row 0, 0.5 -> Hp - trunc(Hp/2 + 0.5) = 20
    };
    for (const Case& c : {Case{0, kW, {41, 0, 20}}, Case{3, 25, {38, 17}}}) {
        int scroll[3] = {0, c.scrollY, c.length};
        wnd.m_pScroll = c.scrollY ? scroll : nullptr;
        const CBitmap& b = Paint();
        for (int y = 0; y < kH; ++y) {
            const bool line = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
            EXPECT_EQ(At(b, 0, y), line ? 0xFF0000u : 0xFFFFFFu) << "row " << y << ", scroll " << c.scrollY;
            // The line ends one pixel before its length.
            if (line) {
                EXPECT_EQ(At(b, c.length - 1, y), 0xFF0000u);
                if (c.length < kW) {
                    EXPECT_EQ(At(b, c.length, y), 0xFFFFFFu);
                }
            }
        }
    }

    // Count 0 removes the lines but takes the colour; no positions likewise.
    wnd.SetLines(0, positions, RGB(0, 255, 0));
    EXPECT_EQ(wnd.m_nLines, 0);
    EXPECT_FALSE(wnd.m_pfLines);
    EXPECT_EQ(wnd.m_crLines, RGB(0, 255, 0));
    wnd.SetLines(2, nullptr, RGB(0, 0, 255));
    EXPECT_EQ(wnd.m_nLines, 0);
    EXPECT_EQ(wnd.m_crLines, RGB(0, 0, 255));
    wnd.m_pScroll = nullptr;
    EXPECT_EQ(At(Paint(), 0, 41), 0xFFFFFFu);
}

TEST_F(StructureDisplayWndTest, WithTransparencyAClickReachesTheOwnerAndThePointIsStillWritten)
{
    wnd.m_bTransparent = 1;  // set before creation, as the owner does in its constructor
    Make();
    CPoint point(-1, -1);
    wnd.m_pPoint = &point;
    ASSERT_TRUE(UserInput::Mouse(wnd.m_hWnd, WM_LBUTTONDOWN, CPoint(7, 9), MK_LBUTTON));
    EXPECT_EQ(point, CPoint(7, 9));
    // The window lies at (10, 20) of the owner's client area.
    ASSERT_EQ(owner.downs.size(), 1u);
    EXPECT_EQ(owner.downs[0], CPoint(17, 29));

    // Opaque to the mouse: the owner hears nothing, a move still reports the point.
    wnd.SetTransparent(FALSE);
    ASSERT_TRUE(UserInput::Mouse(wnd.m_hWnd, WM_LBUTTONDOWN, CPoint(3, 4), MK_LBUTTON));
    EXPECT_EQ(owner.downs.size(), 1u);
    ASSERT_TRUE(UserInput::Mouse(wnd.m_hWnd, WM_MOUSEMOVE, CPoint(5, 6)));
    EXPECT_EQ(point, CPoint(5, 6));
    EXPECT_EQ(ui->Cursor(), IDC_ARROW);  // cursor mode 0
    wnd.m_nCursorMode = 1;
    ASSERT_TRUE(UserInput::Mouse(wnd.m_hWnd, WM_MOUSEMOVE, CPoint(5, 7)));
    EXPECT_EQ(ui->Cursor(), IDC_CROSS);
}

} // namespace
