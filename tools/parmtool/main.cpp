// parmtool: makes, reads, converts and damages the files of the parameter-file
// library, for tests and by hand. docs/parmman-formats.md describes the
// formats; the normalized form printed by dump is also what write reads.

#include "ParmFormats.h"
#include "Convert.h"
#include "corvane/invgen/ModelDescription.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace corvane::parmman;
using nlohmann::json;

namespace {

// K counts from zero: field.0 is the word at byte 8, just after the magic, major and header
// length, and body.0 is the first word after the header.
const char usage[] =
    "usage: parmtool dump FILE\n"
    "       parmtool write SPEC.json -o FILE [--raw]\n"
    "       parmtool write-par RK2.json [--seed N] -o FILE\n"
    "       parmtool convert SRC.par DST.hxp\n"
    "       parmtool damage FILE -o OUT [--set FIELD=V]... [--flip-byte K]...\n"
    "                [--truncate N] [--append N]\n"
    "FIELD: magic, major, header-length, count, field.K (K-th header word),\n"
    "       body.K (K-th body word). --set rewrites the checksum, the others do not.\n";

// Marks a mistake in the command line, which main answers with the usage text and exit code 64.
// Errors in files use other exception types and end with 65.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a whole decimal or 0x number with an optional leading minus. "-0x10" gives -16, while "",
// "12a" and "+5" throw, since from_chars takes no plus sign.
long long integer(const std::string& text)
{
    std::string_view s = text;
    int base = 10;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // A bare "0x" is too short to count as a prefix. It is then read as decimal, stops at the x
    // and is refused below.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The pointer test refuses trailing characters; r.ec covers text without digits and values
    // that do not fit a long long.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw UsageError("not a number: " + text);
    return negative ? -v : v;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream-buffer iterators copy the raw bytes, whereas istream_iterator would skip those that
    // look like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out errors of the last buffered bytes, such as a full disk. The
    // destructor would close the file without reporting them.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

// Splits the version by 256 or by 100. With hex, 272 (0x0110) gives "1.10"; without it, 105 gives
// "1.05".
std::string versionText(int v, bool hex)
{
    char buf[32];
    if (hex)
        std::snprintf(buf, sizeof buf, "%x.%02x", static_cast<unsigned>(v / 256),
                      static_cast<unsigned>(v % 256));
    else
        std::snprintf(buf, sizeof buf, "%d.%02d", v / 100, v % 100);
    return buf;
}

// ---- dump: the normalized form ----
// One key per line; entries one per line. A .hxp lists only entries with a
// non-zero address or value, as [index, address, value].
void printHeader(std::ostream& out, const char* format, const std::vector<std::pair<std::string, json>>& fields)
{
    // Leaves the object open: printList must follow to add the last key and the closing brace. The
    // fields come as a vector because a json object would sort its keys.
    out << "{\n  \"format\": \"" << format << "\"";
    for (const auto& [key, value] : fields)
        out << ",\n  \"" << key << "\": " << value.dump();
}

void printList(std::ostream& out, const char* key, const std::vector<json>& items)
{
    out << ",\n  \"" << key << "\": [";
    for (std::size_t i = 0; i < items.size(); ++i)
        out << (i ? ",\n    " : "\n    ") << items[i].dump();
    // An empty list closes on its own line as []; otherwise the bracket goes on a new line. The
    // brace ends the object that printHeader opened.
    out << (items.empty() ? "]" : "\n  ]") << "\n}\n";
}

int dump(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    // The format is unknown until the bytes are in, so the read uses the Hxp limit. The limit of
    // the format actually found is applied after sniff.
    Outcome r = readFile(path.c_str(), maxFileSize(Format::Hxp), bytes);
    Format format = Format::Hxp;
    if (r.ok() && !sniff(bytes, format))
        r = {HXPM_NOT_THIS_FORMAT, "not a file of the parameter-file library"};
    if (r.ok() && bytes.size() > maxFileSize(format))
        r = {HXPM_DAMAGED, "longer than any valid file"};
    // The text is collected first and reaches stdout only when everything has decoded, so a
    // damaged file leaves no partial output.
    std::ostringstream out;
    if (r.ok() && format == Format::Hxp) {
        ParmFile f;
        // The result is kept in r, so a failed decode falls through to the common error exit at
        // the end.
        if ((r = decode(bytes, f)).ok()) {
            printHeader(out, "hxp",
                        {{"modelCode", f.modelCode},
                         {"dataFileVersion", f.dataFileVersion},
                         {"dataFileVersionText", versionText(f.dataFileVersion, true)},
                         {"codeVersion", f.codeVersion},
                         {"codeVersionText", versionText(f.codeVersion, false)},
                         {"parameterTotal", f.parameterTotal},
                         {"count", f.values.size()}});
            std::vector<json> items;
            for (std::size_t i = 0; i < f.values.size(); ++i) {
                // The index goes out with each entry, since skipped ones leave gaps. Three values
                // of which only the second is set, to address 5 and value 7, print as [1,5,7], and
                // "count" keeps the length of 3.
                if (f.values[i].nAddr != 0 || f.values[i].nValue != 0)
                    items.push_back(json::array({i, f.values[i].nAddr, f.values[i].nValue}));
            }
            printList(out, "values", items);
        }
    } else if (r.ok() && format == Format::Cus) {
        UserGroup g;
        if ((r = decode(bytes, g)).ok()) {
            printHeader(out, "cus",
                        {{"modelCode", g.modelCode},
                         {"dataFileVersion", g.dataFileVersion},
                         {"codeVersion", g.codeVersion},
                         {"count", g.numbers.size()}});
            std::vector<json> items(g.numbers.begin(), g.numbers.end());
            printList(out, "numbers", items);
        }
    } else if (r.ok()) {
        OldParmFile p;
        if ((r = decode(bytes, p)).ok()) {
            printHeader(out, "par",
                        {{"modelCode", p.modelCode},
                         {"codeVersion", p.codeVersion},
                         {"count", p.entries.size()}});
            std::vector<json> items;
            // Entries of this format are all listed, zeros included, in file order and without an
            // index.
            for (const S_PARM_VALUE& e : p.entries)
                items.push_back(json::array({e.nAddr, e.nValue}));
            printList(out, "entries", items);
        }
    }
    if (!r.ok()) {
        report(path.c_str(), r.reason);
        return r.code;
    }
    std::cout << out.str();
    return 0;
}

// ---- write: from the normalized form ----
std::int32_t word(const json& j, const char* key)
{
    // A missing key counts as 0, but a key of the wrong type throws and ends the program with 65.
    return j.contains(key) ? j.at(key).get<std::int32_t>() : 0;
}

// Builds the file structure from the JSON form that dump prints. Without raw, the library's write
// functions create the output and may refuse the content; with raw, the encoded bytes go straight
// to the file. The version text keys of a dump are not read back.
int write(const std::string& specPath, const std::string& output, bool raw)
{
    std::ifstream in(specPath);
    if (!in)
        throw std::runtime_error("cannot read " + specPath);
    const json spec = json::parse(in);
    const std::string format = spec.at("format").get<std::string>();
    Outcome r;
    std::vector<std::uint8_t> bytes;
    if (format == "hxp") {
        ParmFile f;
        f.modelCode = word(spec, "modelCode");
        f.dataFileVersion = word(spec, "dataFileVersion");
        f.codeVersion = word(spec, "codeVersion");
        f.parameterTotal = word(spec, "parameterTotal");
        // "count" is required here, as it alone gives the number of values. Those not listed under
        // "values" stay zero.
        f.values.assign(static_cast<std::size_t>(spec.at("count").get<std::int64_t>()), S_PARM_VALUE{});
        for (const json& v : spec.value("values", json::array())) {
            // The checked at() refuses an index outside the count: with a count of 3, index 3
            // throws.
            S_PARM_VALUE& e = f.values.at(v.at(0).get<std::size_t>());
            e.nAddr = v.at(1).get<std::int32_t>();
            e.nValue = v.at(2).get<std::int32_t>();
        }
        raw ? (bytes = encode(f), r = {}) : r = writeParmFile(output.c_str(), f);
    } else if (format == "cus") {
        UserGroup g;
        g.modelCode = word(spec, "modelCode");
        g.dataFileVersion = word(spec, "dataFileVersion");
        g.codeVersion = word(spec, "codeVersion");
        g.numbers = spec.value("numbers", json::array()).get<std::vector<std::int32_t>>();
        raw ? (bytes = encode(g), r = {}) : r = writeUserGroup(output.c_str(), g);
    } else if (format == "par") {
        OldParmFile p;
        // Only this format has a default model code other than 0.
        p.modelCode = spec.contains("modelCode") ? word(spec, "modelCode") : rk2ModelCode;
        p.codeVersion = word(spec, "codeVersion");
        // Entries are taken in the order listed, and duplicates are kept.
        for (const json& e : spec.value("entries", json::array()))
            p.entries.push_back({e.at(0).get<std::int32_t>(), e.at(1).get<std::int32_t>()});
        raw ? (bytes = encode(p), r = {}) : r = writeOldParmFile(output.c_str(), p);
    } else {
        throw UsageError("unknown format " + format);
    }
    // The non-raw branches have already written their file through the library.
    if (raw)
        writeBytes(output, bytes);
    if (!r.ok()) {
        report(output.c_str(), r.reason);
        return r.code;
    }
    return 0;
}

// ---- write-par: an RK2 file of every parameter of the description ----
int writePar(const std::string& desc, std::optional<unsigned> seed, const std::string& output)
{
    const corvane::invgen::Model model = corvane::invgen::readModel(desc, "");
    // Without a seed the generator is built but never drawn from, so the 0 has no effect.
    std::mt19937 random(seed.value_or(0));
    OldParmFile p;
    p.modelCode = model.modelCode;
    const std::string& v = model.codeVersion;   // "M.mm", checked by the reader
    const std::size_t point = v.find('.');
    // Turns "1.05" into 1 * 100 + 5 = 105, the form that versionText splits again when hex is
    // false.
    p.codeVersion = static_cast<std::int32_t>(integer(v.substr(0, point)) * 100 +
                                              integer(v.substr(point + 1)));
    for (const auto& g : model.groups) {
        for (const auto& param : g.params) {
            std::int32_t value = param.defaultValue;
            if (seed) {
                // The distribution requires its lower bound not to exceed the upper one, so limits
                // given the other way round are swapped.
                const std::int32_t lo = std::min(param.min, param.max);
                const std::int32_t hi = std::max(param.min, param.max);
                value = std::uniform_int_distribution<std::int32_t>(lo, hi)(random);
            }
            // Group 3, code 12 becomes address 312. Codes must stay below 100, or they would run
            // into the next group.
            p.entries.push_back({g.number * 100 + param.code, value});
        }
    }
    const Outcome r = writeOldParmFile(output.c_str(), p);
    if (!r.ok()) {
        report(output.c_str(), r.reason);
        return r.code;
    }
    return 0;
}

// ---- damage ----
struct Damage {
    // Field and value as text, applied in the order given, so a later set of the same field wins.
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::size_t> flips;
    std::size_t truncate = 0;
    std::size_t append = 0;
};

// Stores the low `size` bytes of v, least significant first: 0x0102 with size 2 becomes 02 01.
// Higher bytes of v are dropped.
void putWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, std::size_t size)
{
    if (at + size > b.size())
        throw UsageError("field beyond the end of the file");
    for (std::size_t i = 0; i < size; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int damage(const std::string& input, const std::string& output, const Damage& d)
{
    std::vector<std::uint8_t> b = readBytes(input);
    Format format = Format::Hxp;
    // Eight bytes are the least that the header length, the magic and the major need below.
    if (!sniff(b, format) || b.size() < 8)
        throw UsageError(input + " is not a file of the parameter-file library");
    // Read before any edit, so body.K still finds the original body when the same run also changes
    // header-length.
    const std::size_t headerLength = b[6] | (b[7] << 8);
    for (const auto& [field, value] : d.sets) {
        if (field == "magic") {
            // The copy below takes exactly four bytes, so a shorter text would be read past its
            // end.
            if (value.size() != 4)
                throw UsageError("a magic is four characters");
            std::memcpy(b.data(), value.data(), 4);
        } else if (field == "major") {
            putWord(b, 4, static_cast<std::uint32_t>(integer(value)), 2);
        } else if (field == "header-length") {
            putWord(b, 6, static_cast<std::uint32_t>(integer(value)), 2);
        } else if (field == "count") {
            // The count is the last word of the header fields. Its place follows the format found
            // in the input, even if the magic has just been replaced.
            putWord(b, 8 + headerFieldsOf(format) - 4, static_cast<std::uint32_t>(integer(value)), 4);
        } else if (field.starts_with("field.")) {
            // field.2 lies at byte 8 + 4 * 2 = 16.
            putWord(b, 8 + 4 * static_cast<std::size_t>(integer(field.substr(6))),
                    static_cast<std::uint32_t>(integer(value)), 4);
        } else if (field.starts_with("body.")) {
            // With a header length of 20, body.1 lies at byte 8 + 20 + 4 = 32.
            putWord(b, 8 + headerLength + 4 * static_cast<std::size_t>(integer(field.substr(5))),
                    static_cast<std::uint32_t>(integer(value)), 4);
        } else {
            throw UsageError("unknown field " + field);
        }
    }
    // The last four bytes hold the CRC-32 of everything before them. It is renewed after all the
    // sets and before the other edits, which therefore stay outside it. Below 12 bytes there is no
    // room for both the first eight bytes and a checksum.
    if (!d.sets.empty() && b.size() >= 12)
        putWord(b, b.size() - 4, crc32(std::span(b).first(b.size() - 4)), 4);
    for (const std::size_t k : d.flips) {
        if (k >= b.size())
            throw UsageError("--flip-byte beyond the end of the file");
        // Inverts all eight bits, so the byte is sure to change; naming the same offset twice
        // restores it.
        b[k] ^= 0xFF;
    }
    // The min keeps the subtraction from wrapping: cutting more than the file holds leaves it
    // empty.
    b.resize(b.size() - std::min(d.truncate, b.size()));
    // Zeros are added after the cut, so truncating 4 and appending 4 keeps the length and clears
    // the last four bytes.
    b.insert(b.end(), d.append, 0);
    writeBytes(output, b);
    return 0;
}

// Parses all options before choosing the command, so they may stand before or after the file
// names. The command itself must come first.
int run(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        throw UsageError("no command");
    const std::string command = args[0];
    std::vector<std::string> positional;
    std::string output;
    std::optional<unsigned> seed;
    bool raw = false;
    Damage d;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option or file name. The reference a still names the option for the error message.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "-o") {
            output = value();
        } else if (a == "--seed") {
            seed = static_cast<unsigned>(integer(value()));
        } else if (a == "--raw") {
            raw = true;
        } else if (a == "--set") {
            const std::string& s = value();
            // Splits at the first '=', so the value may contain more of them.
            const std::size_t eq = s.find('=');
            if (eq == std::string::npos)
                throw UsageError("--set FIELD=V");
            d.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
        } else if (a == "--flip-byte") {
            d.flips.push_back(static_cast<std::size_t>(integer(value())));
        } else if (a == "--truncate") {
            d.truncate = static_cast<std::size_t>(integer(value()));
        } else if (a == "--append") {
            d.append = static_cast<std::size_t>(integer(value()));
        } else if (a.starts_with("-")) {
            // A file name that begins with a dash also ends up here; written as ./-name it is
            // accepted.
            throw UsageError("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (command == "dump" && positional.size() == 1)
        return dump(positional[0]);
    if (command == "write" && positional.size() == 1 && !output.empty())
        return write(positional[0], output, raw);
    if (command == "write-par" && positional.size() == 1 && !output.empty())
        return writePar(positional[0], seed, output);
    if (command == "convert" && positional.size() == 2) {
        // convert sets this to the path that the report is to name.
        const char* where = nullptr;
        const Outcome r = convert(positional[0].c_str(), positional[1].c_str(), where);
        if (!r.ok())
            report(where, r.reason);
        return r.code;
    }
    if (command == "damage" && positional.size() == 1 && !output.empty())
        return damage(positional[0], output, d);
    // Reached for an unknown command as well as for a wrong number of files or a missing -o.
    throw UsageError("bad arguments for " + command);
}

} // namespace

// Returns 0 on success, the library's outcome code when a command reports one, 64 for wrong usage
// and 65 for any other exception. UsageError must be caught first, because it is a std::exception
// too.
int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "parmtool: " << e.what() << "\n" << usage;
        return 64;
    } catch (const std::exception& e) {
        std::cerr << "parmtool: " << e.what() << "\n";
        return 65;
    }
}
