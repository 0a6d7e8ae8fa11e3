// The calendar preview of a time-event schedule: a resizable dialog holding
// the preview view, which shows the schedule's occurrences in a week view or
// a month view with a legend of the label colours. Read-only: presses and
// drags on the calendar change nothing.
//
// Layout of the view (pixels of its W x H area): the view-type combo at
// (10, 10)-(110, 30), the date picker at (150, 10)-(250, 30), the calendar
// at (0, 50) sized (W - 120) x (H - 52), the legend at x = W - 110 with row
// r (1..12) at y = 60 + 20 r.
#pragma once

#include "corvane/timeevent/Calendar.h"

#include <QColor>
#include <QDate>
#include <QDialog>
#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QDateEdit;

namespace corvane::timeevent {

// The colour of a label: 0 summer time, 1-4 periods, 5-12 exceptions.
QColor LabelColor(int label);

// The texts the preview shows.
struct PreviewTexts {
    CalendarTexts calendar;  // summer subject and the events' action texts
    QString weekViewType;    // [TimeEvent] WeekViewType
    QString monthViewType;   // [TimeEvent] MonthViewType
    QString periodFormat;    // [TimeEvent] TEXT_PERIOD
    QString exceptionFormat; // [TimeEvent] TEXT_EXCEPTION
    QString title;           // [TimeEvent] PreviewTitle
};

// The calendar itself: week or month, drawn from the occurrences of the
// days it shows.
class CTimeEventCalendar : public QWidget
{
    Q_OBJECT

public:
    enum class Mode { Week, Month };

    CTimeEventCalendar(const S_TIME_EVENT_SCHEDULE &schedule, const CalendarTexts &texts,
                       QWidget *parent = nullptr);

    Mode ViewMode() const { return m_mode; }
    void SetMode(Mode mode);
    QDate Date() const { return m_date; }
    void SetDate(const QDate &date);
    // The days shown and their occurrences.
    QDate FirstDay() const;
    QDate LastDay() const;
    const std::vector<Occurrence> &Occurrences() const { return m_occurrences; }
    // The cell rectangle of a day in the month view (empty outside it).
    QRect MonthCell(const QDate &day) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Refill();
    void PaintWeek(class QPainter &p);
    void PaintMonth(class QPainter &p);

    const S_TIME_EVENT_SCHEDULE &m_schedule;
    CalendarTexts m_texts;
    Mode m_mode = Mode::Month;
    QDate m_date;
    std::vector<Occurrence> m_occurrences;
};

class CTimeEventView : public QWidget
{
    Q_OBJECT

public:
    CTimeEventView(const S_TIME_EVENT_SCHEDULE &schedule, const PreviewTexts &texts, QWidget *parent = nullptr);

    QComboBox *TypeCombo() const { return m_type; }
    QDateEdit *DatePicker() const { return m_picker; }
    CTimeEventCalendar *Calendar() const { return m_calendar; }
    // The legend's colour box of row r (1..12).
    QRect LegendBox(int row) const;

    void OnViewTypeChange(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    PreviewTexts m_texts;
    QComboBox *m_type = nullptr;
    QDateEdit *m_picker = nullptr;
    CTimeEventCalendar *m_calendar = nullptr;
};

class CTimeEventRegDlg : public QDialog
{
    Q_OBJECT

public:
    // The schedule is not owned and must outlive the dialog.
    CTimeEventRegDlg(const S_TIME_EVENT_SCHEDULE &schedule, const PreviewTexts &texts, QWidget *parent = nullptr);

    CTimeEventView *View() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CTimeEventView *m_view = nullptr;
};

} // namespace corvane::timeevent
