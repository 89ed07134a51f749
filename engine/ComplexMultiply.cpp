#include "engine/ComplexMultiply.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Kernel = void (*)(float*, const float*, int64_t);

void MultiplyScalar(float* z, const float* c, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        float* a = z + 2 * i;
        const float* b = c + 2 * i;
        const float re = a[0] * b[0] - a[1] * b[1];
        const float im = a[0] * b[1] + a[1] * b[0];
        a[0] = re;
        a[1] = im;
    }
}

#if defined(__x86_64__)
// Four complex values per register: t1 = z * (cr, cr), t2 = (zi, zr) * (ci, ci), then t1 -/+ t2 lane by lane.
// The same multiplications and one addition or subtraction per part as the scalar form (the imaginary part
// adds in the other order, which is exact), and AVX has no fused multiply-add to contract them.
__attribute__((target("avx"))) inline __m256 Product(__m256 z, __m256 c)
{
    const __m256 t1 = _mm256_mul_ps(z, _mm256_moveldup_ps(c));
    const __m256 t2 = _mm256_mul_ps(_mm256_permute_ps(z, 0xB1), _mm256_movehdup_ps(c));
    return _mm256_addsub_ps(t1, t2);
}

__attribute__((target("avx"))) void MultiplyAvx(float* z, const float* c, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        float* a = z + 2 * i;
        const float* b = c + 2 * i;
        const __m256 p0 = Product(_mm256_loadu_ps(a), _mm256_loadu_ps(b));
        const __m256 p1 = Product(_mm256_loadu_ps(a + 8), _mm256_loadu_ps(b + 8));
        _mm256_storeu_ps(a, p0);
        _mm256_storeu_ps(a + 8, p1);
    }
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_ps(z + 2 * i, Product(_mm256_loadu_ps(z + 2 * i), _mm256_loadu_ps(c + 2 * i)));
    MultiplyScalar(z + 2 * i, c + 2 * i, n - i);
}
#endif

Kernel Choose()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        return MultiplyAvx;
#endif
    return MultiplyScalar;
}

} // namespace

void ComplexMultiplyInPlace(fcmplx* z, const fcmplx* c, int64_t n)
{
    static const Kernel kernel = Choose();
    kernel(reinterpret_cast<float*>(z), reinterpret_cast<const float*>(c), n);
}
