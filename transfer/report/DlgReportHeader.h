// The report header dialog: the company, department and user of the report
// header are edited here, beside the date, model name, model version, node
// name and operation mode of the last refresh, which are shown read-only.
//
// The report window makes it once, with itself as parent, and runs it
// modally for each Header command. OK with a change (any of the three texts
// differing from the one handed in, letter case included) hands all three
// edited texts to the owner's callback; OK without a change and Close hand
// nothing.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::lang {
class CLangIni;
}

namespace corvane::report {

class CDlgReportHeader final : public QDialog
{
    Q_OBJECT

public:
    // Control ids, also the controls' object names ("label1250",
    // "edit1347", "button1263", ...).
    enum : int {
        IdOk = 1263,
        IdClose = 1264,
    };
    using ChangeHandler =
        std::function<void(const QString &company, const QString &department, const QString &user)>;

    // `onChange` may be empty (no owner): OK then changes nothing anywhere.
    CDlgReportHeader(const lang::CLangIni &texts, ChangeHandler onChange, QWidget *parent);

    // The read-only values, set by the owner before each run.
    QString m_strDate;
    QString m_strModelName;
    QString m_strModelVersion;
    QString m_strNodeName;
    QString m_strMode;
    // The texts handed in and, after OK, as edited.
    QString m_strCompanyIn;
    QString m_strDepartmentIn;
    QString m_strUserIn;
    QString m_strCompany;
    QString m_strDepartment;
    QString m_strUser;

    // The edited texts start as the handed-in ones, the captions are read
    // from the language file and the values shown; then the dialog runs.
    int exec() override;

    // The captions: window "Report_Header/Title" ("Report Header"), buttons
    // "Dialog Common/OK" and "Close" ("OK", "Close"); the labels take the
    // language file's texts as they are, empty ones included.
    void SetCaptions();

    QLineEdit *Edit(int id) const;
    QLabel *Label(int id) const;
    QPushButton *Button(int id) const;

public slots:
    void accept() override;

private:
    struct Row {
        int labelId;
        const char *templateCaption;
        const char *key;
        int editId;
        bool editable;
        QString CDlgReportHeader::*member;
    };
    static const Row kRows[8];

    const lang::CLangIni &m_texts;
    ChangeHandler m_onChange;
};

} // namespace corvane::report
