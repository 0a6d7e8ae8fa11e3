// The add-drive dialogs: one Modbus TCP address or a range of last octets
// (CDlgStationTCP), one serial station number, a range or all numbers on
// Modbus RTU or ZP485 (CDlgStationSerial). A single address is tried at once
// on the GUI thread; a range is tried by the range-scan worker
// (CThreadAddStation), which the dialog owns and stops with Scan Cancel.
// The dialogs stay open after each try; the event log tells the outcome.
//
// The TCP dialog's station name also takes the access words of the
// program's profile (group "Access": MakerGroupWord, KeypadWord), which turn
// the maker-only groups and the keypad link on, and "version", which shows
// the build date and time.
//
// A close during a scan (the title bar, or the main frame's close through
// reject()) is a stop request: the dialog stays open until the worker has
// made its last try, and then closes itself when the main frame is closing.
//
// The controls carry their ids as object names ("1041", ...). GUI thread
// only.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvane::shell {
class CMainFrame;
}

namespace corvane::connectionsui {

class CIpAddressEdit;
class CThreadAddStation;
class IConnectionsHost;

class CDlgStationTCP : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgStationTCP(IConnectionsHost &host, QWidget *parent = nullptr);
    ~CDlgStationTCP() override;

    // 0 makes the next opening empty the name, set the port to 502 and show
    // "0" in the range end; the main frame sets it before every opening.
    int m_nKeepEntries = 0;

    // The opening's set-up (captions, entries, mode controls); exec() runs it.
    void OnInitDialog();
    int exec() override;
    void reject() override;

    void OnBnClickedOk();
    int StartAdd();
    // One try, as the worker makes it too.
    int AddTcpStation(const QString &address);
    void SetScanState(bool scanning);
    void OnScanCancel();
    bool IsScanning() const { return m_worker != nullptr; }
    int Mode() const { return m_mode; }
    void SetMode(int mode);

    CIpAddressEdit *SingleAddress() const { return m_single; }
    CIpAddressEdit *RangeStart() const { return m_rangeStart; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ApplyMode();
    void OnScanDone();
    void MirrorRangeStart();

    IConnectionsHost &m_host;
    QLabel *m_label = nullptr;
    QLineEdit *m_name = nullptr;
    QRadioButton *m_radioSingle = nullptr;
    QRadioButton *m_radioRange = nullptr;
    CIpAddressEdit *m_single = nullptr;
    QLineEdit *m_port = nullptr;
    CIpAddressEdit *m_rangeStart = nullptr;
    QLineEdit *m_rangeEnd = nullptr;
    QLineEdit *m_rangeDisplay = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_scanCancel = nullptr;

    int m_mode = 1; // 1 one address, 0 a range
    std::atomic<bool> m_stop{false};
    std::unique_ptr<CThreadAddStation> m_worker;
    QPointer<shell::CMainFrame> m_frame;
    bool m_closeWhenDone = false;
};

class CDlgStationSerial : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgStationSerial(IConnectionsHost &host, QWidget *parent = nullptr);
    ~CDlgStationSerial() override;

    // Set by the opener before each opening: bus 1 Modbus RTU or 2 ZP485,
    // mode 0 one number, 1 a range, 2 all numbers 1 to 255.
    int m_nBus = 1;
    int m_nMode = 0;

    void OnInitDialog();
    int exec() override;
    void reject() override;

    void OnBnClickedOk();
    int AddSerialStation(int number);
    void SetScanState(bool scanning);
    void OnScanCancel();
    bool IsScanning() const { return m_worker != nullptr; }
    void SetMode(int mode);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ApplyMode();
    void StartScan(int first, int last, const QString &label, const QString &status);
    void OnScanDone();

    IConnectionsHost &m_host;
    QLabel *m_label = nullptr;
    QLineEdit *m_name = nullptr;
    QRadioButton *m_radioOne = nullptr;
    QRadioButton *m_radioRange = nullptr;
    QRadioButton *m_radioAll = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_scanCancel = nullptr;

    std::atomic<bool> m_stop{false};
    std::unique_ptr<CThreadAddStation> m_worker;
    QPointer<shell::CMainFrame> m_frame;
    bool m_closeWhenDone = false;
};

} // namespace corvane::connectionsui
