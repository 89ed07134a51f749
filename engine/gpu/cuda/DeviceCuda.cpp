// The device layer on the CUDA runtime and cuFFT.
#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstring>
#include <cuda_runtime_api.h>
#include <cufft.h>

namespace kdev {

namespace {
cudaMemcpyKind ToCuda(CopyKind kind)
{
    switch (kind) {
    case CopyKind::HostToHost: return cudaMemcpyHostToHost;
    case CopyKind::HostToDevice: return cudaMemcpyHostToDevice;
    case CopyKind::DeviceToHost: return cudaMemcpyDeviceToHost;
    case CopyKind::DeviceToDevice: return cudaMemcpyDeviceToDevice;
    }
    return cudaMemcpyDefault;
}
} // namespace

int GetDeviceCount(int* count)
{
    *count = 0;
    const cudaError_t err = cudaGetDeviceCount(count);
    if (err != cudaSuccess)
        *count = 0;
    return (int)err;
}

int GetDeviceProperties(DeviceProps* props, int device)
{
    cudaDeviceProp p;
    std::memset(&p, 0, sizeof p);
    const cudaError_t err = cudaGetDeviceProperties(&p, device);
    if (err != cudaSuccess)
        return (int)err;
    static_assert(sizeof p.name == sizeof props->name);
    std::memcpy(props->name, p.name, sizeof props->name);
    props->name[sizeof props->name - 1] = '\0';
    props->major = p.major;
    props->minor = p.minor;
    props->maxThreadsPerBlock = p.maxThreadsPerBlock;
    props->maxThreadsPerMultiProcessor = p.maxThreadsPerMultiProcessor;
    props->multiProcessorCount = p.multiProcessorCount;
    props->totalGlobalMem = p.totalGlobalMem;
    return 0;
}

int SetDevice(int device)
{
    return (int)cudaSetDevice(device);
}

int GetDevice(int* device)
{
    return (int)cudaGetDevice(device);
}

int DeviceReset()
{
    ArrayOpReleaseReducers();
    return (int)cudaDeviceReset();
}

int MemGetInfo(uint64_t* freeBytes, uint64_t* totalBytes)
{
    size_t f = 0, t = 0;
    const cudaError_t err = cudaMemGetInfo(&f, &t);
    *freeBytes = err == cudaSuccess ? f : 0;
    *totalBytes = err == cudaSuccess ? t : 0;
    return (int)err;
}

int Malloc(void** ptr, uint64_t bytes)
{
    *ptr = nullptr;
    const cudaError_t err = cudaMalloc(ptr, bytes);
    if (err != cudaSuccess)
        *ptr = nullptr;
    return (int)err;
}

int Free(void* ptr)
{
    return (int)cudaFree(ptr);
}

int Memset(void* ptr, int value, uint64_t bytes)
{
    return (int)cudaMemset(ptr, value, bytes);
}

int Memcpy(void* dst, const void* src, uint64_t bytes, CopyKind kind)
{
    return (int)cudaMemcpy(dst, src, bytes, ToCuda(kind));
}

int DeviceSynchronize()
{
    return (int)cudaDeviceSynchronize();
}

int GetLastError()
{
    return (int)cudaGetLastError();
}

const char* GetErrorString(int code)
{
    return cudaGetErrorString((cudaError_t)code);
}

int HostAlloc(void** ptr, uint64_t bytes)
{
    *ptr = nullptr;
    const cudaError_t err = cudaHostAlloc(ptr, bytes, cudaHostAllocDefault);
    if (err != cudaSuccess)
        *ptr = nullptr;
    return (int)err;
}

int FreeHost(void* ptr)
{
    return (int)cudaFreeHost(ptr);
}

int FftPlan2d(FftHandle* plan, int ny, int nx)
{
    cufftHandle h = 0;
    const cufftResult r = cufftPlan2d(&h, ny, nx, CUFFT_C2C);
    // Handles are passed out one up, so that 0 can mean "no plan" whatever cuFFT numbers them from.
    *plan = r == CUFFT_SUCCESS ? (FftHandle)h + 1 : 0;
    return (int)r;
}

int FftExecC2C(FftHandle plan, void* data, int direction)
{
    auto* d = static_cast<cufftComplex*>(data);
    return (int)cufftExecC2C((cufftHandle)(plan - 1), d, d, direction < 0 ? CUFFT_FORWARD : CUFFT_INVERSE);
}

int FftDestroy(FftHandle plan)
{
    return (int)cufftDestroy((cufftHandle)(plan - 1));
}

} // namespace kdev
