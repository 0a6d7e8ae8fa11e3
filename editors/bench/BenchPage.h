// What the page benchmarks share: a drive of the RK4 sample model served by
// drivesim and connected as the program connects it (configuration,
// drivers, monitoring thread), a program folder whose App/ holds generated
// pages, and a page view on a host of ours.
#pragma once

#include "parameters/views/tests/OnlineDriveFixture.h"

#include "corvane/apppage/ApplicationView.h"
#include "corvane/drw/Drw.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace corvane::apppage::bench {

using Clock = std::chrono::steady_clock;

// Builds the setting the page benchmarks run in and supplies their timing helpers. BenchDrive
// connects a simulated drive, gives its configuration the names that make up the page folder, and
// points its host at the drive's registry and configuration. A benchmark then generates a page
// from the drive's parameter table, writes it under pageFile() and opens it in a view made on that
// host. The BenchDrive must therefore outlive the view.
inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy, so the caller's samples keep their order. An even count averages the middle
// two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. No samples give 0.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class BenchHost final : public IAppPageHost
{
public:
    QString CurrentStationKey() const override { return key; }
    int CurrentBusType() const override { return 0; }
    QString CurrentIp() const override { return ip; }
    int CurrentStationNo() const override { return 0; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    connections::CCommConfig *CommConfig() const override { return config; }
    bool CommunicationPaused() const override { return false; }
    QString LanguageText(const QString &, const QString &) const override { return {}; }
    QImage Bitmap(int) const override { return {}; }
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

    QString key, ip;
    // Borrowed from the drive that BenchDrive holds; the host frees neither pointer.
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
};

// `buttons` parameter buttons and `panels` switch panels bound to the
// model's parameters in table order, over a 1024 x 768 background.
inline drw::DrwPage generatedPage(const S_PARA_SPEC &spec, int buttons, int panels, std::uint8_t shade)
{
    drw::DrwPage page;
    page.backgroundFlag = 1;
    page.width = 1024;
    page.height = 768;
    page.pixels.resize(std::size_t(1024) * 768 * 4);
    for (std::size_t i = 0; i < page.pixels.size(); i += 4) {
        page.pixels[i] = shade;
        // i is a byte offset and a row takes 1024 * 4 = 4096 bytes, so i >> 12 is the row number.
        // The cast keeps its low eight bits, so the gradient starts again every 256 rows: row 300
        // gets 44.
        page.pixels[i + 1] = static_cast<std::uint8_t>(i >> 12);
        page.pixels[i + 2] = 200;
        page.pixels[i + 3] = 255;
    }
    // Counts objects across groups and stops both loops at the requested total. A model with fewer
    // parameters yields a smaller page, so callers check the object count after opening.
    int n = 0;
    for (int g = 0; g < spec.nGroup && n < buttons + panels; ++g) {
        for (int p = 0; p < spec.pGroup[g].nParam && n < buttons + panels; ++p, ++n) {
            drw::DrwObject o;
            const bool panel = n >= buttons;
            o.type = panel ? drw::typeSwitchPanel : drw::typeParameterButton;
            // Six objects to a row: n = 7 lands in column 1 of row 1, at left 178 and top 70.
            o.left = 10 + (n % 6) * 168;
            o.top = 10 + (n / 6) * 60;
            o.right = o.left + (panel ? 120 : 161);
            o.bottom = o.top + (panel ? 50 : 41);
            o.text1 = "P" + std::to_string(n) + " :";
            o.text2 = "N" + std::to_string(n);
            o.group = g;
            // The group is stored as its table index, but the code is taken from the table entry,
            // since codes need not equal positions.
            o.code = spec.pGroup[g].pParam[p].nCode;
            o.inputs = 1;
            o.outputs = 4;
            page.objects.push_back(o);
        }
    }
    return page;
}

inline void writePage(const std::filesystem::path &file, const drw::DrwPage &page)
{
    std::filesystem::create_directories(file.parent_path());
    const auto bytes = drw::writePage(page);
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // when the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The drive on `host`, connected; its configuration record names the
// application "Bench".
struct BenchDrive {
    // Throws when the drive does not connect or has no parameter table, so a finished BenchDrive
    // has a non-null spec.
    explicit BenchDrive(const std::string &host) : drives(host)
    {
        if (!drives.connect(0))
            throw std::runtime_error("the simulated drive did not connect");
        // These names repeat the folders that pageFile() builds, App/RK4/1.03/Bench; change both
        // together.
        drives.config.Modify([](connections::CCommConfig::Data &d) {
            for (auto &s : d.tcpStations) {
                parmviews::testing::setText(s->applicationName, "Bench");
                parmviews::testing::setText(s->modelName, "RK4");
                parmviews::testing::setText(s->codeVer, "1.03");
            }
        });
        pageHost.key = QString::fromStdString(drives.tcpKey());
        pageHost.ip = QString::fromStdString(host);
        pageHost.registry = &drives.registry;
        pageHost.config = &drives.config;
        const auto record = drives.record(0);
        if (!record || !record->GetParaSpec())
            throw std::runtime_error("the drive has no data file");
        spec = record->GetParaSpec();
    }
    std::filesystem::path pageFile(const std::string &name) const
    {
        return drives.m_home.path() / "App/RK4/1.03/Bench" / name;
    }

    // Declared before pageHost, which holds pointers into it, so that it is destroyed after the
    // host.
    parmviews::testing::OnlineDrives drives;
    BenchHost pageHost;
    const S_PARA_SPEC *spec = nullptr;
};

} // namespace corvane::apppage::bench
