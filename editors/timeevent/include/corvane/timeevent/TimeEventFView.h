// The time-event editor: a form on one drive's schedule (parameter group 11):
// the drive clock, summer time, four weekly periods, eight exception days,
// the use switch and, for the event chosen in the event combo, the periods
// and exceptions it uses and its action.
//
// The view binds the station that was current when RefreshView ran and
// looks its record up again for every operation, so another drive made
// current later is never read or written through this view; a key no longer
// registered reads nothing and Apply refuses it.
//
// Apply writes the schedule with the wait dialog (view kind 5), the read
// command (1116, and the explorer's double-click on the node) reads group 11
// with it (view kind 4); the view registers both jobs while it exists.
//
// Threads: everything on the GUI thread except the jobs, which touch no
// widget: they copy what they need in one blocking call to the GUI thread
// and post their status texts, progress and stored values back in order.
#pragma once

#include "corvane/controls/ListCtrlEx.h"
#include "corvane/timeevent/Form.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace corvane::connections {
class CParmOnlineMap;
class CParmOnlineInfo;
}
namespace corvane::parm {
struct StationContext;
}
namespace corvane::transfer {
class CDlgReadParm;
}

namespace corvane::timeevent {

struct PreviewTexts;

// What the time-event view needs of the program.
class ITimeEventHost
{
public:
    virtual ~ITimeEventHost() = default;
    // ---- GUI thread ----
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
    virtual QString CurrentStationKey() const = 0;
    virtual connections::CParmOnlineMap *Registry() const = 0;
    virtual int HzRpmMode() const = 0;
    // Registers (an empty handler removes) the frame's handler of a command.
    virtual void SetCommandHandler(int id, std::function<void()> handler) = 0;
    // The check-box strip of the list headers (bitmap 584); null: the style's.
    virtual QImage CheckBoxes() const { return {}; }
    // ---- Any thread: the frame's progress bar, queued in posting order ----
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
};

class CTimeEventFView : public QWidget
{
    Q_OBJECT

public:
    // Control ids, kept as object names.
    enum : int {
        IdForm = 189,
        IdUseOn = 1309,
        IdUseOff = 1310,
        IdApply = 1301,
        IdDate = 1294,
        IdTime = 1295,
        IdSummerOn = 1329,
        IdSummerOff = 1330,
        IdStartMonth = 1311,
        IdStartDay = 1312,
        IdStopMonth = 1313,
        IdStopDay = 1314,
        IdEvent = 1285,
        IdAction = 1288,
        IdPreview = 1297,
        IdPeriods = 1286,
        IdExceptions = 1287,
        IdDayEditor = 9027,
        IdComboEditor = 9028,
        CommandRead = 1116,
    };
    // The drive status word among the monitored values.
    static constexpr int StatusWordAddress = 0x305;

    explicit CTimeEventFView(ITimeEventHost &host, QWidget *parent = nullptr);
    ~CTimeEventFView() override;

    static CTimeEventFView *Current();

    // Binds the current station, then the texts, the list columns, the
    // drive-dependent lists and the schedule. 1.
    int RefreshView();
    // The controls and the edited schedule from the bound station's values
    // (the model's defaults for values not read). 1.
    int ShowSchedule();

    void OnApply();
    void OnReadCommand();
    // The calendar preview of what the controls hold, modal.
    void OnPreview();
    PreviewTexts MakePreviewTexts() const;
    void OnEventSelChange();
    void OnActionSelChange();
    // 1 stopped, 0 running or faulted, 2 status word unreadable, -1 no station.
    int IsDriveStopped() const;

    // The form as its controls hold it now.
    FormState CurrentForm() const;
    const S_TIME_EVENT_SCHEDULE &Schedule() const { return m_schedule; }
    bool Loaded() const { return m_loaded; }
    QString BoundKey() const { return m_boundKey; }
    controls::CListCtrlEx *PeriodList() const { return m_periods; }
    controls::CListCtrlEx *ExceptionList() const { return m_exceptions; }

    // The jobs, run by the transfer worker with the wait dialog.
    int LoadFromDrive(transfer::CDlgReadParm *dialog);
    void SaveToDrive(transfer::CDlgReadParm *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Job;
    static int RunLoad(Job &job, transfer::CDlgReadParm *dialog);
    static void RunSave(Job &job, transfer::CDlgReadParm *dialog);
    QString Text(const char *key) const;
    QString Message(const char *key) const;
    std::shared_ptr<connections::CParmOnlineInfo> BoundStation() const;
    const S_GROUP_INFO *BoundGroup(const connections::CParmOnlineInfo &station) const;
    void BuildControls();
    void ApplyLanguage();
    void SetupListColumns();
    void CreateCellEditors();
    void FillCombos();
    void ShowSummerTime(bool on);
    void SetEventChecks(int mask);
    void SetWeekdayMarks(int row, int mask);
    void OnSummerDayFocusOut(bool start);
    void OnSummerMonthChange(bool start);
    int OnCellEnd(controls::CListCtrlEx *list, int item, int subItem, QString *text);

    ITimeEventHost &m_host;
    QString m_boundKey;
    bool m_loaded = false;
    S_TIME_EVENT_SCHEDULE m_schedule;
    S_TIME_EVENT_SCHEDULE m_preview;
    std::vector<WriteStep> m_plan; // Apply's plan, copied by the write job

    QRadioButton *m_useOn = nullptr;
    QRadioButton *m_useOff = nullptr;
    QPushButton *m_apply = nullptr;
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_time = nullptr;
    QRadioButton *m_summerOn = nullptr;
    QRadioButton *m_summerOff = nullptr;
    QComboBox *m_startMonth = nullptr;
    QLineEdit *m_startDay = nullptr;
    QComboBox *m_stopMonth = nullptr;
    QLineEdit *m_stopDay = nullptr;
    QComboBox *m_event = nullptr;
    QComboBox *m_action = nullptr;
    QPushButton *m_previewButton = nullptr;
    controls::CListCtrlEx *m_periods = nullptr;
    controls::CListCtrlEx *m_exceptions = nullptr;
    QLineEdit *m_dayEditor = nullptr;
    QComboBox *m_timeEditor = nullptr;
    QComboBox *m_monthEditor = nullptr;
    std::vector<std::pair<QWidget *, const char *>> m_texts; // controls with a language key
    int m_savedStartMonth = -1;
    int m_savedStopMonth = -1;
    QString m_savedStartDay;
    QString m_savedStopDay;
    std::shared_ptr<Job> m_readJob;
    std::shared_ptr<Job> m_writeJob;
};

} // namespace corvane::timeevent
