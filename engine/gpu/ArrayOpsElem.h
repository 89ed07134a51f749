// The bodies of the element kernels and reduction terms. Shared by the CUDA kernels, the host
// emulation and the tests, so that one definition of each operation exists.
#pragma once

#include "engine/Electron.h"
#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/CyclicShift.h"
#include "engine/gpu/HostDevice.h"

#include <cmath>
#include <cstdint>


namespace arrayop {

// Tied to the shift by 8 in ReductionBlocks (2^8 = 256); change both together.
constexpr unsigned kReduceBlock = 256;
constexpr float kTwoPi = electron::kTwoPiF;

KESTRAN_HD DevComplex CMul(DevComplex a, DevComplex b)
{
    return DevComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Squared modulus, without a square root. Squaring limits the range: a component above about
// 1.8e19 gives infinity, which the modulus operations built on this pass on.
KESTRAN_HD float CPow(DevComplex a)
{
    return a.re * a.re + a.im * a.im;
}

// in * exp(i*phi)
KESTRAN_HD DevComplex Rotate(DevComplex in, float phi)
{
    const float s = sinf(phi);
    const float c = cosf(phi);
    return DevComplex{c * in.re - s * in.im, s * in.re + c * in.im};
}

using cyclicshift::ShiftIndex;

// Element operations: apply(i, out, args...) handles element i alone.
struct SetRe { KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const float* in) { out[i].re = in[i]; } };
// Writes one component and leaves the other as it was, so SetRe and SetIm together fill an array
// in either order.
struct SetIm { KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const float* in) { out[i].im = in[i]; } };
struct GetRe { KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in) { out[i] = in[i].re; } };
struct GetIm { KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in) { out[i] = in[i].im; } };

struct Add {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* a, const DevComplex* b,
                                 DevComplex fa, DevComplex fb, DevComplex c)
    {
        // Both products are held in locals before out[i] is written, so out may be the same array
        // as a or b.
        const DevComplex p = CMul(fa, a[i]);
        const DevComplex q = CMul(fb, b[i]);
        out[i] = DevComplex{p.re + q.re + c.re, p.im + q.im + c.im};
    }
};
struct Add0 {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* a, const DevComplex* b)
    {
        out[i] = DevComplex{a[i].re + b[i].re, a[i].im + b[i].im};
    }
};
struct FAdd {
    KESTRAN_HD static void apply(uint32_t i, float* out, const float* a, const float* b, float fa, float fb, float c)
    {
        out[i] = fa * a[i] + fb * b[i] + c;
    }
};
// The digit tells which operand s scales: b here, a in FAdd1.
struct FAdd2 {
    KESTRAN_HD static void apply(uint32_t i, float* out, const float* a, const float* b, float s) { out[i] = a[i] + s * b[i]; }
};
struct FAdd1 {
    KESTRAN_HD static void apply(uint32_t i, float* out, const float* a, const float* b, float s) { out[i] = s * a[i] + b[i]; }
};
struct FAdd0 {
    KESTRAN_HD static void apply(uint32_t i, float* out, const float* a, const float* b) { out[i] = a[i] + b[i]; }
};
struct Sca {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* in, float s)
    {
        out[i] = DevComplex{s * in[i].re, s * in[i].im};
    }
};
struct FSca { KESTRAN_HD static void apply(uint32_t i, float* out, const float* in, float s) { out[i] = s * in[i]; } };
struct Mul {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* a, const DevComplex* b)
    {
        out[i] = CMul(a[i], b[i]);
    }
};
struct MulSub2d {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* in, const DevComplex* sub, unsigned nx,
                                 unsigned /*ny*/, unsigned mx, unsigned my)
    {
        // Recovers column and row from the linear index, with x running fastest. ny is not needed,
        // but nx, mx and my must not be zero.
        const unsigned x = i % nx;
        const unsigned y = i / nx;
        // Repeats the mx x my tile over the grid. With nx = 8, mx = 4, my = 2, element 21 is x =
        // 5, y = 2 and takes sub[0 * 4 + 1]. The cast widens the index before the multiplication.
        // out may be in, but not sub, whose elements are read again for later tiles.
        out[i] = CMul(in[i], sub[(uint64_t)(y % my) * mx + x % mx]);
    }
};
struct FMul {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* a, const float* f)
    {
        out[i] = DevComplex{a[i].re * f[i], a[i].im * f[i]};
    }
};
struct FFMul { KESTRAN_HD static void apply(uint32_t i, float* out, const float* a, const float* b) { out[i] = a[i] * b[i]; } };
struct MulSca {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* a, const DevComplex* b, float s)
    {
        const DevComplex p = CMul(a[i], b[i]);
        out[i] = DevComplex{s * p.re, s * p.im};
    }
};
struct FMulSca {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const float* f, const DevComplex* c, float s)
    {
        const float g = f[i] * s;
        out[i] = DevComplex{g * c[i].re, g * c[i].im};
    }
};
// Phase in radians from -pi to pi; an element of two positive zeros gives 0 instead of an error.
struct CArg { KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in) { out[i] = atan2f(in[i].im, in[i].re); } };
struct CAbs { KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in) { out[i] = sqrtf(CPow(in[i])); } };
struct CAbsSca {
    KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in, float s) { out[i] = s * sqrtf(CPow(in[i])); }
};
// Cannot be called CPow: inside a struct of that name, the call in the body would name the struct
// instead of the function.
struct CPowOp { KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in) { out[i] = CPow(in[i]); } };
struct CPowSca {
    KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in, float s) { out[i] = s * CPow(in[i]); }
};
// Reads out[i] before writing, so the array must hold a defined start value, such as zeros, before
// the first accumulation.
struct AddCPowSca {
    KESTRAN_HD static void apply(uint32_t i, float* out, const DevComplex* in, float s) { out[i] = out[i] + s * CPow(in[i]); }
};
// The shifts are launched over the nx*ny grid; the destination bound guards a grid smaller than
// the launch.
template <class T> struct Shift2d {
    KESTRAN_HD static void apply(uint32_t i, T* out, const T* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny)
    {
        // i is the source and j the destination. Writing in place would overwrite elements that
        // have not been read yet, hence the rule that out and in differ.
        const uint64_t j = ShiftIndex(i, sx, sy, nx, ny);
        if (j < (uint64_t)nx * ny)
            out[j] = in[i];
    }
};
using CShift2d = Shift2d<DevComplex>;
using FShift2d = Shift2d<float>;

struct MulPP00 {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* in, const float* kx, const float* ky,
                                 float a, float b)
    {
        // kx and ky are indexed by element, so they hold n values each, not one per column or row.
        // The factor exp(-2 pi i (kx a + ky b)) changes only the phase: kx = 0.25, a = 2, b = 0
        // rotates by -pi and turns (1, 0) into (-1, 0).
        out[i] = Rotate(in[i], -kTwoPi * (kx[i] * a + ky[i] * b));
    }
};
struct MulPP01 {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* in, const float* kx, const float* ky,
                                 float a, float b, float c)
    {
        // Adds a term quadratic in the frequency to the linear ramp of MulPP00. With a = b = 0, kx
        // = 1, ky = 0 and c = 0.25 the angle is -pi/2, so (1, 0) becomes (0, -1).
        out[i] = Rotate(in[i], -kTwoPi * (kx[i] * a + ky[i] * b + c * (kx[i] * kx[i] + ky[i] * ky[i])));
    }
};
struct MulPPC01 {
    KESTRAN_HD static void apply(uint32_t i, DevComplex* out, const DevComplex* in, const float* kx, const float* ky,
                                 const float* p, float a, float b, float c)
    {
        // p[i] stands outside the factor 2 pi, so it is a phase in radians, while the bracket
        // counts full turns.
        out[i] = Rotate(in[i], -kTwoPi * (kx[i] * a + ky[i] * b + c * (kx[i] * kx[i] + ky[i] * ky[i])) - p[i]);
    }
};

// Reduction terms: operator()(i) is the term of element or list entry i.
struct TDotProduct {
    const float* a; const float* b;
    KESTRAN_HD float operator()(uint64_t i) const { return a[i] * b[i]; }
};
// i runs over the list m, not over the arrays. Each entry must be a valid index into both a and b,
// and an index listed twice is counted twice.
struct maskedTDotProduct {
    const int* m; const float* a; const float* b;
    KESTRAN_HD float operator()(uint64_t i) const { return a[m[i]] * b[m[i]]; }
};
// The weight f multiplies the squared modulus, not the complex value, so the phase of c has no
// effect on the sum.
struct ComplexDotProduct {
    const DevComplex* c; const float* f;
    KESTRAN_HD float operator()(uint64_t i) const { return CPow(c[i]) * f[i]; }
};
struct maskedComplexDotProduct {
    const int* m; const DevComplex* c; const float* f;
    KESTRAN_HD float operator()(uint64_t i) const { return CPow(c[m[i]]) * f[m[i]]; }
};
struct ComplexPower {
    const DevComplex* c;
    KESTRAN_HD float operator()(uint64_t i) const { return CPow(c[i]); }
};
struct ComplexPowerFMul {
    const DevComplex* c; const float* f;
    KESTRAN_HD float operator()(uint64_t i) const { return CPow(c[i]) * f[i]; }
};

// Blocks of a reduction: ceil(n / 256) capped at maxBlocks, in 32-bit arithmetic as the device
// computes it (n = 0 wraps to the cap; those blocks add nothing).
inline uint32_t ReductionBlocks(uint32_t n, uint32_t maxBlocks)
{
    // Subtracting first avoids the overflow that n + 255 would have near 2^32. n = 256 gives 1
    // block and n = 257 gives 2; n = 0 becomes 4294967295, which shifts to 16777215 and gives
    // 16777216 before the cap.
    const uint32_t blocks = ((n - 1u) >> 8) + 1u;
    return blocks < maxBlocks ? blocks : maxBlocks;
}

// Grid size for n elements; 64-bit so that n near 2^32 does not wrap.
inline uint32_t GridSize(uint32_t n, uint32_t blockSize)
{
    // Rounds up: n = 1000 with blocks of 256 gives 1255 / 256 = 4. A block size of 0 yields 0
    // rather than a division by zero.
    return blockSize ? (uint32_t)(((uint64_t)n + blockSize - 1) / blockSize) : 0;
}

// Compensated sum of the partial sums, in order, single precision.
inline float KahanSum(const float* s, uint32_t count)
{
    volatile float sum = 0.0f; // volatile keeps the compiler from reassociating the compensation away
    volatile float comp = 0.0f;
    for (uint32_t k = 0; k < count; ++k) {
        // comp holds the excess that the last addition kept through rounding, negative when
        // something was lost, so subtracting it puts the lost part back.
        const float y = s[k] - comp;
        const float t = sum + y;
        // The brackets must stay as they are. For 16777216, 1, 1 the second addition rounds back
        // to 16777216 and comp becomes -1; the third then adds 2 and reaches 16777218, where a
        // plain float sum would stay at 16777216. An infinite partial sum makes comp NaN, and so
        // the result if another term follows.
        comp = (t - sum) - y;
        sum = t;
    }
    return sum;
}

} // namespace arrayop
