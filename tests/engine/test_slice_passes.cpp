// The FFT core's slice passes (row and column halves of the transforms with the slice's products done
// in cache) against the whole transforms with separate products, on the core and in the CPU pass: the
// same results to float rounding on grids with narrower last column blocks, odd rows and sub-gratings,
// with readouts inside the stack and at the exit and plasmon shifts, and the same bits on every slot.
#include "engine/FFTMKLcore.h"
#include "engine/MultiSlice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<fcmplx> RandomField(size_t n, unsigned seed, bool unitModulus)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<fcmplx> v(n);
    for (auto& z : v)
        z = unitModulus ? std::polar(1.f, 3.f * d(gen)) : fcmplx(d(gen), d(gen));
    return v;
}

// Largest |a - b| relative to the largest |b|.
template <class T> double RelativeDifference(const T* a, const T* b, size_t n)
{
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < n; ++i) {
        diff = std::max(diff, (double)std::abs(a[i] - b[i]));
        scale = std::max(scale, (double)std::abs(b[i]));
    }
    return scale > 0.0 ? diff / scale : diff;
}

struct Grid {
    int nx, ny;
};

// 37 wide: every block width leaves a narrower last block, and odd rows lie at other alignments than
// row 0; 10 high: rows beyond the last multiple of 4 take the scalar path.
const Grid kGrids[] = {{37, 10}, {64, 48}, {8, 1}, {1, 8}};

TEST(SlicePasses, HalvesAndFusedStepsMatchTheWholeTransforms)
{
    for (const Grid g : kGrids) {
        SCOPED_TRACE(testing::Message() << g.nx << " x " << g.ny);
        const int dims[2] = {g.nx, g.ny};
        const size_t n = (size_t)g.nx * (size_t)g.ny;
        QFFTMKLcore whole, sliced;
        ASSERT_EQ(whole.Init(dims), 0);
        ASSERT_EQ(sliced.Init(dims), 0);
        ASSERT_GT(sliced.GetSliceBlock(), 0);
        const std::vector<fcmplx> wave = RandomField(n, 1, false), c = RandomField(n, 2, true);
        std::vector<fcmplx> a(n), b(n);

        // Inverse: columns then rows, and rows then columns.
        whole.SetDataC(wave.data());
        whole.IFT();
        whole.GetDataC(a.data());
        sliced.SetDataC(wave.data());
        ASSERT_EQ(sliced.ColumnsIFT(), 0);
        ASSERT_EQ(sliced.RowsIFT(), 0);
        sliced.GetDataC(b.data());
        EXPECT_LT(RelativeDifference(b.data(), a.data(), n), 1e-5);
        sliced.SetDataC(wave.data());
        sliced.RowsIFT();
        sliced.ColumnsIFT();
        sliced.GetDataC(b.data());
        EXPECT_LT(RelativeDifference(b.data(), a.data(), n), 1e-5);

        // Forward halves.
        whole.SetDataC(wave.data());
        whole.FT();
        whole.GetDataC(a.data());
        sliced.SetDataC(wave.data());
        sliced.RowsFT();
        sliced.ColumnsFT();
        sliced.GetDataC(b.data());
        EXPECT_LT(RelativeDifference(b.data(), a.data(), n), 1e-5);

        // A slice: inverse, product with c in real space, forward, product with c in Fourier space.
        // Also a 3 x 2 array repeated over the grid.
        for (const Grid sub : {g, Grid{3, 2}}) {
            whole.SetDataC(wave.data());
            whole.IFT();
            if (sub.nx == g.nx && sub.ny == g.ny)
                whole.MultiplyC(c.data());
            else
                whole.MultiplySub2dC(c.data(), sub.nx, sub.ny);
            whole.FT();
            whole.MultiplyC(c.data());
            whole.GetDataC(a.data());
            sliced.SetDataC(wave.data());
            ASSERT_EQ(sliced.ColumnsIFT(), 0);
            ASSERT_EQ(sliced.RowsIFTMultiplyFT(c.data(), sub.nx, sub.ny), 0);
            ASSERT_EQ(sliced.ColumnsFTMultiply(c.data(), false), 0);
            sliced.GetDataC(b.data());
            EXPECT_LT(RelativeDifference(b.data(), a.data(), n), 1e-5) << sub.nx << " x " << sub.ny;
        }

        // The column pass with the next inverse is the inverse columns applied after it.
        whole.SetDataC(wave.data());
        whole.ColumnsFTMultiply(c.data(), false);
        whole.ColumnsIFT();
        whole.GetDataC(a.data());
        sliced.SetDataC(wave.data());
        sliced.ColumnsFTMultiply(c.data(), true);
        sliced.GetDataC(b.data());
        EXPECT_LT(RelativeDifference(b.data(), a.data(), n), 1e-6);
    }
}

TEST(SlicePasses, RefusalsLeaveTheDataAlone)
{
    QFFTMKLcore none;
    EXPECT_EQ(none.RowsIFT(), 1);
    EXPECT_EQ(none.ColumnsFT(), 1);
    EXPECT_FALSE(none.SetSlicePasses(true));
    EXPECT_FALSE(none.HasSlicePasses());

    // One-off cores plan quickly and have no slice passes.
    const int dims[2] = {12, 6};
    QFFTMKLcore quick;
    ASSERT_EQ(quick.Init(dims, FFTPlanning::Quick), 0);
    EXPECT_EQ(quick.GetSliceBlock(), 0);
    EXPECT_FALSE(quick.SetSlicePasses(true));
    EXPECT_EQ(quick.RowsFT(), 2);
    EXPECT_EQ(quick.ColumnsIFT(), 2);

    QFFTMKLcore core;
    ASSERT_EQ(core.Init(dims), 0);
    const std::vector<fcmplx> wave = RandomField(72, 3, false);
    core.SetDataC(wave.data());
    EXPECT_EQ(core.RowsIFTMultiplyFT(nullptr, 12, 6), 2);
    EXPECT_EQ(core.RowsIFTMultiplyFT(wave.data(), 0, 6), 2);
    EXPECT_EQ(core.RowsIFTMultiplyFT(wave.data(), 12, 0), 2);
    EXPECT_EQ(core.ColumnsFTMultiply(nullptr, true), 2);
    std::vector<fcmplx> back(72);
    core.GetDataC(back.data());
    EXPECT_EQ(back, wave);
    EXPECT_TRUE(core.SetSlicePasses(true));
    EXPECT_FALSE(core.SetSlicePasses(false));
}

// A small object with random gratings (two variants of the first slice), exact propagators, a ones
// detector and a disc probe; the phase grating px x py, the grid nx x ny.
struct Object {
    int nx, ny, px, py;
    int flags, period;
    bool plasmon;
    int slots = 3;
    int firstVariants = 2;
    std::vector<int> stack{0, 1, 0, 1, 0};

    Object(int nx_, int ny_, int px_, int py_, int flags_, int period_, bool plasmon_)
        : nx(nx_), ny(ny_), px(px_), py(py_), flags(flags_), period(period_), plasmon(plasmon_)
    {
    }
    std::vector<std::vector<fcmplx>> gratings, propagators;
    std::vector<float> detector;

    size_t Points() const { return (size_t)nx * (size_t)ny; }

    void Build(QMultiSlice& ms)
    {
        const float ax = 0.25f * (float)nx, ay = 0.25f * (float)ny; // 0.25 nm per pixel
        ms.SetHighTension(200.f);
        ms.SetGridSize(nx, ny);
        ms.SetSupercellSize(ax, ay, 1.f);
        const int variants[] = {firstVariants, 1};
        ASSERT_EQ(ms.PhaseGratingSetup(CodeCPU, px, py, 2, firstVariants, variants), 0);
        gratings = {RandomField((size_t)(firstVariants * px * py), 11, true), RandomField((size_t)(px * py), 12, true)};
        const float thickness[] = {0.2f, 0.3f};
        for (int d = 0; d < 2; ++d) {
            ASSERT_EQ(ms.SetPhaseGratingData(CodeCPU, d, variants[d], gratings[(size_t)d].data()), 0);
            ms.SetSliceThickness(d, thickness[d]);
        }
        ASSERT_EQ(ms.ObjectSliceSetup((int)stack.size(), stack.data()), 0);
        const int index[] = {0, 1};
        ASSERT_EQ(ms.PropagatorSetup(CodeCPU, 2, index), 0);
        propagators.assign(2, std::vector<fcmplx>(Points()));
        for (int d = 0; d < 2; ++d) {
            ASSERT_EQ(ms.CalculatePropagator(thickness[d], 0.f, 0.f, propagators[(size_t)d].data()), 0);
            ASSERT_EQ(ms.SetPropagatorData(CodeCPU, d, propagators[(size_t)d].data()), 0);
        }
        const int ndet = (flags & DetIntegrated) ? 1 : 0;
        ASSERT_EQ(ms.DetectorSetup(CodeCPU, period, ndet, flags, slots), 0);
        detector.assign(Points(), 1.f);
        if (ndet > 0) {
            ASSERT_EQ(ms.SetDetectorData(CodeCPU, 0, detector.data(), 0, nullptr), 0);
        }
        ASSERT_EQ(ms.InitCore(CodeCPU, slots), 0);
        // Characteristic and critical frequencies of several pixels and a short mean free path: shifts
        // in the first slices, none once the excitations reach their maximum.
        ms.SetPlasmonMC(plasmon, 2.f, 12.f, 0.2f, 3);
        std::vector<fcmplx> probe(Points(), fcmplx(0.f, 0.f));
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                const float kx = (float)QMultiSlice::FrequencyIndex(x, nx) / ax;
                const float ky = (float)QMultiSlice::FrequencyIndex(y, ny) / ay;
                if (std::hypot(kx, ky) < 1.5f)
                    probe[(size_t)y * nx + x] = std::polar(0.1f, 0.3f * kx * kx - 0.2f * ky);
            }
        ASSERT_EQ(ms.SetIncidentWave(CodeCPU, probe.data()), 0);
    }
};

struct Images {
    std::vector<float> channels, image, diffraction;
    std::vector<fcmplx> real, fourier;
};

// One pass on the slot with the slice passes on or off, from the same random sequence.
Images RunPass(QMultiSlice& ms, const Object& o, int slot, bool sliced)
{
    Images out;
    QFFTMKLcore* core = ms.GetCoreCPU(slot);
    EXPECT_EQ(core->SetSlicePasses(sliced), sliced);
    ms.GetRng()->Seed(4711);
    EXPECT_EQ(ms.OffsetIncomingWave(CodeCPU, 0.3f, 0.2f, 4.f, slot, 0, 0), 0);
    EXPECT_EQ(ms.CPUMultislice(0, 1.f, slot), 0);
    const size_t planes = (size_t)ms.GetNumDetPlanes(), n = planes * o.Points();
    auto get = [&](int kind, auto& v, size_t size) {
        if (o.flags & kind) {
            v.resize(size);
            EXPECT_EQ(ms.GetResult(CodeCPU, kind, v.data(), slot), 0);
        }
    };
    get(DetIntegrated, out.channels, planes);
    get(DetImage, out.image, n);
    get(DetDiffraction, out.diffraction, n);
    get(DetWaveReal, out.real, n);
    get(DetWaveFourier, out.fourier, n);
    return out;
}

TEST(SlicePasses, PassGivesTheImagesOfTheWholeTransforms)
{
    const int all = DetIntegrated | DetImage | DetDiffraction | DetWaveReal | DetWaveFourier;
    struct Case {
        const char* name;
        int nx, ny, px, py, flags, period;
        bool plasmon;
    };
    const Case cases[] = {
        {"full grating, planes inside and at the exit", 40, 36, 40, 36, all, 2, false},
        {"sub-grating smaller than the grid", 40, 36, 8, 12, all, 2, false},
        {"sub-grating not dividing the grid, odd width", 37, 10, 5, 4, all, 3, false},
        {"real-space readouts only", 40, 36, 40, 36, DetImage | DetWaveReal, 2, false},
        {"Fourier-space readouts only", 40, 36, 40, 36, DetIntegrated | DetDiffraction, 2, false},
        {"exit plane only", 40, 36, 40, 36, DetIntegrated | DetImage, 0, false},
        {"plasmon on", 40, 36, 40, 36, all, 2, true},
        {"plasmon on, Fourier readouts at the exit", 40, 36, 8, 12, DetIntegrated | DetDiffraction, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object o(c.nx, c.ny, c.px, c.py, c.flags, c.period, c.plasmon);
        QMultiSlice ms;
        ASSERT_NO_FATAL_FAILURE(o.Build(ms));
        const Images whole = RunPass(ms, o, 0, false);
        const Images sliced = RunPass(ms, o, 1, true);
        EXPECT_LT(RelativeDifference(sliced.channels.data(), whole.channels.data(), whole.channels.size()), 1e-5);
        EXPECT_LT(RelativeDifference(sliced.image.data(), whole.image.data(), whole.image.size()), 1e-5);
        EXPECT_LT(RelativeDifference(sliced.diffraction.data(), whole.diffraction.data(), whole.diffraction.size()),
                  1e-5);
        EXPECT_LT(RelativeDifference(sliced.real.data(), whole.real.data(), whole.real.size()), 1e-5);
        EXPECT_LT(RelativeDifference(sliced.fourier.data(), whole.fourier.data(), whole.fourier.size()), 1e-5);
        // Every slot transforms alike: another slot gives the same bits.
        const Images again = RunPass(ms, o, 2, true);
        EXPECT_EQ(again.image, sliced.image);
        EXPECT_EQ(again.diffraction, sliced.diffraction);
        EXPECT_EQ(again.channels, sliced.channels);
        EXPECT_EQ(again.real, sliced.real);
        EXPECT_EQ(again.fourier, sliced.fourier);
    }
}

TEST(SlicePasses, SlotsOnThreadsGiveTheBitsOfOneSlot)
{
    // Each slot's core has its own plans and block buffer: slots working at once give what one gives.
    // One variant per slice, so that the passes draw no random numbers.
    Object o(40, 36, 8, 12, DetIntegrated | DetImage | DetDiffraction | DetWaveFourier, 2, false);
    o.firstVariants = 1;
    o.slots = 4;
    QMultiSlice ms;
    ASSERT_NO_FATAL_FAILURE(o.Build(ms));
    const Images one = RunPass(ms, o, 0, true);
    for (int s = 0; s < o.slots; ++s)
        ASSERT_TRUE(ms.GetCoreCPU(s)->SetSlicePasses(true));
    std::vector<int> failed((size_t)o.slots, 0);
    std::vector<std::thread> workers;
    for (int s = 0; s < o.slots; ++s)
        workers.emplace_back([&, s]() {
            for (int k = 0; k < 3; ++k)
                if (ms.OffsetIncomingWave(CodeCPU, 0.3f, 0.2f, 4.f, s, 0, 0) != 0 || ms.CPUMultislice(0, 1.f, s) != 0)
                    failed[(size_t)s] = 1;
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failed, std::vector<int>((size_t)o.slots, 0));
    const size_t n = (size_t)ms.GetNumDetPlanes() * o.Points();
    for (int s = 0; s < o.slots; ++s) {
        std::vector<float> image(n), diffraction(n);
        std::vector<fcmplx> fourier(n);
        ASSERT_EQ(ms.GetResult(CodeCPU, DetImage, image.data(), s), 0);
        ASSERT_EQ(ms.GetResult(CodeCPU, DetDiffraction, diffraction.data(), s), 0);
        ASSERT_EQ(ms.GetResult(CodeCPU, DetWaveFourier, fourier.data(), s), 0);
        EXPECT_EQ(image, one.image) << s;
        EXPECT_EQ(diffraction, one.diffraction) << s;
        EXPECT_EQ(fourier, one.fourier) << s;
    }
}

TEST(SlicePasses, PlasmonShiftsChangeTheResult)
{
    // The plasmon cases above compare paths that both shift: here the shifts are seen to happen.
    Object off(40, 36, 40, 36, DetDiffraction, 0, false), on(40, 36, 40, 36, DetDiffraction, 0, true);
    QMultiSlice a, b;
    ASSERT_NO_FATAL_FAILURE(off.Build(a));
    ASSERT_NO_FATAL_FAILURE(on.Build(b));
    const Images plain = RunPass(a, off, 0, true), shifted = RunPass(b, on, 0, true);
    EXPECT_GT(RelativeDifference(shifted.diffraction.data(), plain.diffraction.data(), plain.diffraction.size()),
              1e-2);
}

} // namespace
