#include "setup/run/PrecessionTilt.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"

#include <cmath>
#include <cstdint>

unsigned ListPrecessionTilts(int nx, int ny, float cellX, float cellY, float wavelength, float innerMrad,
                             float outerMrad, int step, PrecessionTilt* tilts, unsigned capacity)
{
    if (nx <= 0 || ny <= 0 || step < 0 || !(cellX > 0.f) || !(cellY > 0.f) || !(wavelength > 0.f))
        return 0;
    const float ax = 1000.f * wavelength / cellX;  // mrad per frequency pixel
    const float ay = 1000.f * wavelength / cellY;
    const int64_t stride = (int64_t)step + 1;
    unsigned count = 0;
    for (int64_t r = 0; r < ny; r += stride) {
        const int m = (int)((ny / 2 + r) % ny) - ny / 2;
        const float y = (float)m * ay;
        for (int64_t q = 0; q < nx; q += stride) {
            const int t = (int)((nx / 2 + q) % nx) - nx / 2;
            const float x = (float)t * ax;
            const float theta = std::sqrt(x * x + y * y);
            // Half the pixel's extent along the tilt direction keeps the ring free of gaps.
            const float h = theta > 0.f ? (std::fabs(y) * ay + std::fabs(x) * ax) / theta * 0.5f : (ax + ay) * 0.25f;
            if (theta < innerMrad - h || theta > outerMrad + h)
                continue;
            if (tilts && count < capacity) {
                PrecessionTilt& e = tilts[count];
                e = PrecessionTilt{};
                e.m_nIndex = (int)count;
                e.m_fTiltX = x;
                e.m_fTiltY = y;
                e.m_nFreqX = t;
                e.m_nFreqY = m;
            }
            ++count;
        }
    }
    return count;
}

unsigned CountPrecessionTilts(const CSTEMParams& stem, const CMultiSliceParams& ms, int nx, int ny, float cellX,
                              float cellY)
{
    return ListPrecessionTilts(nx, ny, cellX, cellY, CSTEMParams::WavelengthFromHighTension(stem.m_fHighTension),
                               ms.m_fPrecessionMin, ms.m_fPrecessionMax, ms.m_nPrecessionStep);
}
