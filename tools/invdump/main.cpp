// invdump: prints what the data-file reader hands out for a data file, in the
// normalized form of mkinv (docs/model-description.md).
//
//   invdump FILE                 read with the reader's loader
//   invdump --via-exports FILE   read through the reader library's exports:
//                                FILE, named <model>_<M>_<mm>.inv, is put into
//                                a temporary program folder and loaded with
//                                SetDataFile_Ver. No export hands out the
//                                diagnosis numbers, so those come from the loader.

#include "corvane/invgen/FileImage.h"

#include "hxdatafile/DataFileInfo.h"
#include "hxdatafile/DataFileLoader.h"
#include "hxdatafile/hxDataFileReader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

const char usage[] = "usage: invdump [--via-exports] FILE\n";

// A null pointer or a count of zero or less gives an empty list. The check comes before p + n is
// formed, since a handed-out count of -1 would make a range that ends before it starts.
template <class T>
std::vector<T> copyOf(const T* p, std::int32_t n)
{
    if (!p || n <= 0)
        return {};
    return std::vector<T>(p, p + n);
}

// Copies all 30 bytes of each title instead of stopping at the terminator, so bytes left after it
// still reach the normalized text. A null pointer gives an empty list whatever the count says.
std::vector<invgen::Title> titlesOf(const char (*p)[30], std::int32_t n)
{
    std::vector<invgen::Title> out;
    for (std::int32_t i = 0; p && i < n; ++i) {
        invgen::Title t;
        std::copy(p[i], p[i] + 30, t.begin());
        out.push_back(t);
    }
    return out;
}

// The records as handed out, copied by their handed-out counts.
invgen::FileImage imageOf(const S_DEVICE_INFO& device, std::span<const std::int32_t> diag,
                          const S_IO_SPEC& io, const S_TRIP_SPEC& trip, const S_MSG_SPEC& msg,
                          const S_COMMON_SPEC& common, const S_PARA_SPEC& para,
                          const S_INIT_ORDER& init)
{
    invgen::FileImage img;
    img.device = device;
    img.diag.assign(diag.begin(), diag.end());

    // Takes only the leading sizeof img.io bytes, which requires the spec to begin with the header
    // fields in the same layout. The counts are kept as handed out, even where a null pointer
    // leaves the matching list empty. The trip and group headers below are copied the same way.
    std::memcpy(&img.io, &io, sizeof img.io);
    img.inputs = copyOf(io.pInput, io.nInput);
    img.outputs = copyOf(io.pOutput, io.nOutput);
    img.inputTitles = titlesOf(io.pInputTitle, io.nInputTitle);
    img.outputTitles = titlesOf(io.pOutputTitle, io.nOutputTitle);

    std::memcpy(&img.trip, &trip, sizeof img.trip);
    img.tripNames = titlesOf(trip.pTripName, trip.nTrip);
    img.warnNames = titlesOf(trip.pWarnName, trip.nWarn);
    img.tripAddrs = copyOf(trip.pTripAddr, trip.nTripAddr);
    img.warnAddrs = copyOf(trip.pWarnAddr, trip.nWarnAddr);
    img.tripData = copyOf(trip.pTripData, trip.nTripData);
    img.warnData = copyOf(trip.pWarnData, trip.nWarnData);

    // A message without titles still adds an empty list, so later messages keep their positions.
    for (std::int32_t k = 0; msg.pMsg && k < msg.nMsg; ++k)
        img.messages.push_back(titlesOf(msg.pMsg[k].pTitle, msg.pMsg[k].nTitles));
    img.common = copyOf(common.pCommon, common.nCommon);
    // A group without parameters is kept with its header and an empty list.
    for (std::int32_t i = 0; para.pGroup && i < para.nGroup; ++i) {
        invgen::GroupImage g;
        std::memcpy(&g.header, &para.pGroup[i], sizeof g.header);
        g.params = copyOf(para.pGroup[i].pParam, para.pGroup[i].nParam);
        img.groups.push_back(std::move(g));
    }
    img.initOrder = copyOf(init.pAddr, init.nInit);
    return img;
}

// Loads with the core loader; damage notes go to stderr.
bool load(const fs::path& file, datafile::CDataFileInfo& info)
{
    // A refused file ends here with its error. Damage notes do not make the load fail; they go to
    // standard error so that standard output carries the normalized text alone.
    const datafile::LoadResult r = datafile::loadDataFile(file.string(), info);
    if (!r.ok) {
        std::cerr << "invdump: " << file.string() << ": " << r.error << "\n";
        return false;
    }
    const std::string notes = datafile::damageLine(file.string(), r.notes);
    if (!notes.empty())
        std::cerr << notes << "\n";
    return true;
}

// The spec pointers are dereferenced only after load has succeeded. The image copies the records,
// and the exit status is 1 when the loader refuses the file.
int dumpWithLoader(const fs::path& file)
{
    datafile::CDataFileInfo info(file.string());
    if (!load(file, info))
        return 1;
    std::cout << invgen::normalize(imageOf(info.deviceInfo(), info.diagNumbers(), *info.ioSpec(),
                                           *info.tripSpec(), *info.messageSpec(),
                                           *info.commonSpec(), *info.paraSpec(),
                                           *info.initOrder()));
    return 0;
}

int dumpViaExports(const fs::path& file)
{
    // <model>_<M>_<mm>.inv: the model name may itself hold '_'.
    const std::string stem = file.stem().string();
    // The name is split from the right: AB_C_1_02 has its last underscore at 6 and the one before
    // at 4, giving model AB_C and code version 1.02. An underscore at position 0 is handled apart,
    // because minorAt - 1 would wrap round and search the whole name again.
    const std::size_t minorAt = stem.rfind('_');
    const std::size_t majorAt = minorAt == std::string::npos || minorAt == 0
                                    ? std::string::npos
                                    : stem.rfind('_', minorAt - 1);
    // Refuses an empty model, major or minor part; X__02 fails because its two underscores touch.
    // The status is 2, as for a wrong command line.
    if (majorAt == std::string::npos || majorAt == 0 || minorAt == majorAt + 1 ||
        minorAt + 1 == stem.size()) {
        std::cerr << "invdump: --via-exports needs a file named <model>_<M>_<mm>.inv\n";
        return 2;
    }
    const std::string model = stem.substr(0, majorAt);
    const std::string codeVersion = stem.substr(majorAt + 1, minorAt - majorAt - 1) + "." +
                                    stem.substr(minorAt + 1);

    // Loaded ahead of the export calls, so a file the loader refuses ends with status 1 before a
    // temporary folder is made.
    datafile::CDataFileInfo diagSource(file.string());
    if (!load(file, diagSource))
        return 1;

    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in this buffer, so the string must be writable, and
    // home may be taken from it only after the call. An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "invdump.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "invdump: cannot make a temporary folder\n";
        return 1;
    }
    const fs::path home = pattern;
    // Removes the folder on every way out below, exceptions included. The error_code form of
    // remove_all is used because an exception leaving a destructor would end the program.
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{home};
    // AB_C_1_02.inv ends up as DataFile/AB_C/AB_C_1_02.inv under the temporary home. The copy gets
    // the extension .inv whatever the given file had.
    const fs::path dir = home / "DataFile" / model;
    fs::create_directories(dir);
    fs::copy_file(file, dir / (stem + ".inv"));
    // The reader finds its program folder through CORVANE_HOME, read at its first use.
    ::setenv("CORVANE_HOME", home.c_str(), 1);

    const char* m = model.c_str();
    const char* cv = codeVersion.c_str();
    // Zero means the file was loaded. The queries below pass the same model and code version, so
    // this call has to come first.
    if (SetDataFile_Ver(m, "", cv) != 0) {
        std::cerr << "invdump: the reader library did not load " << file.string() << "\n";
        return 1;
    }
    S_DEVICE_INFO device{};
    const S_IO_SPEC* io = GetIOSpec(m, "", cv);
    const S_TRIP_SPEC* trip = GetTripSpec(m, "", cv);
    const S_MSG_SPEC* msg = GetMessageSpec(m, "", cv);
    const S_COMMON_SPEC* common = GetCommonSpec(m, "", cv);
    const S_PARA_SPEC* para = GetParaSpec(m, "", cv);
    const S_INIT_ORDER* init = GetInitOrder(m, "", cv);
    // The device record is filled in place and reports through a status, while the others answer
    // with pointers. All are checked before imageOf receives references to them.
    if (GetDeviceInfo(m, "", cv, &device) != 0 || !io || !trip || !msg || !common || !para ||
        !init) {
        std::cerr << "invdump: the reader library answered a query with nothing\n";
        return 1;
    }
    std::cout << invgen::normalize(
        imageOf(device, diagSource.diagNumbers(), *io, *trip, *msg, *common, *para, *init));
    return 0;
}

} // namespace

// The option may stand before or after the file name, and a second file name is refused. Status 2
// means a wrong command line and 1 a failure while reading.
int main(int argc, char** argv)
{
    bool viaExports = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--via-exports") {
            // A lone dash also counts as an unknown option, since only the first character is
            // tested.
            viaExports = true;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "invdump: unknown option " << a << "\n" << usage;
            return 2;
        } else if (file.empty()) {
            file = a;
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    if (file.empty()) {
        std::cerr << usage;
        return 2;
    }
    // Folder creation and file copying throw on failure. Catching here turns that into a message
    // and status 1, and lets the stack unwind so the temporary folder is removed.
    try {
        return viaExports ? dumpViaExports(file) : dumpWithLoader(file);
    } catch (const std::exception& e) {
        std::cerr << "invdump: " << e.what() << "\n";
        return 1;
    }
}
