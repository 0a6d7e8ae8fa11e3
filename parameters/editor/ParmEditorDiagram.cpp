#include "corvane/parmeditor/ParmEditorDiagram.h"

#include "EditorSupport.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmcore/ParmRules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvane::parmeditor {

using namespace detail;

namespace {

constexpr const char *kSection = "Dialog Graphic Parm Editor";

// The page editor's own range message: "Max:%s\nMin:%s\n%s" in Korean.
const char *const kRangeFormat = "최대:%1\n최소:%2\n%3";
const char *const kRangeFallback = "Put a value between range";

} // namespace

CParmEditorDiagram::CParmEditorDiagram(IParmEditorPage &page, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
{
    buildControls();
}

CParmEditorDiagram::~CParmEditorDiagram() = default;

void CParmEditorDiagram::SetDriver(IParmRequestDriver *driver)
{
    m_pDriver = driver;
}

void CParmEditorDiagram::SetStation(parm::StationContext station)
{
    m_station = std::move(station);
}

void CParmEditorDiagram::SetParameter(int group, int code)
{
    m_nGroup = group;
    m_nCode = code;
}

void CParmEditorDiagram::buildControls()
{
    setWindowTitle(QStringLiteral("Parameter Editor - Diagram"));
    m_pTitleBox = new QGroupBox(this);
    m_pEdit = new controls::CNumericEdit(m_pTitleBox);
    m_pEdit->setObjectName(QStringLiteral("value"));
    m_pOptions = new QComboBox(m_pTitleBox);
    m_pOptions->setObjectName(QStringLiteral("options"));
    m_pUnit = new QLabel(QStringLiteral("Unit"), m_pTitleBox);
    m_pDefaultLabel = new QLabel(QStringLiteral("Default Value"), m_pTitleBox);
    m_pDefault = new QLabel(m_pTitleBox);
    m_pMaxLabel = new QLabel(QStringLiteral("Max."), m_pTitleBox);
    m_pMax = new QLabel(m_pTitleBox);
    m_pMinLabel = new QLabel(QStringLiteral("Min."), m_pTitleBox);
    m_pMin = new QLabel(m_pTitleBox);
    for (QLabel *text : {m_pDefault, m_pMax, m_pMin})
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *grid = new QGridLayout(m_pTitleBox);
    grid->addWidget(m_pEdit, 0, 0, 1, 2);
    grid->addWidget(m_pOptions, 0, 0, 1, 2);
    grid->addWidget(m_pUnit, 0, 2);
    grid->addWidget(m_pDefaultLabel, 1, 0);
    grid->addWidget(m_pDefault, 1, 1);
    grid->addWidget(m_pMaxLabel, 2, 0);
    grid->addWidget(m_pMax, 2, 1);
    grid->addWidget(m_pMinLabel, 3, 0);
    grid->addWidget(m_pMin, 3, 1);
    grid->setColumnStretch(1, 1);

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pStatus->setWordWrap(true);

    m_pRead = new QPushButton(QStringLiteral("Read"), this);
    m_pWrite = new QPushButton(QStringLiteral("Write"), this);
    m_pPrev = new QPushButton(QStringLiteral("Prev"), this);
    m_pNext = new QPushButton(QStringLiteral("Next"), this);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_pPrev, m_pNext, m_pRead, m_pWrite, m_pClose})
        buttons->addWidget(b);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pTitleBox);
    layout->addWidget(m_pStatus);
    layout->addLayout(buttons);

    connect(m_pRead, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(m_pPrev, &QPushButton::clicked, this, [this] { OnPrev(); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);

    prepareDialogKeys(*this, *this);
    UpdatePrevNext();
}

void CParmEditorDiagram::ApplyCaptions()
{
    setWindowTitle(langTextOr(kSection, "Title", windowTitle()));
    m_pMaxLabel->setText(langTextOr(kSection, "Max", m_pMaxLabel->text()));
    m_pMinLabel->setText(langTextOr(kSection, "Min", m_pMinLabel->text()));
    m_pDefaultLabel->setText(langTextOr(kSection, "Default", m_pDefaultLabel->text()));
    m_pRead->setText(langTextOr(kSection, "Button01", m_pRead->text()));
    m_pWrite->setText(langTextOr(kSection, "Button02", m_pWrite->text()));
    m_pClose->setText(langTextOr("Dialog Common", "Close", m_pClose->text()));
}

int CParmEditorDiagram::DoModal()
{
    OnInitDialog();
    return exec();
}

void CParmEditorDiagram::OnInitDialog()
{
    ApplyCaptions();
    m_strStatus.clear();
    m_nPosition = m_nCode >= 0 && m_nCode < parm::CodesPerGroup
                      ? parm::FindParmIndex(m_nGroup, m_nCode, m_station.paraSpec)
                      : -1;
    m_nIndex = parm::GetParmIndex(m_nGroup, m_nCode);
    LoadParameter();
    UpdatePrevNext();
}

void CParmEditorDiagram::UpdatePrevNext()
{
    m_pPrev->setEnabled(m_nCount > 0 && m_nCurPos > 0);
    m_pNext->setEnabled(m_nCount > 0 && m_nCurPos < m_nCount - 1);
}

void CParmEditorDiagram::LoadParameter()
{
    m_bReadFailed = false;
    const S_PARA_SPEC *spec = m_station.paraSpec;
    const S_GROUP_INFO *group = groupAt(spec, m_nGroup);
    const S_PARA_INFO *info = parameterAt(spec, m_nGroup, m_nPosition);
    if (!group || !info) {
        // A button bound to no parameter of the data file: nothing to edit.
        m_strTitle.clear();
        m_strUnit.clear();
        m_strDefault.clear();
        m_strMax.clear();
        m_strMin.clear();
        m_nDisplay = 0;
        m_nDecimal = 0;
        m_nAttr = 0;
        m_nCurValue = 0;
        for (QWidget *w : {static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pOptions),
                           static_cast<QWidget *>(m_pRead), static_cast<QWidget *>(m_pWrite)})
            w->setEnabled(false);
        UpdateData();
        return;
    }
    m_nDisplay = info->nDisplay;
    m_nDecimal = info->nDecimal;
    m_nAttr = info->nAttr;
    m_nDefault = info->nDefault;
    m_nMax = info->nMax;
    m_nMin = info->nMin;
    m_strTitle = QStringLiteral("[%1] %2 : %3")
                     .arg(fieldText(group->szName))
                     .arg(m_nCode)
                     .arg(fieldText(info->szName));
    m_strUnit = fieldText(info->szUnit);

    int cached = 0;
    if (parm::GetCachedValue(m_nGroup, m_nCode, m_station.values, &cached) == 0)
        m_nCurValue = cached;
    else
        m_nCurValue = ReadValue();
    FormatAndSetup(m_nDisplay, m_nCurValue, m_nDecimal, true);
    m_strDefault = FormatAndSetup(m_nDisplay, m_nDefault, m_nDecimal, false);
    m_strMax = FormatAndSetup(m_nDisplay, m_nMax, m_nDecimal, false);
    m_strMin = FormatAndSetup(m_nDisplay, m_nMin, m_nDecimal, false);

    // The attribute's mark, unless the read of this load failed: that
    // failure is never hidden behind the mark.
    const bool readOnly = (m_nAttr & parmcore::ReadOnlyBit) != 0;
    if (!m_bReadFailed) {
        if (readOnly)
            m_strStatus = statusText("ReadOnly");
        else if (m_nAttr & parmcore::RunReadOnlyBit)
            m_strStatus = statusText("RunReadOnly");
        else
            m_strStatus.clear();
    }
    m_pRead->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(m_pOptions), static_cast<QWidget *>(m_pEdit),
                       static_cast<QWidget *>(m_pWrite)})
        w->setEnabled(!readOnly);
    UpdateData();
}

QString CParmEditorDiagram::FormatAndSetup(int type, int value, int decimals, bool prepare)
{
    const S_MSG_SPEC *msg = m_station.msgSpec;
    const QString text = QString::fromStdString(parm::FormatValue(value, decimals, type, msg));
    if (!prepare)
        return text;

    const bool option = type == parm::DisplayOption;
    m_pOptions->setVisible(option);
    m_pEdit->setVisible(!option);
    m_pUnit->setVisible(!option);
    m_pEdit->SetGroupLength(0);
    if (option) {
        QSignalBlocker block(m_pOptions);
        m_pOptions->clear();
        const S_MSG_TITLE *titles =
            msg && msg->pMsg && decimals >= 0 && decimals < msg->nMsg ? &msg->pMsg[decimals]
                                                                      : nullptr;
        const int count = titles && titles->pTitle
                              ? int(std::min<long long>(titles->nTitles, (long long)m_nMax + 1))
                              : 0;
        for (int i = 0; i < count; ++i)
            m_pOptions->addItem(trimmedRight(fieldText(titles->pTitle[i])));
        m_pOptions->setCurrentIndex(value >= 0 && value < count ? value : -1);
        return text;
    }
    if (type == parm::DisplayHex) {
        m_pEdit->m_bHexMode = 1;
        m_pEdit->m_bBinaryMode = 0;
        m_pEdit->SetPositiveFormat(u"0x1.1");
        m_pEdit->SetNegativeFormat(u"0x1.1");
        m_pEdit->SetIntegerDigitLimit(4);
        m_pEdit->SetFractionDigits(0);
        m_pEdit->SetValue(value);
        return text;
    }
    if (type == parm::DisplayBinary) {
        m_pEdit->m_bHexMode = 0;
        m_pEdit->m_bBinaryMode = 1;
        m_pEdit->SetPositiveFormat(u"b1.1");
        m_pEdit->SetNegativeFormat(u"b1.1");
        m_pEdit->SetIntegerDigitLimit(std::max(decimals, 0));
        m_pEdit->SetFractionDigits(0);
        m_pEdit->SetValue(value);
        return text;
    }
    m_pEdit->m_bHexMode = 0;
    m_pEdit->m_bBinaryMode = 0;
    m_pEdit->SetPositiveFormat(u"1.1");
    m_pEdit->SetNegativeFormat(type == parm::DisplaySigned16 ? u"-1.1" : u"1.1");
    m_pEdit->SetIntegerDigitLimit(parmcore::IntegerDigitLimit(decimals));
    m_pEdit->SetFractionDigits(std::max(decimals, 0));
    const int shown = type == parm::DisplaySigned16 ? parm::ToSigned16(value) : value;
    if (shown == 0)
        m_pEdit->SetValue(0.0);
    else if (decimals > 0)
        m_pEdit->SetValue(shown / parm::PowerOfTen(decimals));
    else
        m_pEdit->SetValue(shown);
    return text;
}

void CParmEditorDiagram::UpdateData()
{
    m_pTitleBox->setTitle(m_strTitle);
    m_pStatus->setText(m_strStatus);
    m_pUnit->setText(m_strUnit);
    m_pMax->setText(m_strMax);
    m_pMin->setText(m_strMin);
    m_pDefault->setText(m_strDefault);
}

int CParmEditorDiagram::ReadValue()
{
    const int address = parm::GetParmAddress(m_station, m_nGroup, m_nCode);
    S_POINT_VAL request = makeRequest(m_station, address, -999);
    int result = 1;
    if (canAddress(m_station)) {
        WaitCursor wait;
        IParmRequestDriver &driver = m_pDriver ? *m_pDriver : dispatcherDriver();
        result = driver.GetValue(m_station.busType, request);
    }
    if (result != 0 || request.error != 0) {
        m_strStatus = statusText("FailRead");
        m_bReadFailed = true;
        return 0;
    }
    const int value = request.value;
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, value, true);
    m_page.SetObjectValueText(QString::fromStdString(parm::FormatParmValue(
        m_nGroup, m_nCode, value, m_station.paraSpec, m_station.msgSpec)));
    m_page.RepaintObject();
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailRead" : "SuccessRead");
    return value;
}

void CParmEditorDiagram::OnRead()
{
    if (!parameterAt(m_station.paraSpec, m_nGroup, m_nPosition))
        return;
    m_strStatus.clear();
    m_nCurValue = ReadValue();
    FormatAndSetup(m_nDisplay, m_nCurValue, m_nDecimal, true);
    UpdateData();
}

void CParmEditorDiagram::OnWrite()
{
    // Enter comes here too: a parameter that cannot be written is never sent.
    if (!m_pWrite->isEnabled())
        return;
    if (!parameterAt(m_station.paraSpec, m_nGroup, m_nPosition))
        return;

    parmcore::EntryParameter entryParm;
    entryParm.displayType = m_nDisplay;
    entryParm.decimals = m_nDecimal;
    entryParm.minimum = m_nMin;
    entryParm.maximum = m_nMax;
    entryParm.attribute = m_nAttr;
    const bool option = m_nDisplay == parm::DisplayOption;
    const parmcore::EntryResult entry =
        option ? parmcore::OptionToSent(m_pOptions->currentIndex(), entryParm)
               : parmcore::TypedToSent(m_pEdit->GetValue(), entryParm);
    m_nEnteredValue = entry.entered;
    if (!entry.accepted) {
        const QString text =
            QString::fromUtf8(kRangeFormat)
                .arg(m_strMax, m_strMin,
                     langTextOr("Message", "ParmEditorMsg01", QString::fromLatin1(kRangeFallback)));
        showRangeMessage(this, text);
        (option ? static_cast<QWidget *>(m_pOptions) : m_pEdit)->setFocus();
        return;
    }
    m_strStatus.clear();

    const int sent = entry.sent;
    S_POINT_VAL request =
        makeRequest(m_station, parm::GetParmAddress(m_station, m_nGroup, m_nCode), sent);
    int result = 1;
    if (canAddress(m_station)) {
        WaitCursor wait;
        IParmRequestDriver &driver = m_pDriver ? *m_pDriver : dispatcherDriver();
        result = driver.SetValue(m_station.busType, request, 0);
    }
    if (result != 0 || request.error != 0) {
        // The drive's value is unknown now: forget the cached one.
        parm::StoreParmValue(m_station, m_nGroup, m_nCode, 0, false);
        m_strStatus = statusText("FailWrite");
        UpdateData();
        return;
    }
    m_nWrittenValue = sent;
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, sent, true);
    m_page.SetObjectValueText(QString::fromStdString(parm::FormatParmValue(
        m_nGroup, m_nCode, m_nEnteredValue, m_station.paraSpec, m_station.msgSpec)));
    m_page.RepaintObject();
    m_page.RefreshSwitchPanels(m_nGroup, m_nCode);
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailWrite" : "SuccessWrite");
    UpdateData();
}

void CParmEditorDiagram::OnPrev()
{
    if (m_nCurPos <= 0)
        return;
    --m_nCurPos;
    LoadParameter();
    UpdatePrevNext();
}

void CParmEditorDiagram::OnNext()
{
    if (m_nCurPos >= m_nCount - 1)
        return;
    ++m_nCurPos;
    LoadParameter();
    UpdatePrevNext();
}

bool CParmEditorDiagram::takeKey(QEvent *event)
{
    switch (dialogKey(event)) {
    case DialogKey::Enter:
        OnWrite();
        return true;
    case DialogKey::Escape:
        reject();
        return true;
    default:
        return false;
    }
}

bool CParmEditorDiagram::eventFilter(QObject *watched, QEvent *event)
{
    if (takeKey(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CParmEditorDiagram::keyPressEvent(QKeyEvent *event)
{
    if (!takeKey(event))
        QDialog::keyPressEvent(event);
}

} // namespace corvane::parmeditor
