// Element-wise complex products of the multislice pass (transmission and propagation), at the widest
// vector width the processor offers, chosen once at run time: the program still runs on any x86-64.
#pragma once

#include "engine/FFTMKLcore.h"

#include <cstdint>

// z[i] = z[i] * c[i] for i < n: (zr cr - zi ci, zr ci + zi cr), each product and sum rounded as
// written (no fused multiply-add), so every processor and vector width gives the same bits.
void ComplexMultiplyInPlace(fcmplx* z, const fcmplx* c, int64_t n);
