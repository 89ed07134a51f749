// Colour-mapped pictures of float arrays: palettes, resampling, range modes, mapping, statistics,
// the picture orientation, drawing and the refusal of sizes that cannot be allocated.
#include "display/DataBitmap.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/DC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

std::uint32_t Pixel(const CDataBitmap& b, int x, int y)
{
    return static_cast<const std::uint32_t*>(b.m_Image.GetBits())[static_cast<size_t>(y) * b.m_Image.GetWidth() + x];
}

// The display value at display column j, display row i (row 0 = first data row).
float Display(const CDataBitmap& b, unsigned j, unsigned i)
{
    return b.m_pDisplayData[static_cast<size_t>(i) * b.m_nDisplayNX + j];
}

std::uint32_t Rgb(int r, int g, int b)
{
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

} // namespace

TEST(DataBitmapPalettes, SizesNamesAndKeyColoursFollowTheirDefinitions)
{
    CDataBitmap b;
    const int sizes[8] = {256, 1536, 512, 1280, 768, 512, 1536, 1536};
    const char* names[8] = {"Greyscale", "Temperature", "Blue-Black-Red", "Rainbow", "Fire", "Green-Yellow-Red",
                            "Sunset", "Aquatic"};
    int total = 0;
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(CDataBitmap::GetPaletteSize(p), sizes[p]);
        EXPECT_STREQ(CDataBitmap::GetPaletteName(p), names[p]);
        // The palettes lie back to back in the one table.
        EXPECT_EQ(b.m_ppPalettes[p], b.m_pPaletteData.get() + 4 * total);
        total += sizes[p];
    }
    EXPECT_EQ(total, CDataBitmap::PaletteEntries);
    EXPECT_EQ(CDataBitmap::GetPaletteSize(8), 0);

    EXPECT_EQ(b.GetPaletteColor(0, 128), 0x808080u);
    EXPECT_EQ(b.GetPaletteColor(1, 1024), 0xFF0000u);                 // Temperature: pure red
    EXPECT_EQ(b.GetPaletteColor(6, 1535), Rgb(255, 254, 254));        // Sunset stops short of white
    EXPECT_EQ(b.GetPaletteColor(7, 1535), Rgb(232, 227, 89));         // Aquatic stops short of its key
    EXPECT_EQ(b.GetPaletteColor(7, 0), Rgb(31, 2, 101));
    EXPECT_EQ(b.GetPaletteColor(4, 256), Rgb(255, 85, 0));            // Fire's second segment start
    EXPECT_EQ(b.GetPaletteColor(4, 767), Rgb(255, 255, 255));
    // Sunset entry 256 + 128: halfway from (95, 35, 129) to (201, 66, 69), truncated.
    EXPECT_EQ(b.GetPaletteColor(6, 384), Rgb(148, 50, 99));

    // Inner key colours of the segment palettes occupy two consecutive entries.
    struct Key {
        int palette, index;
        std::uint32_t color;
    };
    for (const Key& k : {Key{1, 255, Rgb(0, 0, 255)}, Key{1, 511, Rgb(0, 255, 255)}, Key{1, 767, Rgb(0, 255, 0)},
                         Key{1, 1023, Rgb(255, 0, 0)}, Key{1, 1279, Rgb(255, 255, 0)}, Key{2, 255, 0u},
                         Key{3, 255, Rgb(255, 255, 0)}, Key{3, 1023, Rgb(255, 0, 255)}, Key{5, 255, Rgb(255, 255, 0)}}) {
        EXPECT_EQ(b.GetPaletteColor(k.palette, k.index), k.color) << k.palette << "/" << k.index;
        EXPECT_EQ(b.GetPaletteColor(k.palette, k.index + 1), k.color) << k.palette << "/" << k.index + 1;
    }
    // Entries are red, green, blue, 0 in memory.
    const std::uint8_t* red = b.m_ppPalettes[1] + 4 * 1024;
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 0);
}

TEST(DataBitmapResampling, CopyAverageAndRepeat)
{
    // 256 x 256 with distinct values per pixel.
    std::vector<float> data(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            data[static_cast<size_t>(y) * 256 + x] = static_cast<float>(x) + 1000.0f * static_cast<float>(y);
    auto at = [&](int x, int y) { return data[static_cast<size_t>(y) * 256 + x]; };

    struct Case {
        const char* name;
        float zoom;
        unsigned nx, ny;
        std::function<float(unsigned, unsigned)> expected;
    };
    const Case cases[] = {
        {"zoom 1 copies", 1.0f, 256, 256, [&](unsigned j, unsigned i) { return at(int(j), int(i)); }},
        {"zoom 0.5 averages 2x2 blocks", 0.5f, 128, 128,
         [&](unsigned j, unsigned i) {
             const int x = int(2 * j), y = int(2 * i);
             return (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) / 4.0f;
         }},
        {"zoom 2 repeats", 2.0f, 512, 512, [&](unsigned j, unsigned i) { return at(int(j / 2), int(i / 2)); }},
    };
    for (const Case& c : cases) {
        CDataBitmap b;
        b.m_nRangeMode = 1;
        ASSERT_EQ(b.SetData(data.data(), 256, 256, c.zoom), 1) << c.name;
        ASSERT_EQ(b.m_nDisplayNX, c.nx) << c.name;
        ASSERT_EQ(b.m_nDisplayNY, c.ny) << c.name;
        EXPECT_EQ(b.m_Image.GetWidth(), int(c.nx));
        for (unsigned i = 0; i < c.ny; i += 7)
            for (unsigned j = 0; j < c.nx; j += 5)
                ASSERT_NEAR(Display(b, j, i), c.expected(j, i), 1e-3f * std::fabs(c.expected(j, i)) + 1e-3f)
                    << c.name << " at " << j << ", " << i;
    }

    // Uneven boxes: 10 x 3 at zoom 1/3 gives 3 x 1 display pixels over source columns 0..2, 3..5, 6..9
    // and all three rows.
    std::vector<float> grid(30);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            grid[static_cast<size_t>(y) * 10 + x] = static_cast<float>(x) + 100.0f * static_cast<float>(y);
    CDataBitmap b;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetData(grid.data(), 10, 3, 1.0f / 3.0f), 1);
    ASSERT_EQ(b.m_nDisplayNX, 3u);
    ASSERT_EQ(b.m_nDisplayNY, 1u);
    EXPECT_NEAR(Display(b, 0, 0), 1.0f + 100.0f, 1e-3f);
    EXPECT_NEAR(Display(b, 1, 0), 4.0f + 100.0f, 1e-3f);
    EXPECT_NEAR(Display(b, 2, 0), 7.5f + 100.0f, 1e-3f);
}

TEST(DataBitmapMapping, RangeModesContrastGammaBrightnessAndPalettes)
{
    // One row of values; the pixel of each value is read from the single image row.
    struct Case {
        const char* name;
        std::vector<float> values;
        std::function<void(CDataBitmap&)> setup;
        int result;
        std::vector<std::uint32_t> pixels;  // expected per value (empty: not checked)
    };
    CDataBitmap ref;
    const std::uint32_t grey255 = ref.GetPaletteColor(0, 255);
    const Case cases[] = {
        {"all equal in range mode 1 is black whatever the palette", {2.5f, 2.5f, 2.5f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_nPalette = 4; }, 1, {0, 0, 0}},
        {"symmetric around zero on -1..3 uses -3..3", {-1.0f, 0.0f, 3.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 2; }, 1, {Rgb(85, 85, 85), Rgb(127, 127, 127), grey255}},
        {"range modes above 2 count as symmetric", {-1.0f, 0.0f, 3.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 7; }, 1, {Rgb(85, 85, 85), Rgb(127, 127, 127), grey255}},
        {"manual range clamps outside values", {-5.0f, 0.5f, 9.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 0; b.m_fRangeMin = 0.0f; b.m_fRangeMax = 1.0f; }, 1,
         {0, Rgb(127, 127, 127), grey255}},
        {"contrast 2 saturates the upper half", {0.0f, 0.25f, 0.5f, 0.75f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_fContrast = 2.0f; }, 1,
         {0, Rgb(127, 127, 127), grey255, grey255, grey255}},
        {"contrast 0.5 never reaches the top", {0.0f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_fContrast = 0.5f; }, 1, {0, Rgb(127, 127, 127)}},
        {"gamma 2 lifts the lower values", {0.0f, 0.25f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_fGamma = 2.0f; }, 1, {0, Rgb(127, 127, 127), grey255}},
        {"brightness -1 gives the first entry", {0.0f, 0.5f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_fBrightness = -1.0f; b.m_nPalette = 1; }, 1, {0, 0, 0}},
        {"brightness +1 gives the last entry", {0.0f, 0.5f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_fBrightness = 1.0f; b.m_nPalette = 1; }, 1,
         {0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}},
        {"palette 9 draws with Aquatic", {0.0f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_nPalette = 9; }, 1, {Rgb(31, 2, 101), Rgb(232, 227, 89)}},
        {"negative palette index draws with Aquatic", {0.0f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_nPalette = -2; }, 1, {Rgb(31, 2, 101), Rgb(232, 227, 89)}},
        {"Temperature midway maps to entry 767", {0.0f, 0.5f, 1.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; b.m_nPalette = 1; }, 1, {0, Rgb(0, 255, 0), 0xFFFFFFu}},
        {"an inverted manual range fails", {1.0f, 2.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 0; b.m_fRangeMin = 5.0f; b.m_fRangeMax = 3.0f; }, 0, {}},
        {"a value that is not a number first fails", {std::numeric_limits<float>::quiet_NaN(), 2.0f},
         [](CDataBitmap& b) { b.m_nRangeMode = 1; }, 0, {}},
    };
    for (const Case& c : cases) {
        CDataBitmap b;
        c.setup(b);
        const unsigned n = static_cast<unsigned>(c.values.size());
        ASSERT_EQ(b.SetData(c.values.data(), n, 1, 1.0f), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(b.m_nDisplayNX, 0u) << c.name;
            EXPECT_EQ(b.m_nDisplayNY, 0u) << c.name;
            EXPECT_FALSE(b.m_pDisplayData) << c.name;
            continue;
        }
        for (unsigned k = 0; k < c.pixels.size(); ++k)
            EXPECT_EQ(Pixel(b, int(k), 0), c.pixels[k]) << c.name << ", value " << k;
    }
}

TEST(DataBitmapMapping, WrapModuloKeepsTheSignOfTheValue)
{
    const float values[4] = {2.25f, -2.25f, 0.5f, 3.0f};
    CDataBitmap b;
    b.m_bWrap = 1;
    b.m_fModulo = 1.0f;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetData(values, 4, 1, 1.0f), 1);
    EXPECT_FLOAT_EQ(Display(b, 0, 0), 0.25f);
    EXPECT_FLOAT_EQ(Display(b, 1, 0), -0.25f);
    EXPECT_FLOAT_EQ(Display(b, 2, 0), 0.5f);
    EXPECT_FLOAT_EQ(Display(b, 3, 0), 0.0f);
    EXPECT_FLOAT_EQ(b.m_fMin, -0.25f);
    EXPECT_FLOAT_EQ(b.m_fMax, 0.5f);
}

// Display settings that are no numbers (or a modulo of 0, which leaves every wrapped value undefined)
// must not make the picture vanish: a modulo of 0 or no number wraps nothing, a manual range without
// numbers shows the data's whole range, as range mode 1 does.
TEST(DataBitmapMapping, SettingsThatAreNoNumbersStillGiveThePicture)
{
    const float values[4] = {-1.0f, 0.0f, 2.0f, 3.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    CDataBitmap plain;
    plain.m_nRangeMode = 1;
    ASSERT_EQ(plain.SetData(values, 4, 1, 1.0f), 1);
    struct Case {
        const char* name;
        int wrap;
        float modulo, rangeMin, rangeMax;
        int mode;
    };
    const Case cases[] = {
        {"modulo 0", 1, 0.0f, 0.0f, 0.0f, 1},
        {"modulo NaN", 1, nan, 0.0f, 0.0f, 1},
        {"modulo infinite", 1, inf, 0.0f, 0.0f, 1},
        {"manual minimum NaN", 0, 1.0f, nan, 3.0f, 0},
        {"manual maximum NaN", 0, 1.0f, -1.0f, nan, 0},
        {"manual range infinite", 0, 1.0f, -inf, inf, 0},
    };
    for (const Case& c : cases) {
        CDataBitmap b;
        b.m_bWrap = c.wrap;
        b.m_fModulo = c.modulo;
        b.m_fRangeMin = c.rangeMin;
        b.m_fRangeMax = c.rangeMax;
        b.m_nRangeMode = c.mode;
        ASSERT_EQ(b.SetData(values, 4, 1, 1.0f), 1) << c.name;
        EXPECT_EQ(b.m_bImage, 1) << c.name;
        EXPECT_FLOAT_EQ(b.m_fMin, -1.0f) << c.name;
        EXPECT_FLOAT_EQ(b.m_fMax, 3.0f) << c.name;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Pixel(b, k, 0), Pixel(plain, k, 0)) << c.name << ", value " << k;
    }
    // The lowest and highest values take the palette's ends: the picture is not one colour.
    EXPECT_NE(Pixel(plain, 0, 0), Pixel(plain, 3, 0));
}

TEST(DataBitmapStatistics, MeanAndDeviationOfARampMatchTheClosedForms)
{
    for (unsigned n : {16u, 1000u, 65536u}) {
        std::vector<float> ramp(n);
        for (unsigned i = 0; i < n; ++i)
            ramp[i] = static_cast<float>(i);
        CDataBitmap b;
        b.m_nRangeMode = 1;
        ASSERT_EQ(b.SetData(ramp.data(), n, 1, 1.0f), 1);
        const double N = n;
        EXPECT_NEAR(b.m_fMean, (N - 1) / 2, 1e-6 * N);
        EXPECT_NEAR(b.m_fSDev, std::sqrt((N * N - 1) / 12), 1e-5 * N);
        EXPECT_NEAR(b.m_fTotal, N * (N - 1) / 2, 1e-6 * N * N);
        EXPECT_EQ(b.m_fMin, 0.0f);
        EXPECT_EQ(b.m_fMax, static_cast<float>(n - 1));
    }
    // Enlarging counts each repeated pixel again: the total grows by zoom squared.
    const float two[2] = {1.0f, 3.0f};
    CDataBitmap b;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetData(two, 2, 1, 2.0f), 1);
    EXPECT_FLOAT_EQ(b.m_fTotal, 16.0f);
    EXPECT_FLOAT_EQ(b.m_fMean, 2.0f);
    EXPECT_FLOAT_EQ(b.m_fSDev, 1.0f);
}

TEST(DataBitmapPicture, DataRowZeroIsTheBottomRowAndDrawClipsToThePicture)
{
    // 3 x 2: the first data row dark, the second bright.
    const float data[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    CDataBitmap b;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetData(data, 3, 2, 1.0f), 1);
    EXPECT_EQ(Pixel(b, 0, 1), 0u);          // bottom picture row = data row 0
    EXPECT_EQ(Pixel(b, 0, 0), 0xFFFFFFu);   // top picture row = data row 1

    CBitmap target;
    ASSERT_TRUE(target.CreateBitmap(5, 4));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    dc.SelectObject(&target);
    dc.FillSolidRect(0, 0, 5, 4, RGB(0, 0, 255));
    // From source (1, 0): two columns, two rows at (0, 0); the rest of the context untouched.
    EXPECT_TRUE(b.Draw(&dc, 5, 4, 1, 0));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(dc.GetPixel(2, 0), RGB(0, 0, 255));
    EXPECT_EQ(dc.GetPixel(0, 2), RGB(0, 0, 255));
    EXPECT_FALSE(b.Draw(nullptr, 5, 4, 0, 0));
    EXPECT_FALSE(b.Draw(&dc, 0, 4, 0, 0));
    EXPECT_FALSE(b.Draw(&dc, -3, -4, 0, 0));

    // A failed call keeps the image but drops the display size, so nothing is drawn any more.
    b.m_nRangeMode = 0;
    b.m_fRangeMin = 5.0f;
    b.m_fRangeMax = 3.0f;
    EXPECT_EQ(b.SetData(data, 3, 2, 1.0f), 0);
    EXPECT_EQ(b.m_bImage, 1);
    EXPECT_FALSE(b.m_Image.IsNull());
    dc.FillSolidRect(0, 0, 5, 4, RGB(0, 0, 255));
    EXPECT_FALSE(b.Draw(&dc, 5, 4, 0, 0));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 0, 255));
    dc.SelectObject(static_cast<CBitmap*>(nullptr));

    // Saved for a look: a ramp through Temperature.
    std::vector<float> ramp(256 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            ramp[static_cast<size_t>(y) * 256 + x] = static_cast<float>(x) + 0.5f * static_cast<float>(y);
    CDataBitmap t;
    t.m_nRangeMode = 1;
    t.m_nPalette = 1;
    ASSERT_EQ(t.SetData(ramp.data(), 256, 64, 2.0f), 1);
    const std::string path = std::string(KESTRAN_BINARY_DIR) + "/display_temperature_ramp.png";
    EXPECT_EQ(t.m_Image.Save(path), S_OK);
}

TEST(DataBitmapSizes, RefusedWithoutAllocatingAndThePreviousImageStays)
{
    EXPECT_EQ(CDataBitmap::DisplayPixels(256, 256), 65536);
    EXPECT_EQ(CDataBitmap::DisplayPixels(0, 5), 0);
    EXPECT_EQ(CDataBitmap::DisplayPixels(16384, 16384), CBitmap::kMaxPixels);
    EXPECT_EQ(CDataBitmap::DisplayPixels(16384, 16385), 0);
    // 8192 at zoom 16 is 2^34 pixels: a 32-bit product would wrap to 0.
    EXPECT_EQ(CDataBitmap::DisplayPixels(131072, 131072), 0);
    EXPECT_EQ(CDataBitmap::DisplayPixels(std::uint64_t(1) << 40, std::uint64_t(1) << 40), 0);

    const float data[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    CDataBitmap b;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetData(data, 2, 2, 1.0f), 1);
    // Reading past the four values would show under the address sanitizer: none of these reads any.
    EXPECT_EQ(b.SetData(data, 2, 2, 65536.0f), 0);
    EXPECT_EQ(b.SetData(data, 2, 2, 1e30f), 0);
    EXPECT_EQ(b.SetData(data, 2, 2, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(b.SetData(data, 2, 2, 0.1f), 0);   // display size 0
    EXPECT_EQ(b.SetData(data, 2, 2, -1.0f), 0);
    EXPECT_EQ(b.SetData(nullptr, 2, 2, 1.0f), 0);
    EXPECT_EQ(b.SetData(data, 0, 2, 1.0f), 0);
    EXPECT_EQ(b.m_bImage, 1);
    EXPECT_EQ(b.m_Image.GetWidth(), 2);
    EXPECT_EQ(b.m_nDisplayNX, 2u);  // refusals before any allocation keep the display data too
}

// Only the part of a picture in view is made: at any zoom, scroll position, wrap and palette each of
// its pixels is the whole picture's, the statistics and the display size are the whole picture's, and
// a part made later with the range kept is the whole picture's too. What the image does not hold is
// not drawn.
TEST(DataBitmapParts, EveryPixelOfAPartIsTheWholePicturesPixel)
{
    // Odd sizes give boxes of unequal width where the zoom reduces; signed values, a few -0.
    const unsigned nx = 37, ny = 23;
    std::vector<float> data(nx * ny);
    for (unsigned y = 0; y < ny; ++y)
        for (unsigned x = 0; x < nx; ++x)
            data[y * nx + x] = 5.0f * std::sin(0.37f * float(x)) * std::cos(0.23f * float(y)) + 0.01f * float(x);
    data[3] = data[40] = -0.0f;

    struct Look {
        const char* name;
        int wrap, palette, rangeMode;
        float gamma, contrast, brightness;
    };
    const Look looks[] = {
        {"greyscale, minimum to maximum", 0, 0, 1, 1.0f, 1.0f, 0.0f},
        {"wrapped modulo 1.3, rainbow, symmetric", 1, 3, 2, 1.0f, 1.0f, 0.0f},
        {"manual range, aquatic, gamma 2.5, contrast 1.7, brightness -0.1", 0, 7, 0, 2.5f, 1.7f, -0.1f},
    };
    const float zooms[] = {0.25f, 0.5f, 1.0f, 2.0f, 8.0f, 16.0f};
    for (const Look& look : looks)
        for (const float zoom : zooms) {
            SCOPED_TRACE(std::string(look.name) + ", zoom " + std::to_string(zoom));
            auto setUp = [&](CDataBitmap& b) {
                b.m_bWrap = look.wrap;
                b.m_fModulo = 1.3f;
                b.m_nPalette = look.palette;
                b.m_nRangeMode = look.rangeMode;
                b.m_fRangeMin = -2.0f;
                b.m_fRangeMax = 3.0f;
                b.m_fGamma = look.gamma;
                b.m_fContrast = look.contrast;
                b.m_fBrightness = look.brightness;
            };
            CDataBitmap whole;
            setUp(whole);
            ASSERT_EQ(whole.SetData(data.data(), nx, ny, zoom), 1);
            const int W = int(whole.m_nDisplayNX), H = int(whole.m_nDisplayNY);
            EXPECT_EQ(whole.m_rcImage, CRect(0, 0, W, H));
            // Scroll positions: the corner, the middle, the far corner running off the picture, one
            // pixel, the whole picture and more, nothing, and a part off the picture.
            const CRect parts[] = {CRect(0, 0, 5, 4),         CRect(W / 3, H / 4, W / 3 + 31, H / 4 + 17),
                                   CRect(W - 7, H - 3, W + 20, H + 20), CRect(W / 2, H / 2, W / 2 + 1, H / 2 + 1),
                                   CRect(-3, -3, W + 3, H + 3), CRect(4, 4, 4, 4), CRect(W + 1, 0, W + 9, 5)};
            for (const CRect& part : parts) {
                SCOPED_TRACE(testing::Message() << "part " << part.left << "," << part.top << " " << part.Width()
                                                << "x" << part.Height());
                CDataBitmap partial;
                setUp(partial);
                ASSERT_EQ(partial.SetDataPart(data.data(), nx, ny, zoom, part), 1);
                EXPECT_EQ(partial.m_nDisplayNX, whole.m_nDisplayNX);
                EXPECT_EQ(partial.m_nDisplayNY, whole.m_nDisplayNY);
                EXPECT_EQ(partial.m_fMin, whole.m_fMin);
                EXPECT_EQ(partial.m_fMax, whole.m_fMax);
                EXPECT_EQ(partial.m_fMean, whole.m_fMean);
                EXPECT_EQ(partial.m_fSDev, whole.m_fSDev);
                EXPECT_EQ(partial.m_fTotal, whole.m_fTotal);
                CRect held;
                if (!held.IntersectRect(part, CRect(0, 0, W, H)))
                    held = CRect(0, 0, 0, 0);
                EXPECT_EQ(partial.m_rcImage, held);
                EXPECT_TRUE(partial.HoldsPart(part));
                // The image is the part's size, not the picture's.
                EXPECT_EQ(partial.m_Image.IsNull() ? 0 : partial.m_Image.GetWidth(), held.Width());
                int wrong = 0;
                for (int y = held.top; y < held.bottom; ++y)
                    for (int x = held.left; x < held.right; ++x) {
                        const std::uint32_t p =
                            static_cast<const std::uint32_t*>(partial.m_Image.GetBits())[size_t(y - held.top) * held.Width() + size_t(x - held.left)];
                        wrong += p != Pixel(whole, x, y);
                    }
                EXPECT_EQ(wrong, 0);

                // Scrolled on: another part with the range kept, then drawn as the picture box draws it.
                const CRect next(W / 2 - 6, H / 2 - 5, W / 2 + 9, H / 2 + 7);
                ASSERT_EQ(partial.RenderPart(data.data(), nx, ny, next), 1);
                ASSERT_TRUE(partial.HoldsPart(next));
                CBitmap shown, expected;
                ASSERT_TRUE(shown.CreateBitmap(40, 30));
                ASSERT_TRUE(expected.CreateBitmap(40, 30));
                CDC dc, ref;
                ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
                ASSERT_TRUE(ref.CreateCompatibleDC(nullptr));
                dc.SelectObject(&shown);
                ref.SelectObject(&expected);
                dc.FillSolidRect(0, 0, 40, 30, RGB(1, 2, 3));
                ref.FillSolidRect(0, 0, 40, 30, RGB(1, 2, 3));
                partial.Draw(&dc, 40, 30, next.left - 2, next.top - 1);
                whole.Draw(&ref, 40, 30, next.left - 2, next.top - 1);
                // Inside the part held the pixels are the whole picture's; outside it nothing is drawn.
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const CPoint at(next.left - 2 + x, next.top - 1 + y);
                        CRect inPicture;
                        const bool drawn = inPicture.IntersectRect(next, CRect(0, 0, W, H)) && inPicture.PtInRect(at);
                        if (drawn)
                            ASSERT_EQ(dc.GetPixel(x, y), ref.GetPixel(x, y)) << x << "," << y;
                        else
                            ASSERT_EQ(dc.GetPixel(x, y), RGB(1, 2, 3)) << x << "," << y;
                    }
                dc.SelectObject(static_cast<CBitmap*>(nullptr));
                ref.SelectObject(static_cast<CBitmap*>(nullptr));
            }
        }

    // Another array size than the picture was made from is refused.
    CDataBitmap b;
    b.m_nRangeMode = 1;
    ASSERT_EQ(b.SetDataPart(data.data(), nx, ny, 4.0f, CRect(0, 0, 10, 10)), 1);
    EXPECT_EQ(b.RenderPart(data.data(), nx - 1, ny, CRect(0, 0, 10, 10)), 0);
    EXPECT_EQ(b.RenderPart(nullptr, nx, ny, CRect(0, 0, 10, 10)), 0);
}

// The statistics of a zoomed picture count each source pixel as often as the picture shows it: the
// mean and deviation stay those of the data, the total is the data's total times the zoom squared.
TEST(DataBitmapParts, StatisticsOfAZoomedPictureAreTheDatasWeightedByTheZoom)
{
    const unsigned n = 512;
    std::vector<float> data(n * n);
    double sum = 0.0, sum2 = 0.0;
    for (unsigned k = 0; k < n * n; ++k) {
        data[k] = float(k % 7) - 2.5f + 0.001f * float(k / 997);
        sum += data[k];
        sum2 += double(data[k]) * data[k];
    }
    const double mean = sum / double(n * n), sdev = std::sqrt(sum2 / double(n * n) - mean * mean);
    for (const float zoom : {1.0f, 8.0f, 16.0f}) {
        CDataBitmap b;
        b.m_nRangeMode = 1;
        ASSERT_EQ(b.SetDataPart(data.data(), n, n, zoom, CRect(100, 100, 868, 868)), 1);
        EXPECT_EQ(b.m_nDisplayNX, unsigned(n * zoom));
        EXPECT_NEAR(b.m_fTotal, sum * zoom * zoom, 1e-5 * std::fabs(sum) * zoom * zoom + 1e-3);
        EXPECT_NEAR(b.m_fMean, mean, 1e-6);
        EXPECT_NEAR(b.m_fSDev, sdev, 1e-6);
        EXPECT_EQ(b.m_fMin, -2.5f);
        // No picture of the whole zoomed size is kept where the zoom repeats pixels.
        EXPECT_EQ(b.m_pDisplayData, nullptr);
        EXPECT_LE(b.m_Image.GetWidth(), 768);
    }
}
