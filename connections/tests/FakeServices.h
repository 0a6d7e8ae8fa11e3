// Program services for tests: model names set by the test, language texts set
// by the test or read from a language file, and every event line, trace line
// and notice kept in call order. Installs itself for its lifetime. Safe from
// any thread.
#pragma once

#include "corvane/connections/ProgramServices.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::lang {
class CLangIni;
}

namespace corvane::connections::testing {

class FakeServices final : public IProgramServices {
public:
    FakeServices();
    ~FakeServices() override;

    void SetModelName(int code, std::string name);
    void SetLanguageText(std::string section, std::string key, std::string text);
    // Language texts from `lang` in place of the ones set (null: those again).
    void UseLanguage(const lang::CLangIni* lang);
    void SetRegistry(CParmOnlineMap* registry);

    // Everything told, in order: "event:<text>", "explorer:<code>",
    // "overview:<code>" (trace lines are kept apart).
    std::vector<std::string> Log() const;
    std::vector<std::string> Events() const;
    std::vector<std::string> Traces() const;
    void ClearLog();
    // Waits up to `timeout` for an event line equal to `text`.
    bool WaitForEvent(const std::string& text, std::chrono::milliseconds timeout) const;

    std::string GetModelName(int code) const override;
    int FindModelId(std::string_view name) const override;
    void AddEventLog(std::string_view text) override;
    void Trace(std::string_view line) override;
    std::string GetLanguageText(std::string_view section, std::string_view key) const override;
    ProgramFlags& Flags() override { return flags_; }
    CParmOnlineMap* Registry() override;
    void RebuildChannelNodes(int explorerCode) override;
    void OnStationListChanged(int overviewCode) override;

private:
    void append(std::string entry);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<int, std::string> models_;
    std::map<std::pair<std::string, std::string>, std::string> texts_;
    const lang::CLangIni* lang_ = nullptr;
    std::vector<std::string> log_;
    std::vector<std::string> traces_;
    CParmOnlineMap* registry_ = nullptr;
    ProgramFlags flags_;
};

} // namespace corvane::connections::testing
