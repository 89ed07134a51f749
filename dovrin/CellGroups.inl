// Grouping of near atoms through a grid of bins over the fractional coordinates.
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace dovrin {

namespace detail {
struct BinGrid {
    std::array<long, 3> n { 1, 1, 1 };
    std::unordered_map<long long, std::vector<size_t>> bins;

    long long key(long i, long j, long k) const { return (static_cast<long long>(i) * n[1] + j) * n[2] + k; }
    std::array<long, 3> index(const Vec3& f) const
    {
        std::array<long, 3> b {};
        for (int d = 0; d < 3; ++d)
            b[d] = std::min<long>(n[d] - 1, static_cast<long>(Wrap(f[d]) * n[d]));
        return b;
    }
};

size_t FindRoot(std::vector<size_t>& parent, size_t i);
} // namespace detail

template <class Same> std::vector<size_t> GroupNearAtoms(const Cell& cell, double distance, Same same)
{
    const size_t count = cell.atoms.size();
    std::vector<size_t> parent(count);
    std::iota(parent.begin(), parent.end(), size_t { 0 });
    if (count == 0)
        return parent;
    const CellGeometry geometry(cell);
    const Vec3 widths = geometry.widths();
    // Bins at least `distance` wide, so that near atoms lie in neighbouring bins; the count per axis stays small.
    detail::BinGrid grid;
    for (int d = 0; d < 3; ++d) {
        double fit = distance > 0.0 ? std::floor(widths[d] / distance) : 1.0;
        grid.n[d] = static_cast<long>(std::clamp(fit, 1.0, 256.0));
    }
    for (size_t i = 0; i < count; ++i) {
        auto b = grid.index(cell.atoms[i].pos);
        grid.bins[grid.key(b[0], b[1], b[2])].push_back(i);
    }
    for (size_t i = 0; i < count; ++i) {
        auto b = grid.index(cell.atoms[i].pos);
        std::vector<long long> keys;
        for (long di = -1; di <= 1; ++di)
            for (long dj = -1; dj <= 1; ++dj)
                for (long dk = -1; dk <= 1; ++dk) {
                    long ii = ((b[0] + di) % grid.n[0] + grid.n[0]) % grid.n[0];
                    long jj = ((b[1] + dj) % grid.n[1] + grid.n[1]) % grid.n[1];
                    long kk = ((b[2] + dk) % grid.n[2] + grid.n[2]) % grid.n[2];
                    keys.push_back(grid.key(ii, jj, kk));
                }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (long long key : keys) {
            auto found = grid.bins.find(key);
            if (found == grid.bins.end())
                continue;
            for (size_t j : found->second) {
                if (j <= i || !same(cell.atoms[i], cell.atoms[j]))
                    continue;
                if (PeriodicDistance(geometry, cell.atoms[i].pos, cell.atoms[j].pos) >= distance)
                    continue;
                size_t ri = detail::FindRoot(parent, i), rj = detail::FindRoot(parent, j);
                if (ri != rj)
                    parent[std::max(ri, rj)] = std::min(ri, rj);
            }
        }
    }
    // Number the groups in order of their first atom.
    std::vector<size_t> group(count), number(count, count);
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t root = detail::FindRoot(parent, i);
        if (number[root] == count)
            number[root] = next++;
        group[i] = number[root];
    }
    return group;
}

} // namespace dovrin
