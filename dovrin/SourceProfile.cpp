/*
 * Blurs an image by cyclic convolution through the Fourier domain. ConvolveSourceProfile checks
 * its arguments, has SourceKernel sample the profile on the image's own grid, transforms both,
 * multiplies them and writes the real part of the inverse back over the image. Nothing is kept
 * between calls, and a rejected call leaves the image untouched.
 */
#include "dovrin/SourceProfile.h"

#include <cmath>
#include <vector>

#include "dovrin/Fft.h"

namespace dovrin {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994531;
// (r^2 + k s^2)^(-3/2) falls to half its peak at r = s for k = 1 / (2^(2/3) - 1).
constexpr double kLorentzShape = 1.7024145;
} // namespace

void SourceKernel(int kind, double size, int nx, int ny, double px, double py, float* kernel)
{
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    std::fill(kernel, kernel + count, 0.0f);
    const double s2 = size * size;
    double sum = 0.0;
    if (kind >= kSourceGaussian && kind <= kSourceDisk && size > 0.0) {
        for (int j = 0; j < ny; ++j) {
            // Indices past the middle stand for negative offsets, so the peak sits at pixel 0 and
            // the convolution does not shift the image: for ny = 4, j = 0, 1, 2, 3 gives 0, 1, 2,
            // -1.
            const int jj = j <= ny / 2 ? j : j - ny;
            const double y = jj * py;
            for (int i = 0; i < nx; ++i) {
                const int ii = i <= nx / 2 ? i : i - nx;
                const double x = ii * px, r2 = x * x + y * y;
                double k = 0.0;
                if (kind == kSourceGaussian) {
                    // The cut at r = 3 s drops values below 2^-9 of the peak, about 0.002.
                    if (r2 <= 9.0 * s2)
                        k = std::exp(-kLn2 * r2 / s2);
                } else if (kind == kSourceLorentz) {
                    if (r2 <= 100.0 * s2) {
                        const double q = r2 + kLorentzShape * s2;
                        k = 1.0 / (q * std::sqrt(q));
                    }
                } else if (r2 <= 2.25 * s2) {
                    // The edge is 0.5 at r = size and falls from about 0.998 at 0.95 size to 0.002
                    // at 1.05 size.
                    k = 0.5 * (1.0 - std::tanh(kPi * (std::sqrt(r2) - size) / (0.05 * size)));
                }
                kernel[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)]
                    = static_cast<float>(k);
                sum += k;
            }
        }
    }
    // A size so small that its square underflows to 0 makes the sum NaN or infinite; the delta
    // then takes over.
    if (sum > 0.0 && std::isfinite(sum)) {
        for (size_t e = 0; e < count; ++e)
            kernel[e] = static_cast<float>(kernel[e] / sum);
    } else {
        std::fill(kernel, kernel + count, 0.0f);
        kernel[0] = 1.0f;
    }
}

bool ConvolveSourceProfile(float* image, int nx, int ny, double px, double py, double size, int kind)
{
    if (!image || nx < 1 || ny < 1 || kind < kSourcePoint || kind > kSourceDisk)
        return false;
    if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(size) || px <= 0.0 || py <= 0.0)
        return false;
    // The sign of the size is ignored: -0.05 blurs like 0.05.
    size = std::fabs(size);
    if (kind == kSourcePoint || size == 0.0)
        return true;
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    std::vector<float> kernel(count);
    SourceKernel(kind, size, nx, ny, px, py, kernel.data());
    FftBuffer data(count), response(count);
    for (size_t e = 0; e < count; ++e) {
        data[e] = Complex(image[e], 0.0f);
        response[e] = Complex(kernel[e], 0.0f);
    }
    const Fft2D fft(nx, ny);
    fft.Forward(data);
    fft.Forward(response);
    // Cancels the factor nx * ny that a forward and backward transform leave together.
    const float norm = 1.0f / static_cast<float>(count);
    for (size_t e = 0; e < count; ++e)
        data[e] *= response[e] * norm;
    fft.Backward(data);
    for (size_t e = 0; e < count; ++e)
        image[e] = data[e].real();
    return true;
}

} // namespace dovrin
