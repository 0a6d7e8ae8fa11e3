// The objects of an application page: parameter buttons, switch panels and
// page links, over the stored records of corvane_drw.
//
// A parameter button and a page link each own a child button of the page
// widget, made when the view creates the object and deleted with it. A
// switch panel draws itself: its geometry is a pure function of its
// rectangle, terminal counts and value, so it can be checked without
// painting. Objects read values from the station context the view hands
// them; a view without a station shows empty value texts and panels
// without selection line. GUI thread only.
#pragma once

#include "corvane/drw/Drw.h"
#include "corvane/parm/ParmServices.h"

#include <QAbstractButton>
#include <QFont>
#include <QLine>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace corvane::apppage {

// Control ids of the child buttons, kept as object names.
inline constexpr int IdParameterButton = 1439;
inline constexpr int IdLinkButton = 1440;
// The parameter button's bitmaps (normal, pressed).
inline constexpr int BitmapButtonNormal = 545;
inline constexpr int BitmapButtonPressed = 546;
inline constexpr int ButtonWidth = 161;
inline constexpr int ButtonHeight = 41;
// The smallest panel side that has terminals.
inline constexpr int PanelTerminalMinimum = 35;
// Terminal counts above this are drawn as none.
inline constexpr std::uint32_t PanelTerminalLimit = 64;

// The rectangle with left <= right and top <= bottom, as stored corners
// (right and bottom are the far edges, not the last pixels).
struct PageRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
PageRect normalizedRect(const drw::DrwObject &o);

// What a switch panel draws. Terminal stubs are 2 px lines, the rings 1 px
// ellipses in their bounding boxes (left, top, right, bottom exclusive).
struct PanelGeometry {
    PageRect frame;
    std::vector<QLine> stubs;
    std::vector<PageRect> rings;
    std::optional<QLine> selection;
    PageRect caption;
};
// `inputs` and `outputs` are the stored counts read as unsigned; `value` the
// parameter's value (-1: unread).
PanelGeometry switchPanelGeometry(const PageRect &rect, std::uint32_t inputs, std::uint32_t outputs,
                                  int value);

// A parameter button's value text: the formatted value of (group, code) in
// the station's value table, with " " and the unit when it has one (both
// trimmed); empty when the table holds no entry or the model no parameter.
QString parameterValueText(const parm::StationContext &station, int group, int code);
// The formatted value alone (a click shows it until the next paint).
QString parameterValueOnly(const parm::StationContext &station, int group, int code);

// The font of page texts: the application's default font.
QFont pageFont();

class CDrawObj;

// What the objects need of their view.
class IPageObjectHost
{
public:
    virtual ~IPageObjectHost() = default;
    // The station whose values the page shows; empty when none.
    virtual parm::StationContext PageStation() const = 0;
    // A parameter button was released.
    virtual int OnParameterClick(CDrawObj &object) = 0;
    // A link with a non-empty target was released.
    virtual void OnLinkClick(const QString &target) = 0;
    // The button bitmaps (normal, pressed); null pixmaps draw a plain face.
    virtual QPixmap ButtonBitmap(bool pressed) const = 0;
};

// One object of the page.
class CDrawObj
{
public:
    explicit CDrawObj(const drw::DrwObject &data) : m_data(data) {}
    virtual ~CDrawObj() = default;
    CDrawObj(const CDrawObj &) = delete;
    CDrawObj &operator=(const CDrawObj &) = delete;

    const drw::DrwObject &Data() const { return m_data; }
    int Type() const { return m_data.type; }
    int Group() const { return m_data.group; }
    int Code() const { return m_data.code; }
    PageRect Rect() const { return normalizedRect(m_data); }

    // Draws the object into the page (nothing for objects with a button).
    virtual void Draw(QPainter &painter, const IPageObjectHost &host);
    // The child button, for objects that have one.
    virtual QAbstractButton *Button() const { return nullptr; }

private:
    drw::DrwObject m_data;
};

class CButtonParameter;
class CButtonLink;

class CDrawParameterBtn : public CDrawObj
{
public:
    CDrawParameterBtn(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page);
    ~CDrawParameterBtn() override;
    QAbstractButton *Button() const override;
    CButtonParameter *ParameterButton() const { return m_button; }

private:
    QPointer<CButtonParameter> m_button;
};

class CDrawSwitchPanel : public CDrawObj
{
public:
    using CDrawObj::CDrawObj;
    void Draw(QPainter &painter, const IPageObjectHost &host) override;
    // The value from the station's table; -1 without a station or entry.
    int UpdateValue(const IPageObjectHost &host);
    int Value() const { return m_nValue; }

private:
    int m_nValue = -1;
};

class CDrawPageChangeBtn : public CDrawObj
{
public:
    CDrawPageChangeBtn(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page);
    ~CDrawPageChangeBtn() override;
    QAbstractButton *Button() const override;
    CButtonLink *LinkButton() const { return m_button; }

private:
    QPointer<CButtonLink> m_button;
};

// Makes the object of a record: null for a type the page does not know.
std::unique_ptr<CDrawObj> makeDrawObj(const drw::DrwObject &data, IPageObjectHost &host, QWidget *page);

// The parameter button: its bitmap, label 1 in black at (4, 5), label 2 in
// red at a third of the object's width, the value text in blue centred on
// (w/2, h/2 + 5) of the object's rectangle.
class CButtonParameter : public QAbstractButton
{
    Q_OBJECT

public:
    CButtonParameter(CDrawObj &owner, IPageObjectHost &host, QWidget *parent);

    QString Label1() const { return m_strLabel1; }
    QString Label2() const { return m_strLabel2; }
    // The value text of the last paint or of SetValueText.
    QString ValueText() const { return m_strValue; }
    void SetValueText(const QString &text) { m_strValue = text; }
    // Rebuilds the value text from the host's station.
    void UpdateValueText();
    CDrawObj &Owner() const { return m_owner; }
    QSize sizeHint() const override { return {ButtonWidth, ButtonHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CDrawObj &m_owner;
    IPageObjectHost &m_host;
    QString m_strLabel1, m_strLabel2, m_strValue;
    friend class CDrawParameterBtn;
};

// The page link: the caption centred, a one-pixel outline of the object's
// rectangle, no background.
class CButtonLink : public QAbstractButton
{
    Q_OBJECT

public:
    CButtonLink(CDrawObj &owner, IPageObjectHost &host, QWidget *parent);

    QString Caption() const { return m_strCaption; }
    QString Target() const { return m_strTarget; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CDrawObj &m_owner;
    QString m_strCaption, m_strTarget;
};

} // namespace corvane::apppage
