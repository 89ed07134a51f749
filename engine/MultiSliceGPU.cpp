// The GPU path of the engine object: the stages of the pass on the GpuSlot's core (the pass itself
// is MultiSlicePass.h), the device readouts and detector integrals, and the on-demand phase-grating
// mode. Written once against the device layer. The pass works only in memory made by set-up and InitCore: the
// only host traffic is one float per detector and plane, and one grating copy per slice on demand.
#include "engine/GridMath.h"
#include "engine/MultiSlice.h"
#include "engine/MultiSlicePass.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstring>

namespace {

using gridmath::Points;
using gridmath::Wrap;

// AddWave_d passes these two with the weight to ArrayOpAdd: the accumulated plane keeps factor
// one, the new wave gets the weight, and the constant term is zero.
constexpr DevComplex kOne{1.f, 0.f};
constexpr DevComplex kZero{0.f, 0.f};

// One reduction over n terms; a failure is recorded and gives 0.
template <class Op>
float DeviceDot(QMultiSlice& ms, uint64_t n, bool valid, int* error, const char* message, Op op)
{
    // The caller's error is reset before the empty case returns, so a stale code cannot survive a
    // reduction over nothing. With n zero even null arrays count as success.
    if (error != nullptr)
        *error = 0;
    if (n == 0)
        return 0.f;
    // Starting from the invalid-value code lets rejected input take the same reporting path as a
    // failed kernel: if op does not run, err is still nonzero below.
    int err = kdev::ErrorInvalidValue;
    float sum = 0.f;
    // The reductions index with 32 bits; a null array would be read on the device.
    if (valid && n <= UINT32_MAX) {
        // The block count rounds up so that a partly filled last block is still launched: n = 1000
        // gives (1000 + 255) / 256 = 4 blocks. The sum is formed in 64 bits before the cast, so n
        // close to the 32-bit limit does not wrap.
        const uint32_t block = 256;
        const ArrayOpConfig cfg{(uint32_t)n, block, (uint32_t)((n + block - 1) / block)};
        err = op(&sum, &cfg);
    }
    if (err == 0)
        return sum;
    ms.PostCUDAError(message, err);
    if (error != nullptr)
        *error = err;
    return 0.f;
}

} // namespace

// Here n is the number of mask entries to process and not the number of grid points;
// ReadoutDifDet_d passes the detector's mask length. This overload takes the complex wave straight
// from the core, for readouts that prepared no intensity array.
float QMultiSlice::MaskedDotProduct_d(const int* mask, const DevComplex* c, const float* f, uint64_t n, int* error)
{
    return DeviceDot(*this, n, mask && c && f, error, "(MaskedDotProduct_d): Failed to summ array on device (ArrayOpMaskFDot)",
                     [&](float* r, const ArrayOpConfig* cfg) { return ArrayOpMaskFDot(r, mask, c, f, cfg); });
}

// Counterpart for an intensity that already lies in a float array, such as the slot's de-scanned
// power. A returned 0 can be a real sum or a failure, so callers have to look at error to tell
// them apart.
float QMultiSlice::MaskedDotProduct_d(const int* mask, const float* a, const float* f, uint64_t n, int* error)
{
    return DeviceDot(*this, n, mask && a && f, error, "(MaskedDotProduct_d): Failed to summ array on device (ArrayOpMaskFDot)",
                     [&](float* r, const ArrayOpConfig* cfg) { return ArrayOpMaskFDot(r, mask, a, f, cfg); });
}

// Without a mask each of the n points enters the sum, so n is the full grid size in
// ReadoutDifDet_d.
float QMultiSlice::DotProduct_d(const DevComplex* c, const float* f, uint64_t n, int* error)
{
    return DeviceDot(*this, n, c && f, error, "(DotProduct_d): Failed to summ array on device (ArrayOpFDot)",
                     [&](float* r, const ArrayOpConfig* cfg) { return ArrayOpFDot(r, c, f, cfg); });
}

float QMultiSlice::DotProduct_d(const float* a, const float* f, uint64_t n, int* error)
{
    return DeviceDot(*this, n, a && f, error, "(DotProduct_d): Failed to summ array on device (ArrayOpFDot)",
                     [&](float* r, const ArrayOpConfig* cfg) { return ArrayOpFDot(r, a, f, cfg); });
}

// Returns an error code and hands the grating out by reference, because a null grating with code 0
// is a valid outcome: there is no grating memory, no variant for this position, or no host data.
// Only a failed upload gives a nonzero code. The pointer refers to engine-owned device memory.
int QMultiSlice::LoadPhaseGrating_d(int position, const int* table, const DevComplex*& grating)
{
    grating = nullptr;
    if (m_d_pgr == nullptr)
        return 0;
    int d = -1;
    const int v = PositionVariant(position, table, d);
    if (v < 0)
        return 0;
    // Variants of one grating lie one after another, each px * py values long. With px = py = 256
    // the size is 65536, so variant 2 begins 131072 values after the first one.
    const uint64_t size = (uint64_t)m_Plan.px * (uint64_t)m_Plan.py;
    if (m_nGPUGratingMode != 1) {
        grating = m_d_pgr + GetGratingOffset_d(d) + (uint64_t)v * size;
        return 0;
    }
    const fcmplx* host = GetPhaseGratingAddress(d);
    if (host == nullptr)
        return 0;
    // In mode 1 the device buffer is filled from its start for each requested slice, so a grating
    // obtained earlier is overwritten by the next call. It has to be used up before another
    // position is loaded.
    const int err = kdev::Memcpy(m_d_pgr, host + (uint64_t)v * size, size * sizeof(DevComplex),
                                 kdev::CopyKind::HostToDevice);
    if (err != 0) {
        // Going on would transmit through the previous slice's grating.
        PostCUDAError("(SetPhaseGratingData): Failed to copy phase grating data to GPU devices", err);
        return 4;
    }
    grating = m_d_pgr;
    return 0;
}

// Drops the error code, so a failed upload and a position without a grating both give null. In
// mode 1 this getter also copies to the device and replaces the grating loaded before.
const DevComplex* QMultiSlice::GetPhaseGrating_d(int position, const int* table)
{
    const DevComplex* grating = nullptr;
    LoadPhaseGrating_d(position, table, grating);
    return grating;
}

// Propagators are stored one full grid each and found through the slice ID, so positions with the
// same slice share one. Unlike the readouts, this refuses position == nobj: behind the last slice
// there is nothing left to propagate through.
const DevComplex* QMultiSlice::GetPropagator_d(int position) const
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (m_d_pro == nullptr || m_Plan.sliceID == nullptr || position < 0 || position >= m_Plan.nobj || nxy < 1)
        return nullptr;
    const int index = GetPropagatorIndex(m_Plan.sliceID[position]);
    return index >= 0 ? m_d_pro + (uint64_t)index * nxy : nullptr;
}

// The result is untyped because the image and diffraction buffers hold floats while the wave
// buffers hold complex values; the caller casts according to the flag. The flag must be a single
// one, since a combination matches no case and gives null. The pointer is to device memory and
// cannot be read on the host.
const void* QMultiSlice::GetReadout_d(int flag) const
{
    switch (flag) {
    case DetImage: return m_d_det_img;
    case DetDiffraction: return m_d_det_dif;
    case DetWaveReal: return m_d_det_wfr;
    case DetWaveFourier: return m_d_det_wff;
    case DetImageAvg: return m_d_det_img_avg;
    case DetDiffractionAvg: return m_d_det_dif_avg;
    case DetWaveRealAvg: return m_d_det_wfr_avg;
    case DetWaveFourierAvg: return m_d_det_wff_avg;
    default: return nullptr;
    }
}

// Prepares a pass that does not accumulate. The integrated detector values are cleared on the
// host, where ReadoutDifDet_d sums them, and the plain readouts on the device. The averaged
// buffers are left out on purpose of the table below: they keep summing over passes, together with
// the weights from AddWeight.
int QMultiSlice::ClearDetMem_d()
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (m_nDet > 0 && m_Plan.nplanes > 0 && m_h_det_int_gpu != nullptr)
        std::memset(m_h_det_int_gpu, 0, (size_t)m_nDet * (size_t)m_Plan.nplanes * sizeof(float));
    if (m_Plan.nplanes <= 0)
        return 0;
    const uint64_t planes = (uint64_t)m_Plan.nplanes * nxy;
    struct Plain {
        int flag;
        void* buffer;
        uint64_t bytes;
        const char* message;
    };
    const Plain plain[] = {
        {DetImage, m_d_det_img, planes * sizeof(float), "(ClearDetMem_d): Failed to reset memory m_d_det_img"},
        {DetDiffraction, m_d_det_dif, planes * sizeof(float), "(ClearDetMem_d): Failed to reset memory m_d_det_dif"},
        {DetWaveReal, m_d_det_wfr, planes * sizeof(DevComplex), "(ClearDetMem_d): Failed to reset memory m_d_det_wfr"},
        {DetWaveFourier, m_d_det_wff, planes * sizeof(DevComplex),
         "(ClearDetMem_d): Failed to reset memory m_d_det_wff"},
    };
    for (const Plain& p : plain) {
        // A buffer is cleared only if its readout is switched on and its memory exists, which is
        // the same pair of conditions the readouts test before adding to it.
        if (!(m_nDetFlags & p.flag) || p.buffer == nullptr)
            continue;
        const int err = kdev::Memset(p.buffer, 0, p.bytes);
        if (err != 0) {
            PostCUDAError(p.message, err);
            return 3;
        }
    }
    return 0;
}

// Adds weight times an intensity to one plane, which is both input and output of the kernel. A
// null intensity means that the kernel takes the power of the core's current wave itself, which
// saves a separate array. LaunchConfig covers one grid, so plane must already point to the start
// of the wanted plane.
int QMultiSlice::AddIntensity_d(float* plane, const float* intensity, float weight, const char* message)
{
    const ArrayOpConfig cfg = LaunchConfig();
    const int err = intensity != nullptr ? ArrayOpFAdd2(plane, plane, intensity, weight, &cfg)
                                         : ArrayOpAddCPowSca(plane, m_Gpu.slot.core.GetDeviceData(), weight, &cfg);
    if (err != 0)
        PostCUDAError(message, err);
    return err;
}

// Sums complex amplitudes and not intensities, hence the weight is passed as a complex number with
// zero imaginary part. As in AddIntensity_d, the plane is updated in place and a nonzero return
// means failure.
int QMultiSlice::AddWave_d(DevComplex* plane, const DevComplex* wave, float weight, const char* message)
{
    const ArrayOpConfig cfg = LaunchConfig();
    const int err = ArrayOpAdd(plane, plane, wave, kOne, DevComplex{weight, 0.f}, kZero, &cfg);
    if (err != 0)
        PostCUDAError(message, err);
    return err;
}

// Reads the Fourier-space wave in the core into every enabled diffraction readout of the
// position's plane. Positions run from 0 to nobj inclusive, the last one lying behind the final
// slice. A position without a detection plane is a success with nothing to do. The nonzero codes
// tell which step failed; sums added before the failure stay in place.
int QMultiSlice::ReadoutDifDet_d(int position, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (m_Plan.nplanes <= 0)
        return 0;
    // Without the core there is nothing to read: the kernels would see a null array.
    if (m_Plan.planeOf == nullptr || position < 0 || position > m_Plan.nobj || nxy == 0 ||
        m_Gpu.slot.core.IsInitialized() < 1)
        return 1;
    const int plane = GetDetectionPlane(position);
    if (plane < 0)
        return 0;
    // Planes are stored back to back: on a 512 x 512 grid plane 2 starts at value 524288.
    const uint64_t at = (uint64_t)plane * nxy;
    const int flags = m_nDetFlags;
    const DevComplex* core = m_Gpu.slot.core.GetDeviceData();
    const bool integrate = m_nDet > 0 && (flags & DetIntegrated) && m_h_det_int_gpu != nullptr && m_d_detfunc != nullptr;

    // Intensity once into "temp readout" when it is added twice or must be de-scanned first.
    const float* pow = nullptr;
    const bool bothDif = (flags & DetDiffraction) && (flags & DetDiffractionAvg);
    // If neither case applies, pow stays null and the later steps work from the core's wave. For
    // example, DetDiffraction alone without de-scan needs no extra array, while both diffraction
    // flags together compute the power once and add it twice.
    if ((integrate || (flags & (DetDiffraction | DetDiffractionAvg))) && (bothDif || m_nDescan != 0)) {
        if (m_Gpu.slot.power == nullptr)
            return 2;
        if (m_nDescan != 0) {
            // DescanDifN uses the slot's power2 as its intermediate, so its output can be power
            // without the shift reading what it writes.
            if (DescanDifN(CodeGPU, m_Gpu.slot.descanX, m_Gpu.slot.descanY, m_Gpu.slot.power, 0) > 0)
                return 2;
        } else if (m_Gpu.slot.core.GetDataPow_d(m_Gpu.slot.power) != 0)
            return 2;
        pow = m_Gpu.slot.power;
    }

    // The complex readouts need their own de-scan because the shifted power has lost the phase.
    // The core itself is left unshifted, since the pass continues from it.
    const DevComplex* wave = core;
    if ((flags & (DetWaveFourier | DetWaveFourierAvg)) && m_nDescan != 0) {
        if (m_Gpu.slot.readout == nullptr || !GPUPathInUse())
            return 3;
        // The de-scan moves the pattern back, so the offsets are negated, then wrapped to be
        // non-negative for the kernel's unsigned arguments: descanX = 3 on 512 columns becomes
        // 509. A shift of zero skips the copy and reads the core directly.
        const int sx = Wrap(-m_Gpu.slot.descanX, m_nX), sy = Wrap(-m_Gpu.slot.descanY, m_nY);
        if (sx != 0 || sy != 0) {
            const ArrayOpConfig cfg = LaunchConfig();
            const int err = ArrayOpCShift2d(m_Gpu.slot.readout, core, (unsigned)sx, (unsigned)sy, (unsigned)m_nX,
                                            (unsigned)m_nY, &cfg);
            if (err != 0) {
                PostCUDAError("(DescanDifWavN_d): failed to apply beam tilt descan to wave function on device", err);
                return 3;
            }
            wave = m_Gpu.slot.readout;
        }
    }

    if (integrate) {
        // Host results are ordered by plane and then by detector. With 4 detectors, plane 2 and
        // detector 1 use element 2 * 4 + 1 = 9.
        float* channels = m_h_det_int_gpu + (uint64_t)plane * (uint64_t)m_nDet;
        for (int i = 0; i < m_nDet; ++i) {
            // Detector functions and masks are both spaced a full grid apart, even where a mask's
            // used length is shorter.
            const float* f = m_d_detfunc + (uint64_t)i * nxy;
            const int length = GetDetectorMaskLength(i);
            const int* mask = m_d_detmask != nullptr ? m_d_detmask + (uint64_t)i * nxy : nullptr;
            // A detector without a mask covers the whole grid, as on the CPU path.
            int err = 0;
            float v = 0.f;
            if (mask != nullptr && length > 0)
                v = pow != nullptr ? MaskedDotProduct_d(mask, pow, f, (uint64_t)length, &err)
                                   : MaskedDotProduct_d(mask, core, f, (uint64_t)length, &err);
            else
                v = pow != nullptr ? DotProduct_d(pow, f, nxy, &err) : DotProduct_d(core, f, nxy, &err);
            if (err != 0)
                return 8;
            // The weight is applied on the host after the reduction, and the value is added so
            // that repeated passes accumulate unless ClearDetMem_d ran in between.
            channels[i] += v * weight;
        }
    }
    if ((flags & DetDiffraction) && m_d_det_dif != nullptr &&
        AddIntensity_d(m_d_det_dif + at, pow, weight, "(ReadoutDifDet_d): Failed to integrate diffraction pattern on device"))
        return 4;
    if ((flags & DetDiffractionAvg) && m_d_det_dif_avg != nullptr &&
        AddIntensity_d(m_d_det_dif_avg + at, pow, weight,
                       "(ReadoutDifDet_d): Failed to integrate averaged diffraction pattern on device"))
        return 5;
    if ((flags & DetWaveFourier) && m_d_det_wff != nullptr &&
        AddWave_d(m_d_det_wff + at, wave, weight,
                  "(ReadoutDifDet_d): Failed to integrate Fourier-space wavefunction on device"))
        return 6;
    if ((flags & DetWaveFourierAvg) && m_d_det_wff_avg != nullptr &&
        AddWave_d(m_d_det_wff_avg + at, wave, weight,
                  "(ReadoutDifDet_d): Failed to integrate average Fourier-space wavefunction on device"))
        return 7;
    return 0;
}

// Real-space counterpart of ReadoutDifDet_d: it expects the core to hold the wave after the
// inverse transform. No de-scan is applied here, so the intensity is either taken from the core
// or, for two image readouts, from one shared power array.
int QMultiSlice::ReadoutImgDet_d(int position, float weight)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (m_Plan.nplanes <= 0 || m_Plan.planeOf == nullptr || position < 0 || position > m_Plan.nobj || nxy == 0)
        return 0;
    const int plane = GetDetectionPlane(position);
    if (plane < 0)
        return 0;
    const int flags = m_nDetFlags;
    // Tested before the core, so a pass without real-space readouts succeeds here whatever state
    // the core is in.
    if (!(flags & (DetImage | DetImageAvg | DetWaveReal | DetWaveRealAvg)))
        return 0;
    // A readout that cannot read must not pass for one that did.
    if (m_Gpu.slot.core.IsInitialized() < 1)
        return 3;
    const uint64_t at = (uint64_t)plane * nxy;
    const float* pow = nullptr;
    if ((flags & DetImage) && (flags & DetImageAvg)) {
        if (m_Gpu.slot.power == nullptr || m_Gpu.slot.core.GetDataPow_d(m_Gpu.slot.power) != 0)
            return 3;
        pow = m_Gpu.slot.power;
    }
    if ((flags & DetImage) && m_d_det_img != nullptr &&
        AddIntensity_d(m_d_det_img + at, pow, weight, "(ReadoutImgDet_d): Failed to integrate image pattern on device"))
        return 3;
    if ((flags & DetImageAvg) && m_d_det_img_avg != nullptr &&
        AddIntensity_d(m_d_det_img_avg + at, pow, weight,
                       "(ReadoutImgDet_d): Failed to integrate average image pattern on device"))
        return 4;
    // Intensity readouts only read the core, so its wave is still unchanged for these sums.
    const DevComplex* core = m_Gpu.slot.core.GetDeviceData();
    if ((flags & DetWaveReal) && m_d_det_wfr != nullptr &&
        AddWave_d(m_d_det_wfr + at, core, weight, "(ReadoutImgDet_d): Failed to integrate wave function on device"))
        return 5;
    if ((flags & DetWaveRealAvg) && m_d_det_wfr_avg != nullptr &&
        AddWave_d(m_d_det_wfr_avg + at, core, weight,
                  "(ReadoutImgDet_d): Failed to integrate average wave function on device"))
        return 6;
    return 0;
}

// The GPU path's stages on its slot: the GPU core's transforms and products, the device read-outs.
struct QMultiSlice::GpuStages : SlotStages<GpuSlot> {
    // Brings the slot to the start of a pass. The incident wave has to be in slot.wave already,
    // put there by OffsetIncomingWave or SetIncomingWaveGPU; it is loaded into the core last,
    // after the detectors are cleared. The codes 1 to 4 follow the order of the steps.
    int Start(int accumulate)
    {
        if (Empty())
            return 1;
        if (!(ms.m_nStatusGPU & StatusCore) || slot.core.IsInitialized() < 1)
            return 2;
        // A failed runtime call before this pass (a copy, a memset) leaves its code behind; the launch
        // checks would blame it on this pass's first kernel.
        kdev::GetLastError();
        if (accumulate == 0 && ms.ClearDetMem_d() > 0)
            return 3;
        return slot.core.SetDataC_d(slot.wave) != 0 ? 4 : 0;
    }
    int ReadFourier(int position, float weight) { return ms.ReadoutDifDet_d(position, weight); }
    int ReadReal(int position, float weight) { return ms.ReadoutImgDet_d(position, weight); }
    // The GPU path's slice step on the slot's GPU core.
    int IFT() { return slot.core.IFT(); }
    // A failed upload ends the step before any product, so the wave is not multiplied by a wrong
    // grating. A grating as large as the grid is applied point by point; a smaller one goes with
    // its own size px by py.
    int Transmit(int position, const int* table)
    {
        const DevComplex* grating = nullptr;
        if (const int r = ms.LoadPhaseGrating_d(position, table, grating); r != 0)
            return r;
        return ms.PhaseGratingCoversGrid() ? slot.core.MultiplyC_d(grating)
                                           : slot.core.MultiplySub2dC_d(grating, ms.m_Plan.px, ms.m_Plan.py);
    }
    int FT() { return slot.core.FT(); }
    int Propagate(int position) { return slot.core.MultiplyC_d(ms.GetPropagator_d(position)); }
    // The averaged planes hold weighted sums, so their total weight is tracked beside them,
    // separately for waves and for intensities.
    void AddWeight(bool waves, float weight) { (waves ? ms.m_fWeightWavAvg_d : ms.m_fWeightImgAvg_d) += weight; }
};

// Binds the shared pass to this object and its single GPU slot. The stages hold access to both for
// the duration of the call and own no memory.
int QMultiSlice::GPUMultislice(int /*unused*/, int accumulate, float weight)
{
    GpuStages path{{*this, m_Gpu.slot}};
    return MultislicePass(path, accumulate, weight);
}
