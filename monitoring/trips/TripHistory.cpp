// The trip history pane and the trip detail dialog.
#include "corvane/trips/TripHistory.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/monitorcore/MonitorRules.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include "hxdatafile/records.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace corvane::trips {

namespace {

// Shows the host's trip list in a grid, newest record in row 1, and turns a double-click into a
// filled and opened detail dialog. Texts, records and pictures come through the host, and records
// are held by pointer, so they must outlive their use here. The pane remembers how many records it
// shows and the address of the oldest; Refill uses both to choose between adding rows at the top
// and filling the grid again. One detail dialog serves successive records, so a double-click must
// run SetRecord, then OnInitDialog, then the dialog runner.
constexpr int kTripBitmap = 381;
constexpr int kDataBitmap = 384;
const QColor kPaneColour(201, 220, 252);

int execDialog(QDialog &dialog) { return dialog.exec(); }
// Shared by every pane in the process. OnGridDblClick calls it without a check, which holds
// because SetDialogRunner puts execDialog back when given null.
CTripHistoryDlg::DialogRunner g_runner = &execDialog;

QString noInformationText(const ITripHost &host)
{
    // A missing language key yields empty text, so the English words stand in and an unnamed trip
    // does not end up as a blank cell.
    const QString t = host.LanguageText(QStringLiteral("Trip Detail"), QStringLiteral("NoInformation"));
    return t.isEmpty() ? QStringLiteral("No Information") : t;
}

// The trip (kind 0) or warning (kind 3) data items and their count; none
// for another kind or without a spec.
std::pair<const S_TRIP_DATA *, int> dataItems(const shell::CTripObject &r)
{
    // Pointer and count are settled together: a count without its table becomes 0, and so does a
    // negative count. A loop bounded by the returned count therefore never touches a null table.
    if (!r.tripSpec)
        return {nullptr, 0};
    if (r.kind == 0)
        return {r.tripSpec->pTripData, r.tripSpec->pTripData ? std::max(r.tripSpec->nTripData, 0) : 0};
    if (r.kind == 3)
        return {r.tripSpec->pWarnData, r.tripSpec->pWarnData ? std::max(r.tripSpec->nWarnData, 0) : 0};
    return {nullptr, 0};
}

} // namespace

// OnInitDialog runs this again for each record. Going down to one row leaves only the title row,
// so the caller must set its titles and its final row count afterwards.
void SetUpTripGrid(controls::CHxGrid &grid, int cols)
{
    grid.SetCols(cols);
    grid.SetRows(1);
    grid.SetBackColor(QColor(255, 255, 255));
    grid.SetBackColorFixed(QColor(237, 236, 206));
    grid.SetFontName(QStringLiteral("MS Shell Dlg"));
    grid.SetFontSize(9);
    grid.SetEditable(0);
    grid.setFrameShape(QFrame::NoFrame);
}

QString TripNameOf(const shell::CTripObject &record, const QString &noInformation)
{
    if (record.kind != 0 && record.kind != 3)
        return {};
    // Without a spec a trip or warning still gets the fallback text, unlike another kind, whose
    // name stays empty.
    const S_TRIP_SPEC *spec = record.tripSpec;
    if (!spec)
        return noInformation;
    const int count = record.kind == 0 ? spec->nTrip : spec->nWarn;
    const char(*names)[30] = record.kind == 0 ? spec->pTripName : spec->pWarnName;
    // The code indexes the name table directly, so it has to lie in 0..count-1. With 32 names,
    // code 31 reads the last row and code 32 gives the fallback text, as does a count whose table
    // is null.
    if (!names || record.code < 0 || record.code >= count)
        return noInformation;
    // Trimming comes before the empty test, so a name made of blanks counts as missing too.
    const QString name = text::fromRecord(text::fieldTrimmed(names[record.code]));
    return name.isEmpty() ? noInformation : name;
}

// ---------------------------------------------------------------------------
// Trip detail
// ---------------------------------------------------------------------------

CTripDetailDlg::CTripDetailDlg(ITripHost &host, QWidget *parent) : QDialog(parent), m_host(host)
{
    setObjectName(QStringLiteral("362"));
    resize(520, 470);
    auto label = [this](int id, QRect geometry) {
        auto *l = new QLabel(this);
        // The numeric id becomes the object name, which is the key OnInitDialog and HeaderText use
        // to find the label again. Changing an id here means changing it there.
        l->setObjectName(QString::number(id));
        l->setGeometry(geometry);
        return l;
    };
    // The two arrays pair up by index: caption captions[i] stands left of value values[i]. For i =
    // 3, caption 1260 and value 1371 (the model) share y = 10 + 3 * 24 = 82.
    const int captions[5] = {1257, 1258, 1259, 1260, 1261};
    const int values[5] = {1314, 1128, 1129, 1371, 1316};
    for (int i = 0; i < 5; ++i) {
        label(captions[i], QRect(10, 10 + i * 24, 100, 22));
        QLabel *v = label(values[i], QRect(115, 10 + i * 24, 390, 22));
        v->setFrameShape(QFrame::Panel);
        v->setFrameShadow(QFrame::Sunken);
    }
    m_nameBox = new QGroupBox(this);
    m_nameBox->setObjectName(QStringLiteral("1322"));
    m_nameBox->setGeometry(10, 135, 500, 135);
    m_names = new controls::CHxGrid(m_nameBox);
    m_names->setObjectName(QStringLiteral("1318"));
    m_names->setGeometry(10, 20, 480, 105);
    m_parmBox = new QGroupBox(this);
    m_parmBox->setObjectName(QStringLiteral("1324"));
    m_parmBox->setGeometry(10, 275, 500, 150);
    m_parms = new controls::CHxGrid(m_parmBox);
    m_parms->setObjectName(QStringLiteral("1320"));
    m_parms->setGeometry(10, 20, 480, 120);
    auto *close = new QPushButton(this);
    close->setObjectName(QStringLiteral("2"));
    close->setGeometry(410, 435, 100, 28);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

CTripDetailDlg::~CTripDetailDlg() = default;

QString CTripDetailDlg::HeaderText(int id) const
{
    // An unknown id finds no label and gives an empty string.
    const auto *l = findChild<QLabel *>(QString::number(id));
    return l ? l->text() : QString();
}

bool CTripDetailDlg::OnInitDialog()
{
    // Leaves before any text or grid is touched, so whatever the dialog showed earlier remains.
    if (!m_record)
        return false;
    const shell::CTripObject &r = *m_record;
    auto t = [this](const char *key) {
        return m_host.LanguageText(QStringLiteral("Trip Detail"), QString::fromLatin1(key));
    };
    if (r.kind == 0) {
        setWindowTitle(t("Title_Trip"));
        m_nameBox->setTitle(t("Grid1_Trip"));
        m_parmBox->setTitle(t("Grid2_Trip"));
    } else if (r.kind == 3) {
        setWindowTitle(t("Title_Warn"));
        m_nameBox->setTitle(t("Grid1_Warn"));
        m_parmBox->setTitle(t("Grid2_Warn"));
    } else {
        setWindowTitle(QString::fromUtf8("잘못된 상세정보..."));
    }
    const std::pair<int, const char *> captions[] = {
        {1257, "Time"}, {1258, "Protocol"}, {1259, "Node"}, {1260, "Model"}, {1261, "Capa"}};
    // The result of findChild is used unchecked: each id listed here must have a label made in the
    // constructor.
    for (const auto &[id, key] : captions)
        findChild<QLabel *>(QString::number(id))->setText(t(key));
    findChild<QPushButton *>(QStringLiteral("2"))
        ->setText(m_host.LanguageText(QStringLiteral("Dialog Common"), QStringLiteral("Close")));

    // Both grids are set up afresh because the dialog may still hold the rows of the record shown
    // before.
    SetUpTripGrid(*m_names, 2);
    m_names->SetTextMatrix(0, 0, t("No"));
    m_names->SetTextMatrix(0, 1, t("TripName"));
    m_names->SetColWidth(0, 500);
    m_names->SetColWidth(1, 1000);
    SetUpTripGrid(*m_parms, 3);
    m_parms->SetTextMatrix(0, 0, t("Parm"));
    m_parms->SetTextMatrix(0, 1, t("Val"));
    m_parms->SetTextMatrix(0, 2, t("Unit"));
    m_parms->SetColWidth(0, 2000);
    m_parms->SetColWidth(1, 1000);
    m_parms->SetColWidth(2, 500);

    // Pairs a value label with the address of the record's string. The order is free, since the id
    // alone decides where a value goes.
    const std::pair<int, const QString *> header[] = {
        {1314, &r.time}, {1128, &r.stationKey}, {1371, &r.modelName}, {1316, &r.capacity}, {1129, &r.nodeName}};
    for (const auto &[id, value] : header)
        findChild<QLabel *>(QString::number(id))->setText(QStringLiteral("  ") + *value);

    ShowTripNames();

    // The row count follows the captured values, not the spec's items. Two values with one item
    // give two data rows, the second left empty.
    const int count = static_cast<int>(r.dataValues.size());
    m_parms->SetRows(count + 1);
    const auto [items, itemCount] = dataItems(r);
    // Only trips get a picture in the value grid; for other kinds the null pixmap makes the loop
    // skip SetCellPicture.
    const QPixmap picture = r.kind == 0 ? m_host.Bitmap(kDataBitmap) : QPixmap();
    for (int j = 0; j < count && j < itemCount; ++j) {
        const S_TRIP_DATA &d = items[j];
        m_parms->SetTextMatrix(j + 1, 0, text::fromRecord(text::fieldTrimmed(d.szName)));
        if (!picture.isNull())
            m_parms->SetCellPicture(j + 1, 0, picture);
        // The item's decimals and display code decide how the raw word reads: 0xFF83 with one
        // decimal and display 0 becomes -12.5. The message spec supplies the texts for items shown
        // as words.
        m_parms->SetTextMatrix(j + 1, 1,
                               text::fromRecord(parm::FormatValue(r.dataValues[j], d.nDecimal, d.nDisplay, r.msgSpec)));
        m_parms->SetTextMatrix(j + 1, 2, text::fromRecord(text::fieldTrimmed(d.szUnit)));
    }
    return true;
}

void CTripDetailDlg::ShowTripNames()
{
    // Clearing comes before the record check, so a dialog without a record shows the title row
    // alone.
    m_names->SetRows(1);
    if (!m_record)
        return;
    const shell::CTripObject &r = *m_record;
    // Gives one row per set bit, counted on across the words: 0x0005, 0x8000 sets bits 0, 2 and 16
    // + 15 = 31, so three rows. Row numbers start at 1 and serve directly as grid rows below the
    // title.
    const auto rows = monitorcore::TripNameRows(r.words, r.kind, r.tripSpec);
    m_names->SetRows(static_cast<int>(rows.size()) + 1);
    const QPixmap picture = m_host.Bitmap(kTripBitmap);
    const QString none = noInformationText(m_host);
    for (const monitorcore::TripNameRow &row : rows) {
        m_names->SetTextMatrix(row.number, 0, QString::number(row.number));
        if (!picture.isNull())
            m_names->SetCellPicture(row.number, 0, picture);
        // Another kind keeps its numbered rows but has no name table to draw on, so column 1 stays
        // empty.
        if (r.kind == 0 || r.kind == 3)
            m_names->SetTextMatrix(row.number, 1, row.name.empty() ? none : text::fromRecord(row.name));
    }
}

// ---------------------------------------------------------------------------
// Trip history
// ---------------------------------------------------------------------------

CTripHistoryDlg::CTripHistoryDlg(ITripHost &host, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("186"));
    // Fetched before ApplyLanguage below, whose refill already puts this picture in the rows.
    m_picture = host.Bitmap(kTripBitmap);
    m_grid = new controls::CHxGrid(this);
    m_grid->setObjectName(QStringLiteral("1004"));
    SetUpTripGrid(*m_grid, Cols);
    const int widths[Cols] = {3000, 2000, 2000, 1000, 1000, 1000, 1000};
    for (int c = 0; c < Cols; ++c)
        m_grid->SetColWidth(c, widths[c]);
    m_grid->SetRowHeight(0, 300);
    m_grid->SetColHidden(6, true);
    // Made without a parent, so the unique_ptr is its sole owner and the dialog is a window of its
    // own, kept for the pane's lifetime.
    m_detail = std::make_unique<CTripDetailDlg>(host, nullptr);
    connect(m_grid, &controls::CHxGrid::DblClick, this, [this] { OnGridDblClick(m_grid->MouseRow()); });
    shell::LayoutGrid(*m_grid, rect());
    // Comes last because it fills the grid, which needs the columns and the picture in place.
    ApplyLanguage();
}

CTripHistoryDlg::~CTripHistoryDlg() = default;

void CTripHistoryDlg::SetDialogRunner(DialogRunner runner) { g_runner = runner ? runner : &execDialog; }

void CTripHistoryDlg::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kPaneColour);
}

void CTripHistoryDlg::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps a margin around the grid in which the pane colour shows: a pane of 800 x 300 gives a
    // grid at 15,15 of 770 x 270.
    shell::LayoutGrid(*m_grid, rect());
}

void CTripHistoryDlg::ApplyLanguage()
{
    for (int c = 0; c < Cols; ++c)
        m_grid->SetTextMatrix(0, c, m_host.LanguageText(QStringLiteral("Trip View"), QString::number(c)));
    // A full fill is needed, as the fallback name in column 5 is itself language text.
    fullRefill();
}

void CTripHistoryDlg::fillRow(int row, const shell::CTripObject &r)
{
    m_grid->SetTextMatrix(row, 0, r.time);
    if (!m_picture.isNull())
        m_grid->SetCellPicture(row, 0, m_picture);
    m_grid->SetTextMatrix(row, 1, r.nodeName);
    m_grid->SetTextMatrix(row, 2, r.stationKey);
    m_grid->SetTextMatrix(row, 3, r.modelName);
    m_grid->SetTextMatrix(row, 4, r.capacity);
    m_grid->SetTextMatrix(row, 5, TripNameOf(r, noInformationText(m_host)));
    m_grid->SetTextMatrix(row, 6, QString());
}

void CTripHistoryDlg::fullRefill()
{
    const shell::TripList &trips = m_host.Trips();
    const controls::CHxGrid::HeldUpdates held(*m_grid);
    m_grid->SetRows(1);
    m_grid->SetRows(static_cast<int>(trips.size()) + 1);
    const int count = static_cast<int>(trips.size());
    // The list runs oldest first and the grid newest first: with 4 records, index 0 goes to row 4
    // and index 3 to row 1.
    for (int i = 0; i < count; ++i)
        fillRow(count - i, *trips[i]);
    m_shown = trips.size();
    // Kept for comparing addresses in Refill, not for reading the record.
    m_oldestShown = trips.empty() ? nullptr : trips.front().get();
}

void CTripHistoryDlg::Refill()
{
    const shell::TripList &trips = m_host.Trips();
    // An empty list never counts as the same start, so it takes the full path, which clears the
    // grid.
    const bool sameStart = !trips.empty() && trips.front().get() == m_oldestShown;
    if (!sameStart || trips.size() < m_shown || m_grid->Rows() != static_cast<int>(m_shown) + 1) {
        fullRefill();
        return;
    }
    // Only the records added since: each goes in at the top.
    const controls::CHxGrid::HeldUpdates held(*m_grid);
    // Going from old to new keeps the order: with 4 shown and 6 in the list, record 4 enters row
    // 1, then record 5 pushes it to row 2.
    for (std::size_t i = m_shown; i < trips.size(); ++i) {
        m_grid->insertRow(0);
        fillRow(1, *trips[i]);
    }
    m_shown = trips.size();
}

void CTripHistoryDlg::ShowTripNames()
{
    // A hidden dialog is filled again by OnInitDialog when next opened, so it needs no update now.
    if (m_detail->isVisible())
        m_detail->ShowTripNames();
}

void CTripHistoryDlg::OnGridDblClick(int row)
{
    const shell::TripList &trips = m_host.Trips();
    const int count = static_cast<int>(trips.size());
    // Rejects the title row and rows past the list or the grid, which keeps the index count - row
    // within 0..count-1.
    if (row < 1 || row > count || row >= m_grid->Rows())
        return;
    m_detail->SetRecord(trips[static_cast<std::size_t>(count - row)].get());
    m_detail->OnInitDialog();
    g_runner(*m_detail);
}

} // namespace corvane::trips
