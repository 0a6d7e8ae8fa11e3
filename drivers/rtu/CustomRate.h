// Rates without a B constant go through termios2 BOTHER. <asm/termbits.h>
// cannot share a translation unit with <termios.h>, so this lives apart.
#pragma once

namespace corvane::rtu::detail {

// Sets input and output speed of the open tty `fd` to `rate` bits per second.
bool setCustomRate(int fd, unsigned rate);
// The output speed of `fd` in bits per second as termios2 reports it; 0 on error.
unsigned readRate(int fd);

} // namespace corvane::rtu::detail
