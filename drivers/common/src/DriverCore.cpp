#include "corvane/drivers/DriverCore.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::drivers {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A text field that may fill its whole width without a terminator.
template <std::size_t N>
std::string fieldText(const char (&f)[N])
{
    return std::string(f, strnlen(f, N));
}

// A zero-terminated export argument. Kept apart from fieldText: an overload
// taking const char* would win over the template for char arrays and read a
// full-width field past its end.
std::string argText(const char* text)
{
    return text ? std::string(text) : std::string();
}

std::string key5(std::int32_t address)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%05d", static_cast<int>(address));
    return buf;
}

std::string recordKey(const std::string& station, std::int32_t address)
{
    return station + ":" + key5(address);
}

} // namespace

// The library's own request and monitor record. The four atomic fields are
// written by workers and read by exports without a map lock; answered is
// stored last, with release.
struct Record {
    std::string key;
    std::int32_t registerAddress = 0;
    std::int32_t slaveAddress = 0;
    std::string channelName;
    std::string stationName;
    std::int32_t dataType = 0;
    std::int32_t requestTimeoutMs = 0;
    std::int32_t byteOffset = 0;
    std::int32_t byteLength = 2;
    std::int32_t bitPosition = -1;
    std::atomic<std::int32_t> value{0};
    std::atomic<std::int32_t> errorFlag{0};
    std::atomic<std::int32_t> status{0};
    std::atomic<std::int32_t> answered{0};
};

using RecordMap = std::map<std::string, std::unique_ptr<Record>>;

struct Block {
    std::string key;
    std::int32_t registerAddress = 0;
    std::int32_t slaveAddress = 0;
    std::array<std::uint8_t, 1400> data{};
    std::map<std::string, std::unique_ptr<Record>> records;
};

Station::Station() = default;
Station::~Station() = default;
Channel::Channel() = default;
Channel::~Channel() = default;

int Channel::replyTimeout(int timeoutMs) const
{
    return timeoutMs > 0 ? timeoutMs : settings.responseTimeoutMs;
}

void reportLine(std::string_view prefix, std::string_view text)
{
    std::string line(prefix);
    line += ' ';
    line += text;
    line += '\n';
    std::cerr << line << std::flush;
}

namespace {

enum class Message { Regroup, Run, DeleteStation, Quit };

} // namespace

struct Worker;

struct Library::Impl {
    Impl(BusTraits t, TransportFactory f) : traits(t), factory(std::move(f)) {}

    BusTraits traits;
    TransportFactory factory;

    std::recursive_mutex lock;  // the library lock
    // Library-wide map locks of the PortChannels layout.
    std::recursive_mutex searchLock, writeLock, readLock, monitorLock;

    std::unique_ptr<std::map<std::string, std::unique_ptr<Channel>>> root;
    std::vector<std::unique_ptr<Worker>> workers;
    S_CHANNEL channelTemplate{};

    // Signalled by workers on every answer, so waits wake at once.
    std::mutex answerMutex;
    std::condition_variable answerCv;
    std::uint64_t answers = 0;

    bool ports() const { return traits.layout == Layout::PortChannels; }
    void notifyAnswer()
    {
        {
            std::lock_guard g(answerMutex);
            ++answers;
        }
        answerCv.notify_all();
    }

    // Core operations, all under the library lock.
    void startWorkers();
    void endWorkers();
    void stopAll();
    void stopOne(Worker& w);
    void restart();
    bool bind();
    Channel* entry(const std::string& key) const;
    std::string itemKey(const char* channelName, const char* stationName) const;
    Worker* workerOf(const Channel& channel) const;
    Worker* workerNamed(std::string_view name) const;
    void abandon(Worker& w);
    std::int32_t valueCall(std::int32_t count, S_POINT_VAL* items, std::int32_t timeoutMs,
                           bool write);
    std::int32_t switchChannel(const S_CHANNEL& channel, std::int32_t* result, bool run);
    template <typename Edit>
    std::int32_t editPointMonitors(std::int32_t count, S_POINT* points, Edit edit);
    template <typename Edit>
    std::int32_t editChannelMonitors(const std::string& key, Edit edit);

    // Stops the workers on construction and restarts them on every way out.
    class Configuring {
    public:
        explicit Configuring(Impl& impl) : impl_(impl) { impl_.stopAll(); }
        ~Configuring() { impl_.restart(); }
    private:
        Impl& impl_;
    };
};

// One worker thread with its message queue, maps and engine.
struct Worker final : RunControl {
    Worker(Library::Impl& lib, int slot) : lib(lib), slot(slot)
    {
        if (lib.ports()) {
            monitorLock = &lib.monitorLock;
            readLock = &lib.readLock;
            writeLock = &lib.writeLock;
            searchLock = &lib.searchLock;
        } else {
            monitorLock = &ownMonitor;
            readLock = &ownRead;
            writeLock = &ownWrite;
            searchLock = &ownSearch;
        }
        thread = std::thread([this] { messageLoop(); });
    }

    Library::Impl& lib;
    const int slot;
    std::string name;              // empty: a free worker
    Channel* channel = nullptr;    // bound channel, not owned
    std::atomic<bool> runFlag{false};
    std::atomic<bool> regroup{false};
    RecordMap monitor, read, write, search;
    std::recursive_mutex ownMonitor, ownRead, ownWrite, ownSearch;
    std::recursive_mutex* monitorLock;
    std::recursive_mutex* readLock;
    std::recursive_mutex* writeLock;
    std::recursive_mutex* searchLock;
    int blockCount = 0;
    int cursor = -1;

    mutable std::mutex qm;
    mutable std::condition_variable qcv;
    std::deque<Message> queue;
    bool busy = false;        // handling a message
    bool exited = false;
    bool stationDeleted = false;
    std::atomic<bool> work{false};  // a request was queued since the pass began
    std::thread thread;

    bool running() const override { return runFlag.load(std::memory_order_acquire); }
    bool pause(int ms) const override
    {
        std::unique_lock g(qm);
        qcv.wait_for(g, milliseconds(ms), [this] { return !running(); });
        return running();
    }
    // After the last queued request was answered: a caller working through a
    // list (an upload) queues its next request within microseconds, so watch
    // for it briefly before a monitoring transaction starts ahead of it.
    // True when a request came.
    bool lingerForRequest() const
    {
        const auto until = Clock::now() + std::chrono::microseconds(200);
        while (running() && !work.load() && Clock::now() < until)
            std::this_thread::yield();
        return running() && work.load();
    }
    // The pause after a pass: cut short by new work or a stop.
    void idlePause(int ms)
    {
        std::unique_lock g(qm);
        qcv.wait_for(g, milliseconds(ms), [this] { return !running() || work.load(); });
    }
    // A pause inside a step that a queued request may cut short as well as a
    // stop: true when it ran its full length.
    bool stepPause(int ms)
    {
        std::unique_lock g(qm);
        return !qcv.wait_for(g, milliseconds(ms), [this] { return !running() || work.load(); });
    }
    void wake()
    {
        {
            std::lock_guard g(qm);
            work = true;
        }
        qcv.notify_all();
    }
    void post(Message m)
    {
        {
            std::lock_guard g(qm);
            queue.push_back(m);
        }
        qcv.notify_all();
    }

    void messageLoop();
    void rebuildBlocks();
    void runPolling();
    void deleteStation();

    enum class Served { None, Answered, Pending };
    Served serveSearch();
    Served serveRequest(RecordMap& map, std::recursive_mutex& lock, Function function);
    void serve(Record& r, Function function);
    void pollMonitorBlock();
    void answer(Record& r, std::int32_t flag, std::int32_t status);
    bool countFailure(Station& st, std::int32_t status);
    void markStationError(Station& st, std::int32_t status);
    void markBlockError(Block& b, std::int32_t status);
    void markMonitor(const Record& blockRecord, std::int32_t status);
    void distribute(Block& b);
    int countStationErrors() const;
    void clearMap(RecordMap& map, std::recursive_mutex& lock)
    {
        std::lock_guard g(lock);
        map.clear();
    }
};

void Worker::messageLoop()
{
    for (;;) {
        Message m;
        {
            std::unique_lock g(qm);
            qcv.wait(g, [this] { return !queue.empty(); });
            m = queue.front();
            queue.pop_front();
            busy = true;
        }
        if (m == Message::Quit) {
            std::lock_guard g(qm);
            busy = false;
            exited = true;
            qcv.notify_all();
            return;
        }
        switch (m) {
        case Message::Regroup: rebuildBlocks(); break;
        case Message::Run: runPolling(); break;
        case Message::DeleteStation: deleteStation(); break;
        case Message::Quit: break;
        }
        std::lock_guard g(qm);
        busy = false;
        if (m == Message::DeleteStation)
            stationDeleted = true;
        qcv.notify_all();
    }
}

void Worker::rebuildBlocks()
{
    regroup = false;
    if (!channel) {
        reportLine(lib.traits.prefix, "regroup without a bound channel");
        return;
    }
    for (auto& [k, st] : channel->stations)
        st->blocks.clear();
    std::lock_guard g(*monitorLock);
    for (auto& [k, rec] : monitor) {
        auto sit = channel->stations.find(rec->stationName);
        if (sit == channel->stations.end())
            continue;
        Station& st = *sit->second;
        const std::string bkey = key5(rec->registerAddress);
        auto& block = st.blocks[bkey];
        if (!block) {
            block = std::make_unique<Block>();
            block->key = bkey;
            block->registerAddress = rec->registerAddress;
            block->slaveAddress = st.slaveAddress;
        }
        auto copy = std::make_unique<Record>();
        copy->key = std::to_string(rec->registerAddress);
        copy->registerAddress = rec->registerAddress;
        copy->slaveAddress = rec->slaveAddress;
        copy->channelName = rec->channelName;
        copy->stationName = rec->stationName;
        copy->dataType = rec->dataType;
        copy->requestTimeoutMs = rec->requestTimeoutMs;
        block->records.emplace(copy->key, std::move(copy));
    }
    int total = 0;
    for (auto& [k, st] : channel->stations)
        total += static_cast<int>(st->blocks.size());
    blockCount = total;
}

void Worker::deleteStation()
{
    clearMap(monitor, *monitorLock);
    clearMap(read, *readLock);
    clearMap(write, *writeLock);
    regroup = true;
    if (channel && lib.root) {
        for (auto it = lib.root->begin(); it != lib.root->end(); ++it) {
            if (it->second.get() == channel) {
                lib.root->erase(it);
                break;
            }
        }
    }
    channel = nullptr;
    blockCount = 0;
}

// The poll loop: a search probe, else a write, else a read, else one step of
// cyclic monitoring; one item per pass, then a pause of 10 ms that a queued
// request or a stop cuts short. An answered request goes straight on to the
// next pass, so the requests of one call follow each other without a pause;
// once none is left, the worker watches briefly for the caller's next
// request before it turns to monitoring.
void Worker::runPolling()
{
    if (!channel)
        return;
    bool answeredLast = false;
    while (running()) {
        work = false;
        Served served = Served::None;
        if (lib.ports())
            served = serveSearch();
        if (served == Served::None)
            served = serveRequest(write, *writeLock, Function::WriteRegister);
        if (served == Served::None)
            served = serveRequest(read, *readLock, Function::ReadRegister);
        if (served == Served::Answered) {
            answeredLast = true;
            continue;
        }
        if (served == Served::None) {
            if (std::exchange(answeredLast, false) && lingerForRequest())
                continue;
            pollMonitorBlock();
        }
        idlePause(10);
    }
    channel->transport()->leavePolling();
}

void Worker::answer(Record& r, std::int32_t flag, std::int32_t status)
{
    r.errorFlag.store(flag, std::memory_order_relaxed);
    r.status.store(status, std::memory_order_relaxed);
    r.answered.store(1, std::memory_order_release);
    lib.notifyAnswer();
}

int Worker::countStationErrors() const
{
    int sum = 0;
    for (auto& [k, st] : channel->stations)
        sum += st->errorFlag.load() ? 1 : 0;
    if (sum == 0)
        return 0;
    return sum == static_cast<int>(channel->stations.size()) ? 1 : 2;
}

// One transport failure of the station; the third in a row puts it in error
// (and says so).
bool Worker::countFailure(Station& st, std::int32_t status)
{
    if (++st.failureCount < 3)
        return false;
    st.failureCount = 0;
    st.errorFlag = 1;
    if (!lib.ports() || countStationErrors() == 1)
        channel->transport()->resetAfterFailures(st);
    markStationError(st, status);
    return true;
}

void Worker::markMonitor(const Record& blockRecord, std::int32_t status)
{
    std::lock_guard g(*monitorLock);
    auto it = monitor.find(recordKey(blockRecord.stationName, blockRecord.registerAddress));
    if (it == monitor.end())
        return;
    Record& m = *it->second;
    m.errorFlag.store(1, std::memory_order_relaxed);
    m.status.store(status, std::memory_order_relaxed);
    m.answered.store(1, std::memory_order_release);
}

void Worker::markBlockError(Block& b, std::int32_t status)
{
    for (auto& [k, r] : b.records) {
        r->status = status;
        r->errorFlag = 1;
        markMonitor(*r, status);
    }
}

void Worker::markStationError(Station& st, std::int32_t status)
{
    for (auto& [k, b] : st.blocks)
        markBlockError(*b, status);
}

void Worker::distribute(Block& b)
{
    for (auto& [k, r] : b.records) {
        std::int32_t v = 0;
        if (r->dataType == DRIVER_TYPE_WORD) {
            const int end = std::min<int>(r->byteOffset + r->byteLength, int(b.data.size()));
            for (int i = std::max(0, r->byteOffset); i < end; ++i)
                v = (v << 8) | b.data[std::size_t(i)];
        } else if (r->dataType == DRIVER_TYPE_BIT) {
            // Bit position -1 is bit 7: the byte is widened with its sign and
            // shifted by the position taken into 0 ... 31.
            const int offset = std::clamp<int>(r->byteOffset, 0, int(b.data.size()) - 1);
            const std::int32_t byte = static_cast<std::int8_t>(b.data[std::size_t(offset)]);
            const int shift = ((r->bitPosition % 32) + 32) % 32;
            v = (byte >> shift) & 1;
        } else {
            continue;
        }
        r->value = v;
        r->answered = 1;
        std::lock_guard g(*monitorLock);
        auto it = monitor.find(recordKey(r->stationName, r->registerAddress));
        if (it == monitor.end())
            continue;
        Record& m = *it->second;
        m.value.store(v, std::memory_order_relaxed);
        m.errorFlag.store(0, std::memory_order_relaxed);
        m.status.store(0, std::memory_order_relaxed);
        m.answered.store(1, std::memory_order_release);
    }
}

Worker::Served Worker::serveRequest(RecordMap& map, std::recursive_mutex& lock, Function function)
{
    std::lock_guard g(lock);
    for (auto& [k, r] : map) {
        if (r->answered.load(std::memory_order_acquire))
            continue;
        serve(*r, function);
        return r->answered.load() ? Served::Answered : Served::Pending;
    }
    return Served::None;
}

void Worker::serve(Record& r, Function function)
{
    auto sit = channel->stations.find(r.stationName);
    if (sit == channel->stations.end())
        return;
    Station& st = *sit->second;
    Transport& tr = *channel->transport();
    switch (tr.makeReady(st, *this)) {
    case Readiness::Ready: break;
    case Readiness::Connected:
    case Readiness::Stopped: return;
    case Readiness::Failed:
        if (countFailure(st, DRIVER_STATUS_PORT_FAILURE))
            answer(r, 1, DRIVER_STATUS_PORT_FAILURE);
        return;
    }
    const int retries = channel->retryCount();
    const int timeout = channel->replyTimeout(r.requestTimeoutMs);
    Reply reply;
    for (int k = 1; k <= retries && running(); ++k) {
        const Frame frame = tr.build({function, r.slaveAddress, r.registerAddress, r.value.load()});
        reply = Reply();
        const Outcome out = tr.transact(st, function, frame, timeout, *this, reply);
        if (out.kind == Outcome::Kind::Stopped)
            return;
        std::int32_t status = out.status;
        if (out.kind == Outcome::Kind::Failed) {
            countFailure(st, status);
        } else {
            const Checked c = tr.check(function, frame, reply);
            if (c.status == 0) {
                st.failureCount = 0;
                st.errorFlag = 0;
                if (function == Function::ReadRegister)
                    r.value.store(c.value, std::memory_order_relaxed);
                answer(r, 0, DRIVER_STATUS_OK);
                return;
            }
            status = c.status;
        }
        if (k < retries) {
            if (!pause(20))
                return;
        } else {
            answer(r, 1, status);
            // The rest after a failure; the next request, already queued,
            // need not wait for it.
            stepPause(10);
        }
    }
}

Worker::Served Worker::serveSearch()
{
    std::lock_guard g(*searchLock);
    Record* probe = nullptr;
    for (auto& [k, r] : search) {
        if (!r->answered.load(std::memory_order_acquire)) {
            probe = r.get();
            break;
        }
    }
    if (!probe)
        return Served::None;
    Transport& tr = *channel->transport();
    // Probes touch no station; the transport still wants one to talk through.
    Station none;
    none.name = probe->stationName;
    none.slaveAddress = probe->slaveAddress;
    auto answerAll = [&](std::int32_t status) {
        for (auto& [k, r] : search) {
            if (!r->answered.load())
                answer(*r, 1, status);
        }
    };
    Readiness ready = tr.makeReady(none, *this);
    if (ready == Readiness::Connected)
        ready = tr.makeReady(none, *this);
    if (ready == Readiness::Stopped)
        return Served::Pending;
    if (ready != Readiness::Ready) {
        answerAll(DRIVER_STATUS_PORT_FAILURE);
        return Served::Answered;
    }
    const int retries = channel->retryCount();
    if (retries <= 0)
        return Served::Pending;
    const int timeout = channel->replyTimeout(0);
    Reply reply;
    for (int k = 1; k <= retries && running(); ++k) {
        const Frame frame = tr.build({Function::ReadRegister, probe->slaveAddress,
                                      probe->registerAddress, 0});
        reply = Reply();
        const Outcome out = tr.transact(none, Function::ReadRegister, frame, timeout, *this, reply);
        if (out.kind == Outcome::Kind::Stopped)
            return Served::Pending;
        std::int32_t status = out.status;
        if (out.kind == Outcome::Kind::Replied) {
            const Checked c = tr.check(Function::ReadRegister, frame, reply);
            if (c.status == 0) {
                probe->value.store(c.value, std::memory_order_relaxed);
                answer(*probe, 0, DRIVER_STATUS_OK);
                return Served::Answered;
            }
            status = c.status;
        }
        if (k < retries) {
            if (!pause(20))
                return Served::Pending;
        } else {
            answerAll(status);
            pause(10);
            return Served::Answered;
        }
    }
    return Served::Pending;
}

void Worker::pollMonitorBlock()
{
    if (blockCount <= 0 || !running() || !channel)
        return;
    ++cursor;
    if (cursor >= blockCount || cursor < 0)
        cursor = 0;
    Station* st = nullptr;
    Block* block = nullptr;
    bool first = false;
    int n = 0;
    for (auto& [sk, s] : channel->stations) {
        bool firstOfStation = true;
        for (auto& [bk, b] : s->blocks) {
            if (n == cursor) {
                st = s.get();
                block = b.get();
                first = firstOfStation;
            }
            firstOfStation = false;
            ++n;
        }
        if (block)
            break;
    }
    if (!block)
        return;
    if (!first && st->errorFlag.load())
        return;
    Transport& tr = *channel->transport();
    switch (tr.makeReady(*st, *this)) {
    case Readiness::Ready: break;
    case Readiness::Connected:
    case Readiness::Stopped: return;
    case Readiness::Failed:
        if (countFailure(*st, DRIVER_STATUS_PORT_FAILURE))
            markBlockError(*block, DRIVER_STATUS_PORT_FAILURE);
        return;
    }
    const int retries = channel->retryCount();
    const int timeout = channel->replyTimeout(0);
    bool gotReply = false;
    Reply reply;
    for (int k = 1; k <= retries; ++k) {
        if (!running())
            return;
        const Frame frame = tr.build({Function::ReadRegister, block->slaveAddress,
                                      block->registerAddress, 0});
        reply = Reply();
        const Outcome out = tr.transact(*st, Function::ReadRegister, frame, timeout, *this, reply);
        if (out.kind == Outcome::Kind::Stopped)
            return;
        std::int32_t status = out.status;
        if (out.kind == Outcome::Kind::Failed) {
            countFailure(*st, status);
        } else {
            gotReply = true;
            const Checked c = tr.check(Function::ReadRegister, frame, reply);
            if (c.status == 0) {
                st->failureCount = 0;
                st->errorFlag = 0;
                block->data.fill(0);
                const int count = std::clamp(
                    std::min(c.dataCount, reply.size - c.dataOffset), 0, int(block->data.size()));
                if (count > 0)
                    std::memcpy(block->data.data(), reply.bytes.data() + c.dataOffset,
                                std::size_t(count));
                distribute(*block);
                return;
            }
            status = c.status;
        }
        // A request queued meanwhile goes first: the step ends here, and
        // this block is read again in its next turn of the round (not at
        // once, so that a failing block cannot hold up the other blocks
        // while requests keep coming).
        if (k < retries) {
            if (!stepPause(20))
                return;
        } else {
            markBlockError(*block, status);
            if (!stepPause(10) && !running())
                return;
        }
    }
    // A first block that got no reply at all: the station is not answering.
    // A bad reply or an exception marks only its block.
    if (!gotReply && first) {
        st->errorFlag = 1;
        markStationError(*st, DRIVER_STATUS_NOT_ANSWERING);
    }
}

// ---------------------------------------------------------------------------
// Library operations
// ---------------------------------------------------------------------------

Channel* Library::Impl::entry(const std::string& key) const
{
    if (!root)
        return nullptr;
    auto it = root->find(key);
    return it == root->end() ? nullptr : it->second.get();
}

std::string Library::Impl::itemKey(const char* channelName, const char* stationName) const
{
    return ports() ? std::string(channelName, strnlen(channelName, 128))
                   : std::string(stationName, strnlen(stationName, 128));
}

Worker* Library::Impl::workerOf(const Channel& channel) const
{
    if (channel.boundWorker < 0 || channel.boundWorker >= int(workers.size()))
        return nullptr;
    Worker* w = workers[std::size_t(channel.boundWorker)].get();
    return (w && !w->name.empty() && w->channel == &channel) ? w : nullptr;
}

Worker* Library::Impl::workerNamed(std::string_view name) const
{
    for (auto& w : workers) {
        if (w && !w->name.empty() && w->name == name)
            return w.get();
    }
    return nullptr;
}

void Library::Impl::startWorkers()
{
    workers.clear();
    for (int i = 0; i < traits.workerCount; ++i)
        workers.push_back(std::make_unique<Worker>(*this, i));
}

// A worker that did not leave its loop within 5 s (impossible with bounded
// steps) is given up: logged, detached, and its worker and channel leaked,
// since it may still use them.
void Library::Impl::abandon(Worker& w)
{
    reportLine(traits.prefix, "worker " + std::to_string(w.slot) + " (" + w.name
                                  + ") did not stop within 5 s; detached");
    w.thread.detach();
    Channel* ch = w.channel;
    if (ch && root) {
        for (auto& [k, c] : *root) {
            if (c.get() == ch) {
                (void)c.release();
                root->erase(k);
                break;
            }
        }
    }
    const int slot = w.slot;
    (void)workers[std::size_t(slot)].release();
    workers[std::size_t(slot)] = std::make_unique<Worker>(*this, slot);
}

void Library::Impl::stopOne(Worker& w)
{
    {
        std::lock_guard g(w.qm);
        w.runFlag = false;
        std::erase_if(w.queue, [](Message m) { return m == Message::Run || m == Message::Regroup; });
    }
    w.qcv.notify_all();
    std::unique_lock g(w.qm);
    if (!w.qcv.wait_for(g, std::chrono::seconds(5), [&] { return !w.busy; })) {
        g.unlock();
        abandon(w);
    }
}

// Stop by acknowledgement: every named worker has left its poll loop (and
// handles no message) when this returns; then the transports are reset.
void Library::Impl::stopAll()
{
    for (auto& w : workers) {
        if (!w->name.empty()) {
            std::lock_guard g(w->qm);
            w->runFlag = false;
            std::erase_if(w->queue,
                          [](Message m) { return m == Message::Run || m == Message::Regroup; });
        }
        w->qcv.notify_all();
    }
    for (std::size_t i = 0; i < workers.size(); ++i) {
        Worker& w = *workers[i];
        if (w.name.empty())
            continue;
        std::unique_lock g(w.qm);
        if (!w.qcv.wait_for(g, std::chrono::seconds(5), [&] { return !w.busy; })) {
            g.unlock();
            abandon(w);
            continue;
        }
        g.unlock();
        if (w.channel && w.channel->transport())
            w.channel->transport()->resetOnStop();
    }
}

void Library::Impl::restart()
{
    for (auto& w : workers) {
        if (!w->name.empty() && !w->runFlag && w->regroup)
            w->post(Message::Regroup);
    }
    for (auto& w : workers) {
        if (!w->name.empty() && !w->runFlag) {
            w->runFlag = true;
            w->post(Message::Run);
        }
    }
}

bool Library::Impl::bind()
{
    if (!root || root->empty())
        return false;
    for (auto& [k, ch] : *root) {
        // Bound as before: nothing to look up.
        if (ch->boundWorker >= 0 && ch->boundWorker < int(workers.size())) {
            const Worker* bound = workers[std::size_t(ch->boundWorker)].get();
            if (bound && bound->channel == ch.get() && bound->name == ch->name)
                continue;
        }
        if (Worker* w = workerNamed(ch->name)) {
            if (w->channel != ch.get())
                w->channel = ch.get();
            ch->boundWorker = w->slot;
            continue;
        }
        Worker* free = nullptr;
        for (auto& w : workers) {
            if (w->name.empty()) {
                free = w.get();
                break;
            }
        }
        if (!free)
            return false;
        free->name = ch->name;
        free->channel = ch.get();
        ch->boundWorker = free->slot;
    }
    return true;
}

void Library::Impl::endWorkers()
{
    stopAll();
    for (auto& w : workers) {
        w->runFlag = false;
        w->post(Message::Quit);
    }
    for (auto& w : workers) {
        std::unique_lock g(w->qm);
        if (w->qcv.wait_for(g, std::chrono::seconds(5), [&] { return w->exited; })) {
            g.unlock();
            w->thread.join();
        } else {
            g.unlock();
            reportLine(traits.prefix, "worker " + std::to_string(w->slot)
                                          + " did not end within 5 s; detached");
            w->thread.detach();
            (void)w.release();
            root.release();  // it may still use the tree
        }
    }
    workers.clear();
}

// ---------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------

Library::Library(BusTraits traits, TransportFactory factory)
    : d(std::make_unique<Impl>(traits, std::move(factory)))
{
}

Library::~Library()
{
    dllExit();
}

const BusTraits& Library::traits() const
{
    return d->traits;
}

std::int32_t Library::dllInit()
{
    std::lock_guard g(d->lock);
    if (!d->workers.empty())
        d->endWorkers();
    d->root = std::make_unique<std::map<std::string, std::unique_ptr<Channel>>>();
    d->startWorkers();
    return 0;
}

std::int32_t Library::dllExit()
{
    std::lock_guard g(d->lock);
    if (!d->workers.empty())
        d->endWorkers();
    d->root.reset();
    return 0;
}

std::int32_t Library::saveChannel(const char* name, const S_CHANNEL& channel)
{
    std::lock_guard g(d->lock);
    if (!d->ports() || !d->root || channel.protocol != d->traits.protocol || !name)
        return 1;
    Impl::Configuring frame(*d);
    auto& slot = (*d->root)[std::string(name)];
    if (!slot) {
        slot = std::make_unique<Channel>();
        slot->settings = channel;
        slot->name = fieldText(channel.channelName);
        slot->transport_ = d->factory(*slot);
    } else {
        slot->settings = channel;
        slot->name = fieldText(channel.channelName);
        slot->transport()->channelSaved();
    }
    return 0;
}

std::int32_t Library::saveChannelInfo(const S_CHANNEL& channel)
{
    std::lock_guard g(d->lock);
    if (d->ports() || !d->root || channel.protocol != d->traits.protocol)
        return 1;
    Impl::Configuring frame(*d);
    d->channelTemplate = channel;
    return 0;
}

std::int32_t Library::delChannel(const char* name)
{
    if (!d->ports() || !name)
        return 1;
    std::lock_guard g(d->lock);
    if (!d->root)
        return 1;
    Impl::Configuring frame(*d);
    if (Worker* w = d->workerNamed(name)) {
        w->name.clear();
        w->clearMap(w->monitor, *w->monitorLock);
        w->clearMap(w->read, *w->readLock);
        w->clearMap(w->write, *w->writeLock);
        w->clearMap(w->search, *w->searchLock);
        w->regroup = true;
        w->channel = nullptr;
        w->blockCount = 0;
    }
    d->root->erase(std::string(name));
    return 0;
}

// Pauses (run false) or resumes a channel's worker. *result: 0 switched,
// 1 no such channel, 2 already in that state.
std::int32_t Library::Impl::switchChannel(const S_CHANNEL& channel, std::int32_t* result, bool run)
{
    if (!ports() || !result)
        return 1;
    std::lock_guard g(lock);
    *result = 1;
    const std::string name = fieldText(channel.channelName);
    Worker* w = workerNamed(name);
    if (!w)
        return 0;
    if (w->runFlag == run) {
        *result = 2;
        return 0;
    }
    if (run) {
        w->runFlag = true;
        w->post(Message::Run);
    } else {
        stopOne(*w);
        // stopOne may have replaced a worker that never stopped.
        w = workerNamed(name);
        if (w && w->channel)
            w->channel->transport()->close();
    }
    *result = 0;
    return 0;
}

std::int32_t Library::pauseChannel(const S_CHANNEL& channel, std::int32_t* result)
{
    return d->switchChannel(channel, result, false);
}

std::int32_t Library::resumeChannel(const S_CHANNEL& channel, std::int32_t* result)
{
    return d->switchChannel(channel, result, true);
}

std::int32_t Library::saveStation(const S_STATION& station)
{
    std::lock_guard g(d->lock);
    if (!d->root || station.protocol != d->traits.protocol)
        return 1;
    if (station.slaveAddress < d->traits.lowestSlave || station.slaveAddress > d->traits.highestSlave) {
        reportLine(d->traits.prefix, "station " + fieldText(station.stationName)
                                         + " refused: slave address "
                                         + std::to_string(station.slaveAddress) + " is not "
                                         + std::to_string(d->traits.lowestSlave) + " to "
                                         + std::to_string(d->traits.highestSlave));
        return 1;
    }
    Impl::Configuring frame(*d);
    const std::string stationName = fieldText(station.stationName);
    Channel* ch = nullptr;
    if (d->ports()) {
        ch = d->entry(fieldText(station.channelName));
        if (!ch)
            return 1;
    } else {
        auto& slot = (*d->root)[stationName];
        if (!slot) {
            slot = std::make_unique<Channel>();
            slot->settings = d->channelTemplate;
            slot->name = stationName;
            slot->transport_ = d->factory(*slot);
        }
        ch = slot.get();
    }
    auto& st = ch->stations[stationName];
    if (!st)
        st = std::make_unique<Station>();
    st->name = stationName;
    st->addressText = fieldText(station.address);
    st->slaveAddress = station.slaveAddress;
    st->tcpPort = station.tcpPort;
    st->errorFlag = 1;
    st->failureCount = 0;
    ch->transport()->stationSaved(*st);
    return 0;
}

std::int32_t Library::delStation(const char* channel, const char* station)
{
    std::lock_guard g(d->lock);
    if (!d->root)
        return 1;
    Impl::Configuring frame(*d);
    const std::string stationName = argText(station);
    if (d->ports()) {
        Channel* ch = d->entry(argText(channel));
        if (!ch)
            return 0;
        ch->stations.erase(stationName);
        if (Worker* w = d->workerOf(*ch)) {
            auto drop = [&](RecordMap& map, std::recursive_mutex& lock) {
                std::lock_guard m(lock);
                std::erase_if(map, [&](const auto& kv) { return kv.second->stationName == stationName; });
            };
            drop(w->monitor, *w->monitorLock);
            w->regroup = true;
            drop(w->read, *w->readLock);
            drop(w->write, *w->writeLock);
            drop(w->search, *w->searchLock);
        }
        return 0;
    }
    if (Worker* w = d->workerNamed(stationName)) {
        // A bound station is deleted by its worker, bounded at 10 s.
        w->name.clear();
        {
            std::lock_guard q(w->qm);
            w->stationDeleted = false;
        }
        w->post(Message::DeleteStation);
        std::unique_lock q(w->qm);
        if (!w->qcv.wait_for(q, std::chrono::seconds(10), [&] { return w->stationDeleted; }))
            reportLine(d->traits.prefix, "station deletion not confirmed within 10 s");
        return 0;
    }
    // No worker serves it: remove it here, at once.
    d->root->erase(stationName);
    return 0;
}

std::int32_t Library::Impl::valueCall(std::int32_t count, S_POINT_VAL* items,
                                      std::int32_t timeoutMs, bool write)
{
    std::lock_guard g(lock);
    if (!root || (count > 0 && !items))
        return 1;
    const int n = std::max(count, 0);
    if (!bind())
        return 1;
    std::vector<Record*> records(std::size_t(n), nullptr);
    std::vector<char> done(std::size_t(n), 0);
    std::vector<Worker*> woken;
    for (int i = 0; i < n; ++i) {
        S_POINT_VAL& item = items[i];
        Channel* ch = entry(itemKey(item.channelName, item.stationName));
        const std::string stationName = fieldText(item.stationName);
        Worker* w = ch ? workerOf(*ch) : nullptr;
        if (!w || (ports() && !ch->stations.count(stationName))) {
            // Nothing to queue: answered at once as not found.
            item.error = 1;
            item.status = DRIVER_STATUS_NOT_FOUND;
            done[std::size_t(i)] = 1;
            continue;
        }
        RecordMap& map = write ? w->write : w->read;
        std::lock_guard m(write ? *w->writeLock : *w->readLock);
        const std::string key = recordKey(stationName, item.registerAddress);
        auto& rec = map[key];
        if (!rec) {
            rec = std::make_unique<Record>();
            rec->key = key5(item.registerAddress);
            rec->registerAddress = item.registerAddress;
            rec->dataType = item.dataType;
            rec->channelName = ports() ? fieldText(item.channelName) : stationName;
            rec->stationName = stationName;
            rec->errorFlag = 1;
            rec->status = DRIVER_STATUS_PENDING;
            rec->requestTimeoutMs = timeoutMs >= 0 ? timeoutMs : 0;
            if (write)
                rec->value = item.value;
            if (ports())
                rec->slaveAddress = ch->stations.at(stationName)->slaveAddress;
        }
        item.error = 1;
        records[std::size_t(i)] = rec.get();
        woken.push_back(w);
    }
    // Woken only once everything is queued: a worker serving the first item
    // holds the map lock that the next item needs.
    std::sort(woken.begin(), woken.end());
    woken.erase(std::unique(woken.begin(), woken.end()), woken.end());
    for (Worker* w : woken)
        w->wake();
    restart();

    if (n > 0) {
        const auto deadline = Clock::now() + milliseconds(timeoutMs >= 0 ? timeoutMs
                                                                         : traits.waitTimeoutMs);
        // Copies the answered records into the items; the count answered.
        auto collect = [&] {
            int answered = 0;
            for (int i = 0; i < n; ++i) {
                if (done[std::size_t(i)]) {
                    ++answered;
                    continue;
                }
                Record* r = records[std::size_t(i)];
                if (!r->answered.load(std::memory_order_acquire))
                    continue;
                ++answered;
                done[std::size_t(i)] = 1;
                S_POINT_VAL& item = items[i];
                const std::int32_t flag = r->errorFlag.load(std::memory_order_relaxed);
                item.rawError = flag;
                item.error = flag ? 1 : 0;
                item.status = r->status.load(std::memory_order_relaxed);
                // A read answered with an error gives 0; one that got no
                // reply at all keeps what the caller put there.
                if (!write && item.status != DRIVER_STATUS_TIMEOUT)
                    item.value = r->value.load(std::memory_order_relaxed);
            }
            return answered;
        };
        // A bus transaction often ends within a few dozen microseconds:
        // watch for the answer briefly before sleeping, which saves the
        // caller a wake-up on each request.
        const auto spinUntil = std::min(deadline, Clock::now() + std::chrono::microseconds(300));
        bool all = false;
        while (!(all = collect() == n) && Clock::now() < spinUntil)
            std::this_thread::yield();
        while (!all) {
            std::uint64_t seen = 0;
            {
                std::lock_guard a(answerMutex);
                seen = answers;
            }
            if ((all = collect() == n) || Clock::now() >= deadline)
                break;
            std::unique_lock a(answerMutex);
            answerCv.wait_until(a, std::min(deadline, Clock::now() + milliseconds(10)),
                                [&] { return answers != seen; });
        }
    }
    // Only the woken workers hold records: every call clears its own.
    for (Worker* w : woken) {
        if (!w->name.empty())
            w->clearMap(write ? w->write : w->read, write ? *w->writeLock : *w->readLock);
    }
    return 0;
}

std::int32_t Library::getValue(std::int32_t count, S_POINT_VAL* items, std::int32_t timeoutMs)
{
    return d->valueCall(count, items, timeoutMs, false);
}

std::int32_t Library::setValue(std::int32_t count, S_POINT_VAL* items, std::int32_t timeoutMs)
{
    return d->valueCall(count, items, timeoutMs, true);
}

// Runs edit(point, channel, monitor map) for each point whose channel has a
// worker, with the workers stopped and the map locked; the worker regroups.
template <typename Edit>
std::int32_t Library::Impl::editPointMonitors(std::int32_t count, S_POINT* points, Edit edit)
{
    std::lock_guard g(lock);
    if (!root || (count > 0 && !points))
        return 1;
    Configuring frame(*this);
    if (!bind())
        return 1;
    for (int i = 0; i < count; ++i) {
        const S_POINT& p = points[i];
        Channel* ch = entry(itemKey(p.channelName, p.stationName));
        Worker* w = ch ? workerOf(*ch) : nullptr;
        if (!w)
            continue;
        std::lock_guard m(*w->monitorLock);
        edit(p, *ch, w->monitor);
        w->regroup = true;
    }
    return 0;
}

// Runs edit(monitor map) for the channel under key, with the workers stopped
// and the map locked; the worker regroups when edit returns true.
template <typename Edit>
std::int32_t Library::Impl::editChannelMonitors(const std::string& key, Edit edit)
{
    std::lock_guard g(lock);
    if (!root)
        return 1;
    Configuring frame(*this);
    if (!bind())
        return 1;
    Channel* ch = entry(key);
    Worker* w = ch ? workerOf(*ch) : nullptr;
    if (!w)
        return 0;
    std::lock_guard m(*w->monitorLock);
    if (edit(w->monitor))
        w->regroup = true;
    return 0;
}

std::int32_t Library::addMonitoring(std::int32_t count, S_POINT* points)
{
    return d->editPointMonitors(count, points, [this](const S_POINT& p, Channel& ch,
                                                      RecordMap& monitor) {
        const std::string stationName = fieldText(p.stationName);
        auto& rec = monitor[recordKey(stationName, p.registerAddress)];
        if (!rec) {
            rec = std::make_unique<Record>();
            rec->key = key5(p.registerAddress);
            rec->registerAddress = p.registerAddress;
            rec->dataType = p.dataType;
            rec->channelName = d->ports() ? fieldText(p.channelName) : stationName;
            rec->stationName = stationName;
            rec->errorFlag = 1;
            rec->status = DRIVER_STATUS_PENDING;
            if (d->ports()) {
                auto sit = ch.stations.find(stationName);
                rec->slaveAddress = sit == ch.stations.end() ? 0 : sit->second->slaveAddress;
            }
        }
    });
}

std::int32_t Library::delMonitoring(std::int32_t count, S_POINT* points)
{
    return d->editPointMonitors(count, points, [](const S_POINT& p, Channel&, RecordMap& monitor) {
        monitor.erase(recordKey(fieldText(p.stationName), p.registerAddress));
    });
}

std::int32_t Library::delStationAllMonitoring(const char* channel, const char* station)
{
    const std::string channelName = argText(channel);
    const std::string stationName = argText(station);
    return d->editChannelMonitors(d->ports() ? channelName : stationName, [&](RecordMap& monitor) {
        if (!d->ports()) {
            monitor.clear();
            return true;
        }
        if (monitor.empty())
            return false;
        std::erase_if(monitor, [&](const auto& kv) {
            return kv.second->channelName == channelName && kv.second->stationName == stationName;
        });
        return true;
    });
}

std::int32_t Library::delChannelAllMonitoring(const char* channel)
{
    if (!d->ports())
        return 1;
    return d->editChannelMonitors(argText(channel), [](RecordMap& monitor) {
        monitor.clear();
        return true;
    });
}

std::int32_t Library::getMonitorValue(std::int32_t count, S_POINT_VAL* items)
{
    std::lock_guard g(d->lock);
    if (!d->root || (count > 0 && !items))
        return 1;
    for (int i = 0; i < count; ++i) {
        S_POINT_VAL& item = items[i];
        Channel* ch = d->entry(d->itemKey(item.channelName, item.stationName));
        if (!ch) {
            item.status = DRIVER_STATUS_NOT_FOUND;
            item.error = 1;
            continue;
        }
        Worker* w = d->workerOf(*ch);
        bool found = false;
        if (w) {
            std::lock_guard m(*w->monitorLock);
            auto it = w->monitor.find(recordKey(fieldText(item.stationName), item.registerAddress));
            if (it != w->monitor.end()) {
                const Record& r = *it->second;
                const std::int32_t flag = r.errorFlag.load();
                item.value = r.value.load();
                item.rawError = flag;
                item.status = r.status.load();
                item.error = flag ? 1 : 0;
                found = true;
            }
        }
        if (!found) {
            item.status = DRIVER_STATUS_NOT_MONITORED;
            item.error = 1;
        }
    }
    return 0;
}

std::int32_t Library::getStaStatus(std::int32_t count, S_POINT* points)
{
    std::lock_guard g(d->lock);
    if (!d->root || (count > 0 && !points))
        return 1;
    for (int i = 0; i < count; ++i) {
        S_POINT& p = points[i];
        Channel* ch = d->entry(d->itemKey(p.channelName, p.stationName));
        const Station* st = nullptr;
        if (ch) {
            auto sit = ch->stations.find(fieldText(p.stationName));
            if (sit != ch->stations.end())
                st = sit->second.get();
        }
        if (!st) {
            p.result = 1;
            continue;
        }
        const std::int32_t flag = st->errorFlag.load();
        p.result = 0;
        p.registerAddress = flag;
        p.dataType = flag ? 1 : 0;
    }
    return 0;
}

std::int32_t Library::searchInv(std::int32_t slave, std::int32_t count, S_SEARCH* probes,
                                std::int32_t* anyError, std::int32_t timeoutMs)
{
    if (!d->ports())
        return 1;
    std::lock_guard g(d->lock);
    if (!d->root || !anyError || (count > 0 && !probes))
        return 1;
    if (!d->bind())
        return 1;
    const int n = std::max(count, 0);
    Worker* w = nullptr;
    if (n > 0) {
        Channel* ch = d->entry(fieldText(probes[0].channelName));
        w = ch ? d->workerOf(*ch) : nullptr;
        if (!w)
            return 1;
        std::lock_guard m(*w->searchLock);
        if (!w->search.empty())
            return 1;
    }
    std::vector<Record*> records(std::size_t(n), nullptr);
    if (w) {
        std::lock_guard m(*w->searchLock);
        for (int i = 0; i < n; ++i) {
            S_SEARCH& p = probes[i];
            auto& rec = w->search["NoName:" + key5(p.registerAddress)];
            if (!rec) {
                rec = std::make_unique<Record>();
                rec->key = key5(p.registerAddress);
                rec->registerAddress = p.registerAddress;
                rec->dataType = p.dataType;
                rec->channelName = fieldText(p.channelName);
                rec->stationName = "NoName";
                rec->slaveAddress = slave;
                rec->errorFlag = 1;
                rec->status = DRIVER_STATUS_PENDING;
            }
            p.error = 1;
            records[std::size_t(i)] = rec.get();
        }
        w->wake();
    }
    d->restart();
    *anyError = 0;
    if (n > 0) {
        const auto deadline = Clock::now() + milliseconds(timeoutMs >= 0 ? timeoutMs
                                                                         : d->traits.waitTimeoutMs);
        int answered = 0;
        for (;;) {
            std::uint64_t seen;
            {
                std::lock_guard a(d->answerMutex);
                seen = d->answers;
            }
            answered = 0;
            for (int i = 0; i < n; ++i) {
                Record* r = records[std::size_t(i)];
                if (!r->answered.load(std::memory_order_acquire))
                    continue;
                ++answered;
                S_SEARCH& p = probes[i];
                const std::int32_t flag = r->errorFlag.load(std::memory_order_relaxed);
                p.value = r->value.load(std::memory_order_relaxed);
                p.rawError = flag;
                p.status = r->status.load(std::memory_order_relaxed);
                p.error = flag ? 1 : 0;
                if (flag)
                    *anyError = 1;
            }
            if (answered == n || Clock::now() >= deadline)
                break;
            std::unique_lock a(d->answerMutex);
            d->answerCv.wait_until(a, std::min(deadline, Clock::now() + milliseconds(10)),
                                   [&] { return d->answers != seen; });
        }
        // An unanswered probe is no clean result.
        if (answered < n)
            *anyError = 1;
        w->clearMap(w->search, *w->searchLock);
    }
    return 0;
}

int Library::rootEntryCount() const
{
    std::lock_guard g(d->lock);
    return d->root ? int(d->root->size()) : 0;
}

bool Library::workerNamed(std::string_view name) const
{
    std::lock_guard g(d->lock);
    return d->workerNamed(name) != nullptr;
}

} // namespace corvane::drivers
