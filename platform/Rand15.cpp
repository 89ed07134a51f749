/*
 * Produces pseudo-random numbers from a state held per thread, so calls need no lock and threads
 * do not disturb each other's sequence. SeedRand15 makes a sequence repeatable; otherwise the
 * first Rand15 call seeds from clocks and thread id.
 */
#include "platform/Rand15.h"

#include <chrono>
#include <functional>
#include <thread>

namespace {

unsigned ClockSeed()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                       std::chrono::system_clock::now().time_since_epoch().count();
    const size_t tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return static_cast<unsigned>(ticks ^ (ticks >> 32) ^ tid);
}

struct State {
    bool seeded = false;
    unsigned value = 0;
};

thread_local State t_state;

} // namespace

void SeedRand15(unsigned seed)
{
    t_state.value = seed;
    t_state.seeded = true;
}

int Rand15()
{
    if (!t_state.seeded)
        SeedRand15(ClockSeed());
    // Linear congruential step; the high bits carry the value.
    t_state.value = t_state.value * 214013u + 2531011u;
    // After SeedRand15(1) the state becomes 2745024, and its bits 16 to 30 give 41.
    return static_cast<int>((t_state.value >> 16) & 0x7fffu);
}
