// The drive detail view.
#include "corvane/detail/NodeDetailForm.h"

#include "corvane/detail/DetailDialogs.h"
#include "corvane/detail/DrawImage.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/instruments/AngularGauge.h"
#include "corvane/instruments/LedWidget.h"
#include "corvane/monitorcore/MonitorRules.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace corvane::detail {

const char *const CNodeDetailForm::kNoNodeText = monitorcore::kNoNodeLiteral;

namespace {

// The first view constructed while this is null. A further view does not replace it, and it goes
// back to null when that first view is destroyed, even if others are still open.
CNodeDetailForm *g_current = nullptr;

int execDialog(QDialog &dialog) { return dialog.exec(); }
// Shared by the views of the process. RunDialog goes through it, so a replacement set by
// SetDialogRunner can answer dialogs without showing them.
CNodeDetailForm::DialogRunner g_dialogRunner = &execDialog;

// Ids of the caption statics and group boxes, in the order of the language
// keys Group01-03, Title01-11, Nor, Err.
constexpr int kGroupIds[3] = {1202, 1203, 1204};
// The position matters, not the number: index i takes its text from key Title(i+1) in applyTexts.
// The last entry, 1305, is therefore the Title11 caption although its number lies lower than its
// neighbours'.
constexpr int kTitleIds[11] = {1290, 1292, 1294, 1296, 1298, 1300, 1302, 1304, 1306, 1308, 1305};
constexpr int kNormalCaption = 1328;
constexpr int kErrorCaption = 1326;
constexpr int kGaugeIds[4] = {1279, 1281, 1353, 1356};
constexpr int kComboIds[4] = {1252, 1254, 1256, 1258};
constexpr int kValueIds[4] = {1260, 1263, 1265, 1267};
// Gauge 1 has no Set button, so slot n uses entry n - 1: slot 1, the second gauge, has button
// 1246.
constexpr int kSetIds[3] = {1246, 1249, 1117};

// Controls carry their decimal id as object name. Control() searches by the same string, so both
// sides must go through this function.
QString idName(int id) { return QString::number(id); }

} // namespace

// A copy of the fields of a station record the view uses.
struct CNodeDetailForm::Record {
    QString name;
    QString model;
    QString dataFileVersion;
    QString codeVersion;
    int applicationUse = 0;
    QString applicationName;
    std::array<int, kGauges> monParm{};
    std::array<int, kGauges> monMinMaxConfig{};
    std::array<double, kGauges> monMin{};
    std::array<double, kGauges> monMax{};

    // A template, so that one body serves whatever record types the station lists hold, as long as
    // the field names match. The texts become QString here, and the copy stays usable after the
    // configuration access has ended.
    template <class R>
    static Record of(const R &r)
    {
        Record out;
        out.name = text::fromRecord(text::field(r.stationName));
        out.model = text::fromRecord(text::field(r.modelName));
        out.dataFileVersion = text::fromRecord(text::field(r.dataFileVer));
        out.codeVersion = text::fromRecord(text::field(r.codeVer));
        out.applicationUse = r.applicationUse;
        out.applicationName = text::fromRecord(text::field(r.applicationName));
        for (int n = 0; n < kGauges; ++n) {
            out.monParm[n] = r.monParm[n];
            out.monMinMaxConfig[n] = r.monMinMaxConfig[n];
            out.monMin[n] = r.monMin[n];
            out.monMax[n] = r.monMax[n];
        }
        return out;
    }
};

// The model picture: a white area that draws the bound model's picture
// file, or the no-picture text.
class CNodeDetailForm::CPictureArea : public QWidget
{
public:
    // Keeps a reference to the view and asks it for the model at paint time. A change of model
    // therefore needs only an update() call, which RefreshStation makes.
    CPictureArea(CNodeDetailForm &view, QWidget *parent) : QWidget(parent), m_view(view) {}
    const CDrawImage &Holder() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QString model = m_view.ModelName();
        if (model.isEmpty())
            return;
        // The folder is searched again on each paint that has a model, so a picture added later
        // appears with the next repaint. The decoded image itself is kept by the holder.
        const auto file = monitorcore::FindPictureFile(m_view.Host().PictureFolder().toStdString(),
                                                       model.toStdString());
        if (!file) {
            p.setPen(Qt::black);
            p.setFont(m_view.font());
            // A QRect built from two points includes both corners: x 50 to 140 is 91 pixels wide
            // and y 150 to 300 is 151 high. The text wraps inside that box.
            p.drawText(QRect(QPoint(50, 150), QPoint(140, 300)),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                       m_view.Host().LanguageText("Select Model", "ProductNotImage"));
            return;
        }
        // A file that opens but cannot be decoded still gives true. Draw then paints nothing and
        // the area stays white.
        if (m_image.LoadPicture(QString::fromStdString(file->string())))
            m_image.Draw(p, QRect(0, 0, 181, 300));
    }

private:
    CNodeDetailForm &m_view;
    CDrawImage m_image;
};

// ---------------------------------------------------------------------------

CNodeDetailForm::CNodeDetailForm(INodeDetailHost &host, QWidget *parent)
    : QScrollArea(parent), m_host(host)
{
    setObjectName(QStringLiteral("NodeDetailForm"));
    // Has to come first: the gauge and LED settings further down use the widgets created here.
    buildForm();
    m_timer = new QTimer(this);
    // Single shot, so the next tick is timed from the end of a refresh and a slow refresh cannot
    // pile up timeouts.
    m_timer->setSingleShot(true);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    m_controlDlg = std::make_unique<CNodeDetailControlDlg>(*this);
    // Gauge 1 by its own set-up; gauges 2 to 4 start disabled.
    m_gauges[0]->SetArc(240);
    m_gauges[0]->SetTicks(11, 10);
    for (int n = 1; n < kGauges; ++n)
        m_gauges[n]->setEnabled(false);
    m_ledNormal->SetOn(false);
    m_ledError->SetOn(false);
    m_ledNormal->SetColor(QColor(0, 255, 0));
    m_ledError->SetColor(QColor(255, 0, 0));
    if (!g_current)
        g_current = this;
}

CNodeDetailForm::~CNodeDetailForm()
{
    // The order matters. The timer goes first so that no refresh can start, then the dialog that
    // refers to this view, and last the points, whose release still needs the host and the station
    // key.
    m_timer->stop();
    m_controlDlg.reset();
    releasePoints();
    if (g_current == this)
        g_current = nullptr;
}

CNodeDetailForm *CNodeDetailForm::Current() { return g_current; }

// A null runner puts the normal modal exec() back.
void CNodeDetailForm::SetDialogRunner(DialogRunner runner) { g_dialogRunner = runner ? runner : &execDialog; }

int CNodeDetailForm::RunDialog(QDialog &dialog) { return g_dialogRunner(dialog); }

// Lays the form out in fixed pixels and gives the controls their id names. Texts are left empty
// for applyTexts, and values for RefreshStation and Refresh. Ids, captions and rows are matched by
// array index, so the arrays have to be changed together.
void CNodeDetailForm::buildForm()
{
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("140"));
    m_form->setAutoFillBackground(true);
    QPalette pal = m_form->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_form->setPalette(pal);
    // Fixed size, together with setWidgetResizable(false) below: a smaller window scrolls the form
    // instead of squeezing it.
    m_form->setFixedSize(820, 600);

    m_picture = new CPictureArea(*this, m_form);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setGeometry(10, 10, 181, 300);

    // The statics fill their own white background, so that a changed text
    // repaints the static alone, not the group box under it.
    auto label = [](QWidget *parent, int id, QRect geometry) {
        auto *l = new QLabel(parent);
        l->setObjectName(idName(id));
        l->setGeometry(geometry);
        l->setAutoFillBackground(true);
        return l;
    };
    auto group = [this](int id, QRect geometry) {
        auto *g = new QGroupBox(m_form);
        g->setObjectName(idName(id));
        g->setGeometry(geometry);
        return g;
    };

    // Identity.
    QGroupBox *identity = group(kGroupIds[0], QRect(200, 5, 400, 190));
    const int captionW = 120;
    const int valueX = 130;
    // Runs parallel to the first six title ids. Row i lies at y = 22 + 27 * i, so the node name,
    // index 2, is at y = 76.
    const int idIds[6] = {IdModel, IdDataFileVersion, IdNodeName, IdStationKey, IdCapacity, IdVoltage};
    for (int i = 0; i < 6; ++i) {
        const int y = 22 + i * 27;
        label(identity, kTitleIds[i], QRect(10, y, captionW, 22));
        // The name is the one identity row that can be edited: it gets a line edit and the rename
        // button, while the other rows get a sunken label.
        if (idIds[i] == IdNodeName) {
            m_nodeName = new QLineEdit(identity);
            m_nodeName->setObjectName(idName(IdNodeName));
            m_nodeName->setGeometry(valueX, y, 170, 22);
            auto *rename = new QPushButton(identity);
            rename->setObjectName(idName(IdRename));
            rename->setGeometry(valueX + 175, y, 85, 22);
            connect(rename, &QPushButton::clicked, this, [this] { OnRename(); });
        } else {
            QLabel *v = label(identity, idIds[i], QRect(valueX, y, 260, 22));
            v->setFrameShape(QFrame::Panel);
            v->setFrameShadow(QFrame::Sunken);
        }
    }

    // State: the LEDs, run status, times and the application.
    QGroupBox *state = group(kGroupIds[1], QRect(200, 200, 400, 195));
    m_ledNormal = new instruments::CLedWidget(state);
    m_ledNormal->setAutoFillBackground(true);
    m_ledNormal->setObjectName(idName(IdLedNormal));
    m_ledNormal->setGeometry(15, 24, 18, 18);
    label(state, kNormalCaption, QRect(38, 22, 110, 22));
    m_ledError = new instruments::CLedWidget(state);
    m_ledError->setAutoFillBackground(true);
    m_ledError->setObjectName(idName(IdLedError));
    m_ledError->setGeometry(165, 24, 18, 18);
    label(state, kErrorCaption, QRect(188, 22, 110, 22));
    const int stateIds[3] = {IdRunStatus, IdAccelTime, IdDecelTime};
    for (int i = 0; i < 3; ++i) {
        const int y = 52 + i * 27;
        // Continues the titles at index 6. The rows lie at y = 52, 79 and 106, and the application
        // row below takes the next step, 133.
        label(state, kTitleIds[6 + i], QRect(10, y, captionW, 22));
        QLabel *v = label(state, stateIds[i], QRect(valueX, y, 260, 22));
        v->setFrameShape(QFrame::Panel);
        v->setFrameShadow(QFrame::Sunken);
    }
    label(state, kTitleIds[9], QRect(10, 133, captionW, 22));
    m_appCombo = new QComboBox(state);
    m_appCombo->setObjectName(idName(IdApplication));
    m_appCombo->setGeometry(valueX, 133, 170, 24);
    auto *appButton = new QPushButton(state);
    appButton->setObjectName(idName(IdChangeApplication));
    appButton->setGeometry(valueX + 175, 133, 85, 24);
    connect(appButton, &QPushButton::clicked, this, [this] { OnChangeApplication(); });
    label(state, kTitleIds[10], QRect(10, 163, 380, 22));

    // The gauges.
    QGroupBox *gauges = group(kGroupIds[2], QRect(10, 400, 800, 195));
    for (int n = 0; n < kGauges; ++n) {
        // Columns are 197 pixels apart. The fourth starts at 10 + 3 * 197 = 601 and its 180 pixel
        // value label ends at 781, inside the 800 pixel group.
        const int x = 10 + n * 197;
        m_gauges[n] = new instruments::CAngularGauge(gauges);
        m_gauges[n]->setObjectName(idName(kGaugeIds[n]));
        m_gauges[n]->setGeometry(x + 30, 18, 120, 110);
        connect(m_gauges[n], &instruments::CAngularGauge::clicked, this, [this, n] { OnGaugeClicked(n); });
        m_values[n] = label(gauges, kValueIds[n], QRect(x, 130, 180, 20));
        m_values[n]->setAlignment(Qt::AlignCenter);
        m_combos[n] = new QComboBox(gauges);
        m_combos[n]->setObjectName(idName(kComboIds[n]));
        // Gauge 1 uses the full 180 pixels because no button follows. The others stop at 125,
        // which leaves a gap of 5 before the Set button at x + 130.
        m_combos[n]->setGeometry(x, 155, n == 0 ? 180 : 125, 24);
        // Qt sends this signal for changes made by code as well. m_filling marks those, so that
        // filling or restoring a combo is not stored in the station record as a user's choice.
        connect(m_combos[n], &QComboBox::currentIndexChanged, this, [this, n](int index) {
            if (!m_filling)
                OnGaugeSelected(n, index);
        });
        if (n > 0) {
            m_setButtons[n - 1] = new QPushButton(gauges);
            m_setButtons[n - 1]->setObjectName(idName(kSetIds[n - 1]));
            m_setButtons[n - 1]->setGeometry(x + 130, 155, 50, 24);
            // Stays disabled until setGaugeItem puts an item in the slot that allows setting.
            m_setButtons[n - 1]->setEnabled(false);
            connect(m_setButtons[n - 1], &QPushButton::clicked, this, [this, n] { OnSetClicked(n); });
        }
    }

    // The scroll area takes ownership of the form, which was created without a parent, and with it
    // of the controls inside.
    setWidget(m_form);
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Base);
}

QWidget *CNodeDetailForm::Control(int id) const
{
    // Every refresh writes several controls: a search of the form's children
    // by name costs more than the rest of the refresh.
    if (auto it = m_controls.find(id); it != m_controls.end() && it->second)
        return it->second;
    // The search descends into the group boxes. A miss is not remembered, so an unknown id is
    // searched again on the next call and gives null.
    QWidget *w = m_form->findChild<QWidget *>(idName(id));
    if (w)
        m_controls[id] = w;
    return w;
}

// Reads the caption or content by the kind of the control. An unknown id, or a control of another
// kind such as a combo, gives an empty string.
QString CNodeDetailForm::TextOf(int id) const
{
    QWidget *w = Control(id);
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return {};
}

QWidget *CNodeDetailForm::PictureArea() const { return m_picture; }

const CDrawImage &CNodeDetailForm::PictureHolder() const { return m_picture->Holder(); }

QPushButton *CNodeDetailForm::SetButton(int gauge) const
{
    // Counts slots from 0, unlike StoreGaugeRange: 1 to 3 are the second to fourth gauge, and 0
    // gives null because the first gauge has no button.
    return gauge >= 1 && gauge <= 3 ? m_setButtons[gauge - 1] : nullptr;
}

QString CNodeDetailForm::text(const char *section, const char *key) const
{
    return m_host.LanguageText(QString::fromLatin1(section), QString::fromLatin1(key));
}

// An empty language text counts as missing, so the fallback is also used when an entry exists but
// is blank.
QString CNodeDetailForm::LanguageTextOr(const char *section, const char *key, const char *fallback) const
{
    const QString t = text(section, key);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

void CNodeDetailForm::Tell(const QString &message)
{
    connections::askUser(message.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

void CNodeDetailForm::showBox(const QString &key, const char *fallback)
{
    // The temporary made by toLatin1() lives until the whole call has ended, so the pointer stays
    // valid during the lookup.
    Tell(LanguageTextOr("Message", key.toLatin1().constData(), fallback));
}

void CNodeDetailForm::setText(QLabel *label, const QString &value)
{
    // Skipping an equal text spares a repaint on each timer tick. The null test lets callers pass
    // the result of a cast straight in.
    if (label && label->text() != value)
        label->setText(value);
}

void CNodeDetailForm::setLeds(bool normal, bool error)
{
    m_ledNormal->SetOn(normal);
    m_ledError->SetOn(error);
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

void CNodeDetailForm::applyTexts()
{
    // Remembered so that RefreshStation can tell when the language has changed and this has to run
    // again.
    m_language = m_host.CurrentLanguage();
    m_commErrorText = LanguageTextOr("Common Status", "CommError", "Comm. Error");
    // Finds out the kind of control at run time, since labels, buttons and group boxes name their
    // text setter differently. An id without a control is passed over.
    auto set = [this](int id, const char *key) {
        const QString t = text("Node Detail View", key);
        QWidget *w = Control(id);
        if (auto *l = qobject_cast<QLabel *>(w))
            l->setText(t);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            b->setText(t);
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            g->setTitle(t);
    };
    static const char *const kGroupKeys[3] = {"Group01", "Group02", "Group03"};
    static const char *const kTitleKeys[11] = {"Title01", "Title02", "Title03", "Title04",
                                               "Title05", "Title06", "Title07", "Title08",
                                               "Title09", "Title10", "Title11"};
    for (int i = 0; i < 3; ++i)
        set(kGroupIds[i], kGroupKeys[i]);
    for (int i = 0; i < 11; ++i)
        set(kTitleIds[i], kTitleKeys[i]);
    set(kNormalCaption, "Nor");
    set(kErrorCaption, "Err");
    set(IdRename, "But01");
    set(IdChangeApplication, "But02");
    set(kSetIds[0], "But03");
    set(kSetIds[1], "But04");
    set(kSetIds[2], "But05");
    // Entry 0 of these four combos is the "not used" text, so it is translated in place and the
    // selection stays. The first gauge's combo is left out because its entry 0 is a real item.
    const QString notUse = text("Node Detail View", "NotUse");
    m_filling = true;
    for (QComboBox *c : {m_combos[1], m_combos[2], m_combos[3], m_appCombo})
        if (c->count() > 0)
            c->setItemText(0, notUse);
    m_filling = false;
}

// Empties the measured values but not the identity fields, which RefreshStation writes itself when
// the new record is found.
void CNodeDetailForm::clearTexts()
{
    for (int id : {IdRunStatus, IdAccelTime, IdDecelTime, IdCapacity, IdVoltage})
        setText(qobject_cast<QLabel *>(Control(id)), {});
    for (QLabel *v : m_values)
        setText(v, {});
}

// ---------------------------------------------------------------------------
// The station record, found again for every use
// ---------------------------------------------------------------------------

bool CNodeDetailForm::readRecord(Record &out) const
{
    // A TCP station is found by its IP address, an RTU or ZP485 station by its number. The fields
    // are copied to out inside the callback, so no reference into the configuration is kept
    // afterwards. When nothing matches, out is left as it was.
    const std::string ip = m_ip.toStdString();
    const int bus = m_bus;
    const int number = m_number;
    return m_host.Config().Read([&](const connections::CCommConfig::Data &d) {
        if (bus == connections::BusTcp) {
            for (const auto &r : d.tcpStations)
                if (text::field(r->stationIp) == ip) {
                    out = Record::of(*r);
                    return true;
                }
            return false;
        }
        // A bus that is none of the three known ones finds no record instead of falling into one
        // of the serial lists.
        if (bus != connections::BusRtu && bus != connections::BusZp485)
            return false;
        const auto &list = bus == connections::BusRtu ? d.rtuStations : d.zp485Stations;
        for (const auto &r : list)
            if (r->stationNo == number) {
                out = Record::of(*r);
                return true;
            }
        return false;
    });
}

template <class F>
bool CNodeDetailForm::modifyRecord(F &&change)
{
    // Finds the station as readRecord does and calls change on the record itself. The callable
    // must accept the record types of the lists, which is why callers pass generic lambdas.
    // Without a match, change is not called and nothing is marked as changed.
    const std::string ip = m_ip.toStdString();
    const int bus = m_bus;
    const int number = m_number;
    return m_host.Config().Modify([&](connections::CCommConfig::Data &d) {
        if (bus == connections::BusTcp) {
            for (auto &r : d.tcpStations)
                if (text::field(r->stationIp) == ip) {
                    change(*r);
                    d.setChanged(connections::CCommConfig::TcpListChanged);
                    return true;
                }
            return false;
        }
        if (bus != connections::BusRtu && bus != connections::BusZp485)
            return false;
        auto &list = bus == connections::BusRtu ? d.rtuStations : d.zp485Stations;
        for (auto &r : list)
            if (r->stationNo == number) {
                change(*r);
                // The mark has to name the list that was searched, because the two serial buses
                // share this branch.
                d.setChanged(bus == connections::BusRtu ? connections::CCommConfig::RtuListChanged
                                                        : connections::CCommConfig::Zp485ListChanged);
                return true;
            }
        return false;
    });
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

int CNodeDetailForm::RefreshStation()
{
    // The second test covers the first call: the stored language starts empty and could equal the
    // host's, but the error text is still empty until applyTexts has run.
    if (QString::compare(m_host.CurrentLanguage(), m_language, Qt::CaseInsensitive) != 0
        || m_commErrorText.isEmpty())
        applyTexts();
    const QString title = LanguageTextOr("Node Detail View", "Title", "Node Detail");
    setWindowTitle(title);

    const INodeDetailHost::Station current = m_host.CurrentStation();
    // The same station is already bound, so points, combos and timer stay as they are. An empty
    // key does not count as bound and goes through the full binding.
    if (!m_key.isEmpty() && m_key == current.key)
        return 0;

    // Stopped before anything is unbound, so no tick can refresh a half-bound view, not even while
    // the message box below is open.
    m_timer->stop();
    // Must run before m_key is cleared: the points are given back under the old station's key.
    releasePoints();
    clearTexts();
    m_bus = -1;
    m_key.clear();
    m_ip.clear();
    m_number = 0;
    m_items.clear();

    m_bus = current.busType;
    m_key = current.key;
    m_channel = QString::fromLatin1(connections::channelName(m_bus).data(),
                                    static_cast<int>(connections::channelName(m_bus).size()));
    m_ip = current.ip;
    m_number = current.number;
    // Without a registry or an entry for the key, the item list stays empty and the gauges get no
    // items. The binding still goes on.
    if (connections::CParmOnlineMap *registry = m_host.Registry())
        if (const auto info = registry->Lookup(m_key.toStdString()))
            m_items = info->GetDetailItems();

    Record record;
    // A station without a record ends the binding with 1. The timer stays stopped here, since
    // arm() is reached only after a record was found.
    if (!readRecord(record)) {
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        setWindowTitle(title);
        return 1;
    }

    setText(qobject_cast<QLabel *>(Control(IdStationKey)), m_key);
    // Writing an equal text would still reset the cursor and the undo history of the edit field.
    if (m_nodeName->text() != record.name)
        m_nodeName->setText(record.name);
    setText(qobject_cast<QLabel *>(Control(IdDataFileVersion)), record.dataFileVersion);
    // Set before the combos are filled, because fillApplicationCombo asks the host with the model
    // and this version.
    m_codeVersion = record.codeVersion;
    m_applicationName = record.applicationName;
    m_applicationUse = record.applicationUse;
    // The combos follow the model; they are filled again too when they do
    // not hold this drive's items (a first binding without a drive entry).
    if (record.model != m_model || m_appCombo->count() == 0
        || m_combos[1]->count() != static_cast<int>(m_items.size()) + 1) {
        // Assigned first, since both the application combo and the next paint of the picture read
        // it. The count test above allows for the "not used" entry: 12 items mean 13 entries in
        // the second gauge's combo.
        m_model = record.model;
        setText(qobject_cast<QLabel *>(Control(IdModel)), m_model);
        fillGaugeCombos();
        fillApplicationCombo();
        m_picture->update();
    }
    // Fills m_slots from the record, so it has to come before the points are added. An address of
    // 0 marks a slot without an item and gets no point.
    loadSelections(record);
    for (const auto &slot : m_slots)
        if (slot.address != 0)
            addPoint(slot.address);
    selectApplication(record);
    // The first values appear one interval later. Until then the value labels show the blanks left
    // by clearTexts.
    arm();
    setWindowTitle(title);
    return 0;
}

void CNodeDetailForm::OnActivateView()
{
    // A view that has not been bound yet ignores the activation, as does one that already shows
    // the current station.
    if (!m_key.isEmpty() && m_key != m_host.CurrentStation().key)
        RefreshStation();
}

void CNodeDetailForm::closeEvent(QCloseEvent *event)
{
    m_timer->stop();
    QScrollArea::closeEvent(event);
}

void CNodeDetailForm::arm() { m_timer->start(kRefreshMs); }

void CNodeDetailForm::onTimer()
{
    // While communication is paused the tick changes nothing on the form, but the timer is armed
    // again so that refreshing resumes by itself.
    if (!m_host.CommunicationPaused())
        Refresh();
    arm();
}

// ---------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------

void CNodeDetailForm::Refresh()
{
    ++m_refreshCount;
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (!registry) {
        showNoNode();
        return;
    }
    // Everything the refresh shows is read under one hold of the lookup
    // lock (the poll's pass is not interleaved with it, and the lock is taken
    // once, not once per value); the controls are written after it.
    struct Value {
        bool ok = false;
        int raw = 0;
    };
    // Declared outside the locked block: the shared pointer keeps the record alive for the writes
    // that follow, even if the station is removed meanwhile.
    std::shared_ptr<connections::CParmOnlineInfo> info;
    // Starts as an error, so that a key without a record skips the reads and ends in the no-node
    // branch below.
    int result = 1;
    int count = 0;
    std::array<Value, kGauges> gauges;
    Value status;
    std::array<Value, 2> times;
    {
        connections::CParmOnlineMap::LookupLock lookup(*registry);
        info = registry->Lookup(m_key.toStdString());
        if (info) {
            count = info->GetErrorCount();
            result = info->GetCommError();
        }
        if (result == 0) {
            // A point of an answering drive, as the registry's
            // GetMonitorValue reads it: 0 is a good value.
            const auto read = [&info](int address) {
                Value v;
                v.ok = info->GetMonitorValue(address, &v.raw) == 0;
                return v;
            };
            // Slots without an item keep the default Value, not ok and 0, and are still passed on
            // to showGaugeValue.
            for (int n = 0; n < kGauges; ++n)
                if (m_slots[n].address != 0)
                    gauges[n] = read(m_slots[n].address);
            status = read(monitorcore::kStatusWordAddress);
            times[0] = read(monitorcore::kAccelTimeAddress);
            times[1] = read(monitorcore::kDecelTimeAddress);
        }
    }
    if (result != 0 && !info) {
        showNoNode();
        return;
    }
    if (result != 0) {
        // Short disturbances leave the last values and LEDs standing. An error count from -1 to 9
        // changes nothing; 10 or -2 shows the error.
        if (count < -1 || count > 9)
            showCommError();
        return;
    }
    // The points hang on a record, not on the key. If the remembered record is gone or replaced,
    // its list is dropped without a release, and addPoint registers the slots with the new record
    // and remembers it.
    if (info != m_pointsRecord.lock()) {
        // The station was added again: the old record's points went with it.
        m_points.clear();
        for (const auto &slot : m_slots)
            if (slot.address != 0)
                addPoint(slot.address);
    }
    setText(qobject_cast<QLabel *>(Control(IdCapacity)), QString::fromStdString(info->GetCapacityText()));
    setText(qobject_cast<QLabel *>(Control(IdVoltage)), QString::fromStdString(info->GetVoltageText()));
    setLeds(true, false);
    for (int n = 0; n < kGauges; ++n)
        showGaugeValue(n, gauges[n].ok, gauges[n].raw);

    const bool bound = !m_key.isEmpty();
    // Adapts the host's lookup to string views. These need not end in a null character, so the
    // lengths are passed along.
    const monitorcore::TextLookup lookup = [this](std::string_view section, std::string_view k) {
        return m_host
            .LanguageText(QString::fromUtf8(section.data(), static_cast<int>(section.size())),
                          QString::fromUtf8(k.data(), static_cast<int>(k.size())))
            .toStdString();
    };
    setText(qobject_cast<QLabel *>(Control(IdRunStatus)),
            QString::fromStdString(monitorcore::RunStatusText(bound, status.ok, status.raw, lookup)));
    const int timeIds[2] = {IdAccelTime, IdDecelTime};
    for (int i = 0; i < 2; ++i) {
        // The text now on the label is one of the inputs, so this label must be read before it is
        // written.
        auto *label = qobject_cast<QLabel *>(Control(timeIds[i]));
        setText(label, QString::fromStdString(
                           monitorcore::TimeText(bound, times[i].ok, times[i].raw, label->text().toStdString())));
    }
}

// For a station the registry does not hold. Gauge values and run status go blank, while capacity,
// voltage and times get their own fixed texts, unlike showCommError, which writes one text
// everywhere.
void CNodeDetailForm::showNoNode()
{
    const QString noNode = QString::fromUtf8(kNoNodeText);
    setText(qobject_cast<QLabel *>(Control(IdCapacity)), noNode);
    setText(qobject_cast<QLabel *>(Control(IdVoltage)), noNode);
    setText(qobject_cast<QLabel *>(Control(IdRunStatus)), {});
    for (QLabel *v : m_values)
        setText(v, {});
    setText(qobject_cast<QLabel *>(Control(IdAccelTime)), QString::fromLatin1(monitorcore::kTimeErrorText));
    setText(qobject_cast<QLabel *>(Control(IdDecelTime)), QString::fromLatin1(monitorcore::kTimeErrorText));
    setLeds(false, true);
}

void CNodeDetailForm::showCommError()
{
    setLeds(false, true);
    // The first value label serves as the mark that the error is already shown, so later ticks
    // stop after the LEDs. A good reading or showNoNode overwrites that label, and the next error
    // is then written out again.
    if (m_values[0]->text() == m_commErrorText)
        return;
    for (int id : {IdRunStatus, IdAccelTime, IdDecelTime, IdCapacity, IdVoltage})
        setText(qobject_cast<QLabel *>(Control(id)), m_commErrorText);
    for (QLabel *v : m_values)
        setText(v, m_commErrorText);
}

void CNodeDetailForm::showGaugeValue(int n, bool ok, int value)
{
    const connections::_MON_PARM &slot = m_slots[n];
    const monitorcore::GaugeReading reading = monitorcore::ReadGauge(slot, ok, value);
    setText(m_values[n], text::fromRecord(reading.text));
    // Without a new position the needle stays where it was, while the text is updated in either
    // case.
    if (reading.moved)
        m_gauges[n]->SetPosition(reading.position);
}

// ---------------------------------------------------------------------------
// Gauges
// ---------------------------------------------------------------------------

void CNodeDetailForm::fillGaugeCombos()
{
    // Guards the handlers while the combos are emptied and filled, since those steps change the
    // current index.
    m_filling = true;
    for (QComboBox *c : m_combos)
        c->clear();
    const QString notUse = text("Node Detail View", "NotUse");
    for (int n = 1; n < kGauges; ++n)
        m_combos[n]->addItem(notUse);
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        const QString name = text::fromRecord(text::field(m_items[i].name));
        // The first gauge offers only items 1 and 2, without a "not used" entry. With 5 items its
        // combo has 2 entries, entry 0 being item 1, while the others have 6 entries and item i
        // stands at entry i + 1.
        if (i == 1 || i == 2)
            m_combos[0]->addItem(name);
        for (int n = 1; n < kGauges; ++n)
            m_combos[n]->addItem(name);
    }
    for (QComboBox *c : m_combos)
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    m_filling = false;
    // No slot matches the new entries yet. loadSelections enables the buttons again where the
    // chosen item permits it.
    for (QPushButton *b : m_setButtons)
        b->setEnabled(false);
}

void CNodeDetailForm::setGaugeItem(int n, int item)
{
    // An item outside the list, -1 included, leaves an empty slot instead of reading past the end.
    // The slot is a copy, so it no longer depends on m_items.
    m_slots[n] = item >= 0 && item < static_cast<int>(m_items.size()) ? m_items[item] : connections::_MON_PARM{};
    const bool has = m_slots[n].address != 0;
    if (n == 0) {
        m_gauges[0]->setEnabled(has);
        m_gauges[0]->SetLabel(text::fromRecord(text::field(m_slots[0].unit)));
        return;
    }
    m_gauges[n]->setEnabled(has);
    // Bit 0 of flags keeps the button off: flags 2 leaves it enabled, flags 3 does not. The first
    // gauge has returned before this because it has no button.
    m_setButtons[n - 1]->setEnabled(has && !(m_slots[n].flags & 1));
    if (!has)
        setText(m_values[n], {});
}

void CNodeDetailForm::loadSelections(const Record &record)
{
    // Turns the record's stored choices into slots, combo entries and scales. It neither adds
    // points nor writes to the record, so the caller has to add the points afterwards.
    const int count = static_cast<int>(m_items.size());
    m_filling = true;
    // Gauge 1: item 2 when chosen and present, else item 1.
    const int item1 = monitorcore::Gauge1Item(record.monParm[0], count);
    setGaugeItem(0, item1);
    // Back from item to entry: item 2 is entry 1, anything else entry 0. An empty combo gets -1 as
    // its index, though the remembered selection is 0.
    m_selections[0] = item1 == 2 ? 1 : 0;
    m_combos[0]->setCurrentIndex(m_combos[0]->count() > 0 ? m_selections[0] : -1);
    setRange(0, record);
    // Gauges 2-4: a selection outside the combo shows entry 0; the record
    // keeps it until the user chooses.
    for (int n = 1; n < kGauges; ++n) {
        const int item = monitorcore::GaugeNItem(record.monParm[n], count);
        setGaugeItem(n, item);
        // Entry 0 is the "not used" text, so items are shifted by one: item 3 is entry 4, and no
        // item, -1, is entry 0.
        m_selections[n] = item + 1;
        m_combos[n]->setCurrentIndex(m_selections[n]);
        setRange(n, record);
    }
    m_filling = false;
}

void CNodeDetailForm::setRange(int n, const Record &record)
{
    const monitorcore::GaugeRange r =
        monitorcore::RangeOf(record.monMinMaxConfig[n], record.monMin[n], record.monMax[n]);
    if (m_gauges[n]->Maximum() != r.maximum)
        m_gauges[n]->SetMaximum(r.maximum);
    if (m_gauges[n]->Minimum() != r.minimum)
        m_gauges[n]->SetMinimum(r.minimum);
    // The old needle position belonged to another scale or item, so the needle rests at the
    // minimum until a reading moves it.
    m_gauges[n]->SetPosition(r.minimum);
}

void CNodeDetailForm::setRangeFromRecord(int n)
{
    Record record;
    // If the record is gone by now, the gauge keeps its present scale.
    if (readRecord(record))
        setRange(n, record);
}

void CNodeDetailForm::OnGaugeSelected(int n, int s)
{
    // Choosing the entry already selected ends here, so it does not mark the configuration as
    // changed or register the point again.
    if (n < 0 || n >= kGauges || s < 0 || s == m_selections[n] || m_items.empty())
        return;
    // The record is written first, and the view follows only if that worked. What is stored is the
    // combo entry, not the item number: the first gauge stores 0 or 1 for items 1 and 2.
    const bool stored = modifyRecord([n, s](auto &r) { r.monParm[n] = static_cast<short>(s); });
    if (!stored) {
        // Puts the previous entry back, guarded so that the change of index is not taken for
        // another choice.
        m_filling = true;
        m_combos[n]->setCurrentIndex(m_selections[n]);
        m_filling = false;
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        return;
    }
    m_selections[n] = s;
    // The old point has to be released before setGaugeItem overwrites the slot that holds its
    // address.
    if (m_slots[n].address != 0)
        releasePoint(m_slots[n].address);
    const int count = static_cast<int>(m_items.size());
    setGaugeItem(n, n == 0 ? monitorcore::Gauge1Item(s, count) : monitorcore::GaugeNItem(s, count));
    if (m_slots[n].address != 0)
        addPoint(m_slots[n].address);
    // Read again from the record, because the scale is stored per gauge and not per item.
    setRangeFromRecord(n);
}

// Counts gauges from 1 to 4, as the range dialog does, and takes the maximum before the minimum.
// It only stores the range; the gauge on the form is not touched here.
void CNodeDetailForm::StoreGaugeRange(int gauge, double maximum, double minimum)
{
    if (gauge < 1 || gauge > kGauges)
        return;
    const int n = gauge - 1;
    if (!modifyRecord([n, maximum, minimum](auto &r) {
            // Marks the two bounds as configured by the user. setRange hands this mark to RangeOf
            // together with them at the next binding or choice of item.
            r.monMinMaxConfig[n] = 1;
            r.monMin[n] = minimum;
            r.monMax[n] = maximum;
        }))
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
}

void CNodeDetailForm::OnGaugeClicked(int n)
{
    if (n < 0 || n >= kGauges)
        return;
    const connections::_MON_PARM &slot = m_slots[n];
    const QString unit = text::fromRecord(text::field(slot.unit));
    // The dialog counts gauges from 1, hence n + 1. It gets the item's own limits as text with
    // unit and decimals, and the gauge's present limits as numbers.
    CCustomMinMaxConfig dialog(*this, n + 1);
    dialog.SetItem(text::fromRecord(text::field(slot.name)),
                   text::fromRecord(monitorcore::RangeText(slot.gaugeMax, slot.decimals, unit.toStdString())),
                   text::fromRecord(monitorcore::RangeText(slot.gaugeMin, slot.decimals, unit.toStdString())),
                   m_gauges[n]->Maximum(), m_gauges[n]->Minimum());
    RunDialog(dialog);
}

void CNodeDetailForm::OnSetClicked(int gauge)
{
    // Takes the slot index, 1 to 3, that buildForm bound to the button. While communication is
    // paused the click is ignored.
    if (gauge < 1 || gauge > 3 || m_host.CommunicationPaused())
        return;
    // The one dialog object is used again for the three gauges, so it has to be prepared for this
    // gauge before it runs.
    m_controlDlg->Prepare(gauge, 0);
    RunDialog(*m_controlDlg);
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

void CNodeDetailForm::addPoint(int address)
{
    // Registers the address with the registry and remembers it for the later release. A closing
    // program, a missing registry or an unknown key is passed over silently, and the address is
    // then not remembered.
    connections::CParmOnlineMap *registry = m_host.Registry();
    if (!registry || m_host.Closing())
        return;
    const auto info = registry->Lookup(m_key.toStdString());
    if (!info)
        return;
    // Addresses noted for an earlier record cannot be released on this one, so the list starts
    // empty for the new record.
    if (info != m_pointsRecord.lock()) {
        m_points.clear();
        m_pointsRecord = info;
    }
    // Only a successful add is noted, so that releases match adds. Two gauges showing the same
    // address give two entries when both adds succeed.
    if (registry->AddTripPoint(m_key.toStdString(), address) == 0)
        m_points.push_back(address);
}

void CNodeDetailForm::releasePoint(int address)
{
    // Takes out a single entry. If a second gauge shows the same address, its own entry stays in
    // the list.
    const auto it = std::find(m_points.begin(), m_points.end(), address);
    if (it == m_points.end())
        return;
    // Erased before the early returns below. releasePoints loops until the list is empty and would
    // not end if an entry could stay behind.
    m_points.erase(it);
    // While the program closes the registry and the drivers may be gone:
    // the points are only forgotten.
    if (m_host.Closing())
        return;
    connections::CParmOnlineMap *registry = m_host.Registry();
    // Points of a record that left the registry went with it.
    if (registry && registry->Lookup(m_key.toStdString()) == m_pointsRecord.lock())
        registry->ReleaseTripPoint(m_key.toStdString(), address);
}

void CNodeDetailForm::releasePoints()
{
    while (!m_points.empty())
        releasePoint(m_points.back());
}

// ---------------------------------------------------------------------------
// Rename and application
// ---------------------------------------------------------------------------

void CNodeDetailForm::OnRename()
{
    // Leading and trailing blanks are dropped before the name is compared and stored.
    const QString name = m_nodeName->text().trimmed();
    Record record;
    if (m_key.isEmpty() || !readRecord(record)) {
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        return;
    }
    const std::string bytes = text::toRecord(name, 127);
    if (bytes == record.name.toStdString()) {
        showBox(QStringLiteral("NodeDetailMsg04"), "It is a same name");
        m_nodeName->setFocus();
        return;
    }
    // The record is looked up anew for the write, so a station removed since the check above ends
    // in the message and not in a lost change.
    if (!modifyRecord([&bytes](auto &r) {
            text::setField(r.stationName, bytes, text::FieldPolicy::Terminated);
        })) {
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        return;
    }
    // Called only after the record holds the new name, so that the host can show it. The kind is
    // the bus number plus 2: bus 0 would give 2.
    m_host.UpdateStationText(m_bus + 2);
}

// Needs m_model and m_codeVersion of the new station. Entry 0 is the "not used" text, so the names
// from the host begin at entry 1.
void CNodeDetailForm::fillApplicationCombo()
{
    m_filling = true;
    m_appCombo->clear();
    m_appCombo->addItem(text("Node Detail View", "NotUse"));
    m_appCombo->addItems(m_host.Applications(m_model, m_codeVersion));
    m_appCombo->setCurrentIndex(0);
    m_filling = false;
}

void CNodeDetailForm::selectApplication(const Record &record)
{
    // Entry 0 is the result when no application is in use, the stored name is empty, the combo has
    // no names or none of them matches.
    m_appCombo->setCurrentIndex(0);
    const int count = m_appCombo->count();
    if (!record.applicationUse || record.applicationName.isEmpty() || count <= 1)
        return;
    // From entry 2 on, wrapping round to entry 0.
    for (int i = 0; i < count; ++i) {
        // With 4 entries the order is 2, 3, 0, 1. The first entry that starts with the stored name
        // wins, ignoring case, so entry 1 is tried last.
        const int entry = (2 + i) % count;
        if (m_appCombo->itemText(entry).startsWith(record.applicationName, Qt::CaseInsensitive)) {
            m_appCombo->setCurrentIndex(entry);
            return;
        }
    }
}

void CNodeDetailForm::OnChangeApplication()
{
    const int s = m_appCombo->currentIndex();
    int use = m_applicationUse;
    QString name = m_applicationName;
    Record record;
    // The record decides what counts as a change, not the values remembered at binding, as the
    // configuration may have been altered since.
    if (m_key.isEmpty() || !readRecord(record)) {
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        return;
    }
    use = record.applicationUse;
    name = record.applicationName;
    // Covers entry 0 and also -1, no selection. If no application was in use there is nothing to
    // store; otherwise the use mark and the name are both cleared.
    if (s < 1) {
        if (!use)
            return;
        use = 0;
        name.clear();
    } else {
        const QString entry = m_appCombo->itemText(s);
        if (entry == name)
            return;
        use = 1;
        name = entry;
    }
    const std::string bytes = text::toRecord(name, 127);
    // Filled inside the change, so that the page nodes are asked for with the model and version of
    // the very record that was written.
    std::string model;
    std::string codeVersion;
    if (!modifyRecord([&](auto &r) {
            text::setField(r.applicationName, bytes, text::FieldPolicy::Terminated);
            r.applicationUse = static_cast<short>(use);
            model = std::string(text::field(r.modelName));
            codeVersion = std::string(text::field(r.codeVer));
        })) {
        showBox(QStringLiteral("NodeDetailMsg02"), "Drive is not selected------Error");
        return;
    }
    m_applicationUse = use;
    // Converted back from the stored bytes, so the remembered name equals what the record took,
    // including any cut at the 127 byte limit.
    m_applicationName = text::fromRecord(bytes);
    // Comes last, after the record and the members agree. An empty name tells the host that no
    // application is in use.
    m_host.FillPageNodes(text::fromRecord(model), text::fromRecord(codeVersion), m_applicationName);
}

} // namespace corvane::detail
