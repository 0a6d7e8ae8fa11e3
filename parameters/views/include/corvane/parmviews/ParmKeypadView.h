// The keypad parameter view: the parameters of a drive keypad on its own
// COM port, read and written over the keypad link (Padlane).
//
// The view opens the link with the keypad settings of the communication
// configuration, reads the keypad's version word, binds the RK4 data file of
// that version ("%x.%02x" as data-file and code version) and shows its
// parameters in the shared grid: one group or all, first names and raw units
// in every display mode. A double-click reads the row's parameter, then
// opens the keypad editor; the read job (view kind 3) reads every row. The
// keypad's values are kept in the view's own value table (group x 100 +
// code); every request is addressed through the view's keypad context,
// group x 256 + code + 4096, whatever station the program has current.
//
// Threads: the grid, the specs and the table belong to the GUI thread.
// GetValue, SetValue, OpenChannel, IsChannelOpen and Snapshot may be called
// from any thread: the link state sits behind a mutex (shared with the read
// job, so a job outliving the view never touches a freed link), a box of
// OpenChannel goes through the prompt, and Snapshot copies on the GUI
// thread. ReadAllParameters runs on the transfer worker and posts each
// row's result to the GUI thread in row order.
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmviews/ParmGridView.h"

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <memory>
#include <string>
#include <vector>

struct S_PARA_INFO;
struct S_PARA_SPEC;
struct S_MSG_SPEC;

namespace corvane::transfer {
class CDlgReadParm;
}

namespace corvane::parmviews {

// The keypad settings of the communication configuration the link uses.
struct KeypadLinkSettings {
    std::string comPort;        // "COMn"; empty: no keypad port chosen
    int responseTimeoutMs = 0;
    int retryCount = 0;
};

// What the keypad view needs of the program.
class IKeypadViewHost : public IGridViewHost
{
public:
    // ---- GUI thread ----
    // The maker-group flag: hidden groups and parameters shown too.
    virtual bool MakerGroup() const = 0;
    // The program's communication-pause flag.
    virtual bool CommunicationPaused() const = 0;
    // The small list picture of the code column; null: none.
    virtual QPixmap CodePicture() const { return {}; }
    // The main frame's title text (shown before the active document's).
    virtual void SetFrameTitle(const QString &title) = 0;

    // ---- Any thread ----
    virtual KeypadLinkSettings KeypadSettings() const = 0;
    // The main frame's shared progress bar.
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
};

// The four calls of the keypad link library. The view calls the library
// through this table, so that tests can put in a fake.
struct PadlaneCalls {
    std::int32_t (*openChannel)(S_CHANNEL channel, std::int32_t *result) = nullptr;
    std::int32_t (*closeChannel)(std::int32_t *result) = nullptr;
    std::int32_t (*getValue)(std::int32_t count, S_POINT_VAL *items) = nullptr;
    std::int32_t (*setValue)(std::int32_t count, S_POINT_VAL *items) = nullptr;
};

// What parameter transfer and the parameter report read of the keypad: one
// consistent copy. Until a data file is bound the specs are null and the
// numbers 0.
struct KeypadData {
    QString modelName;        // "RK4"
    QString versionText;      // "%x.%02x" of the version word
    int modelCode = 0;        // 11 once bound
    int version = 0;          // the version word
    const S_PARA_SPEC *paraSpec = nullptr;
    const S_MSG_SPEC *msgSpec = nullptr;
    std::vector<S_PARM_VALUE> values; // count entries, group x 100 + code
    int count = 0;
    int parameterTotal = 0;   // the sum of the groups' parameter counts
};

class CParmKeypadView : public CParmGridView
{
    Q_OBJECT

public:
    // Control ids of the form, kept as object names.
    enum : int { IdForm = 389, IdGrid = 1185 };
    static constexpr int ModelCode = 11;
    static constexpr int VersionAddress = 3595; // 0xE0B

    // The exports of the keypad link library.
    static PadlaneCalls LibraryCalls();

    // The view registers its read job (view kind 3) while it exists.
    // `calls`: the library's exports unless a test gives its own.
    explicit CParmKeypadView(IKeypadViewHost &host, QWidget *parent = nullptr);
    CParmKeypadView(IKeypadViewHost &host, const PadlaneCalls &calls, QWidget *parent = nullptr);
    // Closes the link.
    ~CParmKeypadView() override;

    // ---- The link ----
    // The channel record as the view opens it, before the keypad settings.
    static S_CHANNEL InitChannel();
    // 0 when the link is open (also when it already was); 1 with the box
    // [Keypad Station] Msg01 when no keypad port is set; otherwise the
    // library's result.
    int OpenChannel();
    // The library's result (0 when the link was not open); the value table
    // is zeroed, the specs kept.
    int CloseChannel();
    bool IsChannelOpen() const;
    // One read over the link, opened when needed: 1 when it cannot be
    // opened, else the library's result (the outcome in the record).
    int GetValue(S_POINT_VAL *request);
    // One write; the link is not opened for it (1 when it is closed).
    int SetValue(S_POINT_VAL *request);

    // ---- Binding (GUI thread) ----
    // Reads the version word and binds its data file. 0 done; 1 when the
    // link or the read failed (no box but Msg01), the version is negative
    // (Msg02) or the data file cannot be had (Msg03). Any failure leaves the
    // view unbound: no specs, no table, count 0.
    int LoadDriveInfo();
    const S_PARA_SPEC *Groups() const { return m_pParaSpec; }
    KeypadData Snapshot() const;

    // ---- Display (GUI thread) ----
    // Shows the group at that position (outside the groups: all). 0.
    int Refresh(int group);
    void OnGridDblClick();
    // Reads every shown row; runs on the transfer worker with the wait
    // dialog. 1 when the grid holds no parameter row, else 0.
    int ReadAllParameters(transfer::CDlgReadParm *dialog);

    // ---- Shared operations ----
    // Position of the code in the group's parameter array; -1 when absent.
    int FindParmPosition(int group, int code) const;
    // {group x 256 + code + 4096, value} into the table. GUI thread: a job on
    // another thread posts it (transfer::postToGui) through a QPointer to the
    // view, as the read job posts its rows. 0.
    int StoreParmValue(int group, int code, int value);
    QString FormatValue(int displayType, int value, int decimals) const;
    // The keypad's station context: key "Keypad", the view's specs and
    // table, model code 11; made now (GUI thread).
    parm::StationContext KeypadContext() const;

    // ---- State read by the editor and tests ----
    int ShownGroup() const { return m_nShownGroup; }
    QString DocumentTitle() const { return m_strTitle; }
    QString VersionText() const { return m_strVersion; }
    int Version() const { return m_nVersion; }
    int Count() const { return static_cast<int>(m_table.size()); }
    int ParameterTotal() const { return m_nParameterTotal; }
    const S_PARM_VALUE *ValueTable() const { return m_table.empty() ? nullptr : m_table.data(); }
    IKeypadViewHost &Host() const { return m_host; }

    // Runs the view's keypad editor modally on the row (the grid's current
    // row); nothing when the program is built without the editor.
    void OpenEditor(int row);
    QDialog *Editor() const;
    // How the view opens its editor after a double-click; the default is
    // OpenEditor. Tests replace it to see the call.
    using EditorRunner = void (*)(CParmKeypadView &view, int row);
    static void SetEditorRunner(EditorRunner runner);

private:
    struct Link;
    struct ReadJob;
    struct EditorLink;
    struct RowSnapshot;
    struct RowResult;
    void FillGrid(int group);
    void fillRow(int row, int groupPos, const S_PARA_INFO &p, const QPixmap &picture);
    QString valueText(const S_PARA_INFO &p, int value, QString *unit = nullptr) const;
    std::vector<RowSnapshot> takeRows() const;
    void applyRowResult(const RowResult &result);
    void unbind();
    QString keypadText(const char *key, const char *fallback) const;

    IKeypadViewHost &m_host;
    std::shared_ptr<Link> m_link;
    std::shared_ptr<ReadJob> m_readJob;
    std::unique_ptr<EditorLink> m_editor;

    int m_nShownGroup = -1;
    const QString m_strModel = QStringLiteral("RK4");
    QString m_strVersion;
    QString m_strTitle;
    int m_nVersion = 0;
    const S_PARA_SPEC *m_pParaSpec = nullptr;
    const S_MSG_SPEC *m_pMsgSpec = nullptr;
    std::vector<S_PARM_VALUE> m_table;
    int m_nParameterTotal = 0;
};

} // namespace corvane::parmviews
