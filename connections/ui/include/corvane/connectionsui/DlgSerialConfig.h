// The serial settings dialog: for the Modbus RTU link its COM port (or no
// port), baud rate, parity, data bits, stop bits, response time-out, retry
// count, RTS delays and flow control, and, once the keypad link is turned on,
// the keypad link's port, time-out and retry count. The ZP485 column is kept
// hidden; its values pass through unchanged and only a port scan result
// changes its port. OK applies the changes to the communication
// configuration, registers the changed channels again and saves the file;
// Autoscan runs the COM port scan and selects the port it found.
//
// Port lists: entry 0 is "no port", then the present ports ("COMn", from a
// replaceable enumerator), then a stored port that is not present (kept, so
// that an unrelated OK does not lose it). While a list is open, the ports
// chosen in the other two are left out. A chosen port that another program
// holds is refused and the previous one comes back.
//
// The controls carry their ids as object names. GUI thread only.
#pragma once

#include "corvane/connections/CommConfig.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::connectionsui {

class CPortComboBox;
class IConnectionsHost;

class CDlgSerialConfig : public QDialog
{
    Q_OBJECT

public:
    // The present COM port numbers, ascending.
    using PortEnumerator = std::function<std::vector<int>()>;
    // The port scan, run modally by Autoscan: true when it ended with OK,
    // with the bus (1 Modbus RTU, 2 ZP485) and the port number.
    using AutoScanRunner = std::function<bool(CDlgSerialConfig &dialog, int *bus, int *port)>;

    explicit CDlgSerialConfig(IConnectionsHost &host, QWidget *parent = nullptr);
    ~CDlgSerialConfig() override;

    // The enumerator of every dialog; empty: rtu::presentComNumbers().
    static void SetPortEnumerator(PortEnumerator enumerator);
    static std::vector<int> EnumerateSerialPorts();
    static bool IsPortInUse(const QString &port);

    void SetAutoScanRunner(AutoScanRunner runner) { m_autoScan = std::move(runner); }

    void OnInitDialog();
    int exec() override;
    // 0 applied (or nothing to apply), 1 a value failed validation.
    int Apply();
    void OnAutoScan();

    // Set by Apply when that link's port was changed to no port.
    bool m_bRtuPortTurnedOff = false;
    bool m_b485PortTurnedOff = false;
    bool KeypadColumnShown() const { return m_keypadShown; }

    // A control by its id; null when there is none.
    QWidget *Control(int id) const;
    // The port list of bus 1 (RTU), 2 (ZP485) or 3 (keypad).
    CPortComboBox *PortList(int link) const;

private:
    struct PortColumn {
        CPortComboBox *list = nullptr;
        QString chosen;       // the chosen port text
        QString lastAccepted; // shown again when a chosen port is in use
    };

    void FillPortList(int link);
    void ShowPort(int link, const QString &port);
    void OnDropDown(int link);
    void OnCloseUp(int link);
    void OnPortChosen(int link, int index);
    QString ChosenPort(int link) const; // "" for entry 0
    connections::S_SERIAL_SETTINGS &Working(int link);
    void SetControls();
    bool Validate(QLineEdit *edit, int low, int high, int *value);
    void ApplyKeypadColumn(bool shown);

    IConnectionsHost &m_host;
    connections::S_SERIAL_SETTINGS m_rtu{};
    connections::S_SERIAL_SETTINGS m_485{};
    connections::S_SERIAL_SETTINGS m_keypad{};
    PortColumn m_ports[3];
    bool m_keypadShown = true;
    AutoScanRunner m_autoScan;
};

} // namespace corvane::connectionsui
