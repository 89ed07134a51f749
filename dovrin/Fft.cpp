/*
 * Wraps FFTW's single-precision 2D transforms: a buffer owns aligned, zeroed memory, and a plan
 * pair made once for a grid transforms such buffers in place. Plans are made on a scratch buffer,
 * so callers' data is not touched by planning. FFTW does not normalise, so Forward followed by
 * Backward multiplies the values by nx * ny.
 */
#include "dovrin/Fft.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>

namespace dovrin {

namespace {
// The FFTW planner is one per process and shared with the program, which plans too: FFTW's own lock
// guards every plan made or destroyed, whoever makes it.
void UseThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}
} // namespace

FftBuffer::FftBuffer(size_t count)
    : size_(count)
{
    // An empty buffer still gets one element, so null can only mean failure.
    data_ = reinterpret_cast<Complex*>(fftwf_malloc(sizeof(fftwf_complex) * (count > 0 ? count : 1)));
    if (!data_)
        throw std::bad_alloc();
    std::memset(static_cast<void*>(data_), 0, sizeof(fftwf_complex) * count);
}

FftBuffer::~FftBuffer() { fftwf_free(data_); }

Fft2D::Fft2D(int nx, int ny)
    : nx_(nx)
    , ny_(ny)
{
    FftBuffer scratch(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    auto* data = reinterpret_cast<fftwf_complex*>(scratch.data());
    UseThreadSafePlanner();
    // FFTW takes the slowest dimension first, so x is contiguous.
    forward_ = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    backward_ = fftwf_plan_dft_2d(ny, nx, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!forward_ || !backward_) {
        if (forward_)
            fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
        if (backward_)
            fftwf_destroy_plan(static_cast<fftwf_plan>(backward_));
        throw std::bad_alloc();
    }
}

Fft2D::~Fft2D()
{
    fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(backward_));
}

void Fft2D::Forward(FftBuffer& buffer) const
{
    auto* data = reinterpret_cast<fftwf_complex*>(buffer.data());
    // The buffer must hold nx * ny elements; fftwf_malloc gives it the alignment the plan was made
    // for.
    fftwf_execute_dft(static_cast<fftwf_plan>(forward_), data, data);
}

void Fft2D::Backward(FftBuffer& buffer) const
{
    auto* data = reinterpret_cast<fftwf_complex*>(buffer.data());
    fftwf_execute_dft(static_cast<fftwf_plan>(backward_), data, data);
}

} // namespace dovrin
