// GPU device management of the engine object: listing and choosing devices, memory queries,
// device allocation with a free-memory check, and the record of the last runtime failure.
#include "engine/MultiSlice.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstdio>
#include <cstring>

// Codes of zero or below are ignored, so the record keeps the last real failure even after later
// calls succeed. The message is only printed; what is stored is the runtime's own text and the
// code.
void QMultiSlice::PostCUDAError(const char* message, int code)
{
    if (code <= 0)
        return;
    m_strLastCUDAError = kdev::GetErrorString(code);
    m_nLastCUDAError = code;
    fprintf(stderr, "Error: %s, code: %d\n", message, code);
    fprintf(stderr, "  - %s\n", m_strLastCUDAError.c_str());
}

// A failed query also gives 0 and looks like a machine without devices; only the error record
// tells the two apart.
int QMultiSlice::GetGPUNum()
{
    int count = 0;
    const int err = kdev::GetDeviceCount(&count);
    if (err != 0) {
        PostCUDAError("(GetGPUNum): Failed to retrieve number of GPU devices", err);
        return 0;
    }
    return count;
}

// The whole fixed-size name array is copied, so the caller's buffer must hold at least sizeof
// props.name bytes whatever the length of the name. On failure it is not written.
int QMultiSlice::GetGPUName(int device, char* name)
{
    kdev::DeviceProps props{};
    const int err = kdev::GetDeviceProperties(&props, device);
    if (err != 0) {
        PostCUDAError("(GetGPUName): Failed to retrieve GPU devices properties", err);
        return 1;
    }
    std::memcpy(name, props.name, sizeof props.name);
    return 0;
}

// Code 1 leaves all outputs as they were. With code 2 the version numbers and the thread limit are
// already set, but totalMem is not.
int QMultiSlice::GetGPUStats(int device, int& major, int& minor, int& maxThreadsPerBlock, uint64_t& totalMem,
                             uint64_t& freeMem)
{
    kdev::DeviceProps props{};
    int err = kdev::GetDeviceProperties(&props, device);
    if (err != 0) {
        PostCUDAError("(GetGPUStats): Failed to retrieve GPU devices properties", err);
        return 1;
    }
    major = props.major;
    minor = props.minor;
    maxThreadsPerBlock = props.maxThreadsPerBlock;
    // The memory query answers for the current device only; the total comes from the asked device's own
    // properties, so a list of devices shows each one's size. Free memory is that of the current device:
    // asking another device would create a context on it.
    uint64_t total = 0;
    err = kdev::MemGetInfo(&freeMem, &total);
    if (err != 0) {
        PostCUDAError("(GetGPUStats): Failed to retrieve memory state of device", err);
        return 2;
    }
    totalMem = props.totalGlobalMem;
    return 0;
}

// Later memory queries and allocations refer to the device chosen here.
int QMultiSlice::SetCurrentGPU(int device)
{
    const int err = kdev::SetDevice(device);
    if (err != 0) {
        PostCUDAError("(SetCurrentGPU): Failed to set current GPU device", err);
        return 1;
    }
    return 0;
}

// There is no return value, so a failure shows only in the error record.
void QMultiSlice::ResetCurrentGPU()
{
    const int err = kdev::DeviceReset();
    if (err != 0)
        PostCUDAError("(ResetCurrentGPU): Failed to reset current GPU device", err);
}

// Mind the order: this method takes total first, whereas the runtime call takes free memory first.
int QMultiSlice::GetGPUMemInfo(uint64_t& total, uint64_t& freeMem)
{
    const int err = kdev::MemGetInfo(&freeMem, &total);
    if (err != 0) {
        PostCUDAError("(GetGPUMemInfo): Failed to retrieve memory state of device", err);
        return 1;
    }
    return 0;
}

// Follows a failed allocation with the sizes involved. Shifting by 20 bits rounds down to whole
// MB, so 1572864 bytes print as 1. If the query itself fails, its error replaces the allocation
// error in the record.
void QMultiSlice::PostMemInfo_d(uint64_t bytes)
{
    uint64_t freeMem = 0, total = 0;
    const int err = kdev::MemGetInfo(&freeMem, &total);
    if (err != 0) {
        PostCUDAError("(GetGPUMemInfo): Failed to retrieve memory state of device", err);
        return;
    }
    fprintf(stderr, "  - requested device memory [MB]: %llu\n", (unsigned long long)(bytes >> 20));
    fprintf(stderr, "  - available device memory [MB]: %llu\n", (unsigned long long)(freeMem >> 20));
}

// Replaces the buffer in *slot, which must be null or a live device allocation. The size check
// comes before the old buffer is freed: on code 1 the old buffer survives, but its memory does not
// count as available either. Code 2 leaves null, code 3 a buffer that is allocated but not zeroed.
int QMultiSlice::AllocMem_d(void** slot, uint64_t bytes, const char* caller, const char* buffer, bool zero)
{
    uint64_t freeMem = 0, total = 0;
    int err = kdev::MemGetInfo(&freeMem, &total);
    if (err != 0) {
        PostCUDAError("(GetGPUMemInfo): Failed to retrieve memory state of device", err);
        // An unknown amount counts as none, so each request above zero bytes is refused with code
        // 1.
        freeMem = 0;
    }
    if (bytes > freeMem) {
        fprintf(stderr, "Error: requested memory (%llu MB) is larger than available memory (%llu MB).\n",
                (unsigned long long)(bytes >> 20), (unsigned long long)(freeMem >> 20));
        return 1;
    }
    FreeMem_d(slot);
    // A request of zero bytes is a way to release the buffer: it succeeds and leaves null.
    if (bytes == 0)
        return 0;
    err = kdev::Malloc(slot, bytes);
    if (err != 0) {
        *slot = nullptr;
        snprintf(m_msg, sizeof m_msg, "(%s): Failed to allocate device memory (%s)", caller, buffer);
        PostCUDAError(m_msg, err);
        PostMemInfo_d(bytes);
        return 2;
    }
    if (zero) {
        err = kdev::Memset(*slot, 0, bytes);
        if (err != 0) {
            snprintf(m_msg, sizeof m_msg, "(%s): Failed to zeroe device memory (%s)", caller, buffer);
            PostCUDAError(m_msg, err);
            return 3;
        }
    }
    return 0;
}

// Takes the address of the pointer so that it can be nulled; a second call then does nothing.
void QMultiSlice::FreeMem_d(void** slot)
{
    if (*slot != nullptr)
        kdev::Free(*slot);
    *slot = nullptr;
}
