// The online view's place in the program: ShowParmOnline's template opens
// one view and calls ShowCurrentStation on it, the main frame's hooks reach
// the open view, and the explorer's double-click runs the wait dialog.
#include "OnlineTestHost.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/parmviews/ParmOnlineView.h"
#include "corvane/parmviews/ParmViewsRegistration.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"

#include <QMdiArea>
#include <QTest>

using namespace corvane;
using namespace corvane::parmviews;
using shell::ViewKind;

class ParmViewsRegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    void showParmOnlineOpensOneViewAndShowsTheGroup()
    {
        testing::OnlineTestHost host;
        QMdiArea area;
        shell::CTemplateRegistry templates;
        templates.SetMdiArea(&area);
        registerParmViews(templates, host);

        // No current station: the view opens, ShowCurrentStation answers 1.
        QCOMPARE(templates.Show(ViewKind::ParmOnline, {3, {}}, -1), 1);
        QVERIFY(templates.IsOpen(ViewKind::ParmOnline));
        auto *view = qobject_cast<CParmOnlineView *>(templates.View(ViewKind::ParmOnline));
        QVERIFY(view);
        QCOMPARE(CParmOnlineView::Current(), view);
        QCOMPARE(templates.OpenedViewCount(), 1);

        // A key the registry does not know: 0, the header row only; the same
        // view is used again.
        host.currentKey = QStringLiteral("TCP_127.0.0.9");
        QCOMPARE(templates.Show(ViewKind::ParmOnline, {-1, {}}, -1), 0);
        QCOMPARE(templates.View(ViewKind::ParmOnline), view);
        QCOMPARE(templates.OpenedViewCount(), 1);
        QCOMPARE(view->Grid()->Rows(), 1);

        QVERIFY(shell::shellHooks().onlineViewStationKey);
        QCOMPARE(shell::shellHooks().onlineViewStationKey(), QString());
        QVERIFY(shell::shellHooks().refreshOnlineGroup);
        shell::shellHooks().refreshOnlineGroup();
        QCOMPARE(view->Grid()->Rows(), 1);

        // The explorer's read job: kind 0 on the open view (no rows: the
        // dialog closes at once), any other kind closes at once too.
        QVERIFY(explorer::readJobRunner());
        QCOMPARE(explorer::readJobRunner()(explorer::ReadOnline), int(QDialog::Rejected));
        QCOMPARE(explorer::readJobRunner()(explorer::ReadKeypad), int(QDialog::Rejected));

        delete view->parentWidget(); // the subwindow
        QCOMPARE(CParmOnlineView::Current(), nullptr);
        QCOMPARE(shell::shellHooks().onlineViewStationKey(), QString());
    }
};

QTEST_MAIN(ParmViewsRegistrationTest)
#include "ParmViewsRegistrationTest.moc"
