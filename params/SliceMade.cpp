/*
 * Words the creation state of slices for the user: a mark before one title, or a sentence naming
 * the slices that were not made. The variants for a whole list and for an object stack only build
 * an index list and hand it to the general one, which filters, sorts and phrases it. An empty
 * string means there is nothing to report.
 */
#include "params/SliceMade.h"

#include "params/MultiSliceParams.h"
#include "params/SliceParams.h"
#include "platform/Format.h"

#include <algorithm>
#include <numeric>

namespace {

// A message names this many slices and counts the others.
constexpr size_t kNamed = 4;

}  // namespace

std::string SliceMadeMark(const CSliceParams& slice)
{
    switch (slice.m_Made) {
    case SliceMade::CreationAborted:
        return "[not made: creation aborted] ";
    case SliceMade::CreationFailed:
        return "[not made: creation failed] ";
    default:
        return {};
    }
}

std::string UnmadeSlicesText(const std::vector<CSliceParams>& slices, const std::vector<size_t>& indices)
{
    std::vector<size_t> unmade;
    // Indices past the end are dropped here, so the lookups below need no check.
    for (size_t k : indices)
        if (k < slices.size() && slices[k].m_Made != SliceMade::Made)
            unmade.push_back(k);
    // unique removes only neighbours, so the sort must come first: 2, 0, 2 becomes 0, 2.
    std::sort(unmade.begin(), unmade.end());
    unmade.erase(std::unique(unmade.begin(), unmade.end()), unmade.end());
    if (unmade.empty())
        return {};

    std::string names;
    const size_t named = std::min(unmade.size(), kNamed);
    for (size_t i = 0; i < named; ++i) {
        // The final " and " appears only when no slice is left over: three give "A, B and C", six
        // give four names with commas and then " and 2 more".
        if (i > 0)
            names += i + 1 == named && named == unmade.size() ? " and " : ", ";
        names += Format("ID=%zu \"%s\"", unmade[i], slices[unmade[i]].m_szTitle);
    }
    if (named < unmade.size())
        names += Format(" and %zu more", unmade.size() - named);

    const bool aborted = std::any_of(unmade.begin(), unmade.end(),
                                     [&](size_t k) { return slices[k].m_Made == SliceMade::CreationAborted; });
    const bool failed = std::any_of(unmade.begin(), unmade.end(),
                                    [&](size_t k) { return slices[k].m_Made == SliceMade::CreationFailed; });
    const char* why = aborted && failed ? "slice creation was aborted or failed"
                      : aborted         ? "slice creation was aborted"
                                        : "slice creation failed";
    return std::string(unmade.size() == 1 ? "Slice " : "Slices ") + names +
           (unmade.size() == 1 ? " was" : " were") + " not made: " + why + "; start it again.";
}

std::string UnmadeSlicesText(const std::vector<CSliceParams>& slices)
{
    std::vector<size_t> all(slices.size());
    std::iota(all.begin(), all.end(), size_t(0));
    return UnmadeSlicesText(slices, all);
}

std::string UnmadeObjectSlicesText(const CMultiSliceParams& ms)
{
    // A count above the stack size is cut, or the iterator range would run past the end.
    const size_t passed = ms.m_nObjectSlices < 0 ? ms.m_SliceStack.size()
                                                 : std::min(ms.m_SliceStack.size(), size_t(ms.m_nObjectSlices));
    return UnmadeSlicesText(ms.m_Slices, std::vector<size_t>(ms.m_SliceStack.begin(),
                                                             ms.m_SliceStack.begin() + std::ptrdiff_t(passed)));
}
