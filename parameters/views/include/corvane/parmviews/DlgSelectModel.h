// The model-selection dialog of the new-file command: the models of the
// store's data-file templates, and for the chosen model one entry per
// template labelled with its data-file version and the language file's name
// of its code version. OK hands back the three texts that key the template.
//
// Made once by the command and kept; each run refills both lists. GUI
// thread only.
#pragma once

#include "corvane/parmcore/FileRules.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvane::parameters {
class CParmFileStore;
}

namespace corvane::parmviews {

class CDlgSelectModel : public QDialog
{
    Q_OBJECT

public:
    enum : int { IdDialog = 543, IdModel = 1186, IdVersion = 1187 };
    // The language text of [section] key; empty when missing.
    using TextLookup = std::function<QString(const QString &section, const QString &key)>;

    CDlgSelectModel(const parameters::CParmFileStore &store, TextLookup text, QWidget *parent = nullptr);

    // Runs the dialog modally: QDialog::Accepted or Rejected.
    int DoModal();

    // The result of the last OK; a Cancel leaves it.
    QString ChosenModel() const { return m_strModel; }
    QString DataFileVersion() const { return m_strDataFileVersion; }
    QString CodeVersion() const { return m_strCodeVersion; }

    QComboBox *ModelBox() const { return m_model; }
    QComboBox *VersionBox() const { return m_version; }

    void FillModels();
    void FillVersions();

    void accept() override;

private:
    void ApplyLanguage();
    std::vector<parmcore::TemplateVersion> Templates() const;

    const parameters::CParmFileStore &m_store;
    TextLookup m_text;
    QComboBox *m_model = nullptr;
    QComboBox *m_version = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::vector<parmcore::VersionEntry> m_entries;
    QString m_strModel;
    QString m_strDataFileVersion;
    QString m_strCodeVersion;
};

} // namespace corvane::parmviews
