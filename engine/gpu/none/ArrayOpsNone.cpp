// Launchers of a build without CUDA: no kernel can start, so every launch reports the missing device.
#include "engine/gpu/ArrayOpsElem.h"
#include "engine/gpu/DeviceLayer.h"

namespace {

template <class Op, class... A> void LaunchElements(uint32_t, uint32_t, uint32_t, A...) {}

template <class Term> void LaunchReduction(uint32_t, uint32_t, float*, Term) {}

int ReferenceBlockSize(uint32_t*)
{
    return kdev::ErrorNoDevice;
}

} // namespace

#include "engine/gpu/ArrayOpsImpl.h"
