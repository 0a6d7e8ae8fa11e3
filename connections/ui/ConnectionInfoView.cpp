// The connection overview.
#include "corvane/connectionsui/ConnectionInfoView.h"

#include "corvane/connectionsui/ConnectionsHost.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/controls/HxGrid.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>

#include <array>
#include <vector>

namespace corvane::connectionsui {

namespace {

// The view built last. QPointer turns null by itself when the widget is destroyed, so the hook
// below can test it.
QPointer<CConnectionInfoView> s_current;

// The constructor loads m_pictures in this order, so an id and its picture share one index.
constexpr std::array<int, 7> kPictureIds = {
    CConnectionInfoView::PicCommError, CConnectionInfoView::PicTrip,
    CConnectionInfoView::PicReverse,   CConnectionInfoView::PicForward,
    CConnectionInfoView::PicStop,      CConnectionInfoView::PicTcp,
    CConnectionInfoView::PicRtu,
};

// Indexed by column number. Too many entries would not compile, while a missing one would give its
// column the width 0.
constexpr std::array<int, CConnectionInfoView::ColumnCount> kWidths = {
    1000, 1500, 1500, 2000, 1000, 1000, 1000, 2000, 1000, 1000};

// One row of the grid before it is sorted.
struct RowSource {
    bool tcp = true;
    QString address;
    QString name;
};

} // namespace

// Sets up the grid, pictures, timer and signals, then makes this the current view. The timer is
// not started here but in SetViewMode(), so no refresh runs before a mode has been chosen.
CConnectionInfoView::CConnectionInfoView(IConnectionsHost &host, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_grid(new controls::CHxGrid(this))
    , m_timer(new QTimer(this))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(201, 220, 252));
    setPalette(pal);

    m_grid->setObjectName(QString::number(IdGrid));
    InitGrid();
    for (std::size_t i = 0; i < kPictureIds.size(); ++i)
        m_pictures[i] = m_host.Bitmap(kPictureIds[i]);

    m_timer->setObjectName(QString::number(IdRefreshTimer));
    // OnTimer() starts it again after its work, so the period counts from the end of a refresh and
    // a slow one cannot pile up ticks.
    m_timer->setSingleShot(true);
    m_timer->setInterval(RefreshPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &CConnectionInfoView::OnTimer);

    connect(m_grid, &controls::CHxGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) { OnGridMouseDown(button); });
    connect(m_grid, &controls::CHxGrid::Click, this, &CConnectionInfoView::OnGridClick);
    connect(m_grid, &controls::CHxGrid::DblClick, this, &CConnectionInfoView::OnGridDblClick);
    connect(m_grid, &controls::CHxGrid::RowColChange, this, &CConnectionInfoView::OnGridRowColChange);
    connect(m_grid, &controls::CHxGrid::KeyDown, this,
            [this](int key, Qt::KeyboardModifiers) { OnGridKeyDown(key); });

    // The menu is run through a replaceable function. It returns the chosen action, or null when
    // the menu is dismissed.
    m_menuRunner = [](QMenu &menu, const QPoint &at) { return menu.exec(at); };

    s_current = this;
    // The hook looks the view up when it is called instead of capturing this, so a call after the
    // view has gone does nothing. With two views alive, the one built last gets the call.
    shell::shellHooks().stationListChanged = [](int bus) {
        if (CConnectionInfoView *view = s_current.data())
            view->OnStationListChanged(bus);
    };
}

CConnectionInfoView::~CConnectionInfoView()
{
    // The grid may still report a change while the base class destroys it.
    disconnect(m_grid, nullptr, this, nullptr);
    // A view that is no longer the current one leaves the pointer and the hook alone, because they
    // then serve a newer view.
    if (s_current == this || s_current.isNull()) {
        s_current = nullptr;
        shell::shellHooks().stationListChanged = {};
    }
}

CConnectionInfoView *CConnectionInfoView::Current()
{
    return s_current.data();
}

QString CConnectionInfoView::Text(std::string_view section, std::string_view key,
                                  const QString &fallback) const
{
    // An empty text counts as missing and gives way to the fallback.
    const QString text = m_host.Text(section, key);
    return text.isEmpty() ? fallback : text;
}

QPixmap CConnectionInfoView::Picture(int id) const
{
    for (std::size_t i = 0; i < kPictureIds.size(); ++i) {
        if (kPictureIds[i] == id)
            return m_pictures[i];
    }
    // An unknown id yields a null pixmap.
    return QPixmap();
}

void CConnectionInfoView::InitGrid()
{
    m_grid->SetCols(ColumnCount);
    // Row 0 holds the captions and stations start at row 1, which is why the row checks elsewhere
    // begin at 1.
    m_grid->SetRows(1);
    m_grid->SetFixedCols(0);
    m_grid->SetRowHeight(0, 300);
    for (int col = 0; col < ColumnCount; ++col) {
        m_grid->SetColWidth(col, kWidths[std::size_t(col)]);
        m_grid->SetColAlignment(col, Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_grid->SetColHidden(ColHidden0, true);
    m_grid->SetColHidden(ColHidden9, true);
    m_grid->SetFontName(QStringLiteral("MS Shell Dlg"));
    m_grid->SetFontSize(9);
    m_grid->SetListBoxSelection(true);
    m_grid->SetBackColor(Qt::white);
    m_grid->SetBackColorFixed(QColor(237, 236, 206));
    m_grid->SetGridColor(QColor(247, 247, 247).darker(115));
    // Writes captions into row 0, so the columns and that row must exist by now.
    ApplyLanguage();
}

void CConnectionInfoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shell::LayoutGrid(*m_grid, rect());
}

void CConnectionInfoView::closeEvent(QCloseEvent *event)
{
    // A closed view stops refreshing; the next SetViewMode() starts the timer again.
    m_timer->stop();
    QWidget::closeEvent(event);
}

void CConnectionInfoView::ApplyLanguage()
{
    const shell::CMainFrame *frame = m_host.Frame();
    // Remembered so that SetViewMode() can tell whether the language has changed. Without a frame
    // it is empty.
    m_language = frame ? frame->m_strCurLanguage : QString();
    m_languageLoaded = true;
    // Makes the next RefreshGrid() rebuild the texts held by the station records, which would
    // otherwise stay in the former language.
    m_refreshNodeTexts = true;
    for (int col = 0; col < ColumnCount; ++col)
        m_grid->SetTextMatrix(0, col, Text("Connection View", std::to_string(col)));
    m_commErrorText = Text("Common Status", "CommError", QStringLiteral("Comm. Error"));
}

// Shows the stations of a mode: 0 lists both buses, 2 TCP alone, 3 RTU alone, and another number
// leaves just the caption row. Texts are reloaded first if the language differs, ignoring case,
// since RebuildGrid() writes translated bus titles.
void CConnectionInfoView::SetViewMode(int mode)
{
    const shell::CMainFrame *frame = m_host.Frame();
    const QString language = frame ? frame->m_strCurLanguage : QString();
    if (!m_languageLoaded || language.compare(m_language, Qt::CaseInsensitive) != 0)
        ApplyLanguage();
    m_mode = mode;
    setWindowTitle(Text("Tree Title", "1"));
    RebuildGrid(mode);
    // Starting a running timer begins its period anew. Until it fires, the new rows show bus,
    // address and name, and the live columns are still to be filled.
    m_timer->start();
    setWindowTitle(Text("Tree Title", "1"));
}

int CConnectionInfoView::OnStationListChanged(int bus)
{
    // Rebuilds when the changed list is on show. In mode 2, for example, a change to the RTU list
    // is ignored.
    if (m_mode == 0 || (m_mode == 2 && bus == connections::BusTcp)
        || (m_mode == 3 && bus == connections::BusRtu))
        RebuildGrid(m_mode);
    return 0;
}

void CConnectionInfoView::RebuildGrid(int mode)
{
    // The rows are copied out inside Read() and the grid is filled after it returns, so no grid
    // work happens while the configuration is being read.
    std::vector<RowSource> rows = m_host.Config().Read([mode](const connections::CCommConfig::Data &d) {
        std::vector<RowSource> out;
        if (mode == 0 || mode == 2) {
            for (const auto &s : d.tcpStations)
                out.push_back({true, text::fromRecord(text::field(s->stationIp)),
                               text::fromRecord(text::field(s->stationName))});
        }
        if (mode == 0 || mode == 3) {
            for (const auto &s : d.rtuStations)
                out.push_back({false, QString::number(s->stationNo),
                               text::fromRecord(text::field(s->stationName))});
        }
        return out;
    });
    const QString tcpTitle = Text("Tree Title", "2");
    const QString rtuTitle = Text("Tree Title", "3");
    controls::CHxGrid::HeldUpdates held(*m_grid);
    // Cut back to the caption row first, so that old station rows are not carried over into the
    // new count. Two TCP stations and one RTU station then give four rows.
    m_grid->SetRows(1);
    m_grid->SetRows(int(rows.size()) + 1);
    int row = 1;
    for (const RowSource &r : rows) {
        m_grid->SetTextMatrix(row, ColBus, r.tcp ? tcpTitle : rtuTitle);
        m_grid->SetCellPicture(row, ColBus, Picture(r.tcp ? PicTcp : PicRtu));
        m_grid->SetTextMatrix(row, ColAddress, r.address);
        m_grid->SetTextMatrix(row, ColName, r.name);
        ++row;
    }
    // After sorting, a grid row no longer matches its position in rows. Other methods therefore
    // identify a station by the bus and address cells of its row.
    if (m_grid->Rows() > 1)
        m_grid->Sort({ColBus, ColAddress});
}

void CConnectionInfoView::SetCell(int row, int col, const QString &text)
{
    // Writing only real differences spares the grid needless changes at each refresh.
    if (m_grid->TextMatrix(row, col) != text)
        m_grid->SetTextMatrix(row, col, text);
}

// Decodes the status word by its hex digits, in order of precedence. The top digit decides first:
// 4 is a warning, 8 a trip, another nonzero digit gives no text. Then some values of the
// second-lowest digit name a state of their own, and the lowest digit gives the run state. Thus
// 0x0031 becomes FRun plus FIX, 0x0022 becomes RRun plus ACC, and 0x4031 is Warn whatever follows.
// The second-highest digit is not looked at.
QString CConnectionInfoView::RunStatusText(int word, const std::function<QString(const char *)> &text)
{
    const int high = (word >> 12) & 0xF;
    const int middle = (word >> 4) & 0xF;
    const int low = word & 0xF;
    if (high == 4)
        return text("Warn");
    if (high == 8)
        return text("Trip");
    if (high != 0)
        return QString();
    switch (middle) {
    case 1:
        return text("SSearch");
    case 6:
        return text("HWOCS");
    case 7:
        return text("SWOCS");
    case 8:
        return text("Dwell");
    default:
        break;
    }
    QString status;
    switch (low) {
    case 0:
        // Stop and DCRun return at once and take no suffix, so 0x0030 is plain Stop.
        return text("Stop");
    case 1:
        status = text("FRun");
        break;
    case 2:
        status = text("RRun");
        break;
    case 3:
        return text("DCRun");
    default:
        return QString();
    }
    // Indexed directly by the middle digit. The two null entries are padding, kept out of reach by
    // the range check below.
    static const char *const suffixes[] = {nullptr, nullptr, "ACC", "FIX", "RED", "REDSTOP"};
    if (middle >= 2 && middle <= 5)
        status += QLatin1Char(' ') + text(suffixes[middle]);
    return status;
}

// Gives an empty text when there is no frame, the value read fails or the word has no known
// meaning. RefreshGrid() then leaves the status cell as it is.
QString CConnectionInfoView::GetRunStatusText(const std::string &stationKey) const
{
    const shell::CMainFrame *frame = m_host.Frame();
    if (!frame)
        return QString();
    int word = 0;
    // The cast removes the const that this method's own pointer added; Frame() hands out a
    // non-const frame.
    if (const_cast<shell::CMainFrame *>(frame)->Registry().GetMonitorValue(
            stationKey, connections::StatusWordAddress, &word)
        != 0)
        return QString();
    return RunStatusText(word, [this](const char *key) { return Text("Run Status", key); });
}

// Brings the live columns up to date from the registry, row by row. A record in communication
// error keeps its last values for a while and then shows the error text; a healthy one gets its
// texts, status, picture and trip column.
void CConnectionInfoView::RefreshGrid()
{
    ++m_refreshCount;
    shell::CMainFrame *frame = m_host.Frame();
    if (!frame)
        return;
    connections::CParmOnlineMap &registry = frame->Registry();
    // The status is classified by comparing displayed texts, so these words must come from the
    // same language section that RunStatusText() uses.
    const QString tripText = Text("Run Status", "Trip");
    const QString warnText = Text("Run Status", "Warn");
    const QString fRun = Text("Run Status", "FRun");
    const QString rRun = Text("Run Status", "RRun");
    const QString stop = Text("Run Status", "Stop");
    controls::CHxGrid::HeldUpdates held(*m_grid);
    for (int row = 1; row < m_grid->Rows(); ++row) {
        const std::string key = (m_grid->TextMatrix(row, ColBus).right(3) + QLatin1Char('_')
                                 + m_grid->TextMatrix(row, ColAddress))
                                    .toStdString();
        const auto info = registry.Lookup(key);
        // A station without a record keeps its row as it stands.
        if (!info)
            continue;
        if (m_refreshNodeTexts)
            info->UpdateNodeText();
        SetCell(row, ColModel, QString::fromStdString(info->GetModelName()));
        if (info->GetCommError() != 0) {
            const int count = info->GetErrorCount();
            // Short disturbances do not blank the row: counts 0 to 9 keep the last values, and a
            // count of 10 brings up the error text.
            if (count >= 0 && count <= 9)
                continue;
            for (int col : {ColCapacity, ColVoltage, ColStatus, ColTrip})
                SetCell(row, col, m_commErrorText);
            m_grid->SetCellPicture(row, ColStatus, Picture(PicCommError));
            continue;
        }
        SetCell(row, ColCapacity, text::fromRecord(info->GetCapacityText()));
        SetCell(row, ColVoltage, text::fromRecord(info->GetVoltageText()));
        const QString status = GetRunStatusText(key);
        // The picture changes together with the text. After a communication error the cell holds
        // the error text, so the first good status differs from it and replaces the error picture
        // too.
        if (!status.isEmpty() && m_grid->TextMatrix(row, ColStatus) != status) {
            // Stays 0 for a status that matches none of the cases, and the cell then keeps the
            // picture it has.
            int picture = 0;
            if (status == tripText || status == warnText)
                picture = PicTrip;
            else if (!fRun.isEmpty() && status.startsWith(fRun))
                picture = PicForward;
            else if (!rRun.isEmpty() && status.startsWith(rRun))
                picture = PicReverse;
            else if (!stop.isEmpty() && status.startsWith(stop))
                picture = PicStop;
            m_grid->SetTextMatrix(row, ColStatus, status);
            if (picture)
                m_grid->SetCellPicture(row, ColStatus, Picture(picture));
        }
        // The trip column follows the status: last trip, last warning, or emptied so that an old
        // message does not linger.
        if (status == tripText)
            SetCell(row, ColTrip, text::fromRecord(info->GetLastTripText()));
        else if (status == warnText)
            SetCell(row, ColTrip, text::fromRecord(info->GetLastWarningText()));
        else
            SetCell(row, ColTrip, QString());
    }
    // Cleared after a full pass. The early return without a frame leaves it set for a later
    // refresh.
    m_refreshNodeTexts = false;
}

void CConnectionInfoView::OnTimer()
{
    const connections::ProgramFlags &flags = m_host.Flags();
    // Refreshing rests while communication is paused or a range scan is busy. The timer is
    // restarted either way, so it resumes by itself.
    if (!flags.communicationPaused.load() && !flags.rangeScanBusy.load())
        RefreshGrid();
    m_timer->start();
}

// ---- the user's picks ---------------------------------------------------------

void CConnectionInfoView::OnGridMouseDown(Qt::MouseButton button)
{
    // Kept for OnGridClick(), whose signal does not say which button was used.
    m_button = button;
}

// Remembers the row's station for the key and double-click handlers and makes it the frame's
// current station, whose result becomes the title.
void CConnectionInfoView::MakeRowCurrent(int row)
{
    m_selectedBus = m_grid->TextMatrix(row, ColBus);
    m_selectedStation = m_grid->TextMatrix(row, ColAddress);
    if (shell::CMainFrame *frame = m_host.Frame())
        frame->SetFrameTitle(frame->SetCurrentStation(m_selectedBus, m_selectedStation));
}

void CConnectionInfoView::OnGridClick()
{
    const int mouseRow = m_grid->MouseRow();
    const bool dataRow = mouseRow >= 1 && mouseRow < m_grid->Rows();
    const bool right = m_button == Qt::RightButton;
    // A right click first moves the selection to the row under the mouse, so the menu's commands
    // act on the row the user pointed at.
    if (right && dataRow && m_grid->Row() != mouseRow)
        m_grid->SetRow(mouseRow);
    const bool onRow = dataRow && mouseRow == m_grid->Row();
    if (onRow)
        MakeRowCurrent(mouseRow);
    if (!right)
        return;
    // The menu is deleted on leaving this method, so the chosen action is read, and its command
    // run, before that.
    std::unique_ptr<QMenu> menu(BuildPopupMenu(onRow, this));
    QAction *chosen = m_menuRunner ? m_menuRunner(*menu, QCursor::pos()) : nullptr;
    // An action without an id, such as the entry that opens a submenu, is ignored.
    if (chosen && chosen->data().isValid())
        OnCommand(chosen->data().toInt());
}

// Modes 2 and 3 offer one add entry for their bus. In other modes the choice of buses sits in a
// submenu on a station row and directly in the menu elsewhere. Deleting is offered on a station
// row alone.
QMenu *CConnectionInfoView::BuildPopupMenu(bool onRow, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto add = [this](QMenu *into, int id, const char *key, const char *fallback) {
        QAction *action = into->addAction(Text("Popup Menu", key, QString::fromLatin1(fallback)));
        action->setData(id);
    };
    auto addBuses = [&](QMenu *into) {
        const int mode = m_host.Config().Read([](const connections::CCommConfig::Data &d) { return d.commMode; });
        bool tcp = true, rtu = true, zp485 = true;
        // Each hex digit of the mode stands for one bus: 0x001 TCP, 0x010 RTU, 0x100 ZP485. So
        // 0x011 drops ZP485, and a value outside the listed ones, such as 0x111, offers all three.
        switch (mode) {
        case 0x001: rtu = zp485 = false; break;
        case 0x010: tcp = zp485 = false; break;
        case 0x100: tcp = rtu = false; break;
        case 0x011: zp485 = false; break;
        case 0x101: rtu = false; break;
        case 0x110: tcp = false; break;
        default: break;
        }
        if (tcp)
            add(into, IdAddTcp, "AddTcp", "Add Drive : Modbus-TCP");
        if (rtu)
            add(into, IdAddRtu, "AddRtu", "Add Drive : Modbus-RTU");
        if (zp485)
            add(into, IdAdd485, "Add485", "Add Drive : ZP485");
    };
    const bool singleBus = m_mode == 2 || m_mode == 3;
    if (singleBus) {
        add(menu, IdAdd, "Add", "Add Drive");
    } else if (onRow) {
        QMenu *sub = menu->addMenu(Text("Popup Menu", "Add", QStringLiteral("Add Drive")));
        addBuses(sub);
    } else {
        addBuses(menu);
    }
    if (onRow)
        add(menu, IdDel, "Del", "Delete Drive");
    return menu;
}

void CConnectionInfoView::OnCommand(int id)
{
    shell::CMainFrame *frame = m_host.Frame();
    if (!frame)
        return;
    switch (id) {
    case IdAdd:
        // The plain add entry names no bus, so the mode decides; outside modes 2 and 3 it does
        // nothing.
        if (m_mode == 2)
            frame->OnAddTcpStation();
        else if (m_mode == 3)
            frame->OnAddRtuStation();
        break;
    case IdDel:
        frame->OnDeleteStation();
        break;
    case IdAddTcp:
        frame->OnAddTcpStation();
        break;
    case IdAddRtu:
        frame->OnAddRtuStation();
        break;
    case IdAdd485:
        frame->OnAdd485Station();
        break;
    default:
        break;
    }
}

void CConnectionInfoView::SelectRememberedStation()
{
    if (const auto &select = shell::shellHooks().selectStationNode)
        select(m_selectedBus, m_selectedStation);
}

void CConnectionInfoView::OnGridDblClick()
{
    const int row = m_grid->MouseRow();
    // Double clicks on the caption row, beyond the last row or off the selected row are ignored.
    if (row < 1 || row >= m_grid->Rows() || row != m_grid->Row())
        return;
    const QString bus = m_grid->TextMatrix(row, ColBus);
    // Replaces the cell's text with the current title of its bus; with another ending the
    // remembered bus stays unchanged.
    if (bus.endsWith(QLatin1String("TCP")))
        m_selectedBus = Text("Tree Title", "2");
    else if (bus.endsWith(QLatin1String("RTU")))
        m_selectedBus = Text("Tree Title", "3");
    m_selectedStation = m_grid->TextMatrix(row, ColAddress);
    SelectRememberedStation();
}

void CConnectionInfoView::OnGridRowColChange(int oldRow, int, int newRow, int)
{
    // Passes over moves within one row, the caption row, rows out of range and reports that no
    // longer match the grid's selection.
    if (newRow == oldRow || newRow < 1 || newRow >= m_grid->Rows() || newRow != m_grid->Row())
        return;
    MakeRowCurrent(newRow);
}

void CConnectionInfoView::OnGridKeyDown(int key)
{
    const shell::CMainFrame *frame = m_host.Frame();
    // Both this view and the frame must have a station. Enter uses the one remembered here, while
    // Delete names none and leaves the choice to the frame.
    if (!frame || m_selectedBus.isEmpty() || m_selectedStation.isEmpty()
        || frame->m_strCurStationKey.isEmpty())
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        SelectRememberedStation();
    else if (key == Qt::Key_Delete)
        m_host.Frame()->OnDeleteStation();
}

} // namespace corvane::connectionsui
