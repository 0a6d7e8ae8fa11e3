// The template registry with recording test views.
#include "corvane/shell/TemplateRegistry.h"

#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest>

using corvane::shell::CTemplateRegistry;
using corvane::shell::ShowArgs;
using corvane::shell::ViewHooks;
using corvane::shell::ViewKind;

namespace {

// A view that records the Show calls it receives.
struct Recorder {
    int made = 0;
    // Addresses kept for comparison only. They dangle once a view is closed, so don't follow them
    // afterwards.
    QList<QWidget *> calls;
    QList<int> numbers;
    QStringList texts;

    // The hooks capture this, so the Recorder must outlive each call the registry makes through
    // them. The result is what Show has to hand back; 7 differs from the 0 that Show gives when
    // there is no view.
    ViewHooks hooks(int result = 7)
    {
        return {[this] {
                    ++made;
                    return new QWidget;
                },
                [this, result](QWidget &view, const ShowArgs &args) {
                    calls << &view;
                    numbers << args.number;
                    texts << args.text;
                    return result;
                }};
    }
};

// Global because a Qt message handler is a plain function and cannot capture a test's variables.
QStringList g_trace;

void recordTrace(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    // Compares the characters, not the pointers. A null category becomes an empty array and simply
    // does not match, so messages from elsewhere stay out of the trace.
    if (QByteArray(context.category) == "corvane.shell")
        g_trace << text;
}

} // namespace

// Each test gets a fresh area and registry from init, so hooks and open views do not carry over
// from one test to the next. The trace list is shared, so the test that reads it clears it first.
class TemplateRegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_area = std::make_unique<QMdiArea>();
        m_area->setViewMode(QMdiArea::TabbedView);
        m_area->resize(400, 300);
        // The area is on screen before any view is opened, because several tests ask which
        // subwindow is active.
        m_area->show();
        m_registry = std::make_unique<CTemplateRegistry>();
        m_registry->SetMdiArea(m_area.get());
    }
    void cleanup()
    {
        // The registry was given a bare pointer to the area, so it goes first and does not outlive
        // what it points to.
        m_registry.reset();
        m_area.reset();
    }

    void nineTemplatesInIndexOrder()
    {
        // The enum value, the resource id and the name are three separate keys. Only the enum
        // values run without gaps, 1 to 9; the ids jump, as from 151 to 112.
        const struct {
            ViewKind kind;
            int id;
            const char *name;
        } rows[] = {{ViewKind::ConnectionInfo, 151, "ConnectionInfoView"},
                    {ViewKind::ParmOnline, 112, "ParmOnlineView"},
                    {ViewKind::ParmOffline, 113, "ParmOfflineView"},
                    {ViewKind::NodeDetail, 114, "NodeDetailForm"},
                    {ViewKind::ParmUser, 120, "ParmUserView"},
                    {ViewKind::ParmKeypad, 117, "ParmKeypadView"},
                    {ViewKind::Application, 118, "ApplicationView"},
                    {ViewKind::TimeEvent, 152, "TimeEventView"},
                    {ViewKind::UserSeq, 153, "UserSeqView"}};
        int index = 1;
        for (const auto &row : rows) {
            // index counts up with the rows, so a kind that is moved or inserted in the enum fails
            // here at the first value that shifted.
            QCOMPARE(static_cast<int>(row.kind), index++);
            QCOMPARE(m_registry->Template(row.kind).resourceId, row.id);
            QCOMPARE(m_registry->Template(row.kind).name, QString::fromLatin1(row.name));
        }
    }

    void showTwiceReachesTheSameView()
    {
        Recorder online;
        m_registry->RegisterHooks(ViewKind::ParmOnline, online.hooks());
        // The 7 comes from the recorder's show hook, which proves that Show passes the hook's
        // result through.
        QCOMPARE(m_registry->Show(ViewKind::ParmOnline, {3, {}}), 7);
        QCOMPARE(m_registry->Show(ViewKind::ParmOnline, {5, QStringLiteral("x")}), 7);

        // Two Show calls, one create call, one subwindow: the second call must find the open view
        // and just pass it the new arguments.
        QCOMPARE(online.made, 1);
        QCOMPARE(m_area->subWindowList().size(), 1);
        QCOMPARE(m_registry->OpenedViewCount(), 1);
        QVERIFY(m_registry->IsOpen(ViewKind::ParmOnline));
        QCOMPARE(online.calls.size(), 2);
        QCOMPARE(online.calls[0], online.calls[1]);
        QCOMPARE(online.calls[0], m_registry->View(ViewKind::ParmOnline));
        QCOMPARE(online.numbers, (QList<int>{3, 5}));
        // The first call gave no text. A null QString and an empty one compare equal, so this does
        // not tell the two apart.
        QCOMPARE(online.texts, (QStringList{QString(), QStringLiteral("x")}));
        QCOMPARE(m_registry->CurrentViewName(), QStringLiteral("ParmOnlineView"));
    }

    void closingTheSubwindowClearsPointerAndCount()
    {
        Recorder online, user;
        m_registry->RegisterHooks(ViewKind::ParmOnline, online.hooks());
        m_registry->RegisterHooks(ViewKind::ParmUser, user.hooks());
        m_registry->Show(ViewKind::ParmOnline, {});
        m_registry->Show(ViewKind::ParmUser, {});
        QCOMPARE(m_registry->OpenedViewCount(), 2);

        // subWindowList gives creation order by default, so the first entry is the ParmOnline view
        // that was shown first. The next check confirms it.
        QMdiSubWindow *sub = m_area->subWindowList().first();
        QCOMPARE(sub->widget(), m_registry->View(ViewKind::ParmOnline));
        sub->close();
        // Closing may finish only after events have been handled, so this check runs the event
        // loop and tries again until the registry has noticed or the time is up.
        QTRY_VERIFY(!m_registry->IsOpen(ViewKind::ParmOnline));
        QCOMPARE(m_registry->View(ViewKind::ParmOnline), nullptr);
        QCOMPARE(m_registry->OpenedViewCount(), 1);
        QVERIFY(m_registry->IsOpen(ViewKind::ParmUser));

        // The kind opens again afterwards, with a new view.
        m_registry->Show(ViewKind::ParmOnline, {});
        // The count of 2 shows that the closed view was not kept and shown again: the create hook
        // ran a second time.
        QCOMPARE(online.made, 2);
        QCOMPARE(m_registry->OpenedViewCount(), 2);
    }

    void aKindWithoutViewMakesNothing()
    {
        g_trace.clear();
        // The rule lets debug messages of this category through to the handler. It is
        // process-wide, like the handler, so both are set back below before the results are looked
        // at.
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.shell.debug=true"));
        const QtMessageHandler old = qInstallMessageHandler(recordTrace);

        // No hooks are registered for this kind, so Show returns its third argument, here 1. The
        // call for TimeEvent leaves that argument out and gets 0.
        QCOMPARE(m_registry->Show(ViewKind::ParmKeypad, {2, {}}, 1), 1);
        // A create hook that fails is the same as none.
        m_registry->RegisterHooks(ViewKind::TimeEvent, {[] { return nullptr; },
                                                        [](QWidget &, const ShowArgs &) {
                                                            return 9;
                                                        }});
        // The show hook would return 9. Getting 0 proves it was not called with a view that does
        // not exist.
        QCOMPARE(m_registry->Show(ViewKind::TimeEvent, {}), 0);

        qInstallMessageHandler(old);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(m_area->subWindowList().isEmpty());
        QCOMPARE(m_registry->OpenedViewCount(), 0);
        QVERIFY(!m_registry->IsOpen(ViewKind::ParmKeypad));
        // One line for each failed Show, in the order of the calls, and nothing else from this
        // category.
        QCOMPARE(g_trace,
                 (QStringList{QStringLiteral("ParmKeypadView: no view"),
                              QStringLiteral("TimeEventView: no view")}));
    }

    void openViewIgnoresCaseAndUnknownNames()
    {
        Recorder online, offline;
        m_registry->RegisterHooks(ViewKind::ParmOnline, online.hooks());
        m_registry->RegisterHooks(ViewKind::ParmOffline, offline.hooks());
        m_registry->Show(ViewKind::ParmOnline, {});
        m_registry->Show(ViewKind::ParmOffline, {});
        // The view shown last is the current one, so OpenView below has to bring the other one
        // forward for the test to see a change.
        QCOMPARE(m_registry->CurrentViewName(), QStringLiteral("ParmOfflineView"));

        QVERIFY(m_registry->OpenView(QStringLiteral("parmonlineVIEW")));
        QCOMPARE(m_registry->CurrentViewName(), QStringLiteral("ParmOnlineView"));
        // The name the registry reports and the subwindow that is really active are checked
        // separately, since they could drift apart.
        QCOMPARE(m_area->activeSubWindow()->widget(), m_registry->View(ViewKind::ParmOnline));

        QVERIFY(!m_registry->OpenView(QStringLiteral("NoSuchView")));
        QVERIFY(!m_registry->OpenView(QStringLiteral("UserSeqView"))); // known, not open
        // A refused name must leave the current view as it was. The size check at the end shows
        // that OpenView made no subwindow for UserSeqView either.
        QCOMPARE(m_registry->CurrentViewName(), QStringLiteral("ParmOnlineView"));
        QCOMPARE(m_area->activeSubWindow()->widget(), m_registry->View(ViewKind::ParmOnline));
        QCOMPARE(m_area->subWindowList().size(), 2);
    }

private:
    std::unique_ptr<QMdiArea> m_area;
    std::unique_ptr<CTemplateRegistry> m_registry;
};

QTEST_MAIN(TemplateRegistryTest)
#include "shell_app_registry_test.moc"
