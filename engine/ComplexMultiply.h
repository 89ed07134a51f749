// Element-wise complex products of the multislice pass (transmission and propagation), at the widest
// vector width the processor offers, chosen once at run time: the program still runs on any x86-64.
#pragma once

#include "engine/FFTMKLcore.h"

#include <cstdint>

// z[i] = z[i] * c[i] for i < n: (zr cr - zi ci, zr ci + zi cr), each product and sum rounded as
// written (no fused multiply-add), so every processor and vector width gives the same bits.
void ComplexMultiplyInPlace(fcmplx* z, const fcmplx* c, int64_t n);

// Column blocks of the FFT core's slice passes. A block is w columns from column x0 of an nx x ny
// row-major array, held transposed in a buffer: column b at buf[b*ld], ld >= ny. `next`, when not
// null, is the array position of the next block (of width w or less) whose rows are fetched into
// cache while this block is worked on.
void GatherColumns(const fcmplx* a, int nx, int ny, int x0, int w, fcmplx* buf, int ld);
void ScatterColumns(fcmplx* a, int nx, int ny, int x0, int w, const fcmplx* buf, int ld, const fcmplx* next);
// buf(b, y) *= c(x0 + b, y) for the nx x ny array c, with the same products as ComplexMultiplyInPlace.
void MultiplyColumns(fcmplx* buf, int ld, const fcmplx* c, int nx, int ny, int x0, int w, const fcmplx* next);
