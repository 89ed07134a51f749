// Slices a slice creation left without all their phase gratings (SliceMade), named for the user where
// they are shown and where they are refused: the calculation start and the slice series save.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CMultiSliceParams;
class CSliceParams;

// What the slice data page writes before the title of a slice that was not made, where a narrow column
// still shows it: "[not made: creation aborted] " or "[not made: creation failed] "; empty for a made
// slice.
std::string SliceMadeMark(const CSliceParams& slice);

// The slices of `indices` (into `slices`) that were not made, each named once with its ID and title,
// the reason and what to do: "Slices ID=0 "SrO" and ID=1 "TiO2" were not made: slice creation was
// aborted; start it again." Empty when each of them was made.
std::string UnmadeSlicesText(const std::vector<CSliceParams>& slices, const std::vector<size_t>& indices);
// The same for every slice of the list.
std::string UnmadeSlicesText(const std::vector<CSliceParams>& slices);
// The same for the slices a run passes: the first m_nObjectSlices entries of the stack (the whole
// stack for a negative count, as the run takes it).
std::string UnmadeObjectSlicesText(const CMultiSliceParams& ms);
