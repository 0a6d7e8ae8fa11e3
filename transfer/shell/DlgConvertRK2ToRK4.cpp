// The older-model conversion dialog.
#include "corvane/transfer/DlgConvertRK2ToRK4.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/prompt.h"
#include "corvane/transfercore/TransferRules.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::transfer {

namespace {

std::string text(std::string_view section, std::string_view key)
{
    return connections::programServices().GetLanguageText(section, key);
}

// Language text wins, and an empty answer counts as missing. With no entry under
// "FileOpenTitleRK2", for instance, the caller gets the built-in "RK2 Open Parameter file".
std::string withDefault(std::string_view key, std::string_view builtIn)
{
    std::string t = text("RK2ToRK4 Convert", key);
    return t.empty() ? std::string(builtIn) : t;
}

} // namespace

// The two strings belong to the caller and carry the result back, so both must outlive the dialog.
// OnConvert alone writes them; the browse handlers change only the dialog's own copies.
CDlgConvertRK2ToRK4::CDlgConvertRK2ToRK4(QString &sourcePath, QString &targetPath,
                                         QWidget *parent)
    : QDialog(parent), m_outSource(sourcePath), m_outTarget(targetPath)
{
    setObjectName(QString::number(IdDialog));
    // Every widget's object name is its numeric id written in decimal, so a widget can be looked
    // up by that number.
    auto named = [](QWidget *w, int id) { w->setObjectName(QString::number(id)); };
    m_pSourceLabel = new QLabel(this);
    named(m_pSourceLabel, IdSourceLabel);
    m_pTargetLabel = new QLabel(this);
    named(m_pTargetLabel, IdTargetLabel);
    m_pSource = new QLineEdit(this);
    named(m_pSource, IdSourceEdit);
    m_pTarget = new QLineEdit(this);
    named(m_pTarget, IdTargetEdit);
    for (QLineEdit *e : {m_pSource, m_pTarget}) {
        // The edits only mirror m_strSource and m_strTarget, which are what OnConvert tests and
        // hands over. Typed text would never reach those members, so the browse buttons are the
        // only way in.
        e->setReadOnly(true);
        e->setMinimumWidth(320);
    }
    m_pBrowseSource = new QPushButton(QStringLiteral("..."), this);
    named(m_pBrowseSource, IdBrowseSource);
    m_pBrowseTarget = new QPushButton(QStringLiteral("..."), this);
    named(m_pBrowseTarget, IdBrowseTarget);
    m_pConvert = new QPushButton(QStringLiteral("Convert"), this);
    named(m_pConvert, IdOk);
    m_pConvert->setDefault(true);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    named(m_pClose, IdCancel);
    // Push buttons in a QDialog are auto-default and would take over the Enter key when focused.
    // Switching that off for these three keeps Enter on Convert.
    m_pClose->setAutoDefault(false);
    m_pBrowseSource->setAutoDefault(false);
    m_pBrowseTarget->setAutoDefault(false);

    connect(m_pBrowseSource, &QPushButton::clicked, this, [this] { OnBrowseSource(); });
    connect(m_pBrowseTarget, &QPushButton::clicked, this, [this] { OnBrowseTarget(); });
    connect(m_pConvert, &QPushButton::clicked, this, [this] { OnConvert(); });
    // Closing skips OnConvert, so the caller's strings stay as they were.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(m_pSourceLabel, 0, 0, 1, 2);
    grid->addWidget(m_pSource, 1, 0);
    grid->addWidget(m_pBrowseSource, 1, 1);
    grid->addWidget(m_pTargetLabel, 2, 0, 1, 2);
    grid->addWidget(m_pTarget, 3, 0);
    grid->addWidget(m_pBrowseTarget, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pConvert);
    buttons->addWidget(m_pClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setModal(true);
    // Runs last because it writes into the labels and buttons created above.
    ApplyLanguage();
}

// The title and the two buttons keep their present text when the language has none, so "Convert"
// and "Close" from the constructor remain. The two labels have no built-in text and take whatever
// comes back, even an empty string.
void CDlgConvertRK2ToRK4::ApplyLanguage()
{
    auto set = [](auto *w, const std::string &t) {
        if (!t.empty())
            w->setText(QString::fromStdString(t));
    };
    const std::string title = text("RK2ToRK4 Convert", "Title");
    if (!title.empty())
        setWindowTitle(QString::fromStdString(title));
    m_pSourceLabel->setText(QString::fromStdString(text("RK2ToRK4 Convert", "FindRK2Title")));
    m_pTargetLabel->setText(QString::fromStdString(text("RK2ToRK4 Convert", "FindRK4Title")));
    set(m_pConvert, text("RK2ToRK4 Convert", "Button01"));
    set(m_pClose, text("Dialog Common", "Close"));
}

void CDlgConvertRK2ToRK4::OnBrowseSource()
{
    FileRequest request;
    request.title = withDefault("FileOpenTitleRK2", "RK2 Open Parameter file");
    // The filter is a description and a pattern parted by bars and closed by two, for example "RK2
    // Parameter file (*.par)|*.par||". The description shares its key with the label above the
    // source edit.
    request.filter = withDefault("FindRK2Title", "RK2 Parameter file") + " (*.par)|*.par||";
    request.defaultExtension = "par";
    // Without a choice both the member and the edit keep the earlier path, so backing out of the
    // prompt loses nothing.
    if (const auto chosen = prompt().openFile(this, request)) {
        m_strSource = QString::fromStdString(*chosen);
        m_pSource->setText(m_strSource);
    }
}

void CDlgConvertRK2ToRK4::OnBrowseTarget()
{
    FileRequest request;
    request.title = withDefault("FileOpenTitleRK4", "RK4 Save Parameter file");
    request.filter = withDefault("FindRK4Title", "RK4 Parameter file") + " (*.hxp)|*.hxp||";
    request.defaultExtension = "hxp";
    // The request turns the overwrite question off, and OnConvert does not ask it either.
    request.overwritePrompt = false;
    if (const auto chosen = prompt().saveFile(this, request)) {
        m_strTarget = QString::fromStdString(*chosen);
        m_pTarget->setText(m_strTarget);
    }
}

// Checks the source before the target and reports only the first one missing, leaving the dialog
// open for another try. No file is converted here: OnConvertParmFile does that once exec() has
// returned Accepted.
void CDlgConvertRK2ToRK4::OnConvert()
{
    auto box = [](std::string_view key) {
        connections::askUser(
            transfercore::MessageText(
                [](std::string_view s, std::string_view k) { return text(s, k); }, key),
            PromptButtons::Ok, PromptIcon::Warning);
    };
    if (m_strSource.isEmpty()) {
        box("ConvertMsg01");
        return;
    }
    if (m_strTarget.isEmpty()) {
        box("ConvertMsg02");
        return;
    }
    // The results must be in place before accept(), since the caller reads its strings as soon as
    // exec() returns.
    m_outSource = m_strSource;
    m_outTarget = m_strTarget;
    accept();
}

} // namespace corvane::transfer
