// Waiting in the connections tests for what worker threads bring about.
#pragma once

#include <chrono>
#include <thread>

namespace corvane::connections::testing {

// Waits up to `limit` for `done`, looking every millisecond.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace corvane::connections::testing
