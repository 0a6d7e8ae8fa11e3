// The online parameter view: the parameters of a connected drive, one group
// or all groups at once, in the shared parameter grid.
//
// The view binds the main frame's current station by its key and looks the
// station's record up again for every operation, so a station deleted (or
// deleted and added again) while the view is open is never touched through
// a stale record: a key no longer registered shows the header row only and
// its reads are refused like those of an unknown key; deleting the station
// refreshes the view at once (OnStationDeleted). Reads, the
// communication-error check and the value-table stores all go to the bound
// station.
//
// The user reads one parameter by double-clicking its row (the read blocks
// the GUI thread up to the driver's time-out, then the single-parameter
// editor opens), reads every row through the wait dialog (view kind 0; the
// view registers that job while it exists), and drags selected rows onto a
// user group of the explorer.
//
// Threads: everything on the GUI thread except ReadAllParameters, which runs
// on the transfer worker and touches no widget: it copies the rows and the
// bound station in one blocking call to the GUI thread, and posts each row's
// status text, progress and result back in row order; the GUI thread applies
// a result only while that row still shows the same parameter.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/parmviews/ParmGridView.h"

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>

struct S_PARA_INFO;
struct S_PARA_SPEC;
struct S_MSG_SPEC;

namespace corvane::connections {
class CParmOnlineMap;
class CParmOnlineInfo;
}
namespace corvane::transfer {
class CDlgReadParm;
}

namespace corvane::parmviews {

// What the online view needs of the program.
class IOnlineViewHost : public IGridViewHost
{
public:
    // ---- GUI thread ----
    // The main frame's current station key ("" when none).
    virtual QString CurrentStationKey() const = 0;
    // The registry of connected drives; null when there is none.
    virtual connections::CParmOnlineMap *Registry() const = 0;
    // The maker-group flag: hidden groups and parameters shown too.
    virtual bool MakerGroup() const = 0;
    // The program's communication-pause flag.
    virtual bool CommunicationPaused() const = 0;
    // HZ_RPM_MODE: 1 speeds in rpm, 0 in Hz.
    virtual int HzRpmMode() const = 0;
    // The explorer's drag text (rows by CR, columns by tab).
    virtual void SetExplorerDragText(const QString &text) = 0;
    // The small list picture of the code column (bitmap 384); null: none.
    virtual QPixmap CodePicture() const { return {}; }

    // ---- Any thread: the main frame's shared progress bar ----
    // The program's host queues these through transfer::postToGui, the
    // path of the read job's status texts and row results, so that all of
    // them reach the GUI thread in the order the job made them.
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
};

class CParmOnlineView : public CParmGridView
{
    Q_OBJECT

public:
    // Control ids of the form, kept as object names.
    enum : int { IdForm = 107, IdGrid = 1001 };
    // The pixels the mouse must move (sum of both directions), counted from
    // where the first move after a press on a selected row went, beyond
    // which a drag starts.
    static constexpr int DragDistance = 5;

    // The view sets itself as the program's online view and registers its
    // read job (view kind 0); both end with the view.
    explicit CParmOnlineView(IOnlineViewHost &host, QWidget *parent = nullptr);
    ~CParmOnlineView() override;

    // The program's online view; null while none is open.
    static CParmOnlineView *Current();

    // Binds the main frame's current station and shows the group at that
    // position (negative or too large: all groups). 1 when there is no
    // current station key (the grid is left as it was), else 0.
    int ShowCurrentStation(int group);
    // Refills the grid with the shown group of the bound station (after a
    // change of the display mode or of the pole counts).
    void RefreshGroup();
    // On activation: rebinds when the current key differs from a non-empty
    // bound key.
    void OnActivateView();
    // The station of `key` was deleted: a view bound to it shows the header
    // row only and its title no longer names the drive's group (the title
    // it had before it showed a station). The view stays bound to the key,
    // so a station added again under it is shown by the next refill.
    void OnStationDeleted(const QString &key);

    // Reads every row from the drive; runs on the transfer worker with the
    // wait dialog. 1 when the grid holds no parameter row, else 0.
    int ReadAllParameters(transfer::CDlgReadParm *dialog);

    // ---- Shared operations on the bound station ----
    static int GetParmIndex(int group, int code) { return group * 100 + code; }
    // group * 256 + code + the model's address base; -1 when the bound key
    // is no longer registered or has no device record.
    int GetParmAddress(int group, int code) const;
    // Position of the code in the group's parameter array; -1 when missing.
    int FindParmPosition(int group, int code) const;
    // Number of the first group named exactly `name`; -1 when none.
    int FindGroupNumber(const QString &name) const;
    // {GetParmAddress, value} into the bound station's value table (nothing
    // outside the table or without a bound station). 0.
    int StoreParmValue(int group, int code, int value);
    // The value text with the bound station's option texts.
    QString FormatValue(int displayType, int value, int decimals) const;

    // ---- State read by the editor and tests ----
    // Group position of the last display; -1 after construction.
    int ShownGroup() const { return m_nShownGroup; }
    QString BoundKey() const { return m_strBoundKey; }
    // The bound station's record, looked up now; null when not registered.
    std::shared_ptr<connections::CParmOnlineInfo> BoundStation() const;
    // The bound station's context, made now; empty when not registered.
    parm::StationContext BoundContext() const;
    QString DragText() const { return m_strDragText; }
    QString DocumentTitle() const { return m_strTitle; }
    IOnlineViewHost &Host() const { return m_host; }

    // ---- Grid events ----
    // Reads the current row's parameter, then opens the editor.
    void OnGridDblClick();
    // A press that may start a drag of the selected rows; returns whether
    // it is watched (the mouse moves then decide).
    bool OnGridBeforeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos);
    // The drag starts: the grid's clip text of the selection becomes the
    // view's and the explorer's drag text.
    void OnGridStartDrag();

    // Runs the view's single-parameter editor (kind 0) modally on the row,
    // which is the grid's current row; nothing when the program is built
    // without the editor.
    void OpenEditor(int row);
    // The view's editor (made with the view); null without one.
    QDialog *Editor() const;

    // How the view opens its kind-0 editor on a row; the default is
    // OpenEditor. Tests replace it to see the call.
    using EditorRunner = void (*)(CParmOnlineView &view, int row);
    static void SetEditorRunner(EditorRunner runner);
    // How a drag of the selection runs once the mouse has moved far enough;
    // the default is the grid's drag of its Clip text (which emits the
    // grid's StartDrag first). Tests replace it: a drag blocks until drop.
    using DragRunner = void (*)(CParmOnlineView &view);
    static void SetDragRunner(DragRunner runner);

signals:
    // A drag of the selection was started (its text is DragText()).
    void dragStarted(const QString &text);

private:
    struct ReadJob;
    struct EditorLink;
    struct RowSnapshot;
    struct Snapshot;
    struct RowResult;
    Snapshot takeSnapshot() const;
    void bind(const QString &key);
    void FillGrid(int group);
    void showNoStation();
    void fillRow(int row, int groupPos, const S_PARA_INFO &p, const parm::StationContext &station,
                 const QPixmap &picture);
    QString valueText(const S_PARA_INFO &p, int value, const parm::StationContext &station,
                      QString *unit = nullptr) const;
    QString communicationErrorText(const QString &key) const;
    void applyRowResult(const RowResult &result, const parm::StationContext &station);
    void endDragWatch();
    void onBeforeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos,
                           bool *cancel);
    void onMouseMove(Qt::MouseButtons buttons, QPoint pos);
    void onMouseUp(QPoint pos);

    IOnlineViewHost &m_host;
    int m_nShownGroup = -1;
    QString m_strBoundKey;
    QString m_strTitle;
    QString m_strUnboundTitle; // the window title before the first fill
    bool m_bTitled = false;    // a fill has titled the window
    QString m_strDragText;
    std::shared_ptr<ReadJob> m_readJob;
    std::unique_ptr<EditorLink> m_editor;

    // Drag watch of a press on a selected row; the origin is the first
    // move's position.
    bool m_bDragWatch = false;
    bool m_bDragOrigin = false;
    QPoint m_dragOrigin;
    int m_nDragRow = -1;
};

} // namespace corvane::parmviews
