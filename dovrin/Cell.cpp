#include "dovrin/Cell.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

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
    // Judged on the single-precision values the exports and files hand on, so that a cell handed out, written or
    // read back is judged the same.
    Vec3 l, a;
    for (int d = 0; d < 3; ++d) {
        l[d] = static_cast<float>(lengths[d]);
        a[d] = static_cast<float>(angles[d]);
        if (!std::isfinite(l[d]) || l[d] <= 0.0 || !std::isfinite(a[d]) || a[d] <= 0.0 || a[d] >= 180.0)
            return false;
    }
    // A relative volume this small means the three axes nearly lie in one plane.
    return Volume(l, a) > 1e-6 * l[0] * l[1] * l[2];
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

namespace {
// Bins over the fractional coordinates, at least the grouping distance wide, so that near atoms lie in neighbouring
// bins; the count per axis stays small.
struct BinGrid {
    std::array<uint64_t, 3> n { 1, 1, 1 };

    BinGrid(const CellGeometry& geometry, double distance)
    {
        const Vec3 widths = geometry.widths();
        for (int d = 0; d < 3; ++d)
            n[d] = static_cast<uint64_t>(std::clamp(std::floor(widths[d] / distance), 1.0, 256.0));
    }
    std::array<uint64_t, 3> index(const Vec3& f) const
    {
        std::array<uint64_t, 3> b {};
        for (int d = 0; d < 3; ++d)
            b[d] = std::min<uint64_t>(n[d] - 1, static_cast<uint64_t>(Wrap(f[d]) * static_cast<double>(n[d])));
        return b;
    }
    // One key per class and bin: below 2^24 bins, classes below 2^40.
    static uint64_t key(uint64_t cls, uint64_t bin) { return (cls << 24) | bin; }
    uint64_t bin(uint64_t i, uint64_t j, uint64_t k) const { return (i * n[1] + j) * n[2] + k; }
};
} // namespace

std::vector<size_t> GroupNearAtoms(const Cell& cell, double distance, const std::vector<size_t>& classes)
{
    const size_t count = cell.atoms.size();
    std::vector<size_t> group(count);
    if (!(distance > 0.0)) { // nothing is nearer than 0
        std::iota(group.begin(), group.end(), size_t { 0 });
        return group;
    }
    const CellGeometry geometry(cell);
    const BinGrid grid(geometry, distance);
    std::unordered_map<uint64_t, std::vector<size_t>> leaders; // atom indices of the leaders per class and bin
    std::vector<size_t> groupOfLeader(count, 0);
    size_t groups = 0;
    std::array<uint64_t, 27> bins {};
    for (size_t i = 0; i < count; ++i) {
        const uint64_t cls = classes.empty() ? 0 : classes[i];
        const auto b = grid.index(cell.atoms[i].pos);
        size_t used = 0;
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj)
                for (int dk = -1; dk <= 1; ++dk) {
                    const uint64_t ii = (b[0] + grid.n[0] + di) % grid.n[0];
                    const uint64_t jj = (b[1] + grid.n[1] + dj) % grid.n[1];
                    const uint64_t kk = (b[2] + grid.n[2] + dk) % grid.n[2];
                    bins[used++] = grid.bin(ii, jj, kk);
                }
        std::sort(bins.begin(), bins.begin() + used);
        used = static_cast<size_t>(std::unique(bins.begin(), bins.begin() + used) - bins.begin());
        size_t best = count; // the earliest leader within the distance
        for (size_t k = 0; k < used; ++k) {
            auto found = leaders.find(BinGrid::key(cls, bins[k]));
            if (found == leaders.end())
                continue;
            for (size_t j : found->second)
                if (j < best && PeriodicDistance(geometry, cell.atoms[i].pos, cell.atoms[j].pos) < distance)
                    best = j;
        }
        if (best < count) {
            group[i] = groupOfLeader[best];
        } else {
            group[i] = groupOfLeader[i] = groups++;
            leaders[BinGrid::key(cls, grid.bin(b[0], b[1], b[2]))].push_back(i);
        }
    }
    return group;
}

void MergeSiteImages(Cell& cell, double distance, const std::vector<size_t>& site)
{
    const std::vector<size_t> group = GroupNearAtoms(cell, distance, site);
    std::vector<Atom> kept;
    size_t next = 0;
    for (size_t i = 0; i < cell.atoms.size(); ++i)
        if (group[i] == next) { // the leader of its group
            kept.push_back(cell.atoms[i]);
            ++next;
        }
    cell.atoms = std::move(kept);
}

} // namespace dovrin
