// Exact free-space propagator of one slice on the calculation grid, for a tilted object.
#include "engine/Electron.h"
#include "engine/MultiSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// A plane wave of unit direction u gains (2 pi / lambda) dz (u . n) between the two faces of a slice with
// normal n, at points joined along n. With n along the tilted axis, u . n is the cosine c of the angle between
// the wave and the axis, and the zero frequency has cos(tau); relative to it the element is exp(-i phase) with
// phase = (cos(tau) - c) dz 2 pi / lambda (untilted: the angular-spectrum propagator). The difference is
// formed without cancellation: cos(tau) - c = cos(tau) (1 - cos(theta)) - sin(tau) lambda (k . t) with t the
// unit tilt azimuth, and 1 - cos(theta) = s^2 / (1 + sqrt(1 - s^2)) for s = lambda |k|.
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

    const double deg = electron::kDegree;
    const double tx = tiltX, ty = tiltY;
    const double tau = std::sqrt((tx * tx + ty * ty) * deg * deg);
    const double phiT = tau > 0.0 ? std::atan2(ty * deg, tx * deg) : 0.0;
    const double cosTau = std::cos(tau), sinTau = std::sin(tau);
    const double tiltCos = std::cos(phiT), tiltSin = std::sin(phiT);
    const double kN = std::min((double)(nx / 2) / ax, (double)(ny / 2) / ay);
    const double k2max = kN * kN * 0.44444444444444486;
    const double a = electron::kTwoPi / lambda;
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
            const double s2 = lambda * lambda * k2;
            if (s2 > 1.0) {
                valid = false;
                break;
            }
            const double cosTheta = std::sqrt(1.0 - s2);
            const double along = lambda * (kx * tiltCos + ky * tiltSin) * sinTau; // sin(theta) sin(tau) cos(dphi)
            if (!(cosTheta * cosTau + along > 0.0)) {
                valid = false;
                break;
            }
            const double phase = (cosTau * (s2 / (1.0 + cosTheta)) - along) * dz * a;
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
