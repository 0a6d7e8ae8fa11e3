/*
 * Carries one request over a serial line and collects its reply, and empties a line of late bytes.
 * transact frames the write with RTS if asked, then reads until the expected length, an exception,
 * the time-out or a stop. The last field of its result tells that the request went out, so that
 * the caller knows a reply may still arrive.
 */
#include "corvane/rtu/RtuTransaction.h"

#include <algorithm>
#include <chrono>

namespace corvane::rtu {

TransactResult transact(SerialLine& line, std::span<const std::uint8_t> request,
                        std::size_t expected, int timeoutMs, const RtsControl& rts,
                        std::span<std::uint8_t> reply, const Running& running)
{
    using Outcome = TransactResult::Outcome;
    const auto isRunning = [&] { return !running || running(); };

    if (rts.enabled) {
        line.setRts(true);
        if (!line.delay(rts.delayBeforeMs, running)) {
            line.setRts(false);
            return {Outcome::Stopped, 0, 0};
        }
    }
    // Purged right before the write, or stale bytes would be read as the start of this reply.
    line.purge();
    const std::size_t written = line.write(request, running);
    if (written < request.size()) {
        if (rts.enabled)
            line.setRts(false);
        if (!isRunning())
            return {Outcome::Stopped, 0, 0};
        return {Outcome::Failed, 4, 0};
    }
    if (rts.enabled) {
        // RTS must stay up until the output queue is empty, or the end of the request would be cut
        // off.
        line.drain(running);
        const bool waited = line.delay(rts.delayAfterMs, running);
        line.setRts(false);
        if (!waited)
            return {Outcome::Stopped, 0, 0, true};
    }

    if (expected > reply.size())
        expected = reply.size();
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(timeoutMs);
    std::size_t count = 0;
    while (isRunning()) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= limit)
            return {Outcome::Failed, 9, count, true};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - elapsed);
        // The cast rounds down, so 3.4 ms left gives a slice of 4; without the + 1 the last
        // fraction would spin on zero-length reads.
        const int slice = left.count() < 10 ? static_cast<int>(left.count()) + 1 : 10;
        count += line.read(reply.subspan(count, expected - count), slice);
        if (count >= expected)
            return {Outcome::Reply, 0, count, true};
        // An exception reply ends at five bytes; waiting for the normal length would run into the
        // time-out.
        if (count >= 5 && (reply[1] == 0x83 || reply[1] == 0x86))
            return {Outcome::Reply, 0, count, true};
    }
    return {Outcome::Stopped, 0, 0, true};
}

// Ends after quietMs of silence, or after twice that on a line that keeps sending: 500 gives up at
// about 1000 ms. Zero or less reads nothing.
std::size_t drainLine(SerialLine& line, int quietMs, const Running& running)
{
    using Clock = std::chrono::steady_clock;
    const auto quiet = std::chrono::milliseconds(std::max(quietMs, 0));
    const auto start = Clock::now();
    auto lastByte = start;
    std::size_t discarded = 0;
    std::uint8_t sink[256];
    while (!running || running()) {
        const auto now = Clock::now();
        if (now - lastByte >= quiet || now - start >= 2 * quiet)
            break;
        const std::size_t n = line.read(sink, 10);
        if (n > 0) {
            discarded += n;
            lastByte = Clock::now();
        }
    }
    return discarded;
}

} // namespace corvane::rtu
