// The upload and download of a whole parameter set between a drive (or the
// keypad) and a parameter file, as plain code over a host that does the
// drive calls, the file calls and the reporting.
//
// The drive transfers run on the transfer worker with a host that carries
// status texts, stores and questions to the GUI thread; the keypad transfers
// run on the GUI thread with a host that calls the keypad view directly.
// Tests give a host of fakes.
//
// What the jobs guarantee beyond the plain walk over the parameters:
// - the file an upload writes comes from the job's own copy of the station
//   table (taken at the start, updated with each good read); an unanswered
//   read, or the station's communication error turning non-zero, ends the
//   upload without writing the file;
// - a download writes only to addresses computed for the target station
//   (the init-order address in the first pass, the parameter's own address
//   in the second), never to an address a file entry carries; an entry's
//   address only says that it holds a value;
// - every write is checked: a refused write is counted and the download goes
//   on; the first unanswered one stops it; either ends with the failure
//   status and a box naming how many writes were not made and the first
//   failure; a read-only parameter of the init order, which the drive
//   refuses, is sent but neither planned nor counted;
// - every table access is bounded; an init-order address outside the model
//   is skipped with one log line per job.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/transfercore/TransferRules.h"
#include "hxdatafile/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::transfercore {

// The answer of one driver call on one request.
struct DriverAnswer {
    int callResult = 0; // the call's own result, 0 = the call worked
    int error = 0;      // the request's error flag, 0 = value valid
    int status = 0;     // the request's status code
    int value = 0;      // the value read
};

// A parameter file as the jobs see it (the library's record, values copied).
struct ParmFile {
    int modelCode = 0;
    int dataFileVersion = 0;
    int codeVersion = 0;
    int parmTotal = 0;
    std::vector<S_PARM_VALUE> values; // groups x 100 entries
};

// The station of a job, taken once at its start.
struct TransferStation {
    bool keypad = false;      // the keypad link (else a drive)
    bool found = false;       // a drive: registered; the keypad: connected and bound
    std::string key;          // the station key
    parm::StationContext context; // for the bus addresses
    int modelCode = 0;
    int dataFileVersion = 0;  // the keypad: its version word
    int codeVersion = 0;      // the keypad: its version word
    int parmTotal = 0;
    const S_PARA_SPEC* spec = nullptr;
    std::vector<S_PARM_VALUE> table; // the job's copy of the station's table
    std::vector<int> initOrder;      // drives only
};

class ITransferHost {
public:
    virtual ~ITransferHost() = default;

    // [section] key of the language file, "" when missing.
    virtual std::string Text(std::string_view section, std::string_view key) = 0;
    // The name of a model code ("" when unknown).
    virtual std::string ModelName(int modelCode) = 0;

    // One read or write of one register of the job's station.
    virtual DriverAnswer Read(int address) = 0;
    virtual DriverAnswer Write(int address, int value) = 0;
    // The station's communication error as the poll sees it now; 0 = none.
    virtual int CommError() = 0;

    // The library's file calls on the job's path; 0 = done.
    virtual int WriteFile(const ParmFile& file) = 0;
    virtual int ReadFile(ParmFile& file) = 0;

    // A good read into the station's own table (value-table index).
    virtual void Store(int index, S_PARM_VALUE entry) = 0;

    virtual void Status(std::string text) = 0;
    virtual void ProgressRange(int maximum) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
    // A plain box; a Yes/No question (true = Yes). Both wait for the user.
    virtual void Box(const std::string& text) = 0;
    virtual bool Ask(const std::string& text) = 0;
    virtual bool Cancelled() = 0;
    virtual void Wait(int ms) = 0;
    virtual void Log(const std::string& line) = 0;
};

// How a job ended.
enum class JobEnd {
    NoStation,   // no such station, or its communication error: a box
    Done,        // the file was written / every write accepted
    Failed,      // the failure end (status Msg06 / Msg09)
    Refused,     // a gate refused, or the user said No
    Cancelled,   // the cancel flag ended it
};

struct JobOutcome {
    JobEnd end = JobEnd::Done;
    int fileResult = 0; // the library's result of the file call (0 when none was made)
    int planned = 0;    // download: writes planned
    int notWritten = 0; // download: writes refused or never made
};

struct JobOptions {
    bool makerFlag = false; // the maker-group flag (uploads list maker-only parameters)
    int finalWaitMs = 1000; // the wait before the status is cleared
};

// The upload of the station into the file.
JobOutcome Upload(TransferStation& station, ITransferHost& host, const JobOptions& options);
// The download of the file into the station.
JobOutcome Download(TransferStation& station, ITransferHost& host, const JobOptions& options);

} // namespace corvane::transfercore
