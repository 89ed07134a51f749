#include "engine/PlasmonMC.h"
#include "engine/Electron.h"

#include <climits>
#include <cmath>

namespace {

// One integer draw to an azimuth in [0, 2*pi].
constexpr double kIntToAzimuth = electron::kTwoPi / 2147483647.0;

// Half away from zero, clamped to the int range (a runaway momentum must not overflow).
int RoundToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.f)
        return INT_MAX;
    if (v <= -2147483648.f)
        return INT_MIN;
    return static_cast<int>(std::lroundf(v));
}

// Pixel shift from the old to the new rounded total.
int ShiftBetween(float oldTotal, float newTotal)
{
    const long long d = static_cast<long long>(RoundToInt(newTotal)) - RoundToInt(oldTotal);
    return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : static_cast<int>(d);
}

} // namespace

QPlasmonMC::QPlasmonMC() : m_pRng(&m_rngOwn) {}

QPlasmonMC::QPlasmonMC(const QPlasmonMC& other)
    : m_nExMax(other.m_nExMax),
      m_fQE(other.m_fQE),
      m_fQC(other.m_fQC),
      m_fMfp(other.m_fMfp),
      m_nExCount(other.m_nExCount),
      m_fPx(other.m_fPx),
      m_fPy(other.m_fPy),
      m_pRng(&m_rngOwn)
{
}

QPlasmonMC::~QPlasmonMC() = default;

void QPlasmonMC::SetRng(QRng* rng)
{
    m_pRng = rng ? rng : &m_rngOwn;
}

void QPlasmonMC::Init()
{
    m_fQE2 = m_fQE * m_fQE;
    m_fQC2 = m_fQC * m_fQC;
    m_fMfp = std::fabs(m_fMfp);
    ResetMC();
}

void QPlasmonMC::ResetMC()
{
    m_nExCount = 0;
    m_fPx = 0.f;
    m_fPy = 0.f;
}

int QPlasmonMC::Poisson(float mean)
{
    return m_pRng->Poisson(static_cast<double>(mean));
}

double QPlasmonMC::UniformReal()
{
    return static_cast<double>(m_pRng->UniformInt()) * QRng::kIntToUnit;
}

void QPlasmonMC::SampleExcitations(float dz, unsigned allowance, int& n, float& sx, float& sy)
{
    n = 0;
    sx = 0.f;
    sy = 0.f;
    // Invalid parameters excite nothing. The squares are checked too: before Init (or when qE*qE
    // underflows) the angle formula would divide 0 by 0.
    if (!(m_fMfp > 0.f && m_fQE > 0.f && !(m_fQE > m_fQC) && m_fQE2 > 0.f))
        return;
    const float mean = dz / m_fMfp;
    const unsigned drawn = static_cast<unsigned>(Poisson(mean));
    const unsigned count = drawn < allowance ? drawn : allowance;
    const float base = m_fQC2 / m_fQE2 + 1.f;
    for (unsigned i = 0; i < count; ++i) {
        const float phi = static_cast<float>(static_cast<double>(m_pRng->UniformInt()) * kIntToAzimuth);
        const float u = static_cast<float>(UniformReal());
        // Inverse of the cumulative distribution of 1/(theta^2 + qE^2) cut off at qC.
        const float a = powf(base, u);
        const float theta = sqrtf(a * m_fQE2 - m_fQE2);
        sx += cosf(phi) * theta;
        sy += sinf(phi) * theta;
    }
    n = static_cast<int>(count);
}

int QPlasmonMC::ScatteringMC(float dz, float a, float b, int& dx, int& dy)
{
    dx = 0;
    dy = 0;
    int n = 0;
    float sx = 0.f, sy = 0.f;
    const unsigned allowance = static_cast<unsigned>(m_nExMax) - static_cast<unsigned>(m_nExCount);
    SampleExcitations(dz, allowance, n, sx, sy);
    if (n == 0)
        return 0;
    m_nExCount = static_cast<int>(static_cast<unsigned>(m_nExCount) + static_cast<unsigned>(n));
    const float px = m_fPx, py = m_fPy;
    m_fPx = px + sx;
    m_fPy = py + sy;
    // Shift by the change of the rounded total, so rounding errors never accumulate over a pass.
    dx = ShiftBetween(px * a, m_fPx * a);
    dy = ShiftBetween(py * b, m_fPy * b);
    return n;
}
