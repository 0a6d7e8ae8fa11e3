// The user-sequence view: the function blocks of a drive as a diagram on a
// QGraphicsScene, drawn from the diagram plan (DiagramPlan.h).
//
// The view binds the station key of the Show that refreshed it; the diagram,
// the clicks and the editor use that key, looking its record up at each
// use, so a click never opens the editor on another drive that has become
// current meanwhile. A key that is no longer registered gives an empty
// diagram and opens nothing.
//
// A left click on a shape opens the block editor on the shape's parameter;
// a right click on a block box offers its inputs and user output, anywhere
// else the zoom menu. Ctrl with + / = / - / 0 and Ctrl+wheel zoom.
//
// The view registers its read job (view kind 6) while it exists: the job
// reads groups 12 and 13 of the bound drive on the transfer worker, then
// has the diagram refreshed on the GUI thread.
//
// GUI thread only, except the read job as described in UserSeqView.cpp.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/userseq/DiagramPlan.h"
#include "corvane/userseq/UserSeqModel.h"

#include <QGraphicsView>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QGraphicsScene;
class QMenu;

namespace corvane::connections {
class CParmOnlineMap;
}
namespace corvane::transfer {
class CDlgReadParm;
}

namespace corvane::userseq {

class CParmEditorUserSeq;
class ShapeItem;
class ConnectorItem;

// What the view needs of the program.
class IUserSeqHost
{
public:
    virtual ~IUserSeqHost() = default;
    // ---- GUI thread ----
    // The main frame's current station key ("" when none).
    virtual QString CurrentStationKey() const = 0;
    // The registry of connected drives; null when there is none.
    virtual connections::CParmOnlineMap *Registry() const = 0;
    // HZ_RPM_MODE of the communication configuration.
    virtual int HzRpmMode() const = 0;
    // The loaded language file's text; empty when missing. Any thread.
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
    // ---- Any thread: the main frame's shared progress bar ----
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
};

// Requests a shape sends to its view, queued so that they run after the
// mouse handling has finished.
inline constexpr int MsgEditTerminal = 9025;
inline constexpr int MsgEditLink = 9026;

class CUserSeqView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit CUserSeqView(IUserSeqHost &host, QWidget *parent = nullptr);
    ~CUserSeqView() override;

    // The program's user-sequence view; null while none is open.
    static CUserSeqView *Current();

    // Binds the main frame's current station key.
    void BindCurrentStation();
    QString BoundKey() const { return m_boundKey; }
    // The bound station's context, made now; empty when not registered.
    parm::StationContext BoundContext() const;

    // Rebuilds the diagram from the bound station's value table; the zoom
    // stays.
    void RefreshDiagram();
    // After a successful write of the editor.
    void OnParameterWritten(int group, int code);

    // The read job's work on the transfer worker (view kind 6).
    int LoadFromDrive(transfer::CDlgReadParm *dialog);

    // Requests of the shapes (queued calls); an id that a refresh has
    // removed does nothing.
    void PostEditTerminal(int itemId);
    void PostEditLink(int terminal, int itemId);
    void OnEditTerminal(int itemId);
    void OnEditLink(int terminal, int itemId);

    // Zoom.
    double ZoomRatio() const { return m_zoom; }
    void SetZoomRatio(double ratio);
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    // The context menus: the zoom menu anywhere, a block's pop-up on its box.
    void ShowContextMenu(QPoint globalPos);
    void ShowBlockMenu(int itemId, QPoint globalPos);

    bool ValuesMode() const { return m_valuesMode; }
    void SetValuesMode(bool values);

    // ---- State for the editor and tests ----
    const CUserSeqCtrl &Model() const { return m_model; }
    const DiagramPlan &Plan() const { return m_plan; }
    ShapeItem *Item(int itemId) const;
    IUserSeqHost &Host() const { return m_host; }

    // How the view opens the block editor on (group, code) of the bound
    // station; tests replace it to see the call. Null: the default, the
    // modal CParmEditorUserSeq.
    using EditorRunner = std::function<void(CUserSeqView &view, int group, int code)>;
    static void SetEditorRunner(EditorRunner runner);
    // The editor's set-up for (group, code): the bound station, the Hz/rpm
    // mode and this view, refreshed after a write.
    void PrepareEditor(CParmEditorUserSeq &editor, int group, int code);
    // How a menu runs: the id of the chosen action (its data), or 0. Null:
    // QMenu::exec at the position.
    using MenuRunner = std::function<int(QMenu &menu, QPoint globalPos)>;
    static void SetMenuRunner(MenuRunner runner);

    // The shapes' double-click text (through the prompt).
    void ShowShapeText(int itemId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct ReadJob;
    void clearDiagram();
    void drawPlan();
    // Gives the items of the current plan the ids of `plan`, which draws
    // the same picture; false when an item is missing.
    bool renumberItems(const DiagramPlan &plan);
    void openEditor(int group, int code);
    int runMenu(QMenu &menu, QPoint globalPos);

    IUserSeqHost &m_host;
    QGraphicsScene *m_scene = nullptr;
    CUserSeqCtrl m_model;
    DiagramPlan m_plan;
    std::map<int, ShapeItem *> m_items;
    std::vector<ConnectorItem *> m_connectors; // in plan order, owned by the scene
    int m_planFirstId = 1;                     // the first id of m_plan
    QString m_boundKey;
    bool m_valuesMode = false;
    double m_zoom = ZoomDefault;
    int m_nextId = 1;
    std::shared_ptr<ReadJob> m_readJob;
};

} // namespace corvane::userseq
