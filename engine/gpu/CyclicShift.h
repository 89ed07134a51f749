// The cyclic shift of an nx x ny grid, out((x + sx) mod nx, (y + sy) mod ny) = in(x, y), for every
// user: the destination index that the device kernels map (ShiftIndex) and the in-place form of
// the host (the CPU FFT core's shift and the de-scan, ShiftInPlace).
#pragma once

#include "engine/gpu/HostDevice.h"

#include <algorithm>
#include <cstdint>

namespace cyclicshift {

// v mod n in [0, n): the C++ remainder keeps the sign of v.
KESTRAN_HD int Wrap(int v, int n)
{
    const int r = v % n;
    return r < 0 ? r + n : r;
}

// Destination of element i for shifts already in [0, nx) and [0, ny).
KESTRAN_HD uint64_t ShiftIndex(uint64_t i, unsigned sx, unsigned sy, unsigned nx, unsigned ny)
{
    const uint64_t x = i % nx;
    const uint64_t y = i / nx;
    return ((y + sy) % ny) * nx + (x + sx) % nx;
}

// The same shift in place for any (dx, dy), by rotations instead of a temporary copy: it runs inside
// the multislice pass, which must not allocate. Rotating right by s is rotating left by n - s.
template <class T> void ShiftInPlace(T* a, int nx, int ny, int dx, int dy)
{
    if (a == nullptr || nx <= 0 || ny <= 0)
        return;
    const int sx = Wrap(dx, nx), sy = Wrap(dy, ny);
    if (sx > 0)
        for (int y = 0; y < ny; ++y) {
            T* row = a + (uint64_t)y * (uint64_t)nx;
            std::rotate(row, row + (nx - sx), row + nx);
        }
    if (sy > 0)
        std::rotate(a, a + (uint64_t)(ny - sy) * (uint64_t)nx, a + (uint64_t)ny * (uint64_t)nx);
}

} // namespace cyclicshift
