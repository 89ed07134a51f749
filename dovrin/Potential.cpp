/*
 * Turns the atoms of a sliced cell into projected potentials and phase gratings on a pixel grid.
 * The constructor checks its input, groups the atoms into species of equal atomic number and Biso,
 * and tabulates each species' scattering factors over q. Spectrum sums the atoms of one slice in
 * Fourier space with those tables; Potential transforms the sum back, and Grating also
 * exponentiates and band-limits it. The tables, sites and FFT plans are shared, read-only, between
 * copies, and each call works in its own buffer.
 */
#include "dovrin/Potential.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

#include "dovrin/Random.h"
#include "dovrin/ScatteringFactors.h"

namespace dovrin {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kNmToA = 10.0;
// Biso in nm^2 to A^2.
constexpr double kBisoToA2 = 100.0;
// Steps of the tables over q [1/A]: the elastic factors are interpolated linearly, the absorptive ones are smooth.
constexpr double kTableStep = 0.002;
// Coarser than kTableStep because one entry costs up to 32 angles x 7 intervals x 8 nodes = 1792
// evaluations of the integrand.
constexpr double kAbsorptiveStep = 0.02;
// The parameterisation is valid to this q [1/A]; the absorptive integral ends there.
constexpr double kTableValidity = 12.0;
constexpr double kAngle90 = 90.0, kAngleTolerance = 1e-3;

// Gauss-Legendre nodes and weights on [-1, 1].
struct GaussLegendre {
    std::vector<double> x, w;
    // Finds each root of the Legendre polynomial P_n by Newton's method from a cosine estimate
    // that lies close enough to converge to the i-th root. The inner loop builds P_n by its
    // three-term recurrence, and dp is its derivative, which the weight needs too.
    explicit GaussLegendre(int n)
    {
        for (int i = 1; i <= n; ++i) {
            double z = std::cos(kPi * (i - 0.25) / (n + 0.5)), dp = 1.0;
            for (int iteration = 0; iteration < 100; ++iteration) {
                double p0 = 1.0, p1 = z;
                for (int k = 2; k <= n; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = n * (z * p1 - p0) / (z * z - 1.0);
                const double step = p1 / dp;
                z -= step;
                if (std::fabs(step) < 1e-15)
                    break;
            }
            x.push_back(z);
            w.push_back(2.0 / ((1.0 - z * z) * dp * dp));
        }
    }
};

// Absorptive form factor from thermal diffuse scattering in the Einstein model, without its factor gamma lambda / 2:
//   I(g) = integral f(q) f(|g - q|) [D(g) - D(q) D(|g - q|)] d^2q,  D(q) = exp(-B q^2 / 4).
// The integrand is symmetric under q -> g - q, so twice the half plane nearer the origin is integrated in polar
// coordinates around the origin, where f peaks.
double AbsorptiveIntegral(int z, double biso, double g)
{
    static const GaussLegendre radial(8), angular(32);
    // The radius is integrated interval by interval, with short intervals near 0 where f changes
    // fastest, so that 8 nodes suffice in each.
    static const std::array<double, 8> breaks { 0.0, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, kTableValidity };
    auto damping = [biso](double q) { return std::exp(-biso * q * q / 4.0); };
    const double dg = damping(g);
    double total = 0.0;
    for (size_t a = 0; a < angular.x.size(); ++a) {
        const double phi = 0.5 * kPi * (angular.x[a] + 1.0), c = std::cos(phi);
        // The half plane nearer the origin is q cos(phi) <= g / 2. For g = 1 and phi = 60 degrees
        // the radius ends at 0.5 / 0.5 = 1, which takes the first three intervals. At g = 0 the
        // limit is 0 wherever c > 0, so only the angles beyond 90 degrees contribute.
        const double limit = c > 0.0 ? std::min(kTableValidity, 0.5 * g / c) : kTableValidity;
        double radialSum = 0.0;
        for (size_t p = 0; p + 1 < breaks.size() && breaks[p] < limit; ++p) {
            const double lo = breaks[p], hi = std::min(breaks[p + 1], limit);
            for (size_t r = 0; r < radial.x.size(); ++r) {
                const double q = lo + 0.5 * (hi - lo) * (radial.x[r] + 1.0);
                // |g - q| by the law of cosines; rounding can push the argument slightly below 0
                // when q is close to g, which would make the root NaN.
                const double d = std::sqrt(std::max(0.0, g * g + q * q - 2.0 * g * q * c));
                const double value = ScatteringFactor(z, q) * ScatteringFactor(z, d)
                    * (dg - damping(q) * damping(d));
                // The last factor q is the area element of polar coordinates.
                radialSum += 0.5 * (hi - lo) * radial.w[r] * value * q;
            }
        }
        total += 0.5 * kPi * angular.w[a] * radialSum;
    }
    // Angles 0 .. pi are half of the half plane by its mirror symmetry about g; twice that, and twice for the other
    // half plane.
    return 4.0 * total;
}

// Linear interpolation for q >= 0. With step 0.002, q = 0.005 gives u = 2.5, the mean of entries 2
// and 3. Past the last entry, or for an empty table, the result is 0, so absorption vanishes
// beyond the end of its table.
double Interpolate(const std::vector<float>& table, double step, double q)
{
    const double u = q / step;
    const size_t i = static_cast<size_t>(u);
    if (i + 1 >= table.size())
        return i < table.size() ? table[i] : 0.0;
    const double w = u - static_cast<double>(i);
    return (1.0 - w) * table[i] + w * table[i + 1];
}

// FFT index to signed frequency: for n = 8 the indices 0 .. 7 give 0 1 2 3 4 -3 -2 -1, for n = 5
// they give 0 1 2 -2 -1.
int Frequency(int i, int n) { return i <= n / 2 ? i : i - n; }
// For even n, frequency n / 2 has no partner -n / 2 on the grid; an odd n has no such index.
bool Nyquist(int i, int n) { return n % 2 == 0 && i == n / 2; }

// Standard normal deviate by the Box-Muller transform. As u1 lies in [0, 1), 1 - u1 is never 0 and
// the logarithm stays finite.
double Gaussian()
{
    const double u1 = UniformRandom(), u2 = UniformRandom();
    return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2.0 * kPi * u2);
}
} // namespace

// One table set per pair of atomic number and Biso, shared by all atoms with that pair in every
// slice.
struct PreparedSlices::Species {
    int z = 0;
    double biso = 0.0; // A^2
    std::vector<float> elastic, damped; // f and f exp(-B q^2 / 4) [A] over q in steps of dq
    std::vector<float> absorptive; // the absorptive integral over q in steps of kAbsorptiveStep, if prepared
};

struct PreparedSlices::SliceAtoms {
    struct Site {
        size_t species;
        double x, y; // fractional
        double occupancy;
    };
    std::vector<Site> sites;
};

const char* GridProblem(int nx, int ny)
{
    if (nx < 1 || ny < 1)
        return "The grid size must be at least 1 x 1 pixels.";
    // The product is formed in 64 bits. 16384 x 8192 is exactly 2^27 and passes; 16384 x 16384
    // fits each side limit but fails here.
    if (nx > kMaxGridSide || ny > kMaxGridSide || static_cast<long long>(nx) * ny > kMaxGridPixels)
        return "The grid is too large.";
    return "";
}

PreparedSlices::PreparedSlices(const Slicing& slicing, const GratingPreparation& preparation)
    : preparation_(preparation)
{
    if (*GridProblem(preparation.nx, preparation.ny))
        throw std::invalid_argument(GridProblem(preparation.nx, preparation.ny));
    // Written as a negated comparison so that NaN is refused as well.
    if (!(preparation.wavelength > 0.0) || !std::isfinite(preparation.wavelength))
        throw std::invalid_argument("The wavelength must be above 0.");
    if (!std::isfinite(preparation.absorption))
        throw std::invalid_argument("Invalid absorption factor.");
    for (double angle : slicing.angles)
        if (std::fabs(angle - kAngle90) > kAngleTolerance)
            throw std::invalid_argument("Phase gratings need an orthogonal cell.");
    // Generated absorption replaces a fixed factor, as the setup page lets only one of them be chosen.
    if (preparation_.absorptionPotential)
        preparation_.fixedAbsorption = false;
    a_ = slicing.lengths[0];
    b_ = slicing.lengths[1];
    // One frequency beyond the largest on the grid in each direction; qmax is the corner of that
    // rectangle, converted from 1/nm to 1/A.
    const double nyquistX = (preparation.nx / 2 + 1) / a_, nyquistY = (preparation.ny / 2 + 1) / b_;
    const double qmax = std::sqrt(nyquistX * nyquistX + nyquistY * nyquistY) / kNmToA;
    dq_ = kTableStep;

    auto species = std::make_shared<std::vector<Species>>();
    std::map<std::pair<int, double>, size_t> index;
    // One entry per slice, even without atoms: an empty slice has zero potential, and its grating
    // is 1 everywhere up to rounding.
    auto slices = std::make_shared<std::vector<SliceAtoms>>(slicing.slices.size());
    for (size_t s = 0; s < slicing.slices.size(); ++s) {
        for (const Atom& atom : slicing.slices[s].atoms) {
            if (!HasScatteringFactor(atom.z))
                throw std::invalid_argument(
                    "No scattering factor for atomic number " + std::to_string(atom.z) + ".");
            const auto key = std::make_pair(atom.z, atom.biso * kBisoToA2);
            auto found = index.find(key);
            if (found == index.end()) {
                found = index.emplace(key, species->size()).first;
                species->push_back({ key.first, key.second, {}, {}, {} });
            }
            (*slices)[s].sites.push_back({ found->second, atom.pos[0], atom.pos[1], atom.occupancy });
        }
    }
    // Two extra entries keep both neighbours of any q up to qmax inside the table, so Interpolate
    // doesn't drop to 0 within the grid.
    const size_t steps = static_cast<size_t>(std::ceil(qmax / dq_)) + 2;
    // At most 12 / 0.02 + 2 = 602 entries, however fine the grid.
    const size_t absorptiveSteps = static_cast<size_t>(std::ceil(std::min(qmax, kTableValidity) / kAbsorptiveStep)) + 2;
    for (Species& sp : *species) {
        sp.elastic.resize(steps);
        sp.damped.resize(steps);
        for (size_t i = 0; i < steps; ++i) {
            const double q = static_cast<double>(i) * dq_;
            const double f = ScatteringFactor(sp.z, q);
            sp.elastic[i] = static_cast<float>(f);
            sp.damped[i] = static_cast<float>(f * std::exp(-sp.biso * q * q / 4.0));
        }
        if (preparation_.absorptionPotential) {
            sp.absorptive.resize(absorptiveSteps);
            // Without thermal motion every D is 1 and the integrand vanishes, so the integral is
            // skipped for Biso 0.
            for (size_t i = 0; i < absorptiveSteps; ++i)
                sp.absorptive[i] = static_cast<float>(
                    sp.biso > 0.0 ? AbsorptiveIntegral(sp.z, sp.biso, static_cast<double>(i) * kAbsorptiveStep) : 0.0);
        }
    }
    species_ = std::move(species);
    slices_ = std::move(slices);
    fft_ = std::make_shared<const Fft2D>(preparation.nx, preparation.ny);
}

size_t PreparedSlices::slices() const { return slices_->size(); }

// Cheap, as the copy shares the tables, sites and plans. The factor shows only in gratings made
// with fixedAbsorption set, and the original object keeps its own.
PreparedSlices PreparedSlices::withAbsorption(double factor) const
{
    PreparedSlices copy(*this);
    copy.preparation_.absorption = factor;
    return copy;
}

// Sums the slice species by species: first the structure factor, the sum of occ exp(-2 pi i g.r)
// over its atoms, then that times the species' tabulated amplitude. Exact atom positions enter
// through the phases, so nothing is rounded to pixels. The time grows with atoms times pixels.
void PreparedSlices::Spectrum(
    size_t index, bool damped, Absorption absorption, double absorptiveScale, bool frozen, FftBuffer& spectrum) const
{
    const int nx = preparation_.nx, ny = preparation_.ny;
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    const auto& sites = (*slices_)[index].sites;
    const std::vector<Species>& species = *species_;
    // Potential per unit scattering factor [A] over the cell area: V nm^2 * (f / 10) nm / (a b) nm^2.
    const double scale = kPotentialPerFactor / kNmToA / (a_ * b_);
    std::vector<std::complex<double>> structure(count), ex(static_cast<size_t>(nx)), ey(static_cast<size_t>(ny));
    std::fill(spectrum.data(), spectrum.data() + count, Complex(0.0f, 0.0f));
    for (size_t s = 0; s < species.size(); ++s) {
        bool any = false;
        std::fill(structure.begin(), structure.end(), std::complex<double>(0.0, 0.0));
        for (const SliceAtoms::Site& site : sites) {
            if (site.species != s || site.occupancy <= 0.0)
                continue;
            any = true;
            double x = site.x, y = site.y;
            // Each call draws fresh displacements from the calling thread's generator, so the same
            // slice differs between calls. For B = 0.5 A^2 = 0.005 nm^2 the spread is about 0.008
            // nm. An atom pushed out of the cell needs no wrapping, since the phases are periodic
            // in x and y.
            if (frozen && species[s].biso > 0.0) {
                // <u^2> = B / (8 pi^2) per axis, B in nm^2 here.
                const double spread = std::sqrt(species[s].biso / kBisoToA2 / (8.0 * kPi * kPi));
                x += spread * Gaussian() / a_;
                y += spread * Gaussian() / b_;
            }
            // The phase factor splits into an x and a y part, so an atom costs nx + ny calls of
            // polar instead of nx * ny. The occupancy is carried by the x part alone.
            for (int i = 0; i < nx; ++i)
                ex[static_cast<size_t>(i)] = std::polar(site.occupancy, -2.0 * kPi * Frequency(i, nx) * x);
            for (int j = 0; j < ny; ++j)
                ey[static_cast<size_t>(j)] = std::polar(1.0, -2.0 * kPi * Frequency(j, ny) * y);
            for (int j = 0; j < ny; ++j) {
                std::complex<double>* row = structure.data() + static_cast<size_t>(j) * static_cast<size_t>(nx);
                const std::complex<double> e = ey[static_cast<size_t>(j)];
                for (int i = 0; i < nx; ++i)
                    row[i] += e * ex[static_cast<size_t>(i)];
            }
        }
        // Species without a contributing atom in this slice skip the pass over the grid.
        if (!any)
            continue;
        const Species& sp = species[s];
        const std::vector<float>& table = damped ? sp.damped : sp.elastic;
        for (int j = 0; j < ny; ++j) {
            // Skipped elements keep the zero from the fill above.
            if (Nyquist(j, ny))
                continue;
            const double gy = Frequency(j, ny) / b_;
            for (int i = 0; i < nx; ++i) {
                if (Nyquist(i, nx))
                    continue;
                const double gx = Frequency(i, nx) / a_;
                const double q = std::sqrt(gx * gx + gy * gy) / kNmToA;
                const size_t e = static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i);
                const std::complex<double> v = scale * Interpolate(table, dq_, q) * structure[e];
                // w is the transform of v + i v'. Both parts are real in space, so after the
                // backward transform they separate into the real and imaginary part of each pixel.
                std::complex<double> w = v;
                if (absorption == Absorption::Fixed)
                    w += std::complex<double>(0.0, preparation_.absorption) * v;
                else if (absorption == Absorption::Thermal) {
                    const double absorptive = absorptiveScale * scale * Interpolate(sp.absorptive, kAbsorptiveStep, q);
                    w += std::complex<double>(0.0, absorptive) * structure[e];
                }
                spectrum[e] += Complex(static_cast<float>(w.real()), static_cast<float>(w.imag()));
            }
        }
    }
}

void PreparedSlices::Potential(size_t index, float* out) const
{
    const size_t count = static_cast<size_t>(preparation_.nx) * static_cast<size_t>(preparation_.ny);
    FftBuffer buffer(count);
    Spectrum(index, preparation_.debyeWaller, Absorption::None, 0.0, false, buffer);
    // The unnormalised backward transform is the Fourier series itself, so no division by the
    // pixel count follows.
    fft_->Backward(buffer);
    for (size_t e = 0; e < count; ++e)
        out[e] = buffer[e].real();
}

// Builds v + i v' in space, exponentiates it pixel by pixel, then goes to Fourier space and back
// to cut the high frequencies the exponential creates.
void PreparedSlices::Grating(size_t index, const GratingRequest& request, float* out) const
{
    // Without this check the empty absorptive tables would read as 0 and the grating would
    // silently lack absorption.
    if (request.absorptionPotential && !preparation_.absorptionPotential)
        throw std::invalid_argument("Absorption potentials were not prepared.");
    if (!(request.wavelength > 0.0) || !std::isfinite(request.wavelength))
        throw std::invalid_argument("The wavelength must be above 0.");
    const int nx = preparation_.nx, ny = preparation_.ny;
    const size_t count = static_cast<size_t>(nx) * static_cast<size_t>(ny);
    // The constructor clears fixedAbsorption when absorption potentials are prepared, so a request
    // without them on such an object gets no absorption at all, not the fixed factor.
    Absorption absorption = Absorption::None;
    if (request.absorptionPotential)
        absorption = Absorption::Thermal;
    else if (preparation_.fixedAbsorption)
        absorption = Absorption::Fixed;
    // The absorptive integral carries gamma lambda / 2 (lambda in A).
    const double absorptiveScale = 0.5 * LorentzFactor(request.wavelength) * request.wavelength * kNmToA;
    // Random displacements already carry the thermal motion; damping the factors too would count
    // it twice.
    const bool damped = request.debyeWaller && !request.frozenLattice;
    FftBuffer buffer(count);
    Spectrum(index, damped, absorption, absorptiveScale, request.frozenLattice, buffer);
    // w = v + i v', so exp(i sigma w) = exp(i sigma v - sigma v').
    fft_->Backward(buffer);
    const double sigma = InteractionConstant(request.wavelength);
    for (size_t e = 0; e < count; ++e) {
        const std::complex<double> w(buffer[e].real(), buffer[e].imag());
        const std::complex<double> t = std::exp(std::complex<double>(0.0, sigma) * w);
        buffer[e] = Complex(static_cast<float>(t.real()), static_cast<float>(t.imag()));
    }
    fft_->Forward(buffer);
    // With 512 x 512 pixels on 0.4 x 0.5 nm the Nyquist frequencies are 640 and 512 per nm, so the
    // radius is 341.3 per nm. The smaller one gives the same cut-off in every direction.
    const double limit = std::min((nx / 2) / a_, (ny / 2) / b_) * (2.0 / 3.0);
    // A forward and a backward transform together multiply by the pixel count, which this factor
    // takes out.
    const float norm = 1.0f / static_cast<float>(count);
    for (int j = 0; j < ny; ++j) {
        const double gy = Frequency(j, ny) / b_;
        for (int i = 0; i < nx; ++i) {
            const double gx = Frequency(i, nx) / a_;
            const size_t e = static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i);
            buffer[e] = gx * gx + gy * gy <= limit * limit ? buffer[e] * norm : Complex(0.0f, 0.0f);
        }
    }
    fft_->Backward(buffer);
    // Real and imaginary parts are interleaved, so out must hold 2 * nx * ny floats.
    for (size_t e = 0; e < count; ++e) {
        out[2 * e] = buffer[e].real();
        out[2 * e + 1] = buffer[e].imag();
    }
}

} // namespace dovrin
