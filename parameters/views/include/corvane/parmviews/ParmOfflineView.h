// The offline parameter view: one open parameter file of the store shown in
// the parameter grid, one group at a time or all groups, with values changed
// in place (numeric values in a numeric edit laid over the cell, option
// values in the grid's own list), range checks on entry, out-of-range values
// shown red, and ten steps of undo and redo per file.
//
// The view keeps only the shown file's path: every operation looks the
// record up in the store's open-file map when it runs, so a file the main
// frame closed meanwhile is no file, and an edit in progress is dropped.
// GUI thread only; at most one offline view exists.
#pragma once

#include "corvane/parmviews/ParmGridView.h"

#include "hxdatafile/records.h"

#include <QPixmap>
#include <QPointer>

#include <memory>

namespace corvane::controls {
class CNumericEdit;
}
namespace corvane::parameters {
class CParmFileInfo;
class CParmFileStore;
}

namespace corvane::parmviews {

class IOfflineViewHost : public IGridViewHost
{
public:
    // The main frame's parameter-file store; null when there is none.
    virtual parameters::CParmFileStore *FileStore() const = 0;
    virtual bool MakerGroup() const = 0;
    // The picture of the code cells; may be null.
    virtual QPixmap CodePicture() const { return {}; }
    // The undo lists or the shown file changed: the frame asks its command
    // rules again.
    virtual void CommandStatesChanged() {}
};

class CParmOfflineView : public CParmGridView
{
    Q_OBJECT

public:
    enum : int { IdForm = 103, IdGrid = 1001, IdEdit = 1053, IdUndo = 32925, IdRedo = 32926 };

    explicit CParmOfflineView(IOfflineViewHost &host, QWidget *parent = nullptr);
    ~CParmOfflineView() override;

    // The program's offline view; null while none is open.
    static CParmOfflineView *Current();

    // Shows the open file of `path` (empty: no file), the group at that
    // position (negative or too large: all groups). One box when a shown
    // value lies outside its range. 0.
    int ShowParmFile(const QString &path, int group);

    // The shown file was saved under a new path: the view goes on showing
    // it there.
    void FollowRename(const QString &from, const QString &to);

    void OnUndo();
    void OnRedo();
    // 1 while a shown, open file has an entry to undo (redo), else 0.
    int CanUndo() const;
    int CanRedo() const;

    // ---- State read by the store, the frame and tests ----
    QString Path() const { return m_strPath; }
    bool NoFile() const { return m_bNoFile; }
    bool OutOfRange() const { return m_bOutOfRange; }
    int ShownGroup() const { return m_nShownGroup; }
    QString DocumentTitle() const { return m_strTitle; }
    controls::CNumericEdit *NumericEdit() const { return m_edit; }
    bool IsEditing() const { return m_bEditing; }

    // ---- Grid events ----
    // A cell edit begins: numeric cells get the numeric edit over the cell,
    // option cells the grid's list; other columns and read-only parameters
    // start nothing.
    void OnGridBeforeEdit(int row, int col, bool *cancel);
    // The grid's list edit ended.
    void OnGridAfterEdit(int row, int col);
    // The numeric edit lost the focus (or Enter, Tab, a click on the grid
    // or a scroll ended it): the typed value is committed when it changed
    // and lies in range.
    void OnEditKillFocus();
    // A click on the grid or a scroll.
    void OnGridClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<parameters::CParmFileInfo> file() const;
    void FillGrid(int group);
    void MarkRow(int row, int value, int maximum, int minimum, int attribute);
    void SetupEdit(const S_PARA_INFO &p, int value);
    // The grid row of (group number, code); 0 when none shows it.
    int FindRow(const S_PARA_SPEC &spec, int groupNumber, int code) const;
    const S_PARA_INFO *ParameterOfRow(const S_PARA_SPEC &spec, int row, int *groupNumber) const;
    QString ValueText(const S_PARA_INFO &p, int value, const S_MSG_SPEC *msg) const;
    QString Message(const char *key, const char *fallback) const;
    void HideEdit();
    void ApplyDo(bool undo);

    IOfflineViewHost &m_host;
    controls::CNumericEdit *m_edit = nullptr;
    QString m_strPath;
    QString m_strTitle;
    int m_nShownGroup = 0;
    bool m_bNoFile = true;
    bool m_bOutOfRange = false;

    // The edit in progress.
    bool m_bEditing = false;
    QString m_strEditPath;   // the file the edit began on
    int m_nGroupNo = 0;
    const S_PARA_INFO *m_pParm = nullptr;
    int m_nEditRow = 0;
    int m_nOldValue = 0;
};

} // namespace corvane::parmviews
