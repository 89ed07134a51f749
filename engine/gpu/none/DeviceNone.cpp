// The device layer of a build without CUDA: there is no device, and every call says so with the
// runtime's own code for that case.
#include "engine/gpu/ArrayOps.h"
#include "engine/gpu/DeviceLayer.h"

namespace kdev {

int GetDeviceCount(int* count)
{
    *count = 0;
    // The count is set to 0 as well, so a caller that looks only at the number also finds no
    // device.
    return ErrorNoDevice;
}
int GetDeviceProperties(DeviceProps*, int)
{
    return ErrorNoDevice;
}
int SetDevice(int)
{
    return ErrorNoDevice;
}
int GetDevice(int* device)
{
    *device = 0;
    return ErrorNoDevice;
}
int DeviceReset()
{
    // The release still runs, although the reset itself reports that there is no device.
    ArrayOpReleaseReducers();
    return ErrorNoDevice;
}
int MemGetInfo(uint64_t* freeBytes, uint64_t* totalBytes)
{
    *freeBytes = 0;
    *totalBytes = 0;
    return ErrorNoDevice;
}
// The pointer is nulled, so passing it on to Free after the failure succeeds.
int Malloc(void** ptr, uint64_t)
{
    *ptr = nullptr;
    return ErrorNoDevice;
}
int Free(void* ptr)
{
    // Malloc hands out nothing here, so null is the only pointer that can be released; any other
    // is refused.
    return ptr == nullptr ? Success : ErrorInvalidDevicePointer;
}
int Memset(void*, int, uint64_t)
{
    return ErrorNoDevice;
}
int Memcpy(void*, const void*, uint64_t, CopyKind)
{
    return ErrorNoDevice;
}
int DeviceSynchronize()
{
    return ErrorNoDevice;
}
int GetLastError()
{
    // The launchers of this build do nothing and return nothing, so this constant is how a caller
    // learns that a launch did not run. It is not cleared by reading.
    return ErrorNoDevice;
}
const char* GetErrorString(int code)
{
    switch (code) {
    case Success: return "no error";
    case ErrorInvalidValue: return "invalid argument";
    case ErrorMemoryAllocation: return "out of memory";
    case ErrorInvalidConfiguration: return "invalid configuration argument";
    case ErrorInvalidDevicePointer: return "invalid device pointer";
    case ErrorNoDevice: return "no CUDA-capable device is detected (built without CUDA)";
    case ErrorInvalidDevice: return "invalid device ordinal";
    default: return "unrecognized error code";
    }
}
int HostAlloc(void** ptr, uint64_t)
{
    *ptr = nullptr;
    return ErrorNoDevice;
}
int FreeHost(void* ptr)
{
    return ptr == nullptr ? Success : ErrorInvalidValue;
}
int FftPlan2d(FftHandle* plan, int, int)
{
    *plan = 0;
    // The FFT calls answer with FFT result codes instead of ErrorNoDevice, as their callers expect
    // that set.
    return FftSetupFailed;
}
int FftExecC2C(FftHandle, void*, int)
{
    return FftInvalidPlan;
}
int FftDestroy(FftHandle)
{
    return FftInvalidPlan;
}

} // namespace kdev
