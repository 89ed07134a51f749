/*
 * Checks the single-precision 2D FFT core against results found independently: plane waves, direct
 * sums, products worked out element by element, and the size factor that a round trip leaves. The
 * fixture's Make sizes the core and loads seeded random data; operations then change the core's
 * array in place, and Get copies it out for comparison with the input that was kept. Init must
 * succeed before a core holds data or can transform, and Deinit ends that state. Arrays are stored
 * row by row with x running fastest. Plans measured for one core serve later cores in the process
 * and are saved as wisdom in a cache folder, so some tests depend on sizes that nothing else
 * plans.
 */
#include "engine/ComplexMultiply.h"
#include "engine/FFTMKLcore.h"
#include "tests/support/EnvScope.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fftw3.h>
#include <fstream>
#include <sstream>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

// The same seed gives the same field again, which lets a test rebuild its input instead of storing
// it. Real and imaginary parts are drawn in that order, each from -1 up to 1. A length of 0 gives
// an empty vector.
std::vector<fcmplx> RandomField(int64_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<fcmplx> v(static_cast<size_t>(n));
    for (auto& z : v)
        z = {d(gen), d(gen)};
    return v;
}

// The % operator keeps the sign of its left operand, so a second step is needed for negative
// shifts: for a = -9 and n = 7, -9 % 7 is -2, adding 7 gives 5, and 5 % 7 stays 5. It needs n
// above 0.
int Mod(int a, int n)
{
    return ((a % n) + n) % n;
}

// A core of nx x ny holding reproducible random data.
class FFTCore : public ::testing::Test {
protected:
    QFFTMKLcore core;
    int nx = 0, ny = 0;
    std::vector<fcmplx> data;

    // Init comes first because it fixes the size that SetDataC copies. The member data keeps the
    // untouched input, since the core overwrites its own array with each operation.
    void Make(int x, int y, unsigned seed = 1)
    {
        nx = x;
        ny = y;
        const int dims[2] = {nx, ny};
        ASSERT_EQ(core.Init(dims), 0);
        data = RandomField(int64_t(nx) * ny, seed);
        ASSERT_EQ(core.SetDataC(data.data()), 0);
    }

    // Uses EXPECT because ASSERT macros need a function that returns void. The size comes from the
    // core and not from nx and ny, so it also works after a test has called Init directly.
    std::vector<fcmplx> Get()
    {
        std::vector<fcmplx> out(static_cast<size_t>(core.GetDataSize()));
        EXPECT_EQ(core.GetDataC(out.data()), 0);
        return out;
    }
};

struct Size {
    int nx, ny;
};
// Includes a single point, unequal sides, odd lengths and lengths that are not powers of two, so
// that swapped sides or a special case for one kind of length would show.
const Size kSizes[] = {{1, 1}, {8, 8}, {16, 4}, {5, 7}, {30, 18}, {64, 32}};

} // namespace

TEST_F(FFTCore, ForwardThenBackwardMultipliesBySize)
{
    for (const Size& s : kSizes) {
        Make(s.nx, s.ny, s.nx * 100 + s.ny);
        ASSERT_EQ(core.FT(), 0);
        ASSERT_EQ(core.IFT(), 0);
        const auto out = Get();
        // Neither direction is normalised, so a round trip multiplies by the number of points: 8 x
        // 8 data comes back 64 times as large. The tolerance grows by the same factor.
        const float n = float(nx) * ny;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_NEAR(out[i].real(), data[i].real() * n, 1e-4f * n) << s.nx << "x" << s.ny << " at " << i;
            ASSERT_NEAR(out[i].imag(), data[i].imag() * n, 1e-4f * n) << s.nx << "x" << s.ny << " at " << i;
        }
    }
}

TEST_F(FFTCore, ForwardSignAndLayout)
{
    // exp(+2 pi i (kx x / nx + ky y / ny)) transforms, with exponent sign -1, to one spike of height
    // nx*ny at column kx, row ky; the backward transform of a spike gives that wave back.
    struct Wave {
        int kx, ky;
    };
    // Different kx and ky on unequal sides reveal swapped axes. The wave (15, 7) sits in the last
    // column and row, where it is the same as (-1, -1); a wrong exponent sign would move its spike
    // to (1, 1).
    const Wave waves[] = {{3, 0}, {0, 2}, {5, 3}, {15, 7}};
    Make(16, 8);
    for (const Wave& w : waves) {
        std::vector<fcmplx> in(size_t(nx) * ny);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const double ph = 2 * std::numbers::pi * (double(w.kx) * x / nx + double(w.ky) * y / ny);
                in[size_t(y) * nx + x] = {float(std::cos(ph)), float(std::sin(ph))};
            }
        ASSERT_EQ(core.SetDataC(in.data()), 0);
        ASSERT_EQ(core.FT(), 0);
        const auto out = Get();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // All 128 points add up in phase at the wave's own column and row and cancel
                // everywhere else.
                const bool spike = x == w.kx && y == w.ky;
                ASSERT_NEAR(out[size_t(y) * nx + x].real(), spike ? nx * ny : 0.f, 1e-3f) << x << "," << y;
                ASSERT_NEAR(out[size_t(y) * nx + x].imag(), 0.f, 1e-3f) << x << "," << y;
            }
        ASSERT_EQ(core.IFT(), 0);
        const auto back = Get();
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_NEAR(std::abs(back[i] - in[i] * float(nx * ny)), 0.f, 1e-3f);
    }
}

TEST_F(FFTCore, Parseval)
{
    for (const Size& s : kSizes) {
        Make(s.nx, s.ny, 7);
        double direct = 0, re = 0;
        for (const auto& z : data) {
            direct += double(z.real()) * z.real() + double(z.imag()) * z.imag();
            re += z.real();
        }
        EXPECT_NEAR(core.GetDataTotalPow(), direct, 1e-5 * direct);
        // Positive and negative real parts largely cancel, so the sum can be close to 0. The
        // tolerance therefore follows the number of elements and not the sum.
        EXPECT_NEAR(core.GetDataTotalRe(), re, 1e-5 * data.size());
        ASSERT_EQ(core.FT(), 0);
        const double n = double(nx) * ny;
        // For a transform without normalisation, the total power grows by the number of points: by
        // 64 for 8 x 8.
        EXPECT_NEAR(core.GetDataTotalPow(), n * direct, 1e-4 * n * direct) << s.nx << "x" << s.ny;
    }
}

TEST_F(FFTCore, CyclicShift)
{
    struct Shift {
        int dx, dy;
    };
    // The list has shifts beyond a full turn in both directions. On the 7 x 5 grid, -7 rows act as
    // 3, and (100, -100) acts as (2, 0).
    const Shift shifts[] = {{-1, 0}, {1, 0}, {7 + 1, 0}, {0, 1}, {0, -5 - 2}, {3, 4}, {-9, 12}, {-15, -1}, {100, -100}};
    for (const Shift& s : shifts) {
        Make(7, 5, 3);
        ASSERT_EQ(core.CShift2d(s.dx, s.dy), 0);
        const auto out = Get();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // A positive shift moves an element to higher x and y. The comparison is exact
                // because a shift only moves values and computes nothing.
                const size_t to = size_t(Mod(y + s.dy, ny)) * nx + Mod(x + s.dx, nx);
                ASSERT_EQ(out[to], data[size_t(y) * nx + x]) << s.dx << "," << s.dy;
            }
    }
    // (-1, 0) moves column 0 to the last column; (nx + 1, 0) equals (1, 0).
    Make(7, 5, 3);
    core.CShift2d(-1, 0);
    EXPECT_EQ(Get()[6], data[0]);
    Make(7, 5, 3);
    core.CShift2d(8, 0);
    const auto a = Get();
    Make(7, 5, 3);
    core.CShift2d(1, 0);
    EXPECT_EQ(Get(), a);
}

TEST(FFTCoreState, NotInitialised)
{
    QFFTMKLcore core;
    // A shift by nothing succeeds even without data, while any real shift reports the missing
    // initialisation.
    EXPECT_EQ(core.CShift2d(0, 0), 0);
    EXPECT_EQ(core.CShift2d(1, 0), 1);
    EXPECT_EQ(core.FT(), 1);
    EXPECT_EQ(core.IFT(), 1);
    EXPECT_EQ(core.Zero(), 1);
    EXPECT_EQ(core.Scale(2.f), 1);
    EXPECT_EQ(core.Conjugate(), 1);
    std::vector<fcmplx> c(4);
    std::vector<float> f(4);
    EXPECT_EQ(core.SetDataC(c.data()), 1);
    EXPECT_EQ(core.GetDataPow(f.data()), 1);
    EXPECT_EQ(core.MultiplySub2dC(c.data(), 2, 2), 1);
    EXPECT_EQ(core.GetDataSize(), 0);
    // The totals return a value and not a code, so an empty core can only answer 0.
    EXPECT_EQ(core.GetDataTotalPow(), 0.f);
    EXPECT_EQ(core.GetDataTotalRe(), 0.f);
}

TEST(FFTCoreState, InvalidSizesAreRefused)
{
    QFFTMKLcore core;
    const int bad[][2] = {{0, 8}, {8, 0}, {-4, 8}, {8, -1}, {0, 0}};
    for (const auto& d : bad) {
        // A refused size must leave the core empty, as the next two checks show. The same object
        // then accepts a valid size, so a refusal has no lasting effect.
        EXPECT_EQ(core.Init(d), 4) << d[0] << "x" << d[1];
        EXPECT_EQ(core.GetDataSize(), 0);
        EXPECT_EQ(core.FT(), 1);
    }
    EXPECT_EQ(core.Init(nullptr), 4);
    const int good[2] = {4, 2};
    EXPECT_EQ(core.Init(good), 0);
    EXPECT_EQ(core.GetDataSize(), 8);
    EXPECT_EQ(core.GetNx(), 4);
    EXPECT_EQ(core.GetNy(), 2);
}

TEST_F(FFTCore, InitKeepsDataForSameSizesAndZeroesForOthers)
{
    Make(12, 6);
    const int same[2] = {12, 6};
    EXPECT_EQ(core.Init(same), 0);
    EXPECT_EQ(Get(), data);

    // Swapped sides have the same 72 elements, so a check of the total size alone would wrongly
    // keep the old data and plan.
    const int other[2] = {6, 12};
    EXPECT_EQ(core.Init(other), 0);
    EXPECT_EQ(core.GetDataSize(), 72);
    for (const auto& z : Get())
        ASSERT_EQ(z, fcmplx(0.f, 0.f));
    // The new plan fits the new size.
    data = RandomField(72, 9);
    // Init was called directly and not through Make, so the fixture's sizes are brought into line
    // by hand.
    nx = 6;
    ny = 12;
    core.SetDataC(data.data());
    core.FT();
    core.IFT();
    const auto out = Get();
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(std::abs(out[i] - data[i] * 72.f), 0.f, 1e-3f);

    core.Deinit();
    EXPECT_EQ(core.GetDataSize(), 0);
    EXPECT_EQ(core.FT(), 1);
}

TEST_F(FFTCore, NullArraysChangeNothing)
{
    Make(4, 4);
    // Code 2 marks a bad argument on a core that is ready, as distinct from the 1 of a core
    // without Init.
    EXPECT_EQ(core.SetDataC(nullptr), 2);
    EXPECT_EQ(core.SetDataRe(nullptr), 2);
    EXPECT_EQ(core.GetDataC(nullptr), 2);
    EXPECT_EQ(core.GetDataRe(nullptr), 2);
    EXPECT_EQ(core.GetDataIm(nullptr), 2);
    EXPECT_EQ(core.GetDataArg(nullptr), 2);
    EXPECT_EQ(core.GetDataPow(nullptr), 2);
    EXPECT_EQ(core.MultiplyC(nullptr), 2);
    EXPECT_EQ(core.MultiplyF(nullptr), 2);
    EXPECT_EQ(core.MultiplySub2dC(nullptr, 2, 2), 2);
    // Periods below 1 would index outside the factor array.
    std::vector<fcmplx> c(16, fcmplx(2.f, 0.f));
    const int periods[][2] = {{0, 2}, {2, 0}, {-1, 4}, {4, -3}};
    for (const auto& p : periods)
        EXPECT_EQ(core.MultiplySub2dC(c.data(), p[0], p[1]), 2) << p[0] << "," << p[1];
    // One comparison at the end covers all the refused calls above: none of them may have touched
    // the data.
    EXPECT_EQ(Get(), data);
}

TEST_F(FFTCore, ElementOperations)
{
    Make(6, 3);
    std::vector<fcmplx> c = RandomField(18, 2);
    std::vector<float> f(18), re(18), im(18), arg(18), pw(18);
    // The factors run from -3 to 5.5 and reach exactly 0 at i = 6, so negative, zero and positive
    // factors are all used.
    for (int i = 0; i < 18; ++i)
        f[i] = 0.5f * i - 3.f;

    ASSERT_EQ(core.MultiplyC(c.data()), 0);
    auto out = Get();
    for (int i = 0; i < 18; ++i) {
        const float a = data[i].real(), b = data[i].imag(), p = c[i].real(), q = c[i].imag();
        ASSERT_FLOAT_EQ(out[i].real(), a * p - b * q);
        ASSERT_FLOAT_EQ(out[i].imag(), a * q + b * p);
    }
    // The product replaced the core's data, so the input must be loaded again before the next
    // operation.
    core.SetDataC(data.data());
    ASSERT_EQ(core.MultiplyF(f.data()), 0);
    ASSERT_EQ(core.Scale(-2.f), 0);
    ASSERT_EQ(core.GetDataRe(re.data()), 0);
    ASSERT_EQ(core.GetDataIm(im.data()), 0);
    for (int i = 0; i < 18; ++i) {
        ASSERT_FLOAT_EQ(re[i], -2.f * f[i] * data[i].real());
        ASSERT_FLOAT_EQ(im[i], -2.f * f[i] * data[i].imag());
    }
    core.SetDataC(data.data());
    ASSERT_EQ(core.GetDataArg(arg.data()), 0);
    ASSERT_EQ(core.GetDataPow(pw.data()), 0);
    for (int i = 0; i < 18; ++i) {
        ASSERT_NEAR(arg[i], std::atan2(data[i].imag(), data[i].real()), 1e-6f);
        ASSERT_NEAR(pw[i], std::norm(data[i]), 1e-6f);
    }
    // The core still holds complex data here, so the zero imaginary parts found below show that
    // SetDataRe clears them and does not just replace the real parts.
    ASSERT_EQ(core.SetDataRe(f.data()), 0);
    ASSERT_EQ(core.GetDataIm(im.data()), 0);
    ASSERT_EQ(core.GetDataRe(re.data()), 0);
    EXPECT_EQ(re, f);
    EXPECT_EQ(im, std::vector<float>(18, 0.f));
    // Conjugate flips the sign bit: +0 becomes -0.
    ASSERT_EQ(core.Conjugate(), 0);
    ASSERT_EQ(core.GetDataIm(im.data()), 0);
    // Negative zero compares equal to zero, so the sign bit has to be tested separately.
    for (float v : im)
        ASSERT_TRUE(v == 0.f && std::signbit(v));
    ASSERT_EQ(core.Zero(), 0);
    EXPECT_EQ(core.GetDataTotalPow(), 0.f);
}

TEST_F(FFTCore, MultiplySub2dCRepeatsTheSmallArray)
{
    struct Period {
        int mx, my;
    };
    Make(8, 6);
    // Periods of 3 x 5 do not divide the 8 x 6 grid, so the last tile is cut off. At 16 x 12 the
    // factor array is larger than the grid and only its first 8 columns and 6 rows are used, still
    // with a row length of 16.
    const Period periods[] = {{8, 6}, {4, 6}, {8, 3}, {4, 3}, {3, 5}, {1, 1}, {16, 12}};
    for (const Period& p : periods) {
        const auto c = RandomField(int64_t(p.mx) * p.my, 11);
        core.SetDataC(data.data());
        ASSERT_EQ(core.MultiplySub2dC(c.data(), p.mx, p.my), 0);
        const auto out = Get();
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // The factor's row length is mx, not nx. With periods 3 x 5, the point x = 7, y =
                // 5 uses row 5 % 5 = 0 and column 7 % 3 = 1, which is element 1.
                const fcmplx z = data[size_t(y) * nx + x], k = c[size_t(y % p.my) * p.mx + x % p.mx];
                const fcmplx want(z.real() * k.real() - z.imag() * k.imag(), z.real() * k.imag() + z.imag() * k.real());
                ASSERT_EQ(out[size_t(y) * nx + x], want) << p.mx << "x" << p.my << " at " << x << "," << y;
            }
    }
    // At full size it is MultiplyC.
    const auto c = RandomField(48, 12);
    core.SetDataC(data.data());
    core.MultiplySub2dC(c.data(), 8, 6);
    const auto sub = Get();
    core.SetDataC(data.data());
    core.MultiplyC(c.data());
    EXPECT_EQ(Get(), sub);
}

TEST(FFTCoreThreads, ConcurrentCoresTransformCorrectly)
{
    // Cores created, planned, used and destroyed on eight threads at once (CPU slots, probe
    // calculators and slice threads do this).
    const int threads = 8;
    // Each thread writes only its own element, so the counts need no lock. The checks themselves
    // are made on the main thread after the join.
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, &failures] {
            for (int round = 0; round < 4; ++round) {
                QFFTMKLcore core;
                // Neighbouring threads get different sizes while others share one: thread 0 starts
                // with 24 x 40 and thread 1 with 32 x 16. FFTW guarantees thread safety only for
                // executing plans, so making and destroying them in parallel is the demanding
                // part.
                const int dims[2] = {(t + round) % 2 ? 32 : 24, (t + round) % 3 ? 16 : 40};
                if (core.Init(dims) != 0) {
                    ++failures[t];
                    continue;
                }
                const int64_t n = core.GetDataSize();
                const auto in = RandomField(n, unsigned(t * 10 + round));
                std::vector<fcmplx> out(static_cast<size_t>(n));
                core.SetDataC(in.data());
                // Scaling by 1/n after each round trip brings the data back to the input, so
                // errors do not grow with the factor n over the three passes.
                for (int k = 0; k < 3; ++k) {
                    core.FT();
                    core.IFT();
                    core.Scale(1.f / float(n));
                }
                core.GetDataC(out.data());
                for (int64_t i = 0; i < n; ++i)
                    if (std::abs(out[i] - in[i]) > 1e-4f)
                        ++failures[t];
            }
        });
    // Every thread must be joined before failures is read, and before pool goes away, since
    // destroying a thread that can still be joined ends the program.
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST_F(FFTCore, ReleasingLibraryBuffersKeepsLiveCoresWorking)
{
    Make(20, 10, 5);
    // The core made its plan before this call, and the transforms below must still be able to use
    // it. The round trip then gives 20 * 10 = 200 times the data.
    QFFTMKLcore::FreeMKLBuffers();
    ASSERT_EQ(core.FT(), 0);
    ASSERT_EQ(core.IFT(), 0);
    const auto out = Get();
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(std::abs(out[i] - data[i] * 200.f), 0.f, 1e-3f);
}

TEST(FFTCoreQuick, AgreesWithTheDirectSum)
{
    // Sizes nothing else in this program plans, so the quick cores use their estimated plans; widths that
    // are and are not a whole number of column blocks.
    const Size sizes[] = {{37, 20}, {40, 33}, {16, 5}, {1, 9}};
    for (const Size& s : sizes) {
        const int dims[2] = {s.nx, s.ny};
        QFFTMKLcore core;
        ASSERT_EQ(core.Init(dims, FFTPlanning::Quick), 0);
        const auto in = RandomField(int64_t(s.nx) * s.ny, 7);
        ASSERT_EQ(core.SetDataC(in.data()), 0);
        ASSERT_EQ(core.FT(), 0);
        std::vector<fcmplx> out(in.size());
        ASSERT_EQ(core.GetDataC(out.data()), 0);
        for (int ky = 0; ky < s.ny; ++ky)
            for (int kx = 0; kx < s.nx; ++kx) {
                // The reference sums in double precision, so its own rounding is far below the
                // tolerance. Its cost grows with the square of the number of points, about 1.7
                // million terms for 40 x 33, which is why the sizes stay small.
                std::complex<double> sum = 0.0;
                for (int y = 0; y < s.ny; ++y)
                    for (int x = 0; x < s.nx; ++x)
                        sum += std::complex<double>(in[size_t(y) * s.nx + x]) *
                               std::polar(1.0, -2 * std::numbers::pi * (double(kx) * x / s.nx + double(ky) * y / s.ny));
                const std::complex<double> got(out[size_t(ky) * s.nx + kx]);
                ASSERT_NEAR(std::abs(got - sum), 0.0, 1e-4 * s.nx * s.ny) << s.nx << "x" << s.ny << " at " << kx << "," << ky;
            }
        ASSERT_EQ(core.IFT(), 0);
        ASSERT_EQ(core.GetDataC(out.data()), 0);
        const float n = float(s.nx) * s.ny;
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(std::abs(out[i] - in[i] * n), 0.f, 1e-4f * n) << s.nx << "x" << s.ny << " at " << i;
    }
}

TEST(FFTCoreQuick, TakesTheMeasuredPlanOfAKnownSize)
{
    // Once a worker core has measured a size, a one-off core of that size gets the same plan: the same bits.
    const int dims[2] = {48, 24};
    QFFTMKLcore measured, quick;
    // The measuring core must come first, because the quick core can only take over a plan that is
    // already known.
    ASSERT_EQ(measured.Init(dims), 0);
    ASSERT_EQ(quick.Init(dims, FFTPlanning::Quick), 0);
    const auto in = RandomField(48 * 24, 3);
    for (QFFTMKLcore* c : {&measured, &quick}) {
        ASSERT_EQ(c->SetDataC(in.data()), 0);
        ASSERT_EQ(c->FT(), 0);
    }
    std::vector<fcmplx> a(in.size()), b(in.size());
    measured.GetDataC(a.data());
    quick.GetDataC(b.data());
    // Different plans may add in a different order and so round differently, which is why equality
    // is exact here and not within a tolerance.
    EXPECT_EQ(a, b);
}

TEST(ComplexMultiply, GivesTheWrittenProductBitForBit)
{
    // Lengths around the vector widths, so that the vector loops and the scalar tail all run; the product as
    // written, (ar br - ai bi, ar bi + ai br), is what every processor must give.
    for (int64_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 1000}) {
        auto z = RandomField(n, unsigned(n) + 11);
        const auto c = RandomField(n, unsigned(n) + 23);
        std::vector<fcmplx> want(z.size());
        for (size_t i = 0; i < z.size(); ++i) {
            const float ar = z[i].real(), ai = z[i].imag(), br = c[i].real(), bi = c[i].imag();
            // Each product is rounded to float before the sum. A fused multiply-add leaves out
            // that rounding and can differ in the last bit, which the exact checks below would
            // notice.
            const float pr = ar * br, qr = ai * bi, pi = ar * bi, qi = ai * br;
            want[i] = fcmplx(pr - qr, pi + qi);
        }
        // The result overwrites z, so the expected values had to be taken from it beforehand.
        ComplexMultiplyInPlace(z.data(), c.data(), n);
        for (size_t i = 0; i < z.size(); ++i) {
            ASSERT_EQ(z[i].real(), want[i].real()) << n << " at " << i;
            ASSERT_EQ(z[i].imag(), want[i].imag()) << n << " at " << i;
        }
    }
}

namespace {

// Returns an empty string if the file cannot be opened, so a caller's check for empty text covers
// a missing file as well.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Forward then backward on a worker core of the size: the transforms still give back nx*ny times the data.
void ExpectWorkingCore(int nx, int ny)
{
    const int dims[2] = {nx, ny};
    QFFTMKLcore core;
    // Init without a planning argument measures the size if it is not yet known, which is what
    // gets wisdom written. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(core.Init(dims), 0);
    const auto in = RandomField(int64_t(nx) * ny, 5);
    core.SetDataC(in.data());
    core.FT();
    core.IFT();
    std::vector<fcmplx> out(in.size());
    core.GetDataC(out.data());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(std::abs(out[i] - in[i] * float(nx * ny)), 0.f, 1e-4f * nx * ny) << i;
}

} // namespace

TEST(FFTCoreWisdom, MeasurementsAreKeptInTheCacheFolder)
{
    testsupport::ScratchDir scratch;
    // The variable has to point to the scratch folder before a core is created. As scratch is
    // declared first, it is destroyed last, after this scope has ended.
    testsupport::EnvScope cache("XDG_CACHE_HOME", scratch.path().c_str());
    const std::string file = scratch.file("kestran/fftwf-wisdom");
    // A size no other test measures: its measurement is written, whole, and nothing else is left beside it.
    ASSERT_NO_FATAL_FAILURE(ExpectWorkingCore(52, 26));
    const std::string wisdom = ReadAll(file);
    ASSERT_FALSE(wisdom.empty());
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(wisdom.rfind("(fftw-3", 0), 0u) << wisdom.substr(0, 40);
    // FFTW returns 1 only if it could read the whole text, so a file cut short would fail here.
    EXPECT_EQ(fftwf_import_wisdom_from_string(wisdom.c_str()), 1);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path() / "kestran"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

TEST(FFTCoreWisdom, DamagedFileIsIgnoredAndReplaced)
{
    testsupport::ScratchDir scratch;
    testsupport::EnvScope cache("XDG_CACHE_HOME", scratch.path().c_str());
    // The damaged file is put in place before any core has run, so the test has to make the folder
    // itself.
    std::filesystem::create_directories(scratch.path() / "kestran");
    const std::string file = scratch.file("kestran/fftwf-wisdom");
    for (const std::string& damaged : {std::string("(fftw-3.3.10 fftwf_wisdom #x1 #x2 (garbage"),
                                      std::string("\x01\x02 not wisdom at all"), std::string(70000, '(')}) {
        {
            // The inner block closes the stream, so the damaged text is on disk before the core
            // looks for wisdom.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << damaged;
        }
        // A new size for each file: the core measures, works, and writes good wisdom over the damaged file.
        static int width = 60;
        // The widths are 61, 62 and 63. The counter is static, so repeating the test in one
        // process also moves on to new sizes; a size already known would need no measurement and
        // give no reason to write the file.
        ASSERT_NO_FATAL_FAILURE(ExpectWorkingCore(++width, 14));
        const std::string wisdom = ReadAll(file);
        EXPECT_NE(wisdom, damaged);
        EXPECT_EQ(fftwf_import_wisdom_from_string(wisdom.c_str()), 1);
    }
}
