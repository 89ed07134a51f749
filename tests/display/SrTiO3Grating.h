// SrTiO3 seen along [001] from the slice library: two by two cells (0.781 nm) as one slice of one cell
// thickness, and the phase of its transmission function on an n x n grid, x fastest.
#pragma once

#include "tests/dovrin/DovrinTestLibrary.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

struct SrTiO3Phase {
    float cell = 2 * 0.3905f;  // nm, both axes of the slice
    float thickness = 0.0f;    // nm
    int n = 0;
    std::vector<float> phase;  // rad
};

inline void MakeSrTiO3Phase(int n, float kV, SrTiO3Phase& out)
{
    using namespace dovrin_test;
    ASSERT_NE(Handle(), nullptr) << dlerror();
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0) << LastError();
    float u = 0, v = 0, w = 1, uu = 1, uv = 0, uw = 0, a = out.cell, b = out.cell, c = 0.3905f;
    int err = -1;
    DOVRIN(TS_ORIENTCELL2)(&u, &v, &w, &uu, &uv, &uw, &a, &b, &c, &err);
    ASSERT_EQ(err, 0) << LastError();
    ASSERT_EQ(Slice(1), 1);
    int first = 1, unused1 = 0, unused2 = 0, atoms = 0;
    DOVRIN(TS_GETSLCINFO)(&first, &out.thickness, &unused1, &unused2, &atoms, &err);
    ASSERT_EQ(err, 0) << LastError();
    Preparation p;
    p.nx = p.ny = n;
    p.wavelength = static_cast<float>(Wavelength(kV));
    ASSERT_EQ(Prepare(p), 0) << LastError();
    GratingFlags flags;
    flags.wavelength = p.wavelength;
    const std::vector<std::complex<float>> t = Grating(1, n, n, flags);
    out.n = n;
    out.phase.resize(t.size());
    for (size_t i = 0; i < t.size(); ++i)
        out.phase[i] = std::arg(t[i]);
}
