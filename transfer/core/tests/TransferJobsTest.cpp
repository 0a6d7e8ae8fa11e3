// The upload and download jobs over a host of fakes: what is read, what is
// written where and in which order, the file written, the status lines and
// the boxes of every end.
#include "corvane/transfercore/TransferJobs.h"

#include "SmallModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace corvane;
using namespace corvane::transfercore;
using smallmodel::Spec;

namespace {

// Runs Upload and Download against an in-memory host and then inspects what that host recorded. A
// Fixture builds a station over the small model and fills the drive's registers with values from
// 1000 up, while File() gives 5000 + index, so a value shows where it came from. Reads and writes
// both go through answer(), which can inject silence or a fault; accepted writes land in regs and
// writes. WriteFile and ReadFile share fileOnDisk, so an upload can feed the next download.
// Faults, cancel points and files have to be set before the job is called.
struct FakeHost : ITransferHost {
    // Registers of the drive, by address.
    std::map<int, int> regs;
    // Answers other than "accepted" by address (status code, call result).
    std::map<int, DriverAnswer> faults;
    int commError = 0;
    // Counts reads and writes together: with 3, calls 1 to 3 are answered and call 4 and those
    // after it are not.
    int answeredBeforeSilence = -1; // >= 0: every call after that many is unanswered
    int calls = 0;
    ParmFile fileOnDisk;
    int readFileResult = 0;
    int writeFileResult = 0;
    bool fileWritten = false;
    bool answerYes = true;
    // Compared with the number of accepted writes: -1 never cancels, 0 cancels at the first poll,
    // 2 lets two writes through.
    int cancelAfterWrites = -1;

    std::vector<std::pair<int, int>> writes; // (address, value) in order
    std::vector<int> reads;
    std::vector<std::string> statuses, boxes, questions, logs;
    std::map<int, S_PARM_VALUE> stored;
    // Ranges and positions share this list in call order; ranges go in negated so the two can be
    // told apart.
    std::vector<int> progress;
    bool shown = false;

    // Finds no text for any key, so the strings expected below are the built-in ones.
    std::string Text(std::string_view, std::string_view) override { return {}; }
    std::string ModelName(int code) override { return code == 6 ? "TM6" : "RK4"; }
    // Decides the fate of a read or a write. Silence is checked before the faults, so once the
    // drive has gone quiet a fault set for an address no longer matters.
    DriverAnswer answer(int address)
    {
        ++calls;
        if (answeredBeforeSilence >= 0 && calls > answeredBeforeSilence)
            return {0, 1, 9, 0};
        auto f = faults.find(address);
        if (f != faults.end())
            return f->second;
        return {};
    }
    // The address is logged before the answer is known, so reads also counts refused and
    // unanswered calls. Only an accepted read gets a value; an address without a register yields
    // 0.
    DriverAnswer Read(int address) override
    {
        reads.push_back(address);
        DriverAnswer a = answer(address);
        if (a.status == 0 && a.callResult == 0)
            a.value = regs[address];
        return a;
    }
    // Unlike reads, writes holds accepted calls only, so a refused write shows up as a gap in the
    // list and leaves the register as it was.
    DriverAnswer Write(int address, int value) override
    {
        DriverAnswer a = answer(address);
        if (a.status == 0 && a.callResult == 0) {
            writes.emplace_back(address, value);
            regs[address] = value;
        }
        return a;
    }
    int CommError() override { return commError; }
    // A result other than 0 keeps fileOnDisk and fileWritten unchanged, as if nothing had reached
    // the disk.
    int WriteFile(const ParmFile& f) override
    {
        if (writeFileResult == 0) {
            fileOnDisk = f;
            fileWritten = true;
        }
        return writeFileResult;
    }
    int ReadFile(ParmFile& f) override
    {
        if (readFileResult == 0)
            f = fileOnDisk;
        return readFileResult;
    }
    void Store(int index, S_PARM_VALUE e) override { stored[index] = e; }
    void Status(std::string t) override { statuses.push_back(std::move(t)); }
    void ProgressRange(int m) override { progress.push_back(-m); }
    void ProgressPos(int p) override { progress.push_back(p); }
    void ProgressShow(bool v) override { shown = v; }
    void Box(const std::string& t) override { boxes.push_back(t); }
    bool Ask(const std::string& t) override
    {
        questions.push_back(t);
        return answerYes;
    }
    // Polled by the job; it depends on writes alone, so during an upload only the value 0 can
    // cancel.
    bool Cancelled() override
    {
        return cancelAfterWrites >= 0 && static_cast<int>(writes.size()) >= cancelAfterWrites;
    }
    void Wait(int) override {}
    void Log(const std::string& l) override { logs.push_back(l); }
};

// station.spec points at the spec member of this same object, so a Fixture has to stay where it
// was built.
struct Fixture {
    Spec spec = smallmodel::SmallModel();
    TransferStation station;
    FakeHost host;
    JobOptions options{false, 0};

    Fixture()
    {
        station.found = true;
        station.key = "TCP_127.0.0.2";
        station.context.kind = parm::StationKind::Registered;
        station.context.hasAddressBase = true;
        station.context.addressBase = smallmodel::AddressBase;
        station.modelCode = 7;
        station.dataFileVersion = 0x103;
        // Major x 100 + minor: 103 is major 1, minor 3. The gate cases below are chosen around
        // this number.
        station.codeVersion = 103;
        station.parmTotal = 9;
        station.spec = &spec.spec;
        // One slot per group x 100 + code, so 300 for three groups. Address 0 marks each as not
        // read yet.
        station.table.assign(spec.Size(), S_PARM_VALUE{0, 0});
        // Distinct register values.
        for (int g = 0; g < spec.spec.nGroup; ++g)
            for (const S_PARA_INFO& p : spec.parms[g])
                host.regs[Spec::Address(g, p.nCode)] = 1000 + g * 100 + p.nCode;
    }
    // A file of this model with every entry set (value 5000 + index).
    ParmFile File(int codeVersion = 103)
    {
        ParmFile f;
        f.modelCode = 7;
        f.dataFileVersion = 0x103;
        f.codeVersion = codeVersion;
        f.parmTotal = 9;
        f.values = spec.Defaults();
        // Slots without a parameter keep address 0 and so hold no value. BAS 11 sits at index 111
        // and gets 5111.
        for (int i = 0; i < spec.Size(); ++i)
            if (f.values[i].nAddr)
                f.values[i].nValue = 5000 + i;
        return f;
    }
    // Turns the station into a keypad. Resetting the context drops the drive's address base, so a
    // job that still used it would show up in the addresses.
    void KeypadStation()
    {
        station.keypad = true;
        station.key = "Keypad";
        station.context = {};
        station.context.kind = parm::StationKind::Keypad;
        station.dataFileVersion = station.codeVersion = 0x0102;
    }
};

// Drive address of a parameter: BAS 11 is 256 + 11 + 0x100 = 523.
int addr(int g, int c) { return Spec::Address(g, c); }

} // namespace

TEST(Upload, ReadsListedParametersAndWritesTheFile)
{
    // Without the flag six parameters are listed: DRV 1 and 2 and BAS 1, 11, 12 and 90. With it
    // DRV 9 and the two of MAK join them, which makes nine.
    for (bool maker : {false, true}) {
        Fixture f;
        f.options.makerFlag = maker;
        f.station.table[0 * 100 + 50] = {addr(0, 50), 42}; // read earlier by another view
        const JobOutcome r = Upload(f.station, f.host, f.options);
        EXPECT_EQ(r.end, JobEnd::Done);
        ASSERT_TRUE(f.host.fileWritten);
        EXPECT_EQ(f.host.reads.size(), maker ? 9u : 6u);
        const auto& v = f.host.fileOnDisk.values;
        EXPECT_EQ(v[1].nValue, 1001);
        EXPECT_EQ(v[1].nAddr, addr(0, 1));
        EXPECT_EQ(v[190].nValue, 1190); // 0x4000 is read, only never written
        // The model has no code 50 in DRV, so no read touches this slot. Its 42 reaches the file
        // because the upload starts from the station's table and lays the fresh reads over it.
        EXPECT_EQ(v[50].nValue, 42);
        EXPECT_EQ(v[9].nAddr != 0, maker);
        EXPECT_EQ(v[205].nAddr != 0, maker);
        EXPECT_EQ(f.host.stored.size(), f.host.reads.size());
        EXPECT_EQ(f.host.fileOnDisk.modelCode, 7);
        EXPECT_EQ(f.host.fileOnDisk.codeVersion, 103);
        EXPECT_EQ(f.host.statuses.front(), "Upload... [DRV][1] Acc Time");
        EXPECT_FALSE(f.host.shown);
        EXPECT_EQ(f.host.statuses.back(), "");
    }
}

// Status 11 counts as refused, not as silence, so the upload goes on. The slot keeps its earlier
// 7, which goes into the file, and Store is not called for it.
TEST(Upload, RefusedReadKeepsTheEntry)
{
    Fixture f;
    f.station.table[101] = {addr(1, 1), 7};
    f.host.faults[addr(1, 1)] = {0, 1, 11, 0}; // exception 2
    EXPECT_EQ(Upload(f.station, f.host, f.options).end, JobEnd::Done);
    EXPECT_EQ(f.host.fileOnDisk.values[101].nValue, 7);
    EXPECT_FALSE(f.host.stored.count(101));
}

TEST(Upload, VanishedDriveWritesNoFile)
{
    // Silence at the fourth read.
    Fixture f;
    // DRV 1, DRV 2 and BAS 1 are answered; BAS 11 is the call that meets the silence.
    f.host.answeredBeforeSilence = 3;
    EXPECT_EQ(Upload(f.station, f.host, f.options).end, JobEnd::Failed);
    EXPECT_FALSE(f.host.fileWritten);
    EXPECT_EQ(f.host.stored.size(), 3u); // the reads made before stay
    ASSERT_EQ(f.host.boxes.size(), 1u);
    EXPECT_EQ(f.host.boxes[0], "Drive : TCP_127.0.0.2\nStatus is Communicaion Error");

    // The poll's error showing up after three reads.
    struct Host : FakeHost {
        // The error appears once three reads are logged. As exactly three reads are expected, the
        // job has to look at CommError before it makes the next one.
        int CommError() override { return reads.size() >= 3 ? 5 : 0; }
    };
    Fixture g;
    Host h;
    // A fresh FakeHost has no registers, so it takes the fixture's.
    h.regs = g.host.regs;
    EXPECT_EQ(Upload(g.station, h, g.options).end, JobEnd::Failed);
    EXPECT_FALSE(h.fileWritten);
    EXPECT_EQ(h.reads.size(), 3u);
    EXPECT_EQ(h.boxes.size(), 1u);
}

TEST(Upload, StationChecksAndCancel)
{
    Fixture f;
    f.station.found = false;
    EXPECT_EQ(Upload(f.station, f.host, f.options).end, JobEnd::NoStation);
    EXPECT_EQ(f.host.boxes.at(0), "TCP_127.0.0.2 is a wrong drive name");
    Fixture g;
    // Already true at the first poll, so the job has to end before any read and without a file.
    g.host.cancelAfterWrites = 0;
    EXPECT_EQ(Upload(g.station, g.host, g.options).end, JobEnd::Cancelled);
    EXPECT_FALSE(g.host.fileWritten);
    EXPECT_TRUE(g.host.reads.empty());
}

TEST(Download, InitOrderThenRegularPass)
{
    for (bool maker : {false, true}) {
        Fixture f;
        f.options.makerFlag = maker;
        // DRV 9 (hidden), BAS 11, BAS 12 (read-only), MAK 5 (maker), twice BAS 11.
        f.station.initOrder = {addr(0, 9), addr(1, 11), addr(1, 12), addr(2, 5), addr(1, 11)};
        f.host.fileOnDisk = f.File();
        f.host.fileOnDisk.values[2] = {0, 0}; // DRV 2 holds no value
        const JobOutcome r = Download(f.station, f.host, f.options);
        EXPECT_EQ(r.end, JobEnd::Done);
        // The first five writes are the initialisation order as given: attributes are ignored and
        // the repeated BAS 11 is sent twice. The regular pass then adds DRV 1 and BAS 1 only. DRV
        // 2 has no value, the hidden, read-only and 0x4000 parameters are filtered, and BAS 11 is
        // not sent again because the first pass wrote it. The maker flag changes none of this.
        const std::vector<std::pair<int, int>> expected = {
            {addr(0, 9), 5009},  {addr(1, 11), 5111}, {addr(1, 12), 5112}, {addr(2, 5), 5205},
            {addr(1, 11), 5111}, {addr(0, 1), 5001},  {addr(1, 1), 5101},
        };
        EXPECT_EQ(f.host.writes, expected);
        // The last status is the empty one that clears the line, so the result is the one before
        // it.
        EXPECT_EQ(f.host.statuses.at(f.host.statuses.size() - 2), "Download Success");
        EXPECT_TRUE(f.host.boxes.empty());
    }
}

// An address in the file only tells that the slot holds a value. The target is worked out from the
// slot's group and code and the station's base, so DRV 1 still goes to 257 whatever the file says.
TEST(Download, FileAddressesChooseNothing)
{
    Fixture f;
    f.host.fileOnDisk = f.File();
    f.host.fileOnDisk.values[1].nAddr = 0x382;     // run command
    f.host.fileOnDisk.values[101].nAddr = 4096 + 257; // a keypad address
    Download(f.station, f.host, f.options);
    for (const auto& w : f.host.writes) {
        EXPECT_NE(w.first, 0x382);
        EXPECT_NE(w.first, 4096 + 257);
    }
    EXPECT_EQ(f.host.writes.front().first, addr(0, 1));
}

TEST(Download, InitOrderOutsideTheModelIsSkipped)
{
    Fixture f;
    f.host.fileOnDisk = f.File();
    // The first entry lies below the base, BAS has no code 120, there is no group 7, and -1 is no
    // address. Code 120 needs its own check: 1 x 100 + 120 = 220 would land among the slots of
    // group 2. The four skipped entries give one log line in total.
    f.station.initOrder = {smallmodel::AddressBase - 5, addr(1, 120), addr(7, 1), -1, addr(1, 11)};
    EXPECT_EQ(Download(f.station, f.host, f.options).end, JobEnd::Done);
    EXPECT_EQ(f.host.writes.front(), std::make_pair(addr(1, 11), 5111));
    EXPECT_EQ(f.host.logs.size(), 1u);
}

TEST(Download, RefusedAndUnansweredWrites)
{
    // Exception 3 on BAS 1: the download goes on and ends failed.
    Fixture f;
    f.host.fileOnDisk = f.File();
    // Status 12 is a refusal, so BAS 11 is still written after it: three of the four planned
    // writes succeed.
    f.host.faults[addr(1, 1)] = {0, 1, 12, 0};
    JobOutcome r = Download(f.station, f.host, f.options);
    EXPECT_EQ(r.end, JobEnd::Failed);
    EXPECT_EQ(r.planned, 4); // DRV 1, DRV 2, BAS 1, BAS 11
    EXPECT_EQ(r.notWritten, 1);
    EXPECT_EQ(f.host.writes.size(), 3u);
    ASSERT_EQ(f.host.boxes.size(), 1u);
    EXPECT_EQ(f.host.boxes[0], "Download Fail\n1 of 4 parameters not written\n[BAS][1] Freq: ");
    EXPECT_NE(std::find(f.host.statuses.begin(), f.host.statuses.end(), "Download Fail"),
              f.host.statuses.end());
    EXPECT_EQ(std::find(f.host.statuses.begin(), f.host.statuses.end(), "Download Success"),
              f.host.statuses.end());

    // Silence after two writes: it stops there; the box counts every write
    // not made.
    Fixture g;
    g.host.fileOnDisk = g.File();
    g.host.answeredBeforeSilence = 2;
    r = Download(g.station, g.host, g.options);
    EXPECT_EQ(r.end, JobEnd::Failed);
    EXPECT_EQ(g.host.writes.size(), 2u);
    // Two answered writes plus the one that met the silence: BAS 1 is not retried and BAS 11 is
    // not attempted. Both count as not written, hence 2 of 4.
    EXPECT_EQ(g.host.calls, 3);
    EXPECT_EQ(r.notWritten, 2);
    EXPECT_EQ(g.host.boxes.at(0), "Download Fail\n2 of 4 parameters not written\n[BAS][1] Freq: ");
}

TEST(Download, GatesAndBadFiles)
{
    struct Case {
        int model, codeVersion, readResult;
        bool sizeDiffers, yes;
        JobEnd end;
        bool asked;
        size_t boxes;
    } cases[] = {
        {6, 103, 0, false, true, JobEnd::Refused, false, 1},  // another model
        {7, 203, 0, false, true, JobEnd::Refused, false, 1},  // another major
        {7, 104, 0, false, true, JobEnd::Refused, false, 1},  // higher minor
        {7, 102, 0, false, false, JobEnd::Refused, true, 0},  // lower minor, No
        {7, 102, 0, false, true, JobEnd::Done, true, 0},      // lower minor, Yes
        {7, 102, 0, true, true, JobEnd::Failed, true, 0},     // then the size
        {7, 103, 4, false, true, JobEnd::Failed, false, 0},   // damaged file
    };
    for (const Case& c : cases) {
        Fixture f;
        f.host.fileOnDisk = f.File(c.codeVersion);
        f.host.fileOnDisk.modelCode = c.model;
        if (c.sizeDiffers)
            f.host.fileOnDisk.values.resize(200);
        f.host.readFileResult = c.readResult;
        f.host.answerYes = c.yes;
        const JobOutcome r = Download(f.station, f.host, f.options);
        EXPECT_EQ(r.end, c.end) << c.codeVersion;
        EXPECT_EQ(f.host.questions.size(), c.asked ? 1u : 0u) << c.codeVersion;
        EXPECT_EQ(f.host.boxes.size(), c.boxes) << c.codeVersion;
        EXPECT_EQ(f.host.writes.empty(), c.end != JobEnd::Done) << c.codeVersion;
        if (c.end == JobEnd::Refused) {
            EXPECT_EQ(f.host.statuses.back(), "");
        }
        // Failed rows here show no box, so the status line is the place where the failure appears.
        if (c.end == JobEnd::Failed) {
            EXPECT_NE(std::find(f.host.statuses.begin(), f.host.statuses.end(), "Download Fail"),
                      f.host.statuses.end());
        }
    }
}

TEST(Download, RefusedReadOnlyInitOrderWriteIsExpected)
{
    Fixture f;
    f.host.fileOnDisk = f.File();
    f.station.initOrder = {addr(1, 12), addr(1, 11)};
    f.host.faults[addr(1, 12)] = {0, 1, 12, 0}; // the drive refuses the read-only one
    const JobOutcome r = Download(f.station, f.host, f.options);
    EXPECT_EQ(r.end, JobEnd::Done);
    // The refused BAS 12 is left out of planned and does not turn the result into a failure. Only
    // a refusal is forgiven this way; silence on the same parameter stops the job before BAS 11.
    EXPECT_EQ(r.planned, 4); // BAS 11 in pass 1; DRV 1, DRV 2, BAS 1 in pass 2
    EXPECT_TRUE(f.host.boxes.empty());
    // Unanswered, it still stops the download.
    Fixture g;
    g.host.fileOnDisk = g.File();
    g.station.initOrder = {addr(1, 12), addr(1, 11)};
    g.host.faults[addr(1, 12)] = {0, 1, 9, 0};
    EXPECT_EQ(Download(g.station, g.host, g.options).end, JobEnd::Failed);
    EXPECT_TRUE(g.host.writes.empty());
}

TEST(Download, CancelAfterPassOne)
{
    Fixture f;
    f.host.fileOnDisk = f.File();
    f.station.initOrder = {addr(1, 11)};
    // One write from each pass: BAS 11 from the initialisation order, then DRV 1 from the regular
    // one. Writes made before the cancel stay in the drive.
    f.host.cancelAfterWrites = 2;
    EXPECT_EQ(Download(f.station, f.host, f.options).end, JobEnd::Cancelled);
    ASSERT_EQ(f.host.writes.size(), 2u);
    EXPECT_EQ(f.host.writes[0].first, addr(1, 11));
    EXPECT_EQ(f.host.statuses.back(), "");
    EXPECT_FALSE(f.host.shown);
}

TEST(Keypad, RoundTripAtKeypadAddresses)
{
    Fixture f;
    f.KeypadStation();
    // Keypad registers sit at 4096 + group x 256 + code and hold values from 2000 up. The drive's
    // registers keep theirs from 1000 up, so a read at the wrong base gives a visibly wrong value.
    for (int g = 0; g < f.spec.spec.nGroup; ++g)
        for (const S_PARA_INFO& p : f.spec.parms[g])
            f.host.regs[g * 256 + p.nCode + 4096] = 2000 + g * 100 + p.nCode;
    ASSERT_EQ(Upload(f.station, f.host, f.options).end, JobEnd::Done);
    EXPECT_EQ(f.host.fileOnDisk.dataFileVersion, 0x0102);
    EXPECT_EQ(f.host.fileOnDisk.codeVersion, 0x0102);
    EXPECT_EQ(f.host.statuses.front(), " [DRV] Acc Time");

    f.host.reads.clear();
    f.host.statuses.clear();
    // Takes the file that the upload above left in fileOnDisk. Its version equals the keypad's, so
    // no question comes up.
    EXPECT_EQ(Download(f.station, f.host, f.options).end, JobEnd::Done);
    const std::vector<std::pair<int, int>> expected = {
        {4096 + 1, 2001}, {4096 + 2, 2002}, {4096 + 257, 2101}, {4096 + 256 + 11, 2111}};
    EXPECT_EQ(f.host.writes, expected);
    EXPECT_EQ(f.host.statuses.at(1), "[DRV][1] Acc Time");
    EXPECT_TRUE(f.host.questions.empty());

    // Another model: one box, nothing written.
    Fixture o;
    o.KeypadStation();
    // The version matches the keypad's, so the model alone causes the refusal. TM6 is the host's
    // name for the file's model code 6.
    o.host.fileOnDisk = o.File(0x0102);
    o.host.fileOnDisk.modelCode = 6;
    EXPECT_EQ(Download(o.station, o.host, o.options).end, JobEnd::Refused);
    EXPECT_EQ(o.host.boxes.at(0), "TM6 does not support Keypad \nKeypad is supported by RK4 Model");
    EXPECT_TRUE(o.host.writes.empty());

    // An unbound view: Msg20.
    Fixture u;
    u.KeypadStation();
    u.station.found = false;
    EXPECT_EQ(Upload(u.station, u.host, u.options).end, JobEnd::NoStation);
    EXPECT_EQ(u.host.boxes.at(0), "Keypad Communication Status is Error");
}
