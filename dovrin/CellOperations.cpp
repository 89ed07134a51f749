/*
 * Changes a cell in place: moves its atoms, recuts the crystal into an orthogonal box, or draws
 * one whole atom or a vacancy for each site. Input is checked first and failures come back as a
 * code with a message, leaving the caller's cell as it was. Recutting and dicing collect the
 * surviving atoms in a new list and leave the grouping of near atoms across cell faces to the cell
 * code. Their order matters: dicing after recutting draws every repeated site separately, while
 * dicing first repeats one outcome throughout the box.
 */
#include "dovrin/CellOperations.h"

#include <cmath>

#include "dovrin/Dovrin.h"
#include "dovrin/Random.h"
#include "dovrin/StructureFiles.h"

namespace dovrin {

namespace {
Vec3 Scale(const Vec3& u, double s) { return { u[0] * s, u[1] * s, u[2] * s }; }
bool Finite(const Vec3& u) { return std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2]); }

// Atoms this close to the far face of the new cell [nm] are images of those at the near face.
constexpr double kFaceTolerance = 1e-5;
// Enumerating more lattice translations than this would take too long for any useful cell.
constexpr double kMaxTranslations = 5e7;
} // namespace

OperationResult ShiftAtoms(Cell& cell, const Vec3& shift)
{
    // Wrap passes NaN through, and an infinite shift becomes NaN in it, so one bad component would
    // spoil that coordinate of every atom.
    if (!Finite(shift))
        return { DOVRIN_ERR_ARGUMENT, "Invalid atom shift." };
    for (Atom& atom : cell.atoms)
        for (int d = 0; d < 3; ++d)
            atom.pos[d] = Wrap(atom.pos[d] + shift[d]);
    return {};
}

OperationResult OrientCell(Cell& cell, const Vec3& projection, const Vec3& up, const Vec3& size)
{
    if (!cell.valid())
        return { DOVRIN_ERR_NO_STRUCTURE, "No valid cell to reorient." };
    if (!Finite(projection) || !Finite(up) || !Finite(size))
        return { DOVRIN_ERR_ARGUMENT, "Invalid orientation parameters." };
    for (double s : size)
        if (!(s > 0.0))
            return { DOVRIN_ERR_GEOMETRY, "The size of the new cell must be above 0 nm." };

    const CellGeometry geometry(cell);
    const Vec3 p = geometry.toCartesian(projection);
    const Vec3 u = geometry.toCartesian(up);
    const double pn = std::sqrt(Dot(p, p)), un = std::sqrt(Dot(u, u));
    if (pn == 0.0 || un == 0.0)
        return { DOVRIN_ERR_GEOMETRY, "The projection and up axes must not be zero." };
    const Vec3 ez = Scale(p, 1.0 / pn);
    Vec3 y = u;
    // Taking away the part of the up axis along z leaves its perpendicular part, whose length is
    // that of the up axis times the sine of the angle between them. The test below therefore
    // rejects angles with a sine under 1e-6, whatever the axis lengths.
    const double along = Dot(u, ez);
    for (int d = 0; d < 3; ++d)
        y[d] -= along * ez[d];
    const double yn = std::sqrt(Dot(y, y));
    if (yn < 1e-6 * un)
        return { DOVRIN_ERR_GEOMETRY, "The projection and up axes are parallel." };
    const Vec3 ey = Scale(y, 1.0 / yn);
    // y cross z gives x, which keeps the new frame right-handed; the other order would mirror the
    // structure.
    const Vec3 ex = Cross(ey, ez);

    // Estimates the atom count from the density before any enumeration: 8 atoms in 0.16 nm^3 and a
    // box of 250 nm^3 give 12500. It is only an average, so the loop below checks the real count
    // again.
    const double expected = static_cast<double>(cell.atoms.size()) * size[0] * size[1] * size[2] / geometry.volume;
    if (expected > static_cast<double>(kMaxAtoms))
        return { DOVRIN_ERR_TOO_LARGE, "The new cell holds too many atoms." };

    // Range of lattice translations that can bring an atom of the old cell into the new box.
    Vec3 low { INFINITY, INFINITY, INFINITY }, high { -INFINITY, -INFINITY, -INFINITY };
    // The box is convex and the map to fractional coordinates linear, so its eight corners bound
    // it along each old axis.
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 r { 0.0, 0.0, 0.0 };
        for (int d = 0; d < 3; ++d) {
            const double x = (corner & 1) ? size[0] : 0.0, yy = (corner & 2) ? size[1] : 0.0,
                         z = (corner & 4) ? size[2] : 0.0;
            r[d] = x * ex[d] + yy * ey[d] + z * ez[d];
        }
        const Vec3 f = geometry.toFractional(r);
        for (int d = 0; d < 3; ++d) {
            low[d] = std::min(low[d], f[d]);
            high[d] = std::max(high[d], f[d]);
        }
    }
    long first[3], last[3];
    double translations = 1.0;
    for (int d = 0; d < 3; ++d) {
        // Wrapped atoms lie in [0, 1), so cells starting up to one below the lowest corner can
        // still reach into the box. Corners from 0 to 2 give translations -1 to 2, four on that
        // axis.
        first[d] = static_cast<long>(std::floor(low[d])) - 1;
        last[d] = static_cast<long>(std::ceil(high[d]));
        translations *= static_cast<double>(last[d] - first[d] + 1);
    }
    // Needed beside the atom estimate, because a cell with few or no atoms passes that one however
    // large the box is.
    if (translations > kMaxTranslations)
        return { DOVRIN_ERR_TOO_LARGE, "The new cell is too large." };

    Cell oriented;
    oriented.title = cell.title;
    oriented.lengths = size;
    oriented.angles = { 90.0, 90.0, 90.0 };
    std::vector<size_t> source; // the atom of the old cell each image comes from
    for (long i = first[0]; i <= last[0]; ++i)
        for (long j = first[1]; j <= last[1]; ++j)
            for (long k = first[2]; k <= last[2]; ++k)
                for (size_t n = 0; n < cell.atoms.size(); ++n) {
                    const Atom& atom = cell.atoms[n];
                    const Vec3 f { Wrap(atom.pos[0]) + static_cast<double>(i),
                        Wrap(atom.pos[1]) + static_cast<double>(j), Wrap(atom.pos[2]) + static_cast<double>(k) };
                    const Vec3 r = geometry.toCartesian(f);
                    const Vec3 q { Dot(r, ex), Dot(r, ey), Dot(r, ez) };
                    bool inside = true;
                    // The accepted range is as long as the box but shifted down by the tolerance,
                    // so rounding does not count a face atom twice. With a size of 1 nm, an atom
                    // at 0.999995 is left out and its image at -0.000005 is taken, then set to 0
                    // below.
                    for (int d = 0; d < 3 && inside; ++d)
                        inside = q[d] >= -kFaceTolerance && q[d] < size[d] - kFaceTolerance;
                    if (!inside)
                        continue;
                    Atom image = atom;
                    for (int d = 0; d < 3; ++d)
                        image.pos[d] = q[d] <= 0.0 ? 0.0 : q[d] / size[d];
                    if (oriented.atoms.size() >= kMaxAtoms)
                        return { DOVRIN_ERR_TOO_LARGE, "The new cell holds too many atoms." };
                    oriented.atoms.push_back(image);
                    // Must grow in step with the atom list, since merging looks up each image's
                    // origin by the same index.
                    source.push_back(n);
                }
    // Images of one atom that meet across a face of the new cell are one atom; distinct atoms stay distinct.
    MergeSiteImages(oriented, kDuplicateDistance, source);
    cell = std::move(oriented);
    return {};
}

OperationResult DicePartialOccupancies(Cell& cell, double distance)
{
    if (!std::isfinite(distance) || distance < 0.0)
        return { DOVRIN_ERR_ARGUMENT, "Invalid site distance." };
    if (cell.atoms.empty())
        return {};
    if (!cell.valid())
        return { DOVRIN_ERR_NO_STRUCTURE, "No valid cell to dice." };
    // Groups are numbered from 0 without gaps, so the highest number plus one is their count. A
    // distance of 0 makes every atom a site of its own.
    const std::vector<size_t> group = GroupNearAtoms(cell, distance, {});
    size_t groups = 0;
    for (size_t g : group)
        groups = std::max(groups, g + 1);
    std::vector<std::vector<size_t>> members(groups);
    for (size_t i = 0; i < group.size(); ++i)
        members[group[i]].push_back(i);

    std::vector<char> keep(cell.atoms.size(), 0);
    for (const std::vector<size_t>& site : members) {
        double total = 0.0;
        for (size_t i : site)
            total += cell.atoms[i].occupancy;
        // An over-full site always keeps one of its atoms, in proportion to their occupancies.
        const double norm = total > 1.0 ? total : 1.0;
        // One draw decides the whole site by running through the summed occupancies. For 0.3 and
        // 0.5, a draw of 0.6 passes the first and keeps the second, while 0.9 exceeds the total of
        // 0.8 and leaves a vacancy. For 0.8 and 0.6, a random number of 0.5 is scaled by 1.4 to
        // 0.7 and keeps the first.
        const double draw = UniformRandom() * norm;
        double sum = 0.0;
        for (size_t i : site) {
            sum += cell.atoms[i].occupancy;
            if (draw < sum) {
                keep[i] = 1;
                break;
            }
        }
    }
    std::vector<Atom> kept;
    // Going through the atoms by index rather than by site keeps the survivors in their former
    // order.
    for (size_t i = 0; i < cell.atoms.size(); ++i)
        if (keep[i]) {
            kept.push_back(cell.atoms[i]);
            kept.back().occupancy = 1.0;
        }
    cell.atoms = std::move(kept);
    return {};
}

} // namespace dovrin
