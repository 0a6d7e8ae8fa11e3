// The user-group view: the parameters of one user group of a connected drive
// in the shared parameter grid, read and written like the online view.
//
// The view keeps the shown group as (display name, station key) and the
// bound station as its key, and looks both up for every operation: a group
// closed meanwhile shows the hidden grid, and a drive deleted (or deleted and
// added again) is never touched through a stale record. Rows whose number
// the drive's data file does not have stay empty; double-click, read-all and
// Delete skip them.
//
// Threads: everything on the GUI thread except ReadAllParameters (view kind
// 1 of the read job, registered while the view lives), which copies the rows
// and the station in one blocking call to the GUI thread and posts each
// row's result back in row order; a result is applied only while its row
// still shows that parameter, and a read ending after Cancel is dropped.
#pragma once

#include "corvane/parmviews/ParmOnlineView.h"

#include <memory>

namespace corvane::parameters {
class CParmUserInfo;
class CParmUserStore;
}

namespace corvane::parmviews {

class IUserViewHost : public IOnlineViewHost
{
public:
    // The main frame's user groups; null when there is none.
    virtual parameters::CParmUserStore *UserStore() const = 0;
    // The text of the explorer tree's current item.
    virtual QString ExplorerCurrentText() const = 0;
};

class CParmUserView : public CParmGridView
{
    Q_OBJECT

public:
    enum : int { IdForm = 363, IdGrid = 1336 };

    explicit CParmUserView(IUserViewHost &host, QWidget *parent = nullptr);
    ~CParmUserView() override;

    // The program's user-group view; null while none is open.
    static CParmUserView *Current();

    // Shows the current station's group of that display name. 0.
    int ShowCurrentStation(const QString &displayName);
    // Refills the grid with the shown group (after the display mode changed).
    void FillGrid();
    // The shown group was renamed (saved under a file's title): the view
    // goes on showing it.
    void FollowRename(const QString &from, const QString &to);
    // On activation: rebinds to the current station, then shows the group
    // of the explorer's current item.
    void OnActivateView();
    // Reads every resolved row from the drive (the read job's worker).
    // 1 when the grid holds no parameter row, else 0.
    int ReadAllParameters(transfer::CDlgReadParm *dialog);

    // ---- State read by the editor, the frame and tests ----
    QString BoundKey() const { return m_strBoundKey; }
    QString ShownDisplayName() const { return m_strDisplayName; }
    bool GridHidden() const { return m_bHidden; }
    QString DocumentTitle() const { return m_strTitle; }
    // The shown group, looked up now; null when it is no longer in the store.
    std::shared_ptr<parameters::CParmUserInfo> ShownGroup() const;
    parm::StationContext BoundContext() const;
    IUserViewHost &Host() const { return m_host; }

    // ---- Grid events ----
    void OnGridDblClick();
    void OnGridKeyDown(int key);

    // How the view opens its kind-1 editor on a row; tests replace it.
    using EditorRunner = void (*)(CParmUserView &view, int row);
    static void SetEditorRunner(EditorRunner runner);
    void OpenEditor(int row);
    // The view's kind-1 editor; null when built without it.
    QDialog *Editor() const;

private:
    struct ReadJob;
    struct EditorLink;
    void bind(const QString &key);
    // (group number, code) of a row; group -1 when it does not resolve.
    std::pair<int, int> RowParameter(int row, const S_PARA_SPEC *spec) const;

    IUserViewHost &m_host;
    QString m_strBoundKey;
    QString m_strDisplayName;
    QString m_strTitle;
    bool m_bHidden = false;
    std::shared_ptr<ReadJob> m_readJob;
    std::unique_ptr<EditorLink> m_editor;
};

} // namespace corvane::parmviews
