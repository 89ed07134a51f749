// The engine's random source for the physical draws of a calculation (slice variants, plasmon
// scattering, probe offsets). Shared by the worker threads and the control thread: every draw holds
// the generator's lock, so one draw always consumes consecutive engine outputs.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

class QRng {
public:
    // Seeded from the clock: generators built within the same second repeat each other.
    QRng();
    // Seeded with a fixed value, for reproducible runs and tests.
    explicit QRng(uint32_t seed);
    ~QRng();

    QRng(const QRng&) = delete;
    QRng& operator=(const QRng&) = delete;

    // Current calendar time in whole seconds since 1970-01-01 00:00 UTC.
    static int64_t GetTimeSeed();

    // Restarts the sequence from the given seed (also drops a cached normal value).
    void Seed(uint32_t seed);
    uint32_t GetSeed() const { return m_seed; }

    // Uniform integer in [0, 2147483647].
    int UniformInt();
    // a + (b - a) * u with u = UniformInt() / 2147483647; both ends can occur.
    double UniformReal(double a, double b);
    // Standard normal (mean 0, deviation 1).
    double Normal();
    // Poisson count of the given mean; 0 without a draw when the mean is 0, negative or not finite.
    int Poisson(double mean);

    // The mapping of UniformReal for one integer draw k (also used by callers that draw k themselves).
    static double MapUniform(int k, double a, double b)
    {
        return (static_cast<double>(k) * kIntToUnit) * (b - a) + a;
    }

    // Nearest double to 1/2147483647: k = 2147483647 maps to 1.0 exactly.
    static constexpr double kIntToUnit = 4.656612875245797e-10;
    static constexpr int kIntMax = 2147483647;

private:
    std::mt19937 m_engine;
    std::uniform_int_distribution<int> m_uniformInt;
    std::normal_distribution<double> m_normal;
    uint32_t m_seed = 0;
    std::mutex m_mutex;
};
