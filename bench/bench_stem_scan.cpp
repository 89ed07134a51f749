// A STEM scan end to end through the real pieces: SrTiO3 [001] cut and made into phase gratings by the slice
// library (loaded with dlopen, as the program loads it), the probe from the probe generator, the engine's CPU
// passes on 1 or all slots. After every probe the same thread times bare FFTW transform pairs of the grid, so
// that passes and bare transforms see the same load of the shared machine; the ratio of the two is the pass's
// cost per slice in transform pairs, and its inverse the fraction of the machine's FFT bound that the scan
// reaches. Set KESTRAN_SCAN_OUT to a file name to keep the bright-field and annular images (raw floats).
#include "dovrin/Dovrin.h"
#include "engine/MultiSlice.h"
#include "bench/BarePair.h"
#include "engine/ProbeGen.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Processor time of the calling thread: on a machine with more threads than cores it leaves out the
// time the thread waited, which falls on passes and bare transforms unevenly.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

constexpr int kGrid = 512, kCells = 10, kStack = 100;
constexpr float kKV = 300.f, kAperture = 20.f, kLattice = 0.3905f;

template <class F> F* Library(const char* name)
{
    static void* handle = dlopen(DOVRIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
}
#define CALL(name) (*Library<decltype(name)>(#name))

// The distinct slices of kCells x kCells cells along [001] on the grid, with their thicknesses.
struct Specimen {
    float a = kLattice * kCells;
    std::vector<float> thickness;
    std::vector<std::vector<fcmplx>> gratings;
    std::string error;

    bool Make(float lambda)
    {
        if (!Library<decltype(TS_LOADCELL)>("TS_LOADCELL")) {
            error = std::string("slice library not loaded: ") + dlerror();
            return false;
        }
        const std::string cel = std::string(KESTRAN_SOURCE_DIR) + "/data/SrTiO3.cel";
        int length = (int)cel.size(), type = DOVRIN_FILE_CEL, err = -1;
        CALL(TS_LOADCELL)(&length, cel.data(), &type, &err);
        const float u = 0, v = 0, w = 1, uu = 0, uv = 1, uw = 0, c = kLattice;
        if (err == 0)
            CALL(TS_ORIENTCELL2)(&u, &v, &w, &uu, &uv, &uw, &a, &a, &c, &err);
        const float sampling = a / kGrid, aperture = 25.f, absorption = 0.f;
        const int n = kGrid;
        if (err == 0)
            CALL(TS_SETWAVELENGTH)(&lambda, &err);
        if (err == 0)
            CALL(TS_SETSAMPLING)(&sampling, &sampling, &err);
        if (err == 0)
            CALL(TS_SETDIM)(&n, &n, &err);
        if (err == 0)
            CALL(TS_SETAPERTURE)(&aperture, &err);
        if (err == 0)
            CALL(TS_SETABSORPTIONPRM)(&absorption, &err);
        int slices = 0;
        const int reverse = 0, zero = 0;
        if (err == 0)
            CALL(TS_SETSLICE_EQUIDIST)(&slices, &reverse, &err);
        if (err == 0)
            CALL(TS_PREPARE_SCATTAMPS)(&n, &n, &zero, &zero, &zero, &absorption, &lambda, &err);
        for (int i = 1; err == 0 && i <= slices; ++i) {
            float dz = 0;
            int unused1 = 0, unused2 = 0, atoms = 0, one = 1;
            CALL(TS_GETSLCINFO)(&i, &dz, &unused1, &unused2, &atoms, &err);
            thickness.push_back(dz);
            gratings.emplace_back((size_t)n * n);
            if (err == 0)
                CALL(TS_GETSLCPGR)(&i, &n, &n, &one, &one, &zero, &zero, &zero, &lambda,
                                   reinterpret_cast<float*>(gratings.back().data()), &err);
        }
        if (err != 0 || slices < 1) {
            char text[1024] = {};
            int size = sizeof text, got = 0;
            CALL(TS_GETLASTERRMSG)(&size, text, &got);
            error = "slice library: " + std::string(text, (size_t)std::max(got, 0));
            return false;
        }
        return true;
    }
};

// The engine set up as the run control does for a scan: distinct slices cycled through the stack, exact
// propagators, bright-field and annular detectors read at the exit, the probe of the probe generator.
struct Scan {
    const Specimen& s;
    int slots;
    std::vector<int> stack;
    std::vector<std::vector<fcmplx>> propagators;
    std::vector<float> bf, adf, phase;
    std::vector<int> bfMask, adfMask;
    std::vector<fcmplx> aperture;
    QMultiSlice ms;

    Scan(const Specimen& specimen, int cpuSlots) : s(specimen), slots(cpuSlots) {}

    bool Build()
    {
        const int n = kGrid, nslc = (int)s.gratings.size();
        const size_t nxy = (size_t)n * n;
        ms.SetHighTension(kKV);
        ms.SetGridSize(n, n);
        ms.SetSupercellSize(s.a, s.a, kLattice);
        const std::vector<int> variants((size_t)nslc, 1);
        if (ms.PhaseGratingSetup(CodeCPU, n, n, nslc, 1, variants.data()) != 0)
            return false;
        for (int d = 0; d < nslc; ++d) {
            ms.SetPhaseGratingData(CodeCPU, d, 1, const_cast<fcmplx*>(s.gratings[(size_t)d].data()));
            ms.SetSliceThickness(d, s.thickness[(size_t)d]);
        }
        for (int j = 0; j < kStack; ++j)
            stack.push_back(j % nslc);
        std::vector<int> index((size_t)nslc);
        for (int d = 0; d < nslc; ++d)
            index[(size_t)d] = d;
        if (ms.ObjectSliceSetup(kStack, stack.data()) != 0 || ms.PropagatorSetup(CodeCPU, nslc, index.data()) != 0)
            return false;
        propagators.assign((size_t)nslc, std::vector<fcmplx>(nxy));
        for (int d = 0; d < nslc; ++d)
            if (ms.CalculatePropagator(s.thickness[(size_t)d], 0.f, 0.f, propagators[(size_t)d].data()) != 0 ||
                ms.SetPropagatorData(CodeCPU, d, propagators[(size_t)d].data()) != 0)
                return false;
        if (ms.DetectorSetup(CodeCPU, 0, 2, DetIntegrated, slots) != 0)
            return false;
        bf.assign(nxy, 0.f);
        adf.assign(nxy, 0.f);
        bfMask.assign(nxy, 0);
        adfMask.assign(nxy, 0);
        int bfLength = 0, adfLength = 0;
        ms.CalculateRingDetector(0.f, kAperture, 0.f, 360.f, 0.f, 0.f, "", bf.data(), bfLength, bfMask.data(), 0);
        ms.CalculateRingDetector(40.f, 80.f, 0.f, 360.f, 0.f, 0.f, "", adf.data(), adfLength, adfMask.data(), 0);
        if (ms.SetDetectorData(CodeCPU, 0, bf.data(), bfLength, bfMask.data()) != 0 ||
            ms.SetDetectorData(CodeCPU, 1, adf.data(), adfLength, adfMask.data()) != 0 ||
            ms.InitCore(CodeCPU, slots) != 0)
            return false;
        QProbeParams optics;
        optics.m_fWavelength = ms.GetWavelength();
        optics.m_fAperture = kAperture;
        aperture.assign(nxy, fcmplx(0.f, 0.f));
        phase.assign(nxy, 0.f);
        QProbeGen gen;
        return gen.CalculateApertureAndPhasePlate(optics, n, n, s.a, s.a, aperture.data(), phase.data()) == 0 &&
               ms.SetIncidentWave(CodeCPU, aperture.data()) == 0 &&
               ms.SetIncidentPhasePlate(CodeCPU, phase.data()) == 0;
    }
};

// Made once per run: the slice library's work is not what is measured.
const Specimen* TheSpecimen(std::string& error)
{
    static Specimen specimen;
    static bool made = false;
    if (!made) {
        made = true;
        QMultiSlice optics;
        optics.SetHighTension(kKV);
        specimen.Make(optics.GetWavelength());
    }
    error = specimen.error;
    return specimen.error.empty() ? &specimen : nullptr;
}

// range(0): CPU slots (0: one per hardware thread); range(1): probes per side of the square scan over one cell;
// range(2): 0 the engine's choice of slice passes or whole transforms, 1 whole transforms, 2 slice passes.
void BM_StemScan(benchmark::State& state)
{
    int slots = (int)state.range(0);
    if (slots <= 0)
        slots = (int)std::max(1u, std::thread::hardware_concurrency());
    const int side = (int)state.range(1), probes = side * side;
    std::string error;
    const Specimen* specimen = TheSpecimen(error);
    if (!specimen) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto scan = std::make_unique<Scan>(*specimen, slots);
    if (!scan->Build()) {
        state.SkipWithError("engine set-up failed");
        return;
    }
    const int mode = (int)state.range(2);
    bool sliced = false;
    for (int s = 0; s < slots; ++s) {
        QFFTMKLcore* core = scan->ms.GetCoreCPU(s);
        if (core && mode != 0)
            core->SetSlicePasses(mode == 2);
        sliced = core && core->HasSlicePasses();
        state.counters["block"] = core ? core->GetSliceBlock() : 0;
    }
    state.counters["sliced"] = sliced;
    std::vector<std::unique_ptr<BarePair>> bare;
    for (int s = 0; s < slots; ++s)
        bare.push_back(std::make_unique<BarePair>(kGrid));
    constexpr int kPairsPerProbe = 25;
    std::vector<float> image((size_t)probes * 2, 0.f);
    double passSeconds = 0.0, pairSeconds = 0.0, passCpu = 0.0, pairCpu = 0.0;
    int64_t pairs = 0, slices = 0;
    for (auto _ : state) {
        std::vector<double> pass((size_t)slots, 0.0), pair((size_t)slots, 0.0), cpuPass((size_t)slots, 0.0),
            cpuPair((size_t)slots, 0.0);
        std::vector<int> failed((size_t)slots, 0);
        const auto t0 = Clock::now();
        std::vector<std::thread> workers;
        for (int s = 0; s < slots; ++s)
            workers.emplace_back([&, s]() {
                QMultiSlice& ms = scan->ms;
                for (int p = s; p < probes; p += slots) {
                    const float x = kLattice * (float)(p % side) / (float)side;
                    const float y = kLattice * (float)(p / side) / (float)side;
                    const double ca = ThreadSeconds();
                    const auto a = Clock::now();
                    if (ms.OffsetIncomingWave(CodeCPU, x, y, 0.f, s, 0, 0) != 0 || ms.CPUMultislice(0, 1.f, s) != 0)
                        failed[(size_t)s] = 1;
                    const auto b = Clock::now();
                    const double cb = ThreadSeconds();
                    ms.GetResult(CodeCPU, DetIntegrated, &image[(size_t)p * 2], s);
                    const double cc = ThreadSeconds();
                    const auto c = Clock::now();
                    for (int k = 0; k < kPairsPerProbe; ++k)
                        bare[(size_t)s]->Run();
                    const auto d = Clock::now();
                    const double cd = ThreadSeconds();
                    pass[(size_t)s] += Seconds(a, b);
                    pair[(size_t)s] += Seconds(c, d);
                    cpuPass[(size_t)s] += cb - ca;
                    cpuPair[(size_t)s] += cd - cc;
                }
            });
        for (auto& w : workers)
            w.join();
        for (int s = 0; s < slots; ++s) {
            if (failed[(size_t)s]) {
                state.SkipWithError("a pass failed");
                return;
            }
            passSeconds += pass[(size_t)s];
            pairSeconds += pair[(size_t)s];
            passCpu += cpuPass[(size_t)s];
            pairCpu += cpuPair[(size_t)s];
        }
        pairs += (int64_t)probes * kPairsPerProbe;
        slices += (int64_t)probes * kStack;
        state.SetIterationTime(Seconds(t0, Clock::now()));
    }
    const double perSlice = passSeconds / (double)slices, perPair = pairSeconds / (double)pairs;
    state.counters["slots"] = slots;
    state.counters["probes"] = probes;
    // Throughput of the passes alone: all slots at work, none timing bare transforms.
    state.counters["probe_slices_per_s"] = (double)slices / (passSeconds / slots);
    state.counters["slice_ms"] = 1e3 * perSlice;
    state.counters["fft_pair_ms"] = 1e3 * perPair;
    state.counters["ratio"] = perSlice / perPair;
    state.counters["fft_bound_fraction"] = perPair / perSlice;
    // The same from processor time (robust where the machine has more threads to run than cores).
    state.counters["ratio_cpu"] = (passCpu / (double)slices) / (pairCpu / (double)pairs);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        state.counters["load1"] = load[0];
    if (const char* out = std::getenv("KESTRAN_SCAN_OUT")) {
        const std::string name = std::string(out) + "." + std::to_string(slots);
        if (FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(image.data(), sizeof(float), image.size(), f);
            std::fclose(f);
        }
    }
}

} // namespace

BENCHMARK(BM_StemScan)
    ->ArgNames({"slots", "side", "mode"})
    ->Args({1, 8, 0})
    ->Args({0, 16, 0})
    ->Args({1, 8, 1})
    ->Args({0, 16, 1})
    ->Args({1, 8, 2})
    ->Args({0, 16, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
