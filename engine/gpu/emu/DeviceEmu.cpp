/*
 * Plays the part of a GPU runtime in host memory. The kdev calls keep device blocks, host blocks
 * and FFT plans in one shared EmuState behind its lock, while the kdevemu calls set that state up,
 * plant failures and read the counters. A call that can be made to fail asks TakeFailure first,
 * then checks its arguments, then does the work. Runtime error codes pass through Record into a
 * per-thread last error that GetLastError collects; FFT results use their own codes and are only
 * returned.
 */
#include "engine/gpu/emu/DeviceEmu.h"

#include "engine/gpu/ArrayOps.h"

#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <map>
#include <mutex>

namespace {

struct FftPlan {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// The lock guards the maps and counters and is not recursive, so code that holds it must not call
// a kdev or kdevemu function that takes it again.
struct EmuState {
    std::mutex lock;
    uint64_t total = 1ull << 30;
    // Sum of the sizes in blocks. It stays at or below total, because Malloc refuses more and
    // Reset frees everything before it changes total; the subtraction in Malloc relies on this.
    uint64_t allocated = 0;
    int deviceCount = 1;
    int current = 0;
    uint32_t blockSize = 256;
    kdev::DeviceProps props{"Kestran host emulation", 8, 6, 1024, 1536, 8, 1ull << 30};
    std::map<int, kdev::DeviceProps> deviceProps; // devices that differ from props
    // Keyed by the exact pointer handed out, with the size asked for. Membership here is what
    // makes a pointer valid for Free.
    std::map<void*, uint64_t> blocks;
    std::map<void*, uint64_t> hostBlocks;
    std::map<int, FftPlan> plans;
    // Starts at 1 so that 0 can mean "no plan", and only ever grows, so a handle from before a
    // reset cannot name a later plan.
    int nextPlan = 1;
    struct Pending {
        int skip;
        int code;
    };
    // Holds one pending failure for each kind of call; planting a second replaces the first.
    std::map<kdevemu::Call, Pending> failures;
    std::map<kdevemu::Call, uint64_t> calls; // made since Reset, by kind
};

EmuState& State()
{
    static EmuState s;
    return s;
}

thread_local int t_lastError = 0;

int Record(int err)
{
    // Success leaves an earlier error in place, so a failure stays visible until GetLastError
    // collects it.
    if (err != 0)
        t_lastError = err;
    return err;
}

// The pending failure for this call, consumed; 0 when none. Caller holds the lock.
int TakeFailure(EmuState& s, kdevemu::Call call)
{
    // Counted before the failure is looked up, so failed calls are included in CallCount.
    ++s.calls[call];
    auto it = s.failures.find(call);
    if (it == s.failures.end())
        return 0;
    // With skip 2, the first two calls lower it to 1 and then 0 and succeed; the third finds 0,
    // returns the code and removes the entry, so the fourth succeeds again.
    if (it->second.skip > 0) {
        --it->second.skip;
        return 0;
    }
    const int code = it->second.code;
    s.failures.erase(it);
    return code;
}

// Either half may be null, which lets FftPlan2d clean up after only one direction could be
// planned.
void DestroyPlan(FftPlan& p)
{
    if (p.forward)
        fftwf_destroy_plan(p.forward);
    if (p.inverse)
        fftwf_destroy_plan(p.inverse);
    p = FftPlan{};
}

// The caller holds the lock. Only device blocks and plans go; host blocks stay until FreeHost.
void FreeEverything(EmuState& s)
{
    for (auto& [ptr, size] : s.blocks)
        std::free(ptr);
    s.blocks.clear();
    s.allocated = 0;
    for (auto& [id, plan] : s.plans)
        DestroyPlan(plan);
    s.plans.clear();
}

} // namespace

namespace kdevemu {

void Reset(uint64_t totalBytes)
{
    // Must run before the lock is taken: any kdev call made while releasing the reducers would
    // lock the same mutex again and hang.
    ArrayOpReleaseReducers();
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    FreeEverything(s);
    s.total = totalBytes;
    s.props.totalGlobalMem = totalBytes;
    s.deviceCount = 1;
    s.current = 0;
    s.blockSize = 256;
    s.deviceProps.clear();
    s.failures.clear();
    s.calls.clear();
    t_lastError = 0;
}

void SetDeviceCount(int count)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().deviceCount = count;
}

void SetBlockSize(uint32_t blockSize)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().blockSize = blockSize;
}

// Returns a live reference, so an edit shows in the next GetDeviceProperties for each device
// without an entry of its own.
kdev::DeviceProps& Props()
{
    return State().props;
}

void SetDeviceProps(int device, const kdev::DeviceProps& props)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().deviceProps[device] = props;
}

uint64_t CallCount(Call call)
{
    std::lock_guard<std::mutex> lock(State().lock);
    const auto it = State().calls.find(call);
    return it == State().calls.end() ? 0 : it->second;
}

void FailNext(Call call, int code)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().failures[call] = {0, code};
}

void FailAfter(Call call, int skip, int code)
{
    std::lock_guard<std::mutex> lock(State().lock);
    State().failures[call] = {skip, code};
}

uint64_t AllocatedBytes()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().allocated;
}

int LiveAllocations()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return (int)State().blocks.size();
}

int LiveHostAllocations()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return (int)State().hostBlocks.size();
}

// For the emulated launches (ArrayOpsEmu.cpp).
int TakeLaunchFailure()
{
    // The launchers return nothing, so they pass a code from here to SetLastError, and the caller
    // learns of it through GetLastError.
    std::lock_guard<std::mutex> lock(State().lock);
    return TakeFailure(State(), Call::Launch);
}

uint32_t EmuBlockSize()
{
    std::lock_guard<std::mutex> lock(State().lock);
    return State().blockSize;
}

void SetLastError(int err)
{
    Record(err);
}

} // namespace kdevemu

namespace kdev {

int GetDeviceCount(int* count)
{
    std::lock_guard<std::mutex> lock(State().lock);
    *count = State().deviceCount;
    return *count > 0 ? 0 : Record(ErrorNoDevice);
}

int GetDeviceProperties(DeviceProps* props, int device)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    // The code tells a bad ordinal from having no device: with one device, ordinal 1 is
    // ErrorInvalidDevice; with a count of 0, ordinal 0 is ErrorNoDevice.
    if (device < 0 || device >= s.deviceCount)
        return Record(s.deviceCount > 0 ? ErrorInvalidDevice : ErrorNoDevice);
    const auto own = s.deviceProps.find(device);
    *props = own != s.deviceProps.end() ? own->second : s.props;
    return 0;
}

int GetDevice(int* device)
{
    std::lock_guard<std::mutex> lock(State().lock);
    *device = State().current;
    return 0;
}

int SetDevice(int device)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    if (device < 0 || device >= s.deviceCount)
        return Record(s.deviceCount > 0 ? ErrorInvalidDevice : ErrorNoDevice);
    s.current = device;
    return 0;
}

int DeviceReset()
{
    // Before the lock, for the same reason as in Reset. Planted failures, call counts and the
    // current device survive a DeviceReset, unlike a Reset.
    ArrayOpReleaseReducers();
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    FreeEverything(s);
    return 0;
}

int MemGetInfo(uint64_t* freeBytes, uint64_t* totalBytes)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    // Both outputs are zeroed on a planted failure, so a caller that ignores the result sees no
    // memory rather than stale numbers.
    if (int err = TakeFailure(s, kdevemu::Call::MemGetInfo)) {
        *freeBytes = *totalBytes = 0;
        return Record(err);
    }
    *totalBytes = s.total;
    *freeBytes = s.total > s.allocated ? s.total - s.allocated : 0;
    return 0;
}

int Malloc(void** ptr, uint64_t bytes)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    *ptr = nullptr;
    if (int err = TakeFailure(s, kdevemu::Call::Malloc))
        return Record(err);
    // Compared by subtraction because allocated + bytes could wrap for a huge request and pass.
    // With 1000 total and 900 allocated, 100 bytes fit and 101 do not.
    if (bytes > s.total - s.allocated)
        return Record(ErrorMemoryAllocation);
    // malloc(0) may return null, which would look like exhausted memory. One real byte gives a
    // unique pointer, still booked with size 0.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p == nullptr)
        return Record(ErrorMemoryAllocation);
    // Fresh device memory holds garbage; make that visible to tests that forget to clear.
    std::memset(p, 0xA5, bytes);
    s.blocks[p] = bytes;
    s.allocated += bytes;
    *ptr = p;
    return 0;
}

int Free(void* ptr)
{
    if (ptr == nullptr)
        return 0;
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    // Only the start of a block is found; a pointer into its middle is refused, as is one already
    // freed.
    auto it = s.blocks.find(ptr);
    if (it == s.blocks.end())
        return Record(ErrorInvalidDevicePointer);
    s.allocated -= it->second;
    s.blocks.erase(it);
    std::free(ptr);
    return 0;
}

int Memset(void* ptr, int value, uint64_t bytes)
{
    {
        // The lock covers only the failure check, so a long fill does not hold up other threads.
        std::lock_guard<std::mutex> lock(State().lock);
        if (int err = TakeFailure(State(), kdevemu::Call::Memset))
            return Record(err);
    }
    // A null pointer with zero bytes is accepted and does nothing.
    if (ptr == nullptr && bytes > 0)
        return Record(ErrorInvalidValue);
    if (bytes > 0)
        std::memset(ptr, value, bytes);
    return 0;
}

// The copy kind is ignored because both sides are ordinary host memory here. memmove keeps
// overlapping ranges correct.
int Memcpy(void* dst, const void* src, uint64_t bytes, CopyKind)
{
    {
        std::lock_guard<std::mutex> lock(State().lock);
        if (int err = TakeFailure(State(), kdevemu::Call::Memcpy))
            return Record(err);
    }
    if ((dst == nullptr || src == nullptr) && bytes > 0)
        return Record(ErrorInvalidValue);
    if (bytes > 0)
        std::memmove(dst, src, bytes);
    return 0;
}

int DeviceSynchronize()
{
    std::lock_guard<std::mutex> lock(State().lock);
    // Record ignores 0, so a successful synchronize does not hide an error left by an earlier
    // launch.
    return Record(TakeFailure(State(), kdevemu::Call::Synchronize));
}

int GetLastError()
{
    // Reading clears the error, so a second call returns 0. Only errors recorded on the calling
    // thread are seen.
    const int err = t_lastError;
    t_lastError = 0;
    return err;
}

const char* GetErrorString(int code)
{
    switch (code) {
    case Success: return "no error";
    case ErrorInvalidValue: return "invalid argument";
    case ErrorMemoryAllocation: return "out of memory";
    case ErrorInvalidConfiguration: return "invalid configuration argument";
    case ErrorInvalidDevicePointer: return "invalid device pointer";
    case ErrorNoDevice: return "no CUDA-capable device is detected";
    case ErrorInvalidDevice: return "invalid device ordinal";
    default: return "unrecognized error code";
    }
}

int HostAlloc(void** ptr, uint64_t bytes)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    *ptr = nullptr;
    if (int err = TakeFailure(s, kdevemu::Call::HostAlloc))
        return Record(err);
    void* p = std::malloc(bytes ? bytes : 1);
    if (p == nullptr)
        return Record(ErrorMemoryAllocation);
    s.hostBlocks[p] = bytes;
    *ptr = p;
    return 0;
}

int FreeHost(void* ptr)
{
    if (ptr == nullptr)
        return 0;
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.hostBlocks.find(ptr);
    // Host blocks have their own map and error code: a pointer from Malloc is refused here, just
    // as one from HostAlloc is refused by Free.
    if (it == s.hostBlocks.end())
        return Record(ErrorInvalidValue);
    s.hostBlocks.erase(it);
    std::free(ptr);
    return 0;
}

int FftPlan2d(FftHandle* plan, int ny, int nx)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock); // also serialises the FFTW planner
    *plan = 0;
    // Returned without Record, since this is an FFT result and not a runtime code.
    if (int err = TakeFailure(s, kdevemu::Call::FftPlan))
        return err;
    if (nx <= 0 || ny <= 0)
        return FftInvalidSize;
    // Widened before multiplying, because the product of two ints could overflow.
    const size_t n = (size_t)nx * (size_t)ny;
    auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(n * sizeof(fftwf_complex)));
    if (buf == nullptr)
        return FftAllocFailed;
    FftPlan p;
    // The planner is shared with the engine's CPU cores, which may plan on other threads: FFTW's own lock.
    static std::once_flag threadSafe;
    std::call_once(threadSafe, [] { fftwf_make_planner_thread_safe(); });
    // FFTW takes the slowest dimension first, so rows are nx long. The plans are made in place and
    // must be executed in place; FFTW_UNALIGNED lets them run on data of any alignment, and
    // FFTW_ESTIMATE plans without measuring on the buffer.
    p.forward = fftwf_plan_dft_2d(ny, nx, buf, buf, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    p.inverse = fftwf_plan_dft_2d(ny, nx, buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_UNALIGNED);
    // The buffer was needed for planning only; FftExecC2C supplies the real array at each
    // execution.
    fftwf_free(buf);
    if (p.forward == nullptr || p.inverse == nullptr) {
        DestroyPlan(p);
        return FftSetupFailed;
    }
    const int id = s.nextPlan++;
    s.plans[id] = p;
    *plan = id;
    return FftSuccess;
}

int FftExecC2C(FftHandle plan, void* data, int direction)
{
    fftwf_plan p = nullptr;
    {
        EmuState& s = State();
        std::lock_guard<std::mutex> lock(s.lock);
        if (int err = TakeFailure(s, kdevemu::Call::FftExec))
            return err;
        auto it = s.plans.find(plan);
        if (it == s.plans.end())
            return FftInvalidPlan;
        // Negative means forward, the sign FFTW_FORWARD also has; zero and above mean inverse.
        p = direction < 0 ? it->second.forward : it->second.inverse;
    }
    auto* d = static_cast<fftwf_complex*>(data);
    // Runs outside the lock, so the plan must not be destroyed meanwhile. Neither direction is
    // scaled: forward then inverse on a 4 by 4 array multiplies each value by 16.
    fftwf_execute_dft(p, d, d);
    return FftSuccess;
}

int FftDestroy(FftHandle plan)
{
    EmuState& s = State();
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.plans.find(plan);
    if (it == s.plans.end())
        return FftInvalidPlan;
    DestroyPlan(it->second);
    s.plans.erase(it);
    return FftSuccess;
}

} // namespace kdev
