// Shared by the libraries' stress tests, which run configuration exports
// round after round while the workers sit in long transactions.
#pragma once

#include "corvane/drivesim/Simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace corvane::drivers::test {

// Runs `call` and checks that it came back within `limit`.
template <typename F>
std::int32_t prompt(const char* what, F&& call,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(500))
{
    const auto t = std::chrono::steady_clock::now();
    const std::int32_t rc = call();
    EXPECT_LT(std::chrono::steady_clock::now() - t, limit) << what;
    return rc;
}

// The registers every drive of a stress test answers with.
inline drivesim::StationImage stressImage()
{
    drivesim::StationImage image;
    image.set(0x300, 0x4B34);
    image.set(0x301, 7);
    return image;
}

} // namespace corvane::drivers::test
