// Random numbers of the library: one generator per thread, so concurrent callers never share state.
#pragma once

namespace dovrin {

// Uniform in [0, 1).
double UniformRandom();

} // namespace dovrin
