/*
 * Lets the user pick a drive model and one of its versions from the templates of the parameter
 * file store. DoModal sets the texts, fills the model list and runs the dialog, and a change of
 * model fills the version list again. m_entries keeps the version entries behind the labels on
 * show. On OK the chosen label is looked up there, and the model and both version texts are left
 * in members for the caller to read.
 */
#include "corvane/parmviews/DlgSelectModel.h"

#include "corvane/parameters/ParmFileStore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane::parmviews {

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// The lists are sorted as the user reads them: without case.
void sortNoCase(QStringList &items)
{
    // The stable sort keeps names that differ only in case in the order they came in.
    std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

CDlgSelectModel::CDlgSelectModel(const parameters::CParmFileStore &store, TextLookup text, QWidget *parent)
    : QDialog(parent), m_store(store), m_text(std::move(text))
{
    // The frame's file command finds the dialog again by this object name, so that it is built
    // only once.
    setObjectName(QString::number(IdDialog));
    m_model = new QComboBox(this);
    m_model->setObjectName(QString::number(IdModel));
    m_version = new QComboBox(this);
    m_version->setObjectName(QString::number(IdVersion));
    auto *form = new QFormLayout;
    form->addRow(new QLabel(QStringLiteral("MODEL"), this), m_model);
    form->addRow(new QLabel(QStringLiteral("VERSION"), this), m_version);
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // accept is virtual, so this connection reaches the override below, which stores the choice
    // before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(m_model, &QComboBox::currentIndexChanged, this, [this] { FillVersions(); });
}

// The dialog object is kept between runs, so texts and lists are set up anew each time to show the
// present language and templates.
int CDlgSelectModel::DoModal()
{
    ApplyLanguage();
    FillModels();
    return exec();
}

void CDlgSelectModel::ApplyLanguage()
{
    const QString section = QStringLiteral("Select Model");
    setWindowTitle(m_text(section, QStringLiteral("Title")));
    m_ok->setText(m_text(section, QStringLiteral("OK")));
    m_cancel->setText(m_text(section, QStringLiteral("Cancel")));
}

std::vector<parmcore::TemplateVersion> CDlgSelectModel::Templates() const
{
    std::vector<parmcore::TemplateVersion> list;
    for (const auto &[key, t] : m_store.Templates())
        list.push_back({t->modelName, t->dataFileVersionText, t->codeVersionText});
    return list;
}

void CDlgSelectModel::FillModels()
{
    QStringList models;
    for (const std::string &m : parmcore::ModelList(Templates()))
        models << qs(m);
    sortNoCase(models);
    {
        // Clearing and filling the box would emit index changes and run FillVersions on half-built
        // lists. The signals are held back and FillVersions is called once afterwards, also when
        // there is no model.
        const QSignalBlocker block(m_model);
        m_model->clear();
        m_model->addItems(models);
        m_model->setCurrentIndex(models.isEmpty() ? -1 : 0);
    }
    FillVersions();
}

void CDlgSelectModel::FillVersions()
{
    m_version->clear();
    m_entries.clear();
    const std::string model = m_model->currentText().toStdString();
    // With no model chosen, both the version box and m_entries stay empty.
    if (model.empty())
        return;
    const QString section = QStringLiteral("Code Version Name");
    m_entries = parmcore::VersionList(Templates(), model, [&](const std::string &major) {
        QString name = m_text(section, qs(major));
        // A major version without a text of its own takes the section's "Default" text.
        if (name.isEmpty())
            name = m_text(section, QStringLiteral("Default"));
        return name.toStdString();
    });
    QStringList labels;
    for (const auto &e : m_entries)
        labels << qs(e.label);
    // Only the labels are sorted, not m_entries, so a row number in the box is no index into
    // m_entries. That is why accept searches by label.
    sortNoCase(labels);
    m_version->addItems(labels);
    m_version->setCurrentIndex(labels.isEmpty() ? -1 : 0);
}

void CDlgSelectModel::accept()
{
    m_strModel = m_model->currentText();
    const std::string label = m_version->currentText().toStdString();
    // Cleared first, so that a label without an entry leaves empty versions and not those of an
    // earlier run. If two entries share a label, the first one is taken.
    m_strDataFileVersion.clear();
    m_strCodeVersion.clear();
    for (const auto &e : m_entries) {
        if (e.label == label) {
            m_strDataFileVersion = qs(e.dataFileVersion);
            m_strCodeVersion = qs(e.codeVersion);
            break;
        }
    }
    QDialog::accept();
}

} // namespace corvane::parmviews
