// Fresnel-free propagator of one slice on the calculation grid, for a tilted object.
#include "engine/MultiSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int QMultiSlice::CalculatePropagator(float dz, float tiltX, float tiltY, fcmplx* out) const
{
    if (out == nullptr)
        return 1;
    const int nx = m_nX, ny = m_nY;
    if (nx <= 0 || ny <= 0)
        return 0;
    const uint64_t nxy = (uint64_t)nx * (uint64_t)ny;
    const double ax = m_fSupercellX, ay = m_fSupercellY, lambda = m_fWavelength;
    if (!(ax > 0.0) || !(ay > 0.0) || !(lambda > 0.0)) {
        fprintf(stderr, "Error (CalculatePropagator): supercell size and wavelength must be positive.\n");
        std::fill_n(out, nxy, fcmplx(0.f, 0.f));
        return 2;
    }

    const double pi = 3.14159265358979323846;
    const double deg = pi / 180.0;
    const double tx = tiltX, ty = tiltY;
    const double tau = std::sqrt((tx * tx + ty * ty) * 0.00030461741978670857);
    const double phiT = tau > 0.0 ? std::atan2(ty * deg, tx * deg) : 0.0;
    const double cosTau = std::cos(tau), sinTau = std::sin(tau);
    const double kN = std::min((double)(nx / 2) / ax, (double)(ny / 2) / ay);
    const double k2max = kN * kN * 0.44444444444444486;
    const double a = 2.0 * pi / lambda;
    const float b = 1.f / ((float)ny * (float)nx);

    // A tilt of 90 degrees or more, or a pass-band direction at or beyond 90 degrees to the tilted
    // axis, has no finite path length through the slice.
    bool valid = cosTau > 0.0;
    for (int y = 0; y < ny && valid; ++y) {
        const double ky = FrequencyIndex(y, ny) / ay;
        fcmplx* row = out + (uint64_t)y * nx;
        for (int x = 0; x < nx; ++x) {
            const double kx = FrequencyIndex(x, nx) / ax;
            const double k2 = kx * kx + ky * ky;
            if (k2 > k2max) {
                row[x] = fcmplx(0.f, 0.f);
                continue;
            }
            const double s = lambda * std::sqrt(k2);
            if (s > 1.0) {
                valid = false;
                break;
            }
            const double theta = std::asin(s);
            const double phi = theta > 0.0 ? std::atan2(ky, kx) : 0.0;
            const double c = std::cos(theta) * cosTau + std::cos(phiT - phi) * std::sin(theta) * sinTau;
            if (!(c > 0.0)) {
                valid = false;
                break;
            }
            const double phase = (1.0 / c - 1.0 / cosTau) * dz * a;
            row[x] = fcmplx((float)(std::cos(phase) * b), (float)(-std::sin(phase) * b));
        }
    }
    if (!valid) {
        fprintf(stderr, "Error (CalculatePropagator): object tilt (%g, %g) deg leaves directions of the band "
                        "without a path through the slice.\n",
                (double)tiltX, (double)tiltY);
        std::fill_n(out, nxy, fcmplx(0.f, 0.f));
        return 3;
    }
    return 0;
}
