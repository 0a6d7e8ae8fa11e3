// The exports of hxParmMan: refusals of damaged files (made with parmtool's
// damage options), the writer's failures through its file-operation seam,
// and what a successful read hands out.
#include "ParmFormats.h"
#include "hxParmMan.h"

#include "corvane/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::parmman;

namespace {

// A file that can't be opened gives an empty string, not an error, so a comparison of two missing
// files would hold.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Searches for the mark in the names of replaceFile's temporary files. If that naming changes,
// this has to follow, or the checks for leftovers pass without finding anything.
std::vector<std::string> temporaries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            names.push_back(e.path().filename().string());
    }
    return names;
}

// Counts newline characters, so a last line without one is not counted.
int countLines(const std::string& text)
{
    int n = 0;
    for (const char c : text)
        n += c == '\n';
    return n;
}

// `count` must be at least 100, because entry 99 is set below. The total of 2 stands for the two
// filled entries; -1 and 0xFFFF show that a negative address and a value with all of its low 16
// bits set come back unchanged.
ParmFile sampleParmFile(int count)
{
    ParmFile f;
    f.modelCode = 11;
    f.dataFileVersion = 0x100;
    f.codeVersion = 100;
    f.parameterTotal = 2;
    f.values.assign(static_cast<std::size_t>(count), S_PARM_VALUE{});
    f.values[1] = {0x2001, 500};
    f.values[99] = {-1, 0xFFFF};
    return f;
}

// The numbers are deliberately unsorted, so a reader or writer that sorted them would fail the
// comparisons with {503, 101, 202}.
UserGroup sampleGroup()
{
    UserGroup g;
    g.modelCode = 11;
    g.dataFileVersion = 0x100;
    g.codeVersion = 103;
    g.numbers = {503, 101, 202};
    return g;
}

// The model code keeps its default, rk2ModelCode. As pairs, the body words are 1, 10, 2, 20, 101,
// 30, so body.2 is the second parameter number; the damage tests rely on this order.
OldParmFile sampleOld()
{
    OldParmFile p;
    p.codeVersion = 100;
    p.entries = {{1, 10}, {2, 20}, {101, 30}};
    return p;
}

class ParmManTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's folder; the
        // removal below clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("parmman-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(writeParmFile(path("good.hxp").c_str(), sampleParmFile(100)).ok());
        ASSERT_TRUE(writeUserGroup(path("good.cus").c_str(), sampleGroup()).ok());
        ASSERT_TRUE(writeOldParmFile(path("good.par").c_str(), sampleOld()).ok());
    }
    void TearDown() override
    {
        // Restores the real operations even when a test ends early, so that no later test calls
        // through a pointer to a FailingOps that has gone out of scope.
        installFileOps(nullptr);
        fs::remove_all(dir_);
    }

    // Returns a temporary string: its c_str() may be used inside the same call expression but not
    // kept beyond it.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // parmtool damage SRC -o <name> args...
    std::string damaged(const std::string& src, const std::string& name,
                        std::vector<std::string> args)
    {
        // Both names are relative to the test folder, and the full path comes back so that the
        // call can stand directly in a table row. The exit code is checked with EXPECT because
        // ASSERT can't be used in a function that returns a value.
        std::vector<std::string> all = {"damage", path(src), "-o", path(name)};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = testkit::runBuildTool("parmtool", all, std::chrono::seconds(60));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return path(name);
    }

    fs::path dir_;
};

// A failed read: its code, a zero-filled record without an array, and one
// line on stderr naming the path.
void expectRefusedRead(const std::string& file, const std::string& format, int code)
{
    SCOPED_TRACE(file);
    ::testing::internal::CaptureStderr();
    int r = 0;
    if (format == "hxp") {
        S_PARM_FILE_INFO info;
        // The record starts as garbage, so the comparison with zeros below proves that the call
        // cleared it. A record zeroed beforehand would pass even if the call never touched it.
        std::memset(&info, 0x5A, sizeof info);
        r = GetParmFileInfo(file.c_str(), &info);
        const S_PARM_FILE_INFO zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    } else if (format == "cus") {
        S_USER_GROUP_INFO info;
        std::memset(&info, 0x5A, sizeof info);
        r = GetUserGrpInfo(file.c_str(), &info);
        const S_USER_GROUP_INFO zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    } else {
        // A .par is read only by the conversion; nothing may be written.
        const std::string target = file + ".target.hxp";
        // The target name is derived from the source, so no other row can have created it, and its
        // absence shows that this conversion wrote nothing.
        r = ConvertParmFile(file.c_str(), target.c_str());
        EXPECT_FALSE(fs::exists(target));
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, code) << err;
    EXPECT_EQ(countLines(err), 1) << err;
    // rfind with position 0 can only match at the start, so this is a starts-with test: 0 on a
    // match, npos otherwise.
    EXPECT_EQ(err.rfind("hxParmMan: " + file + ": ", 0), 0u) << err;
}

TEST_F(ParmManTest, DamagedFilesAreRefusedWithTheirCode)
{
    fs::create_directory(path("folder.hxp"));
    writeAll(path("empty.hxp"), {});
    struct Row {
        std::string format;
        std::string file;
        int code;
    };
    // parmtool runs for the damaged rows while the table is built, before the first check. Several
    // values sit just past a limit: 150 is no multiple of 100, 25700 would be 257 groups where 256
    // is the most, a total of 101 exceeds the 100 entries, number 25600 is one above the last
    // index 25599, and body.2=1 repeats the first parameter number.
    const std::vector<Row> rows = {
        {"hxp", path("missing.hxp"), HXPM_UNREADABLE},
        {"hxp", path("folder.hxp"), HXPM_UNREADABLE},
        {"hxp", path("empty.hxp"), HXPM_NOT_THIS_FORMAT},
        {"hxp", path("good.cus"), HXPM_NOT_THIS_FORMAT},
        {"cus", path("good.hxp"), HXPM_NOT_THIS_FORMAT},
        {"hxp", damaged("good.hxp", "major2.hxp", {"--set", "major=2"}), HXPM_NEWER_FORMAT},
        {"hxp", damaged("good.hxp", "major0.hxp", {"--set", "major=0"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "hlen2.hxp", {"--set", "header-length=2"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "hlen300.hxp", {"--set", "header-length=300"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "count150.hxp", {"--set", "count=150"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "countm1.hxp", {"--set", "count=-1"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "count25700.hxp", {"--set", "count=25700"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "count1e9.hxp", {"--set", "count=1000000000"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "total.hxp", {"--set", "field.3=101"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "short.hxp", {"--truncate", "1"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "long.hxp", {"--append", "1"}), HXPM_DAMAGED},
        {"hxp", damaged("good.hxp", "flipped.hxp", {"--flip-byte", "40"}), HXPM_DAMAGED},
        {"cus", damaged("good.cus", "negative.cus", {"--set", "body.1=-1"}), HXPM_DAMAGED},
        {"cus", damaged("good.cus", "big.cus", {"--set", "body.0=25600"}), HXPM_DAMAGED},
        {"cus", damaged("good.cus", "count.cus", {"--set", "count=25601"}), HXPM_DAMAGED},
        {"par", damaged("good.par", "twice.par", {"--set", "body.2=1"}), HXPM_DAMAGED},
        {"par", damaged("good.par", "model.par", {"--set", "field.0=11"}), HXPM_OTHER_MODEL},
        {"par", damaged("good.par", "magic.par", {"--set", "magic=CVPF"}), HXPM_NOT_THIS_FORMAT},
    };
    for (const Row& row : rows)
        expectRefusedRead(row.file, row.format, row.code);

    // A file longer than the largest valid one is refused before it is read.
    std::vector<std::uint8_t> huge(maxFileSize(Format::Cus) + 1, 0);
    // With the right magic in front, the file can't be refused as another format, so the expected
    // code must come from its length.
    std::memcpy(huge.data(), "CVUG", 4);
    writeAll(path("huge.cus"), huge);
    expectRefusedRead(path("huge.cus"), "cus", HXPM_DAMAGED);
}

TEST_F(ParmManTest, EveryChangedByteOfASmallFileIsRefused)
{
    const std::string good = readAll(path("good.cus"));
    // The fixed seed gives the same changes on each run, so a failing byte can be reproduced.
    std::mt19937 random(15);
    for (std::size_t k = 0; k < good.size(); ++k) {
        std::vector<std::uint8_t> bytes(good.begin(), good.end());
        // The mask lies between 1 and 255 and is never 0, so the byte really changes; a mask of 0
        // would leave a valid file and fail the test.
        bytes[k] ^= static_cast<std::uint8_t>(1 + random() % 255);
        writeAll(path("sweep.cus"), bytes);
        S_USER_GROUP_INFO info{};
        ::testing::internal::CaptureStderr();
        // Only success is ruled out, since the code depends on the byte hit: a changed magic is
        // another format, a changed body byte is damage.
        EXPECT_NE(GetUserGrpInfo(path("sweep.cus").c_str(), &info), 0) << "byte " << k;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(info.pNumber, nullptr);
    }
}

TEST_F(ParmManTest, ReadsHandOutWhatWasWritten)
{
    S_PARM_FILE_INFO file{};
    ASSERT_EQ(GetParmFileInfo(path("good.hxp").c_str(), &file), 0);
    EXPECT_EQ(file.nModelCode, 11);
    EXPECT_EQ(file.nDataFileVer, 0x100);
    EXPECT_EQ(file.nCodeVer, 100);
    EXPECT_EQ(file.nParmTotal, 2);
    ASSERT_EQ(file.nCount, 100);
    EXPECT_EQ(file.pValue[1].nAddr, 0x2001);
    EXPECT_EQ(file.pValue[1].nValue, 500);
    EXPECT_EQ(file.pValue[99].nAddr, -1);
    EXPECT_EQ(file.pValue[99].nValue, 0xFFFF);
    // Written back through the export, the file is the same bytes.
    ASSERT_EQ(SetParmFileInfo(path("again.hxp").c_str(), file), 0);
    // Comparing whole files also covers the header and checksum, which the field checks above
    // can't see. The array must still be allocated for the write, so it is freed only afterwards.
    EXPECT_EQ(readAll(path("again.hxp")), readAll(path("good.hxp")));
    hx_free_parm(file.pValue);

    S_USER_GROUP_INFO group{};
    ASSERT_EQ(GetUserGrpInfo(path("good.cus").c_str(), &group), 0);
    ASSERT_EQ(group.nCount, 3);
    // Compares in file order, since the order of a user group is part of its content.
    EXPECT_EQ(std::vector<int>(group.pNumber, group.pNumber + 3), (std::vector<int>{503, 101, 202}));
    hx_free_parm(group.pNumber);

    // An empty group still comes back as an array.
    S_USER_GROUP_INFO empty{11, 0x100, 103, 0, nullptr};
    ASSERT_EQ(SetUserGrpInfo(path("empty.cus").c_str(), empty), 0);
    // Reuses `group`, whose pointer was freed above; the call overwrites the whole record, so the
    // old pointer can't be freed twice.
    ASSERT_EQ(GetUserGrpInfo(path("empty.cus").c_str(), &group), 0);
    EXPECT_EQ(group.nCount, 0);
    EXPECT_NE(group.pNumber, nullptr);
    hx_free_parm(group.pNumber);
}

TEST_F(ParmManTest, FieldsOfALaterMinorVersionAreSkipped)
{
    // A header with one more word than major 1 knows.
    const std::vector<std::uint8_t> plain = encode(sampleGroup());
    // The image is 8 leading bytes, the header fields, the body and a 4-byte checksum, so this is
    // where the body starts and where the extra word goes.
    const std::size_t fieldsEnd = 8 + headerFieldsOf(Format::Cus);
    std::vector<std::uint8_t> bytes(plain.begin(), plain.begin() + static_cast<long>(fieldsEnd));
    // Bytes 6 and 7 hold the header length, low byte first. Only the low byte is raised by the 4
    // added bytes, which works as long as the new length stays below 256.
    bytes[6] = static_cast<std::uint8_t>(headerFieldsOf(Format::Cus) + 4);
    for (const std::uint8_t b : {1, 2, 3, 4})
        bytes.push_back(b);
    // Appends the body without its last 4 bytes, the old checksum, which no longer fits the longer
    // header.
    bytes.insert(bytes.end(), plain.begin() + static_cast<long>(fieldsEnd), plain.end() - 4);
    // The checksum covers all bytes before it and is stored low byte first: 0x11223344 would be
    // appended as 44 33 22 11. Without a fresh one the file would be refused as damaged and the
    // skipping of fields never reached.
    const std::uint32_t crc = crc32(bytes);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    writeAll(path("later.cus"), bytes);
    S_USER_GROUP_INFO group{};
    ASSERT_EQ(GetUserGrpInfo(path("later.cus").c_str(), &group), 0);
    EXPECT_EQ(std::vector<int>(group.pNumber, group.pNumber + group.nCount),
              (std::vector<int>{503, 101, 202}));
    hx_free_parm(group.pNumber);
}

TEST_F(ParmManTest, WritesRefuseWhatReadsWouldRefuse)
{
    // Has 130 entries so that the row with count 130 stays inside the array and is refused only
    // for not being a multiple of 100.
    std::vector<S_PARM_VALUE> values(130);
    // A count of 2 takes in the invalid -1, while a count of 1 covers only the valid 5. The path
    // rows use 1, so that the path is the only thing wrong with them.
    std::vector<int> numbers = {5, -1};
    struct Row {
        const char* name;
        int code;
        int result;
    };
    ::testing::internal::CaptureStderr();
    // The exports are called while this table is initialised, so the capture must already be
    // running. The results are compared after it ends, which keeps the test's own messages out of
    // the line count: nine rows, nine lines.
    const Row rows[] = {
        {"count 0", HXPM_BAD_ARGUMENT,
         SetParmFileInfo(path("r.hxp").c_str(), {11, 0x100, 100, 0, 0, values.data()})},
        {"null array", HXPM_BAD_ARGUMENT,
         SetParmFileInfo(path("r.hxp").c_str(), {11, 0x100, 100, 0, 100, nullptr})},
        {"count 130", HXPM_BAD_ARGUMENT,
         SetParmFileInfo(path("r.hxp").c_str(), {11, 0x100, 100, 0, 130, values.data()})},
        {"total above count", HXPM_BAD_ARGUMENT,
         SetParmFileInfo(path("r.hxp").c_str(), {11, 0x100, 100, 101, 100, values.data()})},
        {"negative number", HXPM_BAD_ARGUMENT,
         SetUserGrpInfo(path("r.cus").c_str(), {11, 0x100, 100, 2, numbers.data()})},
        {"numbers missing", HXPM_BAD_ARGUMENT,
         SetUserGrpInfo(path("r.cus").c_str(), {11, 0x100, 100, 2, nullptr})},
        {"null path", HXPM_BAD_ARGUMENT,
         SetUserGrpInfo(nullptr, {11, 0x100, 100, 1, numbers.data()})},
        {"missing folder", HXPM_WRITE_FAILED,
         SetUserGrpInfo(path("no/such/r.cus").c_str(), {11, 0x100, 100, 1, numbers.data()})},
        {"directory", HXPM_WRITE_FAILED,
         SetUserGrpInfo(dir_.c_str(), {11, 0x100, 100, 1, numbers.data()})},
    };
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(err), static_cast<int>(std::size(rows))) << err;
    for (const Row& row : rows)
        EXPECT_EQ(row.result, row.code) << row.name;
    // A refused record must not leave even an empty target behind; the rows share these two names,
    // so one check covers them all.
    EXPECT_FALSE(fs::exists(path("r.hxp")));
    EXPECT_FALSE(fs::exists(path("r.cus")));
    EXPECT_TRUE(temporaries(dir_).empty());
}

// Fails one kind of call from its n-th use on.
class FailingOps : public FileOps {
public:
    // `what` names the one override that fails, from its first call on; the other two pass through
    // to the real operations. A name that matches none of them makes the object behave like plain
    // FileOps.
    explicit FailingOps(std::string what) : what_(std::move(what)) {}
    ssize_t write(int fd, const void* b, std::size_t n) override
    {
        // The comma operator sets errno first and then yields -1, the way the POSIX call reports a
        // failure.
        return what_ == "write" ? (errno = ENOSPC, -1) : FileOps::write(fd, b, n);
    }
    int fsync(int fd) override
    {
        // The file's flush fails; the folder's (after the rename) is not asked.
        return what_ == "fsync" ? (errno = EIO, -1) : FileOps::fsync(fd);
    }
    int rename(const char* from, const char* to) override
    {
        // By this step the temporary file is completely written, so this case checks that it is
        // removed even when only the replacement fails.
        return what_ == "rename" ? (errno = EXDEV, -1) : FileOps::rename(from, to);
    }

private:
    std::string what_;
};

TEST_F(ParmManTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    // An unusual mode, so that the check at the end can tell kept permission bits from those a
    // newly created file would commonly get.
    ASSERT_EQ(::chmod(path("good.cus").c_str(), 0640), 0);
    const std::string before = readAll(path("good.cus"));
    std::vector<int> numbers = {7};
    // The three steps are failed in the order the writer reaches them: while the temporary file is
    // filled, when it is flushed, and when it should take the target's place.
    for (const char* what : {"write", "fsync", "rename"}) {
        SCOPED_TRACE(what);
        FailingOps ops(what);
        installFileOps(&ops);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SetUserGrpInfo(path("good.cus").c_str(), {11, 0x100, 100, 1, numbers.data()}),
                  HXPM_WRITE_FAILED);
        EXPECT_EQ(countLines(::testing::internal::GetCapturedStderr()), 1);
        // Uninstalled before `ops` goes out of scope at the end of the round, because the library
        // holds only the pointer. The checks after it read the folder directly.
        installFileOps(nullptr);
        EXPECT_EQ(readAll(path("good.cus")), before);
        EXPECT_TRUE(temporaries(dir_).empty());
    }

    // A successful write keeps the file's permission bits.
    ASSERT_EQ(SetUserGrpInfo(path("good.cus").c_str(), {11, 0x100, 100, 1, numbers.data()}), 0);
    struct ::stat info {};
    ASSERT_EQ(::stat(path("good.cus").c_str(), &info), 0);
    // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Shows that the file was really replaced; an untouched file would pass the permission check
    // as well.
    EXPECT_NE(readAll(path("good.cus")), before);
    EXPECT_TRUE(temporaries(dir_).empty());
}

} // namespace
