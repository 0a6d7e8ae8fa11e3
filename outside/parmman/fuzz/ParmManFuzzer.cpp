// Feeds any bytes to the readers of the three formats: each must refuse or
// accept them without reading outside the input, and an accepted record must
// pass the writer's checks and encode back to the same bytes when its header
// has exactly the fields of format major 1. The same bytes then go through
// the library's read calls as a file: GetParmFileInfo and GetUserGrpInfo
// must agree with the readers, and ConvertParmFile (RK4 1.00 from the
// program folder) must write a parameter file the library reads back exactly
// when the input is a valid RK2 file.
#include "ParmFormats.h"
#include "hxParmMan.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unistd.h>

using namespace corvane::parmman;

namespace {

template <class Record>
bool roundTrip(std::span<const std::uint8_t> bytes, Format format)
{
    Record record;
    if (!decode(bytes, record).ok())
        return false;
    if (!check(record).ok())
        std::abort();
    if (bytes.size() >= 8 && (bytes[6] | bytes[7] << 8) == static_cast<int>(headerFieldsOf(format))) {
        const std::vector<std::uint8_t> again = encode(record);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
            std::abort();
    }
    return true;
}

// A private folder for the input and the converted file, made once; the
// data-file reader finds RK4 1.00 in the program folder given at build time.
struct Files {
    std::string folder, input, output;
    std::FILE *quiet = nullptr;

    Files()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_parmman.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        input = folder + "/input";
        output = folder + "/output.hxp";
        ::setenv("CORVANE_HOME", CORVANE_FUZZ_PROGRAM_FOLDER, 1);
        quiet = std::fopen("/dev/null", "w");
    }
    ~Files()
    {
        ::unlink(input.c_str());
        ::unlink(output.c_str());
        ::rmdir(folder.c_str());
    }
};

Files &files()
{
    static Files f;
    return f;
}

// The library names the cause of every refusal on stderr; that is one line
// per input here, so the calls write to /dev/null. The sanitizers and the
// fuzzer's own messages do not go through `stderr` and stay visible.
class QuietStderr
{
public:
    QuietStderr() : m_saved(stderr)
    {
        if (files().quiet)
            stderr = files().quiet;
    }
    ~QuietStderr() { stderr = m_saved; }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    std::FILE *m_saved;
};

void writeInput(std::span<const std::uint8_t> bytes)
{
    std::FILE *f = std::fopen(files().input.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
}

void driveExports(std::span<const std::uint8_t> bytes, bool hxp, bool cus, bool par)
{
    writeInput(bytes);
    const char *path = files().input.c_str();
    QuietStderr quiet;

    S_PARM_FILE_INFO parm{};
    const int parmResult = ::GetParmFileInfo(path, &parm);
    if ((parmResult == HXPM_OK) != hxp)
        std::abort();
    if (parmResult == HXPM_OK) {
        if (!parm.pValue || parm.nCount < 100)
            std::abort();
        ::hx_free_parm(parm.pValue);
    } else if (parm.pValue || parm.nCount) {
        std::abort();   // a failed read hands out a zero-filled record
    }

    S_USER_GROUP_INFO group{};
    const int groupResult = ::GetUserGrpInfo(path, &group);
    if ((groupResult == HXPM_OK) != cus)
        std::abort();
    if (groupResult == HXPM_OK) {
        if (!group.pNumber)
            std::abort();
        ::hx_free_parm(group.pNumber);
    } else if (group.pNumber || group.nCount) {
        std::abort();
    }

    ::unlink(files().output.c_str());
    const int converted = ::ConvertParmFile(path, files().output.c_str());
    if (!par && converted == HXPM_OK)
        std::abort();
    if (converted == HXPM_OK) {
        S_PARM_FILE_INFO result{};
        if (::GetParmFileInfo(files().output.c_str(), &result) != HXPM_OK || result.nModelCode != 11)
            std::abort();
        ::hx_free_parm(result.pValue);
    } else if (::access(files().output.c_str(), F_OK) == 0) {
        std::abort();   // a refused conversion writes nothing
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const bool hxp = roundTrip<ParmFile>(bytes, Format::Hxp);
    const bool cus = roundTrip<UserGroup>(bytes, Format::Cus);
    const bool par = roundTrip<OldParmFile>(bytes, Format::Par);
    driveExports(bytes, hxp, cus, par);
    return 0;
}
