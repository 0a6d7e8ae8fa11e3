// Feeds arbitrary bytes to the page reader, then touches every field of a
// page it returns (every pixel byte and text byte), so that a size that
// disagrees with what was allocated shows as an overread under the
// sanitizers. A page it accepts must also survive writing and reading again.
#include "corvane/drw/Drw.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane::drw;

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    return (h ^ v) * 0x100000001b3ull;
}

std::uint64_t sumText(std::uint64_t h, const std::string& s)
{
    for (unsigned char c : s)
        h = mix(h, c);
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ReadResult r = readPage(std::span(data, size));
    if (!r)
        return 0;
    const DrwPage& p = *r.page;
    if (p.pixels.size() != std::size_t(p.width) * std::size_t(p.height) * 4)
        std::abort();
    std::uint64_t h = 0xcbf29ce484222325ull;
    h = mix(h, std::uint32_t(p.backgroundFlag));
    for (std::uint8_t b : p.pixels)
        h = mix(h, b);
    h = sumText(sumText(sumText(h, p.text1), p.text2), p.text3);
    for (const DrwObject& o : p.objects) {
        h = mix(h, std::uint32_t(o.type) ^ std::uint32_t(o.left) ^ std::uint32_t(o.bottom));
        h = sumText(sumText(sumText(h, o.text1), o.text2), o.text3);
        for (std::int32_t v : {o.group, o.code, o.inputs, o.outputs, o.spare})
            h = mix(h, std::uint32_t(v));
    }
    // A page read back from its own written form is the same page (as v1).
    const ReadResult again = readPage(writePage(p));
    if (!again)
        std::abort();
    DrwPage expected = p;
    expected.versionRead = 1;
    if (!(*again.page == expected))
        std::abort();
    return h == 42 ? 1 : 0;
}
