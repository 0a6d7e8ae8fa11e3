// The COM port scan dialog and its worker.
#include "corvane/connectionsui/DlgSerialAutoPort.h"

#include "corvane/connectionsui/ConnectionsHost.h"
#include "corvane/connectionsui/DlgSerialConfig.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/text.h"
#include "corvane/transfer/GuiCalls.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

namespace corvane::connectionsui {

namespace {

// With autoDefault off, Enter on a focused button does not click it, so the key can reach the
// dialog's keyPressEvent and OnOK.
QPushButton *button(QWidget *parent, const char *id)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

} // namespace

// ---- the dialog ------------------------------------------------------------------

CDlgSerialAutoPort::CDlgSerialAutoPort(IConnectionsHost &host, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("586"));
    auto *grid = new QGridLayout(this);
    m_typeLabel = new QLabel(this);
    m_typeLabel->setObjectName(QStringLiteral("1446"));
    m_types = new QComboBox(this);
    m_types->setObjectName(QStringLiteral("1443"));
    m_scan = button(this, "1445");
    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("1444"));
    m_results->setMinimumSize(300, 160);
    m_ok = button(this, "1");
    m_cancel = button(this, "2");
    grid->addWidget(m_typeLabel, 0, 0);
    grid->addWidget(m_types, 0, 1);
    grid->addWidget(m_scan, 0, 2);
    grid->addWidget(m_results, 1, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(m_scan, &QPushButton::clicked, this, &CDlgSerialAutoPort::OnScan);
    connect(m_ok, &QPushButton::clicked, this, &CDlgSerialAutoPort::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &CDlgSerialAutoPort::OnCancel);
    connect(m_results, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
    // OnOK takes the bus from the type shown at that moment, so lines found under another type
    // must not stay in the list.
    connect(m_types, &QComboBox::currentIndexChanged, this, [this] { m_results->clear(); });
}

// The worker goes first: the stop flag ends its loops early and resetting the pointer joins the
// thread, while the members it refers to still exist. The disconnects then keep the child widgets,
// which the base class destroys later, from calling back into this object.
CDlgSerialAutoPort::~CDlgSerialAutoPort()
{
    m_stop = true;
    m_worker.reset();
    disconnect(m_types, nullptr, this, nullptr);
    disconnect(m_results, nullptr, this, nullptr);
}

void CDlgSerialAutoPort::OnInitDialog()
{
    setWindowTitle(m_host.Text("AutoScan Config", "Title"));
    m_typeLabel->setText(m_host.Text("AutoScan Config", "Type"));
    m_scan->setText(m_host.Text("AutoScan Config", "Scan"));
    m_ok->setText(m_host.Text("Select Model", "OK"));
    m_cancel->setText(m_host.Text("Select Model", "Cancel"));
    m_types->clear();
    m_types->addItem(QStringLiteral("Modbus-RTU"));
    m_types->setCurrentIndex(0);
    m_results->clear();
}

int CDlgSerialAutoPort::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

int CDlgSerialAutoPort::BusOfType(const QString &type, int fallback)
{
    if (type == QLatin1String("Modbus-RTU"))
        return connections::BusRtu;
    if (type == QLatin1String("ZP485"))
        return connections::BusZp485;
    return fallback;
}

// Starts a scan for the chosen type. Both serial buses are dropped from the configuration and the
// frame whichever type is chosen; done() later registers both channels again.
void CDlgSerialAutoPort::OnScan()
{
    if (m_types->currentIndex() < 0)
        return;
    m_results->clear();
    connections::CCommConfig &config = m_host.Config();
    config.DeleteSerialChannel(connections::BusRtu);
    config.DeleteSerialChannel(connections::BusZp485);
    if (shell::CMainFrame *frame = m_host.Frame()) {
        frame->RemoveChannelStations(connections::BusRtu);
        frame->RemoveChannelStations(connections::BusZp485);
    }
    // One worker at a time: the pointer stays set until OnScanDone clears it, even after the
    // thread has finished its last probe.
    if (m_worker)
        return;
    // Must be cleared before the thread starts, because a stop left over from an earlier Cancel
    // would end the new scan at its first port.
    m_stop = false;
    m_worker = std::make_unique<CThreadAutoScanPort>(
        *this, BusOfType(m_types->currentText(), connections::BusRtu), m_host, m_stop);
    m_worker->Start();
}

// Enter and a double click arrive here without going through the button, so its enabled state is
// checked by hand. An empty list counts as a cancel; a list without a selected line does nothing.
void CDlgSerialAutoPort::OnOK()
{
    if (!m_ok->isEnabled() || m_worker)
        return;
    if (m_results->count() == 0) {
        QDialog::reject();
        return;
    }
    QListWidgetItem *line = m_results->currentItem();
    if (!line || !line->isSelected())
        return;
    m_nBus = BusOfType(m_types->currentText(), m_nBus);
    int port = 0;
    // The number is read back from the line's text: "COM3 ----------->   OK" gives 3, since %d
    // stops at the blank. Without a match m_nPort keeps its value.
    if (std::sscanf(line->text().toLatin1().constData(), "COM%d", &port) == 1)
        m_nPort = port;
    accept();
}

// Without a worker the dialog closes at once. With one, Cancel only asks for a stop and the dialog
// stays open, unless the program is closing; then OnScanDone finishes the close.
void CDlgSerialAutoPort::OnCancel()
{
    m_stop = true;
    if (!m_worker) {
        // The qualified call is needed: this class's own reject() leads back here and would
        // recurse without end.
        QDialog::reject();
        return;
    }
    if (m_host.Flags().closing.load())
        m_closeWhenDone = true;
}

void CDlgSerialAutoPort::reject()
{
    OnCancel();
}

// Accept and reject both end in this virtual, so either way out restores the channels that OnScan
// deleted.
void CDlgSerialAutoPort::done(int result)
{
    if (m_worker)
        return; // never ends while its worker runs
    QDialog::done(result);
    // The scan may have left a channel on the last port tried with its
    // short settings: the configured channels come back.
    connections::CCommConfig &config = m_host.Config();
    config.RegisterRtuChannel();
    config.Register485Channel();
}

void CDlgSerialAutoPort::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        OnCancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

// While the worker runs, closing the window only requests the stop. Otherwise the base class goes
// on through reject().
void CDlgSerialAutoPort::closeEvent(QCloseEvent *event)
{
    if (m_worker) {
        OnCancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CDlgSerialAutoPort::SetControlsEnabled(bool enabled)
{
    m_ok->setEnabled(enabled);
    m_scan->setEnabled(enabled);
    m_types->setEnabled(enabled);
}

void CDlgSerialAutoPort::AddLine(const QString &line)
{
    m_results->addItem(line);
}

// Replaces the newest line by its marked form. It relies on AddLine having run just before for the
// same port.
void CDlgSerialAutoPort::MarkLastLine(const QString &line)
{
    const int row = m_results->count() - 1;
    if (row < 0)
        return;
    // takeItem hands over ownership, so the item has to be deleted here.
    delete m_results->takeItem(row);
    m_results->addItem(line);
    // The finished line becomes the current one, which lets OK work straight after a scan without
    // a click in the list.
    m_results->setCurrentRow(m_results->count() - 1);
}

// Posted as the worker's last act, so the join has little left to wait for. The worker must be
// gone before done() is called, because done() returns without closing while m_worker is set.
void CDlgSerialAutoPort::OnScanDone()
{
    if (m_worker) {
        m_worker->Join();
        m_worker.reset();
    }
    SetControlsEnabled(true);
    if (m_closeWhenDone) {
        m_closeWhenDone = false;
        done(QDialog::Rejected);
    }
}

// ---- the worker --------------------------------------------------------------------

CThreadAutoScanPort::CThreadAutoScanPort(CDlgSerialAutoPort &dialog, int bus, IConnectionsHost &host,
                                         const std::atomic<bool> &stop)
    : m_dialog(&dialog)
    , m_bus(bus)
    , m_host(host)
    , m_stop(stop)
{
    transfer::prepareGuiCalls();
}

CThreadAutoScanPort::~CThreadAutoScanPort()
{
    Join();
}

// Assigning to a std::thread that is still joinable would terminate the program, hence the test.
void CThreadAutoScanPort::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

// May be called repeatedly: OnScanDone joins first and the destructor then finds nothing to join.
void CThreadAutoScanPort::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

template <class F>
void CThreadAutoScanPort::post(F call)
{
    // The dialog pointer is tested when the call runs, not when it is posted. Widgets are touched
    // only inside such calls, never directly from Run.
    transfer::postToGui([dialog = m_dialog, call = std::move(call)]() mutable {
        if (dialog)
            call(*dialog);
    });
}

// Walks the present ports and probes each one through a temporary channel, reporting by posted
// calls. The stop flag is read between steps, so a stop takes effect after the probe in progress.
void CThreadAutoScanPort::Run()
{
    post([](CDlgSerialAutoPort &d) { d.SetControlsEnabled(false); });
    const std::vector<int> ports = CDlgSerialConfig::EnumerateSerialPorts();
    // Read once, so all ports are tried with the same baud rate, parity and other stored settings;
    // only the port, time-out and retry count differ.
    const connections::S_SERIAL_SETTINGS base =
        m_host.Config().Read([bus = m_bus](const connections::CCommConfig::Data &d) {
            return bus == connections::BusZp485 ? d.zp485Settings : d.rtuSettings;
        });
    auto progress = [this](std::function<void(shell::CMainFrame &)> call) {
        post([call = std::move(call)](CDlgSerialAutoPort &d) {
            if (shell::CMainFrame *frame = d.m_host.Frame())
                call(*frame);
        });
    };
    for (int port : ports) {
        // a. The port's line, unmarked.
        const QString line = QStringLiteral("COM%1 -----------> ").arg(port);
        post([line](CDlgSerialAutoPort &d) { d.AddLine(line); });
        // b.
        progress([](shell::CMainFrame &f) {
            f.PostProgressRange(1, 256);
            f.PostProgressPos(0);
            f.PostProgressShow(true);
        });
        // c. The bus's channel on this port, short time-out, one try.
        connections::S_SERIAL_SETTINGS settings = base;
        text::setField(settings.comPort, "COM" + text::formatInt(port), text::FieldPolicy::Terminated);
        // A port where nothing answers takes 255 probes; at one 50 ms wait each that is about
        // 12.75 seconds. These values go into a local copy, not into the stored settings.
        settings.responseTimeoutMs = 50;
        settings.retryCount = 1;
        m_host.Config().SetScanChannel(m_bus, settings);
        // d.
        if (m_stop.load()) {
            // The bar was shown a moment ago and this break skips step f, so it has to be hidden
            // here.
            progress([](shell::CMainFrame &f) { f.PostProgressShow(false); });
            break;
        }
        // e. Probe 1 to 255 until one answers.
        QString mark = QStringLiteral("  NG");
        for (int slave = 1; slave <= 255; ++slave) {
            progress([slave](shell::CMainFrame &f) { f.PostProgressPos(slave); });
            S_SEARCH probe{};
            // A result of 0 counts as an answer, and the first one ends the search: one responding
            // slave is enough to mark the port.
            if (connections::CCommConfig::SearchDrive(m_bus, slave, 1, &probe) == 0) {
                mark = QStringLiteral("  OK");
                break;
            }
            if (m_stop.load())
                break;
        }
        // f.
        progress([](shell::CMainFrame &f) { f.PostProgressShow(false); });
        // g. A stop leaves the line unmarked.
        if (m_stop.load())
            break;
        // h.
        post([marked = line + mark](CDlgSerialAutoPort &d) { d.MarkLastLine(marked); });
    }
    // 4. The dialog takes the worker back and its controls come back.
    post([](CDlgSerialAutoPort &d) { d.OnScanDone(); });
}

} // namespace corvane::connectionsui
