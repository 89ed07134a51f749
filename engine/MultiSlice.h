// The engine object of a multislice calculation: physical set-up, object, detectors, incident wave
// and the per-path working data (CPU worker slots with one FFT core each, one GPU core). Set-up,
// detectors, incident wave, the two passes and the result copies live in files of their own.
// Failures are int codes (0 success, 1-99 CPU or host memory, 101 and up GPU) with single lines on
// standard error.
#pragma once

#include "engine/FFTMKLcore.h"
#include "engine/PlasmonMC.h"
#include "engine/Rng.h"
#include "engine/gpu/FFTCUDAcore.h"

#include <cstdint>
#include <string>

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
    int GetNumDetPlanes() const { return m_nPlanes; }
    int GetNumDetectors() const { return m_nDet; }
    QRng* GetRng() const { return m_pRng; }
    float GetSliceThickness(int i) const;
    void SetSliceThickness(int i, float dz);
    // Status bits of one path (CodeCPU or CodeGPU).
    int GetStatus(int path) const;
    int GetNumCPUSlots() const { return m_nCPUSlots; }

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
    // Exact (non-paraxial) propagator over dz [nm] for an object tilt [deg], band-limited to 2/3 of
    // the smaller Nyquist frequency. 1 null output; 2 cell size or wavelength not positive; 3 a
    // direction of the pass band has no positive cosine to the tilted axis. 2 and 3 write zeros.
    int CalculatePropagator(float dz, float tiltX, float tiltY, fcmplx* out) const;
    // Propagator of a distinct slice, -1 when none is set for it.
    int GetPropagatorIndex(int slice) const;
    // The grating covers the calculation grid exactly (else it is repeated periodically).
    bool PhaseGratingCoversGrid() const { return m_nPX == m_nX && m_nPY == m_nY; }
    int GetNumSlices() const { return m_nSlices; }
    int GetNumObjSlices() const { return m_nObjSlices; }
    int GetNumPropagators() const { return m_nProp; }
    int GetMaxVariants() const { return m_nMaxVariants; }
    int GetNumVariants(int slice) const;
    uint64_t GetGratingOffset_d(int slice) const;
    // Set-up data as the passes read it (borrowed host addresses, device arrays); null when missing.
    const fcmplx* GetPhaseGratingAddress(int slice) const;
    const fcmplx* GetPropagatorAddress(int index) const;
    const DevComplex* GetPhaseGratings_d() const { return m_d_pgr; }
    const DevComplex* GetPropagators_d() const { return m_d_pro; }
    const float* GetKxField_d() const { return m_d_kx; }
    const float* GetKyField_d() const { return m_d_ky; }

private:
    void ClearAveragedReadouts_h(int slot);
    void ClearAveragedReadouts_d();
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
    int m_nSlices;          // nslc: distinct slices
    int m_nMaxVariants;     // upper bound of variants per slice
    int m_nObjSlices;       // nobj: slices in the stack
    int m_nX, m_nY;         // calculation grid
    int m_nPX, m_nPY;       // phase-grating grid
    int m_nProp;            // propagators
    int m_nDet;             // integrating detectors
    int m_nDetPeriod;       // readout period in slices
    int m_nDetFlags;        // DetectorFlag bits
    int m_nPlanes;          // detection planes
    int m_nStatusCPU;       // CoreStatus bits per path
    int m_nStatusGPU;
    int m_nDescan;          // de-scan switch
    int m_nPlasmonMC;       // 1 when the plasmon Monte-Carlo runs in the passes
    char m_msg[2048];       // scratch line for device-allocation messages
    int m_nMaxCPUSlots;     // granted by the last CPU detector set-up
    int m_nCPUSlots;        // CPU FFT cores created

    // Tables.
    int* m_pObjSliceID;         // [nobj] distinct slice of each stack position
    int* m_pDetPlaneHash;       // [nobj+1] detection plane of each slice position, -1 none
    int* m_pVariants;           // [nslc] grating variants per slice
    uint64_t* m_pGratingOffset_d; // [nslc] element offset of a slice's first variant on the device
    float* m_pSliceThickness;   // [nslc] nm
    int* m_pPropIdx;            // [nslc] propagator of each slice
    int* m_pDetMaskLength;      // [ndet] 0 without mask
    int* m_pKxIdx;              // [nx] FFT-order frequency index
    int* m_pKyIdx;              // [ny]
    float* m_d_kx;              // [nxy] device, 1/nm
    float* m_d_ky;

    // CPU working data.
    fcmplx* m_pWave;            // [slots][nxy] start wave of each slot
    fcmplx* m_pWaveBackup;      // [nxy] incident wave, Fourier space
    float* m_pPhasePlate;       // [nxy] constant extra phase of the incident wave
    fcmplx** m_pPhaseGratings;  // [nslc] borrowed: all variants of a slice, consecutive
    fcmplx** m_pPropagators;    // [nprop] borrowed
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
    int* m_pDescanX;            // [slots] pixels
    int* m_pDescanY;

    // GPU working data.
    DevComplex* m_d_wav;        // start wave of a GPU pass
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
    float* m_d_det_tmp;         // temp readout
    float* m_d_det_tmp2;        // temp readout 2
    DevComplex* m_d_det_tmpwav; // temp wave readout
    int m_nDescanX_d;           // GPU de-scan shift, pixels
    int m_nDescanY_d;
    int m_nGPUGratingMode;      // 0 all gratings on the device, 1 one loaded on demand

    // Plasmon parameters; each pass works on a copy.
    QPlasmonMC m_PlasmonMC;

    // FFT cores.
    QFFTMKLcore* m_pCoresCPU;   // [slots]
    QFFTCUDAcore m_CoreGPU;
};
