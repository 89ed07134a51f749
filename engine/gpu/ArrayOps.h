// Element-wise operations and sum reductions on device arrays. Each launcher starts one kernel on the
// default stream, waits for it and returns the runtime's code (0 = success); failures are written to
// standard error by the launcher.
#pragma once

#include <cstdint>

// One complex element: interleaved real and imaginary float, 8 bytes (loaded as one 64-bit word).
struct alignas(8) DevComplex {
    float re;
    float im;
};

// Launch configuration: gridSize = ceil(n / blockSize).
struct ArrayOpConfig {
    uint32_t n;
    uint32_t blockSize;
    uint32_t gridSize;
};

// Block size of highest occupancy for the element kernels, then the grid size for *n.
int GetArrayOpConfig(const uint32_t* n, uint32_t* blockSize, uint32_t* gridSize);

int ArrayOpSetRe(DevComplex* out, const float* in, const ArrayOpConfig* cfg);
int ArrayOpSetIm(DevComplex* out, const float* in, const ArrayOpConfig* cfg);
int ArrayOpGetRe(float* out, const DevComplex* in, const ArrayOpConfig* cfg);
int ArrayOpGetIm(float* out, const DevComplex* in, const ArrayOpConfig* cfg);
int ArrayOpAdd(DevComplex* out, const DevComplex* a, const DevComplex* b, DevComplex fa, DevComplex fb,
               DevComplex c, const ArrayOpConfig* cfg);
int ArrayOpAdd0(DevComplex* out, const DevComplex* a, const DevComplex* b, const ArrayOpConfig* cfg);
int ArrayOpFAdd(float* out, const float* a, const float* b, float fa, float fb, float c, const ArrayOpConfig* cfg);
int ArrayOpFAdd2(float* out, const float* a, const float* b, float s, const ArrayOpConfig* cfg);
int ArrayOpFAdd1(float* out, const float* a, const float* b, float s, const ArrayOpConfig* cfg);
int ArrayOpFAdd0(float* out, const float* a, const float* b, const ArrayOpConfig* cfg);
int ArrayOpSca(DevComplex* out, const DevComplex* in, float s, const ArrayOpConfig* cfg);
int ArrayOpFSca(float* out, const float* in, float s, const ArrayOpConfig* cfg);
int ArrayOpMul(DevComplex* out, const DevComplex* a, const DevComplex* b, const ArrayOpConfig* cfg);
int ArrayOpMulSub2d(DevComplex* out, const DevComplex* in, const DevComplex* sub, unsigned nx, unsigned ny,
                    unsigned mx, unsigned my, const ArrayOpConfig* cfg);
int ArrayOpFMul(DevComplex* out, const DevComplex* a, const float* f, const ArrayOpConfig* cfg);
int ArrayOpFFMul(float* out, const float* a, const float* b, const ArrayOpConfig* cfg);
int ArrayOpMulSca(DevComplex* out, const DevComplex* a, const DevComplex* b, float s, const ArrayOpConfig* cfg);
int ArrayOpFMulSca(DevComplex* out, const float* f, const DevComplex* c, float s, const ArrayOpConfig* cfg);
int ArrayOpCArg(float* out, const DevComplex* in, const ArrayOpConfig* cfg);
int ArrayOpCAbs(float* out, const DevComplex* in, const ArrayOpConfig* cfg);
int ArrayOpCAbsSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg);
int ArrayOpCPow(float* out, const DevComplex* in, const ArrayOpConfig* cfg);
int ArrayOpCPowSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg);
int ArrayOpAddCPowSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg);
// Cyclic shifts over an nx x ny grid; out and in must differ. The grid, not cfg->n, bounds the work.
int ArrayOpCShift2d(DevComplex* out, const DevComplex* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny,
                    const ArrayOpConfig* cfg);
int ArrayOpFShift2d(float* out, const float* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny,
                    const ArrayOpConfig* cfg);
int ArrayOpMulPP00(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, float a, float b,
                   const ArrayOpConfig* cfg);
int ArrayOpMulPP01(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, float a, float b,
                   float c, const ArrayOpConfig* cfg);
int ArrayOpMulPPC01(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, const float* p,
                    float a, float b, float c, const ArrayOpConfig* cfg);

// Sum reductions into one host float; n = cfg->n (the list length for the masked forms).
int ArrayOpMaskFDot(float* result, const int* m, const float* a, const float* b, const ArrayOpConfig* cfg);
int ArrayOpMaskFDot(float* result, const int* m, const DevComplex* c, const float* f, const ArrayOpConfig* cfg);
int ArrayOpFDot(float* result, const float* a, const float* b, const ArrayOpConfig* cfg);
int ArrayOpFDot(float* result, const DevComplex* c, const float* f, const ArrayOpConfig* cfg);
int ArrayOpCPowSum(float* result, const DevComplex* c, float scale, const ArrayOpConfig* cfg);
int ArrayOpCPowFMulSum(float* result, const DevComplex* c, const float* f, float scale, const ArrayOpConfig* cfg);

// Frees the reductions' page-locked buffers while the device context still exists; the next
// reduction allocates again. Called before every device reset and at program exit.
void ArrayOpReleaseReducers();
