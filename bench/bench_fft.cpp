// The CPU FFT core against bare FFTW on the same grids, and what each planner flag costs to plan.
#include "engine/FFTMKLcore.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<fcmplx> Field(int64_t n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<fcmplx> v(static_cast<size_t>(n));
    for (auto& z : v)
        z = {d(gen), d(gen)};
    return v;
}

// Forward and backward transform through the core. The input is restored outside the timing so
// the values do not grow without bound.
void BM_CoreFTIFT(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int dims[2] = {n, n};
    QFFTMKLcore core;
    if (core.Init(dims) != 0) {
        state.SkipWithError("Init failed");
        return;
    }
    const auto in = Field(int64_t(n) * n);
    for (auto _ : state) {
        state.PauseTiming();
        core.SetDataC(in.data());
        state.ResumeTiming();
        core.FT();
        core.IFT();
    }
}

// The same two transforms on bare FFTW plans; range(1) is the planner flag.
void BM_FFTWFTIFT(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const unsigned flags = static_cast<unsigned>(state.range(1));
    const size_t count = size_t(n) * n;
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(count * sizeof(fftwf_complex)));
    fftwf_plan fwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, flags);
    fftwf_plan bwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, flags);
    const auto in = Field(int64_t(count));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(data, in.data(), count * sizeof(fftwf_complex));
        state.ResumeTiming();
        fftwf_execute(fwd);
        fftwf_execute(bwd);
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(bwd);
    fftwf_free(data);
}

// Planning both directions from scratch (no wisdom); range(1) is the planner flag.
void BM_FFTWPlan(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const unsigned flags = static_cast<unsigned>(state.range(1));
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(size_t(n) * n * sizeof(fftwf_complex)));
    for (auto _ : state) {
        fftwf_forget_wisdom();
        fftwf_plan fwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, flags);
        fftwf_plan bwd = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, flags);
        fftwf_destroy_plan(fwd);
        fftwf_destroy_plan(bwd);
    }
    fftwf_free(data);
}

// A further core of a size already planned (another CPU slot, a repeated probe preview).
void BM_CoreInitAgain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int dims[2] = {n, n};
    QFFTMKLcore first;
    first.Init(dims);
    for (auto _ : state) {
        QFFTMKLcore core;
        benchmark::DoNotOptimize(core.Init(dims));
    }
}

// A one-off core (a probe preview) on a size the process has not planned: Init with quick planning and
// its first transform, against one transform of a measured core of the same size, timed in turn.
void BM_OneOffCoreFirstTransform(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int dims[2] = {n, n};
    const auto in = Field(int64_t(n) * n);
    QFFTMKLcore planned;
    if (planned.Init(dims) != 0) {
        state.SkipWithError("Init failed");
        return;
    }
    planned.SetDataC(in.data());
    double oneOff = 0.0, transform = 0.0;
    int64_t rounds = 0;
    for (auto _ : state) {
        // Without wisdom the quick core finds no measured plan to reuse.
        state.PauseTiming();
        fftwf_forget_wisdom();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        {
            QFFTMKLcore core;
            core.Init(dims, FFTPlanning::Quick);
            core.SetDataC(in.data());
            core.FT();
        }
        const auto t1 = std::chrono::steady_clock::now();
        planned.FT();
        const auto t2 = std::chrono::steady_clock::now();
        oneOff += std::chrono::duration<double>(t1 - t0).count();
        transform += std::chrono::duration<double>(t2 - t1).count();
        ++rounds;
    }
    state.counters["oneoff_ms"] = 1e3 * oneOff / double(rounds);
    state.counters["planned_ft_ms"] = 1e3 * transform / double(rounds);
    state.counters["ratio"] = oneOff / transform;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : {256, 512, 1024, 2048})
        b->Arg(n);
}

void SizesAndFlags(benchmark::internal::Benchmark* b)
{
    for (int n : {256, 512, 1024, 2048})
        for (int flags : {int(FFTW_ESTIMATE), int(FFTW_MEASURE)})
            b->Args({n, flags});
}

} // namespace

BENCHMARK(BM_CoreFTIFT)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTWFTIFT)->Apply(SizesAndFlags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTWPlan)->Apply(SizesAndFlags)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CoreInitAgain)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneOffCoreFirstTransform)->Arg(1024)->Arg(2048)->Arg(4096)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
