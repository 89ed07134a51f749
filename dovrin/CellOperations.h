// Operations on the current cell: shifting, reorientation into an orthogonal cell, dicing of partial occupancies.
#pragma once

#include <string>

#include "dovrin/Cell.h"

namespace dovrin {

struct OperationResult {
    int error = 0; // 0 or a DOVRIN_ERR_* code
    std::string message;
};

// Adds the shift (fractions of the cell axes) and wraps every coordinate into [0, 1).
OperationResult ShiftAtoms(Cell& cell, const Vec3& shift);

// Replaces the cell by the orthogonal cell of the given size [nm] with z along the projection axis and y along the
// up axis made perpendicular to it (axes as indices of the current cell), filled with the periodic images of the
// atoms; images of one atom that meet across a face are merged. The cell is left unchanged on failure.
OperationResult OrientCell(Cell& cell, const Vec3& projection, const Vec3& up, const Vec3& size);

// Atoms within `distance` [nm] of a site's first atom belong to that site; each site keeps one of its atoms, drawn
// with the probability of its occupancy, or none (a vacancy) with the rest; the kept atom gets occupancy 1.
OperationResult DicePartialOccupancies(Cell& cell, double distance);

} // namespace dovrin
