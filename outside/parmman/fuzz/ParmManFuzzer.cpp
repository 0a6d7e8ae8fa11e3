// Feeds any bytes to the readers of the three formats: each must refuse or
// accept them without reading outside the input, and an accepted record must
// pass the writer's checks and encode back to the same bytes when its header
// has exactly the fields of format major 1.
#include "ParmFormats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace corvane::parmman;

namespace {

template <class Record>
void roundTrip(std::span<const std::uint8_t> bytes, Format format)
{
    Record record;
    if (!decode(bytes, record).ok())
        return;
    if (!check(record).ok())
        std::abort();
    if (bytes.size() >= 8 && (bytes[6] | bytes[7] << 8) == static_cast<int>(headerFieldsOf(format))) {
        const std::vector<std::uint8_t> again = encode(record);
        if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    roundTrip<ParmFile>(bytes, Format::Hxp);
    roundTrip<UserGroup>(bytes, Format::Cus);
    roundTrip<OldParmFile>(bytes, Format::Par);
    return 0;
}
