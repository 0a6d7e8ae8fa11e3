/*
 * Builds and serves the widgets and parameter fields that both editor dialogs share. A dialog
 * creates m_pTitleBox, calls the value, limit and status builders, and then BuildDialogLayout. For
 * each parameter TakeParameter copies the data, the dialog fills the strings, and UpdateData shows
 * them.
 */
#include "corvane/parmeditor/ParmEditorPanel.h"

#include "EditorSupport.h"

#include "corvane/controls/NumericEdit.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::parmeditor {

using namespace detail;

void CParmEditorPanel::BuildValueControls()
{
    // m_pTitleBox must already exist: as the Qt parent it holds these widgets and deletes them
    // with itself.
    m_pEdit = new controls::CNumericEdit(m_pTitleBox);
    m_pEdit->setObjectName(QStringLiteral("value"));
    m_pOptions = new QComboBox(m_pTitleBox);
    m_pOptions->setObjectName(QStringLiteral("options"));
    m_pUnit = new QLabel(QStringLiteral("Unit"), m_pTitleBox);
}

void CParmEditorPanel::BuildLimitLabels()
{
    m_pDefaultLabel = new QLabel(QStringLiteral("Default Value"), m_pTitleBox);
    m_pDefault = new QLabel(m_pTitleBox);
    m_pMaxLabel = new QLabel(QStringLiteral("Max."), m_pTitleBox);
    m_pMax = new QLabel(m_pTitleBox);
    m_pMinLabel = new QLabel(QStringLiteral("Min."), m_pTitleBox);
    m_pMin = new QLabel(m_pTitleBox);
    for (QLabel *text : {m_pDefault, m_pMax, m_pMin})
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void CParmEditorPanel::BuildStatusAndButtons(QWidget &dialog)
{
    m_pStatus = new QLabel(&dialog);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pStatus->setWordWrap(true);
    m_pRead = new QPushButton(QStringLiteral("Read"), &dialog);
    m_pWrite = new QPushButton(QStringLiteral("Write"), &dialog);
}

// The buttons appear in the order given, with Close added last. They must exist already, as must
// the title box and the status label.
void CParmEditorPanel::BuildDialogLayout(QDialog &dialog,
                                         std::initializer_list<QPushButton *> buttons)
{
    m_pClose = new QPushButton(QStringLiteral("Close"), &dialog);
    auto *row = new QHBoxLayout;
    for (QPushButton *b : buttons)
        row->addWidget(b);
    row->addWidget(m_pClose);

    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(m_pTitleBox);
    layout->addWidget(m_pStatus);
    layout->addLayout(row);
    // reject ends the exec call of the dialog without writing a typed value.
    QObject::connect(m_pClose, &QPushButton::clicked, &dialog, &QDialog::reject);
}

// Run it after the build steps, since it touches widgets from several of them. The present text is
// passed as the fallback for each caption.
void CParmEditorPanel::ApplyPanelCaptions(QWidget &dialog, const char *section)
{
    dialog.setWindowTitle(langTextOr(section, "Title", dialog.windowTitle()));
    m_pMaxLabel->setText(langTextOr(section, "Max", m_pMaxLabel->text()));
    m_pMinLabel->setText(langTextOr(section, "Min", m_pMinLabel->text()));
    m_pDefaultLabel->setText(langTextOr(section, "Default", m_pDefaultLabel->text()));
    m_pRead->setText(langTextOr(section, "Button01", m_pRead->text()));
    m_pWrite->setText(langTextOr(section, "Button02", m_pWrite->text()));
    m_pClose->setText(langTextOr("Dialog Common", "Close", m_pClose->text()));
}

// Changes fields, not widgets: the cleared strings reach the screen with the next UpdateData.
void CParmEditorPanel::ClearParameter()
{
    m_strTitle.clear();
    m_strUnit.clear();
    m_strDefault.clear();
    m_strMax.clear();
    m_strMin.clear();
    m_nDisplay = 0;
    m_nDecimal = 0;
    m_nAttr = 0;
    m_nCurValue = 0;
}

// The default and the limits are raw here. CParmEditor may then convert them in place.
void CParmEditorPanel::TakeParameter(const S_PARA_INFO &info)
{
    m_nDisplay = info.nDisplay;
    m_nDecimal = info.nDecimal;
    m_nAttr = info.nAttr;
    m_nDefault = info.nDefault;
    m_nMax = info.nMax;
    m_nMin = info.nMin;
}

bool CParmEditorPanel::ReadParameter(S_POINT_VAL &request)
{
    const int address = parm::GetParmAddress(m_station, m_nGroup, m_nCode);
    request = makeRequest(m_station, address, -999);
    const int result = readRequest(m_pDriver, m_station, request);
    // On failure the cache is left alone. The flag is not reset on success, so a caller that
    // relies on it must clear it before the read.
    if (result != 0 || request.error != 0) {
        m_strStatus = statusText("FailRead");
        m_bReadFailed = true;
        return false;
    }
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, request.value, true);
    return true;
}

// Leaves the value field and the option list alone, so an entry survives a failed write.
void CParmEditorPanel::UpdateData()
{
    m_pTitleBox->setTitle(m_strTitle);
    m_pStatus->setText(m_strStatus);
    m_pUnit->setText(m_strUnit);
    m_pMax->setText(m_strMax);
    m_pMin->setText(m_strMin);
    m_pDefault->setText(m_strDefault);
}

} // namespace corvane::parmeditor
