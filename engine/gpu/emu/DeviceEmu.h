// Host emulation of the device layer, for tests only: device memory on the heap, kernels as host
// loops over the shared element functions, FFTW in place of cuFFT. The program never links it.
#pragma once

#include "engine/gpu/DeviceLayer.h"

#include <cstdint>

namespace kdevemu {

// Calls whose next use can be made to fail once.
enum class Call { Malloc, Memset, Memcpy, Launch, Synchronize, MemGetInfo, HostAlloc, FftPlan, FftExec };

// Back to one device of the given memory, no pending failures, everything freed.
void Reset(uint64_t totalBytes = 1ull << 30);
void SetDeviceCount(int count);
void SetBlockSize(uint32_t blockSize);
// Properties reported for every device (the reductions size their buffers from them).
kdev::DeviceProps& Props();
// Properties of one device in place of the common ones (until Reset).
void SetDeviceProps(int device, const kdev::DeviceProps& props);
// The next call of this kind fails with code (a runtime code, or a cuFFT result for the FFT calls).
void FailNext(Call call, int code);
// The call of this kind after `skip` successful ones fails with code.
void FailAfter(Call call, int skip, int code);
// Calls of this kind made since Reset (failed ones included).
uint64_t CallCount(Call call);
uint64_t AllocatedBytes();
int LiveAllocations();
int LiveHostAllocations();

} // namespace kdevemu
