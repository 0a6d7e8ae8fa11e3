/*
 * Builds the about box: the icon at the left, version and date texts beside it, and an OK button
 * below that accepts the dialog. The widgets get the dialog as parent, which deletes them with it.
 */
#include "corvane/shell/AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::shell {

CAboutDlg::CAboutDlg(const QIcon &icon, QWidget *parent)
    : QDialog(parent)
    , m_text(ReleaseDateText())
{
    setWindowTitle(QStringLiteral("About Corvane"));

    auto *picture = new QLabel(this);
    // With a null icon the label stays empty but keeps its place in the row.
    if (!icon.isNull())
        picture->setPixmap(icon.pixmap(32, 32));
    auto *version = new QLabel(QStringLiteral("Corvane Version 1.0.1"), this);
    m_textLabel = new QLabel(m_text, this);
    m_textLabel->setObjectName(QStringLiteral("1262"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(m_textLabel);
    auto *row = new QHBoxLayout;
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::ReleaseDateText()
{
    // __DATE__ is the day this source was compiled, so the text changes only when this file is
    // built again.
    return QStringLiteral("Last Release Date : ") + QString::fromLatin1(__DATE__);
}

} // namespace corvane::shell
