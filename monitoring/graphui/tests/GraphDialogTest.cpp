// The graph monitoring window over a fake registry and a temporary program
// folder: restoring a running monitor, the command states, close and show,
// scope files through the window, and exit after the drivers are gone.
#include "GraphFakes.h"

#include "corvane/graphui/GraphDialog.h"
#include "corvane/ini.h"
#include "corvane/instruments/PlotWidget.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using graph::Timer;

namespace {

struct Environment final : graphui::IGraphEnvironment {
    graph::testing::FakeSource &source;
    QString folder;
    std::vector<std::string> messages;
    bool paused = false;
    bool closing = false;
    Environment(graph::testing::FakeSource &s, QString f) : source(s), folder(std::move(f)) {}
    graph::IMonitorSource &Source() override { return source; }
    std::string Text(std::string_view, std::string_view, std::string_view f) override { return std::string(f); }
    void Message(const std::string &t) override { messages.push_back(t); }
    bool AskYesNoIsNo(const std::string &) override { return false; }
    bool CommunicationPaused() override { return paused; }
    void TogglePauseCommunication() override { paused = !paused; }
    bool Closing() override { return closing; }
    void Trace(const std::string &) override {}
    std::string SettingsFile() override { return (folder + "/hxGraphMonConfig.ini").toStdString(); }
    std::string ProgramFolder() override { return folder.toStdString(); }
};

void writeRunningSetup(const QString &folder, int recordRun)
{
    const std::string file = (folder + "/hxGraphMonConfig.ini").toStdString();
    ini::writeString(file, "GENERAL_INFO", "Monitor Run", "1");
    ini::writeString(file, "GENERAL_INFO", "Record Run", std::to_string(recordRun));
    ini::writeString(file, "GENERAL_INFO", "Scan Time", "0");
    ini::writeString(file, "GENERAL_INFO", "Record Path", folder.toStdString());
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-On", "1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-ID", "1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-Addr", std::to_string(0x310));
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-AddrIndex", "1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-IDName", "RTU_1");
    ini::writeString(file, "CHANNEL_INFO", "Ch<0>-AddrName", "RTU_CH");
}

graph::testing::FakeSource registry()
{
    graph::testing::FakeSource s;
    s.keys = {"RTU_1"};
    s.models["RTU_1"] = "K7";
    s.items["RTU_1"] = {{0x310, "Output Freq", 1, 2}, {0x311, "Output Current", 1, 1}};
    s.values[{"RTU_1", 0x310}] = 1234;
    return s;
}

int csvLines(const QString &folder)
{
    int lines = 0;
    for (const QString &name : QDir(folder).entryList({"Snapshot_*.csv"})) {
        QFile f(folder + "/" + name);
        f.open(QIODevice::ReadOnly);
        lines += f.readAll().count('\n');
    }
    return lines;
}

} // namespace

class GraphDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void restoresRunningMonitorAndRecording()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 1);
        auto source = registry();
        {
            auto env = std::make_unique<Environment>(source, dir.path());
            Environment &e = *env;
            graphui::CDlgGraphMonitoring dialog(nullptr, std::move(env), true);
            QCoreApplication::processEvents(); // the posted first sample and record line
            QVERIFY(dialog.Engine().isMonitorRun());
            QVERIFY(dialog.Engine().isRecordRun());
            QCOMPARE(source.counts[std::make_pair(std::string("RTU_1"), 0x310)], 1);
            QCOMPARE(dialog.Plot().PointCount(0), 1);
            QCOMPARE(csvLines(dir.path()), 1);
            QCOMPARE(dialog.Engine().runtime(0).valueText, std::string("12.34"));

            // The frame's first show: nothing registered twice, no new file.
            dialog.show();
            dialog.SetMonitorRun(dialog.SavedMonitorRun(), 1);
            dialog.SetRecordRun(dialog.SavedRecordRun());
            QCOMPARE(source.net(), 1);
            QCOMPARE(QDir(dir.path()).entryList({"Snapshot_*.csv"}).size(), 1);

            // Close while running: flags kept, points released; shown again:
            // x from 0, a new record file, one registration.
            dialog.close();
            QVERIFY(dialog.Engine().isMonitorRun());
            QCOMPARE(source.net(), 0);
            dialog.show();
            dialog.SetMonitorRun(dialog.SavedMonitorRun(), 0);
            dialog.SetRecordRun(dialog.SavedRecordRun());
            QCoreApplication::processEvents();
            QCOMPARE(source.net(), 1);
            QCOMPARE(dialog.Plot().PointCount(0), 1);
            QCOMPARE(QDir(dir.path()).entryList({"Snapshot_*.csv"}).size(), 2);
            QVERIFY(e.messages.empty());

            // Program exit after the drivers are shut down: no registry call.
            e.closing = true;
            source.calls = 0;
        }
        QCOMPARE(source.calls, 0);
        // The run state was saved for the next start.
        QCOMPARE(ini::getInt((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO",
                             "Monitor Run", 0),
                 1);
    }

    void commandStatesFollowTheRunState()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 0);
        ini::writeString((dir.path() + "/hxGraphMonConfig.ini").toStdString(), "GENERAL_INFO", "Monitor Run", "0");
        auto source = registry();
        graphui::CDlgGraphMonitoring dialog(nullptr, std::make_unique<Environment>(source, dir.path()), true);
        const int ids[] = {32900, 32901, 32964, 32965, 32908, 32966, 32967, 32911};
        const auto states = [&] {
            QString s;
            for (int id : ids)
                s += dialog.Action(id)->isEnabled() ? '1' : '0';
            return s;
        };
        QCOMPARE(states(), QString("11100000"));
        dialog.RunCommand(32964);
        QVERIFY(dialog.Engine().isMonitorRun());
        QCOMPARE(states(), QString("00011010"));
        dialog.RunCommand(32908);
        QCOMPARE(states(), QString("00010110"));
        dialog.RunCommand(32967);
        QCOMPARE(states(), QString("00010101"));
        dialog.RunCommand(32965);
        QCOMPARE(states(), QString("11100000"));
        QCOMPARE(source.net(), 0);
    }

    void scopeFileRoundTripAndRefusedLoad()
    {
        QTemporaryDir dir;
        writeRunningSetup(dir.path(), 0);
        auto source = registry();
        auto env = std::make_unique<Environment>(source, dir.path());
        Environment &e = *env;
        graphui::CDlgGraphMonitoring dialog(nullptr, std::move(env), true);
        for (int n = 0; n < 5; ++n)
            dialog.Engine().OnSampleTick();
        source.values.erase({"RTU_1", 0x310});
        dialog.Engine().OnSampleTick(); // a gap
        dialog.RunCommand(32965);
        const std::string path = (dir.path() + "/capture.sco").toStdString();
        QVERIFY(dialog.SaveScopeFile(path));
        const int points = dialog.Plot().PointCount(0);
        QCOMPARE(points, 6);

        QFile bad(dir.path() + "/bad.sco");
        bad.open(QIODevice::WriteOnly);
        bad.write(QByteArray("\xf1\x98\x00\x00\x01", 5)); // the magic, then too short
        bad.close();
        dialog.Engine().setup().channels[0].idName = "kept";
        QVERIFY(!dialog.LoadScopeFile((dir.path() + "/bad.sco").toStdString()));
        QVERIFY(e.messages.back().find("Unexpected end of file") == 0);
        QCOMPARE(dialog.Engine().setup().channels[0].idName, std::string("kept"));
        QCOMPARE(dialog.Plot().PointCount(0), points);

        dialog.Plot().ClearTrace(0);
        QVERIFY(dialog.LoadScopeFile(path));
        QCOMPARE(dialog.Plot().PointCount(0), points);
        QCOMPARE(dialog.Engine().setup().channels[0].idName, std::string("RTU_1"));
        QVERIFY(dialog.Plot().IsBrowse());
        int gaps = 0;
        dialog.Plot().ForEachPoint(0, [&](double, double y, bool valid) {
            if (!valid)
                ++gaps;
            else
                QCOMPARE(y, 12.34);
        });
        QCOMPARE(gaps, 1);

        // The images: JPEG and BMP written, EMF refused (not written).
        QVERIFY(dialog.SaveImage((dir.path() + "/shot.jpg").toStdString(), 2));
        QVERIFY(dialog.SaveImage((dir.path() + "/shot.bmp").toStdString(), 3));
        QVERIFY(QImage(dir.path() + "/shot.bmp").width() > 0);
        QVERIFY(!dialog.SaveImage((dir.path() + "/shot.emf").toStdString(), 1));
    }
};

QTEST_MAIN(GraphDialogTest)
#include "GraphDialogTest.moc"
