// Driver tables for tests of the connections code.
//
// A FakeDriver installs itself as the table of all three buses for its
// lifetime and records every call. In Fake mode it also answers them from a
// small model of drives held in memory; in RecordLinked mode it passes each
// call on to the linked library after recording it. Both modes offer exactly
// the exports the linked library has (a missing export stays null).
//
// The fake model, per station key ("TCP_127.0.0.11", "RTU_3"):
// - a drive exists once a register of it was set; it answers reads of its
//   registers (value, error 0, status 0); a register it lacks is answered
//   with exception 2 (value 0, error 1, status 11); a silent drive leaves
//   the item's value as it was, with error 1 and status 9;
// - writes store the value in an answering drive;
// - SaveStation adds the key to the library's stations and DelStation
//   removes it; GetStaStatus finds saved stations (registerAddress and
//   dataType 1 for a silent drive, else 0; result 0) and changes only
//   result (1) for others;
// - AddMonitoring registers points of saved stations and leaves result as it
//   was, except for refused addresses (result 1); GetMonitorValue copies an
//   answering drive's register, and marks the record 5 (station not saved),
//   8 (point not registered) or 100 (drive silent, value kept) with error 1;
// - SearchINV answers for the slave when a drive "RTU_n"/"485_n" of the
//   searched bus answers, reading the first probe's register.
// Every export returns the result set with setResult (0 by default), and a
// hook, when set, runs in place of the model for its export.
//
// All members are safe from any thread; hooks run without the fake's lock.
#pragma once

#include "corvane/connections/DriverTable.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::connections::testing {

// One library call as it was made.
struct DriverCall {
    int bus = -1;
    std::string name;            // full export name, "MT_SaveStation"
    std::string channel;         // name argument, or the first record's channel
    std::string station;         // station argument, or the first record's station
    int count = 0;               // records passed
    std::vector<int> addresses;  // each record's register address
    std::vector<int> values;     // each record's value (writes)
    int timeoutMs = 0;           // EX forms
    int slave = 0;               // searches
    S_CHANNEL channelRecord{};   // SaveChannel, SaveChannelInfo
    S_STATION stationRecord{};   // SaveStation
};

class FakeDriver {
public:
    enum class Mode { Fake, RecordLinked };

    explicit FakeDriver(Mode mode = Mode::Fake);
    ~FakeDriver();
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    // ---- Recording ----
    std::vector<DriverCall> calls() const;
    // The export names of the calls, in order; of one bus, or of all.
    std::vector<std::string> names() const;
    std::vector<std::string> names(int bus) const;
    void clearCalls();

    // ---- The fake model (Fake mode) ----
    // The result of an export ("SaveStation", without prefix) on a bus.
    void setResult(int bus, std::string_view exportName, int result);
    void setRegister(std::string_view station, int address, int value);
    std::optional<int> getRegister(std::string_view station, int address) const;
    void setSilent(std::string_view station, bool silent);
    // A register read that is answered with `status` (error 1, value 0).
    void failRegister(std::string_view station, int address, int status);
    // AddMonitoring sets result 1 in the entries of this address.
    void refusePoint(int address);
    bool isSaved(std::string_view station) const;
    bool isMonitored(std::string_view station, int address) const;

    // ---- Hooks: each runs in place of the model for its export ----
    using ValueHook = std::function<int(int bus, int count, S_POINT_VAL* items)>;
    using PointHook = std::function<int(int bus, int count, S_POINT* points)>;
    void onGetValue(ValueHook hook);
    void onGetMonitorValue(ValueHook hook);
    void onGetStaStatus(PointHook hook);
    void onAddMonitoring(PointHook hook);
    void onDelMonitoring(PointHook hook);
    // Runs after each call was recorded and before it is answered.
    void onCall(std::function<void(const DriverCall&)> observer);

    // Used by the installed tables.
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace corvane::connections::testing
