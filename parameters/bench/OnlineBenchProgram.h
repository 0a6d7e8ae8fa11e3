// The program as the online benchmarks run it: a program folder holding the
// data file of the generated 1,000-parameter model (10 groups of 100; other
// sizes on request), a simulated drive of that model on 127.0.0.2 (or a
// server of the test's own), the drive listed in
// hxConfig.ini and connected at start-up as a user's program connects it
// (configuration loaded, drivers started, monitoring thread running), and
// the online view on it, bound as the main frame binds it.
//
// Construct on the GUI thread after the QApplication, with no other thread
// running; destroy before the QApplication.
#pragma once

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/connections/ThreadUpdateMonitoring.h"
#include "corvane/drivesim/Simulator.h"
#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/testkit/TempProgramFolder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::parmbench {

class OnlineBenchProgram final : public parmviews::IOnlineViewHost {
public:
    static constexpr const char* kModel = "SYN";

    struct Options {
        // The generated model: groups of parameters each.
        int groups = 10;
        int params = 100;
        std::string host = "127.0.0.2";
        // Serves the drive in place of drivesim: starts a server of `image`
        // on `host` and returns its port (drive() is then unusable).
        std::function<std::uint16_t(const drivesim::StationImage& image, const std::string& host)>
            peer;
    };

    // Throws std::runtime_error when the drive does not connect.
    explicit OnlineBenchProgram(Options options);
    OnlineBenchProgram() : OnlineBenchProgram(Options{}) {}
    ~OnlineBenchProgram() override;
    OnlineBenchProgram(const OnlineBenchProgram&) = delete;
    OnlineBenchProgram& operator=(const OnlineBenchProgram&) = delete;

    drivesim::Simulator& simulator() { return sim_; }
    drivesim::Station& drive() { return *drive_; }
    std::uint16_t port() const { return port_; }
    // What the drive serves: every register by program address.
    const drivesim::StationImage& image() const { return image_; }
    const std::string& key() const { return key_; }
    connections::CParmOnlineMap& registry() { return registry_; }
    parmviews::CParmOnlineView& view() { return *view_; }

    // The bus addresses of the rows of "ALL", in row order.
    const std::vector<std::uint16_t>& rowAddresses() const { return rowAddresses_; }
    // Each row's group position and code, in row order.
    struct Row {
        int group = 0;
        int code = 0;
        int min = 0;
        int max = 0;
        int defaultValue = 0;
        int display = 0;
        int decimals = 0;
        int attribute = 0;
    };
    const std::vector<Row>& rows() const { return rows_; }

    // Every row of the grid has a text in its value column.
    bool everyRowShown() const;
    // The drive's log since the last clearRequests(): exactly one read of
    // each row's address, in row order (requests to other addresses, such as
    // the monitoring poll's, are skipped). Empty when so, else what differs.
    std::string readsInRowOrder() const;
    // Every row's entry of the bound station's value table holds what the
    // simulated drive serves at its address. Empty when so, else the first
    // row that differs.
    std::string tableAsServed() const;

    // ---- parmviews::IOnlineViewHost ----
    QString CurrentLanguage() const override { return QStringLiteral("English"); }
    QString LanguageText(const QString& section, const QString& key) const override;
    QString CurrentStationKey() const override { return QString::fromStdString(key_); }
    connections::CParmOnlineMap* Registry() const override
    {
        return const_cast<connections::CParmOnlineMap*>(&registry_);
    }
    bool MakerGroup() const override { return false; }
    bool CommunicationPaused() const override { return flags_.communicationPaused.load(); }
    int HzRpmMode() const override { return 0; }
    void SetExplorerDragText(const QString&) override {}
    void ProgressRange(int, int) override {}
    void ProgressPos(int) override {}
    void ProgressShow(bool) override {}

private:
    // Connects the drive and opens the view; shutdown() undoes it.
    void start();
    void shutdown() noexcept;

    // The program object's services: the model names of the program
    // folder's data file, and this registry.
    class Services final : public connections::IProgramServices {
    public:
        Services(OnlineBenchProgram& program) : program_(program) {}
        std::string GetModelName(int code) const override;
        int FindModelId(std::string_view name) const override;
        void AddEventLog(std::string_view) override {}
        void Trace(std::string_view) override {}
        std::string GetLanguageText(std::string_view, std::string_view) const override
        {
            return {};
        }
        connections::ProgramFlags& Flags() override { return program_.flags_; }
        connections::CParmOnlineMap* Registry() override { return &program_.registry_; }
        void RebuildChannelNodes(int) override {}
        void OnStationListChanged(int) override {}

    private:
        OnlineBenchProgram& program_;
    };

    testkit::TempProgramFolder home_;
    connections::ProgramFlags flags_;
    Services services_{*this};
    int modelCode_ = 0;
    std::string host_;
    std::string key_;
    std::uint16_t port_ = 0;
    drivesim::StationImage image_;
    std::vector<std::uint16_t> rowAddresses_;
    std::vector<Row> rows_;
    drivesim::Simulator sim_;
    drivesim::Station* drive_ = nullptr;
    connections::CParmOnlineMap registry_;
    std::unique_ptr<connections::CCommConfig> config_;
    bool driversStarted_ = false;
    std::unique_ptr<connections::CThreadUpdateMonitoring> monitoring_;
    std::unique_ptr<parmviews::CParmOnlineView> view_;
};

// The main of an online benchmark program: the offscreen platform unless
// another is set, the QApplication, Google Benchmark's arguments, and one
// program of default options that `active` points at while the benchmarks
// named on the command line run. 0 when they ran; 1 on arguments Google
// Benchmark does not know or when the program could not be made (the
// reason on stderr after `name`).
int runOnlineBenchmarks(int argc, char** argv, const char* name, OnlineBenchProgram*& active);

} // namespace corvane::parmbench
