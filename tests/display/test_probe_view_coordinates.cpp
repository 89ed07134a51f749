// The viewer's physical coordinates: read-outs of view pixels, the marker, the scan frame and the
// wavelength of the sampling, in real and reciprocal space with the origin at the corner or centre.
#include "ProbeViewFixture.h"

#include "platform/Format.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Each case opens a fresh size and zoom step and reads one view pixel without loading any bitmap,
// so the position must come from the settings alone. Pixel rows count downward while y counts
// upward, hence y is 0 on the bottom row.
TEST_F(ProbeViewTest, ViewPixelsReadAsPhysicalPositions)
{
    // Step 1 means zoom 2: 128 data pixels fill 256 view pixels of 0.005 nm, so pixel (100, 255)
    // reads x = 100 * 0.005 = 0.5 and y = (255 - 255) * 0.005 = 0. With origin 1 half the view is
    // subtracted: pixel (128, 127) of 256 gives 128 - 128 = 0 and 255 - 127 - 128 = 0.
    const struct {
        int data, step;
        bool reciprocal;
        int origin;
        CPoint pixel;
        double x, y;
    } cases[] = {
        // 0.01 nm per data pixel.
        {128, 1, false, 0, {100, 255}, 0.5, 0.0},
        {128, 1, false, 0, {0, 0}, 0.0, 1.275},
        {256, 0, false, 1, {128, 127}, 0.0, 0.0},
        {256, 0, false, 1, {0, 255}, -1.28, -1.28},
        {256, 0, false, 0, {128, 127}, 1.28, 1.28},
        // 1 / (256 * 0.01 nm) = 0.390625 per view pixel at zoom 1.
        {256, 0, true, 1, {138, 117}, 3.90625, 3.90625},
        {256, 1, true, 1, {266, 255}, 1.953125, 0.0},
        {256, 0, true, 0, {1, 255}, 0.390625, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Format("%d step %d reciprocal %d origin %d (%d, %d)", c.data, c.step, int(c.reciprocal), c.origin,
                            int(c.pixel.x), int(c.pixel.y)));
        Open(c.data, c.data, c.step);
        // Real and reciprocal space keep separate origin modes, so the case sets the one that
        // belongs to the space it reads.
        viewer->m_bReciprocal = c.reciprocal;
        (c.reciprocal ? viewer->m_nOriginReciprocal : viewer->m_nOriginReal) = c.origin;
        // The start value -99 matches no expected position, so a call that reports success without
        // writing x and y fails the comparison.
        float x = -99, y = -99;
        std::string label;
        ASSERT_EQ(viewer->GetStructureInfoAt(c.pixel, x, y, label), 1);
        EXPECT_NEAR(x, c.x, 1e-5);
        EXPECT_NEAR(y, c.y, 1e-5);
        // Without data the value read-out still fails.
        float value = 0;
        EXPECT_EQ(viewer->GetDataValueAt(c.pixel, x, y, value), 0);
    }
}

// Covers both reasons for a failed read-out: a pixel outside the view, and a scale that cannot be
// worked out. The settings are broken one at a time, so each failure has a single cause.
TEST_F(ProbeViewTest, ReadOutsOutsideTheViewOrWithoutUnitsFindNothing)
{
    const std::vector<float> data = Ramp(64, 64);
    Open(64, 64);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    float x = 0, y = 0, value = 0;
    std::string label;
    // One point just past each of the four edges; for 64 view pixels the last valid index is 63.
    for (CPoint p : {CPoint(64, 0), CPoint(-1, 5), CPoint(3, 64), CPoint(3, -1)}) {
        EXPECT_EQ(viewer->GetDataValueAt(p, x, y, value), 0) << p.x << ", " << p.y;
        EXPECT_EQ(viewer->GetStructureInfoAt(p, x, y, label), 0);
    }
    // The bottom right corner is still inside. Its row counted from below is 63 - 63 = 0, so the
    // value is that of column 63 in the first data row.
    ASSERT_EQ(viewer->GetDataValueAt(CPoint(63, 63), x, y, value), 1);
    EXPECT_EQ(value, 63.0f);
    // A sampling that is not above 0, and reciprocal space without a data size, have no units.
    viewer->SetSampling(0.0f, 0.01f);
    EXPECT_EQ(viewer->GetDataValueAt(CPoint(3, 3), x, y, value), 0);
    // The sampling is made valid again first, so that the next failure comes from the missing data
    // size only.
    viewer->SetSampling(0.01f, 0.01f);
    viewer->m_bReciprocal = 1;
    view.m_nDataNX = 0;
    EXPECT_EQ(viewer->GetDataValueAt(CPoint(3, 3), x, y, value), 0);
    viewer->UpdateInfoBar();
    // The info text still appears with no data size, because the limit 1 / (2 * 0.01 nm) = 50 1/nm
    // needs nothing but the sampling.
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "50.00 1/nm");
    viewer->SetSampling(0.0f, 0.0f);
    // UpdateInfoBar is not called here: SetSampling itself has to refresh the text, and empties it
    // when there are no units.
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "");
}

// Works out the source pixel independently of the viewer and compares values exactly, since the
// read-out must pick one data pixel and not interpolate. The data is wider than high, so swapped
// axes would show.
TEST_F(ProbeViewTest, TheValueReadOutIsTheSourcePixelAtAnyZoom)
{
    const std::vector<float> data = Ramp(64, 32);
    for (int step : {1, 2, -1}) {
        Open(64, 32, step);
        ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
        const float zoom = view.m_fZoom;
        const int vx = view.m_nViewNX, vy = view.m_nViewNY;
        for (CPoint p : {CPoint(0, 0), CPoint(7, 3), CPoint(vx - 1, vy - 1), CPoint(vx / 2 + 1, vy / 3), CPoint(0, vy - 1)}) {
            float x = 0, y = 0, value = -1;
            ASSERT_EQ(viewer->GetDataValueAt(p, x, y, value), 1);
            // The view row is flipped before dividing by the zoom. At zoom 2 the view is 128 x 64,
            // and p = (7, 3) gives r = 63 - 3 = 60, c = int(3.5) = 3 and d = 30, which is data
            // index 30 * 64 + 3 = 1923.
            const int r = view.m_nViewNY - 1 - p.y;
            const int c = static_cast<int>(p.x / zoom), d = static_cast<int>(r / zoom);
            EXPECT_EQ(value, data[size_t(d) * 64 + size_t(c)]) << step << ": " << p.x << ", " << p.y;
        }
    }
}

// Round trip from position to marker pixel and back. The marker is held in whole view pixels, so
// the position returned may differ by the rounding, at most half a view pixel.
TEST_F(ProbeViewTest, TheMarkerComesBackWithinHalfAViewPixel)
{
    const std::vector<float> data = Ramp(128, 96);
    const struct {
        bool reciprocal;
        int origin, step;
    } spaces[] = {{false, 0, 0}, {false, 1, 1}, {false, 0, -1}, {true, 1, 0}, {true, 0, 2}};
    for (const auto& s : spaces) {
        Open(128, 96, s.step);
        ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
        viewer->m_bReciprocal = s.reciprocal;
        (s.reciprocal ? viewer->m_nOriginReciprocal : viewer->m_nOriginReal) = s.origin;
        // The unit of one data pixel. In reciprocal space it depends on the data size, 1 / 1.28 =
        // 0.78125 against 1 / 0.96 = 1.0417 1/nm, so the unequal sides reveal a mix-up of x and y.
        const double ux = s.reciprocal ? 1.0 / (128 * 0.01) : 0.01, uy = s.reciprocal ? 1.0 / (96 * 0.01) : 0.01;
        const double zoom = view.m_fZoom;
        // Positions inside the picture of either origin.
        const double fx[] = {0.1, 0.37, 0.49, 0.9}, fy[] = {0.05, 0.3, 0.48, 0.77};
        for (double a : fx)
            for (double b : fy) {
                // With the origin at the centre the fractions shift to -0.5 up to 0.5. For a = 0.1
                // in real space x = -0.4 * 128 * 0.01 = -0.512 nm, which still lies on the
                // picture, so no wrapping enters this test.
                const double x0 = s.origin == 1 ? -0.5 : 0.0;
                const float x = static_cast<float>((a + x0) * 128 * ux), y = static_cast<float>((b + x0) * 96 * uy);
                viewer->SetMarkerPosition(x, y);
                EXPECT_GE(viewer->m_Marker.x, 0);
                EXPECT_LT(viewer->m_Marker.x, view.m_nViewNX);
                float bx = 0, by = 0;
                viewer->GetMarkerPosition(bx, by);
                // One view pixel spans ux / zoom; the added 1e-5 covers the float arithmetic.
                EXPECT_LE(std::fabs(bx - x), 0.5 * ux / zoom + 1e-5) << x;
                EXPECT_LE(std::fabs(by - y), 0.5 * uy / zoom + 1e-5) << y;
                // The marker sits on the view pixel that reads out as this position.
                float rx = 0, ry = 0, value = 0;
                ASSERT_EQ(viewer->GetDataValueAt(viewer->m_Marker, rx, ry, value), 1);
                EXPECT_FLOAT_EQ(rx, bx);
                EXPECT_FLOAT_EQ(ry, by);
            }
    }
}

// Pins the asymmetric edge handling of SetMarkerPosition: positions beyond the far edge wrap
// round, negative ones do not. The scan points differ, as they are wrapped from both sides.
TEST_F(ProbeViewTest, TheMarkerWrapsPastTheRightEdgeAndStaysOutLeftOfTheOrigin)
{
    Open(128, 64);
    // 128 view pixels of 0.01 nm: 1.33 nm is 5 pixels past the right edge.
    viewer->SetMarkerPosition(1.33f, 0.0f);
    // 133 - 128 = 5 in x; y = 0 is the bottom row, 63.
    EXPECT_EQ(viewer->m_Marker, CPoint(5, 63));
    viewer->SetMarkerPosition(0.0f, 0.64f + 0.02f);
    // The same wrap upward: 0.66 nm is 66 pixels, 66 - 64 = 2, and row 63 - 2 = 61.
    EXPECT_EQ(viewer->m_Marker, CPoint(0, 61));
    viewer->SetMarkerPosition(-0.05f, 0.1f);
    // A negative column is kept and not carried to the right side of the picture.
    EXPECT_EQ(viewer->m_Marker.x, -4);
    EXPECT_EQ(viewer->m_Marker.y, 53);

    // Without a picture size, units or settings the marker stays where it is.
    const CPoint kept = viewer->m_Marker;
    view.m_nDataNX = 0;
    viewer->SetMarkerPosition(0.2f, 0.2f);
    EXPECT_EQ(viewer->m_Marker, kept);
    // Each precondition is restored before the next one is broken, so an unmoved marker can be
    // traced to the one that is missing.
    view.m_nDataNX = 128;
    viewer->SetSampling(0.01f, 0.0f);
    viewer->SetMarkerPosition(0.2f, 0.2f);
    EXPECT_EQ(viewer->m_Marker, kept);
    // GetMarkerPosition must leave its outputs alone when y has no unit, so callers keep the
    // values they passed in.
    float x = 7, y = 8;
    viewer->GetMarkerPosition(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    viewer->SetViewParams(nullptr);
    viewer->SetSampling(0.01f, 0.01f);
    viewer->SetMarkerPosition(0.2f, 0.2f);
    EXPECT_EQ(viewer->m_Marker, kept);
    viewer->SetViewParams(&view);
}

// Checks that SetSampling also refreshes the wavelength from the high tension, read anew on each
// call while microscope parameters are attached.
TEST_F(ProbeViewTest, SamplingCarriesTheWavelengthOfTheHighTension)
{
    stem.m_fHighTension = 300.0f;
    Open(64, 64);
    viewer->SetSampling(0.01f, 0.02f);
    // The relativistic electron wavelength with energies in keV: 1322 is 1022, twice the rest
    // energy, plus 300. 1.239842447 / sqrt(396600) = 0.0019687 nm, which the next line confirms as
    // a plain number.
    EXPECT_NEAR(viewer->m_DrawSpec.m_fWavelength, 1.239842447 / std::sqrt(1322.0 * 300.0), 1e-9);
    EXPECT_NEAR(viewer->m_DrawSpec.m_fWavelength, 0.0019687, 5e-8);
    EXPECT_EQ(viewer->m_DrawSpec.m_fSamplingX, 0.01f);
    EXPECT_EQ(viewer->m_DrawSpec.m_fSamplingY, 0.02f);
    EXPECT_EQ(viewer->m_fReqSamplingY, 0.02f);
    stem.m_fHighTension = 80.0f;
    viewer->SetSampling(0.01f, 0.01f);
    EXPECT_NEAR(viewer->m_DrawSpec.m_fWavelength, 0.0041757, 5e-8);
    // Without a microscope the wavelength stays.
    viewer->m_pSTEMParams = nullptr;
    // The tension changes back after the pointer is cleared, so any remaining read of it would
    // give 0.0019687 and be noticed.
    stem.m_fHighTension = 300.0f;
    viewer->SetSampling(0.02f, 0.02f);
    EXPECT_NEAR(viewer->m_DrawSpec.m_fWavelength, 0.0041757, 5e-8);
    // The sampling itself is still taken over: 64 pixels * 0.02 nm = 1.28 nm.
    EXPECT_EQ(Text(CProbeViewDlg::IDC_INFO_SIZE), "1.28 nm");
}

// The frame holds origin and size in view pixels with y upward, plus a scale and offset per axis
// that turn them into view coordinates. The test checks these numbers and then that frame and
// marker agree on the same position.
TEST_F(ProbeViewTest, TheScanFrameFollowsTheScanParametersInViewPixels)
{
    ms.m_fScanOffsetX = 0.3f;
    ms.m_fScanOffsetY = 0.2f;
    ms.m_fScanSizeX = 0.5f;
    ms.m_fScanSizeY = 0.4f;
    ms.m_fScanRotation = 30.0f;
    ms.m_nScanColumns = 10;
    ms.m_nScanRows = 8;
    Open(128, 128, 1);
    ASSERT_EQ(viewer->InitScanFrame(), 1);
    // A reference to the viewer's own frame, so the later checks see each update without fetching
    // it again.
    const ScanFrameOverlay& f = viewer->m_ScanFrame;
    EXPECT_EQ(f.m_crFrame, 0x808080u);
    EXPECT_EQ(f.m_crPoints, 0xFFFFFFu);
    // At zoom 2 a view pixel is 0.005 nm: 0.3 / 0.005 = 60, and likewise 40, 100 and 80 below.
    EXPECT_FLOAT_EQ(f.m_fOriginX, 60.0f);
    EXPECT_FLOAT_EQ(f.m_fOriginY, 40.0f);
    EXPECT_FLOAT_EQ(f.m_fSizeX, 100.0f);
    EXPECT_FLOAT_EQ(f.m_fSizeY, 80.0f);
    EXPECT_EQ(f.m_fRotation, 30.0f);
    EXPECT_EQ(f.m_nPointsX, 10u);
    EXPECT_EQ(f.m_nPointsY, 8u);
    EXPECT_EQ(f.m_nOffsetX, 0);
    // Row = 255 - y, as the view has 256 rows and y counts from the bottom. The first point (60,
    // 40) thus lands on (60, 215).
    EXPECT_EQ(f.m_nOffsetY, 255);
    EXPECT_EQ(f.m_nScaleX, 1);
    EXPECT_EQ(f.m_nScaleY, -1);
    // The first scan point lies where the marker of the scan offset lies.
    int px = 0, py = 0;
    f.GetScanPoint(0, 0, px, py);
    viewer->SetMarkerPosition(ms.m_fScanOffsetX, ms.m_fScanOffsetY);
    EXPECT_EQ(CPoint(px * f.m_nScaleX + f.m_nOffsetX, py * f.m_nScaleY + f.m_nOffsetY), viewer->m_Marker);

    viewer->m_nOriginReal = 1;
    // The origin mode was written straight into the field, so the frame has to be brought up to
    // date by hand. Its origin stays 60, 40; only the offsets move, to 256 / 2 = 128 and 255 - 128
    // = 127.
    viewer->UpdateScanFrame();
    EXPECT_EQ(f.m_nOffsetX, 128);
    EXPECT_EQ(f.m_nOffsetY, 127);
    f.GetScanPoint(0, 0, px, py);
    viewer->SetMarkerPosition(ms.m_fScanOffsetX, ms.m_fScanOffsetY);
    EXPECT_EQ(CPoint(px * f.m_nScaleX + f.m_nOffsetX, py * f.m_nScaleY + f.m_nOffsetY), viewer->m_Marker);

    // Zooming carries the frame along.
    Spin(true);
    // The zoom doubles to 4 and the view to 512 pixels, so the origin goes from 60 to 120 and the
    // y offset to 511 - 256 = 255. No explicit update is made: zooming must do it.
    EXPECT_FLOAT_EQ(f.m_fOriginX, 120.0f);
    EXPECT_EQ(f.m_nOffsetY, 255);

    viewer->m_pMSParams = nullptr;
    EXPECT_EQ(viewer->InitScanFrame(), 0);
}

// The scan points as the picture box shows them over a periodic supercell of 40 x 40 pixels at 0.1 nm:
// each point goes to its copy on the picture, also from left of or below the origin, at any zoom,
// rotation and origin. Where a case gives no pixels by hand, they follow from the scan parameters in
// nm here: each point's position, rounded to the view pixel, taken onto the picture.
TEST_F(ProbeViewTest, TheScanPointsShowOnThePictureFromEitherSideOfTheOrigin)
{
    struct Case {
        const char* name;
        float offsetX, offsetY, sizeX, sizeY, rotation;  // nm, degrees
        int columns, rows, step, origin;                 // zoom step, origin mode
        std::vector<CPoint> byHand;                      // picture pixels, empty: worked out below
    };
    // Offset -1, -1 nm, size 2 nm, 4 x 4 points: a point every 0.5 nm from -1 nm, at view pixels -10,
    // -5, 0 and 5 (zoom 1) or -20, -10, 0 and 10 (zoom 2) on each axis; onto a 40 (80) pixel picture
    // they go to 30, 35, 0, 5 (60, 70, 0, 10), and y counts upward from the bottom row.
    auto grid = [](std::vector<int> xs, std::vector<int> rows) {
        std::vector<CPoint> out;
        for (int r : rows)
            for (int x : xs)
                out.emplace_back(x, r);
        return out;
    };
    const Case cases[] = {
        {"offset -1, -1 nm, size 2 nm", -1, -1, 2, 2, 0, 4, 4, 0, 0, grid({0, 5, 30, 35}, {39, 34, 9, 4})},
        {"the same at zoom 2", -1, -1, 2, 2, 0, 4, 4, 1, 0, grid({0, 10, 60, 70}, {79, 69, 19, 9})},
        {"rotated 30 degrees, reaching left of x = 0", 0.33f, 1.21f, 2.0f, 1.6f, 30, 8, 6, 0, 0, {}},
        {"rotated 30 degrees at zoom 2", 0.33f, 1.21f, 2.0f, 1.6f, 30, 8, 6, 1, 0, {}},
        {"rotated 200 degrees from below and left of the origin", -0.57f, -0.47f, 3.2f, 2.4f, 200, 9, 7, 0, 0, {}},
        {"rotated 30 degrees, the origin at the centre", -1.31f, 1.41f, 2.2f, 1.6f, 30, 8, 6, 0, 1, {}},
    };
    const std::vector<float> data = Ramp(40, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ms.m_fScanOffsetX = c.offsetX;
        ms.m_fScanOffsetY = c.offsetY;
        ms.m_fScanSizeX = c.sizeX;
        ms.m_fScanSizeY = c.sizeY;
        ms.m_fScanRotation = c.rotation;
        ms.m_nScanColumns = c.columns;
        ms.m_nScanRows = c.rows;
        Open(40, 40, c.step);
        viewer->m_nOriginReal = c.origin;
        viewer->SetSampling(0.1f, 0.1f);
        ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
        viewer->UpdateLayout(TRUE);
        // Comes after size, zoom, origin mode and sampling are set, since the frame's view pixels
        // are derived from them.
        ASSERT_EQ(viewer->InitScanFrame(), 1);
        const int W = view.m_nViewNX, H = view.m_nViewNY;
        ASSERT_EQ(W, 40 << c.step);
        ASSERT_EQ(H, 40 << c.step);
        // Picture and view pixels must coincide one to one, because the expected points are
        // compared directly with the painted pixels.
        ASSERT_EQ(viewer->m_nPictureW, W) << "the whole picture is in view";
        ASSERT_EQ(viewer->m_nPictureH, H);

        std::vector<CPoint> expected = c.byHand;
        if (expected.empty()) {
            const double zoom = double(1 << c.step), phi = c.rotation * std::numbers::pi / 180.0;
            // The step divides by the number of points, not by one less, so the last point lies
            // one step short of the frame's edge: 2 nm / 4 = 0.5 nm.
            const double hx = c.sizeX / c.columns, hy = c.sizeY / c.rows;
            const int x0 = c.origin == 1 ? W / 2 : 0, y0 = c.origin == 1 ? H / 2 : 0;
            bool leftOfOrigin = false;
            for (int j = 0; j < c.rows; ++j)
                for (int i = 0; i < c.columns; ++i) {
                    // The grid step is rotated about the scan offset, then nm become view pixels:
                    // divided by the 0.1 nm sampling and multiplied by the zoom.
                    const double x = (c.offsetX + std::cos(phi) * hx * i - std::sin(phi) * hy * j) / 0.1 * zoom;
                    const double y = (c.offsetY + std::sin(phi) * hx * i + std::cos(phi) * hy * j) / 0.1 * zoom;
                    // Clear of a rounding tie, so single and double precision round alike.
                    ASSERT_GT(std::fabs(x - std::floor(x) - 0.5), 0.01) << i << ", " << j;
                    ASSERT_GT(std::fabs(y - std::floor(y) - 0.5), 0.01) << i << ", " << j;
                    leftOfOrigin = leftOfOrigin || x < -0.5;
                    // The remainder of a negative number is negative in C++, hence the second
                    // step: -10 % 40 = -10, plus 40 is 30. For a row, y = -10 gives 39 + 10 = 49
                    // and wraps to 9, as in the cases worked by hand.
                    auto onPicture = [](long long v, int size) { return int(((v % size) + size) % size); };
                    expected.emplace_back(onPicture(std::llround(x) + x0, W), onPicture(H - 1 - y0 - std::llround(y), H));
                }
            ASSERT_TRUE(leftOfOrigin) << "the case is meant to reach left of the origin";
        }
        // One flag per picture pixel, so points that fall on the same pixel count once.
        std::vector<char> hold(size_t(W) * H, 0);
        for (const CPoint& p : expected)
            hold[size_t(p.y) * W + size_t(p.x)] = 1;

        // The pixels the points invert: the picture with and without them.
        auto picture = [&](int points) {
            viewer->m_ScanFrame.m_bDrawPoints = points;
            viewer->m_PictureBox.Invalidate();
            viewer->m_PictureBox.UpdateWindow();
            const CBitmap* b = ui->BackBuffer(viewer->m_PictureBox.m_hWnd);
            EXPECT_NE(b, nullptr);
            EXPECT_EQ(b ? b->GetWidth() : 0, W);
            return b ? std::vector<std::uint32_t>(b->GetBits(), b->GetBits() + size_t(b->GetWidth()) * b->GetHeight())
                     : std::vector<std::uint32_t>();
        };
        const std::vector<std::uint32_t> plain = picture(0), points = picture(1);
        ASSERT_EQ(plain.size(), hold.size());
        ASSERT_EQ(points.size(), hold.size());
        int wrong = 0, held = 0;
        std::string missed;
        for (size_t k = 0; k < hold.size(); ++k) {
            // The top byte is masked out, as only the colour is inverted. An unchanged pixel can
            // never pass for an inverted one, because inversion flips all 24 bits.
            const bool inverted = (points[k] & 0xFFFFFFu) == ((plain[k] ^ 0xFFFFFFu) & 0xFFFFFFu);
            held += hold[k];
            if (inverted != bool(hold[k])) {
                ++wrong;
                // Keeps the failure message short; the count of wrong pixels still covers the
                // whole picture.
                if (missed.size() < 200)
                    missed += Format(" (%d, %d)%s", int(k % W), int(k / W), hold[k] ? "" : " stray");
            }
        }
        EXPECT_EQ(wrong, 0) << held << " pixels hold points; wrong:" << missed;
        viewer.reset();
    }
}

// Follows one click through all it must change: marker, scan offset in nm and scan frame in view
// pixels.
TEST_F(ProbeViewTest, ClickingThePictureMovesTheMarkerAndTheScanOffset)
{
    const std::vector<float> data = Ramp(128, 128);
    Open(128, 128);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->m_PictureBox.m_bMarker = 1;
    ASSERT_EQ(viewer->InitScanFrame(), 1);
    const HWND box = viewer->m_PictureBox.m_hWnd;
    ASSERT_TRUE(UserInput::Mouse(box, WM_LBUTTONDOWN, CPoint(30, 100), MK_LBUTTON));
    EXPECT_EQ(viewer->m_Marker, CPoint(30, 100));
    EXPECT_EQ(viewer->m_PictureBox.m_bMarkerMoved, 1);
    EXPECT_FLOAT_EQ(ms.m_fScanOffsetX, 0.30f);
    // Row 100 of 128 is 127 - 100 = 27 pixels above the bottom, so 0.27 nm.
    EXPECT_FLOAT_EQ(ms.m_fScanOffsetY, 0.27f);
    EXPECT_FLOAT_EQ(viewer->m_ScanFrame.m_fOriginX, 30.0f);
    EXPECT_FLOAT_EQ(viewer->m_ScanFrame.m_fOriginY, 27.0f);
    float x = 0, y = 0;
    viewer->GetMarkerPosition(x, y);
    EXPECT_FLOAT_EQ(x, 0.30f);
    EXPECT_FLOAT_EQ(y, 0.27f);
    // The free mouse reads out position and value.
    ASSERT_TRUE(UserInput::Mouse(box, WM_MOUSEMOVE, CPoint(10, 27)));
    // Row 27 is y = 127 - 27 = 100 pixels, or 1 nm, and the value is that of data row 100, column
    // 10.
    EXPECT_EQ(viewer->m_PictureBox.m_pToolTip->GetToolText(&viewer->m_PictureBox), "x = 0.1, y = 1, val = 100010");
}

}  // namespace
