#include "corvane/connections/ProgramServices.h"

#include <atomic>
#include <cstdio>

namespace corvane::connections {
namespace {

constexpr std::string_view kProgramTitle = "Corvane";

void writeLine(std::string_view prefix, std::string_view line)
{
    std::string text(prefix);
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Stands in until the program object installs its services.
class FallbackServices final : public IProgramServices {
public:
    std::string GetModelName(int) const override { return {}; }
    int FindModelId(std::string_view) const override { return -1; }
    void AddEventLog(std::string_view text) override { writeLine("event: ", text); }
    void Trace(std::string_view line) override { writeLine("trace: ", line); }
    std::string GetLanguageText(std::string_view, std::string_view) const override { return {}; }
    ProgramFlags& Flags() override { return flags_; }
    CParmOnlineMap* Registry() override { return nullptr; }
    void RebuildChannelNodes(int) override {}
    void OnStationListChanged(int) override {}

private:
    ProgramFlags flags_;
};

FallbackServices& fallback()
{
    // Built on first use, so it is ready even for calls made during static initialization.
    static FallbackServices services;
    return services;
}

std::atomic<IProgramServices*> gInstalled{nullptr};

} // namespace

void installProgramServices(IProgramServices* services)
{
    gInstalled.store(services, std::memory_order_release);
}

IProgramServices& programServices()
{
    IProgramServices* services = gInstalled.load(std::memory_order_acquire);
    return services ? *services : fallback();
}

std::string languageText(std::string_view section, std::string_view key,
                         std::string_view fallbackText)
{
    std::string text = programServices().GetLanguageText(section, key);
    if (text.empty())
        text = fallbackText;
    return text;
}

PromptAnswer askUser(std::string_view text, PromptButtons buttons, PromptIcon icon)
{
    // Once the program is closing no window opens, and the cancel answer returns at once so that
    // shut-down does not wait for a user.
    if (programServices().Flags().closing.load())
        return cancelAnswer(buttons);
    return prompt().message(nullptr, kProgramTitle, text, buttons, icon);
}

} // namespace corvane::connections
