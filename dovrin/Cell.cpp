#include "dovrin/Cell.h"

#include <cmath>

namespace dovrin {

namespace {
constexpr double kDegree = 3.14159265358979323846 / 180.0;
} // namespace

double Volume(const Vec3& lengths, const Vec3& angles)
{
    const double ca = std::cos(angles[0] * kDegree), cb = std::cos(angles[1] * kDegree),
                 cg = std::cos(angles[2] * kDegree);
    const double root = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    if (!(root > 0.0))
        return 0.0;
    return lengths[0] * lengths[1] * lengths[2] * std::sqrt(root);
}

bool Cell::valid() const
{
    for (int d = 0; d < 3; ++d) {
        if (!std::isfinite(lengths[d]) || lengths[d] <= 0.0)
            return false;
        if (!std::isfinite(angles[d]) || angles[d] <= 0.0 || angles[d] >= 180.0)
            return false;
    }
    // A relative volume this small means the three axes nearly lie in one plane.
    return Volume(lengths, angles) > 1e-6 * lengths[0] * lengths[1] * lengths[2];
}

CellGeometry::CellGeometry(const Cell& cell)
{
    const double a = cell.lengths[0], b = cell.lengths[1], c = cell.lengths[2];
    const double ca = std::cos(cell.angles[0] * kDegree), cb = std::cos(cell.angles[1] * kDegree);
    const double cg = std::cos(cell.angles[2] * kDegree), sg = std::sin(cell.angles[2] * kDegree);
    axes[0] = { a, 0.0, 0.0 };
    axes[1] = { b * cg, b * sg, 0.0 };
    const double cx = c * cb;
    const double cy = sg != 0.0 ? c * (ca - cb * cg) / sg : 0.0;
    const double cz2 = c * c - cx * cx - cy * cy;
    axes[2] = { cx, cy, cz2 > 0.0 ? std::sqrt(cz2) : 0.0 };
    volume = Dot(axes[0], Cross(axes[1], axes[2]));
    // Rows of the inverse are the reciprocal vectors.
    const Vec3 bc = Cross(axes[1], axes[2]), ca3 = Cross(axes[2], axes[0]), ab = Cross(axes[0], axes[1]);
    for (int d = 0; d < 3; ++d) {
        inverse[0][d] = volume != 0.0 ? bc[d] / volume : 0.0;
        inverse[1][d] = volume != 0.0 ? ca3[d] / volume : 0.0;
        inverse[2][d] = volume != 0.0 ? ab[d] / volume : 0.0;
    }
}

Vec3 CellGeometry::toCartesian(const Vec3& f) const
{
    Vec3 r { 0.0, 0.0, 0.0 };
    for (int i = 0; i < 3; ++i)
        for (int d = 0; d < 3; ++d)
            r[d] += f[i] * axes[i][d];
    return r;
}

Vec3 CellGeometry::toFractional(const Vec3& r) const
{
    return { Dot(inverse[0], r), Dot(inverse[1], r), Dot(inverse[2], r) };
}

Vec3 CellGeometry::widths() const
{
    Vec3 w { 0.0, 0.0, 0.0 };
    for (int d = 0; d < 3; ++d) {
        const double norm = std::sqrt(Dot(inverse[d], inverse[d]));
        w[d] = norm > 0.0 ? 1.0 / norm : 0.0;
    }
    return w;
}

double PeriodicDistance(const CellGeometry& geometry, const Vec3& f1, const Vec3& f2)
{
    Vec3 delta;
    for (int d = 0; d < 3; ++d) {
        delta[d] = f2[d] - f1[d];
        delta[d] -= std::round(delta[d]);
    }
    // The rounded difference is the nearest image only in orthogonal cells; look at the neighbours too.
    double best = INFINITY;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                const Vec3 r = geometry.toCartesian({ delta[0] + i, delta[1] + j, delta[2] + k });
                best = std::min(best, Dot(r, r));
            }
    return std::sqrt(best);
}

double Wrap(double f)
{
    double w = f - std::floor(f);
    // f slightly below an integer gives 1.0 here or in the float of the atom arrays.
    return static_cast<float>(w) >= 1.0f || w < 0.0 ? 0.0 : w;
}

namespace detail {
size_t FindRoot(std::vector<size_t>& parent, size_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}
} // namespace detail

void MergeDuplicates(Cell& cell, double distance)
{
    auto group = GroupNearAtoms(cell, distance,
        [](const Atom& p, const Atom& q) { return p.z == q.z && std::fabs(p.charge - q.charge) < 1e-6; });
    std::vector<Atom> kept;
    size_t next = 0;
    for (size_t i = 0; i < cell.atoms.size(); ++i)
        if (group[i] == next) { // first atom of its group
            kept.push_back(cell.atoms[i]);
            ++next;
        }
    cell.atoms = std::move(kept);
}

} // namespace dovrin
