/*
 * Wraps one 32-bit Mersenne Twister and turns its output into uniform, normal and Poisson numbers.
 * A single mutex covers the engine and the distributions, so seeding cannot fall in the middle of
 * a draw. Real uniforms are mapped from the integer draw.
 */
#include "engine/Rng.h"

#include <chrono>
#include <climits>
#include <cmath>

QRng::QRng() : QRng(static_cast<uint32_t>(GetTimeSeed())) {}

QRng::QRng(uint32_t seed) : m_engine(seed), m_uniformInt(0, kIntMax), m_normal(0.0, 1.0), m_seed(seed) {}

QRng::~QRng() = default;

int64_t QRng::GetTimeSeed()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void QRng::Seed(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seed = seed;
    m_engine.seed(seed);
    m_uniformInt.reset();
    m_normal.reset();
}

int QRng::UniformInt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uniformInt(m_engine);
}

double QRng::UniformReal(double a, double b)
{
    // Takes no lock here: UniformInt holds the non-recursive mutex itself, and locking twice would
    // deadlock.
    return MapUniform(UniformInt(), a, b);
}

double QRng::Normal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_normal(m_engine);
}

int QRng::Poisson(double mean)
{
    // The library's distribution requires a positive finite mean.
    if (!(mean > 0.0) || !std::isfinite(mean))
        return 0;
    // Counts beyond the int range cannot be returned; such means only arise from nonsense parameters.
    if (mean >= 1e18)
        return INT_MAX;
    long long count;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Built per call, so no distribution state carries over between different means.
        std::poisson_distribution<long long> dist(mean);
        count = dist(m_engine);
    }
    // Drawn as 64-bit, then clamped: a count of 3000000000 returns 2147483647.
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
