// Object set-up and core initialisation of the engine object: phase gratings, object slice stack,
// propagator tables and the FFT cores with their working buffers on both paths.
#include "engine/GridMath.h"
#include "engine/MultiSlice.h"
#include "engine/gpu/DeviceLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using gridmath::SatMul;
using gridmath::SatAdd;
using gridmath::Points;

// Only adds the bit to the chosen paths and never takes one away; clearing is left to other steps.
void SetStatus(int code, int bit, int& cpu, int& gpu)
{
    if (code & CodeCPU)
        cpu |= bit;
    if (code & CodeGPU)
        gpu |= bit;
}

} // namespace

// Makes room for the gratings of nslc slices; the data follow by SetPhaseGratingData. It has to
// run before ObjectSliceSetup and PropagatorSetup, which check and size against the slice count,
// and a changed count drops their results. Codes 1 to 4 are host failures, 104 and 105 belong to
// the GPU path.
int QMultiSlice::PhaseGratingSetup(int code, int px, int py, int nslc, int maxVariants, const int* variants)
{
    // Taken before the release, because the comparison further down needs the count of the
    // previous set-up.
    const int oldSlices = m_Plan.nslc;
    // Both paths: the device offsets and address list are shared, so a stale half would lie.
    ReleasePhaseGratings();
    m_Plan.maxVariants = 1;
    // Without variant counts there is nothing to lay out, so a null list is handled as an empty
    // object.
    if (nslc <= 0 || variants == nullptr)
        nslc = 0;
    if (nslc != oldSlices) {
        // The stack IDs and the propagator table were sized and checked against the old count.
        ReleaseCores();
        ReleaseDetectors();
        ReleasePropagators();
        ReleaseObjectSlices();
    }
    // An empty object is a valid set-up: the stage is marked done and nothing is allocated.
    if (nslc == 0) {
        SetStatus(code, StatusPhaseGratings, m_nStatusCPU, m_nStatusGPU);
        return 0;
    }

    m_Plan.px = std::max(px, 0);
    m_Plan.py = std::max(py, 0);
    m_Plan.nslc = nslc;
    m_Plan.maxVariants = std::max(maxVariants, 0);
    if (AllocMem_h(m_Plan.variants, (uint64_t)nslc * sizeof(int), "PhaseGratingSetup", "#variants per slice", false))
        return 1;
    if (AllocMem_h(m_Plan.thickness, (uint64_t)nslc * sizeof(float), "PhaseGratingSetup", "slice thicknesses", true))
        return 2;
    if (AllocMem_h(m_Plan.gratingOffset_d, (uint64_t)nslc * sizeof(uint64_t), "PhaseGratingSetup", "slice offset on GPU",
                   true))
        return 3;

    const uint64_t gratingSize = (uint64_t)m_Plan.px * (uint64_t)m_Plan.py;
    uint64_t total = 0;
    for (int i = 0; i < nslc; ++i) {
        // Counts are held within 0 and maxVariants, so a slice may end with no variant and then
        // takes no space in the layout.
        m_Plan.variants[i] = std::clamp(variants[i], 0, m_Plan.maxVariants);
        // Offsets count complex elements, not bytes, and the slices lie back to back. Variant
        // counts 2, 1, 3 with gratings of 4 x 4 points give offsets 0, 32, 48 and a total of 96.
        m_Plan.gratingOffset_d[i] = total;
        total = SatAdd(total, SatMul(gratingSize, (uint64_t)m_Plan.variants[i]));
    }

    if (code & CodeCPU) {
        if (AllocMem_h(m_Plan.gratings, (uint64_t)nslc * sizeof(fcmplx*), "PhaseGratingSetup",
                       "phase grating addresses", true))
            return 4;
    }
    if ((code & CodeGPU) && total > 0) {
        // Mode 0 keeps all gratings on the device. If they do not fit, the call switches to mode
        // 1, which needs room for only one grating; nothing in this method goes back to mode 0.
        if (m_nGPUGratingMode == 0) {
            if (AllocMem_d(m_d_pgr, SatMul(total, sizeof(DevComplex)), "PhaseGratingSetup", "phase gratings", true)) {
                fprintf(stderr, "  - Setting single phase grating mode on GPU.\n");
                FreeMem_d(m_d_pgr);
                m_nGPUGratingMode = 1;
            }
        }
        // A separate test and not an else, so that a fallback made just above is served in the
        // same call.
        if (m_nGPUGratingMode == 1) {
            if (AllocMem_d(m_d_pgr, SatMul(gratingSize, sizeof(DevComplex)), "PhaseGratingSetup",
                           "single phase grating", true)) {
                FreeMem_d(m_d_pgr);
                return 104;
            }
            // In mode 1 the gratings are found through their host addresses, so the list is needed
            // even when the CPU path was not asked for. If the CPU part has already made it, it is
            // kept.
            if (m_Plan.gratings == nullptr &&
                AllocMem_h(m_Plan.gratings, (uint64_t)nslc * sizeof(fcmplx*), "PhaseGratingSetup",
                           "phase grating addresses", true))
                return 105;
        }
    }
    SetStatus(code, StatusPhaseGratings, m_nStatusCPU, m_nStatusGPU);
    return 0;
}

// On the host only the address is stored, so the caller must keep the gratings alive and in place
// as long as the plan uses them; GPU mode 0 copies them to the device instead. An unknown slice or
// a null pointer is ignored with 0, while 1 means there are no bytes to set.
int QMultiSlice::SetPhaseGratingData(int code, int slice, int variants, fcmplx* gratings)
{
    if (slice < 0 || slice >= m_Plan.nslc || gratings == nullptr || m_Plan.variants == nullptr)
        return 0;
    // With 3 variants laid out, an offer of 5 is cut to 3. An offer of 2 lowers the count to 2,
    // and a later offer of 3 still gives 2.
    const int k = std::min(std::max(variants, 0), m_Plan.variants[slice]);
    m_Plan.variants[slice] = k; // only ever lowers it: the device layout of the set-up stays valid
    const uint64_t bytes = SatMul(SatMul((uint64_t)k, (uint64_t)m_Plan.px * (uint64_t)m_Plan.py), sizeof(fcmplx));
    if (bytes == 0)
        return 1;
    // Mode 1 needs the host address also for a pure GPU call, since the device then holds no full
    // set.
    if ((code & CodeCPU) || m_nGPUGratingMode == 1) {
        if (m_Plan.gratings == nullptr)
            return 2;
        m_Plan.gratings[slice] = gratings;
    }
    if ((code & CodeGPU) && m_nGPUGratingMode == 0) {
        if (m_d_pgr == nullptr || m_Plan.gratingOffset_d == nullptr)
            return 101;
        const int err = kdev::Memcpy(m_d_pgr + m_Plan.gratingOffset_d[slice], gratings, bytes, kdev::CopyKind::HostToDevice);
        if (err != 0) {
            PostCUDAError("(SetPhaseGratingData): Failed to copy phase grating data to GPU devices", err);
            return 102;
        }
    }
    return 0;
}

// Replaces the stack of slice IDs by a private copy, so the caller's array may go afterwards. The
// old stack is released before the new one is checked, hence a refused call does not bring it
// back. A count of zero or a null list leaves the stack empty and returns 0.
int QMultiSlice::ObjectSliceSetup(int nobj, const int* sliceIDs)
{
    const int oldObj = m_Plan.nobj;
    ReleaseObjectSlices();
    int result = 0;
    if (nobj > 0 && sliceIDs != nullptr) {
        // Checked before anything is allocated or copied, so that later steps can index the slice
        // tables with an ID directly. With no slices set up, each ID is refused.
        for (int i = 0; i < nobj && result == 0; ++i) {
            if (sliceIDs[i] < 0 || sliceIDs[i] >= m_Plan.nslc) {
                fprintf(stderr, "Error (ObjectSliceSetup): slice ID %d at stack position %d is not in [0, %d)\n",
                        sliceIDs[i], i, m_Plan.nslc);
                result = 2;
            }
        }
        if (result == 0 && AllocMem_h(m_Plan.sliceID, (uint64_t)nobj * sizeof(int), "ObjectSliceSetup",
                                      "object slice IDs", false))
            result = 1;
        if (result == 0) {
            std::memcpy(m_Plan.sliceID, sliceIDs, (size_t)nobj * sizeof(int));
            m_Plan.nobj = nobj;
        }
    }
    if (m_Plan.nobj != oldObj) {
        // The detection-plane table and the readouts were sized for the old stack.
        ReleaseCores();
        ReleaseDetectors();
    }
    // The error is returned only here, after the dependent buffers have been dropped; an earlier
    // return would leave cores and readouts sized for a stack that is gone.
    if (result != 0)
        return result;
    // The stack is host data used by both paths, so there is no code argument and both get the
    // bit.
    m_nStatusCPU |= StatusObjectSlices;
    m_nStatusGPU |= StatusObjectSlices;
    return 0;
}

// propIndex must have one entry for each slice of the current plan, not for each propagator, which
// is why the phase gratings come first. A count of zero or a null list only releases the old
// tables and marks the stage done.
int QMultiSlice::PropagatorSetup(int code, int nprop, const int* propIndex)
{
    // Both paths: a table of the other path sized for the old count must not survive.
    ReleasePropagators();
    if (nprop > 0 && propIndex != nullptr) {
        m_Plan.nprop = nprop;
        if (AllocMem_h(m_Plan.propIndex, (uint64_t)std::max(m_Plan.nslc, 0) * sizeof(int), "PropagatorSetup",
                       "propagator access indices", false))
            return 1;
        // The values are copied unchecked; GetPropagatorIndex turns one outside the table into -1
        // when it is read.
        if (m_Plan.nslc > 0)
            std::memcpy(m_Plan.propIndex, propIndex, (size_t)m_Plan.nslc * sizeof(int));
        if ((code & CodeCPU) && AllocMem_h(m_Plan.propagators, (uint64_t)nprop * sizeof(fcmplx*), "PropagatorSetup",
                                           "propagator address list", true))
            return 2;
        if (code & CodeGPU) {
            const uint64_t bytes = SatMul(SatMul(Points(m_nX, m_nY), (uint64_t)nprop), sizeof(DevComplex));
            // One device block holds all propagators in sequence, nx * ny elements each, which
            // SetPropagatorData relies on for its offsets.
            if (AllocMem_d(m_d_pro, bytes, "PropagatorSetup", "propagators", false)) {
                FreeMem_d(m_d_pro);
                return 102;
            }
        }
    }
    SetStatus(code, StatusPropagators, m_nStatusCPU, m_nStatusGPU);
    return 0;
}

// The CPU path keeps the caller's pointer, so that memory must outlive its use; the GPU path takes
// a copy. With both bits set the CPU entry is already in place when a device error (101 or 102) is
// returned. An index outside the table or a null pointer is ignored with 0.
int QMultiSlice::SetPropagatorData(int code, int index, fcmplx* propagator)
{
    if (index < 0 || index >= m_Plan.nprop || propagator == nullptr)
        return 0;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (nxy == 0)
        return 1;
    if (code & CodeCPU) {
        if (m_Plan.propagators == nullptr)
            return 2;
        m_Plan.propagators[index] = propagator;
    }
    if (code & CodeGPU) {
        if (m_d_pro == nullptr)
            return 101;
        // The offset counts elements: on a 256 x 256 grid, propagator 2 starts at 131072.
        const int err = kdev::Memcpy(m_d_pro + (uint64_t)index * nxy, propagator, nxy * sizeof(DevComplex),
                                     kdev::CopyKind::HostToDevice);
        if (err != 0) {
            PostCUDAError("(SetPropagatorData): Failed to copy propagator data to GPU devices", err);
            return 102;
        }
    }
    return 0;
}

// Gives -1 for a slice outside the plan as well as for a stored index outside the table, so
// callers have one value to test.
int QMultiSlice::GetPropagatorIndex(int slice) const
{
    if (m_Plan.propIndex == nullptr || slice < 0 || slice >= m_Plan.nslc)
        return -1;
    const int idx = m_Plan.propIndex[slice];
    return (idx >= 0 && idx < m_Plan.nprop) ? idx : -1;
}

// Accepts the -1 of GetPropagatorIndex and answers null, so the two calls can be chained with a
// single check at the end.
const fcmplx* QMultiSlice::GetPropagatorAddress(int index) const
{
    if (m_Plan.propagators == nullptr || index < 0 || index >= m_Plan.nprop)
        return nullptr;
    return m_Plan.propagators[index];
}

// Points to the caller's own memory as handed to SetPhaseGratingData, the start of the block with
// all variants of the slice.
const fcmplx* QMultiSlice::GetPhaseGratingAddress(int slice) const
{
    if (m_Plan.gratings == nullptr || slice < 0 || slice >= m_Plan.nslc)
        return nullptr;
    return m_Plan.gratings[slice];
}

// This is the count after SetPhaseGratingData, which may be lower than the one given at set-up.
int QMultiSlice::GetNumVariants(int slice) const
{
    if (m_Plan.variants == nullptr || slice < 0 || slice >= m_Plan.nslc)
        return 0;
    return m_Plan.variants[slice];
}

// In elements from the start of m_d_pgr. Slice 0 also has offset 0, so the value alone does not
// tell a bad slice from the first one.
uint64_t QMultiSlice::GetGratingOffset_d(int slice) const
{
    if (m_Plan.gratingOffset_d == nullptr || slice < 0 || slice >= m_Plan.nslc)
        return 0;
    return m_Plan.gratingOffset_d[slice];
}

// Fills the frequency index tables, then starts the CPU path and after it the GPU path; a CPU
// failure returns before the GPU is touched. A path that was not asked for, has no stage set up,
// or has an empty grid is passed over, and the result is still 0.
int QMultiSlice::InitCore(int code, int cpuSlots)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (nxy >= 1) {
        if (AllocMem_h(m_pKxIdx, (uint64_t)m_nX * sizeof(int), "InitCore", "horizontal frequency index", false))
            return 7;
        if (AllocMem_h(m_pKyIdx, (uint64_t)m_nY * sizeof(int), "InitCore", "vertical frequency index", false))
            return 8;
        // Has to come before the cores: InitCoreGPU builds its kx and ky fields from these tables.
        FillFrequencyIndex(m_nX, m_pKxIdx);
        FillFrequencyIndex(m_nY, m_pKyIdx);
    }
    const int stages = StatusPhaseGratings | StatusObjectSlices | StatusPropagators | StatusDetectors;
    // One finished stage out of the four is enough here; the mask does not demand all of them.
    if ((code & CodeCPU) && (m_nStatusCPU & stages) && nxy >= 1) {
        const int r = InitCoreCPU(cpuSlots);
        if (r != 0)
            return r;
    }
    if ((code & CodeGPU) && (m_nStatusGPU & stages) && nxy >= 1) {
        const int r = InitCoreGPU();
        if (r != 0)
            return r;
    }
    return 0;
}

int QMultiSlice::InitCoreCPU(int slots)
{
    // The core bit is dropped first and set again only after everything succeeded, so a failed
    // start never looks ready.
    m_nStatusCPU &= ~StatusCore;
    ReleaseCpuSlots();
    if (slots > m_nMaxCPUSlots)
        return 1;
    // Zero or a negative request gives one slot. Too many slots is an error instead, and by then
    // the old slots are already released.
    slots = std::max(slots, 1);
    const int r = MakeCpuSlots(slots);
    if (r != 0)
        return r;
    m_nStatusCPU |= StatusCore;
    return 0;
}

// Builds slots in the order cores, shared buffers, buffers of each slot. A failure returns without
// undoing what was made; InitCoreCPU releases the slots when it is called again.
int QMultiSlice::MakeCpuSlots(int slots)
{
    // The nothrow form gives null when memory runs out, which lets the failure leave as code 2
    // like the others.
    m_Cpu.slots = new (std::nothrow) CpuSlot[(size_t)slots];
    if (m_Cpu.slots == nullptr) {
        fprintf(stderr, "Error: (InitCore): Failed to create %d new CPU cores\n", slots);
        return 2;
    }
    m_Cpu.count = slots;
    const int dims[2] = {m_nX, m_nY};
    bool failed = false;
    // The loop goes on after a core fails, so that each failing core is reported before code 3 is
    // returned.
    for (int i = 0; i < slots; ++i) {
        m_Cpu.slots[i].index = i;
        if (m_Cpu.slots[i].core.Init(dims) != 0) {
            fprintf(stderr, "Error: (InitCore): Failed to initialize CPU core #%d\n", i + 1);
            failed = true;
            continue;
        }
        ResetImageAverage(CodeCPU, i);
        ResetWaveAverage(CodeCPU, i);
    }
    if (failed)
        return 3;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (AllocMem_h(m_pWaveBackup, SatMul(nxy, sizeof(fcmplx)), "InitCore", "wave function backup", true))
        return 4;
    if (AllocMem_h(m_pPhasePlate, SatMul(nxy, sizeof(float)), "InitCore", "constant phase plate", true) ||
        AllocMem_h(m_pPlateFactor, SatMul(nxy, sizeof(fcmplx)), "InitCore", "constant phase plate factor", false))
        return 5;
    // The factor 1 + 0i changes nothing in a product, so the plate has no effect until other
    // values are put in.
    std::fill_n(m_pPlateFactor, nxy, fcmplx(1.f, 0.f));
    const char* op = "InitCore";
    for (int i = 0; i < slots; ++i) {
        CpuSlot& s = m_Cpu.slots[i];
        // The offset factors take nx + ny entries instead of a full grid: 768 rather than 131072
        // for 512 x 256.
        if (AllocMem_h(s.wave, SatMul(nxy, sizeof(fcmplx)), op, "wave functions", true) ||
            AllocMem_h(s.offsets, SatMul((uint64_t)m_nX + (uint64_t)m_nY, sizeof(fcmplx)), op, "offset factors", false))
            return 6;
        if (AllocMem_h(s.power, SatMul(nxy, sizeof(float)), op, "readout intensity", false) ||
            AllocMem_h(s.readout, SatMul(nxy, sizeof(fcmplx)), op, "readout wave function", false) ||
            AllocVariantTable(s.variants) != 0)
            return 10;
    }
    return 0;
}

// Starts the GPU core, its device buffers and the frequency fields. Codes from 103 up name the
// device step that failed; 9 and 10 are failures of host memory.
int QMultiSlice::InitCoreGPU()
{
    m_nStatusGPU &= ~StatusCore;
    m_Gpu.slot.core.Deinit();
    const int dims[2] = {m_nX, m_nY};
    if (m_Gpu.slot.core.Init(dims) != 0) {
        fprintf(stderr, "Error: (InitCore): Failed to initialize GPU core.\n");
        return 103;
    }
    // The plasmon step shifts the wave inside the pass, which must not allocate.
    if (m_nPlasmonMC != 0 && m_Gpu.slot.core.ReserveShiftBuffer() != 0) {
        fprintf(stderr, "Error: (InitCore): Failed to initialize GPU core.\n");
        return 103;
    }
    // A failed zeroing shows again when the pass adds to the buffers.
    ResetImageAverage(CodeGPU, 0);
    ResetWaveAverage(CodeGPU, 0);

    const uint64_t nxy = Points(m_nX, m_nY);
    GpuSlot& gpu = m_Gpu.slot;
    // One row per device buffer. slot is the address of the member pointer, so the loop can both
    // free and replace it, and code is what InitCoreGPU returns if that buffer is refused.
    struct DeviceBuffer {
        void** slot;
        uint64_t bytes;
        const char* name;
        int code;
    };
    const DeviceBuffer buffers[] = {
        {reinterpret_cast<void**>(&m_d_wav0), SatMul(nxy, sizeof(DevComplex)), "wave function backup", 104},
        {reinterpret_cast<void**>(&gpu.wave), SatMul(nxy, sizeof(DevComplex)), "wave function", 106},
        {reinterpret_cast<void**>(&gpu.readout), SatMul(nxy, sizeof(DevComplex)), "temp wave readout", 110},
        {reinterpret_cast<void**>(&gpu.power), SatMul(nxy, sizeof(float)), "temp readout", 111},
        {reinterpret_cast<void**>(&gpu.power2), SatMul(nxy, sizeof(float)), "temp readout 2", 112},
        {reinterpret_cast<void**>(&m_d_kx), SatMul(nxy, sizeof(float)), "kx field", 113},
        {reinterpret_cast<void**>(&m_d_ky), SatMul(nxy, sizeof(float)), "ky field", 114},
        {reinterpret_cast<void**>(&m_d_pp), SatMul(nxy, sizeof(float)), "constant phase plate", 105},
    };
    for (const DeviceBuffer& b : buffers) {
        // A refused allocation keeps the slot; a buffer of an earlier grid must not stay behind.
        FreeMem_d(b.slot);
        if (AllocMem_d(b.slot, b.bytes, "InitCore", b.name, true) != 0) {
            FreeMem_d(b.slot);
            return b.code;
        }
    }

    // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
    // before it is used as a divisor.
    if (!(m_fSupercellX > 0.f) || !(m_fSupercellY > 0.f)) {
        fprintf(stderr, "Error: (InitCore): Supercell size must be positive for the kx and ky fields.\n");
        return 122;
    }
    // One host array serves both fields in turn, so the kx copy must be complete before the ky
    // values are written over it.
    float* field = nullptr;
    if (AllocMem_h(field, SatMul(nxy, sizeof(float)), "InitCore", "kx/ky field", false))
        return 9;
    const int nx = m_nX, ny = m_nY;
    // kx changes along a row and is the same in each row: index 3 with a supercell of 20 gives
    // 0.15.
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
            field[(uint64_t)y * nx + x] = (float)m_pKxIdx[x] / m_fSupercellX;
    int err = kdev::Memcpy(m_d_kx, field, nxy * sizeof(float), kdev::CopyKind::HostToDevice);
    if (err != 0) {
        PostCUDAError("(InitCore): Failed to copy kx data to device.", err);
        FreeMem_h(field);
        return 120;
    }
    // ky is constant along a row, so whole rows are filled: index -2 with a supercell of 10 gives
    // -0.2 in all nx places.
    for (int y = 0; y < ny; ++y)
        std::fill_n(field + (uint64_t)y * nx, nx, (float)m_pKyIdx[y] / m_fSupercellY);
    err = kdev::Memcpy(m_d_ky, field, nxy * sizeof(float), kdev::CopyKind::HostToDevice);
    // Freed before the error check, so that the good and the failed copy both release the array.
    FreeMem_h(field);
    if (err != 0) {
        PostCUDAError("(InitCore): Failed to copy ky data to device.", err);
        return 121;
    }
    // The GPU pass draws its variants into host memory made here, not inside the pass.
    if (AllocVariantTable(gpu.variants) != 0)
        return 10;
    // Set last: each earlier return leaves the bit off, as cleared at the start.
    m_nStatusGPU |= StatusCore;
    return 0;
}
