// The viewer at its limits on the headless desktop: a zoom step whose picture is refused is undone,
// the structure picture is left alone while the slices are rebuilt, and a docked viewer fits its area.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// Each part lies inside the viewer's client area: nothing of it is cut off at the right or the bottom.
void ExpectInsideClient(const CProbeViewDlg& viewer, std::initializer_list<const CWnd*> parts)
{
    CRect client;
    viewer.GetClientRect(&client);
    for (const CWnd* w : parts) {
        CRect in;
        w->GetWindowRect(&in);
        viewer.ScreenToClient(&in);
        EXPECT_LE(in.right, client.right);
        EXPECT_LE(in.bottom, client.bottom);
    }
}

int ScrollRange(const CScrollBar& bar)
{
    int lo = 0, hi = 0;
    bar.GetScrollRange(&lo, &hi);
    return hi - lo;
}

// A refused picture leaves the step, the texts, the view size, the scroll range and the marker as
// they were: all describe the picture still shown.
TEST_F(ProbeViewTest, AZoomStepWhosePictureIsRefusedIsUndone)
{
    struct Case {
        const char* what;
        int nx, ny, step;
        bool up;
        const char* zoomText;
    };
    const Case cases[] = {
        // 4 / 16 + 0.5 rounds to no column at all.
        {"a narrow profile zoomed out below one column", 4, 300, -3, false, "Zoom 1:8"},
        // 16384 x 16400 pixels exceed what a picture may hold.
        {"1024 x 1025 at zoom 8, one step up", 1024, 1025, 3, true, "Zoom 8:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> data = Ramp(c.nx, c.ny);
        Open(c.nx, c.ny, c.step);
        ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
        viewer->UpdateLayout(TRUE);
        viewer->m_PictureBox.m_bMarker = 1;
        viewer->SetMarkerPosition(0.02f, 0.03f);
        const CPoint marker = viewer->m_Marker;
        const int viewNX = view.m_nViewNX, viewNY = view.m_nViewNY;
        const int rangeH = ScrollRange(viewer->m_HScroll), rangeV = ScrollRange(viewer->m_VScroll);
        const std::string size = Text(CProbeViewDlg::IDC_INFO_SIZE), mean = Text(CProbeViewDlg::IDC_INFO_1);
        ASSERT_EQ(Text(CProbeViewDlg::IDC_ZOOM_TEXT), c.zoomText);

        Spin(c.up);
        EXPECT_EQ(view.m_nZoomStep, c.step);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_ZOOM_TEXT), c.zoomText);
        EXPECT_EQ(view.m_nViewNX, viewNX);
        EXPECT_EQ(view.m_nViewNY, viewNY);
        EXPECT_EQ(viewer->m_DataBitmap.m_nDisplayNX, unsigned(viewNX));
        EXPECT_EQ(viewer->m_DataBitmap.m_nDisplayNY, unsigned(viewNY));
        EXPECT_EQ(ScrollRange(viewer->m_HScroll), rangeH);
        EXPECT_EQ(ScrollRange(viewer->m_VScroll), rangeV);
        EXPECT_EQ(viewer->m_Marker, marker);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), size);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), mean);
        EXPECT_NE(LogText().find("ERROR: CProbeViewDlg::SetBitmap: Failed to create bitmap from array data."),
                  std::string::npos);
        // The other way still works.
        Spin(!c.up);
        EXPECT_EQ(view.m_nZoomStep, c.step + (c.up ? -1 : 1));
        viewer.reset();
    }
}

// While slice creation, loading or deletion rebuilds the slice records (between the owner's release
// and its next prepare), nothing redraws the structure picture from them: refresh, zoom and the
// options' timer keep the picture shown, and a zoom step is undone.
TEST_F(ProbeViewTest, WhileTheSlicesAreRebuiltTheStructurePictureStays)
{
    BuildSlices(ms, {{0.2f, 38}, {0.15f, 8}}, {0, 1});
    ms.m_nObjectSlices = 2;
    Open(64, 64, 0, 0);
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    auto picture = [&] {
        viewer->m_PictureBox.Invalidate();
        viewer->m_PictureBox.UpdateWindow();
        const CBitmap* b = ui->BackBuffer(viewer->m_PictureBox.m_hWnd);
        EXPECT_NE(b, nullptr);
        return b ? std::vector<uint32_t>(b->GetBits(), b->GetBits() + size_t(b->GetWidth()) * b->GetHeight())
                 : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> before = picture();
    const uint32_t background = before.front();
    ASSERT_NE(std::count(before.begin(), before.end(), background), std::ptrdiff_t(before.size())) << "no atom drawn";

    viewer->ReleaseStructureList();
    // The rebuild moves the records; the old ones are gone.
    BuildSlices(ms, {{5.0f, 22}}, {0, 0, 0});
    ms.m_Slices.shrink_to_fit();
    ms.m_nObjectSlices = 3;
    viewer->OnButtonRefresh();
    EXPECT_EQ(picture(), before);
    Spin(true);
    EXPECT_EQ(view.m_nZoomStep, 0);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_ZOOM_TEXT), "Zoom 1:1");
    EXPECT_EQ(view.m_nViewNX, 64);
    EXPECT_EQ(picture(), before);

    // Prepared again, the new slices show.
    ASSERT_EQ(viewer->PrepareObjectStructure(), 1);
    ASSERT_EQ(viewer->SetBitmap(nullptr), 1);
    EXPECT_NE(picture(), before);
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_2), "3 sites");
    Spin(true);
    EXPECT_EQ(view.m_nZoomStep, 1);
}

// Docked into an area narrower and lower than its picture, the window shrinks its picture (the bars
// scroll the rest), sits against the area's chosen edge and as near the asked top as the area allows.
TEST_F(ProbeViewTest, ADockedViewerFitsItsAreaAgainstTheChosenEdge)
{
    ui->SetDesktopSize(CSize(1920, 1200));
    const std::vector<float> data = Ramp(1024, 1024);
    Open(1024, 1024);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->UpdateLayout(TRUE);
    const CSize largest = viewer->GetLargestWindowSize(), smallest = viewer->GetSmallestWindowSize();
    CRect r;
    viewer->GetWindowRect(&r);
    EXPECT_EQ(r.Size(), CSize(largest.cx + 18, largest.cy + 18));  // the bars of a 1024 picture
    EXPECT_LT(smallest.cx, largest.cx);
    EXPECT_LT(smallest.cy, largest.cy);

    struct Case {
        const char* what;
        CRect area;
        int top;
        BOOL right;
    };
    const Case cases[] = {
        {"narrow column right of a main window", {1200, 0, 1920, 1200}, 100, FALSE},
        {"narrow column left of a main window", {0, 0, 700, 1200}, 100, TRUE},
        {"low screen: the top moves up", {0, 0, 1000, 700}, 300, FALSE},
        {"wide area: the largest picture", {0, 0, 1900, 1200}, 0, TRUE},
        {"narrower than the smallest window", {0, 0, 200, 1200}, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viewer->SetDockArea(c.area, c.top, c.right);
        viewer->GetWindowRect(&r);
        SCOPED_TRACE(Format("window %d,%d-%d,%d", r.left, r.top, r.right, r.bottom));
        if (c.area.Width() >= smallest.cx) {
            EXPECT_GE(r.left, c.area.left);
            EXPECT_LE(r.right, c.area.right);
            EXPECT_EQ(c.right ? r.right : r.left, c.right ? c.area.right : c.area.left);
        } else {
            EXPECT_EQ(r.Width(), smallest.cx);
        }
        EXPECT_LE(r.bottom, c.area.bottom);
        EXPECT_EQ(r.top, std::min(c.top, c.area.bottom - r.Height()));
        EXPECT_LE(viewer->m_nPictureW, 768);
        // The picture, its bars and the info fields are inside the window; the bars cover the rest.
        ExpectInsideClient(*viewer, {&viewer->m_PictureBox, &viewer->m_Info2, &viewer->m_HScroll, &viewer->m_VScroll});
        EXPECT_TRUE(viewer->m_bScrollH);
        EXPECT_EQ(ScrollRange(viewer->m_HScroll), 1024 - viewer->m_nPictureW);
        EXPECT_EQ(ScrollRange(viewer->m_VScroll), 1024 - viewer->m_nPictureH);
    }
    // An empty area lifts the limit.
    viewer->SetDockArea(CRect(), 0, FALSE);
    viewer->GetWindowRect(&r);
    EXPECT_EQ(r.Size(), CSize(largest.cx + 18, largest.cy + 18));
}

// A viewer that fits its picture, docked into an area lower or narrower than the picture, shows all
// of it zoomed out, without scroll bars, its info fields in the window; its settings keep their zoom
// and size. What the picture shows is the data: a pixel reads the value of the data pixel under it,
// the total is that of the data, and the marker stays on its physical place.
TEST_F(ProbeViewTest, AFittedViewerShowsItsWholePictureZoomedOutInItsArea)
{
    ui->SetDesktopSize(CSize(1366, 768));
    struct Case {
        const char* what;
        int nx, ny;
        CSize room;     // for the picture inside the window
        CSize picture;  // as shown
        CPoint pixel;   // a pixel of the picture, from its top-left corner
        float value;    // of the data under it: x + 1000 y, row 0 at the bottom
    };
    const Case cases[] = {
        // Zoom 1/2: pixel (10, 20) of the 128 rows is data column 20, data row (127 - 20) * 2.
        {"half the height", 256, 256, {400, 128}, {128, 128}, {10, 20}, 20.0f + 1000.0f * 214.0f},
        // Zoom 200/256 = 0.78125: pixel (100, 0) is column 128, the top row 199 is data row 254.
        {"room for 200 rows", 256, 256, {500, 200}, {200, 200}, {100, 0}, 128.0f + 1000.0f * 254.0f},
        // Zoom min(500/1000, 400/100) = 1/2: a wide picture limited by its width; pixel (499, 49) is the
        // bottom row's column 998.
        {"a wide picture in a narrow room", 1000, 100, {500, 400}, {500, 50}, {499, 49}, 998.0f},
        {"room for all of it", 256, 256, {600, 600}, {256, 256}, {3, 255}, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> data(size_t(c.nx) * size_t(c.ny), 2.0f);
        Open(c.nx, c.ny);
        viewer->m_bFitPicture = 1;
        view.m_nInfoBar = 1;
        ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
        viewer->UpdateLayout(TRUE);
        const std::string total = Text(CProbeViewDlg::IDC_INFO_1), size = Text(CProbeViewDlg::IDC_INFO_SIZE);
        ASSERT_EQ(total, "Total: " + Format("%.4g", 2.0 * c.nx * c.ny));
        viewer->SetMarkerPosition(0.3f, 0.2f);
        // The area: the room for the picture and what the window needs around it.
        CRect window, client, box, inner;
        viewer->GetWindowRect(&window);
        viewer->GetClientRect(&client);
        viewer->m_PictureBox.GetWindowRect(&box);
        viewer->m_PictureBox.GetClientRect(&inner);
        const CSize around(window.Width() - client.Width() + box.Width() - inner.Width() + 10,
                           window.Height() - client.Height() + box.Height() - inner.Height() + 65);
        const CRect area(100, 50, 100 + std::max(c.room.cx + around.cx, int(viewer->GetSmallestWindowSize().cx)),
                         50 + c.room.cy + around.cy);
        viewer->SetDockArea(area, 50, FALSE);

        EXPECT_EQ(CSize(viewer->m_nPictureW, viewer->m_nPictureH), c.picture);
        EXPECT_EQ(CSize(int(viewer->m_DataBitmap.m_nDisplayNX), int(viewer->m_DataBitmap.m_nDisplayNY)), c.picture);
        EXPECT_FALSE(viewer->m_bScrollH);
        EXPECT_FALSE(viewer->m_bScrollV);
        EXPECT_FALSE(viewer->m_HScroll.IsWindowVisible());
        EXPECT_FALSE(viewer->m_VScroll.IsWindowVisible());
        viewer->GetWindowRect(&window);
        EXPECT_TRUE(window.left >= area.left && window.top >= area.top && window.right <= area.right &&
                    window.bottom <= area.bottom)
            << Format("window %d,%d-%d,%d", window.left, window.top, window.right, window.bottom);
        ExpectInsideClient(*viewer, {&viewer->m_PictureBox, &viewer->m_InfoSize, &viewer->m_Info1, &viewer->m_Info2});
        for (const CWnd* w : {&viewer->m_InfoSize, &viewer->m_Info1, &viewer->m_Info2})
            EXPECT_TRUE(w->IsWindowVisible());
        // The settings keep their own zoom and size.
        EXPECT_EQ(view.m_fZoom, 1.0f);
        EXPECT_EQ(view.m_nZoomStep, 0);
        EXPECT_EQ(view.m_nViewNX, c.nx);
        EXPECT_EQ(view.m_nViewNY, c.ny);
        // The same data, the same figures.
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_1), total);
        EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), size);
        const std::vector<float> ramp = Ramp(c.nx, c.ny);
        ASSERT_EQ(viewer->SetBitmap(ramp.data()), 1);
        float x = 0.0f, y = 0.0f, value = 0.0f;
        ASSERT_EQ(viewer->GetDataValueAt(c.pixel, x, y, value), 1);
        EXPECT_EQ(value, c.value);
        viewer->GetMarkerPosition(x, y);
        EXPECT_NEAR(x, 0.3f, 0.01f * c.nx / c.picture.cx + 1e-4f);
        EXPECT_NEAR(y, 0.2f, 0.01f * c.ny / c.picture.cy + 1e-4f);
        viewer.reset();
    }
}

}  // namespace
