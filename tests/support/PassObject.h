// A complete small object for multislice passes: distinct slices with their grating variants, the
// stack, exact propagators, detectors, cores and an incident wave (a disc of constant amplitude
// normalised to sum |psi(k)|^2 = 1, well inside the propagators' band limit). The arrays the
// engine borrows live here.
#pragma once

#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace testsupport {

struct PassObject {
    int nx = 16, ny = 16;
    float ax = 2.f, ay = 2.f;
    float kV = 300.f;
    std::vector<int> variants{1};       // per distinct slice
    std::vector<int> stack{0, 0, 0};    // distinct slice of each position
    std::vector<float> thickness{0.5f}; // per distinct slice (nm)
    int period = 1;
    int flags = DetIntegrated | DetDiffraction;
    int slots = 1;
    int code = CodeCPU;
    float discRadius = 3.f / 2.f;       // 1/nm

    std::vector<std::vector<fcmplx>> gratings;    // per slice: variants * nx * ny, vacuum
    std::vector<std::vector<fcmplx>> propagators; // per slice
    std::vector<float> detector;                  // ones over the whole grid
    std::vector<fcmplx> incident;

    uint64_t Points() const { return (uint64_t)nx * (uint64_t)ny; }
    float Kx(int x) const { return (float)QMultiSlice::FrequencyIndex(x, nx) / ax; }
    float Ky(int y) const { return (float)QMultiSlice::FrequencyIndex(y, ny) / ay; }

    // Up to and including InitCore and the incident wave; ndet 1 registers the ones detector.
    void Build(QMultiSlice& ms, int ndet = 1)
    {
        ms.SetHighTension(kV);
        ms.SetGridSize(nx, ny);
        ms.SetSupercellSize(ax, ay, 1.f);
        const int nslc = (int)variants.size();
        int maxVar = 1;
        for (int v : variants)
            maxVar = std::max(maxVar, v);
        ASSERT_EQ(ms.PhaseGratingSetup(code, nx, ny, nslc, maxVar, variants.data()), 0);
        gratings.assign((size_t)nslc, {});
        for (int d = 0; d < nslc; ++d) {
            gratings[(size_t)d].assign((size_t)variants[(size_t)d] * Points(), fcmplx(1.f, 0.f));
            ASSERT_EQ(ms.SetPhaseGratingData(code, d, variants[(size_t)d], gratings[(size_t)d].data()), 0);
            ms.SetSliceThickness(d, thickness[(size_t)d]);
        }
        ASSERT_EQ(ms.ObjectSliceSetup((int)stack.size(), stack.data()), 0);
        std::vector<int> propIndex((size_t)nslc);
        for (int d = 0; d < nslc; ++d)
            propIndex[(size_t)d] = d;
        ASSERT_EQ(ms.PropagatorSetup(code, nslc, propIndex.data()), 0);
        propagators.assign((size_t)nslc, std::vector<fcmplx>(Points()));
        for (int d = 0; d < nslc; ++d) {
            ASSERT_EQ(ms.CalculatePropagator(thickness[(size_t)d], 0.f, 0.f, propagators[(size_t)d].data()), 0);
            ASSERT_EQ(ms.SetPropagatorData(code, d, propagators[(size_t)d].data()), 0);
        }
        ASSERT_EQ(ms.DetectorSetup(code, period, ndet, flags, slots), 0);
        detector.assign(Points(), 1.f);
        for (int i = 0; i < ndet; ++i)
            ASSERT_EQ(ms.SetDetectorData(code, i, detector.data(), 0, nullptr), 0);
        ASSERT_EQ(ms.InitCore(code, slots), 0);
        incident = Disc();
        ASSERT_EQ(ms.SetIncidentWave(code, incident.data()), 0);
    }

    std::vector<fcmplx> Disc() const
    {
        std::vector<fcmplx> w(Points());
        int count = 0;
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                count += std::hypot(Kx(x), Ky(y)) <= discRadius;
        const float a = 1.f / std::sqrt((float)count);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (std::hypot(Kx(x), Ky(y)) <= discRadius)
                    // A phase ramp makes the wave complex, so that conjugation errors show.
                    w[(size_t)y * nx + x] = std::polar(a, 0.3f * (float)x - 0.2f * (float)y);
        return w;
    }
};

} // namespace testsupport
