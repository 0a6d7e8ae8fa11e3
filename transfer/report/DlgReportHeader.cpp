/*
 * Builds a two-column form from one table and moves text between its line edits and the string
 * members the table points to. The constructor creates the widgets once; each exec() then reloads
 * the edited strings, refreshes the captions and fills the edits, so one object can be run
 * repeatedly. accept() walks the same table the other way, for the editable rows only, before it
 * decides whether to call the handler.
 */
#include "DlgReportHeader.h"

#include "corvane/lang/LangIni.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::report {

// Row order is the order on screen, and the first row takes the focus in exec(). Widgets are found
// again by the ids, so edit ids and label ids must each stay unique: 1347 becomes the object name
// "edit1347".
const CDlgReportHeader::Row CDlgReportHeader::kRows[8] = {
    {1250, "Company", "Com", 1347, true, &CDlgReportHeader::m_strCompany},
    {1251, "Department", "Dep", 1348, true, &CDlgReportHeader::m_strDepartment},
    {1252, "Date", "Date", 1349, false, &CDlgReportHeader::m_strDate},
    {1253, "User Name", "User", 1351, true, &CDlgReportHeader::m_strUser},
    {1371, "Model Name", "Mod", 1352, false, &CDlgReportHeader::m_strModelName},
    {1125, "Model Version", "Ver", 1354, false, &CDlgReportHeader::m_strModelVersion},
    {1254, "Node Name", "Nod", 1357, false, &CDlgReportHeader::m_strNodeName},
    {1255, "Operation Mode", "Mode", 1358, false, &CDlgReportHeader::m_strMode},
};

// The texts are held by reference and read again on every run, so they must outlive the dialog.
CDlgReportHeader::CDlgReportHeader(const lang::CLangIni &texts, ChangeHandler onChange,
                                   QWidget *parent)
    : QDialog(parent)
    , m_texts(texts)
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("dialog388"));
    setWindowTitle(QStringLiteral("Report Header"));
    setModal(true);
    auto *grid = new QGridLayout;
    int row = 0;
    for (const Row &r : kRows) {
        auto *label = new QLabel(QString::fromLatin1(r.templateCaption), this);
        label->setObjectName(QStringLiteral("label%1").arg(r.labelId));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit%1").arg(r.editId));
        edit->setMinimumWidth(250);
        // Without focus, Tab passes over the read-only rows and reaches only the fields that can
        // be edited.
        if (!r.editable) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
        }
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    }
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("button%1").arg(IdOk));
    ok->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("button%1").arg(IdClose));
    connect(ok, &QPushButton::clicked, this, &CDlgReportHeader::accept);
    connect(close, &QPushButton::clicked, this, &CDlgReportHeader::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

// Searches the children by object name; null when no row has the id.
QLineEdit *CDlgReportHeader::Edit(int id) const
{
    return findChild<QLineEdit *>(QStringLiteral("edit%1").arg(id));
}

QLabel *CDlgReportHeader::Label(int id) const
{
    return findChild<QLabel *>(QStringLiteral("label%1").arg(id));
}

QPushButton *CDlgReportHeader::Button(int id) const
{
    return findChild<QPushButton *>(QStringLiteral("button%1").arg(id));
}

int CDlgReportHeader::exec()
{
    // These copies must come before the loop below, which reads through the member pointers; they
    // also drop what an earlier run left behind.
    m_strCompany = m_strCompanyIn;
    m_strDepartment = m_strDepartmentIn;
    m_strUser = m_strUserIn;
    SetCaptions();
    for (const Row &r : kRows) {
        QLineEdit *edit = Edit(r.editId);
        edit->setText(this->*r.member);
        // setText leaves the cursor at the end, which would scroll a long text to its tail.
        edit->setCursorPosition(0);
    }
    if (QLineEdit *first = Edit(kRows[0].editId))
        first->setFocus();
    return QDialog::exec();
}

void CDlgReportHeader::SetCaptions()
{
    const auto text = [this](std::string_view section, std::string_view key) {
        return QString::fromStdString(m_texts.GetString(section, key));
    };
    const auto orDefault = [](const QString &t, const char *fallback) {
        return t.isEmpty() ? QString::fromLatin1(fallback) : t;
    };
    setWindowTitle(orDefault(text("Report_Header", "Title"), "Report Header"));
    for (const Row &r : kRows)
        Label(r.labelId)->setText(text("Report_Header", r.key));
    Button(IdOk)->setText(orDefault(text("Dialog Common", "OK"), "OK"));
    Button(IdClose)->setText(orDefault(text("Dialog Common", "Close"), "Close"));
}

void CDlgReportHeader::accept()
{
    for (const Row &r : kRows) {
        if (r.editable)
            this->*r.member = Edit(r.editId)->text();
    }
    // The handed-in strings are not updated here, so unless the owner sets them, the next run
    // starts from the old texts again.
    const bool changed = m_strCompany != m_strCompanyIn || m_strDepartment != m_strDepartmentIn
                         || m_strUser != m_strUserIn;
    // Calling an empty std::function would throw. The handler runs before exec() returns.
    if (changed && m_onChange)
        m_onChange(m_strCompany, m_strDepartment, m_strUser);
    QDialog::accept();
}

} // namespace corvane::report
