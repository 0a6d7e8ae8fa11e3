/*
 * Tests the storage library by writing small trees with Writer and reading them back with Reader,
 * with a separate Python script, or after damaging the bytes. Node trees say what is written and
 * what must come back; both sides become the same sorted text, so one string comparison covers
 * names, kinds, sizes and contents. The fixture gives each test an empty folder, so folderNames()
 * can show whether a temporary file was left behind. The damage tests alter a good file and accept
 * either a refusal with a message or reads that are zero-filled past the real data.
 */
#include "corvane/storage.h"
#include "corvane/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace corvane::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A tree to write and to expect back.
struct Node {
    std::string name;
    // Decides which of the two fields below counts: `children` for a storage, `bytes` for a
    // stream.
    bool storage = false;
    Bytes bytes;
    std::vector<Node> children;
};

// Gives the same bytes for the same size and seed, so a test can rebuild what it expects. i * 31
// alone would repeat every 256 bytes; the i / 251 term shifts each repetition. With seed 1, byte 0
// is 7 and byte 256 is 8, so data delivered from the wrong place shows up.
Bytes pattern(std::size_t size, unsigned seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 251) & 0xff);
    return b;
}

Node stream(std::string name, Bytes bytes)
{
    return Node{std::move(name), false, std::move(bytes), {}};
}

Node storage(std::string name, std::vector<Node> children)
{
    return Node{std::move(name), true, {}, std::move(children)};
}

// Streams on both sides of the 4096-byte switch from small to big blocks,
// an empty stream and storage, nesting, and names of 31 UTF-16 units that
// take more than 31 bytes in UTF-8.
Node sampleTree()
{
    // The root's own name plays no part: writeChildren() and listTree() start from its children.
    return storage("", {
        stream("Device Spec", pattern(100, 1)),
        storage("Group-0", {
            stream("Params", pattern(5000, 2)),
            stream("Block", pattern(4096, 3)),
            stream("Small", pattern(4095, 4)),
            storage("Sub", {stream("Empty", {})}),
        }),
        storage("Nothing", {}),
        stream("Kennlinie Drehzahl \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f 12345", pattern(7, 5)),
        stream("Thirty-one units long name ABCD", pattern(64, 6)),
    });
}

// Writes depth first and stops at the first refusal. The root needs no beginStorage(), since
// create() has already made it current; every other storage is ended here before its next sibling
// is written, or that sibling would land inside it.
bool writeChildren(Writer& w, const Node& dir)
{
    for (const Node& n : dir.children) {
        if (n.storage) {
            if (!w.beginStorage(n.name) || !writeChildren(w, n) || !w.end())
                return false;
        } else if (!w.writeStream(n.name, n.bytes)) {
            return false;
        }
    }
    return true;
}

// High half first, in lowercase: the byte 0xc3 gives "c3". The script's output is compared as
// text, so the digits must match it exactly.
std::string hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The listing olefile_dump.py prints, made from a tree.
void listTree(const Node& dir, const std::string& prefix, std::vector<std::string>& lines)
{
    for (const Node& n : dir.children) {
        const std::string path = prefix + n.name;
        if (n.storage) {
            lines.push_back("storage\t" + path);
            listTree(n, path + "/", lines);
        } else {
            lines.push_back("stream\t" + path + "\t" + std::to_string(n.bytes.size()) + "\t" +
                            hex(n.bytes));
        }
    }
}

// Sorted, because the order of children in the file need not be the order they were written in.
// Each line carries its full path, so the nesting survives the sorting.
std::string listing(const Node& root)
{
    std::vector<std::string> lines;
    listTree(root, "", lines);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// The same listing, read back with our Reader.
void listReader(Reader& r, const std::string& prefix, std::vector<std::string>& lines)
{
    // children() returns its own list, so entering and leaving storages inside the loop does not
    // disturb the iteration.
    for (const Entry& e : r.children()) {
        const std::string path = prefix + e.name;
        if (e.kind == EntryKind::Storage) {
            lines.push_back("storage\t" + path);
            // ASSERT_TRUE needs a function returning void, which is why the lines come back
            // through a parameter. A failure leaves only this level of the recursion.
            ASSERT_TRUE(r.enter(e.name)) << r.error();
            listReader(r, path + "/", lines);
            ASSERT_TRUE(r.leave());
        } else {
            std::optional<Stream> s = r.stream(e.name);
            ASSERT_TRUE(s) << r.error();
            FilledRead all = s->readFilled(static_cast<std::size_t>(s->size()));
            // Holds only when the stream delivered all of its recorded size; a damaged one would
            // give fewer real bytes and a zero-filled rest.
            EXPECT_EQ(all.real, s->size()) << path;
            lines.push_back("stream\t" + path + "\t" + std::to_string(s->size()) + "\t" +
                            hex(all.bytes));
        }
    }
}

// When all goes well every enter() is matched by a leave(), so the Reader ends in the storage it
// started from and the caller can go on using it.
std::string listing(Reader& r)
{
    std::vector<std::string> lines;
    listReader(r, "", lines);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

fs::path tempDir()
{
    // A TMPDIR that is set but empty counts as not set.
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp && *tmp ? tmp : "/tmp");
}

// A file that cannot be opened gives no bytes instead of a failure, so a test that depends on the
// contents has to check for them.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Includes names with a leading dot, which is how the Writer's temporary files begin, so a
// leftover shows up here. Sorted because a directory is listed in no fixed order.
std::vector<std::string> folderNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StorageTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The path is the same for every test and emptied before each, so tests that run at the
        // same time need a different TMPDIR.
        dir = tempDir() / "storage";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // Uses EXPECT rather than ASSERT because it returns a value. The path comes back even after a
    // failed write, and the test then fails where it opens the file as well.
    fs::path writeSample(const std::string& name, const Node& tree)
    {
        const fs::path path = dir / name;
        Writer w;
        EXPECT_TRUE(w.create(path.string())) << w.error();
        EXPECT_TRUE(writeChildren(w, tree)) << w.error();
        EXPECT_TRUE(w.commit()) << w.error();
        return path;
    }

    fs::path dir;
};

// Reading back with our own Reader alone would miss a mistake that Writer and Reader share, so the
// script's listing is checked first.
TEST_F(StorageTest, IndependentReaderAndOursSeeTheWrittenTree)
{
    const Node tree = sampleTree();
    const fs::path file = writeSample("sample.inv", tree);
    const std::string expected = listing(tree);

    const char* python = std::getenv("CORVANE_PYTHON");
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    // Without both variables the test fails rather than being skipped.
    ASSERT_TRUE(python && source);
    const testkit::ChildResult dump = testkit::runChild(
        {python, std::string(source) + "/platform/storage/tests/olefile_dump.py", file.string()},
        60s, {.captureStderr = false});
    ASSERT_EQ(dump.exitCode, 0);
    // Compared whole, so the script must print just the sorted listing, with a newline after each
    // line.
    EXPECT_EQ(dump.output, expected);

    Reader r;
    ASSERT_TRUE(r.open(file.string())) << r.error();
    EXPECT_EQ(listing(r), expected);
    // Listing has brought the Reader back to the root. The names asked for from here on differ in
    // case from the stored ones.
    std::optional<Stream> device = r.stream("device spec");
    ASSERT_TRUE(device) << r.error();
    EXPECT_EQ(device->readFilled(100).bytes, pattern(100, 1));
    ASSERT_TRUE(r.enter("GROUP-0")) << r.error();
    std::optional<Stream> params = r.stream("params");
    ASSERT_TRUE(params) << r.error();
    EXPECT_EQ(params->readFilled(5000).bytes, pattern(5000, 2));

    Reader m;
    // The same file once more through openMemory(), which must give the same tree as open().
    const Bytes bytes = readFile(file);
    ASSERT_TRUE(m.openMemory(bytes)) << m.error();
    EXPECT_EQ(listing(m), expected);
}

TEST_F(StorageTest, NamesMatchWithoutCaseAndTheExactSpellingWins)
{
    // Names in one storage should differ in more than case; files that break
    // that rule are what the exact spelling decides.
    const fs::path file = writeSample(
        "names.inv", storage("", {stream("Device Spec", pattern(10, 1)),
                                  storage("Group-0", {stream("Which", Bytes{'A'})}),
                                  storage("group-0", {stream("Which", Bytes{'B'})})}));
    Reader r;
    ASSERT_TRUE(r.open(file.string())) << r.error();

    // The stored spelling must come back, both for the pair that differs only in case and for the
    // plain stream.
    const std::vector<Entry> children = r.children();
    for (const char* stored : {"Device Spec", "Group-0", "group-0"})
        EXPECT_NE(std::find_if(children.begin(), children.end(),
                               [&](const Entry& e) { return e.name == stored; }),
                  children.end())
            << stored;

    EXPECT_TRUE(r.stream("device spec")) << r.error();

    // Enters the group, reads the single byte that tells the two groups apart, and returns to the
    // root for the next call. Problems come back as text, so a failed comparison shows the reason.
    // bytes[0] exists even if nothing could be read, since readFilled(1) gives one byte in any
    // case.
    auto which = [&](const char* group) {
        if (!r.enter(group))
            return std::string("enter failed: ") + r.error();
        std::optional<Stream> s = r.stream("WHICH");
        std::string got = s ? std::string(1, static_cast<char>(s->readFilled(1).bytes[0]))
                            : "no stream: " + r.error();
        EXPECT_TRUE(r.leave());
        return got;
    };
    EXPECT_EQ(which("Group-0"), "A");
    EXPECT_EQ(which("group-0"), "B");
    // Neither spelling is exact: the first match in the file's order wins,
    // and it is one of the two.
    const std::string loose = which("GROUP-0");
    EXPECT_TRUE(loose == "A" || loose == "B") << loose;
}

TEST_F(StorageTest, WrongKindsAndMissingNamesAreErrors)
{
    const fs::path file = writeSample(
        "kinds.inv", storage("", {stream("Data", Bytes{1}), storage("Folder", {})}));
    Reader r;
    // Nothing is open yet, so the call must fail with a message instead of looking for a current
    // storage.
    EXPECT_FALSE(r.enter("Folder"));
    EXPECT_FALSE(r.error().empty());
    ASSERT_TRUE(r.open(file.string())) << r.error();

    // A refused leave() keeps the file open and the root current; the lookups below depend on
    // that.
    EXPECT_FALSE(r.leave());
    EXPECT_FALSE(r.enter("data"));
    // The message quotes the name as it was asked for, "data", not the stored "Data".
    EXPECT_NE(r.error().find("data"), std::string::npos) << r.error();
    EXPECT_FALSE(r.stream("folder"));
    EXPECT_NE(r.error().find("folder"), std::string::npos) << r.error();
    EXPECT_FALSE(r.stream("Missing"));
    EXPECT_NE(r.error().find("Missing"), std::string::npos) << r.error();

    ASSERT_TRUE(r.enter("FOLDER")) << r.error();
    EXPECT_TRUE(r.children().empty());
    EXPECT_FALSE(r.stream("Data")); // only in the parent
    EXPECT_TRUE(r.leave());
    // Neither the failed lookup nor the visit to the empty storage has changed what the root
    // offers.
    EXPECT_TRUE(r.stream("Data"));
}

TEST_F(StorageTest, ReadsStopAtTheEndAndFillWithZeros)
{
    const Bytes big = pattern(5000, 9);
    const fs::path file =
        writeSample("reads.inv",
                    storage("", {stream("Small", Bytes{1, 2, 3}), stream("Big", big)}));
    // Declared outside the block, so that they are still there when the Reader is destroyed at its
    // end.
    std::optional<Stream> small, large;
    {
        Reader r;
        ASSERT_TRUE(r.open(file.string())) << r.error();
        small = r.stream("Small");
        large = r.stream("Big");
        ASSERT_TRUE(small && large) << r.error();
    }
    // The streams outlive their Reader.
    FilledRead f = small->readFilled(8);
    // Eight bytes were asked for and three exist: real is 3 and the other five are zeros.
    EXPECT_EQ(f.real, 3u);
    EXPECT_EQ(f.bytes, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    // The position stays at the end after a short read, so another request finds nothing.
    EXPECT_EQ(small->readFilled(2).real, 0u);

    // The buffer is smaller than the stream, so 5000 bytes arrive as 4000, then 1000, then 0.
    Bytes buf(4000);
    EXPECT_EQ(large->read(buf), 4000u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), big.begin()));
    EXPECT_EQ(large->read(buf), 1000u);
    // Only the first 1000 bytes belong to the second read; the rest of the buffer still holds data
    // of the first.
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, big.begin() + 4000));
    EXPECT_EQ(large->read(buf), 0u);
}

TEST_F(StorageTest, FilesThatAreNotCompoundFilesDoNotOpen)
{
    writeFile(dir / "empty.inv", {});
    writeFile(dir / "text.inv", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // missing.inv is never created, so it fails when the file is opened, while the other two exist
    // and do not hold a compound file. The message has to name the file in all three cases.
    for (const char* name : {"empty.inv", "text.inv", "missing.inv"}) {
        Reader r;
        EXPECT_FALSE(r.open((dir / name).string())) << name;
        EXPECT_FALSE(r.isOpen());
        EXPECT_NE(r.error().find(name), std::string::npos) << r.error();
    }
    Reader r;
    // There is no file name to look for in this message, so it only has to be there.
    EXPECT_FALSE(r.openMemory({}));
    EXPECT_FALSE(r.error().empty());
}

// Things under a data file's name that are no file to read: each is refused
// at once (a FIFO without a writer must not block the open) and named.
TEST_F(StorageTest, OnlyRegularFilesAreOpened)
{
    const fs::path fifo = dir / "fifo" / "RK4_1_03.inv";
    const fs::path folder = dir / "folder" / "RK4_1_03.inv";
    const fs::path loop = dir / "loop" / "RK4_1_03.inv";
    // Each gets a folder of its own, so that all three can carry the same file name.
    for (const fs::path& p : {fifo, folder, loop})
        fs::create_directories(p.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    // The link's target is relative to its own folder, so it leads back to itself and the open
    // gives up with ELOOP.
    fs::create_symlink(loop.filename(), loop); // names itself
    // The FIFO and the folder can be opened and are refused by the check of the file type. The
    // loop fails in open() already, so its text is the system's message for ELOOP.
    const struct {
        fs::path path;
        const char* why;
    } cases[] = {
        {fifo, "not a regular file"},
        {folder, "not a regular file"},
        {loop, "symbolic links"},
    };
    for (const auto& c : cases) {
        Reader r;
        EXPECT_FALSE(r.open(c.path.string())) << c.path;
        EXPECT_FALSE(r.isOpen());
        EXPECT_NE(r.error().find(c.path.string()), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    }
}

// Offset of the directory entry whose name is `name` (ASCII) in a compound
// file: entries start with the name in UTF-16LE.
std::size_t entryOffset(const Bytes& file, const std::string& name)
{
    Bytes utf16;
    for (char c : name) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    // The terminating zero unit keeps a name from matching the beginning of a longer one. The
    // front is not checked, so "Spec" would match inside "Device Spec": pass whole names. The
    // first match in the file is taken.
    utf16.push_back(0);
    utf16.push_back(0);
    auto at = std::search(file.begin(), file.end(), utf16.begin(), utf16.end());
    return at == file.end() ? std::string::npos : static_cast<std::size_t>(at - file.begin());
}

void setEntrySize(Bytes& file, std::size_t entry, std::uint32_t size)
{
    // Writes the four bytes low byte first: 3000 is 0x0bb8 and becomes b8 0b 00 00. Nothing else
    // in the entry changes, so the claimed size no longer fits the blocks the stream has.
    for (int i = 0; i < 4; ++i)
        file[entry + 0x78 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Walks everything a damaged file offers: the walk must neither crash nor
// report bytes that are not zero past what a stream delivered.
void walkAll(Reader& r, int depth = 0)
{
    for (const Entry& e : r.children()) {
        if (e.kind == EntryKind::Storage) {
            // The limit ends the recursion even if a damaged directory leads from a storage back
            // into itself. leave() runs only after an enter() that succeeded, or the walk would
            // lose its place.
            if (depth < 8 && r.enter(e.name)) {
                walkAll(r, depth + 1);
                r.leave();
            }
        } else if (std::optional<Stream> s = r.stream(e.name)) {
            // Asking for 100 bytes more than the recorded size makes sure there is a tail to
            // check. The cap of 1048576 bytes matters because readFilled() allocates all it is
            // asked for, and a damaged entry can claim far more.
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
                s->size() + 100, 1 << 20));
            FilledRead f = s->readFilled(want);
            EXPECT_LE(f.real, s->size());
            EXPECT_TRUE(std::all_of(f.bytes.begin() + static_cast<std::ptrdiff_t>(f.real),
                                    f.bytes.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            // A stream that children() lists may still refuse to open, but not without a message.
            EXPECT_FALSE(r.error().empty());
        }
    }
}

TEST_F(StorageTest, DamagedFilesGiveAnOpenErrorOrZeroFilledReads)
{
    const Node tree = sampleTree();
    const Bytes good = readFile(writeSample("good.inv", tree));
    // The cases below cut the file at byte 512 and at its half, so it must be long enough for
    // that.
    ASSERT_GT(good.size(), 4096u);

    // The seed is fixed, so each run tests the same noise and a failure can be repeated.
    std::mt19937 random(20240601);
    Bytes noise(3000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    Bytes noiseWithSignature = noise;
    // With the first 8 bytes of a good file the noise gets past a check of the signature, so the
    // code behind that check has to cope with it.
    std::copy(good.begin(), good.begin() + 8, noiseWithSignature.begin());

    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"random bytes", noise},
        {"random bytes behind the signature", noiseWithSignature},
        {"header only", Bytes(good.begin(), good.begin() + 512)},
        {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"last byte missing", Bytes(good.begin(), good.end() - 1)},
    };
    // Directory entries that claim more than the file holds: a big-block
    // stream, a small-block stream, and one pushed over into big blocks.
    for (auto [name, claim] : {std::pair{"Params", 100000u}, std::pair{"Device Spec", 3000u},
                               std::pair{"Device Spec", 9000u}}) {
        // Each claim goes into a fresh copy, so the damages do not add up. Params really has 5000
        // bytes and claims 100000. Device Spec has 100: a claim of 3000 stays below the 4096-byte
        // switch, one of 9000 crosses it.
        Bytes bytes = good;
        const std::size_t entry = entryOffset(bytes, name);
        ASSERT_NE(entry, std::string::npos) << name;
        setEntrySize(bytes, entry, claim);
        cases.push_back({"entry claims more", bytes});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        // The test does not fix which cases open. A refusal needs a message, and whatever does
        // open must survive the walk.
        if (!r.openMemory(c.bytes)) {
            EXPECT_FALSE(r.error().empty());
            continue;
        }
        walkAll(r);
    }
}

TEST_F(StorageTest, AnOverlongClaimNeverDeliversMoreThanTheFileHolds)
{
    const Bytes good = readFile(writeSample("claim.inv", sampleTree()));
    Bytes bytes = good;
    // Smaller than the file itself, so comparing the claim with the file's size would not expose
    // it, yet far more than the 5000 bytes Params was written with.
    const auto claim = static_cast<std::uint32_t>(good.size() - 100);
    setEntrySize(bytes, entryOffset(bytes, "Params"), claim);
    Reader r;
    ASSERT_TRUE(r.openMemory(bytes)) << r.error();
    ASSERT_TRUE(r.enter("Group-0")) << r.error();
    // Refusing the stream is an accepted outcome too, as long as there is a message.
    if (std::optional<Stream> s = r.stream("Params")) {
        FilledRead f = s->readFilled(claim);
        // Only the blocks the stream really has are delivered, its own data
        // first.
        EXPECT_LT(f.real, claim);
        const Bytes params = pattern(5000, 2);
        // Fewer than 5000 bytes may be real, since Stream::read() drops a whole piece of up to
        // 4096 bytes when one block in it is damaged. If the second piece fails, 4096 bytes are
        // compared.
        const auto same = static_cast<std::ptrdiff_t>(std::min<std::size_t>(f.real, 5000));
        EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.begin() + same, params.begin()));
        EXPECT_TRUE(std::all_of(f.bytes.begin() + static_cast<std::ptrdiff_t>(f.real),
                                f.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    } else {
        EXPECT_FALSE(r.error().empty());
    }
}

TEST_F(StorageTest, NameLengthCountsUtf16Units)
{
    struct Case {
        std::string name;
        bool accepted;
    };
    const std::string a31(31, 'a');
    for (const Case& c : {
             Case{a31, true},
             Case{a31 + "b", false},
             // 30 letters and a character outside the BMP: 32 units.
             Case{std::string(30, 'a') + "\xf0\x9f\x98\x80", false},
             // 31 characters in 62 bytes of UTF-8.
             Case{[] {
                      std::string s;
                      // Each round adds two bytes that form one character and one UTF-16 unit: 62
                      // bytes but 31 units, just within the limit.
                      for (int i = 0; i < 31; ++i)
                          s += "\xc3\xa4";
                      return s;
                  }(),
                  true},
             Case{"", false},
             Case{"bad \xff utf-8", false},
         }) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "name.inv";
        // Removes what an accepted case before this one left, so the checks below speak of this
        // case alone.
        fs::remove(file);
        Writer w;
        ASSERT_TRUE(w.create(file.string())) << w.error();
        EXPECT_EQ(w.writeStream(c.name, Bytes{1}), c.accepted);
        // create() has cleared the message, so it is non-empty only if the name was refused.
        EXPECT_EQ(w.error().empty(), c.accepted) << w.error();
        // A refused name spoils the file: nothing is committed.
        EXPECT_EQ(w.commit(), c.accepted);
        EXPECT_EQ(fs::exists(file), c.accepted);
        // One name is the committed target, none means that the temporary file of the refused one
        // is gone as well.
        EXPECT_EQ(folderNames(dir).size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            Reader r;
            ASSERT_TRUE(r.open(file.string())) << r.error();
            ASSERT_EQ(r.children().size(), 1u);
            // The name must survive the way to UTF-16 and back byte for byte, which the 31
            // two-byte characters put to the test.
            EXPECT_EQ(r.children()[0].name, c.name);
        }
    }
}

TEST_F(StorageTest, CommitIntoAMissingFolderFailsAndLeavesNothing)
{
    const fs::path file = dir / "missing" / "out.inv";
    Writer w;
    // The temporary file would go into the target's folder, so a missing folder shows at create()
    // and not only at commit().
    EXPECT_FALSE(w.create(file.string()));
    EXPECT_NE(w.error().find(file.string()), std::string::npos) << w.error();
    // Later calls are refused as well, and none of them may create the folder.
    EXPECT_FALSE(w.writeStream("Data", Bytes{1}));
    EXPECT_FALSE(w.commit());
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(folderNames(dir).empty());
}

TEST_F(StorageTest, TheTargetChangesOnlyAtASuccessfulCommit)
{
    const fs::path file = writeSample("data.inv", storage("", {stream("Old", Bytes{1})}));
    // Kept to compare with after each attempt that must leave the target alone.
    const Bytes before = readFile(file);
    {
        Writer w;
        ASSERT_TRUE(w.create(file.string())) << w.error();
        ASSERT_TRUE(w.writeStream("New", Bytes{2}));
        // Unfinished work is not visible and is discarded with the Writer.
        EXPECT_EQ(readFile(file), before);
    }
    EXPECT_EQ(readFile(file), before);
    // The Writer went out of scope without a commit, and its temporary file must have gone with
    // it.
    EXPECT_EQ(folderNames(dir), std::vector<std::string>{"data.inv"});
    {
        Writer w;
        ASSERT_TRUE(w.create(file.string())) << w.error();
        ASSERT_TRUE(w.writeStream("New", Bytes{2}));
        EXPECT_FALSE(w.end()); // no storage open: spoils the file
        EXPECT_FALSE(w.commit());
        EXPECT_FALSE(w.error().empty());
    }
    EXPECT_EQ(readFile(file), before);

    Writer w;
    ASSERT_TRUE(w.create(file.string())) << w.error();
    ASSERT_TRUE(w.beginStorage("Open"));
    ASSERT_TRUE(w.writeStream("New", Bytes{2}));
    ASSERT_TRUE(w.commit()) << w.error(); // finishes the open storage
    // After a commit no file is in progress, so the Writer refuses until the next create().
    EXPECT_FALSE(w.writeStream("Late", Bytes{3}));
    Reader r;
    ASSERT_TRUE(r.open(file.string())) << r.error();
    // "Old" is gone: a commit replaces the target as a whole and adds nothing to what was there.
    EXPECT_EQ(r.children(), (std::vector<Entry>{{"Open", EntryKind::Storage}}));
    EXPECT_EQ(folderNames(dir), std::vector<std::string>{"data.inv"});
}

// Writes a large file under a file size limit, which stands in for a full
// disk: writes past it fail with EFBIG once SIGXFSZ is ignored. Exits 0 when
// the commit failed with a message.
[[noreturn]] void commitOverTheLimit(const fs::path& file)
{
    // The signal's default action would end the process before write() could return its error.
    std::signal(SIGXFSZ, SIG_IGN);
    // The stream has 100000 bytes and the limit is 16384. The Writer collects everything in
    // memory, so create() and writeStream() still succeed and only commit() runs into the limit,
    // after part of the data is already in the temporary file.
    const rlimit limit{16384, 16384};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Writer w;
    const bool failed = w.create(file.string()) && w.writeStream("Large", pattern(100000, 1)) &&
                        !w.commit() && !w.error().empty();
    // Leaves without running destructors, so ~Writer() cannot tidy up: the failed commit itself
    // must have removed the temporary file, which the parent checks afterwards.
    std::_Exit(failed ? 0 : 1);
}

TEST_F(StorageTest, AFullDiskFailsTheCommitAndLeavesNothing)
{
    // The limit must stay in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In this style the child starts the test program anew and runs the test from its beginning,
    // so SetUp() empties the folder there once more before the statement runs. The parent then
    // looks at the same folder.
    EXPECT_EXIT(commitOverTheLimit(dir / "full.inv"), testing::ExitedWithCode(0), "");
    EXPECT_TRUE(folderNames(dir).empty());
}

} // namespace
} // namespace corvane::storage
