#include "corvane/connections/ThreadUpdateMonitoring.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"

#include <vector>

namespace corvane::connections {

CThreadUpdateMonitoring::CThreadUpdateMonitoring(CParmOnlineMap& registry) : registry_(registry)
{
}

CThreadUpdateMonitoring::~CThreadUpdateMonitoring()
{
    Stop();
}

int CThreadUpdateMonitoring::Start()
{
    std::lock_guard control(controlMutex_);
    if (thread_.joinable())
        return 1;
    programServices().Flags().monitoringActive.store(true);
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        finished_ = false;
    }
    thread_ = std::thread([this] { run(); });
    return 0;
}

int CThreadUpdateMonitoring::Stop()
{
    std::lock_guard control(controlMutex_);
    if (!thread_.joinable())
        return 1;
    {
        std::unique_lock lock(mutex_);
        running_ = false;
        wake_.notify_all();
        if (!wake_.wait_for(lock, StopTraceAfter, [this] { return finished_; })) {
            lock.unlock();
            programServices().Trace("monitoring thread: the poll in flight did not end within "
                                    "3000 ms; still waiting for it");
            lock.lock();
            wake_.wait(lock, [this] { return finished_; });
        }
    }
    thread_.join();
    programServices().Flags().monitoringActive.store(false);
    return 0;
}

int CThreadUpdateMonitoring::HandleMessage(int message)
{
    switch (message) {
    case StartMonitoringMessage:
        return Start();
    case StopMonitoringMessage:
        return Stop();
    case 0x84E:
    case 0x84F:
        return 0;
    default:
        return 1;
    }
}

bool CThreadUpdateMonitoring::IsRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::uint64_t CThreadUpdateMonitoring::GetPollCount() const
{
    std::lock_guard lock(mutex_);
    return polls_;
}

void CThreadUpdateMonitoring::run()
{
    std::unique_lock lock(mutex_);
    while (running_) {
        lock.unlock();
        PollStations(registry_);
        lock.lock();
        ++polls_;
        wake_.wait_for(lock, Period, [this] { return !running_; });
    }
    finished_ = true;
    wake_.notify_all();
}

void CThreadUpdateMonitoring::PollStations(CParmOnlineMap& registry)
{
    // The pass copies out of the libraries under the lookup lock; no drive is
    // asked while it is held. A station that answers again needs its node
    // words read from the drive: that runs after the lock is released, on
    // the record itself, and the texts are stored only while the record is
    // still the one registered under its key.
    std::vector<CParmOnlineMap::InfoPtr> recovered;
    {
        CParmOnlineMap::LookupLock lock(registry);
        for (const auto& [key, info] : registry.stations_) {
            bool back = false;
            const int flag = info->PollStatus(&back);
            if (back)
                recovered.push_back(info);
            if (flag != 0 || info->GetPointCount() == 0)
                continue;
            info->PollMonitorValues();
        }
    }
    for (const CParmOnlineMap::InfoPtr& info : recovered) {
        const CParmOnlineInfo::NodeWords words = info->ReadNodeWords();
        CParmOnlineMap::LookupLock lock(registry);
        if (registry.findLocked(info->GetStationKey()) == info)
            info->StoreNodeText(words);
    }
}

} // namespace corvane::connections
