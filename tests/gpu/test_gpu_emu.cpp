// GPU code paths on the host emulation of the device layer: launchers, the GPU FFT core against the
// CPU core, reductions and the engine's device allocation.
#include "engine/FFTMKLcore.h"
#include "engine/MultiSlice.h"
#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/FFTCUDAcore.h"
#include "engine/gpu/emu/DeviceEmu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Resets the emulation around each test, so that armed failures, block size and device settings do
// not leak into the next one. Emulated device memory is ordinary host memory, which lets the tests
// pass host arrays to the launchers and read device pointers directly.
class GpuEmu : public testing::Test {
protected:
    void SetUp() override { kdevemu::Reset(); }
    void TearDown() override { kdevemu::Reset(); }

    // The fixed seed makes the data repeatable. The braces evaluate from left to right, so the
    // real part is drawn before the imaginary one.
    static std::vector<DevComplex> RandomWave(size_t n, unsigned seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> d(-1.f, 1.f);
        std::vector<DevComplex> v(n);
        for (auto& z : v)
            z = DevComplex{d(gen), d(gen)};
        return v;
    }
    // Puts a copy of the host data into a new device buffer. The caller owns it and returns it
    // with kdev::Free.
    template <class T> static T* Device(const std::vector<T>& host)
    {
        void* p = nullptr;
        EXPECT_EQ(kdev::Malloc(&p, host.size() * sizeof(T)), 0);
        kdev::Memcpy(p, host.data(), host.size() * sizeof(T), kdev::CopyKind::HostToDevice);
        return static_cast<T*>(p);
    }
    // A failed ASSERT leaves only this helper, so the first mismatch is reported once with its
    // index and the calling test goes on.
    static void ExpectClose(const DevComplex* got, const fcmplx* want, size_t n, float tol)
    {
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(got[i].re, want[i].real(), tol) << i;
            ASSERT_NEAR(got[i].im, want[i].imag(), tol) << i;
        }
    }
};

// The block size comes from the emulation and the grid is the count divided by it, rounded up: 129
// elements give (129 + 127) / 128 = 2 blocks. A count of 0 is no error here and gives an empty
// grid.
TEST_F(GpuEmu, ArrayOpConfigGridFormula)
{
    kdevemu::SetBlockSize(128);
    for (uint32_t n : {0u, 1u, 128u, 129u, 1000u}) {
        uint32_t block = 0, grid = 0;
        ASSERT_EQ(GetArrayOpConfig(&n, &block, &grid), 0);
        EXPECT_EQ(block, 128u);
        EXPECT_EQ(grid, (n + 127) / 128) << n;
    }
}

TEST_F(GpuEmu, LaunchWithEmptyGridFailsWithBothLines)
{
    float a[4] = {1, 2, 3, 4}, out[4] = {};
    // The fields are element count, block size and grid size; the 0 blocks are what the launch
    // refuses.
    const ArrayOpConfig cfg{4, 256, 0};
    CaptureStderr();
    const int err = ArrayOpFAdd0(out, a, a, &cfg);
    const std::string text = GetCapturedStderr();
    EXPECT_EQ(err, kdev::ErrorInvalidConfiguration);
    EXPECT_EQ(text, "- FAdd0Kernel launch failed: invalid configuration argument\n  - gridSize: 0, blockSize: 256\n");
    // Launchers without the prefix, and a failing synchronisation.
    const ArrayOpConfig ok{4, 2, 2};
    // The launch itself succeeds and the wait after it fails, which has a message of its own. The
    // failure is used up by one call, so the same call works below.
    kdevemu::FailNext(kdevemu::Call::Synchronize, kdev::ErrorMemoryAllocation);
    CaptureStderr();
    EXPECT_EQ(ArrayOpFSca(out, a, 2.f, &ok), kdev::ErrorMemoryAllocation);
    EXPECT_EQ(GetCapturedStderr(), "cudaDeviceSynchronize failed after launching FScaKernel: out of memory\n");
    EXPECT_EQ(ArrayOpFSca(out, a, 2.f, &ok), 0);
    EXPECT_EQ(out[3], 8.f);
}

TEST_F(GpuEmu, LaunchCoversOnlyTheFirstNElements)
{
    // The output is longer than both the 7 elements and the 8 threads. The last thread has no
    // element and must write nothing, so out[7] stays at -1 like the entries behind it.
    std::vector<float> a(10, 1.f), out(10, -1.f);
    const ArrayOpConfig cfg{7, 4, 2}; // 8 threads, 7 elements
    ASSERT_EQ(ArrayOpFSca(out.data(), a.data(), 3.f, &cfg), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], i < 7 ? 3.f : -1.f) << i;
}

TEST_F(GpuEmu, MulSub2dWithFullSizeEqualsMul)
{
    const unsigned nx = 6, ny = 4;
    auto a = RandomWave(nx * ny, 1), b = RandomWave(nx * ny, 2);
    std::vector<DevComplex> o1(nx * ny), o2(nx * ny);
    // 5 blocks of 5 threads cover the 24 elements, with one thread left over.
    const ArrayOpConfig cfg{nx * ny, 5, 5};
    ASSERT_EQ(ArrayOpMul(o1.data(), a.data(), b.data(), &cfg), 0);
    // A factor as large as the grid is not repeated, so each element meets the same partner as in
    // the plain product and the results must be identical.
    ASSERT_EQ(ArrayOpMulSub2d(o2.data(), a.data(), b.data(), nx, ny, nx, ny, &cfg), 0);
    for (size_t i = 0; i < o1.size(); ++i) {
        EXPECT_EQ(o1[i].re, o2[i].re);
        EXPECT_EQ(o1[i].im, o2[i].im);
    }
}

// One small grid, the GPU core on the emulation and the CPU core on the same data.
class GpuCore : public GpuEmu {
protected:
    // The product test repeats a 6 x 5 factor twice in each direction, so the sides must stay
    // multiples of 6 and 5.
    static constexpr int nx = 12, ny = 10;
    void SetUp() override
    {
        // The emulation is reset before Init, because Init allocates on it.
        GpuEmu::SetUp();
        const int dims[2] = {nx, ny};
        ASSERT_EQ(m_gpu.Init(dims), 0);
        ASSERT_EQ(m_cpu.Init(dims), 0);
        m_wave = RandomWave(nx * ny, 7);
        // The 8 is the size of one element, two 4-byte floats.
        kdev::Memcpy(m_gpu.GetDeviceData(), m_wave.data(), m_wave.size() * 8, kdev::CopyKind::HostToDevice);
        // The cast relies on DevComplex and fcmplx both being a real float followed by an
        // imaginary one.
        m_cpu.SetDataC(reinterpret_cast<const fcmplx*>(m_wave.data()));
    }
    // Compares the current contents of the two cores, so a test must apply the same operations to
    // both first. A tolerance of 0 demands equal values.
    void ExpectSame(float tol)
    {
        std::vector<fcmplx> want(nx * ny);
        m_cpu.GetDataC(want.data());
        ExpectClose(m_gpu.GetDeviceData(), want.data(), want.size(), tol);
    }
    QFFTCUDAcore m_gpu;
    QFFTMKLcore m_cpu;
    // The starting data, left unmodified so that tests can compare with the state before any
    // operation.
    std::vector<DevComplex> m_wave;
};

// A repeated Init with the same sizes keeps buffer and contents, so a caller who wants an empty
// array must call Zero. New sizes give a zeroed array, here of 8 * 4 = 32 elements.
TEST_F(GpuCore, InitKeepsContentForSameSizesAndZeroesForNew)
{
    const int same[2] = {nx, ny};
    DevComplex* before = m_gpu.GetDeviceData();
    ASSERT_EQ(m_gpu.Init(same), 0);
    EXPECT_EQ(m_gpu.GetDeviceData(), before);
    EXPECT_EQ(m_gpu.GetDeviceData()[5].re, m_wave[5].re);
    const int other[2] = {8, 4};
    ASSERT_EQ(m_gpu.Init(other), 0);
    EXPECT_EQ(m_gpu.GetDataSize(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(m_gpu.GetDeviceData()[i].re, 0.f);
}

TEST_F(GpuCore, TransformsMatchCpuCoreAndRoundTripScalesByN)
{
    ASSERT_EQ(m_gpu.FT(), 0);
    ASSERT_EQ(m_cpu.FT(), 0);
    ExpectSame(1e-5f);
    ASSERT_EQ(m_gpu.IFT(), 0);
    // Neither transform normalises, so forward and back multiplies the data by the 120 grid
    // points.
    const float n = nx * ny;
    for (int i = 0; i < nx * ny; ++i) {
        EXPECT_NEAR(m_gpu.GetDeviceData()[i].re, n * m_wave[i].re, 1e-4f);
        EXPECT_NEAR(m_gpu.GetDeviceData()[i].im, n * m_wave[i].im, 1e-4f);
    }
}

TEST_F(GpuCore, ShiftsMatchCpuCore)
{
    // The shifts accumulate in both cores. Those beyond the grid wrap: 13 acts as 1 and -25 as 11
    // on 12 columns, 17 as 7 on 10 rows.
    const int shifts[][2] = {{1, 0}, {-1, 0}, {0, 3}, {nx + 1, -2}, {-25, 17}};
    for (const auto& s : shifts) {
        ASSERT_EQ(m_gpu.CShift2d(s[0], s[1]), 0);
        ASSERT_EQ(m_cpu.CShift2d(s[0], s[1]), 0);
        // A shift only moves values and computes none, so nothing may differ.
        ExpectSame(0.f);
    }
    // (1, 0): column nx-1 lands in column 0 (the accumulated shifts above moved it further).
    const int dims[2] = {nx, ny};
    QFFTCUDAcore fresh;
    ASSERT_EQ(fresh.Init(dims), 0);
    fresh.SetDataC_d(Device(m_wave));
    ASSERT_EQ(fresh.CShift2d(1, 0), 0);
    EXPECT_EQ(fresh.GetDeviceData()[0].re, m_wave[nx - 1].re);
    // Each row wraps within itself: column 0 of row 3 receives element 3 * 12 + 11 = 47.
    EXPECT_EQ(fresh.GetDeviceData()[3 * nx].im, m_wave[3 * nx + nx - 1].im);
}

TEST_F(GpuCore, FailedShiftKernelIsReported)
{
    kdevemu::FailNext(kdevemu::Call::Launch, kdev::ErrorInvalidConfiguration);
    CaptureStderr();
    // The refused launch means the kernel never runs, so the core must pass the error on.
    EXPECT_NE(m_gpu.CShift2d(1, 1), 0);
    EXPECT_NE(GetCapturedStderr().find("CShift2dKernel launch failed"), std::string::npos);
    // The array is unchanged.
    EXPECT_EQ(m_gpu.GetDeviceData()[0].re, m_wave[0].re);
}

TEST_F(GpuCore, ProductsAndPowerMatchCpuCore)
{
    auto c = RandomWave(nx * ny, 9);
    DevComplex* dc = Device(c);
    // Each core gets the same factor from its own side: the device copy here, the host original
    // below.
    ASSERT_EQ(m_gpu.MultiplyC_d(dc), 0);
    ASSERT_EQ(m_cpu.MultiplyC(reinterpret_cast<const fcmplx*>(c.data())), 0);
    ExpectSame(2e-7f);
    // A 6 x 5 factor repeated twice along each direction.
    auto sub = RandomWave(6 * 5, 11);
    DevComplex* dsub = Device(sub);
    // Acts on the product from above. Column 7, row 6 takes column 1, row 1 of the factor, its
    // element 7.
    ASSERT_EQ(m_gpu.MultiplySub2dC_d(dsub, 6, 5), 0);
    ASSERT_EQ(m_cpu.MultiplySub2dC(reinterpret_cast<const fcmplx*>(sub.data()), 6, 5), 0);
    ExpectSame(2e-7f);
    std::vector<float> want(nx * ny);
    std::vector<float> got(nx * ny);
    // A host vector serves as the device destination here, which works only on the emulation.
    ASSERT_EQ(m_gpu.GetDataPow_d(got.data()), 0);
    m_cpu.GetDataPow(want.data());
    for (int i = 0; i < nx * ny; ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]);
    kdev::Free(dc);
    kdev::Free(dsub);
}

// Saves the array to a second device buffer, clears the core and restores it. The clearing in
// between proves that the later value comes from the copy.
TEST_F(GpuCore, CopyOutAndBackRestoresAndNullArguments)
{
    std::vector<DevComplex> host(nx * ny);
    DevComplex* saved = Device(host);
    ASSERT_EQ(m_gpu.GetDataC_d(saved), 0);
    ASSERT_EQ(m_gpu.Zero(), 0);
    EXPECT_EQ(m_gpu.GetDeviceData()[7].re, 0.f);
    ASSERT_EQ(m_gpu.SetDataC_d(saved), 0);
    EXPECT_EQ(m_gpu.GetDeviceData()[7].re, m_wave[7].re);
    kdev::Free(saved);

    CaptureStderr();
    EXPECT_EQ(m_gpu.SetDataC_d(nullptr), 2);
    EXPECT_EQ(GetCapturedStderr(), "Error(QFFTCUDAcore::SetDataC_d): Invalid source pointer.\n");
    CaptureStderr();
    // All null arguments return 2, but only SetDataC_d prints a message; these three stay silent.
    EXPECT_EQ(m_gpu.MultiplyC_d(nullptr), 2);
    EXPECT_EQ(m_gpu.GetDataC_d(nullptr), 2);
    EXPECT_EQ(m_gpu.GetDataPow_d(nullptr), 2);
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(GpuEmu, CoreInitFailures)
{
    const int dims[2] = {8, 8};
    // The expected result tells which step of Init failed. When only the final clearing fails,
    // memory and plan exist already and the core still counts as initialised.
    struct Case {
        kdevemu::Call call;
        int code;
        int expected;
        int initialised;
    };
    const Case cases[] = {{kdevemu::Call::Malloc, kdev::ErrorMemoryAllocation, 3, 0},
                          {kdevemu::Call::FftPlan, kdev::FftAllocFailed, 5, 0},
                          {kdevemu::Call::Memset, kdev::ErrorInvalidValue, 7, 1}};
    for (const Case& c : cases) {
        // The core is destroyed at the end of each pass, so the count after the loop shows whether
        // a partly failed Init leaves memory behind.
        QFFTCUDAcore core;
        kdevemu::FailNext(c.call, c.code);
        CaptureStderr();
        EXPECT_EQ(core.Init(dims), c.expected);
        GetCapturedStderr();
        EXPECT_EQ(core.IsInitialized(), c.initialised);
    }
    EXPECT_EQ(kdevemu::LiveAllocations(), 0);
}

// A million terms is enough for plain float summation to drift, so the reference sums are kept in
// double and the tolerances are relative, one part in a million.
TEST_F(GpuEmu, ReductionsMatchDoubleSum)
{
    const uint32_t n = 1000000;
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(0.f, 1.f);
    std::vector<float> a(n), b(n);
    std::vector<DevComplex> c(n);
    double dot = 0, cdot = 0, pow = 0;
    for (uint32_t i = 0; i < n; ++i) {
        a[i] = d(gen);
        b[i] = d(gen);
        c[i] = DevComplex{d(gen) - 0.5f, d(gen) - 0.5f};
        dot += (double)a[i] * b[i];
        const double p = (double)c[i].re * c[i].re + (double)c[i].im * c[i].im;
        pow += p;
        cdot += p * b[i];
    }
    // The grid is rounded up: 1000000 elements need 3907 blocks of 256.
    const ArrayOpConfig cfg{n, 256, (n + 255) / 256};
    float r = 0;
    ASSERT_EQ(ArrayOpFDot(&r, a.data(), b.data(), &cfg), 0);
    EXPECT_NEAR(r, dot, 1e-6 * dot);
    // The complex overload weights the power of each element of c with b, which is the sum kept in
    // cdot.
    ASSERT_EQ(ArrayOpFDot(&r, c.data(), b.data(), &cfg), 0);
    EXPECT_NEAR(r, cdot, 1e-6 * cdot);
    ASSERT_EQ(ArrayOpCPowSum(&r, c.data(), 2.f, &cfg), 0);
    EXPECT_NEAR(r, 2 * pow, 2e-6 * pow);
    ASSERT_EQ(ArrayOpCPowFMulSum(&r, c.data(), b.data(), 0.5f, &cfg), 0);
    EXPECT_NEAR(r, 0.5 * cdot, 0.5e-6 * cdot);
}

TEST_F(GpuEmu, ReductionEdgeCases)
{
    const float a[3] = {1.5f, 2.f, 4.f};
    const float b[3] = {3.f, 0.25f, -1.f};
    float r = -1;
    // Unlike the element-wise launchers, a reduction accepts an empty grid: it succeeds and gives
    // 0. The start value of -1 shows that the result is really written.
    const ArrayOpConfig none{0, 256, 0};
    EXPECT_EQ(ArrayOpFDot(&r, a, b, &none), 0);
    EXPECT_EQ(r, 0.f);
    const ArrayOpConfig one{1, 256, 1};
    EXPECT_EQ(ArrayOpFDot(&r, a, b, &one), 0);
    EXPECT_EQ(r, 4.5f);
    // The list names element 2 twice and skips element 1.
    const int m[3] = {2, 0, 2};
    // The count is the length of the index list, not of the data arrays.
    const ArrayOpConfig list{3, 256, 1};
    EXPECT_EQ(ArrayOpMaskFDot(&r, m, a, b, &list), 0);
    // Element 2 gives 4 * -1 = -4 and counts twice, element 0 gives 1.5 * 3 = 4.5.
    EXPECT_EQ(r, -4.f + 4.5f - 4.f);
    const DevComplex c[3] = {{1.f, 1.f}, {0.f, 3.f}, {2.f, 0.f}};
    EXPECT_EQ(ArrayOpMaskFDot(&r, m, c, b, &list), 0);
    // The powers of c[2] and c[0] are 4 and 2, weighted with -1 and 3.
    EXPECT_EQ(r, -4.f + 6.f - 4.f);
    std::vector<DevComplex> ones(5000, DevComplex{1.f, 0.f});
    const ArrayOpConfig many{5000, 256, 20};
    EXPECT_EQ(ArrayOpCPowSum(&r, ones.data(), 0.f, &many), 0);
    EXPECT_EQ(r, 0.f);
    EXPECT_EQ(ArrayOpCPowSum(&r, ones.data(), 1.f, &many), 0);
    EXPECT_EQ(r, 5000.f);
}

TEST_F(GpuEmu, ReductionBufferFailureAndDeviceReset)
{
    const float a[2] = {1.f, 2.f};
    const ArrayOpConfig cfg{2, 256, 1};
    float r = -1;
    // The reduction needs a host buffer for its results. If that cannot be had, the call returns
    // the device code and sets the result to 0, so the -1 must not survive.
    kdevemu::FailNext(kdevemu::Call::HostAlloc, kdev::ErrorMemoryAllocation);
    EXPECT_EQ(ArrayOpFDot(&r, a, a, &cfg), kdev::ErrorMemoryAllocation);
    EXPECT_EQ(r, 0.f);
    EXPECT_EQ(kdevemu::LiveHostAllocations(), 0);
    // The next call allocates and works.
    EXPECT_EQ(ArrayOpFDot(&r, a, a, &cfg), 0);
    EXPECT_EQ(r, 5.f);
    // The buffer is kept after the call for the next reduction, hence one live allocation.
    EXPECT_EQ(kdevemu::LiveHostAllocations(), 1);
    // A device reset releases the buffer; the reduction allocates a new one afterwards.
    QMultiSlice ms;
    ms.ResetCurrentGPU();
    EXPECT_EQ(kdevemu::LiveHostAllocations(), 0);
    EXPECT_EQ(ArrayOpFDot(&r, a, a, &cfg), 0);
    EXPECT_EQ(r, 5.f);
    // Without a device reset the kept buffer goes away through this explicit call.
    ArrayOpReleaseReducers();
    EXPECT_EQ(kdevemu::LiveHostAllocations(), 0);
}

TEST_F(GpuEmu, ReductionBufferFollowsTheCurrentDevice)
{
    // Device 0 cannot run a reduction block at all; device 1, the one in use, can.
    kdevemu::SetDeviceCount(2);
    kdev::DeviceProps small = kdevemu::Props();
    // A block of 256 threads, as the configuration below asks for, does not fit this limit.
    small.maxThreadsPerMultiProcessor = 128;
    kdevemu::SetDeviceProps(0, small);
    ASSERT_EQ(kdev::SetDevice(1), 0);
    std::vector<float> a(3000, 0.5f), b(3000, 2.f);
    const ArrayOpConfig cfg{3000, 256, 12};
    float r = -1;
    EXPECT_EQ(ArrayOpFDot(&r, a.data(), b.data(), &cfg), 0);
    // 3000 terms of 0.5 * 2; the 12 blocks hold 3072 threads.
    EXPECT_EQ(r, 3000.f);
    // Back on device 0 the buffer is sized anew from its properties, and the launch is refused.
    ASSERT_EQ(kdev::SetDevice(0), 0);
    EXPECT_EQ(ArrayOpFDot(&r, a.data(), b.data(), &cfg), kdev::ErrorInvalidConfiguration);
    // A refused launch also leaves 0, not the 3000 of the call before.
    EXPECT_EQ(r, 0.f);
    ArrayOpReleaseReducers();
}

TEST_F(GpuEmu, EngineDeviceAllocation)
{
    // A device of 64 MB, which the memory figures in the messages below depend on.
    kdevemu::Reset(64ull << 20);
    QMultiSlice ms;
    EXPECT_EQ(ms.GetGPUNum(), 1);
    char name[256];
    ASSERT_EQ(ms.GetGPUName(0, name), 0);
    EXPECT_STREQ(name, "Kestran host emulation");
    EXPECT_EQ(ms.SetCurrentGPU(0), 0);

    float* slot = nullptr;
    ASSERT_EQ(ms.AllocMem_d(slot, 1024, "Test", "buffer", true), 0);
    ASSERT_NE(slot, nullptr);
    // 1024 bytes are 256 floats, so this is the last one and the clearing reached the end.
    EXPECT_EQ(slot[255], 0.f);
    // More than free: refused, slot kept.
    float* const kept = slot;
    CaptureStderr();
    // The 1024 bytes held by the slot leave slightly less than 64 MB, which the message cuts to
    // 63. The size is checked before the old buffer is given up.
    EXPECT_EQ(ms.AllocMem_d(slot, 65ull << 20, "Test", "buffer", true), 1);
    EXPECT_EQ(GetCapturedStderr(), "Error: requested memory (65 MB) is larger than available memory (63 MB).\n");
    EXPECT_EQ(slot, kept);
    // 0 bytes releases and leaves null.
    EXPECT_EQ(ms.AllocMem_d(slot, 0, "Test", "buffer", true), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(kdevemu::LiveAllocations(), 0);

    kdevemu::FailNext(kdevemu::Call::Malloc, kdev::ErrorMemoryAllocation);
    CaptureStderr();
    // 2 MB would fit, so the request passes the size check and fails in the allocation itself,
    // with result 2. The slot was released above, so the full 64 MB are shown as available.
    EXPECT_EQ(ms.AllocMem_d(slot, 2ull << 20, "PropagatorSetup", "propagators", false), 2);
    EXPECT_EQ(GetCapturedStderr(), "Error: (PropagatorSetup): Failed to allocate device memory (propagators), code: 2\n"
                                   "  - out of memory\n"
                                   "  - requested device memory [MB]: 2\n"
                                   "  - available device memory [MB]: 64\n");
    EXPECT_EQ(ms.m_nLastCUDAError, 2);
    EXPECT_EQ(ms.m_strLastCUDAError, "out of memory");

    kdevemu::FailNext(kdevemu::Call::Memset, kdev::ErrorInvalidValue);
    CaptureStderr();
    // The last argument asks for cleared memory; a failure of that step after the allocation has
    // its own result, 3.
    EXPECT_EQ(ms.AllocMem_d(slot, 4096, "InitCore", "kx field", true), 3);
    EXPECT_EQ(GetCapturedStderr(), "Error: (InitCore): Failed to zeroe device memory (kx field), code: 1\n"
                                   "  - invalid argument\n");
    // After a failed clearing the slot can still be freed in the usual way and ends up null.
    ms.FreeMem_d(slot);
    EXPECT_EQ(slot, nullptr);
}

} // namespace
