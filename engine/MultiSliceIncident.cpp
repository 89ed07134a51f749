// Incident wave of the engine object: the stored wave and phase plate on both paths, the starting
// wave of a job (position, defocus, beam tilt) and the de-scan of diffraction data.
#include "engine/Electron.h"
#include "engine/GridMath.h"
#include "engine/gpu/CyclicShift.h"
#include "engine/MultiSlice.h"
#include "engine/gpu/DeviceLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using gridmath::Points;
using cyclicshift::ShiftInPlace;
using gridmath::Wrap;

// Nearest integer, halves away from zero; a value beyond any grid (or not finite) gives no shift.
bool NearestPixel(float v, int& out)
{
    // The range test comes before the rounding because the result must fit an int, whose limit is
    // about 2.1e9. On false, out keeps its value.
    if (!std::isfinite(v) || std::fabs(v) > 1.0e9f)
        return false;
    // For example 2.5 gives 3 and -2.5 gives -3, so opposite tilts give opposite shifts.
    out = (int)std::lround(v);
    return true;
}

} // namespace

// Describes a kernel launch over exactly one grid. The block count rounds up to include a partial
// last block: 1000 points in blocks of 512 give (1000 + 511) / 512 = 2. The fallback of 512
// applies while the core reports no block size and avoids a division by zero.
ArrayOpConfig QMultiSlice::LaunchConfig() const
{
    ArrayOpConfig cfg{};
    cfg.n = (uint32_t)Points(m_nX, m_nY);
    cfg.blockSize = m_Gpu.slot.core.GetBlockSize() != 0 ? m_Gpu.slot.core.GetBlockSize() : 512u;
    cfg.gridSize = (cfg.n + cfg.blockSize - 1) / cfg.blockSize;
    return cfg;
}

// The core stays owned by its slot; an invalid slot number gives null.
QFFTMKLcore* QMultiSlice::GetCoreCPU(int slot)
{
    return ValidCPUSlot(slot) ? &m_Cpu.slots[slot].core : nullptr;
}

const fcmplx* QMultiSlice::GetIncomingWave_h(int slot) const
{
    return ValidCPUSlot(slot) ? m_Cpu.slots[slot].wave : nullptr;
}

// Stores the wave from which OffsetIncomingWave derives each job's starting wave. The code is a
// bit mask, so one call can serve both paths. The host copy is made first and remains if the
// device copy then fails with 102. A null wave changes nothing and returns 0.
int QMultiSlice::SetIncidentWave(int code, const fcmplx* wave)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if ((code & CodeCPU) && CPUPathInUse() && m_pWaveBackup != nullptr && wave != nullptr && nxy > 0)
        std::memcpy(static_cast<void*>(m_pWaveBackup), wave, nxy * sizeof(fcmplx));
    if ((code & CodeGPU) && GPUPathInUse() && wave != nullptr) {
        if (!(m_nStatusGPU & StatusCore) || m_d_wav0 == nullptr)
            return 102;
        const int err = kdev::Memcpy(m_d_wav0, wave, nxy * sizeof(DevComplex), kdev::CopyKind::HostToDevice);
        if (err != 0) {
            PostCUDAError("(SetIncidentWave): Failed to copy wave function to GPU devices", err);
            return 102;
        }
    }
    return 0;
}

// The host keeps the phases and also the factor exp(-i phase) made from them, so a job needs no
// sines for the plate. The device receives the phases alone, and ArrayOpMulPPC01 takes them as an
// argument.
int QMultiSlice::SetIncidentPhasePlate(int code, const float* phase)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if ((code & CodeCPU) && CPUPathInUse() && m_pPhasePlate != nullptr && phase != nullptr && nxy > 0) {
        std::memcpy(m_pPhasePlate, phase, nxy * sizeof(float));
        if (m_pPlateFactor != nullptr)
            for (uint64_t p = 0; p < nxy; ++p)
                m_pPlateFactor[p] = fcmplx(std::cos(phase[p]), -std::sin(phase[p]));
    }
    if ((code & CodeGPU) && GPUPathInUse() && phase != nullptr) {
        if (!(m_nStatusGPU & StatusCore) || m_d_pp == nullptr)
            return 102;
        const int err = kdev::Memcpy(m_d_pp, phase, nxy * sizeof(float), kdev::CopyKind::HostToDevice);
        if (err != 0) {
            PostCUDAError("(SetIncidentWave): Failed to copy wave function to GPU devices", err);
            return 102;
        }
    }
    return 0;
}

// Zero phase means a factor of one, so the factor array is filled with (1, 0); zeros there would
// wipe out the wave.
int QMultiSlice::ClearPhasePlate(int code)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if ((code & CodeCPU) && CPUPathInUse() && m_pPhasePlate != nullptr) {
        std::memset(m_pPhasePlate, 0, nxy * sizeof(float));
        if (m_pPlateFactor != nullptr)
            std::fill_n(m_pPlateFactor, nxy, fcmplx(1.f, 0.f));
    }
    if ((code & CodeGPU) && GPUPathInUse()) {
        if (!(m_nStatusGPU & StatusCore) || m_d_pp == nullptr)
            return 101;
        const int err = kdev::Memset(m_d_pp, 0, nxy * sizeof(float));
        if (err != 0) {
            PostCUDAError("(SetIncidentWave): Failed to zeroe phase plate devices", err);
            return 101;
        }
    }
    return 0;
}

// Writes a slot's starting wave directly, without shift, defocus or phase plate. The next
// OffsetIncomingWave on that slot's CPU path overwrites it.
int QMultiSlice::SetIncomingWaveCPU(const fcmplx* wave, int slot)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (!CPUPathInUse() || nxy == 0 || wave == nullptr || !ValidCPUSlot(slot) || m_Cpu.slots[slot].wave == nullptr)
        return 1;
    std::memcpy(static_cast<void*>(m_Cpu.slots[slot].wave), wave, nxy * sizeof(fcmplx));
    return 0;
}

// Device counterpart for the single GPU slot: 101 means that the path, the grid or a pointer is
// missing, 102 that the copy failed.
int QMultiSlice::SetIncomingWaveGPU(const fcmplx* wave)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (!GPUPathInUse() || nxy == 0 || m_Gpu.slot.wave == nullptr || wave == nullptr)
        return 101;
    const int err = kdev::Memcpy(m_Gpu.slot.wave, wave, nxy * sizeof(DevComplex), kdev::CopyKind::HostToDevice);
    if (err != 0) {
        PostCUDAError("(SetIncomingWaveGPU): Failed to copy wave function to GPU devices", err);
        return 102;
    }
    return 0;
}

// Builds the starting wave from the stored one: a cyclic shift by (ix, iy) pixels for the beam
// tilt, then the phase factors for position, defocus and phase plate. The stored wave is only
// read, so jobs do not build on each other. The negated comparisons on the cell size also refuse
// NaN.
int QMultiSlice::OffsetIncomingWave(int code, float x, float y, float dz, int slot, int ix, int iy)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (nxy < 1)
        return 1;
    // Without a cell there are no spatial frequencies to evaluate the phase at.
    if (!(m_fSupercellX > 0.f) || !(m_fSupercellY > 0.f))
        return 1;
    const int nx = m_nX, ny = m_nY;
    // Half of dz times the wavelength turns 2 pi m k^2 into the defocus phase pi * wavelength * dz
    // * k^2. With wavelength 0.002 and dz = 10, m is 0.01; at k = 5 the phase is 2 pi * 0.25 =
    // pi/2.
    const float m = dz * m_fWavelength * 0.5f;
    // Wrapping makes negative shifts usable as offsets: ix = -3 on 256 columns becomes 253.
    const int sx = Wrap(ix, nx), sy = Wrap(iy, ny);

    CpuSlot* cpu = ValidCPUSlot(slot) ? &m_Cpu.slots[slot] : nullptr;
    if ((code & CodeCPU) && CPUPathInUse() && cpu != nullptr && cpu->wave != nullptr && cpu->offsets != nullptr &&
        m_pWaveBackup != nullptr && m_pPlateFactor != nullptr) {
        // exp(-i 2 pi ((kx m + x) kx + (ky m + y) ky)) is a product of a factor of kx and one of ky: nx + ny sines
        // and cosines per job instead of one per pixel, in double precision; the phase plate's factor is kept
        // with the plate. The slot's factor arrays were made with the cores, so a job allocates nothing.
        fcmplx* ex = cpu->offsets;
        // One array of the slot serves both axes: the first nx entries are for x, the next ny for
        // y.
        fcmplx* ey = ex + nx;
        const double twoPi = electron::kTwoPi, mx = (double)m;
        for (int i = 0; i < nx; ++i) {
            const double kx = (double)FrequencyIndex(i, nx) / (double)m_fSupercellX;
            const double phi = twoPi * (kx * mx + (double)x) * kx;
            ex[i] = fcmplx((float)std::cos(phi), (float)-std::sin(phi));
        }
        for (int j = 0; j < ny; ++j) {
            const double ky = (double)FrequencyIndex(j, ny) / (double)m_fSupercellY;
            const double phi = twoPi * (ky * mx + (double)y) * ky;
            ey[j] = fcmplx((float)std::cos(phi), (float)-std::sin(phi));
        }
        auto mul = [](fcmplx a, fcmplx b) {
            return fcmplx(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
        };
        fcmplx* out = cpu->wave;
        for (int j = 0; j < ny; ++j) {
            // Output row j reads source row j - sy, so the content moves up by sy rows in index.
            // With sy = 2 and ny = 256, row 0 comes from row 254 and row 2 from row 0.
            const uint64_t srcRow = (uint64_t)Wrap(j - sy, ny) * (uint64_t)nx;
            const uint64_t row = (uint64_t)j * (uint64_t)nx;
            const fcmplx fy = ey[j];
            for (int i = 0; i < nx; ++i) {
                // Both i and sx lie in 0 to nx - 1, so the difference is above -nx and adding nx
                // once is enough.
                int si = i - sx;
                if (si < 0)
                    si += nx;
                const uint64_t p = row + (uint64_t)i;
                // Only the stored wave is read at the shifted index. The plate and the position
                // factors use the output pixel p, so they stay fixed to the grid while the beam
                // moves.
                out[p] = mul(m_pWaveBackup[srcRow + (uint64_t)si], mul(m_pPlateFactor[p], mul(ex[i], fy)));
            }
        }
    }

    if ((code & CodeGPU) && GPUPathInUse()) {
        if (!(m_nStatusGPU & StatusCore) || m_Gpu.slot.wave == nullptr || m_d_wav0 == nullptr || m_Gpu.slot.readout == nullptr ||
            m_d_pp == nullptr || m_d_kx == nullptr || m_d_ky == nullptr)
            return 105;
        const ArrayOpConfig cfg = LaunchConfig();
        // An unshifted wave is read in place. A shifted one goes through the slot's readout
        // buffer, as the stored wave must stay intact for the next job.
        const DevComplex* src = m_d_wav0;
        if (sx != 0 || sy != 0) {
            const int err = ArrayOpCShift2d(m_Gpu.slot.readout, m_d_wav0, (unsigned)sx, (unsigned)sy, (unsigned)nx,
                                            (unsigned)ny, &cfg);
            if (err != 0) {
                PostCUDAError("(OffsetIncomingWave): failed to apply beam tilt offset to incident wave function on "
                              "device",
                              err);
                return 105;
            }
            src = m_Gpu.slot.readout;
        }
        const int err = ArrayOpMulPPC01(m_Gpu.slot.wave, src, m_d_kx, m_d_ky, m_d_pp, x, y, m, &cfg);
        if (err != 0) {
            PostCUDAError("(OffsetIncomingWave): failed to multiply phase-plate to wave function on device", err);
            return 106;
        }
    }
    return 0;
}

// Here the code is compared for equality and not tested as a mask, so a call names one path at a
// time; a combined code sets nothing. The slot number matters for the CPU path only.
void QMultiSlice::SetDescanPixels(int code, int dx, int dy, int slot)
{
    if (code == CodeCPU) {
        if (CPUPathInUse() && ValidCPUSlot(slot)) {
            m_Cpu.slots[slot].descanX = dx;
            m_Cpu.slots[slot].descanY = dy;
        }
    } else if (code == CodeGPU) {
        if (GPUPathInUse()) {
            m_Gpu.slot.descanX = dx;
            m_Gpu.slot.descanY = dy;
        }
    }
}

// The outputs are zeroed first, so an invalid slot or another code reads as no de-scan.
void QMultiSlice::GetDescanPixels(int code, int& dx, int& dy, int slot) const
{
    dx = 0;
    dy = 0;
    if (code == CodeCPU && ValidCPUSlot(slot)) {
        dx = m_Cpu.slots[slot].descanX;
        dy = m_Cpu.slots[slot].descanY;
    } else if (code == CodeGPU) {
        dx = m_Gpu.slot.descanX;
        dy = m_Gpu.slot.descanY;
    }
}

// One pixel in Fourier space is one over the cell size, so frequency times cell size gives pixels:
// 0.05 times a cell of 100 is 5. If either axis is out of range, both keep their previous values.
void QMultiSlice::SetDescanFrequency(int code, float fx, float fy, int slot)
{
    int dx = 0, dy = 0;
    if (NearestPixel(fx * m_fSupercellX, dx) && NearestPixel(fy * m_fSupercellY, dy))
        SetDescanPixels(code, dx, dy, slot);
}

// Converts mrad to rad and divides by the wavelength to get a frequency. A tilt of 10 mrad at
// wavelength 0.02 gives 0.01 / 0.02 = 0.5, which is 20 pixels for a cell of 40. A wavelength that
// is zero, negative or NaN leaves the de-scan as it was.
void QMultiSlice::SetDescanTilt(int code, float txMrad, float tyMrad, int slot)
{
    if (!(m_fWavelength > 0.f))
        return;
    const float inv = 1.f / m_fWavelength;
    SetDescanFrequency(code, (txMrad * 0.001f) * inv, (tyMrad * 0.001f) * inv, slot);
}

// Writes the power of the core's wave into out, moved back by (dx, dy). Exactly one path must be
// named, as out is host memory for the CPU and device memory for the GPU: both give 666, neither
// gives 667. For a path that is not in use it returns 0 and leaves out untouched.
int QMultiSlice::DescanDifN(int code, int dx, int dy, float* out, int slot)
{
    if ((code & CodeCPU) && (code & CodeGPU))
        return 666;
    if (!(code & (CodeCPU | CodeGPU)))
        return 667;
    const uint64_t nxy = Points(m_nX, m_nY);
    if (nxy == 0 || out == nullptr)
        return 1;
    // Offsets are judged after wrapping, so a shift by a whole grid width, such as 512 on 512
    // columns, counts as none.
    const bool shift = m_nDescan != 0 && (Wrap(dx, m_nX) != 0 || Wrap(dy, m_nY) != 0);

    if (code & CodeCPU) {
        if (!CPUPathInUse() || !ValidCPUSlot(slot))
            return 0;
        // The intensity is written into out and moved there: no temporaries inside the pass.
        if (m_Cpu.slots[slot].core.GetDataPow(out) != 0)
            return 4;
        if (shift)
            ShiftInPlace(out, m_nX, m_nY, -dx, -dy);
        return 0;
    }

    if (!GPUPathInUse())
        return 0;
    if (!(m_nStatusGPU & StatusCore) || m_Gpu.slot.power2 == nullptr)
        return 5;
    // Without a shift the power goes straight to out and the intermediate is skipped.
    if (!shift)
        return m_Gpu.slot.core.GetDataPow_d(out) != 0 ? 5 : 0;
    // The device shift works from one array into another, so the power is first put into power2;
    // out must therefore be a different buffer.
    if (m_Gpu.slot.core.GetDataPow_d(m_Gpu.slot.power2) != 0)
        return 5;
    const ArrayOpConfig cfg = LaunchConfig();
    const int err = ArrayOpFShift2d(out, m_Gpu.slot.power2, (unsigned)Wrap(-dx, m_nX), (unsigned)Wrap(-dy, m_nY),
                                    (unsigned)m_nX, (unsigned)m_nY, &cfg);
    if (err != 0) {
        PostCUDAError("(DescanDifN): failed to apply beam tilt descan to wave function on device", err);
        return 5;
    }
    return 0;
}

// Copies the wave to out and shifts it there. Unlike the intensity version it reports an unused
// path or invalid slot as 1, so success means that out was filled.
int QMultiSlice::DescanDifWavN_h(int dx, int dy, fcmplx* out, int slot)
{
    if (Points(m_nX, m_nY) == 0 || out == nullptr || !CPUPathInUse() || !ValidCPUSlot(slot))
        return 1;
    if (m_Cpu.slots[slot].core.GetDataC(out) != 0)
        return 4;
    if (m_nDescan != 0)
        ShiftInPlace(out, m_nX, m_nY, -dx, -dy);
    return 0;
}

// Device version with the readout buffer as intermediate, so out must not be that buffer when a
// shift applies. ReadoutDifDet_d does not come through here: it shifts directly from the core and
// saves one copy.
int QMultiSlice::DescanDifWavN_d(int dx, int dy, DevComplex* out)
{
    if (Points(m_nX, m_nY) == 0 || out == nullptr || !GPUPathInUse())
        return 1;
    if (!(m_nStatusGPU & StatusCore) || m_Gpu.slot.readout == nullptr)
        return 5;
    const bool shift = m_nDescan != 0 && (Wrap(dx, m_nX) != 0 || Wrap(dy, m_nY) != 0);
    if (!shift)
        return m_Gpu.slot.core.GetDataC_d(out) != 0 ? 5 : 0;
    if (m_Gpu.slot.core.GetDataC_d(m_Gpu.slot.readout) != 0)
        return 5;
    const ArrayOpConfig cfg = LaunchConfig();
    // The negated offsets are wrapped before the cast, because a negative int turned into unsigned
    // would become a huge offset.
    const int err = ArrayOpCShift2d(out, m_Gpu.slot.readout, (unsigned)Wrap(-dx, m_nX), (unsigned)Wrap(-dy, m_nY),
                                    (unsigned)m_nX, (unsigned)m_nY, &cfg);
    if (err != 0) {
        PostCUDAError("(DescanDifWavN_d): failed to apply beam tilt descan to wave function on device", err);
        return 5;
    }
    return 0;
}
