// The spatial-coherence convolution of scan images with the source profile.
#include "tests/dovrin/DovrinTestLibrary.h"

using namespace dovrin_test;

namespace {

constexpr int kNx = 64, kNy = 48;
constexpr float kPixel = 0.01f; // nm

int Convolve(std::vector<float>& image, float size, int profile, float px = kPixel, float py = kPixel)
{
    int ok = 0;
    DOVRIN(TS_APPLYPSPATIALCOH)(image.data(), &kNx, &kNy, &px, &py, &size, &profile, &ok);
    return ok;
}

std::vector<float> Delta(float value = 1.0f)
{
    std::vector<float> image(kNx * kNy, 0.0f);
    image[0] = value;
    return image;
}

double Sum(const std::vector<float>& image)
{
    double sum = 0.0;
    for (float v : image)
        sum += v;
    return sum;
}

float At(const std::vector<float>& image, int i, int j)
{
    return image[static_cast<size_t>(((j + kNy) % kNy) * kNx + (i + kNx) % kNx)];
}

TEST(DovrinCoherence, ProfilesHaveTheSourceSizeAsHalfWidth)
{
    // Size of 5 pixels: at r = 5 pixels a Gaussian and a Lorentz profile are at half their peak.
    for (int profile : { 1, 2 }) {
        std::vector<float> image = Delta();
        ASSERT_EQ(Convolve(image, 5 * kPixel, profile), 1);
        const float peak = At(image, 0, 0);
        for (auto [i, j] : { std::pair { 5, 0 }, { 0, -5 }, { 3, 4 } })
            EXPECT_NEAR(At(image, i, j) / peak, 0.5f, 1e-3f) << profile;
        EXPECT_NEAR(Sum(image), 1.0, 1e-5);
    }
    // The Gaussian ends at 3 sizes, the Lorentz reaches further.
    std::vector<float> gauss = Delta(), lorentz = Delta();
    Convolve(gauss, 3 * kPixel, 1);
    Convolve(lorentz, 3 * kPixel, 2);
    EXPECT_NEAR(At(gauss, 10, 0), 0.0f, 1e-6f);
    EXPECT_GT(At(lorentz, 10, 0), 1e-5f);
}

TEST(DovrinCoherence, DiskIsFlatInsideAndHalfAtItsEdge)
{
    std::vector<float> image = Delta();
    ASSERT_EQ(Convolve(image, 8 * kPixel, 3), 1);
    const float peak = At(image, 0, 0);
    EXPECT_NEAR(At(image, 4, 4) / peak, 1.0f, 1e-4f);
    EXPECT_NEAR(At(image, 8, 0) / peak, 0.5f, 1e-3f);
    EXPECT_NEAR(At(image, 13, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(Sum(image), 1.0, 1e-5);
}

TEST(DovrinCoherence, ConvolutionIsPeriodicAndKeepsTheSum)
{
    // A delta away from the origin gives the kernel around it, wrapped over the edge.
    std::vector<float> shifted(kNx * kNy, 0.0f), kernel = Delta();
    shifted[static_cast<size_t>(2 * kNx + kNx - 1)] = 3.0f;
    ASSERT_EQ(Convolve(shifted, 4 * kPixel, 1, kPixel, 2 * kPixel), 1);
    ASSERT_EQ(Convolve(kernel, 4 * kPixel, 1, kPixel, 2 * kPixel), 1);
    for (int j = -3; j <= 3; ++j)
        for (int i = -6; i <= 6; ++i)
            EXPECT_NEAR(At(shifted, kNx - 1 + i, 2 + j), 3.0f * At(kernel, i, j), 1e-5f) << i << " " << j;
    EXPECT_NEAR(Sum(shifted), 3.0, 1e-4);
}

TEST(DovrinCoherence, PointSourceAndZeroSizeLeaveTheImage)
{
    std::vector<float> image(kNx * kNy);
    for (size_t e = 0; e < image.size(); ++e)
        image[e] = static_cast<float>(e % 7);
    const std::vector<float> original = image;
    ASSERT_EQ(Convolve(image, 5 * kPixel, 0), 1);
    EXPECT_EQ(image, original);
    ASSERT_EQ(Convolve(image, 0.0f, 1), 1);
    EXPECT_EQ(image, original);
    // Invalid kinds and pixel sizes fail.
    EXPECT_EQ(Convolve(image, kPixel, 4), 0);
    EXPECT_EQ(Convolve(image, kPixel, 1, 0.0f), 0);
    EXPECT_EQ(image, original);
}

} // namespace
