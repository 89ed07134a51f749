// Two-dimensional in-place complex FFTs of one grid size (FFTW single precision, unnormalised). Plans are made
// and destroyed under one lock, as the FFTW planner is not thread-safe; executing a plan on other buffers of the
// same kind is, so one plan serves concurrent callers.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

namespace dovrin {

using Complex = std::complex<float>;

// A buffer of nx * ny complex values aligned as FFTW wants.
class FftBuffer {
public:
    explicit FftBuffer(size_t count);
    ~FftBuffer();
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    Complex* data() { return data_; }
    const Complex* data() const { return data_; }
    Complex& operator[](size_t i) { return data_[i]; }
    size_t size() const { return size_; }

private:
    Complex* data_ = nullptr;
    size_t size_ = 0;
};

class Fft2D {
public:
    Fft2D(int nx, int ny); // x fastest
    ~Fft2D();
    Fft2D(const Fft2D&) = delete;
    Fft2D& operator=(const Fft2D&) = delete;
    // exp(-2 pi i g.r) and exp(+2 pi i g.r), both unnormalised.
    void Forward(FftBuffer& buffer) const;
    void Backward(FftBuffer& buffer) const;
    int nx() const { return nx_; }
    int ny() const { return ny_; }

private:
    int nx_, ny_;
    void* forward_ = nullptr;
    void* backward_ = nullptr;
};

} // namespace dovrin
