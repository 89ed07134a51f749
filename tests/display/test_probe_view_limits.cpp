// The viewer at its limits on the headless desktop: a zoom step whose picture is refused is undone,
// the structure picture is left alone while the slices are rebuilt, and a docked viewer fits its area.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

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
        CRect client;
        viewer->GetClientRect(&client);
        for (CWnd* w : {static_cast<CWnd*>(&viewer->m_PictureBox), static_cast<CWnd*>(&viewer->m_Info2),
                        static_cast<CWnd*>(&viewer->m_HScroll), static_cast<CWnd*>(&viewer->m_VScroll)}) {
            CRect in;
            w->GetWindowRect(&in);
            viewer->ScreenToClient(&in);
            EXPECT_LE(in.right, client.right);
            EXPECT_LE(in.bottom, client.bottom);
        }
        EXPECT_TRUE(viewer->m_bScrollH);
        EXPECT_EQ(ScrollRange(viewer->m_HScroll), 1024 - viewer->m_nPictureW);
        EXPECT_EQ(ScrollRange(viewer->m_VScroll), 1024 - viewer->m_nPictureH);
    }
    // An empty area lifts the limit.
    viewer->SetDockArea(CRect(), 0, FALSE);
    viewer->GetWindowRect(&r);
    EXPECT_EQ(r.Size(), CSize(largest.cx + 18, largest.cy + 18));
}

}  // namespace
