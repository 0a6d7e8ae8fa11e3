/*
 * Answers Modbus requests for tests from a table of holding registers, over TCP or on an RTU
 * descriptor supplied by the caller. A factory fills an Impl, and the constructor starts one
 * thread that runs serveTcp or serveRtu; both pass each request to serveOne. That logs it, looks
 * for a matching fault rule and then replies, misbehaves or closes. The test's thread changes
 * registers and rules and reads the log under the same mutex. stop ends the thread before the
 * listener goes away.
 */
#include "corvane/testkit/ModbusServer.h"

#include "Posix.h"

#include <modbus/modbus.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvane::testkit {

using namespace std::chrono_literals;

ModbusFault ModbusFault::exception(int code)
{
    if (code < 1 || code >= MODBUS_EXCEPTION_MAX)
        throw std::invalid_argument("ModbusFault: exception code " + std::to_string(code)
                                    + " is not one libmodbus sends (1 to 11)");
    ModbusFault f(Kind::Exception);
    f.code_ = code;
    return f;
}

ModbusFault ModbusFault::noReply()
{
    // The request is still logged and the connection stays open.
    return ModbusFault(Kind::NoReply);
}

// The normal reply follows after the wait. The single server thread does the waiting, so other
// connections are held up too.
ModbusFault ModbusFault::delay(std::chrono::milliseconds delay)
{
    ModbusFault f(Kind::Delay);
    f.delay_ = delay;
    return f;
}

ModbusFault ModbusFault::drop()
{
    return ModbusFault(Kind::Drop);
}

// Limits the fault to one function code; 0 matches any. Returning the object lets the filters be
// chained.
ModbusFault& ModbusFault::function(int function)
{
    function_ = function;
    return *this;
}

// Takes program addresses, both ends included. A request matches when it touches at least one of
// them.
ModbusFault& ModbusFault::addresses(std::uint16_t first, std::uint16_t last)
{
    first_ = first;
    last_ = last;
    return *this;
}

// Counts from 1 among the requests that pass the other filters; 0 means each of them.
ModbusFault& ModbusFault::nth(int n)
{
    nth_ = n;
    return *this;
}

namespace {

// Waiting for the rest of a frame that has begun.
constexpr auto byteTimeout = 300ms;
// How long the thread sleeps when its RTU descriptor reports a hang-up with
// nothing to read (no process has the other side open).
constexpr auto hangupPause = 20ms;

struct Connection {
    detail::Fd fd;
    int number = 0;
};

// The count is kept beside the server's own copy of the fault, so a fault object added twice is
// counted separately.
struct Rule {
    ModbusFault fault;
    int seen = 0;
};

} // namespace

struct ModbusServer::Impl {
    bool tcp = false;
    std::string host;
    std::uint16_t port = 0;
    int slave = 0;
    // A plain number, not an Fd: the caller keeps ownership and must leave it open until the
    // server has stopped.
    int rtuFd = -1;
    detail::Fd listener;

    // One context serves all connections: serveOne points it at the descriptor in hand.
    modbus_t* ctx = nullptr;
    modbus_mapping_t* mapping = nullptr;

    detail::WakeEvent wake;
    std::thread thread;
    // Also supplies the connection numbers, so the first client is 0 and no number is reused when
    // a client leaves.
    std::atomic<int> accepts{0};
    std::atomic<int> open{0};

    // Guards the registers, the rules and the log.
    mutable std::mutex mutex;
    std::vector<Rule> rules;
    std::vector<ModbusRequest> log;

    // Only the server thread touches these.
    std::vector<Connection> connections;

    // A fresh libmodbus context with the server's framing and time-outs.
    void newContext();

    // Either pointer can be null when the constructor failed halfway. modbus_free does not close
    // the descriptor last set in the context.
    ~Impl()
    {
        if (ctx)
            modbus_free(ctx);
        if (mapping)
            modbus_mapping_free(mapping);
    }

    // RTU addresses on the wire are one lower than the program's: 100 becomes 99, and 0 wraps to
    // 65535. TCP uses them unchanged.
    std::uint16_t wire(std::uint16_t address) const
    {
        return tcp ? address : static_cast<std::uint16_t>(address - 1);
    }
    std::uint16_t program(std::uint16_t wireAddress) const
    {
        return tcp ? wireAddress : static_cast<std::uint16_t>(wireAddress + 1);
    }

    void run();
    void serveTcp();
    void serveRtu();
    // Receives and handles one request on `fd`; false when the connection is
    // to be closed (or the server is stopping).
    bool serveOne(int fd, int connection);
    ModbusRequest describe(const std::uint8_t* req, int length, int connection) const;
    const ModbusFault* match(const ModbusRequest& request);
};

// An exception leaving a thread's function would terminate the whole test program, so it is
// printed here instead.
void ModbusServer::Impl::run()
{
    try {
        if (tcp)
            serveTcp();
        else
            serveRtu();
    } catch (const std::exception& e) {
        std::cerr << "ModbusServer: " << e.what() << '\n';
    }
    connections.clear();
    open = 0;
}

void ModbusServer::Impl::serveTcp()
{
    while (!wake.signalled()) {
        // Rebuilt each round: entry 0 is the wake event, 1 the listener, and entry i from 2 on
        // belongs to connections[i - 2].
        std::vector<pollfd> fds;
        fds.push_back({wake.fd(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd.get(), POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), 200);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            detail::throwErrno("poll");
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN) {
            detail::Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A client that has gone again before the accept is simply skipped.
            if (client.valid()) {
                connections.push_back({std::move(client), accepts.fetch_add(1)});
                ++open;
            }
        }
        // Connections accepted just now were not polled; they come next round.
        std::vector<int> closing;
        // Bounded by fds, not connections, which may have just grown. Closing waits until after
        // the loop, as erasing here would shift the indexes.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const Connection& c = connections[i - 2];
            if (!serveOne(c.fd.get(), c.number))
                closing.push_back(c.fd.get());
            if (wake.signalled())
                return;
        }
        for (int fd : closing) {
            // Looks the connection up by descriptor, which is unique while open, since each erase
            // moves the later positions.
            std::erase_if(connections, [fd](const Connection& c) { return c.fd.get() == fd; });
            --open;
        }
    }
}

void ModbusServer::Impl::serveRtu()
{
    while (!wake.signalled()) {
        switch (detail::waitReadable(rtuFd, wake, 200ms)) {
        case detail::Ready::Woken:
            return;
        case detail::Ready::TimedOut:
            break;
        // A hang-up makes the wait return at once, so without the pause this loop would spin.
        case detail::Ready::Hangup:
            detail::sleepUnlessWoken(wake, hangupPause);
            break;
        case detail::Ready::Readable:
            // The result is ignored because there is no connection to close; -1 stands for that in
            // the log.
            serveOne(rtuFd, -1);
            break;
        }
    }
}

bool ModbusServer::Impl::serveOne(int fd, int connection)
{
    // The TCP maximum is the larger of the two framings, so RTU frames fit as well.
    std::uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(ctx, fd);
    const int length = modbus_receive(ctx, req);
    if (length < 0) {
        if (!tcp) {
            // A bad CRC or a broken frame: drop what is left of it, as a
            // device resynchronises on the next silent interval.
            if (errno == EMBBADCRC || errno == EMBBADDATA || errno == ETIMEDOUT)
                modbus_flush(ctx);
            else
                detail::sleepUnlessWoken(wake, hangupPause);
            return true;
        }
        // TCP: the client closed, or the stream is out of step.
        return false;
    }
    if (length == 0) {
        // RTU: a request for another slave. libmodbus then takes the next
        // frame for that slave's reply and drops it; with no such slave on
        // the line that would be our next request, so start afresh.
        newContext();
        return true;
    }
    const ModbusRequest request = describe(req, length, connection);
    // Only an initial value. The matching rule is copied under the lock, because clearFaults may
    // remove it as soon as the lock is released.
    ModbusFault fault = ModbusFault::noReply();
    bool faulted = false;
    {
        std::lock_guard lock(mutex);
        log.push_back(request);
        if (const ModbusFault* f = match(request)) {
            fault = *f;
            faulted = true;
        }
    }
    // Faults are acted on without the mutex, so a long delay does not block the test's calls to
    // set, get or requests.
    if (faulted) {
        switch (fault.kind_) {
        case ModbusFault::Kind::Exception:
            // A failed send closes a TCP connection but leaves the RTU line in service.
            return modbus_reply_exception(ctx, req, static_cast<unsigned>(fault.code_)) >= 0
                || !tcp;
        case ModbusFault::Kind::NoReply:
            return true;
        case ModbusFault::Kind::Drop:
            return false;
        case ModbusFault::Kind::Delay:
            // The sleep was cut short by stop, so no reply is sent.
            if (!detail::sleepUnlessWoken(wake, fault.delay_))
                return false;
            break;
        }
    }
    // modbus_reply reads and writes the registers. Values set during a delay therefore appear in
    // the delayed reply.
    std::lock_guard lock(mutex);
    return modbus_reply(ctx, req, length, mapping) >= 0 || !tcp;
}

ModbusRequest ModbusServer::Impl::describe(const std::uint8_t* req, int length,
                                           int connection) const
{
    const int offset = modbus_get_header_length(ctx);
    ModbusRequest r;
    r.time = std::chrono::steady_clock::now();
    r.connection = connection;
    // The unit is the byte just before the function code: index 6 in TCP frames and 0 in RTU
    // frames.
    r.unit = req[offset - 1];
    r.function = req[offset];
    // Function, address and count take five bytes. On RTU, 03 00 63 00 02 gives wire address 99,
    // program address 100 and count 2. Shorter requests keep the defaults.
    if (length >= offset + 5) {
        r.wireAddress = static_cast<std::uint16_t>(req[offset + 1] << 8 | req[offset + 2]);
        r.address = program(r.wireAddress);
        r.countOrValue = static_cast<std::uint16_t>(req[offset + 3] << 8 | req[offset + 4]);
    }
    return r;
}

// Call with the mutex held, and use the result only while holding it: the pointer leads into
// rules.
const ModbusFault* ModbusServer::Impl::match(const ModbusRequest& request)
{
    // The registers a request touches, as program addresses.
    long first = request.address;
    long last = request.address;
    bool addressed = true;
    switch (request.function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS: // the write part is its own concern
        // Address 100 with count 3 covers 100 to 102; a count of 0 is treated as one register.
        // Using long keeps the sum from wrapping past 65535.
        last = first + (request.countOrValue ? request.countOrValue - 1 : 0);
        break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_MASK_WRITE_REGISTER:
        break;
    default:
        // For other functions the address filter is skipped, and the function filter alone
        // decides.
        addressed = false;
        break;
    }
    const ModbusFault* chosen = nullptr;
    for (Rule& rule : rules) {
        const ModbusFault& f = rule.fault;
        if (f.function_ && f.function_ != request.function)
            continue;
        if (addressed && (last < f.first_ || first > f.last_))
            continue;
        // Each matching rule counts the request, even when an earlier one has been chosen. With
        // rule A for the 2nd request and then rule B for all, the first request gets B and the
        // second gets A.
        ++rule.seen;
        if (!chosen && (f.nth_ == 0 || rule.seen == f.nth_))
            chosen = &rule.fault;
    }
    return chosen;
}

void ModbusServer::Impl::newContext()
{
    modbus_t* fresh = tcp ? modbus_new_tcp(host.c_str(), port)
                          // The device name is never opened: the descriptor
                          // comes from the caller.
                          : modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (!fresh)
        detail::throwErrno("cannot make a libmodbus context");
    // Makes modbus_receive return 0 for frames meant for other slaves, the case serveOne handles
    // separately.
    if (!tcp)
        modbus_set_slave(fresh, slave);
    const auto us = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(byteTimeout).count());
    // libmodbus takes at most 999999 in the microseconds argument, so byteTimeout must stay below
    // one second.
    modbus_set_indication_timeout(fresh, 0, us);
    modbus_set_byte_timeout(fresh, 0, us);
    // The old context is freed only once the new one is ready, so a failure above leaves a usable
    // one in place.
    if (ctx)
        modbus_free(ctx);
    ctx = fresh;
}

ModbusServer::ModbusServer(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
    // Only holding registers exist, all zero at first. With 65536 of them, any 16-bit address is a
    // valid index.
    d->mapping = modbus_mapping_new(0, 0, 65536, 0);
    if (!d->mapping)
        detail::throwErrno("modbus_mapping_new");
    // Only the framing of the context is used; it never connects.
    d->newContext();
    // Started last, because the thread uses the mapping and the context at once. It holds a bare
    // pointer to Impl, so it must be joined before d is destroyed.
    d->thread = std::thread([impl = d.get()] { impl->run(); });
}

std::unique_ptr<ModbusServer> ModbusServer::tcp(const std::string& host)
{
    auto d = std::make_unique<Impl>();
    d->tcp = true;
    d->host = host;
    d->listener = detail::listenTcp(host, 16, d->port, "ModbusServer");
    return std::unique_ptr<ModbusServer>(new ModbusServer(std::move(d)));
}

std::unique_ptr<ModbusServer> ModbusServer::rtu(int fd, int slave)
{
    if (fd < 0)
        throw std::invalid_argument("ModbusServer: no descriptor for the RTU server");
    // 1 to 247 are the individual slave addresses of a serial line; 0 is the broadcast address.
    if (slave < 1 || slave > 247)
        throw std::invalid_argument("ModbusServer: RTU slave " + std::to_string(slave)
                                    + " is not 1 to 247");
    auto d = std::make_unique<Impl>();
    d->slave = slave;
    d->rtuFd = fd;
    return std::unique_ptr<ModbusServer>(new ModbusServer(std::move(d)));
}

ModbusServer::~ModbusServer()
{
    stop();
}

// The listener is closed only after the join, since the thread polls it. Registers and log stay
// readable afterwards, and a second call finds nothing to join.
void ModbusServer::stop()
{
    d->wake.signal();
    if (d->thread.joinable())
        d->thread.join();
    d->listener.reset();
}

bool ModbusServer::isTcp() const
{
    return d->tcp;
}

const std::string& ModbusServer::host() const
{
    return d->host;
}

std::uint16_t ModbusServer::port() const
{
    return d->port;
}

std::uint16_t ModbusServer::wireAddress(std::uint16_t address) const
{
    return d->wire(address);
}

void ModbusServer::set(std::uint16_t address, std::uint16_t value)
{
    std::lock_guard lock(d->mutex);
    d->mapping->tab_registers[d->wire(address)] = value;
}

void ModbusServer::set(std::uint16_t address, std::span<const std::uint16_t> values)
{
    // One lock for the whole block, so a request sees either none or all of the new values.
    std::lock_guard lock(d->mutex);
    for (std::uint16_t v : values)
        d->mapping->tab_registers[d->wire(address++)] = v;
}

std::uint16_t ModbusServer::get(std::uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    return d->mapping->tab_registers[d->wire(address)];
}

// Rules are tried in the order added, and each starts counting requests from this call.
void ModbusServer::addFault(const ModbusFault& fault)
{
    if (fault.kind() == ModbusFault::Kind::Drop && !d->tcp)
        throw std::invalid_argument("ModbusServer: an RTU server has no connection to drop");
    std::lock_guard lock(d->mutex);
    d->rules.push_back({fault, 0});
}

// The counts go with the rules. A request that has already taken its fault still finishes with it.
void ModbusServer::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->rules.clear();
}

std::vector<ModbusRequest> ModbusServer::requests() const
{
    std::lock_guard lock(d->mutex);
    // Returns a copy, as the server thread may go on adding to the log.
    return d->log;
}

// The total since the start, which does not fall when clients leave; it stays 0 for RTU.
int ModbusServer::acceptCount() const
{
    return d->accepts.load();
}

int ModbusServer::openConnections() const
{
    return d->open.load();
}

} // namespace corvane::testkit
