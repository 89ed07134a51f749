// Grid helpers of the probe generator's files.
#pragma once

#include <algorithm>
#include <vector>

namespace probegrid {

// Points where the aperture is below this are outside the probe.
constexpr float kApertureCut = 1e-6f;

// Spatial frequencies of the transform order: index i has ((h + i) mod n - h) / L, h = n / 2.
inline std::vector<float> FrequencyTable(int n, float L)
{
    std::vector<float> k(static_cast<size_t>(std::max(n, 0)));
    const int h = n / 2;
    for (int i = 0; i < n; ++i)
        k[static_cast<size_t>(i)] = static_cast<float>((h + i) % n - h) / L;
    return k;
}

} // namespace probegrid
