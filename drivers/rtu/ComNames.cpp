/*
 * Turns port names such as COM5 into device paths and tells which ports are present or held.
 * comNumber parses a name, with 0 for one it rejects; resolveComName then prefers an environment
 * variable over the fixed numbering of standardDevice. presentComNumbers and isPortInUse apply the
 * same precedence. The environment lookup and directories come from the ComSystem passed in.
 */
#include "corvane/rtu/ComNames.h"

#include "corvane/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::rtu {

namespace {

std::string environmentName(int number)
{
    return "CORVANE_COM" + text::formatInt(number);
}

bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether the sysfs "type" file of a ttyS holds a UART type other than 0.
bool hasUartType(const std::string& typeFile)
{
    const int fd = ::open(typeFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return false;
    return text::parseIntPrefix(std::string_view(buffer, static_cast<std::size_t>(n))) != 0;
}

} // namespace

ComSystem defaultComSystem()
{
    ComSystem s;
    s.getenv = [](const char* name) -> const char* { return std::getenv(name); };
    return s;
}

int comNumber(std::string_view name)
{
    // The length test leaves one or two digits, so n cannot overflow: COM07 gives 7, while COM0
    // ends as 0 and is refused.
    if (name.size() < 4 || name.size() > 5 || !text::equalsNoCase(name.substr(0, 3), "COM"))
        return 0;
    int n = 0;
    for (const char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= maxComNumber ? n : 0;
}

std::string standardDevice(int number, const ComSystem& system)
{
    if (number < 1 || number > maxComNumber)
        return {};
    // The index restarts in each family: COM32 is /ttyS31, COM33 is /ttyUSB0 and COM65 is
    // /ttyACM0.
    const int index = (number - 1) % 32;
    const char* family = number <= 32 ? "/ttyS" : number <= 64 ? "/ttyUSB" : "/ttyACM";
    return system.devDir + family + text::formatInt(index);
}

std::string resolveComName(std::string_view name, const ComSystem& system)
{
    const int number = comNumber(name);
    if (number == 0)
        return {};
    if (system.getenv) {
        // A variable that is set wins even when empty; isPortInUse then reports false, as for an
        // unknown name.
        if (const char* value = system.getenv(environmentName(number).c_str()))
            return value;
    }
    return standardDevice(number, system);
}

std::vector<int> presentComNumbers(const ComSystem& system)
{
    std::vector<int> present;
    for (int number = 1; number <= maxComNumber; ++number) {
        const char* value = system.getenv ? system.getenv(environmentName(number).c_str()) : nullptr;
        bool found = false;
        // An override needs just an existing path. A ttyS node can exist with no hardware behind
        // it, so for those the UART type decides.
        if (value)
            found = exists(value);
        else if (number <= 32)
            found = hasUartType(system.sysTtyDir + "/ttyS" + text::formatInt(number - 1) + "/type");
        else
            found = exists(standardDevice(number, system));
        if (found)
            present.push_back(number);
    }
    return present;
}

bool isPortInUse(std::string_view name, const ComSystem& system)
{
    const std::string device = resolveComName(name, system);
    if (device.empty())
        return false;
    // Errors that mean the device is there but withheld; a missing device (ENOENT) counts as not
    // in use.
    auto refused = [](int error) {
        return error == EBUSY || error == EWOULDBLOCK || error == EAGAIN || error == EACCES
               || error == EPERM;
    };
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the tty from
    // becoming the controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refused(errno);
    bool inUse = false;
    // SerialPort::open holds this same lock while its port is open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        inUse = refused(errno);
    ::close(fd); // also drops the lock taken here
    return inUse;
}

} // namespace corvane::rtu
