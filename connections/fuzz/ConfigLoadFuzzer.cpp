// Loads arbitrary file bytes both as a language file and as a communication
// configuration (project ini), and checks what the configuration holds stays
// within its bounds. Nothing is written to disk: both files live in memory.
#include "corvane/connections/CommConfig.h"
#include "corvane/ini.h"
#include "corvane/lang/LangIni.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The configuration reads its input from the ini layer's in-memory files,
// under a name with a '.' so that it is taken as the ini file itself.
const std::string kConfigPath = "/memory/config-load-fuzz.ini";

corvane::ini::MemoryFileOps& memoryFiles()
{
    static corvane::ini::MemoryFileOps files;
    static const bool installed = (corvane::ini::installFileOps(&files), true);
    (void)installed;
    return files;
}

// The language file is read by path with the C library; it gets an
// anonymous memory file, rewritten for each input and opened through /proc.
struct LanguageFile {
    int fd = ::memfd_create("lang-load-fuzz", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void set(const std::uint8_t* data, std::size_t size)
    {
        check(fd >= 0 && ::ftruncate(fd, 0) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            check(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
};

LanguageFile& languageFile()
{
    static LanguageFile file;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LanguageFile& langFile = languageFile();
    langFile.set(data, size);
    corvane::ini::MemoryFileOps& files = memoryFiles();
    files.put(kConfigPath, std::string_view(reinterpret_cast<const char*>(data), size));

    corvane::lang::CLangIni lang;
    lang.SetFileName(langFile.path);
    check(lang.Load());
    (void)lang.GetString("Message", "ComConfigMsg01");
    (void)lang.FindValueName(lang.FindSection("Online Static"), "Fail");

    using corvane::connections::CCommConfig;
    CCommConfig config;
    // The file exists, so the load saves nothing.
    check(config.LoadProjectIni(kConfigPath) == 0);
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
    check(files.get(kConfigPath).size() == size);
    return 0;
}
