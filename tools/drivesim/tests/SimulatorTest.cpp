// The simulator as a plain libmodbus client sees it, over TCP and RTU.
#include "corvane/drivesim/Simulator.h"

#include "corvane/testkit/ScriptPeer.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ds = corvane::drivesim;
namespace testkit = corvane::testkit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::filesystem::path rk4()
{
    // The variable has to be set by whoever runs the tests; unlike tmp(), there is no fallback.
    return std::filesystem::path(std::getenv("CORVANE_SOURCE_DIR")) / "tools/models/RK4.json";
}

const ds::StationImage& rk4Image()
{
    // Loaded on first use and shared by all tests of the process. It is const, so a test that
    // needs other limits or motions changes a copy.
    static const ds::StationImage image = ds::loadStationImage(rk4());
    return image;
}

std::filesystem::path tmp()
{
    const char* t = std::getenv("TMPDIR");
    return t ? t : "/tmp";
}

// A libmodbus client of one station; addresses are program addresses.
class Client {
public:
    // Connects at once. A failed connection is reported but does not stop the test, so the reads
    // that follow fail as well.
    explicit Client(const ds::Station& station, std::chrono::milliseconds timeout = 1000ms)
        : tcp_(station.isTcp())
    {
        ctx_ = tcp_ ? modbus_new_tcp(station.host().c_str(), station.port())
                    : modbus_new_rtu(linkOf(station).c_str(), 19200, 'N', 8, 1);
        // Over TCP libmodbus keeps its default unit id 255, which the log test expects to see. An
        // RTU context has no usable slave until one is set.
        if (!tcp_)
            modbus_set_slave(ctx_, station.slave());
        modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(timeout.count() * 1000));
        connected_ = modbus_connect(ctx_) == 0;
        EXPECT_TRUE(connected_) << modbus_strerror(errno);
    }
    ~Client()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    // The value, or -errno.
    long read(std::uint16_t address)
    {
        std::uint16_t v = 0;
        // A register value is 0 to 65535, so a negative result can only be an error and one long
        // carries both.
        return modbus_read_registers(ctx_, wire(address), 1, &v) == 1 ? v : -errno;
    }
    long readMany(std::uint16_t address, int count, std::vector<std::uint16_t>& out)
    {
        // Sized before the call because libmodbus writes `count` words into it; after a failed
        // read the contents mean nothing.
        out.assign(static_cast<std::size_t>(count), 0);
        return modbus_read_registers(ctx_, wire(address), count, out.data()) == count ? 0 : -errno;
    }
    // 0, or -errno.
    long write(std::uint16_t address, std::uint16_t value)
    {
        return modbus_write_register(ctx_, wire(address), value) == 1 ? 0 : -errno;
    }
    // Lets a test change the unit or slave id on an open connection.
    modbus_t* ctx() { return ctx_; }

    static std::string linkOf(const ds::Station& s)
    {
        // "rtu:LINK:SLAVE"
        const std::string& n = s.name();
        // For "rtu:/tmp/COM7:1" the last colon is at 13, so 9 characters from position 4 give
        // "/tmp/COM7". Searching from the end keeps a path that itself contains colons whole.
        return n.substr(4, n.rfind(':') - 4);
    }

private:
    std::uint16_t wire(std::uint16_t a) const
    {
        // On RTU the wire address is one lower: 0x300 is sent as 0x2FF, and 0 wraps to 0xFFFF
        // through the cast.
        return tcp_ ? a : static_cast<std::uint16_t>(a - 1);
    }

    bool tcp_;
    bool connected_ = false;
    modbus_t* ctx_ = nullptr;
};

// Reads what arrives on `fd` within a second, until nothing more comes for
// 150 ms.
testkit::Bytes collect(int fd, std::vector<Clock::time_point>* times = nullptr)
{
    // Silence yields an empty result after one second. The 150 ms pause must stay well above the
    // gap of a split reply, or its second half would be missed.
    testkit::Bytes out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, out.empty() ? 1000 : 150) <= 0)
            return out;
        std::uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.insert(out.end(), buf, buf + n);
        // Each byte of a chunk gets the time of its read, so times[i] belongs to out[i].
        if (times)
            times->insert(times->end(), static_cast<std::size_t>(n), Clock::now());
    }
}

int connectTo(const ds::Station& s)
{
    // A plain socket shows the reply byte for byte, including frames that libmodbus would reject
    // or wait on.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(s.port());
    ::inet_pton(AF_INET, s.host().c_str(), &sa.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

int openLink(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    // Raw mode is needed because a terminal otherwise echoes input, translates carriage returns
    // and holds data back until a line ends, all of which would damage binary frames.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

} // namespace

TEST(DriveSimTcp, ClientReadsIdentityAndDefaultsAndWritesLand)
{
    // Declared before the clients, so it is destroyed after them and they close their connections
    // while the stations still exist.
    ds::Simulator sim;
    // Port 0 lets the system choose a free port; s.port() then tells the one in use.
    ds::Station& s = sim.addTcp("127.0.0.2", 0, rk4Image());
    EXPECT_EQ(s.name(), "tcp:127.0.0.2:" + std::to_string(s.port()));
    EXPECT_EQ(s.tag(), 2);
    Client c(s);
    EXPECT_EQ(c.read(0x300), 11);
    EXPECT_EQ(c.read(0xE0B), 103);
    std::vector<std::uint16_t> block;
    EXPECT_EQ(c.readMany(0x300, 4, block), 0);
    EXPECT_EQ(block, (std::vector<std::uint16_t>{11, 0x4A55, 0x0431, 0x0102}));
    // Unserved addresses, alone or inside a block.
    EXPECT_EQ(c.read(0x304), -EMBXILADD);
    // 0x302 and 0x303 are served but 0x304 is not, and one such address refuses the whole block.
    EXPECT_EQ(c.readMany(0x302, 4, block), -EMBXILADD);
    EXPECT_EQ(c.write(0x304, 1), -EMBXILADD);

    // The run command drives the status word's bits 0-3.
    for (const auto& [command, bits] : {std::pair{3, 1}, {1, 2}, {0, 0}}) {
        EXPECT_EQ(c.write(ds::runCommandAddress, static_cast<std::uint16_t>(command)), 0);
        // The mask leaves out the higher bits, where trips and warnings show.
        EXPECT_EQ(c.read(ds::statusWordAddress) & 0xF, bits) << command;
    }
    // A write lands (DRV 12, within its range), also where the register
    // moved; a register holds 16 bits.
    EXPECT_EQ(c.write(0x2000 + 0x010C, 1), 0);
    EXPECT_EQ(c.read(0x2000 + 0x010C), 1);
    EXPECT_EQ(c.write(0x310, 1234), 0);
    EXPECT_EQ(c.read(0x310), 1234);
    s.set(0x2001, -32768);
    EXPECT_EQ(c.read(0x2001), 0x8000);
    // 70000 - 65536 = 4464, which is 0x1170: the low 16 bits are kept.
    s.set(0x2001, 70000);
    EXPECT_EQ(c.read(0x2001), 0x1170);
    // The writes so far went to other addresses and must not count; the one to 0x307 does.
    EXPECT_EQ(s.poleWordWrites(), 0);
    EXPECT_EQ(c.write(0x307, 0x0106), 0);
    EXPECT_EQ(s.poleWordWrites(), 1);
    EXPECT_EQ(s.get(0x307), 0x0106);

    // Any unit id is answered; the log has what came on the wire.
    modbus_set_slave(c.ctx(), 7);
    EXPECT_EQ(c.read(0x301), 0x4A55);
    const std::vector<ds::Request> log = s.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().unit, 7);
    EXPECT_EQ(log.back().function, 3);
    EXPECT_EQ(log.back().wireAddress, 0x301);
    // For a read the logged value is the number of registers asked for, not what they held.
    EXPECT_EQ(log.back().value, 1);
    EXPECT_EQ(log.back().station, s.name());
    EXPECT_EQ(s.requestCount(), static_cast<int>(log.size()));
    EXPECT_EQ(sim.requests().size(), log.size());
}

// A parameter takes a write within its minimum and maximum (display type 0
// as a signed word; 0 also where attribute 0x4 lets it pass); anything else,
// and every write to a read-only parameter, gets exception 3 and leaves the
// register as it was. Without limits every value is taken.
TEST(DriveSimTcp, WritesOutsideTheRangeOrToReadOnlyParametersAreRefused)
{
    struct Case {
        const char* what;
        std::uint16_t address;
        int value;     // the word sent is its low 16 bits
        // Applies to the station with limits; the one without them must take each row.
        bool taken;
    };
    // The order matters, because a refused row must find what earlier rows left. At 0x2113 the
    // refused 9 and 1001 have to leave the 1000 of the row before them, after which 0 is taken.
    const Case cases[] = {
        {"Start Freq, minimum", 0x2113, 10, true},
        {"Start Freq, maximum", 0x2113, 1000, true},
        {"Start Freq, below", 0x2113, 9, false},
        {"Start Freq, above", 0x2113, 1001, false},
        {"Start Freq, 0 passes", 0x2113, 0, true},
        {"Torque Bias, negative", 0x2314, -1000, true},
        {"Torque Bias, below", 0x2314, -1001, false},
        {"Torque Bias, above", 0x2314, 1001, false},
        {"V1 Volt x2, 0xFFFF is -1", 0x250C, 0xFFFF, true},
        {"Base Freq, 0 passes", 0x2112, 0, true},
        {"Max Freq, the word 0xFFFF above", 0x2114, 0xFFFF, false},
        {"Software Ver, read-only", 0x215B, 0x0103, false},
        {"Rated Motor Curr, read-only", 0x220C, 100, false},
        {"not a parameter", ds::runCommandAddress, 0, true},
    };
    ds::Simulator sim;
    ds::StationImage open = rk4Image();
    // Clears the limits of a copy; the shared image still has them for the other station and the
    // other tests.
    open.limits.clear();
    ds::Station& checked = sim.addTcp("127.0.0.2", 0, rk4Image());
    ds::Station& unchecked = sim.addTcp("127.0.0.3", 0, open);
    Client c(checked);
    Client u(unchecked);
    for (const Case& k : cases) {
        const std::uint16_t word = static_cast<std::uint16_t>(k.value & 0xFFFF);
        // Taken from the station itself, so the check on an untouched register does not depend on
        // a client read.
        const std::uint16_t before = checked.get(k.address);
        EXPECT_EQ(c.write(k.address, word), k.taken ? 0 : -EMBXILVAL) << k.what;
        EXPECT_EQ(checked.get(k.address), k.taken ? word : before) << k.what;
        EXPECT_EQ(u.write(k.address, word), 0) << k.what;
        EXPECT_EQ(unchecked.get(k.address), word) << k.what;
    }
    // The limits come from the model: the keypad's copies have them too.
    const ds::WriteLimit& start = rk4Image().limits.at(0x2113);
    // Confirms that the rows above test real limits from the model file and not an image that
    // happens to refuse.
    EXPECT_EQ(start.min, 10);
    EXPECT_EQ(start.max, 1000);
    EXPECT_TRUE(start.zeroPasses);
    EXPECT_FALSE(start.readOnly);
    EXPECT_TRUE(rk4Image().limits.at(0x215B).readOnly);
    EXPECT_TRUE(rk4Image().limits.at(0x2314).signed16);
}

// Identity, parameter defaults and the sim registers, on both buses.
TEST(DriveSimBuses, ClientReadsEveryServedRegisterAsTheImageHasIt)
{
    // Registers with a motion change by themselves, so their values cannot be compared with the
    // image and are left out.
    std::set<std::uint16_t> moving;
    for (const ds::Motion& m : rk4Image().motions)
        moving.insert(m.address);
    ds::Simulator sim;
    ds::Station& tcp = sim.addTcp("127.0.0.10", 0, rk4Image());
    ds::Station& rtu = sim.addRtuSlave(sim.addRtuLink(tmp() / "COM11"), 3, rk4Image());
    for (ds::Station* s : {&tcp, &rtu}) {
        SCOPED_TRACE(s->name());
        Client c(*s);
        int read = 0;
        for (const auto& [address, value] : rk4Image().registers) {
            if (!moving.count(address)) {
                // ASSERT stops at the first mismatch, since one wrong address offset would
                // otherwise print a failure for hundreds of registers.
                ASSERT_EQ(c.read(address), value) << std::hex << address;
                ++read;
            }
        }
        // Without this an almost empty image would pass, the loop having compared next to nothing.
        EXPECT_GT(read, 100);
        const std::vector<ds::Request> log = s->requests();
        // One logged request for each read: nothing was repeated or lost on either bus.
        ASSERT_EQ(log.size(), static_cast<std::size_t>(read));
        EXPECT_EQ(log.front().wireAddress, s->isTcp() ? 0 : 0xFFFF); // address 0 first
    }
}

TEST(DriveSimTcp, AcceptsConnectionsAtAnyTime)
{
    ds::Simulator sim;
    ds::Station& a = sim.addTcp("127.0.0.3", 0, rk4Image());
    ds::Station& b = sim.addTcp("127.0.0.4", 0, rk4Image());
    // Gives the second station a different word, so an answer from the wrong image would show.
    b.set(0x301, 0x1111);
    {
        // Both clients are connected at once and are closed at the end of this block, before the
        // third one connects.
        Client first(a);
        Client second(a);
        EXPECT_EQ(first.read(0x301), 0x4A55);
        EXPECT_EQ(second.read(0x301), 0x4A55);
        EXPECT_EQ(a.openConnections(), 2);
    }
    Client third(a);
    Client other(b);
    EXPECT_EQ(third.read(0x301), 0x4A55);
    EXPECT_EQ(other.read(0x301), 0x1111); // each station has its own image
    // Accepted connections add up over the life of the station (two closed, one open), while
    // openConnections() counts the present ones.
    EXPECT_EQ(a.acceptCount(), 3);
    EXPECT_EQ(a.openConnections(), 1);
    EXPECT_EQ(b.acceptCount(), 1);
}

TEST(DriveSimRtu, SlavesAnswerAtWireAddressMinusOne)
{
    ds::Simulator sim;
    const auto link = tmp() / "COM7";
    ds::RtuLink& l = sim.addRtuLink(link);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), l.devicePath());
    // Both slaves share one serial line, so the slave number in the frame alone decides who
    // answers.
    ds::Station& one = sim.addRtuSlave(l, 1, rk4Image());
    ds::Station& two = sim.addRtuSlave(l, 2, rk4Image());
    two.set(0x301, 0x2222);
    EXPECT_EQ(one.name(), "rtu:" + link.string() + ":1");
    EXPECT_EQ(one.wireAddress(0x300), 0x2FF);
    EXPECT_EQ(one.wireAddress(0), 0xFFFF);
    {
        Client c(one);
        EXPECT_EQ(c.read(0x300), 11);
        EXPECT_EQ(c.read(0xE0B), 103);
        EXPECT_EQ(c.read(0), 0); // the search probe's address, wire 0xFFFF
        EXPECT_EQ(c.read(0x304), -EMBXILADD);
        EXPECT_EQ(c.write(ds::runCommandAddress, 3), 0);
        EXPECT_EQ(one.get(ds::statusWordAddress) & 0xF, 1);
        modbus_set_slave(c.ctx(), 2);
        EXPECT_EQ(c.read(0x301), 0x2222);
        // The run command went to slave 1, so the status word of slave 2 must not have moved.
        EXPECT_EQ(two.get(ds::statusWordAddress), 0);
        modbus_set_slave(c.ctx(), 3); // nobody
        // No slave has number 3. All must stay silent, not answer with an exception, so the client
        // runs into its timeout.
        EXPECT_EQ(c.read(0x301), -ETIMEDOUT);
    }
    const std::vector<ds::Request> log = one.requests();
    // Four reads and one write. The refused read of 0x304 is logged like the others, which puts
    // the write at index 4.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].wireAddress, 0x2FF);
    EXPECT_EQ(log[0].address, 0x300);
    EXPECT_EQ(log[2].wireAddress, 0xFFFF);
    EXPECT_EQ(log[2].address, 0);
    EXPECT_EQ(log[4].function, 6);
    EXPECT_EQ(log[4].value, 3);
    EXPECT_EQ(two.requests().size(), 1u);
    EXPECT_EQ(sim.requests().size(), 6u); // slave 3's request is not ours

    // The device goes away and comes back behind the same link.
    l.hangUp();
    // symlink_status looks at the link itself. A plain exists() follows it and would also be false
    // for a link left dangling.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    l.restore();
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // Opens the same path anew after the hang-up. The value set earlier is still there, so the
    // stations keep their registers through it.
    Client again(two);
    EXPECT_EQ(again.read(0x301), 0x2222);
}

TEST(DriveSimRtu, IdleDescriptorKeepsTheLinkUpBetweenOpens)
{
    ds::Simulator sim;
    ds::RtuLink& l = sim.addRtuLink(tmp() / "COM8");
    ds::Station& s = sim.addRtuSlave(l, 5, rk4Image());
    // Each round opens and closes the link, so between rounds no client holds it open. A
    // pseudo-terminal reports a hang-up when its last user closes it, and the next round must work
    // all the same.
    for (int round = 0; round < 3; ++round) {
        Client c(s);
        EXPECT_EQ(c.read(0x300), 11) << round;
    }
    // Bytes of a broken frame are dropped; the next request is answered.
    const int fd = openLink(l.path());
    // The start of a read request for slave 5, cut off after three bytes.
    const std::uint8_t junk[] = {0x05, 0x03, 0x02};
    ASSERT_EQ(::write(fd, junk, sizeof junk), 3);
    // RTU frames are separated by silence on the line. Without the pause the junk and the request
    // would run together into one bad frame.
    std::this_thread::sleep_for(250ms);
    // Reads one register at wire address 0x02FF, which is 0x300; the expected reply carries
    // 0x000B, the 11 seen elsewhere.
    const testkit::Bytes req = testkit::rtuFrame(5, {0x03, 0x02, 0xFF, 0x00, 0x01});
    ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    EXPECT_EQ(collect(fd), testkit::rtuFrame(5, {0x03, 0x02, 0x00, 0x0B}));
    ::close(fd);
}

// Each fault as a libmodbus client sees it, on both buses. Every fault takes
// one request at 0x300; the next read is answered.
TEST(DriveSimFaults, ClientSeesEachFault)
{
    struct Case {
        const char* fault;
        long tcp; // the read's result: the value, or -errno; 1: not on this bus
        long rtu;
    };
    // The delay and the split stay below the client's timeout, so the value still arrives. A short
    // reply leaves the client waiting for the rest. Exception 20 is a code libmodbus has no error
    // for, so it reports EMBBADEXC.
    const Case cases[] = {
        {"silence", -ETIMEDOUT, -ETIMEDOUT},
        {"delay 100", 11, 11},
        {"exception 2", -EMBXILADD, -EMBXILADD},
        {"exception 4", -EMBXSFAIL, -EMBXSFAIL},
        {"exception 6", -EMBXSBUSY, -EMBXSBUSY},
        {"exception 11", -EMBXGTAR, -EMBXGTAR},
        {"exception 20", -EMBBADEXC, -EMBBADEXC},
        {"short", -ETIMEDOUT, -ETIMEDOUT},
        {"split 40", 11, 11},
        {"bad-crc", 1, -EMBBADCRC},
        {"close", -ECONNRESET, 1},
    };
    ds::Simulator sim;
    ds::Station& tcp = sim.addTcp("127.0.0.5", 0, rk4Image());
    ds::Station& rtu = sim.addRtuSlave(sim.addRtuLink(tmp() / "COM9"), 1, rk4Image());
    for (const Case& c : cases) {
        for (ds::Station* s : {&tcp, &rtu}) {
            SCOPED_TRACE(std::string(c.fault) + " on " + s->name());
            const long expected = s->isTcp() ? c.tcp : c.rtu;
            // 1 can serve as the marker because no row expects that value. Such a fault must be
            // refused when it is added, not ignored later.
            if (expected == 1) {
                EXPECT_THROW(s->addFault(c.fault), std::invalid_argument);
                continue;
            }
            // `count 1` uses the fault up within this round, so none is left for the next row.
            s->addFault(std::string(c.fault) + " at 0x300 count 1");
            {
                Client client(*s);
                EXPECT_EQ(client.read(0x301), 0x4A55); // other addresses unaffected
                const auto start = Clock::now();
                EXPECT_EQ(client.read(0x300), expected);
                if (std::string_view(c.fault).starts_with("delay")) {
                    EXPECT_GE(Clock::now() - start, 100ms);
                }
            }
            // A new connection, because the old one may have been closed by the fault or may still
            // be waiting for a partial reply.
            Client after(*s);
            EXPECT_EQ(after.read(0x300), 11);
            const std::vector<ds::Request> log = s->requests();
            ASSERT_GE(log.size(), 2u);
            // The last two entries are the read the fault took and the clean one after it. The log
            // shows the canonical text, so 0x300 appears as 0x0300.
            EXPECT_EQ(log[log.size() - 2].fault, std::string(c.fault) + " at 0x0300 count 1");
            EXPECT_EQ(log.back().fault, "");
        }
    }
}

TEST(DriveSimFaults, ByteLevelFaultsShapeTheReply)
{
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.6", 0, rk4Image());
    // Transaction 0x1234, unit 7, function 3, one register at 0x300. The reply has to repeat
    // transaction and unit.
    const testkit::Bytes request = testkit::mbapFrame(0x1234, 7, {0x03, 0x03, 0x00, 0x00, 0x01});
    const testkit::Bytes normal = testkit::mbapFrame(0x1234, 7, {0x03, 0x02, 0x00, 0x0B});
    struct Case {
        const char* fault;
        testkit::Bytes reply;
    };
    // Each row differs from the normal reply in one way. The true length field is 5 (unit plus
    // four bytes); "mbap-length 9" changes that field and leaves the bytes after it alone, and
    // "short 4" cuts the reply within the header.
    const Case tcpCases[] = {
        {"", normal},
        {"mbap-length 9", {0x12, 0x34, 0, 0, 0, 9, 7, 0x03, 0x02, 0x00, 0x0B}},
        {"short 4", {0x12, 0x34, 0, 0}},
        {"exception 20", testkit::mbapFrame(0x1234, 7, {0x83, 20})},
        {"raw 0102", {0x01, 0x02}},
    };
    // One connection serves all rows; collect() reads until the line is quiet, so no bytes carry
    // over into the next row.
    const int fd = connectTo(s);
    for (const Case& c : tcpCases) {
        SCOPED_TRACE(c.fault);
        if (*c.fault)
            s.addFault(std::string(c.fault) + " count 1");
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        EXPECT_EQ(collect(fd), c.reply);
    }
    // A split reply: half of it, then the rest 40 ms later.
    s.addFault("split 40 count 1");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<Clock::time_point> times;
    EXPECT_EQ(collect(fd, &times), normal);
    ASSERT_EQ(times.size(), normal.size());
    // The reply has 11 bytes and half of it is 5, so bytes 0 to 4 come together and byte 5 opens
    // the second part. The bound of 35 ms leaves room for the first part being read a little late.
    EXPECT_LT(times[4] - times[0], 20ms);
    EXPECT_GE(times[5] - times[4], 35ms);
    ::close(fd);

    ds::RtuLink& link = sim.addRtuLink(tmp() / "COM10");
    ds::Station& r = sim.addRtuSlave(link, 9, rk4Image());
    const testkit::Bytes rtuRequest = testkit::rtuFrame(9, {0x03, 0x02, 0xFF, 0x00, 0x01});
    const testkit::Bytes rtuNormal = testkit::rtuFrame(9, {0x03, 0x02, 0x00, 0x0B});
    testkit::Bytes spoiled = rtuNormal;
    // An RTU frame ends with its checksum, so inverting the last byte spoils the checksum and
    // leaves the data intact.
    spoiled.back() ^= 0xFF;
    const Case rtuCases[] = {
        {"", rtuNormal},
        {"bad-crc", spoiled},
        {"short", testkit::Bytes(rtuNormal.begin(), rtuNormal.end() - 1)},
        {"exception 20", testkit::rtuFrame(9, {0x83, 20})},
    };
    // The same steps over the serial link. Without a number, "short" drops just the last byte.
    const int pty = openLink(link.path());
    for (const Case& c : rtuCases) {
        SCOPED_TRACE(c.fault);
        if (*c.fault)
            r.addFault(std::string(c.fault) + " count 1");
        ASSERT_EQ(::write(pty, rtuRequest.data(), rtuRequest.size()),
                  static_cast<ssize_t>(rtuRequest.size()));
        EXPECT_EQ(collect(pty), c.reply);
    }
    ::close(pty);
}

// A fault for reads or for writes leaves the other kind of request alone; a
// refused write changes nothing. The log has every request with its address
// and value, and forgets them on demand.
TEST(DriveSimFaults, ReadOrWriteFaultsAndTheRequestLog)
{
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.11", 0, rk4Image());
    ds::Station& other = sim.addTcp("127.0.0.12", 0, rk4Image());
    const std::uint16_t a = 0x2000 + 0x010C;
    const std::uint16_t before = s.get(a);
    s.addFault("exception 20 at 0x210C on write");
    s.addFault("silence at 0x0301 on read count 1");
    // A shorter timeout than the default, since the silence fault makes the client wait it out.
    Client c(s, 300ms);
    Client o(other);
    EXPECT_EQ(c.read(a), before);
    EXPECT_EQ(c.write(a, 1), -EMBBADEXC);
    // Checked on the station itself: the refused write must not have reached the register.
    EXPECT_EQ(s.get(a), before);
    EXPECT_EQ(c.read(0x301), -ETIMEDOUT);
    EXPECT_EQ(o.read(0x301), 0x4A55);
    EXPECT_EQ(c.write(0x301, 5), 0); // a write of the address the read fault names
    // The write fault has no count and would go on refusing, so it must be cleared before the next
    // write can land.
    s.clearFaults();
    EXPECT_EQ(c.write(a, 1), 0);
    EXPECT_EQ(s.get(a), 1);

    struct Seen {
        bool write;
        int address;
        // The register count for a read, the written word for a write.
        int value;
        std::string fault;
    };
    const Seen expected[] = {
        {false, a, 1, ""},
        {true, a, 1, "exception 20 at 0x210C on write"},
        {false, 0x301, 1, "silence at 0x0301 on read count 1"},
        {true, 0x301, 5, ""},
        {true, a, 1, ""},
    };
    std::vector<ds::Request> log = s.requests();
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].isWrite(), expected[i].write);
        EXPECT_EQ(log[i].isRead(), !expected[i].write);
        EXPECT_EQ(log[i].address, expected[i].address);
        EXPECT_EQ(log[i].value, expected[i].value);
        EXPECT_EQ(log[i].fault, expected[i].fault);
    }
    // The one more is the other station's single read; the simulator's log joins those of all its
    // stations.
    EXPECT_EQ(sim.requests().size(), log.size() + 1);
    s.clearRequests();
    EXPECT_TRUE(s.requests().empty());
    ASSERT_EQ(sim.requests().size(), 1u); // the other station's stays
    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(c.read(a), 1);
    log = sim.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].address, a);
    // Five requests before the clearing and one after it; clearing the log does not reset this
    // number.
    EXPECT_EQ(s.requestCount(), 6); // the counter goes on
}

// `after N`: the station's next N requests, whatever their kind or address,
// pass untouched; then the fault takes requests as it would have (its `on`,
// `at` and `count` as usual). Another station's requests do not count.
TEST(DriveSimFaults, AfterLetsTheNextRequestsPass)
{
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.243", 0, rk4Image());
    ds::Station& other = sim.addTcp("127.0.0.244", 0, rk4Image());
    const std::uint16_t a = 0x2000 + 0x010C;
    const std::uint16_t v = s.get(a); // a value the parameter takes
    // The fault lets three requests pass and takes the first write after them; the read in between
    // is served and does not use up its count.
    s.addFault("silence on write count 1 after 3");
    Client c(s, 300ms);
    Client o(other);
    EXPECT_EQ(o.read(0x301), 0x4A55);
    EXPECT_EQ(c.read(0x301), 0x4A55);     // 1 (a read counts, though the fault is on writes)
    EXPECT_EQ(c.write(a, v), 0);          // 2
    EXPECT_EQ(c.write(a, v), 0);          // 3
    EXPECT_EQ(c.read(a), v);              // not a write: served
    EXPECT_EQ(c.write(a, v), -ETIMEDOUT); // the fault's one request
    EXPECT_EQ(c.write(a, v), 0);          // count 1: gone

    // "close after N" ends a TCP drive at a chosen request.
    s.addFault("close after 2");
    // A new connection, while the older ones stay open but idle and so do not use up the two free
    // requests.
    Client d(s, 300ms);
    EXPECT_EQ(d.read(0x301), 0x4A55);
    EXPECT_EQ(d.read(0x301), 0x4A55);
    // Any error will do here, because how a closed connection shows up depends on the moment the
    // client notices it.
    EXPECT_LT(d.read(0x301), 0);
    const std::vector<ds::Request> log = s.requests();
    ASSERT_FALSE(log.empty());
    // The text keeps the 2 it was given, though both requests have passed by now.
    EXPECT_EQ(log.back().fault, "close after 2");
}

TEST(DriveSimFaults, AnswerFaultReadsItsValueWhateverWasWritten)
{
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.11", 0, rk4Image());
    const std::uint16_t a = 0x2000 + 0x010C;
    s.addFault("answer 7 at 0x210C count 2");
    Client c(s);
    EXPECT_EQ(c.write(a, 1), 0); // writes are served and do not count
    // The written value is stored although reads show 7 for now, so it appears once the count is
    // spent.
    EXPECT_EQ(s.get(a), 1);
    EXPECT_EQ(c.read(a), 7);
    EXPECT_EQ(c.read(0x301), 0x4A55); // outside its address
    EXPECT_EQ(c.read(a), 7);
    EXPECT_EQ(c.read(a), 1); // its count is spent
    // Entry 0 is the write, so entry 1 is the first read the fault answered.
    EXPECT_EQ(s.requests().at(1).fault, "answer 7 at 0x210C count 2");
}

TEST(DriveSimFaults, TripAndWarningUntilReset)
{
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.7", 0, rk4Image());
    Client c(s);
    EXPECT_EQ(c.write(ds::runCommandAddress, ds::runForward), 0);
    s.addFault("trip 5");
    // 0x8000 marks the trip and bit 0 the forward run from before: a trip does not stop the drive
    // by itself.
    EXPECT_EQ(c.read(ds::statusWordAddress), 0x8001);
    EXPECT_EQ(c.read(0x330), 5);
    EXPECT_EQ(c.write(ds::runCommandAddress, ds::runStop), 0);
    // Stopping clears the run bit but not the trip; that takes the reset command below, which also
    // clears the code at 0x330.
    EXPECT_EQ(c.read(ds::statusWordAddress), 0x8000);
    EXPECT_EQ(c.write(ds::runCommandAddress, ds::runReset), 0);
    EXPECT_EQ(c.read(ds::statusWordAddress), 0);
    EXPECT_EQ(c.read(0x330), 0);

    s.addFault("warning 3");
    // A warning sets 0x4000, a different bit from a trip, and has its code in a register of its
    // own.
    EXPECT_EQ(c.read(ds::statusWordAddress), 0x4000);
    EXPECT_EQ(c.read(0x334), 3);
    s.addFault("silence");
    // Removes the silence, without which the next read would time out, and also resets the state
    // the warning had set.
    s.clearFaults();
    EXPECT_EQ(c.read(ds::statusWordAddress), 0);
    EXPECT_EQ(c.read(0x334), 0);
}

TEST(DriveSimMotions, TaggedCountsReadsAndFreezeHoldsEverything)
{
    ds::StationImage image = rk4Image();
    // Replaces the model's motions with three known ones, so no other movement can disturb the
    // counts.
    image.motions = {{0x310, ds::MotionKind::Tagged}, {0x311, ds::MotionKind::Tagged},
                     {0x312, ds::MotionKind::Wave, 0, 1000, 400}};
    ds::Simulator sim;
    ds::Station& s = sim.addTcp("127.0.0.8", 0, image);
    Client c(s);
    for (int k = 1; k <= 3; ++k) {
        const long v = c.read(0x310);
        // Checked before the cast, which would turn a negative error into a plausible register
        // value.
        ASSERT_GE(v, 0);
        const ds::TaggedParts p = ds::splitTagged(static_cast<std::uint16_t>(v));
        EXPECT_EQ(p.stationTag, 8);
        EXPECT_EQ(p.addressBits, 0);
        EXPECT_EQ(p.counter, k);
    }
    EXPECT_EQ(s.get(0x310), ds::taggedValue(8, 0x310, 3)); // get() counts nothing
    // 0x310 has been read three times, yet this counter starts at 1: each address has its own.
    EXPECT_EQ(c.read(0x311), ds::taggedValue(8, 0x311, 1));

    // The wave moves within its range.
    std::set<long> seen;
    for (int i = 0; i < 20; ++i) {
        const long v = c.read(0x312);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 1000);
        seen.insert(v);
        std::this_thread::sleep_for(20ms);
    }
    // Asks for more than 5 different values out of 20 and not for 20, as samples may repeat near a
    // turning point or through rounding.
    EXPECT_GT(seen.size(), 5u);

    sim.setFrozen(true);
    const std::uint16_t wave = s.get(0x312);
    for (int i = 0; i < 3; ++i) {
        // The counter stays at 3 through these reads, and they are not made up for later: the
        // first read after thawing gives 4.
        EXPECT_EQ(c.read(0x310), ds::taggedValue(8, 0x310, 3));
        EXPECT_EQ(c.read(0x312), wave);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(s.get(0x312), wave);
    sim.setFrozen(false);
    EXPECT_EQ(c.read(0x310), ds::taggedValue(8, 0x310, 4));
}

TEST(DriveSimLog, WritesOneLinePerRequest)
{
    // Declared before the simulator, so the stream outlives the object that writes to it.
    std::ostringstream out;
    ds::Simulator sim;
    sim.setLog(&out);
    ds::Station& s = sim.addTcp("127.0.0.9", 0, rk4Image());
    s.addFault("silence at 0x305 count 1");
    {
        // The read is expected to time out, so its result is ignored; what matters is that the
        // request is logged nonetheless.
        Client c(s, 300ms);
        c.read(0x305);
        c.write(0x382, 3);
    }
    // Detaches the stream before its text is taken.
    sim.setLog(nullptr);
    const std::string text = out.str();
    // A read line ends in its count and a write line in its value; the fault's text follows where
    // one took the request. Unit 255 is libmodbus's default over TCP.
    EXPECT_NE(text.find(s.name() + " unit 255 fn 3 wire 0x0305 address 0x0305 count 1 fault "
                                   "silence at 0x0305 count 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(s.name() + " unit 255 fn 6 wire 0x0382 address 0x0382 value 3\n"),
              std::string::npos)
        << text;
}
