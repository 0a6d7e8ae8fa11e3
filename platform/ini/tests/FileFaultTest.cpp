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
        return fails("read") ? -1 : FileOps::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* buffer, std::size_t size) override
    {
        // One short write first, so that a failure comes mid-file.
        if (failing_ == "write" && !wroteOnce_) {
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
        const int result = FileOps::close(fd);
        return fails("close") ? -1 : result;
    }
    int rename(const char* from, const char* to) override
    {
        return fails("rename") ? -1 : FileOps::rename(from, to);
    }

private:
    bool fails(std::string_view op)
    {
        if (op != failing_)
            return false;
        errno = EIO;
        return true;
    }
    std::string failing_;
    bool wroteOnce_ = false;
};

// Installs ops for the scope of one case.
class Installed {
public:
    explicit Installed(FileOps& ops) { installFileOps(&ops); }
    ~Installed() { installFileOps(nullptr); }
};

mode_t permissions(const std::filesystem::path& path)
{
    struct ::stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

constexpr std::string_view kOld = "\xEF\xBB\xBF[COMMON_CONFIG]\r\nCompany=Old\r\n";

TEST(IniFileFaults, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const auto folder = freshFolder("fault-write");
    const auto path = folder / "hxConfig.ini";
    for (const char* op : {"open temporary", "fchmod", "write", "fsync", "close", "rename"}) {
        writeBytes(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        Document doc(path);
        ASSERT_EQ(doc.load(), ReadStatus::Ok);
        doc.setString("COMMON_CONFIG", "Company", "New");
        {
            FailingOps failing(op);
            Installed installed(failing);
            EXPECT_FALSE(writeString(path, "COMMON_CONFIG", "Company", "New")) << op;
            EXPECT_FALSE(doc.save()) << op;
        }
        EXPECT_EQ(readBytes(path), kOld) << op;
        EXPECT_EQ(permissions(path), 0640u) << op;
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
    for (mode_t mode : {0600u, 0640u, 0664u}) {
        writeBytes(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(writeString(path, "REPORT", "PrintDate", "1"));
        EXPECT_EQ(permissions(path), mode);
    }
}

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
    EXPECT_EQ(getInt(path, "COMMON_CONFIG", "Company", 7, &status), 7);
    EXPECT_EQ(status, ReadStatus::Unreadable);
    EXPECT_FALSE(writeString(path, "COMMON_CONFIG", "Company", "New"));
    Document doc(path);
    EXPECT_EQ(doc.load(), ReadStatus::Unreadable);
    doc.setString("COMMON_CONFIG", "Company", "New");
    EXPECT_FALSE(doc.save());
    installFileOps(nullptr);
    EXPECT_EQ(readBytes(path), kOld);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxConfig.ini"});
}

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

TEST(IniFileFaults, MissingFolderIsNotCreated)
{
    const auto folder = freshFolder("fault-folder");
    EXPECT_FALSE(writeString(folder / "absent" / "hxConfig.ini", "A", "k", "v"));
    EXPECT_TRUE(folderNames(folder).empty());
}

TEST(IniFileFaults, BareFileNameIsInTheCurrentFolder)
{
    const auto folder = freshFolder("bare-name");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    EXPECT_TRUE(writeString("hxGraphMonConfig.ini", "GRAPH", "Channel", "1"));
    EXPECT_EQ(getInt("hxGraphMonConfig.ini", "GRAPH", "Channel", 0), 1);
    std::filesystem::current_path(previous);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"hxGraphMonConfig.ini"});
}

} // namespace
} // namespace corvane::ini
