/*
 * Turns a model into a data file made of nested storages and streams, with deliberate damage on
 * request. The model first becomes an image of fixed-layout records, then a tree of named nodes
 * holding the exact bytes, and the tree is finally written through the storage writer. Damage
 * enters at two points: parameter fields are changed in the image before its records are turned
 * into bytes, and everything else is done to the finished tree. A damage request that cannot be
 * met throws std::invalid_argument before the output is created, while a writing failure throws
 * std::runtime_error.
 */
#include "corvane/invgen/DataFileWriter.h"

#include "corvane/invgen/FileImage.h"

#include "corvane/storage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace corvane::invgen {

static_assert(std::endian::native == std::endian::little,
              "data files store little-endian integers; the records are copied as they are");

namespace {

using Bytes = std::vector<std::uint8_t>;

// One entry of the file being written: a storage with children or a stream.
struct Node {
    std::string name;
    bool storage = false;
    // Filled for streams only, as children is for storages only; the storage flag says which of
    // the two applies.
    Bytes bytes;
    std::vector<Node> children;

    // Matches the exact spelling, including case, and returns the first match or null. The pointer
    // goes stale once children gains or loses an entry.
    Node* child(const std::string& n)
    {
        for (Node& c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

// Copies the record's memory as it is, padding included, so T must be trivially copyable and its
// layout is the file's layout.
template <class T>
void append(Bytes& out, const T& record)
{
    const std::size_t at = out.size();
    out.resize(at + sizeof record);
    std::memcpy(out.data() + at, &record, sizeof record);
}

// Writes no count of its own. The number of records has to be stored elsewhere, in a header or a
// total stream.
template <class T>
void appendAll(Bytes& out, const std::vector<T>& records)
{
    for (const T& r : records)
        append(out, r);
}

Node stream(std::string name, Bytes bytes)
{
    return Node{std::move(name), false, std::move(bytes), {}};
}

Node storage(std::string name, std::vector<Node> children)
{
    return Node{std::move(name), true, {}, std::move(children)};
}

// Gives four bytes, low byte first: 3 becomes 03 00 00 00.
Bytes int32(std::int32_t v)
{
    Bytes b;
    append(b, v);
    return b;
}

// The storage and stream names here are repeated as paths in countField, and the damage steps look
// up group storages by name, so a change here must be made there too.
Node buildTree(const FileImage& img)
{
    Node root{"", true, {}, {}};

    Bytes diag;
    appendAll(diag, img.diag);
    Bytes device;
    append(device, img.device);
    root.children.push_back(storage("Device Spec", {stream("Device Info", device),
                                                    stream("Diag Number", diag)}));

    // Inputs are followed directly by outputs, in the terminals and in the titles, and nothing in
    // the stream marks the border. Only the counts in IO Info tell where the outputs start, so the
    // order must stay.
    Bytes ioHeader, terminals, ioTitles;
    append(ioHeader, img.io);
    appendAll(terminals, img.inputs);
    appendAll(terminals, img.outputs);
    appendAll(ioTitles, img.inputTitles);
    appendAll(ioTitles, img.outputTitles);
    root.children.push_back(storage("IO Spec", {stream("IO Info", ioHeader),
                                                stream("Terminal Info", terminals),
                                                stream("IO Func Msg Title", ioTitles)}));

    // Names, addresses and data each hold the trip records first and the warning records straight
    // after, divided only by the counts in Trip Info.
    Bytes tripHeader, names, addrs, data;
    append(tripHeader, img.trip);
    appendAll(names, img.tripNames);
    appendAll(names, img.warnNames);
    appendAll(addrs, img.tripAddrs);
    appendAll(addrs, img.warnAddrs);
    appendAll(data, img.tripData);
    appendAll(data, img.warnData);
    root.children.push_back(storage("Trip Spec", {stream("Trip Info", tripHeader),
                                                  stream("Trip Name", names),
                                                  stream("Comm Addr", addrs),
                                                  stream("Trip Info Data", data)}));

    // The titles of all messages run on in one stream, and the number stream says how many belong
    // to each. Messages of 2 and 3 titles give the numbers 2 and 3 and five titles. A message
    // without titles still gets a 0, which keeps entry i at byte 4 * i.
    Bytes titleNums, titles;
    for (const std::vector<Title>& msg : img.messages) {
        append(titleNums, static_cast<std::int32_t>(msg.size()));
        appendAll(titles, msg);
    }
    root.children.push_back(
        storage("Message Spec",
                {stream("Total Message", int32(static_cast<std::int32_t>(img.messages.size()))),
                 stream("Msg Title Num", titleNums), stream("Msg Title", titles)}));

    Bytes common;
    appendAll(common, img.common);
    root.children.push_back(
        storage("Common Spec",
                {stream("Total Common", int32(static_cast<std::int32_t>(img.common.size()))),
                 stream("Common Info", common)}));

    Node params = storage(
        "Parameter Spec",
        {stream("Total Group", int32(static_cast<std::int32_t>(img.groups.size())))});
    // Groups are named by position from 0, not by their group number. countField relies on this,
    // and so does the renaming step in applyDamage.
    for (std::size_t i = 0; i < img.groups.size(); ++i) {
        Bytes header, records;
        append(header, img.groups[i].header);
        appendAll(records, img.groups[i].params);
        params.children.push_back(storage("Group-" + std::to_string(i),
                                          {stream("Group Info", header),
                                           stream("Parameter", records)}));
    }
    root.children.push_back(std::move(params));

    Bytes init;
    appendAll(init, img.initOrder);
    root.children.push_back(
        storage("Init Order",
                {stream("Total Init Order", int32(static_cast<std::int32_t>(img.initOrder.size()))),
                 stream("Init Order Para Addr", init)}));
    return root;
}

// Being noreturn lets countField end in a refusal without returning a value.
[[noreturn]] void refuse(const std::string& what)
{
    throw std::invalid_argument(what);
}

// Empty parts are kept, so "A//B" gives "A", an empty part and "B". A doubled or trailing slash
// therefore leads to no match instead of being skipped.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The node at a '/'-joined path, with its parent; null when there is none.
std::pair<Node*, Node*> find(Node& root, const std::string& path)
{
    // Each part moves one level down. A path that goes on below a stream, such as "IO Spec/IO
    // Info/x", ends with two nulls just like an unknown name.
    Node* parent = nullptr;
    Node* node = &root;
    for (const std::string& part : splitPath(path)) {
        if (!node->storage)
            return {nullptr, nullptr};
        parent = node;
        node = node->child(part);
        if (!node)
            return {nullptr, nullptr};
    }
    return {node, parent};
}

// A path that names a storage is refused as well, since the callers change bytes. The option name
// is there only for the message.
Node& findStream(Node& root, const std::string& path, const char* option)
{
    Node* n = find(root, path).first;
    if (!n || n->storage)
        refuse(std::string(option) + ": no stream \"" + path + "\" in the file");
    return *n;
}

// Where a count field is stored: stream path and byte offset.
std::pair<std::string, std::size_t> countField(const std::string& field, const FileImage& img)
{
    // Offsets come from the structs, so they follow a change of layout. The last four entries use
    // offset 0 because those streams hold a single 32-bit total.
    static const std::pair<const char*, std::pair<const char*, std::size_t>> fixed[] = {
        {"D", {"Device Spec/Device Info", offsetof(S_DEVICE_INFO, nDiagNum)}},
        {"TI", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nInput)}},
        {"inputBits", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nInputBits)}},
        {"FI", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nInputTitle)}},
        {"TO", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nOutput)}},
        {"outputBits", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nOutputBits)}},
        {"FO", {"IO Spec/IO Info", offsetof(S_IO_HEADER, nOutputTitle)}},
        {"NT", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nTrip)}},
        {"AT", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nTripAddr)}},
        {"DT", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nTripData)}},
        {"NW", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nWarn)}},
        {"AW", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nWarnAddr)}},
        {"DW", {"Trip Spec/Trip Info", offsetof(S_TRIP_HEADER, nWarnData)}},
        {"M", {"Message Spec/Total Message", 0}},
        {"C", {"Common Spec/Total Common", 0}},
        {"G", {"Parameter Spec/Total Group", 0}},
        {"I", {"Init Order/Total Init Order", 0}},
    };
    // Fixed names go first because TI, TO and others like them would be taken below for T with a
    // message position.
    for (const auto& [name, where] : fixed)
        if (field == name)
            return {where.first, where.second};
    // Reads the position after the first letter, so P12 gives 12. The limit of six digits keeps
    // stoul from overflowing, and a position at or past the limit is refused.
    auto index = [&](std::size_t limit) -> std::size_t {
        const std::string digits = field.substr(1);
        if (digits.empty() || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            refuse("--count: unknown field \"" + field + "\"");
        const std::size_t i = std::stoul(digits);
        if (i >= limit)
            refuse("--count " + field + ": there is no " + (field[0] == 'P' ? "group" : "message") +
                   " at position " + digits);
        return i;
    };
    if (!field.empty() && field[0] == 'P') {
        const std::size_t i = index(img.groups.size());
        return {"Parameter Spec/Group-" + std::to_string(i) + "/Group Info",
                offsetof(S_GROUP_HEADER, nParam)};
    }
    // Each message has one 32-bit entry, so T2 is at byte 8 of the stream.
    if (!field.empty() && field[0] == 'T')
        return {"Message Spec/Msg Title Num", 4 * index(img.messages.size())};
    refuse("--count: unknown field \"" + field + "\"");
}

// Changes ASCII letters only and does not depend on the locale.
std::string withCase(std::string name, NameCase c)
{
    for (char& ch : name) {
        if (c == NameCase::Lower && ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
        else if (c == NameCase::Upper && ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return name;
}

void applyCase(Node& n, NameCase c)
{
    n.name = withCase(n.name, c);
    for (Node& child : n.children)
        applyCase(child, c);
}

// The order of the steps matters. Counts go in while the streams still have their built sizes, raw
// bytes then replace whole streams, and truncation measures the replaced bytes. Renaming and the
// case change come late because lookups match names exactly, so paths in the options use the names
// given by buildTree.
void applyDamage(Node& root, const FileImage& img, const Damage& dmg)
{
    for (const auto& [field, value] : dmg.counts) {
        // Accepts the signed and the unsigned 32-bit range together: -1 and 4294967295 both store
        // FF FF FF FF.
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::uint32_t>::max())
            refuse("--count " + field + ": " + std::to_string(value) + " does not fit 32 bits");
        const auto [path, offset] = countField(field, img);
        Node& s = findStream(root, path, "--count");
        const auto bits = static_cast<std::uint32_t>(value);
        // Four bytes fit at this offset because countField checks positions against the image and
        // no stream has been shortened yet.
        std::memcpy(s.bytes.data() + offset, &bits, 4);
    }
    for (const auto& [path, bytes] : dmg.raw)
        findStream(root, path, "--raw").bytes = bytes;
    for (const auto& [path, size] : dmg.truncate) {
        Node& s = findStream(root, path, "--truncate");
        // Without this check a larger size would make resize pad the stream with zeros. A size
        // equal to the present one changes nothing.
        if (size > s.bytes.size())
            refuse("--truncate " + path + "=" + std::to_string(size) + ": the stream has only " +
                   std::to_string(s.bytes.size()) + " bytes");
        s.bytes.resize(size);
    }
    // The kind must match as well as the path, so a stream cannot be removed with the storage
    // option. The path is looked up anew for each removal, because erasing moves the later
    // siblings and makes earlier pointers stale.
    auto omit = [&](const std::string& path, bool wantStorage, const char* option) {
        auto [node, parent] = find(root, path);
        if (!node || node == &root || node->storage != wantStorage)
            refuse(std::string(option) + ": no " + (wantStorage ? "storage" : "stream") + " \"" +
                   path + "\" in the file");
        // The node lies inside its parent's vector, so subtracting the start of the data gives its
        // index.
        parent->children.erase(parent->children.begin() + (node - parent->children.data()));
    };
    for (const std::string& path : dmg.omitStreams)
        omit(path, false, "--omit-stream");
    for (const std::string& path : dmg.omitStorages)
        omit(path, true, "--omit-storage");
    // Renaming takes two passes because numbers can equal other positions. With groups 0 and 1
    // numbered 1 and 2, renaming Group-0 directly to Group-1 would make the next lookup find it
    // again. The # keeps new names apart from old ones, and groups already omitted are passed
    // over.
    if (dmg.groupsByNumber) {
        if (Node* params = root.child("Parameter Spec")) {
            for (std::size_t i = 0; i < img.groups.size(); ++i)
                if (Node* g = params->child("Group-" + std::to_string(i)))
                    g->name = "Group-#" + std::to_string(img.groups[i].header.nGroupNo);
            // "Group-" is six characters long, so the # is at index 6: Group-#12 becomes Group-12.
            for (Node& g : params->children)
                if (g.name.rfind("Group-#", 0) == 0)
                    g.name.erase(6, 1);
        }
    }
    // Runs after the omissions, so the name of a storage just removed counts as new again. A slash
    // is refused because paths use it as the separator.
    for (const std::string& name : dmg.extraStorages) {
        if (name.empty() || name.find('/') != std::string::npos || root.child(name))
            refuse("--extra-storage: \"" + name + "\" is not a new storage name");
        root.children.push_back(storage(name, {stream("Data", int32(0x12345678))}));
    }
    // Comes last so that added storages change case too and no exact lookup follows.
    if (dmg.nameCase != NameCase::Keep)
        applyCase(root, dmg.nameCase);
}

// Group and index are positions from 0, not group numbers or parameter codes. When two entries
// name the same field, the later one wins.
void applyParamFields(FileImage& img, const Damage& dmg)
{
    for (const Damage::ParamField& f : dmg.paramFields) {
        const std::string what = "--param-field " + std::to_string(f.group) + "." +
                                 std::to_string(f.index) + "." + f.field;
        if (f.group >= img.groups.size())
            refuse(what + ": there is no group at position " + std::to_string(f.group));
        std::vector<S_PARA_INFO>& params = img.groups[f.group].params;
        if (f.index >= params.size())
            refuse(what + ": the group has no parameter at position " + std::to_string(f.index));
        // Only the signed range is accepted here, unlike counts, which may also use the unsigned
        // one.
        if (f.value < std::numeric_limits<std::int32_t>::min() ||
            f.value > std::numeric_limits<std::int32_t>::max())
            refuse(what + ": " + std::to_string(f.value) + " does not fit 32 bits");
        S_PARA_INFO& p = params[f.index];
        // Maps each option name to the field in this record. The pointers stay valid because the
        // parameter list is not resized, and a target still null after the search means the name
        // is unknown.
        const std::pair<const char*, std::int32_t*> fields[] = {
            {"code", &p.nCode},       {"default", &p.nDefault}, {"max", &p.nMax},
            {"min", &p.nMin},         {"display", &p.nDisplay}, {"decimals", &p.nDecimal},
            {"attribute", &p.nAttr},
        };
        std::int32_t* target = nullptr;
        for (const auto& [name, where] : fields)
            if (f.field == name)
                target = where;
        if (!target)
            refuse(what + ": unknown field \"" + f.field +
                   "\" (code, default, max, min, display, decimals, attribute)");
        *target = static_cast<std::int32_t>(f.value);
    }
}

// Writes the children of n but not n itself, so the unnamed root leaves no entry. Each
// beginStorage is paired with an end once its contents are written. The first failure stops the
// walk, and the reason is left in the writer for the caller.
bool writeNode(storage::Writer& w, const Node& n)
{
    for (const Node& c : n.children) {
        if (c.storage) {
            if (!w.beginStorage(c.name) || !writeNode(w, c) || !w.end())
                return false;
        } else if (!w.writeStream(c.name, c.bytes)) {
            return false;
        }
    }
    return true;
}

} // namespace

void writeDataFile(const Model& model, const std::filesystem::path& file, const Damage& damage)
{
    // Parameter fields must be changed before buildTree copies the records into bytes; a later
    // change to the image would not reach the file.
    FileImage img = buildImage(model);
    applyParamFields(img, damage);
    Node root = buildTree(img);
    applyDamage(root, img, damage);
    storage::Writer w;
    // The conditions run left to right, so commit is reached only when the file was created and
    // every node was written. Whichever step fails, the message comes from the writer.
    if (!w.create(file.string()) || !writeNode(w, root) || !w.commit())
        throw std::runtime_error(w.error());
}

} // namespace corvane::invgen
