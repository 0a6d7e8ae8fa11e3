// The editor's rules over a plain copy of what its controls show: the cell
// end-edit rule, the summer-time fall-back tests, the change test, collecting
// the controls into a schedule, the action-conflict decision, the drive-state
// decision and the write plan of Apply.
#pragma once

#include "corvane/timeevent/Schedule.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::timeevent {

// Period list: 0 name, 1 start, 2 end, 3..9 weekdays (Sunday .. Saturday).
// Exception list: 0 name, 1 start, 2 end, 3 month ("4"), 4 day ("01").
inline constexpr int kPeriodColumns = 10;
inline constexpr int kExceptionColumns = 5;

struct PeriodRow {
    std::string start;
    std::string end;
    std::array<bool, 7> days{}; // columns 3..9: a non-empty ("V") cell
    bool checked = false;
};

struct ExceptionRow {
    std::string start;
    std::string end;
    std::string month; // column 3
    std::string day;   // column 4
    bool checked = false;
};

struct FormState {
    bool useOn = false;
    DriveDate date;  // the date picker
    DriveTime time;  // the time picker
    int startMonth = 0; // item data of the start-month combo's selection, 0: none
    std::string startDay;
    int stopMonth = 0;
    std::string stopDay;
    std::array<PeriodRow, kPeriods> periods{};
    std::array<ExceptionRow, kExceptions> exceptions{};
    int selectedEvent = -1; // -1: the event combo is empty
    int action = -1;        // selection of the action combo, -1: none
};

// The weekday mask of the cells of columns 3..9 (column 3 bit 6 ... 9 bit 0).
std::uint8_t WeekdayMaskOf(const std::array<bool, 7>& days);
std::array<bool, 7> WeekdayCells(std::uint8_t mask);
// The mask of the checked rows (period row k bit k, exception row j bit 4+j).
std::uint16_t CheckedMask(const FormState& form);

// ---- Cell end-edit --------------------------------------------------------

enum class ListKind { Period, Exception };

struct CellOutcome {
    std::optional<std::string> cell;    // the text the cell takes; none: it keeps its text
    std::optional<std::string> column2; // a new end time of the row (the end follows the start)
};

// `row` holds the row's cell texts by column; `text` is the editor's text.
CellOutcome EndCellEdit(ListKind list, const std::vector<std::string>& row, int column,
                        const std::string& text);

// ---- Summer time ----------------------------------------------------------

// Whether the start (stop) control falls back to its saved value: its own
// date is invalid, or both are valid and the stop lies before the start.
bool SummerStartFallsBack(int startMonth, std::string_view startDay, int stopMonth,
                          std::string_view stopDay);
bool SummerStopFallsBack(int startMonth, std::string_view startDay, int stopMonth,
                         std::string_view stopDay);

// ---- Change test and collecting -------------------------------------------

struct ClockChange {
    bool date = false;
    bool time = false;
};
// The pickers against the schedule's clock as last shown.
ClockChange ClockChanged(const FormState& form, const S_TIME_EVENT_SCHEDULE& schedule);

// 0 when the controls show exactly the schedule for the selected event.
int IsScheduleChanged(const FormState& form, const S_TIME_EVENT_SCHEDULE& schedule);
// The controls into the schedule.
void CollectSchedule(const FormState& form, S_TIME_EVENT_SCHEDULE& schedule);
// As CollectSchedule into `target`, but the use switch stays and the events
// come from `edited` before the selected one is taken from the controls.
void CollectPreviewSchedule(const FormState& form, const S_TIME_EVENT_SCHEDULE& edited,
                            S_TIME_EVENT_SCHEDULE& target);

// ---- Action conflicts -----------------------------------------------------

struct TerminalFunction {
    std::string name; // the input function title at the terminal's value
    int value = 0;
};

// Whether the chosen action is already taken by another event or by an input
// terminal. "None" is never checked; without a terminal read (null) only the
// events count.
bool ActionTaken(std::string_view actionText, int action, int selectedEvent,
                 const std::array<EventEntry, kEvents>& events,
                 const std::vector<TerminalFunction>* terminals);

// ---- Drive state ----------------------------------------------------------

// 1 stopped and healthy, 0 running, warning or tripped, 2 the status word
// could not be read (a non-zero answer of the monitor look-up), -1 no station.
int DriveStoppedFromStatus(bool keyEmpty, int monitorAnswer, int statusWord);

// ---- Write plan -----------------------------------------------------------

inline constexpr int kWriteTotal = 56;
inline constexpr int kClockTries = 5;

struct WriteStep {
    int code = 0;
    std::optional<int> value; // none: not sent, reported "Fail"
    int position = 0;
    int tries = 1;                // read back up to this many times when above 1
    bool cancelPoint = true;      // the job stops before this step when cancelled
    friend bool operator==(const WriteStep&, const WriteStep&) = default;
};

// The model's default of a group-11 code; none when the model lacks it.
using DefaultOf = std::function<std::optional<int>(int code)>;

// Every write of Apply in order. The clock codes are written only when their
// picker was changed.
std::vector<WriteStep> BuildWritePlan(const S_TIME_EVENT_SCHEDULE& schedule, const DefaultOf& defaults,
                                      ClockChange clock);

} // namespace corvane::timeevent
