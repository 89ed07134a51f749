/*
 * Checks slice creation settings and slice file headers against the range table and words the
 * refusals. Each finder feeds its values, with the source they came from, through one ValueChecker
 * and returns its result; the message functions then turn that into text. Nothing here changes the
 * values checked.
 */
#include "sample/SliceValues.h"

#include "params/MainParams.h"
#include "params/SliceParams.h"

#include <algorithm>
#include <cmath>

FieldRange RepetitionRange(const FieldRange& entry, int grid)
{
    FieldRange f = entry;
    // Rounded down so that grid times repetition stays within kMaxPixels: with a limit of 8192 and
    // a grid of 3000, at most 2 repeats. The result never falls below 1 or exceeds the entry's own
    // maximum, which must itself be at least 1 for std::clamp. A grid of 0 or less keeps the range
    // as it is, avoiding the division.
    if (grid > 0)
        f.range.maximum = std::clamp(std::floor(InputRange::kMaxPixels / grid), 1.0, f.range.maximum);
    return f;
}

ValueRefusal FindSliceValueRefusal(const CMainParams& params, bool fields)
{
    namespace R = InputRange;
    const CMultiSliceParams& ms = params.m_MSParams;
    const std::string& s = ms.m_strSampleSource;
    ValueChecker c;
    // Reading names the object holding the values checked next; it has to be called again whenever
    // the checks move to another one.
    c.Reading(&ms);
    if (fields) {
        c.Check(R::GridX, ms.m_nNX, s);
        c.Check(R::GridY, ms.m_nNY, s);
    }
    c.Reading(&params);
    c.Check(R::SlicingScheme, params.m_nSlicingScheme, s);
    c.Reading(&ms);
    // The library chooses the count of the automatic scheme itself.
    if (fields && params.m_nSlicingScheme > 0)
        c.Check(R::SliceCount, ms.m_nSlices, s);
    c.Check(R::ReversedSlicing, ms.m_bSliceReversed, s);
    c.Check(R::FrozenLattice, ms.m_bFrozenLattice, s);
    if (fields)
        c.Check(R::Variants, ms.m_nVariants, s);
    c.Check(R::DebyeWaller, ms.m_bDebyeWaller, s);
    c.Check(R::AbsorptionPotentials, ms.m_bAbsorptionPotentials, s);
    c.Check(R::FixAbsorption, ms.m_bFixAbsorption, s);
    if (fields) {
        // The factor matters only while absorption is fixed, so a leftover value out of range does
        // not block creation otherwise.
        if (ms.m_bFixAbsorption)
            c.Check(R::Absorption, ms.m_fAbsorption, s);
        c.Check(RepetitionRange(R::RepeatX, ms.m_nNX), ms.m_nRepeatX, s);
        c.Check(RepetitionRange(R::RepeatY, ms.m_nNY), ms.m_nRepeatY, s);
    }
    // The upper limit comes from the machine's thread count in the parameters, and the source
    // named is the preferences, not the sample settings.
    c.Check(SliceProcesses(ms.m_nMaxCPUThreads), ms.m_nCPUThreadsSlc, ms.m_strPreferenceSource);
    c.Reading(&params.m_STEM);
    c.Check(R::HighTension, params.m_STEM.m_fHighTension, params.m_STEM.m_strSource);
    return c.Result();
}

std::string SliceRefusalMessage(const ValueRefusal& refusal)
{
    return "Error: " + refusal.Message() + " The slice creation is not started.";
}

ValueRefusal FindSliceFileRefusal(const CSliceParams& slice, const std::string& source)
{
    namespace R = InputRange;
    ValueChecker c;
    c.Check(R::SliceFileGridX, slice.m_nNX, source);
    c.Check(R::SliceFileGridY, slice.m_nNY, source);
    c.Check(R::SliceFileVariants, slice.m_nVariations, source);
    c.Check(R::SliceFileThickness, slice.m_fThickness, source);
    // The header's sizes as read: the record keeps them as the cell lengths of its structure.
    c.Check(R::SliceFileSizeX, slice.m_Structure.m_fCellA, source);
    c.Check(R::SliceFileSizeY, slice.m_Structure.m_fCellB, source);
    c.Check(R::SliceFileHighTension, slice.m_fHighTension, source);
    return c.Result();
}

std::string SliceFileRefusalReason(const ValueRefusal& refusal)
{
    return refusal.field + " is " + refusal.value + ", it takes " + refusal.range + ".";
}
