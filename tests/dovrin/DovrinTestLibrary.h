// The built slice library, loaded with dlopen by absolute path as the program loads it, and small call helpers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <complex>
#include <string>
#include <vector>

#include "dovrin/Dovrin.h"

namespace dovrin_test {

// Gives the tests typed C++ calls into a library whose exports take every argument by pointer and
// report through a trailing output. The library is opened on first use and the handle is shared by
// all later calls and never closed. The cell lives inside the library, so a test loads or sets one
// first, then slices it, prepares the scattering amplitudes and asks for gratings or potentials.
// The remaining helpers compute distances and Fourier coefficients independently, to check the
// results against.
inline void* Handle()
{
    static void* handle = dlopen(DOVRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The export `name` with the type of its declaration in the contract header.
template <class F> F* Export(const char* name)
{
    // Yields null if the library did not open or lacks the symbol. The DOVRIN calls below use the
    // pointer unchecked, so a test asserts Handle() first.
    void* handle = Handle();
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
}
// One name serves as both the declared type and the symbol string, so a call cannot drift from its
// declaration in the header.
#define DOVRIN(name) (::dovrin_test::Export<decltype(name)>(#name))

inline std::string Data(const std::string& file) { return std::string(KESTRAN_SOURCE_DIR) + "/data/" + file; }

// Here biso is in nm^2 and pos holds fractions of the cell axes, not lengths.
struct AtomRecord {
    int z = 0;
    float charge = 0, biso = 0, occupancy = 0;
    std::array<float, 3> pos {};
};

// Lengths are in nm and angles in degrees.
struct CellRecord {
    std::array<float, 3> lengths {}, angles {};
    int atoms = 0;
};

inline int LoadCell(const std::string& path, int type)
{
    // The path goes over as pointer and length. err starts at -1, so a call that never writes it
    // does not read as success.
    int length = static_cast<int>(path.size()), err = -1;
    DOVRIN(TS_LOADCELL)(&length, path.data(), &type, &err);
    return err;
}

inline int SaveCell(const std::string& path, int type)
{
    int length = static_cast<int>(path.size()), err = -1;
    DOVRIN(TS_SAVECELL)(&length, path.data(), &type, &err);
    return err;
}

inline int GetCellInfo(CellRecord& cell)
{
    int err = -1;
    DOVRIN(TS_GETCELLINFO)(cell.lengths.data(), cell.angles.data(), &cell.atoms, &err);
    return err;
}

inline std::vector<AtomRecord> GetAtoms()
{
    CellRecord cell;
    if (GetCellInfo(cell) != 0 || cell.atoms == 0)
        return {};
    // The arrays are sized from the atom count just queried, and the library then writes back how
    // many atoms it filled in.
    int capacity = cell.atoms, count = capacity, err = -1;
    std::vector<int> z(static_cast<size_t>(capacity));
    std::vector<float> t(3 * z.size()), p(3 * z.size());
    DOVRIN(TS_GETCELLATOMS)(&capacity, &count, z.data(), t.data(), p.data(), &err);
    EXPECT_EQ(err, 0);
    std::vector<AtomRecord> atoms(static_cast<size_t>(count));
    // Both float arrays hold three values per atom: atom 1 takes its charge, biso and occupancy
    // from t[3], t[4] and t[5].
    for (size_t i = 0; i < atoms.size(); ++i)
        atoms[i] = { z[i], t[3 * i], t[3 * i + 1], t[3 * i + 2], { p[3 * i], p[3 * i + 1], p[3 * i + 2] } };
    return atoms;
}

inline int SetAtoms(const std::vector<AtomRecord>& atoms)
{
    std::vector<int> z;
    std::vector<float> t, p;
    // Packs the atoms in the same order that GetAtoms unpacks, so a list read from one can be
    // handed to the other.
    for (const AtomRecord& a : atoms) {
        z.push_back(a.z);
        t.insert(t.end(), { a.charge, a.biso, a.occupancy });
        p.insert(p.end(), a.pos.begin(), a.pos.end());
    }
    int count = static_cast<int>(atoms.size()), err = -1;
    DOVRIN(TS_SETCELLATOMS)(&count, &count, z.data(), t.data(), p.data(), &err);
    return err;
}

inline int SetCell(std::array<float, 3> lengths, std::array<float, 3> angles)
{
    int err = -1;
    DOVRIN(TS_SETCELLPRM)(lengths.data(), angles.data(), &err);
    return err;
}

inline std::string LastError()
{
    std::vector<char> buffer(1024);
    int size = 1024, length = 0;
    DOVRIN(TS_GETLASTERRMSG)(&size, buffer.data(), &length);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// Shortest distance between two fractional positions of an orthogonal or oblique cell over the periodic images.
inline double PeriodicDistance(const CellRecord& cell, const std::array<float, 3>& p, const std::array<float, 3>& q)
{
    const double kDeg = M_PI / 180.0;
    const double a = cell.lengths[0], b = cell.lengths[1], c = cell.lengths[2];
    const double ca = std::cos(cell.angles[0] * kDeg), cb = std::cos(cell.angles[1] * kDeg);
    const double cg = std::cos(cell.angles[2] * kDeg), sg = std::sin(cell.angles[2] * kDeg);
    const double cy = c * (ca - cb * cg) / sg;
    // Rows are the cell axes in nm, with a along x and b in the xy plane. With three right angles
    // this reduces to a, b and c on the diagonal.
    const double axes[3][3]
        = { { a, 0, 0 }, { b * cg, b * sg, 0 }, { c * cb, cy, std::sqrt(c * c - c * c * cb * cb - cy * cy) } };
    // Rounding brings each difference into -0.5 to 0.5: from 0.1 to 0.9 is 0.8, which becomes
    // -0.2.
    double delta[3];
    for (int d = 0; d < 3; ++d)
        delta[d] = q[d] - p[d] - std::round(q[d] - p[d]);
    double best = INFINITY;
    // In an oblique cell the rounded image need not be the nearest one, so its neighbours are
    // tried too.
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) {
                const double f[3] = { delta[0] + i, delta[1] + j, delta[2] + k };
                double r[3] = { 0, 0, 0 };
                for (int n = 0; n < 3; ++n)
                    for (int d = 0; d < 3; ++d)
                        r[d] += f[n] * axes[n][d];
                best = std::min(best, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
            }
    return best;
}

// Smallest distance between any two atoms of the current cell.
inline double SmallestDistance()
{
    CellRecord cell;
    GetCellInfo(cell);
    std::vector<AtomRecord> atoms = GetAtoms();
    // Stays infinite with fewer than two atoms. An atom's distance to its own periodic images is
    // not considered.
    double best = INFINITY;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = i + 1; j < atoms.size(); ++j)
            best = std::min(best, PeriodicDistance(cell, atoms[i].pos, atoms[j].pos));
    return best;
}

} // namespace dovrin_test

namespace dovrin_test {

// Relativistic wavelength [nm] of electrons accelerated by kV kilovolts.
inline double Wavelength(double kV) { return 1.2398419843 / std::sqrt(kV * (2.0 * 510.99895 + kV)); }

// A cell of its own for the slicing and grating tests: lengths in nm, right angles.
inline void UseCell(std::array<float, 3> lengths, const std::vector<AtomRecord>& atoms)
{
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(SetCell(lengths, { 90, 90, 90 }), 0);
    ASSERT_EQ(SetAtoms(atoms), 0);
}

inline int Slice(int n, int reverse = 0)
{
    int err = -1;
    DOVRIN(TS_SETSLICE_EQUIDIST)(&n, &reverse, &err);
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(err, 0) << LastError();
    return n;
}

// The defaults describe a 32 x 32 grid without damping or absorption at 200 kV, a wavelength of
// about 0.00251 nm.
struct Preparation {
    int nx = 32, ny = 32;
    int debyeWaller = 0, absorptionPotential = 0, fixedAbsorption = 0;
    float absorption = 0.0f;
    float wavelength = static_cast<float>(Wavelength(200.0));
};

inline int Prepare(const Preparation& p)
{
    // The code is returned unchecked, so a test can also expect a refusal.
    int err = -1;
    DOVRIN(TS_PREPARE_SCATTAMPS)(&p.nx, &p.ny, &p.debyeWaller, &p.absorptionPotential, &p.fixedAbsorption,
        &p.absorption, &p.wavelength, &err);
    return err;
}

// The default wavelength equals the one in Preparation, so default calls to Prepare and Grating
// agree.
struct GratingFlags {
    int absorptionPotential = 0, frozenLattice = 0, debyeWaller = 0;
    float wavelength = static_cast<float>(Wavelength(200.0));
};

// One phase grating as complex values, x fastest.
inline std::vector<std::complex<float>> Grating(int slice, int nx, int ny, const GratingFlags& f = {})
{
    std::vector<std::complex<float>> t(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    int one = 1, err = -1;
    // std::complex<float> is laid out as two adjacent floats, so the library can fill real and
    // imaginary parts in turn through a float pointer.
    DOVRIN(TS_GETSLCPGR)(&slice, &nx, &ny, &one, &one, &f.absorptionPotential, &f.frozenLattice, &f.debyeWaller,
        &f.wavelength, reinterpret_cast<float*>(t.data()), &err);
    EXPECT_EQ(err, 0) << LastError();
    return t;
}

inline std::vector<float> Potential(int slice, int nx, int ny)
{
    // One real value per pixel, unlike the complex pairs of Grating.
    std::vector<float> v(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    int err = -1;
    DOVRIN(TS_GETSLCPOT)(&slice, &nx, &ny, v.data(), &err);
    EXPECT_EQ(err, 0) << LastError();
    return v;
}

// Discrete Fourier coefficient (1/N) sum f(x, y) exp(-2 pi i (h x / nx + k y / ny)) of a real or complex image.
template <class T> std::complex<double> Fourier(const std::vector<T>& f, int nx, int ny, int h, int k)
{
    // Summed directly in double precision, so h and k may be negative. h = k = 0 gives the mean,
    // and a unit cosine along x with one period gives 0.5 at h = 1 and at h = -1.
    std::complex<double> sum = 0.0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            sum += std::complex<double>(f[static_cast<size_t>(j * nx + i)])
                * std::polar(1.0, -2.0 * M_PI * (static_cast<double>(h) * i / nx + static_cast<double>(k) * j / ny));
    return sum / static_cast<double>(nx * ny);
}

} // namespace dovrin_test
