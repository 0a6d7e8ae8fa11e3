// The COM port scan: Scan removes both serial channels and every Modbus RTU
// and ZP485 station, then the worker (CThreadAutoScanPort) takes each present
// port in turn, opens the bus's channel on it with a 50 ms time-out and one
// try, and probes station numbers 1 to 255 until a drive answers. Each port
// gets a line, marked "  OK" or "  NG". OK returns the bus and the port of
// the selected line.
//
// However the dialog ends, both serial channels are registered again with
// the configured settings, so no scan setting stays in effect. The stations
// removed by Scan stay removed.
//
// Cancel, Esc and a close during a scan are a stop request: the dialog stays
// open until the worker is done (and then closes when the program closes).
// The controls carry their ids as object names. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace corvane::connectionsui {

class IConnectionsHost;

class CThreadAutoScanPort;

class CDlgSerialAutoPort : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgSerialAutoPort(IConnectionsHost &host, QWidget *parent = nullptr);
    ~CDlgSerialAutoPort() override;

    void OnInitDialog();
    int exec() override;
    void OnScan();
    void OnOK();
    void OnCancel();
    void reject() override;
    void done(int result) override;

    bool IsScanning() const { return m_worker != nullptr; }
    // Set by OK: 1 Modbus RTU, 2 ZP485, and the port number.
    int m_nBus = 1;
    int m_nPort = 1;

    QListWidget *Results() const { return m_results; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class CThreadAutoScanPort;
    void SetControlsEnabled(bool enabled);
    void AddLine(const QString &line);
    void MarkLastLine(const QString &line);
    void OnScanDone();
    static int BusOfType(const QString &type, int fallback);

    IConnectionsHost &m_host;
    QListWidget *m_results = nullptr;
    QPushButton *m_scan = nullptr;
    QComboBox *m_types = nullptr;
    QLabel *m_typeLabel = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<CThreadAutoScanPort> m_worker;
    bool m_closeWhenDone = false;
};

// The scan worker, owned by its dialog (joined, never detached). Its GUI
// changes go through transfer::postToGui in order, guarded by a QPointer to
// the dialog; its last act posts done.
class CThreadAutoScanPort
{
public:
    CThreadAutoScanPort(CDlgSerialAutoPort &dialog, int bus, IConnectionsHost &host,
                        const std::atomic<bool> &stop);
    ~CThreadAutoScanPort();
    CThreadAutoScanPort(const CThreadAutoScanPort &) = delete;
    CThreadAutoScanPort &operator=(const CThreadAutoScanPort &) = delete;

    void Start();
    void Join();

private:
    void Run();
    template <class F>
    void post(F call);

    QPointer<CDlgSerialAutoPort> m_dialog;
    int m_bus;
    IConnectionsHost &m_host;
    const std::atomic<bool> &m_stop;
    std::thread m_thread;
};

} // namespace corvane::connectionsui
