/*
 * Builds the simulated stations and links, owns and stops them, and keeps the motion clock and
 * request log they share. A TCP station gets its own listening socket and thread; an RTU slave has
 * no thread and is served by that of its link. An image is loaded before any thread can serve it.
 * Clock, log and station lists have a mutex each, so a station can log a request while another
 * thread walks the lists.
 */
#include "SimulatorPrivate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>

namespace corvane::drivesim {

Simulator::Simulator() : d(std::make_unique<Impl>()) {}

Simulator::~Simulator()
{
    stop();
}

Station& Simulator::addTcp(const std::string& host, std::uint16_t port, const StationImage& image)
{
    auto s = std::make_unique<Station::Impl>();
    s->sim = d.get();
    s->tcp = true;
    s->host = host;
    in_addr ip{};
    if (::inet_pton(AF_INET, host.c_str(), &ip) != 1)
        throw std::runtime_error("\"" + host + "\" is not an IPv4 address");
    s->tag = static_cast<int>(ntohl(ip.s_addr) & 0xFF);

    s->listener = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s->listener.valid())
        throwErrno("socket");
    const int one = 1;
    ::setsockopt(s->listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = ip;
    sa.sin_port = htons(port);
    if (::bind(s->listener.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
        throwErrno("cannot listen on " + host + ":" + std::to_string(port));
    if (::listen(s->listener.get(), 64) < 0)
        throwErrno("listen");
    // With port 0 the kernel picks a free port, so the real one is read back before it goes into
    // the name.
    socklen_t len = sizeof sa;
    ::getsockname(s->listener.get(), reinterpret_cast<sockaddr*>(&sa), &len);
    s->port = ntohs(sa.sin_port);
    s->name = "tcp:" + host + ":" + std::to_string(s->port);
    // Clients can already queue on the listening socket, but none is answered until the image is
    // loaded and the thread runs.
    s->load(image);
    s->startThread();

    Station* station = new Station(std::move(s));
    std::lock_guard lock(d->stationsMutex);
    d->stations.emplace_back(station);
    return *station;
}

RtuLink& Simulator::addRtuLink(const std::filesystem::path& link)
{
    auto l = std::make_unique<RtuLink::Impl>();
    l->sim = d.get();
    l->path = link;
    l->comeUp();
    RtuLink* out = new RtuLink(std::move(l));
    std::lock_guard lock(d->stationsMutex);
    d->links.emplace_back(out);
    return *out;
}

Station& Simulator::addRtuSlave(RtuLink& link, int slave, const StationImage& image)
{
    if (slave < 1 || slave > 247)
        throw std::runtime_error("RTU slave " + std::to_string(slave) + " is not 1 to 247");
    {
        std::lock_guard lock(link.d->mutex);
        if (link.d->slaves.count(slave))
            throw std::runtime_error("rtu:" + link.path().string() + " already has slave "
                                     + std::to_string(slave));
    }
    auto s = std::make_unique<Station::Impl>();
    s->sim = d.get();
    s->slave = slave;
    s->tag = slave;
    s->name = "rtu:" + link.path().string() + ":" + std::to_string(slave);
    s->load(image);
    Station::Impl* impl = s.get();
    Station* station = new Station(std::move(s));
    {
        std::lock_guard lock(d->stationsMutex);
        d->stations.emplace_back(station);
    }
    // The link's thread may serve the slave from here on, so it is entered last, once it is loaded
    // and owned by the list.
    std::lock_guard lock(link.d->mutex);
    link.d->slaves[slave] = impl;
    return *station;
}

std::vector<Station*> Simulator::stations() const
{
    std::lock_guard lock(d->stationsMutex);
    std::vector<Station*> out;
    for (const auto& s : d->stations)
        out.push_back(s.get());
    return out;
}

Station* Simulator::find(std::string_view name) const
{
    std::lock_guard lock(d->stationsMutex);
    for (const auto& s : d->stations) {
        if (s->name() == name)
            return s.get();
    }
    return nullptr;
}

void Simulator::setFrozen(bool frozen)
{
    std::lock_guard lock(d->clockMutex);
    // Freezing twice must not move frozenAt, or the time between the two calls would count as
    // running time.
    if (frozen == d->frozen)
        return;
    const Clock::time_point now = Clock::now();
    // Frozen at 3 s and released at 8 s, frozenTotal grows by 5 s, so at 10 s the motions stand at
    // 5 s.
    if (frozen)
        d->frozenAt = now;
    else
        d->frozenTotal += now - d->frozenAt;
    d->frozen = frozen;
}

bool Simulator::frozen() const
{
    return d->isFrozen();
}

std::vector<Request> Simulator::requests() const
{
    std::lock_guard lock(d->logMutex);
    return d->log;
}

void Simulator::clearRequests()
{
    std::lock_guard lock(d->logMutex);
    d->log.clear();
}

void Simulator::setKeepRequests(bool keep)
{
    std::lock_guard lock(d->logMutex);
    d->keepRequests = keep;
}

void Simulator::setLog(std::ostream* out)
{
    std::lock_guard lock(d->logMutex);
    d->logOut = out;
}

void Simulator::stop()
{
    // The pointers are copied so that the mutex is not held while threads are joined.
    std::vector<RtuLink*> links;
    std::vector<Station*> stations;
    {
        std::lock_guard lock(d->stationsMutex);
        for (const auto& l : d->links)
            links.push_back(l.get());
        for (const auto& s : d->stations)
            stations.push_back(s.get());
    }
    // Links end first, because their threads call into the stations.
    for (RtuLink* l : links)
        l->d->goDown();
    for (Station* s : stations)
        s->d->stopThread();
}

} // namespace corvane::drivesim
