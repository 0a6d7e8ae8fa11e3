/*
 * Plays the device side of a driver from memory, so tests can choose what each attempt meets. A
 * request goes through build, which packs it into six bytes, then transact, which unpacks and logs
 * it, takes one step from the bus and waits, fails or replies, and check, which turns the reply
 * into a value or a status. Register values, scripted steps, log and counters live in the FakeBus,
 * shared by the test and the transports its factory makes. Its mutex guards them and is not held
 * during a wait, so a hanging transport blocks neither the test nor another transport.
 */
#include "corvane/drivers/FakeTransport.h"

#include "corvane/drivers/DriverCore.h"

#include <memory>

namespace corvane::drivers {

// Frames: [function, slave, address hi, address lo, value hi, value lo].
// Replies: [function, 0, value hi, value lo] when valid; [0x80 | function,
// status] when the check is to give `status`.
class FakeTransport final : public Transport {
public:
    explicit FakeTransport(FakeBus& bus) : bus_(bus) {}

    Readiness makeReady(Station& station, const RunControl& run) override
    {
        // A scripted Stopped is not returned at once: it first waits for a real stop, and turns
        // into Failed if none comes within the limit of hang.
        const Readiness r = bus_.nextReady(station.name);
        if (r == Readiness::Stopped)
            return hang(run) ? Readiness::Stopped : Readiness::Failed;
        return r;
    }

    Frame build(const Request& request) override
    {
        Frame f;
        const auto address = std::uint16_t(request.registerAddress);
        // Only the low 16 bits travel, so a value of -1 goes out as FF FF and address 0x0301 as 03
        // 01.
        const auto value = std::uint16_t(request.value & 0xFFFF);
        f.bytes = {std::uint8_t(request.function), std::uint8_t(request.slaveAddress),
                   std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(value >> 8),
                   std::uint8_t(value)};
        f.size = 6;
        return f;
    }

    Outcome transact(Station& station, Function function, const Frame& request, int timeoutMs,
                     const RunControl& run, Reply& reply) override
    {
        // Rebuilt from two bytes, the address lies in 0 to 65535 and so cannot collide with the -1
        // that nextStep uses for any address.
        const std::int32_t address = (request.bytes[2] << 8) | request.bytes[3];
        const std::uint16_t value = std::uint16_t((request.bytes[4] << 8) | request.bytes[5]);
        {
            // The attempt is logged before its step runs, so a test can see one that is still
            // hanging or that fails. The inner scope releases the mutex before nextStep, which
            // locks it itself.
            std::lock_guard g(bus_.mutex_);
            bus_.log_.push_back({std::chrono::steady_clock::now(), station.name, function,
                                 request.bytes[1], address, value});
        }
        const FakeBus::Step step = bus_.nextStep(station.name, address);
        using Kind = FakeBus::Step::Kind;
        switch (step.kind) {
        case Kind::Hang:
            if (hang(run))
                return {Outcome::Kind::Stopped, 0};
            return {Outcome::Kind::Failed, 9};
        case Kind::Timeout:
            // A pause that returns false was cut short by the stop; a full one counts as a
            // time-out and takes the real timeoutMs.
            if (!run.pause(timeoutMs))
                return {Outcome::Kind::Stopped, 0};
            return {Outcome::Kind::Failed, 9};
        case Kind::SendFailure:
            return {Outcome::Kind::Failed, 4};
        case Kind::Status:
            // The added high bit makes the first byte differ from the function code, which sends
            // check down its status path: a step with status 11 gives status 11 there.
            reply.bytes[0] = std::uint8_t(0x80 | std::uint8_t(function));
            reply.bytes[1] = std::uint8_t(step.status);
            reply.size = 2;
            return {Outcome::Kind::Replied, 0};
        case Kind::Answer:
            break;
        }
        // The delay comes before the register access, so a stop during it leaves a write undone.
        if (step.delayMs > 0 && !run.pause(step.delayMs))
            return {Outcome::Kind::Stopped, 0};
        // A write echoes the value sent, while a read replaces it with the stored register, 0 if
        // it was never set.
        std::uint16_t v = value;
        if (function == Function::WriteRegister)
            bus_.set(station.name, address, value);
        else
            v = bus_.get(station.name, address);
        reply.bytes[0] = std::uint8_t(function);
        reply.bytes[1] = 0;
        reply.bytes[2] = std::uint8_t(v >> 8);
        reply.bytes[3] = std::uint8_t(v);
        reply.size = 4;
        return {Outcome::Kind::Replied, 0};
    }

    Checked check(Function function, const Frame&, const Reply& reply) const override
    {
        Checked c;
        if (reply.size < 2 || reply.bytes[0] != std::uint8_t(function)) {
            // A reply too short to hold a status byte gets status 1.
            c.status = reply.size >= 2 ? reply.bytes[1] : 1;
            return c;
        }
        // High byte first: 12 34 gives 0x1234. The data offset of 2 skips the function and zero
        // bytes.
        c.value = (reply.bytes[2] << 8) | reply.bytes[3];
        c.dataOffset = 2;
        c.dataCount = 2;
        return c;
    }

    void resetAfterFailures(Station& station) override
    {
        std::lock_guard g(bus_.mutex_);
        ++bus_.resets_[station.name];
    }
    void resetOnStop() override
    {
        std::lock_guard g(bus_.mutex_);
        ++bus_.stopResets_;
    }
    void leavePolling() override
    {
        std::lock_guard g(bus_.mutex_);
        ++bus_.leaves_;
    }

private:
    // Waits for the stop, at most 10 s so a faulty test cannot hang; true
    // when stopped.
    static bool hang(const RunControl& run)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (run.pause(20)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
        return true;
    }

    // Held by reference, so the bus must outlive each transport made from it.
    FakeBus& bus_;
};

void FakeBus::set(const std::string& station, std::int32_t address, std::uint16_t value)
{
    std::lock_guard g(mutex_);
    image_[{station, address}] = value;
}

std::uint16_t FakeBus::get(const std::string& station, std::int32_t address) const
{
    std::lock_guard g(mutex_);
    auto it = image_.find({station, address});
    return it == image_.end() ? 0 : it->second;
}

// Appends to the steps still queued for this key; an address of -1 makes them apply to the whole
// station.
void FakeBus::script(const std::string& station, std::int32_t address, std::vector<Step> steps)
{
    std::lock_guard g(mutex_);
    auto& q = scripts_[{station, address}];
    q.insert(q.end(), steps.begin(), steps.end());
}

// Replaces the earlier standing step for the key. It is not used up, and serves once no scripted
// step matches.
void FakeBus::always(const std::string& station, std::int32_t address, Step step)
{
    std::lock_guard g(mutex_);
    always_[{station, address}] = step;
}

// Drops the planned behaviour but keeps register values, log and counters. A step already handed
// to transact is a copy and runs to its end.
void FakeBus::clear()
{
    std::lock_guard g(mutex_);
    scripts_.clear();
    always_.clear();
    ready_.clear();
}

void FakeBus::scriptReady(const std::string& station, std::vector<Readiness> results)
{
    std::lock_guard g(mutex_);
    auto& q = ready_[station];
    q.insert(q.end(), results.begin(), results.end());
}

std::vector<FakeBus::Logged> FakeBus::log() const
{
    std::lock_guard g(mutex_);
    return log_;
}

void FakeBus::clearLog()
{
    std::lock_guard g(mutex_);
    log_.clear();
}

int FakeBus::resetsAfterFailures(const std::string& station) const
{
    std::lock_guard g(mutex_);
    auto it = resets_.find(station);
    return it == resets_.end() ? 0 : it->second;
}

int FakeBus::resetsOnStop() const
{
    std::lock_guard g(mutex_);
    return stopResets_;
}

int FakeBus::leaves() const
{
    std::lock_guard g(mutex_);
    return leaves_;
}

// Scripted steps win over standing ones, and within each group the exact address wins over -1.
// With a script on -1 and a standing step on address 10, a request for 10 uses up the script
// first.
FakeBus::Step FakeBus::nextStep(const std::string& station, std::int32_t address)
{
    std::lock_guard g(mutex_);
    for (const Key& key : {Key{station, address}, Key{station, -1}}) {
        auto it = scripts_.find(key);
        // A used-up queue stays in the map, so it must count as no match for the search to go on.
        if (it != scripts_.end() && !it->second.empty()) {
            const Step s = it->second.front();
            it->second.pop_front();
            return s;
        }
    }
    for (const Key& key : {Key{station, address}, Key{station, -1}}) {
        auto it = always_.find(key);
        if (it != always_.end())
            return it->second;
    }
    return Step::answer();
}

Readiness FakeBus::nextReady(const std::string& station)
{
    std::lock_guard g(mutex_);
    auto it = ready_.find(station);
    if (it == ready_.end() || it->second.empty())
        return Readiness::Ready;
    const Readiness r = it->second.front();
    it->second.pop_front();
    return r;
}

// The channel is ignored: the transports differ only by the station names passed to them, and all
// act on this bus.
TransportFactory FakeBus::factory()
{
    return [this](Channel&) { return std::make_unique<FakeTransport>(*this); };
}

} // namespace corvane::drivers
