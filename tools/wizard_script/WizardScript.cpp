/*
 * Parses a text script into commands and plays them against whatever modal dialog is active. A
 * timer tick looks at the top modal widget: a message box is checked and answered at once, while
 * for another dialog the next command is queued to the event loop and carried out by Run. The
 * constructor collects parse errors, and Start must be called before the dialog's modal loop
 * blocks the caller. m_next marks the next command and m_running keeps two commands from
 * overlapping.
 */
#include "corvane/wizardscript/WizardScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace corvane::wizardscript {

namespace {

// Commands and their argument counts (the last argument takes the rest).
int argumentCount(const QString& name)
{
    static const QHash<QString, int> counts = {
        {"step", 1},  {"next", 0},  {"previous", 0}, {"cell", 3},    {"pick", 3},
        {"combo", 2}, {"edit", 2},  {"click", 1},    {"box", 1},     {"shot", 1},
        {"install", 0}, {"cancel", 0}, {"close", 0},
    };
    // -1 marks an unknown command, as 0 is a valid count.
    return counts.value(name, -1);
}

QString idName(const QString& id)
{
    return QStringLiteral("id") + id;
}

// Selecting first makes the typed text replace the old content of a line edit; other widgets get
// the keys as they are.
void typeText(QWidget* target, const QString& text)
{
    target->setFocus(Qt::MouseFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(target))
        line->selectAll();
    QTest::keyClicks(target, text);
}

// Moves the focus away from an edit, as a click on the dialog would.
void moveFocus(QWidget& dialog)
{
    if (auto* next = dialog.findChild<QWidget*>(QStringLiteral("id2017")))
        next->setFocus(Qt::MouseFocusReason);
    else
        dialog.setFocus(Qt::MouseFocusReason);
}

// Opens the editor of a Value cell with mouse events on the viewport, where the grid takes its
// clicks. Script rows count from 1 and model rows from 0, so row 3 clicks model row 2, in column
// 4. A row outside the grid fails and leaves out unset.
bool openCell(QWidget& dialog, const QString& gridId, int row, QTableWidget** out)
{
    auto* grid = dialog.findChild<QTableWidget*>(idName(gridId));
    if (!grid || row < 1 || row > grid->rowCount())
        return false;
    const QRect cell = grid->visualRect(grid->model()->index(row - 1, 4));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    *out = grid;
    return true;
}

bool chooseEntry(QComboBox* combo, int index)
{
    if (!combo || index < 0 || index >= combo->count())
        return false;
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so it is
    // emitted by hand for slots that listen to it.
    emit combo->activated(index);
    return true;
}

} // namespace

WizardScript::WizardScript(const QString& text, QObject* parent) : QObject(parent)
{
    int number = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        ++number;
        // Everything from the first '#' is dropped, so an argument cannot contain that character.
        const QString line = raw.section(QLatin1Char('#'), 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        const int n = argumentCount(name);
        if (n < 0) {
            m_errors << QStringLiteral("line %1: unknown command \"%2\"").arg(number).arg(name);
            continue;
        }
        QStringList command{name};
        QString rest = line.section(QLatin1Char(' '), 1).trimmed();
        for (int i = 0; i < n; ++i) {
            // The last argument keeps its spaces: "cell 5 2 two words" gives cell, 5, 2 and "two
            // words". Trimming the rest after each cut lets several spaces stand between
            // arguments.
            if (i == n - 1) {
                command << rest;
            } else {
                command << rest.section(QLatin1Char(' '), 0, 0);
                rest = rest.section(QLatin1Char(' '), 1).trimmed();
            }
        }
        // A missing argument leaves the last field empty: "cell 5 2" ends in an empty text and is
        // reported. Words after a command without arguments are ignored.
        if (command.size() != n + 1 || (n > 0 && command.last().isEmpty())) {
            m_errors << QStringLiteral("line %1: \"%2\" needs %3 argument(s)").arg(number).arg(name).arg(n);
            continue;
        }
        m_commands << command;
    }
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

void WizardScript::Start()
{
    m_timer.start();
}

// Runs on each timer tick, also inside the nested loop of a box that a command opened, which is
// how such a box gets its answer.
void WizardScript::Tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        const bool expected = !Finished() && m_commands[m_next][0] == QLatin1String("box");
        if (expected && box->text().contains(m_commands[m_next][1])) {
            ++m_next;
        } else {
            // A box with the wrong text still uses up its "box" line, so that the script goes on
            // instead of waiting for another one.
            m_failures << QStringLiteral("unexpected box: %1").arg(box->text());
            if (expected)
                ++m_next;
        }
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
        return;
    }
    if (m_title.isEmpty())
        m_title = modal->windowTitle();
    // The timer stops only when the dialog itself is on top, so a box raised by the last command
    // is still answered.
    if (Finished()) {
        m_timer.stop();
        return;
    }
    const QStringList command = m_commands[m_next];
    if (command[0] == QLatin1String("box") || m_running)
        return; // waits for the box; or a command's own box loop runs
    // Advanced before the command runs: when "install" opens a box, m_next already points at the
    // "box" line that expects it.
    ++m_next;
    m_running = true;
    // The command runs from the event queue, not from the timer, so that the
    // timer still fires while a box of the command runs its own loop.
    QPointer<QWidget> target(modal);
    QMetaObject::invokeMethod(
        this,
        [this, command, target] {
            if (qEnvironmentVariableIsSet("CORVANE_WIZARD_SCRIPT_TRACE"))
                qInfo("script: %s", qPrintable(command.join(QLatin1Char(' '))));
            // The target is null if the dialog was destroyed before the queued call came; the
            // command then counts as failed.
            const bool done = target && Run(command, *target);
            m_running = false;
            if (!done)
                m_failures << QStringLiteral("failed: %1").arg(command.join(QLatin1Char(' ')));
        },
        Qt::QueuedConnection);
}

bool WizardScript::Run(const QStringList& c, QWidget& dialog)
{
    // Focus moves only inside the active window, as for a user.
    if (QApplication::activeWindow() != &dialog) {
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
    }
    const QString& name = c[0];
    // A disabled or hidden button fails the command, as a user could not press it either. The
    // click may run a box's loop and return only after that box is answered.
    const auto clickId = [&](const QString& id) {
        auto* b = dialog.findChild<QAbstractButton*>(idName(id));
        if (!b || !b->isEnabled() || !b->isVisible())
            return false;
        b->click();
        return true;
    };
    if (name == QLatin1String("step")) {
        const int n = c[1].toInt();
        if (n < 1)
            return false;
        // Step buttons lie three ids apart: step 1 is 1011, step 2 is 1014 and step 10 is 1038.
        // Any higher step means 1056.
        return clickId(QString::number(n <= 10 ? 1011 + 3 * (n - 1) : 1056));
    }
    if (name == QLatin1String("next"))
        return clickId(QStringLiteral("2017"));
    if (name == QLatin1String("previous"))
        return clickId(QStringLiteral("2018"));
    if (name == QLatin1String("cancel"))
        return clickId(QStringLiteral("2016"));
    // The choice goes by whether id1056 exists; if it exists but is hidden or disabled, the
    // command fails without trying 1038.
    if (name == QLatin1String("install"))
        return dialog.findChild<QAbstractButton*>(QStringLiteral("id1056")) ? clickId(QStringLiteral("1056"))
                                                                           : clickId(QStringLiteral("1038"));
    // Counts as done even if the dialog refuses to close.
    if (name == QLatin1String("close"))
        return dialog.close() || true;
    if (name == QLatin1String("click"))
        return clickId(c[1]);
    if (name == QLatin1String("cell")) {
        QTableWidget* grid = nullptr;
        if (!openCell(dialog, c[1], c[2].toInt(), &grid))
            return false;
        auto* edit = grid->findChild<QLineEdit*>(QStringLiteral("id1076"));
        if (!edit || !edit->isVisible())
            return false;
        typeText(edit, c[3]);
        grid->setFocus(Qt::MouseFocusReason);
        moveFocus(dialog);
        return true;
    }
    if (name == QLatin1String("pick")) {
        QTableWidget* grid = nullptr;
        if (!openCell(dialog, c[1], c[2].toInt(), &grid))
            return false;
        return chooseEntry(grid->findChild<QComboBox*>(), c[3].toInt());
    }
    if (name == QLatin1String("combo"))
        return chooseEntry(dialog.findChild<QComboBox*>(idName(c[1])), c[2].toInt());
    if (name == QLatin1String("edit")) {
        auto* edit = dialog.findChild<QLineEdit*>(idName(c[1]));
        if (!edit || !edit->isVisible() || !edit->isEnabled())
            return false;
        typeText(edit, c[2]);
        moveFocus(dialog);
        return true;
    }
    if (name == QLatin1String("shot")) {
        // Without a screenshot directory the command succeeds and does nothing, so the same script
        // runs with or without pictures.
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return true;
        QDir().mkpath(dir + QStringLiteral("/wizards"));
        return dialog.grab().save(dir + QStringLiteral("/wizards/") + c[1] + QStringLiteral(".png"));
    }
    return false;
}

} // namespace corvane::wizardscript
