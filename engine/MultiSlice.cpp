/*
 * Builds and tears down the state of a multislice engine object, stores its physical parameters
 * and supplies the host memory helpers the set-up relies on. Teardown is split by set-up stage:
 * each stage's release frees its buffers, resets the counts that describe them and clears its bit
 * in both the CPU and the GPU status word. Releases can be repeated, because freeing a buffer also
 * nulls its pointer. The parameter setters store values without resizing buffers that already
 * exist.
 */
#include "engine/MultiSlice.h"
#include "engine/Electron.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every raw pointer has to start null, since the allocation helpers free whatever a pointer holds
// before they allocate. m_pRng points into this same object, so a memberwise copy would keep using
// the source's generator.
QMultiSlice::QMultiSlice()
    : m_nLastCUDAError(0), m_pRng(&m_Rng), m_fHighTension(0.f), m_fWavelength(0.f), m_fSupercellX(0.f),
      m_fSupercellY(0.f), m_fSupercellZ(0.f), m_nX(0), m_nY(0),
      m_nDet(0), m_nDetFlags(0), m_nStatusCPU(0),
      m_nStatusGPU(0), m_nDescan(0), m_nPlasmonMC(0), m_msg{}, m_nMaxCPUSlots(0),
      m_pDetMaskLength(nullptr), m_pKxIdx(nullptr),
      m_pKyIdx(nullptr), m_d_kx(nullptr), m_d_ky(nullptr), m_pWaveBackup(nullptr),
      m_pPhasePlate(nullptr), m_pDetFunc(nullptr),
      m_pDetMask(nullptr), m_h_det_int(nullptr), m_h_det_img(nullptr), m_h_det_dif(nullptr), m_h_det_wfr(nullptr),
      m_h_det_wff(nullptr), m_h_det_img_avg(nullptr), m_h_det_dif_avg(nullptr), m_h_det_wfr_avg(nullptr),
      m_h_det_wff_avg(nullptr), m_h_weight_img_avg(nullptr), m_h_weight_wav_avg(nullptr), m_d_wav0(nullptr), m_d_pp(nullptr), m_d_pgr(nullptr), m_d_pro(nullptr),
      m_d_detfunc(nullptr), m_d_detmask(nullptr), m_h_det_int_gpu(nullptr), m_d_det_img(nullptr),
      m_d_det_dif(nullptr), m_d_det_wfr(nullptr), m_d_det_wff(nullptr), m_d_det_img_avg(nullptr),
      m_d_det_dif_avg(nullptr), m_d_det_wfr_avg(nullptr), m_d_det_wff_avg(nullptr), m_fWeightImgAvg_d(0.f),
      m_fWeightWavAvg_d(0.f), m_nGPUGratingMode(0)
{
}

QMultiSlice::~QMultiSlice()
{
    Cleanup();
    m_Gpu.slot.core.Deinit();
}

void QMultiSlice::ReleaseCores()
{
    // The phase plate and its derived factor are dropped together with the incident wave, so all
    // of them must be registered again after the cores are rebuilt.
    FreeMem_h(m_pWaveBackup);
    ReleaseCpuSlots();
    ReleaseGpuSlot();
    FreeMem_d(m_d_wav0);
    FreeMem_h(m_pKxIdx);
    FreeMem_h(m_pKyIdx);
    FreeMem_d(m_d_kx);
    FreeMem_d(m_d_ky);
    FreeMem_h(m_pPhasePlate);
    FreeMem_h(m_pPlateFactor);
    FreeMem_d(m_d_pp);
    m_nStatusCPU &= ~StatusCore;
    m_nStatusGPU &= ~StatusCore;
}

void QMultiSlice::ReleaseCpuSlots()
{
    if (m_Cpu.slots != nullptr) {
        for (int i = 0; i < m_Cpu.count; ++i) {
            CpuSlot& s = m_Cpu.slots[i];
            s.core.Deinit();
            // The slot buffers are raw pointers from the host allocator, so they have to go before
            // delete[] removes the slots that hold them.
            FreeMem_h(s.wave);
            FreeMem_h(s.offsets);
            FreeMem_h(s.power);
            FreeMem_h(s.readout);
            ReleaseVariantTable(s.variants);
        }
        delete[] m_Cpu.slots;
    }
    // Resetting the whole struct drops the deleted array's address and the old count; otherwise a
    // second release would walk freed slots.
    m_Cpu = CpuPath{};
}

void QMultiSlice::ReleaseGpuSlot()
{
    GpuSlot& g = m_Gpu.slot;
    ReleaseVariantTable(g.variants);
    FreeMem_d(g.wave);
    FreeMem_d(g.power);
    FreeMem_d(g.power2);
    FreeMem_d(g.readout);
    g.core.Deinit();
}

void QMultiSlice::ReleaseDetectors()
{
    FreeMem_h(m_h_det_int);
    FreeMem_h(m_h_det_img);
    FreeMem_h(m_h_det_dif);
    FreeMem_h(m_h_det_wfr);
    FreeMem_h(m_h_det_wff);
    FreeMem_h(m_h_det_img_avg);
    FreeMem_h(m_h_det_dif_avg);
    FreeMem_h(m_h_det_wfr_avg);
    FreeMem_h(m_h_det_wff_avg);
    FreeMem_h(m_h_weight_img_avg);
    FreeMem_h(m_h_weight_wav_avg);
    FreeMem_h(m_h_det_int_gpu);
    FreeMem_d(m_d_det_img);
    FreeMem_d(m_d_det_dif);
    FreeMem_d(m_d_det_wfr);
    FreeMem_d(m_d_det_wff);
    FreeMem_d(m_d_det_img_avg);
    FreeMem_d(m_d_det_dif_avg);
    FreeMem_d(m_d_det_wfr_avg);
    FreeMem_d(m_d_det_wff_avg);
    // The GPU averages have single weights held as members, so they are reset by hand, while the
    // per-slot CPU weights went with their arrays above.
    m_fWeightImgAvg_d = 0.f;
    m_fWeightWavAvg_d = 0.f;
    // Frees only the tables of addresses; the host detector functions and masks they point to are
    // borrowed and stay with the caller.
    FreeMem_h(m_pDetFunc);
    FreeMem_h(m_pDetMask);
    FreeMem_d(m_d_detfunc);
    FreeMem_d(m_d_detmask);
    FreeMem_h(m_pDetMaskLength);
    FreeMem_h(m_Plan.planeOf);
    m_nDet = 0;
    m_Plan.period = 0;
    m_nDetFlags = 0;
    m_Plan.nplanes = 0;
    // With no slots granted, InitCore refuses CPU slots until detectors are set up again.
    m_nMaxCPUSlots = 0;
    m_nStatusCPU &= ~StatusDetectors;
    m_nStatusGPU &= ~StatusDetectors;
}

void QMultiSlice::ReleasePropagators()
{
    FreeMem_h(m_Plan.propagators);
    FreeMem_h(m_Plan.propIndex);
    FreeMem_d(m_d_pro);
    m_Plan.nprop = 0;
    m_nStatusCPU &= ~StatusPropagators;
    m_nStatusGPU &= ~StatusPropagators;
}

void QMultiSlice::ReleaseObjectSlices()
{
    FreeMem_h(m_Plan.sliceID);
    m_Plan.nobj = 0;
    m_nStatusCPU &= ~StatusObjectSlices;
    m_nStatusGPU &= ~StatusObjectSlices;
}

void QMultiSlice::ReleasePhaseGratings()
{
    FreeMem_h(m_Plan.variants);
    FreeMem_h(m_Plan.thickness);
    FreeMem_h(m_Plan.gratings);
    FreeMem_h(m_Plan.gratingOffset_d);
    FreeMem_d(m_d_pgr);
    m_Plan.px = 0;
    m_Plan.py = 0;
    m_Plan.nslc = 0;
    m_Plan.maxVariants = 0;
    m_nStatusCPU &= ~StatusPhaseGratings;
    // Clearing this bit also lets SetGPUPhaseGratingMode accept a change again.
    m_nStatusGPU &= ~StatusPhaseGratings;
}

// Runs against the set-up order, cores first and phase gratings last, so later stages go before
// the ones they were sized from.
int QMultiSlice::Cleanup()
{
    ReleaseCores();
    ReleaseDetectors();
    ReleasePropagators();
    ReleaseObjectSlices();
    ReleasePhaseGratings();
    m_nStatusCPU = 0;
    m_nStatusGPU = 0;
    return 0;
}

float QMultiSlice::SetHighTension(float kV)
{
    const float previous = m_fHighTension;
    // The finite test is needed for NaN, which would pass the comparison with zero, as well as for
    // infinity.
    if (!std::isfinite(kV) || kV <= 0.f) {
        fprintf(stderr, "Error (SetHighTension): invalid high tension (%g kV), keeping %g kV.\n", (double)kV,
                (double)previous);
        return previous;
    }
    m_fHighTension = kV;
    m_fWavelength = (float)electron::Wavelength(kV);
    return previous;
}

// Buffers made for an earlier grid keep their old size, so the grid belongs before the stages that
// allocate from it.
void QMultiSlice::SetGridSize(int nx, int ny)
{
    m_nX = nx;
    m_nY = ny;
}

void QMultiSlice::GetGridSize(int& nx, int& ny) const
{
    nx = m_nX;
    ny = m_nY;
}

void QMultiSlice::SetSupercellSize(float ax, float ay, float az)
{
    m_fSupercellX = ax;
    m_fSupercellY = ay;
    m_fSupercellZ = az;
}

void QMultiSlice::GetSupercellSize(float& ax, float& ay, float& az) const
{
    ax = m_fSupercellX;
    ay = m_fSupercellY;
    az = m_fSupercellZ;
}

void QMultiSlice::SetPlasmonMC(bool on, float characteristic, float critical, float meanFreePath, int maxExcitations)
{
    m_PlasmonMC.m_fQE = std::fabs(characteristic);
    m_PlasmonMC.m_fQC = std::fabs(critical);
    m_PlasmonMC.m_fMfp = std::fabs(meanFreePath);
    m_PlasmonMC.m_nExMax = maxExcitations;
    m_nPlasmonMC = (on && maxExcitations != 0) ? 1 : 0;
    // The plasmon step shifts the GPU wave inside the pass: make the shift's buffer before any pass.
    // A failure here shows as the shift's own code when the pass first needs the buffer.
    if (m_nPlasmonMC != 0 && m_Gpu.slot.core.IsInitialized())
        m_Gpu.slot.core.ReserveShiftBuffer();
}

int QMultiSlice::SetDescanFlag(bool on)
{
    m_nDescan = on ? 1 : 0;
    return m_nDescan;
}

int QMultiSlice::SetGPUPhaseGratingMode(int mode)
{
    // The mode decides whether the device buffer holds all gratings or just one, so it cannot
    // change while that buffer is set up.
    if (m_nStatusGPU & StatusPhaseGratings)
        return 1;
    m_nGPUGratingMode = (mode == 1) ? 1 : 0;
    return 0;
}

float QMultiSlice::GetSliceThickness(int i) const
{
    // The 0 returned for a bad index, or before phase gratings exist, looks the same as a stored
    // thickness of 0.
    if (m_Plan.thickness == nullptr || i < 0 || i >= m_Plan.nslc)
        return 0.f;
    return m_Plan.thickness[i];
}

void QMultiSlice::SetSliceThickness(int i, float dz)
{
    if (m_Plan.thickness == nullptr || i < 0 || i >= m_Plan.nslc)
        return;
    m_Plan.thickness[i] = dz;
}

int QMultiSlice::GetStatus(int path) const
{
    // The path is compared as a whole value, not as bits: CodeCPU | CodeGPU is 3 and gives 0.
    return path == CodeGPU ? m_nStatusGPU : (path == CodeCPU ? m_nStatusCPU : 0);
}

int QMultiSlice::FrequencyIndex(int i, int n)
{
    // Needs n above 0 and i from 0 to n-1. For n = 4, h is 2 and positions 0 to 3 give 0, 1, -2,
    // -1; for n = 5 they give 0, 1, 2, -2, -1. An even n thus has its extreme frequency on the
    // negative side.
    const int h = n / 2;
    return ((i + h) % n) - h;
}

void QMultiSlice::FillFrequencyIndex(int n, int* table)
{
    for (int i = 0; i < n; ++i)
        table[i] = FrequencyIndex(i, n);
}

int QMultiSlice::AllocMem_h(void** slot, uint64_t bytes, const char* operation, const char* buffer, bool zero)
{
    // Old contents are lost even if the new allocation fails, and the slot is then null rather
    // than dangling. This is no resize that keeps data.
    FreeMem_h(slot);
    if (bytes == 0)
        return 0;
    // A size beyond the address space can never be served; do not hand it to the allocator.
    void* p = bytes <= (uint64_t)PTRDIFF_MAX ? std::malloc((size_t)bytes) : nullptr;
    if (p == nullptr) {
        fprintf(stderr, "Error (%s): Failed to allocate host memory (%s)\n", operation, buffer);
        // The shift rounds down to whole units of 2^20 bytes, so a failed request below that size
        // prints 0.
        fprintf(stderr, "- requested size [MB]: %llu\n", (unsigned long long)(bytes >> 20));
        return 1;
    }
    if (zero)
        std::memset(p, 0, (size_t)bytes);
    *slot = p;
    return 0;
}

// Pairs with malloc, so it must not be given memory from new[], such as the CPU slot array.
void QMultiSlice::FreeMem_h(void** slot)
{
    if (*slot != nullptr)
        std::free(*slot);
    *slot = nullptr;
}
