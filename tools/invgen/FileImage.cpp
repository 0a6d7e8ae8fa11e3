/*
 * Converts a Model into the fixed-size records of a FileImage and renders such an image as text,
 * one "path = value" line per field. buildImage copies the model into records and derives most
 * counts from the lists it has just filled. applyReaderFixups then rewrites certain message titles
 * in place, and normalize prints the result through Printer. The Model overload of normalize runs
 * these three steps in that order; the FileImage overload prints an image exactly as it is given.
 */
#include "corvane/invgen/FileImage.h"

#include "corvane/text.h"

#include <cstring>

namespace corvane::invgen {

namespace {

// A text of N bytes fills the field with no terminator. A shorter one leaves the tail alone, so
// the record has to be zeroed beforehand; leftovers there would make fieldText print the field as
// hex.
template <std::size_t N>
void put(char (&field)[N], const std::string& text)
{
    // The reader of the description has refused texts longer than the field.
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

Title title(const std::string& text)
{
    // The braces zero the whole title, so a short text ends up zero-padded.
    Title t{};
    std::memcpy(t.data(), text.data(), text.size() < t.size() ? text.size() : t.size());
    return t;
}

std::vector<Title> titles(const std::vector<std::string>& texts)
{
    std::vector<Title> out;
    for (const std::string& s : texts)
        out.push_back(title(s));
    return out;
}

std::int32_t count(std::size_t n)
{
    return static_cast<std::int32_t>(n);
}

std::vector<S_TERMINAL_INFO> terminals(const std::vector<Terminal>& in)
{
    std::vector<S_TERMINAL_INFO> out;
    for (const Terminal& t : in) {
        // Value-initialised because put() writes only the text's own bytes, and the reserved bytes
        // are not assigned here at all.
        S_TERMINAL_INFO r{};
        put(r.szName, t.name);
        r.nFuncAddr = t.function;
        out.push_back(r);
    }
    return out;
}

std::vector<S_TRIP_DATA> tripData(const std::vector<TripData>& in)
{
    std::vector<S_TRIP_DATA> out;
    for (const TripData& d : in) {
        S_TRIP_DATA r{};
        r.nAddr = d.address;
        put(r.szName, d.name);
        r.nDisplay = d.display;
        r.nDecimal = d.decimals;
        put(r.szUnit, d.unit);
        out.push_back(r);
    }
    return out;
}

// A strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Starting at 0xC2 shuts out 0xC0 and 0xC1, which could only begin overlong forms. The
            // mask keeps the payload bits: C2 B0 gives (0x02 << 6) | 0x30 = U+00B0.
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; the test also keeps the loop below
        // within the view.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, which is overlong for
        // three bytes, and ED A0 80 decodes to the surrogate U+D800.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string hex(const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// An empty range counts as zero, which fieldText relies on when a text fills its field to the last
// byte.
bool allZero(const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// Builds the text line by line.
class Printer {
public:
    void num(const std::string& path, std::int32_t v)
    {
        out_ += path + " = " + text::formatInt(v) + "\n";
    }
    template <std::size_t N>
    void txt(const std::string& path, const char (&f)[N])
    {
        out_ += path + " = " + fieldText(f, N) + "\n";
    }
    void txt(const std::string& path, const Title& t)
    {
        out_ += path + " = " + fieldText(t.data(), t.size()) + "\n";
    }
    void bytes(const std::string& path, const void* data, std::size_t size)
    {
        out_ += path + " = " + hex(data, size) + "\n";
    }
    // Bytes no reader interprets inside a record: shown only when not zero.
    void reserved(const std::string& path, const void* data, std::size_t size)
    {
        if (!allZero(data, size))
            bytes(path, data, size);
    }
    // Moves the text out, so it should be the last call on a Printer.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

std::string at(const std::string& path, std::size_t i)
{
    return path + "[" + std::to_string(i) + "]";
}

void printTerminals(Printer& p, const std::string& path, const std::vector<S_TERMINAL_INFO>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string e = at(path, i);
        p.txt(e + ".name", v[i].szName);
        p.reserved(e + ".reserved30", v[i].reserved30, sizeof v[i].reserved30);
        p.num(e + ".function", v[i].nFuncAddr);
    }
}

void printTitles(Printer& p, const std::string& path, const std::vector<Title>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        p.txt(at(path, i), v[i]);
}

// An empty list prints no line at all; normalize prints the counts separately, so an empty list
// still shows in the text.
void printAddrs(Printer& p, const std::string& path, const std::vector<std::int32_t>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        p.num(at(path, i), v[i]);
}

void printTripData(Printer& p, const std::string& path, const std::vector<S_TRIP_DATA>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string e = at(path, i);
        p.num(e + ".address", v[i].nAddr);
        p.txt(e + ".name", v[i].szName);
        p.reserved(e + ".reserved34", v[i].reserved34, sizeof v[i].reserved34);
        p.num(e + ".display", v[i].nDisplay);
        p.num(e + ".decimals", v[i].nDecimal);
        p.txt(e + ".unit", v[i].szUnit);
    }
}

} // namespace

// Quotes the field only if the text up to the first zero byte is valid UTF-8 and nothing but zeros
// follow; otherwise the whole field is dumped, so no stored byte is lost. 41 00 00 gives "A" in
// quotes, 41 00 42 gives hex:410042. A field with no zero byte is read to its full size.
std::string fieldText(const char* data, std::size_t size)
{
    std::size_t end = 0;
    while (end < size && data[end] != 0)
        ++end;
    const std::string_view body(data, end);
    if (!allZero(data + end, size - end) || !isUtf8(body))
        return "hex:" + hex(data, size);
    std::string out = "\"";
    for (char ch : body) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare below
        // 0x20 and be escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Texts are cut to their field by put() and title() without an error, so length checks must have
// happened before. The title texts are stored unchanged here, and applyReaderFixups is a separate
// step.
FileImage buildImage(const Model& m)
{
    FileImage img;
    S_DEVICE_INFO& d = img.device;
    put(d.szDataFileVer, m.version);
    d.nModelCode = m.modelCode;
    // The size is that of the destination, so the model's block must hold at least as many bytes.
    // The same goes for the two copies below.
    std::memcpy(d.reserved16, m.opaque16.data(), sizeof d.reserved16);
    d.nAddrBase = m.addressBase;
    d.nDiagNum = count(m.diag.size());
    std::memcpy(d.reserved76, m.opaque76.data(), sizeof d.reserved76);
    d.nPoleWordAddr = m.poleWordAddress;
    std::memcpy(d.reserved88, m.opaque88.data(), sizeof d.reserved88);
    d.nEepromAddr = m.eepromAddress;
    img.diag = m.diag;

    // The lists come first because the counts below are taken from them. The bit counts, by
    // contrast, are copied from the model and need not match the list sizes.
    img.inputs = terminals(m.io.inputs);
    img.outputs = terminals(m.io.outputs);
    img.inputTitles = titles(m.io.inputTitles);
    img.outputTitles = titles(m.io.outputTitles);
    img.io.nInput = count(img.inputs.size());
    img.io.nInputBits = m.io.inputBits;
    img.io.nInputTitle = count(img.inputTitles.size());
    img.io.nOutput = count(img.outputs.size());
    img.io.nOutputBits = m.io.outputBits;
    img.io.nOutputTitle = count(img.outputTitles.size());
    img.io.nInputStatusAddr = m.io.inputStatus;
    img.io.nOutputStatusAddr = m.io.outputStatus;

    img.tripNames = titles(m.trips.names);
    img.warnNames = titles(m.warnings.names);
    img.tripAddrs = m.trips.words;
    img.warnAddrs = m.warnings.words;
    img.tripData = tripData(m.trips.data);
    img.warnData = tripData(m.warnings.data);
    // Names, words and data are counted separately, so the three lists of trips or warnings may
    // differ in length.
    img.trip.nTrip = count(img.tripNames.size());
    img.trip.nTripCodeAddr = m.trips.codeAddress;
    img.trip.nTripAddr = count(img.tripAddrs.size());
    img.trip.nTripData = count(img.tripData.size());
    img.trip.nWarn = count(img.warnNames.size());
    img.trip.nWarnCodeAddr = m.warnings.codeAddress;
    img.trip.nWarnAddr = count(img.warnAddrs.size());
    img.trip.nWarnData = count(img.warnData.size());

    // Messages have no header record here; their counts are simply the vector sizes, which
    // normalize prints.
    for (const Message& msg : m.messages)
        img.messages.push_back(titles(msg.titles));

    for (const CommonItem& c : m.common) {
        // A fresh record per item keeps the tail of a longer name or unit from leaking into the
        // next one.
        S_COMMON_INFO r{};
        r.nAddr = c.address;
        put(r.szName, c.name);
        r.nDefault = c.carried;
        r.nGaugeMax = c.gaugeMax;
        r.nGaugeMin = c.gaugeMin;
        r.nDisplay = c.display;
        r.nDecimal = c.decimals;
        put(r.szUnit, c.unit);
        r.nFlags = c.flags;
        img.common.push_back(r);
    }

    for (const Group& g : m.groups) {
        GroupImage gi;
        gi.header.nGroupNo = g.number;
        put(gi.header.szName, g.code);
        gi.header.nAttr = g.attribute;
        // Taken from the model's list, which the loop below copies one to one, so the header
        // agrees with gi.params.
        gi.header.nParam = count(g.params.size());
        for (const Param& p : g.params) {
            S_PARA_INFO r{};
            r.nCode = p.code;
            put(r.szName, p.name);
            put(r.szName2, p.name2);
            r.nDefault = p.defaultValue;
            r.nMax = p.max;
            r.nMin = p.min;
            r.nDisplay = p.display;
            r.nDecimal = p.decimals;
            put(r.szUnit, p.unit);
            r.nAttr = p.attribute;
            gi.params.push_back(r);
        }
        img.groups.push_back(std::move(gi));
    }
    img.initOrder = m.initOrder;
    return img;
}

// Touches message titles only, and only those starting with byte 0x05 followed by 'C' or 'F';
// others stay as stored. A second run changes nothing, because a rewritten title starts with 0xC2.
// Title must hold at least four bytes for the copies below.
void applyReaderFixups(FileImage& image)
{
    for (std::vector<Title>& msg : image.messages)
        for (Title& t : msg) {
            if (t[0] != 0x05)
                continue;
            if (t[1] == 'C') {
                // "°C" with its terminator; the rest of the field stays.
                static const char degreeC[] = "\xC2\xB0" "C";
                // The four bytes are C2 B0 43 00, so 05 43 00 00 becomes a terminated text.
                // Non-zero bytes further on survive, and fieldText then prints the title as hex.
                std::memcpy(t.data(), degreeC, 4);
            } else if (t[1] == 'F') {
                // Three bytes: the degree sign and 'F'; the rest stays as stored.
                std::memcpy(t.data(), "\xC2\xB0" "F", 3);
            }
        }
}

// The order of the lines is fixed, so equal images give equal text. Counts held in header records
// are printed as stored while the lists are printed at their real length, so a header that
// disagrees with its list shows up in the text.
std::string normalize(const FileImage& img)
{
    Printer p;
    const S_DEVICE_INFO& d = img.device;
    p.txt("device.version", d.szDataFileVer);
    p.num("device.modelCode", d.nModelCode);
    // The three byte blocks of the device record are printed even when zero, unlike the reserved
    // bytes inside list records.
    p.bytes("device.bytes16", d.reserved16, sizeof d.reserved16);
    p.num("device.addressBase", d.nAddrBase);
    p.num("device.diagCount", d.nDiagNum);
    p.bytes("device.bytes76", d.reserved76, sizeof d.reserved76);
    p.num("device.poleWordAddress", d.nPoleWordAddr);
    p.bytes("device.bytes88", d.reserved88, sizeof d.reserved88);
    p.num("device.eepromAddress", d.nEepromAddr);
    printAddrs(p, "diag", img.diag);

    p.num("io.inputCount", img.io.nInput);
    p.num("io.inputBits", img.io.nInputBits);
    p.num("io.inputTitleCount", img.io.nInputTitle);
    p.num("io.outputCount", img.io.nOutput);
    p.num("io.outputBits", img.io.nOutputBits);
    p.num("io.outputTitleCount", img.io.nOutputTitle);
    p.num("io.inputStatus", img.io.nInputStatusAddr);
    p.num("io.outputStatus", img.io.nOutputStatusAddr);
    printTerminals(p, "io.inputs", img.inputs);
    printTerminals(p, "io.outputs", img.outputs);
    printTitles(p, "io.inputTitles", img.inputTitles);
    printTitles(p, "io.outputTitles", img.outputTitles);

    p.num("trips.nameCount", img.trip.nTrip);
    p.num("trips.codeAddress", img.trip.nTripCodeAddr);
    p.num("trips.wordCount", img.trip.nTripAddr);
    p.num("trips.dataCount", img.trip.nTripData);
    p.num("warnings.nameCount", img.trip.nWarn);
    p.num("warnings.codeAddress", img.trip.nWarnCodeAddr);
    p.num("warnings.wordCount", img.trip.nWarnAddr);
    p.num("warnings.dataCount", img.trip.nWarnData);
    printTitles(p, "trips.names", img.tripNames);
    printTitles(p, "warnings.names", img.warnNames);
    printAddrs(p, "trips.words", img.tripAddrs);
    printAddrs(p, "warnings.words", img.warnAddrs);
    printTripData(p, "trips.data", img.tripData);
    printTripData(p, "warnings.data", img.warnData);

    // This count, like those of common items, groups and initOrder, comes from the vector itself,
    // as the image is not read for a stored one.
    p.num("messages.count", count(img.messages.size()));
    for (std::size_t k = 0; k < img.messages.size(); ++k) {
        const std::string e = at("messages", k);
        p.num(e + ".titleCount", count(img.messages[k].size()));
        printTitles(p, e + ".titles", img.messages[k]);
    }

    p.num("common.count", count(img.common.size()));
    for (std::size_t i = 0; i < img.common.size(); ++i) {
        const S_COMMON_INFO& c = img.common[i];
        const std::string e = at("common", i);
        p.num(e + ".address", c.nAddr);
        p.txt(e + ".name", c.szName);
        p.reserved(e + ".reserved34", c.reserved34, sizeof c.reserved34);
        p.num(e + ".carried", c.nDefault);
        p.num(e + ".gaugeMax", c.nGaugeMax);
        p.num(e + ".gaugeMin", c.nGaugeMin);
        p.num(e + ".display", c.nDisplay);
        p.num(e + ".decimals", c.nDecimal);
        p.txt(e + ".unit", c.szUnit);
        p.reserved(e + ".reserved66", c.reserved66, sizeof c.reserved66);
        p.num(e + ".flags", c.nFlags);
    }

    p.num("groups.count", count(img.groups.size()));
    for (std::size_t i = 0; i < img.groups.size(); ++i) {
        const GroupImage& g = img.groups[i];
        const std::string e = at("groups", i);
        p.num(e + ".number", g.header.nGroupNo);
        p.txt(e + ".code", g.header.szName);
        p.num(e + ".attribute", g.header.nAttr);
        // This is the header's own number; the loop below goes by the actual size of g.params.
        p.num(e + ".paramCount", g.header.nParam);
        for (std::size_t k = 0; k < g.params.size(); ++k) {
            const S_PARA_INFO& r = g.params[k];
            const std::string pe = at(e + ".params", k);
            p.num(pe + ".code", r.nCode);
            p.txt(pe + ".name", r.szName);
            p.txt(pe + ".name2", r.szName2);
            p.num(pe + ".default", r.nDefault);
            p.num(pe + ".max", r.nMax);
            p.num(pe + ".min", r.nMin);
            p.num(pe + ".display", r.nDisplay);
            p.num(pe + ".decimals", r.nDecimal);
            p.txt(pe + ".unit", r.szUnit);
            p.num(pe + ".attribute", r.nAttr);
        }
    }

    p.num("initOrder.count", count(img.initOrder.size()));
    printAddrs(p, "initOrder", img.initOrder);
    return p.take();
}

std::string normalize(const Model& model)
{
    FileImage img = buildImage(model);
    applyReaderFixups(img);
    return normalize(img);
}

} // namespace corvane::invgen
