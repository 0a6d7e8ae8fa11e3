// Pictures of the user-sequence diagram of the SEQ defaults (block 4 fed
// from block 1 across rows) in names mode, in values mode and at zoom 0.5,
// and of the block editor on a link, written as PNG files into
// CORVANE_SCREENSHOT_DIR for a person to look at.
#include "SeqDrives.h"

#include "corvane/userseq/ParmEditorUserSeq.h"

#include <QDir>
#include <QTest>

namespace corvane::userseq::testing {

namespace {

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void save(QWidget &w, const QString &name)
{
    QTest::qWait(50);
    QVERIFY(w.grab().save(shotPath(name)));
}

} // namespace

class UserSeqScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void diagramAndEditor()
    {
        SeqDrives drives({"127.0.0.93"});
        QVERIFY(drives.connect());
        drives.station().set(address(13, 16), 1);      // UF4 Func: ADD
        drives.station().set(address(13, 17), 0x1D05); // UF4-A: block 1's output
        drives.station().set(address(13, 18), 0x1102); // UF4-B: DRV Acc Time
        auto view = drives.openView();
        view->resize(1250, 500);
        SeqDrives::readGroups();
        QVERIFY(!view->Model().Blocks().empty());
        save(*view, QStringLiteral("userseq_names.png"));
        view->SetValuesMode(true);
        save(*view, QStringLiteral("userseq_values.png"));
        view->SetValuesMode(false);
        view->SetZoomRatio(0.5);
        save(*view, QStringLiteral("userseq_zoom_0_5.png"));

        CParmEditorUserSeq editor(view.get());
        view->PrepareEditor(editor, 13, 17);
        editor.OnInitDialog();
        editor.show();
        save(editor, QStringLiteral("userseq_editor_link.png"));
    }
};

} // namespace corvane::userseq::testing

QTEST_MAIN(corvane::userseq::testing::UserSeqScreenshots)
#include "UserSeqScreenshots.moc"
