// The focal-spread kernel: samples evenly over +-w s, Gaussian weights exp(-z^2/s^2) that stay finite
// and add up to one for any kernel width, also where every sample lies far out in the tails.
#include "engine/FocalKernel.h"
#include "engine/ProbeGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

TEST(FocalKernel, WeightsAreFiniteAndAddUpToOneForEveryWidthAndSampleCount)
{
    const float spread = 4.f;
    for (float width : {1.f, 9.4f, 10.f, 11.f, 20.f, 100.f}) {
        for (int n = 1; n <= 21; ++n) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", " << n << " samples");
            const QFocalKernel kernel(spread, width, n);
            ASSERT_EQ(kernel.Size(), n);
            double sum = 0.0;
            for (int k = 0; k < n; ++k) {
                const double w = kernel.NormalisedWeight(k);
                ASSERT_TRUE(std::isfinite(w)) << k;
                ASSERT_GE(w, 0.0) << k;
                // Mirror samples carry equal weight.
                EXPECT_NEAR(w, kernel.NormalisedWeight(n - 1 - k), 1e-12) << k;
                sum += w;
            }
            EXPECT_NEAR(sum, 1.0, 1e-6);
            if (n == 1)
                continue;
            // The samples span -w s .. w s in equal steps.
            const double h = (double)width * spread, step = 2.0 * h / (n - 1);
            for (int k = 0; k < n; ++k)
                EXPECT_NEAR(kernel.Offset(k), -h + k * step, 1e-9 * h) << k;
            // Between neighbours the Gaussian falls by exp(-(z1^2 - z0^2)/s^2), wherever both weights
            // are representable: the shape is kept, not only the sum.
            for (int k = 0; k + 1 < n; ++k) {
                const double a = kernel.Weight(k), b = kernel.Weight(k + 1);
                if (a < 1e-300 || b < 1e-300)
                    continue;
                const double z0 = -h + k * step, z1 = z0 + step;
                EXPECT_NEAR(std::log(b / a), -(z1 * z1 - z0 * z0) / (spread * spread), 1e-9 * (1.0 + z1 * z1 / 16.0)) << k;
            }
        }
    }
}

TEST(FocalKernel, NarrowKernelMatchesTheDirectGaussian)
{
    // Width 2, 7 samples: z = -8 .. 8 nm for s = 4 nm; exp(-z^2/s^2) / sum, computed directly.
    const QFocalKernel kernel(4.f, 2.f, 7);
    double direct[7], sum = 0.0;
    for (int k = 0; k < 7; ++k) {
        const double u = -2.0 + k * (4.0 / 6.0);
        direct[k] = std::exp(-u * u);
        sum += direct[k];
    }
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(kernel.NormalisedWeight(k), direct[k] / sum, 1e-12) << k;
    EXPECT_DOUBLE_EQ(kernel.Weight(3), 1.0);
}

// Switched off, or values no kernel can be made of (from a hand-edited parameter file).
TEST(FocalKernel, SwitchedOffGivesOneSampleAtZero)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [spread, width, n] : {std::tuple{0.f, 2.f, 7}, std::tuple{3.f, 0.f, 7}, std::tuple{3.f, 2.f, 0},
                                           std::tuple{3.f, 2.f, -5}, std::tuple{3.f, 2.f, 1}, std::tuple{nan, 2.f, 7},
                                           std::tuple{3.f, nan, 7}, std::tuple{inf, 2.f, 7}, std::tuple{3.f, -inf, 2}}) {
        const QFocalKernel kernel(spread, width, n);
        EXPECT_EQ(kernel.Size(), 1);
        EXPECT_EQ(kernel.Offset(0), 0.0);
        EXPECT_EQ(kernel.NormalisedWeight(0), 1.0);
    }
}

// The probe preview's temporal-coherence image with a kernel whose absolute weights underflow in
// float: a finite probe of unit sum, as with a narrow kernel.
TEST(FocalKernel, PreviewWithAWideEvenKernelStaysFinite)
{
    QProbeGen gen;
    QProbeParams p;
    p.m_fWavelength = 0.00196875f;
    p.m_fAperture = 20.f;
    p.m_fFocusSpread = 3.f;
    p.m_fKernelWidth = 11.f;
    p.m_nKernelSize = 2;
    const int n = 64;
    std::vector<float> out((size_t)n * n, -1.f);
    for (int type : {3, 4, 8}) {
        ASSERT_EQ(gen.CalculateProbeFunction(type, p, n, 0.02f, out.data()), 0) << type;
        double sum = 0.0;
        for (float v : out) {
            ASSERT_TRUE(std::isfinite(v)) << type;
            sum += v;
        }
        EXPECT_NEAR(sum, 1.0, 1e-4) << type;
    }
}
