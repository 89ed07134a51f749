/*
 * Checks how LoadAberrationFile spreads a 112-byte record of 28 little-endian floats over the
 * pairs of m_afAberrations. Each word holds its own position plus one and each pair starts at a
 * marker value, so comparing with kMapped shows both where a word landed and which components were
 * left alone. Further tests patch single words, feed input that must be refused, and call
 * ReadVarnoAberrations with a null file.
 */
#include "params/STEMParams.h"

#include "test_stem_params_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

using namespace stemtest;

namespace {

// Table of little-endian float words, word w holding w + 1 unless given otherwise.
std::string TableBytes(size_t words)
{
    std::string bytes;
    for (size_t w = 0; w < words; ++w) {
        // Small whole numbers are exact in a float, so the tests can compare with ==. The bytes go
        // out lowest first whatever the host order: 1.0f is 0x3f800000 and becomes 00 00 80 3f.
        const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(w + 1));
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
    return bytes;
}

constexpr float kUntouched = -100.0f;

// A record whose pairs all hold a value no table word has.
CSTEMParams Record(CLogFile* log, int count)
{
    CSTEMParams p(log);
    p.m_nAberrations = count;
    // The whole array is marked, not just the first count pairs, so a write beyond the count shows
    // up.
    for (auto& pair : p.m_afAberrations)
        pair[0] = pair[1] = kUntouched;
    return p;
}

// Pair i as the table maps word w = w + 1 onto it: (x, y), kUntouched where no word is read.
const float kMapped[15][2] = {
    {kUntouched, kUntouched}, {1, kUntouched}, {3, 5},   {7, 8},   {9, 10},
    {11, kUntouched},         {12, 13},        {14, 15}, {16, 17}, {18, 19},
    {20, 21},                 {22, kUntouched}, {23, 24}, {25, 26}, {27, 28},
};

} // namespace

TEST(AberrationTable, MapsWordsOntoPairsForEachCount)
{
    struct Case {
        int count;
        int filled;  // pairs 0 .. filled-1 follow the map, the rest stay
    };
    // Counts of 15 and above fill all 15 mapped pairs, and so does -2. With 4, pairs 0 to 3 follow
    // the map and pair 4 stays at -100; with 1 the load succeeds yet changes nothing, since pair 0
    // takes no word. The values 2, 4 and 6 are absent from kMapped because words 1, 3 and 5 are
    // skipped.
    const Case cases[] = {{24, 15}, {15, 15}, {4, 4}, {1, 1}, {-2, 15}};
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    // Longer than one record: only the first 112 bytes count.
    WriteBytes(dir / "set.aat", TableBytes(28) + TableBytes(5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TestLog log(dir);
        CSTEMParams p = Record(&log.log, c.count);
        // A marker in a field that the load must leave alone.
        p.m_fAperture = 17;
        EXPECT_EQ(p.LoadAberrationFile((dir / "set.aat").string()), 1);
        for (int i = 0; i < kMaxAberrations; ++i) {
            for (int k = 0; k < 2; ++k) {
                const float expected = i < c.filled ? kMapped[i][k] : kUntouched;
                EXPECT_EQ(p.m_afAberrations[i][k], expected) << "pair " << i << " component " << k;
            }
        }
        EXPECT_EQ(p.m_nAberrations, c.count);
        EXPECT_EQ(p.m_fAperture, 17);
        EXPECT_TRUE(log.Messages().empty());
    }
}

TEST(AberrationTable, WordsAreCopiedBitForBit)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    std::string bytes = TableBytes(28);
    // Word 0: a quiet NaN with a payload; word 27: the smallest subnormal.
    const uint32_t nan = 0x7fc12345u, tiny = 0x00000001u;
    for (int b = 0; b < 4; ++b) {
        bytes[b] = static_cast<char>((nan >> (8 * b)) & 0xff);
        bytes[27 * 4 + b] = static_cast<char>((tiny >> (8 * b)) & 0xff);
    }
    WriteBytes(dir / "bits.aat", bytes);
    CSTEMParams p = Record(nullptr, 24);
    ASSERT_EQ(p.LoadAberrationFile((dir / "bits.aat").string()), 1);
    // Compared as bits because a NaN is unequal even to itself. Word 0 lands in x of pair 1, word
    // 27 in y of pair 14.
    EXPECT_EQ(std::bit_cast<uint32_t>(p.m_afAberrations[1][0]), nan);
    EXPECT_EQ(std::bit_cast<uint32_t>(p.m_afAberrations[14][1]), tiny);
}

TEST(AberrationTable, RefusalsLeaveTheRecordUnchanged)
{
    struct Case {
        const char* what;
        std::string bytes;  // written to the file unless the path is missing
        bool missing;
        int count;
        std::vector<std::string> messages;  // "%s" stands for the path
    };
    const std::string readError = "ERROR: Failed to read aberration table from file [%s].";
    const Case cases[] = {
        {"no aberrations in use", TableBytes(28), false, 0, {readError}},
        {"eight bytes", TableBytes(2), false, 24, {readError}},
        {"one byte short", TableBytes(28).substr(0, 111), false, 24, {readError}},
        {"empty file", "", false, 24, {readError}},
        {"missing file", "", true, 24, {"ERROR: Failed to open file [%s]."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps earlier log messages out and makes the missing file
        // truly absent.
        const ScratchDir scratch;
        const auto& dir = scratch.path();
        const std::string path = (dir / "t.aat").string();
        if (!c.missing)
            WriteBytes(path, c.bytes);
        TestLog log(dir);
        CSTEMParams p = Record(&log.log, c.count);
        float before[kMaxAberrations][2];
        std::memcpy(before, p.m_afAberrations, sizeof before);
        EXPECT_EQ(p.LoadAberrationFile(path), 0);
        EXPECT_EQ(std::memcmp(p.m_afAberrations, before, sizeof before), 0);
        EXPECT_EQ(p.m_nAberrations, c.count);
        // Puts the path in place of the two characters "%s". Each message must contain them, or
        // find would give npos and the pieces would be wrong.
        std::vector<std::string> expected;
        for (const std::string& m : c.messages)
            expected.push_back(m.substr(0, m.find("%s")) + path + m.substr(m.find("%s") + 2));
        EXPECT_EQ(log.Messages(), expected);
    }
}

TEST(AberrationTable, ReaderWithoutFile)
{
    const ScratchDir scratch;
    const auto& dir = scratch.path();
    TestLog log(dir);
    CSTEMParams p = Record(&log.log, 24);
    // A null file gives 0 and one log entry; pair 1, the first that a record would fill, still
    // holds its marker.
    EXPECT_EQ(p.ReadVarnoAberrations(nullptr), 0);
    EXPECT_EQ(p.m_afAberrations[1][0], kUntouched);
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"ERROR: Internal interface error while reading aberration set from VARNO file."});
}
