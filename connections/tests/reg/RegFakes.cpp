/*
 * Plays a communication driver for each of three buses, using register values held in memory, and
 * prepares the data files that tests load. A driver call enters through a static function bound to
 * its bus number, finds the fake registered for that bus, is logged, and is then answered by a
 * hook or from the register map. One mutex guards the log, the registers and the silent and
 * refused sets, so a test can change them while other threads poll. The file helpers share one
 * program folder per process.
 */
#include "RegFakes.h"

#include "corvane/testkit/ChildProcess.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <type_traits>

namespace corvane::connections::test {

namespace fs = std::filesystem;

// ---- FakeBus ----

namespace {

// The current fake of each bus, null while there is none. Access goes through at(), so a bus
// outside 0 to 2 throws std::out_of_range.
std::array<std::atomic<FakeBus*>, 3> gFakes{};

// The table functions receive neither an object nor a bus number. Instantiating them once per bus
// puts the number into the function itself, which is how a call finds its fake.
template <int Bus>
struct Trampolines {
    // Precondition: a FakeBus for this bus exists while a table function runs, because the pointer
    // is dereferenced directly.
    static FakeBus& fake() { return *FakeBus::on(Bus); }
    static int32_t getValue(int32_t n, S_POINT_VAL* r) { return fake().getValue(n, r); }
    static int32_t setValue(int32_t n, S_POINT_VAL* r)
    {
        return fake().setValue(n, r, 0, "SetValue");
    }
    static int32_t setValueEx(int32_t n, S_POINT_VAL* r, int32_t t)
    {
        return fake().setValue(n, r, t, "SetValueEX");
    }
    static int32_t addMonitoring(int32_t n, S_POINT* p) { return fake().addMonitoring(n, p); }
    static int32_t delMonitoring(int32_t n, S_POINT* p) { return fake().delMonitoring(n, p); }
    static int32_t getMonitorValue(int32_t n, S_POINT_VAL* r)
    {
        return fake().getMonitorValue(n, r);
    }
    static int32_t getStaStatus(int32_t n, S_POINT* p) { return fake().getStaStatus(n, p); }

    static DriverTable table()
    {
        DriverTable t{};
        t.prefix = "FK_";
        t.GetValue = getValue;
        t.SetValue = setValue;
        t.SetValueEX = setValueEx;
        t.AddMonitoring = addMonitoring;
        t.DelMonitoring = delMonitoring;
        t.GetMonitorValue = getMonitorValue;
        t.GetStaStatus = getStaStatus;
        return t;
    }
};

// The template argument must be a compile-time constant, hence the switch. A bus above 2 also gets
// the last table here, but the FakeBus constructor then throws at gFakes.at() before installing
// it.
DriverTable tableFor(int bus)
{
    switch (bus) {
    case 0:
        return Trampolines<0>::table();
    case 1:
        return Trampolines<1>::table();
    default:
        return Trampolines<2>::table();
    }
}

std::string stationOf(const char (&field)[128])
{
    return std::string(text::field(field));
}

} // namespace

FakeBus::FakeBus(int bus) : bus_(bus), table_(tableFor(bus))
{
    // The pointer is published before the table is installed, so the first call through the table
    // already finds this object. The destructor undoes the two steps in reverse order.
    gFakes.at(bus_).store(this);
    installDriverTable(bus_, &table_);
}

FakeBus::~FakeBus()
{
    installDriverTable(bus_, nullptr);
    gFakes.at(bus_).store(nullptr);
}

FakeBus* FakeBus::on(int bus)
{
    return gFakes.at(bus).load();
}

void FakeBus::setRegister(int address, int value)
{
    std::lock_guard lock(mutex_);
    registers_[address] = value;
}

void FakeBus::clearRegister(int address)
{
    std::lock_guard lock(mutex_);
    registers_.erase(address);
}

void FakeBus::setSilent(std::string station, bool silent)
{
    std::lock_guard lock(mutex_);
    if (silent)
        silent_.insert(std::move(station));
    else
        silent_.erase(station);
}

// Refusals last for the lifetime of the fake; there is no call that lifts one.
void FakeBus::refuse(int address)
{
    std::lock_guard lock(mutex_);
    refused_.insert(address);
}

std::vector<DriverCall> FakeBus::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<DriverCall> FakeBus::calls(std::string_view name) const
{
    std::vector<DriverCall> out;
    // calls() returns a copy, so moving entries out of it leaves the log intact. Names match
    // exactly: "SetValue" does not select "SetValueEX" calls.
    for (DriverCall& c : calls()) {
        if (c.name == name)
            out.push_back(std::move(c));
    }
    return out;
}

std::size_t FakeBus::count(std::string_view name) const
{
    return calls(name).size();
}

void FakeBus::clearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Runs before the answer is written, so the entry shows the records as the caller passed them; for
// reads, values holds whatever the field contained on entry. Null records still log a call, with
// empty lists.
template <class R>
void FakeBus::record(const char* name, int count, const R* records, int timeoutMs)
{
    DriverCall call;
    call.name = name;
    call.timeoutMs = timeoutMs;
    for (int i = 0; records && i < count; ++i) {
        call.addresses.push_back(records[i].registerAddress);
        call.stations.push_back(stationOf(records[i].stationName));
        if constexpr (std::is_same_v<R, S_POINT_VAL>)
            call.values.push_back(records[i].value);
    }
    // Locked only for the append and released on return. The callers or the default answers lock
    // the same non-recursive mutex next, and would deadlock if it were still held.
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

// Failure is reported per record while the call itself returns 0. With only 0x305 set to 0x8000, a
// request for 0x305 and 0x306 gives the first value 0x8000 with error 0, and the second error 1
// with its value left unchanged.
int FakeBus::answerValues(int count, S_POINT_VAL* records)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        S_POINT_VAL& r = records[i];
        const auto it = registers_.find(r.registerAddress);
        if (it == registers_.end() || silent_.count(stationOf(r.stationName))) {
            r.error = 1;
            r.rawError = 1;
            r.status = DRIVER_STATUS_TIMEOUT;
        } else {
            r.value = it->second;
            r.error = 0;
            r.rawError = 0;
            r.status = DRIVER_STATUS_OK;
        }
    }
    return 0;
}

int FakeBus::answerStatus(int count, S_POINT* points)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        const int flag = silent_.count(stationOf(points[i].stationName)) ? 1 : 0;
        // The request fields double as output here: the flag overwrites the address, which is why
        // getStaStatus records the call first.
        points[i].registerAddress = flag;
        points[i].dataType = flag;
        points[i].result = 0;
    }
    return 0;
}

int FakeBus::getValue(int count, S_POINT_VAL* records)
{
    record("GetValue", count, records);
    return onGetValue ? onGetValue(count, records) : answerValues(count, records);
}

int FakeBus::setValue(int count, S_POINT_VAL* records, int timeoutMs, const char* name)
{
    record(name, count, records, timeoutMs);
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) {
        S_POINT_VAL& r = records[i];
        if (silent_.count(stationOf(r.stationName))) {
            r.error = 1;
            r.status = DRIVER_STATUS_TIMEOUT;
        } else {
            // Creates the register if it was unset, so it becomes readable afterwards. The map is
            // not split by station: a value written through one station is read back through every
            // other that is not silent.
            registers_[r.registerAddress] = r.value;
            r.error = 0;
            r.status = DRIVER_STATUS_OK;
        }
    }
    return 0;
}

// Keeps no list of monitored points; getMonitorValue answers from the register map whether or not
// a point was added.
int FakeBus::addMonitoring(int count, S_POINT* points)
{
    record("AddMonitoring", count, points);
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i)
        points[i].result = refused_.count(points[i].registerAddress) ? 1 : 0;
    return 0;
}

int FakeBus::delMonitoring(int count, S_POINT* points)
{
    record("DelMonitoring", count, points);
    return 0;
}

int FakeBus::getMonitorValue(int count, S_POINT_VAL* records)
{
    record("GetMonitorValue", count, records);
    return onGetMonitorValue ? onGetMonitorValue(count, records) : answerValues(count, records);
}

int FakeBus::getStaStatus(int count, S_POINT* points)
{
    record("GetStaStatus", count, points);
    return onGetStaStatus ? onGetStaStatus(count, points) : answerStatus(count, points);
}

// ---- Data files ----

const fs::path& programFolder()
{
    // Never deleted, so no destructor runs at exit and later static destructors can still use the
    // folder.
    static const testkit::TempProgramFolder* folder = new testkit::TempProgramFolder;
    return folder->path();
}

// A missing or empty CORVANE_BUILD_DIR throws, whereas a failing mkinv returns false. The log is
// filled on success too.
bool writeDataFile(const std::string& descriptionJson, const std::string& model,
                   const std::string& codeVersion, const std::vector<std::string>& options,
                   std::string* log)
{
    const char* build = std::getenv("CORVANE_BUILD_DIR");
    if (!build || !*build)
        throw std::runtime_error("CORVANE_BUILD_DIR is not set");
    const fs::path dir = programFolder() / "DataFile" / model;
    fs::create_directories(dir);
    std::string key = codeVersion;
    // For model RGT and version 1.00 the key is 1_00, giving RGT_1_00.json and
    // DataFile/RGT/RGT_1_00.inv.
    std::replace(key.begin(), key.end(), '.', '_');
    const fs::path desc = programFolder() / (model + "_" + key + ".json");
    // The temporary stream closes at the end of this statement, so the description is flushed
    // before mkinv reads it.
    std::ofstream(desc) << descriptionJson;

    std::vector<std::string> argv = {(fs::path(build) / "bin" / "mkinv").string(), desc.string(),
                                     "--version", codeVersion, "-o",
                                     (dir / (model + "_" + key + ".inv")).string()};
    argv.insert(argv.end(), options.begin(), options.end());
    const testkit::ChildResult r = testkit::runChild(argv, std::chrono::seconds(60));
    if (log)
        *log = r.output;
    return r.exitCode == 0;
}

void linkSampleDataFile(const std::string& model, const std::string& codeVersion)
{
    std::string key = codeVersion;
    std::replace(key.begin(), key.end(), '.', '_');
    const fs::path entry = fs::path("DataFile") / model / (model + "_" + key + ".inv");
    const fs::path from = testkit::TempProgramFolder::stagedApp() / entry;
    const fs::path to = programFolder() / entry;
    fs::create_directories(to.parent_path());
    // An existing entry is kept, whether linked earlier or written by writeDataFile; creating a
    // link over it would throw.
    if (!fs::exists(to))
        fs::create_symlink(from, to);
}

// The arguments are spliced in without JSON escaping, so model and codeVersion must not contain
// quotes or backslashes. The "version" field stays 1.00 whatever codeVersion is.
std::string testModelJson(const std::string& model, int code, const std::string& codeVersion)
{
    return R"({
  "model": ")" + model + R"(", "modelCode": )" + std::to_string(code) + R"(,
  "addressBase": "0x1000", "version": "1.00", "codeVersion": ")" + codeVersion + R"(",
  "poleWordAddress": "0x307",
  "groups": [
    {"code": "DRV", "params": [{"code": 0, "name": "Acc"}, {"code": 1, "name": "Dec"}]},
    {"code": "BAS", "params": [{"code": 0, "name": "Freq"}]}
  ],
  "common": [
    {"address": "0x310", "name": "Out Freq", "carried": 5, "gaugeMax": 6000, "gaugeMin": -10,
     "display": 0, "decimals": 2, "unit": "Hz", "flags": 8},
    {"address": "0x2FF", "name": "Below", "flags": 8},
    {"address": "0x311", "name": "Hidden", "flags": 1},
    {"address": "0x300", "name": "Model", "display": 1, "flags": 9}
  ],
  "io": {
    "inputs": [{"name": "P1"}, {"name": "P2"}, {"name": "P3"}], "inputBits": 2,
    "outputs": [{"name": "Q1"}], "outputBits": 1,
    "inputStatus": "0x320", "outputStatus": "0x321"
  },
  "trips": {
    "names": ["None", "OC", "OV"], "codeAddress": "0x330", "words": ["0x331", "0x332"],
    "warnings": {"names": ["None", "FAN"], "codeAddress": "0x340", "words": ["0x341"]}
  }
})";
}

} // namespace corvane::connections::test
