// A scriptable in-memory transport for tests of the core and engine (target
// drivercore_fake). One FakeBus serves every channel of a Library: it keeps a
// register image per station name, answers reads and writes from it, and can
// be told, per station and address, what the next transactions do instead.
// Every transaction is logged. Thread-safe.
#pragma once

#include "corvane/drivers/Transport.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::drivers {

class FakeBus {
public:
    // What one transaction does.
    struct Step {
        enum class Kind {
            Answer,       // a valid reply from the image (after delayMs)
            Status,       // a reply whose check gives `status` (bad reply, exception)
            Timeout,      // no reply: waits the time-out, then status 9
            SendFailure,  // status 4 at once
            Hang          // blocks until the worker is stopped (at most 10 s, then 9)
        };
        Kind kind = Kind::Answer;
        std::int32_t status = 0;
        int delayMs = 0;

        static Step answer(int delayMs = 0) { return {Kind::Answer, 0, delayMs}; }
        static Step reply(std::int32_t status) { return {Kind::Status, status, 0}; }
        static Step timeout() { return {Kind::Timeout, 9, 0}; }
        static Step sendFailure() { return {Kind::SendFailure, 4, 0}; }
        static Step hang() { return {Kind::Hang, 0, 0}; }
    };

    struct Logged {
        std::chrono::steady_clock::time_point time;
        std::string station;
        Function function;
        std::int32_t slave;
        std::int32_t address;
        std::int32_t value;   // writes: the 16 bits sent
    };

    void set(const std::string& station, std::int32_t address, std::uint16_t value);
    std::uint16_t get(const std::string& station, std::int32_t address) const;

    // The next transactions for station/address (address -1: any address of
    // the station) take these steps in order; afterwards Answer again.
    void script(const std::string& station, std::int32_t address, std::vector<Step> steps);
    // Every transaction of station/address takes this step until cleared.
    void always(const std::string& station, std::int32_t address, Step step);
    void clear();

    // The next makeReady calls of station give these results in order;
    // afterwards Ready. Readiness::Stopped here means "hang until stopped" (at most 10 s,
    // then Failed).
    void scriptReady(const std::string& station, std::vector<Readiness> results);

    std::vector<Logged> log() const;
    void clearLog();
    int resetsAfterFailures(const std::string& station) const;
    int resetsOnStop() const;
    int leaves() const;

    TransportFactory factory();

private:
    friend class FakeTransport;
    struct Key {
        std::string station;
        std::int32_t address;
        auto operator<=>(const Key&) const = default;
    };
    Step nextStep(const std::string& station, std::int32_t address);
    Readiness nextReady(const std::string& station);

    mutable std::mutex mutex_;
    std::map<Key, std::uint16_t> image_;
    std::map<Key, std::deque<Step>> scripts_;
    std::map<Key, Step> always_;
    std::map<std::string, std::deque<Readiness>> ready_;
    std::vector<Logged> log_;
    std::map<std::string, int> resets_;
    int stopResets_ = 0;
    int leaves_ = 0;
};

} // namespace corvane::drivers
