// "COMn" port names and the devices they stand for.
//
// Configuration, records and dialogs keep Windows-style "COMn" names. A name
// resolves to a device path:
//   - the value of the environment variable CORVANE_COMn when it is set;
//   - else COM1-32 → /dev/ttyS0-31, COM33-64 → /dev/ttyUSB0-31,
//     COM65-96 → /dev/ttyACM0-31.
// A serial port /dev/ttySk counts as present only when the kernel reports a
// UART type for it (/sys/class/tty/ttySk/type not 0): the kernel creates all
// of them whether or not hardware is behind them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::rtu {

inline constexpr int maxComNumber = 96;

// Where names are looked up. The defaults are the process environment and
// the real /dev and /sys; tests point them elsewhere.
struct ComSystem {
    // Value of an environment variable, or nullptr when it is not set.
    std::function<const char*(const char*)> getenv;
    std::string devDir = "/dev";
    std::string sysTtyDir = "/sys/class/tty";
};

// The process environment, /dev and /sys.
ComSystem defaultComSystem();

// n of "COMn" (letters in any case, n a decimal number 1..maxComNumber
// without sign or blanks); 0 for anything else.
int comNumber(std::string_view name);

// The fixed device of COM number n; empty outside 1..maxComNumber.
std::string standardDevice(int number, const ComSystem& system = defaultComSystem());

// The device that `name` opens: CORVANE_COMn when set, else the fixed
// numbering; empty when `name` is not a COM name.
std::string resolveComName(std::string_view name, const ComSystem& system = defaultComSystem());

// The COM numbers whose device is present, in ascending order: a
// CORVANE_COMn path that exists, a ttyS with a UART type, an existing
// ttyUSB or ttyACM device.
std::vector<int> presentComNumbers(const ComSystem& system = defaultComSystem());

// Whether another user holds the port `name`: its device is opened as the
// serial layer opens it (read-write, no controlling terminal, non-blocking,
// then an exclusive non-blocking flock), without touching the line, and
// closed at once. Busy, locked, access denied and not permitted mean in use
// (a port the user may not open counts as in use); success and every other
// failure (a missing device, a name that is no COM name) mean free.
bool isPortInUse(std::string_view name, const ComSystem& system = defaultComSystem());

} // namespace corvane::rtu
