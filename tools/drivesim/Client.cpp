// `drivesim client`: one read or write through a plain libmodbus client,
// with program addresses (RTU carries address - 1 on the wire).
#include "CommandLine.h"
#include "HexWord.h"

#include "corvane/drivesim/Fault.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <ostream>
#include <stdexcept>

namespace corvane::drivesim {

namespace {

struct Target {
    bool tcp = false;
    std::string where; // host or link
    int number = 0;    // port or slave
};

Target parseTarget(const std::string& text)
{
    Target t;
    if (text.starts_with("tcp:"))
        t.tcp = true;
    else if (!text.starts_with("rtu:"))
        throw std::invalid_argument("target " + text + " is not tcp:HOST:PORT or rtu:LINK:SLAVE");
    // Both prefixes are four characters long, so one offset serves either bus.
    const std::string body = text.substr(4);
    // The last colon is the separator, so the host or link may hold colons itself.
    const std::size_t colon = body.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw std::invalid_argument("target " + text + " is not tcp:HOST:PORT or rtu:LINK:SLAVE");
    t.where = body.substr(0, colon);
    const long n = parseNumber(body.substr(colon + 1), t.tcp ? "port" : "slave");
    if (t.tcp ? (n < 1 || n > 0xFFFF) : (n < 0 || n > 247))
        throw std::invalid_argument("target " + text + ": " + (t.tcp ? "port" : "slave")
                                    + " out of range");
    t.number = static_cast<int>(n);
    return t;
}

} // namespace

int runClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Target target;
    bool write = false;
    std::uint16_t address = 0;
    std::uint16_t value = 0;
    try {
        // The size test comes first: args[1] may be read only once three arguments are known to be
        // there. A read takes exactly three, a write exactly four.
        if (args.size() < 3 || (args[1] != "read" && args[1] != "write")
            || args.size() != (args[1] == "write" ? 4u : 3u))
            throw std::invalid_argument("expected TARGET read ADDRESS or TARGET write ADDRESS VALUE");
        target = parseTarget(args[0]);
        write = args[1] == "write";
        const long a = parseNumber(args[2], "address");
        if (a < 0 || a > 0xFFFF)
            throw std::invalid_argument("address " + args[2] + " is not 0 to 0xFFFF");
        address = static_cast<std::uint16_t>(a);
        if (write) {
            // A register holds 16 bits: a signed or an unsigned word.
            const long v = parseNumber(args[3], "value");
            if (v < -32768 || v > 65535)
                throw std::invalid_argument("value " + args[3] + " is not -32768 to 65535");
            // Keeping the low 16 bits maps a negative value to its two's complement word: -1
            // becomes 0xFFFF and -32768 becomes 0x8000.
            value = static_cast<std::uint16_t>(v & 0xFFFF);
        }
    } catch (const std::invalid_argument& e) {
        err << "drivesim client: " << e.what() << '\n' << usageText;
        return 2;
    }

    modbus_t* ctx = target.tcp
        ? modbus_new_tcp(target.where.c_str(), target.number)
        : modbus_new_rtu(target.where.c_str(), 19200, 'N', 8, 1);
    if (!ctx) {
        err << "drivesim client: " << modbus_strerror(errno) << '\n';
        return 1;
    }
    // Only the serial bus needs the slave number from the target; a TCP context keeps libmodbus's
    // default unit identifier.
    if (!target.tcp)
        modbus_set_slave(ctx, target.number);
    modbus_set_response_timeout(ctx, 1, 0);
    // Program address 0x0305 goes out as 0x0304 on RTU and unchanged on TCP.
    const std::uint16_t wire = target.tcp ? address : static_cast<std::uint16_t>(address - 1);
    // A failed connect leaves rc at -1 and skips the request, so the one test after the clean-up
    // covers connecting, reading and writing.
    int rc = modbus_connect(ctx);
    if (rc == 0) {
        if (write) {
            rc = modbus_write_register(ctx, wire, value);
        } else {
            rc = modbus_read_registers(ctx, wire, 1, &value);
        }
    }
    // errno is saved first, because closing and freeing the context may overwrite it before the
    // message is built.
    const int error = errno;
    modbus_close(ctx);
    modbus_free(ctx);
    if (rc < 0) {
        err << "drivesim client: " << args[0] << ' ' << hexWord(address) << ": "
            << modbus_strerror(error) << '\n';
        return 1;
    }
    // After a read, value holds the register's content; after a write it is still the word that
    // was sent, so both print the same way.
    out << value << " (" << hexWord(value) << ")\n";
    return 0;
}

} // namespace corvane::drivesim
