/*
 * Sets and reads tty speeds as plain numbers through termios2, changing nothing else of the
 * current settings.
 */
#include "CustomRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace corvane::rtu::detail {

bool setCustomRate(int fd, unsigned rate)
{
    struct termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Input speed has its own bits above IBSHIFT; both fields are cleared so that no old rate bits
    // mix with BOTHER.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

unsigned readRate(int fd)
{
    struct termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return t.c_ospeed;
}

} // namespace corvane::rtu::detail
