/*
 * Edits one parameter bound to an object on a diagram page, in a modal dialog. SetStation and
 * SetParameter must come before DoModal, because OnInitDialog looks up the parameter from what
 * they stored and LoadParameter then takes the cached value or reads it. Reads and writes go
 * through the request driver; a success updates the station's cache, then the page object's text,
 * and asks for a repaint. There is no rpm conversion here, so the cached number is also the one
 * the fields are formatted from.
 */
#include "corvane/parmeditor/ParmEditorDiagram.h"

#include "EditorSupport.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmcore/ParmRules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace corvane::parmeditor {

using namespace detail;

namespace {

constexpr const char *kSection = "Dialog Graphic Parm Editor";

// The page editor's own range message: "Max:%s\nMin:%s\n%s" in Korean.
const char *const kRangeFormat = "최대:%1\n최소:%2\n%3";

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

// The context is moved in, but the parameter and message data it points to are not copied and must
// stay valid while the dialog is in use. Nothing is loaded until the dialog is opened.
void CParmEditorDiagram::SetStation(parm::StationContext station)
{
    m_station = std::move(station);
}

// Stores the numbers without a check. The position that LoadParameter needs is worked out in
// OnInitDialog.
void CParmEditorDiagram::SetParameter(int group, int code)
{
    m_nGroup = group;
    m_nCode = code;
}

void CParmEditorDiagram::buildControls()
{
    setWindowTitle(QStringLiteral("Parameter Editor - Diagram"));
    m_pTitleBox = new QGroupBox(this);
    BuildValueControls();
    BuildLimitLabels();

    auto *grid = new QGridLayout(m_pTitleBox);
    grid->addWidget(m_pEdit, 0, 0, 1, 2);
    // Same cell as the value field; FormatAndSetup shows one of the two according to the display
    // type.
    grid->addWidget(m_pOptions, 0, 0, 1, 2);
    grid->addWidget(m_pUnit, 0, 2);
    grid->addWidget(m_pDefaultLabel, 1, 0);
    grid->addWidget(m_pDefault, 1, 1);
    grid->addWidget(m_pMaxLabel, 2, 0);
    grid->addWidget(m_pMax, 2, 1);
    grid->addWidget(m_pMinLabel, 3, 0);
    grid->addWidget(m_pMin, 3, 1);
    grid->setColumnStretch(1, 1);

    BuildStatusAndButtons(*this);
    m_pPrev = new QPushButton(QStringLiteral("Prev"), this);
    m_pNext = new QPushButton(QStringLiteral("Next"), this);
    BuildDialogLayout(*this, {m_pPrev, m_pNext, m_pRead, m_pWrite});

    connect(m_pRead, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(m_pPrev, &QPushButton::clicked, this, [this] { OnPrev(); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { OnNext(); });

    prepareDialogKeys(*this, *this);
    UpdatePrevNext();
}

void CParmEditorDiagram::ApplyCaptions()
{
    ApplyPanelCaptions(*this, kSection);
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
    // FindParmIndex is called for codes from 0 to CodesPerGroup - 1. Other codes get position -1,
    // so no entry is picked by an out-of-range code.
    m_nPosition = m_nCode >= 0 && m_nCode < parm::CodesPerGroup
                      ? parm::FindParmIndex(m_nGroup, m_nCode, m_station.paraSpec)
                      : -1;
    m_nIndex = parm::GetParmIndex(m_nGroup, m_nCode);
    LoadParameter();
    UpdatePrevNext();
}

void CParmEditorDiagram::UpdatePrevNext()
{
    // With a count of 0 both buttons are off. With a count of 3, position 0 allows Next, position
    // 1 allows both and position 2 allows Prev.
    m_pPrev->setEnabled(m_nCount > 0 && m_nCurPos > 0);
    m_pNext->setEnabled(m_nCount > 0 && m_nCurPos < m_nCount - 1);
}

void CParmEditorDiagram::LoadParameter()
{
    // Reset so that the choice of status text further down reflects this load and not an earlier
    // failure.
    m_bReadFailed = false;
    const S_PARA_SPEC *spec = m_station.paraSpec;
    const S_GROUP_INFO *group = groupAt(spec, m_nGroup);
    const S_PARA_INFO *info = parameterAt(spec, m_nGroup, m_nPosition);
    if (!group || !info) {
        // A button bound to no parameter of the data file: nothing to edit.
        ClearParameter();
        for (QWidget *w : {static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pOptions),
                           static_cast<QWidget *>(m_pRead), static_cast<QWidget *>(m_pWrite)})
            w->setEnabled(false);
        UpdateData();
        return;
    }
    // Must come before the calls to FormatAndSetup, which work with the display type, decimals and
    // maximum copied here.
    TakeParameter(*info);
    m_strTitle = QStringLiteral("[%1] %2 : %3")
                     .arg(fieldText(group->szName))
                     .arg(m_nCode)
                     .arg(fieldText(info->szName));
    m_strUnit = fieldText(info->szUnit);

    int cached = 0;
    // A cached value saves a request, and the page is then left as it is. ReadValue sends one and
    // gives 0 if it fails.
    if (parm::GetCachedValue(m_nGroup, m_nCode, m_station.values, &cached) == 0)
        m_nCurValue = cached;
    else
        m_nCurValue = ReadValue();
    // The first call fills the editing control. The three after it pass false and just return
    // text, so the default and the limits do not replace the current value.
    FormatAndSetup(m_nDisplay, m_nCurValue, m_nDecimal, true);
    m_strDefault = FormatAndSetup(m_nDisplay, m_nDefault, m_nDecimal, false);
    m_strMax = FormatAndSetup(m_nDisplay, m_nMax, m_nDecimal, false);
    m_strMin = FormatAndSetup(m_nDisplay, m_nMin, m_nDecimal, false);

    // The attribute's mark, unless the read of this load failed: that
    // failure is never hidden behind the mark.
    const bool readOnly = (m_nAttr & parmcore::ReadOnlyBit) != 0;
    if (!m_bReadFailed)
        m_strStatus = attributeStatus(m_nAttr);
    m_pRead->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(m_pOptions), static_cast<QWidget *>(m_pEdit),
                       static_cast<QWidget *>(m_pWrite)})
        w->setEnabled(!readOnly);
    UpdateData();
}

QString CParmEditorDiagram::FormatAndSetup(int type, int value, int decimals, bool prepare)
{
    const S_MSG_SPEC *msg = m_station.msgSpec;
    const QString text = valueText(type, value, decimals, msg);
    if (!prepare)
        return text;

    // The display type alone decides which control is seen, and the unit is hidden with the value
    // field.
    const bool option = type == parm::DisplayOption;
    m_pOptions->setVisible(option);
    m_pEdit->setVisible(!option);
    m_pUnit->setVisible(!option);
    m_pEdit->SetGroupLength(0);
    if (option)
        fillOptionList(*m_pOptions, msg, decimals, m_nMax, value, false);
    else
        prepareValueEdit(*m_pEdit, type, value, decimals);
    return text;
}

int CParmEditorDiagram::ReadValue()
{
    S_POINT_VAL request;
    // On a failed read the page keeps its old text. The 0 returned goes into the field and has to
    // be read together with the failure status.
    if (!ReadParameter(request))
        return 0;
    const int value = request.value;
    m_page.SetObjectValueText(QString::fromStdString(parm::FormatParmValue(
        m_nGroup, m_nCode, value, m_station.paraSpec, m_station.msgSpec)));
    // Comes after the new text is set, so the object is drawn with it.
    m_page.RepaintObject();
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailRead" : "SuccessRead");
    return value;
}

// Asks the drive even if a value is cached. The status set by ReadValue stays in view, because the
// attribute's mark is applied in LoadParameter and not here.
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

    const parmcore::EntryParameter entryParm =
        entryParameter(m_nDisplay, m_nDecimal, m_nMin, m_nMax, m_nAttr);
    const bool option = m_nDisplay == parm::DisplayOption;
    // An option is judged by its index in the list, a number by the value typed. The result holds
    // two values: entered for the page text and sent for the request and the cache.
    const parmcore::EntryResult entry =
        option ? parmcore::OptionToSent(m_pOptions->currentIndex(), entryParm)
               : parmcore::TypedToSent(m_pEdit->GetValue(), entryParm);
    m_nEnteredValue = entry.entered;
    // Nothing has been sent or cached yet, so the user can correct the entry and try again.
    if (!entry.accepted) {
        showRangeMessage(this,
                         rangeMessageText(QString::fromUtf8(kRangeFormat), m_strMax, m_strMin));
        (option ? static_cast<QWidget *>(m_pOptions) : m_pEdit)->setFocus();
        return;
    }
    m_strStatus.clear();

    const int sent = entry.sent;
    S_POINT_VAL request =
        makeRequest(m_station, parm::GetParmAddress(m_station, m_nGroup, m_nCode), sent);
    const int result = writeRequest(m_pDriver, m_station, request);
    // A nonzero result or a nonzero request.error counts as a failure. The grid editor keeps its
    // cached value in this case, while here it is dropped.
    if (result != 0 || request.error != 0) {
        // The drive's value is unknown now: forget the cached one.
        parm::StoreParmValue(m_station, m_nGroup, m_nCode, 0, false);
        m_strStatus = statusText("FailWrite");
        UpdateData();
        return;
    }
    m_nWrittenValue = sent;
    // The cache has the new value before the switch panels are told to refresh, so a panel that
    // looks there finds it.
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
    // Enter in a child control and Enter in the dialog itself lead to the same OnWrite.
    return takeDialogKey(*this, event, [this] { OnWrite(); });
}

bool CParmEditorDiagram::eventFilter(QObject *watched, QEvent *event)
{
    // A key taken here goes no further. Other events get QDialog's own handling, and its answer is
    // returned.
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
