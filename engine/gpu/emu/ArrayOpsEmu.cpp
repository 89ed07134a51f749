// The launchers of the host emulation: the same element functions in host loops over the grid a
// device would run, and the reduction's block arithmetic as the device does it.
#include "engine/gpu/ArrayOpsElem.h"
#include "engine/gpu/DeviceLayer.h"

#include <vector>

namespace kdevemu {
int TakeLaunchFailure();
uint32_t EmuBlockSize();
void SetLastError(int err);
} // namespace kdevemu

namespace {

// A launch the device would refuse: no blocks, no threads or blocks above the device limit.
bool BadLaunch(uint32_t grid, uint32_t block)
{
    if (int err = kdevemu::TakeLaunchFailure()) {
        kdevemu::SetLastError(err);
        return true;
    }
    if (grid == 0 || block == 0 || block > 1024) {
        kdevemu::SetLastError(kdev::ErrorInvalidConfiguration);
        return true;
    }
    return false;
}

template <class Op, class... A> void LaunchElements(uint32_t grid, uint32_t block, uint32_t n, A... a)
{
    if (BadLaunch(grid, block))
        return;
    // Threads beyond 2^32 do not exist on the device either: the index is 32-bit.
    const uint64_t threads = (uint64_t)grid * block;
    for (uint64_t t = 0; t < threads; ++t) {
        const uint32_t i = (uint32_t)t;
        if (i < n)
            Op::apply(i, a...);
    }
}

template <class Term> void LaunchReduction(uint32_t blocks, uint32_t n, float* partial, Term term)
{
    constexpr unsigned B = arrayop::kReduceBlock;
    if (BadLaunch(blocks, B))
        return;
    float s[B];
    for (uint32_t b = 0; b < blocks; ++b) {
        for (unsigned t = 0; t < B; ++t) {
            float acc = 0.0f;
            for (uint64_t i = (uint64_t)b * B + t; i < n; i += (uint64_t)blocks * B)
                acc = acc + term(i);
            s[t] = acc;
        }
        for (unsigned h = B / 2; h > 0; h >>= 1)
            for (unsigned t = 0; t < h; ++t)
                s[t] = s[t + h] + s[t];
        partial[b] = s[0];
    }
}

int ReferenceBlockSize(uint32_t* blockSize)
{
    *blockSize = kdevemu::EmuBlockSize();
    return 0;
}

} // namespace

#include "engine/gpu/ArrayOpsImpl.h"
