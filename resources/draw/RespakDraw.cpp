// Draws the pictures of the resource library and writes the resource
// collection (.qrc) that lists them together with the content tables.
//
//     respak_draw <content folder> <output folder>
//
// The content folder holds strings.json, menus.json and toolbars.json; each
// must be a JSON object, or the build stops here rather than the program
// later finding an empty table. The output folder receives respak.qrc and
// the PNG files it names:
//   bitmap/<id>.png         bitmaps, 24-bit, on their own background
//   icon/<id>/<size>.png    icons, one file per size, with alpha
//   toolbar/<id>.png        a toolbar's image strip: one square image per
//                           command, in the toolbar's order, with alpha
//
// Every picture is drawn in a 16 × 16 unit square (wider for strips and
// bitmaps that say so) and scaled to its pixel size. To add a bitmap, add a
// line to bitmaps(); to add a toolbar command, give it a glyph in glyphs().
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// Background of the bitmaps drawn without antialiasing. A blended edge would leave pixels that are
// nearly, but not exactly, this colour, and a comparison with the mask would miss them.
const QColor kMask(255, 0, 255);
const QColor kInk(40, 48, 64);
const QColor kBlue(40, 96, 200);
const QColor kLightBlue(150, 190, 240);
const QColor kYellow(240, 196, 64);
const QColor kGreen(48, 160, 72);
const QColor kRed(208, 48, 40);
const QColor kGrey(150, 156, 164);
const QColor kPaper(252, 252, 246);

// ---------------------------------------------------------------------------
// Drawing helpers, all in 16-unit coordinates
// ---------------------------------------------------------------------------

void outline(QPainter& p, const QColor& fill, qreal width = 1.0)
{
    // Pen and brush stay set after the call, so the caller draws its shape right afterwards. The
    // width is in drawing units and grows with the picture: 1.0 is one pixel in a 16-pixel image
    // and three in a 48-pixel one.
    p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
}

void line(QPainter& p, const QColor& colour, qreal width, QPointF a, QPointF b)
{
    // Only the pen changes here. A brush set earlier stays in force, so a filled shape drawn after
    // a line must set its own brush and pen.
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
}

void polygon(QPainter& p, const QColor& fill, std::initializer_list<QPointF> points)
{
    // Because the outline is centred on the edge, half a unit of ink lies outside the given
    // points. Points closer than that to the border of the 16-unit square lose part of their rim.
    outline(p, fill);
    p.drawPolygon(QPolygonF(QList<QPointF>(points)));
}

// A sheet of paper with a folded corner.
void page(QPainter& p, QRectF r, const QColor& fill = kPaper)
{
    // The fold is a share of the width, so small sheets keep their proportions. A sheet at x 2.5
    // that is 9 wide has a fold of 3.15, and its top edge ends at 8.35 instead of 11.5.
    const qreal fold = r.width() * 0.35;
    polygon(p, fill, {r.topLeft(), {r.right() - fold, r.top()}, {r.right(), r.top() + fold},
                      r.bottomRight(), r.bottomLeft()});
}

void textLines(QPainter& p, QRectF r, int count, const QColor& colour = kGrey)
{
    // Each line sits in the middle of its own band. With a top of 5, a height of 8 and four lines
    // the step is 2, and the lines lie at 6, 8, 10 and 12. Every second one is 30 percent shorter,
    // which makes it look like text.
    const qreal step = r.height() / count;
    for (int i = 0; i < count; ++i) {
        const qreal y = r.top() + step * (i + 0.5);
        line(p, colour, 1.0, {r.left(), y}, {r.right() - (i % 2) * r.width() * 0.3, y});
    }
}

void folder(QPainter& p, const QColor& fill)
{
    // The back is drawn first and the front covers it from 6.5 downwards, so only the tab and a
    // darker strip remain visible. In the other order the back would hide the front.
    polygon(p, fill.darker(115), {{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}});
    polygon(p, fill, {{1.5, 6.5}, {14.5, 6.5}, {14.5, 13.5}, {1.5, 13.5}});
}

void disc(QPainter& p, QPointF centre, qreal radius, const QColor& fill)
{
    outline(p, fill);
    p.drawEllipse(centre, radius, radius);
}

// An inverter: a grey case with a display and a green lamp.
void drive(QPainter& p, QRectF r)
{
    // Positions and sizes of the parts follow the rectangle, so the same code serves a 7 × 10 icon
    // and the large splash picture. The pen widths and the corner radius are fixed units and grow
    // only with the painter's scale.
    outline(p, QColor(210, 214, 220));
    p.drawRoundedRect(r, 1, 1);
    outline(p, QColor(70, 110, 90), 0.6);
    p.drawRect(QRectF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.15,
                      r.width() * 0.6, r.height() * 0.25));
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.68), r.width() * 0.13,
                  r.width() * 0.13);
}

void arrow(QPainter& p, const QColor& fill, bool up)
{
    // The two point lists are mirror images about y = 8 (1.5 becomes 14.5 and the reverse). A
    // change to one shape has to be repeated in the other.
    if (up)
        polygon(p, fill, {{8, 1.5}, {14, 8}, {10.5, 8}, {10.5, 14.5}, {5.5, 14.5}, {5.5, 8}, {2, 8}});
    else
        polygon(p, fill, {{8, 14.5}, {14, 8}, {10.5, 8}, {10.5, 1.5}, {5.5, 1.5}, {5.5, 8}, {2, 8}});
}

// A bent arrow for undo (to the left) and redo (to the right).
void turnArrow(QPainter& p, bool left)
{
    // The mirroring below changes the painter's transformation; without the save and restore
    // everything drawn later in the picture would be mirrored too.
    p.save();
    if (!left) {
        // Together the two calls map x to 16 - x, so the arrow tip at 1.5 lands at 14.5. Scaling
        // by -1 alone would move the picture to the left of the visible square.
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(4, 7);
    path.cubicTo(9, 2.5, 15, 5, 13.5, 11);
    // The curve is open, but drawPath would still fill the area between its ends with whatever
    // brush was left from before.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    // The head comes after the curve so that it covers the round end of the stroke.
    polygon(p, kBlue, {{1.5, 8.5}, {3, 3}, {7.5, 7}});
    p.restore();
}

// The phase counts in periods, not radians: 1.0 / 3 shifts the wave by a third of a period. The
// height is measured from crest to trough, without the width of the stroke.
void sineWave(QPainter& p, QRectF r, qreal periods, qreal phase, const QColor& colour, qreal width)
{
    QPainterPath path;
    // The wave is a chain of 64 straight pieces however many periods it has, so two periods get 32
    // pieces each. Many more periods would show corners.
    const int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        // The sine is subtracted because y grows downwards, so a wave with phase 0 first rises. In
        // a rectangle with top 4 and height 8 the centre is 8, and the curve runs between 4 and
        // 12.
        const QPointF pt(r.left() + t * r.width(),
                         r.center().y() - std::sin(2 * std::numbers::pi * (periods * t + phase))
                                              * r.height() / 2);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void clock(QPainter& p)
{
    disc(p, {8, 8}, 6.5, kPaper);
    line(p, kInk, 1.2, {8, 8}, {8, 3.5});
    line(p, kRed, 1.2, {8, 8}, {11, 10});
}

void questionMark(QPainter& p)
{
    disc(p, {8, 8}, 7, kBlue);
    QPainterPath path;
    path.moveTo(5.5, 6);
    path.cubicTo(5.5, 2.5, 10.5, 2.5, 10.5, 6);
    path.cubicTo(10.5, 8, 8, 8, 8, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    // The dot is filled without a pen; the wide white pen of the curve would otherwise enlarge it
    // by 0.9 units all round.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 12.6), 1.1, 1.1);
}

// ---------------------------------------------------------------------------
// The pictures
// ---------------------------------------------------------------------------

// Toolbar images, by command id.
const std::map<int, Draw>& glyphs()
{
    // Built at the first call and kept until exit, so the returned reference and the iterators
    // into it stay valid. Toolbar strips look their commands up here, and a command without an
    // entry stops the build.
    static const std::map<int, Draw> table = {
        {32983, [](QPainter& p) { // new parameter file
             page(p, {2.5, 1.5, 9, 12});
             line(p, kGreen, 2.2, {12, 9}, {12, 15});
             line(p, kGreen, 2.2, {9, 12}, {15, 12});
         }},
        {32984, [](QPainter& p) { // open parameter file
             folder(p, kYellow);
             // The open leaf is drawn over the folder's front and shifted to the right at the top,
             // which makes it seem to tilt forward.
             polygon(p, kYellow.lighter(120), {{3.5, 8}, {15.5, 8}, {13.5, 13.5}, {1.5, 13.5}});
         }},
        {32985, [](QPainter& p) { // save parameter file
             outline(p, kBlue);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
             outline(p, kPaper);
             p.drawRect(QRectF(4, 1.5, 8, 5));
             outline(p, kLightBlue);
             p.drawRect(QRectF(4, 9, 8, 5.5));
         }},
        {32986, [](QPainter& p) { turnArrow(p, true); }},  // undo
        {32987, [](QPainter& p) { turnArrow(p, false); }}, // redo
        {32988, [](QPainter& p) { // report
             page(p, {2.5, 1.5, 11, 13});
             textLines(p, {4.5, 5, 6, 8}, 4, kBlue);
         }},
        {32989, [](QPainter& p) { // serial configuration: a plug
             polygon(p, kGrey, {{1.5, 5}, {14.5, 5}, {12.5, 11}, {3.5, 11}});
             for (qreal x : {4.5, 6.8, 9.2, 11.5}) {
                 p.setPen(Qt::NoPen);
                 p.setBrush(kInk);
                 p.drawEllipse(QPointF(x, 7.3), 0.8, 0.8);
             }
             line(p, kInk, 1.5, {8, 11}, {8, 15});
         }},
        {32990, [](QPainter& p) { arrow(p, kGreen, true); }}, // upload
        {32991, [](QPainter& p) { arrow(p, kBlue, false); }}, // download
        {32992, [](QPainter& p) { // compare
             page(p, {1.5, 1.5, 8, 10});
             // The second sheet overlaps the first between x 6.5 and 9.5 and must come later to
             // lie on top.
             page(p, {6.5, 4.5, 8, 10}, kLightBlue.lighter(115));
         }},
        {32993, [](QPainter& p) { // graph monitoring
             outline(p, QColor(24, 32, 40));
             p.drawRect(QRectF(1.5, 2.5, 13, 11));
             sineWave(p, {2.5, 4, 11, 8}, 1.5, 0, QColor(90, 230, 110), 1.3);
         }},
        {32994, [](QPainter& p) { questionMark(p); }}, // help
        {32955, [](QPainter& p) { // report export: a sheet with an arrow leaving it
             page(p, {1.5, 1.5, 9, 13});
             textLines(p, {3.5, 5, 4.5, 7}, 3, kGreen);
             polygon(p, kGreen, {{15, 10}, {11, 6.5}, {11, 8.5}, {7, 8.5}, {7, 11.5}, {11, 11.5},
                                 {11, 13.5}});
         }},
        {32956, [](QPainter& p) { // report print: a printer with a sheet
             page(p, {4, 1.5, 8, 6});
             outline(p, kGrey);
             p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
             // The order gives the depth: the upper sheet was drawn before the case and disappears
             // behind it, while this one comes after and lies in front.
             page(p, {4, 10, 8, 4.5});
             p.setPen(Qt::NoPen);
             p.setBrush(kGreen);
             p.drawEllipse(QPointF(12.5, 8.5), 0.8, 0.8);
         }},
        {32958, [](QPainter& p) { // report refresh: a circular arrow
             QPainterPath path;
             // Angles are in degrees, counted anticlockwise from three o'clock. The arc starts at
             // 60 and sweeps 270, which leaves a quarter open at the right. Without arcMoveTo the
             // path would begin at (0, 0) and get a line from there to the arc.
             path.arcMoveTo(QRectF(2.5, 2.5, 11, 11), 60);
             path.arcTo(QRectF(2.5, 2.5, 11, 11), 60, 270);
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.drawPath(path);
             // The head sits over the arc's starting point, near (10.8, 3.2), and hides the round
             // end of the stroke.
             polygon(p, kBlue, {{9, 0.8}, {14, 3}, {9.5, 6.5}});
         }},
        {32954, [](QPainter& p) { // report header: a sheet with a green title band
             page(p, {2.5, 1.5, 11, 13});
             outline(p, QColor(189, 255, 148), 0.8);
             p.drawRect(QRectF(4, 3.5, 6, 3));
             textLines(p, {4.5, 8, 6, 5}, 3);
         }},
        {32950, [](QPainter& p) { // run reverse
             polygon(p, kGreen, {{2, 8}, {13, 2}, {13, 14}});
         }},
        {32949, [](QPainter& p) { // stop
             outline(p, kRed);
             p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1.5, 1.5);
         }},
        {32948, [](QPainter& p) { // run forward
             polygon(p, kGreen, {{14, 8}, {3, 2}, {3, 14}});
         }},
        // The graph monitor's toolbar.
        {32900, [](QPainter& p) { // open scope file
             folder(p, kYellow);
             sineWave(p, {4, 7, 9, 5}, 1, 0, kBlue, 1.2);
         }},
        {32901, [](QPainter& p) { // save scope file
             outline(p, kBlue);
             p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
             outline(p, kPaper);
             p.drawRect(QRectF(4, 1.5, 8, 5));
             sineWave(p, {4, 9, 8, 5}, 1, 0, kPaper, 1.2);
         }},
        {32964, [](QPainter& p) { // start monitoring
             polygon(p, kGreen, {{4, 2}, {14, 8}, {4, 14}});
         }},
        {32965, [](QPainter& p) { // stop monitoring
             outline(p, kRed);
             p.drawRect(QRectF(3, 3, 10, 10));
         }},
        {32908, [](QPainter& p) { disc(p, {8, 8}, 5.5, kRed); }}, // record on
        {32966, [](QPainter& p) { // record off
             // Same disc as for record on, so the two states differ only in colour and in the
             // stroke across. If one disc moves, the image would appear to jump when the state
             // changes.
             disc(p, {8, 8}, 5.5, kGrey);
             line(p, kInk, 1.6, {3.5, 12.5}, {12.5, 3.5});
         }},
        {32967, [](QPainter& p) { // trigger on: a rising edge
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kYellow.darker(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF({{1.5, 13}, {8, 13}, {8, 3}, {14.5, 3}}));
         }},
        {32911, [](QPainter& p) { // trigger off
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(kGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             // The edge has the same points as in trigger on, so that only the colour and the red
             // stroke tell the states apart.
             p.drawPolyline(QPolygonF({{1.5, 13}, {8, 13}, {8, 3}, {14.5, 3}}));
             line(p, kRed, 1.6, {3, 3}, {13, 13});
         }},
        {32916, [](QPainter& p) { // auto scale: arrows apart
             // The shaft goes first, because the two heads then cover its ends.
             line(p, kBlue, 1.6, {8, 1.5}, {8, 14.5});
             polygon(p, kBlue, {{8, 0.5}, {11.5, 5}, {4.5, 5}});
             polygon(p, kBlue, {{8, 15.5}, {11.5, 11}, {4.5, 11}});
         }},
        {32904, [](QPainter& p) { // grid
             // Each value serves once as x and once as y, which gives three lines in each
             // direction with equal spacing of 5.5.
             for (qreal v : {2.5, 8.0, 13.5}) {
                 line(p, kGreen, 1.2, {v, 2}, {v, 14});
                 line(p, kGreen, 1.2, {2, v}, {14, v});
             }
         }},
        {32963, [](QPainter& p) { // legend
             page(p, {2.5, 2.5, 11, 11});
             line(p, kRed, 2, {4.5, 6}, {7.5, 6});
             line(p, kBlue, 2, {4.5, 10}, {7.5, 10});
             line(p, kGrey, 1, {9, 6}, {12, 6});
             line(p, kGrey, 1, {9, 10}, {12, 10});
         }},
        {32977, [](QPainter& p) { // print
             page(p, {4.5, 1.5, 7, 5});
             outline(p, kGrey);
             p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
             page(p, {4.5, 10.5, 7, 4});
         }},
    };
    return table;
}

struct Bitmap {
    int id;
    QSize size;      // pixels
    // Only the width sets the scale, and the height uses the same factor. A picture whose units
    // equal its pixel width, such as the one 400 wide, is drawn in pixels.
    qreal units;     // drawing units across the width (16 for a 16-pixel picture)
    // Fills the whole image before drawing. Bitmaps are saved without alpha, so this colour shows
    // wherever the picture leaves a pixel untouched.
    QColor background;
    bool smooth;     // antialiasing; off where a mask colour must stay exact
    Draw draw;
};

void splash(QPainter& p)
{
    // The 400 × 260 picture in pixel units. The panel's rim is drawn without
    // antialiasing, so every pixel outside it is exactly the mask colour.
    const QRectF panel(6, 6, 388, 248);
    QLinearGradient sky(panel.topLeft(), panel.bottomLeft());
    sky.setColorAt(0, QColor(32, 64, 132));
    sky.setColorAt(1, QColor(12, 24, 56));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(panel, 18, 18);

    // Smoothing is switched on only now. What follows lies well inside the panel, so its soft
    // edges blend with the blue and never with the mask colour outside.
    p.setRenderHint(QPainter::Antialiasing, true);
    sineWave(p, {150, 60, 220, 120}, 2, 0, QColor(240, 196, 64), 5);
    // The three waves share one rectangle and are a third of a period apart, as the phases of a
    // three-phase supply are.
    sineWave(p, {150, 60, 220, 120}, 2, 1.0 / 3, QColor(90, 200, 240), 5);
    sineWave(p, {150, 60, 220, 120}, 2, 2.0 / 3, QColor(240, 96, 80), 5);
    p.save();
    p.translate(40, 60);
    // The drive's square of 14 units becomes 91 pixels wide and 119 high, from x 46.5 to 137.5,
    // which leaves it clear of the waves starting at 150. Outlines are stretched by the same
    // factors.
    p.scale(6.5, 8.5);
    drive(p, {1, 1, 14, 14});
    // Brings back pixel units; the base line below would otherwise be placed and scaled like the
    // drive.
    p.restore();
    p.setPen(QPen(QColor(150, 190, 240), 3));
    p.drawLine(QPointF(40, 220), QPointF(360, 220));
}

// A parameter button face of the application pages: a bevelled frame,
// light above and left, dark below and right (the other way when pressed).
void pageButton(QPainter& p, bool pressed)
{
    const QColor light(255, 255, 255), dark(120, 126, 138);
    const QColor& topLeft = pressed ? dark : light;
    const QColor& bottomRight = pressed ? light : dark;
    p.setPen(QPen(topLeft, 1));
    // Coordinates run to 160 and 40 because the image has 161 × 41 pixels, so the lines fill its
    // outermost rows and columns.
    p.drawLine(0, 0, 160, 0);
    p.drawLine(0, 0, 0, 40);
    p.setPen(QPen(bottomRight, 1));
    // Drawn after the other two sides, so the shared corners at the top right and bottom left take
    // this colour.
    p.drawLine(0, 40, 160, 40);
    p.drawLine(160, 0, 160, 40);
    p.setPen(QPen(QColor(70, 76, 90), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the given size: from 1 to 159 across and from
    // 1 to 39 down, directly inside the bevel.
    p.drawRect(1, 1, 158, 38);
}

// Check boxes for list headers: image 0 empty, 1 unchecked, 2 checked.
void checkBoxes(QPainter& p)
{
    // The loop starts at 1, so the first 16 pixels keep the mask colour and form the empty image.
    for (int i = 1; i <= 2; ++i) {
        // Each round has to start from the unshifted position. Without the restore the shifts
        // would add up to 16 + 32 = 48, and the checked box would fall outside the 48-pixel image.
        p.save();
        p.translate(16 * i, 0);
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::white);
        p.drawRect(2, 2, 11, 11);
        if (i == 2) {
            p.setPen(QPen(kInk, 2));
            p.drawPolyline(QPolygon({QPoint(4, 7), QPoint(7, 10), QPoint(11, 4)}));
        }
        p.restore();
    }
}

const std::vector<Bitmap>& bitmaps()
{
    const QSize small(16, 16);
    const QColor white(Qt::white);
    // The explorer images (16 × 16) keep their top-left pixel as background,
    // which the tree takes as its transparent colour; 380 and 384 are also
    // shown as they are in grid cells, so the background is white.
    static const std::vector<Bitmap> table = {
        {121, {400, 260}, 400, kMask, false, splash},
        {374, small, 16, white, true, [](QPainter& p) { // explorer root: a workstation
             outline(p, kLightBlue);
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
             polygon(p, kGrey, {{6, 11.5}, {10, 11.5}, {11, 14.5}, {5, 14.5}});
         }},
        {375, small, 16, white, true, [](QPainter& p) { // drives
             drive(p, {1.5, 3.5, 7, 10});
             drive(p, {7.5, 2.5, 7, 10});
         }},
        {376, small, 16, white, true, [](QPainter& p) { // Modbus TCP channel: a network
             // The connections come first so that the three discs cover their ends.
             line(p, kInk, 1, {8, 4}, {3.5, 12});
             line(p, kInk, 1, {8, 4}, {12.5, 12});
             line(p, kInk, 1, {3.5, 12}, {12.5, 12});
             disc(p, {8, 4}, 2.5, kBlue);
             disc(p, {3.5, 12}, 2.5, kGreen);
             disc(p, {12.5, 12}, 2.5, kGreen);
         }},
        {377, small, 16, white, true, [](QPainter& p) { // Modbus RTU channel: a serial plug
             // Reuses the toolbar's picture, so a change there shows here too. If that entry were
             // removed, at() would throw and the build would end with an error.
             glyphs().at(32989)(p);
         }},
        {365, small, 16, white, true, [](QPainter& p) { // communication error: a broken link
             disc(p, {8, 8}, 6.5, kGrey);
             line(p, kPaper, 2, {4.5, 8}, {7, 8});
             line(p, kPaper, 2, {9, 8}, {11.5, 8});
             line(p, kRed, 1.6, {5, 12.5}, {11, 3.5});
         }},
        {367, small, 16, white, true, [](QPainter& p) { // trip or warning
             polygon(p, kRed, {{8, 1.5}, {15, 14}, {1, 14}});
             line(p, kPaper, 1.6, {8, 6}, {8, 9.5});
             // A stroke this short consists almost only of its round ends and so appears as a dot.
             line(p, kPaper, 1.6, {8, 11.8}, {8, 12});
         }},
        {368, small, 16, white, true, [](QPainter& p) { // reverse run: an arrow to the left
             polygon(p, kGreen, {{1.5, 8}, {7.5, 2.5}, {7.5, 5.5}, {14.5, 5.5}, {14.5, 10.5},
                                 {7.5, 10.5}, {7.5, 13.5}});
         }},
        {369, small, 16, white, true, [](QPainter& p) { // forward run: an arrow to the right
             polygon(p, kGreen, {{14.5, 8}, {8.5, 2.5}, {8.5, 5.5}, {1.5, 5.5}, {1.5, 10.5},
                                 {8.5, 10.5}, {8.5, 13.5}});
         }},
        {370, small, 16, white, true, [](QPainter& p) { // stop: a square
             outline(p, kBlue);
             p.drawRect(QRectF(3.5, 3.5, 9, 9));
         }},
        {378, small, 16, white, true, [](QPainter& p) { // spare: a chip
             outline(p, kInk.lighter(150));
             p.drawRect(QRectF(4, 4, 8, 8));
             for (qreal t : {5.5, 8.0, 10.5}) {
                 line(p, kGrey, 1, {t, 1.5}, {t, 3.5});
                 line(p, kGrey, 1, {t, 12.5}, {t, 14.5});
             }
         }},
        {379, small, 16, white, true, [](QPainter& p) { // application pages
             page(p, {2.5, 1.5, 11, 13});
             outline(p, kLightBlue, 0.8);
             p.drawRect(QRectF(4.5, 5, 3, 2.5));
             p.drawRect(QRectF(8.5, 9.5, 3, 2.5));
             line(p, kBlue, 0.8, {6, 7.5}, {10, 9.5});
         }},
        {371, small, 16, white, true, [](QPainter& p) { folder(p, kYellow); }}, // parameter groups
        {372, small, 16, white, true, [](QPainter& p) { // user groups
             folder(p, QColor(120, 200, 120));
             disc(p, {10.5, 9}, 1.6, kPaper);
             polygon(p, kPaper, {{7.8, 13.5}, {8.5, 11}, {12.5, 11}, {13.2, 13.5}});
         }},
        {373, small, 16, white, true, [](QPainter& p) { // parameter files
             folder(p, kLightBlue);
             page(p, {8, 7.5, 5, 6});
         }},
        {380, small, 16, white, true, [](QPainter& p) { // event log
             page(p, {2.5, 1.5, 10, 13});
             textLines(p, {4.5, 5, 5, 8}, 4);
             disc(p, {11.5, 11.5}, 3, kRed);
         }},
        {381, small, 16, white, true, [](QPainter& p) { // trip history: a warning sign
             polygon(p, kYellow, {{8, 1.5}, {15, 14}, {1, 14}});
             line(p, kInk, 1.6, {8, 6}, {8, 9.5});
             line(p, kInk, 1.6, {8, 11.8}, {8, 12});
         }},
        {382, small, 16, white, true, [](QPainter& p) { // result list
             page(p, {2.5, 1.5, 11, 13});
             line(p, kGreen, 1.6, {4.5, 8}, {6.5, 10.5});
             line(p, kGreen, 1.6, {6.5, 10.5}, {11, 5});
         }},
        {383, small, 16, white, true, [](QPainter& p) { drive(p, {3.5, 1.5, 9, 13}); }}, // a drive
        {384, small, 16, white, true, [](QPainter& p) { // a parameter group
             outline(p, kLightBlue);
             p.drawRect(QRectF(2.5, 2.5, 11, 11));
             textLines(p, {4.5, 4.5, 7, 7}, 3, kBlue);
         }},
        {540, small, 16, white, true, [](QPainter& p) { // keypad
             outline(p, QColor(220, 224, 228));
             p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
             outline(p, QColor(70, 110, 90), 0.6);
             p.drawRect(QRectF(4.5, 3, 7, 3));
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             // Three by three keys, with centres at x 5.5, 8 and 10.5 and y 8, 10.2 and 12.4.
             for (int row = 0; row < 3; ++row)
                 for (int col = 0; col < 3; ++col)
                     p.drawEllipse(QPointF(5.5 + 2.5 * col, 8 + 2.2 * row), 0.7, 0.7);
         }},
        {566, small, 16, white, true, clock}, // time-event editor
        {181, small, 16, white, true, [](QPainter& p) { // user-sequence editor: a flow chart
             // Both connecting lines start or end inside boxes drawn later, which hide those ends.
             line(p, kInk, 1, {4, 5}, {4, 11});
             line(p, kInk, 1, {4, 11}, {12, 11});
             outline(p, kLightBlue);
             p.drawRect(QRectF(1.5, 1.5, 5, 4));
             outline(p, kYellow);
             p.drawRect(QRectF(1.5, 9, 5, 4));
             outline(p, kGreen);
             p.drawRect(QRectF(9.5, 9, 5, 4));
         }},
        {584, {48, 16}, 48, kMask, false, checkBoxes},
        // Application page parameter buttons (161 x 41): raised face, and
        // pressed (sunken, darker).
        {545, {161, 41}, 161, QColor(236, 238, 242), false, [](QPainter& p) { pageButton(p, false); }},
        {546, {161, 41}, 161, QColor(214, 218, 226), false, [](QPainter& p) { pageButton(p, true); }},
    };
    return table;
}

// The program icon: a blue tile with a sine wave.
void programIcon(QPainter& p)
{
    // The gradient is given in drawing units, not pixels, so it spans the tile from top to bottom
    // at every icon size.
    QLinearGradient tile(QPointF(0, 0), QPointF(0, 16));
    tile.setColorAt(0, QColor(60, 120, 220));
    tile.setColorAt(1, QColor(20, 50, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    sineWave(p, {2.5, 4, 11, 8}, 1, 0, Qt::white, 1.8);
}

struct Icon {
    int id;
    // Edge lengths in pixels. Each size is drawn anew from the same function instead of being
    // scaled from another image, so edges stay sharp.
    std::vector<int> sizes;
    Draw draw;
};

const std::vector<Icon>& icons()
{
    static const std::vector<Icon> table = {
        {108, {16, 32, 48}, programIcon},
    };
    return table;
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

[[noreturn]] void fail(const QString& message)
{
    // Nothing between here and main catches this, so the first error ends the whole run. The
    // message should therefore name the file or toolbar concerned.
    throw std::runtime_error(message.toStdString());
}

// Gives each picture a fresh image and painter, so pens, brushes and transformations left behind
// by one drawing cannot reach the next.
QImage render(QSize size, qreal units, QImage::Format format, const QColor& background,
              bool smooth, const Draw& draw)
{
    QImage image(size, format);
    // A new QImage has undefined contents; without the fill, untouched pixels would be random.
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, smooth);
    // The width sets the factor for both axes, so shapes are not distorted. A 32-pixel icon with
    // 16 units gets factor 2; the 48 × 16 check boxes with 48 units get factor 1.
    p.scale(size.width() / units, size.width() / units);
    draw(p);
    // The painter has to finish before the image is handed on, since it must not outlive the
    // device it paints on.
    p.end();
    return image;
}

QJsonObject readTable(const QString& folder, const QString& name)
{
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(file.fileName()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Well-formed JSON is not enough: a file whose top level is an array parses without error and
    // is still refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(QStringLiteral("%1: not a JSON object (%2 at offset %3)")
                 .arg(file.fileName(), error.errorString())
                 .arg(error.offset));
    return document.object();
}

// Writes the pictures and remembers an entry for each, in call order. The collection holds what
// was saved or added before writeCollection, so that call comes last.
class Writer {
public:
    explicit Writer(const QString& folder) : folder_(folder) {}

    void save(const QImage& image, const QString& name)
    {
        // The name serves twice: as the path below the output folder and as the entry in the
        // collection, which lies in that same folder. bitmap/374.png is thus found as
        // ":/respak/bitmap/374.png".
        const QString path = folder_.filePath(name);
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG"))
            fail(QStringLiteral("cannot write %1").arg(path));
        files_ << QStringLiteral("        <file>%1</file>\n").arg(name.toHtmlEscaped());
    }

    // Lists a file where it is, without copying it. The path is absolute because the file need not
    // lie beside the collection, and the alias keeps that path out of the resource name.
    void add(const QString& alias, const QString& path)
    {
        files_ << QStringLiteral("        <file alias=\"%1\">%2</file>\n")
                      .arg(alias.toHtmlEscaped(), QFileInfo(path).absoluteFilePath().toHtmlEscaped());
    }

    void writeCollection()
    {
        // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
        // run leaves an earlier collection whole. A failed write is remembered and makes commit
        // return false, which is why write itself is not checked.
        QSaveFile file(folder_.filePath(QStringLiteral("respak.qrc")));
        if (!file.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write %1").arg(file.fileName()));
        QString text = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n"
                                      "    <qresource prefix=\"/respak\">\n");
        text += files_.join(QString());
        text += QStringLiteral("    </qresource>\n</RCC>\n");
        file.write(text.toUtf8());
        if (!file.commit())
            fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    }

private:
    QDir folder_;
    QStringList files_;
};

void run(const QString& content, const QString& output)
{
    Writer writer(output);
    const QStringList tables = {QStringLiteral("strings.json"), QStringLiteral("menus.json"),
                                QStringLiteral("toolbars.json")};
    for (const QString& name : tables) {
        // Called only for its check; the returned object is dropped, and the table goes into the
        // resource as the unchanged file.
        readTable(content, name);
        writer.add(name, QDir(content).filePath(name));
    }
    const QJsonObject toolbars = readTable(content, QStringLiteral("toolbars.json"));

    // RGB32 has no alpha channel, so the background colour becomes part of the picture, unlike the
    // icons and strips below.
    for (const Bitmap& b : bitmaps())
        writer.save(render(b.size, b.units, QImage::Format_RGB32, b.background, b.smooth, b.draw),
                    QStringLiteral("bitmap/%1.png").arg(b.id));

    for (const Icon& icon : icons())
        for (int size : icon.sizes)
            writer.save(render({size, size}, 16, QImage::Format_ARGB32, Qt::transparent, true,
                               icon.draw),
                        QStringLiteral("icon/%1/%2.png").arg(icon.id).arg(size));

    for (auto it = toolbars.begin(); it != toolbars.end(); ++it) {
        const QJsonObject bar = it.value().toObject();
        // A missing or wrongly typed value reads as 0, and a missing list as empty, so the test
        // below catches these cases as well.
        const int size = bar.value(QStringLiteral("imageSize")).toInt();
        const QJsonArray commands = bar.value(QStringLiteral("commands")).toArray();
        if (size <= 0 || commands.isEmpty())
            fail(QStringLiteral("toolbar %1: needs an imageSize and commands").arg(it.key()));
        // One row of squares: three commands at size 16 give 48 × 16 pixels, with images at x 0,
        // 16 and 32. The position in the list alone decides which image belongs to which command.
        QImage strip(size * int(commands.size()), size, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        for (qsizetype i = 0; i < commands.size(); ++i) {
            // An entry that is not a number becomes 0, for which there is no glyph, so it ends in
            // the same error as an unknown command.
            const int command = commands.at(i).toInt();
            const auto glyph = glyphs().find(command);
            if (glyph == glyphs().end())
                fail(QStringLiteral("toolbar %1: no image for command %2").arg(it.key()).arg(command));
            p.drawImage(int(i) * size, 0,
                        render({size, size}, 16, QImage::Format_ARGB32, Qt::transparent, true,
                               glyph->second));
        }
        // Painting must be finished before the strip is saved.
        p.end();
        writer.save(strip, QStringLiteral("toolbar/%1.png").arg(it.key()));
    }
    // Reached only when every picture has been written, so a new collection never names a picture
    // that failed.
    writer.writeCollection();
}

} // namespace

int main(int argc, char** argv)
{
    // No application object is created. Painting shapes on a QImage works without one, but text or
    // QPixmap would need a QGuiApplication first.
    if (argc != 3) {
        std::fputs("usage: respak_draw <content folder> <output folder>\n", stderr);
        return 2;
    }
    // Exit code 1 means that a table or picture failed, and 2 above means a wrong call; a build
    // step sees either as failure.
    try {
        run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "respak_draw: %s\n", e.what());
        return 1;
    }
    return 0;
}
