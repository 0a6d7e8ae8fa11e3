// Drives the active modal wizard dialog from a script, as a user's clicks
// and keys would, through Qt's own classes only (test infrastructure).
//
// One command a line ('#' starts a comment), run in order from queued calls
// while the dialog's modal loop runs:
//   step N              click the button of step N (1-based)
//   next / previous     click Next / Previous
//   cell GRID ROW TEXT  double-click the Value cell, type TEXT, move the focus
//   pick GRID ROW INDEX double-click the Value cell, choose entry INDEX
//   combo ID INDEX      choose entry INDEX of a page list
//   edit ID TEXT        type TEXT into a page edit, move the focus
//   click ID            click a button
//   box FRAGMENT        the next box must contain FRAGMENT; press OK
//   shot NAME           CORVANE_SCREENSHOT_DIR/wizards/NAME.png of the dialog
//   install / cancel / close
// A box that no "box" line expects is a failure (its text is kept) and is
// answered with OK. Ids are control ids (object names "id<ID>").
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace corvane::wizardscript {

class WizardScript : public QObject
{
    Q_OBJECT

public:
    // Parses the script; errors() lists the lines that do not parse.
    explicit WizardScript(const QString& text, QObject* parent = nullptr);

    // Starts running once a modal dialog is up (polls every few ms).
    void Start();
    bool Finished() const { return m_next >= m_commands.size(); }
    const QStringList& Failures() const { return m_failures; }
    const QStringList& Errors() const { return m_errors; }
    // The window title of the wizard dialog the script ran on (empty before).
    const QString& Title() const { return m_title; }

private:
    void Tick();
    bool Run(const QStringList& command, QWidget& dialog);

    QStringList m_errors;
    QList<QStringList> m_commands;
    qsizetype m_next = 0;
    bool m_running = false; // a command runs (its boxes may run a loop)
    QStringList m_failures;
    QString m_title;
    QTimer m_timer;
};

} // namespace corvane::wizardscript
