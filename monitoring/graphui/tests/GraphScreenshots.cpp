// Pictures of the graph monitor for a look, written as PNG files into
// CORVANE_SCREENSHOT_DIR: a running four-channel capture, stacked graphs
// with the cursor, the browse view, the three pages, a loaded scope file,
// and the snapshot images the window writes.
#include "GraphFakes.h"

#include "corvane/graphui/GraphDialog.h"
#include "corvane/graphui/GraphPages.h"
#include "corvane/ini.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/lang/LangIni.h"
#include "corvane/respak/ResourceLoader.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace corvane;

namespace {

// The folder is made on each call. A failed mkpath is not checked here, but save() then returns
// false and the caller's QVERIFY stops the run. The temp folder serves only when the variable is
// unset.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + "/" + name;
}

// Stands in for the program around the dialog. It keeps references to the source, texts and
// resources, so these must outlive every dialog that owns an Environment; pictures() declares them
// first for that reason. Only folder is a copy.
struct Environment final : graphui::IGraphEnvironment {
    graph::testing::FakeSource &source;
    QString folder;
    const lang::CLangIni &texts;
    const respak::ResourceLoader &resources;
    Environment(graph::testing::FakeSource &s, QString f, const lang::CLangIni &t, const respak::ResourceLoader &r)
        : source(s), folder(std::move(f)), texts(t), resources(r)
    {
    }
    graph::IMonitorSource &Source() override { return source; }
    // An empty text counts as missing and gives the caller's fallback.
    std::string Text(std::string_view s, std::string_view k, std::string_view f) override
    {
        const std::string v = texts.GetString(s, k);
        return v.empty() ? std::string(f) : v;
    }
    // Messages are dropped and questions answered false, so no box waits for a click and the run
    // needs nobody at the screen.
    void Message(const std::string &) override {}
    bool AskYesNoIsNo(const std::string &) override { return false; }
    bool CommunicationPaused() override { return false; }
    void TogglePauseCommunication() override {}
    bool Closing() override { return false; }
    void Trace(const std::string &) override {}
    // Must be the same path writeSetup() fills, or the dialog would not find the four channels.
    std::string SettingsFile() override { return (folder + "/hxGraphMonConfig.ini").toStdString(); }
    std::string ProgramFolder() override { return folder.toStdString(); }
    const lang::CLangIni *MenuTexts() override { return &texts; }
    std::string LanguageName() override { return "English"; }
    const respak::ResourceLoader *Resources() override { return &resources; }
};

// Both drives get the same item list. Its order matters: the AddrIndex values in writeSetup() are
// 1-based positions in it, so 0x312, the third item, has index 3.
graph::testing::FakeSource registry()
{
    graph::testing::FakeSource s;
    s.keys = {"TCP_127.0.0.2", "RTU_1"};
    const std::vector<graph::GraphItem> items = {
        {0x310, "Output Freq", 0, 2}, {0x311, "Output Current", 1, 1}, {0x312, "Output Voltage", 1, 0},
        {0x314, "Motor Speed", 1, 0}};
    for (const auto &k : s.keys) {
        s.models[k] = "RK4";
        s.items[k] = items;
    }
    return s;
}

// Called before the dialog is made, so the settings are on disk when it first asks for them.
void writeSetup(const QString &folder)
{
    const std::string file = (folder + "/hxGraphMonConfig.ini").toStdString();
    // Index 0 is 100 ms per sample, which the zoom range in pictures() relies on.
    ini::writeString(file, "GENERAL_INFO", "Scan Time", "0");
    ini::writeString(file, "GENERAL_INFO", "Time Span", "0"); // 10 s on screen
    const struct {
        const char *key;
        int address;
        int index;
    } channels[] = {{"TCP_127.0.0.2", 0x310, 1}, {"TCP_127.0.0.2", 0x311, 2}, {"RTU_1", 0x312, 3}, {"RTU_1", 0x314, 4}};
    for (int n = 0; n < 4; ++n) {
        const std::string c = "Ch<" + std::to_string(n) + ">-";
        ini::writeString(file, "CHANNEL_INFO", c + "On", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "ID", "1");
        ini::writeString(file, "CHANNEL_INFO", c + "Addr", std::to_string(channels[n].address));
        ini::writeString(file, "CHANNEL_INFO", c + "AddrIndex", std::to_string(channels[n].index));
        ini::writeString(file, "CHANNEL_INFO", c + "IDName", channels[n].key);
        ini::writeString(file, "CHANNEL_INFO", c + "AddrName", std::string(channels[n].key).substr(0, 3) + "_CH");
    }
}

// Samples of four different shapes, a short silence on channel 2.
void sample(graphui::CDlgGraphMonitoring &dialog, graph::testing::FakeSource &s, int count, int &t)
{
    for (int i = 0; i < count; ++i, ++t) {
        s.values[{"TCP_127.0.0.2", 0x310}] = static_cast<int>(3000 + 2500 * std::sin(t / 15.0));
        s.values[{"TCP_127.0.0.2", 0x311}] = static_cast<int>(400 + 300 * std::cos(t / 9.0));
        // Ticks 51 to 59 of every 60 have no value for this register, a silence of nine samples;
        // the else branch puts it back at the next tick.
        if (t % 60 > 50)
            s.values.erase({"RTU_1", 0x312});
        else
            s.values[{"RTU_1", 0x312}] = 20 + (t * 7) % 50;
        // A square wave: 70 for 20 ticks, then 15 for 20.
        s.values[{"RTU_1", 0x314}] = 10 + (t % 40 < 20 ? 60 : 5);
        dialog.Engine().OnSampleTick();
    }
}

} // namespace

// The pictures are not compared with anything; a pass means only that each step worked and each
// image was saved. The steps build on one another, and the first failed QVERIFY leaves the slot,
// so later pictures are then not written.
class GraphScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void pictures()
    {
        lang::CLangIni texts;
        texts.SetFileName(CORVANE_ENGLISH_INI);
        QVERIFY(texts.Load());
        respak::ResourceLoader resources;
        QVERIFY2(resources.load(QStringLiteral(CORVANE_RESPAK)), qPrintable(resources.errorString()));
        QTemporaryDir dir;
        writeSetup(dir.path());
        auto source = registry();
        graphui::CDlgGraphMonitoring dialog(nullptr, std::make_unique<Environment>(source, dir.path(), texts, resources),
                                            true);
        dialog.resize(1100, 760);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        int t = 0;

        dialog.RunCommand(32964);
        // 150 samples at 100 ms make 15 s, more than the 10 s on screen.
        sample(dialog, source, 150, t);
        // Lets pending events run before the grab, as sample() itself never returns to the event
        // loop.
        QCoreApplication::processEvents();
        QVERIFY(dialog.grab().save(shotPath("graph_running.png")));

        // Stacked graphs, one per channel, with the cursor of all.
        graphui::CDlgGraphPropView &view = dialog.ViewPage();
        view.multiGraph->click();
        view.graphCount->setText("4");
        view.apply->click();
        for (int n = 0; n < 4; ++n) {
            view.graph[n]->setCurrentIndex(n);
            // setCurrentIndex() from code does not emit activated(), which Qt keeps for a user's
            // choice, so it is sent by hand. Channel n goes to graph n.
            emit view.graph[n]->activated(n);
        }
        dialog.Tabs()->setCurrentIndex(1);
        sample(dialog, source, 60, t);
        QCoreApplication::processEvents();
        QVERIFY(dialog.grab().save(shotPath("graph_stacked.png")));
        QVERIFY(dialog.Tabs()->grab().save(shotPath("graph_page_view.png")));

        // The capture stopped and browsed: zoomed into the middle.
        dialog.RunCommand(32965);
        view.multiGraph->click();
        // The x axis counts in days: 60 samples of 0.1 s are 6 s, and 6 / 86400 is about
        // 0.0000694.
        dialog.Plot().SetXRange(60 * 0.1 / 86400, 60 * 0.1 / 86400);
        QCoreApplication::processEvents();
        QVERIFY(dialog.grab().save(shotPath("graph_browse.png")));

        dialog.Tabs()->setCurrentIndex(0);
        QVERIFY(dialog.Tabs()->grab().save(shotPath("graph_page_channel.png")));
        dialog.Tabs()->setCurrentIndex(2);
        QVERIFY(dialog.Tabs()->grab().save(shotPath("graph_page_event.png")));

        // The snapshot images the window writes.
        QVERIFY(dialog.SaveImage(shotPath("graph_snapshot.jpg").toStdString(), 2));
        QVERIFY(dialog.SaveImage(shotPath("graph_snapshot.bmp").toStdString(), 3));
        QVERIFY(dialog.SaveImage(shotPath("graph_snapshot.emf").toStdString(), 1));

        // A scope file loaded into a new window.
        const std::string scope = (dir.path() + "/capture.sco").toStdString();
        QVERIFY(dialog.SaveScopeFile(scope));
        dialog.hide();
        // This window has its own Environment but shares the source. No samples are fed to it, so
        // the curves in its picture come from the scope file.
        graphui::CDlgGraphMonitoring loaded(nullptr,
                                            std::make_unique<Environment>(source, dir.path(), texts, resources), true);
        loaded.resize(1100, 760);
        loaded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        QVERIFY(loaded.LoadScopeFile(scope));
        QCoreApplication::processEvents();
        QVERIFY(loaded.grab().save(shotPath("graph_loaded_scope.png")));
    }
};

QTEST_MAIN(GraphScreenshots)
#include "GraphScreenshots.moc"
