#include "setup/run/PrecessionTilt.h"

#include "params/MultiSliceParams.h"
#include "params/STEMParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The frequency-ordered indices 0, s, 2s, ... below n whose signed frequency is at most `bound` in
// magnitude (none when the bound is not a number): the low ones, then the high ones, in order.
class IndexRanges {
public:
    IndexRanges(int n, int64_t stride, double bound) : m_stride(stride)
    {
        // One index of margin against rounding; the caller applies its exact test to each.
        const int64_t b = std::isnan(bound) || bound < 0.0 ? -1 : bound >= (double)n ? n : (int64_t)bound + 1;
        m_lowEnd = std::min<int64_t>(b, n - 1);  // indices 0 .. b have frequencies 0 .. b
        const int64_t high = std::max<int64_t>(m_lowEnd + 1, (int64_t)n - b);  // frequencies -b .. -1
        m_highStart = (high + stride - 1) / stride * stride;
        if (b < 0)
            m_lowEnd = -1;
    }
    int64_t First() const { return m_lowEnd >= 0 ? 0 : m_highStart; }
    int64_t Next(int64_t i) const
    {
        i += m_stride;
        return i > m_lowEnd && i < m_highStart ? m_highStart : i;
    }

private:
    int64_t m_stride;
    int64_t m_lowEnd = -1, m_highStart = 0;
};

}  // namespace

unsigned ListPrecessionTilts(int nx, int ny, float cellX, float cellY, float wavelength, float innerMrad,
                             float outerMrad, int step, PrecessionTilt* tilts, unsigned capacity)
{
    if (nx <= 0 || ny <= 0 || step < 0 || !(cellX > 0.f) || !(cellY > 0.f) || !(wavelength > 0.f))
        return 0;
    const float ax = 1000.f * wavelength / cellX;  // mrad per frequency pixel
    const float ay = 1000.f * wavelength / cellY;
    const int64_t stride = (int64_t)step + 1;
    // A listed tilt has theta <= outer + h, and h never exceeds half the pixel diagonal; so only
    // frequencies up to that bound along each axis can reach the ring.
    const double reach = (double)outerMrad + 0.5 * std::sqrt((double)ax * ax + (double)ay * ay);
    const IndexRanges rows(ny, stride, reach / ay), columns(nx, stride, reach / ax);
    unsigned count = 0;
    for (int64_t r = rows.First(); r < ny; r = rows.Next(r)) {
        const int m = (int)((ny / 2 + r) % ny) - ny / 2;
        const float y = (float)m * ay;
        for (int64_t q = columns.First(); q < nx; q = columns.Next(q)) {
            const int t = (int)((nx / 2 + q) % nx) - nx / 2;
            const float x = (float)t * ax;
            const float theta = std::sqrt(x * x + y * y);
            // Half the pixel's extent along the tilt direction keeps the ring free of gaps.
            const float h = theta > 0.f ? (std::fabs(y) * ay + std::fabs(x) * ax) / theta * 0.5f : (ax + ay) * 0.25f;
            // Written so that a bound that is not a number lists nothing.
            if (!(theta >= innerMrad - h && theta <= outerMrad + h))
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

bool UsesPrecessionRing(const CMultiSliceParams& ms)
{
    return ms.m_nCalcType == CalcPrecession || (ms.m_nCalcType == CalcScanImage && ms.m_b4dStemTiltAverage != 0);
}

const char* EmptyPrecessionRingText(bool tiltAverage)
{
    return tiltAverage ? "Setup failure, invalid precession parameters for the tilt average. Reduce step size and/or "
                         "increase angular range."
                       : "Setup failure, invalid precession parameters. Reduce step size and/or increase angular range.";
}
