/*
 * Stands in for the program services that the connections code calls, so a test can feed it
 * answers and check what it reported. Setters fill the tables that the lookups read. Events and
 * notices go through append into one log, which wakes WaitForEvent, while trace lines go to a
 * separate list without waking it. One mutex guards the tables, both lists and the two borrowed
 * pointers, and the list getters return copies.
 */
#include "FakeServices.h"

#include "corvane/lang/LangIni.h"

namespace corvane::connections::testing {

FakeServices::FakeServices() { installProgramServices(this); }

FakeServices::~FakeServices() { installProgramServices(nullptr); }

void FakeServices::SetModelName(int code, std::string name)
{
    std::lock_guard lock(mutex_);
    models_[code] = std::move(name);
}

void FakeServices::SetLanguageText(std::string section, std::string key, std::string text)
{
    std::lock_guard lock(mutex_);
    texts_[{std::move(section), std::move(key)}] = std::move(text);
}

void FakeServices::UseLanguage(const lang::CLangIni* lang)
{
    std::lock_guard lock(mutex_);
    lang_ = lang;
}

void FakeServices::SetRegistry(CParmOnlineMap* registry)
{
    std::lock_guard lock(mutex_);
    registry_ = registry;
}

std::vector<std::string> FakeServices::Log() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<std::string> FakeServices::Events() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& entry : log_) {
        // Matches only at position 0, and the 6 is the length of the prefix: "event:start" yields
        // "start", while "overview:3" is skipped.
        if (entry.rfind("event:", 0) == 0)
            out.push_back(entry.substr(6));
    }
    return out;
}

std::vector<std::string> FakeServices::Traces() const
{
    std::lock_guard lock(mutex_);
    return traces_;
}

void FakeServices::ClearLog()
{
    std::lock_guard lock(mutex_);
    log_.clear();
    traces_.clear();
}

bool FakeServices::WaitForEvent(const std::string& text, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    const std::string entry = "event:" + text;
    // The whole log is searched before sleeping and after each wake, so an event logged before the
    // call counts too. Call ClearLog first to wait for a fresh one.
    return changed_.wait_for(lock, timeout, [&] {
        for (const std::string& e : log_) {
            if (e == entry)
                return true;
        }
        return false;
    });
}

std::string FakeServices::GetModelName(int code) const
{
    std::lock_guard lock(mutex_);
    const auto it = models_.find(code);
    return it == models_.end() ? std::string() : it->second;
}

int FakeServices::FindModelId(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    // The map is ordered by code, so the lowest code wins when two models share a name.
    for (const auto& [code, model] : models_) {
        if (model == name)
            return code;
    }
    return -1;
}

void FakeServices::AddEventLog(std::string_view text) { append("event:" + std::string(text)); }

void FakeServices::Trace(std::string_view line)
{
    std::lock_guard lock(mutex_);
    traces_.emplace_back(line);
}

std::string FakeServices::GetLanguageText(std::string_view section, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    // A language file replaces the set texts entirely; a key it lacks is not looked up in texts_.
    // The file is read under the lock and must outlive its use here.
    if (lang_)
        return lang_->GetString(section, key);
    const auto it = texts_.find({std::string(section), std::string(key)});
    return it == texts_.end() ? std::string() : it->second;
}

CParmOnlineMap* FakeServices::Registry()
{
    std::lock_guard lock(mutex_);
    return registry_;
}

void FakeServices::RebuildChannelNodes(int explorerCode)
{
    append("explorer:" + std::to_string(explorerCode));
}

void FakeServices::OnStationListChanged(int overviewCode)
{
    append("overview:" + std::to_string(overviewCode));
}

void FakeServices::append(std::string entry)
{
    {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }
    // Notified after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
}

} // namespace corvane::connections::testing
