/*
 * Keeps one 64-bit Mersenne Twister per thread, seeded from clock, thread and counter on its first
 * use unless SeedRandom then restarts it.
 */
#include "dovrin/Random.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

namespace dovrin {

namespace {
std::mt19937_64& Generator()
{
    // Clock, thread and a running count make the seeds of threads started at the same moment differ.
    static std::atomic<uint64_t> counter { 0 };
    // The lambda runs once per thread, at that thread's first call.
    thread_local std::mt19937_64 generator([] {
        const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        const uint64_t thread = std::hash<std::thread::id> {}(std::this_thread::get_id());
        std::seed_seq seed { static_cast<uint32_t>(clock), static_cast<uint32_t>(clock >> 32),
            static_cast<uint32_t>(thread), static_cast<uint32_t>(thread >> 32),
            static_cast<uint32_t>(counter.fetch_add(1)) };
        return std::mt19937_64(seed);
    }());
    return generator;
}
} // namespace

// The top 53 bits fill a double's mantissa exactly; the largest result is 1 - 2^-53, so 1 is never
// returned.
double UniformRandom() { return static_cast<double>(Generator()() >> 11) * 0x1.0p-53; }

void SeedRandom(uint32_t seed)
{
    std::seed_seq sequence { seed };
    Generator().seed(sequence);
}

} // namespace dovrin
