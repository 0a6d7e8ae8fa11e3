// The objects of an application page and their buttons.
#include "corvane/apppage/PageObjects.h"

#include "corvane/text_qt.h"

#include <QApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace corvane::apppage {

// Object records may have their corners swapped, so each axis is ordered separately: left 90,
// right 20 gives left 20, right 90. Code below can then count on left <= right and top <= bottom.
PageRect normalizedRect(const drw::DrwObject &o)
{
    return {std::min(o.left, o.right), std::min(o.top, o.bottom), std::max(o.left, o.right),
            std::max(o.top, o.bottom)};
}

// Computes only coordinates and draws nothing. The selection stays unset unless value picks a
// terminal that exists, so callers must test it before use.
PanelGeometry switchPanelGeometry(const PageRect &rect, std::uint32_t inputs, std::uint32_t outputs,
                                  int value)
{
    PanelGeometry g;
    g.frame = rect;
    g.caption = rect;
    const int L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    const int H = B - T;
    // A count above the limit becomes 0 instead of being clamped, so a wild record gives a panel
    // without terminals on that side and cannot drive the loops below.
    const std::uint32_t nIn = inputs > PanelTerminalLimit ? 0 : inputs;
    const std::uint32_t nOut = outputs > PanelTerminalLimit ? 0 : outputs;
    const bool terminals = rect.width() >= PanelTerminalMinimum && H >= PanelTerminalMinimum;
    // Terminals are spaced by whole pixels and sit in the middle of their slot. With H = 100 and 3
    // inputs the pitch is 33 and y is T + 16, T + 49 and T + 82; the remainder stays at the
    // bottom. The test of nIn also prevents a division by zero.
    const int pL = terminals && nIn ? static_cast<int>(std::uint32_t(H) / nIn) : 0;
    const int pR = terminals && nOut ? static_cast<int>(std::uint32_t(H) / nOut) : 0;
    if (terminals) {
        for (std::uint32_t i = 0; i < nIn; ++i) {
            const int y = T + pL / 2 + int(i) * pL;
            g.stubs.emplace_back(L, y, L + 11, y);
            // The stub ends at L + 11, inside the ring, and the selection line starts at L + 14,
            // on the ring's inner side. These offsets must change together, as must their mirror
            // images on the right.
            g.rings.push_back({L + 8, y - 3, L + 15, y + 4});
        }
        for (std::uint32_t j = 0; j < nOut; ++j) {
            const int y = T + pR / 2 + int(j) * pR;
            g.stubs.emplace_back(R, y, R - 11, y);
            g.rings.push_back({R - 14, y - 3, R - 7, y + 4});
        }
    }
    // A negative value means no selection; UpdateValue returns -1 when nothing could be read.
    if (value >= 0) {
        const auto v = static_cast<std::uint32_t>(value);
        // The value is the zero-based terminal on the side opposite the single one. With T = 0, H
        // = 80, one input, four outputs and value 2, the line runs from y = 40 to 2 * 20 + 10 =
        // 50. With one terminal on both sides this branch wins, and two sides of several terminals
        // select nothing.
        if (nIn == 1 && v < nOut)
            g.selection = QLine(L + 14, T + pL / 2, R - 14, T + value * pR + pR / 2);
        else if (nOut == 1 && v < nIn)
            g.selection = QLine(R - 14, T + pR / 2, L + 14, T + value * pL + pL / 2);
    }
    return g;
}

// Works like parameterValueText but does not ask the formatter for a unit. The result is empty
// when the station is not registered or the lookup fails.
QString parameterValueOnly(const parm::StationContext &station, int group, int code)
{
    int value = 0;
    if (!station.IsRegistered() || parm::GetCachedValue(group, code, station.values, &value) != 0)
        return {};
    return text::fromRecord(parm::FormatParmValue(group, code, value, station.paraSpec, station.msgSpec));
}

QString parameterValueText(const parm::StationContext &station, int group, int code)
{
    int value = 0;
    if (!station.IsRegistered() || parm::GetCachedValue(group, code, station.values, &value) != 0)
        return {};
    std::string unit;
    const QString v = text::fromRecord(
        parm::FormatParmValue(group, code, value, station.paraSpec, station.msgSpec, &unit));
    const QString u = text::fromRecord(unit).trimmed();
    // The value is trimmed only when a unit follows, so exactly one space separates them. The
    // two-argument arg() substitutes in one pass, so a percent sign in the value is not taken for
    // a placeholder.
    return u.isEmpty() ? v : QStringLiteral("%1 %2").arg(v.trimmed(), u);
}

QFont pageFont()
{
    return QApplication::font();
}

// ---- Objects ----

void CDrawObj::Draw(QPainter &, const IPageObjectHost &) {}

int CDrawSwitchPanel::UpdateValue(const IPageObjectHost &host)
{
    const parm::StationContext station = host.PageStation();
    int value = -1;
    // Resets to -1 on failure, whatever the lookup left in value, so an old selection does not
    // stay on the panel.
    if (!station.IsRegistered() || parm::GetCachedValue(Group(), Code(), station.values, &value) != 0)
        value = -1;
    m_nValue = value;
    return value;
}

void CDrawSwitchPanel::Draw(QPainter &painter, const IPageObjectHost &host)
{
    const PageRect r = Rect();
    const int value = UpdateValue(host);
    const PanelGeometry g = switchPanelGeometry(r, static_cast<std::uint32_t>(Data().inputs),
                                                static_cast<std::uint32_t>(Data().outputs), value);
    // The painter belongs to the caller, so pen, brush and font changes are undone at the end.
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(221, 221, 221));
    // An outline drawn with a one-pixel pen extends one pixel beyond the given width and height;
    // subtracting 1 keeps it within the object.
    painter.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    painter.setPen(QPen(Qt::black, 2));
    for (const QLine &l : g.stubs)
        painter.drawLine(l);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    for (const PageRect &e : g.rings)
        painter.drawEllipse(QRect(e.left, e.top, e.width() - 1, e.height() - 1));
    if (g.selection) {
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(*g.selection);
    }
    painter.setPen(Qt::black);
    painter.setFont(pageFont());
    painter.drawText(QRect(r.left, r.top, r.width(), r.height()), Qt::AlignCenter | Qt::TextSingleLine,
                     text::fromRecord(Data().text1));
    painter.restore();
}

CDrawParameterBtn::CDrawParameterBtn(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page)
    : CDrawObj(data)
{
    m_button = new CButtonParameter(*this, host, page);
    const PageRect r = Rect();
    // Only the position comes from the record; the size is fixed. A page link takes its size from
    // the record instead.
    m_button->setGeometry(r.left, r.top, ButtonWidth, ButtonHeight);
    // A child widget added to a parent that is already visible stays hidden until it is shown.
    m_button->show();
}

CDrawParameterBtn::~CDrawParameterBtn()
{
    // The button holds a reference to this object, so it must not outlive it.
    delete m_button.data();
}

QAbstractButton *CDrawParameterBtn::Button() const
{
    return m_button.data();
}

CDrawPageChangeBtn::CDrawPageChangeBtn(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page)
    : CDrawObj(data)
{
    m_button = new CButtonLink(*this, host, page);
    const PageRect r = Rect();
    m_button->setGeometry(r.left, r.top, r.width(), r.height());
    m_button->show();
}

CDrawPageChangeBtn::~CDrawPageChangeBtn()
{
    delete m_button.data();
}

QAbstractButton *CDrawPageChangeBtn::Button() const
{
    return m_button.data();
}

// Returns null for an unknown type, so the caller must check. A switch panel gets no widget and
// appears only through Draw.
std::unique_ptr<CDrawObj> makeDrawObj(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page)
{
    switch (data.type) {
    case drw::typeParameterButton: return std::make_unique<CDrawParameterBtn>(data, host, page);
    case drw::typeSwitchPanel: return std::make_unique<CDrawSwitchPanel>(data);
    case drw::typePageLink: return std::make_unique<CDrawPageChangeBtn>(data, host, page);
    default: return nullptr;
    }
}

// ---- Buttons ----

CButtonParameter::CButtonParameter(CDrawObj &owner, IPageObjectHost &host, QWidget *parent)
    : QAbstractButton(parent)
    , m_owner(owner)
    , m_host(host)
    , m_strLabel1(text::fromRecord(owner.Data().text1))
    , m_strLabel2(text::fromRecord(owner.Data().text2))
{
    setObjectName(QString::number(IdParameterButton));
    setFocusPolicy(Qt::NoFocus);
    // A face that covers the whole button leaves nothing of the page visible
    // under it, so a repaint of the button alone need not repaint the page
    // there as well.
    const auto covers = [](const QPixmap &face) {
        // A null face counts as covering because paintEvent then fills the whole rectangle itself.
        return face.isNull() || (!face.hasAlphaChannel() && face.width() >= ButtonWidth && face.height() >= ButtonHeight);
    };
    // Both faces must cover, since pressing the button swaps one for the other.
    setAttribute(Qt::WA_OpaquePaintEvent, covers(host.ButtonBitmap(false)) && covers(host.ButtonBitmap(true)));
    connect(this, &QAbstractButton::clicked, this, [this] { m_host.OnParameterClick(m_owner); });
}

void CButtonParameter::UpdateValueText()
{
    m_strValue = parameterValueText(m_host.PageStation(), m_owner.Group(), m_owner.Code());
}

void CButtonParameter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPixmap face = m_host.ButtonBitmap(isDown());
    if (!face.isNull()) {
        p.drawPixmap(0, 0, face);
    } else {
        p.fillRect(rect(), QColor(236, 236, 236));
        p.setPen(Qt::darkGray);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Text is placed by the record's rectangle, not by the widget's fixed size.
    const PageRect r = m_owner.Rect();
    const int w = r.width(), h = r.height();
    p.setFont(pageFont());
    const QFontMetrics fm(p.font());
    p.setPen(Qt::black);
    // drawText takes the baseline, so adding the ascent puts the top of the text 5 pixels below
    // the edge.
    p.drawText(4, 5 + fm.ascent(), m_strLabel1);
    p.setPen(QColor(255, 0, 0));
    p.drawText(w / 3, 5 + fm.ascent(), m_strLabel2);
    // Fetched at each paint and before the width is measured, so a repaint is enough to show a
    // changed table value.
    UpdateValueText();
    p.setPen(QColor(0, 0, 255));
    const int tw = fm.horizontalAdvance(m_strValue);
    // Centred on the width: w = 120 and a text 30 wide start at x = 45.
    p.drawText(w / 2 - tw / 2, h / 2 + 5 + fm.ascent(), m_strValue);
}

CButtonLink::CButtonLink(CDrawObj &owner, IPageObjectHost &host, QWidget *parent)
    : QAbstractButton(parent)
    , m_owner(owner)
    , m_strCaption(text::fromRecord(owner.Data().text1))
    , m_strTarget(text::fromRecord(owner.Data().text3))
{
    setObjectName(QString::number(IdLinkButton));
    setFocusPolicy(Qt::NoFocus);
    // The host is captured by reference and must outlive the button. A link without a target
    // ignores clicks.
    connect(this, &QAbstractButton::clicked, this, [this, &host] {
        if (!m_strTarget.isEmpty())
            host.OnLinkClick(m_strTarget);
    });
}

void CButtonLink::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const PageRect r = m_owner.Rect();
    const int w = r.width(), h = r.height();
    p.setFont(pageFont());
    p.setPen(Qt::black);
    const QFontMetrics fm(p.font());
    p.drawText(w / 2 - fm.horizontalAdvance(m_strCaption) / 2, h / 2, m_strCaption);
    // The first point is repeated to close the frame, and w - 1 and h - 1 are the last pixels
    // inside it.
    p.drawPolyline(QPolygon({QPoint(0, 0), QPoint(w - 1, 0), QPoint(w - 1, h - 1), QPoint(0, h - 1),
                             QPoint(0, 0)}));
}

} // namespace corvane::apppage
