#include "dovrin/Slicing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dovrin {

namespace {
// Thickness of the cell along z: its extent perpendicular to the a-b plane.
double CellDepth(const Cell& cell) { return CellGeometry(cell).widths()[2]; }

// An atom on a boundary belongs to the slice above it. Coordinates made from single-precision sizes (a reoriented
// cell) or read back from the float atom arrays miss the boundary by a few 1e-8 of the cell length: an atom this
// close below a boundary counts as on it.
constexpr double kBoundaryTolerance = 1e-6;
} // namespace

std::vector<double> AutomaticBoundaries(const Cell& cell, double mergeDistance, std::vector<size_t>* planeOfAtom)
{
    const size_t n = cell.atoms.size();
    std::vector<double> z(n);
    for (size_t i = 0; i < n; ++i)
        z[i] = Wrap(cell.atoms[i].pos[2]);
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t { 0 });
    std::stable_sort(order.begin(), order.end(), [&](size_t p, size_t q) { return z[p] < z[q]; });

    const double depth = CellDepth(cell);
    std::vector<size_t> plane(n, 0);
    std::vector<double> starts;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        if (k == 0 || (z[i] - z[order[k - 1]]) * depth > mergeDistance)
            starts.push_back(z[i]);
        plane[i] = starts.size() - 1;
    }
    // The cell is periodic: a plane at the top that lies within the distance of the bottom one is that plane.
    if (starts.size() > 1 && (z[order.front()] + 1.0 - z[order.back()]) * depth <= mergeDistance) {
        const size_t last = starts.size() - 1;
        for (size_t& p : plane)
            if (p == last)
                p = 0;
        starts.pop_back();
    }
    std::vector<double> boundaries { 0.0 };
    for (size_t k = 1; k < starts.size(); ++k)
        boundaries.push_back(starts[k]);
    boundaries.push_back(1.0);
    if (planeOfAtom)
        *planeOfAtom = std::move(plane);
    return boundaries;
}

Slicing SliceCell(const Cell& cell, int slices, bool reverse)
{
    Slicing result;
    result.lengths = cell.lengths;
    result.angles = cell.angles;
    result.reverse = reverse;
    std::vector<size_t> sliceOfAtom(cell.atoms.size(), 0);
    if (slices > 0) {
        for (int k = 0; k <= slices; ++k)
            result.boundaries.push_back(static_cast<double>(k) / slices);
        // Never more than a hundredth of a slice, however thin the slices.
        const double tolerance = std::min(kBoundaryTolerance, 0.01 / slices);
        for (size_t i = 0; i < cell.atoms.size(); ++i) {
            const double f = std::floor((Wrap(cell.atoms[i].pos[2]) + tolerance) * slices);
            // Just below the top of the cell is on the boundary at its bottom.
            sliceOfAtom[i] = f >= slices ? 0 : static_cast<size_t>(std::max(f, 0.0));
        }
    } else {
        result.boundaries = AutomaticBoundaries(cell, kPlaneMergeDistance, &sliceOfAtom);
    }
    const size_t count = result.boundaries.size() - 1;
    const double depth = CellDepth(cell);
    std::vector<Slice> bottomUp(count);
    for (size_t k = 0; k < count; ++k) {
        bottomUp[k].start = result.boundaries[k];
        bottomUp[k].end = result.boundaries[k + 1];
        bottomUp[k].thickness = (bottomUp[k].end - bottomUp[k].start) * depth;
    }
    for (size_t i = 0; i < cell.atoms.size(); ++i) {
        Slice& slice = bottomUp[sliceOfAtom[i]];
        Atom atom = cell.atoms[i];
        atom.pos[0] = Wrap(atom.pos[0]);
        atom.pos[1] = Wrap(atom.pos[1]);
        // Atoms near the top of the cell put into the bottom slice (the top plane merged into the bottom one, or
        // within the tolerance of the top) lie below its start.
        double z = Wrap(atom.pos[2]);
        if (z > slice.end)
            z -= 1.0;
        const double local = (z - slice.start) / (slice.end - slice.start);
        atom.pos[2] = std::clamp(local, 0.0, 1.0);
        slice.atoms.push_back(atom);
    }
    if (reverse)
        std::reverse(bottomUp.begin(), bottomUp.end());
    result.slices = std::move(bottomUp);
    return result;
}

int SuggestEquidistantSlices(const Cell& cell, double minThickness)
{
    const size_t planes = AutomaticBoundaries(cell, minThickness, nullptr).size() - 1;
    const double depth = CellDepth(cell);
    const double finest = minThickness > 0.0 ? std::floor(depth / minThickness) : static_cast<double>(kMaxSlices);
    const double count = std::min(static_cast<double>(planes), std::min(finest, static_cast<double>(kMaxSlices)));
    return std::max(1, static_cast<int>(count));
}

} // namespace dovrin
