// The CPU multislice pass per slice against two bare FFTW transforms of the same grid, and whole
// scans over CPU slots with their parallel efficiency. Pass and bare transforms are timed in
// alternation, so that both see the same load of the shared machine.
#include "engine/MultiSlice.h"
#include "bench/BarePair.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// One distinct slice with one random-phase variant, nobj positions, three ring detectors and a
// diffraction readout every fifth slice; the engine borrows the arrays held here.
struct Bench {
    int n = 0, nobj = 0, slots = 1;
    std::vector<fcmplx> grating, propagator, incident;
    std::vector<std::vector<float>> det;
    std::vector<std::vector<int>> mask;
    QMultiSlice ms;

    bool Build(int grid, int stack, int cpuSlots)
    {
        n = grid;
        nobj = stack;
        slots = cpuSlots;
        const uint64_t nxy = (uint64_t)n * n;
        const float a = 0.02f * (float)n; // 0.02 nm pixels
        ms.SetHighTension(300.f);
        ms.SetGridSize(n, n);
        ms.SetSupercellSize(a, a, 0.2f);
        const int variants[] = {1};
        if (ms.PhaseGratingSetup(CodeCPU, n, n, 1, 1, variants) != 0)
            return false;
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> phase(0.f, 0.5f);
        grating.resize(nxy);
        for (auto& t : grating)
            t = std::polar(1.f, phase(gen));
        ms.SetPhaseGratingData(CodeCPU, 0, 1, grating.data());
        ms.SetSliceThickness(0, 0.2f);
        const std::vector<int> ids((size_t)nobj, 0);
        const int prop[] = {0};
        propagator.resize(nxy);
        if (ms.ObjectSliceSetup(nobj, ids.data()) != 0 || ms.PropagatorSetup(CodeCPU, 1, prop) != 0 ||
            ms.CalculatePropagator(0.2f, 0.f, 0.f, propagator.data()) != 0 ||
            ms.SetPropagatorData(CodeCPU, 0, propagator.data()) != 0)
            return false;
        if (ms.DetectorSetup(CodeCPU, 5, 3, DetIntegrated | DetDiffraction, slots) != 0)
            return false;
        const float rings[3][2] = {{0.f, 20.f}, {20.f, 60.f}, {60.f, 200.f}};
        det.assign(3, std::vector<float>(nxy));
        mask.assign(3, std::vector<int>(nxy));
        for (int i = 0; i < 3; ++i) {
            int length = 0;
            ms.CalculateRingDetector(rings[i][0], rings[i][1], 0.f, 360.f, 0.f, 0.f, "", det[i].data(), length,
                                     mask[i].data(), 0);
            ms.SetDetectorData(CodeCPU, i, det[i].data(), length, mask[i].data());
        }
        if (ms.InitCore(CodeCPU, slots) != 0)
            return false;
        // A 20 mrad disc, normalised.
        incident.assign(nxy, fcmplx(0.f, 0.f));
        const float kmax = 0.020f / ms.GetWavelength();
        int count = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const float kx = (float)QMultiSlice::FrequencyIndex(x, n) / a;
                    const float ky = (float)QMultiSlice::FrequencyIndex(y, n) / a;
                    if (std::hypot(kx, ky) > kmax)
                        continue;
                    if (pass == 0)
                        ++count;
                    else
                        incident[(size_t)y * n + x] = fcmplx(1.f / std::sqrt((float)count), 0.f);
                }
        return ms.SetIncidentWave(CodeCPU, incident.data()) == 0;
    }
};

// Per slice: the pass of 20 slices (four readout planes inside, one at the exit) divided by 20,
// against an FT and an IFT on bare FFTW plans of the same size.
void BM_PassPerSlice(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const int nobj = 20;
    auto b = std::make_unique<Bench>();
    if (!b->Build(n, nobj, 1)) {
        state.SkipWithError("set-up failed");
        return;
    }
    BarePair bare(n);
    double pass = 0.0, fft = 0.0;
    int64_t passes = 0;
    for (auto _ : state) {
        b->ms.OffsetIncomingWave(CodeCPU, 0.1f, 0.2f, 0.f, 0, 0, 0);
        const auto t0 = Clock::now();
        if (b->ms.CPUMultislice(0, 1.f, 0) != 0) {
            state.SkipWithError("pass failed");
            return;
        }
        const auto t1 = Clock::now();
        for (int j = 0; j < nobj; ++j) {
            bare.Run();
        }
        const auto t2 = Clock::now();
        pass += Seconds(t0, t1);
        fft += Seconds(t1, t2);
        ++passes;
    }
    const double slices = (double)passes * nobj;
    state.counters["slice_ms"] = 1e3 * pass / slices;
    state.counters["fft_pair_ms"] = 1e3 * fft / slices;
    state.counters["ratio"] = pass / fft;
}

// A scan of 64 probe positions through 50 slices of 512 x 512 on S slots, one worker thread per
// slot taking every S-th position. Efficiency is T(1 slot) / (S * T(S slots)).
double g_scanOneSlot = 0.0;

void BM_Scan(benchmark::State& state)
{
    int slots = (int)state.range(0);
    if (slots <= 0)
        slots = (int)std::max(1u, std::thread::hardware_concurrency());
    auto b = std::make_unique<Bench>();
    if (!b->Build(512, 50, slots)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const int positions = 64;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::vector<std::thread> workers;
        for (int s = 0; s < slots; ++s)
            workers.emplace_back([&b, s, slots]() {
                for (int p = s; p < positions; p += slots) {
                    const float x = 0.05f * (float)(p % 8), y = 0.05f * (float)(p / 8);
                    b->ms.OffsetIncomingWave(CodeCPU, x, y, 0.f, s, 0, 0);
                    b->ms.CPUMultislice(0, 1.f, s);
                }
            });
        for (auto& w : workers)
            w.join();
        seconds = Seconds(t0, Clock::now());
        state.SetIterationTime(seconds);
    }
    if (slots == 1)
        g_scanOneSlot = seconds;
    state.counters["slots"] = slots;
    state.counters["scan_s"] = seconds;
    if (g_scanOneSlot > 0.0)
        state.counters["efficiency"] = g_scanOneSlot / (slots * seconds);
}

} // namespace

BENCHMARK(BM_PassPerSlice)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
