// The object plan of a calculation: the distinct slices with their grating variants, the stack,
// the propagators and the detection planes. Set up once by the engine object's set-up calls and
// read, never written, by every slot of both paths during a pass (as an FFT plan is read by every
// transform that executes it). The host gratings and propagators are borrowed from the caller.
#pragma once

#include "engine/FFTMKLcore.h"

#include <cstdint>

struct ObjectPlan {
    // Distinct slices.
    int nslc = 0;                       // distinct slices
    int maxVariants = 0;                // upper bound of grating variants per slice
    int px = 0, py = 0;                 // phase-grating grid
    int* variants = nullptr;            // [nslc] grating variants per slice
    float* thickness = nullptr;         // [nslc] nm
    fcmplx** gratings = nullptr;        // [nslc] all variants of a slice, consecutive
    uint64_t* gratingOffset_d = nullptr; // [nslc] element offset of a slice's first variant on the device
    // Stack.
    int nobj = 0;                       // slices in the stack
    int* sliceID = nullptr;             // [nobj] distinct slice of each stack position
    // Propagators.
    int nprop = 0;
    int* propIndex = nullptr;           // [nslc] propagator of each slice
    fcmplx** propagators = nullptr;     // [nprop]
    // Detection planes.
    int period = 0;                     // readout period in slices
    int nplanes = 0;
    int* planeOf = nullptr;             // [nobj+1] detection plane of each slice position, -1 none

    // Distinct slice at a stack position, -1 outside the stack.
    int SliceAt(int position) const
    {
        return (sliceID != nullptr && position >= 0 && position < nobj) ? sliceID[position] : -1;
    }
    // Detection plane of a slice position (0 to nobj), -1 for none.
    int PlaneAt(int position) const
    {
        return (planeOf != nullptr && position >= 0 && position <= nobj) ? planeOf[position] : -1;
    }
};
