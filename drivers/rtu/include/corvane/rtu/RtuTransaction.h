// One Modbus RTU request and its reply on a serial line.
//
// With RTS control: raise RTS, wait the before-delay, purge and write, wait
// until the bytes have left (a Linux write returns before they are on the
// line), wait the after-delay, drop RTS. Then collect the reply in slices of
// at most 10 ms until the expected count is in, or an exception reply (at
// least 5 bytes, function 0x83 or 0x86) is, or the time-out has passed.
#pragma once

#include "corvane/rtu/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::rtu {

struct RtsControl {
    bool enabled = false;
    int delayBeforeMs = 0;
    int delayAfterMs = 0;
};

struct TransactResult {
    enum class Outcome {
        Reply,   // `count` bytes of a complete reply are in the buffer
        Failed,  // `status` 4 (send failure) or 9 (time-out)
        Stopped, // `running` turned false: nothing to count or report
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    std::size_t count = 0;
    bool sent = false;   // the request went out: a reply may still come
};

TransactResult transact(SerialLine& line, std::span<const std::uint8_t> request,
                        std::size_t expected, int timeoutMs, const RtsControl& rts,
                        std::span<std::uint8_t> reply, const Running& running);

// Reads and discards what arrives until the line has been quiet for
// `quietMs`, or for at most 2 × `quietMs` in all (a line that never falls
// quiet), or until `running` turns false. Returns the bytes discarded.
std::size_t drainLine(SerialLine& line, int quietMs, const Running& running);

} // namespace corvane::rtu
