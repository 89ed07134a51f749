// Detector outline drawn over a 256 x 256 picture: 0.002 nm, 0.01 nm per pixel, so 1.28 pixels per mrad.
#include "params/DetectorParams.h"
#include "params/DrawingLayout.h"
#include "platform/gfx/DC.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr COLORREF kPen = RGB(255, 255, 0);

// Fixture for the outline tests: a black 256 x 256 memory bitmap, a view with its origin in the
// centre, and a detector from 0 to 10 mrad. The azimuth limits keep their constructed values, so a
// test that needs a segment sets them itself.
class DetectorDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_target.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(m_bitmap.CreateCompatibleBitmap(&m_target, 256, 256));
        // Kept for TearDown: m_bitmap is declared after m_target and so destroyed before it, and
        // must no longer be selected then.
        m_old = m_target.SelectObject(&m_bitmap);
        m_target.FillSolidRect(0, 0, 256, 256, RGB(0, 0, 0));
        m_spec.m_nViewWidth = m_spec.m_nViewHeight = 256;
        m_spec.m_fSamplingX = m_spec.m_fSamplingY = 0.01f;
        m_spec.m_fWavelength = 0.002f;
        m_spec.m_nOriginType = DrawOriginCenter;
        m_det.m_fTheta1 = 0.0f;
        m_det.m_fTheta2 = 10.0f;
    }
    void TearDown() override { m_target.SelectObject(m_old); }

    // Compares the exact colour, so a pixel blended with the black ground would count as not set.
    bool Set(int x, int y) const { return m_target.GetPixel(x, y) == kPen; }
    int CountSet() const
    {
        int n = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                n += Set(x, y) ? 1 : 0;
        return n;
    }

    CDC m_target;
    CBitmap m_bitmap;
    CBitmap* m_old = nullptr;
    DrawingSpec m_spec;
    CDetectorParams m_det;
};

TEST_F(DetectorDraw, TenMilliradiansReachThirteenPixels)
{
    ASSERT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 1);
    // nint(10 * 1.28) = 13: the circle's box runs from 115 to 141, right and bottom excluded.
    EXPECT_TRUE(Set(115, 128));
    EXPECT_FALSE(Set(114, 128));
    EXPECT_TRUE(Set(140, 128));
    EXPECT_FALSE(Set(141, 128));
    EXPECT_TRUE(Set(128, 115));
    EXPECT_FALSE(Set(128, 114));
    EXPECT_TRUE(Set(128, 140));
    EXPECT_FALSE(Set(128, 141));
    EXPECT_FALSE(Set(128, 128));
}

TEST_F(DetectorDraw, FullRingDrawsTwoCirclesWithoutEdges)
{
    m_det.m_fTheta1 = 5.0f; // nint(6.4) = 6 pixels
    ASSERT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 1);
    EXPECT_TRUE(Set(122, 128));
    EXPECT_TRUE(Set(133, 128));
    EXPECT_TRUE(Set(115, 128));
    // The inner circle's box is 122 to 134, so its last pixel is 133; the outer circle's last one
    // is 140. The columns between them would show an edge line at 0 degrees.
    for (int x = 134; x < 140; ++x)
        EXPECT_FALSE(Set(x, 128)) << x; // no edge line between the circles
}

TEST_F(DetectorDraw, QuarterSegmentWithEdgeLines)
{
    m_det.m_fTheta1 = 5.0f;
    m_det.m_fPhi0 = 90.0f;
    m_det.m_fPhi1 = 0.0f;
    ASSERT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 1);
    // Edge at 0 degrees from (134, 128) towards (141, 128); at 90 degrees from (128, 122) up towards (128, 115).
    for (int x = 134; x <= 140; ++x)
        EXPECT_TRUE(Set(x, 128)) << x;
    for (int y = 116; y <= 122; ++y)
        EXPECT_TRUE(Set(128, y)) << y;
    // Counterclockwise from east to north on the screen: only the upper-right quarter holds arcs.
    int upperRight = 0, others = 0;
    for (int y = 100; y < 160; ++y)
        for (int x = 100; x < 160; ++x) {
            // The edge lines' column and row, and row 127 beside them, count for neither side, so
            // the tally judges the arcs alone.
            if (!Set(x, y) || x == 128 || y == 128 || y == 127)
                continue;
            (x > 128 && y < 127 ? upperRight : others) += 1;
        }
    EXPECT_GT(upperRight, 10);
    EXPECT_EQ(others, 0);
}

TEST_F(DetectorDraw, OriginModesAndScrolling)
{
    // The expected centre is the anchor minus the scroll: for the centre mode 128 - 10 = 118 and
    // 128 + 10 = 138, for bottom left 0 + 20 = 20 and 256 - 20 = 236. The unlisted mode 9 is
    // expected to act like top left.
    const struct {
        int mode, scrollX, scrollY, originX, originY;
        int cx, cy; // expected centre in device pixels
    } cases[] = {
        {DrawOriginTopLeft, -20, -20, 0, 0, 20, 20},     {DrawOriginCenter, 10, -10, 0, 0, 118, 138},
        {DrawOriginBottomLeft, -20, 20, 0, 0, 20, 236},  {DrawOriginTopRight, 20, -20, 0, 0, 236, 20},
        {DrawOriginBottomRight, 20, 20, 0, 0, 236, 236}, {DrawOriginCustom, 0, 0, 60, 70, 60, 70},
        {9, -30, -40, 0, 0, 30, 40},
    };
    for (const auto& c : cases) {
        // Wipes the circle of the previous case, which could otherwise satisfy or spoil the checks
        // of this one.
        m_target.FillSolidRect(0, 0, 256, 256, RGB(0, 0, 0));
        m_spec.m_nOriginType = c.mode;
        m_spec.m_nScrollX = c.scrollX;
        m_spec.m_nScrollY = c.scrollY;
        m_spec.m_nOriginX = c.originX;
        m_spec.m_nOriginY = c.originY;
        ASSERT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 1) << c.mode;
        EXPECT_TRUE(Set(c.cx - 13, c.cy)) << c.mode;
        EXPECT_FALSE(Set(c.cx - 14, c.cy)) << c.mode;
        EXPECT_TRUE(Set(c.cx, c.cy - 13)) << c.mode;
        EXPECT_FALSE(Set(c.cx, c.cy)) << c.mode;
    }
}

TEST_F(DetectorDraw, DecentredAndMirrored)
{
    m_det.m_fDcx = 5.0f; // nint(6.4) = 6 pixels, mirrored to the left
    m_spec.m_nScaleX = -1;
    ASSERT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 1);
    // Box from 128 - nint(19.2) = 109 to 128 + 6 = 134.
    EXPECT_TRUE(Set(109, 128));
    EXPECT_FALSE(Set(108, 128));
    EXPECT_TRUE(Set(133, 128));
    // Tells apart two ways of rounding. The mirrored edge at (10 - 5) * 1.28 = 6.4 is rounded as a
    // whole and gives 134, excluded. Rounding shift and radius separately would give 128 - 6 + 13
    // = 135 and set this pixel.
    EXPECT_FALSE(Set(134, 128));
}

TEST_F(DetectorDraw, RefusesWithoutTouchingTheTarget)
{
    EXPECT_EQ(m_det.Draw(nullptr, &m_spec, kPen), 0);
    EXPECT_EQ(m_det.Draw(&m_target, nullptr, kPen), 0);
    const struct {
        const char* name;
        int w, h;
        float sx, sy, lambda;
    } cases[] = {
        {"zero_width", 0, 256, 0.01f, 0.01f, 0.002f},        {"zero_height", 256, 0, 0.01f, 0.01f, 0.002f},
        {"negative_width", -5, 256, 0.01f, 0.01f, 0.002f},   {"zero_sampling_x", 256, 256, 0, 0.01f, 0.002f},
        {"zero_sampling_y", 256, 256, 0.01f, 0, 0.002f},     {"zero_wavelength", 256, 256, 0.01f, 0.01f, 0},
        {"nan_sampling", 256, 256, NAN, 0.01f, 0.002f},
    };
    // Each case overwrites all five fields, so no bad value is carried into the next one. NaN has
    // its own case because it compares false with everything, and a plain "<= 0" test would let it
    // through.
    for (const auto& c : cases) {
        m_spec.m_nViewWidth = c.w;
        m_spec.m_nViewHeight = c.h;
        m_spec.m_fSamplingX = c.sx;
        m_spec.m_fSamplingY = c.sy;
        m_spec.m_fWavelength = c.lambda;
        EXPECT_EQ(m_det.Draw(&m_target, &m_spec, kPen), 0) << c.name;
    }
    // Counted once after all the refused calls, so a pixel drawn by one of them fails here without
    // naming the case.
    EXPECT_EQ(CountSet(), 0);
}

TEST(DrawingSpecRecord, ConstructionValues)
{
    const DrawingSpec s;
    EXPECT_EQ(s.m_nScrollX, 0);
    EXPECT_EQ(s.m_nViewWidth, 100);
    EXPECT_EQ(s.m_nViewHeight, 100);
    EXPECT_EQ(s.m_nScaleX, 1);
    // Device rows grow downwards, so -1 makes positive y point up. The fixture leaves this value
    // alone, and the quarter segment's 90 degree edge going up relies on it.
    EXPECT_EQ(s.m_nScaleY, -1);
    EXPECT_EQ(s.m_fSamplingX, 1.0f);
    EXPECT_EQ(s.m_fWavelength, 0.002f);
}

} // namespace
