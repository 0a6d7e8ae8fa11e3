/*
 * Supplies the tests with a small model, a place to write it, and a comparable form of what was
 * loaded. A test takes the model, may edit it, writes it below a fresh folder and loads the file.
 * The loaded object is then copied back into the generator's image type and normalized, so that it
 * can be compared with the normalized model. Several tests rely on exact names, counts and order
 * in the model, so a change there has to be followed in their expectations.
 */
#include "TestFiles.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvane::datafile::test {
namespace {

invgen::Param param(int code, std::string name, std::int32_t def, std::int32_t max,
                    std::int32_t min, std::int32_t display, std::int32_t decimals,
                    std::string unit, std::int32_t attribute)
{
    invgen::Param p;
    p.code = code;
    p.name = name;
    // The suffix has a fixed length that the truncation test counts on: "Speed Limit rpm" and its
    // terminator fill 16 bytes.
    p.name2 = name + " rpm";
    p.defaultValue = def;
    p.max = max;
    p.min = min;
    p.display = display;
    p.decimals = decimals;
    p.unit = std::move(unit);
    p.attribute = attribute;
    return p;
}

template <class T>
std::vector<T> copyOf(const T* data, std::int32_t n)
{
    // A null array gives an empty vector whatever the count says; otherwise n elements must really
    // be there.
    return data ? std::vector<T>(data, data + n) : std::vector<T>();
}

// Copies whole 30-byte fields, so bytes behind a terminator are kept and take part in the
// comparison. The count must not be negative; with zero, the pointer is never read.
std::vector<invgen::Title> titlesOf(const char (*data)[30], std::int32_t n)
{
    std::vector<invgen::Title> titles(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        std::memcpy(titles[i].data(), data[i], 30);
    return titles;
}

} // namespace

// Every call builds the same values afresh, so a test can edit its copy and another call still
// gives the undamaged model to compare with.
invgen::Model smallModel(const std::string& model, const std::string& codeVersion)
{
    invgen::Model m;
    m.model = model;
    m.modelCode = 42;
    m.addressBase = 0x1000;
    m.version = "1.00";
    m.codeVersion = codeVersion;
    m.poleWordAddress = 0x307;
    m.eepromAddress = 0x1A5A;
    m.diag = {7, -1, 0x10000};
    // Gives each byte its own value, 0xA0, 0xA1 and so on, so that a shifted or swapped byte shows
    // up in a comparison.
    for (std::size_t i = 0; i < m.opaque16.size(); ++i)
        m.opaque16[i] = static_cast<std::uint8_t>(0xA0 + i);
    m.opaque76 = {1, 2, 3, 4, 5, 6, 7, 8};
    m.opaque88 = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};

    // Titles starting with byte 05 exercise the degree sign rewriting: C and F are converted, X is
    // not. The literals are split so that the letter is not read as part of the hex escape.
    m.messages = {{"NoYes", {"No", "Yes"}},
                  {"Temp", {"\x05" "C", "\x05" "F/min", "\x05" "X"}}};

    invgen::Group drv{"DRV", 0, 0, {}};
    drv.params = {param(0, "Acc Time", 50, 6000, 0, 0, 1, "sec", 0),
                  param(99, "Temp Unit", 0, 2, 0, 255, 1, "", 0x4000)};
    invgen::Group bas{"BAS", 0x2, 1, {}};
    // Group 1 is the one whose stream gets truncated. That row expects the values of the first
    // record, the names of the second and a third record to be lost.
    bas.params = {param(1, "Freq", 6000, 40000, -40000, 0, 2, "Hz", 0x4),
                  param(5, "Speed Limit", 100000, 200000, 10, 1, 0, "rpm", 0x8),
                  param(12, "Bits", 0x0F, 0xFF, 0, 2, 8, "", 0x1)};
    invgen::Group mak{"MAK", 0x8000, 2, {}};
    mak.params = {param(3, "Maker", 0, 0xFFFF, 0, 3, 0, "", 0x8000)};
    m.groups = {drv, bas, mak};

    invgen::CommonItem freq{0x310, "Output Freq", 0, 6000, 0, 0, 2, "", "Hz", 0x09};
    invgen::CommonItem cmd{0x380, "Command Freq", 3000, 6000, 0, 0, 2, "", "Hz", 0x08};
    m.common = {freq, cmd};

    // Inputs and outputs have different counts, so mixing them up is noticed. Relay1 is also what
    // an oversized input count picks up as third input.
    m.io.inputs = {{"P1", 0x1541}, {"P2", 0x1542}};
    m.io.outputs = {{"Relay1", 0x161F}};
    // Equal to the terminal counts, the highest values that pass without being clamped.
    m.io.inputBits = 2;
    m.io.outputBits = 1;
    // The last title starts with the same byte as the message titles, to show that function titles
    // are not rewritten.
    m.io.inputTitles = {"None", "Run", "\x05" "C"};
    m.io.outputTitles = {"Off"};
    m.io.inputStatus = 0x320;
    m.io.outputStatus = 0x321;

    m.trips.names = {"None", "Over Current", "Over Voltage"};
    m.trips.codeAddress = 0x330;
    m.trips.words = {0x331, 0x332};
    m.trips.data = {{0x338, "Trip Freq", 0, 2, "", "Hz"}};
    m.warnings.names = {"None", "Overload"};
    m.warnings.codeAddress = 0x334;
    m.warnings.words = {0x335};
    m.warnings.data = {{0x33C, "Warn Current", 1, 1, "", "A"}};

    m.initOrder = {0x1009, 0x110B};
    return m;
}

// Deletes whatever an earlier run left under this name, so a test never sees old files. Two tests
// using one name at the same time would remove each other's files. An empty TMPDIR counts as
// unset.
fs::path freshDir(const std::string& name)
{
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path writeInto(const fs::path& folder, const invgen::Model& model,
                   const invgen::Damage& damage, const std::string& fileName)
{
    // The same DataFile/model layout that the reader exports expect below the program folder, so
    // the folder passed in can serve as CORVANE_HOME.
    const fs::path dir = folder / "DataFile" / model.model;
    fs::create_directories(dir);
    const fs::path file = dir / (fileName.empty() ? model.fileName() : fileName);
    invgen::writeDataFile(model, file, damage);
    return file;
}

// Follows every array pointer and copies the elements, because addresses differ from load to load
// and would make equal files look different.
std::string normalized(const CDataFileInfo& info)
{
    invgen::FileImage image;
    image.device = info.deviceInfo();
    image.diag.assign(info.diagNumbers().begin(), info.diagNumbers().end());

    const S_IO_SPEC& io = *info.ioSpec();
    // Takes only the leading bytes of the larger record, as many as the image's header has. This
    // needs the header fields to come first and in the same layout; the arrays follow separately
    // below.
    std::memcpy(&image.io, &io, sizeof image.io);
    image.inputs = copyOf(io.pInput, io.nInput);
    image.outputs = copyOf(io.pOutput, io.nOutput);
    image.inputTitles = titlesOf(io.pInputTitle, io.nInputTitle);
    image.outputTitles = titlesOf(io.pOutputTitle, io.nOutputTitle);

    const S_TRIP_SPEC& trip = *info.tripSpec();
    std::memcpy(&image.trip, &trip, sizeof image.trip);
    image.tripNames = titlesOf(trip.pTripName, trip.nTrip);
    image.warnNames = titlesOf(trip.pWarnName, trip.nWarn);
    image.tripAddrs = copyOf(trip.pTripAddr, trip.nTripAddr);
    image.warnAddrs = copyOf(trip.pWarnAddr, trip.nWarnAddr);
    image.tripData = copyOf(trip.pTripData, trip.nTripData);
    image.warnData = copyOf(trip.pWarnData, trip.nWarnData);

    const S_MSG_SPEC& msg = *info.messageSpec();
    // Only the titles of a message are collected, one list per message in stored order.
    for (std::int32_t i = 0; i < msg.nMsg; ++i)
        image.messages.push_back(titlesOf(msg.pMsg[i].pTitle, msg.pMsg[i].nTitles));

    const S_COMMON_SPEC& common = *info.commonSpec();
    image.common = copyOf(common.pCommon, common.nCommon);

    const S_PARA_SPEC& para = *info.paraSpec();
    for (std::int32_t g = 0; g < para.nGroup; ++g) {
        invgen::GroupImage group;
        std::memcpy(&group.header, &para.pGroup[g], sizeof group.header);
        group.params = copyOf(para.pGroup[g].pParam, para.pGroup[g].nParam);
        image.groups.push_back(std::move(group));
    }

    const S_INIT_ORDER& init = *info.initOrder();
    image.initOrder = copyOf(init.pAddr, init.nInit);
    return invgen::normalize(image);
}

std::string readBytes(const fs::path& file)
{
    // Binary mode keeps every byte as it is; a text mode that translates line ends would corrupt
    // the file image.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since the stream keeps its failed state
    // through the write.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace corvane::datafile::test
