/*
 * Turns parameter records into what an editor shows and carries single reads and writes to the
 * drive. Title fields pass through text extraction and right-trimming into option lists, while
 * numeric values are scaled and formatted for the numeric edit. For a transfer, a request is built
 * first, then handed to the read or write call, which checks that the station can be addressed
 * before it reaches a driver. Nothing is stored here between calls, but the wait cursor works on
 * the application-wide cursor stack.
 */
#include "EditorSupport.h"

#include "corvane/parmcore/FileRules.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/NumericEdit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

#include <cstring>

namespace corvane::parmeditor::detail {

QString langText(const char *section, const char *key)
{
    return QString::fromStdString(connections::programServices().GetLanguageText(section, key));
}

QString langTextOr(const char *section, const char *key, const QString &fallback)
{
    // An entry that exists but is empty counts as missing too.
    const QString text = langText(section, key);
    return text.isEmpty() ? fallback : text;
}

QString statusText(const char *key)
{
    return langText("Common Status", key);
}

// The field may be filled to its last byte without a terminator, so the length search stops at
// `size`.
QString fieldText(const char *data, std::size_t size)
{
    return QString::fromUtf8(data, qsizetype(strnlen(data, size)));
}

QString trimmedRight(const QString &text)
{
    // Leading blanks are kept, and a text of blanks only comes back empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

// Override cursors form a stack, so each object must pop exactly the one it pushed. Doing it in
// the destructor covers early returns and exceptions.
WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

namespace {

template <std::size_t N>
void putText(char (&field)[N], const std::string &text)
{
    // One byte is kept for the terminator: a field of 8 takes at most 7 bytes, and longer text is
    // cut.
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

S_POINT_VAL makeRequest(const parm::StationContext &station, int address, int value)
{
    S_POINT_VAL request;
    // Clearing the whole record first gives every field not set below a defined zero.
    std::memset(&request, 0, sizeof request);
    putText(request.channelName, station.channelName);
    putText(request.stationName, station.key);
    request.registerAddress = address;
    request.dataType = 1;
    request.value = value;
    request.error = 1;
    // 9 is the code that CommErrorKey names ErrTimeout; the request keeps it unless a driver
    // overwrites it.
    request.status = 9;
    return request;
}

bool canAddress(const parm::StationContext &station)
{
    return station.IsRegistered() || station.IsKeypad();
}

// The result points into the spec's own array, so it must not be used after the spec is gone. A
// null spec, a missing array or an index outside 0 ... nGroup - 1 gives nullptr.
const S_GROUP_INFO *groupAt(const S_PARA_SPEC *spec, int group)
{
    if (!spec || !spec->pGroup || group < 0 || group >= spec->nGroup)
        return nullptr;
    return &spec->pGroup[group];
}

const S_PARA_INFO *parameterAt(const S_PARA_SPEC *spec, int group, int position)
{
    // A bad group is caught here, so callers need only one null test for both indexes.
    const S_GROUP_INFO *g = groupAt(spec, group);
    if (!g || !g->pParam || position < 0 || position >= g->nParam)
        return nullptr;
    return &g->pParam[position];
}

DialogKey dialogKey(const QEvent *event)
{
    // A filter sees events of all kinds; the type has to be known before the cast to QKeyEvent is
    // valid.
    if (event->type() != QEvent::KeyPress)
        return DialogKey::None;
    const auto *key = static_cast<const QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return DialogKey::Enter;
    case Qt::Key_Escape:
        return DialogKey::Escape;
    default:
        return DialogKey::None;
    }
}

// Qt makes push buttons in a dialog auto-default, so Enter would click one of them. Turning that
// off leaves the key to `filter`. Only children that exist at this moment are covered, so call it
// once the dialog is fully built.
void prepareDialogKeys(QDialog &dialog, QObject &filter)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (QWidget *child : dialog.findChildren<QWidget *>())
        child->installEventFilter(&filter);
}

void showRangeMessage(QWidget *parent, const QString &text)
{
    (void)parent;
    connections::askUser(text.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

QString rangeMessageText(const QString &format, const QString &maxText, const QString &minText)
{
    // All three texts are inserted in one pass, so a percent sign inside a limit is not taken for
    // a marker. The format's lowest marker receives the maximum, the next the minimum and the
    // third the sentence.
    return format.arg(maxText, minText,
                      langTextOr("Message", "ParmEditorMsg01",
                                 QStringLiteral("Put a value between range")));
}

QString valueText(int type, int value, int decimals, const S_MSG_SPEC *msg, bool rpm)
{
    return rpm ? QString::number(value)
               : QString::fromStdString(parm::FormatValue(value, decimals, type, msg));
}

void fillOptionList(QComboBox &list, const S_MSG_SPEC *msg, int message, int maximum, int value,
                    bool numbered)
{
    // Clearing, adding and selecting would each report an index change, which a connected slot
    // could take for the user's choice.
    QSignalBlocker block(&list);
    list.clear();
    const int count = parmcore::OptionCount(msg, message, maximum);
    // A count above 0 means that OptionCount found the message, so `msg` can be dereferenced.
    const S_MSG_TITLE *titles = count > 0 ? &msg->pMsg[message] : nullptr;
    for (int i = 0; i < count; ++i) {
        const QString title = trimmedRight(fieldText(titles->pTitle[i]));
        // The title is joined on and never used as the format, so a percent sign in it stays as it
        // is. Option 3 gets the prefix " 3] ".
        list.addItem(numbered ? QString::asprintf("%2d] ", i) + title : title);
    }
    // A value without an option selects nothing instead of a wrong entry.
    list.setCurrentIndex(value >= 0 && value < count ? value : -1);
}

// An rpm value needs decimals of 0 from the caller: the division at the end does not look at
// `rpm`, and 1800 with 2 decimals would be divided by 100.
void prepareValueEdit(controls::CNumericEdit &edit, int type, int value, int decimals, bool rpm)
{
    if (type == parm::DisplayHex || type == parm::DisplayBinary) {
        const bool hex = type == parm::DisplayHex;
        edit.m_bHexMode = hex ? 1 : 0;
        edit.m_bBinaryMode = hex ? 0 : 1;
        edit.SetPositiveFormat(hex ? u"0x1.1" : u"b1.1");
        edit.SetNegativeFormat(hex ? u"0x1.1" : u"b1.1");
        // Four hexadecimal digits cover 16 bits; for binary values `decimals` serves as the number
        // of digits.
        edit.SetIntegerDigitLimit(hex ? 4 : std::max(decimals, 0));
        edit.SetFractionDigits(0);
        edit.SetValue(value);
        return;
    }
    // Both modes are reset because the same edit may have shown a hexadecimal or binary value
    // before.
    edit.m_bHexMode = 0;
    edit.m_bBinaryMode = 0;
    edit.SetPositiveFormat(u"1.1");
    edit.SetNegativeFormat(type == parm::DisplaySigned16 ? u"-1.1" : u"1.1");
    edit.SetIntegerDigitLimit(parmcore::IntegerDigitLimit(decimals));
    edit.SetFractionDigits(std::max(decimals, 0));
    // An rpm value is already a signed number of its own.
    const int shown = type == parm::DisplaySigned16 && !rpm ? parm::ToSigned16(value) : value;
    if (shown == 0)
        edit.SetValue(0.0);
    else if (decimals > 0)
        edit.SetValue(shown / parm::PowerOfTen(decimals));
    else
        edit.SetValue(shown);
}

QString attributeStatus(int attribute)
{
    // Read-only is tested first, so an attribute with both bits shows only that text.
    if (attribute & parmcore::ReadOnlyBit)
        return statusText("ReadOnly");
    if (attribute & parmcore::RunReadOnlyBit)
        return statusText("RunReadOnly");
    return QString();
}

parmcore::EntryParameter entryParameter(int display, int decimals, int minimum, int maximum,
                                        int attribute)
{
    // rpm and poles keep their defaults, so the entry rule scales by the decimals alone.
    parmcore::EntryParameter entry;
    entry.displayType = display;
    entry.decimals = decimals;
    entry.minimum = minimum;
    entry.maximum = maximum;
    entry.attribute = attribute;
    return entry;
}

int readRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                S_POINT_VAL &request)
{
    // Returns before any driver is called, leaving the request as it was built.
    if (!canAddress(station))
        return 1;
    // Declared after the check so the cursor changes only for a real transfer; it lasts until the
    // driver call has returned.
    WaitCursor wait;
    return (driver ? *driver : dispatcherDriver()).GetValue(station.busType, request);
}

int writeRequest(IParmRequestDriver *driver, const parm::StationContext &station,
                 S_POINT_VAL &request)
{
    if (!canAddress(station))
        return 1;
    WaitCursor wait;
    // A null `driver` selects the dispatcher's driver, as in readRequest, so a caller can pass its
    // own to replace it.
    return (driver ? *driver : dispatcherDriver()).SetValue(station.busType, request, 0);
}

} // namespace corvane::parmeditor::detail
