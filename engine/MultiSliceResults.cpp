// Result copies of the engine object: plain and averaged readouts of a CPU slot or of the GPU, the
// centred gather table for diffraction data, and the resets of the readout buffers.
#include "engine/GridMath.h"
#include "engine/MultiSlice.h"
#include "engine/gpu/DeviceLayer.h"

#include <cstring>

namespace {

using gridmath::Points;

// A null source or a size of zero leaves the destination untouched, so the request for a readout
// that has no host buffer ends quietly instead of failing in memcpy.
void CopyHost(void* dst, const void* src, uint64_t bytes)
{
    if (src != nullptr && bytes > 0)
        std::memcpy(dst, src, bytes);
}

// Returns 0 both after a good copy and when there was nothing to copy; any other value is the code
// of the device copy. GetAvgResult therefore tests its source first, since it may report a weight
// only with data.
int CopyDevice(void* dst, const void* src, uint64_t bytes)
{
    if (src == nullptr || bytes == 0)
        return 0;
    return kdev::Memcpy(dst, src, bytes, kdev::CopyKind::DeviceToHost);
}

} // namespace

// The bits of code select the path. With both bits set the GPU part runs second and writes over
// what the CPU part put into the same destination. A null destination, an empty plan, an unlisted
// kind or a slot out of range copies nothing and returns 0; nonzero means a failed device copy.
int QMultiSlice::GetResult(int code, int kind, void* destination, int slot)
{
    if (destination == nullptr || m_Plan.nplanes <= 0)
        return 0;
    const uint64_t planes = (uint64_t)m_Plan.nplanes;
    const uint64_t fplanes = planes * Points(m_nX, m_nY) * sizeof(float);
    // A negative detector count is taken as none, because the cast to unsigned would turn it into
    // a huge size. Three planes with 4 detectors give 12 floats.
    const uint64_t channels = planes * (uint64_t)(m_nDet > 0 ? m_nDet : 0) * sizeof(float);
    if ((code & CodeCPU) && slot >= 0 && slot < m_Cpu.count) {
        // Plane 0 of the slot starts the slot's block of all planes.
        if (kind == DetIntegrated)
            CopyHost(destination, GetReadout_h(DetIntegrated, slot, 0), channels);
        else if (kind == DetImage || kind == DetDiffraction)
            CopyHost(destination, GetReadout_h(kind, slot, 0), fplanes);
    }
    if (code & CodeGPU) {
        // The integrated values of the GPU path are read from host memory, so this branch needs no
        // device transfer and cannot return an error.
        if (kind == DetIntegrated)
            CopyHost(destination, m_h_det_int_gpu, channels);
        else if (kind == DetImage || kind == DetDiffraction) {
            const int err = CopyDevice(destination, kind == DetImage ? m_d_det_img : m_d_det_dif, fplanes);
            if (err != 0) {
                // The destination holds no result: the caller must not take it for one.
                PostCUDAError("(GetResult): Failed to copy result from GPU device", err);
                return err;
            }
        }
    }
    return 0;
}

// The destination receives the stored average with its weight and is not rescaled here. If both
// bits of code are set, data and weight are those of the last path that had a buffer.
int QMultiSlice::GetAvgResult(int code, int kind, void* destination, float& weight, int slot)
{
    // Cleared before the first check, so that each early return reports weight 0, meaning no data
    // was delivered.
    weight = 0.f;
    if (destination == nullptr || m_Plan.nplanes <= 0)
        return 0;
    const bool waves = kind == DetWaveRealAvg || kind == DetWaveFourierAvg;
    if (!waves && kind != DetImageAvg && kind != DetDiffractionAvg)
        return 0;
    const uint64_t points = (uint64_t)m_Plan.nplanes * Points(m_nX, m_nY);
    // Waves are complex and take sizeof(fcmplx) per point, images and patterns one float; the
    // destination must have room for all planes.
    const uint64_t bytes = points * (waves ? sizeof(fcmplx) : sizeof(float));
    if ((code & CodeCPU) && slot >= 0 && slot < m_Cpu.count) {
        const void* src = GetReadout_h(kind, slot, 0);
        const float* w = GetAverageWeight_h(waves, slot);
        if (src != nullptr) {
            CopyHost(destination, src, bytes);
            weight = w != nullptr ? *w : 0.f;
        }
    }
    if (code & CodeGPU) {
        const void* src = nullptr;
        switch (kind) {
        case DetImageAvg: src = m_d_det_img_avg; break;
        case DetDiffractionAvg: src = m_d_det_dif_avg; break;
        case DetWaveRealAvg: src = m_d_det_wfr_avg; break;
        // Only DetWaveFourierAvg can arrive here, because other kinds were turned away at the top.
        default: src = m_d_det_wff_avg; break;
        }
        if (src != nullptr) {
            const int err = CopyDevice(destination, src, bytes);
            if (err != 0) {
                // No data, so no weight either: a caller that sums weighted averages skips this one.
                PostCUDAError("(GetAvgResult): Failed to copy result from GPU device", err);
                weight = 0.f;
                return err;
            }
            weight = waves ? m_fWeightWavAvg_d : m_fWeightImgAvg_d;
        }
    }
    return 0;
}

// The destination must hold nx * ny entries. Codes: 1 for a null table, 2 for an empty grid.
int QMultiSlice::GetCentredIndexTable(int* table) const
{
    if (table == nullptr)
        return 1;
    // Computed from the grid itself: the table is right also before any core exists.
    if (Points(m_nX, m_nY) == 0)
        return 2;
    const int nx = m_nX, ny = m_nY, hx = nx / 2, hy = ny / 2;
    for (int y = 0; y < ny; ++y) {
        // Adding ny before the remainder keeps the operand from going negative for negative
        // frequencies. With ny = 4 and hy = 2, frequency 0 lands in row 2 and frequency -1 in row
        // (2 - 1 + 4) % 4 = 1.
        const int cy = (hy + FrequencyIndex(y, ny) + ny) % ny;
        for (int x = 0; x < nx; ++x) {
            const int cx = (hx + FrequencyIndex(x, nx) + nx) % nx;
            // Indexed by the centred position and holding the position in the unshifted data, so
            // centring reads out[i] = in[table[i]]. Swapping the two sides would give the inverse
            // table, which differs for odd sizes.
            table[(uint64_t)cy * (uint64_t)nx + (uint64_t)cx] = y * nx + x;
        }
    }
    return 0;
}

// The class qualifier matters: without it the call would find this method again and recurse
// without end.
void QMultiSlice::FreeMKLBuffers()
{
    QFFTMKLcore::FreeMKLBuffers();
}

// Zeroes the plain readouts of one slot over all planes; the averaged ones have their own resets
// and keep their sums here. The slot is checked against the maximum slot count, not against the
// number of slots now made.
int QMultiSlice::ClearDetMem_h(int slot)
{
    const uint64_t nxy = Points(m_nX, m_nY);
    if (m_Plan.nplanes <= 0 || slot < 0 || slot >= m_nMaxCPUSlots)
        return 0;
    const uint64_t planes = (uint64_t)m_Plan.nplanes;
    if ((m_nDetFlags & DetIntegrated) && m_nDet > 0 && m_h_det_int != nullptr)
        std::memset(GetReadout_h(DetIntegrated, slot, 0), 0, planes * (uint64_t)m_nDet * sizeof(float));
    const int floats[] = {DetImage, DetDiffraction};
    for (int f : floats)
        if ((m_nDetFlags & f) && GetReadout_h(f, slot, 0) != nullptr)
            std::memset(GetReadout_h(f, slot, 0), 0, planes * nxy * sizeof(float));
    const int waves[] = {DetWaveReal, DetWaveFourier};
    for (int f : waves)
        if ((m_nDetFlags & f) && GetReadout_h(f, slot, 0) != nullptr)
            std::memset(GetReadout_h(f, slot, 0), 0, planes * nxy * sizeof(fcmplx));
    return 0;
}

namespace {

// One averaged buffer as ResetAverages handles it: its flag in the detection flags, the size of
// one element, and the code returned when its device memory cannot be zeroed.
struct AveragePair {
    int flag;
    uint64_t elementBytes;
    int deviceFailure;
};

} // namespace

// One body for both resets: the images and patterns share one weight, the two waves another.
static int ResetAverages(QMultiSlice& ms, bool waves, int code, int slot, int nplanes, int nx, int ny, int flags,
                         float* weightSlot, float& weightGPU, void* const device[2])
{
    // Counts the points of all planes, not of one: 2 planes of 256 x 256 give 131072. When it is
    // zero the weights stay as they are too.
    const uint64_t plane = (uint64_t)(nplanes > 0 ? nplanes : 0) * Points(nx, ny);
    if (plane == 0)
        return 0;
    const AveragePair pairs[2] = {
        {waves ? DetWaveRealAvg : DetImageAvg, waves ? sizeof(fcmplx) : sizeof(float), waves ? 103 : 101},
        {waves ? DetWaveFourierAvg : DetDiffractionAvg, waves ? sizeof(fcmplx) : sizeof(float), waves ? 104 : 102},
    };
    // The weight goes to zero even if neither flag is set; the buffers are touched only when their
    // flag is on and their memory exists.
    if ((code & CodeCPU) && weightSlot != nullptr) {
        *weightSlot = 0.f;
        for (const AveragePair& p : pairs)
            if (flags & p.flag) {
                void* host = ms.GetReadout_h(p.flag, slot, 0);
                if (host != nullptr)
                    std::memset(host, 0, plane * p.elementBytes);
            }
    }
    if (code & CodeGPU) {
        weightGPU = 0.f;
        // device[i] must be in the order of pairs[i], since flag, size and failure code are taken
        // by the same index. The first failure returns at once, so a failed first buffer leaves
        // the second one unreset.
        for (int i = 0; i < 2; ++i)
            if ((flags & pairs[i].flag) && device[i] != nullptr) {
                const int err = kdev::Memset(device[i], 0, plane * pairs[i].elementBytes);
                if (err != 0) {
                    ms.PostCUDAError("(ResetAverage): Failed to reset averaged readouts on device", err);
                    return pairs[i].deviceFailure;
                }
            }
    }
    return 0;
}

// The array lists the image before the pattern, as the pairs in ResetAverages do; device failures
// return 101 and 102 in that order.
int QMultiSlice::ResetImageAverage(int code, int slot)
{
    void* const device[2] = {m_d_det_img_avg, m_d_det_dif_avg};
    return ResetAverages(*this, false, code, slot, m_Plan.nplanes, m_nX, m_nY, m_nDetFlags,
                         GetAverageWeight_h(false, slot), m_fWeightImgAvg_d, device);
}

// Real-space wave first, Fourier-space wave second, to match the pairs; device failures return 103
// and 104.
int QMultiSlice::ResetWaveAverage(int code, int slot)
{
    void* const device[2] = {m_d_det_wfr_avg, m_d_det_wff_avg};
    return ResetAverages(*this, true, code, slot, m_Plan.nplanes, m_nX, m_nY, m_nDetFlags,
                         GetAverageWeight_h(true, slot), m_fWeightWavAvg_d, device);
}
