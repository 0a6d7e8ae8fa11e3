/*
 * Sets up a complete online session in a temporary program folder: a generated model becomes both
 * the data file the program reads and the image a drive serves. The constructor makes this data
 * and installs the services, start() brings up drivers, monitoring and the online view in that
 * order, and shutdown() takes them down in reverse, after a failed start as well as from the
 * destructor. rows_ and rowAddresses_ are filled in step, so index i in both belongs to grid row i
 * + 1, and the checking methods depend on that. runOnlineBenchmarks() keeps one such session alive
 * while the benchmarks run.
 */
#include "OnlineBenchProgram.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/invgen/DataFileWriter.h"
#include "corvane/invgen/ModelDescription.h"
#include "corvane/parm/ParmServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace corvane::parmbench {

namespace {

using namespace std::chrono_literals;

// The seed of the generated model; any fixed seed gives the same model on
// every run.
constexpr unsigned kSeed = 1;

} // namespace

std::string OnlineBenchProgram::Services::GetModelName(int code) const
{
    return code == program_.modelCode_ ? kModel : "";
}

int OnlineBenchProgram::Services::FindModelId(std::string_view name) const
{
    return name == kModel ? program_.modelCode_ : -1;
}

OnlineBenchProgram::OnlineBenchProgram(Options options)
    : host_(options.host), key_("TCP_" + options.host)
{
    // The model: its data file where the program looks for it, and its
    // description for the simulated drive.
    const nlohmann::json description =
        invgen::syntheticDescription(options.groups, options.params, kSeed, kModel);
    // Read back from the same JSON that the drive's image is loaded from, so the data file and the
    // drive agree on addresses and defaults.
    const invgen::Model model = invgen::readModelJson(description, {});
    modelCode_ = model.modelCode;
    const std::filesystem::path folder = home_.path() / "DataFile" / kModel;
    std::filesystem::create_directories(folder);
    invgen::writeDataFile(model, folder / model.fileName());
    const std::filesystem::path desc = home_.write("SYN.json", description.dump());
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        for (const invgen::Param& p : model.groups[g].params) {
            // Both vectors must grow together: tableAsServed() pairs them by index.
            rowAddresses_.push_back(static_cast<std::uint16_t>(p.address));
            rows_.push_back({static_cast<int>(g), p.code, p.min, p.max, p.defaultValue, p.display,
                             p.decimals, p.attribute});
        }
    }

    image_ = drivesim::loadStationImage(desc);
    if (options.peer) {
        // drive_ stays null on this path, which is how readsInRowOrder() and tableAsServed() know
        // that there is no simulated drive to ask.
        port_ = options.peer(image_, host_);
    } else {
        // Port 0: any free one, so that nothing else on the host clashes.
        drive_ = &sim_.addTcp(host_, 0, image_);
        // The port actually bound, since 0 was asked for; it goes into SockPort below.
        port_ = drive_->port();
    }

    // The user's configuration: Modbus TCP on, one station.
    home_.write("hxConfig.ini",
                "[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=\n"
                "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=500\n"
                "RETRY_COUNT=2\n"
                "[TCP_STATIONS]\nTOT_COUNT=1\n"
                "[TCP_Station_0]\nStatin_Name=Bench drive\nStatin_IP="
                    + host_ + "\nSockPort=" + std::to_string(port_)
                    + "\nModel_Name=" + kModel + "\nDataFile_Ver=" + model.version
                    + "\nCode_Ver=" + model.codeVersion + "\nApplicationUse=0\nApplicationName=\n");

    connections::installProgramServices(&services_);
    try {
        start();
    } catch (...) {
        // The destructor does not run when this constructor throws, so the installed pointer to
        // services_ and any started threads have to be cleared here.
        shutdown();
        throw;
    }
}

void OnlineBenchProgram::start()
{
    registry_.SetQuiet(true);
    config_ = std::make_unique<connections::CCommConfig>();
    if (config_->LoadConfig() != 0)
        throw std::runtime_error("the bench configuration did not load");
    config_->InitDrivers();
    // Set only once InitDrivers() has returned, so shutdown() calls ExitDrivers() only for started
    // drivers and with config_ present.
    driversStarted_ = true;
    monitoring_ = std::make_unique<connections::CThreadUpdateMonitoring>(registry_);
    monitoring_->Start();

    // Until the registry has polled the drive.
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Being listed is not enough: the wait goes on until the station also reports no communication
    // error, or the 30 seconds are over.
    while (!registry_.Lookup(key_) || registry_.GetCommError(key_, nullptr) != 0) {
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the drive " + key_ + " did not connect");
        std::this_thread::sleep_for(5ms);
    }

    view_ = std::make_unique<parmviews::CParmOnlineView>(*this);
    view_->resize(1200, 800);
    // Qt's repaint() does nothing on a hidden widget, so the benchmarks could not time painting
    // without this.
    view_->show();
    if (view_->ShowCurrentStation(-1) != 0)
        throw std::runtime_error("the online view did not bind " + key_);
    // Row 0 is the header: 1,000 parameters need 1,001 grid rows.
    if (view_->Grid()->Rows() != static_cast<int>(rows_.size()) + 1)
        throw std::runtime_error("\"ALL\" shows " + std::to_string(view_->Grid()->Rows() - 1)
                                 + " rows, not " + std::to_string(rows_.size()));
}

OnlineBenchProgram::~OnlineBenchProgram()
{
    shutdown();
}

void OnlineBenchProgram::shutdown() noexcept
{
    // Copes with a start() that stopped half-way. The view and the monitoring thread, which both
    // work with registry_, go before it is emptied, and the simulator stops last so that the drive
    // is still there while the drivers exit.
    view_.reset();
    if (monitoring_)
        monitoring_->Stop();
    if (driversStarted_)
        config_->ExitDrivers();
    driversStarted_ = false;
    registry_.RemoveAll();
    connections::installProgramServices(nullptr);
    sim_.stop();
}

QString OnlineBenchProgram::LanguageText(const QString& section, const QString& key) const
{
    if (section != QLatin1String("Parameter Grid"))
        return {};
    static const char* const headers[] = {"Group", "Code", "Name", "Current", "Default", "Unit"};
    bool ok = false;
    const int column = key.toInt(&ok);
    // toInt() gives 0 for text that is no number, so without ok a key such as "x" would get
    // "Group". Key "3" gives "Current"; "6" gives an empty string.
    return ok && column >= 0 && column < 6 ? QString::fromLatin1(headers[column]) : QString();
}

bool OnlineBenchProgram::everyRowShown() const
{
    const controls::CHxGrid& grid = *view_->Grid();
    if (grid.Rows() != static_cast<int>(rows_.size()) + 1)
        return false;
    for (int row = 1; row < grid.Rows(); ++row) {
        if (grid.TextMatrix(row, parmviews::ColValue).isEmpty())
            return false;
    }
    return true;
}

std::string OnlineBenchProgram::readsInRowOrder() const
{
    std::vector<std::uint16_t> reads;
    const std::uint16_t first = rowAddresses_.front();
    const std::uint16_t last = rowAddresses_.back();
    if (!drive_)
        return "the drive is not simulated; it keeps no log";
    for (const drivesim::Request& r : drive_->requests()) {
        // A read counts by its start address alone, so one block read covering three rows yields
        // one entry and shows up as a difference.
        if (r.isRead() && r.address >= first && r.address <= last)
            reads.push_back(r.address);
    }
    if (reads == rowAddresses_)
        return {};
    // Length of the matching prefix: rows at 5, 6, 7 read as 5, 7, 6 give 1.
    std::size_t same = 0;
    while (same < reads.size() && same < rowAddresses_.size() && reads[same] == rowAddresses_[same])
        ++same;
    return std::to_string(reads.size()) + " reads of parameter addresses for "
        + std::to_string(rowAddresses_.size()) + " rows; the first "
        + std::to_string(same) + " in row order";
}

std::string OnlineBenchProgram::tableAsServed() const
{
    if (!drive_)
        return "the drive is not simulated";
    const parm::StationContext station = view_->BoundContext();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        int value = 0;
        if (parm::GetCachedValue(r.group, r.code, station.values, &value) != 0)
            return "row " + std::to_string(i + 1) + " has no value in the table";
        const std::uint16_t served = drive_->get(rowAddresses_[i]);
        // Registers are unsigned 16-bit while the table holds int, so a value of -1 has to match a
        // served 65535.
        if (static_cast<std::uint16_t>(value) != served)
            return "row " + std::to_string(i + 1) + " holds " + std::to_string(value)
                + ", the drive serves " + std::to_string(served);
    }
    return {};
}

int runOnlineBenchmarks(int argc, char** argv, const char* name, OnlineBenchProgram*& active)
{
    // Has to come before the QApplication, which picks its platform plugin on construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        // Scoped to the try block, so it is destroyed before app, and active is cleared on both
        // ways out because it points at this local.
        OnlineBenchProgram bench;
        active = &bench;
        benchmark::RunSpecifiedBenchmarks();
        active = nullptr;
    } catch (const std::exception& e) {
        active = nullptr;
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        status = 1;
    }
    benchmark::Shutdown();
    // A benchmark that ends through SkipWithError() leaves this at 0; callers keep their own
    // failure flag for that.
    return status;
}

} // namespace corvane::parmbench
