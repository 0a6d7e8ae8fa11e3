// The driver core shared by the field-bus libraries: the channel/station/
// block tree, the worker threads with their message queues, the export frame,
// binding, queue-and-wait, monitor registration, the copy-out queries and the
// polling engine that serves requests and cyclic monitoring.
//
// How a bus library plugs in:
//   1. Implement corvane::drivers::Transport (Transport.h) for the bus: make
//      the port or connection ready, build a request frame, transact, check
//      the reply, and the reset hooks. One Transport is made per channel by
//      the TransportFactory given to the Library.
//   2. Keep exactly one Library object for the shared library, made on first
//      use and never destroyed (no static destructor may tear the tree down
//      under a running worker), e.g.
//          corvane::drivers::Library& lib()
//          {
//              static auto* l = new corvane::drivers::Library(traits, factory);
//              return *l;
//          }
//      Every piece of state lives in that object, so several builds of the
//      core in one process (one per shared library) never share anything.
//   3. Write each extern "C" export as a one-line call of the Library member
//      of the same name (MR_GetValue -> lib().getValue(count, items)), and
//      export only the library's prefix through the linker version script.
//
// Layouts:
//   PortChannels     one root entry per channel (a serial port) under the
//                    name given to saveChannel; items are looked up by their
//                    channelName; map locks are library-wide; a station
//                    missing from its channel answers status 5; the port is
//                    reset only when every station of the channel is in
//                    error; drive searches are served first.
//   StationChannels  one root entry per station under its station name, made
//                    from the channel template (saveChannelInfo); items are
//                    looked up by stationName; each worker has its own map
//                    locks; a bound station is deleted by its worker.
//
// Threads: every export takes the library lock (recursive) for its whole run.
// Configuration exports stop the workers by acknowledgement (run flag
// cleared, blocked steps woken, each worker confirms that it left its poll
// loop) before the tree changes, and restart them on every path out,
// refusals included.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/drivers/Transport.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::drivers {

enum class Layout { PortChannels, StationChannels };

struct BusTraits {
    std::string_view prefix;   // "MR", "MT": leads every message on stderr
    Layout layout = Layout::PortChannels;
    int workerCount = 4;       // worker slots: the most root entries served
    std::int32_t protocol = DRIVER_PROTOCOL_MODBUS_RTU;  // the only code accepted
    int waitTimeoutMs = 60000; // default time-out of value reads and writes and searches
    // The slave addresses saveStation accepts: a frame carries one byte of
    // it, so a number beyond would reach another drive.
    std::int32_t lowestSlave = 1;
    std::int32_t highestSlave = 255;
};

// A read block: one register of one station, the unit of cyclic monitoring.
// Its records are copies of the monitor records (internal to the core).
struct Block;

// One station (drive). The transport may read every field; the worker that
// serves the station's channel writes errorFlag and failureCount.
class Station {
public:
    std::string name;
    std::string addressText;           // the dotted IP address (TCP), stored on RTU
    std::int32_t slaveAddress = 0;
    std::int32_t tcpPort = 0;
    std::atomic<std::int32_t> errorFlag{1};  // 1 until the first good reply
    std::int32_t failureCount = 0;            // consecutive transport failures

    Station();
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Blocks by key "%05d" of the register address (internal to the core).
    std::map<std::string, std::unique_ptr<Block>> blocks;
};

// One channel: settings, stations, and the transport of the bus.
class Channel {
public:
    std::string name;          // the worker's name: channelName (RTU), the station name (TCP)
    S_CHANNEL settings{};      // as last saved
    int boundWorker = -1;
    std::map<std::string, std::unique_ptr<Station>> stations;

    Channel();
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    Transport* transport() const { return transport_.get(); }
    // The response time-out of a reply wait: timeoutMs, or the channel's
    // when that is 0 or less.
    int replyTimeout(int timeoutMs) const;
    // Retry count as saved.
    int retryCount() const { return settings.retryCount; }

private:
    friend class Library;
    std::unique_ptr<Transport> transport_;
};

class Library {
public:
    Library(BusTraits traits, TransportFactory factory);
    // Never run while workers exist in a loaded library; see the top.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const BusTraits& traits() const;

    // Every export returns 0 (done) or 1 (refused). Arrays: a count of 0 or
    // less counts as 0; a null array with a positive count is refused.
    std::int32_t dllInit();
    std::int32_t dllExit();

    // PortChannels: file or replace the channel under name.
    std::int32_t saveChannel(const char* name, const S_CHANNEL& channel);
    // StationChannels: the channel template of stations saved afterwards.
    std::int32_t saveChannelInfo(const S_CHANNEL& channel);
    // PortChannels only; StationChannels refuses.
    std::int32_t delChannel(const char* name);
    // PortChannels: stop or start the one worker named channel.channelName.
    // *result: 0 done, 1 no such worker, 2 already stopped/running.
    std::int32_t pauseChannel(const S_CHANNEL& channel, std::int32_t* result);
    std::int32_t resumeChannel(const S_CHANNEL& channel, std::int32_t* result);

    std::int32_t saveStation(const S_STATION& station);
    std::int32_t delStation(const char* channel, const char* station);

    // timeoutMs < 0: the library's default time-out and the channel's reply
    // time-out (the plain forms); otherwise the EX forms. A read answered
    // with an error gives value 0; a read that got no reply (status 9) or
    // is still unanswered at the time-out keeps the caller's value.
    std::int32_t getValue(std::int32_t count, S_POINT_VAL* items, std::int32_t timeoutMs = -1);
    std::int32_t setValue(std::int32_t count, S_POINT_VAL* items, std::int32_t timeoutMs = -1);

    std::int32_t addMonitoring(std::int32_t count, S_POINT* points);
    std::int32_t delMonitoring(std::int32_t count, S_POINT* points);
    std::int32_t delStationAllMonitoring(const char* channel, const char* station);
    // PortChannels only; StationChannels refuses.
    std::int32_t delChannelAllMonitoring(const char* channel);

    std::int32_t getMonitorValue(std::int32_t count, S_POINT_VAL* items);
    std::int32_t getStaStatus(std::int32_t count, S_POINT* points);

    // PortChannels: the drive search on the channel of the first probe.
    // timeoutMs < 0: the default wait; it never changes a probe's reply time-out.
    std::int32_t searchInv(std::int32_t slave, std::int32_t count, S_SEARCH* probes,
                           std::int32_t* anyError, std::int32_t timeoutMs = -1);

    // Refusal of the exports a bus does not serve; takes no lock.
    static std::int32_t refuse() { return 1; }

    // For tests and diagnostics: the number of root entries, and whether a
    // worker carries the name.
    int rootEntryCount() const;
    bool workerNamed(std::string_view name) const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// One line on stderr: "<prefix> <text>".
void reportLine(std::string_view prefix, std::string_view text);

} // namespace corvane::drivers
