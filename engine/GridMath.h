// Grid sizes and indices shared by the engine object's files.
#pragma once

#include "engine/gpu/CyclicShift.h"

#include <cstdint>

namespace gridmath {

// nx * ny in 64 bits; 0 for an empty or negative grid.
inline uint64_t Points(int nx, int ny)
{
    return (nx > 0 && ny > 0) ? (uint64_t)nx * (uint64_t)ny : 0;
}

// Products and sums of sizes saturate, so that an impossible request fails in the allocator with its
// message instead of wrapping round to a small buffer.
inline uint64_t SatMul(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

inline uint64_t SatAdd(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

using cyclicshift::Wrap;

} // namespace gridmath
