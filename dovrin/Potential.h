// Projected potentials and phase gratings of the slices of a sliced cell.
//
// The potential of a slice is built in Fourier space from the atoms' scattering factors at their exact positions:
//   V(g) = 2 pi a0 e / (a b) * sum_j occ_j f_j(|g|) exp(-2 pi i g.r_j)   [V nm],
// on the frequencies of an nx x ny grid over the a x b cell (the Nyquist row and column left out so that v_z is
// real). The phase grating is t = exp(i sigma v_z - sigma v'_z), band-limited to 2/3 of the smaller Nyquist
// frequency like the propagators of the multislice engine.
#pragma once

#include <memory>
#include <vector>

#include "dovrin/Fft.h"
#include "dovrin/Slicing.h"

namespace dovrin {

constexpr int kMaxGridSide = 16384;
constexpr long long kMaxGridPixels = 1LL << 27;

struct GratingPreparation {
    int nx = 0, ny = 0;
    bool debyeWaller = false; // damp the scattering factors by exp(-B s^2), s = q / 2
    bool absorptionPotential = false; // absorptive potential from thermal diffuse scattering
    bool fixedAbsorption = false; // v' = absorption * v
    double absorption = 0.0;
    double wavelength = 0.0; // nm
};

struct GratingRequest {
    bool absorptionPotential = false;
    bool frozenLattice = false; // a new random displacement of every atom, no Debye-Waller damping
    bool debyeWaller = false;
    double wavelength = 0.0; // nm
};

// Scattering amplitudes of a sliced cell for one grid, read-only once made: any number of threads may compute
// gratings from it at once.
class PreparedSlices {
public:
    // Throws std::invalid_argument with a message for a cell or grid that cannot be used.
    PreparedSlices(const Slicing& slicing, const GratingPreparation& preparation);

    // Phase grating of slice `index` (from 0): nx * ny complex values, x fastest, into out[2 * nx * ny].
    void Grating(size_t index, const GratingRequest& request, float* out) const;
    // Elastic projected potential v_z [V nm] of slice `index` on this grid, Debye-Waller damped when prepared so.
    void Potential(size_t index, float* out) const;

    const GratingPreparation& preparation() const { return preparation_; }
    size_t slices() const;
    // The fixed absorption factor may be replaced after preparation (TS_SETABSORPTIONPRM).
    PreparedSlices withAbsorption(double factor) const;

    struct Species;
    struct SliceAtoms;

private:
    PreparedSlices() = default;
    enum class Absorption { None, Fixed, Thermal };
    void Spectrum(size_t index, bool damped, Absorption absorption, double absorptiveScale, bool frozen,
        FftBuffer& spectrum) const;

    GratingPreparation preparation_;
    double a_ = 0.0, b_ = 0.0; // nm
    double dq_ = 0.0; // table step [1/A]
    std::shared_ptr<const std::vector<Species>> species_;
    std::shared_ptr<const std::vector<SliceAtoms>> slices_;
    std::shared_ptr<const Fft2D> fft_;
};

// Checks the grid size: an empty string when usable, else the reason.
const char* GridProblem(int nx, int ny);

} // namespace dovrin
