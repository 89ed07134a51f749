#include "engine/FloatSum.h"

void FloatSumBlock(const float* x, uint64_t n, float& sum)
{
    sum = floatsum::Lanes([x](uint64_t k) { return x[k]; }, 0, n);
}

void FloatSumFast(const float* x, uint64_t n, float& sum)
{
    if (n == 0 || x == nullptr) {
        sum = 0.f;
        return;
    }
    if (n == 1) {
        sum = x[0];
        return;
    }
    if (n == 2) {
        sum = x[1] + x[0];
        return;
    }
    sum = floatsum::Pairwise([x](uint64_t k) { return x[k]; }, 0, n);
}

void FloatSumPairwise(float* x, uint64_t n, float& sum)
{
    if (n == 0 || x == nullptr) {
        sum = 0.f;
        return;
    }
    // Level by level: every element at a multiple of 2d takes its partner d further on; an element
    // without a partner at a level is carried up unchanged, so no term is ever dropped.
    for (uint64_t d = 1; d < n; d *= 2)
        for (uint64_t i = 0; i + d < n; i += 2 * d)
            x[i] += x[i + d];
    sum = x[0];
}
