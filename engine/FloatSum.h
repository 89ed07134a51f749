// Single-precision sums that keep their accuracy over millions of terms: pairwise trees, so the
// rounding error grows with log n instead of n, and results exact whenever every partial sum is
// representable (integer-valued terms below 2^24 in total).
#pragma once

#include <cstdint>

// Pairwise sum of n floats; x is not changed.
void FloatSumFast(const float* x, uint64_t n, float& sum);
// Pairwise sum that uses x as its scratch: x holds partial sums afterwards.
void FloatSumPairwise(float* x, uint64_t n, float& sum);
// Direct sum of a short array in eight interleaved lanes.
void FloatSumBlock(const float* x, uint64_t n, float& sum);

namespace floatsum {

constexpr uint64_t kLeaf = 32;

// Eight lanes over the first multiple of eight terms, then groups of four and single terms.
template <class Term> float Lanes(const Term& term, uint64_t begin, uint64_t n)
{
    float lane[8] = {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    const uint64_t n8 = n & ~uint64_t(7);
    for (uint64_t k = 0; k < n8; k += 8)
        for (int l = 0; l < 8; ++l)
            lane[l] += term(begin + k + (uint64_t)l);
    float s = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    uint64_t k = n8;
    for (; k + 4 <= n; k += 4)
        s += (term(begin + k) + term(begin + k + 1)) + (term(begin + k + 2) + term(begin + k + 3));
    for (; k < n; ++k)
        s += term(begin + k);
    return s;
}

// Pairwise tree over term(begin) .. term(begin + n - 1) with short direct sums at the leaves; the
// split keeps the left half a multiple of eight so that the leaves stay in whole lanes.
template <class Term> float Pairwise(const Term& term, uint64_t begin, uint64_t n)
{
    if (n <= kLeaf)
        return Lanes(term, begin, n);
    const uint64_t half = (n / 2) & ~uint64_t(7);
    return Pairwise(term, begin, half) + Pairwise(term, begin + half, n - half);
}

} // namespace floatsum
