// Annular-segment detector functions and radial sensitivity profiles, checked against the
// geometry of the grid (frequencies ix/ax, iy/ay and angles sin(theta)/lambda).
#include "engine/MultiSlice.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr int kN = 128;
constexpr float kCell = 12.8f; // nm: frequency pitch 1/12.8 per pixel, Nyquist 5 1/nm

int Freq(int i, int n)
{
    return i < (n + 1) / 2 ? i : i - n;
}

class RingDetector : public testing::Test {
protected:
    void SetUp() override
    {
        m_ms.SetHighTension(300.f);
        m_ms.SetGridSize(kN, kN);
        m_ms.SetSupercellSize(kCell, kCell, 1.f);
        m_lambda = m_ms.GetWavelength();
    }
    struct Result {
        std::vector<float> f;
        std::vector<int> mask;
        int length = 0;
    };
    Result Ring(float t1, float t2, float p0, float p1, float sx = 0.f, float sy = 0.f, int type = 0,
                const std::string& profile = {})
    {
        Result r;
        r.f.assign(kN * kN, -1.f);
        r.mask.assign(kN * kN, -1);
        EXPECT_EQ(m_ms.CalculateRingDetector(t1, t2, p0, p1, sx, sy, profile, r.f.data(), r.length, r.mask.data(), type),
                  0);
        return r;
    }
    double K(float mrad) const { return std::sin(mrad * 1e-3) / m_lambda; }
    QMultiSlice m_ms;
    double m_lambda = 0.0;
};

TEST_F(RingDetector, PixelCountFollowsTheRingArea)
{
    struct Case {
        float t1, t2;
    };
    for (const Case c : {Case{0.f, 3.f}, Case{4.f, 8.f}, Case{2.f, 9.f}}) {
        const Result r = Ring(c.t1, c.t2, 0.f, 360.f);
        const double area = M_PI * (K(c.t2) * K(c.t2) - K(c.t1) * K(c.t1)) * kCell * kCell;
        EXPECT_NEAR(r.length, area, 0.02 * area + 8.0) << c.t1 << " " << c.t2;
        int ones = 0;
        for (float v : r.f)
            ones += v == 1.f;
        EXPECT_EQ(ones, r.length);
        // The mask lists the detector's pixels in row-major order, the rest is zeroed.
        for (int i = 0; i < r.length; ++i) {
            EXPECT_EQ(r.f[r.mask[i]], 1.f);
            if (i > 0) {
                EXPECT_LT(r.mask[i - 1], r.mask[i]);
            }
        }
        for (int i = r.length; i < kN * kN; ++i)
            ASSERT_EQ(r.mask[i], 0);
    }
}

TEST_F(RingDetector, PixelsLieInsideTheRing)
{
    const Result r = Ring(4.f, 8.f, 0.f, 360.f);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const double q = std::hypot(Freq(x, kN) / (double)kCell, Freq(y, kN) / (double)kCell);
            const bool inside = q >= K(4.f) && q < K(8.f);
            if (std::fabs(q - K(4.f)) > 1e-9 && std::fabs(q - K(8.f)) > 1e-9) {
                ASSERT_EQ(r.f[y * kN + x] == 1.f, inside) << x << " " << y;
            }
        }
}

TEST_F(RingDetector, SegmentsTileTheFullRing)
{
    const Result full = Ring(2.f, 9.f, 0.f, 360.f);
    struct Split {
        std::vector<std::pair<float, float>> parts;
    };
    for (const Split& s : {Split{{{0.f, 180.f}, {180.f, 360.f}}},
                           Split{{{0.f, 90.f}, {90.f, 180.f}, {180.f, 270.f}, {270.f, 360.f}}},
                           Split{{{-90.f, 90.f}, {90.f, 270.f}}}, Split{{{300.f, 30.f}, {30.f, 300.f}}}}) {
        std::vector<int> hits(kN * kN, 0);
        for (auto [a, b] : s.parts) {
            const Result r = Ring(2.f, 9.f, a, b);
            for (int i = 0; i < kN * kN; ++i)
                hits[i] += r.f[i] == 1.f;
        }
        for (int i = 0; i < kN * kN; ++i)
            ASSERT_EQ(hits[i], full.f[i] == 1.f ? 1 : 0) << i;
    }
}

TEST_F(RingDetector, SegmentHoldsThePixelsOfItsArc)
{
    struct Case {
        float p0, p1;
        double from, to; // arc counter-clockwise from..to in degrees, 0 <= from < 360
    };
    for (const Case c : {Case{270.f, 90.f, 270.0, 450.0}, Case{-90.f, 90.f, 270.0, 450.0},
                         Case{270.f, 450.f, 270.0, 450.0}, Case{30.f, 100.f, 30.0, 100.0},
                         Case{100.f, 30.f, 100.0, 390.0}, Case{-400.f, -350.f, 320.0, 370.0},
                         Case{-90.f, 360.f, 270.0, 720.0}}) {
        const Result r = Ring(1.f, 9.f, c.p0, c.p1);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const double q = std::hypot(Freq(x, kN) / (double)kCell, Freq(y, kN) / (double)kCell);
                if (q < K(1.f) + 1e-9 || q >= K(9.f) - 1e-9)
                    continue;
                double deg = std::atan2(Freq(y, kN), Freq(x, kN)) * 180.0 / M_PI;
                while (deg < c.from)
                    deg += 360.0;
                if (std::fabs(deg - c.from) < 1e-6 || std::fabs(deg - c.to) < 1e-6)
                    continue;
                ASSERT_EQ(r.f[y * kN + x] == 1.f, deg < c.to) << c.p0 << " " << c.p1 << " at " << x << "," << y;
            }
    }
}

TEST_F(RingDetector, EdgesIncludeInnerExcludeOuter)
{
    // Shifting the centre by (t, 0) mrad puts the zero-frequency pixel exactly at radius sin(t)/lambda.
    const float t = 5.f;
    const Result inner = Ring(t, 8.f, 0.f, 360.f, t, 0.f);
    EXPECT_EQ(inner.f[0], 1.f);
    const Result outer = Ring(2.f, t, 0.f, 360.f, t, 0.f);
    EXPECT_EQ(outer.f[0], 0.f);
    // Ring centred at the shift: the pixels nearest to it are inside a small disc.
    const Result disc = Ring(0.f, 0.5f, 0.f, 360.f, t, 0.f);
    const double kx = K(t);
    for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) {
            const double q = std::hypot(Freq(x, kN) / (double)kCell - kx, Freq(y, kN) / (double)kCell);
            if (std::fabs(q - K(0.5f)) > 1e-9) {
                ASSERT_EQ(disc.f[y * kN + x] == 1.f, q < K(0.5f)) << x << " " << y;
            }
        }
}

TEST_F(RingDetector, MomentOfATiltedProbeIsTheTilt)
{
    struct Case {
        int ix, iy;
        float sx, sy; // centre shift, mrad
    };
    for (const Case c : {Case{3, -2, 0.f, 0.f}, Case{-5, 4, 0.f, 0.f}, Case{0, 7, 0.f, 0.f}, Case{6, 1, 1.f, -2.f}}) {
        // Diffraction intensity of a probe tilted by (ix, iy) pixels: a symmetric spot there.
        std::vector<double> intensity(kN * kN);
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const double dx = Freq(x, kN) - c.ix, dy = Freq(y, kN) - c.iy;
                intensity[y * kN + x] = std::exp(-(dx * dx + dy * dy) / 4.0);
            }
        const Result plain = Ring(0.f, 9.f, 0.f, 360.f, c.sx, c.sy, 0);
        const Result mx = Ring(0.f, 9.f, 0.f, 360.f, c.sx, c.sy, 1);
        const Result my = Ring(0.f, 9.f, 0.f, 360.f, c.sx, c.sy, 2);
        double total = 0, sumx = 0, sumy = 0;
        for (int i = 0; i < kN * kN; ++i) {
            total += intensity[i] * plain.f[i];
            sumx += intensity[i] * mx.f[i];
            sumy += intensity[i] * my.f[i];
        }
        // Moments relative to the centre shift.
        const double s = std::hypot(c.sx, c.sy) * 1e-3;
        const double ks = std::sin(s) / m_lambda;
        const double kx0 = s > 0 ? ks * c.sx / std::hypot(c.sx, c.sy) : 0.0;
        const double ky0 = s > 0 ? ks * c.sy / std::hypot(c.sx, c.sy) : 0.0;
        EXPECT_NEAR(sumx / total, c.ix / (double)kCell - kx0, 1e-5) << c.ix;
        EXPECT_NEAR(sumy / total, c.iy / (double)kCell - ky0, 1e-5) << c.iy;
    }
}

TEST_F(RingDetector, HugeOrInfiniteAzimuthReturnsAtOnce)
{
    const Result full = Ring(2.f, 6.f, 0.f, 360.f);
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        float p0, p1;
    };
    for (const Case c : {Case{1e30f, 2e30f}, Case{-big, big}, Case{big, 10.f}, Case{inf, 10.f}, Case{0.f, -inf},
                         Case{std::nanf(""), 90.f}}) {
        const Result r = Ring(2.f, 6.f, c.p0, c.p1);
        for (int i = 0; i < kN * kN; ++i)
            ASSERT_TRUE(r.f[i] == 0.f || (r.f[i] == 1.f && full.f[i] == 1.f)) << i;
    }
    // An azimuth that is not a number selects nothing.
    EXPECT_EQ(Ring(2.f, 6.f, std::nanf(""), 90.f).length, 0);
    EXPECT_EQ(Ring(2.f, 6.f, inf, 10.f).length, 0);
}

TEST_F(RingDetector, WithoutWavelengthOrCellTheDetectorIsEmpty)
{
    m_ms.SetSupercellSize(0.f, kCell, 1.f);
    const Result r = Ring(0.f, 9.f, 0.f, 360.f);
    EXPECT_EQ(r.length, 0);
    for (float v : r.f)
        ASSERT_EQ(v, 0.f);
}

// Profiles.

TEST(SensitivityValue, InterpolatesFromTheReferenceSample)
{
    std::vector<float> v(110, 0.f);
    for (int i = 0; i < 100; ++i)
        v[i] = (float)(i * i);
    const float kin = 2.f;
    struct Case {
        float k;
        float want;
    };
    // r = 5: u = 4 k / kin; the inner edge takes index 4, twice the radius index 8.
    for (const Case c : {Case{kin, 16.f}, Case{2 * kin, 64.f}, Case{1.125f * kin, 20.5f}, Case{0.f, 0.f},
                         Case{-3.f, 0.f}, Case{24.75f * kin, 99.f * 99.f}, Case{60.f * kin, 99.f * 99.f},
                         Case{1e30f, 99.f * 99.f}, Case{std::numeric_limits<float>::infinity(), 99.f * 99.f},
                         Case{std::nanf(""), 0.f}})
        EXPECT_FLOAT_EQ(QMultiSlice::GetSensitivityValue(c.k, v.data(), 100, 5.f, kin), c.want) << c.k;
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(3.f, nullptr, 100, 5.f, kin), 1.f);
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(3.f, v.data(), 0, 5.f, kin), 1.f);
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(3.f, v.data(), 100, 5.f, 0.f), 1.f);
    // A single sample holds everywhere.
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(0.f, v.data() + 3, 1, 5.f, kin), 9.f);
}

class SensitivityProfile : public testing::Test {
protected:
    std::string Write(const std::string& text)
    {
        const std::string path = m_dir.file("profile.txt");
        testsupport::WriteBytes(path, text);
        return path;
    }
    testsupport::ScratchDir m_dir;
};

TEST_F(SensitivityProfile, ParsesCountReferenceAndValues)
{
    struct Case {
        std::string text;
        int n;
        float r;
        std::vector<float> values; // the first entries of the table
    };
    for (const Case& c : {Case{"3 2.5\n0.5\n1.5\n2.5\n", 3, 2.5f, {0.5f, 1.5f, 2.5f, 0.f}},
                          // Blanks and separators around the numbers, and a profile shorter than its count.
                          Case{"  '4' '1.5' \t\r\n1\r\n 2e-1 \t\r\n", 4, 1.5f, {1.f, 0.2f, 0.f, 0.f}},
                          // Empty lines may end the file; samples missing at its end stay 0.
                          Case{"4 2\n1\n-3\n\n \t\n\r\n", 4, 2.f, {1.f, -3.f, 0.f, 0.f}},
                          Case{"+2 1e0\n\t7.25\n", 2, 1.f, {7.25f, 0.f}},
                          Case{"1 2\n5", 1, 2.f, {5.f, 0.f}}}) {
        int n = 99;
        float r = 99.f;
        float* v = nullptr;
        ASSERT_EQ(QMultiSlice::LoadSensitivityProfile(Write(c.text), n, r, v), 0) << c.text;
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(r, c.r);
        ASSERT_NE(v, nullptr);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_FLOAT_EQ(v[i], c.values[i]) << c.text << " at " << i;
        // The table's ten spare entries are there and zeroed beyond the values read.
        EXPECT_EQ(v[n + 9], 0.f);
        QMultiSlice::FreeMem_h(v);
    }
}

TEST_F(SensitivityProfile, StoresNoMoreLinesThanTheTableHolds)
{
    std::string text = "1 1\n";
    for (int i = 1; i <= 15; ++i)
        text += std::to_string(i) + "\n";
    int n = 0;
    float r = 0.f;
    float* v = nullptr;
    ASSERT_EQ(QMultiSlice::LoadSensitivityProfile(Write(text), n, r, v), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(v[10], 11.f);
    QMultiSlice::FreeMem_h(v);
}

// Every failure leaves no table and names the line it concerns (0 for the file as a whole) with the
// file's text. A line that is no decimal number is one, wherever it stands: the C library's readers
// took "0x10" for 16, "3abc" for 3 and "0.5abc" for 0.5, and a line that held no number ended the
// samples, so the rest of the profile was lost without a word.
TEST_F(SensitivityProfile, FailuresLeaveNoTableAndNameTheirLine)
{
    struct Case {
        std::string text;
        int code;
        int64_t line;
        std::string lineText;
    };
    for (const Case& c : {Case{"100\n1\n", 2, 1, "100"}, Case{"", 2, 1, ""}, Case{"100 \n1\n", 3, 1, "100 "},
                          Case{"100 ''\n1\n", 3, 1, "100 ''"},
                          Case{"2000000000 1\n1\n", 5, 1, "2000000000 1"},
                          Case{"99999999999999999999 1\n", 5, 1, "99999999999999999999 1"},
                          // No samples, or a negative count that an int conversion would turn into a large one.
                          Case{"0 7\n1\n", 6, 1, "0 7"}, Case{"-5 7\n1\n", 6, 1, "-5 7"},
                          Case{"-5999999999999 1\n1\n2\n", 6, 1, "-5999999999999 1"},
                          Case{"-99999999999999999999 1\n1\n", 6, 1, "-99999999999999999999 1"},
                          Case{"2 3", 6, 0, ""}, Case{"2 3\n\n\n", 6, 0, ""},
                          // A count or a reference sample that is no decimal number.
                          Case{"0x10 1\n1\n", 7, 1, "0x10 1"}, Case{"3abc 2\n1\n", 7, 1, "3abc 2"},
                          Case{"2.5 1\n1\n", 7, 1, "2.5 1"}, Case{"3 0.5abc\n1\n", 7, 1, "3 0.5abc"},
                          Case{"3 nan\n1\n", 7, 1, "3 nan"}, Case{"3 inf\n1\n", 7, 1, "3 inf"},
                          // Samples that are no decimal number, and empty lines before a sample.
                          Case{"3 1\n0.5\n0x10\n", 7, 3, "0x10"}, Case{"3 1\n3abc\n", 7, 2, "3abc"},
                          Case{"3 1\n1\n0.5abc\n2\n", 7, 3, "0.5abc"}, Case{"3 1\nnan\n", 7, 2, "nan"},
                          Case{"3 1\n1\n-inf\n", 7, 3, "-inf"}, Case{"3 1\n1e39\n", 7, 2, "1e39"},
                          Case{"4 2\n1\nabc\n3\n", 7, 3, "abc"}, Case{"4 2\n1\n\n \n3\n", 7, 3, ""},
                          Case{"4 2\r\n1\r\n2,5\r\n", 7, 3, "2,5"},
                          // Text after a number, after a blank: the number alone was taken before.
                          Case{"3 1 junk\n1\n", 7, 1, "3 1 junk"}, Case{"'4' '1.5' comment\n1\n", 7, 1, "'4' '1.5' comment"},
                          Case{"3 1 2\n1\n", 7, 1, "3 1 2"}, Case{"3 1\n0.5 abc\n", 7, 2, "0.5 abc"},
                          Case{"3 1\n1\n 2e-1 rest\n", 7, 3, " 2e-1 rest"}, Case{"3 1\n1\n0.5\t0.5\n", 7, 3, "0.5\t0.5"},
                          Case{std::string("3 1\n0.5\0abc\n", 12), 7, 2, std::string("0.5\0abc", 7)},
                          Case{std::string("3 1\0x\n0.5\n", 10), 7, 1, std::string("3 1\0x", 5)},
                          // A line longer than any profile line is refused unread beyond the limit.
                          Case{"3 1\n1\n" + std::string(5000, '1') + "\n", 9, 3, std::string(1025, '1')},
                          Case{std::string(2000, ' ') + "3 1\n1\n", 9, 1, std::string(1025, ' ')},
                          // Lines beyond the table's room are not stored, and checked all the same.
                          Case{"1 1\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\nend\n", 7, 14, "end"}}) {
        int n = 7;
        float r = 7.f;
        float* v = reinterpret_cast<float*>(&n);
        QMultiSlice::ProfileLine where{-1, "unset"};
        EXPECT_EQ(QMultiSlice::LoadSensitivityProfile(Write(c.text), n, r, v, &where), c.code) << c.text;
        EXPECT_EQ(where.number, c.line) << c.text;
        EXPECT_EQ(where.text, c.lineText) << c.text;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(r, 0.f);
        EXPECT_EQ(v, nullptr);
    }
    int n = 7;
    float r = 7.f;
    float* v = nullptr;
    QMultiSlice::ProfileLine where{-1, "unset"};
    EXPECT_EQ(QMultiSlice::LoadSensitivityProfile(m_dir.file("missing.txt"), n, r, v, &where), 1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(where.number, 0);
    // No regular file: a folder, a device read without end, a pipe that would wait for its writer.
    const std::string fifo = m_dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {m_dir.path().string(), std::string("/dev/zero"), fifo}) {
        where = {-1, "unset"};
        EXPECT_EQ(QMultiSlice::LoadSensitivityProfile(path, n, r, v, &where), 8) << path;
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(where.number, 0);
    }
}

// A profile with fewer samples than its first line names keeps its count: the missing samples are 0,
// and the table tells how many the file held.
TEST_F(SensitivityProfile, AShortProfileKeepsItsCountWithTheMissingSamplesZero)
{
    struct Case {
        std::string text;
        int count;
        int64_t samples;
    };
    for (const Case& c : {Case{"5 1\n0.5\n0.5\n0.5\n", 5, 3}, Case{"5 1\n0.5\n0.5\n0.5\n0.5\n0.5\n", 5, 5},
                          Case{"2 1\n1\n2\n3\n", 2, 3}}) {
        QMultiSlice::SensitivityTable t;
        ASSERT_EQ(QMultiSlice::ReadSensitivityProfile(Write(c.text), t), 0) << c.text;
        EXPECT_EQ(t.count, c.count);
        EXPECT_EQ(t.samples, c.samples);
        EXPECT_EQ(t.file, m_dir.file("profile.txt"));
        ASSERT_EQ(t.values.size(), size_t(c.count) + 10);
        for (int64_t i = 0; i < c.count + 10; ++i)
            EXPECT_EQ(t.values[size_t(i)], i < c.samples ? (c.count == 2 ? float(i + 1) : 0.5f) : 0.f) << c.text << i;
    }
    // Beyond the samples held the profile interpolates towards 0 and stays there.
    QMultiSlice::SensitivityTable t;
    ASSERT_EQ(QMultiSlice::ReadSensitivityProfile(Write("5 3\n1\n1\n1\n"), t), 0);
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(1.f, t.values.data(), t.count, t.reference, 1.f), 1.f);
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(1.25f, t.values.data(), t.count, t.reference, 1.f), 0.5f);
    EXPECT_EQ(QMultiSlice::GetSensitivityValue(3.f, t.values.data(), t.count, t.reference, 1.f), 0.f);
}

class RingWithProfile : public RingDetector {
protected:
    testsupport::ScratchDir m_dir;
};

TEST_F(RingWithProfile, ProfileScalesAlongTheRadius)
{
    // Samples v[i] = i with the inner edge on sample 3: sensitivity (r - 1) q / kin = 2 q / kin.
    std::string text = "200 3\n";
    for (int i = 0; i < 200; ++i)
        text += std::to_string(i) + "\n";
    const std::string path = m_dir.file("linear.txt");
    testsupport::WriteBytes(path, text);
    const Result r = Ring(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, 0, path);
    ASSERT_GT(r.length, 0);
    for (int i = 0; i < r.length; ++i) {
        const int p = r.mask[i];
        const double q = std::hypot(Freq(p % kN, kN) / (double)kCell, Freq(p / kN, kN) / (double)kCell);
        ASSERT_NEAR(r.f[p], 2.0 * q / K(3.f), 1e-4 * r.f[p]) << p;
    }
    // Weighting multiplies the sensitivity by the component.
    const Result w = Ring(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, 1, path);
    for (int i = 0; i < w.length; ++i) {
        const int p = w.mask[i];
        ASSERT_NEAR(w.f[p], r.f[p] * (float)(Freq(p % kN, kN) / (double)kCell), 1e-4 * std::fabs(r.f[p])) << p;
    }
}

// The run hands the engine the table its start read: the same detector as from the file, and no file
// is read (the file is gone by then).
TEST_F(RingWithProfile, ATableReadBeforeGivesTheDetectorOfItsFile)
{
    std::string text = "40 2\n";
    for (int i = 0; i < 40; ++i)
        text += std::to_string(0.25 * i) + "\n";
    const std::string path = m_dir.file("quarter.txt");
    testsupport::WriteBytes(path, text);
    const Result fromFile = Ring(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, 0, path);
    QMultiSlice::SensitivityTable table;
    ASSERT_EQ(QMultiSlice::ReadSensitivityProfile(path, table), 0);
    std::filesystem::remove(path);
    Result fromTable;
    fromTable.f.assign(kN * kN, -1.f);
    fromTable.mask.assign(kN * kN, -1);
    CaptureStdout();
    EXPECT_EQ(m_ms.CalculateRingDetector(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, &table, fromTable.f.data(), fromTable.length,
                                         fromTable.mask.data(), 0),
              0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(fromTable.f, fromFile.f);
    EXPECT_EQ(fromTable.length, fromFile.length);
    // Sensitivity (r - 1) q / kin samples of 0.25: a quarter of q / kin, independent of the file's numbers.
    for (int i = 0; i < fromTable.length; ++i) {
        const int p = fromTable.mask[i];
        const double q = std::hypot(Freq(p % kN, kN) / (double)kCell, Freq(p / kN, kN) / (double)kCell);
        ASSERT_NEAR(fromTable.f[p], 0.25 * q / K(3.f), 1e-4) << p;
    }
    // Without a table the sensitivity is 1.
    const Result plain = Ring(3.f, 8.f, 0.f, 360.f);
    EXPECT_EQ(m_ms.CalculateRingDetector(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, nullptr, fromTable.f.data(), fromTable.length,
                                         fromTable.mask.data(), 0),
              0);
    EXPECT_EQ(fromTable.f, plain.f);
}

TEST_F(RingWithProfile, MissingProfileWarnsAndUsesOne)
{
    const std::string path = m_dir.file("nope.txt");
    CaptureStdout();
    const Result r = Ring(3.f, 8.f, 0.f, 360.f, 0.f, 0.f, 0, path);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "(CQMultiSlice::CalculateRingDetector) Warning: Failed to read detector sensitivity profile.\n"
                   "  file name: " +
                       path + "\n  proceeding with default sensitivity of 1.\n");
    const Result plain = Ring(3.f, 8.f, 0.f, 360.f);
    EXPECT_EQ(r.f, plain.f);
    EXPECT_GT(r.length, 0);
}

} // namespace
