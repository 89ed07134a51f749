/*
 * Multiplies complex arrays in place and moves column blocks between a row-major array and a
 * transposed buffer. Each public function tests for AVX once, keeps the answer in a static local
 * and then runs either a vector or a scalar form. The vector forms handle groups of four values
 * and leave the remainder to the scalar ones, so both must do the same arithmetic. A block pass
 * gathers columns, may multiply them in the buffer and scatters them back, with the same x0, w and
 * ld throughout.
 */
#include "engine/ComplexMultiply.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using Kernel = void (*)(float*, const float*, int64_t);

// n counts complex values, so 2 n floats are read from each array.
void MultiplyScalar(float* z, const float* c, int64_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        float* a = z + 2 * i;
        const float* b = c + 2 * i;
        // Both parts are computed before either is stored, because the imaginary part still needs
        // the old a[0].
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
    // Subtracts in the even lanes (real parts) and adds in the odd ones. For (1 + 2i)(3 + 4i), t1
    // = (3, 6) and t2 = (8, 4), which gives (-5, 10).
    return _mm256_addsub_ps(t1, t2);
}

__attribute__((target("avx"))) void MultiplyAvx(float* z, const float* c, int64_t n)
{
    int64_t i = 0;
    // Thirteen values take one round of eight here, one of four below, and the last one goes to
    // MultiplyScalar.
    for (; i + 8 <= n; i += 8) {
        float* a = z + 2 * i;
        const float* b = c + 2 * i;
        // Unaligned loads, since the callers may pass any element address.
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

// Column blocks, scalar. Cache hints only where the vector forms run.
void GatherScalar(const fcmplx* a, int nx, int ny, int x0, int w, fcmplx* buf, int ld, int y0)
{
    // Starting at y0 lets the vector form hand over just its last rows; the scalar path passes 0
    // for the whole block.
    for (int y = y0; y < ny; ++y)
        for (int b = 0; b < w; ++b)
            buf[(int64_t)b * ld + y] = a[(int64_t)y * nx + x0 + b];
}

void ScatterScalar(fcmplx* a, int nx, int ny, int x0, int w, const fcmplx* buf, int ld, int y0)
{
    for (int y = y0; y < ny; ++y)
        for (int b = 0; b < w; ++b)
            a[(int64_t)y * nx + x0 + b] = buf[(int64_t)b * ld + y];
}

void MultiplyColumnsScalar(fcmplx* buf, int ld, const fcmplx* c, int nx, int ny, int x0, int w, int y0)
{
    // One value per call: neighbours in a buffer column are adjacent, but their factors in c lie
    // nx apart.
    for (int y = y0; y < ny; ++y)
        for (int b = 0; b < w; ++b)
            MultiplyScalar(reinterpret_cast<float*>(buf + (int64_t)b * ld + y),
                           reinterpret_cast<const float*>(c + (int64_t)y * nx + x0 + b), 1);
}

#if defined(__x86_64__)
// 4 x 4 complex values (one 64-bit pair each) transposed in registers.
__attribute__((target("avx"))) inline void Transpose4(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3)
{
    // With rows a, b, c, d, t0 holds a0 b0 a2 b2 and t2 holds c0 d0 c2 d2. Selector 0x20 joins the
    // low halves to a0 b0 c0 d0, and 0x31 the high halves to a2 b2 c2 d2.
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Rows y..y+3 of a block whose columns are fetched next: one hint per cache line of each row.
inline void Fetch(const fcmplx* next, int nx, int y, int w)
{
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < w; b += 8)
            _mm_prefetch(reinterpret_cast<const char*>(next + (int64_t)(y + i) * nx + b), _MM_HINT_T0);
}

// Moves a block between the array and the buffer, array to buffer (gather) or back: full tiles of 4 rows
// and 4 columns transposed in vectors, the columns beyond the last full tile and the rows beyond the last
// multiple of 4 in scalar code.
template <bool gather>
__attribute__((target("avx"))) void TransferAvx(fcmplx* a, int nx, int ny, int x0, int w, fcmplx* buf, int ld,
                                                const fcmplx* next)
{
    // Rounds down to multiples of 4: w = 10 gives w4 = 8, leaving columns 8 and 9 to the scalar
    // loop.
    const int w4 = w & ~3, y4 = ny & ~3;
    // Strides count complex values, which is also what a double pointer steps over here, as one
    // complex value fills 8 bytes. Reading along one side's stride and writing along the other's
    // makes one loop serve both directions.
    const int64_t fromStride = gather ? nx : ld, toStride = gather ? ld : nx;
    for (int y = 0; y < y4; y += 4) {
        if (next)
            Fetch(next, nx, y, w);
        for (int b = 0; b < w4; b += 4) {
            double* s = reinterpret_cast<double*>(a + (int64_t)y * nx + x0 + b);
            double* t = reinterpret_cast<double*>(buf + (int64_t)b * ld + y);
            const double* from = gather ? s : t;
            double* to = gather ? t : s;
            __m256d r0 = _mm256_loadu_pd(from), r1 = _mm256_loadu_pd(from + fromStride);
            __m256d r2 = _mm256_loadu_pd(from + 2 * fromStride), r3 = _mm256_loadu_pd(from + 3 * fromStride);
            Transpose4(r0, r1, r2, r3);
            _mm256_storeu_pd(to, r0);
            _mm256_storeu_pd(to + toStride, r1);
            _mm256_storeu_pd(to + 2 * toStride, r2);
            _mm256_storeu_pd(to + 3 * toStride, r3);
        }
        for (int b = w4; b < w; ++b)
            for (int i = 0; i < 4; ++i) {
                fcmplx& e = a[(int64_t)(y + i) * nx + x0 + b];
                fcmplx& f = buf[(int64_t)b * ld + y + i];
                if (gather)
                    f = e;
                else
                    e = f;
            }
    }
    // Rows y4 to ny - 1 at full width w; the loop above has already covered the leftover columns
    // of the earlier rows.
    if (gather)
        GatherScalar(a, nx, ny, x0, w, buf, ld, y4);
    else
        ScatterScalar(a, nx, ny, x0, w, buf, ld, y4);
}

__attribute__((target("avx"))) void MultiplyColumnsAvx(fcmplx* buf, int ld, const fcmplx* c, int nx, int ny, int x0,
                                                       int w, const fcmplx* next)
{
    const int w4 = w & ~3, y4 = ny & ~3;
    for (int y = 0; y < y4; y += 4) {
        if (next)
            Fetch(next, nx, y, w);
        for (int b = 0; b < w4; b += 4) {
            const double* s = reinterpret_cast<const double*>(c + (int64_t)y * nx + x0 + b);
            // Four array rows are loaded and transposed, so that r[i] holds the factors of column
            // b + i for rows y to y + 3, in the order the buffer stores them.
            __m256d r[4] = {_mm256_loadu_pd(s), _mm256_loadu_pd(s + nx), _mm256_loadu_pd(s + 2 * (int64_t)nx),
                            _mm256_loadu_pd(s + 3 * (int64_t)nx)};
            Transpose4(r[0], r[1], r[2], r[3]);
            for (int i = 0; i < 4; ++i) {
                float* t = reinterpret_cast<float*>(buf + (int64_t)(b + i) * ld + y);
                // The cast only relabels the register's type; no value is converted, so the bits
                // of the factors stay as loaded.
                _mm256_storeu_ps(t, Product(_mm256_loadu_ps(t), _mm256_castpd_ps(r[i])));
            }
        }
        for (int b = w4; b < w; ++b)
            for (int i = 0; i < 4; ++i)
                MultiplyScalar(reinterpret_cast<float*>(buf + (int64_t)b * ld + y + i),
                               reinterpret_cast<const float*>(c + (int64_t)(y + i) * nx + x0 + b), 1);
    }
    // Finishes the rows beyond the last multiple of 4, for all w columns.
    MultiplyColumnsScalar(buf, ld, c, nx, ny, x0, w, y4);
}
#endif

bool HaveAvx()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// MultiplyAvx is picked only after the run-time test, as its instructions would fault on a
// processor without AVX.
Kernel Choose()
{
#if defined(__x86_64__)
    if (HaveAvx())
        return MultiplyAvx;
#endif
    return MultiplyScalar;
}

} // namespace

void ComplexMultiplyInPlace(fcmplx* z, const fcmplx* c, int64_t n)
{
    // Initialised once, even when several threads make the first call together.
    static const Kernel kernel = Choose();
    kernel(reinterpret_cast<float*>(z), reinterpret_cast<const float*>(c), n);
}

void GatherColumns(const fcmplx* a, int nx, int ny, int x0, int w, fcmplx* buf, int ld)
{
    static const bool avx = HaveAvx();
#if defined(__x86_64__)
    // Dropping const is sound because the gather form only reads a. It passes no next block, so
    // gathering issues no cache hints.
    if (avx)
        return TransferAvx<true>(const_cast<fcmplx*>(a), nx, ny, x0, w, buf, ld, nullptr);
#endif
    GatherScalar(a, nx, ny, x0, w, buf, ld, 0);
}

void ScatterColumns(fcmplx* a, int nx, int ny, int x0, int w, const fcmplx* buf, int ld, const fcmplx* next)
{
    static const bool avx = HaveAvx();
#if defined(__x86_64__)
    // Here the buffer is the side that is only read, and next names the array block to be gathered
    // after this one.
    if (avx)
        return TransferAvx<false>(a, nx, ny, x0, w, const_cast<fcmplx*>(buf), ld, next);
#endif
    (void)next;
    ScatterScalar(a, nx, ny, x0, w, buf, ld, 0);
}

void MultiplyColumns(fcmplx* buf, int ld, const fcmplx* c, int nx, int ny, int x0, int w, const fcmplx* next)
{
    static const bool avx = HaveAvx();
#if defined(__x86_64__)
    // The factors in c keep the array's row-major layout, so next points into c, not into the data
    // array.
    if (avx)
        return MultiplyColumnsAvx(buf, ld, c, nx, ny, x0, w, next);
#endif
    (void)next;
    MultiplyColumnsScalar(buf, ld, c, nx, ny, x0, w, 0);
}
