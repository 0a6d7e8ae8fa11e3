// PtyPair and SocatLink against the kernel's own tty layer: plain open(),
// read() and write() on the other side, as a driver does.
#include "corvane/testkit/PtyPair.h"
#include "corvane/testkit/SocatLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace corvane::testkit {
namespace {

using Bytes = std::vector<unsigned char>;

// The tests open ports by path as a driver would, push bytes through and look at what the other
// side sees, including when the device goes away. Two polling helpers tell silence from a hang-up:
// quiet wants no event at all, readsHangup wants one followed by an end of file or EIO. The
// PtyPair tests cover clean transport, reopening, hang-up and the exported variables; the
// SocatLink test covers transport, stop and restart.
int openPort(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Reads `count` bytes, waiting at most 10 s in all.
Bytes readBytes(int fd, std::size_t count)
{
    // The result is short after a time-out, hang-up or error, and may be longer than count when
    // more was waiting, so callers compare the whole content.
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Polling in slices of 100 ms lets the loop look at the deadline even when nothing
        // arrives.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        unsigned char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Includes control bytes such as CR, Ctrl-C and XON/XOFF, which a terminal not in raw mode would
// translate or swallow.
Bytes allByteValues()
{
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// What a read on a port that has lost its device returns: 0 or EIO (as
// true), within 5 s.
bool readsHangup(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    unsigned char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == EIO);
}

// Nothing to read within `ms`, and no hang-up either.
bool quiet(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // poll() reports POLLHUP even though it was not asked for, so 0 rules out a hang-up as well as
    // data.
    return ::poll(&p, 1, ms) == 0;
}

TEST(PtyPair, CarriesEveryByteValueUnchangedBothWays)
{
    PtyPair pty;
    EXPECT_LE(pty.slavePath().size(), 31u);
    const int port = openPort(pty.slavePath());
    ASSERT_GE(port, 0);
    const Bytes all = allByteValues();

    // Nobody reads during the write, so this relies on the tty buffer taking all 256 bytes at
    // once.
    ASSERT_EQ(::write(pty.masterFd(), all.data(), all.size()), 256);
    EXPECT_EQ(readBytes(port, 256), all);
    ASSERT_EQ(::write(port, all.data(), all.size()), 256);
    EXPECT_EQ(readBytes(pty.masterFd(), 256), all);
    // No echo of what the port received.
    EXPECT_TRUE(quiet(pty.masterFd(), 50));
    ::close(port);
}

TEST(PtyPair, MasterStaysQuietWhileThePortIsClosedAndReopened)
{
    PtyPair pty;
    int port = openPort(pty.slavePath());
    ASSERT_GE(port, 0);
    ::close(port);
    // On Linux a master reports a hang-up once no descriptor of the slave is open, so silence here
    // means the pair prevents that state.
    EXPECT_TRUE(quiet(pty.masterFd(), 100));

    port = openPort(pty.slavePath());
    ASSERT_GE(port, 0);
    ASSERT_EQ(::write(port, "x", 1), 1);
    EXPECT_EQ(readBytes(pty.masterFd(), 1), Bytes{'x'});
    ::close(port);
}

TEST(PtyPair, HangUpTakesTheDeviceAway)
{
    PtyPair pty;
    const int port = openPort(pty.slavePath());
    ASSERT_GE(port, 0);
    pty.hangUp();
    EXPECT_EQ(pty.masterFd(), -1);

    EXPECT_TRUE(readsHangup(port));
    EXPECT_LT(::write(port, "x", 1), 0);
    // The path must stop working too, not just descriptors opened before the hang-up.
    const int again = openPort(pty.slavePath());
    EXPECT_LT(again, 0);
    if (again >= 0)
        ::close(again);
    ::close(port);
}

TEST(PtyPair, ExportAsNamesTheSlaveUntilThePairGoes)
{
    ::setenv("CORVANE_COM3", "/dev/earlier", 1);
    ::unsetenv("CORVANE_COM4");
    {
        PtyPair pty;
        pty.exportAs("COM3");
        pty.exportAs("COM4");
        // slavePath() is a std::string, so this compares text, not pointers.
        EXPECT_EQ(std::getenv("CORVANE_COM3"), pty.slavePath());
        EXPECT_EQ(std::getenv("CORVANE_COM4"), pty.slavePath());
    }
    EXPECT_STREQ(std::getenv("CORVANE_COM3"), "/dev/earlier");
    // COM4 was unset before the export, so it must be removed again and not left empty.
    EXPECT_EQ(std::getenv("CORVANE_COM4"), nullptr);
    ::unsetenv("CORVANE_COM3");
}

TEST(SocatLink, JoinsItsEndsAndComesBackOnTheSamePathsAfterAStop)
{
    SocatLink link;
    // TMPDIR must be set for this test, as a null pointer cannot become a std::string.
    const std::string tmp = std::getenv("TMPDIR");
    // rfind() with position 0 only matches at the start, which makes it a prefix test.
    EXPECT_EQ(link.pathA().rfind(tmp, 0), 0u) << link.pathA();
    const Bytes all = allByteValues();
    {
        const int a = openPort(link.pathA());
        const int b = openPort(link.pathB());
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ASSERT_EQ(::write(a, all.data(), all.size()), 256);
        EXPECT_EQ(readBytes(b, 256), all);
        ASSERT_EQ(::write(b, "ok", 2), 2);
        EXPECT_EQ(readBytes(a, 2), (Bytes{'o', 'k'}));

        // The port goes away under a driver that has it open.
        link.stop();
        EXPECT_FALSE(link.running());
        EXPECT_TRUE(readsHangup(a));
        ::close(a);
        ::close(b);
    }
    link.restart();
    // The old descriptors belong to ptys that are gone, so both ends are opened afresh; the links
    // now lead to the new ptys.
    const int a = openPort(link.pathA());
    const int b = openPort(link.pathB());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The full byte range went from A to B before the stop and goes from B to A now, so both
    // directions are covered.
    ASSERT_EQ(::write(b, all.data(), all.size()), 256);
    EXPECT_EQ(readBytes(a, 256), all);
    ::close(a);
    ::close(b);
}

} // namespace
} // namespace corvane::testkit
