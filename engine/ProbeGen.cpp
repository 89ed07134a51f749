/*
 * Turns lens, aperture and source parameters into an n x n real image of a focused probe, its
 * aberration phase or a Ronchigram. CalculateProbeFunction checks the arguments and dispatches;
 * the wave-based types sample the aperture once in reciprocal space, fill a complex wave and
 * transform it in an FFT core local to the call. Focal spread is a weighted sum of intensities
 * over defocus steps, and source size is a convolution of the finished intensity. Normalisation
 * comes last, because the steps before it leave arbitrary scales. The random specimen of the
 * Ronchigram and the calculation time stay in the generator, so calls on one object must not
 * overlap.
 */
#include "engine/ProbeGen.h"
#include "engine/Electron.h"
#include "engine/FocalKernel.h"
#include "engine/ProbeGrid.h"

#include "platform/Format.h"
#include "platform/Rand15.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kPi = electron::kPiF;
constexpr float kDegToRad = electron::kDegreeF;
using probegrid::FrequencyTable;
using probegrid::kApertureCut;

// Scales to sum 1; an array whose sum is 0 or not finite becomes all 0.
void NormaliseToSumOne(float* values, int64_t count)
{
    // A null or empty array sums to 0 and is left alone below. A negative or NaN sum fails the
    // test as well and clears the array, so callers never divide by it.
    const float sum = SumFloatArray(count, values);
    if (sum > 0.f && std::isfinite(sum))
        ScaleFloatArray(1.f / sum, count, values);
    else if (values && count > 0)
        std::memset(values, 0, sizeof(float) * static_cast<size_t>(count));
}

// Sets the n x n output to 0; returns its element count.
int64_t ClearOutput(float* output, int n)
{
    // Widened before the product: n = 50000 gives 2.5e9 elements, more than an int holds.
    const int64_t count = static_cast<int64_t>(n) * n;
    if (count > 0)
        std::memset(output, 0, sizeof(float) * static_cast<size_t>(count));
    return count;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QProbeParams::QProbeParams() : m_afAberrations(new float[2 * 24]()) {}

// The copy always owns a full, zero-filled set of 24 pairs, whatever count the source has.
// SampleAperture relies on this when it adds the centring shift to pair 0 of a copy, even if the
// source had no aberrations. Padding pairs cost nothing, since AberrationPhase skips zero
// coefficients.
QProbeParams::QProbeParams(const QProbeParams& other)
    : m_fWavelength(other.m_fWavelength), m_fAperture(other.m_fAperture),
      m_fApertureSmoothness(other.m_fApertureSmoothness), m_fApertureShiftX(other.m_fApertureShiftX),
      m_fApertureShiftY(other.m_fApertureShiftY), m_fApertureAsymmetry(other.m_fApertureAsymmetry),
      m_fApertureAsymmetryDir(other.m_fApertureAsymmetryDir), m_fTiltX(other.m_fTiltX), m_fTiltY(other.m_fTiltY),
      m_fSourceRadius(other.m_fSourceRadius), m_nSourceProfile(other.m_nSourceProfile),
      m_fFocusSpread(other.m_fFocusSpread), m_fKernelWidth(other.m_fKernelWidth),
      m_nKernelSize(other.m_nKernelSize), m_afAberrations(new float[2 * 24]()), m_nAberrations(24)
{
    // The clamp keeps the copy inside the 24 allocated pairs: a count of 30 copies 24, a count of
    // -1 copies none.
    const int pairs = std::clamp(other.m_nAberrations, 0, 24);
    if (other.m_afAberrations)
        std::memcpy(m_afAberrations, other.m_afAberrations, sizeof(float) * 2 * static_cast<size_t>(pairs));
}

// Unlike the copy constructor, assignment keeps this object's own array and pair count and copies
// just the pairs both sides have. With 24 pairs here and 10 in the source, pairs 10 to 23 keep
// their former values.
QProbeParams& QProbeParams::operator=(const QProbeParams& other)
{
    if (this == &other)
        return *this;
    m_fWavelength = other.m_fWavelength;
    m_fAperture = other.m_fAperture;
    m_fApertureSmoothness = other.m_fApertureSmoothness;
    m_fApertureShiftX = other.m_fApertureShiftX;
    m_fApertureShiftY = other.m_fApertureShiftY;
    m_fApertureAsymmetry = other.m_fApertureAsymmetry;
    m_fApertureAsymmetryDir = other.m_fApertureAsymmetryDir;
    m_fTiltX = other.m_fTiltX;
    m_fTiltY = other.m_fTiltY;
    m_fSourceRadius = other.m_fSourceRadius;
    m_nSourceProfile = other.m_nSourceProfile;
    m_fFocusSpread = other.m_fFocusSpread;
    m_fKernelWidth = other.m_fKernelWidth;
    m_nKernelSize = other.m_nKernelSize;
    const int pairs = std::clamp(std::min(m_nAberrations, other.m_nAberrations), 0, 24);
    if (m_afAberrations && other.m_afAberrations)
        std::memcpy(m_afAberrations, other.m_afAberrations, sizeof(float) * 2 * static_cast<size_t>(pairs));
    return *this;
}

QProbeParams::~QProbeParams()
{
    // Each object owns its array; copying and assignment duplicate the values and never share the
    // pointer, so this delete happens once per array.
    delete[] m_afAberrations;
}

void ScaleFloatArray(float factor, int64_t count, float* values)
{
    if (!values || count <= 0)
        return;
    for (int64_t i = 0; i < count; ++i)
        values[i] *= factor;
}

float SumFloatArray(int64_t count, const float* values)
{
    if (!values || count <= 0)
        return 0.f;
    // Summed in double, because on a large grid a float total would soon swallow the small values
    // of the probe tails.
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i)
        sum += values[i];
    return static_cast<float>(sum);
}

// ---------------------------------------------------------------------------------------------

QProbeGen::QProbeGen()
{
    // Row j holds the order m and symmetry n of coefficient pair j. Only n of the same parity as m
    // occur, so m - n is even; the rows run (1,1), (2,0), (2,2), (3,1), (3,3) and so on, 24 in all
    // for m up to 8. This order fixes the meaning of every coefficient array and must match the
    // name list below.
    m_pAberrationIndex = new int[2 * kNumAberrations];
    int row = 0;
    for (int m = 1; m <= 8; ++m) {
        for (int n = 0; n <= m; ++n) {
            if ((m + n) % 2 == 0) {
                m_pAberrationIndex[2 * row] = m;
                m_pAberrationIndex[2 * row + 1] = n;
                ++row;
            }
        }
    }
    // Entry [p * 17 + j] is the binomial coefficient "j over p", 0 for j < p. The product is built
    // so that each integer division is exact: for j = 4, p = 2 the value goes 1, 4, then 4 * 3 / 2
    // = 6.
    m_pBinomial = new int[17 * 17];
    for (int p = 0; p <= 16; ++p) {
        for (int j = 0; j <= 16; ++j) {
            int value = 0;
            if (j >= p) {
                value = 1;
                for (int c = 1; c <= std::min(p, j - p); ++c)
                    value = value * (j - c + 1) / c;
            }
            m_pBinomial[p * 17 + j] = value;
        }
    }
    // Same order as the rows of the index table: entry 1 belongs to (2,0), entry 5 to (4,0).
    // Moving a name without its row would mislabel a coefficient.
    m_vAberrationNames = {"Image shift",
                          "Defocus",
                          "2-fold astigmatism",
                          "Coma",
                          "3-fold astigmatism",
                          "Spherical aberration (Cs)",
                          "Star aberration",
                          "4-fold astigmatism",
                          "Coma (5th order)",
                          "3-lobe aberration",
                          "5-fold astigmatism",
                          "Spherical aberration (C5)",
                          "Star aberration (6th order)",
                          "Rosette aberration",
                          "6-fold astigmatism",
                          "Coma (7th order)",
                          "Aberration a73",
                          "Aberration a75",
                          "7-fold astigmatism",
                          "Spherical aberration (C7)",
                          "Aberration a82",
                          "Aberration a84",
                          "Aberration a86",
                          "8-fold astigmatism"};
    // Symbols are built from order and symmetry, such as a20 for row 1. GetAberrationName falls
    // back on them for an index beyond the name list.
    for (int i = 0; i < kNumAberrations; ++i)
        m_vAberrationSymbols.push_back(Format("a%i%i", GetAberrationOrder(i), GetAberrationSymmetry(i)));
    // The position in this list is the type number that CalculateProbeFunction switches on, so
    // both must change together.
    m_vProbeFunctionNames = {"Coherent Probe Intensity",
                             "Coherent Probe Phase",
                             "Partially Spatial Coherent Probe Intensity",
                             "Partially Temporal Coherent Probe Intensity",
                             "Partially Coherent Probe Intensity",
                             "Real Part of Probe Wave Function",
                             "Imaginary Part of Probe Wave Function",
                             "Aberration Phase Plate",
                             "Ronchigram of thin amorphous sample"};
}

QProbeGen::~QProbeGen()
{
    delete[] m_pAberrationIndex;
    delete[] m_pBinomial;
    // Allocated by the first Ronchigram; still null, and harmless to delete, if none was
    // calculated.
    delete[] m_pAmorphousObject;
}

// Returns 0 on success, 1 for a null target and 2 for an index out of range; on failure the target
// string is not touched. The two getters below use the same codes.
int QProbeGen::GetAberrationName(int index, std::string* name) const
{
    if (!name)
        return 1;
    if (index < 0 || index >= m_nAberrations)
        return 2;
    if (static_cast<size_t>(index) < m_vAberrationNames.size())
        *name = m_vAberrationNames[static_cast<size_t>(index)];
    else
        *name = "Aberration " + m_vAberrationSymbols[static_cast<size_t>(index)];
    return 0;
}

int QProbeGen::GetAberrationSymbol(int index, std::string* symbol) const
{
    if (!symbol)
        return 1;
    if (index < 0 || index >= m_nAberrations)
        return 2;
    *symbol = m_vAberrationSymbols[static_cast<size_t>(index)];
    return 0;
}

int QProbeGen::GetProbeFunctionName(int index, std::string* name) const
{
    if (!name)
        return 1;
    if (index < 0 || index > kNumProbeFunctions)
        return 2;
    if (static_cast<size_t>(index) < m_vProbeFunctionNames.size())
        *name = m_vProbeFunctionNames[static_cast<size_t>(index)];
    else
        *name = Format("Probe Function #%d", index);
    return 0;
}

// Returns the aberration phase in radians: 2 pi / wavelength times the sum over pairs (x, y) of
// r^(m-n) / m * (x Re(w^n) + y Im(w^n)), with w = a + ib the scattering angle as a complex number.
// For pair (2,0) with x = C this gives 2 pi / wavelength * C * (wavelength * k)^2 / 2 = pi *
// wavelength * C * k^2, the usual defocus term.
float QProbeGen::AberrationPhase(float kx, float ky, float wavelength, int count, const float* coefficients) const
{
    if (count <= 0 || !coefficients || !(wavelength > 0.f))
        return 0.f;
    const float a = wavelength * kx;
    const float b = wavelength * ky;
    const float r = std::sqrt(a * a + b * b);
    float ap[9], bp[9], rp[9];
    // Powers up to 8 are enough, because the index table has no order above 8. Entry 0 is 1 so
    // that terms without a, b or r need no special case.
    ap[0] = bp[0] = rp[0] = 1.f;
    for (int p = 1; p <= 8; ++p) {
        ap[p] = ap[p - 1] * a;
        bp[p] = bp[p - 1] * b;
        rp[p] = rp[p - 1] * r;
    }
    // Real and imaginary parts of i^p.
    static const float T[4] = {1.f, 0.f, -1.f, 0.f};
    float sum = 0.f;
    // More pairs than the index table describes have no order or symmetry and are ignored.
    const int pairs = std::min(count, m_nAberrations);
    for (int j = 0; j < pairs; ++j) {
        const float x = coefficients[2 * j];
        const float y = coefficients[2 * j + 1];
        if (x * x + y * y <= 1e-15f)
            continue;
        const int m = m_pAberrationIndex[2 * j];
        const int n = m_pAberrationIndex[2 * j + 1];
        // Binomial expansion of (a + ib)^n. T[p % 4] is the real part of i^p and T[(p + 3) % 4]
        // the imaginary part. For n = 2 the terms add up to x * (a*a - b*b) + y * 2ab.
        float S = 0.f;
        for (int p = 0; p <= n; ++p)
            S += static_cast<float>(m_pBinomial[p * 17 + n]) * ap[n - p] * bp[p] *
                 (x * T[p % 4] + y * T[(p + 3) % 4]);
        sum += S * rp[m - n] / static_cast<float>(m);
    }
    return sum * 2.f * kPi / wavelength;
}

// Transmission between 0 and 1 at a frequency. The point is mapped back through the inverse of the
// elliptic distortion and then compared with a round aperture. With asymmetry 0.1 and direction 0,
// u = dx / 1.1 and v = dy / 0.9, so the edge lies at 1.1 radius along x and 0.9 radius along y.
float QProbeGen::ApertureFunction(float qx, float qy, float sx, float sy, float radius, float asymmetry,
                                  float direction, float smoothness) const
{
    if (radius <= 0.f)
        return 0.f;
    const float o = asymmetry * std::cos(2.f * direction);
    const float t = asymmetry * std::sin(2.f * direction);
    // Determinant of the distortion matrix. It vanishes for an asymmetry of 1 or -1, where the
    // ellipse collapses to a line and cannot be inverted.
    const float d = 1.f - asymmetry * asymmetry;
    if (d == 0.f)
        return 0.f;
    const float dx = qx - sx;
    const float dy = qy - sy;
    const float u = ((1.f - o) * dx - t * dy) / d;
    const float v = ((1.f + o) * dy - t * dx) / d;
    const float rho = std::sqrt(u * u + v * v);
    if (rho <= 0.f)
        return 1.f;
    // The edge width is relative to the radius. The transmission is 0.5 at the radius itself and
    // about 0.002 one width e outside it. A smoothness of 0 selects the hard edge, which excludes
    // the radius itself.
    const float e = std::fabs(radius * smoothness);
    if (e > 0.f)
        return 0.5f * (1.f - std::tanh(kPi * (rho - radius) / e));
    return rho < radius ? 1.f : 0.f;
}

float QProbeGen::RoundApertureFunction(float kx, float ky, float radius) const
{
    if (radius <= 0.f)
        return 0.f;
    const float rho = std::sqrt(kx * kx + ky * ky);
    if (rho <= 0.f)
        return 1.f;
    // Same edge profile as ApertureFunction with a fixed smoothness of 0.05, so the transmission
    // falls to about 0.002 at 1.05 radius.
    return 0.5f * (1.f - std::tanh(kPi * (rho - radius) / std::fabs(0.05f * radius)));
}

void QProbeGen::FreeMKLBuffers()
{
    QFFTMKLcore::FreeMKLBuffers();
}

// Brings all aperture and tilt values to spatial frequencies and radians, the units
// ApertureFunction expects. It divides by the wavelength, which CalculateProbeFunction has checked
// to be positive.
QProbeGen::Optics QProbeGen::Convert(const QProbeParams& params, bool dropLargeAsymmetry) const
{
    Optics o;
    // The aperture is measured like a detector, sin(theta) = lambda k. The beam tilt keeps the linear
    // form: precession and de-scan put tilts on grid frequencies by it.
    const double lambda = params.m_fWavelength;
    o.R = static_cast<float>(electron::AngleFrequency(params.m_fAperture, lambda));
    double sx = 0.0, sy = 0.0;
    electron::ShiftFrequency(params.m_fApertureShiftX, params.m_fApertureShiftY, lambda, sx, sy);
    o.sx = static_cast<float>(sx);
    o.sy = static_cast<float>(sy);
    // Linear conversion k = theta / lambda from milliradians: a tilt of 10 at a wavelength of
    // 0.002 becomes 10 * 0.5 = 5.
    const float toFreq = 0.001f / params.m_fWavelength;
    o.tx = params.m_fTiltX * toFreq;
    o.ty = params.m_fTiltY * toFreq;
    o.phi = params.m_fApertureAsymmetryDir * kDegToRad;
    o.f = params.m_fApertureAsymmetry;
    // An asymmetry of magnitude 1 or more has no valid inverse mapping in ApertureFunction; with
    // this flag the aperture is treated as round instead.
    if (dropLargeAsymmetry && std::fabs(o.f) >= 1.f)
        o.f = 0.f;
    o.se = params.m_fApertureSmoothness;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Probe display functions

int QProbeGen::CalculateProbeFunction(int type, const QProbeParams& params, int n, float s, float* output)
{
    // The unsigned cast rejects a negative n together with one that is too large. The negated
    // comparisons also reject NaN. A rejected call leaves the output and the last calculation time
    // as they were.
    if (!output || type < 0 || type >= kNumProbeFunctions || static_cast<unsigned>(n) > kMaxProbeGrid ||
        !(s > 0.f) || !(params.m_fAperture > 0.f) || !(params.m_fWavelength > 0.f))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    int result = 0;
    switch (type) {
    case 0: result = CalculateCoherentIntensity(params, n, s, output); break;
    case 1: result = CalculateCoherentPhase(params, n, s, output); break;
    case 2: result = CalculateSpatialCoherentIntensity(params, n, s, output); break;
    case 3: result = CalculateTemporalCoherentIntensity(params, n, s, output); break;
    case 4: result = CalculatePartialCoherentIntensity(params, n, s, output); break;
    case 5: result = CalculateWaveReal(params, n, s, output); break;
    case 6: result = CalculateWaveImag(params, n, s, output); break;
    case 7: result = CalculatePhasePlate(params, n, s, output); break;
    default: result = CalculateRonchigram(params, n, s, output); break;
    }
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // In seconds, and stored for a calculation that returned an error as well.
    m_dCalcTime = static_cast<double>(ticks) * 1e-9;
    return result;
}

// Lists the pixels the aperture lets through, with amplitude, aberration phase and phase per unit
// defocus, so that each focal step needs no more than a Fill. With centre set it changes the
// caller's copy, so use a fresh copy for each call: a second call would add another half cell and
// bring the probe back to the corner.
QProbeGen::ApertureSamples QProbeGen::SampleAperture(QProbeParams& copy, int n, float s, bool centre) const
{
    ApertureSamples in;
    const float L = static_cast<float>(n) * s;
    const Optics o = Convert(copy, true);
    if (centre) {
        // Pair 0 is the image shift, whose phase is 2 pi (x kx + y ky). With x = L / 2 and kx = i
        // / L that is pi * i, an alternating sign that moves the probe from pixel 0 to the centre
        // of the grid.
        copy.m_afAberrations[0] += 0.5f * L;
        copy.m_afAberrations[1] += 0.5f * L;
    }
    const std::vector<float> k = FrequencyTable(n, L);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float kx = k[static_cast<size_t>(i)], ky = k[static_cast<size_t>(j)];
            // The tilt and the shift move the aperture alone; the aberration phase below is still
            // taken at the unshifted kx, ky, so a tilted beam meets the aberrations off axis.
            const float A = ApertureFunction(kx - o.tx, ky - o.ty, o.sx, o.sy, o.R, o.f, o.phi, o.se);
            if (A <= kApertureCut)
                continue;
            in.index.push_back(static_cast<int64_t>(j) * n + i);
            in.A.push_back(A);
            in.chi.push_back(AberrationPhase(kx, ky, copy.m_fWavelength, copy.m_nAberrations, copy.m_afAberrations));
            // Phase per unit of defocus, equal to what AberrationPhase gives for pair (2,0) with
            // coefficient 1. Offsets of the focal series can therefore be added linearly in Fill.
            in.P.push_back(kPi * copy.m_fWavelength * (kx * kx + ky * ky));
        }
    }
    return in;
}

void QProbeGen::ApertureSamples::Fill(float defocus, std::vector<fcmplx>& wave) const
{
    // Pixels outside the aperture are not in the list, so they must be cleared here. The wave must
    // already have n * n elements, as Fill does not resize it.
    std::fill(wave.begin(), wave.end(), fcmplx(0.f, 0.f));
    for (size_t p = 0; p < index.size(); ++p) {
        const float phi = chi[p] + defocus * P[p];
        // This is A * exp(-i phi); the aberration phase enters the wave with a negative sign.
        wave[static_cast<size_t>(index[p])] = fcmplx(A[p] * std::cos(phi), -A[p] * std::sin(phi));
    }
}

// Leaves the centred real-space wave in the core, not normalised, for the caller to read out. On a
// non-zero return from the FFT set-up the output is all 0 and the core holds no wave to read.
int QProbeGen::PrepareCoherentWave(const QProbeParams& params, int n, float s, QFFTMKLcore& core, float* output)
{
    if (!output)
        return 1;
    ClearOutput(output, n);
    const int dims[2] = {n, n};
    if (const int init = core.Init(dims, FFTPlanning::Quick))
        return init;
    QProbeParams copy(params);
    const ApertureSamples in = SampleAperture(copy, n, s, true);
    std::vector<fcmplx> wave(static_cast<size_t>(n) * static_cast<size_t>(n));
    in.Fill(0.f, wave);
    core.SetDataC(wave.data());
    core.IFT();
    return 0;
}

int QProbeGen::CalculateCoherentIntensity(const QProbeParams& params, int n, float s, float* output)
{
    QFFTMKLcore core;
    if (const int rc = PrepareCoherentWave(params, n, s, core, output))
        return rc;
    core.GetDataPow(output);
    // Removes the arbitrary scale of the inverse transform. The phase image needs no such step,
    // because a positive factor does not change the phase.
    NormaliseToSumOne(output, static_cast<int64_t>(n) * n);
    return 0;
}

int QProbeGen::CalculateCoherentPhase(const QProbeParams& params, int n, float s, float* output)
{
    QFFTMKLcore core;
    if (const int rc = PrepareCoherentWave(params, n, s, core, output))
        return rc;
    core.GetDataArg(output);
    return 0;
}

namespace {

// Scales the wave in the core to unit total intensity; a wave without intensity stays 0.
void NormaliseWave(QFFTMKLcore& core)
{
    // Intensity is the square of the amplitude, hence the root: a total of 4 scales the wave by
    // 0.5.
    const float total = core.GetDataTotalPow();
    if (total > 0.f && std::isfinite(total))
        core.Scale(1.f / std::sqrt(total));
    else
        core.Zero();
}

// Gives the profile number actually used, 0 meaning a point source. A radius below 0.001 in
// magnitude counts as a point; otherwise 7 becomes 3 and -2 becomes 0.
int SourceProfile(const QProbeParams& params)
{
    int profile = params.m_nSourceProfile;
    if (std::fabs(params.m_fSourceRadius) < 0.001f)
        profile = 0;
    profile = std::min(profile, 3);
    return profile < 1 ? 0 : profile;
}

} // namespace

int QProbeGen::CalculateSpatialCoherentIntensity(const QProbeParams& params, int n, float s, float* output)
{
    QFFTMKLcore core;
    if (const int rc = PrepareCoherentWave(params, n, s, core, output))
        return rc;
    NormaliseWave(core);
    core.GetDataPow(output);
    // Points of an extended source are incoherent with each other, so the intensity is convolved
    // and not the wave. The convolution changes the scale, which the normalisation after it
    // removes.
    if (const int rc = ConvolveWithSource(params, n, s, output))
        return rc;
    NormaliseToSumOne(output, static_cast<int64_t>(n) * n);
    return 0;
}

// Fills the defocus offsets and their weights for the focal series. There is always at least one
// step, so without focal spread the series reduces to the coherent case.
void QProbeGen::FocalSpreadKernel(const QProbeParams& params, std::vector<float>& offsets,
                                  std::vector<float>& weights)
{
    const float delta = params.m_fFocusSpread;
    int steps = params.m_nKernelSize;
    if (std::fabs(delta) < 0.01f)
        steps = 1;
    steps = std::max(steps, 1);
    // Weights relative to the largest sample: the callers normalise their sums, and a wide kernel's
    // absolute weights would underflow.
    const QFocalKernel kernel(delta, params.m_fKernelWidth, steps);
    offsets.assign(static_cast<size_t>(steps), 0.f);
    weights.assign(static_cast<size_t>(steps), 1.f);
    for (int i = 0; i < kernel.Size(); ++i) {
        offsets[static_cast<size_t>(i)] = static_cast<float>(kernel.Offset(i));
        weights[static_cast<size_t>(i)] = static_cast<float>(kernel.Weight(i));
    }
}

// Adds the weighted intensities of all defocus steps to the output, which the caller must have
// cleared. The aperture is sampled once and the weights are not normalised, so the result has an
// arbitrary scale.
int QProbeGen::AccumulateFocalSeries(const QProbeParams& params, int n, float s, float* output)
{
    const int64_t count = static_cast<int64_t>(n) * n;
    const int dims[2] = {n, n};
    QFFTMKLcore core;
    if (const int rc = core.Init(dims, FFTPlanning::Quick))
        return rc;
    QProbeParams copy(params);
    const ApertureSamples in = SampleAperture(copy, n, s, true);
    std::vector<float> offsets, weights;
    FocalSpreadKernel(params, offsets, weights);
    std::vector<fcmplx> wave(static_cast<size_t>(count));
    std::vector<float> T(static_cast<size_t>(count));
    for (size_t step = 0; step < offsets.size(); ++step) {
        in.Fill(offsets[step], wave);
        core.SetDataC(wave.data());
        core.IFT();
        core.GetDataPow(T.data());
        const float w = weights[step];
        // Intensities are added, not waves: electrons of different focus do not interfere.
        for (int64_t i = 0; i < count; ++i)
            output[i] += w * T[static_cast<size_t>(i)];
    }
    return 0;
}

int QProbeGen::CalculateTemporalCoherentIntensity(const QProbeParams& params, int n, float s, float* output)
{
    if (!output)
        return 1;
    const int64_t count = ClearOutput(output, n);
    if (const int rc = AccumulateFocalSeries(params, n, s, output))
        return rc;
    NormaliseToSumOne(output, count);
    return 0;
}

int QProbeGen::CalculatePartialCoherentIntensity(const QProbeParams& params, int n, float s, float* output)
{
    if (!output)
        return 1;
    const int64_t count = ClearOutput(output, n);
    if (const int rc = AccumulateFocalSeries(params, n, s, output))
        return rc;
    // Convolution is linear, so one pass over the finished sum equals convolving every focal step
    // and saves the transforms for each of them.
    if (const int rc = ConvolveWithSource(params, n, s, output))
        return rc;
    NormaliseToSumOne(output, count);
    return 0;
}

int QProbeGen::CalculateWaveReal(const QProbeParams& params, int n, float s, float* output)
{
    QFFTMKLcore core;
    if (const int rc = PrepareCoherentWave(params, n, s, core, output))
        return rc;
    // With the wave at unit total intensity, the squares of the real and imaginary images together
    // sum to 1, and both share one scale.
    NormaliseWave(core);
    core.GetDataRe(output);
    return 0;
}

int QProbeGen::CalculateWaveImag(const QProbeParams& params, int n, float s, float* output)
{
    QFFTMKLcore core;
    if (const int rc = PrepareCoherentWave(params, n, s, core, output))
        return rc;
    NormaliseWave(core);
    core.GetDataIm(output);
    return 0;
}

// Phase in radians, not wrapped, over the whole grid without regard to the aperture. Zero
// frequency sits at pixel n / 2: for n = 4 the columns stand for -2, -1, 0 and 1 over L. No
// centring shift is added, so no artificial ramp shows.
int QProbeGen::CalculatePhasePlate(const QProbeParams& params, int n, float s, float* output)
{
    if (!output)
        return 1;
    ClearOutput(output, n);
    if (params.m_nAberrations < 1 || n <= 0)
        return 0;
    const float L = static_cast<float>(n) * s;
    const int h = n / 2;
    for (int q = 0; q < n; ++q) {
        const float ky = static_cast<float>(q - h) / L;
        for (int p = 0; p < n; ++p) {
            const float kx = static_cast<float>(p - h) / L;
            output[static_cast<int64_t>(q) * n + p] =
                AberrationPhase(kx, ky, params.m_fWavelength, params.m_nAberrations, params.m_afAberrations);
        }
    }
    return 0;
}

// Far-field intensity of the probe after it passes a thin random phase object, averaged over the
// focal series.
int QProbeGen::CalculateRonchigram(const QProbeParams& params, int n, float s, float* output)
{
    if (!output)
        return 1;
    const int64_t count = ClearOutput(output, n);
    const int result = CalculateAmorphousPhase(n, s);
    // Only code 1 ends the call here; a 2 is carried along and returned after the loop.
    if (result == 1)
        return result;
    const int dims[2] = {n, n};
    QFFTMKLcore core;
    if (const int rc = core.Init(dims, FFTPlanning::Quick))
        return rc;
    QProbeParams copy(params);
    // No centring: the probe stays around pixel 0 and wraps over the periodic edges, unless the
    // parameters shift it.
    const ApertureSamples in = SampleAperture(copy, n, s, false);
    std::vector<float> offsets, weights;
    FocalSpreadKernel(params, offsets, weights);
    std::vector<fcmplx> wave(static_cast<size_t>(count));
    std::vector<float> P(static_cast<size_t>(count));
    const int h = n / 2;
    double weightSum = 0.0;
    for (size_t step = 0; step < offsets.size(); ++step) {
        in.Fill(offsets[step], wave);
        core.SetDataC(wave.data());
        core.IFT();
        if (m_pAmorphousObject)
            core.MultiplyC(m_pAmorphousObject);
        core.FT();
        const float J = core.GetDataTotalPow();
        // Counted before the skip, so a step without intensity still takes its share and the final
        // sum falls below 1.
        weightSum += weights[step];
        // A step without intensity adds nothing.
        if (!(J > 0.f) || !std::isfinite(J))
            continue;
        core.GetDataPow(P.data());
        // Each step is divided by its own total, so its share in the image depends on the weight
        // alone.
        const float w = weights[step] / J;
        for (int b = 0; b < n; ++b) {
            // Moves zero frequency from the corner to the centre: for n = 4 the rows 0, 1, 2, 3 go
            // to 2, 3, 0, 1.
            const int64_t row = static_cast<int64_t>((b + h) % n) * n;
            for (int a = 0; a < n; ++a)
                output[row + (a + h) % n] += w * P[static_cast<size_t>(b) * static_cast<size_t>(n) + static_cast<size_t>(a)];
        }
    }
    if (weightSum > 0.0)
        ScaleFloatArray(static_cast<float>(1.0 / weightSum), count, output);
    return result;
}

// Makes the specimen's transmission function, or keeps the cached one. Returns 0 when it is ready,
// 1 for bad arguments and 2 when memory or the FFT set-up fails.
int QProbeGen::CalculateAmorphousPhase(int n, float s)
{
    if (n <= 0 || !(s > 0.f))
        return 1;
    // Reusing the object keeps the same random specimen while lens parameters change, so
    // Ronchigrams stay comparable. A new size or sampling forces a new draw.
    if (m_pAmorphousObject && m_nAmorphousSize == n && std::fabs(s - m_fAmorphousSampling) <= 1e-4f)
        return 0;
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n);
    if (!m_pAmorphousObject || m_nAmorphousSize != n) {
        delete[] m_pAmorphousObject;
        m_pAmorphousObject = new (std::nothrow) fcmplx[count]();
        m_nAmorphousSize = 0;
        if (!m_pAmorphousObject)
            return 2;
    }
    // Until the object is complete the cache is not valid: a failure below means a new draw next time.
    m_nAmorphousSize = 0;
    const float L = static_cast<float>(n) * s;
    const std::vector<float> k = FrequencyTable(n, L);
    std::vector<float> D, u;
    try {
        D.resize(count);
        u.resize(count);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float kx = k[static_cast<size_t>(i)], ky = k[static_cast<size_t>(j)];
            const float k2 = kx * kx + ky * ky;
            // Low-pass filter that turns white noise into a smooth potential. It is 1 at k = 0,
            // which preserves the mean, and about 0.42 at k = 3.
            D[static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i)] =
                std::exp(-0.02f * k2) / (1.f + k2 / 9.f);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const int r = Rand15();
        // Maps the draw linearly to a phase around 0.4: r = 0 gives 0.32, r = 16383 gives 0.4 and
        // r = 32766 gives 0.48.
        const float bracket = static_cast<float>(2.0 * r / 32766.0 - 1.0);
        u[i] = static_cast<float>(0.4 + 0.08 * static_cast<double>(bracket));
    }
    QFFTMKLcore core;
    const int dims[2] = {n, n};
    if (core.Init(dims, FFTPlanning::Quick) != 0)
        return 2;
    core.Zero();
    core.SetDataRe(u.data());
    core.FT();
    core.MultiplyF(D.data());
    core.IFT();
    // Undoes the factor n * n of the transform pair. The scale matters here, because the values
    // are used as phases in radians.
    core.Scale(1.f / (static_cast<float>(n) * static_cast<float>(n)));
    core.GetDataC(m_pAmorphousObject);
    for (size_t i = 0; i < count; ++i) {
        const float phi = m_pAmorphousObject[i].real();
        // A pure phase object of modulus 1: it bends the wave but absorbs nothing.
        m_pAmorphousObject[i] = fcmplx(std::cos(phi), std::sin(phi));
    }
    // Set last, since a matching size is what marks the cache as valid.
    m_nAmorphousSize = n;
    m_fAmorphousSampling = s;
    return 0;
}

// Periodic convolution of the intensity with the source profile by way of their spectra. The
// result keeps the factor of the unscaled transforms, so callers must normalise afterwards.
// Profile 0 leaves the output as it is.
int QProbeGen::ConvolveWithSource(const QProbeParams& params, int n, float s, float* output)
{
    const int profile = SourceProfile(params);
    if (profile == 0)
        return 0;
    const int64_t count = static_cast<int64_t>(n) * n;
    const float L = static_cast<float>(n) * s;
    std::vector<float> kernel(static_cast<size_t>(count));
    CalculateSourceKernel(profile, params.m_fSourceRadius, n, n, L, L, kernel.data());
    const int dims[2] = {n, n};
    QFFTMKLcore core;
    if (const int rc = core.Init(dims, FFTPlanning::Quick))
        return rc;
    std::vector<fcmplx> spectrum(static_cast<size_t>(count));
    core.Zero();
    core.SetDataRe(output);
    core.FT();
    core.GetDataC(spectrum.data());
    // The core still holds the spectrum of the intensity; clearing it keeps old imaginary parts
    // out of the kernel.
    core.Zero();
    core.SetDataRe(kernel.data());
    core.FT();
    // The kernel is even about pixel 0, so its spectrum is real up to rounding and the conjugation
    // does not shift the image.
    core.Conjugate();
    core.MultiplyC(spectrum.data());
    core.IFT();
    core.GetDataRe(output);
    return 0;
}

// Writes the source profile with its centre at element 0 and a sum of 1, so it can be transformed
// without shifting the image. Profile 1 is a Gaussian that falls to one half at r = size and ends
// at 3 sizes, 2 a Lorentz profile ending at 10 sizes, 3 a disk with a soft edge; others give a
// point.
int QProbeGen::CalculateSourceKernel(int profile, float size, int nx, int ny, float Lx, float Ly, float* kernel) const
{
    if (!kernel || nx <= 0 || ny <= 0)
        return 0;
    const int64_t count = static_cast<int64_t>(nx) * ny;
    std::memset(kernel, 0, sizeof(float) * static_cast<size_t>(count));
    if (profile < 1 || profile > 3) {
        kernel[0] = 1.f;
        return 0;
    }
    const float s2 = size * size;
    const int hx = nx / 2, hy = ny / 2;
    double sum = 0.0;
    for (int j = 0; j < ny; ++j) {
        // Wrapped distance from element 0: for ny = 4 the rows lie at 0, 1, -2 and -1 pixels.
        const float y = static_cast<float>((hy + j) % ny - hy) * Ly / static_cast<float>(ny);
        for (int i = 0; i < nx; ++i) {
            const float x = static_cast<float>((hx + i) % nx - hx) * Lx / static_cast<float>(nx);
            const float r2 = x * x + y * y;
            float K = 0.f;
            if (profile == 1) {
                if (r2 <= 9.f * s2)
                    K = std::exp(-0.6931472f * r2 / s2);
            } else if (profile == 2) {
                // The normalisable 2-D Lorentz profile whose half width at half maximum is the size.
                if (r2 <= 100.f * s2) {
                    // At r = size the ratio to the centre is (1.7024 / 2.7024)^1.5 = 0.5, which
                    // confirms the half width.
                    const float q = r2 + 1.7024145f * s2;
                    K = 1.f / (q * std::sqrt(q));
                }
            } else if (r2 <= 2.25f * s2) {
                // The test on size comes first, because s2 is a square and a negative size also
                // reaches this branch. The disk edge is 0.5 at r = size, and the cut at 1.5 sizes
                // lies far outside it.
                if (size <= 0.f)
                    K = 0.f;
                else if (r2 <= 0.f)
                    K = 1.f;
                else
                    K = 0.5f * (1.f - std::tanh(kPi * (std::sqrt(r2) - size) / std::fabs(0.05f * size)));
            }
            kernel[static_cast<int64_t>(j) * nx + i] = K;
            sum += K;
        }
    }
    // A size of 0 makes the Gaussian 0 / 0 and the Lorentz profile infinite at the centre; the sum
    // is then not finite and the point source below takes over.
    if (sum > 0.0 && std::isfinite(sum)) {
        ScaleFloatArray(static_cast<float>(1.0 / sum), count, kernel);
    } else {
        // Nothing left of the profile (a disk of size 0 or below): a point source.
        std::memset(kernel, 0, sizeof(float) * static_cast<size_t>(count));
        kernel[0] = 1.f;
    }
    return 0;
}
