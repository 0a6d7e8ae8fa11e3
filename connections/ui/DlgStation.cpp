// The add-drive dialogs.
#include "corvane/connectionsui/DlgStation.h"

#include "DialogSupport.h"

#include "corvane/connectionsui/ConnectionsHost.h"
#include "corvane/connectionsui/IpAddressEdit.h"
#include "corvane/connectionsui/ThreadAddStation.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/shell/MainFrame.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace corvane::connectionsui {

namespace {

// A push button in a QDialog has autoDefault on by default, and Enter would then click one. With
// it off, the dialogs' keyPressEvent decides what Enter does.
QPushButton *button(QWidget *parent, const char *id)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

// Keeps a button or message from showing blank when the host returns an empty text for it.
QString orFallback(const QString &text, const char *fallback)
{
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The frame's status pane 32974 gets a width for the scan's texts.
void widenStatusPane(shell::CMainFrame &frame, int width)
{
    if (QLabel *pane = frame.StatusPane(shell::CMainFrame::IdPaneStatusText))
        pane->setFixedWidth(width);
}

} // namespace

// ---- Modbus TCP -----------------------------------------------------------------

CDlgStationTCP::CDlgStationTCP(IConnectionsHost &host, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
{
    // Object names are plain numbers and unique only within one dialog: 1043 is the port here but
    // the station number in the serial dialog, so look controls up from their own dialog.
    setObjectName(QStringLiteral("191"));
    auto *grid = new QGridLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("1129"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1041"));
    m_radioSingle = new QRadioButton(this);
    m_radioSingle->setObjectName(QStringLiteral("1190"));
    m_radioRange = new QRadioButton(this);
    m_radioRange->setObjectName(QStringLiteral("1191"));
    m_single = new CIpAddressEdit(this);
    m_single->setObjectName(QStringLiteral("1007"));
    m_port = digitEdit(this, QStringLiteral("1043"));
    // The port field stays hidden, but its text is still read for single adds and for scans; 502
    // is the standard Modbus TCP port.
    m_port->setText(QStringLiteral("502"));
    m_port->hide();
    m_rangeStart = new CIpAddressEdit(this);
    m_rangeStart->setObjectName(QStringLiteral("1008"));
    m_rangeEnd = digitEdit(this, QStringLiteral("1192"));
    m_rangeEnd->setText(QStringLiteral("0"));
    m_rangeEnd->setMaximumWidth(50);
    m_rangeDisplay = new QLineEdit(QStringLiteral("0   .   0   .   0"), this);
    m_rangeDisplay->setObjectName(QStringLiteral("1199"));
    m_rangeDisplay->setReadOnly(true);
    m_ok = button(this, "1");
    m_close = button(this, "2");
    m_scanCancel = button(this, "1116");
    m_scanCancel->hide();

    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 2);
    grid->addWidget(m_radioSingle, 1, 0);
    grid->addWidget(m_single, 1, 1, 1, 2);
    grid->addWidget(m_radioRange, 2, 0);
    grid->addWidget(m_rangeStart, 2, 1, 1, 2);
    // Reads as one address: the mirrored first three octets, a dot, then the typed last octet. A
    // range thus can't leave the start's first three octets.
    auto *end = new QHBoxLayout;
    end->addWidget(m_rangeDisplay, 1);
    end->addWidget(new QLabel(QStringLiteral("."), this));
    end->addWidget(m_rangeEnd);
    grid->addLayout(end, 3, 1, 1, 2);
    grid->addWidget(m_port, 4, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_scanCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    grid->addLayout(buttons, 5, 0, 1, 3);

    // clicked fires for user clicks, not for setChecked(), so ApplyMode can set the radios without
    // coming back here.
    connect(m_radioSingle, &QRadioButton::clicked, this, [this] { SetMode(1); });
    connect(m_radioRange, &QRadioButton::clicked, this, [this] { SetMode(0); });
    connect(m_rangeStart, &CIpAddressEdit::FieldChanged, this, [this](int, int value) {
        if (value >= 0 && value <= 255)
            MirrorRangeStart();
    });
    connect(m_ok, &QPushButton::clicked, this, &CDlgStationTCP::OnBnClickedOk);
    connect(m_close, &QPushButton::clicked, this, &CDlgStationTCP::reject);
    connect(m_scanCancel, &QPushButton::clicked, this, &CDlgStationTCP::OnScanCancel);
}

CDlgStationTCP::~CDlgStationTCP()
{
    // The stop request must come first: resetting the worker joins its thread, which would
    // otherwise run through the rest of the range. The worker also reads m_stop by reference, so
    // it has to end before the members do.
    m_stop = true;
    m_worker.reset();
}

void CDlgStationTCP::MirrorRangeStart()
{
    m_rangeDisplay->setText(QStringLiteral("%1   .   %2   .   %3")
                                .arg(m_rangeStart->Octet(0))
                                .arg(m_rangeStart->Octet(1))
                                .arg(m_rangeStart->Octet(2)));
}

void CDlgStationTCP::OnInitDialog()
{
    // With the keep flag set, name, port and range end survive from the last opening. The two
    // address fields aren't reset in either case.
    if (m_nKeepEntries == 0) {
        m_name->clear();
        m_port->setText(QStringLiteral("502"));
        m_rangeEnd->setText(QStringLiteral("0"));
    }
    setWindowTitle(m_host.Text("TCP Station", "Title"));
    m_label->setText(m_host.Text("TCP Station", "Title01"));
    m_radioSingle->setText(m_host.Text("TCP Station", "Title02"));
    m_radioRange->setText(m_host.Text("TCP Station", "Title03"));
    m_ok->setText(m_host.Text("TCP Station", "OK"));
    m_close->setText(m_host.Text("TCP Station", "Cancel"));
    m_scanCancel->setText(orFallback(m_host.Text("TCP Station", "ScanCancel"), "Scan Cancel"));
    ApplyMode();
}

// Captions and entries are set up on each exec(), as the dialog can be opened repeatedly; show()
// or open() would skip this.
int CDlgStationTCP::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CDlgStationTCP::SetMode(int mode)
{
    // 0 is the range and anything else the single address; the serial dialog numbers its modes
    // differently.
    m_mode = mode == 0 ? 0 : 1;
    ApplyMode();
}

void CDlgStationTCP::ApplyMode()
{
    m_radioSingle->setChecked(m_mode == 1);
    m_radioRange->setChecked(m_mode == 0);
    m_single->setEnabled(m_mode == 1);
    m_rangeStart->setEnabled(m_mode == 0);
    m_rangeEnd->setEnabled(m_mode == 0);
}

void CDlgStationTCP::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed so that QDialog doesn't close on it. Enter acts as OK, but only while OK
    // is enabled, because a scan disables that button.
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (m_ok->isEnabled())
            OnBnClickedOk();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDlgStationTCP::closeEvent(QCloseEvent *event)
{
    // m_worker is set from the start of a scan until OnScanDone, so it doubles as the mark of a
    // running scan. Ignoring the event keeps the window open for that time.
    if (m_worker) {
        reject();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CDlgStationTCP::reject()
{
    if (m_worker) {
        // A close during a scan is its stop request; the dialog ends once
        // the worker is done, when the program is closing.
        m_stop = true;
        m_scanCancel->setEnabled(false);
        if (m_host.Flags().closing.load())
            m_closeWhenDone = true;
        return;
    }
    // Makes the next OK ask the host for its current frame.
    m_frame = nullptr;
    QDialog::reject();
}

void CDlgStationTCP::OnBnClickedOk()
{
    const QString address = m_mode == 1 ? m_single->Text() : m_rangeStart->Text();
    const QString name = m_name->text();
    if (isAccessWord(name, accessWord("MakerGroupWord", QStringLiteral("quintela")))) {
        if (!m_host.MakerGroupFlag().load()) {
            showMessage(QStringLiteral("Show MakerGroup"));
            m_host.MakerGroupFlag() = true;
            m_host.RefreshTree();
        }
        accept();
        return;
    }
    if (isAccessWord(name, accessWord("KeypadWord", QStringLiteral("morvix")))) {
        if (!m_host.KeypadFlag().load()) {
            showMessage(QStringLiteral("Show Keypad"));
            m_host.KeypadFlag() = true;
        }
        accept();
        return;
    }
    if (isAccessWord(name, QStringLiteral("version"))) {
        // These are the compile date and time of this source file, so a build that doesn't
        // recompile it shows the older values.
        showMessage(QStringLiteral("Last Release Date\n%1\n%2")
                        .arg(QString::fromLatin1(__DATE__), QString::fromLatin1(__TIME__)));
        accept();
        return;
    }
    // Text() is built from the numeric octets, so leading zeros in a field don't defeat this
    // comparison. In range mode the start address is tested.
    if (address == QLatin1String("0.0.0.0")) {
        showMessage(orFallback(m_host.Text("TCP Station", "Msg01"), "Insert Station IP Address"));
        return;
    }
    if (m_mode == 0) {
        const int startLast = m_rangeStart->Octet(3);
        int last = editNumber(*m_rangeEnd);
        if (last < startLast) {
            showMessage(QStringLiteral("%1\n%2").arg(startLast).arg(
                orFallback(m_host.Text("TCP Station", "Msg02"), "Insert bigger address")));
            m_rangeEnd->setFocus();
            return;
        }
        if (last > 255) {
            last = 255;
            m_rangeEnd->setText(QStringLiteral("255"));
        }
    }
    WaitCursor wait;
    StartAdd();
}

// Returns the add's own result for a single address, which runs on the GUI thread. For a range it
// returns 1 at once, whether a worker was started or already running, so it says nothing about the
// stations.
int CDlgStationTCP::StartAdd()
{
    if (!m_frame)
        m_frame = m_host.Frame();
    shell::CMainFrame *frame = m_frame.data();
    if (m_mode == 1) {
        if (frame)
            frame->Registry().SetQuiet(false);
        return AddTcpStation(m_single->Text());
    }
    const QString status = orFallback(m_host.Text("TCP Station", "Msg03"), "Searching");
    if (frame) {
        // Both paths set the quiet state explicitly, so neither depends on what the previous add
        // left behind.
        frame->Registry().SetQuiet(true);
        widenStatusPane(*frame, 250);
        frame->PostStatusText(status);
    }
    // The fields are disabled only once the worker's posted call arrives, so a second OK can still
    // get here. Going on would clear a pending stop request and block the GUI while the old worker
    // is joined.
    if (m_worker)
        return 1;
    CThreadAddStation::Job job;
    job.tcp = true;
    job.octet1 = m_rangeStart->Octet(0);
    job.octet2 = m_rangeStart->Octet(1);
    job.octet3 = m_rangeStart->Octet(2);
    job.first = m_rangeStart->Octet(3);
    job.last = std::min(editNumber(*m_rangeEnd), 255);
    job.port = editNumber(*m_port);
    job.name = m_name->text();
    job.status = status;
    // The callbacks are posted to the GUI thread and may still be queued when the dialog is
    // destroyed; the QPointer then turns them into no-ops.
    const QPointer<CDlgStationTCP> self(this);
    CThreadAddStation::Gui gui;
    gui.frame = m_frame;
    gui.setScanState = [self](bool scanning) {
        if (self)
            self->SetScanState(scanning);
    };
    gui.done = [self] {
        if (self)
            self->OnScanDone();
    };
    // Cleared before the start, because a request left from the last scan would end the new one
    // before its first address.
    m_stop = false;
    m_worker = std::make_unique<CThreadAddStation>(std::move(job), m_host.Config(), m_host.Flags(),
                                                   m_stop, std::move(gui));
    m_worker->Start();
    return 1;
}

int CDlgStationTCP::AddTcpStation(const QString &address)
{
    return addTcpStation(m_host.Config(), m_name->text(), address, editNumber(*m_port));
}

void CDlgStationTCP::SetScanState(bool scanning)
{
    // At the end of a scan all listed controls are enabled first and ApplyMode then disables those
    // of the other mode; the reverse order would leave both modes editable.
    for (QWidget *w : std::initializer_list<QWidget *>{m_label, m_name, m_radioSingle, m_radioRange,
                                                       m_single, m_rangeStart, m_rangeEnd, m_ok,
                                                       m_close})
        w->setEnabled(!scanning);
    m_scanCancel->setVisible(scanning);
    m_scanCancel->setEnabled(scanning);
    if (!scanning)
        ApplyMode();
}

void CDlgStationTCP::OnScanCancel()
{
    WaitCursor wait;
    // The worker looks at the flag between stations, so an add in progress still finishes.
    m_stop = true;
    m_scanCancel->setEnabled(false);
}

void CDlgStationTCP::OnScanDone()
{
    // The worker posts the done call as its last act, so this join is short. m_worker must be
    // empty before the reject() below, which would otherwise see a running scan and only request a
    // stop.
    if (m_worker) {
        m_worker->Join();
        m_worker.reset();
    }
    SetScanState(false);
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        reject();
    }
}

// ---- Modbus RTU and ZP485 ---------------------------------------------------------

CDlgStationSerial::CDlgStationSerial(IConnectionsHost &host, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("192"));
    auto *grid = new QGridLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("1129"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1041"));
    m_radioOne = new QRadioButton(this);
    m_radioOne->setObjectName(QStringLiteral("1187"));
    m_radioRange = new QRadioButton(this);
    m_radioRange->setObjectName(QStringLiteral("1188"));
    m_radioAll = new QRadioButton(this);
    m_radioAll->setObjectName(QStringLiteral("1189"));
    m_number = digitEdit(this, QStringLiteral("1043"));
    m_first = digitEdit(this, QStringLiteral("1044"));
    m_last = digitEdit(this, QStringLiteral("1045"));
    m_ok = button(this, "1");
    m_close = button(this, "2");
    m_scanCancel = button(this, "1116");
    m_scanCancel->hide();

    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 3);
    grid->addWidget(m_radioOne, 1, 0);
    grid->addWidget(m_number, 1, 1);
    grid->addWidget(m_radioRange, 2, 0);
    grid->addWidget(m_first, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("~"), this), 2, 2);
    grid->addWidget(m_last, 2, 3);
    grid->addWidget(m_radioAll, 3, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_scanCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);
    grid->addLayout(buttons, 4, 0, 1, 4);

    connect(m_radioOne, &QRadioButton::clicked, this, [this] { SetMode(0); });
    connect(m_radioRange, &QRadioButton::clicked, this, [this] { SetMode(1); });
    connect(m_radioAll, &QRadioButton::clicked, this, [this] { SetMode(2); });
    connect(m_ok, &QPushButton::clicked, this, &CDlgStationSerial::OnBnClickedOk);
    connect(m_close, &QPushButton::clicked, this, &CDlgStationSerial::reject);
    connect(m_scanCancel, &QPushButton::clicked, this, &CDlgStationSerial::OnScanCancel);
}

CDlgStationSerial::~CDlgStationSerial()
{
    // Stop before reset, as the reset waits for the thread to end.
    m_stop = true;
    m_worker.reset();
}

void CDlgStationSerial::OnInitDialog()
{
    m_name->clear();
    // m_nBus must be set before exec(), as the proposed number and the title depend on it. There
    // is no keep flag here: each opening starts with an empty name and the range 1 to 10, while
    // the mode carries over.
    m_number->setText(QString::number(m_host.Config().GetFreeStationNo(m_nBus)));
    m_first->setText(QStringLiteral("1"));
    m_last->setText(QStringLiteral("10"));
    setWindowTitle(m_host.Text("Serial Station", m_nBus == connections::BusZp485 ? "Title485" : "TitleRTU"));
    m_label->setText(m_host.Text("Serial Station", "Title01"));
    m_radioOne->setText(m_host.Text("Serial Station", "Title02"));
    m_radioRange->setText(m_host.Text("Serial Station", "Title03"));
    m_radioAll->setText(m_host.Text("Serial Station", "Title04"));
    m_ok->setText(m_host.Text("Serial Station", "OK"));
    m_close->setText(m_host.Text("Serial Station", "Cancel"));
    m_scanCancel->setText(orFallback(m_host.Text("Serial Station", "ScanCancel"), "Scan Cancel"));
    ApplyMode();
}

int CDlgStationSerial::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

void CDlgStationSerial::SetMode(int mode)
{
    // 0 is one station, 1 a range and 2 the whole span; a mode outside these falls back to 0.
    m_nMode = mode < 0 || mode > 2 ? 0 : mode;
    ApplyMode();
}

void CDlgStationSerial::ApplyMode()
{
    m_radioOne->setChecked(m_nMode == 0);
    m_radioRange->setChecked(m_nMode == 1);
    m_radioAll->setChecked(m_nMode == 2);
    m_number->setEnabled(m_nMode == 0);
    m_first->setEnabled(m_nMode == 1);
    m_last->setEnabled(m_nMode == 1);
}

void CDlgStationSerial::keyPressEvent(QKeyEvent *event)
{
    // Unlike in the TCP dialog, Enter is swallowed along with Escape, so it doesn't start an add.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDlgStationSerial::closeEvent(QCloseEvent *event)
{
    if (m_worker) {
        reject();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CDlgStationSerial::reject()
{
    // During a scan a close becomes a stop request and the dialog stays open. Only when the
    // program is closing does OnScanDone come back here to finish the close.
    if (m_worker) {
        m_stop = true;
        m_scanCancel->setEnabled(false);
        if (m_host.Flags().closing.load())
            m_closeWhenDone = true;
        return;
    }
    m_frame = nullptr;
    QDialog::reject();
}

void CDlgStationSerial::OnBnClickedOk()
{
    WaitCursor wait;
    if (!m_frame)
        m_frame = m_host.Frame();
    shell::CMainFrame *frame = m_frame.data();
    switch (m_nMode) {
    case 0: {
        const int number = editNumber(*m_number);
        // Numbers outside the range are refused, not clamped: 0 and 256 both bring the message and
        // put the focus back into the field.
        if (number < 1 || number > 255) {
            showMessage(orFallback(m_host.Text("Serial Station", "Msg04"),
                                   "Retry to enter a Station No.(1~255)"));
            m_number->setFocus();
            return;
        }
        if (frame)
            frame->Registry().SetQuiet(false);
        // Blocks the GUI thread until the add is done. The return value is dropped, since the
        // outcome is told in the event log, and the event pane is shown next.
        AddSerialStation(number);
        if (frame)
            frame->ShowPane(shell::CMainFrame::IdEventPane);
        return;
    }
    case 1: {
        const int first = editNumber(*m_first);
        const int last = editNumber(*m_last);
        // Both ends must lie in 1 to 255 and be in order: 7 to 7 is a valid scan of one station,
        // 10 to 5 is refused.
        if (last < first || first < 1 || first > 255 || last < 1 || last > 255) {
            showMessage(orFallback(m_host.Text("Serial Station", "Msg03"),
                                   "Retry to enter a range of Station No."));
            m_first->setFocus();
            return;
        }
        StartScan(first, last, m_host.Text("Serial Station", "Msg01"), m_host.Text("Serial Station", "Msg02"));
        return;
    }
    default:
        // The two range fields are disabled in this mode and their contents play no part.
        StartScan(1, 255, orFallback(m_host.Text("Serial Station", "Msg01"), "No."),
                  orFallback(m_host.Text("Serial Station", "Msg02"), "Searching"));
        return;
    }
}

// Relies on OnBnClickedOk having fetched m_frame; with a null frame the scan runs without the pane
// changes. While a worker exists its job goes on, and the new range and texts are dropped.
void CDlgStationSerial::StartScan(int first, int last, const QString &label, const QString &status)
{
    shell::CMainFrame *frame = m_frame.data();
    if (frame) {
        frame->Registry().SetQuiet(true);
        widenStatusPane(*frame, 200);
    }
    if (!m_worker) {
        CThreadAddStation::Job job;
        job.tcp = false;
        job.bus = m_nBus;
        // A bus other than BusZp485 counts as Modbus RTU, as it does for the window title.
        job.protocol = m_nBus == connections::BusZp485 ? QStringLiteral("ZP485") : QStringLiteral("Modbus-RTU");
        job.label = label;
        job.status = status;
        job.first = first;
        job.last = last;
        job.name = m_name->text();
        const QPointer<CDlgStationSerial> self(this);
        CThreadAddStation::Gui gui;
        gui.frame = m_frame;
        gui.setScanState = [self](bool scanning) {
            if (self)
                self->SetScanState(scanning);
        };
        gui.done = [self] {
            if (self)
                self->OnScanDone();
        };
        m_stop = false;
        m_worker = std::make_unique<CThreadAddStation>(std::move(job), m_host.Config(), m_host.Flags(),
                                                       m_stop, std::move(gui));
        m_worker->Start();
    }
    if (frame)
        frame->ShowPane(shell::CMainFrame::IdEventPane);
}

int CDlgStationSerial::AddSerialStation(int number)
{
    return addSerialStation(m_host.Config(), m_nBus, m_name->text(), number);
}

void CDlgStationSerial::SetScanState(bool scanning)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_label, m_name, m_radioOne, m_radioRange,
                                                       m_radioAll, m_number, m_first, m_last, m_ok,
                                                       m_close})
        w->setEnabled(!scanning);
    m_scanCancel->setVisible(scanning);
    m_scanCancel->setEnabled(scanning);
    if (!scanning)
        ApplyMode();
}

void CDlgStationSerial::OnScanCancel()
{
    WaitCursor wait;
    // Takes effect before the next station number; the one being tried is completed.
    m_stop = true;
    m_scanCancel->setEnabled(false);
}

void CDlgStationSerial::OnScanDone()
{
    // The order matters: join, drop the worker, restore the fields, then carry out a postponed
    // close, because reject() tests m_worker.
    if (m_worker) {
        m_worker->Join();
        m_worker.reset();
    }
    SetScanState(false);
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        reject();
    }
}

} // namespace corvane::connectionsui
