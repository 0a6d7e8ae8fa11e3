// Fakes for the tests of the drive registry, the drive record and the
// monitoring thread: the program services of the connections tests, a
// driver table per bus that records every call and answers from a register
// map, and data files written by mkinv into the process's program folder.
#pragma once

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/DriverTable.h"
#include "corvane/connections/ProgramServices.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::connections::test {

using FakeServices = testing::FakeServices;

// One library call as the fake saw it.
struct DriverCall {
    std::string name; // "GetValue", "SetValue", "SetValueEX", "AddMonitoring", ...
    std::vector<int> addresses;  // registerAddress of each record
    std::vector<std::string> stations;
    std::vector<int> values;     // written values (SetValue forms)
    int timeoutMs = 0;
};

// A driver table for one bus, installed for its lifetime. Without hooks it
// plays drives that answer every station from one register map:
// - GetValue / GetMonitorValue: a register in the map answers (error 0,
//   status 0); one that is not, or a station in `silentStations`, fails with
//   error 1 and status 9;
// - SetValue / SetValueEX: store the value, error 0 (silent stations fail);
// - GetStaStatus: station found; error flag 1 for a silent station, else 0;
// - AddMonitoring: result 1 for addresses in `refused`, else 0.
// Hooks, when set, run in place of these (outside the fake's lock).
class FakeBus {
public:
    explicit FakeBus(int bus);
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    void setRegister(int address, int value);
    void clearRegister(int address);
    void setSilent(std::string station, bool silent);
    void refuse(int address);

    std::vector<DriverCall> calls() const;
    // Calls of that name.
    std::vector<DriverCall> calls(std::string_view name) const;
    std::size_t count(std::string_view name) const;
    void clearCalls();

    std::function<int(int, S_POINT_VAL*)> onGetValue;
    std::function<int(int, S_POINT*)> onGetStaStatus;
    std::function<int(int, S_POINT_VAL*)> onGetMonitorValue;

    // The default behaviours, for hooks that add to them.
    int answerValues(int count, S_POINT_VAL* records);
    int answerStatus(int count, S_POINT* points);

    // The fake installed for a bus (null when none); used by the table.
    static FakeBus* on(int bus);

    int getValue(int count, S_POINT_VAL* records);
    int setValue(int count, S_POINT_VAL* records, int timeoutMs, const char* name);
    int addMonitoring(int count, S_POINT* points);
    int delMonitoring(int count, S_POINT* points);
    int getMonitorValue(int count, S_POINT_VAL* records);
    int getStaStatus(int count, S_POINT* points);

private:
    template <class R>
    void record(const char* name, int count, const R* records, int timeoutMs = 0);

    const int bus_;
    DriverTable table_;
    mutable std::mutex mutex_;
    std::vector<DriverCall> calls_;
    std::map<int, int> registers_;
    std::set<std::string> silent_;
    std::set<int> refused_;
};

// The program folder of this test process (CORVANE_HOME), made on first use
// and kept until the process ends: the data-file reader's cache lives as
// long. Call it before starting threads.
const std::filesystem::path& programFolder();

// Writes <folder>/DataFile/<model>/<model>_<M>_<mm>.inv for the code version
// `codeVersion` of a description with mkinv; extra mkinv options (--set ...)
// follow. Returns false (with the output in `log`) when mkinv fails.
bool writeDataFile(const std::string& descriptionJson, const std::string& model,
                   const std::string& codeVersion, const std::vector<std::string>& options = {},
                   std::string* log = nullptr);

// Links the staged sample data file of a model version into the program
// folder (DataFile/<model>/<model>_<M>_<mm>.inv).
void linkSampleDataFile(const std::string& model, const std::string& codeVersion);

// The small test model "RGT" (code 7, code version 1.00, pole word 0x307):
// two groups of 2 and 1 parameters; common items 0x310 (offered), 0x2FF
// (offered flag, below 0x300), 0x311 (not offered), 0x300 (offered); inputs
// P1 P2 P3 with 2 bits at 0x320, output Q1 with 1 bit at 0x321; trip words
// 0x331 0x332 and warning word 0x341.
std::string testModelJson(const std::string& model = "RGT", int code = 7,
                          const std::string& codeVersion = "1.00");

} // namespace corvane::connections::test
