// The serial settings dialog.
#include "corvane/connectionsui/DlgSerialConfig.h"

#include "DialogSupport.h"

#include "corvane/connectionsui/ConnectionsHost.h"
#include "corvane/connectionsui/DlgSerialAutoPort.h"
#include "corvane/connectionsui/PortComboBox.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/rtu/ComNames.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane::connectionsui {

namespace {

// A function-local static is built at first use, so it is ready even if another file's static
// initialisation sets the enumerator.
CDlgSerialConfig::PortEnumerator &portEnumerator()
{
    static CDlgSerialConfig::PortEnumerator enumerator;
    return enumerator;
}

// Rates and texts are matched by position: entry 6 shows "56K" and stores 57600, entry 8 shows
// "115K" and stores 115200. A new rate needs both arrays, the array size and the upper bound of
// the clamp in Apply changed together.
constexpr std::array<int, 9> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 76800, 115200};
const char *const kBaudTexts[] = {"1200", "2400", "4800", "9600", "19200", "38400", "56K", "76.8K", "115K"};

// The control ids of one link's column; 0 where the link has none.
struct ColumnIds {
    int title, port, baud, parity, dataBits, stopBits, timeout, retry, rtsBefore, rtsAfter, flow;
};
constexpr ColumnIds kRtuIds = {1241, 1018, 1021, 1030, 1027, 1024, 1012, 1015, 1039, 1036, 1033};
constexpr ColumnIds k485Ids = {1242, 1019, 1022, 1031, 1028, 1025, 1013, 1016, 1040, 1037, 1034};
constexpr ColumnIds kKeypadIds = {1243, 1020, 0, 0, 0, 0, 1014, 1017, 0, 0, 0};
constexpr int kRtuPollPeriod = 1009;

// A rate outside the table gives entry 0, 1200; 9600 gives entry 3.
int baudIndex(int rate)
{
    const auto it = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
    return it == kBaudRates.end() ? 0 : int(it - kBaudRates.begin());
}

QString portText(const char (&field)[32])
{
    return text::fromRecord(text::field(field));
}

} // namespace

// ---- set-up --------------------------------------------------------------------

CDlgSerialConfig::CDlgSerialConfig(IConnectionsHost &host, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("190"));
    auto *grid = new QGridLayout(this);
    // The decimal id becomes the object name, which is the key that Control and PortList search
    // by. An id must therefore be unique within the dialog.
    auto named = [this](QWidget *w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    auto label = [&](int id) { return named(new QLabel(this), id); };
    auto combo = [&](int id, std::initializer_list<const char *> entries) {
        auto *box = new QComboBox(this);
        for (const char *e : entries)
            box->addItem(QString::fromLatin1(e));
        return named(box, id);
    };
    auto edit = [&](int id) { return digitEdit(this, QString::number(id)); };

    // Column 0 the row titles, 1 Modbus RTU, 2 its units, 3 ZP485, 4 the
    // keypad, 5 its units.
    const int titles[] = {1231, 1232, 1233, 1234, 1235, 1236, 1237, 1238, 1239, 1240};
    // Row 0 holds the column titles, so title 0 goes to grid row 1.
    for (int row = 0; row < 10; ++row)
        grid->addWidget(label(titles[row]), row + 1, 0);
    for (int column = 0; column < 2; ++column) {
        const ColumnIds &ids = column == 0 ? kRtuIds : k485Ids;
        const int c = column == 0 ? 1 : 3;
        grid->addWidget(label(ids.title), 0, c);
        auto *ports = new CPortComboBox(this);
        grid->addWidget(named(ports, ids.port), 1, c);
        auto *baud = new QComboBox(this);
        for (const char *t : kBaudTexts)
            baud->addItem(QString::fromLatin1(t));
        grid->addWidget(named(baud, ids.baud), 2, c);
        grid->addWidget(combo(ids.parity, {"None", "Odd", "Even"}), 3, c);
        grid->addWidget(combo(ids.dataBits, {"7", "8"}), 4, c);
        grid->addWidget(combo(ids.stopBits, {"1", "2"}), 5, c);
        grid->addWidget(edit(ids.timeout), 6, c);
        grid->addWidget(combo(ids.retry, {"2", "3", "4", "5"}), 7, c);
        grid->addWidget(edit(ids.rtsBefore), 8, c);
        grid->addWidget(edit(ids.rtsAfter), 9, c);
        grid->addWidget(combo(ids.flow, {"None", "RTS"}), 10, c);
    }
    // The keypad column.
    grid->addWidget(label(kKeypadIds.title), 0, 4);
    grid->addWidget(named(new CPortComboBox(this), kKeypadIds.port), 1, 4);
    grid->addWidget(edit(kKeypadIds.timeout), 6, 4);
    grid->addWidget(combo(kKeypadIds.retry, {"2", "3", "4", "5"}), 7, 4);
    // Units: beside the RTU column, and beside the keypad column.
    grid->addWidget(label(1248), 6, 2);
    grid->addWidget(label(1249), 7, 2);
    grid->addWidget(label(1246), 8, 2);
    grid->addWidget(label(1247), 9, 2);
    grid->addWidget(label(1244), 6, 5);
    grid->addWidget(label(1245), 7, 5);
    // The RTU poll period has no visible field.
    QLineEdit *poll = edit(kRtuPollPeriod);
    // Though hidden, the edit is still filled by SetControls and checked by Apply, so the stored
    // poll period passes through it.
    poll->hide();
    grid->addWidget(poll, 11, 1);

    // Autoscan, and one OK/Close pair under each of the RTU, ZP485 and
    // keypad columns.
    auto *autoscan = new QPushButton(this);
    autoscan->setAutoDefault(false);
    grid->addWidget(named(autoscan, 1442), 12, 0);
    // Each triple is the OK id, the Close id and the grid column. The RTU pair also spans the
    // units column beside it.
    const int pairs[3][3] = {{3, 4, 1}, {1, 2, 3}, {5, 6, 4}};
    for (const auto &pair : pairs) {
        auto *box = new QHBoxLayout;
        for (int k = 0; k < 2; ++k) {
            auto *b = new QPushButton(this);
            b->setAutoDefault(false);
            named(b, pair[k]);
            box->addWidget(b);
            if (k == 0)
                connect(b, &QPushButton::clicked, this, [this] {
                    // A non-zero result means a value was refused, and the dialog then stays open
                    // for correction.
                    if (Apply() == 0)
                        accept();
                });
            else
                connect(b, &QPushButton::clicked, this, &QDialog::reject);
        }
        grid->addLayout(box, 12, pair[2], 1, pair[2] == 1 ? 2 : 1);
    }
    connect(autoscan, &QPushButton::clicked, this, &CDlgSerialConfig::OnAutoScan);
    // The port scan dialog, made for each run.
    m_autoScan = [this](CDlgSerialConfig &, int *bus, int *port) {
        CDlgSerialAutoPort scan(m_host, this);
        if (scan.exec() != QDialog::Accepted)
            return false;
        *bus = scan.m_nBus;
        *port = scan.m_nPort;
        return true;
    };

    // Links count from 1 (Modbus RTU, ZP485, keypad) while m_ports counts from 0, hence the - 1
    // throughout this class.
    for (int link = 1; link <= 3; ++link) {
        CPortComboBox *list = PortList(link);
        m_ports[link - 1].list = list;
        connect(list, &CPortComboBox::DropDown, this, [this, link] { OnDropDown(link); });
        connect(list, &CPortComboBox::CloseUp, this, [this, link] { OnCloseUp(link); });
        // activated is sent for a user's choice only, so setting the index in code does not run
        // the in-use check.
        connect(list, &QComboBox::activated, this, [this, link](int index) { OnPortChosen(link, index); });
    }
}

CDlgSerialConfig::~CDlgSerialConfig()
{
    // The lists close their pop-ups while the base class destroys them;
    // nothing of this class may answer then.
    for (const PortColumn &column : m_ports)
        if (column.list)
            disconnect(column.list, nullptr, this, nullptr);
}

// Gives null for an id without a widget. The callers that static_cast the result rely on the
// constructor having made that control with that type.
QWidget *CDlgSerialConfig::Control(int id) const
{
    return findChild<QWidget *>(QString::number(id));
}

CPortComboBox *CDlgSerialConfig::PortList(int link) const
{
    const int id = link == 1 ? kRtuIds.port : link == 2 ? k485Ids.port : kKeypadIds.port;
    return findChild<CPortComboBox *>(QString::number(id));
}

connections::S_SERIAL_SETTINGS &CDlgSerialConfig::Working(int link)
{
    return link == 1 ? m_rtu : link == 2 ? m_485 : m_keypad;
}

// Replaces the source of port numbers for all dialogs in the process; an empty function brings
// back the system's list.
void CDlgSerialConfig::SetPortEnumerator(PortEnumerator enumerator)
{
    portEnumerator() = std::move(enumerator);
}

// Also called from the port scan's worker thread, so an enumerator that is set must not touch
// widgets.
std::vector<int> CDlgSerialConfig::EnumerateSerialPorts()
{
    if (const PortEnumerator &e = portEnumerator())
        return e();
    return rtu::presentComNumbers();
}

bool CDlgSerialConfig::IsPortInUse(const QString &port)
{
    return rtu::isPortInUse(port.toStdString());
}

// The controls are reloaded from the configuration at each run, so edits dropped with Close do not
// reappear.
int CDlgSerialConfig::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// Switches more than the keypad column: units 1248 and 1249 and the OK/Close pair 3 and 4 give way
// to 1244, 1245 and the pair 5 and 6. With pair 1 and 2 hidden by OnInitDialog, one pair is
// visible at a time. The other RTU fields stay in both states.
void CDlgSerialConfig::ApplyKeypadColumn(bool shown)
{
    for (int id : {1243, 1020, 1014, 1017, 1244, 1245, 5, 6})
        Control(id)->setVisible(shown);
    for (int id : {1248, 1249, 3, 4})
        Control(id)->setVisible(!shown);
    m_keypadShown = shown;
}

// The order matters: the working copies must be read before the port lists are filled, since a
// stored port may need its own entry, and the lists must be filled before SetControls selects in
// them.
void CDlgSerialConfig::OnInitDialog()
{
    // 1. Captions, set as found.
    auto caption = [this](int id, const char *key) {
        if (auto *l = qobject_cast<QLabel *>(Control(id)))
            l->setText(m_host.Text("Communication Config", key));
    };
    setWindowTitle(m_host.Text("Communication Config", "Title"));
    const std::pair<int, const char *> captions[] = {
        {1241, "Title01"}, {1242, "Title02"}, {1243, "Title03"}, {1231, "Title04"}, {1232, "Title05"},
        {1233, "Title06"}, {1234, "Title07"}, {1235, "Title08"}, {1236, "Title09"}, {1237, "Title10"},
        {1238, "Title11"}, {1239, "Title12"}, {1240, "Title13"}, {1244, "Unit01"}, {1248, "Unit01"},
        {1245, "Unit02"},  {1249, "Unit02"},  {1246, "Unit03"},  {1247, "Unit04"}};
    for (const auto &[id, key] : captions)
        caption(id, key);
    static_cast<QPushButton *>(Control(1442))->setText(m_host.Text("Communication Config", "Autoscan"));
    for (int id : {1, 3, 5})
        static_cast<QPushButton *>(Control(id))->setText(m_host.Text("Dialog Common", "OK"));
    for (int id : {2, 4, 6})
        static_cast<QPushButton *>(Control(id))->setText(m_host.Text("Dialog Common", "Close"));

    // 2. The ZP485 column is hidden and disabled.
    for (int id : {1242, 1019, 1022, 1031, 1028, 1025, 1013, 1016, 1040, 1037, 1034, 1, 2}) {
        // Hidden controls keep their contents, so the ZP485 port still takes part in OnDropDown
        // and Apply.
        Control(id)->hide();
        Control(id)->setEnabled(false);
    }
    // 3. The keypad column follows the keypad flag.
    ApplyKeypadColumn(m_host.KeypadFlag().load());

    // 4. The working copies.
    m_host.Config().Read([this](const connections::CCommConfig::Data &d) {
        m_rtu = d.rtuSettings;
        m_485 = d.zp485Settings;
        m_keypad = d.keypadSettings;
    });
    // 5. and 6.
    for (int link = 1; link <= 3; ++link)
        FillPortList(link);
    SetControls();
    adjustSize();
}

// ---- port lists ----------------------------------------------------------------

void CDlgSerialConfig::FillPortList(int link)
{
    CPortComboBox *list = m_ports[link - 1].list;
    const QSignalBlocker block(list);
    list->clear();
    list->addItem(m_host.Text("Communication Config", "NoUse"));
    for (int number : EnumerateSerialPorts())
        list->addItem(QStringLiteral("COM%1").arg(number));
    // A stored port that is not present stays choosable.
    const QString stored = portText(Working(link).comPort);
    if (!stored.isEmpty() && list->findText(stored) <= 0)
        list->addItem(stored);
}

// An empty or unlisted port falls back to entry 0. lastAccepted is left alone, so callers that
// want a new fallback for OnPortChosen set it themselves.
void CDlgSerialConfig::ShowPort(int link, const QString &port)
{
    CPortComboBox *list = m_ports[link - 1].list;
    const QSignalBlocker block(list);
    const int index = port.isEmpty() ? 0 : list->findText(port);
    list->setCurrentIndex(index < 0 ? 0 : index);
    m_ports[link - 1].chosen = list->currentText();
}

QString CDlgSerialConfig::ChosenPort(int link) const
{
    const CPortComboBox *list = m_ports[link - 1].list;
    // Entry 0 and no selection both give an empty string, so the translated no-use caption is
    // never taken for a port name.
    return list->currentIndex() <= 0 ? QString() : list->currentText();
}

// Hides ports that the other two links have chosen: with COM3 chosen for RTU, the keypad's list
// opens without COM3. OnCloseUp puts the entries back.
void CDlgSerialConfig::OnDropDown(int link)
{
    CPortComboBox *list = m_ports[link - 1].list;
    const QSignalBlocker block(list);
    for (int other = 1; other <= 3; ++other) {
        if (other == link)
            continue;
        const QString taken = ChosenPort(other);
        if (taken.isEmpty())
            continue;
        const int index = list->findText(taken);
        // Entry 0 always stays, and so does the list's own selection, because removing the current
        // item would change the choice.
        if (index > 0 && index != list->currentIndex())
            list->removeItem(index);
    }
}

void CDlgSerialConfig::OnCloseUp(int link)
{
    // Has to be read before FillPortList, which clears the list and with it the selection.
    const QString current = ChosenPort(link);
    FillPortList(link);
    CPortComboBox *list = m_ports[link - 1].list;
    // A port chosen now that is no longer in the rebuilt list stays shown.
    if (!current.isEmpty() && list->findText(current) < 0) {
        const QSignalBlocker block(list);
        list->addItem(current);
    }
    ShowPort(link, current);
}

// Choosing entry 0 needs no check. A port in use is refused with a message such as "COM3 is
// Using..." and the list goes back to the last accepted entry, or to entry 0 if that is no longer
// listed.
void CDlgSerialConfig::OnPortChosen(int link, int index)
{
    PortColumn &column = m_ports[link - 1];
    if (index <= 0) {
        column.chosen = column.list->currentText();
        column.lastAccepted = column.chosen;
        return;
    }
    const QString port = column.list->itemText(index);
    if (IsPortInUse(port)) {
        const QString inUse = m_host.Text("Communication Config", "PortUse");
        showMessage(QStringLiteral("%1 %2").arg(port, inUse.isEmpty() ? QStringLiteral("is Using...") : inUse));
        const QSignalBlocker block(column.list);
        const int back = column.list->findText(column.lastAccepted);
        column.list->setCurrentIndex(back < 0 ? 0 : back);
        column.chosen = column.list->currentText();
        return;
    }
    column.chosen = port;
    column.lastAccepted = port;
}

// ---- values ----------------------------------------------------------------------

void CDlgSerialConfig::SetControls()
{
    auto setCombo = [this](int id, int index) {
        if (auto *box = qobject_cast<QComboBox *>(Control(id)))
            box->setCurrentIndex(std::clamp(index, 0, box->count() - 1));
    };
    auto setEdit = [this](int id, int value) {
        if (auto *e = qobject_cast<QLineEdit *>(Control(id)))
            e->setText(QString::number(value));
    };
    for (int column = 0; column < 2; ++column) {
        const ColumnIds &ids = column == 0 ? kRtuIds : k485Ids;
        const connections::S_SERIAL_SETTINGS &s = column == 0 ? m_rtu : m_485;
        setCombo(ids.baud, baudIndex(s.baudRate));
        setCombo(ids.parity, s.parity >= 0 && s.parity <= 2 ? s.parity : 0);
        setCombo(ids.dataBits, s.dataBits == 8 ? 1 : 0);
        setCombo(ids.stopBits, s.stopBits == 2 ? 1 : 0);
        // The entries begin at 2, so counts 2 to 5 become positions 0 to 3; Apply adds the 2
        // again.
        setCombo(ids.retry, s.retryCount >= 2 && s.retryCount <= 5 ? s.retryCount - 2 : 0);
        setCombo(ids.flow, s.flowControl == 1 ? 1 : 0);
        // The ZP485 edits stay blank; Apply takes nothing from that column but its port.
        if (column == 0) {
            setEdit(ids.timeout, s.responseTimeoutMs);
            setEdit(ids.rtsBefore, s.rtsDelayBeforeMs);
            setEdit(ids.rtsAfter, s.rtsDelayAfterMs);
        }
    }
    setEdit(kRtuPollPeriod, m_rtu.pollPeriodMs);
    setEdit(kKeypadIds.timeout, m_keypad.responseTimeoutMs);
    setCombo(kKeypadIds.retry,
             m_keypad.retryCount >= 2 && m_keypad.retryCount <= 5 ? m_keypad.retryCount - 2 : 0);
    for (int link = 1; link <= 3; ++link) {
        ShowPort(link, portText(Working(link).comPort));
        // The port loaded from the configuration is the first fallback for a refused choice.
        m_ports[link - 1].lastAccepted = m_ports[link - 1].list->currentText();
    }
}

// *value is written even when the check fails. An empty edit counts as 0, which passes the RTS
// delays (0 to 3000) but not the time-outs, whose lower limit is 100.
bool CDlgSerialConfig::Validate(QLineEdit *edit, int low, int high, int *value)
{
    *value = editNumber(*edit);
    if (*value >= low && *value <= high)
        return true;
    showMessage(QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high));
    edit->setFocus();
    return false;
}

// Checks, collects, then stores. Returns 1 if a value is refused and 0 otherwise, also when
// nothing differed and so nothing was saved.
int CDlgSerialConfig::Apply()
{
    auto edit = [this](int id) { return static_cast<QLineEdit *>(Control(id)); };
    auto index = [this](int id) { return static_cast<QComboBox *>(Control(id))->currentIndex(); };

    // 1. Take and check the values.
    int poll = 0, timeout = 0, before = 0, after = 0, keypadTimeout = 0;
    // The chain stops at the first refused value, so one message appears at a time. No working
    // copy has been altered yet at this point.
    if (!Validate(edit(kRtuPollPeriod), 50, 60000, &poll) || !Validate(edit(kRtuIds.timeout), 100, 10000, &timeout)
        || !Validate(edit(kRtuIds.rtsBefore), 0, 3000, &before)
        || !Validate(edit(kRtuIds.rtsAfter), 0, 3000, &after)
        || !Validate(edit(kKeypadIds.timeout), 100, 1000, &keypadTimeout))
        return 1;

    // 2.
    m_bRtuPortTurnedOff = false;
    m_b485PortTurnedOff = false;

    // The port of a link: entry 0 stores no port.
    auto takePort = [this](int link, bool *changed, bool *turnedOff) {
        connections::S_SERIAL_SETTINGS &s = Working(link);
        const QString chosen = ChosenPort(link);
        if (chosen == portText(s.comPort))
            return;
        if (chosen.isEmpty() && turnedOff)
            *turnedOff = true;
        // One byte less than the field is offered, which leaves room for the terminator.
        text::setField(s.comPort, text::toRecord(chosen, sizeof s.comPort - 1), text::FieldPolicy::Terminated);
        *changed = true;
    };
    // Comparing first keeps an untouched dialog from marking, registering and saving the settings
    // again.
    auto takeInt = [](int &field, int value, bool *changed) {
        if (field != value) {
            field = value;
            *changed = true;
        }
    };

    // 3. Modbus RTU.
    bool rtuChanged = false;
    takePort(1, &rtuChanged, &m_bRtuPortTurnedOff);
    // The clamp also turns position -1, no selection, into a valid table index.
    takeInt(m_rtu.baudRate, kBaudRates[std::size_t(std::clamp(index(kRtuIds.baud), 0, 8))], &rtuChanged);
    takeInt(m_rtu.parity, index(kRtuIds.parity), &rtuChanged);
    takeInt(m_rtu.dataBits, index(kRtuIds.dataBits) + 7, &rtuChanged);
    // The entry "1" is stored as 0 and "2" as 2; SetControls shows any value other than 2 as "1".
    takeInt(m_rtu.stopBits, index(kRtuIds.stopBits) == 1 ? 2 : 0, &rtuChanged);
    takeInt(m_rtu.pollPeriodMs, poll, &rtuChanged);
    takeInt(m_rtu.responseTimeoutMs, timeout, &rtuChanged);
    takeInt(m_rtu.retryCount, index(kRtuIds.retry) + 2, &rtuChanged);
    takeInt(m_rtu.rtsDelayBeforeMs, before, &rtuChanged);
    takeInt(m_rtu.rtsDelayAfterMs, after, &rtuChanged);
    takeInt(m_rtu.flowControl, index(kRtuIds.flow), &rtuChanged);

    // 4. ZP485: only its port can have changed.
    bool zpChanged = false;
    takePort(2, &zpChanged, &m_b485PortTurnedOff);

    // 5. The keypad link.
    bool keypadChanged = false;
    takePort(3, &keypadChanged, nullptr);
    takeInt(m_keypad.responseTimeoutMs, keypadTimeout, &keypadChanged);
    takeInt(m_keypad.retryCount, index(kKeypadIds.retry) + 2, &keypadChanged);

    // 6. Each changed link, in the order Modbus RTU, ZP485, keypad.
    connections::CCommConfig &config = m_host.Config();
    // The new settings go into the configuration before the channel is registered and the file
    // saved, so both steps come after the change. The links are independent: changing RTU and
    // keypad together saves twice.
    if (rtuChanged) {
        config.Modify([this](connections::CCommConfig::Data &d) {
            d.rtuSettings = m_rtu;
            d.setChanged(connections::CCommConfig::RtuSettingsChanged);
        });
        config.RegisterRtuChannel();
        config.SaveConfig();
    }
    if (zpChanged) {
        config.Modify([this](connections::CCommConfig::Data &d) {
            d.zp485Settings = m_485;
            d.setChanged(connections::CCommConfig::Zp485SettingsChanged);
        });
        config.Register485Channel();
        config.SaveConfig();
    }
    // The keypad link is only marked and saved; no channel is registered for it here.
    if (keypadChanged) {
        config.Modify([this](connections::CCommConfig::Data &d) {
            d.keypadSettings = m_keypad;
            d.setChanged(connections::CCommConfig::KeypadSettingsChanged);
        });
        config.SaveConfig();
    }
    return 0;
}

// Asks first, because a scan deletes the serial channels. What it finds is only shown in the port
// lists; it is stored when OK runs Apply.
void CDlgSerialConfig::OnAutoScan()
{
    const QString question = m_host.Text("Message", "ComConfigMsg06");
    if (connections::askUser(question.toStdString(), PromptButtons::OkCancel, PromptIcon::Question)
        != PromptAnswer::Ok)
        return;
    // The scan reads its base settings from the configuration, not from this dialog, so the edited
    // baud rate and parity reach it only through what Apply stores.
    Apply();
    int bus = 0, port = 0;
    if (!m_autoScan || !m_autoScan(*this, &bus, &port))
        return;
    // An accepted scan clears the port of each link first, so the found port cannot remain chosen
    // for two links.
    for (int link = 1; link <= 3; ++link)
        ShowPort(link, QString());
    // The bus number doubles as the link number here, and the keypad link is never a scan result.
    if (bus == 1 || bus == 2) {
        CPortComboBox *list = m_ports[bus - 1].list;
        const QString wanted = QStringLiteral("COM%1").arg(port);
        // For bus 1 and port 4 the RTU list shows COM4, or entry 0 if COM4 is not in the list.
        ShowPort(bus, list->findText(wanted) > 0 ? wanted : QString());
    }
}

} // namespace corvane::connectionsui
