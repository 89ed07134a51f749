// A forward and a backward transform of an n x n grid on bare FFTW plans of the measured kind: the yardstick
// the engine's passes are timed against.
#pragma once

#include <fftw3.h>

#include <cstddef>

struct BarePair {
    fftwf_complex* data = nullptr;
    fftwf_plan fwd = nullptr, bwd = nullptr;
    explicit BarePair(int n)
    {
        data = static_cast<fftwf_complex*>(fftwf_malloc((size_t)n * n * sizeof(fftwf_complex)));
        fwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_MEASURE);
        bwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
        for (size_t i = 0; i < (size_t)n * n; ++i) {
            data[i][0] = 1e-3f;
            data[i][1] = 0.f;
        }
    }
    ~BarePair()
    {
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(bwd);
        fftwf_free(data);
    }
    BarePair(const BarePair&) = delete;
    BarePair& operator=(const BarePair&) = delete;
    void Run() const
    {
        fftwf_execute(fwd);
        fftwf_execute(bwd);
    }
};
