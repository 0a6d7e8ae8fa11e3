/*
 * Draws a schedule as a week or month calendar inside a resizable dialog. The dialog holds one
 * view, and the view holds the type box, the date field, the calendar and a colour legend. Changes
 * in the box or the field reach the calendar through SetMode and SetDate, which call Refill to
 * expand the schedule over the visible days. Painting reads that stored list and expands nothing
 * itself, so code that changes the mode or the date has to refill as well.
 */
#include "corvane/timeevent/TimeEventRegDlg.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

#include <algorithm>
#include <map>

namespace corvane::timeevent {

namespace {

const QColor kBackground(201, 220, 252);

QDate toQDate(const DriveDate &d) { return QDate(d.year, d.month, d.day); }
DriveDate toDriveDate(const QDate &d) { return DriveDate{d.year(), d.month(), d.day()}; }

// Bars are one text line high, while a period's subject can hold several event lines joined by CR
// LF, so the text is cut at the first break.
QString firstLine(const std::string &subject)
{
    const QString s = QString::fromStdString(subject);
    const qsizetype cut = s.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return cut < 0 ? s : s.left(cut);
}

// The first day of the week that holds `d`, by the locale's first weekday.
QDate weekStart(const QDate &d)
{
    const int first = static_cast<int>(QLocale().firstDayOfWeek()); // 1 Monday ... 7 Sunday
    // Adding 7 keeps the remainder from going negative: with Sunday (7) first, a Wednesday (3)
    // gives (3 - 7 + 7) % 7 = 3 days back.
    const int back = (d.dayOfWeek() - first + 7) % 7;
    return d.addDays(-back);
}

// The minutes [begin, end) of an occurrence, counted from `day` 00:00.
std::pair<long long, long long> spanOn(const Occurrence &o, const QDate &day)
{
    // The result may lie outside 0 to 1440: seen from the next day, a two-hour occurrence at 23:00
    // begins at -1440 + 1380 = -60 and ends at 60.
    const long long begin = day.daysTo(toQDate(o.date)) * 1440LL + o.startMinute;
    return {begin, begin + o.minutes};
}

} // namespace

// The index is the label set by ExpandOccurrences: 0 for summer time, k + 1 for periods and j + 5
// for exceptions. The calendar bars and the legend both read this table, so its order has to
// follow that numbering.
QColor LabelColor(int label)
{
    // A fixed palette of light colours that keep black text readable.
    static const QColor palette[13] = {
        QColor(255, 214, 153), // 0 summer time
        QColor(153, 204, 255), // 1 period 1
        QColor(170, 230, 160), // 2 period 2
        QColor(255, 170, 170), // 3 period 3
        QColor(215, 180, 255), // 4 period 4
        QColor(255, 240, 130), // 5 exception 1
        QColor(140, 225, 225), // 6 exception 2
        QColor(255, 190, 225), // 7 exception 3
        QColor(200, 200, 140), // 8 exception 4
        QColor(180, 210, 180), // 9 exception 5
        QColor(230, 200, 170), // 10 exception 6
        QColor(190, 190, 230), // 11 exception 7
        QColor(210, 210, 210), // 12 exception 8
    };
    return label >= 0 && label < 13 ? palette[label] : QColor(Qt::white);
}

// ---------------------------------------------------------------------------
// The calendar
// ---------------------------------------------------------------------------

CTimeEventCalendar::CTimeEventCalendar(const S_TIME_EVENT_SCHEDULE &schedule, const CalendarTexts &texts,
                                       QWidget *parent)
    : QWidget(parent)
    , m_schedule(schedule)
    , m_texts(texts)
    , m_date(QDate::currentDate())
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // SetMode and SetDate refill only on a change, so the list for the starting mode and date has
    // to be built here.
    Refill();
}

void CTimeEventCalendar::SetMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Refill();
}

void CTimeEventCalendar::SetDate(const QDate &date)
{
    // An invalid date is ignored and the last one kept, because the day arithmetic in FirstDay
    // needs a valid m_date.
    if (!date.isValid() || date == m_date)
        return;
    m_date = date;
    Refill();
}

// In month mode the grid starts with the week that holds the 1st, so it can begin in the month
// before: if the 1st is a Wednesday and weeks start on Monday, the first cell is two days earlier.
QDate CTimeEventCalendar::FirstDay() const
{
    if (m_mode == Mode::Week)
        return weekStart(m_date);
    return weekStart(QDate(m_date.year(), m_date.month(), 1));
}

QDate CTimeEventCalendar::LastDay() const
{
    // This day is inclusive. Six weeks fit every month, since at most 6 leading days plus 31 make
    // 37 of the 42 cells.
    return FirstDay().addDays(m_mode == Mode::Week ? 6 : 41);
}

void CTimeEventCalendar::Refill()
{
    // The current year, not the year on display, fixes the length of summer time.
    m_occurrences = ExpandOccurrences(m_schedule, m_texts, toDriveDate(FirstDay()), toDriveDate(LastDay()),
                                      QDate::currentDate().year());
    update();
}

// Gives a null rectangle in week mode and for a day outside the 42 cells.
QRect CTimeEventCalendar::MonthCell(const QDate &day) const
{
    const qint64 i = FirstDay().daysTo(day);
    if (m_mode != Mode::Month || i < 0 || i >= 42)
        return {};
    // Has to equal the height of the weekday heads that PaintMonth draws.
    const int header = 18;
    const double w = width() / 7.0;
    const double h = (height() - header) / 6.0;
    const int col = static_cast<int>(i % 7);
    const int row = static_cast<int>(i / 7);
    // Both edges come from the same fractional grid, so neighbours meet without gaps: at width
    // 100, column 0 ends at pixel 13 and column 1 starts at 14. The -1 is needed because a QRect
    // made from two points includes the second one.
    return QRect(QPoint(int(col * w), header + int(row * h)), QPoint(int((col + 1) * w) - 1, header + int((row + 1) * h) - 1));
}

void CTimeEventCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (m_mode == Mode::Week)
        PaintWeek(p);
    else
        PaintMonth(p);
}

void CTimeEventCalendar::PaintMonth(QPainter &p)
{
    const QDate first = FirstDay();
    const QLocale locale;
    const double w = width() / 7.0;
    for (int c = 0; c < 7; ++c) {
        const QRect head(int(c * w), 0, int(w), 18);
        p.fillRect(head, QColor(230, 236, 248));
        p.drawText(head, Qt::AlignCenter, locale.dayName(first.addDays(c).dayOfWeek(), QLocale::ShortFormat));
    }
    // The day number takes the first strip of this height, and the bars are stacked below it.
    const int bar = fontMetrics().height() + 2;
    for (int i = 0; i < 42; ++i) {
        const QDate day = first.addDays(i);
        const QRect cell = MonthCell(day);
        if (day.month() != m_date.month())
            p.fillRect(cell, QColor(245, 245, 245));
        p.setPen(QColor(180, 180, 180));
        p.drawRect(cell);
        p.setPen(day.month() == m_date.month() ? Qt::black : Qt::gray);
        p.drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(day.day()));
        int y = cell.top() + bar;
        for (const Occurrence &o : m_occurrences) {
            const auto [begin, end] = spanOn(o, day);
            // An occurrence is on this day if it overlaps minutes 0 to 1440. One of zero length at
            // 00:00 has begin = end = 0 and would fail end > 0, so it is accepted by its begin
            // alone.
            const bool on = begin < 1440 && (end > 0 || (o.minutes == 0 && begin >= 0));
            if (!on)
                continue;
            // Bars share one height, so once one does not fit, no later one will. The list runs
            // summer time, periods, exceptions, which makes the later kinds the first to be left
            // out.
            if (y + bar > cell.bottom())
                break;
            const QRect r(cell.left() + 2, y, cell.width() - 4, bar - 2);
            p.fillRect(r, LabelColor(o.label));
            p.setPen(Qt::black);
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, firstLine(o.subject));
            y += bar;
        }
    }
}

// Stacks a day header, a band for all-day occurrences and 24 hour rows beside a time column. The
// band is measured over the seven days before anything is drawn, because its height decides where
// the hours start in every column.
void CTimeEventCalendar::PaintWeek(QPainter &p)
{
    const QDate first = FirstDay();
    const QLocale locale;
    const int timeColumn = 44;
    const int header = 20;
    const int lane = fontMetrics().height() + 2;

    // All-day occurrences by day, for the band's height.
    std::map<int, std::vector<const Occurrence *>> allDay;
    // Starting at 1 keeps one empty row when the week has no all-day occurrence.
    std::size_t bandRows = 1;
    for (int c = 0; c < 7; ++c) {
        const QDate day = first.addDays(c);
        for (const Occurrence &o : m_occurrences) {
            const auto [begin, end] = spanOn(o, day);
            if (o.allDay && begin < 1440 && end > 0)
                allDay[c].push_back(&o);
        }
        bandRows = std::max(bandRows, allDay[c].size());
    }
    const int band = int(bandRows) * lane + 4;
    const int top = header + band;
    const double colW = (width() - timeColumn) / 7.0;
    // The minimum keeps the hour height positive when the widget is lower than its header and
    // band.
    const double hourH = std::max(1.0, (height() - top) / 24.0);

    for (int c = 0; c < 7; ++c) {
        const QDate day = first.addDays(c);
        const int x0 = timeColumn + int(c * colW);
        const int x1 = timeColumn + int((c + 1) * colW);
        const QRect head(x0, 0, x1 - x0, header);
        p.fillRect(head, QColor(230, 236, 248));
        p.setPen(Qt::black);
        p.drawText(head, Qt::AlignCenter,
                   locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       QString::number(day.day()));
        // Working hours shaded.
        for (int h = 0; h < 24; ++h) {
            // The height is the difference of two truncated edges, so the rows stay adjacent when
            // hourH is fractional.
            const QRect cell(x0, top + int(h * hourH), x1 - x0, int((h + 1) * hourH) - int(h * hourH));
            p.fillRect(cell, h >= 9 && h < 18 ? QColor(255, 250, 215) : QColor(Qt::white));
            p.setPen(QColor(210, 210, 210));
            p.drawLine(cell.topLeft(), cell.topRight());
        }
        p.setPen(QColor(170, 170, 170));
        p.drawLine(x0, 0, x0, height());
        int y = header + 2;
        for (const Occurrence *o : allDay[c]) {
            const QRect r(x0 + 2, y, x1 - x0 - 4, lane - 2);
            p.fillRect(r, LabelColor(o->label));
            p.setPen(Qt::black);
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, firstLine(o->subject));
            y += lane;
        }

        // Timed occurrences of this day, overlapping ones side by side; one
        // that crosses midnight continues in the next column.
        struct Segment {
            long long begin, end;
            const Occurrence *o;
            int lane = 0;
        };
        std::vector<Segment> segments;
        for (const Occurrence &o : m_occurrences) {
            if (o.allDay)
                continue;
            auto [begin, end] = spanOn(o, day);
            if (end == begin)
                end = begin + 1; // a moment still shows as a line
            if (begin >= 1440 || end <= 0)
                continue;
            // Clipped to this column: 22:00 for 240 minutes gives 1320 to 1440 here, and in the
            // next column -120 to 120 becomes 0 to 120.
            segments.push_back({std::max(0LL, begin), std::min(1440LL, end), &o});
        }
        // The lane search needs rising start times: a lane is then free as soon as its last end is
        // not after the new start.
        std::sort(segments.begin(), segments.end(), [](const Segment &a, const Segment &b) { return a.begin < b.begin; });
        std::vector<long long> laneEnds;
        // Takes the first free lane or opens a new one. Spans 60-120, 90-150 and 120-180 get lanes
        // 0, 1 and 0, as an end equal to the next start is no overlap.
        for (Segment &s : segments) {
            std::size_t l = 0;
            while (l < laneEnds.size() && laneEnds[l] > s.begin)
                ++l;
            if (l == laneEnds.size())
                laneEnds.push_back(0);
            laneEnds[l] = s.end;
            s.lane = int(l);
        }
        // The segments of a day share one lane width, even those that overlap nothing. The minimum
        // of 1 keeps the divisor above zero on an empty day.
        const int lanes = std::max<int>(1, int(laneEnds.size()));
        const double laneW = (x1 - x0 - 4) / double(lanes);
        for (const Segment &s : segments) {
            // A height of at least 2 pixels keeps very short occurrences visible.
            const QRect r(x0 + 2 + int(s.lane * laneW), top + int(s.begin * hourH / 60.0), int(laneW) - 1,
                          std::max(2, int((s.end - s.begin) * hourH / 60.0)));
            p.fillRect(r, LabelColor(s.o->label));
            p.setPen(QColor(90, 90, 90));
            p.drawRect(r);
            p.setPen(Qt::black);
            p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignTop, firstLine(s.o->subject));
        }
    }
    p.setPen(Qt::black);
    for (int h = 0; h < 24; ++h)
        p.drawText(QRect(0, top + int(h * hourH), timeColumn - 4, int(hourH)), Qt::AlignRight | Qt::AlignTop,
                   QString::asprintf("%02d:00", h));
}

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

CTimeEventView::CTimeEventView(const S_TIME_EVENT_SCHEDULE &schedule, const PreviewTexts &texts, QWidget *parent)
    : QWidget(parent)
    , m_texts(texts)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    setPalette(pal);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("9029"));
    // The order of the items matters: OnViewTypeChange reads index 0 as week and 1 as month.
    m_type->addItem(texts.weekViewType);
    m_type->addItem(texts.monthViewType);
    m_type->setMaxVisibleItems(2);
    m_type->setGeometry(10, 10, 100, 20);
    m_picker = new QDateEdit(QDate::currentDate(), this);
    m_picker->setObjectName(QStringLiteral("9024"));
    m_picker->setCalendarPopup(true);
    m_picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_picker->setGeometry(150, 10, 100, 20);
    m_calendar = new CTimeEventCalendar(schedule, texts.calendar, this);
    m_calendar->setObjectName(QStringLiteral("calendar"));

    connect(m_type, &QComboBox::currentIndexChanged, this, &CTimeEventView::OnViewTypeChange);
    connect(m_picker, &QDateEdit::dateChanged, m_calendar, &CTimeEventCalendar::SetDate);
    m_type->setCurrentIndex(1);
    // Called directly as well, so the mode and the date field are set without relying on the
    // signal. A second run does no harm, because SetMode returns when the mode is unchanged.
    OnViewTypeChange(1);
}

// Switching leaves the calendar's date alone, so month view shows the month of the day last picked
// in week view. Other indexes, such as -1 for no selection, change nothing.
void CTimeEventView::OnViewTypeChange(int index)
{
    // Chosen by position, so an empty or repeated language text still works.
    if (index == 0) {
        m_calendar->SetMode(CTimeEventCalendar::Mode::Week);
        m_picker->show();
    } else if (index == 1) {
        m_calendar->SetMode(CTimeEventCalendar::Mode::Month);
        m_picker->hide();
    }
}

QRect CTimeEventView::LegendBox(int row) const
{
    // Rows count from 1, which puts the first box at y = 80; the step of 20 leaves 5 pixels
    // between boxes. The box lies in the 120 pixel strip at the right that resizeEvent keeps free
    // of the calendar.
    return QRect(width() - 110, 60 + 20 * row, 30, 15);
}

void CTimeEventView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The top 50 pixels stay free for the controls. The minimum of 0 stops a small window from
    // giving a negative size.
    m_calendar->setGeometry(0, 50, std::max(0, width() - 120), std::max(0, height() - 52));
}

void CTimeEventView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // Labels 5 to 12 are shown as exceptions 1 to 8, hence n - 4 below. Summer time, label 0, gets
    // no legend row.
    for (int n = 1; n <= 12; ++n) {
        const QRect box = LegendBox(n);
        p.fillRect(box, LabelColor(n));
        p.setPen(Qt::black);
        p.drawRect(box);
        const QString name = n <= 4 ? QString::fromStdString(FormatNumberText(m_texts.periodFormat.toStdString(), n))
                                    : QString::fromStdString(FormatNumberText(m_texts.exceptionFormat.toStdString(), n - 4));
        p.drawText(QPoint(width() - 80, box.top() + 12), QStringLiteral(" : ") + name);
    }
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

CTimeEventRegDlg::CTimeEventRegDlg(const S_TIME_EVENT_SCHEDULE &schedule, const PreviewTexts &texts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("187"));
    setWindowTitle(texts.title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    m_view = new CTimeEventView(schedule, texts, this);
    resize(900, 480);
    // A hidden widget gets its resize event only when it is about to be shown, so the view is
    // fitted here at once.
    m_view->setGeometry(rect());
}

void CTimeEventRegDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Covers a resize event that arrives while there is no view.
    if (m_view)
        m_view->setGeometry(rect());
}

} // namespace corvane::timeevent
