// The add-drive dialogs as the station commands open them: made once per
// main frame (as its children) and opened modally again and again.
#pragma once

#include "corvane/explorer/ExplorerInterfaces.h"

#include <QPointer>

namespace corvane::connectionsui {

class CDlgSerialConfig;
class CDlgStationSerial;
class CDlgStationTCP;
class IConnectionsHost;

class CAddStationDialogs final : public explorer::IAddStationDialogs
{
public:
    explicit CAddStationDialogs(IConnectionsHost &host) : m_host(host) {}
    ~CAddStationDialogs() override;

    // The keep-entries flag := 0, then the TCP dialog modally.
    void OpenTcp(shell::CMainFrame &frame) override;
    // The serial dialog for the bus in the mode, modally.
    void OpenSerial(shell::CMainFrame &frame, int bus, int mode) override;
    // The serial settings dialog modally, with its result and flags.
    explorer::SerialConfigResult OpenSerialConfig(shell::CMainFrame &frame) override;

    // The frame's dialogs, made when missing.
    CDlgStationTCP &Tcp(shell::CMainFrame &frame);
    CDlgStationSerial &Serial(shell::CMainFrame &frame);
    CDlgSerialConfig &SerialConfig(shell::CMainFrame &frame);

private:
    IConnectionsHost &m_host;
    QPointer<CDlgStationTCP> m_tcp;
    QPointer<CDlgStationSerial> m_serial;
    QPointer<CDlgSerialConfig> m_serialConfig;
};

} // namespace corvane::connectionsui
