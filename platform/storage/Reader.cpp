#include "corvane/storage.h"

#include "GObjectRef.h"

#include "corvane/text.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::storage {

using detail::ErrorSlot;
using detail::GRef;

namespace {

// Reads are cut into pieces of this size, so that the part of a stream in
// front of a damaged block is still delivered.
constexpr std::size_t readChunk = 4096;

// libgsf's own lookup by name is case-sensitive; this walks the names.
int findChild(GsfInfile* dir, std::string_view name)
{
    int loose = -1;
    const int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
        const char* stored = gsf_infile_name_by_index(dir, i);
        if (!stored)
            continue;
        if (name == stored)
            return i;
        if (loose < 0 && text::equalsNoCase(name, stored))
            loose = i;
    }
    return loose;
}

bool isStorage(GsfInput* child)
{
    // A stream of a compound file is an infile too, but one without a list
    // of children.
    return GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
}

// Files up to this size are read into memory in one go. libgsf's file input
// seeks and reads sector by sector, and those system calls cost more than
// reading the whole of a small file; larger files keep the file input.
constexpr off_t wholeFileLimit = 64 * 1024 * 1024;

// The file as a libgsf input, or null with `error` set. The file is opened
// without blocking (a FIFO would otherwise wait for a writer for good) and
// refused unless it is a regular file; small files are read whole into
// memory, larger ones are read through the descriptor already open, so the
// file checked is the file read.
GsfInput* openFileInput(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = "it is not a regular file";
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0
             || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = std::strerror(errno);
    if (!error.empty()) {
        ::close(fd);
        return nullptr;
    }
    if (st.st_size > wholeFileLimit) {
        FILE* file = ::fdopen(fd, "rb");
        if (!file) {
            error = std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        // The input closes the stream when it is done.
        GsfInput* input = gsf_input_stdio_new_FILE(path.c_str(), file, FALSE);
        if (!input) {
            std::fclose(file);
            error = "it cannot be read";
        }
        return input;
    }
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    auto* data = static_cast<guint8*>(g_malloc(capacity));
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            capacity *= 2;
            data = static_cast<guint8*>(g_realloc(data, capacity));
        }
        const ssize_t n = ::read(fd, data + size, capacity - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            g_free(data);
            ::close(fd);
            return nullptr;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The input takes over the buffer.
    return gsf_input_memory_new(data, static_cast<gsf_off_t>(size), TRUE);
}

std::string quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

} // namespace

// ---------------------------------------------------------------------------
// Stream

struct Stream::Impl {
    GRef<GsfInput> input;
    bool broken = false; // a read failed: the rest of the file is not readable
};

Stream::Stream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

std::uint64_t Stream::size() const
{
    const gsf_off_t size = gsf_input_size(d->input.get());
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::size_t Stream::read(std::span<std::uint8_t> out)
{
    std::size_t got = 0;
    while (got < out.size() && !d->broken) {
        const gsf_off_t remaining = gsf_input_remaining(d->input.get());
        if (remaining <= 0)
            break;
        // gsf_input_read() refuses a request longer than what is left.
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>({out.size() - got, static_cast<std::uint64_t>(remaining),
                                     readChunk}));
        if (!gsf_input_read(d->input.get(), chunk, out.data() + got)) {
            // libgsf may have copied some blocks of the chunk before it met
            // the damaged one; none of them count, so none may show.
            std::fill_n(out.data() + got, chunk, std::uint8_t{0});
            d->broken = true;
            break;
        }
        got += chunk;
    }
    return got;
}

FilledRead Stream::readFilled(std::size_t n)
{
    FilledRead result;
    result.bytes.assign(n, 0);
    result.real = read(result.bytes);
    return result;
}

// ---------------------------------------------------------------------------
// Reader

struct Reader::Impl {
    // The root storage first, then each storage entered.
    std::vector<GRef<GsfInfile>> storages;
    std::vector<std::string> names; // names of the entered storages, as stored
    std::string error;

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    bool adopt(GRef<GsfInput> input, const std::string& what)
    {
        ErrorSlot err;
        GRef<GsfInfile> root(gsf_infile_msole_new(input.get(), err.out()));
        if (!root)
            return fail("Cannot read " + what + ": " +
                        err.message("it is not a compound file") + ".");
        storages.push_back(std::move(root));
        return true;
    }

    GsfInfile* current() const { return storages.back().get(); }

    std::string where() const
    {
        if (names.empty())
            return "the root storage";
        std::string path;
        for (const std::string& n : names)
            path += (path.empty() ? "" : "/") + n;
        return "storage " + quoted(path);
    }

    // Opens the child `name` of the current storage.
    GRef<GsfInput> openChild(std::string_view name)
    {
        if (storages.empty()) {
            fail("No compound file is open.");
            return nullptr;
        }
        const int index = findChild(current(), name);
        if (index < 0) {
            fail("There is no " + quoted(name) + " in " + where() + ".");
            return nullptr;
        }
        GRef<GsfInput> child(gsf_infile_child_by_index(current(), index));
        if (!child)
            fail(quoted(name) + " in " + where() + " cannot be read: the file is damaged.");
        return child;
    }
};

Reader::Reader() : d(std::make_unique<Impl>()) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

bool Reader::open(const std::string& path)
{
    detail::ensureGsf();
    close();
    std::string error;
    GRef<GsfInput> input(openFileInput(path, error));
    if (!input)
        return d->fail("Cannot open " + path + ": " + error + ".");
    return d->adopt(std::move(input), path);
}

bool Reader::openMemory(std::span<const std::uint8_t> bytes)
{
    detail::ensureGsf();
    close();
    if (bytes.empty())
        return d->fail("Cannot read the data: it is empty.");
    GRef<GsfInput> input(
        gsf_input_memory_new_clone(bytes.data(), static_cast<gsf_off_t>(bytes.size())));
    if (!input)
        return d->fail("Cannot read the data: out of memory.");
    return d->adopt(std::move(input), "the data");
}

void Reader::close()
{
    // Children before their parents.
    while (!d->storages.empty())
        d->storages.pop_back();
    d->names.clear();
}

bool Reader::isOpen() const
{
    return !d->storages.empty();
}

bool Reader::enter(std::string_view name)
{
    GRef<GsfInput> child = d->openChild(name);
    if (!child)
        return false;
    if (!isStorage(child.get()))
        return d->fail(quoted(name) + " in " + d->where() + " is a stream, not a storage.");
    d->names.emplace_back(gsf_input_name(child.get()) ? gsf_input_name(child.get())
                                                      : std::string(name));
    d->storages.emplace_back(GSF_INFILE(child.release()));
    return true;
}

bool Reader::leave()
{
    if (d->storages.size() <= 1)
        return d->fail(d->storages.empty() ? "No compound file is open."
                                           : "The root storage has no parent.");
    d->storages.pop_back();
    d->names.pop_back();
    return true;
}

std::vector<Entry> Reader::children() const
{
    std::vector<Entry> entries;
    if (d->storages.empty())
        return entries;
    GsfInfile* dir = d->current();
    const int count = gsf_infile_num_children(dir);
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(dir, i);
        GRef<GsfInput> child(gsf_infile_child_by_index(dir, i));
        // libgsf opens a storage without reading anything, so a child that
        // cannot be opened is a stream whose data is damaged; stream() then
        // says so.
        const EntryKind kind = child && isStorage(child.get()) ? EntryKind::Storage
                                                               : EntryKind::Stream;
        entries.push_back({name ? name : "", kind});
    }
    return entries;
}

std::optional<Stream> Reader::stream(std::string_view name)
{
    GRef<GsfInput> child = d->openChild(name);
    if (!child)
        return std::nullopt;
    if (isStorage(child.get())) {
        d->fail(quoted(name) + " in " + d->where() + " is a storage, not a stream.");
        return std::nullopt;
    }
    auto impl = std::make_unique<Stream::Impl>();
    impl->input = std::move(child);
    return Stream(std::move(impl));
}

const std::string& Reader::error() const
{
    return d->error;
}

} // namespace corvane::storage
