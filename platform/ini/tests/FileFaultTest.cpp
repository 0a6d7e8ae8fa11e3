// Failures of the file system, made through the FileOps seam (tests may run
// as root, where permission bits stop nothing).
#include "corvane/ini.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane::ini {
namespace {

using test::folderNames;
using test::freshFolder;
using test::readBytes;
using test::writeBytes;

// Fails the one operation named, with EIO; passes everything else through.
class FailingOps : public FileOps {
public:
    explicit FailingOps(std::string_view failing)
        : failing_(failing)
    {
    }
    int open(const char* path, int flags, mode_t mode) override
    {
        // Only the temporary file is opened for writing.
        if (fails((flags & O_CREAT) ? "open temporary" : "open"))
            return -1;
        return FileOps::open(path, flags, mode);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override
    {
        // The failing branch reports -1 with the errno that fails() has set, and the descriptor is
        // not touched.
        return fails("read") ? -1 : FileOps::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override
    {
        // One short write first, so that a failure comes mid-file.
        if (failing_ == "write" && !wroteOnce_) {
            // Three bytes reach the temporary file, so writeAll() has to carry on from a partial
            // write and meets the failure on its second call.
            wroteOnce_ = true;
            return FileOps::write(fd, buffer, size > 3 ? 3 : size);
        }
        return fails("write") ? -1 : FileOps::write(fd, buffer, size);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return fails("fchmod") ? -1 : FileOps::fchmod(fd, mode);
    }
    int fsync(int fd) override { return fails("fsync") ? -1 : FileOps::fsync(fd); }
    int close(int fd) override
    {
        // The descriptor is really closed before the failure is reported, so the test leaks none.
        // readFile() ignores the result of its own close, so this fault shows only when writing.
        const int result = FileOps::close(fd);
        return fails("close") ? -1 : result;
    }
    int rename(const char* from, const char* to) override
    {
        return fails("rename") ? -1 : FileOps::rename(from, to);
    }

private:
    // Sets errno only for the operation that is to fail, as the callers decide by it:
    // replaceFile() tries another name on EEXIST, but EIO ends the attempt at once.
    bool fails(std::string_view op)
    {
        if (op != failing_)
            return false;
        errno = EIO;
        return true;
    }
    std::string failing_;
    // Stays set for the life of the object: when one FailingOps serves two saves, only the first
    // gets the short write.
    bool wroteOnce_ = false;
};

// Installs ops for the scope of one case.
class Installed {
public:
    // Only the pointer is installed, so `ops` must be declared before this object; it is then
    // destroyed after the destructor here has restored the real operations.
    explicit Installed(FileOps& ops) { installFileOps(&ops); }
    ~Installed() { installFileOps(nullptr); }
};

// Calls the system directly, past any installed operations. It follows links, and the mask drops
// the file type and leaves the permission bits.
mode_t permissions(const std::filesystem::path& path)
{
    struct ::stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// The byte-order mark and the CRLF endings are there so that byte comparisons also notice a write
// that loses either.
constexpr std::string_view kOld = "\xEF\xBB\xBF[COMMON_CONFIG]\r\nCompany=Old\r\n";

// Makes the steps of replaceFile() fail one after another. Up to the rename all work happens on
// the temporary file, so the old file must come through with its bytes and bits unchanged.
TEST(IniFileFaults, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const auto folder = freshFolder("fault-write");
    const auto path = folder / "hxConfig.ini";
    for (const char* op : {"open temporary", "fchmod", "write", "fsync", "close", "rename"}) {
        writeBytes(path, kOld);
        // Differs from the 0600 a replacement is created with, so a temporary file that took the
        // place of the old one without its bits would be noticed.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        Document doc(path);
        ASSERT_EQ(doc.load(), ReadStatus::Ok);
        doc.setString("COMMON_CONFIG", "Company", "New");
        {
            // The inner scope ends the fault before the checks, so the save after them runs on the
            // real operations.
            FailingOps failing(op);
            Installed installed(failing);
            EXPECT_FALSE(writeString(path, "COMMON_CONFIG", "Company", "New")) << op;
            EXPECT_FALSE(doc.save()) << op;
        }
        EXPECT_EQ(readBytes(path), kOld) << op;
        EXPECT_EQ(permissions(path), 0640u) << op;
        // unlink() is not among the failing operations, so replaceFile() can remove its temporary
        // file; when the open fails there is none to remove.
        EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxConfig.ini"}) << op;
        // The sets stay pending: the next save writes them.
        EXPECT_TRUE(doc.save()) << op;
        EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "", 128), "New") << op;
    }
}

TEST(IniFileFaults, WriteKeepsPermissionBits)
{
    const auto folder = freshFolder("fault-mode");
    const auto path = folder / "hxConfig.ini";
    // A umask of 022 would take the group write bit from 0664 at creation. fchmod() is not subject
    // to the umask, so the bit has to survive.
    for (mode_t mode : {0600u, 0640u, 0664u}) {
        writeBytes(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(writeString(path, "REPORT", "PrintDate", "1"));
        EXPECT_EQ(permissions(path), mode);
    }
}

// Here stat() and open() succeed and only the read fails, so the file is known to exist. Treating
// it as empty when writing would destroy its content, which is why replaceFile() refuses the
// Unreadable status.
TEST(IniFileFaults, UnreadableFileGivesDefaultsAndIsNeverReplaced)
{
    const auto folder = freshFolder("fault-read");
    const auto path = folder / "hxConfig.ini";
    writeBytes(path, kOld);
    FailingOps failing("read");
    Installed installed(failing);
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "def", 128, &status), "def");
    EXPECT_EQ(status, ReadStatus::Unreadable);
    // The text "Old" would read as 0, so 7 shows that the default was used.
    EXPECT_EQ(getInt(path, "COMMON_CONFIG", "Company", 7, &status), 7);
    EXPECT_EQ(status, ReadStatus::Unreadable);
    EXPECT_FALSE(writeString(path, "COMMON_CONFIG", "Company", "New"));
    Document doc(path);
    EXPECT_EQ(doc.load(), ReadStatus::Unreadable);
    doc.setString("COMMON_CONFIG", "Company", "New");
    EXPECT_FALSE(doc.save());
    // Restores the real operations early; the destructor of `installed` does so again, which
    // changes nothing.
    installFileOps(nullptr);
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxConfig.ini"});
}

// stat() succeeds on a directory, but readFile() takes regular files only and stops before opening
// it. The status is Unreadable and not Missing, so a write does not go on to create a file there.
TEST(IniFileFaults, DirectoryAtTheIniPathIsUnreadableAndKept)
{
    const auto folder = freshFolder("fault-directory");
    const auto path = folder / "hxConfig.ini";
    std::filesystem::create_directory(path);
    writeBytes(path / "inside.txt", "keep");
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(getString(path, "A", "k", "def", 128, &status), "def");
    EXPECT_EQ(status, ReadStatus::Unreadable);
    EXPECT_FALSE(writeString(path, "A", "k", "v"));
    Document doc(path);
    EXPECT_EQ(doc.load(), ReadStatus::Unreadable);
    doc.setInt("A", "k", 1);
    EXPECT_FALSE(doc.save());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(folderNames(path), std::vector<std::string>{"inside.txt"});
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxConfig.ini"});
}

// A file with no write bit at all is kept as it is, even where the rename
// would be allowed (a writable folder, or a root user).
TEST(IniFileFaults, FileWithoutWriteBitsIsNotReplaced)
{
    const auto folder = freshFolder("fault-read-only");
    const auto path = folder / "hxConfig.ini";
    // None of these modes has a bit of 0222, which is what replaceFile() tests.
    for (mode_t mode : {0444u, 0400u, 0000u}) {
        writeBytes(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        Document doc(path);
        // Root reads a 0000 file all the same; others cannot, which fails
        // the write just as well.
        doc.load();
        doc.setString("COMMON_CONFIG", "Company", "New");
        EXPECT_FALSE(writeString(path, "COMMON_CONFIG", "Company", "New")) << mode;
        EXPECT_FALSE(doc.save()) << mode;
        // Makes the file readable for the comparison below, which a mode of 0000 would prevent for
        // a user other than root.
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(readBytes(path), kOld) << mode;
        EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxConfig.ini"}) << mode;
        // One write bit is enough, and the pending sets then reach the file.
        ASSERT_EQ(::chmod(path.c_str(), 0464), 0);
        // 0464 & 0222 is 0020: the group's bit suffices, even though the owner has none. The save
        // works on the file as it is now, so a load that failed earlier does not matter.
        EXPECT_TRUE(doc.save()) << mode;
        EXPECT_EQ(permissions(path), 0464u) << mode;
        EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "", 128), "New") << mode;
        ::chmod(path.c_str(), 0600);
    }
}

// A link stays a link: the file at the end of the chain is replaced, with
// its temporary file in its own folder.
TEST(IniFileFaults, LinkedFileIsReplacedWhereItLives)
{
    const auto folder = freshFolder("fault-link");
    const auto data = folder / "data";
    const auto program = folder / "program";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(program);
    const auto target = data / "real.ini";
    // The relative link counts from the folder that holds it, not from the current one. In the
    // chain, hxConfig.ini names second.ini, which in turn names the target.
    const struct {
        const char* name;
        std::filesystem::path link;
        std::filesystem::path points; // what the link holds
        std::vector<std::string> programNames;
    } cases[] = {
        {"absolute", program / "hxConfig.ini", target, {"hxConfig.ini"}},
        {"relative", program / "hxConfig.ini", "../data/real.ini", {"hxConfig.ini"}},
        {"chain", program / "hxConfig.ini", "second.ini", {"hxConfig.ini", "second.ini"}},
    };
    for (const auto& c : cases) {
        // Clears the links of the case before, as create_symlink() fails on a name already taken.
        std::filesystem::remove_all(program);
        std::filesystem::create_directories(program);
        writeBytes(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        std::filesystem::create_symlink(c.points, c.link);
        if (c.points == "second.ini")
            std::filesystem::create_symlink(target, program / "second.ini");

        // A single write and a document save both go through the link, and the bytes expected
        // below contain both changes.
        EXPECT_TRUE(writeString(c.link, "COMMON_CONFIG", "Company", "New")) << c.name;
        Document doc(c.link);
        ASSERT_EQ(doc.load(), ReadStatus::Ok) << c.name;
        doc.setInt("TCP_STATIONS", "TOT_COUNT", 2);
        EXPECT_TRUE(doc.save()) << c.name;

        // Renaming over the given path, and not over the target, would have turned the link into a
        // regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(c.link)) << c.name;
        EXPECT_EQ(std::filesystem::read_symlink(c.link), c.points) << c.name;
        // The last line was already ended, so a single CRLF makes the blank line before the new
        // section.
        EXPECT_EQ(readBytes(target), "\xEF\xBB\xBF[COMMON_CONFIG]\r\nCompany=New\r\n"
                                     "\r\n[TCP_STATIONS]\r\nTOT_COUNT=2\r\n") << c.name;
        EXPECT_EQ(permissions(target), 0640u) << c.name;
        EXPECT_EQ(folderNames(data), std::vector<std::string>{"real.ini"}) << c.name;
        EXPECT_EQ(folderNames(program), c.programNames) << c.name;
    }

    // A link to a file not there yet creates that file; a loop is refused.
    std::filesystem::remove_all(program);
    std::filesystem::create_directories(program);
    std::filesystem::remove(target);
    std::filesystem::create_symlink(target, program / "hxConfig.ini");
    // lstat() finds the link but not its target, which writeTarget() accepts as the name of a new
    // file.
    EXPECT_TRUE(writeString(program / "hxConfig.ini", "A", "k", "v"));
    EXPECT_TRUE(std::filesystem::is_symlink(program / "hxConfig.ini"));
    // With no first line to copy the style from, line breaks are LF, and no blank line precedes
    // the section.
    EXPECT_EQ(readBytes(target), "[A]\nk=v\n");
    // The link names itself, so stat() fails with ELOOP. readFile() reports that as Unreadable,
    // and replaceFile() refuses it before following any link.
    std::filesystem::create_symlink("loop.ini", program / "loop.ini");
    EXPECT_FALSE(writeString(program / "loop.ini", "A", "k", "v"));
    EXPECT_EQ(folderNames(program), (std::vector<std::string>{"hxConfig.ini", "loop.ini"}));
}

// The in-memory files: reads, writes and replacements stay in memory.
TEST(IniFileFaults, MemoryFilesStandInForTheDisk)
{
    // The folder is real and starts empty; the last check finds it still empty, which shows that
    // no write reached the disk.
    const auto folder = freshFolder("memory");
    const std::string path = (folder / "hxConfig.ini").string();
    MemoryFileOps memory;
    Installed installed(memory);
    ReadStatus status = ReadStatus::Ok;
    EXPECT_EQ(getInt(path, "A", "k", 7, &status), 7);
    EXPECT_EQ(status, ReadStatus::Missing);
    memory.put(path, kOld);
    EXPECT_EQ(getString(path, "COMMON_CONFIG", "Company", "", 128, &status), "Old");
    EXPECT_EQ(status, ReadStatus::Ok);
    Document doc(path);
    ASSERT_EQ(doc.load(), ReadStatus::Ok);
    doc.setInt("TCP_STATIONS", "TOT_COUNT", 3);
    EXPECT_TRUE(doc.save());
    EXPECT_TRUE(writeString(path, "COMMON_CONFIG", "Company", "New"));
    // Both edits are present: the save added a section at the end, and the later single write
    // changed only the Company line.
    EXPECT_EQ(memory.get(path),
              "\xEF\xBB\xBF[COMMON_CONFIG]\r\nCompany=New\r\n\r\n[TCP_STATIONS]\r\nTOT_COUNT=3\r\n");
    EXPECT_TRUE(writeString(path + ".2", "A", "k", "v"));
    EXPECT_EQ(memory.get(path + ".2"), "[A]\nk=v\n");
    EXPECT_TRUE(folderNames(folder).empty());
}

// The absent folder makes the file look Missing, so a write is attempted. Opening the temporary
// file then fails with ENOENT, and replaceFile() gives up at once because only EEXIST leads to
// another name.
TEST(IniFileFaults, MissingFolderIsNotCreated)
{
    const auto folder = freshFolder("fault-folder");
    EXPECT_FALSE(writeString(folder / "absent" / "hxConfig.ini", "A", "k", "v"));
    EXPECT_TRUE(folderNames(folder).empty());
}

// The temporary name is the target name with a suffix, so without a folder part both lie in the
// current folder and the rename stays within it.
TEST(IniFileFaults, BareFileNameIsInTheCurrentFolder)
{
    const auto folder = freshFolder("bare-name");
    // The current folder belongs to the whole process and has to be put back for other tests. The
    // checks in between are EXPECTs, which do not return early and skip that.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EXPECT_TRUE(writeString("hxGraphMonConfig.ini", "GRAPH", "Channel", "1"));
    EXPECT_EQ(getInt("hxGraphMonConfig.ini", "GRAPH", "Channel", 0), 1);
    std::filesystem::current_path(previous);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxGraphMonConfig.ini"});
}

} // namespace
} // namespace corvane::ini
