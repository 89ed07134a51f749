// A small STEM calculation of SrTiO3 [001] through the real pieces, in the order the run control uses them:
// the slice library cuts and prepares the structure and hands out phase gratings, the probe generator makes
// the incident wave, the engine runs the passes. Checked against physics only: conservation, Z contrast,
// the symmetry of the projected structure, absorption and the consistency of detection planes.
#include "engine/FFTMKLcore.h"
#include "engine/MultiSlice.h"
#include "engine/ProbeGen.h"
#include "tests/dovrin/DovrinTestLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dovrin_test;

constexpr float kKV = 300.f;
constexpr float kLattice = 0.3905f; // nm, from the structure file

// The object as the library hands it over: one grating per distinct slice on the calculation grid.
struct Specimen {
    int nx = 0, ny = 0;
    float ax = 0, ay = 0;
    std::vector<float> thickness;                   // nm per distinct slice
    std::vector<std::vector<fcmplx>> gratings;      // per distinct slice, x fastest
    std::vector<std::array<float, 2>> sr, o, ti;    // column positions [nm] of Sr, pure O and Ti-O columns
};

// cx x cy cells of SrTiO3 viewed along [001] on an nx x ny grid, sliced at its atomic planes.
void MakeSpecimen(Specimen& s, int cx, int cy, int nx, int ny, float absorption)
{
    s = {};
    s.nx = nx;
    s.ny = ny;
    s.ax = kLattice * static_cast<float>(cx);
    s.ay = kLattice * static_cast<float>(cy);
    ASSERT_NE(Handle(), nullptr) << dlerror();
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0) << LastError();
    const float u = 0, v = 0, w = 1, uu = 0, uv = 1, uw = 0, c = kLattice;
    int err = -1;
    DOVRIN(TS_ORIENTCELL2)(&u, &v, &w, &uu, &uv, &uw, &s.ax, &s.ay, &c, &err);
    ASSERT_EQ(err, 0) << LastError();

    // Columns from the oriented cell itself: Sr sites, and O sites with no other atom above them.
    for (const AtomRecord& a : GetAtoms()) {
        const std::array<float, 2> r { a.pos[0] * s.ax, a.pos[1] * s.ay };
        if (a.z == 38)
            s.sr.push_back(r);
        if (a.z == 22)
            s.ti.push_back(r);
        if (a.z == 8) {
            bool mixed = false;
            for (const AtomRecord& b : GetAtoms())
                mixed |= b.z != 8 && std::fabs(b.pos[0] - a.pos[0]) < 1e-3f && std::fabs(b.pos[1] - a.pos[1]) < 1e-3f;
            if (!mixed)
                s.o.push_back(r);
        }
    }
    ASSERT_EQ(s.sr.size(), static_cast<size_t>(cx * cy));
    ASSERT_FALSE(s.o.empty());

    // The parameters the program hands over before a calculation.
    const float lambda = static_cast<float>(Wavelength(kKV));
    const float sx = s.ax / static_cast<float>(nx), sy = s.ay / static_cast<float>(ny), aperture = 25.f;
    DOVRIN(TS_SETWAVELENGTH)(&lambda, &err);
    ASSERT_EQ(err, 0);
    DOVRIN(TS_SETSAMPLING)(&sx, &sy, &err);
    ASSERT_EQ(err, 0);
    DOVRIN(TS_SETDIM)(&nx, &ny, &err);
    ASSERT_EQ(err, 0);
    DOVRIN(TS_SETAPERTURE)(&aperture, &err);
    ASSERT_EQ(err, 0);
    DOVRIN(TS_SETABSORPTIONPRM)(&absorption, &err);
    ASSERT_EQ(err, 0);

    const int slices = Slice(0); // automatic: one slice per atomic plane
    ASSERT_EQ(slices, 2);
    Preparation p;
    p.nx = nx;
    p.ny = ny;
    p.fixedAbsorption = absorption > 0.f ? 1 : 0;
    p.absorption = absorption;
    p.wavelength = lambda;
    ASSERT_EQ(Prepare(p), 0) << LastError();
    GratingFlags f;
    f.wavelength = lambda;
    for (int i = 1; i <= slices; ++i) {
        float dz = 0;
        int unused1 = 0, unused2 = 0, atoms = 0;
        DOVRIN(TS_GETSLCINFO)(&i, &dz, &unused1, &unused2, &atoms, &err);
        ASSERT_EQ(err, 0);
        s.thickness.push_back(dz);
        const std::vector<std::complex<float>> t = Grating(i, nx, ny, f);
        s.gratings.emplace_back(t.begin(), t.end());
    }
}

// Two integrating detectors: bright field inside the probe aperture and a high-angle annulus.
constexpr float kBFOuter = 20.f, kADFInner = 70.f, kADFOuter = 200.f;

// One engine set up for a stack of `cells` unit cells along the beam, with the probe of the probe generator.
struct Pass {
    const Specimen& s;
    std::vector<int> stack;
    std::vector<std::vector<fcmplx>> propagators;
    std::vector<float> bf, adf;
    std::vector<int> bfMask, adfMask;
    std::vector<fcmplx> aperture;
    std::vector<float> phase;
    int slots = 1;
    QMultiSlice ms;

    Pass(const Specimen& specimen, int cells) : s(specimen)
    {
        for (int i = 0; i < cells; ++i)
            for (int d = 0; d < static_cast<int>(s.gratings.size()); ++d)
                stack.push_back(d);
    }
    size_t Points() const { return static_cast<size_t>(s.nx) * static_cast<size_t>(s.ny); }
    int Planes() const { return ms.GetNumDetPlanes(); }

    void Build(int period, int flags)
    {
        ms.SetHighTension(kKV);
        ms.SetGridSize(s.nx, s.ny);
        ms.SetSupercellSize(s.ax, s.ay, kLattice);
        const int nslc = static_cast<int>(s.gratings.size());
        const std::vector<int> variants(static_cast<size_t>(nslc), 1);
        ASSERT_EQ(ms.PhaseGratingSetup(CodeCPU, s.nx, s.ny, nslc, 1, variants.data()), 0);
        for (int d = 0; d < nslc; ++d) {
            // The engine borrows the gratings; it does not write to them.
            auto* g = const_cast<fcmplx*>(s.gratings[static_cast<size_t>(d)].data());
            ASSERT_EQ(ms.SetPhaseGratingData(CodeCPU, d, 1, g), 0);
            ms.SetSliceThickness(d, s.thickness[static_cast<size_t>(d)]);
        }
        ASSERT_EQ(ms.ObjectSliceSetup(static_cast<int>(stack.size()), stack.data()), 0);
        std::vector<int> index(static_cast<size_t>(nslc));
        for (int d = 0; d < nslc; ++d)
            index[static_cast<size_t>(d)] = d;
        ASSERT_EQ(ms.PropagatorSetup(CodeCPU, nslc, index.data()), 0);
        propagators.assign(static_cast<size_t>(nslc), std::vector<fcmplx>(Points()));
        for (int d = 0; d < nslc; ++d) {
            ASSERT_EQ(ms.CalculatePropagator(s.thickness[static_cast<size_t>(d)], 0.f, 0.f,
                          propagators[static_cast<size_t>(d)].data()), 0);
            ASSERT_EQ(ms.SetPropagatorData(CodeCPU, d, propagators[static_cast<size_t>(d)].data()), 0);
        }
        // The integrating detectors are always read out, as in a scan.
        ASSERT_EQ(ms.DetectorSetup(CodeCPU, period, 2, flags | DetIntegrated, slots), 0);
        bf.assign(Points(), 0.f);
        adf.assign(Points(), 0.f);
        bfMask.assign(Points(), 0);
        adfMask.assign(Points(), 0);
        int bfLength = 0, adfLength = 0;
        ASSERT_EQ(ms.CalculateRingDetector(0.f, kBFOuter, 0.f, 360.f, 0.f, 0.f, "", bf.data(), bfLength,
                      bfMask.data(), 0), 0);
        ASSERT_EQ(ms.CalculateRingDetector(kADFInner, kADFOuter, 0.f, 360.f, 0.f, 0.f, "", adf.data(), adfLength,
                      adfMask.data(), 0), 0);
        ASSERT_GT(bfLength, 0);
        ASSERT_GT(adfLength, 0);
        ASSERT_EQ(ms.SetDetectorData(CodeCPU, 0, bf.data(), bfLength, bfMask.data()), 0);
        ASSERT_EQ(ms.SetDetectorData(CodeCPU, 1, adf.data(), adfLength, adfMask.data()), 0);
        ASSERT_EQ(ms.InitCore(CodeCPU, slots), 0);

        QProbeParams optics;
        optics.m_fWavelength = ms.GetWavelength();
        optics.m_fAperture = 25.f;
        aperture.assign(Points(), fcmplx(0.f, 0.f));
        phase.assign(Points(), 0.f);
        QProbeGen gen;
        ASSERT_EQ(gen.CalculateApertureAndPhasePlate(optics, s.nx, s.ny, s.ax, s.ay, aperture.data(), phase.data()),
            0);
        ASSERT_EQ(ms.SetIncidentWave(CodeCPU, aperture.data()), 0);
        ASSERT_EQ(ms.SetIncidentPhasePlate(CodeCPU, phase.data()), 0);
    }

    void Run(float x, float y)
    {
        ASSERT_EQ(ms.OffsetIncomingWave(CodeCPU, x, y, 0.f, 0, 0, 0), 0);
        ASSERT_EQ(ms.CPUMultislice(0, 1.f, 0), 0);
    }

    // Readouts of all planes: channels [plane][bf, adf] and patterns [plane][nxy].
    std::vector<float> Channels()
    {
        std::vector<float> c(static_cast<size_t>(Planes()) * 2);
        EXPECT_EQ(ms.GetResult(CodeCPU, DetIntegrated, c.data(), 0), 0);
        return c;
    }
    std::vector<float> Patterns()
    {
        std::vector<float> d(static_cast<size_t>(Planes()) * Points());
        EXPECT_EQ(ms.GetResult(CodeCPU, DetDiffraction, d.data(), 0), 0);
        return d;
    }
};

double Sum(const float* v, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += v[i];
    return sum;
}

// 2 x 2 cells on 256 x 256 pixels: the grid's band limit, 2/3 of the Nyquist frequency, lies at 109 1/nm, above
// the annulus' outer edge of 200 mrad (102 1/nm at 300 kV).
class StemPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MakeSpecimen(phaseObject, 2, 2, 256, 256, 0.f); }
    static Specimen phaseObject;
};
Specimen StemPass::phaseObject;

TEST_F(StemPass, BandLimitHoldsTheAnnulus)
{
    const Specimen& s = phaseObject;
    ASSERT_EQ(s.gratings.size(), 2u);
    const double kmax = 2.0 / 3.0 * std::min(s.nx / (2.0 * s.ax), s.ny / (2.0 * s.ay));
    EXPECT_GT(kmax * Wavelength(kKV) * 1000.0, kADFOuter);
    // Two atomic planes of half a lattice constant each.
    for (float dz : s.thickness)
        EXPECT_NEAR(dz, kLattice / 2, 1e-4f);
}

TEST_F(StemPass, PhaseObjectConservesIntensityOnEveryPlane)
{
    Pass pass(phaseObject, 4);
    ASSERT_NO_FATAL_FAILURE(pass.Build(1, DetIntegrated | DetDiffraction));
    ASSERT_NO_FATAL_FAILURE(pass.Run(phaseObject.sr[0][0], phaseObject.sr[0][1]));
    const std::vector<float> dif = pass.Patterns();
    ASSERT_EQ(pass.Planes(), 9);
    // Transmission and propagation are unitary; only what the band limit cuts (scattering beyond 215 mrad, a
    // small part of the high-angle tail; accounted for exactly on the first plane below) may leave the grid, so
    // the sum never grows and stays near 1.
    double last = 1.0 + 1e-5; // float transforms
    for (int p = 0; p < pass.Planes(); ++p) {
        const double total = Sum(dif.data() + static_cast<size_t>(p) * pass.Points(), pass.Points());
        EXPECT_LE(total, last) << p;
        EXPECT_GT(total, 0.98) << p;
        last = total + 1e-5;
    }
}

TEST_F(StemPass, FirstPlaneLosesWhatTheSliceScattersBeyondTheBandLimit)
{
    // The loss of the phase object is accounted for: what is left equals the part of the transmitted wave that
    // lies inside the propagator's band, computed here from the probe and the library's grating directly.
    Pass pass(phaseObject, 1);
    ASSERT_NO_FATAL_FAILURE(pass.Build(1, DetIntegrated | DetDiffraction));
    const float x = phaseObject.sr[0][0], y = phaseObject.sr[0][1];
    ASSERT_NO_FATAL_FAILURE(pass.Run(x, y));
    const std::vector<float> dif = pass.Patterns();
    const size_t n = pass.Points();
    const double measured = Sum(dif.data() + n, n);

    // The probe at (x, y): A(k) exp(-2 pi i k.r0), in the transform order of the grid.
    const int nx = phaseObject.nx, ny = phaseObject.ny;
    std::vector<fcmplx> wave(n);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const double kx = ((nx / 2 + i) % nx - nx / 2) / double(phaseObject.ax);
            const double ky = ((ny / 2 + j) % ny - ny / 2) / double(phaseObject.ay);
            const double arg = -2.0 * 3.14159265358979323846 * (kx * x + ky * y);
            const size_t e = static_cast<size_t>(j) * nx + i;
            wave[e] = pass.aperture[e] * fcmplx(float(std::cos(arg)), float(std::sin(arg)));
        }
    QFFTMKLcore core;
    const int dims[2] = {nx, ny};
    ASSERT_EQ(core.Init(dims), 0);
    core.SetDataC(wave.data());
    core.IFT();
    core.MultiplyC(phaseObject.gratings[static_cast<size_t>(pass.stack[0])].data());
    core.FT();
    std::vector<float> power(n);
    core.GetDataPow(power.data());
    const std::vector<fcmplx>& propagator = pass.propagators[static_cast<size_t>(pass.stack[0])];
    double inside = 0.0, all = 0.0;
    for (size_t e = 0; e < n; ++e) {
        all += power[e];
        if (propagator[e] != fcmplx(0.f, 0.f))
            inside += power[e];
    }
    const double nn = double(n) * double(n);
    // The library band-limits the grating itself, so |t| dips below 1 at the atom cores: the probe on a
    // column loses a little there too; nothing is ever gained.
    EXPECT_LE(all / nn, 1.0 + 1e-5);
    ASSERT_LT(inside / nn, 1.0 - 1e-4) << "the slice loses intensity to the band limit";
    EXPECT_NEAR(measured, inside / nn, 1e-5 + 0.02 * (1.0 - inside / nn));
}

TEST_F(StemPass, HighAngleSignalShowsColumnsAndAtomicNumber)
{
    const Specimen& s = phaseObject;
    Pass pass(s, 6);
    ASSERT_NO_FATAL_FAILURE(pass.Build(0, DetIntegrated));
    auto adf = [&](float x, float y) {
        pass.Run(x, y);
        return pass.Channels()[1];
    };
    const float onSr = adf(s.sr[0][0], s.sr[0][1]);
    const float onO = adf(s.o[0][0], s.o[0][1]);
    // Between columns: a quarter of the way from a Sr column to the next Ti-O column.
    const float between = adf(s.sr[0][0] + kLattice / 4, s.sr[0][1] + kLattice / 4);
    EXPECT_GT(onSr, 3.f * between);
    EXPECT_GT(onSr, 3.f * onO);
    // Every Sr column of the supercell reads the same.
    for (const auto& r : s.sr)
        EXPECT_NEAR(adf(r[0], r[1]), onSr, 1e-3f * onSr);
}

TEST_F(StemPass, PatternOnAColumnHasTheFourFoldSymmetry)
{
    const Specimen& s = phaseObject;
    Pass pass(s, 4);
    ASSERT_NO_FATAL_FAILURE(pass.Build(0, DetDiffraction));
    // Sr and Ti-O columns lie on 4-fold axes of the projection (pure O columns only on 2-fold ones).
    for (const auto& column : { s.sr[0], s.ti[0] }) {
        ASSERT_NO_FATAL_FAILURE(pass.Run(column[0], column[1]));
        const std::vector<float> dif = pass.Patterns();
        const int n = s.nx;
        const float peak = *std::max_element(dif.begin(), dif.end());
        double worstRotation = 0, worstMirror = 0, off = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float v = dif[static_cast<size_t>(j * n + i)];
                // (kx, ky) -> (-ky, kx) and the mirror kx -> -kx, in FFT order.
                const float r = dif[static_cast<size_t>(i * n + (n - j) % n)];
                const float m = dif[static_cast<size_t>(j * n + (n - i) % n)];
                worstRotation = std::max(worstRotation, static_cast<double>(std::fabs(v - r)));
                worstMirror = std::max(worstMirror, static_cast<double>(std::fabs(v - m)));
                // Transposition: kx <-> ky.
                off = std::max(off, static_cast<double>(std::fabs(v - dif[static_cast<size_t>(i * n + j)])));
            }
        EXPECT_LT(worstRotation, 1e-4 * peak);
        EXPECT_LT(worstMirror, 1e-4 * peak);
        EXPECT_LT(off, 1e-4 * peak);
    }
    // Off the axis (a general position) the pattern is not symmetric: the check above can fail.
    ASSERT_NO_FATAL_FAILURE(pass.Run(s.sr[0][0] + 0.06f, s.sr[0][1] + 0.02f));
    const std::vector<float> dif = pass.Patterns();
    const int n = s.nx;
    double worst = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            worst = std::max(worst, static_cast<double>(std::fabs(
                dif[static_cast<size_t>(j * n + i)] - dif[static_cast<size_t>(i * n + (n - j) % n)])));
    EXPECT_GT(worst, 1e-2 * *std::max_element(dif.begin(), dif.end()));
}

TEST_F(StemPass, ThicknessSeriesIsSmoothAndPlanesCompose)
{
    const Specimen& s = phaseObject;
    const int half = 4; // cells
    const float x = s.sr[0][0] + 0.02f, y = s.sr[0][1] + 0.01f; // near a column, off its axis
    Pass whole(s, 2 * half);
    ASSERT_NO_FATAL_FAILURE(whole.Build(1, DetIntegrated | DetWaveFourier));
    ASSERT_NO_FATAL_FAILURE(whole.Run(x, y));
    const int planes = whole.Planes();
    ASSERT_EQ(planes, 4 * half + 1);
    const std::vector<float> c = whole.Channels();

    // At the planes ending a unit cell (Sr-O plane, then Ti-O plane) the readouts change by steps that are
    // small and vary slowly; the annulus gathers more with every cell while the probe is still channelling.
    for (int ch = 0; ch < 2; ++ch) {
        auto at = [&](int cell) { return c[static_cast<size_t>(2 * (2 * cell) + ch)]; };
        float step = 0, bend = 0;
        for (int k = 1; k <= 2 * half; ++k) {
            step = std::max(step, std::fabs(at(k) - at(k - 1)));
            if (k < 2 * half)
                bend = std::max(bend, std::fabs(at(k + 1) - 2 * at(k) + at(k - 1)));
            if (ch == 1) {
                EXPECT_GT(at(k), at(k - 1)) << k;
            }
        }
        EXPECT_LT(step, 0.1f) << ch;
        EXPECT_GT(step, 0.f) << ch;
        EXPECT_LT(bend, step) << ch;
    }
    // Bright field and annulus never hold more than the wave.
    for (int p = 0; p < planes; ++p)
        EXPECT_LE(c[static_cast<size_t>(2 * p)] + c[static_cast<size_t>(2 * p + 1)], 1.f + 1e-5f) << p;

    // The first half run on its own, and its exit wave continued through the same number of slices.
    Pass part(s, half);
    ASSERT_NO_FATAL_FAILURE(part.Build(0, DetWaveFourier));
    ASSERT_NO_FATAL_FAILURE(part.Run(x, y));
    const auto* middle = static_cast<const fcmplx*>(part.ms.GetReadout_h(DetWaveFourier, 0, 0));
    const auto* wholeMiddle = static_cast<const fcmplx*>(whole.ms.GetReadout_h(DetWaveFourier, 0, 2 * half));
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(wholeMiddle, nullptr);
    const std::vector<fcmplx> carried(middle, middle + part.Points());
    ASSERT_EQ(part.ms.SetIncidentWave(CodeCPU, carried.data()), 0);
    ASSERT_EQ(part.ms.ClearPhasePlate(CodeCPU), 0);
    ASSERT_NO_FATAL_FAILURE(part.Run(0.f, 0.f));
    const auto* exit = static_cast<const fcmplx*>(part.ms.GetReadout_h(DetWaveFourier, 0, 0));
    const auto* wholeExit = static_cast<const fcmplx*>(whole.ms.GetReadout_h(DetWaveFourier, 0, planes - 1));
    double dMiddle = 0, dExit = 0, norm = 0;
    for (size_t i = 0; i < part.Points(); ++i) {
        dMiddle = std::max(dMiddle, static_cast<double>(std::abs(carried[i] - wholeMiddle[i])));
        dExit = std::max(dExit, static_cast<double>(std::abs(exit[i] - wholeExit[i])));
        norm = std::max(norm, static_cast<double>(std::abs(wholeExit[i])));
    }
    EXPECT_LT(dMiddle, 1e-5 * norm);
    EXPECT_LT(dExit, 1e-4 * norm);
}

class AbsorbingStemPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MakeSpecimen(absorbing, 2, 2, 128, 128, 0.1f); }
    static Specimen absorbing;
};
Specimen AbsorbingStemPass::absorbing;

TEST_F(AbsorbingStemPass, IntensityDecreasesWithThickness)
{
    Pass pass(absorbing, 4);
    ASSERT_NO_FATAL_FAILURE(pass.Build(1, DetDiffraction));
    ASSERT_NO_FATAL_FAILURE(pass.Run(absorbing.sr[0][0], absorbing.sr[0][1]));
    const std::vector<float> dif = pass.Patterns();
    double last = 1.0;
    for (int p = 1; p < pass.Planes(); ++p) {
        const double total = Sum(dif.data() + static_cast<size_t>(p) * pass.Points(), pass.Points());
        EXPECT_LT(total, last) << p;
        last = total;
    }
    EXPECT_LT(last, 0.99);
}

TEST_F(StemPass, AnyNumberOfSlotsGivesTheSameBits)
{
    // A scan of 4 x 4 probes, each slot on a thread of its own taking every slots-th probe, as the workers do: the
    // image must not depend on how many slots there are or which slot ran a probe.
    const Specimen& s = phaseObject;
    auto scan = [&](int slots) {
        Pass pass(s, 3);
        pass.slots = slots;
        pass.Build(0, DetIntegrated);
        std::vector<float> image(16 * 2, -1.f);
        std::vector<int> failures(static_cast<size_t>(slots), 0);
        std::vector<std::thread> workers;
        for (int slot = 0; slot < slots; ++slot)
            workers.emplace_back([&, slot]() {
                for (int p = slot; p < 16; p += slots) {
                    const float x = s.sr[0][0] + 0.03f * static_cast<float>(p % 4);
                    const float y = s.sr[0][1] + 0.03f * static_cast<float>(p / 4);
                    failures[static_cast<size_t>(slot)] += pass.ms.OffsetIncomingWave(CodeCPU, x, y, 0.f, slot, 0, 0) != 0;
                    failures[static_cast<size_t>(slot)] += pass.ms.CPUMultislice(0, 1.f, slot) != 0;
                    pass.ms.GetResult(CodeCPU, DetIntegrated, &image[static_cast<size_t>(p) * 2], slot);
                }
            });
        for (std::thread& w : workers)
            w.join();
        EXPECT_EQ(failures, std::vector<int>(static_cast<size_t>(slots), 0));
        return image;
    };
    const std::vector<float> one = scan(1);
    EXPECT_GT(*std::max_element(one.begin(), one.end()), 0.f);
    EXPECT_EQ(scan(3), one);
    EXPECT_EQ(scan(4), one);
}

} // namespace
