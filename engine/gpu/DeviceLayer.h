// The engine's only door to the GPU runtime. Every device call of the engine (memory, copies,
// device choice, synchronisation, errors, FFT plans) goes through these functions, so that a
// build without CUDA links a stand-in that reports no device, and tests can link a host
// emulation instead. Codes are the CUDA runtime's error numbers (0 = success).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdev {

// The runtime codes the engine itself produces or tests for.
enum : int {
    Success = 0,
    ErrorInvalidValue = 1,
    ErrorMemoryAllocation = 2,
    ErrorInvalidConfiguration = 9,
    ErrorInvalidDevicePointer = 17,
    ErrorInsufficientDriver = 35,
    ErrorNoDevice = 100,
    ErrorInvalidDevice = 101,
};

// cuFFT result codes used outside the layer.
enum : int {
    FftSuccess = 0,
    FftInvalidPlan = 1,
    FftAllocFailed = 2,
    FftExecFailed = 6,
    FftSetupFailed = 7,
    FftInvalidSize = 8,
};

enum : int { FftForward = -1, FftInverse = 1 };

enum class CopyKind { HostToHost = 0, HostToDevice = 1, DeviceToHost = 2, DeviceToDevice = 3 };

// The device properties the engine reads.
struct DeviceProps {
    char name[256];
    int major;
    int minor;
    int maxThreadsPerBlock;
    int maxThreadsPerMultiProcessor;
    int multiProcessorCount;
    uint64_t totalGlobalMem;
};

using FftHandle = int; // 0 = no plan

int GetDeviceCount(int* count);
int GetDeviceProperties(DeviceProps* props, int device);
int SetDevice(int device);
// The device that this thread's calls go to.
int GetDevice(int* device);
// Releases what the engine keeps per device context (reduction buffers), then resets the device.
int DeviceReset();
int MemGetInfo(uint64_t* freeBytes, uint64_t* totalBytes);
int Malloc(void** ptr, uint64_t bytes);
int Free(void* ptr);
int Memset(void* ptr, int value, uint64_t bytes);
int Memcpy(void* dst, const void* src, uint64_t bytes, CopyKind kind);
int DeviceSynchronize();
int GetLastError();
const char* GetErrorString(int code);
// Page-locked host memory.
int HostAlloc(void** ptr, uint64_t bytes);
int FreeHost(void* ptr);

// Single-precision complex 2-D transforms in place, unnormalised; ny rows of nx columns.
int FftPlan2d(FftHandle* plan, int ny, int nx);
int FftExecC2C(FftHandle plan, void* data, int direction);
int FftDestroy(FftHandle plan);

} // namespace kdev
