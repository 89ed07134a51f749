// The launchers and reductions, written once for every backend. A backend translation unit defines
//   template <class Op, class... A> void LaunchElements(uint32_t grid, uint32_t block, uint32_t n, A... a);
//   template <class Term> void LaunchReduction(uint32_t blocks, uint32_t n, float* partial, Term term);
//   int ReferenceBlockSize(uint32_t* blockSize);
// and then includes this file once. The launch outcome is read back through kdev::GetLastError.
#pragma once

#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/ArrayOpsElem.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace arrayop_impl {

template <class Op, class... A>
int Run(const char* prefix, const char* kernel, const ArrayOpConfig* cfg, uint32_t n, A... a)
{
    LaunchElements<Op>(cfg->gridSize, cfg->blockSize, n, a...);
    int err = kdev::GetLastError();
    if (err != 0) {
        fprintf(stderr, "%s%s launch failed: %s\n", prefix, kernel, kdev::GetErrorString(err));
        fprintf(stderr, "  - gridSize: %i, blockSize: %i\n", (int)cfg->gridSize, (int)cfg->blockSize);
        return err;
    }
    err = kdev::DeviceSynchronize();
    if (err != 0) {
        fprintf(stderr, "cudaDeviceSynchronize failed after launching %s: %s\n", kernel, kdev::GetErrorString(err));
        kdev::GetLastError(); // reported here; do not let the next launch report it again
        return err;
    }
    return 0;
}

// The shifts cover the nx*ny grid, which must fit the 32-bit element index of a launch.
template <class Op, class T>
int RunShift(const char* kernel, T* out, const T* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny,
             const ArrayOpConfig* cfg)
{
    const uint64_t n = (uint64_t)nx * ny;
    if (n > UINT32_MAX) {
        fprintf(stderr, "%s launch failed: %s\n", kernel, kdev::GetErrorString(kdev::ErrorInvalidValue));
        fprintf(stderr, "  - gridSize: %i, blockSize: %i\n", (int)cfg->gridSize, (int)cfg->blockSize);
        return kdev::ErrorInvalidValue;
    }
    return Run<Op>("", kernel, cfg, (uint32_t)n, out, in, sx, sy, nx, ny);
}

// One page-locked buffer of partial sums per reduction operation, allocated on first use. The
// buffers belong to the device context: ArrayOpReleaseReducers frees them before a device reset and
// at exit, so none is used after its context ended and none is freed after the runtime is gone.
class ArrayOpReducer {
public:
    ArrayOpReducer()
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        Registry().push_back(this);
    }
    ArrayOpReducer(const ArrayOpReducer&) = delete;
    ArrayOpReducer& operator=(const ArrayOpReducer&) = delete;

    // 0 when the buffer is usable, else the runtime's code of the failed step. Sized for the device this
    // thread works on; another device gets a buffer of its own.
    int Prepare()
    {
        int device = 0;
        int err = kdev::GetDevice(&device);
        if (err != 0)
            return err;
        if (m_partial != nullptr && device == m_device)
            return 0;
        if (m_partial != nullptr) {
            kdev::FreeHost(m_partial);
            m_partial = nullptr;
            m_maxBlocks = 0;
        }
        kdev::DeviceProps props{};
        err = kdev::GetDeviceProperties(&props, device);
        if (err != 0)
            return err;
        const uint32_t perSM = (uint32_t)props.maxThreadsPerMultiProcessor / arrayop::kReduceBlock;
        const uint32_t maxBlocks = perSM * (uint32_t)props.multiProcessorCount;
        if (maxBlocks == 0)
            return kdev::ErrorInvalidConfiguration;
        void* p = nullptr;
        err = kdev::HostAlloc(&p, (uint64_t)maxBlocks * sizeof(float));
        if (err != 0 || p == nullptr)
            return err != 0 ? err : kdev::ErrorMemoryAllocation;
        m_partial = static_cast<float*>(p);
        m_maxBlocks = maxBlocks;
        m_device = device;
        return 0;
    }

    template <class Term> int Reduce(float* result, Term term, uint32_t n, float scale, bool scaled)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int err = Prepare();
        if (err != 0) {
            kdev::GetLastError(); // returned here; the next reduction starts clean
            *result = 0.0f;
            return err;
        }
        const uint32_t blocks = arrayop::ReductionBlocks(n, m_maxBlocks);
        LaunchReduction(blocks, n, m_partial, term);
        kdev::DeviceSynchronize();
        const float sum = blocks ? arrayop::KahanSum(m_partial, blocks) : 0.0f;
        *result = scaled ? sum * scale : sum;
        return kdev::GetLastError();
    }

    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_partial != nullptr)
            kdev::FreeHost(m_partial);
        m_partial = nullptr;
        m_maxBlocks = 0;
    }

    static void ReleaseAll()
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        for (ArrayOpReducer* r : Registry())
            r->Release();
    }

private:
    static std::vector<ArrayOpReducer*>& Registry()
    {
        static std::vector<ArrayOpReducer*> list;
        return list;
    }
    static std::mutex& RegistryLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::mutex m_lock;
    float* m_partial = nullptr;
    uint32_t m_maxBlocks = 0;
    int m_device = 0; // the device m_partial was sized for
};

// One reducer per operation (per term type), made on its first call.
template <class Term> int Reduce(float* result, Term term, const ArrayOpConfig* cfg, float scale = 1.0f, bool scaled = false)
{
    static ArrayOpReducer reducer;
    return reducer.Reduce(result, term, cfg->n, scale, scaled);
}

} // namespace arrayop_impl

int GetArrayOpConfig(const uint32_t* n, uint32_t* blockSize, uint32_t* gridSize)
{
    uint32_t bs = 0;
    int err = ReferenceBlockSize(&bs);
    if (err != 0) {
        fprintf(stderr, "Failed to determine optimum block size, code: %i\n", err);
        return err;
    }
    *blockSize = bs;
    err = kdev::DeviceSynchronize();
    if (err != 0) {
        fprintf(stderr, "Failed to snychronize device, code: %i\n", err);
        return err;
    }
    *gridSize = arrayop::GridSize(*n, bs);
    return 0;
}

using arrayop_impl::Run;
using arrayop_impl::RunShift;
namespace ao = arrayop;

int ArrayOpSetRe(DevComplex* out, const float* in, const ArrayOpConfig* cfg) { return Run<ao::SetRe>("- ", "SetReKernel", cfg, cfg->n, out, in); }
int ArrayOpSetIm(DevComplex* out, const float* in, const ArrayOpConfig* cfg) { return Run<ao::SetIm>("- ", "SetImKernel", cfg, cfg->n, out, in); }
int ArrayOpGetRe(float* out, const DevComplex* in, const ArrayOpConfig* cfg) { return Run<ao::GetRe>("- ", "GetReKernel", cfg, cfg->n, out, in); }
int ArrayOpGetIm(float* out, const DevComplex* in, const ArrayOpConfig* cfg) { return Run<ao::GetIm>("- ", "GetImKernel", cfg, cfg->n, out, in); }
int ArrayOpAdd(DevComplex* out, const DevComplex* a, const DevComplex* b, DevComplex fa, DevComplex fb, DevComplex c,
               const ArrayOpConfig* cfg)
{
    return Run<ao::Add>("- ", "AddKernel", cfg, cfg->n, out, a, b, fa, fb, c);
}
int ArrayOpAdd0(DevComplex* out, const DevComplex* a, const DevComplex* b, const ArrayOpConfig* cfg) { return Run<ao::Add0>("- ", "AddKernel0", cfg, cfg->n, out, a, b); }
int ArrayOpFAdd(float* out, const float* a, const float* b, float fa, float fb, float c, const ArrayOpConfig* cfg)
{
    return Run<ao::FAdd>("- ", "FAddKernel", cfg, cfg->n, out, a, b, fa, fb, c);
}
int ArrayOpFAdd2(float* out, const float* a, const float* b, float s, const ArrayOpConfig* cfg) { return Run<ao::FAdd2>("- ", "FAdd2Kernel", cfg, cfg->n, out, a, b, s); }
int ArrayOpFAdd1(float* out, const float* a, const float* b, float s, const ArrayOpConfig* cfg) { return Run<ao::FAdd1>("- ", "FAdd1Kernel", cfg, cfg->n, out, a, b, s); }
int ArrayOpFAdd0(float* out, const float* a, const float* b, const ArrayOpConfig* cfg) { return Run<ao::FAdd0>("- ", "FAdd0Kernel", cfg, cfg->n, out, a, b); }
int ArrayOpSca(DevComplex* out, const DevComplex* in, float s, const ArrayOpConfig* cfg) { return Run<ao::Sca>("", "ScaKernel", cfg, cfg->n, out, in, s); }
int ArrayOpFSca(float* out, const float* in, float s, const ArrayOpConfig* cfg) { return Run<ao::FSca>("", "FScaKernel", cfg, cfg->n, out, in, s); }
int ArrayOpMul(DevComplex* out, const DevComplex* a, const DevComplex* b, const ArrayOpConfig* cfg) { return Run<ao::Mul>("- ", "MulKernel", cfg, cfg->n, out, a, b); }
int ArrayOpMulSub2d(DevComplex* out, const DevComplex* in, const DevComplex* sub, unsigned nx, unsigned ny, unsigned mx,
                    unsigned my, const ArrayOpConfig* cfg)
{
    return Run<ao::MulSub2d>("- ", "MulSub2dKernel", cfg, cfg->n, out, in, sub, nx, ny, mx, my);
}
int ArrayOpFMul(DevComplex* out, const DevComplex* a, const float* f, const ArrayOpConfig* cfg) { return Run<ao::FMul>("", "FMulKernel", cfg, cfg->n, out, a, f); }
int ArrayOpFFMul(float* out, const float* a, const float* b, const ArrayOpConfig* cfg) { return Run<ao::FFMul>("", "FFMulKernel", cfg, cfg->n, out, a, b); }
int ArrayOpMulSca(DevComplex* out, const DevComplex* a, const DevComplex* b, float s, const ArrayOpConfig* cfg)
{
    return Run<ao::MulSca>("", "MulScaKernel", cfg, cfg->n, out, a, b, s);
}
int ArrayOpFMulSca(DevComplex* out, const float* f, const DevComplex* c, float s, const ArrayOpConfig* cfg)
{
    return Run<ao::FMulSca>("", "FMulScaKernel", cfg, cfg->n, out, f, c, s);
}
int ArrayOpCArg(float* out, const DevComplex* in, const ArrayOpConfig* cfg) { return Run<ao::CArg>("", "CArgKernel", cfg, cfg->n, out, in); }
int ArrayOpCAbs(float* out, const DevComplex* in, const ArrayOpConfig* cfg) { return Run<ao::CAbs>("", "CAbsKernel", cfg, cfg->n, out, in); }
int ArrayOpCAbsSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg) { return Run<ao::CAbsSca>("", "CAbsScaKernel", cfg, cfg->n, out, in, s); }
int ArrayOpCPow(float* out, const DevComplex* in, const ArrayOpConfig* cfg) { return Run<ao::CPowOp>("", "CPowKernel", cfg, cfg->n, out, in); }
int ArrayOpCPowSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg) { return Run<ao::CPowSca>("", "CPowScaKernel", cfg, cfg->n, out, in, s); }
int ArrayOpAddCPowSca(float* out, const DevComplex* in, float s, const ArrayOpConfig* cfg) { return Run<ao::AddCPowSca>("", "AddCPowScaKernel", cfg, cfg->n, out, in, s); }
int ArrayOpCShift2d(DevComplex* out, const DevComplex* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny,
                    const ArrayOpConfig* cfg)
{
    return RunShift<ao::CShift2d>("CShift2dKernel", out, in, sx, sy, nx, ny, cfg);
}
int ArrayOpFShift2d(float* out, const float* in, unsigned sx, unsigned sy, unsigned nx, unsigned ny, const ArrayOpConfig* cfg)
{
    return RunShift<ao::FShift2d>("FShift2dKernel", out, in, sx, sy, nx, ny, cfg);
}
int ArrayOpMulPP00(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, float a, float b,
                   const ArrayOpConfig* cfg)
{
    return Run<ao::MulPP00>("", "MulPhasePlate00Kernel", cfg, cfg->n, out, in, kx, ky, a, b);
}
int ArrayOpMulPP01(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, float a, float b, float c,
                   const ArrayOpConfig* cfg)
{
    return Run<ao::MulPP01>("", "MulPhasePlate01Kernel", cfg, cfg->n, out, in, kx, ky, a, b, c);
}
int ArrayOpMulPPC01(DevComplex* out, const DevComplex* in, const float* kx, const float* ky, const float* p, float a,
                    float b, float c, const ArrayOpConfig* cfg)
{
    return Run<ao::MulPPC01>("", "MulPhasePlateC01Kernel", cfg, cfg->n, out, in, kx, ky, p, a, b, c);
}

int ArrayOpMaskFDot(float* result, const int* m, const float* a, const float* b, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::maskedTDotProduct{m, a, b}, cfg);
}
int ArrayOpMaskFDot(float* result, const int* m, const DevComplex* c, const float* f, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::maskedComplexDotProduct{m, c, f}, cfg);
}
int ArrayOpFDot(float* result, const float* a, const float* b, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::TDotProduct{a, b}, cfg);
}
int ArrayOpFDot(float* result, const DevComplex* c, const float* f, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::ComplexDotProduct{c, f}, cfg);
}
int ArrayOpCPowSum(float* result, const DevComplex* c, float scale, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::ComplexPower{c}, cfg, scale, true);
}
int ArrayOpCPowFMulSum(float* result, const DevComplex* c, const float* f, float scale, const ArrayOpConfig* cfg)
{
    return arrayop_impl::Reduce(result, ao::ComplexPowerFMul{c, f}, cfg, scale, true);
}

void ArrayOpReleaseReducers()
{
    arrayop_impl::ArrayOpReducer::ReleaseAll();
}
