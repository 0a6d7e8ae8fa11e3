// The upload and download jobs.
#include "corvane/transfercore/TransferJobs.h"

#include "corvane/parmcore/ParmRules.h"
#include "corvane/text.h"

#include <algorithm>
#include <set>
#include <utility>

namespace corvane::transfercore {

namespace {

// Runs a whole parameter transfer for one station, with every driver, file and user action going
// through the host. Both jobs check the station first, then walk the groups of its spec: an upload
// reads each listed parameter into the station's table and writes the file last, while a download
// reads the file first, passes a gate and then sends the values in two passes. ClassifyAnswer
// decides after each request whether the walk goes on. Message keys become text through one small
// object built at the start of each job.
class Texts {
public:
    // The lambda keeps a reference to the host, so the host has to outlive this object; both jobs
    // hold it as a local, which meets that.
    Texts(ITransferHost& host, bool keypad)
        : lookup_([&host](std::string_view s, std::string_view k) { return host.Text(s, k); }),
          keypad_(keypad)
    {
    }
    // The keypad flag matters here because UpDownText gives no built-in text for Msg08 and Msg09
    // on the keypad.
    std::string operator()(std::string_view key) const { return UpDownText(lookup_, key, keypad_); }
    std::string message(std::string_view key) const { return MessageText(lookup_, key); }
    const TextLookup& lookup() const { return lookup_; }

private:
    TextLookup lookup_;
    bool keypad_;
};

// Builds the table over the vector's own storage, so the vector must not be resized or reassigned
// while the table is in use.
parm::CParmValueTable tableOf(std::vector<S_PARM_VALUE>& v)
{
    return parm::CParmValueTable(v.data(), static_cast<int>(v.size()));
}

// The first checks of both drive jobs; false when the job ends here.
bool stationReady(const TransferStation& station, ITransferHost& host, const Texts& text)
{
    // The keypad is judged by the found flag alone; CommError is asked only for a drive, here and
    // again inside the upload loop.
    if (station.keypad) {
        if (!station.found) {
            host.Box(text("Msg20"));
            return false;
        }
        return true;
    }
    if (!station.found) {
        host.Box(station.key + " " + text("Msg13"));
        return false;
    }
    if (host.CommError() != 0) {
        host.Box("Drive : " + station.key + "\n" + text.message("AppMsg01"));
        return false;
    }
    return true;
}

// The final wait, then the status cleared and the progress hidden.
void finish(ITransferHost& host, const JobOptions& options)
{
    // The wait comes first so that the result text stays readable before it is cleared.
    host.Wait(options.finalWaitMs);
    host.Status({});
    host.ProgressShow(false);
}

// Ends at once, with no wait and no box. The counts in the outcome stay 0 even when a download had
// already sent some writes, and nothing already stored or sent is undone.
JobOutcome cancelled(ITransferHost& host)
{
    host.Status({});
    host.ProgressShow(false);
    return {JobEnd::Cancelled};
}

} // namespace

JobOutcome Upload(TransferStation& station, ITransferHost& host, const JobOptions& options)
{
    const Texts text(host, station.keypad);
    if (!stationReady(station, host, text))
        return {JobEnd::NoStation};

    const S_PARA_SPEC* spec = station.spec;
    const bool maker = options.makerFlag;
    // With the keypad this is false, and the short-circuit then keeps Cancelled from being called
    // at all.
    const bool canCancel = !station.keypad;
    if (canCancel && host.Cancelled())
        return cancelled(host);
    // CountListed applies the same IsListed test as the loop below, so the step counter is
    // measured against a matching maximum.
    const int n = CountListed(spec, maker);
    host.ProgressRange(n);
    host.ProgressShow(true);

    const parm::CParmValueTable table = tableOf(station.table);
    const std::string prefix = station.keypad ? text("Msg23") : text("Msg10");
    int step = 0;
    bool vanished = false;
    // The flag is part of the loop condition because the break inside leaves only the parameter
    // loop.
    for (int g = 0; spec && spec->pGroup && g < spec->nGroup && !vanished; ++g) {
        if (canCancel && host.Cancelled())
            return cancelled(host);
        const S_GROUP_INFO& group = spec->pGroup[g];
        if (!maker && parmcore::IsHiddenRow(group.nAttr, 0, false))
            continue;
        const std::string groupName = GroupName(group);
        for (int p = 0; group.pParam && p < group.nParam; ++p) {
            if (canCancel && host.Cancelled())
                return cancelled(host);
            const S_PARA_INFO& parm = group.pParam[p];
            if (!IsListed(group.nAttr, parm.nAttr, maker))
                continue;
            // Counted before the address and table checks, so a parameter that is skipped there
            // still moves the progress on.
            ++step;
            host.Status(station.keypad
                            ? KeypadUploadStatusLine(prefix, groupName, ParmName(parm))
                            : DriveStatusLine(prefix, groupName, parm.nCode, ParmName(parm)));
            host.ProgressPos(step);
            // Asked before each drive read, so a station already reported as lost ends the upload
            // without one more request.
            if (!station.keypad && host.CommError() != 0) {
                vanished = true;
                break;
            }
            const int address = parm::GetParmAddress(station.context, g, parm.nCode);
            S_PARM_VALUE* entry = table.Entry(g, parm.nCode);
            if (address < 0 || !entry)
                continue;
            // A refused read does not end the upload. The table entry then keeps what it held when
            // the job began, and that older value goes into the file.
            const DriverAnswer a = host.Read(address);
            const Answer answer = ClassifyAnswer(a.callResult, a.status);
            if (answer == Answer::Unanswered) {
                vanished = true;
                break;
            }
            // An accepted request can still carry an error flag, and its value is then not used. A
            // good one updates the job's table first, because the host is handed that same entry,
            // now with this station's address in it.
            if (answer == Answer::Accepted && a.error == 0) {
                *entry = {address, a.value};
                host.Store(parm::GetParmIndex(g, parm.nCode), *entry);
            }
        }
    }

    // No file call was made, so fileResult stays 0. Values passed to Store before the break remain
    // with the host.
    if (vanished) {
        host.Status(text("Msg06"));
        host.Box(station.keypad ? text("Msg20")
                                : "Drive : " + station.key + "\n" + text.message("AppMsg01"));
        finish(host, options);
        return {JobEnd::Failed};
    }

    host.Status(text("Msg11"));
    ParmFile file;
    file.modelCode = station.modelCode;
    file.dataFileVersion = station.dataFileVersion;
    file.codeVersion = station.codeVersion;
    file.parmTotal = station.parmTotal;
    // Copied only after the walk, so the file holds the fresh reads together with the untouched
    // entries.
    file.values = station.table;
    // A non-zero result is passed on in the outcome. This failure shows only the status text,
    // without a box.
    const int result = host.WriteFile(file);
    host.Status(result == 0 ? text("Msg05") : text("Msg06"));
    finish(host, options);
    return {result == 0 ? JobEnd::Done : JobEnd::Failed, result};
}

namespace {

// One write of the first pass: the address comes from the init order, the value from the file.
struct PlannedWrite {
    int group = 0;
    int code = 0;
    int address = 0;
    int value = 0;
    bool readOnly = false; // an init-order write of a read-only parameter
};

// Holds the first failed write only; later ones show up just in the count. The any flag is needed
// because group 0 and code 0 can be real positions.
struct Failure {
    bool any = false;
    int group = 0;
    int code = 0;
    int status = 0;
};

// An init-order address can pass the range checks without having a parameter record, so a missing
// record gives an empty name.
std::string parmNameAt(const S_PARA_SPEC* spec, int group, int code)
{
    const S_PARA_INFO* info = parm::FindParmInfo(group, code, spec);
    return info ? ParmName(*info) : std::string();
}

} // namespace

JobOutcome Download(TransferStation& station, ITransferHost& host, const JobOptions& options)
{
    const Texts text(host, station.keypad);
    if (!stationReady(station, host, text))
        return {JobEnd::NoStation};
    const S_PARA_SPEC* spec = station.spec;
    // Becomes 0 when the spec or its group array is missing, so the loops below can index pGroup
    // without testing it again.
    const int groups = spec && spec->pGroup ? spec->nGroup : 0;
    host.Status(text("Msg07"));

    // Overwrites only the end of the outcome it is given, so counts and the file result survive.
    // An empty box text means that just the status is shown.
    auto failureEnd = [&](JobOutcome outcome, const std::string& box) {
        outcome.end = JobEnd::Failed;
        host.Status(text("Msg09"));
        if (!box.empty())
            host.Box(box);
        finish(host, options);
        return outcome;
    };
    // Clears the status set above. The progress needs no hiding, since it is first shown after the
    // gate.
    auto refusalEnd = [&] {
        host.Status({});
        return JobOutcome{JobEnd::Refused};
    };

    ParmFile file;
    const int read = host.ReadFile(file);
    // A read that reports success but brings no entries is given the result 1, so that the outcome
    // still carries a non-zero file result.
    if (read != 0 || file.values.empty())
        return failureEnd({JobEnd::Failed, read != 0 ? read : 1}, {});

    const GateResult gate =
        station.keypad
            ? KeypadDownloadGate(file.modelCode, file.codeVersion, station.modelCode,
                                 station.codeVersion, host.ModelName(file.modelCode),
                                 text.lookup())
            : DriveDownloadGate(file.modelCode, file.codeVersion, station.modelCode,
                                station.codeVersion, text.lookup());
    if (gate.verdict == GateVerdict::Refuse) {
        host.Box(gate.text);
        return refusalEnd();
    }
    // Answering No ends the job exactly like a refusal by the gate, before any write.
    if (gate.verdict == GateVerdict::Ask && !host.Ask(gate.text))
        return refusalEnd();

    // Entries are found by group and code in both tables, so a file of another size has a
    // different layout and is turned away.
    if (file.values.size() != station.table.size())
        return failureEnd({JobEnd::Failed}, {});

    const bool canCancel = !station.keypad;
    if (canCancel && host.Cancelled())
        return cancelled(host);
    // The maker flag is fixed to false, so a download does not follow options.makerFlag.
    const int n = CountListed(spec, false);
    host.ProgressRange(n);
    host.ProgressShow(true);

    // Must come after ReadFile, which fills the vector this table points into.
    const parm::CParmValueTable fileTable = tableOf(file.values);

    // Pass 1: the model's initialisation order (drives only).
    std::vector<PlannedWrite> pass1;
    // Table indexes handled by the first pass; the second pass skips them so that no parameter is
    // sent by both.
    std::set<int> initIndexes;
    int outside = 0;
    if (!station.keypad) {
        for (int address : station.initOrder) {
            int g = -1;
            int c = -1;
            // The range checks stand before Entry, so a failed split, which may leave -1 in g or
            // c, never reaches the table.
            if (parm::SplitParmAddress(station.context, address, &g, &c) != 1 || g < 0 ||
                g >= groups || c < 0 || c >= parm::CodesPerGroup || !fileTable.Entry(g, c)) {
                ++outside;
                continue;
            }
            // Recorded before the ShouldWrite test: an entry rejected there is not picked up by
            // the second pass either.
            initIndexes.insert(parm::GetParmIndex(g, c));
            const S_PARM_VALUE* entry = fileTable.Entry(g, c);
            // Both attributes are passed as 0, so the parameter's own attributes have no say in
            // this pass; the read-only bit is looked up separately.
            if (ShouldWrite(0, 0, entry->nAddr, WritePass::InitOrder)) {
                const S_PARA_INFO* info = parm::FindParmInfo(g, c, spec);
                const bool readOnly = info && (info->nAttr & parmcore::ReadOnlyBit) != 0;
                pass1.push_back({g, c, address, entry->nValue, readOnly});
            }
        }
        if (outside > 0)
            host.Log(station.key + ": " + text::formatInt(outside) +
                     " initialisation-order addresses lie outside the model and are skipped");
    }

    // Pass 2 (and the keypad): every visible, writable parameter. A drive
    // refuses a write to a read-only parameter; the init order still sends
    // it, but it is not counted as a write the download has to make.
    int planned = 0;
    for (const PlannedWrite& w : pass1)
        planned += w.readOnly ? 0 : 1;
    // These tests must stay in step with those before the send in the second pass, because
    // notWritten is the difference between the two counts.
    for (int g = 0; g < groups; ++g) {
        const S_GROUP_INFO& group = spec->pGroup[g];
        for (int p = 0; group.pParam && p < group.nParam; ++p) {
            const S_PARA_INFO& parm = group.pParam[p];
            const S_PARM_VALUE* entry = fileTable.Entry(g, parm.nCode);
            if (entry && ShouldWrite(group.nAttr, parm.nAttr, entry->nAddr, WritePass::Regular) &&
                !initIndexes.count(parm::GetParmIndex(g, parm.nCode)) &&
                parm::GetParmAddress(station.context, g, parm.nCode) >= 0)
                ++planned;
        }
    }

    int accepted = 0;
    Failure first;
    bool stopped = false;
    // Performs one write and books its answer. A read-only write never raises accepted, which
    // matches its absence from planned, and its refusal is no failure. If it stays unanswered, it
    // is recorded and stops the job like any other.
    auto send = [&](int g, int c, int address, int value, bool readOnly) {
        const DriverAnswer a = host.Write(address, value);
        const Answer answer = ClassifyAnswer(a.callResult, a.status);
        if (answer == Answer::Accepted) {
            accepted += readOnly ? 0 : 1;
            return;
        }
        if (answer == Answer::Refused && readOnly)
            return;
        if (!first.any)
            first = {true, g, c, a.status};
        // A refused write is counted and the download goes on; the first
        // unanswered one stops it.
        if (answer == Answer::Unanswered)
            stopped = true;
    };

    // Sent in the order of the station's list, before any regular parameter, and without status or
    // progress steps.
    for (const PlannedWrite& w : pass1) {
        send(w.group, w.code, w.address, w.value, w.readOnly);
        if (stopped)
            break;
    }

    int step = 0;
    const std::string prefix = text("Msg24");
    for (int g = 0; g < groups && !stopped; ++g) {
        if (canCancel && host.Cancelled())
            return cancelled(host);
        const S_GROUP_INFO& group = spec->pGroup[g];
        if (parmcore::IsHiddenRow(group.nAttr, 0, false))
            continue;
        const std::string groupName = GroupName(group);
        for (int p = 0; group.pParam && p < group.nParam && !stopped; ++p) {
            if (canCancel && host.Cancelled())
                return cancelled(host);
            const S_PARA_INFO& parm = group.pParam[p];
            if (parmcore::IsHiddenRow(group.nAttr, parm.nAttr, false))
                continue;
            // Read-only and init-order parameters count here too although they are not sent below;
            // the progress follows the listed parameters, not the writes.
            ++step;
            host.Status(station.keypad
                            ? KeypadDownloadStatusLine(groupName, parm.nCode, ParmName(parm))
                            : DriveStatusLine(prefix, groupName, parm.nCode, ParmName(parm)));
            host.ProgressPos(step);
            const S_PARM_VALUE* entry = fileTable.Entry(g, parm.nCode);
            if (!entry || !ShouldWrite(group.nAttr, parm.nAttr, entry->nAddr, WritePass::Regular) ||
                initIndexes.count(parm::GetParmIndex(g, parm.nCode)))
                continue;
            const int address = parm::GetParmAddress(station.context, g, parm.nCode);
            if (address < 0)
                continue;
            send(g, parm.nCode, address, entry->nValue, false);
        }
    }

    // With 5 init-order writes, one of them read-only, and 20 regular ones, planned is 24. If two
    // are refused, accepted is 22 and the box says 2 of 24.
    JobOutcome outcome{JobEnd::Done, 0, planned, planned - accepted};
    if (first.any) {
        std::string box = text("Msg09");
        box += "\n" + text::formatInt(outcome.notWritten) + " of " + text::formatInt(planned) +
               " parameters not written\n";
        // The group is compared with groups again because this index comes from a stored failure,
        // not from a loop bound.
        box += "[" + (first.group < groups ? GroupName(spec->pGroup[first.group]) : std::string()) +
               "][" + text::formatInt(first.code) + "] " + parmNameAt(spec, first.group, first.code) +
               ": " + parmcore::GetCommErrorText(first.status, text.lookup());
        return failureEnd(outcome, box);
    }
    host.Status(text("Msg08"));
    finish(host, options);
    return outcome;
}

} // namespace corvane::transfercore
