// The structure model: a cell (lengths in nm, angles in degrees) with its atoms in fractional coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace dovrin {

using Vec3 = std::array<double, 3>;

inline double Dot(const Vec3& u, const Vec3& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }
inline Vec3 Cross(const Vec3& u, const Vec3& v)
{
    return { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
}

struct Atom {
    int z = 0; // atomic number
    double charge = 0.0; // ionic charge in elementary charges
    double biso = 0.0; // nm^2
    double occupancy = 1.0;
    Vec3 pos { 0.0, 0.0, 0.0 }; // fractional
};

struct Cell {
    Vec3 lengths { 0.0, 0.0, 0.0 }; // a, b, c [nm]
    Vec3 angles { 90.0, 90.0, 90.0 }; // alpha, beta, gamma [deg]
    std::vector<Atom> atoms;
    std::string title;

    // Lengths above 0 and angles forming a cell of positive volume, also in the single precision of the exports.
    bool valid() const;
};

// Cartesian frame of a cell: a along x, b in the x-y plane.
struct CellGeometry {
    std::array<Vec3, 3> axes; // a, b, c as Cartesian vectors [nm]
    std::array<Vec3, 3> inverse; // rows map Cartesian to fractional
    double volume = 0.0;

    explicit CellGeometry(const Cell& cell);
    Vec3 toCartesian(const Vec3& f) const;
    Vec3 toFractional(const Vec3& r) const;
    // Distance between the planes of each pair of axes: the cell's extent perpendicular to them.
    Vec3 widths() const;
};

double Volume(const Vec3& lengths, const Vec3& angles);

// Shortest distance [nm] between two fractional positions over the periodic images of the cell.
double PeriodicDistance(const CellGeometry& geometry, const Vec3& f1, const Vec3& f2);

// Wraps a fractional coordinate into [0, 1).
double Wrap(double f);

// Groups near atoms of one class: each atom joins the earliest group leader of its class within `distance` [nm]
// (periodic distance), or leads a new group. Leaders of one class are at least `distance` apart, so a bin of that
// width holds few of them and the time is about linear in atoms, also when many atoms coincide. classes holds one
// class per atom (empty: all atoms of one class). Returns a group index per atom, groups numbered from 0 in order of
// their leaders.
std::vector<size_t> GroupNearAtoms(const Cell& cell, double distance, const std::vector<size_t>& classes);

// Merges the images of one site (atoms of equal site[i]) closer than `distance`, keeping the first of each group.
// Atoms of different sites are kept however close they are.
void MergeSiteImages(Cell& cell, double distance, const std::vector<size_t>& site);

} // namespace dovrin
