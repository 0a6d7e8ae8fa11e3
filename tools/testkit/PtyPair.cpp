/*
 * Opens a pseudo-terminal pair in raw mode, so that a program can open the slave path like a
 * serial port while a test holds the master. exportAs() publishes that path in environment
 * variables and remembers their former values. The destructor hangs up first and then puts the
 * environment back.
 */
#include "corvane/testkit/PtyPair.h"

#include "Posix.h"

#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace corvane::testkit {

namespace {

void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        detail::throwErrno("tcgetattr");
    ::cfmakeraw(&t);
    // A blocking read returns as soon as one byte is there, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        detail::throwErrno("tcsetattr");
}

} // namespace

PtyPair::PtyPair()
{
    // Both descriptors stay in local Fd objects until the last step that can throw, because the
    // destructor does not run for a half-built PtyPair.
    detail::Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid())
        detail::throwErrno("posix_openpt");
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        detail::throwErrno("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        detail::throwErrno("ptsname_r");
    slavePath_ = name;
    if (slavePath_.size() > maxPathLength)
        throw std::runtime_error("PtyPair: slave path " + slavePath_ + " is longer than "
                                 + std::to_string(maxPathLength) + " bytes");
    detail::Fd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid())
        detail::throwErrno("open " + slavePath_);
    // The termios of a pty belong to its slave side; setting them through
    // either descriptor configures the pair.
    makeRaw(slave.get());
    makeRaw(master.get());
    master_ = master.release();
    // Keeping a slave descriptor open stops master reads from failing with EIO on Linux while no
    // program has the slave open.
    idleSlave_ = slave.release();
}

PtyPair::~PtyPair()
{
    hangUp();
    // Undone newest first: if one name was exported twice, the second entry holds our own path and
    // the first the original value, which must be written last.
    for (auto it = exported_.rbegin(); it != exported_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void PtyPair::exportAs(std::string_view comName)
{
    const std::string variable = "CORVANE_" + std::string(comName);
    const char* old = std::getenv(variable.c_str());
    exported_.emplace_back(variable, old ? std::optional<std::string>(old) : std::nullopt);
    if (::setenv(variable.c_str(), slavePath_.c_str(), 1) != 0)
        detail::throwErrno("setenv " + variable);
}

void PtyPair::hangUp()
{
    if (master_ >= 0)
        ::close(master_);
    if (idleSlave_ >= 0)
        ::close(idleSlave_);
    // Marking both as closed makes a second call harmless, which the destructor relies on after an
    // explicit hangUp().
    master_ = -1;
    idleSlave_ = -1;
}

} // namespace corvane::testkit
