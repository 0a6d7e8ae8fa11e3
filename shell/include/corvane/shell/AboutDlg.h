// The About box: title "About Corvane", the program icon, the version line
// and the build date.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace corvane::shell {

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(const QIcon &icon = QIcon(), QWidget *parent = nullptr);
    ~CAboutDlg() override;

    // "Last Release Date : " followed by the build date (__DATE__).
    static QString ReleaseDateText();
    QString Text() const { return m_text; }

private:
    QString m_text;
    QLabel *m_textLabel = nullptr; // control 1262
};

} // namespace corvane::shell
