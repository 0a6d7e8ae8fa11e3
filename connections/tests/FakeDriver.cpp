/*
 * Replaces the tables of the three driver libraries with functions that log each call and then
 * either forward it to the linked library or answer it from a small model of drives in memory. The
 * table entries are plain functions without an object, so they find the state of the one installed
 * FakeDriver through a global pointer. A call is logged first, then forwarded in recording mode;
 * otherwise a test's hook or the model answers it. One mutex guards log and model, and hooks and
 * observers run outside it. The fake must be installed before the first call of interest and
 * outlive the threads that call the libraries.
 */
#include "FakeDriver.h"

#include "corvane/text.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace corvane::connections::testing {
namespace {

// Copies the text out of a fixed-size record field, so that log entries and keys do not depend on
// the caller's record. The overload below takes the size from the array type, which a plain
// pointer would lose.
std::string fieldText(const char* data, std::size_t size)
{
    return std::string(text::field(data, size));
}

template <std::size_t N>
std::string fieldText(const char (&f)[N])
{
    return fieldText(f, N);
}

// The libraries take names as C strings, and building a std::string from a null pointer is
// undefined, so null is logged as empty text.
std::string argText(const char* text) { return text ? std::string(text) : std::string(); }

} // namespace

// State of one fake: the call log, the model that answers, and the test's hooks. Stations are
// known by their key text alone, such as "RTU_3", without a bus number.
struct FakeDriver::Impl {
    // What would answer on the line. A drive comes into being when a test first names its station
    // in a setter, and a register nobody has set is answered as an illegal address, not as 0.
    struct Drive {
        std::map<int, int> registers;
        std::map<int, int> failures; // address -> status
        bool silent = false;
    };

    // Read without the lock by recording(), which holds because the constructor sets it before the
    // object is published and nothing changes it later.
    Mode mode;
    // Not recursive, so it must not be held while a test's hook or observer runs: a hook that
    // called setRegister would lock up.
    mutable std::mutex mutex;
    std::vector<DriverCall> calls;
    // Keyed by bus and export name without the library prefix, for example {1, "SaveStation"}. An
    // export without an entry returns 0.
    std::map<std::pair<int, std::string>, int, std::less<>> results;
    std::map<std::string, Drive, std::less<>> drives;
    // Stations the program has registered, as opposed to drives, which is what exists on the line.
    // A station can be in either one without the other, and monitoring answers with a value only
    // when it is in both.
    std::set<std::string, std::less<>> saved;
    std::set<std::pair<std::string, int>> monitored;
    std::set<int> refused;
    ValueHook getValueHook;
    ValueHook getMonitorValueHook;
    PointHook getStaStatusHook;
    PointHook addMonitoringHook;
    PointHook delMonitoringHook;
    std::function<void(const DriverCall&)> observer;

    // Records the call; returns the configured result of the export.
    int begin(DriverCall call, std::string_view exportName)
    {
        // The bus must be 0, 1 or 2. The logged name is the linked library's prefix plus the
        // export, such as "MT_DLLInit".
        const DriverTable* linked = linkedDriverTable(call.bus);
        call.name = std::string(linked->prefix) + std::string(exportName);
        std::function<void(const DriverCall&)> obs;
        int result = 0;
        {
            std::lock_guard lock(mutex);
            calls.push_back(call);
            obs = observer;
            const auto it = results.find(std::pair<int, std::string>(call.bus, exportName));
            if (it != results.end())
                result = it->second;
        }
        // Runs on the calling thread after the lock is released. The call is already in the log by
        // then, but has not yet been forwarded or answered.
        if (obs)
            obs(call);
        return result;
    }

    template <class Record>
    static DriverCall recordsCall(int bus, int count, const Record* items)
    {
        DriverCall call;
        call.bus = bus;
        call.count = count;
        // Channel and station come from the first record only, while addresses and values are
        // taken from all of them. With null records or a count of 0 or less, only the bus and the
        // count are logged. The requires tests leave out fields that a record type does not have.
        if (items && count > 0) {
            call.channel = fieldText(items[0].channelName);
            if constexpr (requires { items[0].stationName; })
                call.station = fieldText(items[0].stationName);
            for (int i = 0; i < count; ++i) {
                call.addresses.push_back(items[i].registerAddress);
                // Taken before the call is answered: for a write these are the values sent, for a
                // read whatever the caller had left in the records.
                if constexpr (requires { items[i].value; })
                    call.values.push_back(items[i].value);
            }
        }
        return call;
    }

    // Answers read or write items from the model.
    void answerValues(int count, S_POINT_VAL* items, bool write)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i) {
            S_POINT_VAL& item = items[i];
            const auto drive = drives.find(fieldText(item.stationName));
            // Checked before anything else, so an unknown or silent station times out even if the
            // register is set to fail. The value stays as the caller left it. Whether the station
            // was saved plays no part here, unlike in answerMonitor.
            if (drive == drives.end() || drive->second.silent) {
                item.error = 1;
                item.rawError = 1;
                item.status = DRIVER_STATUS_TIMEOUT;
                continue;
            }
            Drive& dr = drive->second;
            const auto failure = dr.failures.find(item.registerAddress);
            // Applies to writes as well as reads, so a failing register also keeps its old value
            // in the model.
            if (failure != dr.failures.end()) {
                item.value = 0;
                item.error = 1;
                item.rawError = 1;
                item.status = failure->second;
                continue;
            }
            if (write) {
                // A write creates the register when it did not exist, so a later read finds it
                // instead of getting exception 2.
                dr.registers[item.registerAddress] = item.value;
            } else {
                const auto reg = dr.registers.find(item.registerAddress);
                if (reg == dr.registers.end()) {
                    item.value = 0;
                    item.error = 1;
                    item.rawError = 1;
                    item.status = DRIVER_STATUS_EXCEPTION_2;
                    continue;
                }
                item.value = reg->second;
            }
            item.error = 0;
            item.rawError = 0;
            item.status = DRIVER_STATUS_OK;
        }
    }

    void answerMonitor(int count, S_POINT_VAL* items)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i) {
            S_POINT_VAL& item = items[i];
            const std::string key = fieldText(item.stationName);
            // Each record starts as an error, and only the path that reaches a stored register
            // clears it. The early exits below therefore only have to choose a status.
            item.error = 1;
            item.rawError = 1;
            if (!saved.count(key)) {
                item.status = DRIVER_STATUS_NOT_FOUND;
                continue;
            }
            // The order of these checks decides the status: not saved comes first, then not
            // monitored, then not answering. Failures set with failRegister are not looked at
            // here; they act on direct reads and writes.
            if (!monitored.count({key, item.registerAddress})) {
                item.status = DRIVER_STATUS_NOT_MONITORED;
                continue;
            }
            const auto drive = drives.find(key);
            if (drive == drives.end() || drive->second.silent) {
                item.status = DRIVER_STATUS_NOT_ANSWERING;
                continue;
            }
            const auto reg = drive->second.registers.find(item.registerAddress);
            if (reg == drive->second.registers.end()) {
                item.value = 0;
                item.status = DRIVER_STATUS_EXCEPTION_2;
                continue;
            }
            item.value = reg->second;
            item.error = 0;
            item.rawError = 0;
            item.status = DRIVER_STATUS_OK;
        }
    }

    void answerStatus(int count, S_POINT* points)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i) {
            S_POINT& p = points[i];
            const std::string key = fieldText(p.stationName);
            if (!saved.count(key)) {
                p.result = 1;
                continue;
            }
            const auto drive = drives.find(key);
            // This call uses the record's fields for its answer: registerAddress and dataType both
            // return 0 for a drive that answers and 1 for a missing or silent one. For a station
            // that is not saved, only result is set, to 1.
            const int flag = drive == drives.end() || drive->second.silent ? 1 : 0;
            p.registerAddress = flag;
            p.dataType = flag;
            p.result = 0;
        }
    }

    void addPoints(int count, S_POINT* points)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i) {
            S_POINT& p = points[i];
            // A refused address is reported through result = 1 in its own record while the other
            // points still go in. For an accepted point result stays as the caller passed it, and
            // points of a station that is not saved are dropped without a sign.
            if (refused.count(p.registerAddress)) {
                p.result = 1;
                continue;
            }
            const std::string key = fieldText(p.stationName);
            if (saved.count(key))
                monitored.insert({key, p.registerAddress});
        }
    }

    void delPoints(int count, const S_POINT* points)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < count; ++i)
            monitored.erase({fieldText(points[i].stationName), points[i].registerAddress});
    }

    void search(int bus, int slave, int count, S_SEARCH* probes, int32_t* anyError)
    {
        // A search names a slave number, not a station, so the key is rebuilt from it: slave 3 on
        // bus 1 gives "RTU_3", slave 7 on bus 2 gives "485_7". The station need not be saved.
        const std::string prefix = bus == 1 ? "RTU_" : "485_";
        std::lock_guard lock(mutex);
        const auto drive = drives.find(prefix + std::to_string(slave));
        const bool answers = drive != drives.end() && !drive->second.silent;
        for (int i = 0; i < count; ++i) {
            S_SEARCH& probe = probes[i];
            // Without an answering drive this is an empty iterator that must not be compared,
            // which is why the condition below tests answers first.
            const auto reg = answers ? drive->second.registers.find(probe.registerAddress)
                                     : std::map<int, int>::iterator();
            if (answers && reg != drive->second.registers.end()) {
                probe.value = reg->second;
                probe.error = 0;
                probe.status = DRIVER_STATUS_OK;
            } else {
                probe.error = 1;
                probe.status = answers ? DRIVER_STATUS_EXCEPTION_2 : DRIVER_STATUS_TIMEOUT;
            }
        }
        // Tells only whether the slave answered at all. An answering slave that lacks a register
        // sets the error in that probe while this stays 0.
        if (anyError)
            *anyError = answers ? 0 : 1;
    }
};

namespace {

// The installed fake, or null. Atomic because the table functions can be called from worker
// threads as well as from the test's own.
std::atomic<FakeDriver::Impl*> gCurrent{nullptr};

// Throws when a table function is called with no fake installed, so the mistake shows at once and
// not as a null access.
FakeDriver::Impl& current()
{
    FakeDriver::Impl* impl = gCurrent.load();
    if (!impl)
        throw std::logic_error("no FakeDriver installed");
    return *impl;
}

bool recording() { return current().mode == FakeDriver::Mode::RecordLinked; }
const DriverTable& linked(int bus) { return *linkedDriverTable(bus); }

using Impl = FakeDriver::Impl;
using ValueHook = FakeDriver::ValueHook;

// A copy of the test's hook, taken under the fake's lock.
template <class Hook>
Hook hookOf(Impl& impl, Hook Impl::*hook)
{
    // The caller gets its own copy, so the hook can run without the lock, call the fake's
    // functions, or be replaced by the test during the call.
    std::lock_guard lock(impl.mutex);
    return impl.*hook;
}

// The trampolines of bus B: record, then forward or answer.
template <int B>
struct Tramp {
    // Records a call over `records`, then forwards it (`forward`) or answers
    // it: through the test's hook when one is set, else by `answer` on the
    // fake's state when the call ran.
    template <class R, class Hook, class Answer, class Forward>
    static int32_t hooked(std::string_view exportName, int32_t count, R* records,
                          Hook Impl::*hook, Answer answer, Forward forward)
    {
        Impl& impl = current();
        const int r = impl.begin(Impl::recordsCall(B, count, records), exportName);
        if (recording())
            return forward();
        // A hook takes over completely: its return value replaces the result configured with
        // setResult. Without a hook, a configured result other than 0 skips the model, so the
        // records stay untouched.
        if (const Hook h = hookOf(impl, hook))
            return h(B, count, records);
        if (r == 0 && records)
            (impl.*answer)(count, records);
        return r;
    }
    static int32_t DLLInit()
    {
        // In recording mode the linked library's result is returned and the configured one is
        // ignored; the other functions here follow the same rule.
        const int r = current().begin(DriverCall{B}, "DLLInit");
        return recording() ? linked(B).DLLInit() : r;
    }
    static int32_t DLLExit()
    {
        const int r = current().begin(DriverCall{B}, "DLLExit");
        return recording() ? linked(B).DLLExit() : r;
    }
    static DriverCall channelCall(const char* name, const S_CHANNEL& channel)
    {
        // Keeps a copy of the whole channel record, so a test can check its settings later.
        // Pausing and resuming take no channel name and log an empty one.
        DriverCall call{B};
        call.channel = argText(name);
        call.channelRecord = channel;
        return call;
    }
    static int32_t SaveChannel(const char* name, S_CHANNEL channel)
    {
        const int r = current().begin(channelCall(name, channel), "SaveChannel");
        return recording() ? linked(B).SaveChannel(name, channel) : r;
    }
    static int32_t SaveChannelInfo(const char* name, S_CHANNEL channel)
    {
        const int r = current().begin(channelCall(name, channel), "SaveChannelInfo");
        return recording() ? linked(B).SaveChannelInfo(name, channel) : r;
    }
    static int32_t DelChannel(const char* name)
    {
        DriverCall call{B};
        call.channel = argText(name);
        const int r = current().begin(call, "DelChannel");
        return recording() ? linked(B).DelChannel(name) : r;
    }
    static int32_t PauseChannel(S_CHANNEL channel, int32_t* result)
    {
        const int r = current().begin(channelCall(nullptr, channel), "PauseChannel");
        return recording() ? linked(B).PauseChannel(channel, result) : r;
    }
    static int32_t ResumeChannel(S_CHANNEL channel, int32_t* result)
    {
        const int r = current().begin(channelCall(nullptr, channel), "ResumeChannel");
        return recording() ? linked(B).ResumeChannel(channel, result) : r;
    }
    static int32_t SaveStation(const char* name, S_STATION station)
    {
        DriverCall call{B};
        call.channel = argText(name);
        call.station = fieldText(station.stationName);
        call.stationRecord = station;
        Impl& impl = current();
        const int r = impl.begin(call, "SaveStation");
        if (recording())
            return linked(B).SaveStation(name, station);
        // Only a successful save registers the station. With setResult for "SaveStation" at 1, the
        // station stays unknown, and monitoring it later answers "not found".
        if (r == 0) {
            std::lock_guard lock(impl.mutex);
            impl.saved.insert(call.station);
        }
        return r;
    }
    // Records a call naming a channel and a station; unless it is forwarded
    // (`forward`), the station's points are no longer monitored, and with
    // `unsave` the station is no longer saved.
    template <class Forward>
    static int32_t stationCall(std::string_view exportName, const char* channel,
                               const char* station, bool unsave, Forward forward)
    {
        DriverCall call{B};
        call.channel = argText(channel);
        call.station = argText(station);
        Impl& impl = current();
        const int r = impl.begin(call, exportName);
        if (recording())
            return forward();
        // Unlike saving, this happens whatever result is configured. The monitored points go in
        // both cases, so a station deleted and saved again starts without any.
        std::lock_guard lock(impl.mutex);
        if (unsave)
            impl.saved.erase(call.station);
        std::erase_if(impl.monitored, [&](const auto& point) { return point.first == call.station; });
        return r;
    }
    static int32_t DelStation(const char* channel, const char* station)
    {
        return stationCall("DelStation", channel, station, true,
                           [&] { return linked(B).DelStation(channel, station); });
    }
    static int32_t values(std::string_view exportName, int32_t count, S_POINT_VAL* items,
                          int timeoutMs, bool write)
    {
        DriverCall call = Impl::recordsCall(B, count, items);
        call.timeoutMs = timeoutMs;
        Impl& impl = current();
        const int r = impl.begin(call, exportName);
        // The plain and the timed read both come through here, so one onGetValue hook serves the
        // two of them. Writes have no hook and go to the model.
        if (!write) {
            if (const ValueHook hook = hookOf(impl, &Impl::getValueHook))
                return hook(B, count, items);
        }
        if (r == 0 && items)
            impl.answerValues(count, items, write);
        return r;
    }
    static int32_t GetValue(int32_t count, S_POINT_VAL* items)
    {
        // values() only answers and does not forward, so recording mode has to be handled before
        // it, with a log entry of its own.
        if (recording()) {
            current().begin(Impl::recordsCall(B, count, items), "GetValue");
            return linked(B).GetValue(count, items);
        }
        return values("GetValue", count, items, 0, false);
    }
    static int32_t SetValue(int32_t count, S_POINT_VAL* items)
    {
        if (recording()) {
            current().begin(Impl::recordsCall(B, count, items), "SetValue");
            return linked(B).SetValue(count, items);
        }
        return values("SetValue", count, items, 0, true);
    }
    // The forms with a time-out: recorded and forwarded, or answered.
    template <class Forward>
    static int32_t valuesEx(std::string_view exportName, int32_t count, S_POINT_VAL* items,
                            int32_t timeoutMs, bool write, Forward forward)
    {
        if (recording()) {
            DriverCall call = Impl::recordsCall(B, count, items);
            call.timeoutMs = timeoutMs;
            current().begin(call, exportName);
            return forward();
        }
        return values(exportName, count, items, timeoutMs, write);
    }
    static int32_t GetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs)
    {
        return valuesEx("GetValueEX", count, items, timeoutMs, false,
                        [&] { return linked(B).GetValueEX(count, items, timeoutMs); });
    }
    static int32_t SetValueEX(int32_t count, S_POINT_VAL* items, int32_t timeoutMs)
    {
        return valuesEx("SetValueEX", count, items, timeoutMs, true,
                        [&] { return linked(B).SetValueEX(count, items, timeoutMs); });
    }
    static int32_t AddMonitoring(int32_t count, S_POINT* points)
    {
        return hooked("AddMonitoring", count, points, &Impl::addMonitoringHook, &Impl::addPoints,
                      [&] { return linked(B).AddMonitoring(count, points); });
    }
    static int32_t DelMonitoring(int32_t count, S_POINT* points)
    {
        return hooked("DelMonitoring", count, points, &Impl::delMonitoringHook, &Impl::delPoints,
                      [&] { return linked(B).DelMonitoring(count, points); });
    }
    static int32_t DelStationAllMonitoring(const char* channel, const char* station)
    {
        return stationCall("DelStationAllMonitoring", channel, station, false,
                           [&] { return linked(B).DelStationAllMonitoring(channel, station); });
    }
    static int32_t DelChannelAllMonitoring(const char* channel)
    {
        DriverCall call{B};
        call.channel = argText(channel);
        const int r = current().begin(call, "DelChannelAllMonitoring");
        return recording() ? linked(B).DelChannelAllMonitoring(channel) : r;
    }
    static int32_t GetMonitorValue(int32_t count, S_POINT_VAL* items)
    {
        return hooked("GetMonitorValue", count, items, &Impl::getMonitorValueHook,
                      &Impl::answerMonitor,
                      [&] { return linked(B).GetMonitorValue(count, items); });
    }
    static int32_t GetStaStatus(int32_t count, S_POINT* points)
    {
        return hooked("GetStaStatus", count, points, &Impl::getStaStatusHook, &Impl::answerStatus,
                      [&] { return linked(B).GetStaStatus(count, points); });
    }
    // Records a search (timeoutMs 0 for the form without one), then forwards
    // it (`forward`) or answers it from the fake's drives.
    template <class Forward>
    static int32_t search(std::string_view exportName, int32_t slave, int32_t count,
                          S_SEARCH* probes, int32_t* anyError, int32_t timeoutMs, Forward forward)
    {
        DriverCall call = Impl::recordsCall(B, count, probes);
        call.slave = slave;
        call.timeoutMs = timeoutMs;
        Impl& impl = current();
        const int r = impl.begin(call, exportName);
        if (recording())
            return forward();
        // Probes without records, or with a count of 0 or less, leave anyError untouched, as does
        // a configured result other than 0.
        if (r == 0 && probes && count > 0)
            impl.search(B, slave, count, probes, anyError);
        return r;
    }
    static int32_t SearchINV(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError)
    {
        return search("SearchINV", slave, count, probes, anyError, 0,
                      [&] { return linked(B).SearchINV(slave, count, probes, anyError); });
    }
    static int32_t SearchINVEX(int32_t slave, int32_t count, S_SEARCH* probes, int32_t* anyError,
                               int32_t timeoutMs)
    {
        return search("SearchINVEX", slave, count, probes, anyError, timeoutMs, [&] {
            return linked(B).SearchINVEX(slave, count, probes, anyError, timeoutMs);
        });
    }

    // The table with the linked library's exports (absent ones stay null).
    static DriverTable table()
    {
        // Built from the linked table so that the fake offers just the exports that library has.
        // Code that tests an entry for null before using it then takes the same path as with the
        // library itself.
        const DriverTable& l = linked(B);
        DriverTable t{};
        t.prefix = l.prefix;
// The one name selects both the table entry and the function of Tramp, so the two must be spelled
// alike.
#define CORVANE_FAKE_MEMBER(name) t.name = l.name ? &Tramp::name : nullptr
        CORVANE_FAKE_MEMBER(DLLInit);
        CORVANE_FAKE_MEMBER(DLLExit);
        CORVANE_FAKE_MEMBER(SaveChannel);
        CORVANE_FAKE_MEMBER(SaveChannelInfo);
        CORVANE_FAKE_MEMBER(DelChannel);
        CORVANE_FAKE_MEMBER(PauseChannel);
        CORVANE_FAKE_MEMBER(ResumeChannel);
        CORVANE_FAKE_MEMBER(SaveStation);
        CORVANE_FAKE_MEMBER(DelStation);
        CORVANE_FAKE_MEMBER(GetValue);
        CORVANE_FAKE_MEMBER(SetValue);
        CORVANE_FAKE_MEMBER(GetValueEX);
        CORVANE_FAKE_MEMBER(SetValueEX);
        CORVANE_FAKE_MEMBER(AddMonitoring);
        CORVANE_FAKE_MEMBER(DelMonitoring);
        CORVANE_FAKE_MEMBER(DelStationAllMonitoring);
        CORVANE_FAKE_MEMBER(DelChannelAllMonitoring);
        CORVANE_FAKE_MEMBER(GetMonitorValue);
        CORVANE_FAKE_MEMBER(GetStaStatus);
        CORVANE_FAKE_MEMBER(SearchINV);
        CORVANE_FAKE_MEMBER(SearchINVEX);
#undef CORVANE_FAKE_MEMBER
        return t;
    }
};

const DriverTable* fakeTable(int bus)
{
    // Built once at the first use and kept until the program ends, so the pointers handed to
    // installDriverTable stay valid after a fake is gone. The bus is used as an index and must be
    // 0 to 2.
    static const DriverTable tables[3] = {Tramp<0>::table(), Tramp<1>::table(),
                                          Tramp<2>::table()};
    return &tables[bus];
}

} // namespace

FakeDriver::FakeDriver(Mode mode) : d(std::make_unique<Impl>())
{
    d->mode = mode;
    Impl* expected = nullptr;
    // Succeeds only when no fake is installed. A second one throws from its constructor, so its
    // destructor does not run and the first stays in place with its tables.
    if (!gCurrent.compare_exchange_strong(expected, d.get()))
        throw std::logic_error("a FakeDriver is already installed");
    // Done last, so that a call arriving through a new table at once already finds the fake behind
    // gCurrent.
    for (int bus = 0; bus < 3; ++bus)
        installDriverTable(bus, fakeTable(bus));
}

FakeDriver::~FakeDriver()
{
    // The tables go first, so that a call that still arrives through one finds gCurrent set. A
    // thread already inside a table function would go on using the state freed after this, so
    // worker threads have to be stopped before.
    for (int bus = 0; bus < 3; ++bus)
        installDriverTable(bus, nullptr);
    gCurrent.store(nullptr);
}

std::vector<DriverCall> FakeDriver::calls() const
{
    // Returns a copy, so a test can walk through it while other threads go on logging.
    std::lock_guard lock(d->mutex);
    return d->calls;
}

std::vector<std::string> FakeDriver::names() const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::string> out;
    for (const DriverCall& c : d->calls)
        out.push_back(c.name);
    return out;
}

std::vector<std::string> FakeDriver::names(int bus) const
{
    std::lock_guard lock(d->mutex);
    std::vector<std::string> out;
    for (const DriverCall& c : d->calls) {
        if (c.bus == bus)
            out.push_back(c.name);
    }
    return out;
}

void FakeDriver::clearCalls()
{
    // Clears the log alone; drives, saved stations, monitored points, results and hooks stay as
    // they are.
    std::lock_guard lock(d->mutex);
    d->calls.clear();
}

void FakeDriver::setResult(int bus, std::string_view exportName, int result)
{
    std::lock_guard lock(d->mutex);
    // The name is given without the prefix, "SaveStation" and not "MR_SaveStation". The result
    // holds for later calls until it is set again; 0 brings back normal answers.
    d->results[{bus, std::string(exportName)}] = result;
}

void FakeDriver::setRegister(std::string_view station, int address, int value)
{
    std::lock_guard lock(d->mutex);
    // Creates the drive if the station is new, and it answers from then on unless made silent.
    // This does not save the station; only a SaveStation call does that.
    d->drives[std::string(station)].registers[address] = value;
}

std::optional<int> FakeDriver::getRegister(std::string_view station, int address) const
{
    std::lock_guard lock(d->mutex);
    // Looks up with find, since indexing the map would create the drive just by asking. An empty
    // result means no such drive or register, which keeps it apart from a stored 0.
    const auto drive = d->drives.find(station);
    if (drive == d->drives.end())
        return std::nullopt;
    const auto reg = drive->second.registers.find(address);
    if (reg == drive->second.registers.end())
        return std::nullopt;
    return reg->second;
}

void FakeDriver::setSilent(std::string_view station, bool silent)
{
    std::lock_guard lock(d->mutex);
    // The registers are kept while the drive is silent and are there again when it returns to
    // answering.
    d->drives[std::string(station)].silent = silent;
}

void FakeDriver::failRegister(std::string_view station, int address, int status)
{
    std::lock_guard lock(d->mutex);
    // Nothing removes a failure again; another call for the same address replaces its status.
    d->drives[std::string(station)].failures[address] = status;
}

void FakeDriver::refusePoint(int address)
{
    std::lock_guard lock(d->mutex);
    // Holds for this address on every station and bus. Points that are already monitored stay
    // monitored.
    d->refused.insert(address);
}

bool FakeDriver::isSaved(std::string_view station) const
{
    std::lock_guard lock(d->mutex);
    return d->saved.count(station) != 0;
}

bool FakeDriver::isMonitored(std::string_view station, int address) const
{
    std::lock_guard lock(d->mutex);
    return d->monitored.count({std::string(station), address}) != 0;
}

void FakeDriver::onGetValue(ValueHook hook)
{
    std::lock_guard lock(d->mutex);
    // Replaces an earlier hook; an empty function removes it, and the model answers again. The
    // same goes for the other hook setters below.
    d->getValueHook = std::move(hook);
}

void FakeDriver::onGetMonitorValue(ValueHook hook)
{
    std::lock_guard lock(d->mutex);
    d->getMonitorValueHook = std::move(hook);
}

void FakeDriver::onGetStaStatus(PointHook hook)
{
    std::lock_guard lock(d->mutex);
    d->getStaStatusHook = std::move(hook);
}

void FakeDriver::onAddMonitoring(PointHook hook)
{
    std::lock_guard lock(d->mutex);
    d->addMonitoringHook = std::move(hook);
}

void FakeDriver::onDelMonitoring(PointHook hook)
{
    std::lock_guard lock(d->mutex);
    d->delMonitoringHook = std::move(hook);
}

void FakeDriver::onCall(std::function<void(const DriverCall&)> observer)
{
    std::lock_guard lock(d->mutex);
    // The observer is told of calls in both modes, forwarded ones included, and may use the fake's
    // functions itself because begin() calls it outside the lock.
    d->observer = std::move(observer);
}

} // namespace corvane::connections::testing
