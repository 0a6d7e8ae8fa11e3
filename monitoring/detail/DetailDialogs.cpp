// The parameter control and custom min/max dialogs of the detail view.
#include "corvane/detail/DetailDialogs.h"

#include "corvane/detail/NodeDetailForm.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QDoubleValidator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cstring>

namespace corvane::detail {

namespace {

// The numeric id becomes the object name, by which the widget can be found. The parent owns the
// label and deletes it.
QLabel *makeLabel(QWidget *parent, int id, QRect geometry)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::number(id));
    l->setGeometry(geometry);
    return l;
}

QPushButton *makeButton(QWidget *parent, int id, QRect geometry)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::number(id));
    b->setGeometry(geometry);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit field
    // would then press one of them.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Parameter control
// ---------------------------------------------------------------------------

CNodeDetailControlDlg::CNodeDetailControlDlg(CNodeDetailForm &view) : QDialog(&view), m_view(view)
{
    setObjectName(QStringLiteral("359"));
    setWindowTitle(QStringLiteral("Parameter Control"));
    setFixedSize(330, 210);
    m_nameBox = new QGroupBox(this);
    m_nameBox->setObjectName(QStringLiteral("1057"));
    m_nameBox->setGeometry(10, 5, 310, 150);
    // Captions and button texts stay blank here; PrepareItem fills them from the language texts
    // for each item.
    m_maxCaption = makeLabel(m_nameBox, 1283, QRect(10, 22, 80, 20));
    m_max = makeLabel(m_nameBox, 1061, QRect(95, 22, 200, 20));
    m_minCaption = makeLabel(m_nameBox, 1284, QRect(10, 44, 80, 20));
    m_min = makeLabel(m_nameBox, 1063, QRect(95, 44, 200, 20));
    m_defaultCaption = makeLabel(m_nameBox, 1256, QRect(10, 66, 80, 20));
    m_default = makeLabel(m_nameBox, 1065, QRect(95, 66, 200, 20));
    m_edit = new controls::CNumericEdit(m_nameBox);
    m_edit->setObjectName(QStringLiteral("1053"));
    m_edit->setGeometry(10, 92, 190, 24);
    m_unit = makeLabel(m_nameBox, 1059, QRect(205, 92, 100, 24));
    m_result = makeLabel(m_nameBox, 1067, QRect(10, 122, 295, 20));
    m_read = makeButton(this, 1045, QRect(10, 170, 95, 28));
    m_write = makeButton(this, 1047, QRect(115, 170, 95, 28));
    m_close = makeButton(this, 2, QRect(225, 170, 95, 28));
    // Read and Write leave the dialog open so that they can be repeated; only Close ends it.
    connect(m_read, &QPushButton::clicked, this, [this] { OnRead(); });
    connect(m_write, &QPushButton::clicked, this, [this] { OnWrite(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

CNodeDetailControlDlg::~CNodeDetailControlDlg() = default;

QString CNodeDetailControlDlg::ResultText() const { return m_result->text(); }
QString CNodeDetailControlDlg::MaximumText() const { return m_max->text(); }
QString CNodeDetailControlDlg::MinimumText() const { return m_min->text(); }
QString CNodeDetailControlDlg::DefaultText() const { return m_default->text(); }

// Returns the display text of a raw value and, with setEdit, also loads the value into the edit
// field. PrepareItem formats the limits and the default with setEdit off, so they leave the
// field's value and mode alone.
QString CNodeDetailControlDlg::FormatRawValue(int displayType, int raw, int decimals, bool setEdit)
{
    m_edit->SetGroupLength(0);
    if (displayType == parm::DisplayHex) {
        if (setEdit) {
            // The one edit field serves items of every display type, so each branch sets both mode
            // flags, both formats and both digit settings. Leaving one out would carry over the
            // setting of the item shown before.
            m_edit->m_bHexMode = 1;
            m_edit->m_bBinaryMode = 0;
            m_edit->SetPositiveFormat(u"0x1.1");
            m_edit->SetNegativeFormat(u"0x1.1");
            m_edit->SetIntegerDigitLimit(4);
            m_edit->SetFractionDigits(0);
            m_edit->SetValue(raw);
            m_edit->m_dRestoreValue = raw;
        }
        // Four digits is the minimum width: 0xFF gives "0x00FF", and a value above 0xFFFF prints
        // more digits.
        return QString::asprintf("0x%04X", static_cast<unsigned>(raw));
    }
    if (displayType == parm::DisplayBinary) {
        if (setEdit) {
            // Binary items use the edit's binary mode, the bit count as
            // its digits.
            m_edit->m_bHexMode = 0;
            m_edit->m_bBinaryMode = 1;
            m_edit->SetPositiveFormat(u"b1.1");
            m_edit->SetNegativeFormat(u"b1.1");
            // For a binary item `decimals` holds the number of bits, not decimal places; 0 or less
            // means no limit.
            m_edit->SetIntegerDigitLimit(decimals > 0 ? decimals : controls::CNumericInput::NoDigitLimit);
            m_edit->SetFractionDigits(0);
            m_edit->SetValue(raw);
            m_edit->m_dRestoreValue = raw;
        }
        return QString::fromStdString(parm::FormatValue(raw, decimals, parm::DisplayBinary, nullptr));
    }
    // Only the signed type reinterprets the low 16 bits: 0xFF83 becomes -125 there and stays 65411
    // for the other decimal types.
    const int value = displayType == parm::DisplaySigned16 ? parm::ToSigned16(raw) : raw;
    if (setEdit) {
        m_edit->m_bHexMode = 0;
        m_edit->m_bBinaryMode = 0;
        m_edit->SetPositiveFormat(u"1.1");
        // Only signed items have a format with a minus sign.
        m_edit->SetNegativeFormat(displayType == parm::DisplaySigned16 ? u"-1.1" : u"1.1");
        m_edit->SetIntegerDigitLimit(parmcore::IntegerDigitLimit(decimals));
        m_edit->SetFractionDigits(decimals > 0 ? decimals : 0);
        // The edit holds the scaled value, not the raw one, so OnWrite has to convert it back
        // through TypedToSent.
        const double shown = decimals > 0 ? value / parm::PowerOfTen(decimals) : value;
        m_edit->SetValue(shown);
        m_edit->m_dRestoreValue = shown;
    }
    return QString::fromStdString(parm::FormatDecimal(value, decimals));
}

void CNodeDetailControlDlg::Prepare(int slot, int currentRaw)
{
    PrepareItem(m_view.Slot(slot), currentRaw);
}

// Copies what is needed from the slot into members, so that OnRead and OnWrite work on this item
// without consulting the slot again. It has to run before either of them, since the address, type
// and limits come from here.
void CNodeDetailControlDlg::PrepareItem(const connections::_MON_PARM &s, int currentRaw)
{
    m_address = s.address;
    m_current = currentRaw;
    auto t = [this](const char *key) {
        return m_view.Host().LanguageText(QStringLiteral("Dialog Node Detail Parm Editor"), QString::fromLatin1(key));
    };
    setWindowTitle(t("Title"));
    m_maxCaption->setText(t("Max"));
    m_minCaption->setText(t("Min"));
    m_defaultCaption->setText(t("Default"));
    m_read->setText(t("Button01"));
    m_write->setText(t("Button02"));
    m_close->setText(m_view.Host().LanguageText(QStringLiteral("Dialog Common"), QStringLiteral("Close")));

    m_unit->setText(text::fromRecord(text::field(s.unit)));
    m_nameBox->setTitle(text::fromRecord(text::field(s.name)));
    m_type = s.displayType;
    m_decimals = s.decimals;
    m_flags = s.flags;
    // The limits and the default are kept raw; they are scaled only for display, and OnWrite hands
    // them on raw for the range check.
    m_maximum = s.gaugeMax;
    m_minimum = s.gaugeMin;
    m_defaultValue = s.carriedValue;
    m_max->setText(FormatRawValue(m_type, m_maximum, m_decimals, false));
    m_min->setText(FormatRawValue(m_type, m_minimum, m_decimals, false));
    m_default->setText(FormatRawValue(m_type, m_defaultValue, m_decimals, false));
    // This is the one call here that loads the edit field, with the current value. It relies on
    // the type and decimals set above.
    FormatRawValue(m_type, m_current, m_decimals, true);
    // Removes the outcome of a write made for the item shown before.
    m_result->clear();
}

void CNodeDetailControlDlg::OnRead()
{
    connections::CParmOnlineMap *registry = m_view.Host().Registry();
    // Without an item or a registry there is nothing to read, and the field stays as it is.
    if (m_address == 0 || !registry)
        return;
    int value = 0;
    // A return of 0 means the value was found. It then replaces whatever was typed; on any other
    // return the current value and the typed text both stay.
    if (registry->GetMonitorValue(m_view.BoundKey().toStdString(), m_address, &value) == 0) {
        m_current = value;
        FormatRawValue(m_type, m_current, m_decimals, true);
    }
}

// Checks the typed value, sends it to the drive and reports the outcome in the result label.
// m_current changes only after a successful write, so it remains the value to fall back to.
void CNodeDetailControlDlg::OnWrite()
{
    parmcore::EntryParameter parm;
    parm.displayType = m_type;
    parm.decimals = m_decimals;
    parm.minimum = m_minimum;
    parm.maximum = m_maximum;
    // Of the item's flags only the zero-allowed bit reaches the check.
    parm.attribute = m_flags & parmcore::ZeroAllowedBit;
    const parmcore::EntryResult entry = parmcore::TypedToSent(m_edit->GetValue(), parm);
    // Nothing has been sent at this point. The typed text is left in place so the user can correct
    // it.
    if (!entry.accepted) {
        const QString msg = m_view.LanguageTextOr("Message", "NodeDetailMsg01", "Put a value between range");
        CNodeDetailForm::Tell(QStringLiteral("Max:%1\nMin:%2\n%3").arg(m_max->text(), m_min->text(), msg));
        m_edit->setFocus();
        return;
    }
    S_POINT_VAL request;
    // Gives the fields not set below a defined value of 0.
    std::memset(&request, 0, sizeof request);
    text::setField(request.channelName, m_view.ChannelName().toStdString(), text::FieldPolicy::Terminated);
    text::setField(request.stationName, m_view.BoundKey().toStdString(), text::FieldPolicy::Terminated);
    request.registerAddress = m_address;
    request.dataType = 1;
    request.value = entry.sent;
    // A call the dispatcher refuses leaves the record as preset: failed.
    request.error = 1;
    request.status = 9;
    // The request also carries the answer: its error and rawError are examined after the call.
    const int result = m_view.Host().Driver().SetValue(m_view.BoundBus(), request, 0);
    auto status = [this](const char *key) {
        return m_view.Host().LanguageText(QStringLiteral("Common Status"), QString::fromLatin1(key));
    };
    // Both the return value and the record must report success. Otherwise the edit goes back to
    // the last known value, and the typed one is dropped.
    if (result != 0 || request.error != 0) {
        FormatRawValue(m_type, m_current, m_decimals, true);
        m_edit->setFocus();
        m_result->setText(status("FailWrite"));
        return;
    }
    // The entry result holds the value in two forms: `sent` went into the request, while `entered`
    // is kept here as the new current value for display.
    m_current = entry.entered;
    FormatRawValue(m_type, m_current, m_decimals, true);
    // A non-zero rawError alone does not undo the write: the new value is kept and only the status
    // text differs.
    m_result->setText(status(request.rawError != 0 ? "SuccessFailWrite" : "SuccessWrite"));
}

// ---------------------------------------------------------------------------
// Custom min/max
// ---------------------------------------------------------------------------

CCustomMinMaxConfig::CCustomMinMaxConfig(CNodeDetailForm &view, int gauge)
    : QDialog(&view), m_view(view), m_gauge(gauge)
{
    setObjectName(QStringLiteral("361"));
    setWindowTitle(QStringLiteral("Custom Min/Max"));
    setFixedSize(300, 170);
    m_nameBox = new QGroupBox(this);
    m_nameBox->setObjectName(QStringLiteral("1286"));
    m_nameBox->setGeometry(10, 5, 280, 115);
    m_maxLabel = makeLabel(m_nameBox, 1283, QRect(10, 22, 120, 22));
    m_maxEdit = new QLineEdit(m_nameBox);
    m_maxEdit->setObjectName(QStringLiteral("1289"));
    m_maxEdit->setGeometry(140, 22, 130, 24);
    m_minLabel = makeLabel(m_nameBox, 1284, QRect(10, 60, 120, 22));
    m_minEdit = new QLineEdit(m_nameBox);
    m_minEdit->setObjectName(QStringLiteral("1287"));
    m_minEdit->setGeometry(140, 60, 130, 24);
    // The C locale fixes the decimal point as a dot on every system, matching how showRange writes
    // the numbers and OnOK reads them.
    for (QLineEdit *e : {m_maxEdit, m_minEdit}) {
        auto *validator = new QDoubleValidator(e);
        validator->setLocale(QLocale::c());
        validator->setNotation(QDoubleValidator::StandardNotation);
        e->setValidator(validator);
    }
    m_ok = makeButton(this, 1, QRect(60, 130, 100, 28));
    m_cancel = makeButton(this, 2, QRect(170, 130, 100, 28));
    m_ok->setText(view.LanguageTextOr("Dialog Min_Max", "ButtonOK", "Set"));
    m_cancel->setText(view.LanguageTextOr("Dialog Min_Max", "ButtonCancel", "Close"));
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CCustomMinMaxConfig::~CCustomMinMaxConfig() = default;

// Sets the members and both fields together. OnOK also uses it to put back the old range after a
// rejected entry.
void CCustomMinMaxConfig::showRange(double maximum, double minimum)
{
    m_maximum = maximum;
    m_minimum = minimum;
    // Fifteen significant digits without trailing zeros: 47.25 appears as "47.25", not padded.
    m_maxEdit->setText(QLocale::c().toString(maximum, 'g', 15));
    m_minEdit->setText(QLocale::c().toString(minimum, 'g', 15));
}

// The two texts are more than labels: OnOK parses their leading number as the permitted limits.
// They must therefore begin with the number, as in "12.34 Hz".
void CCustomMinMaxConfig::SetItem(const QString &name, const QString &maxText, const QString &minText,
                                  double maximum, double minimum)
{
    m_nameBox->setTitle(name);
    m_maxText = maxText;
    m_minText = minText;
    m_maxLabel->setText(maxText);
    m_minLabel->setText(minText);
    showRange(maximum, minimum);
}

void CCustomMinMaxConfig::OnOK()
{
    // The old range serves twice: to restore the fields after a rejected entry, and to tell which
    // ends have changed.
    const double oldMax = m_maximum;
    const double oldMin = m_minimum;
    bool maxOk = false;
    bool minOk = false;
    const double maximum = QLocale::c().toDouble(m_maxEdit->text().trimmed(), &maxOk);
    const double minimum = QLocale::c().toDouble(m_minEdit->text().trimmed(), &minOk);
    // The focus goes to the field that failed, the maximum if both did. Unlike the checks below,
    // this one keeps the typed text.
    if (!maxOk || !minOk) {
        CNodeDetailForm::Tell(QStringLiteral("Please enter a number."));
        (maxOk ? m_minEdit : m_maxEdit)->setFocus();
        return;
    }
    // The limits themselves are allowed: with a label of "50 %" a maximum of 50 passes and 50.5 is
    // rejected.
    if (maximum > text::parseDoublePrefix(m_maxText.toStdString())
        || minimum < text::parseDoublePrefix(m_minText.toStdString())) {
        CNodeDetailForm::Tell(m_view.LanguageTextOr("Dialog Min_Max", "Msg01", "Put a value between range"));
        showRange(oldMax, oldMin);
        return;
    }
    // Equal ends are rejected too, since they would leave the gauge no span. Written as a
    // negation, the test also catches NaN.
    if (!(maximum > minimum)) {
        CNodeDetailForm::Tell(
            m_view.LanguageTextOr("Dialog Min_Max", "Msg02", "Max value must be greater than Min Value"));
        showRange(oldMax, oldMin);
        return;
    }
    m_maximum = maximum;
    m_minimum = minimum;
    // m_gauge counts from 1, while the view's gauges are indexed from 0.
    instruments::CAngularGauge *gauge = m_view.Gauge(m_gauge - 1);
    // Only an end that changed is passed to the gauge.
    if (maximum != oldMax)
        gauge->SetMaximum(maximum);
    if (minimum != oldMin)
        gauge->SetMinimum(minimum);
    // The range is stored even when neither end changed, so pressing the button on the values
    // shown still records them as the custom range.
    m_view.StoreGaugeRange(m_gauge, maximum, minimum);
    accept();
}

} // namespace corvane::detail
