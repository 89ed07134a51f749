// A slot: the working data of one pass in flight. The CPU path holds one slot per worker thread,
// the GPU path one; each is made whole by InitCore, so that a pass allocates nothing. A slot is
// written only by the pass (or the job set-up) that runs on it; the object plan is shared.
#pragma once

#include "engine/FFTMKLcore.h"
#include "engine/gpu/FFTCUDAcore.h"

// The per-pass choice of grating variants of one slot, sized for the stack it was made for.
struct VariantTable {
    int* table = nullptr;   // [nobj] variant of each stack position
    int* pool = nullptr;    // [nslc][nvar] variants left in a cycle
    int* left = nullptr;    // [nslc] entries left in the pool
    int* last = nullptr;    // [nslc] variant drawn last
    int nobj = 0;
    int nslc = 0;
    int nvar = 0;
};

struct CpuSlot {
    int index = 0;              // the slot's readouts in the engine object's outputs
    QFFTMKLcore core;
    fcmplx* wave = nullptr;     // [nxy] start wave of the next pass, Fourier space
    fcmplx* offsets = nullptr;  // [nx + ny] a job's offset factor along x, then along y
    float* power = nullptr;     // [nxy] intensity of a readout
    fcmplx* readout = nullptr;  // [nxy] wave of a readout
    int descanX = 0;            // de-scan shift, pixels
    int descanY = 0;
    VariantTable variants;
};

struct CpuPath {
    CpuSlot* slots = nullptr;   // [count]
    int count = 0;
    bool Valid(int slot) const { return slots != nullptr && slot >= 0 && slot < count; }
};

struct GpuSlot {
    QFFTCUDAcore core;
    DevComplex* wave = nullptr;     // start wave of the next pass
    float* power = nullptr;         // intensity of a readout
    float* power2 = nullptr;        // second intensity buffer of the de-scan
    DevComplex* readout = nullptr;  // wave of a readout
    int descanX = 0;                // de-scan shift, pixels
    int descanY = 0;
    VariantTable variants;          // drawn on the host
};

struct GpuPath {
    GpuSlot slot;
};
