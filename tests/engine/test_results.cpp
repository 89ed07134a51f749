// Result copies, averaged outputs with their weights, the average resets and the centred index table.
#include "engine/MultiSlice.h"
#include "tests/support/PassObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CentredIndexTable, FourByFour)
{
    // For row r and column c the entry is ((r + 2) % 4) * 4 + (c + 2) % 4. Position 0 therefore
    // holds 2 * 4 + 2 = 10, and the centre (2, 2) wraps round to index 0, the zero frequency.
    QMultiSlice ms;
    ms.SetGridSize(4, 4);
    std::vector<int> table(16, -1);
    // No core is needed: the table follows from the grid alone.
    ASSERT_EQ(ms.GetCentredIndexTable(table.data()), 0);
    EXPECT_EQ(table, (std::vector<int>{10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5}));
    EXPECT_EQ(table[2 * 4 + 2], 0);
}

TEST(CentredIndexTable, OddSizesPutZeroFrequencyAtTheCentre)
{
    struct Case {
        int nx, ny;
    };
    for (const Case c : {Case{5, 1}, Case{5, 3}, Case{7, 4}}) {
        QMultiSlice ms;
        ms.SetGridSize(c.nx, c.ny);
        std::vector<int> table((size_t)c.nx * c.ny, -1);
        ASSERT_EQ(ms.GetCentredIndexTable(table.data()), 0);
        // A permutation whose centre holds index 0 and whose neighbours hold the frequencies +-1.
        std::vector<int> seen(table.size(), 0);
        // at() throws on an index outside the grid, and an entry still at -1 becomes a huge size_t
        // and is caught the same way. A repeated index would count to 2. With as many entries as
        // indices, no repeat means that each index occurs once.
        for (int v : table)
            ASSERT_EQ(++seen.at((size_t)v), 1);
        const int cx = c.nx / 2, cy = c.ny / 2;
        EXPECT_EQ(table[(size_t)cy * c.nx + cx], 0);
        EXPECT_EQ(table[(size_t)cy * c.nx + cx + 1], 1);
        // Frequency -1 sits in the last column of the wrapped order. For 7 x 4 the centre is
        // column 3 of row 2, so table[17] = 0, table[18] = 1 and table[16] = 6.
        EXPECT_EQ(table[(size_t)cy * c.nx + cx - 1], c.nx - 1);
        if (c.ny == 1) { // nx = 5: centred position 0 <- column 3, 1 <- 4, 2 <- 0, 3 <- 1, 4 <- 2
            EXPECT_EQ(table, (std::vector<int>{3, 4, 0, 1, 2}));
        }
    }
}

TEST(CentredIndexTable, Refusals)
{
    // No grid size has been set here. A null pointer gives 1 even so, while a usable pointer gives
    // 2 and its target keeps the 77.
    QMultiSlice ms;
    EXPECT_EQ(ms.GetCentredIndexTable(nullptr), 1);
    int one = 77;
    EXPECT_EQ(ms.GetCentredIndexTable(&one), 2);
    EXPECT_EQ(one, 77);
}

class Results : public testing::Test {
protected:
    void SetUp() override
    {
        m_obj.flags = 0x1ff;
        m_obj.slots = 2;
        m_obj.period = 2;
        // A fatal failure inside a helper leaves only that helper; the wrapper also ends SetUp, so
        // no pass runs on a half-built object.
        ASSERT_NO_FATAL_FAILURE(m_obj.Build(m_ms));
        ASSERT_EQ(m_ms.OffsetIncomingWave(CodeCPU, 0.f, 0.f, 0.f, 1, 0, 0), 0);
        // Both passes go to slot 1 with weights 0.25 and 0.5. The tests below expect their sum,
        // 0.75, and slot 0 stays unused for comparison.
        ASSERT_EQ(m_ms.CPUMultislice(0, 0.25f, 1), 0);
        ASSERT_EQ(m_ms.CPUMultislice(1, 0.5f, 1), 0);
    }
    size_t Planes() const { return (size_t)m_ms.GetNumDetPlanes(); }
    testsupport::PassObject m_obj;
    QMultiSlice m_ms;
};

TEST_F(Results, PlainOutputsOfASlot)
{
    ASSERT_EQ(Planes(), 3u); // positions 0, 2 and the exit 3
    std::vector<float> channels(Planes(), -1.f);
    ASSERT_EQ(m_ms.GetResult(CodeCPU, DetIntegrated, channels.data(), 1), 0);
    for (float c : channels) // the weights of the job's two passes times a conserved norm of 1
        EXPECT_NEAR(c, 0.75f, 1e-5f);
    std::vector<float> img(Planes() * m_obj.Points(), -1.f);
    ASSERT_EQ(m_ms.GetResult(CodeCPU, DetImage, img.data(), 1), 0);
    for (size_t p = 0; p < Planes(); ++p) {
        // Each plane must sum to 0.75 * Points(), so the mean pixel is the accumulated weight, not
        // 1: plain outputs are not divided by it.
        double s = 0.0;
        for (size_t i = 0; i < m_obj.Points(); ++i)
            s += img[p * m_obj.Points() + i];
        EXPECT_NEAR(s, 0.75 * (double)m_obj.Points(), 1e-3);
    }
    // Slot 0 ran nothing; slots outside the cores and other kinds copy nothing.
    ASSERT_EQ(m_ms.GetResult(CodeCPU, DetIntegrated, channels.data(), 0), 0);
    // The idle slot is still copied: its zeros replace the 0.75 values left by the call above.
    EXPECT_EQ(channels, std::vector<float>(Planes(), 0.f));
    // The -1 filling tells "nothing copied" from "zeros copied", which the return value cannot do,
    // as it is 0 in both cases. With two slots, 2 is the first index past the end.
    std::vector<float> untouched(img.size(), -1.f);
    for (const auto& [kind, slot] : {std::pair{(int)DetImage, 2}, std::pair{(int)DetImage, -1}, std::pair{8, 1}}) {
        ASSERT_EQ(m_ms.GetResult(CodeCPU, kind, untouched.data(), slot), 0);
        EXPECT_EQ(untouched, std::vector<float>(img.size(), -1.f));
    }
    EXPECT_EQ(m_ms.GetResult(CodeCPU, DetImage, nullptr, 1), 0);
}

TEST_F(Results, AveragesCarryTheirWeights)
{
    struct Case {
        int kind;
        // The wave averages are complex and take two floats per point, the intensities one.
        size_t floatsPerPoint;
    };
    for (const Case c : {Case{DetImageAvg, 1}, Case{DetDiffractionAvg, 1}, Case{DetWaveRealAvg, 2},
                         Case{DetWaveFourierAvg, 2}}) {
        std::vector<float> data(Planes() * m_obj.Points() * c.floatsPerPoint, -1.f);
        float weight = -1.f;
        ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, c.kind, data.data(), weight, 1), 0);
        // 0.25, 0.5 and their sum are exact in binary floating point, so the weight can be
        // compared without a tolerance.
        EXPECT_EQ(weight, 0.75f) << c.kind;
        if (c.floatsPerPoint == 1) {
            double s = 0.0;
            for (size_t i = 0; i < m_obj.Points(); ++i)
                s += data[i];
            // The data come back as weighted sums, and the caller divides by the weight. For the
            // image, plane 0 sums to 0.75 * Points(), which gives Points() after division; a
            // diffraction plane gives 1.
            const double norm = c.kind == DetImageAvg ? (double)m_obj.Points() : 1.0;
            EXPECT_NEAR(s / weight, norm, 1e-4 * norm) << c.kind;
        }
    }
    float weight = -1.f;
    std::vector<float> data(Planes() * m_obj.Points() * 2, -1.f);
    // A kind that is not an average also returns 0 and leaves the buffer alone. Only the weight,
    // set to 0, shows that there is nothing to use.
    ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, DetWaveFourier, data.data(), weight, 1), 0);
    EXPECT_EQ(weight, 0.f);
    EXPECT_EQ(data, std::vector<float>(data.size(), -1.f));
    weight = -1.f;
    ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, DetImageAvg, nullptr, weight, 1), 0);
    EXPECT_EQ(weight, 0.f);
}

TEST_F(Results, ResetsClearOnlyTheirOwnAverages)
{
    ASSERT_EQ(m_ms.ResetImageAverage(CodeCPU, 1), 0);
    // The buffer is sized for complex data and shared by all kinds. The one-float kinds fill just
    // its first half, which is why the loop below stops at Planes() * Points().
    std::vector<float> data(Planes() * m_obj.Points() * 2, -1.f);
    float weight = -1.f;
    for (int kind : {DetImageAvg, DetDiffractionAvg}) {
        ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, kind, data.data(), weight, 1), 0);
        EXPECT_EQ(weight, 0.f);
        for (size_t i = 0; i < Planes() * m_obj.Points(); ++i)
            ASSERT_EQ(data[i], 0.f);
    }
    // The image reset cleared the image and diffraction averages together, but the wave average
    // must still carry its full weight.
    ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, DetWaveRealAvg, data.data(), weight, 1), 0);
    EXPECT_EQ(weight, 0.75f);
    ASSERT_EQ(m_ms.ResetWaveAverage(CodeCPU, 1), 0);
    ASSERT_EQ(m_ms.GetAvgResult(CodeCPU, DetWaveRealAvg, data.data(), weight, 1), 0);
    EXPECT_EQ(weight, 0.f);
    // After a reset the data are copied as zeros with weight 0, unlike a kind that is no average,
    // where the buffer keeps its old content.
    EXPECT_EQ(data, std::vector<float>(data.size(), 0.f));
    // The plain outputs stay.
    std::vector<float> channels(Planes());
    ASSERT_EQ(m_ms.GetResult(CodeCPU, DetIntegrated, channels.data(), 1), 0);
    EXPECT_NEAR(channels[0], 0.75f, 1e-5f);
}

} // namespace
