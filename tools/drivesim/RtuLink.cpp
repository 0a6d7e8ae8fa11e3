/*
 * Plays the slave side of a serial line on a pseudo-terminal, reached through a symlink at a fixed
 * path. comeUp opens the pair, makes the symlink and starts a thread; goDown ends that thread
 * before it closes the descriptors. The thread gathers bytes in run and cuts them into requests by
 * length or by silence; handleFrame passes each through a socket pair to libmodbus and on to the
 * station registered for its slave number. The mutex guards the slave map, the device name and the
 * up flag, while the descriptors rely on the order of start and join.
 */
#include "SimulatorPrivate.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <termios.h>

namespace corvane::drivesim {

namespace {

// The length of the RTU request starting `buf`: 0 when more bytes are needed
// to tell, -1 for a function whose requests we cannot measure.
int rtuRequestLength(const std::vector<std::uint8_t>& buf)
{
    if (buf.size() < 2)
        return 0;
    switch (buf[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        return 8;
    case 7: case 11: case 12: case 17:
        return 4;
    case 22:
        return 10;
    case 15: case 16:
        // Seven bytes precede the data and two CRC bytes follow it, so a write of two registers,
        // with buf[6] at 4, is 13 bytes long.
        return buf.size() < 7 ? 0 : 9 + buf[6];
    case 23:
        return buf.size() < 11 ? 0 : 13 + buf[10];
    default:
        return -1;
    }
}

} // namespace

void RtuLink::Impl::comeUp()
{
    Fd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m.valid())
        throwErrno("posix_openpt");
    if (::grantpt(m.get()) < 0 || ::unlockpt(m.get()) < 0)
        throwErrno("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(m.get(), name, sizeof name) != 0)
        throwErrno("ptsname_r");
    // Holding a slave end open here keeps the master from reporting a hang-up while no other
    // program has the device open.
    Fd idle(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!idle.valid())
        throwErrno(std::string("open ") + name);
    // Raw mode stops the terminal layer from echoing or translating bytes, which would corrupt
    // binary frames.
    termios t{};
    if (::tcgetattr(idle.get(), &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(idle.get(), TCSANOW, &t);
    }
    setNonBlocking(m.get());

    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    // symlink_status does not follow the link, so a dangling symlink left at the path is replaced
    // too, while a real file is refused.
    if (std::filesystem::exists(status) || std::filesystem::is_symlink(status)) {
        if (!std::filesystem::is_symlink(status))
            throw std::runtime_error(path.string() + " exists and is not a symlink");
        std::filesystem::remove(path);
    }
    std::filesystem::create_symlink(name, path);

    master = std::move(m);
    idleSlave = std::move(idle);
    {
        std::lock_guard lock(mutex);
        device = name;
        up = true;
    }
    // A WakeEvent stays signalled for good, so each start needs a new one, made before the thread
    // that reads it.
    wake = std::make_unique<WakeEvent>();
    thread = std::thread([this] {
        try {
            run();
        } catch (const std::exception& e) {
            std::cerr << "drivesim: rtu:" << path.string() << ": " << e.what() << '\n';
        }
    });
}

void RtuLink::Impl::goDown()
{
    // The thread polls master, so it must have ended before the descriptors are closed.
    if (wake)
        wake->signal();
    if (thread.joinable())
        thread.join();
    std::string was;
    {
        std::lock_guard lock(mutex);
        if (!up)
            return;
        up = false;
        was = device;
        device.clear();
    }
    master.reset();
    idleSlave.reset();
    // Remove the symlink only while it is still ours.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))
        && std::filesystem::read_symlink(path, ec) == was)
        std::filesystem::remove(path, ec);
}

bool RtuLink::Impl::handleFrame(modbus_t* ctx, Pipe& pipe, const std::vector<std::uint8_t>& frame)
{
    Station::Impl* station = nullptr;
    {
        std::lock_guard lock(mutex);
        const auto it = slaves.find(frame[0]);
        if (it != slaves.end())
            station = it->second;
    }
    if (!station)
        return true; // another slave's request (or a broadcast): not ours to answer
    std::uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    pipe.put(frame.data(), frame.size());
    // The context serves all slaves of the link, and libmodbus ignores a frame for any slave
    // number but the one set.
    modbus_set_slave(ctx, station->slave);
    modbus_set_socket(ctx, pipe.libmodbusEnd());
    const int length = modbus_receive(ctx, req);
    pipe.discardUnread();
    if (length <= 0)
        return false; // bad CRC or a broken frame: a slave stays silent
    const Reply reply = station->serve(ctx, req, length, pipe, *wake);
    pipe.discardUnread();
    sendReply(master.get(), false, reply, *wake);
    return true;
}

void RtuLink::Impl::run()
{
    Context ctx(newContext(false));
    Pipe pipe;
    std::vector<std::uint8_t> buf;
    Clock::time_point lastByte = Clock::now();
    while (!wake->signalled()) {
        int timeout = 200;
        // With bytes waiting, short polls let the silences of 20 and 100 ms be noticed although
        // nothing more arrives.
        if (!buf.empty())
            timeout = 5;
        pollfd fds[2] = {{wake->fd(), POLLIN, 0}, {master.get(), POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("poll");
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            std::uint8_t chunk[512];
            const ssize_t got = ::read(master.get(), chunk, sizeof chunk);
            if (got > 0) {
                buf.insert(buf.end(), chunk, chunk + got);
                lastByte = Clock::now();
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            sleepUnlessWoken(*wake, 20ms);
        }
        // Split what came into requests.
        for (;;) {
            const auto quiet = Clock::now() - lastByte;
            const int length = rtuRequestLength(buf);
            std::vector<std::uint8_t> frame;
            // Sixteen bytes holding two 8-byte reads give two frames in two turns of this loop; a
            // partial third would stay in buf.
            if (length > 0 && buf.size() >= static_cast<std::size_t>(length)) {
                frame.assign(buf.begin(), buf.begin() + length);
                buf.erase(buf.begin(), buf.begin() + length);
            } else if (length < 0 && quiet >= rtuSilence) {
                frame.swap(buf);
            } else {
                if (!buf.empty() && quiet >= rtuStaleFrame)
                    buf.clear();
                break;
            }
            // A broken frame may have been cut from a stream out of step:
            // what follows it is dropped too, up to the next silence.
            if (!handleFrame(ctx.get(), pipe, frame))
                buf.clear();
            if (wake->signalled())
                return;
        }
    }
}

RtuLink::RtuLink(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

RtuLink::~RtuLink() = default;

const std::filesystem::path& RtuLink::path() const
{
    return d->path;
}

std::string RtuLink::devicePath() const
{
    std::lock_guard lock(d->mutex);
    return d->device;
}

void RtuLink::hangUp()
{
    d->goDown();
}

void RtuLink::restore()
{
    // comeUp on a running link would assign over a joinable std::thread, which terminates the
    // process.
    if (up())
        return;
    d->comeUp();
}

bool RtuLink::up() const
{
    std::lock_guard lock(d->mutex);
    return d->up;
}

} // namespace corvane::drivesim
