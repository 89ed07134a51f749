// Polls a condition that another thread makes true; false when it has not within ten seconds.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

template <class Pred>
bool WaitUntil(Pred pred)
{
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 10s; !pred();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace testsupport
