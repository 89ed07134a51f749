// Monte-Carlo of inelastic plasmon scattering during one multislice pass: per slice a Poisson number
// of excitations, each with a Lorentzian scattering angle cut off at the critical angle; the summed
// transverse momentum is returned as a Fourier-pixel shift of the wave.
#pragma once

#include "engine/Rng.h"

class QPlasmonMC {
public:
    QPlasmonMC();
    // Copies parameters, count and momenta; gets a fresh own generator, in use. The squares stay 0
    // until Init.
    QPlasmonMC(const QPlasmonMC& other);
    ~QPlasmonMC();

    QPlasmonMC& operator=(const QPlasmonMC&) = delete;

    // Draw from the given generator from now on; null selects the own generator.
    void SetRng(QRng* rng);
    QRng* GetRng() const { return m_pRng; }

    // Derives the squares, makes the mean free path non-negative and clears count and momenta.
    void Init();
    // Clears count and momenta, keeps the parameters.
    void ResetMC();

    // One slice step of thickness dz (nm) in a supercell a x b (nm). Returns the number of plasmons
    // excited in this slice and the change (dx, dy) of the rounded total momentum in Fourier pixels.
    int ScatteringMC(float dz, float a, float b, int& dx, int& dy);

    // Draws the excitations of one slice, at most `allowance` of them, and their summed momentum.
    void SampleExcitations(float dz, unsigned allowance, int& n, float& sx, float& sy);

    // Poisson count of the given mean from the generator in use.
    int Poisson(float mean);
    // Uniform in [0, 1] from one integer draw of the generator in use.
    double UniformReal();

    // Parameters (set by the engine; angles as spatial frequencies in 1/nm).
    int m_nExMax = 0;    // excitations one pass may have in all; compared as unsigned
    float m_fQE = 0.f;   // characteristic angle qE
    float m_fQE2 = 0.f;  // qE squared, derived by Init
    float m_fQC = 0.f;   // critical angle qC, cut-off of the angular distribution
    float m_fQC2 = 0.f;  // qC squared, derived by Init
    float m_fMfp = 0.f;  // mean free path for plasmon excitation (nm)

    // State of the current pass.
    int m_nExCount = 0;  // plasmons excited so far
    float m_fPx = 0.f;   // accumulated transverse momentum (1/nm)
    float m_fPy = 0.f;

private:
    QRng m_rngOwn;
    QRng* m_pRng;
};
