/*
 * Answers Modbus requests from a register image and spoils the answers where a fault rule says so.
 * serve logs a request and picks at most one fault; answer lets libmodbus build the reply from the
 * image into a socket pair, and sendReply writes the collected bytes to the real descriptor.
 * runTcp drives this for TCP stations, while an RTU link calls serve from its own thread. The
 * station's mutex guards image, motions and rules, and is released before any delay or write to a
 * client. Callers use program addresses; cell converts them to wire addresses.
 */
#include "SimulatorPrivate.h"

#include <cmath>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <numbers>
#include <stdexcept>

namespace corvane::drivesim {

// Works out a moving register's value for this moment; the caller holds the mutex, since a counted
// read changes m.
std::uint16_t Station::Impl::motionValue(MotionState& m, bool countRead) const
{
    const Motion& mo = m.motion;
    switch (mo.kind) {
    case MotionKind::Constant:
        // Negative values become two's complement: -1 reads as 0xFFFF.
        return static_cast<std::uint16_t>(mo.min & 0xFFFF);
    case MotionKind::Tagged:
        // The count goes up before the value is made, so the first counted read uses 1. While
        // frozen it stays put and repeated reads agree.
        if (countRead && !sim->isFrozen())
            ++m.reads;
        return taggedValue(tag, mo.address, m.reads);
    case MotionKind::Wave:
        break;
    }
    // A period of zero or less falls back to 20 s, which also keeps the division below valid.
    const int period = mo.periodMs > 0 ? mo.periodMs : 20000;
    // Each address starts at its own phase, so that items do not move in step.
    const std::int64_t t = sim->motionMs() + static_cast<std::int64_t>(mo.address) * 997;
    const double phase = static_cast<double>(t % period) / period;
    // A cosine gives a smooth path from min to max and back: with 0 and 100, phase 0 gives 0, a
    // quarter gives 50 and a half gives 100. The span is a double so that a wide range cannot
    // overflow int.
    const double span = static_cast<double>(mo.max) - mo.min;
    const long v = mo.min + std::lround(span * (1.0 - std::cos(2.0 * std::numbers::pi * phase)) / 2.0);
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

// Stores a moving value in the image before returning it, because libmodbus reads the mapping
// directly and knows nothing of motions.
std::uint16_t Station::Impl::valueOf(std::uint16_t address, bool countRead)
{
    const auto it = motions.find(address);
    if (it != motions.end())
        cell(address) = motionValue(it->second, countRead);
    return cell(address);
}

// Carries out the side effects of a write that answer has already stored. Station::set does not
// come through here, so it starts no run and counts no write.
void Station::Impl::applyWrite(std::uint16_t address, std::uint16_t value)
{
    if (address == runCommandAddress) {
        std::uint16_t& status = cell(statusWordAddress);
        switch (value) {
        case runForward:
            // The low four bits hold the direction and the rest is kept: 0x4002 becomes 0x4001.
            status = static_cast<std::uint16_t>((status & ~0xF) | 1);
            break;
        case runReverse:
            status = static_cast<std::uint16_t>((status & ~0xF) | 2);
            break;
        case runStop:
            status = static_cast<std::uint16_t>(status & ~0xF);
            break;
        case runReset:
            // A reset clears the top four bits, where applyImageFault puts trip and warning, and
            // keeps the direction: 0x8001 becomes 0x0001.
            status = static_cast<std::uint16_t>(status & ~0xF000);
            if (tripCodeAddress && served[*tripCodeAddress])
                cell(*tripCodeAddress) = 0;
            if (warningCodeAddress && served[*warningCodeAddress])
                cell(*warningCodeAddress) = 0;
            break;
        default:
            break;
        }
    }
    if (poleWordAddress && address == *poleWordAddress)
        ++poleWordWrites;
}

// Puts a trip or warning into the registers themselves, so it lasts until a reset or clearFaults
// rather than for a number of requests.
void Station::Impl::applyImageFault(const Fault& fault)
{
    const bool trip = fault.kind == Fault::Kind::Trip;
    const std::optional<std::uint16_t> where = trip ? tripCodeAddress : warningCodeAddress;
    if (where) {
        served[*where] = true;
        // A motion left here would overwrite the code at the next read.
        motions.erase(*where);
        cell(*where) = static_cast<std::uint16_t>(fault.value);
    }
    served[statusWordAddress] = true;
    std::uint16_t& status = cell(statusWordAddress);
    // The top four bits are replaced, not added to: a trip on 0x4001 gives 0x8001, so the later of
    // a warning and a trip is the one shown.
    status = static_cast<std::uint16_t>((status & 0x0FFF) | (trip ? 0x8000 : 0x4000));
}

// Checks that the fault suits the transport before anything changes, then either alters the image
// at once or appends a rule. Rules keep their order, which decides the winner in serve. The caller
// holds the mutex.
void Station::Impl::addFaultLocked(const Fault& fault)
{
    if (fault.tcpOnly() && !tcp)
        throw std::invalid_argument("fault \"" + fault.text() + "\" needs a TCP station; "
                                    + name + " is RTU");
    if (fault.rtuOnly() && tcp)
        throw std::invalid_argument("fault \"" + fault.text() + "\" needs an RTU station; "
                                    + name + " is TCP");
    if (fault.changesImage())
        applyImageFault(fault);
    else
        rules.push_back({fault, 0});
}

void Station::Impl::load(const StationImage& image)
{
    // With all 65536 holding registers present, any 16-bit address is a valid index; served alone
    // decides which of them a client may use.
    mapping = modbus_mapping_new(0, 0, 65536, 0);
    if (!mapping)
        throwErrno("modbus_mapping_new");
    std::lock_guard lock(mutex);
    for (const auto& [address, value] : image.registers) {
        served[address] = true;
        cell(address) = value;
    }
    // An address given both a register and a motion follows the motion, since valueOf overwrites
    // the cell.
    for (const Motion& m : image.motions) {
        served[m.address] = true;
        motions[m.address] = MotionState{m, 0};
    }
    limits = image.limits;
    // The code addresses must be known before the faults below are applied, as a trip or warning
    // writes to them.
    poleWordAddress = image.poleWordAddress;
    tripCodeAddress = image.tripCodeAddress;
    warningCodeAddress = image.warningCodeAddress;
    description = image.description;
    for (const std::string& text : image.faults) {
        // Both a bad text and a fault for the wrong transport arrive as invalid_argument; they are
        // passed on with the station's name in front.
        try {
            addFaultLocked(Fault::parse(text));
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(name + ": " + e.what());
        }
    }
}

std::vector<std::uint8_t> Station::Impl::exceptionReply(modbus_t* ctx, const std::uint8_t* req,
                                                        int code, Pipe& pipe)
{
    if (code < MODBUS_EXCEPTION_MAX) {
        modbus_reply_exception(ctx, req, static_cast<unsigned>(code));
        return pipe.take();
    }
    // libmodbus builds codes below MODBUS_EXCEPTION_MAX only.
    const int offset = modbus_get_header_length(ctx);
    if (tcp) {
        // Its reply to code 1, with the code byte replaced (no checksum on TCP).
        modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        std::vector<std::uint8_t> bytes = pipe.take();
        if (bytes.size() > static_cast<std::size_t>(offset + 1))
            bytes[static_cast<std::size_t>(offset + 1)] = static_cast<std::uint8_t>(code);
        return bytes;
    }
    // RTU: libmodbus frames the three bytes and adds the CRC.
    const std::uint8_t raw[3] = {req[offset - 1], static_cast<std::uint8_t>(req[offset] | 0x80),
                                 static_cast<std::uint8_t>(code)};
    modbus_send_raw_request(ctx, raw, 3);
    return pipe.take();
}

// Builds the undisturbed reply to a request and carries out its write. Functions other than 3 and
// 6 get the illegal function exception.
std::vector<std::uint8_t> Station::Impl::answer(modbus_t* ctx, const std::uint8_t* req,
                                                int length, Pipe& pipe, const Fault* substitute)
{
    const int offset = modbus_get_header_length(ctx);
    const int function = req[offset];
    if (function != MODBUS_FC_READ_HOLDING_REGISTERS && function != MODBUS_FC_WRITE_SINGLE_REGISTER)
        return exceptionReply(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION, pipe);
    // Fields are big-endian and counted from the function code: field(1) is the address, field(3)
    // the count or the value. The bytes 0x01 0x2C give 300.
    const auto field = [&](int at) {
        return static_cast<std::uint16_t>(req[offset + at] << 8 | req[offset + at + 1]);
    };
    const std::uint16_t wireAddress = field(1);
    std::lock_guard lock(mutex);
    if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        const int count = field(3);
        // A count outside the limits skips these loops and is refused by libmodbus itself in
        // modbus_reply.
        if (count >= 1 && count <= MODBUS_MAX_READ_REGISTERS) {
            // All addresses are checked before any value is refreshed, so a read refused here does
            // not advance the count of a tagged register.
            for (int i = 0; i < count; ++i) {
                if (!served[program(static_cast<std::uint16_t>(wireAddress + i))])
                    return exceptionReply(ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS, pipe);
            }
            for (int i = 0; i < count; ++i)
                valueOf(program(static_cast<std::uint16_t>(wireAddress + i)), true);
        }
        // An answer fault: the covered registers read as its value for this
        // reply only; what was written stays in the image.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> kept;
        if (substitute && count >= 1 && count <= MODBUS_MAX_READ_REGISTERS) {
            for (int i = 0; i < count; ++i) {
                const std::uint16_t a = program(static_cast<std::uint16_t>(wireAddress + i));
                if (substitute->anyAddress || (a >= substitute->first && a <= substitute->last)) {
                    kept.emplace_back(a, cell(a));
                    cell(a) = static_cast<std::uint16_t>(substitute->value);
                }
            }
        }
        modbus_reply(ctx, req, length, mapping);
        // The true values return before the mutex is released, so no other reader sees the
        // substitute.
        for (const auto& [a, v] : kept)
            cell(a) = v;
        return pipe.take();
    }
    const std::uint16_t address = program(wireAddress);
    if (!served[address])
        return exceptionReply(ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS, pipe);
    // A drive refuses a value outside the parameter's range, and any value
    // for a read-only parameter.
    const auto limit = limits.find(address);
    // This must come before modbus_reply, which stores the value as it builds the reply.
    if (limit != limits.end() && !limit->second.accepts(field(3)))
        return exceptionReply(ctx, req, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE, pipe);
    modbus_reply(ctx, req, length, mapping);
    // A written register holds what was written, also where it moved.
    motions.erase(address);
    // The cell now holds what libmodbus stored, so side effects such as a new run direction show
    // in the next read.
    applyWrite(address, cell(address));
    return pipe.take();
}

// Takes one request through to a Reply without sending it: decode, choose a fault, log, answer,
// spoil. The pipe must be empty on entry, or stale bytes would be taken as part of the reply.
Reply Station::Impl::serve(modbus_t* ctx, const std::uint8_t* req, int length, Pipe& pipe,
                           const WakeEvent& wake)
{
    const int offset = modbus_get_header_length(ctx);
    Request r;
    r.time = Clock::now();
    r.station = name;
    r.unit = req[offset - 1];
    r.function = req[offset];
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool addressed = false;
    // A request too short for two 16-bit fields stays unaddressed, and then only rules for any
    // address can match it.
    if (length >= offset + 5) {
        r.wireAddress = static_cast<std::uint16_t>(req[offset + 1] << 8 | req[offset + 2]);
        r.address = program(r.wireAddress);
        r.value = static_cast<std::uint16_t>(req[offset + 3] << 8 | req[offset + 4]);
        addressed = r.function == MODBUS_FC_READ_HOLDING_REGISTERS
            || r.function == MODBUS_FC_WRITE_SINGLE_REGISTER;
        first = r.address;
        // The range is inclusive: address 100 with count 4 ends at 103. It is capped at 0xFFFF,
        // since wrapping would put the end below the start.
        last = r.function == MODBUS_FC_READ_HOLDING_REGISTERS && r.value > 1
            ? static_cast<std::uint16_t>(std::min<int>(0xFFFF, r.address + r.value - 1))
            : r.address;
    }

    std::optional<Fault> fault;
    {
        std::lock_guard lock(mutex);
        ++requestCount;
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            const Fault& f = it->fault;
            // Every request that gets as far as this rule uses up its head start, whether or not
            // it would match: with after at 2, the third is the first that can be hit.
            if (it->passed < f.after) {
                ++it->passed;
                continue;
            }
            // A read matches when any part of its range overlaps the rule's range.
            if (!f.anyAddress && (!addressed || last < f.first || first > f.last))
                continue;
            if (f.kind == Fault::Kind::Answer && r.function != MODBUS_FC_READ_HOLDING_REGISTERS)
                continue;
            if ((f.on == Fault::Access::Read && r.function != MODBUS_FC_READ_HOLDING_REGISTERS)
                || (f.on == Fault::Access::Write && r.function != MODBUS_FC_WRITE_SINGLE_REGISTER))
                continue;
            // The fault is copied because the rule may be erased on the next lines. A count of 3
            // removes the rule at its third hit; zero or less keeps it. The break is needed, as
            // erasing invalidates the iterator.
            fault = f;
            if (f.count > 0 && ++it->taken >= f.count)
                rules.erase(it);
            break;
        }
    }
    if (fault)
        r.fault = fault->text();
    // Logged before the reply is made, so requests that are delayed or never answered appear too.
    sim->record(r);

    Reply reply;
    reply.action = Reply::Action::Send;
    if (fault) {
        // Apart from a delay, the faults handled here return before answer runs, so a write they
        // hit is never stored.
        switch (fault->kind) {
        case Fault::Kind::Silence:
            return {};
        case Fault::Kind::Close:
            reply.action = Reply::Action::Close;
            return reply;
        case Fault::Kind::Delay:
            // The wait holds no lock, and the image is read after it, so a delayed reply carries
            // the values of its end.
            if (!sleepUnlessWoken(wake, std::chrono::milliseconds(fault->value)))
                return {};
            break;
        case Fault::Kind::Exception:
            reply.bytes = exceptionReply(ctx, req, fault->value, pipe);
            return reply;
        case Fault::Kind::Raw:
            reply.bytes = fault->bytes;
            return reply;
        default:
            break;
        }
    }
    reply.bytes = answer(ctx, req, length, pipe,
                         fault && fault->kind == Fault::Kind::Answer ? &*fault : nullptr);
    if (!fault)
        return reply;
    std::vector<std::uint8_t>& b = reply.bytes;
    // These faults spoil a finished reply, so a write has taken effect even though the client gets
    // a broken answer.
    switch (fault->kind) {
    case Fault::Kind::BadCrc:
        if (!b.empty())
            b.back() ^= 0xFF;
        break;
    case Fault::Kind::Short:
        // For an 8-byte reply, a negative value leaves 7 bytes, 3 leaves 3, and 20 leaves all 8,
        // since the reply is never padded.
        b.resize(fault->value < 0 ? (b.empty() ? 0 : b.size() - 1)
                                  : std::min(b.size(), static_cast<std::size_t>(fault->value)));
        break;
    case Fault::Kind::MbapLength:
        // Bytes 4 and 5 are the length field of the TCP header, high byte first.
        if (b.size() >= 6) {
            b[4] = static_cast<std::uint8_t>(fault->value >> 8);
            b[5] = static_cast<std::uint8_t>(fault->value);
        }
        break;
    case Fault::Kind::Split:
        reply.splitMs = fault->value;
        break;
    default:
        break;
    }
    return reply;
}

bool sendReply(int fd, bool socket, const Reply& reply, const WakeEvent& wake)
{
    switch (reply.action) {
    // Staying silent counts as success, so the client keeps its connection and runs into its own
    // timeout.
    case Reply::Action::Nothing:
        return true;
    case Reply::Action::Close:
        return false;
    case Reply::Action::Send:
        break;
    }
    const std::vector<std::uint8_t>& b = reply.bytes;
    if (reply.splitMs < 0 || b.size() < 2)
        return writeAll(fd, b.data(), b.size(), socket, wake);
    // Nine bytes go out as four and then five; a reply under two bytes cannot be split and was
    // sent whole above.
    const std::size_t half = b.size() / 2;
    if (!writeAll(fd, b.data(), half, socket, wake))
        return false;
    if (!sleepUnlessWoken(wake, std::chrono::milliseconds(reply.splitMs)))
        return false;
    return writeAll(fd, b.data() + half, b.size() - half, socket, wake);
}

void Station::Impl::startThread()
{
    wake = std::make_unique<WakeEvent>();
    thread = std::thread([this] {
        // An exception leaving a thread function would terminate the process, so it is reported
        // and ends this station alone.
        try {
            runTcp();
        } catch (const std::exception& e) {
            std::cerr << "drivesim: " << name << ": " << e.what() << '\n';
        }
        // The connections are locals of runTcp and have been closed by now, however it ended.
        open = 0;
    });
}

// Can be called repeatedly, and does nothing for an RTU station, which has no thread. The join
// comes before the listener is closed because the thread polls it.
void Station::Impl::stopThread()
{
    if (wake)
        wake->signal();
    if (thread.joinable())
        thread.join();
    listener.reset();
}

// Serves all connections of the station from one thread, one request at a time, so a delayed reply
// holds up the other clients as well.
void Station::Impl::runTcp()
{
    Context ctx(newContext(true));
    Pipe pipe;
    std::vector<Fd> connections;
    std::uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!wake->signalled()) {
        // Rebuilt each round: entry 0 is the wake event, entry 1 the listener, and the connections
        // start at 2.
        std::vector<pollfd> fds;
        fds.push_back({wake->fd(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const Fd& c : connections)
            fds.push_back({c.get(), POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), 200);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("poll");
        if (fds[0].revents)
            return;
        std::vector<int> closing;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            // A hang-up or error goes on to modbus_receive as well, which fails and so gets the
            // connection closed.
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            modbus_set_socket(ctx.get(), fd);
            const int length = modbus_receive(ctx.get(), req);
            bool keep = false;
            if (length > 0) {
                // The request came from the client's socket, but the reply must go into the pipe,
                // where serve can collect and alter it.
                modbus_set_socket(ctx.get(), pipe.libmodbusEnd());
                keep = sendReply(fd, true, serve(ctx.get(), req, length, pipe, *wake), *wake);
                pipe.discardUnread();
            }
            if (!keep)
                closing.push_back(fd);
            if (wake->signalled())
                return;
        }
        // Erasing an entry closes its socket. It waits until the loop over fds is done, and comes
        // before a new connection is accepted.
        for (int fd : closing) {
            std::erase_if(connections, [fd](const Fd& c) { return c.get() == fd; });
            --open;
        }
        // One client is accepted per round; others stay queued and make the next poll return at
        // once.
        if (fds[1].revents & POLLIN) {
            Fd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client.valid()) {
                const int one = 1;
                ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connections.push_back(std::move(client));
                ++accepts;
                ++open;
            }
        }
    }
}

Station::Station(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Station::~Station() = default;

const std::string& Station::name() const
{
    // Read without the mutex, because the name is set before the station is handed out and does
    // not change afterwards.
    return d->name;
}

bool Station::isTcp() const
{
    return d->tcp;
}

const std::string& Station::host() const
{
    return d->host;
}

std::uint16_t Station::port() const
{
    return d->port;
}

int Station::slave() const
{
    return d->slave;
}

int Station::tag() const
{
    return d->tag;
}

const std::string& Station::description() const
{
    return d->description;
}

std::uint16_t Station::wireAddress(std::uint16_t address) const
{
    return d->wire(address);
}

bool Station::serves(std::uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    return d->served[address];
}

std::uint16_t Station::get(std::uint16_t address) const
{
    std::lock_guard lock(d->mutex);
    // Looking at a tagged register here does not count as a read, so it does not disturb what
    // clients see next.
    return d->valueOf(address, false);
}

// Forces a value past the write limits, ends a motion at the address and makes the address served
// if it was not.
void Station::set(std::uint16_t address, int value)
{
    std::lock_guard lock(d->mutex);
    d->motions.erase(address);
    d->served[address] = true;
    d->cell(address) = static_cast<std::uint16_t>(value & 0xFFFF);
}

void Station::addFault(const Fault& fault)
{
    std::lock_guard lock(d->mutex);
    d->addFaultLocked(fault);
}

void Station::addFault(std::string_view text)
{
    addFault(Fault::parse(text));
}

// Drops the pending rules and clears trip and warning from the image. Motions that a fault
// replaced do not come back, and code addresses it made served stay so.
void Station::clearFaults()
{
    std::lock_guard lock(d->mutex);
    d->rules.clear();
    if (d->served[statusWordAddress])
        d->cell(statusWordAddress) &= 0x0FFF;
    if (d->tripCodeAddress && d->served[*d->tripCodeAddress])
        d->cell(*d->tripCodeAddress) = 0;
    if (d->warningCodeAddress && d->served[*d->warningCodeAddress])
        d->cell(*d->warningCodeAddress) = 0;
}

// Picks this station's entries out of the log shared by the whole simulator, matching by name.
std::vector<Request> Station::requests() const
{
    std::vector<Request> out;
    std::lock_guard lock(d->sim->logMutex);
    for (const Request& r : d->sim->log) {
        if (r.station == d->name)
            out.push_back(r);
    }
    return out;
}

void Station::clearRequests()
{
    std::lock_guard lock(d->sim->logMutex);
    std::erase_if(d->sim->log, [this](const Request& r) { return r.station == d->name; });
}

int Station::requestCount() const
{
    std::lock_guard lock(d->mutex);
    // Counts every request served, even while the log is switched off, and clearRequests does not
    // reset it.
    return d->requestCount;
}

int Station::acceptCount() const
{
    return d->accepts.load();
}

int Station::openConnections() const
{
    return d->open.load();
}

int Station::poleWordWrites() const
{
    std::lock_guard lock(d->mutex);
    return d->poleWordWrites;
}

} // namespace corvane::drivesim
