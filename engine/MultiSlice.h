// The engine object of a multislice calculation: physical set-up, the object plan, detectors,
// incident wave and the two paths with their slots (a CPU slot per worker, one GPU slot); the pass is
// one stage sequence over either path (engine/README.md). Set-up, detectors, incident wave, the two
// paths' stages and the result copies live in files of their own.
// Failures are int codes (0 success, 1-99 CPU or host memory, 101 and up GPU) with single lines on
// standard error.
#pragma once

#include "engine/FFTMKLcore.h"
#include "engine/ObjectPlan.h"
#include "engine/PlasmonMC.h"
#include "engine/Rng.h"
#include "engine/Slots.h"
#include "engine/gpu/FFTCUDAcore.h"

#include <cstdint>
#include <string>
#include <vector>

// Path selector of the operations that exist for both paths.
enum CodeType : int {
    CodeCPU = 1,
    CodeGPU = 2,
};

// Set-up stages, kept per path.
enum CoreStatus : int {
    StatusPhaseGratings = 0x1,
    StatusObjectSlices = 0x2,
    StatusPropagators = 0x4,
    StatusDetectors = 0x8,
    StatusCore = 0x10,
};

// Outputs of the engine, also its result kinds.
enum DetectorFlag : int {
    DetIntegrated = 0x1,
    DetImage = 0x2,
    DetDiffraction = 0x4,
    DetWaveReal = 0x8,
    DetWaveFourier = 0x10,
    DetImageAvg = 0x20,
    DetDiffractionAvg = 0x40,
    DetWaveRealAvg = 0x80,
    DetWaveFourierAvg = 0x100,
};

// The outputs a pass reads in Fourier space (before each inverse transform) and in real space.
constexpr int DetFourierSpaceOutputs = DetIntegrated | DetDiffraction | DetWaveFourier | DetDiffractionAvg | DetWaveFourierAvg;
constexpr int DetRealSpaceOutputs = DetImage | DetWaveReal | DetImageAvg | DetWaveRealAvg;

class QMultiSlice {
public:
    QMultiSlice();
    ~QMultiSlice();
    QMultiSlice(const QMultiSlice&) = delete;
    QMultiSlice& operator=(const QMultiSlice&) = delete;

    // Releases every buffer and core and clears all status bits; keeps high tension, wavelength,
    // grid, supercell, de-scan switch, GPU de-scan shift, plasmon parameters, GPU grating mode and
    // the last CUDA error. Returns 0.
    int Cleanup();

    // Setters and getters.
    // Returns the previous high tension. A value that is not a positive finite number is refused
    // with a message: high tension and wavelength stay.
    float SetHighTension(float kV);
    float GetHighTension() const { return m_fHighTension; }
    float GetWavelength() const { return m_fWavelength; }
    void SetGridSize(int nx, int ny);
    void GetGridSize(int& nx, int& ny) const;
    void SetSupercellSize(float ax, float ay, float az);
    void GetSupercellSize(float& ax, float& ay, float& az) const;
    // Stores |characteristic|, |critical|, |mean free path| and the maximum; the Monte-Carlo runs
    // only when on and the maximum is not 0.
    void SetPlasmonMC(bool on, float characteristic, float critical, float meanFreePath, int maxExcitations);
    int GetPlasmonMCFlag() const { return m_nPlasmonMC; }
    const QPlasmonMC& GetPlasmonMC() const { return m_PlasmonMC; }
    int SetDescanFlag(bool on);
    int GetDescanFlag() const { return m_nDescan; }
    // 1 (nothing changed) while phase gratings are set up on the GPU; else mode 1 for 1, 0 otherwise.
    int SetGPUPhaseGratingMode(int mode);
    int GetGPUPhaseGratingMode() const { return m_nGPUGratingMode; }
    int GetNumDetPlanes() const { return m_Plan.nplanes; }
    int GetNumDetectors() const { return m_nDet; }
    QRng* GetRng() const { return m_pRng; }
    float GetSliceThickness(int i) const;
    void SetSliceThickness(int i, float dz);
    // Status bits of one path (CodeCPU or CodeGPU).
    int GetStatus(int path) const;
    int GetNumCPUSlots() const { return m_Cpu.count; }

    // FFT-order frequency index of position i on n points: ((i + n/2) mod n) - n/2.
    static int FrequencyIndex(int i, int n);
    static void FillFrequencyIndex(int n, int* table);

    // Host memory. AllocMem_h frees what the slot holds, then allocates (zeroed on request); 0 bytes
    // leave the slot null. 1 with a message when the allocation fails.
    static int AllocMem_h(void** slot, uint64_t bytes, const char* operation, const char* buffer, bool zero);
    template <class T> static int AllocMem_h(T*& slot, uint64_t bytes, const char* operation, const char* buffer, bool zero)
    {
        void* p = slot;
        const int r = AllocMem_h(&p, bytes, operation, buffer, zero);
        slot = static_cast<T*>(p);
        return r;
    }
    static void FreeMem_h(void** slot);
    template <class T> static void FreeMem_h(T*& slot)
    {
        void* p = slot;
        FreeMem_h(&p);
        slot = nullptr;
    }

    // GPU device management.
    int GetGPUNum();
    int GetGPUName(int device, char* name);
    // Total memory is the device's own; free memory is the current device's.
    int GetGPUStats(int device, int& major, int& minor, int& maxThreadsPerBlock, uint64_t& totalMem, uint64_t& freeMem);
    int SetCurrentGPU(int device);
    void ResetCurrentGPU();
    int GetGPUMemInfo(uint64_t& total, uint64_t& freeMem);
    // Device allocation after a free-memory check: 0; 1 more than free (slot kept); 2 allocation
    // failed; 3 zeroing failed.
    int AllocMem_d(void** slot, uint64_t bytes, const char* caller, const char* buffer, bool zero);
    template <class T> int AllocMem_d(T*& slot, uint64_t bytes, const char* caller, const char* buffer, bool zero)
    {
        void* p = slot;
        const int r = AllocMem_d(&p, bytes, caller, buffer, zero);
        slot = static_cast<T*>(p);
        return r;
    }
    void FreeMem_d(void** slot);
    template <class T> void FreeMem_d(T*& slot)
    {
        void* p = slot;
        FreeMem_d(&p);
        slot = nullptr;
    }
    void PostMemInfo_d(uint64_t bytes);
    // Records (text and code) and reports a runtime failure; codes of 0 or below are ignored.
    void PostCUDAError(const char* message, int code);

    // Detectors and detection planes. A plane sits before stack slice j (position j) or after the
    // last slice (position nobj); the exit plane is always one and has the highest number.
    // Number of planes for a readout period over nobj slices; fills table[nobj+1] when given.
    static int GetDetectionPlanes(int period, int nobj, int* table);
    // Plane table, counts and zeroed readout buffers for the flags on the requested paths; a repeat
    // replaces everything, so detector functions are registered after it.
    int DetectorSetup(int code, int period, int ndet, int flags, int cpuSlots);
    // A radial sensitivity profile as its file gives it: the sample count its first line names, the
    // reference sample, and count + 10 values, zero beyond the samples the file holds.
    struct SensitivityTable {
        std::string file;      // the file it was read from
        int count = 0;
        float reference = 0.f;
        int64_t samples = 0;   // sample lines the file holds (fewer than count: the rest count as 0)
        std::vector<float> values;
    };
    // Annular segment [inner, outer) mrad between two azimuths [deg] around a centre shift [mrad],
    // in FFT order, optionally scaled by a radial profile and by kx (type 1) or ky (type 2).
    // Always 0; an unreadable profile gives a warning on standard output and sensitivity 1.
    int CalculateRingDetector(float innerMrad, float outerMrad, float azimuth0Deg, float azimuth1Deg,
                              float shiftXMrad, float shiftYMrad, std::string profileFile, float* detector,
                              int& maskLength, int* mask, int weighting);
    // The same with a profile already read (null: sensitivity 1); reads no file.
    int CalculateRingDetector(float innerMrad, float outerMrad, float azimuth0Deg, float azimuth1Deg,
                              float shiftXMrad, float shiftYMrad, const SensitivityTable* profile, float* detector,
                              int& maskLength, int* mask, int weighting);
    // The line a profile failed on (from 1; 0 for the file as a whole) with its text as the file holds it.
    struct ProfileLine {
        int64_t number = 0;
        std::string text;
    };
    // The longest line a profile may hold: a number with blanks around it is far shorter.
    static constexpr size_t kMaxProfileLine = 1024;
    // 0; 1 not opened or not read; 2 no separator after the count; 3 no reference sample; 4 no
    // memory; 5 more samples than the file can hold; 6 no samples (a count of 0 or below, or no
    // sample line); 7 a line that is no decimal number with blanks around it (the first line: the
    // count and the reference sample, between separators; a sample; an empty line before a sample:
    // only empty lines may end the file); 8 no regular file (a device, a pipe, a folder); 9 a line
    // longer than kMaxProfileLine. Every number goes through the decimal reader of typed text:
    // "0x10", "3abc", "nan" and "inf" are none. Fewer samples than the count is a profile: the
    // missing ones are 0. `where` gets the line of a failure.
    static int ReadSensitivityProfile(const std::string& fileName, SensitivityTable& table,
                                      ProfileLine* where = nullptr);
    // The same into a table of count + 10 floats that belongs to the caller.
    static int LoadSensitivityProfile(const std::string& fileName, int& count, float& reference, float*& values,
                                      ProfileLine* where = nullptr);
    // Profile value at radius k with the detector's inner edge kref on the reference sample.
    static float GetSensitivityValue(float k, const float* values, int count, float reference, float kref);
    // Registers a detector function and its optional mask (borrowed on the CPU, copied to the GPU).
    int SetDetectorData(int code, int index, float* function, int maskLength, int* mask);
    int GetDetectorFlags() const { return m_nDetFlags; }
    int GetDetectionPeriod() const { return m_Plan.period; }
    int GetMaxCPUSlots() const { return m_nMaxCPUSlots; }
    // Plane number of a slice position, -1 for none or out of range.
    int GetDetectionPlane(int position) const;
    int GetDetectorMaskLength(int index) const;
    // Host readout of one CPU slot and plane for one DetectorFlag bit (integrated: ndet floats,
    // images and patterns: nxy floats, waves: nxy complex). Null unless the slot lies below what the
    // last detector set-up granted: the cores may outnumber the readouts after a repeated set-up.
    void* GetReadout_h(int flag, int slot, int plane) const;
    // Averaging weight of a CPU slot (images and patterns, or waves); null outside the granted slots.
    float* GetAverageWeight_h(bool waves, int slot) const;
    // Device detector functions [ndet][nxy] and masks [ndet][nxy]; null when not set up.
    const float* GetDetectorFunctions_d() const { return m_d_detfunc; }
    const int* GetDetectorMasks_d() const { return m_d_detmask; }
    const float* GetIntegratedChannelsGPU_h() const { return m_h_det_int_gpu; }

    // Object set-up, core initialisation and propagators, in their binding order: phase gratings,
    // object slices, propagators, (detectors), InitCore. A stage whose sizes change releases the later
    // stages sized from it; a failing stage returns its code and leaves its status bits clear.
    int PhaseGratingSetup(int code, int px, int py, int nslc, int maxVariants, const int* variants);
    // Borrows the gratings on the CPU path (and in GPU mode 1); copies them to the device in mode 0.
    int SetPhaseGratingData(int code, int slice, int variants, fcmplx* gratings);
    // 2 when an ID lies outside [0, nslc): the stack stays empty.
    int ObjectSliceSetup(int nobj, const int* sliceIDs);
    // The table holds nslc entries; an entry outside [0, nprop) means "no propagator".
    int PropagatorSetup(int code, int nprop, const int* propIndex);
    int SetPropagatorData(int code, int index, fcmplx* propagator);
    // 1 for more CPU slots than the last detector set-up granted.
    int InitCore(int code, int cpuSlots);
    // Exact free-space propagator over dz [nm] for an object tilt [deg], band-limited to 2/3 of
    // the smaller Nyquist frequency. 1 null output; 2 cell size or wavelength not positive; 3 a
    // direction of the pass band has no positive cosine to the tilted axis. 2 and 3 write zeros.
    int CalculatePropagator(float dz, float tiltX, float tiltY, fcmplx* out) const;
    // Propagator of a distinct slice, -1 when none is set for it.
    int GetPropagatorIndex(int slice) const;
    // The grating covers the calculation grid exactly (else it is repeated periodically).
    bool PhaseGratingCoversGrid() const { return m_Plan.px == m_nX && m_Plan.py == m_nY; }
    int GetNumSlices() const { return m_Plan.nslc; }
    int GetNumObjSlices() const { return m_Plan.nobj; }
    int GetNumPropagators() const { return m_Plan.nprop; }
    int GetMaxVariants() const { return m_Plan.maxVariants; }
    int GetNumVariants(int slice) const;
    uint64_t GetGratingOffset_d(int slice) const;
    // Set-up data as the passes read it (borrowed host addresses, device arrays); null when missing.
    const fcmplx* GetPhaseGratingAddress(int slice) const;
    const fcmplx* GetPropagatorAddress(int index) const;
    const DevComplex* GetPhaseGratings_d() const { return m_d_pgr; }
    const DevComplex* GetPropagators_d() const { return m_d_pro; }
    const float* GetKxField_d() const { return m_d_kx; }
    const float* GetKyField_d() const { return m_d_ky; }

    // Incident wave, offsets and de-scan. The incident wave and the phase plate are stored in
    // Fourier space (FFT order) on each path in use; every pass starts from a slot's (or the GPU's)
    // wave built from them. A GPU branch needs the GPU core initialised, else it returns its code.
    // 0 or 102.
    int SetIncidentWave(int code, const fcmplx* wave);
    int SetIncidentPhasePlate(int code, const float* phase);
    // 0 or 101.
    int ClearPhasePlate(int code);
    // 1 without CPU core, grid, wave or a valid slot.
    int SetIncomingWaveCPU(const fcmplx* wave, int slot);
    // 101 without GPU core, grid or wave; 102 copy failed.
    int SetIncomingWaveGPU(const fcmplx* wave);
    // Starting wave psi0(k - dk) exp(-i[2 pi k.r0 + pi lambda dz k^2 + P(k)]) with r0 = (x, y) [nm],
    // dk = (ix/ax, iy/ay). 1 no grid or no cell; 105 or 106 device failures.
    int OffsetIncomingWave(int code, float x, float y, float dz, int slot, int ix, int iy);
    // The de-scan setters act on exactly one path in use (and a valid CPU slot).
    void SetDescanPixels(int code, int dx, int dy, int slot);
    void SetDescanTilt(int code, float txMrad, float tyMrad, int slot);
    void SetDescanFrequency(int code, float fx, float fy, int slot);
    void GetDescanPixels(int code, int& dx, int& dy, int slot) const;
    // |psi|^2 of a core moved back by (dx, dy) with wrap-around when de-scanning; 666 both paths,
    // 667 none, 1 no grid or output, 4 CPU core not ready, 5 GPU failure.
    int DescanDifN(int code, int dx, int dy, float* out, int slot);
    int DescanDifWavN_h(int dx, int dy, fcmplx* out, int slot);
    int DescanDifWavN_d(int dx, int dy, DevComplex* out);
    // Working waves as the passes start from them; null when missing.
    const fcmplx* GetIncomingWave_h(int slot) const;
    const DevComplex* GetIncomingWave_d() const { return m_Gpu.slot.wave; }
    // The FFT core of a CPU slot (null outside the slots) and the GPU core.
    QFFTMKLcore* GetCoreCPU(int slot);
    QFFTCUDAcore& GetCoreGPU() { return m_Gpu.slot.core; }

    // CPU multislice pass on one slot: readouts at every detection plane, weighted by `weight`,
    // into the slot's buffers; plain outputs cleared first unless `accumulate`. 0 or a code: 1-4
    // before the first slice, else the step's code plus its stage offset.
    int CPUMultislice(int accumulate, float weight, int slot);
    // Grating variant of each stack position: each distinct slice runs through its variants without
    // repetition, and a new cycle does not start with the variant that ended the last one.
    int ChooseSliceVariants(int* table);
    int ReadoutDifDet_h(int position, int slot, float weight);
    int ReadoutImgDet_h(int position, int slot, float weight);
    static float DotProduct_h(const float* a, const float* b, uint64_t n);
    static float MaskedDotProduct_h(const int* mask, const float* a, const float* b, uint64_t n);
    int ClearDetMem_h(int slot);
    // Zero the averaged outputs and their weight of a CPU slot or of the GPU. 0; device failures
    // 101, 102 (images, patterns) and 103, 104 (real-, Fourier-space waves).
    int ResetImageAverage(int code, int slot);
    int ResetWaveAverage(int code, int slot);
    // Addresses used at stack position i: the grating of the variant in table (drawn when null),
    // the propagator of the position's slice. Null when missing.
    const fcmplx* GetPhaseGrating_h(int position, const int* table);
    const fcmplx* GetPropagator_h(int position) const;

    // GPU multislice pass: the CPU pass's order, variant choice, plasmon step and readouts on the
    // GPU core and the device buffers; the first argument is not read. 0 or a code: 1-4 before the
    // first slice, else the step's code plus its stage offset (404 a failed on-demand grating copy).
    int GPUMultislice(int unused, int accumulate, float weight);
    // Device readouts of the core at stack position j: Fourier space 0 or 1-8 (8 a failed detector
    // integral), real space 0 or 3-6.
    int ReadoutDifDet_d(int position, float weight);
    int ReadoutImgDet_d(int position, float weight);
    // Zeroes the GPU path's plain outputs (the averaged ones stay). 0 or 3.
    int ClearDetMem_d();
    // Detector integrals on the device: sum of |c|^2 f (or a f) over the mask entries or the whole
    // array. 0 for a length of 0; a failed reduction is recorded, gives 0 and sets *error when given.
    float MaskedDotProduct_d(const int* mask, const DevComplex* c, const float* f, uint64_t n, int* error = nullptr);
    float MaskedDotProduct_d(const int* mask, const float* a, const float* f, uint64_t n, int* error = nullptr);
    float DotProduct_d(const DevComplex* c, const float* f, uint64_t n, int* error = nullptr);
    float DotProduct_d(const float* a, const float* f, uint64_t n, int* error = nullptr);
    // Device addresses used at stack position i; in the on-demand grating mode the grating is first
    // copied into the single device grating. Null when missing or when that copy failed.
    const DevComplex* GetPhaseGrating_d(int position, const int* table);
    const DevComplex* GetPropagator_d(int position) const;
    // Device readout buffer of one DetectorFlag bit (all planes), for inspection; null when missing.
    const void* GetReadout_d(int flag) const;

    // Results. Plain outputs (kinds 1, 2, 4) of a CPU slot or of the GPU; averaged outputs (32, 64,
    // 128, 256) with their accumulated weight. Both return 0, or the runtime's code of a failed copy
    // from the device (the weight is then 0); a missing buffer copies nothing.
    int GetResult(int code, int kind, void* destination, int slot);
    int GetAvgResult(int code, int kind, void* destination, float& weight, int slot);
    // centred[k] = fft[table[k]], zero frequency at (nx/2, ny/2). 1 null table, 2 empty grid.
    int GetCentredIndexTable(int* table) const;
    static void FreeMKLBuffers();

private:
    int InitCoreCPU(int slots);
    int InitCoreGPU();

public:
    // The last recorded CUDA failure; survives Cleanup. Callers log it directly.
    std::string m_strLastCUDAError;
    int m_nLastCUDAError;

private:
    void ReleaseCores();
    void ReleaseDetectors();
    void ReleasePropagators();
    void ReleaseObjectSlices();
    void ReleasePhaseGratings();

    // Random source: the embedded generator and the one in use.
    QRng m_Rng;
    QRng* m_pRng;

    // Physical set-up.
    float m_fHighTension;   // kV
    float m_fWavelength;    // nm
    float m_fSupercellX;    // ax, nm; period of the grid along x
    float m_fSupercellY;    // ay
    float m_fSupercellZ;    // az

    // Sizes and counts.
    int m_nX, m_nY;         // calculation grid
    int m_nDet;             // integrating detectors
    int m_nDetFlags;        // DetectorFlag bits
    int m_nStatusCPU;       // CoreStatus bits per path
    int m_nStatusGPU;
    int m_nDescan;          // de-scan switch
    int m_nPlasmonMC;       // 1 when the plasmon Monte-Carlo runs in the passes
    char m_msg[2048];       // scratch line for device-allocation messages
    int m_nMaxCPUSlots;     // granted by the last CPU detector set-up

    // The object plan: slices, stack, propagators, detection planes.
    ObjectPlan m_Plan;

    // Tables.
    int* m_pDetMaskLength;      // [ndet] 0 without mask
    int* m_pKxIdx;              // [nx] FFT-order frequency index
    int* m_pKyIdx;              // [ny]
    float* m_d_kx;              // [nxy] device, 1/nm
    float* m_d_ky;

    // CPU working data.
    fcmplx* m_pWaveBackup;      // [nxy] incident wave, Fourier space
    float* m_pPhasePlate;       // [nxy] constant extra phase of the incident wave
    fcmplx* m_pPlateFactor = nullptr;   // [nxy] exp(-i phase plate), kept with the phase plate
    float** m_pDetFunc;         // [ndet] borrowed
    int** m_pDetMask;           // [ndet] borrowed

    // Host readouts, CPU layouts [slot][plane][...].
    float* m_h_det_int;
    float* m_h_det_img;
    float* m_h_det_dif;
    fcmplx* m_h_det_wfr;
    fcmplx* m_h_det_wff;
    float* m_h_det_img_avg;
    float* m_h_det_dif_avg;
    fcmplx* m_h_det_wfr_avg;
    fcmplx* m_h_det_wff_avg;
    float* m_h_weight_img_avg;  // [slots]
    float* m_h_weight_wav_avg;  // [slots]

    // GPU working data.
    DevComplex* m_d_wav0;       // incident-wave backup
    float* m_d_pp;              // constant phase plate
    DevComplex* m_d_pgr;        // phase gratings (mode 0) or one grating (mode 1)
    DevComplex* m_d_pro;        // [nprop][nxy]
    float* m_d_detfunc;         // [ndet][nxy]
    int* m_d_detmask;           // [ndet][nxy]
    float* m_h_det_int_gpu;     // host copy of the integrated channels [plane][det]
    float* m_d_det_img;         // [plane][nxy]
    float* m_d_det_dif;
    DevComplex* m_d_det_wfr;
    DevComplex* m_d_det_wff;
    float* m_d_det_img_avg;
    float* m_d_det_dif_avg;
    DevComplex* m_d_det_wfr_avg;
    DevComplex* m_d_det_wff_avg;
    float m_fWeightImgAvg_d;
    float m_fWeightWavAvg_d;
    int m_nGPUGratingMode;      // 0 all gratings on the device, 1 one loaded on demand

    // Plasmon parameters; each pass works on a copy.
    QPlasmonMC m_PlasmonMC;

    // The two paths and their slots.
    CpuPath m_Cpu;
    GpuPath m_Gpu;

    bool CPUPathInUse() const { return (m_nStatusCPU & 0x1f) != 0; }
    bool GPUPathInUse() const { return (m_nStatusGPU & 0x1f) != 0; }
    bool ValidCPUSlot(int slot) const { return m_Cpu.Valid(slot); }
    ArrayOpConfig LaunchConfig() const;
    // Makes the CPU slots whole (core, buffers, variant table) for the current grid and plan.
    int MakeCpuSlots(int slots);
    void ReleaseCpuSlots();
    void ReleaseGpuSlot();
    int ChooseVariants(int* table, int* pool, int* left, int* last, int poolStride);
    // Variant of stack position i (drawn when table is null) and its distinct slice; -1 when none.
    int PositionVariant(int position, const int* table, int& slice);
    int DrawBelow(int n);
    // Plane number of a readout position for a slot that has cores and readouts, else -1.
    int ReadoutPlane_h(int position, int slot) const;
    // Adds weight * values to the plain and the averaged plane of the flags that are set.
    template <class T>
    void AddToPlanes_h(int plainFlag, int averagedFlag, int slot, int plane, const T* values, float weight);
    int AllocVariantTable(VariantTable& variants);
    void ReleaseVariantTable(VariantTable& variants);
    // Draws the slot's table for this pass; null when the table does not fit the current stack (the
    // variants are then drawn one by one when used).
    int* ChoosePassVariants(VariantTable& variants);

    // The pass: one stage sequence (MultiSlicePass.h) over the stages of either path.
    template <class Slot> struct SlotStages;
    struct CpuStages;
    struct GpuStages;
    template <class Stages> int MultislicePass(Stages& path, int accumulate, float weight);

    // GPU pass helpers.
    // 0 with the grating address (null when missing); 4 when the on-demand copy failed.
    int LoadPhaseGrating_d(int position, const int* table, const DevComplex*& grating);
    int AddIntensity_d(float* plane, const float* intensity, float weight, const char* message);
    int AddWave_d(DevComplex* plane, const DevComplex* wave, float weight, const char* message);
};
