// Drawing of atom sites into the structure's image, and the transparency blend table.
#include "params/AlphaBlendTable.h"
#include "params/LogFile.h"
#include "params/StructureParams.h"
#include "params/StructureViewParams.h"
#include "platform/gfx/Image.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace {

TEST(AlphaBlendTable, Identities)
{
    const CAlphaBlendTable t;
    EXPECT_EQ(t[255][255], 255);
    EXPECT_EQ(t[128][255], 128);
    EXPECT_EQ(t[255][128], 128);
    EXPECT_EQ(t[51][5], 1);   // 255 / 255 rounds to 1
    EXPECT_EQ(t[127][1], 0);  // 0.498 rounds down
    EXPECT_EQ(t[128][1], 1);  // 0.502 rounds up
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(t[static_cast<uint8_t>(k)][0], 0);
        EXPECT_EQ(t[0][k], 0);
        EXPECT_EQ(t[255][k], k);
    }
}

TEST(AlphaBlendTable, Blend)
{
    const CAlphaBlendTable t;
    EXPECT_EQ(t.Blend(0x12345678u, 0x00ABCDEFu), 0x00ABCDEFu);  // opaque on top
    EXPECT_EQ(t.Blend(0x12345678u, 0xFFABCDEFu), 0x12345678u);  // invisible on top
    // Half-transparent white over opaque black: 127 of 255 per channel, still opaque.
    EXPECT_EQ(t.Blend(0x00000000u, 0x80FFFFFFu), 0x007F7F7Fu);
    // Over the empty pixel the colour stays and only the transparency mixes (255 * 128 / 255).
    EXPECT_EQ(t.Blend(CStructureParams::EmptyPixel, 0x80102030u), 0x80102030u);
}

constexpr uint32_t kFe = 0x00C00000u;   // opaque red
constexpr uint32_t kO = 0x000000C0u;    // opaque blue
constexpr uint32_t kVoid = 0x0000C000u; // opaque green
constexpr int kSize = 100;

// A 1 x 1 nm cell drawn into 100 x 100 pixels: discs of 8 pixels radius, no border.
class AtomDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(m_view.Allocate(), 0);
        m_view.m_pSchemeColors[26] = kFe;
        m_view.m_pSchemeColors[8] = kO;
        m_view.m_pSchemeColors[0] = kVoid;
        m_view.m_fMinRadius = m_view.m_fMaxRadius = 0.08f; // 0.08 * 2 / (0.01 + 0.01) = 8 pixels
        m_view.m_fBorderWidth = 0.0f;
        m_s.m_fCellA = m_s.m_fCellB = 1.0f;
        m_s.m_fCellC = 0.2f;
    }

    void Draw()
    {
        ASSERT_EQ(m_s.PrepareProjection({0, 0, 1}, {1, 0, 0}, {1, 1, 0.2f}, {}), 1);
        m_s.m_pAlphaBlend = &m_table;
        ASSERT_EQ(m_s.DrawToBitmap(&m_view, kSize, kSize), 1);
    }

    // Pixel in picture coordinates: column j from the left, row i from the bottom.
    uint32_t At(int j, int i) const { return m_s.m_pImage[static_cast<size_t>((kSize - 1 - i) * kSize + j)]; }

    CAlphaBlendTable m_table;
    CStructureViewParams m_view;
    CStructureParams m_s;
};

TEST_F(AtomDrawing, HalfOccupiedSiteShowsTwoHalves)
{
    m_s.AddAtom(8, 0, 0, 0.5f, 0.5f, 0.5f, 0);
    m_s.AddAtom(26, 0, 0, 0.5f, 0.5f, 0.5f, 0);
    Draw();
    ASSERT_EQ(m_s.m_Sites.size(), 1u);
    // Centre at (50, 50): Fe from 12 to 6 o'clock clockwise (right), O on the left.
    const struct {
        int j, i;
        uint32_t pixel;
    } expected[] = {
        {55, 50, kFe}, {54, 54, kFe}, {54, 46, kFe}, {51, 44, kFe}, {45, 50, kO}, {46, 46, kO}, {46, 54, kO},
        {49, 56, kO},  {60, 50, CStructureParams::EmptyPixel}, {50, 61, CStructureParams::EmptyPixel},
        {20, 20, CStructureParams::EmptyPixel},
    };
    for (const auto& e : expected)
        EXPECT_EQ(At(e.j, e.i), e.pixel) << e.j << ", " << e.i;
    // The centre lies at 50.0001, so (58, 50) is 1e-4 inside the radius: the soft edge is just under
    // half transparent, trunc(255 * 0.4999 + 0.5) = 127.
    EXPECT_EQ(At(58, 50), 0x7F000000u | kFe);
}

TEST_F(AtomDrawing, QuarterOccupiedSiteShowsVacancyElsewhere)
{
    m_s.AddAtom(26, 0, 0, 0.25f, 0.5f, 0.5f, 0);
    Draw();
    EXPECT_EQ(At(53, 53), kFe);   // half past one
    EXPECT_EQ(At(55, 51), kFe);
    EXPECT_EQ(At(53, 47), kVoid); // half past four
    EXPECT_EQ(At(47, 47), kVoid);
    EXPECT_EQ(At(47, 53), kVoid);
}

TEST_F(AtomDrawing, DiscWrapsAroundTheImageEdge)
{
    m_s.AddAtom(26, 0, 0, 1, 0.99f, 0.5f, 0);
    Draw();
    EXPECT_EQ(At(98, 50), kFe);
    EXPECT_EQ(At(2, 50), kFe);  // 102 wraps to column 2
    EXPECT_EQ(At(7, 50), 0x7F000000u | kFe); // the soft edge at 107
    EXPECT_EQ(At(20, 50), CStructureParams::EmptyPixel);
    EXPECT_EQ(At(90, 50), CStructureParams::EmptyPixel);
}

TEST_F(AtomDrawing, BorderRingAroundTheDisc)
{
    m_view.m_nBorderColor = 0x00FFFFFFu;
    m_view.m_fBorderWidth = 2.0f;
    m_s.AddAtom(26, 0, 0, 1, 0.5f, 0.5f, 0);
    Draw();
    // On the radius the ring's transparency is 3 (e = 0.0134) over the disc's soft edge:
    // 127 below gives m = t[3][128] = 2, red t[253][255] + t[2][192] = 255, green and blue 253,
    // transparency t[127][3] = 1; 128 below gives m = 1 and 255, 254, 254 with transparency 2.
    EXPECT_EQ(At(58, 50), 0x01FFFDFDu);
    EXPECT_EQ(At(50, 42), 0x02FFFEFEu);
    EXPECT_EQ(At(53, 50), kFe);                     // well inside: the disc alone
    EXPECT_EQ(At(60, 50), 0xFDFFFFFFu);             // outer fringe of the ring, e = 0.9933
    EXPECT_EQ(At(61, 50), CStructureParams::EmptyPixel);
}

TEST_F(AtomDrawing, RedrawsOnlyWhenInvalidated)
{
    m_s.AddAtom(26, 0, 0, 1, 0.5f, 0.5f, 0);
    Draw();
    m_s.m_pImage[0] = 0x12345678u;
    EXPECT_EQ(m_s.DrawToBitmap(&m_view, kSize, kSize), 1);
    EXPECT_EQ(m_s.m_pImage[0], 0x12345678u);
    m_s.m_bImageValid = 0;
    EXPECT_EQ(m_s.DrawToBitmap(&m_view, kSize, kSize), 1);
    EXPECT_EQ(m_s.m_pImage[0], CStructureParams::EmptyPixel);
}

TEST_F(AtomDrawing, RefusesWhatCannotBeDrawn)
{
    testsupport::ScratchDir dir;
    CLogFile log;
    log.SetPath(dir.file("Log.txt"));
    m_s.m_pLog = &log;
    m_s.AddAtom(26, 0, 0, 1, 0.5f, 0.5f, 0);
    ASSERT_EQ(m_s.PrepareProjection({0, 0, 1}, {1, 0, 0}, {1, 1, 0.2f}, {}), 1);

    EXPECT_EQ(m_s.DrawToBitmap(&m_view, kSize, 0), 0);
    EXPECT_NE(testsupport::ReadBytes(dir.file("Log.txt")).find("Error: Invalid bitmap dimension."), std::string::npos);
    EXPECT_EQ(m_s.DrawToBitmap(nullptr, kSize, kSize), 0);
    // Without a blend table nothing is drawn and the image is not taken as valid.
    EXPECT_EQ(m_s.DrawToBitmap(&m_view, kSize, kSize), 0);
    EXPECT_EQ(m_s.m_bImageValid, 0);

    m_s.m_pAlphaBlend = &m_table;
    EXPECT_EQ(m_s.DrawAtomSite(-1, &m_view), 0);
    EXPECT_EQ(m_s.DrawAtomSite(1, &m_view), 0);
    EXPECT_EQ(m_s.DrawAtomSite(0, nullptr), 0);
    m_s.m_Sites.push_back(CAtomSite());
    EXPECT_EQ(m_s.DrawToBitmap(&m_view, kSize, kSize), 0); // the empty site draws nothing
    EXPECT_EQ(At(50, 50), kFe);
    m_s.m_pLog = nullptr;
}

TEST(StructureImage, AllocateBitmapSizes)
{
    CStructureParams s;
    EXPECT_EQ(s.AllocateBitmap(0, 5), 1);
    EXPECT_EQ(s.m_pImage, nullptr);
    EXPECT_EQ(s.AllocateBitmap(-2, 5), 0);
    EXPECT_EQ(s.AllocateBitmap(1 << 20, 1 << 20), 0);
    EXPECT_EQ(s.m_nImageWidth, 0);
    ASSERT_EQ(s.AllocateBitmap(4, 3), 1);
    EXPECT_EQ(s.m_nImageWidth, 4);
    EXPECT_EQ(s.m_pImage[11], 0u);
    s.InitBitmap();
    EXPECT_EQ(s.m_pImage[11], CStructureParams::EmptyPixel);
}

// Perovskite SrTiO3 along [001], 3 x 3 cells, with a half-occupied Sr/La column, on a white picture.
TEST(StructureImage, RendersPerovskiteForViewing)
{
    CStructureViewParams view;
    ASSERT_GT(view.Allocate(), 0);
    CStructureParams s;
    s.m_fCellA = s.m_fCellB = s.m_fCellC = 0.3905f;
    s.AddAtom(38, 0, 0.005f, 0.5f, 0, 0, 0);
    s.AddAtom(57, 0, 0.005f, 0.5f, 0, 0, 0);
    s.AddAtom(22, 0, 0.004f, 1, 0.5f, 0.5f, 0.5f);
    s.AddAtom(8, 0, 0.006f, 1, 0.5f, 0.5f, 0);
    s.AddAtom(8, 0, 0.006f, 1, 0.5f, 0, 0.5f);
    s.AddAtom(8, 0, 0.006f, 1, 0, 0.5f, 0.5f);
    CAlphaBlendTable table;
    s.m_pAlphaBlend = &table;
    const float edge = 3 * 0.3905f;
    ASSERT_EQ(s.PrepareProjection({0, 0, 1}, {1, 0, 0}, {edge, edge, 0.3905f}, {}), 1);
    // Per cell: one Sr/La site, one Ti column, one O column with Ti above it, one pure O column each side.
    EXPECT_EQ(s.m_Sites.size(), 9u * 5u);
    constexpr int size = 300;
    ASSERT_EQ(s.DrawToBitmap(&view, size, size), 1);

    CImage image;
    ASSERT_TRUE(image.Create(size, size));
    for (int y = 0; y < size; ++y) {
        auto* row = static_cast<uint32_t*>(image.GetPixelAddress(0, y));
        for (int x = 0; x < size; ++x)
            row[x] = table.Blend(0x00FFFFFFu, s.m_pImage[static_cast<size_t>(y) * size + x]);
    }
    // A quarter of a cell from the atoms (35 pixels) stays white; the Ti column in the middle does not.
    auto picture = [&](int x, int y) { return static_cast<const uint32_t*>(image.GetPixelAddress(x, y))[0] & 0xFFFFFFu; };
    EXPECT_EQ(picture(25, 274), 0xFFFFFFu);
    EXPECT_NE(picture(150, 149), 0xFFFFFFu);
    const std::filesystem::path png = std::filesystem::current_path() / "structure_render.png";
    EXPECT_EQ(image.Save(png.string()), S_OK);
    std::cout << "rendered structure: " << png.string() << "\n";
}

} // namespace
