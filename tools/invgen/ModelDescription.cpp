/*
 * Turns a JSON model description into a resolved Model, in which parameter references have become
 * numeric addresses. The description is first changed as plain JSON on a copy: the chosen
 * version's edits, then the caller's sets, then the rename. A Resolver then reads the result once,
 * filling the messages and groups before the parts that refer to them, since its lookups run
 * against those tables in the Model being built. Faults in the content are reported as
 * DescriptionError with the path of the value concerned. The version list is checked before
 * anything else, because choosing a version relies on its order and its unique codes.
 */
#include "corvane/invgen/ModelDescription.h"

#include "DescriptionJson.h"

#include "corvane/appdir.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace corvane::invgen {

using nlohmann::json;
using namespace detail;

// The base class is initialised before the members, so p and r are still intact when the message
// is built and are moved from only afterwards. With path "model" the text reads "model: reason";
// with an empty path, used for faults of the whole document, it is the reason alone.
DescriptionError::DescriptionError(std::string p, std::string r)
    : std::runtime_error(p.empty() ? r : p + ": " + r), path(std::move(p)), reason(std::move(r))
{
}

// Joins the model name and the code version, with dots in the version turned into underscores so
// that the extension keeps the only dot: model "AB" with code version "1.00" gives "AB_1_00.inv".
std::string Model::fileName() const
{
    std::string key = codeVersion;
    for (char& c : key)
        if (c == '.')
            c = '_';
    return model + "_" + key + ".inv";
}

namespace {

// A parameter reference: "GRP.code", or {"group": GRP or number, "code": n}.
struct Reference {
    std::string group;                      // the group code text, or
    std::optional<std::int32_t> groupNumber; // the group number
    std::int32_t code = 0;
};

// Only splits the reference into its group and code; whether they exist is decided by the caller.
// That lets address() look them up in the resolved groups while dropParam() searches raw JSON.
Reference reference(const json& v, const std::string& path)
{
    Reference ref;
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        const std::size_t dot = s.rfind('.');
        // The last dot separates the code, so a group code may itself contain dots. The distance
        // from the dot to the end counts the dot, so 2 to 4 means one to three digits: in
        // "GRP0.12" the dot is at 4, the size is 7 and the distance is 3. The upper limit also
        // keeps std::stoi below from overflowing.
        const bool ok = dot != std::string::npos && dot > 0 && s.size() - dot >= 2 &&
                        s.size() - dot <= 4 &&
                        std::all_of(s.begin() + static_cast<std::ptrdiff_t>(dot) + 1, s.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
        if (!ok)
            throw DescriptionError(path, "\"" + s + "\" is neither a number nor a reference GRP.code");
        ref.group = s.substr(0, dot);
        ref.code = std::stoi(s.substr(dot + 1));
    } else if (v.is_object()) {
        Obj o(v, path);
        const json& g = o.need("group");
        // A string that reads as hex text is taken as a group number, not as a group code, so a
        // group whose code has that form can be named in an object only by its number.
        if (g.is_string() && !isHexText(g.get<std::string>()))
            ref.group = g.get<std::string>();
        else
            ref.groupNumber = number(g, o.sub("group"));
        ref.code = o.number("code", true);
        o.finish();
    } else {
        throw DescriptionError(path, "expected an address: a number or a reference");
    }
    return ref;
}

// A typed view of the groups while the rest of the description is read:
// what a reference needs to become a bus address.
struct GroupIndex {
    // Both maps hold positions in the group list, not pointers, because the list grows while they
    // are filled and a reallocation would leave pointers dangling.
    std::map<std::string, std::size_t> byCode;
    std::map<std::int32_t, std::size_t> byNumber; // the first group of each number
    const std::vector<Group>* groups = nullptr;
};

// Serves one read() into the Model it was given, which must outlive it. The message and group
// indexes start empty and are filled on the way, so a lookup made too early would report a valid
// name as unknown.
class Resolver {
public:
    explicit Resolver(Model& m) : m_(m) {}

    void read(const json& content);

private:
    std::int32_t address(const json& v, const std::string& path) const;
    std::int32_t optAddress(Obj& o, const char* key) const;
    // The companion number of a display type: "decimals" or the index of "message".
    void companion(Obj& o, std::int32_t& decimals, std::string& message) const;
    // With mayName, a plain string is accepted in place of a list and stands for the titles of the
    // message of that name.
    std::vector<std::string> titleList(const json& v, const std::string& path, bool mayName) const;
    TripTable tripTable(const json& v, const std::string& path, bool withWarnings);
    TripData tripData(const json& v, const std::string& path) const;

    void readMessages(const json* v, const std::string& path);
    void readGroups(const json* v, const std::string& path);
    void readParamRefs(const json* v, const std::string& path);

    Model& m_;
    // Message name to its position in m_.messages; companion() stores that position in the model.
    std::map<std::string, std::size_t> messageIndex_;
    GroupIndex gi_;
};

void Resolver::read(const json& content)
{
    Obj top(content, "");
    m_.model = top.text("model", 0, true);
    // The model name becomes part of the file name built by fileName(), so it is held to a
    // restricted set of characters. A name given through rename passes here too.
    if (!appdir::isSafeName(m_.model))
        throw DescriptionError("model",
                               "model name \"" + m_.model +
                                   "\" is not safe (letters, digits, '_' and '-' only)");
    m_.modelCode = top.number("modelCode", true);
    // Needed before readGroups() runs, since each parameter address is computed there from this
    // base.
    m_.addressBase = top.number("addressBase", true);
    m_.version = top.text("version", versionTextSize, true);
    checkVersionText(m_.version, "version");
    m_.codeVersion = top.text("codeVersion", 0, true);
    checkVersionText(m_.codeVersion, "codeVersion");

    if (const json* d = top.get("diag")) {
        const std::string path = "diag";
        for (std::size_t i = 0; i < list(*d, path).size(); ++i)
            m_.diag.push_back(number((*d)[i], at(path, i)));
    }
    if (const json* o = top.get("opaque")) {
        Obj op(*o, "opaque");
        hexBytes(op, "16", m_.opaque16.data(), m_.opaque16.size());
        hexBytes(op, "76", m_.opaque76.data(), m_.opaque76.size());
        hexBytes(op, "88", m_.opaque88.data(), m_.opaque88.size());
        op.finish();
    }
    // Messages come first because parameters, common items, trip data and the terminal titles can
    // name them. The groups are then walked twice: once for the parameters themselves, and once
    // for their "decimals" or "message".
    readMessages(top.get("messages"), "messages");
    readGroups(top.get("groups"), "groups");
    readParamRefs(top.get("groups"), "groups");

    // Addresses may name parameters, so they are read once the groups are.
    m_.poleWordAddress = optAddress(top, "poleWordAddress");
    m_.eepromAddress = optAddress(top, "eepromAddress");

    if (const json* c = top.get("common")) {
        const std::string path = "common";
        for (std::size_t i = 0; i < list(*c, path).size(); ++i) {
            Obj o((*c)[i], at(path, i));
            CommonItem item;
            item.address = address(o.need("address"), o.sub("address"));
            item.name = o.text("name", nameSize, true);
            item.carried = o.number("carried");
            item.gaugeMax = o.number("gaugeMax");
            item.gaugeMin = o.number("gaugeMin");
            item.display = o.number("display");
            companion(o, item.decimals, item.message);
            item.unit = o.text("unit", commonUnitSize);
            item.flags = o.number("flags");
            o.finish();
            m_.common.push_back(std::move(item));
        }
    }

    if (const json* io = top.get("io")) {
        Obj o(*io, "io");
        // A missing list gives no terminals, and a terminal without "function" gets address 0.
        auto terminals = [&](const char* key) {
            std::vector<Terminal> out;
            if (const json* t = o.get(key)) {
                const std::string path = o.sub(key);
                for (std::size_t i = 0; i < list(*t, path).size(); ++i) {
                    Obj to((*t)[i], at(path, i));
                    Terminal term;
                    term.name = to.text("name", nameSize, true);
                    term.function = optAddress(to, "function");
                    to.finish();
                    out.push_back(std::move(term));
                }
            }
            return out;
        };
        m_.io.inputs = terminals("inputs");
        m_.io.outputs = terminals("outputs");
        // Limits the offered bits to the terminals present: with 8 inputs, 0 to 8 pass and 9 is
        // refused. Call it after the terminal lists are filled, as their sizes are the limits. The
        // test for a negative value must stay first, or the cast to size_t would turn -1 into a
        // huge count.
        auto bits = [&](const char* key, std::size_t terminalCount) {
            const std::int32_t n = o.number(key);
            if (n < 0 || static_cast<std::size_t>(n) > terminalCount)
                throw DescriptionError(o.sub(key),
                                       std::to_string(n) + " bits offered, but there are " +
                                           std::to_string(terminalCount) + " terminals");
            return n;
        };
        m_.io.inputBits = bits("inputBits", m_.io.inputs.size());
        m_.io.outputBits = bits("outputBits", m_.io.outputs.size());
        if (const json* t = o.get("inputTitles"))
            m_.io.inputTitles = titleList(*t, o.sub("inputTitles"), true);
        if (const json* t = o.get("outputTitles"))
            m_.io.outputTitles = titleList(*t, o.sub("outputTitles"), true);
        m_.io.inputStatus = optAddress(o, "inputStatus");
        m_.io.outputStatus = optAddress(o, "outputStatus");
        o.finish();
    }

    if (const json* t = top.get("trips")) {
        // The warnings sit inside "trips" but become a table of their own. The first call is told
        // to accept that key; the second is not, so warnings do not nest further.
        m_.trips = tripTable(*t, "trips", true);
        if (t->contains("warnings"))
            m_.warnings = tripTable((*t)["warnings"], "trips.warnings", false);
    }

    if (const json* init = top.get("initOrder")) {
        const std::string path = "initOrder";
        for (std::size_t i = 0; i < list(*init, path).size(); ++i)
            m_.initOrder.push_back(address((*init)[i], at(path, i)));
    }

    top.get("sim");      // taken by readModelJson
    top.get("versions"); // checked by listVersionsJson
    top.finish();
}

// Adds one message per list element, in order, so the index i recorded for a name is also its
// position in m_.messages. Duplicate names are refused because a reference by name could not tell
// them apart.
void Resolver::readMessages(const json* v, const std::string& path)
{
    if (!v)
        return;
    for (std::size_t i = 0; i < list(*v, path).size(); ++i) {
        Obj o((*v)[i], at(path, i));
        Message msg;
        msg.name = o.text("name", 0, true);
        if (messageIndex_.count(msg.name))
            throw DescriptionError(o.sub("name"), "duplicate message name \"" + msg.name + "\"");
        if (const json* t = o.get("titles"))
            msg.titles = titleList(*t, o.sub("titles"), false);
        o.finish();
        // Has to come before the move below, which may leave msg.name empty.
        messageIndex_[msg.name] = i;
        m_.messages.push_back(std::move(msg));
    }
}

// Builds the groups with their parameter addresses and the two indexes that address() uses. One
// group is stored per list element and one parameter per "params" element, in order;
// readParamRefs() depends on these positions matching the JSON.
void Resolver::readGroups(const json* v, const std::string& path)
{
    gi_.groups = &m_.groups;
    if (!v)
        return;
    for (std::size_t i = 0; i < list(*v, path).size(); ++i) {
        Obj o((*v)[i], at(path, i));
        Group g;
        g.code = o.text("code", groupCodeSize, true);
        if (gi_.byCode.count(g.code))
            throw DescriptionError(o.sub("code"), "duplicate group code \"" + g.code + "\"");
        g.attribute = o.number("attribute");
        // Without a "number" the group takes its position in the list, counted from 0. Numbers may
        // repeat, unlike group codes; a reference by number then finds the first such group.
        g.number = o.get("number") ? o.number("number") : static_cast<std::int32_t>(i);
        std::set<int> codes;
        if (const json* ps = o.get("params")) {
            const std::string ppath = o.sub("params");
            for (std::size_t k = 0; k < list(*ps, ppath).size(); ++k) {
                Obj po((*ps)[k], at(ppath, k));
                Param p;
                const std::int32_t code = po.number("code", true);
                if (code < 0 || code > 99)
                    throw DescriptionError(po.sub("code"),
                                           "code " + std::to_string(code) + " is outside 0–99");
                // The set is fresh for each group, so the same code may occur in different groups
                // but not twice in one.
                if (!codes.insert(code).second)
                    throw DescriptionError(po.sub("code"), "duplicate code " +
                                                               std::to_string(code) +
                                                               " in group " + g.code);
                p.code = code;
                p.name = po.text("name", nameSize, true);
                // Falls back to the first name, so name2 is filled even when the description gives
                // no second one.
                p.name2 = po.get("name2") ? po.text("name2", nameSize) : p.name;
                p.defaultValue = po.number("default");
                p.max = po.number("max");
                p.min = po.number("min");
                p.display = po.number("display");
                p.unit = po.text("unit", paramUnitSize);
                p.attribute = po.number("attribute");
                p.rk4 = po.text("rk4", 0);
                // "decimals" and "message" are read with the references.
                po.get("decimals");
                po.get("message");
                po.finish();
                // Group number times 256, plus code, plus base: number 2, code 5 and base 0x1000
                // give 0x200 + 5 + 0x1000 = 0x1205. Codes stop at 99, so a code never carries into
                // the next group's block of 256. The sum is unsigned because a large number or
                // base would otherwise overflow a signed integer, which is undefined; here it
                // wraps.
                p.address = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(g.number) * 256u + static_cast<std::uint32_t>(code) +
                    static_cast<std::uint32_t>(m_.addressBase));
                g.params.push_back(std::move(p));
            }
        }
        o.finish();
        gi_.byCode[g.code] = i;
        // emplace leaves an existing entry alone, which is what makes the first group of a
        // repeated number win. The move that follows empties g, so both indexes are written before
        // it.
        gi_.byNumber.emplace(g.number, i);
        m_.groups.push_back(std::move(g));
    }
}

// Walks the stored groups and the raw JSON side by side, pairing them by position. finish() is not
// called on these objects, since just two of their keys are read here and readGroups() has already
// accounted for the rest.
void Resolver::readParamRefs(const json* v, const std::string& path)
{
    if (!v)
        return;
    for (std::size_t i = 0; i < m_.groups.size(); ++i) {
        const json& gj = (*v)[i];
        const std::string gpath = at(path, i);
        if (!gj.contains("params"))
            continue;
        for (std::size_t k = 0; k < m_.groups[i].params.size(); ++k) {
            Obj po(gj["params"][k], at(gpath + ".params", k));
            Param& p = m_.groups[i].params[k];
            companion(po, p.decimals, p.message);
        }
    }
}

// Numbers and hex text are taken literally, without a check that a parameter lives there; anything
// else must be a reference to an existing group and parameter. Depends on readGroups() having run.
// A parameter removed by an edit but still referred to elsewhere is therefore reported here as
// dangling.
std::int32_t Resolver::address(const json& v, const std::string& path) const
{
    if (v.is_number() || (v.is_string() && isHexText(v.get<std::string>())))
        return number(v, path);
    const Reference ref = reference(v, path);
    const bool byNumber = ref.groupNumber.has_value();
    const std::string& group = ref.group;
    const std::int32_t code = ref.code;
    const std::int32_t groupNumber = ref.groupNumber.value_or(0);

    const Group* found = nullptr;
    if (byNumber) {
        auto it = gi_.byNumber.find(groupNumber);
        if (it != gi_.byNumber.end())
            found = &(*gi_.groups)[it->second];
    } else {
        auto it = gi_.byCode.find(group);
        if (it != gi_.byCode.end())
            found = &(*gi_.groups)[it->second];
    }
    // The reference as shown in errors, for example "GRP0.12", or "group 3.12" when it was given
    // by number.
    const std::string what =
        (byNumber ? "group " + std::to_string(groupNumber) : group) + "." + std::to_string(code);
    if (!found)
        throw DescriptionError(path, "dangling reference " + what + ": no such group");
    for (const Param& p : found->params)
        if (p.code == code)
            return p.address;
    throw DescriptionError(path, "dangling reference " + what + ": no such parameter");
}

// A missing key yields 0, which the model cannot tell from an address given as 0.
std::int32_t Resolver::optAddress(Obj& o, const char* key) const
{
    const json* v = o.get(key);
    return v ? address(*v, o.sub(key)) : 0;
}

// Both keys end in the same number. "decimals" is stored as given, while "message" stores the
// position of the named message, so naming the third message sets decimals to 2 and keeps the name
// as well. Since they share the field they may not appear together; with neither present, both
// outputs keep the values they came with.
void Resolver::companion(Obj& o, std::int32_t& decimals, std::string& message) const
{
    const json* d = o.get("decimals");
    const json* msg = o.get("message");
    if (d && msg)
        throw DescriptionError(o.sub("message"), "\"decimals\" and \"message\" exclude each other");
    if (d)
        decimals = number(*d, o.sub("decimals"));
    if (msg) {
        message = text(*msg, o.sub("message"), 0);
        auto it = messageIndex_.find(message);
        if (it == messageIndex_.end())
            throw DescriptionError(o.sub("message"), "unknown message \"" + message + "\"");
        decimals = static_cast<std::int32_t>(it->second);
    }
}

std::vector<std::string> Resolver::titleList(const json& v, const std::string& path,
                                             bool mayName) const
{
    // Returns a copy of the message's titles, so the caller's list is independent of the message
    // afterwards.
    if (mayName && v.is_string()) {
        const std::string name = v.get<std::string>();
        auto it = messageIndex_.find(name);
        if (it == messageIndex_.end())
            throw DescriptionError(path, "unknown message \"" + name + "\"");
        return m_.messages[it->second].titles;
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list(v, path).size(); ++i)
        out.push_back(text(v[i], at(path, i), nameSize));
    return out;
}

TripData Resolver::tripData(const json& v, const std::string& path) const
{
    Obj o(v, path);
    TripData d;
    d.address = address(o.need("address"), o.sub("address"));
    d.name = o.text("name", nameSize, true);
    d.display = o.number("display");
    companion(o, d.decimals, d.message);
    d.unit = o.text("unit", paramUnitSize);
    o.finish();
    return d;
}

TripTable Resolver::tripTable(const json& v, const std::string& path, bool withWarnings)
{
    Obj o(v, path);
    TripTable t;
    if (const json* n = o.get("names"))
        t.names = titleList(*n, o.sub("names"), false);
    t.codeAddress = optAddress(o, "codeAddress");
    if (const json* w = o.get("words")) {
        const std::string wpath = o.sub("words");
        for (std::size_t i = 0; i < list(*w, wpath).size(); ++i)
            t.words.push_back(address((*w)[i], at(wpath, i)));
    }
    if (const json* d = o.get("data")) {
        const std::string dpath = o.sub("data");
        for (std::size_t i = 0; i < list(*d, dpath).size(); ++i)
            t.data.push_back(tripData((*d)[i], at(dpath, i)));
    }
    // Marks the key as known so that finish() accepts it; read() resolves its content in a
    // separate call.
    if (withWarnings)
        o.get("warnings");
    o.finish();
    return t;
}

// An unreadable file and a syntax error both surface as DescriptionError with an empty path, so
// callers need not handle the JSON library's parse exception. An empty file counts as a syntax
// error.
json loadDocument(const std::filesystem::path& desc)
{
    std::ifstream in(desc, std::ios::binary);
    if (!in)
        throw DescriptionError("", "cannot read " + desc.string());
    std::ostringstream buffer;
    buffer << in.rdbuf();
    try {
        return json::parse(buffer.str());
    } catch (const json::parse_error& e) {
        throw DescriptionError("", desc.string() + " is not JSON: " + e.what());
    }
}

// Whether a raw value is the number n; a malformed value is not (it is
// refused with its own path once the content is read).
bool isNumber(const json& v, std::int32_t n)
{
    try {
        return number(v, "") == n;
    } catch (const DescriptionError&) {
        return false;
    }
}

// Finds the group of a "dropParam"/"dropGroup" edit in raw content.
std::size_t findGroupByCode(const json& groups, const std::string& code)
{
    for (std::size_t i = 0; groups.is_array() && i < groups.size(); ++i)
        if (groups[i].is_object() && groups[i].value("code", json()) == json(code))
            return i;
    return std::string::npos;
}

// Removes one parameter from the raw content, or throws when the group or the parameter is absent.
// If "groups" is missing, the lookup inserts a null, but the search then finds nothing and the
// function throws, so the null is never read as content.
void dropParam(json& content, const json& target, const std::string& path)
{
    const Reference ref = reference(target, path);
    std::string group = ref.group;
    const std::int32_t code = ref.code;
    json& groups = content["groups"];
    std::size_t gi = std::string::npos;
    if (!ref.groupNumber) {
        gi = findGroupByCode(groups, group);
    } else {
        for (std::size_t i = 0; groups.is_array() && i < groups.size(); ++i) {
            // Uses the same rule as readGroups(): a group without a "number" counts under its
            // position, here the position after the edits applied so far.
            const json n = groups[i].is_object() ? groups[i].value("number", json(i)) : json();
            if (isNumber(n, *ref.groupNumber)) {
                gi = i;
                break;
            }
        }
        group = "group " + std::to_string(*ref.groupNumber);
    }
    if (gi == std::string::npos)
        throw DescriptionError(path, "no group " + group);
    json& params = groups[gi]["params"];
    for (std::size_t k = 0; params.is_array() && k < params.size(); ++k) {
        const json& p = params[k];
        if (p.is_object() && p.contains("code") && isNumber(p["code"], code)) {
            // Erasing invalidates p and shifts the elements behind it, so the function returns at
            // once instead of continuing the loop.
            params.erase(k);
            return;
        }
    }
    throw DescriptionError(path, "no parameter " + group + "." + std::to_string(code));
}

// Applies the edits in list order, each seeing the result of those before it. The content is
// checked as a whole only when the Resolver reads it later, so intermediate states may be
// inconsistent. One edit is of one kind: the first key found in the chain is used, and a second
// kind stays unread when finish() runs.
void applyEdits(json& content, const json& edits, const std::string& path)
{
    for (std::size_t i = 0; i < list(edits, path).size(); ++i) {
        const std::string epath = at(path, i);
        Obj o(edits[i], epath);
        if (const json* g = o.get("dropGroup")) {
            const std::string code = text(*g, o.sub("dropGroup"), 0);
            const std::size_t gi = findGroupByCode(content["groups"], code);
            if (gi == std::string::npos)
                throw DescriptionError(o.sub("dropGroup"), "no group \"" + code + "\"");
            // Later groups move up one position, and those without a "number" change their number
            // and addresses with it. Dropping the first of three unnumbered groups makes the
            // second group number 0 instead of 1.
            content["groups"].erase(gi);
        } else if (const json* p = o.get("dropParam")) {
            dropParam(content, *p, o.sub("dropParam"));
        } else if (const json* s = o.get("set")) {
            const std::string target = text(*s, o.sub("set"), 0);
            setPath(content, target, o.need("value"), o.sub("set"));
        } else {
            throw DescriptionError(epath, "an edit is one of \"dropGroup\", \"dropParam\", \"set\"");
        }
        o.finish();
    }
}

} // namespace

// Lists the top-level version first and then the entries of "versions" in order, so element k of
// the result, for k of 1 or more, belongs to entry k - 1. readModelJson() uses this offset.
std::vector<VersionInfo> listVersionsJson(const json& doc)
{
    if (!doc.is_object())
        throw DescriptionError("", "a description is a JSON object");
    std::vector<VersionInfo> out;
    VersionInfo top;
    // The key is tested first because reading a missing key of a const JSON object is undefined; a
    // null is passed to text() instead.
    top.codeVersion = text(doc.contains("codeVersion") ? doc["codeVersion"] : json(), "codeVersion", 0);
    checkVersionText(top.codeVersion, "codeVersion");
    top.dataFileVersion = text(doc.contains("version") ? doc["version"] : json(), "version", versionTextSize);
    checkVersionText(top.dataFileVersion, "version");
    out.push_back(top);
    if (!doc.contains("versions"))
        return out;
    const json& versions = doc["versions"];
    for (std::size_t i = 0; i < list(versions, "versions").size(); ++i) {
        Obj o(versions[i], at("versions", i));
        VersionInfo v;
        v.codeVersion = o.text("codeVersion", 0, true);
        checkVersionText(v.codeVersion, o.sub("codeVersion"));
        v.dataFileVersion = o.text("dataFileVersion", versionTextSize, true);
        checkVersionText(v.dataFileVersion, o.sub("dataFileVersion"));
        // The list already holds the top-level version, so an entry cannot repeat that one either.
        // Unique codes make the choice in readModelJson() unambiguous.
        for (const VersionInfo& seen : out)
            if (seen.codeVersion == v.codeVersion)
                throw DescriptionError(o.sub("codeVersion"),
                                       "duplicate code version " + v.codeVersion);
        if (const json* sim = o.get("sim"); sim && !sim->is_object())
            throw DescriptionError(o.sub("sim"), "expected an object");
        // The edits are not examined here; their content matters only once this version is chosen.
        o.get("edits");
        o.finish();
        out.push_back(v);
    }
    return out;
}

std::vector<VersionInfo> listVersions(const std::filesystem::path& desc)
{
    return listVersionsJson(loadDocument(desc));
}

// Later steps override earlier ones: version edits, the version's own texts and "sim", then sets,
// then rename. The caller's document stays unchanged, as the work is done on a copy. An empty
// codeVersion, or that of the top level, selects the description without edits.
Model readModelJson(const json& doc, const std::string& codeVersion,
                    const std::vector<PathValue>& sets, const std::string& rename)
{
    const std::vector<VersionInfo> versions = listVersionsJson(doc);
    json content = doc;
    content.erase("versions");
    // Guarantees an object, so that the version's "sim" can be merged into it below.
    if (!content.contains("sim"))
        content["sim"] = json::object();
    else if (!content["sim"].is_object())
        throw DescriptionError("sim", "expected an object");
    if (!codeVersion.empty() && codeVersion != versions.front().codeVersion) {
        // 0 can mean "not found" because element 0 is the top-level version, which the condition
        // above has already ruled out.
        std::size_t index = 0;
        for (std::size_t i = 1; i < versions.size(); ++i)
            if (versions[i].codeVersion == codeVersion)
                index = i;
        if (index == 0)
            throw DescriptionError("versions", "no code version " + codeVersion);
        // Taken from doc, since "versions" has been erased from content; the edits being walked
        // thus cannot be altered by the changes they make. Index 2 in the list is entry 1 here.
        const json& entry = doc["versions"][index - 1];
        const std::string path = at("versions", index - 1);
        if (entry.contains("edits"))
            applyEdits(content, entry["edits"], path + ".edits");
        // Written after the edits, so the listed version texts win over an edit that sets them.
        content["codeVersion"] = versions[index].codeVersion;
        content["version"] = versions[index].dataFileVersion;
        if (entry.contains("sim"))
            content["sim"].merge_patch(entry["sim"]);
    }
    for (const PathValue& s : sets) {
        // "versions" is no longer in the content and the choice has been made, so setting it would
        // have no effect on the model. rfind with position 0 is a prefix test, covering
        // "versions.x" and "versions[0]" but not a longer key such as "versionsX".
        if (s.path == "versions" || s.path.rfind("versions.", 0) == 0 ||
            s.path.rfind("versions[", 0) == 0)
            throw DescriptionError(s.path, "versions cannot be set");
        setPath(content, s.path, s.value, s.path);
    }
    if (!rename.empty())
        content["model"] = rename;

    Model m;
    Resolver(m).read(content);
    // Checked again because an edit or a set may have replaced "sim" since the first check.
    if (!content["sim"].is_object())
        throw DescriptionError("sim", "expected an object");
    m.sim = content["sim"];
    return m;
}

Model readModel(const std::filesystem::path& desc, const std::string& codeVersion,
                const std::vector<PathValue>& sets, const std::string& rename)
{
    return readModelJson(loadDocument(desc), codeVersion, sets, rename);
}

Model readModel(const std::filesystem::path& desc, const std::string& codeVersion)
{
    return readModelJson(loadDocument(desc), codeVersion);
}

} // namespace corvane::invgen
