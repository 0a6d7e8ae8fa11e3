// The connection overview: one grid row per configured Modbus TCP and Modbus
// RTU station with its bus, address, name, model, capacity, voltage, run
// status (text and picture) and trip text, refreshed once a second from the
// registry of connected drives. A right click adds and deletes drives
// through the main frame, a double click or Enter selects the drive in the
// explorer, and Delete deletes the current drive.
//
// View modes: 0 all drives, 2 the Modbus TCP stations, 3 the Modbus RTU
// stations. ZP485 stations are never listed.
//
// While the view exists it receives the shell's station-list notices
// (shellHooks().stationListChanged). The refresh is skipped while the
// communication is paused and while a range scan adds stations
// (ProgramFlags::rangeScanBusy).
//
// GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QTimer;

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::connectionsui {

class IConnectionsHost;

class CConnectionInfoView : public QWidget
{
    Q_OBJECT

public:
    enum : int {
        IdGrid = 1000,
        IdRefreshTimer = 44,
        RefreshPeriodMs = 1000,
        ColumnCount = 10,
    };
    enum Column {
        ColHidden0 = 0,
        ColBus = 1,
        ColAddress = 2,
        ColName = 3,
        ColModel = 4,
        ColCapacity = 5,
        ColVoltage = 6,
        ColStatus = 7,
        ColTrip = 8,
        ColHidden9 = 9,
    };
    // The popup menu's commands.
    enum : int {
        IdAdd = 32880,
        IdDel = 32881,
        IdAddTcp = 32886,
        IdAddRtu = 32887,
        IdAdd485 = 32888,
    };
    // The status pictures (resource bitmaps).
    enum : int {
        PicCommError = 365,
        PicTrip = 367,
        PicReverse = 368,
        PicForward = 369,
        PicStop = 370,
        PicTcp = 376,
        PicRtu = 377,
    };

    explicit CConnectionInfoView(IConnectionsHost &host, QWidget *parent = nullptr);
    ~CConnectionInfoView() override;

    // The view that exists now; null when none.
    static CConnectionInfoView *Current();

    // Reloads the captions when the main frame's language changed, stores
    // the mode, rebuilds the rows and (re)starts the refresh timer.
    void SetViewMode(int mode);
    int ViewMode() const { return m_mode; }
    // A bus's station list changed (0 TCP, 1 RTU, 2 ZP485): the rows are
    // rebuilt when the view shows that bus. 0.
    int OnStationListChanged(int bus);

    // The header and the communication-error texts from the language file.
    void ApplyLanguage();
    // The rows of the mode's stations, sorted by bus and address.
    void RebuildGrid(int mode);
    // Brings every row of a registered drive up to date.
    void RefreshGrid();
    // The run-status text of a registered drive's status word; empty when
    // it cannot be read.
    QString GetRunStatusText(const std::string &stationKey) const;
    // The run-status text of a status word, with the texts of [Run Status]
    // given by `text`.
    static QString RunStatusText(int word, const std::function<QString(const char *key)> &text);

    controls::CHxGrid &Grid() const { return *m_grid; }
    QTimer &RefreshTimer() const { return *m_timer; }
    // Refreshes run so far (the timer's and direct calls).
    int RefreshCount() const { return m_refreshCount; }
    QPixmap Picture(int id) const;

    // The popup menu for a click on a row (or below the rows); the menu's
    // actions carry their command ids as data.
    QMenu *BuildPopupMenu(bool onRow, QWidget *parent);
    // Runs a popup menu at a global position and returns the chosen action
    // (default: QMenu::exec). Tests replace it.
    using MenuRunner = std::function<QAction *(QMenu &menu, const QPoint &at)>;
    void SetMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
    // Runs a popup command as its menu entry does.
    void OnCommand(int id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void OnGridMouseDown(Qt::MouseButton button);
    void OnGridClick();
    void OnGridDblClick();
    void OnGridRowColChange(int oldRow, int oldCol, int newRow, int newCol);
    void OnGridKeyDown(int key);
    void OnTimer();
    void InitGrid();
    void MakeRowCurrent(int row);
    void SelectRememberedStation();
    QString Text(std::string_view section, std::string_view key,
                 const QString &fallback = QString()) const;
    void SetCell(int row, int col, const QString &text);

    IConnectionsHost &m_host;
    controls::CHxGrid *m_grid = nullptr;
    QTimer *m_timer = nullptr;
    QPixmap m_pictures[7];
    int m_mode = 0;
    Qt::MouseButton m_button = Qt::NoButton;
    QString m_language;
    bool m_languageLoaded = false;
    bool m_refreshNodeTexts = false;
    QString m_commErrorText;
    QString m_selectedBus;
    QString m_selectedStation;
    int m_refreshCount = 0;
    MenuRunner m_menuRunner;
};

} // namespace corvane::connectionsui
