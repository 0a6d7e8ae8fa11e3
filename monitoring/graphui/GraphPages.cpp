/*
 * Builds the channel, event and view pages of the graph monitoring window and carries the user's
 * changes to the dialog's GraphSetup, the plot and the engine. Each page keeps a reference to the
 * dialog and reaches its private members as a friend. Channel edits go through the dialog or the
 * engine, event edits are written to the setup, and view edits update the setup and then the plot.
 * The constructors create the widgets with built-in captions and connect them; ApplyTexts can run
 * afterwards, as often as needed, to put in the captions of the language file.
 */
#include "corvane/graphui/GraphPages.h"

#include "corvane/graphui/GraphDialog.h"
#include "corvane/instruments/PlotWidget.h"
#include "corvane/instruments/SwitchLed.h"
#include "corvane/prompt.h"
#include "corvane/text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::graphui {

using graph::kChannelCount;

namespace {

// The bytes are taken as UTF-8, as QString::fromStdString does.
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Red sits in the lowest byte, green in the next, blue in the third: 0x00FF8000 gives red 0, green
// 128, blue 255. A higher byte is ignored.
QColor colour(graph::ColourRef c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Alpha is dropped, so two colours that differ only in alpha count as equal when OnColourChosen
// compares them.
graph::ColourRef colourRef(const QColor &c)
{
    return graph::rgb(c.red(), c.green(), c.blue());
}

// A text of the language file, set on a label or a button when found.
void setFound(QWidget *w, const std::string &text)
{
    // With an empty text the caption set in the constructor stays.
    if (text.empty() || !w)
        return;
    // The cast picks the setter. QCheckBox and QPushButton both derive from QAbstractButton, so
    // one branch serves the check boxes and the Apply button; a widget of another kind is left
    // alone.
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(q(text));
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(q(text));
    else if (auto *box = qobject_cast<QGroupBox *>(w))
        box->setTitle(q(text));
}

// Qt gives the main Return key and the keypad's Enter different codes, so both are tested.
bool isEnterOrEscape(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

void CDropList::showPopup()
{
    // The signal goes out before the base class opens the list, so a directly connected slot can
    // refill the items and the popup already shows the new ones.
    emit aboutToOpen();
    QComboBox::showPopup();
}

// ---- channel page ----

CDlgGraphPropChannel::CDlgGraphPropChannel(CDlgGraphMonitoring &dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog)
{
    // Row 0 holds the headings and channel n sits in row n + 1. Column 0 is the CH name, 1 the
    // switch, 2 to 5 the lists under the four headings, 6 the value label.
    auto *grid = new QGridLayout(this);
    const char *heads[] = {"Drive", "Parameter", "Offset", "Val/Div"};
    for (int k = 0; k < 4; ++k) {
        titles[k] = new QLabel(QString::fromLatin1(heads[k]), this);
        grid->addWidget(titles[k], 0, 2 + k);
    }
    for (int n = 0; n < kChannelCount; ++n) {
        Row &r = rows[n];
        r.on = new instruments::CSwitchLed(this);
        r.on->setObjectName(QStringLiteral("switch%1").arg(n + 1));
        r.on->setFixedSize(r.on->sizeHint());
        r.drive = new CDropList(this);
        r.drive->setMinimumWidth(140);
        r.data = new QComboBox(this);
        r.data->setMinimumWidth(160);
        r.offset = new QComboBox(this);
        // The items follow the order of kOffset, and the handler below passes the bare item index
        // to the engine. Sorting or inserting items here would shift the two apart; the same holds
        // for kDivision.
        for (double o : graph::kOffset)
            r.offset->addItem(QString::number(o));
        r.div = new QComboBox(this);
        for (double d : graph::kDivision)
            r.div->addItem(QString::number(d));
        r.value = new QLabel(this);
        r.value->setMinimumWidth(90);
        QPalette blue = r.value->palette();
        blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
        r.value->setPalette(blue);
        const int row = n + 1;
        grid->addWidget(new QLabel(QStringLiteral("CH%1").arg(n + 1), this), row, 0);
        grid->addWidget(r.on, row, 1);
        grid->addWidget(r.drive, row, 2);
        grid->addWidget(r.data, row, 3);
        grid->addWidget(r.offset, row, 4);
        grid->addWidget(r.div, row, 5);
        grid->addWidget(r.value, row, 6);
        // toggled fires for changes made by code as well as by the user, so the handler does
        // nothing while m_filling is set.
        connect(r.on, &QAbstractButton::toggled, this, [this, n](bool on) {
            if (!m_dialog.m_filling)
                m_dialog.SwitchChannel(n, on);
        });
        // The station list is refilled whenever the user opens it. n is captured by value, so each
        // row's handlers keep their own channel number after the loop ends.
        connect(r.drive, &CDropList::aboutToOpen, this, [this, n] { m_dialog.FillStationList(n, false); });
        // activated is sent for a user's choice only, not for setCurrentIndex, so these four lists
        // need no m_filling test.
        connect(r.drive, &QComboBox::activated, this, [this, n](int i) { m_dialog.SelectChannelStation(n, i); });
        connect(r.data, &QComboBox::activated, this, [this, n](int i) { m_dialog.SelectChannelParameter(n, i); });
        connect(r.offset, &QComboBox::activated, this, [this, n](int i) { m_dialog.Engine().SetChannelOffset(n, i); });
        connect(r.div, &QComboBox::activated, this, [this, n](int i) { m_dialog.Engine().SetChannelDivision(n, i); });
    }
}

void CDlgGraphPropChannel::ApplyTexts()
{
    for (int k = 0; k < 4; ++k)
        setFound(titles[k], m_dialog.text("Graphic Channel", "Title0" + std::to_string(k + 1), ""));
}

// A key event that is not accepted travels up to the parent, where QDialog answers Escape with
// reject() and Enter with its default button. Accepting it here ends that path; other keys go on
// as usual.
void CDlgGraphPropChannel::keyPressEvent(QKeyEvent *event)
{
    if (isEnterOrEscape(event))
        return event->accept(); // neither closes the window
    QWidget::keyPressEvent(event);
}

// ---- event page ----

CDlgGraphPropEvent::CDlgGraphPropEvent(CDlgGraphMonitoring &dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog)
{
    auto *grid = new QGridLayout(this);
    // The nullptr keeps slot 3 free for the snap shot check box, which carries its own caption. So
    // slot k always matches the key numbered k + 1, and the box gets Title04.
    const char *heads[] = {"Trigger Channel", "Trigger Level", "Trigger Edge", nullptr, "Snap Shot Format",
                           "Record Folder", "Snap Shot Folder"};
    for (int k = 0; k < 7; ++k)
        if (heads[k])
            titles[k] = new QLabel(QString::fromLatin1(heads[k]), this);
    triggerChannel = new QComboBox(this);
    for (int n = 0; n < kChannelCount; ++n)
        triggerChannel->addItem(QStringLiteral("CH%1").arg(n + 1));
    triggerLevel = new QLineEdit(this);
    // The page watches this field so that eventFilter can store the level when the focus leaves
    // it.
    triggerLevel->installEventFilter(this);
    triggerEdge = new QComboBox(this);
    triggerEdge->addItems({QStringLiteral("Rising"), QStringLiteral("Falling")});
    snapShot = new QCheckBox(QStringLiteral("Snap Shot"), this);
    titles[3] = snapShot;
    snapFormat = new QComboBox(this);
    // The item data are the format numbers SaveImage takes. The handler below reads the data and
    // not the index, so the order of the items may change without changing what is stored.
    snapFormat->addItem(QStringLiteral("Meta File (*.emf)"), 1);
    snapFormat->addItem(QStringLiteral("JPEG File (*.jpg)"), 2);
    snapFormat->addItem(QStringLiteral("BMP File (*.bmp)"), 3);
    recordFolder = new QLineEdit(this);
    // The user cannot type a path here; a new one comes through BrowseFolder, which checks that it
    // is a folder.
    recordFolder->setReadOnly(true);
    recordBrowse = new QPushButton(QStringLiteral("..."), this);
    snapFolder = new QLineEdit(this);
    snapFolder->setReadOnly(true);
    snapBrowse = new QPushButton(QStringLiteral("..."), this);
    for (QPushButton *b : {recordBrowse, snapBrowse}) {
        // A push button in a QDialog is auto-default, so without this Enter could press a browse
        // button and open the folder box.
        b->setAutoDefault(false);
        b->setFixedWidth(32);
    }

    grid->addWidget(titles[0], 0, 0);
    grid->addWidget(triggerChannel, 0, 1);
    grid->addWidget(titles[1], 0, 2);
    grid->addWidget(triggerLevel, 0, 3);
    grid->addWidget(titles[2], 0, 4);
    grid->addWidget(triggerEdge, 0, 5);
    grid->addWidget(snapShot, 1, 0);
    grid->addWidget(titles[4], 1, 2);
    grid->addWidget(snapFormat, 1, 3);
    grid->addWidget(titles[5], 2, 0);
    grid->addWidget(recordFolder, 2, 1, 1, 4);
    grid->addWidget(recordBrowse, 2, 5);
    grid->addWidget(titles[6], 3, 0);
    grid->addWidget(snapFolder, 3, 1, 1, 4);
    grid->addWidget(snapBrowse, 3, 5);

    // The handlers below hold a reference to the dialog's setup, not a copy, so it must exist
    // whenever one of their signals fires.
    graph::GraphSetup &s = m_dialog.m_setup;
    connect(triggerChannel, &QComboBox::activated, this, [&s](int i) {
        if (i >= 0 && s.triggerChannel != i)
            s.triggerChannel = i;
    });
    connect(triggerEdge, &QComboBox::activated, this, [&s](int i) {
        if (i >= 0 && s.triggerEdge != i)
            s.triggerEdge = i;
    });
    connect(snapShot, &QCheckBox::clicked, this, [&s](bool on) {
        if (s.snapShot != (on ? 1 : 0))
            s.snapShot = on ? 1 : 0;
    });
    connect(snapFormat, &QComboBox::activated, this, [this, &s](int i) {
        // An item without data reads as 0, which the range test rejects.
        const int format = snapFormat->itemData(i).toInt();
        if (format >= 1 && format <= 3 && s.snapShotFilterIndex != format)
            s.snapShotFilterIndex = format;
    });
    connect(recordBrowse, &QPushButton::clicked, this, [this] { BrowseFolder(true); });
    connect(snapBrowse, &QPushButton::clicked, this, [this] { BrowseFolder(false); });
}

void CDlgGraphPropEvent::ApplyTexts()
{
    for (int k = 0; k < 7; ++k)
        setFound(titles[k], m_dialog.text("Graphic Trigger", "Title0" + std::to_string(k + 1), ""));
}

// Gives the level as typed, not rounded; StoreTriggerLevel does the rounding.
double CDlgGraphPropEvent::GetTriggerLevel() const
{
    return text::parseDoublePrefix(triggerLevel->text().trimmed().toStdString());
}

void CDlgGraphPropEvent::StoreTriggerLevel()
{
    // The level goes through two-decimal text and back before it is compared and stored: 1.237
    // typed is stored as 1.24. The field itself is not rewritten.
    const double value = text::parseDoublePrefix(text::formatF(GetTriggerLevel(), 2));
    if (m_dialog.m_setup.triggerLevel != value)
        m_dialog.m_setup.triggerLevel = value;
}

void CDlgGraphPropEvent::BrowseFolder(bool record)
{
    // This is a reference into the setup, so the assignment at the end changes the setup itself.
    // Until then the old path stands: cancel, an empty answer and a path that is no folder all
    // return before it.
    std::string &folder = record ? m_dialog.m_setup.recordPath : m_dialog.m_setup.snapShotPath;
    const std::string title = record ? m_dialog.text("Message", "GraphicMsg17", "Select the Record Folder")
                                     : m_dialog.text("Message", "GraphicMsg16", "Select the SnapShot Folder");
    const std::optional<std::string> chosen = prompt().chooseFolder(this, title, folder);
    if (!chosen || chosen->empty())
        return;
    if (!QFileInfo(q(*chosen)).isDir()) {
        // A typed name that is no folder: the box, and the folder stays.
        prompt().message(this, "오류", "해당 폴더를 찾을 수 없습니다.", PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    folder = *chosen;
    (record ? recordFolder : snapFolder)->setText(q(folder));
}

// Enter in the level field stores nothing at this point; the key ends here and the level is stored
// when the field loses the focus.
void CDlgGraphPropEvent::keyPressEvent(QKeyEvent *event)
{
    if (isEnterOrEscape(event))
        return event->accept();
    QWidget::keyPressEvent(event);
}

// The base class's answer is passed on rather than true, so the line edit still receives its own
// FocusOut.
bool CDlgGraphPropEvent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == triggerLevel && event->type() == QEvent::FocusOut)
        StoreTriggerLevel();
    return QWidget::eventFilter(watched, event);
}

// ---- view page ----

CDlgGraphPropView::CDlgGraphPropView(CDlgGraphMonitoring &dialog, QWidget *parent)
    : QWidget(parent), m_dialog(dialog)
{
    // Slots in titles follow the language keys, not the place on the page: slot k takes the
    // caption of key k + 1. Slots 0 and 1 belong to the multi graph part, 2 to 5 to the plot's
    // colours, 6 onward to the channel names, 10 to 15 to headings and options. A widget moved to
    // another slot gets another caption.
    auto *outer = new QHBoxLayout(this);

    // Channels: colour, width, graph.
    auto *channels = new QGridLayout;
    titles[10] = new QLabel(QStringLiteral("Line Width"), this);
    titles[11] = new QLabel(QStringLiteral("Graph"), this);
    channels->addWidget(titles[10], 0, 2);
    channels->addWidget(titles[11], 0, 3);
    for (int n = 0; n < kChannelCount; ++n) {
        // Slots 6 to 9 have room for four channels; with more, the names would run into the
        // heading slots from 10 on.
        titles[6 + n] = new QLabel(QStringLiteral("Channel %1").arg(n + 1), this);
        lineColour[n] = new instruments::CColourButton(this);
        lineColour[n]->setObjectName(QStringLiteral("lineColour%1").arg(n + 1));
        width[n] = new QComboBox(this);
        // graph::kLineWidth is found in the namespace although the page has a member called graph,
        // because a name before :: is looked up among namespaces and types only. The member text
        // and the namespace text share a name in the same way.
        for (int w : graph::kLineWidth)
            width[n]->addItem(QString::number(w));
        graph[n] = new QComboBox(this);
        // One entry to start with; ArrangeGraphs rebuilds this list to match the graph number.
        graph[n]->addItem(QStringLiteral("Graph 1"));
        channels->addWidget(titles[6 + n], n + 1, 0);
        channels->addWidget(lineColour[n], n + 1, 1);
        channels->addWidget(width[n], n + 1, 2);
        channels->addWidget(graph[n], n + 1, 3);
        connect(lineColour[n], &instruments::CColourButton::colourChosen, this, [this] { OnColourChosen(); });
        connect(width[n], &QComboBox::activated, this, [this, n](int i) { m_dialog.SetChannelLineWidth(n, i); });
        connect(graph[n], &QComboBox::activated, this, [this, n](int i) { m_dialog.SetChannelGraph(n, i); });
    }
    outer->addLayout(channels);

    // The plot's colours.
    auto *colours = new QGridLayout;
    const char *names[] = {"Background", "Text", "Grid", "Cursor"};
    // Pointers to the member pointers, in the order of names, let the loop create each button and
    // store it in its named member.
    instruments::CColourButton **buttons[] = {&background, &text, &grid, &cursor};
    for (int k = 0; k < 4; ++k) {
        titles[2 + k] = new QLabel(QString::fromLatin1(names[k]), this);
        *buttons[k] = new instruments::CColourButton(this);
        colours->addWidget(titles[2 + k], k, 0);
        colours->addWidget(*buttons[k], k, 1);
        connect(*buttons[k], &instruments::CColourButton::colourChosen, this, [this] { OnColourChosen(); });
    }
    outer->addLayout(colours);

    // Grid, legend, the y range, the cursor channel.
    auto *options = new QGridLayout;
    showGrid = new QCheckBox(QStringLiteral("Grid"), this);
    showLegend = new QCheckBox(QStringLiteral("Legend"), this);
    titles[15] = showLegend;
    autoScale = new QCheckBox(QStringLiteral("Auto Scale"), this);
    titles[12] = autoScale;
    titles[13] = new QLabel(QStringLiteral("Y Min"), this);
    titles[14] = new QLabel(QStringLiteral("Y Max"), this);
    yMin = new QLineEdit(this);
    yMax = new QLineEdit(this);
    cursorChannel = new QComboBox(this);
    for (int n = 0; n < kChannelCount; ++n)
        cursorChannel->addItem(QStringLiteral("CH%1").arg(n + 1));
    options->addWidget(showGrid, 0, 0);
    options->addWidget(showLegend, 0, 1);
    options->addWidget(autoScale, 1, 0, 1, 2);
    options->addWidget(titles[13], 2, 0);
    options->addWidget(yMin, 2, 1);
    options->addWidget(titles[14], 3, 0);
    options->addWidget(yMax, 3, 1);
    options->addWidget(cursorChannel, 4, 0, 1, 2);
    outer->addLayout(options);

    // Separate graphs.
    auto *multi = new QVBoxLayout;
    multiGraph = new QCheckBox(QStringLiteral("Multi Graph"), this);
    titles[0] = multiGraph;
    arrangement = new QGroupBox(this);
    auto *arrange = new QHBoxLayout(arrangement);
    titles[1] = new QLabel(QStringLiteral("Graph Number"), arrangement);
    // The starting text passes the 1 to 4 check in ArrangeGraphs.
    graphCount = new QLineEdit(QStringLiteral("1"), arrangement);
    graphCount->setMaximumWidth(40);
    apply = new QPushButton(QStringLiteral("Apply"), arrangement);
    apply->setAutoDefault(false);
    arrange->addWidget(titles[1]);
    arrange->addWidget(graphCount);
    arrange->addWidget(apply);
    multi->addWidget(multiGraph);
    multi->addWidget(arrangement);
    multi->addStretch();
    outer->addLayout(multi);

    // clicked, unlike toggled, is not sent by setChecked, so setting these boxes from code does
    // not run the handlers.
    connect(showGrid, &QCheckBox::clicked, this, [this] { OnShowGrid(); });
    connect(showLegend, &QCheckBox::clicked, this, [this] { OnShowLegend(); });
    connect(autoScale, &QCheckBox::clicked, this, [this] { OnAutoScale(); });
    connect(multiGraph, &QCheckBox::clicked, this, [this] { ArrangeGraphs(); });
    connect(apply, &QPushButton::clicked, this, [this] { ArrangeGraphs(); });
}

void CDlgGraphPropView::ApplyTexts()
{
    for (int k = 0; k < 16; ++k) {
        // Keys have two digits: k = 8 gives Title09, k = 9 gives Title10.
        const std::string key = (k < 9 ? "Title0" : "Title") + std::to_string(k + 1);
        setFound(titles[k], m_dialog.text("Graphic Display", key, ""));
    }
    // The grid colour's caption names the grid check box too.
    setFound(showGrid, m_dialog.text("Graphic Display", "Title05", ""));
    setFound(apply, m_dialog.text("Graphic Display", "Button01", ""));
}

// Serves every colour button without being told which one changed: it compares each button with
// the setup and acts only on the differences.
void CDlgGraphPropView::OnColourChosen()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    instruments::CPlotWidget &plot = m_dialog.Plot();
    for (int n = 0; n < kChannelCount; ++n) {
        const graph::ColourRef c = colourRef(lineColour[n]->Color());
        if (c == s.channels[n].colour)
            continue;
        s.channels[n].colour = c;
        plot.SetTraceColor(n, colour(c));
        m_dialog.ChannelPage().rows[n].on->SetColor(colour(c));
        // Axis n is paired with channel n by number. With two axes, a new colour on the first or
        // second channel also recolours an axis, while the later channels change only their trace
        // and switch.
        if (s.multiGraph && n < plot.YAxisCount())
            plot.SetYAxisColor(n, colour(c));
    }
    bool changed = false;
    // Pairs each button with the setup field it edits, so one loop can compare and store all four.
    const struct {
        instruments::CColourButton *button;
        graph::ColourRef *field;
    } views[] = {{background, &s.background}, {text, &s.textColour}, {grid, &s.gridColour}, {cursor, &s.cursorColour}};
    for (const auto &v : views) {
        const graph::ColourRef c = colourRef(v.button->Color());
        if (c != *v.field) {
            *v.field = c;
            changed = true;
        }
    }
    if (changed) {
        plot.SetColors(colour(s.background), colour(s.textColour), colour(s.gridColour), colour(s.cursorColour));
        // A single graph draws its axes in the text colour; separate graphs keep the channel
        // colours set in the loop above.
        if (!s.multiGraph)
            for (int a = 0; a < plot.YAxisCount(); ++a)
                plot.SetYAxisColor(a, colour(s.textColour));
    }
}

void CDlgGraphPropView::OnShowGrid()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    const int on = showGrid->isChecked() ? 1 : 0;
    // Nothing is redrawn when the box already agrees with the setup.
    if (on == s.showGrid)
        return;
    s.showGrid = on;
    m_dialog.Plot().SetGrid(on != 0);
    m_dialog.updateActions();
}

void CDlgGraphPropView::OnShowLegend()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    const int on = showLegend->isChecked() ? 1 : 0;
    if (on == s.showLegend)
        return;
    s.showLegend = on;
    m_dialog.Plot().SetLegend(on != 0);
    m_dialog.updateActions();
}

// An empty field keeps the stored bound, and bounds in the wrong order are exchanged, so yAxisMin
// never ends up above yAxisMax through typed numbers: 10 and 5 become 5 and 10. The fields are
// rewritten with two decimals while the setup keeps the parsed value, so 1.237 shows as 1.24.
void CDlgGraphPropView::ReadRange()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    const QString lo = yMin->text().trimmed(), hi = yMax->text().trimmed();
    double min = lo.isEmpty() ? s.yAxisMin : text::parseDoublePrefix(lo.toStdString());
    double max = hi.isEmpty() ? s.yAxisMax : text::parseDoublePrefix(hi.toStdString());
    if (max < min)
        std::swap(min, max);
    yMin->setText(q(text::formatF(min, 2)));
    yMax->setText(q(text::formatF(max, 2)));
    s.yAxisMin = min;
    s.yAxisMax = max;
}

void CDlgGraphPropView::OnAutoScale()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    const int on = autoScale->isChecked() ? 1 : 0;
    // Enter on the page also calls this. With the box unchanged it ends here, so the range fields
    // are read only on the change from on to off, and only during a run.
    if (on == s.autoScale)
        return;
    s.autoScale = on;
    instruments::CPlotWidget &plot = m_dialog.Plot();
    // The smaller number wins, so the loops never address an axis the plot does not have.
    const int count = std::min(m_dialog.AxisCount(), plot.YAxisCount());
    yMin->setEnabled(!on);
    yMax->setEnabled(!on);
    if (on) {
        for (int a = 0; a < count; ++a)
            plot.SetYTracking(a, true);
    } else if (m_dialog.Engine().isMonitorRun()) {
        ReadRange();
        for (int a = 0; a < count; ++a) {
            plot.SetYTracking(a, false);
            // The plot takes a start and a span, not two bounds: 5 to 20 is passed as 5 and 15.
            plot.SetYRange(a, s.yAxisMin, s.yAxisMax - s.yAxisMin);
        }
    } else if (plot.YAxisCount() > 0) {
        // Stopped: only the first axis's tracking; the range follows at the
        // next start.
        plot.SetYTracking(0, false);
    }
    m_dialog.updateActions();
}

bool CDlgGraphPropView::ArrangeGraphs()
{
    graph::GraphSetup &s = m_dialog.m_setup;
    bool ok = false;
    const int number = graphCount->text().trimmed().toInt(&ok);
    // Checked before anything is written, so a refusal leaves the setup and the plot as they were.
    // Empty text, 0 and 5 all fail, and the check applies with Multi Graph off too.
    if (!ok || number < 1 || number > 4) {
        m_dialog.m_env->Message(m_dialog.text("Message", "GraphicMsg09", "Graph number is 1 to 4"));
        graphCount->setFocus();
        graphCount->selectAll();
        return false;
    }
    const bool multi = multiGraph->isChecked();
    s.graphNumber = number;
    s.multiGraph = multi ? 1 : 0;
    graphCount->setEnabled(multi);
    apply->setEnabled(multi);
    arrangement->setEnabled(multi);
    for (int n = 0; n < kChannelCount; ++n) {
        // Emptying and refilling the list moves its current index; the blocker keeps those signals
        // quiet until this pass of the loop ends.
        const QSignalBlocker quiet(graph[n]);
        graph[n]->clear();
        for (int g = 1; g <= number; ++g)
            graph[n]->addItem(QStringLiteral("Graph %1").arg(g));
        const bool channelOn = s.channels[n].on != 0;
        if (multi) {
            // A graph that no longer exists falls back to the first. Going from four graphs to
            // two, index 3 becomes 0 and index 1 stays.
            graph[n]->setCurrentIndex(s.channels[n].graphIndex < number ? s.channels[n].graphIndex : 0);
            graph[n]->setEnabled(channelOn);
            lineColour[n]->setEnabled(channelOn);
            width[n]->setEnabled(channelOn);
        } else {
            graph[n]->setEnabled(false);
            graph[n]->setCurrentIndex(0);
        }
    }
    // The axes are rebuilt first, because the loop after this assigns each channel to one of them.
    m_dialog.ArrangeGraphs(multi);
    // Writes back the graph each list now shows, including any fallback to the first. The lower
    // bound of 0 covers the -1 that a list without a selection reports.
    for (int n = 0; n < kChannelCount; ++n)
        m_dialog.SetChannelGraph(n, std::max(0, graph[n]->currentIndex()));
    return true;
}

// Escape is swallowed as on the other pages, but Enter has work to do here and so is handled
// separately.
void CDlgGraphPropView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        return event->accept();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter applies the arrangement and the auto-scale box here.
        ArrangeGraphs();
        // Runs whether or not the graph number was accepted, as the two steps do not depend on
        // each other.
        OnAutoScale();
        return event->accept();
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvane::graphui
