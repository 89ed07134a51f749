// Partition of a cell along c into slices: equidistant, or automatic by atomic planes.
#pragma once

#include <string>
#include <vector>

#include "dovrin/Cell.h"

namespace dovrin {

// Atomic planes closer than this [nm] form one plane in the automatic slicing of TS_SETSLICE_EQUIDIST.
constexpr double kPlaneMergeDistance = 0.02;
constexpr int kMaxSlices = 1 << 20;

struct Slice {
    double thickness = 0.0; // nm
    double start = 0.0, end = 0.0; // fractions of c in the cell's own frame
    std::vector<Atom> atoms; // z as a fraction of the slice thickness
};

// A snapshot of the sliced cell, independent of later changes to the current cell.
struct Slicing {
    Vec3 lengths { 0.0, 0.0, 0.0 };
    Vec3 angles { 90.0, 90.0, 90.0 };
    bool reverse = false;
    std::vector<double> boundaries; // ascending fractions of c, from 0 to 1 (slices + 1 values)
    std::vector<Slice> slices; // in the order the beam passes them (reversed when reverse is set)
};

// Boundaries of the automatic partition: 0 and the start of every atomic plane but the first one; planes are
// runs of atoms whose z differ by at most mergeDistance [nm], also across the top of the cell. planeOfAtom
// receives the slice index (from 0, bottom up) of every atom.
std::vector<double> AutomaticBoundaries(const Cell& cell, double mergeDistance, std::vector<size_t>* planeOfAtom);

// Slices the cell: `slices` equal slices, or automatically when it is 0. The cell must be valid.
Slicing SliceCell(const Cell& cell, int slices, bool reverse);

// Suggested number of equidistant slices: one per atomic plane, at most one per minThickness [nm] of c.
int SuggestEquidistantSlices(const Cell& cell, double minThickness);

} // namespace dovrin
