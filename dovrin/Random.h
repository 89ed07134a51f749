// Random numbers of the library: one generator per thread, so concurrent callers never share state.
#pragma once

#include <cstdint>

namespace dovrin {

// Uniform in [0, 1).
double UniformRandom();

// Restarts the calling thread's generator from seed; the same seed gives the same sequence on any thread.
void SeedRandom(uint32_t seed);

} // namespace dovrin
