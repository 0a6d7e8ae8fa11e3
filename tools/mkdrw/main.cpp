// mkdrw: turns a page description (JSON) into an application page file, or
// prints the normalised form a reader should find in that file. See
// docs/page-description.md.

#include "corvane/drw/Drw.h"
#include "corvane/invgen/ModelDescription.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using json = nlohmann::json;
using namespace corvane;

namespace {

// Parses a JSON object into a Page, which pairs the page content with the options for writing it.
// main() then hands both to drw::writePage, or passes them through expectedRead() and prints the
// result. build() works in two passes: first the ordinary fields with their checks, then the raw
// overrides, which replace finished values without checking that they still fit together. The
// converters take a label for the place in the description and put it in the DescError they throw,
// which main() turns into exit code 1; a bad command line gives 2. Text drawing needs the
// QGuiApplication, so main() creates it before calling build().
const char usage[] =
    "usage: mkdrw DESC.json [--model MODEL.json --version V] -o FILE.drw\n"
    "       mkdrw DESC.json [--model MODEL.json --version V] --normalize\n";

// Thrown for a fault in the description or in reading or writing the files. main() puts the
// description's name in front, so messages carry just the place inside it.
struct DescError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts a JSON integer or a text in hexadecimal, since JSON has no hex literals. Fractions and
// decimal texts such as "12" are refused.
std::int64_t number(const json& v, const std::string& where)
{
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        bool negative = false;
        // The sign is taken off first so that the 0x test sees the start of the digits. "-0x10"
        // becomes "0x10", its digits "10" are read as 16, and the result is -16.
        if (!s.empty() && s[0] == '-') {
            negative = true;
            s.erase(0, 1);
        }
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            std::size_t used = 0;
            try {
                const long long n = std::stoll(s.substr(2), &used, 16);
                // The digits must be used up to the end, so "0x1G" falls through to the error
                // below, as does a value that stoll rejects.
                if (used == s.size() - 2)
                    return negative ? -n : n;
            } catch (const std::exception&) {
            }
        }
    }
    throw DescError(where + ": not a number");
}

// Takes signed and unsigned 32-bit notation alike, from -2147483648 to 4294967295, and keeps the
// bit pattern: 0xFFFFFFFF is stored as -1. The range test comes before the cast, which would
// otherwise drop the high bits silently.
std::int32_t int32(const json& v, const std::string& where)
{
    const std::int64_t n = number(v, where);
    if (n < INT32_MIN || n > std::int64_t(UINT32_MAX))
        throw DescError(where + ": out of the 32-bit range");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

// Turns pairs of hex digits into bytes, so "41E4" gives 0x41, 0xE4. An empty text gives an empty
// vector.
std::vector<std::uint8_t> hexBytes(const json& v, const std::string& where)
{
    if (!v.is_string())
        throw DescError(where + ": a hex text");
    const std::string s = v.get<std::string>();
    if (s.size() % 2)
        throw DescError(where + ": odd number of hex digits");
    std::vector<std::uint8_t> out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        // Starting from 0 lets one test below catch both failures: "zz" throws and leaves 0, while
        // "1g" stops after one digit and leaves 1.
        std::size_t used = 0;
        int b = 0;
        try {
            b = std::stoi(s.substr(i, 2), &used, 16);
        } catch (const std::exception&) {
        }
        if (used != 2)
            throw DescError(where + ": not hex");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Returns the bytes to be stored. A plain JSON string gives its UTF-8 bytes; the form {"hex":
// "41E4"} can give byte sequences that are not valid UTF-8, which a JSON string cannot carry.
std::string text(const json& v, const std::string& where)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_object() && v.contains("hex")) {
        const auto b = hexBytes(v["hex"], where + ".hex");
        return std::string(b.begin(), b.end());
    }
    // Has its own message because the form is recognised but cannot be written; without this test
    // it would be reported as not being a text.
    if (v.is_object() && v.contains("utf16"))
        throw DescError(where + ": the page writer writes 8-bit text only");
    throw DescError(where + ": not a text");
}

// With eight digits the alpha comes first, as Qt reads it: #80FF0000 is half-transparent red. Qt's
// colour names, such as "red", are accepted too.
QColor colour(const json& v, const std::string& where)
{
    if (!v.is_string())
        throw DescError(where + ": a colour #RRGGBB or #AARRGGBB");
    QColor c = QColor::fromString(QString::fromStdString(v.get<std::string>()));
    if (!c.isValid())
        throw DescError(where + ": not a colour");
    return c;
}

// For drawing primitives, where the last two numbers are width and height. The rect of a page
// object is read separately in build() and holds right and bottom instead.
QRect rectOf(const json& v, const std::string& where)
{
    if (!v.is_array() || v.size() != 4)
        throw DescError(where + ": four numbers x, y, width, height");
    return QRect(int32(v[0], where), int32(v[1], where), int32(v[2], where), int32(v[3], where));
}

// The outline for one primitive, black and 1 wide unless given. Each primitive gets a fresh pen,
// so a colour or width does not carry over to the next one.
QPen penOf(const json& p, const std::string& where)
{
    QPen pen(p.contains("pen") ? colour(p["pen"], where + ".pen") : QColor(Qt::black));
    pen.setWidth(p.contains("width") ? int32(p["width"], where + ".width") : 1);
    return pen;
}

// Draws the primitives over the solid fill into B,G,R,A bytes.
std::vector<std::uint8_t> drawBackground(const json& bg, int w, int h, const std::string& where)
{
    // Format_ARGB32 holds each pixel as a 32-bit 0xAARRGGBB value, which on a little-endian
    // machine lies in memory as B, G, R, A. The copy at the end relies on this and does no
    // swapping.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(bg.contains("fill") ? colour(bg["fill"], where + ".fill") : QColor(Qt::white));
    if (bg.contains("draw")) {
        // The painter lives in this block so that it has finished with the image before the rows
        // are copied out.
        QPainter painter(&image);
        const json& list = bg["draw"];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const json& p = list[i];
            const std::string at = where + ".draw[" + std::to_string(i) + "]";
            painter.setPen(penOf(p, at));
            painter.setBrush(p.contains("brush") ? QBrush(colour(p["brush"], at + ".brush"))
                                                 : QBrush(Qt::NoBrush));
            // The first key found in this order decides the shape: an entry with both rect and
            // text draws the rectangle and ignores the text.
            if (p.contains("rect")) {
                painter.drawRect(rectOf(p["rect"], at + ".rect"));
            } else if (p.contains("ellipse")) {
                painter.drawEllipse(rectOf(p["ellipse"], at + ".ellipse"));
            } else if (p.contains("line")) {
                const json& l = p["line"];
                if (!l.is_array() || l.size() != 4)
                    throw DescError(at + ".line: four numbers x1, y1, x2, y2");
                painter.drawLine(int32(l[0], at), int32(l[1], at), int32(l[2], at), int32(l[3], at));
            } else if (p.contains("text")) {
                // Starts from the painter's current font, so a size set by one text stays in force
                // for later texts that give none. Bold is set anew for each text and falls back to
                // off.
                QFont font = painter.font();
                if (p.contains("size"))
                    font.setPixelSize(int32(p["size"], at + ".size"));
                font.setBold(p.value("bold", false));
                painter.setFont(font);
                // For a text, color replaces the pen colour set above; without it the text is
                // drawn in the pen colour.
                if (p.contains("color"))
                    painter.setPen(colour(p["color"], at + ".color"));
                // The reference keeps the temporary returned by value() alive to the end of this
                // block. The point is where the text's baseline starts, so at the default 0, 0
                // most of the text lies above the image.
                const json& pos = p.value("at", json::array({0, 0}));
                if (!pos.is_array() || pos.size() != 2)
                    throw DescError(at + ".at: two numbers x, y");
                painter.drawText(int32(pos[0], at), int32(pos[1], at),
                                 QString::fromStdString(text(p["text"], at + ".text")));
            } else {
                throw DescError(at + ": one of rect, ellipse, line, text");
            }
        }
    }
    std::vector<std::uint8_t> out;
    // Widening w first makes the product a std::size_t, so it is not computed in int.
    out.reserve(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.constScanLine(y));
        out.insert(out.end(), row, row + std::size_t(w) * 4);
    }
    return out;
}

// A background of one colour in the same B, G, R, A order as drawBackground(), made without a
// painter. #FF8000 gives the bytes 00 80 FF FF for each pixel. A zero width or height gives an
// empty vector.
std::vector<std::uint8_t> solid(const QColor& c, int w, int h)
{
    const std::uint8_t px[4] = {static_cast<std::uint8_t>(c.blue()), static_cast<std::uint8_t>(c.green()),
                                static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.alpha())};
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        out.insert(out.end(), px, px + 4);
    return out;
}

// Known types can be given by name; other values go through int32(), so a type with no name here
// can still be written by number.
std::int32_t objectType(const json& v, const std::string& where)
{
    if (v == "button")
        return drw::typeParameterButton;
    if (v == "panel")
        return drw::typeSwitchPanel;
    if (v == "link")
        return drw::typePageLink;
    return int32(v, where);
}

// What build() returns: the content, and the options that say how it is written. Both are needed
// to write the file or to predict what is read back.
struct Page {
    drw::DrwPage page;
    drw::WriteOptions options;
};

// "GRP.code" against the model: the group's position in the model and the code.
void resolveParam(drw::DrwObject& o, const std::string& ref, bool allowMissing,
                  const invgen::Model* model, const std::string& where)
{
    // The group position depends on the model's own order of groups, so a reference cannot be
    // resolved without one.
    if (!model)
        throw DescError(where + ": a parameter reference needs --model and --version");
    // Splits at the last dot, so the group name may itself contain dots: "A.B.12" is group "A.B",
    // code 12. Both sides must be non-empty.
    const auto dot = ref.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == ref.size())
        throw DescError(where + ": a reference GRP.code");
    const std::string group = ref.substr(0, dot);
    int code = 0;
    try {
        std::size_t used = 0;
        code = std::stoi(ref.substr(dot + 1), &used);
        // Refuses trailing characters: for "P1.12x" stoi uses 2 characters of 3. This DescError is
        // a runtime_error, so the handler below, which is for stoi's own exceptions, does not
        // catch it.
        if (used != ref.size() - dot - 1)
            throw DescError(where + ": a reference GRP.code");
    } catch (const std::logic_error&) {
        throw DescError(where + ": a reference GRP.code");
    }
    for (std::size_t g = 0; g < model->groups.size(); ++g) {
        if (model->groups[g].code != group)
            continue;
        bool found = false;
        for (const auto& p : model->groups[g].params)
            found = found || p.code == code;
        // allowMissing excuses an unknown code within a known group. An unknown group is still an
        // error, because there would be no position to store.
        if (!found && !allowMissing)
            throw DescError(where + ": " + ref + " is not a parameter of " + model->model + " "
                            + model->codeVersion);
        // Stores the position, not the group's name: a reference to the third group in the model
        // gives 2. The object is changed just here, after the checks have passed.
        o.group = static_cast<std::int32_t>(g);
        o.code = code;
        return;
    }
    throw DescError(where + ": " + ref + ": no group " + group + " in " + model->model + " "
                    + model->codeVersion);
}

// Builds the page in memory and throws on the first fault. The model may be null as long as no
// object uses param.
Page build(const json& d, const invgen::Model* model)
{
    Page out;
    drw::DrwPage& page = out.page;
    const json raw = d.value("raw", json::object());

    const std::string marker = d.value("marker", "v1");
    if (marker == "v1")
        out.options.marker = drw::WriteOptions::Marker::V1;
    else if (marker == "v0")
        out.options.marker = drw::WriteOptions::Marker::V0;
    else if (marker == "tag")
        out.options.marker = drw::WriteOptions::Marker::Tag;
    else if (marker == "none")
        out.options.marker = drw::WriteOptions::Marker::None;
    else
        throw DescError("marker: one of v1, v0, tag, none");
    // A raw marker wins over the named one, though the named one must still be valid. The cast
    // undoes the signed form that int32() returns, so 0xFFFFFFFF arrives unchanged.
    if (raw.contains("marker")) {
        out.options.marker = drw::WriteOptions::Marker::Raw;
        out.options.rawMarker = static_cast<std::uint32_t>(int32(raw["marker"], "raw.marker"));
    }

    const json bg = d.value("background", json::object());
    page.backgroundFlag = bg.contains("flag") ? int32(bg["flag"], "background.flag") : 0;
    page.width = bg.contains("width") ? int32(bg["width"], "background.width") : 0;
    page.height = bg.contains("height") ? int32(bg["height"], "background.height") : 0;
    // Checked before pixels are made, because both sides go into buffer sizes. Raw width and
    // height are applied after this and are not held to the limit.
    if (page.width < 0 || page.height < 0 || page.width > drw::maxPageSide
        || page.height > drw::maxPageSide)
        throw DescError("background: width and height 0.." + std::to_string(drw::maxPageSide)
                        + " (raw for others)");
    if (bg.contains("pixels")) {
        if (bg.contains("draw"))
            throw DescError("background: pixels or draw, not both");
        page.pixels = hexBytes(bg["pixels"], "background.pixels");
        // Explicit pixels must fill the page exactly: 2 x 3 needs 24 bytes, that is 48 hex digits.
        // Even an empty pixels text counts as given and must match.
        if (page.pixels.size() != std::size_t(page.width) * page.height * 4)
            throw DescError("background.pixels: width x height x 4 bytes");
    } else if (bg.contains("draw")) {
        page.pixels = drawBackground(bg, page.width, page.height, "background");
    } else {
        page.pixels = solid(bg.contains("fill") ? colour(bg["fill"], "background.fill")
                                                : QColor(Qt::white),
                            page.width, page.height);
    }

    const json texts = d.value("texts", json::array());
    if (!texts.is_array() || texts.size() > 3)
        throw DescError("texts: up to three texts");
    // Maps a position to its field. The pointers lead into out, which stays in place until the
    // return, and the raw overrides use them again.
    std::string* pageTexts[3] = {&page.text1, &page.text2, &page.text3};
    for (std::size_t i = 0; i < texts.size(); ++i)
        *pageTexts[i] = text(texts[i], "texts[" + std::to_string(i) + "]");

    const json objects = d.value("objects", json::array());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const json& j = objects[i];
        const std::string at = "objects[" + std::to_string(i) + "]";
        // A fresh object each time, so fields left out of the description keep the defaults of
        // DrwObject.
        drw::DrwObject o;
        o.type = objectType(j.at("type"), at + ".type");
        if (j.contains("rect")) {
            const json& r = j["rect"];
            if (!r.is_array() || r.size() != 4)
                throw DescError(at + ".rect: four numbers left, top, right, bottom");
            o.left = int32(r[0], at + ".rect");
            o.top = int32(r[1], at + ".rect");
            o.right = int32(r[2], at + ".rect");
            o.bottom = int32(r[3], at + ".rect");
        }
        if (j.contains("text1"))
            o.text1 = text(j["text1"], at + ".text1");
        if (j.contains("text2"))
            o.text2 = text(j["text2"], at + ".text2");
        // target is another name for text3; when both are given, text3 is used and target is
        // ignored.
        if (j.contains("text3"))
            o.text3 = text(j["text3"], at + ".text3");
        else if (j.contains("target"))
            o.text3 = text(j["target"], at + ".target");
        // Resolved before group and code are read, so an explicit group or code replaces the half
        // of the reference it names and leaves the other half.
        if (j.contains("param"))
            resolveParam(o, j["param"].get<std::string>(), j.value("allowMissing", false), model,
                         at + ".param");
        if (j.contains("group"))
            o.group = int32(j["group"], at + ".group");
        if (j.contains("code"))
            o.code = int32(j["code"], at + ".code");
        if (j.contains("inputs"))
            o.inputs = int32(j["inputs"], at + ".inputs");
        if (j.contains("outputs"))
            o.outputs = int32(j["outputs"], at + ".outputs");
        if (j.contains("spare"))
            o.spare = int32(j["spare"], at + ".spare");
        page.objects.push_back(std::move(o));
    }

    // Raw overrides: written as given, whatever they do to the file.
    for (auto it = raw.begin(); it != raw.end(); ++it) {
        const std::string key = it.key();
        const std::string at = "raw." + key;
        // Already handled with the options above; the empty branch keeps the key from being
        // reported as unknown.
        if (key == "marker") {
        } else if (key == "flag") {
            page.backgroundFlag = int32(*it, at);
        } else if (key == "width") {
            // Pixels are not made again for a raw width or height, so the stored size can disagree
            // with the amount of pixel data. Raw pixels are likewise not measured against the
            // size.
            page.width = int32(*it, at);
        } else if (key == "height") {
            page.height = int32(*it, at);
        } else if (key == "pixels") {
            page.pixels = hexBytes(*it, at);
        } else if (key == "count") {
            // Sets the count in the options and leaves the object list alone, so the two can
            // differ. expectedRead() works out what that means for a reader.
            out.options.count = int32(*it, at);
        } else if (key.rfind("texts[", 0) == 0 && key.size() == 8 && key[7] == ']'
                   && key[6] >= '0' && key[6] <= '2') {
            *pageTexts[key[6] - '0'] = text(*it, at);
        } else if (key.rfind("objects[", 0) == 0) {
            // For "objects[2].code" the bracket is at 9, so the index text is "2" and the field
            // starts at 11. Without "]." the position is npos, which is refused below before it is
            // used to cut out the field.
            const auto close = key.find("].");
            std::size_t index = 0;
            try {
                index = std::stoul(key.substr(8, close - 8));
            } catch (const std::logic_error&) {
                throw DescError(at + ": objects[N].field");
            }
            // The index refers to objects already built from the description; an override cannot
            // add one.
            if (close == std::string::npos || index >= page.objects.size())
                throw DescError(at + ": no such object");
            drw::DrwObject& o = page.objects[index];
            const std::string field = key.substr(close + 2);
            // The two arrays run in parallel, so a new field needs an entry at the same place in
            // both and a higher loop limit. Entry 0 is the type, which also accepts names.
            std::int32_t* ints[] = {&o.type, &o.group, &o.code, &o.inputs, &o.outputs, &o.spare};
            const char* names[] = {"type", "group", "code", "inputs", "outputs", "spare"};
            bool done = false;
            for (int k = 0; k < 6 && !done; ++k) {
                if (field == names[k]) {
                    *ints[k] = k == 0 ? objectType(*it, at) : int32(*it, at);
                    done = true;
                }
            }
            if (field == "text1" || field == "text2" || field == "text3") {
                // The last character picks the field: "text2" gives '2' - '1' = 1, the second
                // pointer.
                std::string* t[] = {&o.text1, &o.text2, &o.text3};
                *t[field[4] - '1'] = text(*it, at);
                done = true;
            } else if (field == "rect") {
                const json& r = *it;
                if (!r.is_array() || r.size() != 4)
                    throw DescError(at + ": four numbers");
                o.left = int32(r[0], at);
                o.top = int32(r[1], at);
                o.right = int32(r[2], at);
                o.bottom = int32(r[3], at);
                done = true;
            }
            if (!done)
                throw DescError(at + ": unknown field");
        } else {
            throw DescError(at + ": unknown field");
        }
    }
    return out;
}

// What a reader finds in the file that build() describes.
drw::DrwPage expectedRead(Page p)
{
    drw::DrwPage page = std::move(p.page);
    page.versionRead = drw::markerVersion(p.options);
    // With a marker that has no third text, the second text stands in for it, so a text3 in the
    // description does not show in the normalised form.
    if (!drw::markerHasText3(p.options))
        page.text3 = page.text2;
    // A count of zero or less leaves no objects, and a smaller count keeps the first ones: 2 with
    // five objects keeps two. A larger count changes nothing here.
    if (p.options.count) {
        if (*p.options.count <= 0)
            page.objects.clear();
        else if (std::size_t(*p.options.count) < page.objects.size())
            page.objects.resize(std::size_t(*p.options.count));
    }
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    std::string desc, modelPath, version, output;
    bool normalize = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i on to the value, so the loop does not see it as an argument of its own. At the
        // end of the line it exits with 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "mkdrw: " << a << " needs a value\n" << usage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-o")
            output = next();
        else if (a == "--model")
            modelPath = next();
        else if (a == "--version")
            version = next();
        else if (a == "--normalize")
            normalize = true;
        else if (a == "-h" || a == "--help") {
            std::cout << usage;
            return 0;
        } else if (!a.empty() && a[0] != '-' && desc.empty())
            desc = a;
        else {
            std::cerr << "mkdrw: unknown argument " << a << "\n" << usage;
            return 2;
        }
    }
    // Exactly one of -o and --normalize must be given: the comparison is true when both or neither
    // are there.
    if (desc.empty() || (output.empty() == !normalize)) {
        std::cerr << usage;
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform when constructed. Offscreen
    // lets the tool run without a display; a value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only Qt's errors reach the output; its notes about the environment of
    // a build step are not the tool's business.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "mkdrw: " << msg.toStdString() << "\n";
    });
    QGuiApplication app(argc, argv);
    try {
        std::optional<invgen::Model> model;
        if (!modelPath.empty())
            model = invgen::readModel(modelPath, version);
        std::ifstream in(desc);
        if (!in)
            throw DescError("cannot read " + desc);
        json d;
        try {
            d = json::parse(in);
        } catch (const json::exception& e) {
            throw DescError(std::string("not JSON: ") + e.what());
        }
        if (!d.is_object())
            throw DescError("a page description is a JSON object");
        Page page = build(d, model ? &*model : nullptr);
        if (normalize) {
            std::cout << drw::normalize(expectedRead(std::move(page)));
            return 0;
        }
        const auto bytes = drw::writePage(page.page, page.options);
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test so that an error while flushing the last bytes is also seen. The
        // same test catches a file that could not be opened.
        out.close();
        if (!out)
            throw DescError("cannot write " + output);
        return 0;
    } catch (const DescError& e) {
        std::cerr << "mkdrw: " << desc << ": " << e.what() << "\n";
    } catch (const invgen::DescriptionError& e) {
        // Faults in the model are reported under the model's path, not the description's.
        std::cerr << "mkdrw: " << modelPath << ": " << e.what() << "\n";
    } catch (const json::exception& e) {
        // Reached when build() finds a required key absent, such as an object's type, or a value
        // of the wrong JSON kind. Syntax errors were turned into DescError above.
        std::cerr << "mkdrw: " << desc << ": " << e.what() << "\n";
    }
    return 1;
}
