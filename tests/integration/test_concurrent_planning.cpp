// The FFTW planner is one per process: the engine's cores and the slice library plan and destroy plans
// from several threads at once, and every transform still gives the right numbers.
#include "engine/FFTMKLcore.h"
#include "tests/dovrin/DovrinTestLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace dovrin_test;

std::vector<fcmplx> Field(int nx, int ny, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<fcmplx> v(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    for (auto& z : v)
        z = {d(gen), d(gen)};
    return v;
}

// The library's source-size convolution (planned anew on every call).
std::vector<float> Convolved(int n, float pixel)
{
    std::vector<float> image(static_cast<size_t>(n) * static_cast<size_t>(n), 0.f);
    image[static_cast<size_t>(n / 2) * static_cast<size_t>(n) + static_cast<size_t>(n / 3)] = 1.f;
    const float source = 3.f * pixel;
    const int gaussian = 1;
    int ok = 0;
    DOVRIN(TS_APPLYPSPATIALCOH)(image.data(), &n, &n, &pixel, &pixel, &source, &gaussian, &ok);
    EXPECT_EQ(ok, 1) << LastError();
    return image;
}

TEST(ConcurrentPlanning, EngineCoresAndSliceLibraryPlanAtOnce)
{
    ASSERT_NE(Handle(), nullptr) << dlerror();
    ASSERT_EQ(LoadCell(Data("SrTiO3.cel"), DOVRIN_FILE_CEL), 0) << LastError();
    const int grid = 64;
    const float lambda = static_cast<float>(Wavelength(300.0)), sampling = 0.3905f / grid;
    int err = -1;
    DOVRIN(TS_SETWAVELENGTH)(&lambda, &err);
    DOVRIN(TS_SETSAMPLING)(&sampling, &sampling, &err);
    DOVRIN(TS_SETDIM)(&grid, &grid, &err);
    ASSERT_GE(Slice(0), 1);
    Preparation prep;
    prep.nx = prep.ny = grid;
    prep.wavelength = lambda;
    ASSERT_EQ(Prepare(prep), 0) << LastError();
    GratingFlags flags;
    flags.wavelength = lambda;
    // Answers worked out before any thread starts.
    const std::vector<std::complex<float>> grating = Grating(1, grid, grid, flags);
    const std::vector<float> convolved48 = Convolved(48, 0.01f), convolved52 = Convolved(52, 0.01f);

    // FFTW takes no planner lock when wisdom is read or written, so the engine's wisdom file stays out of
    // this test: with no cache folder the engine neither reads nor writes it.
    struct NoCacheFolder {
        std::string home, cache;
        NoCacheFolder()
        {
            if (const char* h = std::getenv("HOME"))
                home = h;
            if (const char* c = std::getenv("XDG_CACHE_HOME"))
                cache = c;
            setenv("HOME", "", 1);
            setenv("XDG_CACHE_HOME", "", 1);
        }
        ~NoCacheFolder()
        {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        }
    } noCache;

    std::atomic<int> failures{0};
    auto engine = [&](unsigned seed) {
        // Sizes no other thread plans, measured and quick, each planned anew: the planner runs all the time.
        const int sizes[][2] = {{24, 30}, {36, 20}, {45, 27}, {50, 40}, {33, 63}, {28, 56}};
        for (int round = 0; round < 3; ++round)
            for (const auto& d : sizes) {
                const int dims[2] = {d[0] + static_cast<int>(seed), d[1]};
                QFFTMKLcore core;
                const FFTPlanning planning = (round + seed) % 2 ? FFTPlanning::Quick : FFTPlanning::Measured;
                if (core.Init(dims, planning) != 0) {
                    ++failures;
                    continue;
                }
                const std::vector<fcmplx> in = Field(dims[0], dims[1], seed);
                std::vector<fcmplx> out(in.size());
                core.SetDataC(in.data());
                core.FT();
                core.IFT();
                core.GetDataC(out.data());
                const float n = static_cast<float>(in.size());
                for (size_t i = 0; i < in.size(); ++i)
                    if (std::abs(out[i] - in[i] * n) > 1e-4f * n) {
                        ++failures;
                        break;
                    }
            }
    };
    // The library plans in its convolution on every call; its preparation is not redone here, since the
    // gratings are read from the prepared data and preparing again while they are read is outside its contract.
    auto library = [&](int) {
        for (int round = 0; round < 6; ++round) {
            const std::vector<std::complex<float>> g = Grating(1, grid, grid, flags);
            for (size_t i = 0; i < g.size(); ++i)
                if (std::abs(g[i] - grating[i]) > 1e-6f) {
                    ++failures;
                    break;
                }
            const std::vector<float> c = Convolved(round % 2 ? 52 : 48, 0.01f);
            const std::vector<float>& want = round % 2 ? convolved52 : convolved48;
            // The library's estimated plans may take up wisdom that an engine thread has just measured, so
            // the transform, and with it the rounding, can change between calls: a damaged plan or buffer
            // shows far above this.
            float scale = 0.f;
            for (float v : want)
                scale = std::max(scale, std::fabs(v));
            for (size_t i = 0; i < c.size(); ++i)
                if (!(c.size() == want.size() && std::fabs(c[i] - want[i]) <= 1e-5f * scale)) {
                    ++failures;
                    break;
                }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned s = 0; s < 3; ++s)
        threads.emplace_back(engine, s);
    for (int w = 0; w < 3; ++w)
        threads.emplace_back(library, w);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
