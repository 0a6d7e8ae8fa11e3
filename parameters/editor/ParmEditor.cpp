/*
 * Edits the parameter of one grid row in a modal dialog and sends it through a request driver or,
 * for the keypad kind, through the owner. Opening the dialog or moving a row runs
 * ResolveSelection, which turns the row into station, group, code and position, and then
 * LoadParameter, which needs those fields to find the parameter and its cached or freshly read
 * value. A successful read or write puts the raw value in the station's cache and formatted text
 * in the owner's grid. UpdateData then moves the strings to the labels. For link parameters the
 * value is itself an address, kept in step with two lists.
 */
#include "corvane/parmeditor/ParmEditor.h"

#include "EditorSupport.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/parmcore/ParmRules.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace corvane::parmeditor {

using namespace detail;

namespace {

class DispatcherDriver final : public IParmRequestDriver
{
public:
    int GetValue(int busType, S_POINT_VAL &request) override
    {
        // One request is passed by address, so the value and the error fields come back in the
        // caller's own object.
        return connections::dispatch::GetValue(busType, 1, &request);
    }
    int SetValue(int busType, S_POINT_VAL &request, int timeoutMs) override
    {
        return connections::dispatch::SetValue(busType, 1, &request, timeoutMs);
    }
};

constexpr const char *kSection = "Dialog Parm Editor";

} // namespace

IParmRequestDriver &dispatcherDriver()
{
    // Built on the first call and kept until the program exits, so a dialog can hold its address
    // through SetDriver.
    static DispatcherDriver driver;
    return driver;
}

// A kind other than the user group or the keypad becomes EditorOnline, so later tests of m_nKind
// deal with three cases.
CParmEditor::CParmEditor(int kind, IParmEditorOwner &owner, QWidget *parent)
    : QDialog(parent)
    , m_nKind(kind == EditorUserGroup || kind == EditorKeypad ? kind : EditorOnline)
    , m_owner(owner)
{
    buildControls();
}

CParmEditor::~CParmEditor() = default;

// The pointer is kept without taking ownership, so the driver must outlive the reads and writes of
// this dialog. Keypad requests do not use it: they go through the owner.
void CParmEditor::SetDriver(IParmRequestDriver *driver)
{
    m_pDriver = driver;
}

QString CParmEditor::GetCommErrorText(int status)
{
    // The text lookup is handed in as a function, so parmcore chooses the words for a status
    // without depending on the program services.
    return QString::fromStdString(parmcore::GetCommErrorText(
        status, [](std::string_view section, std::string_view key) {
            return connections::programServices().GetLanguageText(section, key);
        }));
}

void CParmEditor::buildControls()
{
    // The title box comes first because BuildValueControls and BuildLimitLabels make their widgets
    // its children.
    m_pTitleBox = new QGroupBox(this);
    m_pValueLabel = new QLabel(QStringLiteral("Value:"), m_pTitleBox);
    BuildValueControls();
    m_pLinkGroupLabel = new QLabel(QStringLiteral("Group:"), m_pTitleBox);
    m_pLinkGroup = new QComboBox(m_pTitleBox);
    m_pLinkGroup->setObjectName(QStringLiteral("linkGroup"));
    m_pLinkCodeLabel = new QLabel(QStringLiteral("Code:"), m_pTitleBox);
    m_pLinkCode = new QComboBox(m_pTitleBox);
    m_pLinkCode->setObjectName(QStringLiteral("linkCode"));
    BuildLimitLabels();

    auto *grid = new QGridLayout(m_pTitleBox);
    grid->addWidget(m_pLinkGroupLabel, 0, 0);
    grid->addWidget(m_pLinkGroup, 0, 1, 1, 2);
    grid->addWidget(m_pLinkCodeLabel, 1, 0);
    grid->addWidget(m_pLinkCode, 1, 1, 1, 2);
    grid->addWidget(m_pValueLabel, 2, 0);
    grid->addWidget(m_pEdit, 2, 1);
    // The option list shares its cell with the value field. UpdateControls shows one and hides the
    // other, so they do not overlap.
    grid->addWidget(m_pOptions, 2, 1);
    grid->addWidget(m_pUnit, 2, 2);
    grid->addWidget(m_pDefaultLabel, 3, 0);
    grid->addWidget(m_pDefault, 3, 1);
    grid->addWidget(m_pMaxLabel, 4, 0);
    grid->addWidget(m_pMax, 4, 1);
    grid->addWidget(m_pMinLabel, 5, 0);
    grid->addWidget(m_pMin, 5, 1);
    grid->setColumnStretch(1, 1);

    BuildStatusAndButtons(*this);
    m_pUp = new QPushButton(QStringLiteral("Up"), this);
    m_pDown = new QPushButton(QStringLiteral("Down"), this);
    BuildDialogLayout(*this, {m_pRead, m_pWrite, m_pUp, m_pDown});

    connect(m_pRead, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(m_pWrite, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnUp(); });
    connect(m_pDown, &QPushButton::clicked, this, [this] { OnDown(); });
    connect(m_pLinkGroup, &QComboBox::currentIndexChanged, this, [this] { OnLinkGroupChange(); });
    connect(m_pLinkCode, &QComboBox::currentIndexChanged, this, [this] { OnLinkCodeChange(); });
    // textChanged also fires when code changes the text, so an address set by OnLinkCodeChange
    // comes back through OnValueEditChange. The lists are updated there with their signals
    // blocked, which ends the round trip.
    connect(m_pEdit, &QLineEdit::textChanged, this, [this] { OnValueEditChange(); });

    prepareDialogKeys(*this, *this);
}

void CParmEditor::ApplyCaptions()
{
    ApplyPanelCaptions(*this, kSection);
    m_pValueLabel->setText(langTextOr(kSection, "Value", m_pValueLabel->text()));
    m_pLinkGroupLabel->setText(langTextOr(kSection, "Group", m_pLinkGroupLabel->text()));
    m_pLinkCodeLabel->setText(langTextOr(kSection, "Code", m_pLinkCodeLabel->text()));
}

int CParmEditor::DoModal()
{
    // The row is loaded before exec starts the event loop, so the dialog opens with its value in
    // place. If the value is not cached, opening waits for a read.
    OnInitDialog();
    return exec();
}

void CParmEditor::OnInitDialog()
{
    ApplyCaptions();
    m_strStatus.clear();
    controls::CHxGrid *grid = m_owner.EditorGrid();
    // Without a grid this is row 0 of 1, so both button tests below fail. In a grid of 5 rows, row
    // 4 is the last: 4 + 1 < 5 is false and Down is off. Row 1 is the top row for editing, so Up
    // needs a row above 1.
    m_nCurRow = grid ? grid->Row() : 0;
    m_nRowCount = grid ? grid->Rows() : 1;
    m_pUp->setEnabled(m_nCurRow > 1);
    m_pDown->setEnabled(m_nCurRow + 1 < m_nRowCount);
    ResolveSelection();
    LoadParameter();
}

void CParmEditor::ResolveSelection()
{
    // Taken anew for each row, since the owner's station may have changed. The keypad mark below
    // is set on this copy, not on the owner's station.
    m_station = m_owner.EditorStation();
    if (m_nKind == EditorKeypad) {
        // The keypad link answers at its own addresses, whatever station the
        // owner or the program has current.
        m_station.kind = parm::StationKind::Keypad;
    }
    const S_PARA_SPEC *spec = m_station.paraSpec;
    controls::CHxGrid *grid = m_owner.EditorGrid();
    const QString groupName = grid ? grid->TextMatrix(m_nCurRow, 0) : QString();
    const QString codeText = grid ? grid->TextMatrix(m_nCurRow, 1) : QString();

    // The group the owner has on show wins if the parameter data contains it. The user group kind
    // skips this and goes by the group name in column 0, which is also the way out when the shown
    // group is not found.
    const int shown = m_owner.ShownGroup();
    if (m_nKind != EditorUserGroup && groupAt(spec, shown))
        m_nGroup = shown;
    else
        m_nGroup = parm::FindGroupNumber(groupName.toStdString(), spec);
    bool ok = false;
    // Text that is not a whole number, such as an empty cell, gives code -1. That fails the range
    // test below, so the position becomes -1 without a call to FindParmIndex.
    const int code = codeText.trimmed().toInt(&ok);
    m_nCode = ok ? code : -1;
    // The views address the group array by the group's number.
    m_nPosition = groupAt(spec, m_nGroup) && m_nCode >= 0 && m_nCode < parm::CodesPerGroup
                      ? parm::FindParmIndex(m_nGroup, m_nCode, spec)
                      : -1;
    m_nIndex = parm::GetParmIndex(m_nGroup, m_nCode);
}

// Depends on m_nAttr and m_nRpmMode, so ask it after LoadParameter has set the mode and
// TakeParameter the attribute. Keypad values are not converted, whatever the mode.
bool CParmEditor::IsSpeedInRpm() const
{
    return m_nKind != EditorKeypad
           && parmcore::ShowsInRpm(m_nAttr, m_nRpmMode, m_station.motor1Poles,
                                   m_station.motor2Poles);
}

int CParmEditor::Poles() const
{
    return parmcore::SpeedPoles(m_nAttr, m_station.motor1Poles, m_station.motor2Poles);
}

void CParmEditor::LoadParameter()
{
    // Cleared for each load, because UpdateControls uses it to choose between the failure text and
    // the attribute's mark. A flag left from an earlier row would hold back the mark of this one.
    m_bReadFailed = false;
    m_nRpmMode = m_nKind == EditorKeypad ? 0 : m_owner.RpmDisplayMode();
    const S_PARA_SPEC *spec = m_station.paraSpec;
    const S_GROUP_INFO *group = groupAt(spec, m_nGroup);
    const S_PARA_INFO *info = parameterAt(spec, m_nGroup, m_nPosition);
    // Off until UpdateControls decides again, so text set in the value field during the load is
    // not taken by OnValueEditChange for a link address.
    m_bLink = false;
    if (!group || !info) {
        // A row without a parameter of the data file: nothing to edit.
        ClearParameter();
        m_nLoadValue = 0;
        for (QWidget *w : {static_cast<QWidget *>(m_pEdit), static_cast<QWidget *>(m_pOptions),
                           static_cast<QWidget *>(m_pLinkGroup),
                           static_cast<QWidget *>(m_pLinkCode), static_cast<QWidget *>(m_pRead),
                           static_cast<QWidget *>(m_pWrite)})
            w->setEnabled(false);
        UpdateData();
        return;
    }
    m_pRead->setEnabled(true);
    const QString groupName = trimmedRight(fieldText(group->szName));
    TakeParameter(*info);

    int cached = 0;
    bool wasRead = false;
    // A result of 0 means the cache has the value and no request is sent. Otherwise the station is
    // asked; a failed read gives 0 as the value and sets m_bReadFailed.
    if (parm::GetCachedValue(m_nGroup, m_nCode, m_station.values, &cached) == 0) {
        m_nCurValue = cached;
    } else {
        m_nCurValue = m_nKind == EditorKeypad ? ReadKeypadValue() : ReadValue();
        wasRead = true;
    }
    m_nLoadValue = m_nCurValue;

    const QString name = fieldText(m_nRpmMode == 1 ? info->szName2 : info->szName);
    m_strTitle = QStringLiteral("[%1] %2 : %3").arg(groupName).arg(m_nCode).arg(name);
    if (IsSpeedInRpm()) {
        const int poles = Poles();
        // The limits are converted in place, so each pass must start from the raw ones that
        // TakeParameter has just copied. A second conversion of the same fields would spoil them.
        m_nDefault = parmcore::RawToRpm(m_nDefault, m_nDisplay, m_nDecimal, poles);
        m_nMax = parmcore::RawToRpm(m_nMax, m_nDisplay, m_nDecimal, poles);
        m_nMin = parmcore::RawToRpm(m_nMin, m_nDisplay, m_nDecimal, poles);
        // The cache holds raw values, but ReadValue has already returned rpm. Converting a value
        // just read would apply the conversion twice.
        if (!wasRead)
            m_nCurValue = parmcore::RawToRpm(m_nCurValue, m_nDisplay, m_nDecimal, poles);
        m_strUnit = QStringLiteral("rpm");
        // Rpm values are whole numbers, hence 0 decimals here in place of m_nDecimal.
        FormatAndSetup(m_nDisplay, m_nCurValue, 0, true);
        m_strDefault = QString::number(m_nDefault);
        m_strMax = QString::number(m_nMax);
        m_strMin = QString::number(m_nMin);
    } else {
        m_strUnit = fieldText(info->szUnit);
        FormatAndSetup(m_nDisplay, m_nCurValue, m_nDecimal, true);
        m_strDefault = FormatAndSetup(m_nDisplay, m_nDefault, m_nDecimal, false);
        m_strMax = FormatAndSetup(m_nDisplay, m_nMax, m_nDecimal, false);
        m_strMin = FormatAndSetup(m_nDisplay, m_nMin, m_nDecimal, false);
    }
    // Comes after m_nCurValue is final, since the lists of a link parameter are filled from it.
    UpdateControls();
    UpdateData();
}

// Returns the display text of a value and, with prepare set, also loads the value into the control
// for its type. The default and the limits are formatted without prepare, so they do not overwrite
// the value being edited.
QString CParmEditor::FormatAndSetup(int type, int value, int decimals, bool prepare)
{
    const S_MSG_SPEC *msg = m_station.msgSpec;
    const bool rpm = IsSpeedInRpm();
    const QString text = valueText(type, value, decimals, msg, rpm);
    if (!prepare)
        return text;

    m_pEdit->SetGroupLength(0);
    if (type == parm::DisplayOption)
        fillOptionList(*m_pOptions, msg, decimals, m_nMax, value, true);
    else
        prepareValueEdit(*m_pEdit, type, value, decimals, rpm);
    return text;
}

bool CParmEditor::IsLinkParameter() const
{
    if (m_station.modelCode != 6)
        return false;
    const S_GROUP_INFO *group = groupAt(m_station.paraSpec, m_nGroup);
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    if (!group || !info)
        return false;
    const QString groupName = fieldText(group->szName);
    const QString second = fieldText(info->szName2);
    // Both words of a pair must match: a USS group with User Input is not a link. The second name
    // is tested whatever name the title shows, so the answer does not change with the rpm mode.
    return (groupName.contains(QLatin1String("USS")) && second.contains(QLatin1String("Link UserOut")))
           || (groupName.contains(QLatin1String("USF"))
               && second.contains(QLatin1String("User Input")));
}

void CParmEditor::UpdateControls()
{
    const bool option = m_nDisplay == parm::DisplayOption;
    m_bLink = IsLinkParameter();
    if (m_bLink)
        FillLinkLists();
    for (QWidget *w : {static_cast<QWidget *>(m_pLinkGroupLabel),
                       static_cast<QWidget *>(m_pLinkGroup),
                       static_cast<QWidget *>(m_pLinkCodeLabel),
                       static_cast<QWidget *>(m_pLinkCode)})
        w->setVisible(m_bLink);
    // A link is edited as a typed address even if its display type is an option, so the value
    // field wins over the option list. OnWrite makes the same choice and must stay in agreement.
    const bool edit = m_bLink || !option;
    m_pEdit->setVisible(edit);
    m_pUnit->setVisible(edit);
    m_pOptions->setVisible(!edit);

    // The attribute's mark, unless a read of this same step failed: that
    // failure is never hidden behind the mark.
    const bool readOnly = (m_nAttr & parmcore::ReadOnlyBit) != 0;
    if (!m_bReadFailed)
        m_strStatus = attributeStatus(m_nAttr);
    // Read is left out of this list, so a read-only parameter can still be read. Disabling Write
    // also stops the Enter key, because OnWrite tests the button.
    for (QWidget *w : {static_cast<QWidget *>(m_pOptions), static_cast<QWidget *>(m_pEdit),
                       static_cast<QWidget *>(m_pLinkGroup), static_cast<QWidget *>(m_pLinkCode),
                       static_cast<QWidget *>(m_pWrite)})
        w->setEnabled(!readOnly);

    for (QWidget *w : {static_cast<QWidget *>(m_pMaxLabel), static_cast<QWidget *>(m_pMax),
                       static_cast<QWidget *>(m_pMinLabel), static_cast<QWidget *>(m_pMin)})
        w->setVisible(!option);
    update();
}

void CParmEditor::FillLinkCodes(int groupIndex, int selectCode)
{
    // Clearing and adding items changes the current index, which would run OnLinkCodeChange and
    // overwrite the address in the value field. If selectCode is -1, hidden or absent, nothing
    // matches and the first item stays current, as Qt selects it when it is added to the empty
    // list.
    QSignalBlocker block(m_pLinkCode);
    m_pLinkCode->clear();
    const S_GROUP_INFO *group = groupAt(m_station.paraSpec, groupIndex);
    if (!group || !group->pParam)
        return;
    for (int i = 0; i < group->nParam; ++i) {
        const S_PARA_INFO &p = group->pParam[i];
        if (p.nAttr & parmcore::HiddenBit)
            continue;
        // The reverse of the grids: the first name in rpm mode.
        const QString name = trimmedRight(fieldText(m_nRpmMode == 1 ? p.szName : p.szName2));
        // The code travels as item data because hidden entries shift the rows. With codes 1 and 2
        // and code 1 hidden, code 2 sits in row 0.
        m_pLinkCode->addItem(QStringLiteral("[%1]%2").arg(p.nCode).arg(name), p.nCode);
        if (p.nCode == selectCode)
            m_pLinkCode->setCurrentIndex(m_pLinkCode->count() - 1);
    }
}

void CParmEditor::FillLinkLists()
{
    const S_PARA_SPEC *spec = m_station.paraSpec;
    int group = -1;
    int code = -1;
    // Group and code stay at -1 if the address does not set them. The code list is then left empty
    // by the test at the end.
    parm::SplitParmAddress(m_station, m_nCurValue, &group, &code);
    {
        // Both lists are silenced while they are rebuilt, so showing the current address does not
        // write a new one.
        QSignalBlocker blockGroups(m_pLinkGroup);
        QSignalBlocker blockCodes(m_pLinkCode);
        m_pLinkGroup->clear();
        m_pLinkCode->clear();
        m_pLinkGroup->setCurrentIndex(-1);
        if (spec && spec->pGroup) {
            for (int i = 0; i < spec->nGroup; ++i) {
                const S_GROUP_INFO &g = spec->pGroup[i];
                if (g.nAttr & parmcore::HiddenBit)
                    continue;
                m_pLinkGroup->addItem(trimmedRight(fieldText(g.szName)), g.nGroupNo);
                if (g.nGroupNo == group)
                    m_pLinkGroup->setCurrentIndex(m_pLinkGroup->count() - 1);
            }
        }
    }
    if (code >= 0 && groupAt(spec, group))
        FillLinkCodes(group, code);
}

void CParmEditor::OnLinkGroupChange()
{
    const QVariant data = m_pLinkGroup->currentData();
    if (!data.isValid())
        return;
    // The old code has no meaning in the new group, so none is asked for and the first one is
    // taken. No signal has reported that choice, hence the direct call to OnLinkCodeChange at the
    // end.
    FillLinkCodes(data.toInt(), -1);
    {
        QSignalBlocker block(m_pLinkCode);
        m_pLinkCode->setCurrentIndex(m_pLinkCode->count() > 0 ? 0 : -1);
    }
    OnLinkCodeChange();
}

void CParmEditor::OnLinkCodeChange()
{
    // For the other kinds a choice in the lists leaves the value field as it is.
    if (m_nKind != EditorOnline)
        return;
    const QVariant group = m_pLinkGroup->currentData();
    const QVariant code = m_pLinkCode->currentData();
    if (!group.isValid() || !code.isValid())
        return;
    // The address is worked out for a station, so the owner's current one is fetched before
    // GetParmAddress.
    m_station = m_owner.EditorStation();
    m_pEdit->SetValue(parm::GetParmAddress(m_station, group.toInt(), code.toInt()));
    UpdateData();
}

void CParmEditor::OnValueEditChange()
{
    if (!m_bLink)
        return;
    const double value = m_pEdit->GetValue();
    // The negated test turns away NaN as well as zero and negative numbers. The upper bound is the
    // largest int, which keeps the cast below defined.
    if (!(value > 0) || value > 2147483647.0)
        return;
    int group = -1;
    int code = -1;
    if (parm::SplitParmAddress(m_station, static_cast<int>(value), &group, &code) != 1)
        return;
    const S_PARA_SPEC *spec = m_station.paraSpec;
    // With nGroup at 10, groups 1 to 9 pass. Group 0 is refused, and so are positions past the end
    // of the array, which is indexed next.
    if (code < 0 || !spec || group < 1 || group > spec->nGroup - 1)
        return;
    if (spec->pGroup[group].nGroupNo == group) {
        QSignalBlocker block(m_pLinkGroup);
        // Hidden groups are not listed, so the row has to be searched by number. For a hidden
        // group findData gives -1 and the list shows no choice.
        m_pLinkGroup->setCurrentIndex(m_pLinkGroup->findData(group));
    }
    FillLinkCodes(group, code);
}

// Returns rpm for a speed shown in rpm and the raw value otherwise, while ReadParameter caches the
// raw one. After a failure it returns 0 and leaves the grid text alone; m_bReadFailed tells that 0
// from a real one.
int CParmEditor::ReadValue()
{
    m_station = m_owner.EditorStation();
    S_POINT_VAL request;
    if (!ReadParameter(request))
        return 0;
    const int value = request.value;
    QString text;
    int shown = value;
    if (IsSpeedInRpm()) {
        shown = parmcore::RawToRpm(value, m_nDisplay, m_nDecimal, Poles());
        text = QString::number(shown);
    } else {
        text = QString::fromStdString(
            parm::FormatParmValue(m_nGroup, m_nCode, value, m_station.paraSpec, m_station.msgSpec));
    }
    m_owner.SetCurrentValueText(m_nCurRow, text);
    // A request can succeed and still carry a rawError. The value is kept in that case, and the
    // status text differs.
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailRead" : "SuccessRead");
    return shown;
}

int CParmEditor::ReadKeypadValue()
{
    // Groups are 256 addresses apart: group 3, code 20 gives 3 * 256 + 20 = 788, to which the
    // keypad base is added. OnWrite must build the same address.
    const int address = m_nGroup * 256 + m_nCode + parm::KeypadAddressBase;
    S_POINT_VAL request = makeRequest(m_station, address, -999);
    int result;
    {
        // The scope ends the wait cursor as soon as the call returns, before the result is
        // handled.
        WaitCursor wait;
        result = m_owner.KeypadGetValue(request);
    }
    if (result != 0 || request.error != 0) {
        m_strStatus = statusText("FailRead");
        m_bReadFailed = true;
        return 0;
    }
    const int value = request.value;
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, value, true);
    m_owner.SetCurrentValueText(
        m_nCurRow, QString::fromStdString(parm::FormatParmValue(
                       m_nGroup, m_nCode, value, m_station.paraSpec, m_station.msgSpec)));
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailRead" : "SuccessRead");
    return value;
}

// Asks the station even if the value is cached, unlike LoadParameter. The limits are left alone
// because they are already in the unit shown, and a speed arrives in rpm, so it is formatted with
// 0 decimals.
void CParmEditor::OnRead()
{
    if (!parameterAt(m_station.paraSpec, m_nGroup, m_nPosition))
        return;
    m_strStatus.clear();
    m_bReadFailed = false;
    if (m_nKind == EditorKeypad) {
        m_nCurValue = ReadKeypadValue();
    } else {
        m_nCurValue = ReadValue();
    }
    m_nLoadValue = m_nCurValue;
    FormatAndSetup(m_nDisplay, m_nCurValue, IsSpeedInRpm() ? 0 : m_nDecimal, true);
    UpdateControls();
    UpdateData();
}

void CParmEditor::OnWrite()
{
    // Enter comes here too: a parameter that cannot be written is never sent.
    if (!m_pWrite->isEnabled())
        return;
    const S_PARA_INFO *info = parameterAt(m_station.paraSpec, m_nGroup, m_nPosition);
    if (!info)
        return;

    parmcore::EntryParameter entryParm =
        entryParameter(m_nDisplay, m_nDecimal, m_nMin, m_nMax, m_nAttr);
    // For a speed the limits passed in above are already in rpm, like the number the user types.
    // The flag and the poles go with them so the entry rules can work out the value to send.
    entryParm.rpm = IsSpeedInRpm();
    entryParm.poles = entryParm.rpm ? Poles() : 0;
    const bool option = m_nDisplay == parm::DisplayOption && !m_bLink;
    const parmcore::EntryResult entry =
        option ? parmcore::OptionToSent(m_pOptions->currentIndex(), entryParm)
               : parmcore::TypedToSent(m_pEdit->GetValue(), entryParm);
    // The entered value is for the grid text; the sent value goes to the station and the cache.
    // They can differ for a speed typed in rpm.
    m_nEnteredValue = entry.entered;
    // A refused entry ends here with nothing sent or cached. Focus returns to the control the
    // entry came from.
    if (!entry.accepted) {
        showRangeMessage(
            this, rangeMessageText(QStringLiteral("Max:%1\nMin:%2\n%3"), m_strMax, m_strMin));
        (option ? static_cast<QWidget *>(m_pOptions) : m_pEdit)->setFocus();
        return;
    }
    m_strStatus.clear();

    const int sent = entry.sent;
    int result = 1;
    S_POINT_VAL request;
    if (m_nKind == EditorKeypad) {
        request = makeRequest(m_station, m_nGroup * 256 + m_nCode + parm::KeypadAddressBase, sent);
        WaitCursor wait;
        result = m_owner.KeypadSetValue(request);
    } else {
        // Fetched before the address is computed, so the address and the request belong to the
        // same station.
        m_station = m_owner.EditorStation();
        request = makeRequest(m_station, parm::GetParmAddress(m_station, m_nGroup, m_nCode), sent);
        result = writeRequest(m_pDriver, m_station, request);
    }

    // The call and the answer are checked separately, and either can fail the write. The cache and
    // the grid text then keep their old value, and the reason for request.status is worked into
    // the status text.
    if (result != 0 || request.error != 0) {
        m_strStatus = QString::fromStdString(parmcore::ReplaceResultWord(
            statusText("FailWrite").toStdString(), GetCommErrorText(request.status).toStdString()));
        connections::programServices().Trace(m_strStatus.toStdString());
        UpdateData();
        return;
    }
    if (m_nKind == EditorKeypad)
        m_station.kind = parm::StationKind::Keypad;
    // The cache takes the sent value, not the entered one. LoadParameter converts cached speeds to
    // rpm, so an rpm number stored here would be converted again.
    parm::StoreParmValue(m_station, m_nGroup, m_nCode, sent, true);
    const QString text =
        entryParm.rpm ? QString::number(m_nEnteredValue)
                 : QString::fromStdString(parm::FormatParmValue(
                       m_nGroup, m_nCode, m_nEnteredValue, m_station.paraSpec, m_station.msgSpec));
    m_owner.SetCurrentValueText(m_nCurRow, text);
    m_strStatus = statusText(request.rawError != 0 ? "SuccessFailWrite" : "SuccessWrite");
    UpdateData();
}

void CParmEditor::OnUp()
{
    controls::CHxGrid *grid = m_owner.EditorGrid();
    if (!grid)
        return;
    const int current = grid->Row();
    if (current > 1) {
        grid->SetRow(current - 1);
        grid->ShowCell(current - 1, 0);
        // The row is asked back from the grid, so the buttons and ResolveSelection follow where
        // the grid really stands.
        m_nCurRow = grid->Row();
        m_strStatus.clear();
        ResolveSelection();
        LoadParameter();
    }
    m_pUp->setEnabled(m_nCurRow > 1);
    m_pDown->setEnabled(true);
}

void CParmEditor::OnDown()
{
    controls::CHxGrid *grid = m_owner.EditorGrid();
    if (!grid)
        return;
    const int current = grid->Row();
    // Rows() is a count, so the last index is one less: with 5 rows, Down stops at row 4. Moving
    // on does not write the entry of the row being left.
    const int last = grid->Rows() - 1;
    if (current < last) {
        grid->SetRow(current + 1);
        grid->ShowCell(current + 1, 0);
        m_nCurRow = grid->Row();
        m_strStatus.clear();
        ResolveSelection();
        LoadParameter();
    }
    m_pDown->setEnabled(m_nCurRow < last);
    m_pUp->setEnabled(true);
}

bool CParmEditor::takeKey(QEvent *event)
{
    // Both key routes end here, so a key caught by the filter and one that reaches the dialog are
    // handled alike.
    return takeDialogKey(*this, event, [this] { OnWrite(); });
}

bool CParmEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the event before the watched object sees it, so a control does not act
    // on the same key as well.
    if (takeKey(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CParmEditor::keyPressEvent(QKeyEvent *event)
{
    if (!takeKey(event))
        QDialog::keyPressEvent(event);
}

} // namespace corvane::parmeditor
