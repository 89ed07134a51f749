// Probe-forming optics: the table of 24 axial aberrations, the aberration phase chi(k) and the
// aperture transmission A(k), the nine probe display functions and the incident probe wave of a
// calculation. Spatial frequencies in 1/nm, lengths in nm, beam angles in mrad, directions in degrees.
#pragma once

#include "engine/FFTMKLcore.h"

#include <cstdint>
#include <string>
#include <vector>

// Optical parameters of one probe computation.
class QProbeParams {
public:
    QProbeParams();
    QProbeParams(const QProbeParams& other);
    QProbeParams& operator=(const QProbeParams& other);
    ~QProbeParams();

    int GetNumAberrations() const { return m_nAberrations; }

    float m_fWavelength = 0.001969f;      // nm
    float m_fAperture = 0.025f;           // mrad, aperture radius
    float m_fApertureSmoothness = 0.03f;  // relative edge width
    float m_fApertureShiftX = 0.f;        // mrad
    float m_fApertureShiftY = 0.f;        // mrad
    float m_fApertureAsymmetry = 0.f;     // elliptical distortion
    float m_fApertureAsymmetryDir = 0.f;  // deg
    float m_fTiltX = 0.f;                 // mrad
    float m_fTiltY = 0.f;                 // mrad
    float m_fSourceRadius = 0.f;          // nm, half width at half maximum
    int m_nSourceProfile = 0;             // 0 point, 1 Gaussian, 2 Lorentz, 3 disk
    float m_fFocusSpread = 0.f;           // nm, 1/e half width
    float m_fKernelWidth = 2.0f;          // multiples of the focus spread
    int m_nKernelSize = 7;                // focal-spread steps
    float* m_afAberrations = nullptr;     // 24 pairs (x, y) in nm
    int m_nAberrations = 24;
};

void ScaleFloatArray(float factor, int64_t count, float* values);
float SumFloatArray(int64_t count, const float* values);

class QProbeGen {
public:
    static constexpr int kNumAberrations = 24;
    static constexpr int kNumProbeFunctions = 9;
    static constexpr int kMaxProbeGrid = 8192;

    QProbeGen();
    ~QProbeGen();
    QProbeGen(const QProbeGen&) = delete;
    QProbeGen& operator=(const QProbeGen&) = delete;

    int GetNumAberrations() const { return m_nAberrations; }
    int GetAberrationName(int index, std::string* name) const;
    int GetAberrationSymbol(int index, std::string* symbol) const;
    int GetNumProbeFunctions() const { return kNumProbeFunctions; }
    int GetProbeFunctionName(int index, std::string* name) const;
    bool IsDiffractionFunction(int type) const { return type == 7 || type == 8; }

    // Order m and symmetry n of aberration i; binomial coefficient C(j, p).
    int GetAberrationOrder(int index) const { return m_pAberrationIndex[2 * index]; }
    int GetAberrationSymmetry(int index) const { return m_pAberrationIndex[2 * index + 1]; }
    int GetBinomial(int p, int j) const { return m_pBinomial[p * 17 + j]; }

    float AberrationPhase(float kx, float ky, float wavelength, int count, const float* coefficients) const;
    float ApertureFunction(float qx, float qy, float sx, float sy, float radius, float asymmetry, float direction,
                           float smoothness) const;
    float RoundApertureFunction(float kx, float ky, float radius) const;

    // Probe display functions on an n x n grid of sampling s (nm/pixel).
    int CalculateProbeFunction(int type, const QProbeParams& params, int n, float s, float* output);
    int CalculateCoherentIntensity(const QProbeParams& params, int n, float s, float* output);
    int CalculateCoherentPhase(const QProbeParams& params, int n, float s, float* output);
    int CalculateSpatialCoherentIntensity(const QProbeParams& params, int n, float s, float* output);
    int CalculateTemporalCoherentIntensity(const QProbeParams& params, int n, float s, float* output);
    int CalculatePartialCoherentIntensity(const QProbeParams& params, int n, float s, float* output);
    int CalculateWaveReal(const QProbeParams& params, int n, float s, float* output);
    int CalculateWaveImag(const QProbeParams& params, int n, float s, float* output);
    int CalculatePhasePlate(const QProbeParams& params, int n, float s, float* output);
    int CalculateRonchigram(const QProbeParams& params, int n, float s, float* output);

    int CalculateAmorphousPhase(int n, float s);
    int CalculateSourceKernel(int profile, float size, int nx, int ny, float Lx, float Ly, float* kernel) const;

    // Defocus offsets and weights of the focal-spread average.
    static void FocalSpreadKernel(const QProbeParams& params, std::vector<float>& offsets,
                                  std::vector<float>& weights);

    // Incident wave of a calculation on an nx x ny grid of frame Lx x Ly nm, in transform order.
    int CalculateApertureAndPhasePlate(const QProbeParams& params, int nx, int ny, float Lx, float Ly,
                                       fcmplx* aperture, float* phase) const;
    int CalculateProbeWave(const QProbeParams& params, int nx, int ny, float Lx, float Ly, fcmplx* wave) const;

    static void FreeMKLBuffers();

    double m_dCalcTime = 0.0;
    int m_nAberrations = kNumAberrations;
    int* m_pAberrationIndex = nullptr;  // 24 pairs (m, n)
    int* m_pBinomial = nullptr;         // 17 x 17, row p, column j
    std::vector<std::string> m_vAberrationNames;
    std::vector<std::string> m_vAberrationSymbols;
    std::vector<std::string> m_vProbeFunctionNames;
    int m_nAmorphousSize = 0;
    float m_fAmorphousSampling = 0.f;
    fcmplx* m_pAmorphousObject = nullptr;

private:
    // The probe-forming optics in spatial frequencies.
    struct Optics {
        float R = 0.f;    // aperture radius, 1/nm
        float sx = 0.f;   // aperture centre, 1/nm
        float sy = 0.f;
        float tx = 0.f;   // beam tilt, 1/nm
        float ty = 0.f;
        float f = 0.f;    // asymmetry
        float phi = 0.f;  // asymmetry direction, rad
        float se = 0.f;   // relative edge width
    };
    // Aperture A, phase chi and defocus factor pi*lambda*k^2 of the grid points inside the aperture.
    struct ApertureSamples {
        std::vector<int64_t> index;
        std::vector<float> A, chi, P;
        // Fourier wave A exp(-i (chi + defocus * P)) on the whole grid.
        void Fill(float defocus, std::vector<fcmplx>& wave) const;
    };
    Optics Convert(const QProbeParams& params, bool dropLargeAsymmetry) const;
    // centre: shift the probe to the middle of the frame (real-space display functions).
    ApertureSamples SampleAperture(QProbeParams& copy, int n, float s, bool centre) const;
    // Clears the output (1 when it is missing) and leaves the coherent probe in real space, the backward
    // transform of A exp(-i chi), in the core.
    int PrepareCoherentWave(const QProbeParams& params, int n, float s, QFFTMKLcore& core, float* output);
    // Focal-spread average of |psi(r)|^2 into output (not normalised).
    int AccumulateFocalSeries(const QProbeParams& params, int n, float s, float* output);
    int ConvolveWithSource(const QProbeParams& params, int n, float s, float* output);
    // Clears out (nx x ny, transform order), calls point(e, qx, qy, A) at every point e with the aperture
    // A there (0 outside it) to fill it, and scales it to unit intensity. 1 no output; 2 empty grid or no
    // point inside the aperture (out stays 0).
    template <class Point>
    int SampleGrid(const QProbeParams& params, int nx, int ny, float Lx, float Ly, fcmplx* out, Point point) const;
};
