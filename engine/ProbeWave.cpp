// The probe generator's incident wave of a calculation: the aperture with the aberration phase
// plate, or the whole wave A exp(-i chi), normalised to unit intensity, in transform order. Apart
// from the display functions (ProbeGen.cpp), which sample the same optics on square frames.
#include "engine/ProbeGen.h"
#include "engine/ProbeGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales to unit intensity; false when no point lies inside the aperture (the values stay 0).
bool NormaliseIntensity(fcmplx* values, int64_t count, double sumOfSquares)
{
    if (!(sumOfSquares > 0.0))
        return false;
    const float scale = static_cast<float>(1.0 / std::sqrt(sumOfSquares));
    for (int64_t e = 0; e < count; ++e)
        values[e] *= scale;
    return true;
}

} // namespace

template <class Point>
int QProbeGen::SampleGrid(const QProbeParams& params, int nx, int ny, float Lx, float Ly, fcmplx* out, Point point) const
{
    if (!out)
        return 1;
    if (nx <= 0 || ny <= 0)
        return 2;
    const int64_t count = static_cast<int64_t>(nx) * ny;
    std::fill(out, out + count, fcmplx(0.f, 0.f));
    const Optics o = Convert(params, false);
    const std::vector<float> kx = probegrid::FrequencyTable(nx, Lx), ky = probegrid::FrequencyTable(ny, Ly);
    double sum = 0.0;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const float qx = kx[static_cast<size_t>(i)], qy = ky[static_cast<size_t>(j)];
            const float A = ApertureFunction(qx - o.tx, qy - o.ty, o.sx, o.sy, o.R, o.f, o.phi, o.se);
            const bool inside = A > probegrid::kApertureCut;
            if (inside)
                sum += static_cast<double>(A) * A;
            point(static_cast<int64_t>(j) * nx + i, qx, qy, inside ? A : 0.f);
        }
    }
    return NormaliseIntensity(out, count, sum) ? 0 : 2;
}

int QProbeGen::CalculateApertureAndPhasePlate(const QProbeParams& params, int nx, int ny, float Lx, float Ly,
                                              fcmplx* aperture, float* phase) const
{
    const bool withPhase = params.m_nAberrations > 0;
    return SampleGrid(params, nx, ny, Lx, Ly, aperture, [&](int64_t e, float qx, float qy, float A) {
        if (A > 0.f)
            aperture[e] = fcmplx(A, 0.f);
        if (phase)
            phase[e] = withPhase ? AberrationPhase(qx, qy, params.m_fWavelength, params.m_nAberrations,
                                                   params.m_afAberrations)
                                 : 0.f;
    });
}

int QProbeGen::CalculateProbeWave(const QProbeParams& params, int nx, int ny, float Lx, float Ly, fcmplx* wave) const
{
    return SampleGrid(params, nx, ny, Lx, Ly, wave, [&](int64_t e, float qx, float qy, float A) {
        if (!(A > 0.f))
            return;
        const float chi = AberrationPhase(qx, qy, params.m_fWavelength, params.m_nAberrations, params.m_afAberrations);
        wave[e] = fcmplx(A * std::cos(chi), -A * std::sin(chi));
    });
}
