/*
 * Builds and runs the modal dialog that picks the communication buses and the Hz or RPM display
 * unit. The constructor makes the widgets; DoModal then fills in captions and state from the
 * language texts and the configuration before it runs the dialog. While it is open the widgets are
 * the working copy, and the click handlers keep the mode buttons and the bus boxes in step. OK
 * folds them back into m_commMode and m_hzRpmMode and accepts; the configuration is only read
 * here, not written.
 */
#include "corvane/shell/DlgCommonConfig.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/lang/LangIni.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace corvane::shell {
namespace {

// A given parent wins; otherwise the first top-level QMainWindow is taken, and with none of them
// the dialog has no parent.
QWidget *mainWindowOr(QWidget *parent)
{
    if (parent)
        return parent;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

CDlgCommonConfig::CDlgCommonConfig(const lang::CLangIni &texts, connections::CCommConfig &config,
                                   std::function<void()> refreshPole, QWidget *parent)
    : QDialog(mainWindowOr(parent))
    , m_texts(texts)
    , m_config(config)
    , m_refreshPole(std::move(refreshPole))
{
    // The dialog and its controls carry their numeric ids as object names, so each can be found by
    // its number.
    setObjectName(QString::number(IdDialog));
    auto *layout = new QVBoxLayout(this);

    m_commGroup = new QGroupBox(this);
    auto *commLayout = new QVBoxLayout(m_commGroup);
    auto *modeRow = new QHBoxLayout;
    m_full = new QRadioButton(QStringLiteral("Full Mode"), m_commGroup);
    m_simple = new QRadioButton(QStringLiteral("Simple Mode"), m_commGroup);
    // A QButtonGroup is exclusive by default, so checking one mode clears the other, also when
    // code calls setChecked as OnBusCheck does.
    auto *modes = new QButtonGroup(this);
    modes->addButton(m_full);
    modes->addButton(m_simple);
    modeRow->addWidget(m_full);
    modeRow->addWidget(m_simple);
    commLayout->addLayout(modeRow);
    auto *busRow = new QHBoxLayout;
    m_tcp = new QCheckBox(QStringLiteral("Modbus-TCP"), m_commGroup);
    m_rtu = new QCheckBox(QStringLiteral("Modbus-RTU"), m_commGroup);
    m_zp485 = new QCheckBox(QStringLiteral("ZP485"), m_commGroup);
    busRow->addWidget(m_tcp);
    busRow->addWidget(m_rtu);
    busRow->addWidget(m_zp485);
    commLayout->addLayout(busRow);
    layout->addWidget(m_commGroup);

    m_displayGroup = new QGroupBox(this);
    auto *displayLayout = new QHBoxLayout(m_displayGroup);
    m_hz = new QRadioButton(m_displayGroup);
    m_rpm = new QRadioButton(m_displayGroup);
    auto *units = new QButtonGroup(this);
    units->addButton(m_hz);
    units->addButton(m_rpm);
    displayLayout->addWidget(m_hz);
    displayLayout->addWidget(m_rpm);
    layout->addWidget(m_displayGroup);

    auto *buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh(Pole)"), this);
    m_ok = new QPushButton(this);
    m_cancel = new QPushButton(this);
    m_ok->setDefault(true);
    buttons->addWidget(m_refresh);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    const std::pair<QWidget *, int> ids[] = {
        {m_commGroup, IdGroupComm}, {m_displayGroup, IdGroupDisplay}, {m_full, IdFullMode},
        {m_simple, IdSimpleMode}, {m_tcp, IdTcp}, {m_rtu, IdRtu}, {m_zp485, IdZp485},
        {m_hz, IdHz}, {m_rpm, IdRpm}, {m_refresh, IdRefreshPole}, {m_ok, IdOk},
        {m_cancel, IdCancel}};
    for (const auto &[widget, id] : ids)
        widget->setObjectName(QString::number(id));

    // The handlers hang on clicked, which setChecked does not emit, so code can set the boxes
    // without setting the handlers off.
    connect(m_full, &QAbstractButton::clicked, this, &CDlgCommonConfig::OnFullMode);
    connect(m_simple, &QAbstractButton::clicked, this, &CDlgCommonConfig::OnSimpleMode);
    for (QAbstractButton *box : {m_tcp, m_rtu, m_zp485})
        connect(box, &QAbstractButton::clicked, this, &CDlgCommonConfig::OnBusCheck);
    connect(m_refresh, &QPushButton::clicked, this, &CDlgCommonConfig::OnRefreshPole);
    connect(m_ok, &QPushButton::clicked, this, &CDlgCommonConfig::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgCommonConfig::~CDlgCommonConfig() = default;

// Gives null for an id that is not a button, the two group boxes included, so the result needs a
// check before use.
QAbstractButton *CDlgCommonConfig::Button(int id) const
{
    switch (id) {
    case IdFullMode:
        return m_full;
    case IdSimpleMode:
        return m_simple;
    case IdTcp:
        return m_tcp;
    case IdRtu:
        return m_rtu;
    case IdZp485:
        return m_zp485;
    case IdHz:
        return m_hz;
    case IdRpm:
        return m_rpm;
    case IdRefreshPole:
        return m_refresh;
    case IdOk:
        return m_ok;
    case IdCancel:
        return m_cancel;
    default:
        return nullptr;
    }
}

QGroupBox *CDlgCommonConfig::Group(int id) const
{
    return id == IdGroupComm ? m_commGroup : id == IdGroupDisplay ? m_displayGroup : nullptr;
}

// Sets only the captions that come from the language texts; the mode, bus and refresh captions are
// fixed in the constructor.
void CDlgCommonConfig::ApplyLanguage()
{
    const auto text = [this](const char *section, const char *key) {
        return QString::fromStdString(m_texts.GetString(section, key));
    };
    setWindowTitle(text("Dialog Common Config", "Title"));
    m_commGroup->setTitle(text("Dialog Common Config", "Group01"));
    m_displayGroup->setTitle(text("Dialog Common Config", "Group02"));
    m_hz->setText(text("Dialog Common Config", "Hz"));
    m_rpm->setText(text("Dialog Common Config", "RPM"));
    m_ok->setText(text("Dialog Common", "OK"));
    m_cancel->setText(text("Dialog Common", "Close"));
}

// Runs at every DoModal, before exec, so each showing starts from the stored configuration and not
// from what was left in the widgets.
void CDlgCommonConfig::OnInitDialog()
{
    ApplyLanguage();
    // The ZP485 bus is not offered here.
    m_zp485->setEnabled(false);
    m_zp485->hide();
    m_config.Read([this](const connections::CCommConfig::Data &d) {
        m_commMode = d.commMode;
        m_hzRpmMode = d.hzRpmMode;
        // strnlen stops at the end of the array, so a name that fills it without a terminating
        // zero is still copied within bounds.
        m_language = QByteArray(d.language, int(strnlen(d.language, sizeof d.language)));
    });
    // Full is matched as a whole value before single bits are looked at. Any other value shows as
    // Simple with one box per bit: ModeTcp alone checks only the TCP box and leaves TCP and RTU
    // free to change.
    if (m_commMode == ModeFull) {
        for (QAbstractButton *box : {m_tcp, m_rtu, m_zp485}) {
            box->setChecked(true);
            box->setEnabled(false);
        }
        m_full->setChecked(true);
    } else {
        m_simple->setChecked(true);
        m_tcp->setChecked((m_commMode & ModeTcp) != 0);
        m_rtu->setChecked((m_commMode & ModeRtu) != 0);
        m_zp485->setChecked((m_commMode & ModeZp485) != 0);
        m_tcp->setEnabled(true);
        m_rtu->setEnabled(true);
    }
    (m_hzRpmMode == 0 ? m_hz : m_rpm)->setChecked(true);
}

int CDlgCommonConfig::DoModal()
{
    OnInitDialog();
    return exec();
}

// Full Mode means every bus, so the boxes are checked and locked until Simple Mode is picked.
void CDlgCommonConfig::OnFullMode()
{
    for (QAbstractButton *box : {m_tcp, m_rtu, m_zp485}) {
        box->setChecked(true);
        box->setEnabled(false);
    }
}

// The boxes are freed but keep their checks, so after Full Mode the user starts with both on and
// unchecks what is not wanted.
void CDlgCommonConfig::OnSimpleMode()
{
    m_tcp->setEnabled(true);
    m_rtu->setEnabled(true);
    // The ZP485 box stays hidden and disabled.
}

void CDlgCommonConfig::OnBusCheck()
{
    // The hidden ZP485 box counts too. If it is unchecked, checking TCP and RTU stays in Simple
    // Mode; if it is checked, the same two checks turn the dialog to Full Mode.
    if (!(m_tcp->isChecked() && m_rtu->isChecked() && m_zp485->isChecked()))
        return;
    for (QAbstractButton *box : {m_tcp, m_rtu, m_zp485})
        box->setEnabled(false);
    m_full->setChecked(true);
}

void CDlgCommonConfig::OnOK()
{
    const bool tcp = m_tcp->isChecked();
    const bool rtu = m_rtu->isChecked();
    // One visible bus is required; a carried ZP485 bit does not count. The return leaves the
    // dialog open with nothing changed, so the user can correct the choice.
    if (!tcp && !rtu) {
        std::string text = m_texts.GetString("Message", "ComConfigMsg01");
        if (text.empty())
            text = "Select at least one or more communication method";
        connections::askUser(text, PromptButtons::Ok, PromptIcon::Warning);
        return;
    }
    // The TCP and RTU bits follow the boxes. The ZP485 bit, which this
    // dialog does not offer, is carried through as it was: clearing it would
    // delete every ZP485 station of a proxy start on OK.
    int mode = m_commMode & ModeZp485;
    // With the ZP485 bit set before and only RTU checked, the result is ModeZp485 | ModeRtu.
    if (tcp)
        mode |= ModeTcp;
    if (rtu)
        mode |= ModeRtu;
    m_commMode = mode;
    // OnInitDialog shows any nonzero value as RPM, so OK turns such a value into 1.
    m_hzRpmMode = m_hz->isChecked() ? 0 : 1;
    accept();
}

void CDlgCommonConfig::OnRefreshPole()
{
    // Calling an empty std::function throws, so a dialog made without a refresh action ignores the
    // button.
    if (m_refreshPole)
        m_refreshPole();
}

} // namespace corvane::shell
