// The element functions, shift index map and in-place shift, grid and block arithmetic and the Kahan sum, on the host.
#include "engine/gpu/ArrayOpsElem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace arrayop;

// Each operation runs on index 0 of one-element arrays and overwrites out, so the checks after a
// call concern that call alone.
TEST(GpuElements, ComplexArithmeticAgainstHandValues)
{
    const DevComplex a[1] = {{1.f, 2.f}};
    const DevComplex b[1] = {{3.f, -4.f}};
    DevComplex out[1];
    Mul::apply(0, out, a, b); // (1+2i)(3-4i) = 11 + 2i
    EXPECT_FLOAT_EQ(out[0].re, 11.f);
    EXPECT_FLOAT_EQ(out[0].im, 2.f);
    // The product 11 + 2i from above, halved.
    MulSca::apply(0, out, a, b, 0.5f);
    EXPECT_FLOAT_EQ(out[0].re, 5.5f);
    EXPECT_FLOAT_EQ(out[0].im, 1.f);
    Add::apply(0, out, a, b, DevComplex{0.f, 1.f}, DevComplex{2.f, 0.f}, DevComplex{1.f, 1.f});
    // i(1+2i) + 2(3-4i) + (1+i) = (-2+i) + (6-8i) + (1+i) = 5 - 6i
    EXPECT_FLOAT_EQ(out[0].re, 5.f);
    EXPECT_FLOAT_EQ(out[0].im, -6.f);
    Add0::apply(0, out, a, b);
    EXPECT_FLOAT_EQ(out[0].re, 4.f);
    EXPECT_FLOAT_EQ(out[0].im, -2.f);
    Sca::apply(0, out, a, -2.f);
    EXPECT_FLOAT_EQ(out[0].re, -2.f);
    EXPECT_FLOAT_EQ(out[0].im, -4.f);
    const float f[1] = {3.f};
    // The complex operand comes first and the real one second: 3(1+2i) = 3 + 6i.
    FMul::apply(0, out, a, f);
    EXPECT_FLOAT_EQ(out[0].re, 3.f);
    EXPECT_FLOAT_EQ(out[0].im, 6.f);
    // Here the real operand comes first, followed by the complex one and the scale: 3 * 2 * (3-4i)
    // = 18 - 24i.
    FMulSca::apply(0, out, f, b, 2.f);
    EXPECT_FLOAT_EQ(out[0].re, 18.f);
    EXPECT_FLOAT_EQ(out[0].im, -24.f);
}

TEST(GpuElements, RealPartsPowerAbsAndArg)
{
    const DevComplex c[1] = {{3.f, -4.f}};
    float out[1];
    // The apply functions differ in their parameters, so lambdas without captures bring them to
    // one pointer type and bind the scale.
    struct Case {
        void (*op)(float*, const DevComplex*);
        float expected;
    };
    // For 3 - 4i the modulus is 5 and the power 25. The scale multiplies the finished value,
    // giving 5 * 2 = 10 and 25 * 0.5 = 12.5. The argument lies in the fourth quadrant, about
    // -0.927.
    const Case cases[] = {
        {[](float* o, const DevComplex* in) { GetRe::apply(0, o, in); }, 3.f},
        {[](float* o, const DevComplex* in) { GetIm::apply(0, o, in); }, -4.f},
        {[](float* o, const DevComplex* in) { CPowOp::apply(0, o, in); }, 25.f},
        {[](float* o, const DevComplex* in) { CAbs::apply(0, o, in); }, 5.f},
        {[](float* o, const DevComplex* in) { CAbsSca::apply(0, o, in, 2.f); }, 10.f},
        {[](float* o, const DevComplex* in) { CPowSca::apply(0, o, in, 0.5f); }, 12.5f},
        {[](float* o, const DevComplex* in) { CArg::apply(0, o, in); }, (float)std::atan2(-4.0, 3.0)},
    };
    for (const Case& k : cases) {
        k.op(out, c);
        EXPECT_FLOAT_EQ(out[0], k.expected);
    }
    // Both parts start at 7 so that a setter which touches the other part is noticed.
    DevComplex z[1] = {{7.f, 7.f}};
    const float in[1] = {-1.5f};
    SetRe::apply(0, z, in);
    EXPECT_EQ(z[0].re, -1.5f);
    EXPECT_EQ(z[0].im, 7.f);
    SetIm::apply(0, z, in);
    EXPECT_EQ(z[0].im, -1.5f);
}

TEST(GpuElements, RealArrayOperations)
{
    const float a[1] = {2.f};
    const float b[1] = {5.f};
    float out[1];
    // Two factors and an offset: 3 * 2 - 1 * 5 + 0.5 = 1.5.
    FAdd::apply(0, out, a, b, 3.f, -1.f, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    // FAdd2 scales the second operand, 2 + 2 * 5 = 12, while FAdd1 below scales the first, 2 * 2 +
    // 5 = 9.
    FAdd2::apply(0, out, a, b, 2.f);
    EXPECT_FLOAT_EQ(out[0], 12.f);
    FAdd1::apply(0, out, a, b, 2.f);
    EXPECT_FLOAT_EQ(out[0], 9.f);
    FAdd0::apply(0, out, a, b);
    EXPECT_FLOAT_EQ(out[0], 7.f);
    FSca::apply(0, out, a, -4.f);
    EXPECT_FLOAT_EQ(out[0], -8.f);
    FFMul::apply(0, out, a, b);
    EXPECT_FLOAT_EQ(out[0], 10.f);
}

// The output is also an input: the scaled power is added to what is already there, so callers must
// initialise it. A scale of 0 leaves 2.5 and a scale of 1 adds 1. These values are exact in
// binary, hence the exact comparison.
TEST(GpuElements, AddCPowScaKeepsOrAccumulates)
{
    const DevComplex ones[1] = {{1.f, 0.f}};
    float out[1] = {2.5f};
    AddCPowSca::apply(0, out, ones, 0.f);
    EXPECT_EQ(out[0], 2.5f);
    AddCPowSca::apply(0, out, ones, 1.f);
    EXPECT_EQ(out[0], 3.5f);
}

TEST(GpuElements, PhasePlates)
{
    const DevComplex in[1] = {{1.f, 2.f}};
    const float kx[1] = {0.5f};
    const float ky[1] = {0.25f};
    DevComplex out[1];
    MulPP00::apply(0, out, in, kx, ky, 0.f, 0.f);
    EXPECT_EQ(out[0].re, 1.f);
    EXPECT_EQ(out[0].im, 2.f);
    // kx*a = 0.25: phi = -pi/2, multiplication by -i.
    MulPP00::apply(0, out, in, kx, ky, 0.5f, 0.f);
    // -i(1+2i) = 2 - i; the tolerance allows for a float cosine of pi/2 that is not exactly 0.
    EXPECT_NEAR(out[0].re, 2.f, 1e-6f);
    EXPECT_NEAR(out[0].im, -1.f, 1e-6f);
    // Quadratic term: c*(kx^2 + ky^2) = 2 * 0.3125 = 0.625 turns, plus a plate phase p.
    const float p[1] = {0.3f};
    MulPPC01::apply(0, out, in, kx, ky, p, 0.f, 0.f, 2.f);
    // The reference phase is computed in double: the turns are negated and the plate phase is
    // subtracted, about -4.227 in all. The checks then expand (cos + i sin)(1+2i).
    const double phi = -2.0 * M_PI * 0.625 - 0.3;
    EXPECT_NEAR(out[0].re, std::cos(phi) * 1 - std::sin(phi) * 2, 2e-6);
    EXPECT_NEAR(out[0].im, std::sin(phi) * 1 + std::cos(phi) * 2, 2e-6);
    MulPP01::apply(0, out, in, kx, ky, 0.f, 0.f, 2.f);
    const double phi1 = -2.0 * M_PI * 0.625;
    EXPECT_NEAR(out[0].re, std::cos(phi1) * 1 - std::sin(phi1) * 2, 2e-6);
    EXPECT_NEAR(out[0].im, std::sin(phi1) * 1 + std::cos(phi1) * 2, 2e-6);
}

TEST(GpuElements, ShiftIndexMovesTowardsHigherIndicesCyclically)
{
    // 4 x 3 grid: element (x, y) goes to ((x + sx) mod 4, (y + sy) mod 3).
    struct Case {
        unsigned x, y, sx, sy, dx, dy;
    };
    // The third case wraps in both directions: (2 + 3) mod 4 = 1 and (2 + 1) mod 3 = 0, so index
    // 10 goes to index 1.
    const Case cases[] = {{3, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0}, {2, 2, 3, 1, 1, 0}, {1, 1, 0, 2, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ShiftIndex(c.y * 4 + c.x, c.sx, c.sy, 4, 3), (uint64_t)(c.dy * 4 + c.dx));
}

TEST(GpuElements, HostShiftInPlaceFollowsTheIndexMap)
{
    // The host's in-place shift (CPU core, de-scan) against the kernels' map, for shifts of either sign
    // and beyond the grid, on a grid with different sides.
    const int nx = 5, ny = 3;
    // On the 5 x 3 grid (7, -4) acts as (2, 2), and (-10, 6) is whole turns, which must leave the
    // data as it was.
    const int shifts[][2] = {{1, 0}, {0, 2}, {-1, -1}, {7, -4}, {-10, 6}, {4, 1}};
    for (const auto& s : shifts) {
        std::vector<int> in(nx * ny), expected(nx * ny), shifted(nx * ny);
        // The values are all different, so any misplaced element is detected.
        for (int i = 0; i < nx * ny; ++i)
            in[i] = shifted[i] = 100 + i;
        // ShiftIndex takes unsigned shifts, so signed ones are first brought into the grid: -1
        // becomes 4 for side 5 and 2 for side 3.
        const unsigned sx = (unsigned)cyclicshift::Wrap(s[0], nx), sy = (unsigned)cyclicshift::Wrap(s[1], ny);
        for (int i = 0; i < nx * ny; ++i)
            expected[ShiftIndex((uint64_t)i, sx, sy, nx, ny)] = in[i];
        cyclicshift::ShiftInPlace(shifted.data(), nx, ny, s[0], s[1]);
        EXPECT_EQ(shifted, expected) << "shift " << s[0] << ", " << s[1];
    }
}

// GridSize is the element count divided by the block size, rounded up. Rounding by adding 1023 in
// 32 bits would turn UINT32_MAX into 1022 and the result into 0; the right value is 2^32 / 2^10 =
// 4194304.
TEST(GpuElements, GridSizeAndReductionBlocks)
{
    EXPECT_EQ(GridSize(0, 256), 0u);
    EXPECT_EQ(GridSize(256, 256), 1u);
    EXPECT_EQ(GridSize(257, 256), 2u);
    EXPECT_EQ(GridSize(1000, 768), 2u);
    // Near 2^32 the grid must not wrap to 0.
    EXPECT_EQ(GridSize(UINT32_MAX, 1024), 4194304u);
    EXPECT_EQ(ReductionBlocks(1, 48), 1u);
    EXPECT_EQ(ReductionBlocks(256, 48), 1u);
    EXPECT_EQ(ReductionBlocks(257, 48), 2u);
    // 12289 elements would need 49 blocks of 256, but the cap holds the result at 48.
    EXPECT_EQ(ReductionBlocks(48 * 256 + 1, 48), 48u);
    EXPECT_EQ(ReductionBlocks(0, 48), 48u); // wraps to the cap; each block adds nothing
}

TEST(GpuElements, KahanSumRecoversSmallTerms)
{
    // 1 followed by many terms each below half an ulp of 1: plain float addition loses them all.
    std::vector<float> v(1 + 10000, 1e-8f);
    v[0] = 1.f;
    // The small terms add up to 1e-4. Neighbouring floats near 1 are about 1.2e-7 apart, so this
    // tolerance accepts only the float nearest to the expected sum.
    EXPECT_NEAR(KahanSum(v.data(), (uint32_t)v.size()), 1.0001f, 1e-7f);
    // The length alone decides: nothing is summed although the array has elements.
    EXPECT_EQ(KahanSum(v.data(), 0), 0.f);
}

} // namespace
