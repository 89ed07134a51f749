// The sample data of the object view computed on the array alone: tiling over the repeats,
// amplitude and phase of one slice, the summed phase, and slices that are missing or do not fit.
#include "app/ObjectData.h"

#include "params/LogFile.h"
#include "tests/display/SrTiO3Grating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Complex = CSliceParams::Complex;

// A transmission function exp(i * phase(x, y)) on an nx x ny grid, for every variant.
void PhaseGrating(CSliceParams& slice, int nx, int ny, unsigned variants, float (*phase)(int, int))
{
    ASSERT_EQ(slice.Allocate(nx, ny, variants), 1);
    for (unsigned v = 0; v < variants; ++v) {
        Complex* values = slice.GetVariation(int(v));
        ASSERT_NE(values, nullptr);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                values[size_t(y) * nx + x] = std::polar(1.0f, phase(x, y));
    }
}

float Ramp(int x, int y) { return 0.02f * float(x) - 0.03f * float(y); }
float Bump(int x, int y) { return 0.4f * std::cos(0.1f * float(x)) * std::sin(0.2f * float(y) + 0.3f); }

}  // namespace

TEST(ObjectData, ASliceIsTiledOverTheRepeatsWithUnitAmplitudeAndItsPhase)
{
    CMultiSliceParams ms;
    ms.m_nRepeatX = 2;
    ms.m_nRepeatY = 3;
    ms.m_Slices.emplace_back(nullptr);
    PhaseGrating(ms.m_Slices[0], 64, 48, 3, Ramp);
    ms.m_SliceStack = {0};
    CSliceParams* slice = objectdata::CurrentSlice(ms, 1);
    ASSERT_EQ(slice, &ms.m_Slices[0]);
    unsigned w = 0, h = 0;
    objectdata::DataSize(ms, slice, w, h);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 144u);
    std::vector<float> data(size_t(w) * h, -7.0f);
    ASSERT_EQ(objectdata::FillSliceFunction(ms, *slice, objectdata::kSliceAmplitude, data.data(), w, h), 1);
    for (float a : data)
        ASSERT_NEAR(a, 1.0f, 1e-6f);
    ASSERT_EQ(objectdata::FillSliceFunction(ms, *slice, objectdata::kSlicePhase, data.data(), w, h), 1);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            ASSERT_NEAR(data[size_t(y) * w + x], Ramp(int(x % 64), int(y % 48)), 1e-5f) << x << "," << y;
}

TEST(ObjectData, TheSummedPhaseAddsTheSlicesUpToTheThicknessAndIsZeroAtTheEntrance)
{
    CMultiSliceParams ms;
    ms.m_nNX = 32;
    ms.m_nNY = 16;
    ms.m_nRepeatX = 1;
    ms.m_nRepeatY = 2;
    ms.m_Slices.emplace_back(nullptr);
    ms.m_Slices.emplace_back(nullptr);
    PhaseGrating(ms.m_Slices[0], 32, 16, 2, Ramp);
    PhaseGrating(ms.m_Slices[1], 32, 16, 1, Bump);
    ms.m_SliceStack = {0, 1, 1, 0};
    const unsigned w = 32, h = 32;
    std::vector<float> data(size_t(w) * h, 5.0f);

    ms.m_nObjectSlices = 0;
    objectdata::SumPhaseGratings(ms, data.data(), w, h, nullptr);
    for (float v : data)
        ASSERT_EQ(v, 0.0f);

    // Three positions: Ramp + 2 Bump, the phases small enough that none wraps.
    ms.m_nObjectSlices = 3;
    EXPECT_EQ(objectdata::SumPhaseGratings(ms, data.data(), w, h, nullptr), 1);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            ASSERT_NEAR(data[size_t(y) * w + x], Ramp(int(x), int(y % 16)) + 2 * Bump(int(x), int(y % 16)), 1e-5f);
}

TEST(ObjectData, MissingSlicesVariantsAndForeignGridsWriteNothingBeyondTheArray)
{
    CMultiSliceParams ms;
    ms.m_nNX = 16;
    ms.m_nNY = 16;
    ms.m_Slices.emplace_back(nullptr);
    ms.m_Slices.emplace_back(nullptr);
    ms.m_Slices.emplace_back(nullptr);
    PhaseGrating(ms.m_Slices[0], 16, 16, 1, Ramp);
    PhaseGrating(ms.m_Slices[1], 24, 16, 1, Bump);  // another grid
    ms.m_SliceStack = {0, 7};                       // entry 7 names no slice
    ms.m_nObjectSlices = 2;

    EXPECT_EQ(objectdata::StackSlice(ms, 1), nullptr);
    EXPECT_EQ(objectdata::CurrentSlice(ms, 2), nullptr);
    unsigned w = 0, h = 0;
    objectdata::DataSize(ms, nullptr, w, h);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 256u);
    // An empty stack over slices describes the first slice.
    CMultiSliceParams empty;
    empty.m_Slices.emplace_back(nullptr);
    PhaseGrating(empty.m_Slices[0], 20, 12, 1, Ramp);
    EXPECT_EQ(objectdata::CurrentSlice(empty, 0), &empty.m_Slices[0]);

    std::vector<float> data(16 * 16, 3.0f);
    EXPECT_EQ(objectdata::SumPhaseGratings(ms, data.data(), 16, 16, nullptr), 0);  // stops at the missing slice
    for (unsigned i = 0; i < data.size(); ++i)
        ASSERT_NEAR(data[i], Ramp(int(i % 16), int(i / 16)), 1e-5f);

    // The slice of another grid is skipped; the sum holds the fitting one alone.
    ms.m_SliceStack = {1, 0};
    EXPECT_EQ(objectdata::SumPhaseGratings(ms, data.data(), 16, 16, nullptr), 1);
    for (unsigned i = 0; i < data.size(); ++i)
        ASSERT_NEAR(data[i], Ramp(int(i % 16), int(i / 16)), 1e-5f);
    // Its own function does not fit the array either.
    EXPECT_EQ(objectdata::FillSliceFunction(ms, ms.m_Slices[1], objectdata::kSlicePhase, data.data(), 16, 16), 0);

    // A slice claiming data with no variants, and one without data.
    ms.m_Slices[2].m_nNX = ms.m_Slices[2].m_nNY = 16;
    EXPECT_FALSE(objectdata::HasGrating(ms.m_Slices[2]));
    EXPECT_EQ(objectdata::FillSliceFunction(ms, ms.m_Slices[2], objectdata::kSliceAmplitude, data.data(), 16, 16), 0);
    ms.m_Slices[0].m_nVariations = 0;
    EXPECT_FALSE(objectdata::HasGrating(ms.m_Slices[0]));
    ms.m_SliceStack = {0};
    std::fill(data.begin(), data.end(), 9.0f);
    EXPECT_EQ(objectdata::SumPhaseGratings(ms, data.data(), 16, 16, nullptr), 0);
    for (float v : data)
        ASSERT_EQ(v, 0.0f);
}

TEST(ObjectData, TheVariantDrawStaysInRange)
{
    EXPECT_EQ(objectdata::DrawVariant(0, 32767), 0u);
    EXPECT_EQ(objectdata::DrawVariant(1, 32767), 0u);
    EXPECT_EQ(objectdata::DrawVariant(5, 0), 0u);
    EXPECT_EQ(objectdata::DrawVariant(5, 32767), 3u);  // trunc(32767 * 4 / 32768)
    EXPECT_EQ(objectdata::DrawVariant(5, 16384), 2u);
}

// SrTiO3 [001] phase gratings from the slice library, two slices deep and repeated twice in x: the summed
// phase peaks on the atom columns, ordered by their projected charge with Sr strongest, in every tile.
TEST(ObjectData, TheSummedPhaseOfSrTiO3PeaksOnTheColumnsWithSrStrongest)
{
    SrTiO3Phase grating;
    MakeSrTiO3Phase(128, 300.0f, grating);
    ASSERT_EQ(grating.phase.size(), 128u * 128u);
    CMultiSliceParams ms;
    ms.m_nNX = ms.m_nNY = 128;
    ms.m_nRepeatX = 2;
    ms.m_nRepeatY = 1;
    CSliceParams& slice = ms.m_Slices.emplace_back(nullptr);
    ASSERT_EQ(slice.Allocate(128, 128, 1), 1);
    CSliceParams::Complex* t = slice.GetVariation(0);
    for (size_t i = 0; i < grating.phase.size(); ++i)
        t[i] = std::polar(1.0f, grating.phase[i]);
    ms.m_SliceStack = {0, 0};
    ms.m_nObjectSlices = 2;
    const unsigned w = 256, h = 128;
    std::vector<float> sum(size_t(w) * h);
    ASSERT_EQ(objectdata::SumPhaseGratings(ms, sum.data(), w, h, nullptr), 1);

    // Fractions of the 2 x 2 cell slice: Sr at (0.5, 0.5), Ti with O at (0.25, 0.75), O alone at
    // (0.25, 0.5), the empty middle between Sr and O at (0.125, 0.5).
    auto at = [&](int tile, float fx, float fy) {
        const unsigned x = unsigned(std::lround(fx * 128)) + unsigned(tile) * 128, y = unsigned(std::lround(fy * 128));
        return sum[size_t(y) * w + x];
    };
    for (int tile = 0; tile < 2; ++tile) {
        const float sr = at(tile, 0.5f, 0.5f), tio = at(tile, 0.25f, 0.75f), o = at(tile, 0.25f, 0.5f);
        const float empty = at(tile, 0.125f, 0.5f);
        EXPECT_GT(sr, tio);
        EXPECT_GT(tio, o);
        EXPECT_GT(o, empty);
        EXPECT_NEAR(sr, 2 * grating.phase[64 * 128 + 64], 1e-4f);
    }
    EXPECT_FLOAT_EQ(*std::max_element(sum.begin(), sum.end()), at(0, 0.5f, 0.5f));
}

// The maximum thickness after the stack changed from oldSize to newSize positions, with before the
// user's thickness and after what the stack's editor left (0 when it emptied the stack on the way).
TEST(ObjectData, TheThicknessFollowsTheStackWhenItStoodAtItsEndOrTheStackWasEmptied)
{
    struct Case {
        int before, oldSize, after, newSize, expected;
    };
    const Case cases[] = {
        {2, 2, 2, 16, 16},  // at the end: to the new end
        {1, 2, 1, 16, 1},   // inside: stays
        {8, 8, 8, 2, 2},    // at the end of a longer stack: to the new, shorter end
        {0, 0, 0, 16, 16},  // no stack before (a first creation)
        {1, 2, 0, 16, 16},  // emptied meanwhile
        {1, 2, 0, 0, 0},    // emptied and left empty
        {0, 2, 0, 16, 0},   // the entrance plane chosen: stays
        {3, 4, 3, 4, 3},    // the stack's size unchanged
    };
    for (const Case& c : cases)
        EXPECT_EQ(objectdata::FollowedThickness(c.before, c.oldSize, c.after, c.newSize), c.expected)
            << c.before << " of " << c.oldSize << ", then " << c.after << " of " << c.newSize;
}
