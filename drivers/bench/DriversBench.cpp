// drivers_bench: our driver libraries against a plain libmodbus client, in
// alternating rounds against the same simulated station, and the monitoring
// load of a full TCP bus. Prints each figure beside its peer with the ratio
// and exits non-zero when one misses its limit.
#include "Netlane.h"
#include "Serlane.h"

#include "corvane/drivesim/Simulator.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ds = corvane::drivesim;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Rounds of each comparison; ours and the peer alternate round by round.
constexpr int singleRounds = 200;
// With 200 rounds this gives 2000 samples a side, so the 99th percentile has 20 samples above it.
// Fewer rounds or operations would leave that figure resting on a handful of outliers.
constexpr int singleOps = 10;
constexpr int uploadRounds = 10;
// Counts the reads in one timed upload and also the registers that benchImage fills from
// uploadBase on, so the two cannot drift apart.
constexpr int uploadReads = 1000;
constexpr int rtuRounds = 10;
constexpr int rtuOps = 100;
constexpr auto loadDuration = 30s;
constexpr int loadStations = 32;
// No more than 8: a point is recognized by the low 3 bits of its address, and 0x310 to 0x317 use
// up the values 0 to 7.
constexpr int loadPoints = 8;

// The first of the 1,000 distinct addresses the upload reads.
constexpr std::uint16_t uploadBase = 0x4000;
// The monitored points of a station: low 3 bits distinct, as tags need.
constexpr std::uint16_t pointBase = 0x310;

const char* const tcpChannelName = "TCP_CH";
const char* const rtuChannelName = "RTU_CH";
const char* const rtuStationName = "RTU_1";
// main appends this name to "CORVANE_" to form the environment variable that holds the path of the
// simulated serial link.
const char* const rtuComName = "COM61";

// Fills a fixed text field of a record. Text of N characters or more is cut to N - 1, so the zero
// terminator always fits.
template <std::size_t N>
void setText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// std::to_chars writes no terminator, so the string is built from the end pointer it returns. The
// result does not depend on the locale.
std::string fixed(double v, int decimals)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Text that fills or exceeds its column still gets one space, which shifts the rest of the row but
// keeps two cells from running together.
std::string padded(const std::string& s, std::size_t width)
{
    return s.size() >= width ? s + ' ' : s + std::string(width - s.size(), ' ');
}

// Takes a copy because it sorts. The rank is rounded to the nearest sample with no interpolation:
// for 2000 samples, 0.99 gives 0.99 * 1999 + 0.5 = 1979.51, so index 1979.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Goes through whole nanoseconds so that fractions of a microsecond survive: 1500 ns becomes 1.5.
double micros(Clock::duration d)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count())
        / 1000.0;
}

// One line of the table. A row without peer compares `ours` with the limit
// itself (at most, or at least when `atLeast`).
struct Row {
    std::string name;
    std::string unit;
    double ours = 0;
    std::optional<double> peer;
    // A ratio of ours to the peer when a peer is set, otherwise a bound in the row's own unit.
    double limit = 0;
    bool atLeast = false;
    bool valid = true; // false: the measurement itself failed
    // Applies to our figure; the peer's is printed with one decimal.
    int decimals = 1;

    // A failed measurement never passes, whatever its numbers say. With a peer, 120 us against 100
    // us gives 1.2 and meets a limit of 1.5.
    bool ok() const
    {
        if (!valid)
            return false;
        // A peer figure of 0, as percentile returns for no samples, fails the row instead of
        // dividing by zero.
        if (peer)
            return *peer > 0 && ours / *peer <= limit;
        return atLeast ? ours >= limit : ours <= limit;
    }
};

// Filled by the measurement functions in the order they run. Being global, it keeps the rows
// gathered so far when a later measurement throws.
std::vector<Row> rows;

void printRows()
{
    std::cout << '\n'
              << padded("measurement", 44) << padded("ours", 14) << padded("peer", 14)
              << padded("ratio", 8) << padded("limit", 12) << "result\n";
    bool all = true;
    for (const Row& r : rows) {
        std::string limit;
        std::string ratio = "-";
        std::string peer = "-";
        if (r.peer) {
            peer = fixed(*r.peer, 1) + ' ' + r.unit;
            ratio = *r.peer > 0 ? fixed(r.ours / *r.peer, 2) : "-";
            limit = "<= " + fixed(r.limit, 1) + "x";
        } else {
            // Printed without decimals, which suits the whole-number limits of the rows without
            // peer (8, 250 and 0); a fractional limit would show rounded.
            limit = std::string(r.atLeast ? ">= " : "<= ") + fixed(r.limit, 0);
        }
        // MISSED is a valid figure beyond its limit; FAILED means that the measurement itself did
        // not work.
        std::cout << padded(r.name, 44) << padded(fixed(r.ours, r.decimals) + ' ' + r.unit, 14)
                  << padded(peer, 14) << padded(ratio, 8) << padded(limit, 12)
                  << (r.ok() ? "ok" : (r.valid ? "MISSED" : "FAILED")) << '\n';
        all = all && r.ok();
    }
    std::cout << (all ? "\nall figures met\n" : "\nsome figures missed\n");
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

S_CHANNEL tcpChannel()
{
    S_CHANNEL c{};
    setText(c.channelName, tcpChannelName);
    c.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    c.pollPeriodMs = 10;
    // The same one second that Peer::connect sets, so a lost reply costs both sides the same wait
    // per attempt.
    c.responseTimeoutMs = 1000;
    c.retryCount = 3;
    return c;
}

S_STATION tcpStation(const ds::Station& s)
{
    S_STATION st{};
    setText(st.channelName, tcpChannelName);
    // loadFigures rebuilds this name from the address when it deletes its stations, so a change to
    // the pattern must be made there too.
    setText(st.stationName, "TCP_" + s.host());
    st.protocol = DRIVER_PROTOCOL_MODBUS_TCP;
    setText(st.address, s.host());
    // The stations are added with port 0, so the port to connect to has to come from the
    // simulator's station.
    st.tcpPort = s.port();
    st.slaveAddress = 1;
    return st;
}

S_CHANNEL rtuChannel()
{
    S_CHANNEL c{};
    setText(c.channelName, rtuChannelName);
    c.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    c.pollPeriodMs = 10;
    c.responseTimeoutMs = 1000;
    c.retryCount = 3;
    setText(c.comPort, rtuComName);
    // Baud rate and data bits match those Peer::rtu hands to libmodbus; change them together to
    // keep the comparison fair.
    c.baudRate = 19200;
    c.parity = 0;
    c.dataBits = 8;
    c.stopBits = 0;
    c.rtsControl = 0;
    return c;
}

S_STATION rtuStation(int slave)
{
    // The address and TCP port stay zero: on the serial line the slave address picks the drive.
    S_STATION st{};
    setText(st.channelName, rtuChannelName);
    setText(st.stationName, rtuStationName);
    st.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
    st.slaveAddress = slave;
    return st;
}

// The default of -1 lies outside the 0 to 65535 of a word register, so it cannot be mistaken for a
// value that was read. Writes pass their own value.
S_POINT_VAL item(const char* channel, const std::string& station, std::uint16_t address,
                 int value = -1)
{
    S_POINT_VAL v{};
    setText(v.channelName, channel);
    setText(v.stationName, station);
    v.registerAddress = address;
    v.dataType = DRIVER_TYPE_WORD;
    v.value = value;
    return v;
}

S_POINT point(const char* channel, const std::string& station, std::uint16_t address)
{
    S_POINT p{};
    setText(p.channelName, channel);
    setText(p.stationName, station);
    p.registerAddress = address;
    p.dataType = DRIVER_TYPE_WORD;
    return p;
}

// ---------------------------------------------------------------------------
// Ours and the peer, one operation each
// ---------------------------------------------------------------------------

class Peer {
public:
    // Makes the context without connecting; connect() opens the connection and reports failure.
    static Peer tcp(const ds::Station& s)
    {
        return Peer(modbus_new_tcp(s.host().c_str(), s.port()), true);
    }
    static Peer rtu(const std::filesystem::path& link, int slave)
    {
        Peer p(modbus_new_rtu(link.c_str(), 19200, 'N', 8, 1), false);
        // On RTU the slave address is part of the frame, so it must be set before the first
        // request. A null context has already thrown in the constructor.
        modbus_set_slave(p.ctx_, slave);
        return p;
    }
    // Leaves the source with a null context, so that its destructor does not free the context a
    // second time.
    Peer(Peer&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)), tcp_(o.tcp_) {}
    ~Peer()
    {
        if (ctx_) {
            // modbus_free releases the context but does not close the connection, so closing comes
            // first.
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    bool connect()
    {
        modbus_set_response_timeout(ctx_, 1, 0);
        return modbus_connect(ctx_) == 0;
    }
    // Keeps the context, so connect() can open the same line again; rtuFigures does this in each
    // round.
    void close() { modbus_close(ctx_); }
    // libmodbus returns the number of registers read, or -1 on failure, so success here is exactly
    // 1.
    bool read(std::uint16_t address, std::uint16_t& value)
    {
        return modbus_read_registers(ctx_, wire(address), 1, &value) == 1;
    }
    bool write(std::uint16_t address, std::uint16_t value)
    {
        return modbus_write_register(ctx_, wire(address), value) == 1;
    }

private:
    Peer(modbus_t* ctx, bool tcp) : ctx_(ctx), tcp_(tcp)
    {
        if (!ctx_)
            throw std::runtime_error("cannot make a libmodbus context");
    }
    // The bench gives both sides the same address. Over TCP the peer sends it unchanged, over RTU
    // one lower: 0x301 goes out as 0x300. Address 0 would wrap to 0xFFFF on RTU.
    std::uint16_t wire(std::uint16_t a) const
    {
        return tcp_ ? a : static_cast<std::uint16_t>(a - 1);
    }

    modbus_t* ctx_;
    bool tcp_;
};

// A zeroed record passes this test too, so a caller that reuses records must spoil them first, as
// loadFigures does.
bool good(const S_POINT_VAL& v)
{
    return v.error == 0 && v.status == DRIVER_STATUS_OK;
}

// Repeats `op` until it succeeds (the first steps after a configuration
// export end not ready); false when it never did within 10 s.
bool warmUp(const std::function<bool()>& op)
{
    const auto until = Clock::now() + 10s;
    // The deadline is checked between tries, so an operation that blocks can carry the wait beyond
    // 10 s.
    while (Clock::now() < until) {
        if (op())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Samples {
    std::vector<double> ours;
    std::vector<double> peer;
    // Counts both sides together. A failed operation keeps its time in the samples, but a single
    // failure makes the rows invalid.
    int failures = 0;
};

// Alternating rounds: `rounds` × (`ops` of ours, `ops` of the peer).
Samples alternate(int rounds, int ops, const std::function<bool(int)>& ours,
                  const std::function<bool(int)>& peer,
                  const std::function<void()>& beforeOurs = {},
                  const std::function<void()>& beforePeer = {})
{
    Samples s;
    for (int r = 0; r < rounds; ++r) {
        // The hooks run before the clock starts, so switching a port over never shows up in the
        // samples.
        if (beforeOurs)
            beforeOurs();
        for (int i = 0; i < ops; ++i) {
            // Both sides are called through std::function inside the timed span, so that small
            // cost falls on each alike.
            const auto t = Clock::now();
            if (!ours(i))
                ++s.failures;
            s.ours.push_back(micros(Clock::now() - t));
        }
        if (beforePeer)
            beforePeer();
        for (int i = 0; i < ops; ++i) {
            const auto t = Clock::now();
            if (!peer(i))
                ++s.failures;
            s.peer.push_back(micros(Clock::now() - t));
        }
    }
    return s;
}

void addLatencyRows(const std::string& name, const Samples& s, double medianLimit,
                    std::optional<double> p99Limit)
{
    // Both rows are invalid as soon as one operation failed on either side, since a quick failure
    // would otherwise improve the figure.
    rows.push_back({name + ", median", "us", percentile(s.ours, 0.5), percentile(s.peer, 0.5),
                    medianLimit, false, s.failures == 0});
    if (p99Limit)
        rows.push_back({name + ", 99th percentile", "us", percentile(s.ours, 0.99),
                        percentile(s.peer, 0.99), *p99Limit, false, s.failures == 0});
    if (s.failures)
        std::cerr << "drivers_bench: " << name << ": " << s.failures << " operations failed\n";
}

// ---------------------------------------------------------------------------
// The measurements
// ---------------------------------------------------------------------------

ds::StationImage benchImage(const ds::StationImage& model)
{
    // Works on a copy so that the other measurements keep the plain model. The registers 0x4000 to
    // 0x43E7 get the values 0 to 999.
    ds::StationImage image = model;
    for (int i = 0; i < uploadReads; ++i)
        image.set(static_cast<std::uint16_t>(uploadBase + i), i);
    return image;
}

void tcpFigures(ds::Simulator& sim, const ds::StationImage& model)
{
    ds::Station& s = sim.addTcp("127.0.0.40", 0, benchImage(model));
    S_STATION st = tcpStation(s);
    const std::string name = st.stationName;
    // The channel settings come from the template that main saves beforehand, so
    // MT_SaveChannelInfo has to run first.
    MT_SaveStation(name.c_str(), st);
    Peer peer = Peer::tcp(s);
    if (!peer.connect())
        throw std::runtime_error("the peer cannot connect to " + s.name());

    // The return code covers the call as a whole and the record its own outcome, so both are
    // checked.
    const auto ourRead = [&](std::uint16_t address) {
        S_POINT_VAL v = item(tcpChannelName, name, address);
        return MT_GetValue(1, &v) == 0 && good(v);
    };
    const auto ourWrite = [&](std::uint16_t address, int value) {
        S_POINT_VAL v = item(tcpChannelName, name, address, value);
        return MT_SetValue(1, &v) == 0 && good(v);
    };
    // Keeps the steps that end not ready after the station was saved out of the samples.
    if (!warmUp([&] { return ourRead(0x300); }))
        throw std::runtime_error("Netlane never read " + s.name());

    std::cout << "TCP single read and write ..." << std::endl;
    std::uint16_t v = 0;
    // Each side may take 1.5 times the peer's median but 3 times its 99th percentile. The peer's
    // value lands in v and is not compared.
    addLatencyRows("TCP single read", alternate(singleRounds, singleOps,
                       [&](int) { return ourRead(0x301); },
                       [&](int) { return peer.read(0x301, v); }),
                   1.5, 3.0);
    // The index restarts each round, so with 10 operations both sides write 100 to 109 over and
    // over.
    addLatencyRows("TCP single write", alternate(singleRounds, singleOps,
                       [&](int i) { return ourWrite(0x383, 100 + i % 50); },
                       [&](int i) { return peer.write(0x383, static_cast<std::uint16_t>(100 + i % 50)); }),
                   1.5, 3.0);

    // Upload-like: 1,000 sequential reads of distinct addresses, as a total.
    const auto upload = [&](const std::string& label, double limit) {
        std::cout << label << " ..." << std::endl;
        // One operation is a whole upload, so each side ends up with ten totals rather than ten
        // thousand single reads.
        Samples s = alternate(uploadRounds, 1,
            [&](int) {
                bool ok = true;
                // The read stands before "&& ok" so that it still runs after a failure; the other
                // way round, one failed read would skip the rest and shorten the total.
                for (int i = 0; i < uploadReads; ++i)
                    ok = ourRead(static_cast<std::uint16_t>(uploadBase + i)) && ok;
                return ok;
            },
            [&](int) {
                bool ok = true;
                for (int i = 0; i < uploadReads; ++i)
                    ok = peer.read(static_cast<std::uint16_t>(uploadBase + i), v) && ok;
                return ok;
            });
        // Mean time of one upload in milliseconds: ten totals of 250000 us give 250.
        const auto total = [](const std::vector<double>& us) {
            double sum = 0;
            for (double x : us)
                sum += x;
            return sum / static_cast<double>(us.size()) / 1000.0;
        };
        rows.push_back({label, "ms", total(s.ours), total(s.peer), limit, false, s.failures == 0});
    };
    upload("upload-like, 1000 reads", 1.5);

    // The same while the station monitors 8 points and copy-outs run every
    // 10 ms.
    std::vector<S_POINT> points;
    std::vector<S_POINT_VAL> copies;
    for (int i = 0; i < loadPoints; ++i) {
        points.push_back(point(tcpChannelName, name, static_cast<std::uint16_t>(pointBase + i)));
        copies.push_back(item(tcpChannelName, name, static_cast<std::uint16_t>(pointBase + i)));
    }
    MT_AddMonitoring(static_cast<int32_t>(points.size()), points.data());
    std::atomic<bool> copying{true};
    // The thread uses copies and copying by reference, so it must be joined before this function
    // returns.
    std::thread copier([&] {
        while (copying) {
            MT_GetMonitorValue(static_cast<int32_t>(copies.size()), copies.data());
            std::this_thread::sleep_for(10ms);
        }
    });
    // Registering the points changes the configuration, so the first reads may again end not
    // ready. Should this never succeed, the failures show up in the upload's row.
    warmUp([&] { return ourRead(0x300); });
    upload("upload-like, 1000 reads, 8 points monitored", 2.0);
    // Clear the flag before joining, or the copier would loop for ever.
    copying = false;
    copier.join();
    MT_DelStation(tcpChannelName, name.c_str());
}

void rtuFigures(ds::Simulator& sim, const ds::StationImage& model,
                const std::filesystem::path& link)
{
    ds::RtuLink& l = sim.addRtuLink(link);
    sim.addRtuSlave(l, 1, model);
    S_CHANNEL ch = rtuChannel();
    // The channel is filed first because the station refers to it by name; if it is refused, the
    // station is not tried.
    if (MR_SaveChannel(rtuChannelName, ch) != 0 || MR_SaveStation("", rtuStation(1)) != 0)
        throw std::runtime_error("Serlane refused the channel or the station");
    const auto ourRead = [&](std::uint16_t address) {
        S_POINT_VAL v = item(rtuChannelName, rtuStationName, address);
        return MR_GetValue(1, &v) == 0 && good(v);
    };
    if (!warmUp([&] { return ourRead(0x300); }))
        throw std::runtime_error("Serlane never read slave 1 on " + link.string());

    std::cout << "RTU overhead ..." << std::endl;
    Peer peer = Peer::rtu(link, 1);
    std::uint16_t v = 0;
    bool peerConnected = true;
    // Ours and the peer use the same serial link, so the hooks hand it over each round and neither
    // side reads while the other has it open.
    const Samples s = alternate(rtuRounds, rtuOps,
        [&](int) { return ourRead(0x301); },
        [&](int) { return peerConnected && peer.read(0x301, v); },
        [&] {
            // Close the peer before our channel resumes. In the first round the peer is not yet
            // connected and the channel is already running, so both calls find nothing to change.
            peer.close();
            int32_t result = 1;
            MR_ResumeChannel(ch, &result);
            // Absorbs the first reads after resuming, which would otherwise count as failures or
            // slow samples.
            warmUp([&] { return ourRead(0x300); });
        },
        [&] {
            int32_t result = 1;
            // Our worker stops before the peer opens the link, or the two could take each other's
            // replies.
            MR_PauseChannel(ch, &result);
            // If this fails, the peer's reads of the round count as failures at once instead of
            // being tried on a closed link.
            peerConnected = peer.connect();
        });
    addLatencyRows("RTU read (pty, RTS control off)", s, 1.5, std::nullopt);
    peer.close();
    int32_t result = 1;
    // The last round ended with the peer's turn, which left our channel paused; it is resumed
    // before it is deleted.
    MR_ResumeChannel(ch, &result);
    MR_DelChannel(rtuChannelName);
}

void loadFigures(ds::Simulator& sim, const ds::StationImage& model)
{
    std::cout << "load: " << loadStations << " TCP stations x " << loadPoints << " points, "
              << std::chrono::duration_cast<std::chrono::seconds>(loadDuration).count()
              << " s ..." << std::endl;
    ds::StationImage image = model;
    // Drops the model's own motions, leaving the tagged ones below, whose values name their
    // station and point.
    image.motions.clear();
    for (int i = 0; i < loadPoints; ++i)
        image.motions.push_back({static_cast<std::uint16_t>(pointBase + i), ds::MotionKind::Tagged});

    struct Tracked {
        // Points into the simulator, which must outlive this list.
        ds::Station* station;
        std::uint16_t address;
        bool seen = false;
        std::uint16_t last = 0;
        Clock::time_point changed;
        // Sum of the counter's steps, not the number of changes seen.
        long refreshes = 0;
        double maxGapMs = 0;
        int misfiled = 0;
        int lost = 0;
    };
    // The three lists run in parallel: index i is the same point in each. The third point of
    // station 2 sits at 1 * 8 + 2 = 10.
    std::vector<Tracked> tracked;
    std::vector<S_POINT> points;
    std::vector<S_POINT_VAL> copies;
    for (int n = 1; n <= loadStations; ++n) {
        ds::Station& s = sim.addTcp("127.0.0." + std::to_string(n), 0, image);
        S_STATION st = tcpStation(s);
        MT_SaveStation(st.stationName, st);
        for (int i = 0; i < loadPoints; ++i) {
            const auto a = static_cast<std::uint16_t>(pointBase + i);
            points.push_back(point(tcpChannelName, st.stationName, a));
            copies.push_back(item(tcpChannelName, st.stationName, a));
            tracked.push_back({&s, a});
        }
    }
    MT_AddMonitoring(static_cast<int32_t>(points.size()), points.data());
    const auto copyOut = [&] {
        // Spoils each record before the call, so that one the library leaves untouched fails
        // good() instead of passing with the previous round's value.
        for (S_POINT_VAL& c : copies) {
            c.value = -1;
            c.error = 1;
        }
        return MT_GetMonitorValue(static_cast<int32_t>(copies.size()), copies.data()) == 0;
    };
    // Waits until each point has delivered a good value once. Otherwise the loop below is skipped
    // and the rows are marked as failed.
    bool started = warmUp([&] {
        return copyOut() && std::all_of(copies.begin(), copies.end(), good);
    });

    const auto start = Clock::now();
    const auto end = start + loadDuration;
    // Takes the warm-up's values as the baseline, so the first gap runs from the start of the
    // measurement.
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        tracked[i].changed = start;
        tracked[i].last = static_cast<std::uint16_t>(copies[i].value);
        tracked[i].seen = true;
    }
    while (started && Clock::now() < end) {
        // Gaps are seen through these copy-outs, so they are known to about 10 ms at best.
        std::this_thread::sleep_for(10ms);
        copyOut();
        const auto now = Clock::now();
        for (std::size_t i = 0; i < tracked.size(); ++i) {
            Tracked& t = tracked[i];
            const S_POINT_VAL& c = copies[i];
            if (!good(c)) {
                ++t.lost;
                continue;
            }
            const auto value = static_cast<std::uint16_t>(c.value);
            const ds::TaggedParts p = ds::splitTagged(value);
            // A value filed under the wrong station or point shows here, because its tag or low
            // address bits disagree with the record it arrived in.
            if (p.stationTag != (t.station->tag() & 0x1F) || p.addressBits != (t.address & 7)) {
                ++t.misfiled;
                continue;
            }
            if (value == t.last)
                continue;
            // The difference modulo 256 survives the counter's wrap: from 250 to 4 is a step of
            // 10. From 10 back to 8 gives 254, and a step of 128 or more is taken as backwards, so
            // a point must advance by fewer than 128 between two accepted values.
            const int step = (p.counter - ds::splitTagged(t.last).counter + 256) % 256;
            if (step >= 128) {
                ++t.misfiled; // the counter went back
                continue;
            }
            // Adding the step credits values that came and went between two copy-outs.
            t.refreshes += step;
            t.maxGapMs = std::max(t.maxGapMs, micros(now - t.changed) / 1000.0);
            t.changed = now;
            t.last = value;
        }
    }
    // Taken before the freeze, so that the settling time neither lowers the rates nor lengthens
    // the gaps.
    const Clock::time_point stopped = Clock::now();
    // The time really elapsed, since the last pass can overrun the planned end.
    const double seconds = std::chrono::duration<double>(stopped - start).count();

    // Frozen, every point settles on its register.
    sim.setFrozen(true);
    // Gives the polling time to fetch the final values before they are compared with the
    // simulator's registers.
    std::this_thread::sleep_for(500ms);
    copyOut();
    int unequal = 0;
    for (std::size_t i = 0; i < tracked.size(); ++i) {
        if (!good(copies[i])
            || static_cast<std::uint16_t>(copies[i].value) != tracked[i].station->get(tracked[i].address))
            ++unequal;
    }
    sim.setFrozen(false);

    // Starts above any real rate, so that the first point replaces it.
    double minRate = 1e9;
    double maxGap = 0;
    int bad = 0;
    for (const Tracked& t : tracked) {
        minRate = std::min(minRate, static_cast<double>(t.refreshes) / seconds);
        // The time since a point's last refresh counts as a gap too.
        maxGap = std::max({maxGap, t.maxGapMs, micros(stopped - t.changed) / 1000.0});
        // Counts copy-outs, not points: a point that is bad in 5 rounds adds 5.
        bad += t.misfiled + t.lost;
    }
    // The slowest point decides, so a good average cannot hide a starved one.
    rows.push_back({"load: slowest point, refreshes per second", "/s", minRate, std::nullopt, 8,
                    true, started});
    rows.push_back({"load: longest gap between refreshes", "ms", maxGap, std::nullopt, 250, false,
                    started});
    // The limit of 0 lets a single bad copy-out fail the run.
    rows.push_back({"load: copy-outs lost or misfiled", "", static_cast<double>(bad), std::nullopt,
                    0, false, started, 0});
    rows.push_back({"load: points unequal to the frozen register", "",
                    static_cast<double>(unequal), std::nullopt, 0, false, started, 0});
    for (int n = 1; n <= loadStations; ++n) {
        // Must spell the name as tcpStation does, "TCP_" followed by the address.
        const std::string station = "TCP_127.0.0." + std::to_string(n);
        MT_DelStation(tcpChannelName, station.c_str());
    }
}

std::filesystem::path modelPath()
{
    // The environment variable wins over the path fixed at build time, so a moved source tree can
    // still be used.
    if (const char* src = std::getenv("CORVANE_SOURCE_DIR"))
        return std::filesystem::path(src) / "tools/models/RK4.json";
    return DRIVERS_BENCH_MODEL;
}

} // namespace

int main()
{
    try {
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps runs that go on at the same time in separate folders.
        const std::filesystem::path folder =
            std::filesystem::path(tmp ? tmp : "/tmp") / ("drivers_bench." + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Just the path; the simulator makes the link when rtuFigures asks for it.
        const std::filesystem::path link = folder / "rtu";
        // Before any thread starts: the COM name of the RTU channel.
        ::setenv((std::string("CORVANE_") + rtuComName).c_str(), link.c_str(), 1);

        const ds::StationImage model = ds::loadStationImage(modelPath());
        ds::Simulator sim;
        sim.setKeepRequests(false);

        MT_DLLInit();
        MR_DLLInit();
        // The template applies to stations saved afterwards, so it comes before the first
        // measurement.
        MT_SaveChannelInfo(tcpChannelName, tcpChannel());
        tcpFigures(sim, model);
        rtuFigures(sim, model, link);
        loadFigures(sim, model);
        // The drivers shut down before the simulator stops, so their workers do not run into
        // vanishing stations.
        MR_DLLExit();
        MT_DLLExit();
        sim.stop();
        std::filesystem::remove_all(folder);
    } catch (const std::exception& e) {
        // The rows gathered so far are still printed, but the exit code is 1 even if each of them
        // met its limit.
        std::cerr << "drivers_bench: " << e.what() << '\n';
        printRows();
        return 1;
    }
    printRows();
    return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.ok(); }) ? 0 : 1;
}
