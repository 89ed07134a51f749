// What the object view shows of the sample as data: the amplitude or phase of one slice's
// transmission function and the phase summed over the slices of the sample, each tiled over the
// periodic repeats of the supercell. Works on the array alone; the main window shows it.
#pragma once

#include "params/MultiSliceParams.h"

class CLogFile;

namespace objectdata {

enum Content { kSliceAmplitude = 3, kSlicePhase = 4 };

// The slice at stack position (0-based); null when the position is outside the stack or the
// stack names no slice record.
CSliceParams* StackSlice(CMultiSliceParams& ms, int position);
// The slice the view describes for the thickness d (stack positions): the slice at position d - 1
// when 1 <= d <= stack size, otherwise the first slice; null when there is none.
CSliceParams* CurrentSlice(CMultiSliceParams& ms, int d);
// Size of the object data for a slice: slice grid times the repeats; 256 x 256 without a slice.
void DataSize(const CMultiSliceParams& ms, const CSliceParams* slice, unsigned& w, unsigned& h);
// A frozen-lattice variant of V drawn from one value r (0..32767) of the runtime's generator;
// 0 for V = 0.
unsigned DrawVariant(unsigned variants, int r);
// Slice data usable for the view: phase-grating data of a grid of pixels with at least one variant.
bool HasGrating(CSliceParams& slice);

// Writes amplitude (kSliceAmplitude) or phase (kSlicePhase) of one randomly drawn variant of the
// slice into every repeat tile of data (w x h, x fastest). 1 when written; 0 (data untouched) when
// the slice holds no usable grating or w x h is not the slice grid times the repeats.
int FillSliceFunction(CMultiSliceParams& ms, CSliceParams& slice, int content, float* data, unsigned w,
                      unsigned h);

// The maximum thickness (stack positions) after the slice stack went from oldSize to newSize
// positions, with before the thickness the user had set and after what the stack's editor left
// (it sets 0 when it empties the stack). A thickness that stood at the end of the old stack, or
// one whose stack was emptied meanwhile, goes to the end of the new stack; any other stays.
int FollowedThickness(int before, int oldSize, int after, int newSize);

// Sum of the phases of the first min(stack size, m_nObjectSlices) stack positions, one random
// variant each, tiled like FillSliceFunction. Zeroes data first. A position without grating data
// (or naming no slice) ends the sum; a slice of another grid than the record's is skipped and
// logged. 1 when every position was added, 0 otherwise (also when the scratch array cannot be
// had: then data stay untouched).
int SumPhaseGratings(CMultiSliceParams& ms, float* data, unsigned w, unsigned h, CLogFile* log);

}  // namespace objectdata
