// Opens the input as a compound file and reads every stream of every
// storage, whole with read() and zero-filled past the end with readFilled().
#include "corvane/storage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

using namespace corvane::storage;

// Bounds that keep one input fast even when its directory claims huge sizes.
constexpr int maxDepth = 8;
constexpr std::size_t maxRead = 1 << 20;

void readStream(Reader& reader, const std::string& name)
{
    std::optional<Stream> stream = reader.stream(name);
    if (!stream)
        return;
    std::array<std::uint8_t, 700> buffer;
    std::size_t total = 0;
    while (total < maxRead) {
        const std::size_t got = stream->read(buffer);
        if (got == 0)
            break;
        total += got;
    }
    if (std::optional<Stream> again = reader.stream(name)) {
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(again->size() + 33, maxRead));
        const FilledRead filled = again->readFilled(want);
        if (filled.real > filled.bytes.size())
            __builtin_trap();
        for (std::size_t i = filled.real; i < filled.bytes.size(); ++i)
            if (filled.bytes[i] != 0)
                __builtin_trap();
    }
}

void walk(Reader& reader, int depth)
{
    for (const Entry& entry : reader.children()) {
        if (entry.kind == EntryKind::Stream) {
            readStream(reader, entry.name);
        } else if (depth < maxDepth && reader.enter(entry.name)) {
            walk(reader, depth + 1);
            reader.leave();
        }
    }
}

} // namespace

// libgsf and GLib are built without frame pointers, so the fast unwinder
// stops at their first frame. Unwinding fully on every allocation makes a
// leak report (and a suppression) name the libgsf function responsible.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader reader;
    if (reader.openMemory({data, size}))
        walk(reader, 0);
    return 0;
}
