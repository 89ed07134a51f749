/*
 * Exercises the slice record CSliceParams: its defaults, the data block behind m_pData, and
 * copying. The block holds m_nVariations variants end to end, each of nx * ny float pairs of eight
 * bytes, and GetVariation turns an index into a pointer into it. Many tests allocate, give each
 * variant its own pattern, run one operation and then look for that pattern or for zeros, which
 * shows which variants were touched. Allocate has to succeed before a pattern is written, and
 * m_bAllocated, m_pData and the sizes must still agree afterwards.
 */
#include "params/SliceParams.h"
#include "platform/Rand15.h"
#include "test_slice_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>

using namespace slicetest;

namespace {

// Builds a slice whose variant v carries pattern v. ASSERT_EQ needs a function returning void, so
// a failed allocation is recorded here with EXPECT_EQ and execution still goes on to FillPattern.
CSliceParams MakeSlice(int nx, int ny, unsigned variations)
{
    CSliceParams s;
    EXPECT_EQ(s.Allocate(nx, ny, variations), 1);
    FillPattern(s);
    return s;
}

} // namespace

TEST(SliceParams, Defaults)
{
    CSliceParams s;
    EXPECT_EQ(s.m_strName, "Slice Parameters");
    EXPECT_EQ(s.m_nVersion, 2011033001);
    EXPECT_EQ(s.m_nNX, 0);
    EXPECT_EQ(s.m_nNY, 0);
    // The count starts at one although there is no block yet, so a non-zero count does not prove
    // that data exists. m_bAllocated and m_pData tell that.
    EXPECT_EQ(s.m_nVariations, 1u);
    EXPECT_EQ(s.m_bAllocated, 0);
    EXPECT_EQ(s.m_pData, nullptr);
    EXPECT_FLOAT_EQ(s.m_fSamplingX, 0.001f);
    EXPECT_FLOAT_EQ(s.m_fSamplingY, 0.001f);
    EXPECT_FLOAT_EQ(s.m_fThickness, 0.1f);
    EXPECT_EQ(s.m_fHighTension, 0.0f);
    EXPECT_EQ(s.m_nDataOffset, 8192);
    EXPECT_EQ(s.m_nStructureOffset, 4352);
    EXPECT_EQ(s.m_bSwapBytes, 0);
    EXPECT_STREQ(s.m_szTitle, "");
    EXPECT_STREQ(s.m_szFileName, "");
    EXPECT_EQ(s.GetVariation(0), nullptr);
}

// SetDefaults resets title, high tension, offsets and atoms but keeps the 8 x 4 x 2 block, with
// both variants zeroed, so the slice can be used again without another Allocate.
TEST(SliceParams, SetDefaultsKeepsGridAndZeroesData)
{
    CLogFile log;
    CSliceParams s(&log);
    EXPECT_EQ(s.m_Structure.m_pLog, &log);
    ASSERT_EQ(s.Allocate(8, 4, 2), 1);
    FillPattern(s);
    s.SetTitle("t");
    s.m_fHighTension = 300;
    s.m_nDataOffset = 9000;
    s.m_Structure.AddAtom(8, 0, 0, 1, 0, 0, 0);
    s.SetDefaults();
    EXPECT_EQ(s.m_bAllocated, 1);
    EXPECT_EQ(s.m_nNX, 8);
    EXPECT_EQ(s.m_nVariations, 2u);
    EXPECT_TRUE(IsZero(s, 0));
    EXPECT_TRUE(IsZero(s, 1));
    EXPECT_STREQ(s.m_szTitle, "");
    EXPECT_EQ(s.m_fHighTension, 0.0f);
    EXPECT_EQ(s.m_nDataOffset, 8192);
    EXPECT_TRUE(s.m_Structure.m_Atoms.empty());
}

TEST(SliceParams, AllocateSetsSizes)
{
    CSliceParams s;
    ASSERT_EQ(s.Allocate(256, 128, 3), 1);
    EXPECT_EQ(s.m_bAllocated, 1);
    // Sizes are in bytes: 256 * 128 elements of 8 bytes give 262144 per variant, and three
    // variants give 786432. Pointer steps on m_pData count elements instead.
    EXPECT_EQ(s.m_nVariationSize, 256 * 128 * 8);
    EXPECT_EQ(s.m_nDataSize, 3 * 256 * 128 * 8);
    EXPECT_EQ(s.m_nVariations, 3u);
    EXPECT_EQ(s.m_nNX, 256);
    EXPECT_EQ(s.m_nNY, 128);
}

TEST(SliceParams, AllocateRefusesEmptyNegativeAndOverflowingSizes)
{
    struct Case {
        int nx, ny;
        unsigned variations;
    };
    // The pair -4, -4 has the positive product 16, so testing the product alone would let it
    // through. INT_MIN squared is 2^62, and eight bytes times two variants bring it to 2^66,
    // beyond 64 bits, so the sizes must be checked before they are multiplied.
    const Case cases[] = {{0, 64, 3}, {64, 0, 3}, {-1, 64, 1}, {64, -64, 1}, {-4, -4, 1},
                          {64, 64, 0}, {INT_MAX, INT_MAX, UINT_MAX}, {INT_MIN, INT_MIN, 2}};
    for (const Case& c : cases) {
        CSliceParams s;
        // Starting from a valid block shows that a refused request also gives up the old data: the
        // pointer must be null afterwards, not left at the 4 x 4 x 2 block.
        ASSERT_EQ(s.Allocate(4, 4, 2), 1);
        EXPECT_EQ(s.Allocate(c.nx, c.ny, c.variations), 0) << c.nx << " x " << c.ny << " x " << c.variations;
        EXPECT_EQ(s.m_bAllocated, 0);
        EXPECT_EQ(s.m_pData, nullptr);
        EXPECT_EQ(s.GetVariation(0), nullptr);
    }
}

TEST(SliceParams, GetVariationIndexIsTakenModuloTheCount)
{
    CSliceParams s = MakeSlice(4, 2, 4);
    const struct {
        int index;
        int expected;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {5, 1}, {INT_MAX, INT_MAX % 4}};
    // Each variant has 4 * 2 = 8 elements. Index 5 becomes 5 % 4 = 1 and points at m_pData + 8;
    // INT_MAX becomes 3 and points at m_pData + 24.
    for (const auto& c : cases)
        EXPECT_EQ(s.GetVariation(c.index), s.m_pData + c.expected * 8) << c.index;
}

TEST(SliceParams, RandomVariationDrawsEveryVariantEvenly)
{
    // A fixed seed gives the same draws on each run, so the tolerance below cannot fail by chance
    // from one run to the next.
    SeedRand15(12345);
    for (unsigned n : {1u, 2u, 3u, 4u, 7u}) {
        CSliceParams s = MakeSlice(2, 2, n);
        std::map<int64_t, int> hits;
        const int draws = 7000 * static_cast<int>(n);
        // Index -1 asks for a random variant. A variant has 2 * 2 = 4 elements, so dividing the
        // pointer distance by 4 gives back the number that was drawn.
        for (int i = 0; i < draws; ++i)
            ++hits[(s.GetVariation(-1) - s.m_pData) / 4];
        ASSERT_EQ(hits.size(), n) << "every variant must be drawn, n = " << n;
        for (const auto& [v, count] : hits) {
            EXPECT_GE(v, 0);
            EXPECT_LT(v, static_cast<int64_t>(n));
            // With 7000 * n draws each variant is expected 7000 times, whatever n is. The margin
            // is 420, more than five standard deviations for n = 7, where one is about 77.
            EXPECT_NEAR(count, 7000, 7000 * 0.06) << "variant " << v << " of " << n;
        }
    }
}

TEST(SliceParams, ClearVariation)
{
    CSliceParams s = MakeSlice(4, 4, 3);
    // An index equal to the count is refused here, whereas GetVariation would wrap it round to
    // variant 0. The patterns must survive the refusal.
    EXPECT_EQ(s.ClearVariation(3), 0);
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(HasPattern(s, v, static_cast<unsigned>(v)));
    EXPECT_EQ(s.ClearVariation(1), 1);
    EXPECT_TRUE(HasPattern(s, 0, 0));
    EXPECT_TRUE(IsZero(s, 1));
    EXPECT_TRUE(HasPattern(s, 2, 2));
    // For ClearVariation -1 means every variant, not a random one as in GetVariation.
    EXPECT_EQ(s.ClearVariation(-1), 1);
    for (int v = 0; v < 3; ++v)
        EXPECT_TRUE(IsZero(s, v));
    CSliceParams empty;
    EXPECT_EQ(empty.ClearVariation(-1), 0);
    EXPECT_EQ(empty.ClearVariation(0), 0);
}

TEST(SliceParams, SetVariationCount)
{
    testsupport::ScratchDir scratch;
    const fs::path& dir = scratch.path();
    TestLog log(dir);

    CSliceParams grow(&log.log);
    ASSERT_EQ(grow.Allocate(4, 2, 2), 1);
    FillPattern(grow);
    // Zero variants is an error that leaves the old count and both patterns as they were.
    EXPECT_EQ(grow.SetVariationCount(0), 0);
    EXPECT_NE(log.Text().find("ERROR: Invalid number of variations passed to slice parameter object."),
              std::string::npos);
    EXPECT_EQ(grow.m_nVariations, 2u);
    EXPECT_TRUE(HasPattern(grow, 1, 1));

    EXPECT_EQ(grow.SetVariationCount(2), 1);
    // Growing from two to five keeps the first two variants and zeroes the three new ones. The
    // block becomes 5 * 4 * 2 * 8 = 320 bytes.
    ASSERT_EQ(grow.SetVariationCount(5), 1);
    EXPECT_EQ(grow.m_nVariations, 5u);
    EXPECT_EQ(grow.m_nDataSize, 5 * 4 * 2 * 8);
    EXPECT_TRUE(HasPattern(grow, 0, 0));
    EXPECT_TRUE(HasPattern(grow, 1, 1));
    for (int v = 2; v < 5; ++v)
        EXPECT_TRUE(IsZero(grow, v));

    CSliceParams shrink = MakeSlice(4, 2, 5);
    ASSERT_EQ(shrink.SetVariationCount(2), 1);
    EXPECT_EQ(shrink.m_nDataSize, 2 * 4 * 2 * 8);
    EXPECT_TRUE(HasPattern(shrink, 0, 0));
    EXPECT_TRUE(HasPattern(shrink, 1, 1));
    // With two variants left, index 2 wraps to 2 % 2 = 0, so a stale index yields a valid pointer
    // to other data rather than null.
    EXPECT_EQ(shrink.GetVariation(2), shrink.GetVariation(0));

    CSliceParams noData;
    // Without a block the new count is just recorded; no data is allocated for it.
    EXPECT_EQ(noData.SetVariationCount(7), 1);
    EXPECT_EQ(noData.m_nVariations, 7u);
    EXPECT_EQ(noData.m_bAllocated, 0);
}

TEST(SliceParams, CopyHoldsItsOwnData)
{
    CLogFile log;
    CSliceParams source(&log);
    ASSERT_EQ(source.Allocate(256, 128, 3), 1);
    FillPattern(source);
    source.SetTitle("copy me");
    source.SetFileName("/data/s.sli");
    source.m_fSamplingX = 0.02f;
    source.m_fSamplingY = 0.03f;
    source.m_fThickness = 0.4f;
    source.m_fHighTension = 200.0f;
    source.m_bSwapBytes = 1;
    source.m_nDataOffset = 9000;
    source.m_nStructureOffset = 5000;
    source.m_Structure.AddAtom(14, 0, 0.004f, 1, 0.25f, 0.5f, 0.75f);

    // Shared checks for both ways of copying. An ASSERT inside the lambda leaves just the lambda,
    // so the caller's later checks still run.
    auto check = [&](CSliceParams& copy) {
        EXPECT_EQ(copy.m_pLog, &log);
        ASSERT_EQ(copy.m_bAllocated, 1);
        EXPECT_NE(copy.m_pData, source.m_pData);
        EXPECT_EQ(copy.m_nDataSize, 3 * 256 * 128 * 8);
        EXPECT_EQ(std::memcmp(copy.m_pData, source.m_pData, static_cast<size_t>(copy.m_nDataSize)), 0);
        EXPECT_EQ(copy.m_nNX, 256);
        EXPECT_EQ(copy.m_nNY, 128);
        EXPECT_EQ(copy.m_nVariations, 3u);
        EXPECT_STREQ(copy.m_szTitle, "copy me");
        EXPECT_STREQ(copy.m_szFileName, "/data/s.sli");
        EXPECT_EQ(copy.m_fSamplingX, 0.02f);
        EXPECT_EQ(copy.m_fSamplingY, 0.03f);
        EXPECT_EQ(copy.m_fThickness, 0.4f);
        EXPECT_EQ(copy.m_fHighTension, 200.0f);
        ASSERT_EQ(copy.m_Structure.m_Atoms.size(), 1u);
        EXPECT_EQ(copy.m_Structure.m_AtomTypes[0].m_nZ, 14);
        // Writing to the copy and finding the source's pattern intact proves the blocks are
        // separate. It has to come after the memcmp, which needs equal contents.
        copy.GetVariation(2)[5] = {1e6f, -1e6f};
        EXPECT_TRUE(HasPattern(source, 2, 2));
    };

    CSliceParams constructed(source);
    check(constructed);
    // The byte-swap flag and the two offsets are not copied. A constructed copy gets the defaults,
    // while an assigned one keeps its own values, such as 12000 below.
    EXPECT_EQ(constructed.m_bSwapBytes, 0);
    EXPECT_EQ(constructed.m_nDataOffset, 8192);
    EXPECT_EQ(constructed.m_nStructureOffset, 4352);

    CSliceParams assigned = MakeSlice(4, 4, 1);
    assigned.m_nDataOffset = 12000;
    assigned = source;
    check(assigned);
    EXPECT_EQ(assigned.m_nDataOffset, 12000);
    EXPECT_EQ(assigned.m_bSwapBytes, 0);

    // Going through a reference makes this a self-assignment, after which the record must still
    // report its full data size.
    const CSliceParams& alias = assigned;
    assigned = alias;
    EXPECT_TRUE(HasPattern(source, 0, 0));
    EXPECT_EQ(assigned.m_nDataSize, 3 * 256 * 128 * 8);
}

TEST(SliceParams, AssignmentFromRecordWithoutDataDropsOwnBlock)
{
    CSliceParams target = MakeSlice(8, 8, 2);
    CSliceParams source;
    source.m_nNX = 16;
    source.m_nNY = 32;
    source.m_nVariations = 5;
    // The grid and count come over as 16 x 32 x 5, but the 8 x 8 block no longer fits them and
    // must go.
    target = source;
    EXPECT_EQ(target.m_bAllocated, 0);
    EXPECT_EQ(target.m_pData, nullptr);
    EXPECT_EQ(target.m_nNX, 16);
    EXPECT_EQ(target.m_nNY, 32);
    EXPECT_EQ(target.m_nVariations, 5u);
}

TEST(SliceParams, TitleAndFileNameAreCutAndTerminated)
{
    CSliceParams s;
    // The title keeps 39 characters and the file name 259, each followed by a terminating zero.
    s.SetTitle(std::string(100, 'a'));
    s.SetFileName(std::string(400, 'b'));
    EXPECT_EQ(std::string(s.m_szTitle), std::string(39, 'a'));
    EXPECT_EQ(std::string(s.m_szFileName), std::string(259, 'b'));
}
