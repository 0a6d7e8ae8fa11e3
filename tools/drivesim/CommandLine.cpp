/*
 * Turns program arguments into a checked description of the stations, and text lines into actions
 * on a running Simulator. At start-up the arguments are only checked and stored; fault texts stay
 * plain strings there. At run time a line is split into words, an optional station selector is
 * recognised, and the command either acts on the selected stations or is handed on as a fault. Bad
 * input is reported by throwing std::invalid_argument; runCommand catches it and writes an error
 * answer, while the other functions let it reach their caller.
 */
#include "CommandLine.h"
#include "HexWord.h"

#include "corvane/drivesim/Simulator.h"

#include <ostream>
#include <stdexcept>

namespace corvane::drivesim {

const char* const usageText =
    "usage: drivesim [--model DESC] [--version V] [--tcp HOST:PORT[=DESC]]...\n"
    "                [--rtu LINK --slave N[=DESC]...]... [--fault \"[STATION] FAULT\"]...\n"
    "                [--log FILE|-] [--no-range-check] [--ctl SOCKET]\n"
    "       drivesim client tcp:HOST:PORT|rtu:LINK:SLAVE read ADDRESS\n"
    "       drivesim client tcp:HOST:PORT|rtu:LINK:SLAVE write ADDRESS VALUE\n"
    "       drivesim ctl SOCKET LINE...\n"
    "Commands on standard input: FAULT, fault [STATION] FAULT, clear [STATION],\n"
    "set [STATION] ADDRESS VALUE, get [STATION] ADDRESS, freeze, thaw, counts, quit.\n"
    "--ctl SOCKET takes the same commands on a Unix socket (this user only), one\n"
    "connection per `drivesim ctl SOCKET LINE...`, which prints the answer (exit\n"
    "status 1 for an error answer or no simulator there).\n"
    "STATION is tcp:HOST[:PORT], rtu:LINK[:SLAVE] or * (every station, the default);\n"
    "a word in double quotes may hold blanks.\n"
    "--log writes one line per request to FILE (appending), or - for standard output.\n"
    "A write outside a parameter's minimum and maximum, or to a read-only parameter,\n"
    "is answered with exception 3 unless --no-range-check is given.\n"
    "A client write takes a VALUE of -32768 to 65535.\n"
    "FAULT is KIND [ARGUMENT] [at ADDRESS[-ADDRESS]] [on read|write] [count N] [after N]\n"
    "(after N: the station's next N requests pass first), KIND one\n"
    "of silence, delay MS, exception CODE, bad-crc, short [N], split MS, mbap-length N,\n"
    "raw HEX, close, trip CODE, warning CODE, answer V (reads answer V whatever\n"
    "was written).\n";

namespace {

// Splits at blanks, tabs and carriage returns. The views point into text, so it must outlive them.
// A quote counts only at the start of a word: "rtu:/tmp/a b" in quotes is one word, but
// rtu:"/tmp/a b" is split at the blank. An unclosed quote runs to the end of the text, and an
// empty pair of quotes gives an empty word.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i < text.size() && text[i] == '"') {
            // A quoted word, for a link path with blanks in it.
            const std::size_t start = ++i;
            while (i < text.size() && text[i] != '"')
                ++i;
            out.push_back(text.substr(start, i - start));
            if (i < text.size())
                ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            ++i;
        // Blanks at the end of the text bring the loop here with nothing left, and this test keeps
        // them from adding an empty word.
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Tells a station selector from a command or fault word by its form alone; whether a station
// matches it is found out later by selectStations.
bool isSelector(std::string_view word)
{
    return word == "*" || word.starts_with("tcp:") || word.starts_with("rtu:");
}

// Joins the words from index from onwards with single blanks. If there are none the result is
// empty, which Fault::parse refuses.
std::string rest(const std::vector<std::string_view>& w, std::size_t from)
{
    std::string s;
    for (std::size_t i = from; i < w.size(); ++i) {
        if (!s.empty())
            s += ' ';
        s += w[i];
    }
    return s;
}

// "VALUE[=DESC]".
std::pair<std::string, std::string> splitDescription(const std::string& arg)
{
    // The first equals sign divides the two, so a description may hold more of them but the part
    // before it cannot. Without one the description is empty.
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return {arg, {}};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::uint16_t parseAddress(std::string_view text)
{
    const long v = parseNumber(text, "address");
    if (v < 0 || v > 0xFFFF)
        throw std::invalid_argument("address " + std::string(text) + " is not 0 to 0xFFFF");
    return static_cast<std::uint16_t>(v);
}

} // namespace

// Works through the arguments once, from left to right. Order matters only for --slave, which
// belongs to the nearest --rtu before it. If --model, --version, --log or --ctl is repeated, the
// last value wins, while --fault, --tcp and --rtu add to their lists.
CommandLine CommandLine::parse(const std::vector<std::string>& args)
{
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option and moves the loop index onto it, so the
        // loop does not read it as an option. It must be called once per option: a second call
        // would take the next argument too.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        if (a == "--model") {
            c.model = value();
        } else if (a == "--version") {
            c.version = value();
        } else if (a == "--log") {
            c.log = value();
        } else if (a == "--ctl") {
            c.control = value();
        } else if (a == "--no-range-check") {
            c.rangeChecks = false;
        } else if (a == "--fault") {
            c.faults.push_back(value());
        } else if (a == "--tcp") {
            const auto [where, desc] = splitDescription(value());
            const std::size_t colon = where.rfind(':');
            if (colon == std::string::npos || colon == 0)
                throw std::invalid_argument("--tcp " + where + ": not HOST:PORT");
            const long port = parseNumber(where.substr(colon + 1), "port");
            // Port 0 is accepted here, while a client target needs a port of at least 1.
            if (port < 0 || port > 0xFFFF)
                throw std::invalid_argument("--tcp " + where + ": port out of range");
            c.tcp.push_back({where.substr(0, colon), static_cast<std::uint16_t>(port), desc});
        } else if (a == "--rtu") {
            // The link starts without slaves, and the --slave options that follow fill it.
            c.rtu.push_back({value(), {}});
        } else if (a == "--slave") {
            const std::string& v = value();
            // Without this test, back() below would be called on an empty vector, which is
            // undefined behaviour.
            if (c.rtu.empty())
                throw std::invalid_argument("--slave " + v + " comes before any --rtu");
            const auto [number, desc] = splitDescription(v);
            const long slave = parseNumber(number, "slave");
            if (slave < 1 || slave > 247)
                throw std::invalid_argument("--slave " + number + ": not 1 to 247");
            c.rtu.back().slaves.push_back({static_cast<int>(slave), desc});
        } else {
            throw std::invalid_argument("unknown argument " + a);
        }
    }
    // This can be checked only after the loop, since the slaves of a link come after its --rtu.
    for (const Rtu& r : c.rtu) {
        if (r.slaves.empty())
            throw std::invalid_argument("--rtu " + r.link + " has no --slave");
    }
    if (c.tcp.empty() && c.rtu.empty())
        throw std::invalid_argument("no station (--tcp or --rtu)");
    return c;
}

std::vector<Station*> selectStations(const Simulator& sim, std::string_view selector)
{
    std::vector<Station*> out;
    for (Station* s : sim.stations()) {
        const std::string& name = s->name();
        if (selector.empty() || selector == "*" || name == selector
            || (name.starts_with(selector) && name.size() > selector.size()
                && name[selector.size()] == ':'
                && name.find(':', selector.size() + 1) == std::string::npos))
            out.push_back(s);
    }
    return out;
}

// Takes an optional selector from the front, parses the rest as one fault and adds it to each
// station that fits.
void applyFault(Simulator& sim, std::string_view text)
{
    const std::vector<std::string_view> w = words(text);
    std::string_view selector;
    std::size_t from = 0;
    if (!w.empty() && isSelector(w[0])) {
        selector = w[0];
        from = 1;
    }
    // The fault is parsed before any station is touched, so a bad text changes nothing.
    const Fault fault = Fault::parse(rest(w, from));
    const std::vector<Station*> stations = selectStations(sim, selector);
    if (stations.empty())
        throw std::invalid_argument("no station " + std::string(selector));
    bool applied = false;
    for (Station* s : stations) {
        // Only a selection of several stations is filtered by bus. A single selected station is
        // given the fault whichever bus it is on.
        if (stations.size() > 1 && ((fault.tcpOnly() && !s->isTcp()) || (fault.rtuOnly() && s->isTcp())))
            continue;
        s->addFault(fault);
        applied = true;
    }
    // Reached when several stations were selected and the filter skipped them all; the caller gets
    // an error instead of a success with no effect.
    if (!applied)
        throw std::invalid_argument("fault \"" + fault.text() + "\" applies to none of "
                                    + (selector.empty() ? std::string("the stations")
                                                        : std::string(selector)));
}

// Every path but quit and exit returns true, errors included, so a mistyped command does not end
// the session.
bool runCommand(Simulator& sim, std::string_view line, std::ostream& out)
{
    const std::vector<std::string_view> w = words(line);
    // An empty line or one starting with # is skipped without an answer.
    if (w.empty() || w[0].starts_with('#'))
        return true;
    try {
        const std::string_view cmd = w[0];
        std::size_t from = 1;
        std::string_view selector;
        // The index from marks the first word after the command and its selector: 2 when a
        // selector is given, otherwise 1.
        if (w.size() > 1 && isSelector(w[1])) {
            selector = w[1];
            from = 2;
        }
        if (cmd == "quit" || cmd == "exit")
            return false;
        // Selection is delayed until a command asks for it, so freeze, thaw and help work without
        // looking up a station, and the fault branch does its own selection.
        const auto selected = [&] {
            std::vector<Station*> stations = selectStations(sim, selector);
            if (stations.empty())
                throw std::invalid_argument("no station " + std::string(selector));
            return stations;
        };
        if (cmd == "help") {
            out << usageText;
        } else if (cmd == "freeze") {
            sim.setFrozen(true);
            out << "frozen\n";
        } else if (cmd == "thaw") {
            sim.setFrozen(false);
            out << "moving\n";
        } else if (cmd == "clear") {
            for (Station* s : selected())
                s->clearFaults();
            out << "cleared\n";
        } else if (cmd == "set" || cmd == "get") {
            const std::size_t need = cmd == "set" ? 2 : 1;
            if (w.size() != from + need)
                throw std::invalid_argument(cmd == "set" ? "set [STATION] ADDRESS VALUE"
                                                         : "get [STATION] ADDRESS");
            // Both numbers are parsed before the loop, so a bad one is reported before any station
            // has been changed.
            const std::uint16_t address = parseAddress(w[from]);
            const long value = cmd == "set" ? parseNumber(w[from + 1], "value") : 0;
            for (Station* s : selected()) {
                if (cmd == "set")
                    s->set(address, static_cast<int>(value));
                if (!s->serves(address)) {
                    out << s->name() << ' ' << hexWord(address) << " not served\n";
                    continue;
                }
                // The value is read back from the station even after a set, so the answer shows
                // what the station now holds and not the number typed.
                const std::uint16_t v = s->get(address);
                out << s->name() << ' ' << hexWord(address) << " = " << v << " (" << hexWord(v)
                    << ")\n";
            }
        } else if (cmd == "counts") {
            for (Station* s : selected()) {
                out << s->name() << " requests " << s->requestCount();
                if (s->isTcp())
                    out << " accepts " << s->acceptCount() << " open " << s->openConnections();
                out << " pole-word-writes " << s->poleWordWrites() << '\n';
            }
        } else {
            applyFault(sim, cmd == "fault" ? rest(w, 1) : std::string(line));
            out << "fault set\n";
        }
    } catch (const std::exception& e) {
        // The "error:" at the start of the answer line is what runControlClient looks for to
        // choose its exit status; change both together.
        out << "error: " << e.what() << '\n';
    }
    out.flush();
    return true;
}

} // namespace corvane::drivesim
