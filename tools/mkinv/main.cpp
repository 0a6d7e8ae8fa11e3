// mkinv: turns a model description into drive data files, prints its
// normalized form, or writes a generated model. See docs/model-description.md.

#include "corvane/invgen/DataFileWriter.h"
#include "corvane/invgen/FileImage.h"
#include "corvane/invgen/ModelDescription.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane::invgen;

namespace {

// Turns the command line into an Options value in parse(), which also refuses combinations that do
// not go together, and then carries it out in run(). A model comes either from a description file
// or from a generated description, and both kinds take the same --set and --rename edits before
// being printed or written. Damage is collected separately and goes to the file writer alone, so
// it does not affect the normalised form. run() relies on the checks in parse(), for example when
// it reads the seed without testing it. Usage errors end with exit code 2 and a usage text, other
// failures with 1.
const char usage[] =
    "usage: mkinv DESC [--version V] -o FILE [damage options]\n"
    "       mkinv DESC --all -o DIR [damage options]\n"
    "       mkinv DESC --normalize [--version V] [--set PATH=VALUE] [--rename MODEL]\n"
    "       mkinv --synthetic GxP --seed N --model NAME -o FILE [damage options]\n"
    "       mkinv --synthetic GxP --seed N --model NAME --describe -o FILE.json\n"
    "damage options: --omit-storage PATH, --omit-stream PATH, --extra-storage NAME,\n"
    "  --truncate PATH=N, --count FIELD=N, --raw PATH=@FILE, --groups-by-number,\n"
    "  --name-case lower|upper, --param-field G.I.FIELD=N, --set PATH=VALUE,\n"
    "  --rename MODEL\n";

// Kept apart from other errors so that main() can print the usage text and return 2. It may also
// come from run(), through synthSize().
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string desc;
    std::string version;
    std::string output;
    bool all = false;
    bool normalize = false;
    bool describe = false;
    std::optional<std::string> synthetic;
    // Optional so that a seed of 0 can be told from no seed.
    std::optional<unsigned> seed;
    std::string model;
    Damage damage;
    // Set with each option that fills damage, so that parse() can refuse them as a group; a new
    // damage option must set it too. --set and --rename leave it alone because they change the
    // model itself and also work with --normalize.
    bool anyDamage = false;
    std::vector<PathValue> sets;
    std::string rename;
};

// Reads decimal or 0x hexadecimal with an optional minus, so "-0x10" is -16. The option name is
// used for the message.
std::int64_t integer(const std::string& text, const std::string& option)
{
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // from_chars does not accept a 0x prefix, so it is removed here and the base is set instead. A
    // bare "0x" is too short for this test and fails as a decimal number.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    std::uint64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be used, so "12k" is refused. The limit of 2^40 on the magnitude keeps
    // the conversion to a signed value and its negation in range.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > (1ull << 40))
        throw UsageError(option + ": \"" + text + "\" is not a number");
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// The name must not be empty, but the value may be. atLast decides which side may hold further
// equals signs: "a=b=5" splits into "a=b" and "5" at the last one, or "a" and "b=5" at the first.
std::pair<std::string, std::string> split(const std::string& arg, const std::string& option,
                                          bool atLast)
{
    const std::size_t eq = atLast ? arg.rfind('=') : arg.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(option + " expects NAME=VALUE, got \"" + arg + "\"");
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::vector<std::uint8_t> fileBytes(const std::string& path, const std::string& option)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError(option + ": cannot read " + path);
    // Stream buffer iterators read the bytes as they are, without the whitespace skipping of
    // formatted input.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Options parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value, so an argument such as -5 after an option is taken as its value
        // and not as an unknown option. The returned reference stays good because args is not
        // changed after it is filled.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--version") {
            o.version = value();
        } else if (a == "-o") {
            o.output = value();
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--normalize") {
            o.normalize = true;
        } else if (a == "--synthetic") {
            o.synthetic = value();
        } else if (a == "--seed") {
            const std::int64_t s = integer(value(), a);
            // Checked here because the cast to unsigned would wrap a negative or larger number
            // without notice.
            if (s < 0 || s > 0xFFFFFFFF)
                throw UsageError("--seed: out of range");
            o.seed = static_cast<unsigned>(s);
        } else if (a == "--model") {
            o.model = value();
        } else if (a == "--set") {
            const auto [path, text] = split(value(), a, false);
            // The value is tried as JSON, with parse errors reported as a discarded value and not
            // thrown. 5 becomes a number and true a boolean, while abc is not JSON and is kept as
            // text. Text that looks like a number needs JSON quotes: "5".
            PathValue pv{path, nlohmann::json::parse(text, nullptr, false)};
            if (pv.value.is_discarded())
                pv.value = text;
            o.sets.push_back(std::move(pv));
        } else if (a == "--rename") {
            o.rename = value();
        } else if (a == "--omit-storage") {
            o.damage.omitStorages.push_back(value());
            o.anyDamage = true;
        } else if (a == "--omit-stream") {
            o.damage.omitStreams.push_back(value());
            o.anyDamage = true;
        } else if (a == "--extra-storage") {
            o.damage.extraStorages.push_back(value());
            o.anyDamage = true;
        } else if (a == "--truncate") {
            const auto [path, n] = split(value(), a, true);
            const std::int64_t size = integer(n, a);
            if (size < 0)
                throw UsageError("--truncate: negative size");
            // Stored by path, so a second --truncate for the same path replaces the first; the
            // omit and extra options add to lists instead.
            o.damage.truncate[path] = static_cast<std::uint64_t>(size);
            o.anyDamage = true;
        } else if (a == "--count") {
            const auto [field, n] = split(value(), a, true);
            o.damage.counts[field] = integer(n, a);
            o.anyDamage = true;
        } else if (a == "--raw") {
            const auto [path, file] = split(value(), a, true);
            if (file.empty() || file[0] != '@')
                throw UsageError("--raw expects PATH=@FILE");
            // The file is read during parsing, so an unreadable one is reported as a usage error
            // before anything is written.
            o.damage.raw[path] = fileBytes(file.substr(1), a);
            o.anyDamage = true;
        } else if (a == "--describe") {
            o.describe = true;
        } else if (a == "--param-field") {
            const auto [where, n] = split(value(), a, true);
            // G.I.FIELD: group position, parameter position, field name.
            const std::size_t dot1 = where.find('.');
            // With no first dot, dot2 takes on npos as well, so the single test below covers both.
            // "2.0.X=7" gives group 2, parameter 0, field "X" and value 7; further dots stay in
            // the field name.
            const std::size_t dot2 = dot1 == std::string::npos ? dot1 : where.find('.', dot1 + 1);
            if (dot2 == std::string::npos)
                throw UsageError("--param-field expects G.I.FIELD=N, got \"" + where + "\"");
            const std::int64_t group = integer(where.substr(0, dot1), a);
            const std::int64_t index = integer(where.substr(dot1 + 1, dot2 - dot1 - 1), a);
            if (group < 0 || index < 0)
                throw UsageError("--param-field: negative position");
            o.damage.paramFields.push_back({static_cast<std::size_t>(group),
                                            static_cast<std::size_t>(index),
                                            where.substr(dot2 + 1), integer(n, a)});
            o.anyDamage = true;
        } else if (a == "--groups-by-number") {
            o.damage.groupsByNumber = true;
            o.anyDamage = true;
        } else if (a == "--name-case") {
            const std::string& c = value();
            if (c == "lower")
                o.damage.nameCase = NameCase::Lower;
            else if (c == "upper")
                o.damage.nameCase = NameCase::Upper;
            else
                throw UsageError("--name-case is lower or upper");
            o.anyDamage = true;
        } else if (!a.empty() && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else if (o.desc.empty()) {
            o.desc = a;
        } else {
            throw UsageError("more than one description given");
        }
    }

    // The combinations are checked after the loop, so the order of options on the command line
    // does not matter.
    if (o.describe && (!o.synthetic || o.normalize || o.anyDamage || !o.sets.empty()
                       || !o.rename.empty()))
        throw UsageError("--describe writes a --synthetic description; it takes no --normalize, "
                         "--set, --rename or damage options");
    if (o.synthetic) {
        if (!o.desc.empty() || o.all || !o.version.empty())
            throw UsageError("--synthetic takes no description, --all or --version");
        // From here on a synthetic run has a seed and a model name, which run() uses without
        // checking again.
        if (!o.seed || o.model.empty())
            throw UsageError("--synthetic needs --seed and --model");
    } else if (o.desc.empty()) {
        throw UsageError("no description given");
    } else if (!o.model.empty() || o.seed) {
        throw UsageError("--model and --seed belong to --synthetic");
    }
    // Normalising prints to standard output, so it refuses -o; the other modes, --describe among
    // them, require it.
    if (o.normalize) {
        if (!o.output.empty() || o.all || o.anyDamage)
            throw UsageError("--normalize prints; it takes no -o, --all or damage options");
    } else if (o.output.empty()) {
        throw UsageError("-o is missing");
    }
    if (o.all && !o.version.empty())
        throw UsageError("--all and --version exclude each other");
    return o;
}

// The first x is the separator: "10x100" gives 10 groups and 100 parameters. The first number
// therefore cannot be written in hexadecimal.
std::pair<int, int> synthSize(const std::string& text)
{
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        throw UsageError("--synthetic expects GxP, e.g. 10x100");
    return {static_cast<int>(integer(text.substr(0, x), "--synthetic")),
            static_cast<int>(integer(text.substr(x + 1), "--synthetic"))};
}

int run(const Options& o)
{
    if (o.synthetic) {
        const auto [groups, params] = synthSize(*o.synthetic);
        // Writes the generated description itself, without reading it into a model.
        if (o.describe) {
            std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
            out << syntheticDescription(groups, params, *o.seed, o.model).dump(1) << "\n";
            // Flushing before the test brings out errors in data still held in the buffer; a file
            // that failed to open fails here as well.
            if (!out.flush())
                throw std::runtime_error("cannot write " + o.output);
            return 0;
        }
        // The generated description goes through the JSON reader rather than straight into a
        // Model, so it can take the same edits as one from a file.
        const Model m =
            readModelJson(syntheticDescription(groups, params, *o.seed, o.model), {}, o.sets, o.rename);
        if (o.normalize)
            std::cout << normalize(m);
        else
            writeDataFile(m, o.output, o.damage);
        return 0;
    }
    if (o.normalize) {
        std::cout << normalize(readModel(o.desc, o.version, o.sets, o.rename));
        return 0;
    }
    if (!o.all) {
        writeDataFile(readModel(o.desc, o.version, o.sets, o.rename), o.output, o.damage);
        return 0;
    }
    // One file per listed version, with the same edits and damage applied to each. An error stops
    // the loop, and files already written stay in place.
    for (const VersionInfo& v : listVersions(o.desc)) {
        const Model m = readModel(o.desc, v.codeVersion, o.sets, o.rename);
        // The directory is named after the model as read, which the edits may have changed, and is
        // created if needed. Versions of the same model share it.
        const fs::path dir = fs::path(o.output) / m.model;
        fs::create_directories(dir);
        writeDataFile(m, dir / m.fileName(), o.damage);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Declared outside the try block so that the handler for description errors can name the
    // source.
    std::string source;
    try {
        const Options o = parse(argc, argv);
        source = o.desc.empty() ? "synthetic model" : o.desc;
        return run(o);
    } catch (const UsageError& e) {
        std::cerr << "mkinv: " << e.what() << "\n" << usage;
        return 2;
    } catch (const DescriptionError& e) {
        std::cerr << "mkinv: " << source << ": " << e.what() << "\n";
        // The more specific handlers stand before the one for std::exception, which would
        // otherwise take a UsageError and return 1 without the usage text.
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "mkinv: " << e.what() << "\n";
        return 1;
    }
}
