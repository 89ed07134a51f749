/*
 * Checks the random generator for repeatable sequences, correct distributions and use from several
 * threads. Most tests build two generators from one seed and compare their streams, so a lost or
 * extra draw shows up as a mismatch in the values that follow. The statistical tests use fixed
 * seeds and tolerances that mostly span five standard errors, so their outcome does not change
 * from run to run. The last test shares one generator between threads and compares the pooled
 * draws with those of a single-threaded reference.
 */
#include "engine/Rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Mean and variance of a sample.
template <class T>
std::pair<double, double> MeanVar(const std::vector<T>& v)
{
    double s = 0, s2 = 0;
    for (T x : v) {
        s += x;
        // Widening before the product matters for int samples: draws reach 2^31 - 1, whose square
        // does not fit an int.
        s2 += static_cast<double>(x) * x;
    }
    const double n = static_cast<double>(v.size());
    const double mean = s / n;
    // Unbiased sample variance, so at least two values are needed. For {1, 3}: s = 4, s2 = 10,
    // mean 2, variance (10 - 4 * 2 / 1) / 1 = 2.
    return {mean, (s2 - n * mean * mean) / (n - 1)};
}

} // namespace

TEST(Rng, SeededSequencesRepeat)
{
    QRng a(20240611u), b(20240611u);
    EXPECT_EQ(a.GetSeed(), 20240611u);
    // Mixing the four kinds of draw in one loop also checks that each of them uses up the same
    // amount of the sequence in both generators.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(a.UniformInt(), b.UniformInt());
        ASSERT_EQ(a.Normal(), b.Normal());
        ASSERT_EQ(a.Poisson(4.5), b.Poisson(4.5));
        ASSERT_EQ(a.UniformReal(-2, 3), b.UniformReal(-2, 3));
    }
    // Reseeding restarts the sequence, also after an odd number of normal draws (cached value dropped).
    a.Normal();
    // The loop took 200 normals and the extra one makes 201, hence the odd count. The comparison
    // below starts with Normal(), where a leftover cached value would appear at once.
    a.Seed(20240611u);
    QRng c(20240611u);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(a.Normal(), c.Normal());
        ASSERT_EQ(a.UniformInt(), c.UniformInt());
    }
}

TEST(Rng, ClockSeededGeneratorsOfOneSecondRepeat)
{
    // Equal readings before and after mean that both constructors ran within that second and took
    // the same seed. The test fails only if all five attempts straddle a boundary.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t before = QRng::GetTimeSeed();
        QRng a, b;
        const int64_t after = QRng::GetTimeSeed();
        if (before != after)
            continue;  // crossed a second boundary; try again
        // The clock value is 64 bits wide and the seed 32, so the expected seed is the time
        // reduced modulo 2^32.
        EXPECT_EQ(a.GetSeed(), static_cast<uint32_t>(before));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(a.UniformInt(), b.UniformInt());
        return;
    }
    FAIL() << "could not build two generators within one second";
}

TEST(Rng, TimeSeedIsCalendarSeconds)
{
    const int64_t t0 = static_cast<int64_t>(std::time(nullptr));
    const int64_t s = QRng::GetTimeSeed();
    const int64_t t1 = static_cast<int64_t>(std::time(nullptr));
    // time() reads the coarse clock, which may still show the previous second when the fine one has moved on.
    EXPECT_GE(s, t0);
    EXPECT_LE(s, t1 + 1);
}

TEST(Rng, UniformIntCoversItsRangeEvenly)
{
    QRng rng(7u);
    std::vector<int> v(100000);
    for (int& x : v) {
        x = rng.UniformInt();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, 2147483647);
    }
    // Uniform on [0, 2^31 - 1]: mean 2^30, variance (2^31)^2 / 12.
    const auto [mean, var] = MeanVar(v);
    const double sd = 2147483648.0 / std::sqrt(12.0);
    // The mean of 100000 draws has a standard error of sd / sqrt(100000), about 1.96e6; five of
    // these are about 0.9 % of the expected mean.
    EXPECT_NEAR(mean, 1073741823.5, 5 * sd / std::sqrt(100000.0));
    EXPECT_NEAR(std::sqrt(var) / sd, 1.0, 0.02);
}

TEST(Rng, UniformRealEndPoints)
{
    // The product must round to exactly 1, or the largest draw would miss the upper end point in
    // the checks below.
    EXPECT_EQ(2147483647 * QRng::kIntToUnit, 1.0);
    struct Case {
        double a, b;
    };
    // The last two cases are an interval of zero length and a reversed one. Draw 0 must give a and
    // the largest draw b, whichever is greater.
    const Case cases[] = {{0, 1}, {-1, 1}, {-0.75, 0.75}, {-2.5, 4}, {3, 3}, {10, -6}};
    for (const Case& c : cases) {
        EXPECT_EQ(QRng::MapUniform(0, c.a, c.b), c.a) << c.a << " " << c.b;
        EXPECT_EQ(QRng::MapUniform(2147483647, c.a, c.b), c.b) << c.a << " " << c.b;
        // 2^30 / (2^31 - 1) lies about 2.3e-10 above one half, well inside the tolerance of 1e-8
        // of the length.
        EXPECT_NEAR(QRng::MapUniform(1073741824, c.a, c.b), 0.5 * (c.a + c.b), 1e-8 * std::fabs(c.b - c.a));
    }
    // Draws stay inside the interval and map the same integer sequence.
    QRng r1(99u), r2(99u);
    for (int i = 0; i < 1000; ++i) {
        const double u = r1.UniformReal(-0.75, 0.75);
        ASSERT_GE(u, -0.75);
        ASSERT_LE(u, 0.75);
        // r2 hands out one integer per turn, so equality over the whole loop shows that
        // UniformReal consumes exactly one integer per call.
        ASSERT_EQ(u, QRng::MapUniform(r2.UniformInt(), -0.75, 0.75));
    }
}

TEST(Rng, PoissonWithoutValidMeanIsZeroAndDrawsNothing)
{
    const double means[] = {0.0, -0.0, -1.0, -1e30, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double m : means) {
        // b never sees the Poisson call. If a had taken even one number for it, the next integers
        // would differ.
        QRng a(5u), b(5u);
        EXPECT_EQ(a.Poisson(m), 0) << m;
        EXPECT_EQ(a.UniformInt(), b.UniformInt()) << "a draw was consumed for mean " << m;
    }
}

TEST(Rng, PoissonAndNormalMoments)
{
    QRng rng(31u);
    const int n = 40000;
    for (double m : {0.02, 0.7, 3.7, 40.0}) {
        std::vector<int> v(n);
        for (int& x : v) {
            x = rng.Poisson(m);
            ASSERT_GE(x, 0);
        }
        const auto [mean, var] = MeanVar(v);
        // Poisson: mean = variance = m; the sample variance has relative spread sqrt((1/m + 2)/n).
        EXPECT_NEAR(mean, m, 5 * std::sqrt(m / n)) << m;
        // For m = 0.02 the tolerance is 5 * sqrt(52 / 40000), about 0.18, and for m = 40 about
        // 0.035: rare events make the variance much noisier.
        EXPECT_NEAR(var / m, 1.0, 5 * std::sqrt((1 / m + 2) / n)) << m;
    }
    std::vector<double> g(n);
    for (double& x : g)
        x = rng.Normal();
    const auto [mean, var] = MeanVar(g);
    EXPECT_NEAR(mean, 0.0, 5 / std::sqrt(double(n)));
    EXPECT_NEAR(var, 1.0, 5 * std::sqrt(2.0 / n));
}

TEST(Rng, ConcurrentDrawsLoseAndRepeatNothing)
{
    // Threads drawing at once from one generator must together consume exactly the sequence a single
    // thread would see: no draw lost, none duplicated, no normal pair split.
    const int threads = 8, perThread = 4000;
    QRng shared(12345u);
    // The outer vector gets its full size before the threads start and each thread appends only to
    // its own inner vector, so the generator is the one thing they share.
    std::vector<std::vector<int>> ints(threads);
    std::vector<std::vector<double>> normals(threads);
    {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    ints[t].push_back(shared.UniformInt());
            });
        for (auto& th : pool)
            th.join();
    }
    {
        // The integer threads have all been joined by now. The normals thus start at a fixed point
        // of the sequence, after 32000 integers, which the reference reproduces by drawing in the
        // same order.
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    normals[t].push_back(shared.Normal());
            });
        for (auto& th : pool)
            th.join();
    }
    QRng ref(12345u);
    std::vector<int> wantInts, gotInts;
    std::vector<double> wantNormals, gotNormals;
    for (int i = 0; i < threads * perThread; ++i)
        wantInts.push_back(ref.UniformInt());
    for (int i = 0; i < threads * perThread; ++i)
        wantNormals.push_back(ref.Normal());
    for (int t = 0; t < threads; ++t) {
        gotInts.insert(gotInts.end(), ints[t].begin(), ints[t].end());
        gotNormals.insert(gotNormals.end(), normals[t].begin(), normals[t].end());
    }
    // Which thread gets which number depends on scheduling, so only the sorted collections can
    // agree. Duplicates and gaps still show, but the order of the draws is not tested.
    std::sort(wantInts.begin(), wantInts.end());
    std::sort(gotInts.begin(), gotInts.end());
    std::sort(wantNormals.begin(), wantNormals.end());
    std::sort(gotNormals.begin(), gotNormals.end());
    EXPECT_EQ(gotInts, wantInts);
    EXPECT_EQ(gotNormals, wantNormals);
}
