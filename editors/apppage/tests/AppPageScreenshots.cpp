// Pictures of the start page after a page read, and of the diagram editor
// opened by a click over it, written as PNG files into
// CORVANE_SCREENSHOT_DIR for a person to look at.
#include "parameters/views/tests/OnlineDriveFixture.h"

#include "corvane/apppage/ApplicationView.h"
#include "corvane/transfer/DlgReadParm.h"
#include "corvane/transfer/ViewJobs.h"

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace corvane;
using namespace corvane::apppage;
using parmviews::testing::OnlineDrives;
using parmviews::testing::eventually;
using parmviews::testing::setText;

namespace {

// Creates the folder when needed and falls back to the system's temporary folder when the variable
// is unset, so the pictures can be made without any setup.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Answers for one fixed station. Communication is reported as not paused, because a click on a
// paused page is refused before the editor runs.
class ShotHost final : public IAppPageHost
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
    connections::CParmOnlineMap *registry = nullptr;
    connections::CCommConfig *config = nullptr;
};

// The runner receives nothing but the view, so the picture travels back to the test through this
// variable. It stays null if the runner was never called, which the test checks.
QImage g_editorShot;
// Takes the place of running the editor as a dialog: it is filled, shown, painted, grabbed and
// hidden again, and the function returns without waiting for a user.
void grabEditor(CApplicationView &view)
{
    parmeditor::CParmEditorDiagram *editor = view.Editor();
    editor->OnInitDialog();
    editor->show();
    QCoreApplication::processEvents();
    g_editorShot = editor->grab().toImage();
    editor->hide();
}

} // namespace

class AppPageScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void startPageAndEditor()
    {
        OnlineDrives drives("127.0.0.83");
        drives.m_home.copy("App");
        QVERIFY(drives.connect(0));
        drives.config.Modify([](connections::CCommConfig::Data &d) {
            for (auto &s : d.tcpStations) {
                setText(s->applicationName, "Pump");
                setText(s->modelName, "RK4");
                setText(s->codeVer, "1.03");
            }
        });
        // A register lies at base + group * 256 + code, so the three lines set group 1 code 1,
        // group 1 code 9 and group 2 code 7. The raw 4500 has two decimals and shows as 45.00 Hz.
        const int base = parmviews::testing::kRk4Base;
        drives.tcp->set(base + 256 + 1, 4500);
        drives.tcp->set(base + 256 + 9, 3);
        drives.tcp->set(base + 2 * 256 + 7, 1);
        ShotHost host;
        host.key = QString::fromStdString(drives.tcpKey());
        host.ip = QStringLiteral("127.0.0.83");
        host.registry = &drives.registry;
        host.config = &drives.config;
        CApplicationView view(host);
        view.resize(1060, 800);
        view.show();
        // The page must be open before the dialog runs, as the read takes its list of parameters
        // from the open page.
        QCOMPARE(view.OpenDiagram(QStringLiteral("Main.drw")), 0);
        {
            transfer::CDlgReadParm dialog;
            dialog.SetViewKind(transfer::ViewJobApplication);
            dialog.exec();
        }
        // Lets events still queued by the read arrive before the page is grabbed.
        QCoreApplication::processEvents();
        const QImage page = view.grab().toImage();
        QVERIFY(page.save(shotPath(QStringLiteral("apppage_main_after_read.png"))));

        // Set just for this click and taken back after it, since the runner belongs to the class
        // and would serve every other view too.
        CApplicationView::SetEditorRunner(&grabEditor);
        CDrawObj *freq = nullptr;
        // Without a break the last parameter button with code 1 is taken, whatever its group.
        for (const auto &o : view.Objects())
            if (o->Type() == drw::typeParameterButton && o->Code() == 1)
                freq = o.get();
        QVERIFY(freq);
        QCOMPARE(view.OnParameterClick(*freq), 0);
        CApplicationView::SetEditorRunner(nullptr);
        QVERIFY(!g_editorShot.isNull());
        // The copy detaches when it is painted on, so the page picture itself stays without the
        // editor.
        QImage both = page;
        {
            // The block ends the painter before the image is saved.
            QPainter p(&both);
            // Centres the editor over the page: one 460 pixels wide on a page of 1060 starts at x
            // = 300.
            p.drawImage((both.width() - g_editorShot.width()) / 2, (both.height() - g_editorShot.height()) / 2,
                        g_editorShot);
        }
        QVERIFY(both.save(shotPath(QStringLiteral("apppage_editor_over_page.png"))));
    }
};

QTEST_MAIN(AppPageScreenshots)
#include "AppPageScreenshots.moc"
