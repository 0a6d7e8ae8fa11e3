/*
 * Keeps one reusable window for each of three connection dialogs and runs them modally for the
 * main frame. A window is made on first use as a child of the frame, then found again by later
 * calls. Callers set the input fields before exec() and read results from the dialog after it
 * returns.
 */
#include "corvane/connectionsui/AddStationDialogs.h"

#include "corvane/connectionsui/DlgSerialConfig.h"
#include "corvane/connectionsui/DlgStation.h"

#include "corvane/shell/MainFrame.h"

namespace corvane::connectionsui {

CAddStationDialogs::~CAddStationDialogs()
{
    delete m_tcp.data();
    delete m_serial.data();
    delete m_serialConfig.data();
}

CDlgSerialConfig &CAddStationDialogs::SerialConfig(shell::CMainFrame &frame)
{
    // A dialog belonging to another frame is not reused, since its parent would be the wrong
    // window.
    if (!m_serialConfig || m_serialConfig->parentWidget() != &frame)
        m_serialConfig = new CDlgSerialConfig(m_host, &frame);
    return *m_serialConfig;
}

explorer::SerialConfigResult CAddStationDialogs::OpenSerialConfig(shell::CMainFrame &frame)
{
    CDlgSerialConfig &dialog = SerialConfig(frame);
    explorer::SerialConfigResult result;
    // The two port flags below are copied whether the dialog was accepted or cancelled.
    result.accepted = dialog.exec() == QDialog::Accepted;
    result.rtuPortTurnedOff = dialog.m_bRtuPortTurnedOff;
    result.zp485PortTurnedOff = dialog.m_b485PortTurnedOff;
    return result;
}

CDlgStationTCP &CAddStationDialogs::Tcp(shell::CMainFrame &frame)
{
    if (!m_tcp || m_tcp->parentWidget() != &frame)
        m_tcp = new CDlgStationTCP(m_host, &frame);
    return *m_tcp;
}

CDlgStationSerial &CAddStationDialogs::Serial(shell::CMainFrame &frame)
{
    if (!m_serial || m_serial->parentWidget() != &frame)
        m_serial = new CDlgStationSerial(m_host, &frame);
    return *m_serial;
}

void CAddStationDialogs::OpenTcp(shell::CMainFrame &frame)
{
    CDlgStationTCP &dialog = Tcp(frame);
    // Reset at each opening because the reused dialog keeps its fields.
    dialog.m_nKeepEntries = 0;
    dialog.exec();
}

void CAddStationDialogs::OpenSerial(shell::CMainFrame &frame, int bus, int mode)
{
    CDlgStationSerial &dialog = Serial(frame);
    dialog.m_nBus = bus;
    dialog.m_nMode = mode;
    dialog.exec();
}

} // namespace corvane::connectionsui
