// Loads arbitrary file bytes both as a language file and as a communication
// configuration (project ini), and checks what the configuration holds stays
// within its bounds.
#include "corvane/connections/CommConfig.h"
#include "corvane/lang/LangIni.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <std::size_t N>
bool terminated(const char (&field)[N])
{
    return std::memchr(field, '\0', N) != nullptr;
}

const std::string& inputPath()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/config-load-fuzz-"
               + std::to_string(::getpid()) + ".ini";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = inputPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        check(out.good());
    }

    corvane::lang::CLangIni lang;
    lang.SetFileName(path);
    check(lang.Load());
    (void)lang.GetString("Message", "ComConfigMsg01");
    (void)lang.FindValueName(lang.FindSection("Online Static"), "Fail");

    using corvane::connections::CCommConfig;
    CCommConfig config;
    // The path has a '.', so it is the ini file itself; it exists, so the
    // load saves nothing.
    check(config.LoadProjectIni(path) == 0);
    config.Read([](const CCommConfig::Data& d) {
        check(d.tcpStations.size() <= 255 && d.rtuStations.size() <= 255
              && d.zp485Stations.size() <= 255);
        check(terminated(d.language) && terminated(d.tcpServerIp)
              && terminated(d.rtuSettings.comPort) && terminated(d.zp485Settings.comPort));
        check(d.keypadSettings.comPort[0] == '\0');
        for (const auto& r : d.tcpStations)
            check(terminated(r->stationName) && terminated(r->stationIp)
                  && terminated(r->modelName) && terminated(r->codeVer));
        for (const auto& r : d.rtuStations)
            check(r->busType == 1 && terminated(r->stationName) && terminated(r->dataFileVer));
        for (const auto& r : d.zp485Stations)
            check(r->busType == 2 && terminated(r->applicationName));
    });
    std::remove(path.c_str());
    return 0;
}
