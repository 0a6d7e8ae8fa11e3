// The block parameter editor of the user sequence.
#include "corvane/userseq/ParmEditorUserSeq.h"

#include "corvane/userseq/EditorRules.h"
#include "corvane/userseq/UserSeqModel.h"
#include "corvane/userseq/UserSeqView.h"

#include "corvane/controls/NumericEdit.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmeditor/ParmEditor.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace corvane::userseq {

using namespace parmeditor::detail;

namespace {

constexpr const char *kSection = "Dialog Parm Editor";
const char *const kRangeFormat = "Max:%1\nMin:%2\n%3";

// One runner shared by all editors in the process. While it is empty, OnSetting opens the nested
// editor itself through DoModal.
CParmEditorUserSeq::NestedRunner g_nestedRunner;

// The count FormatValue takes for a display type: the option table, the
// bit count (0-32) or the decimals.
int countFor(int type, int decimals)
{
    // A binary count is forced into 0 to 32, so 40 becomes 32 and -3 becomes 0. For other types
    // the number passes through unchanged: 2 decimals stay 2, and an option table number must not
    // be altered.
    return type == parm::DisplayBinary ? std::clamp(decimals, 0, 32) : decimals;
}

} // namespace

// Only the controls are built here. The driver, station, parameter, mode and view come from the
// setters and must be in place before DoModal, because OnInitDialog looks the parameter up and may
// read the drive at once.
CParmEditorUserSeq::CParmEditorUserSeq(QWidget *parent)
    : QDialog(parent)
{
    buildControls();
}

CParmEditorUserSeq::~CParmEditorUserSeq() = default;

void CParmEditorUserSeq::SetNestedRunner(NestedRunner runner) { g_nestedRunner = std::move(runner); }

void CParmEditorUserSeq::SetDriver(parmeditor::IParmRequestDriver *driver) { m_pDriver = driver; }

void CParmEditorUserSeq::SetStation(parm::StationContext station) { m_station = std::move(station); }

// Stores the numbers without checking them. OnInitDialog does the lookup, so a call made while the
// dialog is open does not reload it. A value of -1 is allowed and stands for no selection.
void CParmEditorUserSeq::SetParameter(int group, int code)
{
    m_nGroup = group;
    m_nCode = code;
}

void CParmEditorUserSeq::SetHzRpmMode(int mode) { m_nHzRpmMode = mode; }

void CParmEditorUserSeq::SetView(CUserSeqView *view) { m_view = view; }

void CParmEditorUserSeq::buildControls()
{
    setWindowTitle(QStringLiteral("Parameter Editor"));
    // The title box comes first because the labels, lists and setting button below take it as
    // their parent.
    m_pTitleBox = new QGroupBox(this);
    BuildValueControls();
    BuildLimitLabels();
    m_pValueLabel = new QLabel(QStringLiteral("Value:"), m_pTitleBox);
    m_pGroupLabel = new QLabel(QStringLiteral("Group:"), m_pTitleBox);
    m_pCodeLabel = new QLabel(QStringLiteral("Code:"), m_pTitleBox);
    m_pGroups = new QComboBox(m_pTitleBox);
    m_pGroups->setObjectName(QStringLiteral("groups"));
    m_pCodes = new QComboBox(m_pTitleBox);
    m_pCodes->setObjectName(QStringLiteral("codes"));
    m_pCodes->setMinimumContentsLength(24);
    m_pSetting = new QPushButton(QStringLiteral("Setting"), m_pTitleBox);
    m_pSetting->setVisible(false);

    auto *grid = new QGridLayout(m_pTitleBox);
    grid->addWidget(m_pValueLabel, 0, 0);
    grid->addWidget(m_pEdit, 0, 1);
    // Shares a grid cell with the edit field. ArrangeControls shows just one of the two, depending
    // on whether the value is picked from options or typed.
    grid->addWidget(m_pOptions, 0, 1);
    grid->addWidget(m_pUnit, 0, 2);
    grid->addWidget(m_pGroupLabel, 1, 0);
    grid->addWidget(m_pGroups, 1, 1);
    grid->addWidget(m_pCodeLabel, 2, 0);
    grid->addWidget(m_pCodes, 2, 1);
    grid->addWidget(m_pSetting, 2, 2);
    grid->addWidget(m_pDefaultLabel, 3, 0);
    grid->addWidget(m_pDefault, 3, 1);
    grid->addWidget(m_pMaxLabel, 4, 0);
    grid->addWidget(m_pMax, 4, 1);
    grid->addWidget(m_pMinLabel, 5, 0);
    grid->addWidget(m_pMin, 5, 1);
    grid->setColumnStretch(1, 1);

    BuildStatusAndButtons(*this);
    BuildDialogLayout(*this, {m_pRead, m_pWrite});

    connect(m_pRead, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(m_pSetting, &QPushButton::clicked, this, [this] { OnSetting(); });
    connect(m_pGroups, &QComboBox::currentIndexChanged, this, [this] { OnGroupChanged(); });
    connect(m_pCodes, &QComboBox::currentIndexChanged, this, [this] { OnCodeChanged(); });
    // textChanged also fires when code sets the text. The m_bUpdating flag marks those changes, so
    // that only typing reaches OnValueChanged and a list selection is not sent back to the lists
    // it came from.
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] {
        if (!m_bUpdating)
            OnValueChanged();
    });
    prepareDialogKeys(*this, *this);
}

// Each label's present text is the fallback, so a caption with no entry in the language table
// keeps what it shows.
void CParmEditorUserSeq::ApplyCaptions()
{
    ApplyPanelCaptions(*this, kSection);
    m_pValueLabel->setText(langTextOr(kSection, "Value", m_pValueLabel->text()));
    m_pGroupLabel->setText(langTextOr(kSection, "Group", m_pGroupLabel->text()));
    m_pCodeLabel->setText(langTextOr(kSection, "Code", m_pCodeLabel->text()));
    m_pSetting->setText(langTextOr(kSection, "Setting", m_pSetting->text()));
}

int CParmEditorUserSeq::DoModal()
{
    // Fills the dialog before it is shown. This may include a drive read, so the call can take
    // time before the window appears.
    OnInitDialog();
    return exec();
}

bool CParmEditorUserSeq::IsLinkParameter() const
{
    // Uses m_nPosition, which OnInitDialog sets, so the answer holds only after that. An unknown
    // parameter counts as no link.
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    return info && userseq::IsLinkParameter(m_nGroup, *info, m_station.modelCode);
}

int CParmEditorUserSeq::shownDecimals() const
{
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    return info ? ShownDecimals(*info, m_nHzRpmMode) : m_nDecimal;
}

void CParmEditorUserSeq::OnInitDialog()
{
    ApplyCaptions();
    m_strStatus.clear();
    m_bReadFailed = false;
    // A code outside 0 to CodesPerGroup - 1 gets position -1 without a search. The nested editor
    // opened by OnSetting can arrive here with code -1 when no code is selected.
    m_nPosition = m_nCode >= 0 && m_nCode < parm::CodesPerGroup
                      ? parm::FindParmIndex(m_nGroup, m_nCode, m_station.paraSpec)
                      : -1;
    m_nIndex = parm::GetParmIndex(m_nGroup, m_nCode);
    const S_GROUP_INFO *group = groupAt(m_station.paraSpec, m_nGroup);
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    if (!group || !info) {
        // Not a parameter of the data file: nothing to edit.
        ClearParameter();
        for (QWidget *w : std::initializer_list<QWidget *>{m_pEdit, m_pOptions, m_pRead, m_pWrite, m_pGroups,
                                                           m_pCodes})
            w->setEnabled(false);
        UpdateData();
        return;
    }
    TakeParameter(*info);
    // For example, group DRV, code 7 and name Ramp give "[DRV] 7 : Ramp".
    m_strTitle =
        QStringLiteral("[%1] %2 : %3").arg(fieldText(group->szName)).arg(m_nCode).arg(fieldText(info->szName));
    m_strUnit = fieldText(info->szUnit);

    int cached = 0;
    // A return of 0 from GetCachedValue means the table held the value. With any other result the
    // drive is asked, and ReadFromDrive then also sets the status text.
    m_nCurValue = parm::GetCachedValue(m_nGroup, m_nCode, m_station.values, &cached) == 0 ? cached
                                                                                          : ReadFromDrive();
    // Holds the value as it was when opened or last read. OnWrite changes m_nCurValue but leaves
    // this one alone.
    m_nValueBefore = m_nCurValue;
    ShowValue(m_nCurValue, true);
    const S_MSG_SPEC *msg = m_station.msgSpec;
    const int count = countFor(m_nDisplay, m_nDecimal);
    m_strDefault = QString::fromStdString(parm::FormatValue(m_nDefault, count, m_nDisplay, msg));
    m_strMax = QString::fromStdString(parm::FormatValue(m_nMax, count, m_nDisplay, msg));
    m_strMin = QString::fromStdString(parm::FormatValue(m_nMin, count, m_nDisplay, msg));
    // Must follow the value steps: the link lists are built from m_nCurValue, and the status of a
    // read has to be known before the attribute's mark may replace it.
    ArrangeControls();
    UpdateData();
}

// The value in its control (update) and as text. Decimal types show no
// decimals in Hz/rpm mode 1 for attribute bits 0x4 and 0x8.
QString CParmEditorUserSeq::ShowValue(int value, bool update)
{
    const S_MSG_SPEC *msg = m_station.msgSpec;
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    const QString text =
        info ? QString::fromStdString(EditorValueText(*info, value, m_nHzRpmMode, msg)) : QString();
    const int decimals = m_nDisplay == parm::DisplayBinary ? countFor(m_nDisplay, m_nDecimal) : shownDecimals();
    // Without update only the text is produced and no control is touched.
    if (!update)
        return text;
    m_pEdit->SetGroupLength(0);
    if (m_nDisplay == parm::DisplayOption) {
        // For an option parameter m_nDecimal is the number of the option table, not a count of
        // decimals.
        fillOptionList(*m_pOptions, msg, m_nDecimal, m_nMax, value, false);
    } else {
        m_bUpdating = true;
        prepareValueEdit(*m_pEdit, m_nDisplay, value, m_nDisplay == parm::DisplayHex ? 0 : decimals);
        // Taken back from the field after it was set up, so the restore value is in the field's
        // own form rather than the raw integer.
        m_pEdit->m_dRestoreValue = m_pEdit->GetValue();
        m_bUpdating = false;
    }
    return text;
}

void CParmEditorUserSeq::ArrangeControls()
{
    const bool link = IsLinkParameter();
    // Being a link wins over the option type: a link is edited as an address in the number field,
    // with the group and code lists beside it.
    const bool option = !link && m_nDisplay == parm::DisplayOption;
    if (link)
        FillLinkLists();
    else
        m_pSetting->setVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pGroupLabel, m_pGroups, m_pCodeLabel, m_pCodes})
        w->setVisible(link);
    m_pEdit->setVisible(!option);
    m_pUnit->setVisible(!option);
    m_pOptions->setVisible(option);

    // The attribute's mark, unless a read has just failed: that report is
    // never hidden behind the mark. A read's success report stays too when
    // the attribute marks nothing.
    const QString mark = attributeStatus(m_nAttr);
    if (!m_bReadFailed && !mark.isEmpty())
        m_strStatus = mark;
    const bool readOnly = (m_nAttr & parmcore::ReadOnlyBit) != 0;
    // The write button's state is also what OnWrite tests, so disabling it here blocks the Enter
    // key as well. Reading stays possible for a read-only parameter.
    for (QWidget *w : std::initializer_list<QWidget *>{m_pOptions, m_pEdit, m_pWrite, m_pGroups, m_pCodes})
        w->setEnabled(!readOnly);
    m_pRead->setEnabled(true);

    const bool limits = m_nDisplay != parm::DisplayOption;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pMaxLabel, m_pMax, m_pMinLabel, m_pMin})
        w->setVisible(limits);
}

void CParmEditorUserSeq::FillLinkLists()
{
    const S_PARA_SPEC *spec = m_station.paraSpec;
    int g = -1;
    int k = -1;
    // Splits the address held as the value into group and code. Both start at -1, which leaves the
    // lists without a selection if no target is found.
    parm::SplitParmAddress(m_station, m_nCurValue, &g, &k);
    {
        // Unblocked, selecting the group would run OnGroupChanged, which picks that group's first
        // code and puts its address in the field in place of the current value.
        QSignalBlocker blockGroups(m_pGroups);
        m_pGroups->clear();
        for (const LinkEntry &e : LinkGroups(spec))
            m_pGroups->addItem(QString::fromStdString(e.text), e.data);
        m_pGroups->setCurrentIndex(m_pGroups->findData(g));
    }
    {
        QSignalBlocker blockCodes(m_pCodes);
        m_pCodes->clear();
        m_pCodes->setCurrentIndex(-1);
    }
    if (k >= 0 && spec && g >= 0 && g < spec->nGroup)
        fillCodes(g, k);
    updateSetting();
}

// The code list of group g with code k selected (none when absent).
void CParmEditorUserSeq::fillCodes(int group, int code)
{
    // The selection must stay silent here too, since OnCodeChanged would overwrite the address
    // being typed.
    QSignalBlocker block(m_pCodes);
    m_pCodes->clear();
    for (const LinkEntry &e : LinkCodes(m_station.paraSpec, group, m_nHzRpmMode))
        m_pCodes->addItem(QString::fromStdString(e.text), e.data);
    m_pCodes->setCurrentIndex(m_pCodes->findData(code));
}

void CParmEditorUserSeq::updateSetting()
{
    // The button depends on the text of the selected code, so this has to run after every change
    // of the code list or its selection.
    m_pSetting->setVisible(m_pCodes->currentIndex() >= 0 && IsVoidTarget(m_pCodes->currentText().toStdString()));
}

void CParmEditorUserSeq::OnGroupChanged()
{
    const int group = m_pGroups->currentData().isValid() ? m_pGroups->currentData().toInt() : -1;
    {
        // Clearing, filling and selecting would each fire the code signal. They are blocked, and
        // OnCodeChanged is called once at the end. A group without codes ends at index -1, and the
        // address field then stays as it was.
        QSignalBlocker block(m_pCodes);
        m_pCodes->clear();
        for (const LinkEntry &e : LinkCodes(m_station.paraSpec, group, m_nHzRpmMode))
            m_pCodes->addItem(QString::fromStdString(e.text), e.data);
        m_pCodes->setCurrentIndex(m_pCodes->count() > 0 ? 0 : -1);
    }
    OnCodeChanged();
}

void CParmEditorUserSeq::OnCodeChanged()
{
    if (m_pGroups->currentIndex() < 0 || m_pCodes->currentIndex() < 0) {
        updateSetting();
        return;
    }
    const int address =
        parm::GetParmAddress(m_station, m_pGroups->currentData().toInt(), m_pCodes->currentData().toInt());
    // The flag stops this address from being taken as typed, which would rebuild the code list
    // during its own change. Nothing is sent to the drive until OnWrite.
    m_bUpdating = true;
    m_pEdit->SetValue(address);
    m_bUpdating = false;
    updateSetting();
    UpdateData();
}

void CParmEditorUserSeq::OnValueChanged()
{
    // The reverse of OnCodeChanged: a typed address moves the lists. It needs the station's
    // address base to work out the target, and an address with no target leaves the lists alone.
    if (!IsLinkParameter() || !m_station.paraSpec || !m_station.hasAddressBase)
        return;
    const auto target = TypedLinkTarget(static_cast<int>(m_pEdit->GetValue()), m_station.addressBase,
                                        m_station.paraSpec->nGroup);
    if (!target)
        return;
    {
        QSignalBlocker block(m_pGroups);
        const int at = m_pGroups->findText(
            QString::fromStdString(parm::GetGroupName(target->group, m_station.paraSpec)).trimmed());
        if (at >= 0 && m_pGroups->itemData(at).toInt() == target->group)
            m_pGroups->setCurrentIndex(at);
    }
    fillCodes(target->group, target->code);
    updateSetting();
}

void CParmEditorUserSeq::OnSetting()
{
    // Returns only when neither list has a selection. If just one is missing, -1 is passed for it
    // and the nested editor opens with nothing to edit.
    if (m_pGroups->currentIndex() < 0 && m_pCodes->currentIndex() < 0)
        return;
    // The nested editor lives on the stack and is destroyed when this method returns, so a runner
    // must be finished with it before returning.
    CParmEditorUserSeq nested(this);
    nested.SetDriver(m_pDriver);
    nested.SetStation(m_station);
    nested.SetParameter(m_pGroups->currentData().isValid() ? m_pGroups->currentData().toInt() : -1,
                        m_pCodes->currentData().isValid() ? m_pCodes->currentData().toInt() : -1);
    nested.SetHzRpmMode(m_nHzRpmMode);
    nested.SetView(m_view);
    if (g_nestedRunner)
        g_nestedRunner(nested);
    else
        nested.DoModal();
}

int CParmEditorUserSeq::ReadFromDrive()
{
    S_POINT_VAL request;
    // A failed read yields 0, which the return value alone cannot tell from a real zero. A reply
    // with rawError set still delivers its value, only with a different status text.
    if (!ReadParameter(request))
        return 0;
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailRead" : "SuccessRead");
    return request.value;
}

void CParmEditorUserSeq::OnRead()
{
    if (!parameterAt(m_station.paraSpec, m_nGroup, m_nPosition))
        return;
    m_strStatus.clear();
    m_bReadFailed = false;
    // Always asks the drive, bypassing the cached table, and replaces whatever was typed but not
    // written.
    m_nCurValue = ReadFromDrive();
    m_nValueBefore = m_nCurValue;
    ShowValue(m_nCurValue, true);
    ArrangeControls();
    UpdateData();
}

void CParmEditorUserSeq::OnWrite()
{
    // Enter comes here too: a parameter that cannot be written is never sent.
    if (!m_pWrite->isEnabled())
        return;
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    if (!info)
        return;
    m_strStatus.clear();
    const parmcore::EntryResult entry = m_nDisplay == parm::DisplayOption
                                            ? EditorOptionToSent(m_pOptions->currentIndex(), *info)
                                            : EditorValueToSent(m_pEdit->GetValue(), *info, m_nHzRpmMode);
    // Kept even when the entry is refused, so it may differ from what was last sent.
    m_nEnteredValue = entry.entered;
    if (!entry.accepted) {
        showRangeMessage(this, rangeMessageText(QString::fromLatin1(kRangeFormat), m_strMax, m_strMin));
        (m_nDisplay == parm::DisplayOption ? static_cast<QWidget *>(m_pOptions) : m_pEdit)->setFocus();
        UpdateData();
        return;
    }
    S_POINT_VAL request = makeRequest(m_station, parm::GetParmAddress(m_station, m_nGroup, m_nCode), entry.sent);
    const int result = writeRequest(m_pDriver, m_station, request);
    // Either a failed call or an error in the reply counts as failure. The method leaves before
    // m_nCurValue or the table changes, and the entry stays in the control for another try.
    if (result != 0 || request.error != 0) {
        // The table keeps the value it had.
        const QString reason = parmeditor::CParmEditor::GetCommErrorText(request.status);
        m_strStatus = QString::fromStdString(
            parmcore::ReplaceResultWord(statusText("FailWrite").toStdString(), reason.toStdString()));
        qDebug().noquote() << m_strStatus;
        UpdateData();
        return;
    }
    m_nWrittenValue = entry.sent;
    m_nCurValue = entry.sent;
    // Stored before the view is told, so a view that reads the table in OnParameterWritten finds
    // the new value.
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, entry.sent, true);
    if (CUserSeqView *view = m_view.data())
        view->OnParameterWritten(m_nGroup, m_nCode);
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailWrite" : "SuccessWrite");
    UpdateData();
}

bool CParmEditorUserSeq::takeKey(QEvent *event)
{
    // Both event paths end here, so Enter does the same thing wherever the focus is.
    return takeDialogKey(*this, event, [this] { OnWrite(); });
}

bool CParmEditorUserSeq::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event, so a key handled here does not reach keyPressEvent and
    // trigger a second write.
    if (takeKey(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CParmEditorUserSeq::keyPressEvent(QKeyEvent *event)
{
    if (!takeKey(event))
        QDialog::keyPressEvent(event);
}

} // namespace corvane::userseq
