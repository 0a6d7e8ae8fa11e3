/*
 * Builds a compound file in memory and puts it on disk in one step. create() makes an empty
 * temporary file beside the target and a libgsf output tree over a memory sink; beginStorage(),
 * writeStream() and end() add to that tree, and commit() writes the sink's bytes to the temporary
 * file and renames it. The calls share one Impl, whose state admits work only between create() and
 * commit(). An error during that work goes through Impl::fail(), which drops everything and keeps
 * the Writer refusing until the next create().
 */
#include "corvane/storage.h"

#include "GObjectRef.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::storage {

using detail::GRef;

namespace {

// The longest name a directory entry holds, in UTF-16 units.
constexpr int maxNameUnits = 31;

std::string quoted(std::string_view name)
{
    return "\"" + std::string(name) + "\"";
}

std::string systemMessage(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Why `name` cannot name an entry, or an empty string when it can.
std::string nameProblem(std::string_view name)
{
    if (name.empty())
        return "An entry of a compound file needs a name.";
    // g_utf8_validate() also refuses NUL bytes inside the given length.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return "The name " + quoted(name) + " is not valid UTF-8.";
    // A code point from U+10000 up takes two units. Thirty letters and U+1F600 give 30 + 2 = 32
    // and are refused, while 31 times U+00E4 gives 31 and passes. The walk relies on the UTF-8
    // check above, since g_utf8_next_char() steps by the lead byte alone.
    int units = 0;
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p))
        units += g_utf8_get_char(p) >= 0x10000 ? 2 : 1;
    if (units > maxNameUnits)
        return "The name " + quoted(name) + " is longer than " + std::to_string(maxNameUnits) +
               " characters.";
    return {};
}

std::string outputMessage(GsfOutput* output, std::string_view fallback)
{
    const GError* err = gsf_output_error(output);
    return err && err->message && *err->message ? std::string(err->message)
                                                : std::string(fallback);
}

// write() may take only part of the data, so the loop moves on by what was accepted: 100000 bytes
// under a file size limit of 16384 give one short write, then an error. `error` is set only when
// the result is false.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

struct Writer::Impl {
    enum class State { Idle, Writing, Failed };

    // Idle before create() and after a commit, Writing while a file is built, Failed from the
    // first error until the next create().
    State state = State::Idle;
    std::string path;
    std::string tempPath;
    int fd = -1;
    GRef<GsfOutput> sink;             // the file's bytes, in memory until commit
    GRef<GsfOutfile> root;
    std::vector<GRef<GsfOutfile>> open; // storages begun and not yet ended
    std::string error;

    ~Impl() { discard(); }

    // Drops everything of the file in progress, the temporary file included.
    void discard()
    {
        // Releases the innermost storage first, then the root, then the sink it writes to. Each
        // field is reset on the way, so a second call finds nothing to do.
        while (!open.empty())
            open.pop_back();
        root.reset();
        sink.reset();
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        if (!tempPath.empty()) {
            ::unlink(tempPath.c_str());
            tempPath.clear();
        }
    }

    // Returns false in every case, so callers can return its result directly. The message is built
    // before the call, so it may still read from outputs that discard() then releases.
    bool fail(std::string message)
    {
        // The first failure names the cause; later calls only refuse.
        if (state != State::Failed) {
            error = std::move(message);
            state = State::Failed;
        }
        discard();
        return false;
    }

    // A call in Idle sets a message but leaves the state alone, so the Writer does not count as
    // failed.
    bool ready()
    {
        if (state == State::Writing)
            return true;
        if (state == State::Idle)
            error = "No compound file is being written.";
        return false;
    }

    GsfOutfile* current() const { return open.empty() ? root.get() : open.back().get(); }

    // Callers first check that a storage is open. It leaves the list before it is closed, so its
    // parent is current whatever the close returns, and the local reference keeps it alive until
    // its message is read.
    bool closeStorage()
    {
        GRef<GsfOutfile> storage = std::move(open.back());
        open.pop_back();
        if (!gsf_output_close(GSF_OUTPUT(storage.get())))
            return fail("Cannot write " + path + ": " +
                        outputMessage(GSF_OUTPUT(storage.get()), "a storage failed") + ".");
        return true;
    }

    bool createTemp()
    {
        namespace fs = std::filesystem;
        // The temporary file goes into the target's folder, so that rename() stays within one file
        // system. For data.inv its name looks like .data.inv.0badcafe.tmp.
        const fs::path target(path);
        const std::string base = target.filename().string();
        if (base.empty() || base == "." || base == "..")
            return fail("Cannot create " + path + ": it names no file.");
        std::random_device random;
        int error = 0;
        // O_EXCL refuses a name already taken, and only that case is worth another suffix; an
        // error such as a missing folder ends the loop at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            const std::string temp =
                (target.parent_path() / ("." + base + "." + suffix + ".tmp")).string();
            // 0666 lets the umask decide, as for any new file.
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                tempPath = temp;
                return true;
            }
            error = errno;
            if (error != EEXIST)
                break;
        }
        return fail("Cannot create " + path + ": " + systemMessage(error) + ".");
    }

    bool finish()
    {
        // The sink's bytes are complete only after the storages, the root and the sink itself are
        // closed, in this order.
        while (!open.empty())
            if (!closeStorage())
                return false;
        if (!gsf_output_close(GSF_OUTPUT(root.get())))
            return fail("Cannot write " + path + ": " +
                        outputMessage(GSF_OUTPUT(root.get()), "the directory failed") + ".");
        if (!gsf_output_is_closed(sink.get()) && !gsf_output_close(sink.get()))
            return fail("Cannot write " + path + ": " + outputMessage(sink.get(), "") + ".");

        const auto* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
        const auto size = static_cast<std::size_t>(gsf_output_size(sink.get()));
        // A full disk may only show at fsync() or close(); the file is
        // renamed into place only after all three succeeded.
        int error = 0;
        if (!writeAll(fd, bytes, size, error))
            return fail("Cannot write " + path + ": " + systemMessage(error) + ".");
        if (::fsync(fd) != 0)
            return fail("Cannot write " + path + ": " + systemMessage(errno) + ".");
        const int closing = ::close(fd);
        // Cleared before the result is looked at, so that discard() does not close the same
        // descriptor number a second time.
        fd = -1;
        if (closing != 0)
            return fail("Cannot write " + path + ": " + systemMessage(errno) + ".");
        if (::rename(tempPath.c_str(), path.c_str()) != 0)
            return fail("Cannot save " + path + ": " + systemMessage(errno) + ".");
        // After the rename the temporary name is no longer ours, so discard() must not unlink it.
        tempPath.clear();
        discard();
        state = State::Idle;
        return true;
    }
};

Writer::Writer() : d(std::make_unique<Impl>()) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

bool Writer::create(const std::string& path)
{
    detail::ensureGsf();
    d->discard();
    // Set before createTemp(), because fail() would keep the previous file's message while the
    // state is still Failed.
    d->state = Impl::State::Writing;
    d->error.clear();
    d->path = path;
    if (!d->createTemp())
        return false;
    d->sink.reset(gsf_output_memory_new());
    d->root.reset(gsf_outfile_msole_new(d->sink.get()));
    if (!d->sink || !d->root)
        return d->fail("Cannot create " + path + ": out of memory.");
    return true;
}

bool Writer::beginStorage(std::string_view name)
{
    if (!d->ready())
        return false;
    if (std::string problem = nameProblem(name); !problem.empty())
        return d->fail(std::move(problem));
    const std::string n(name);
    GsfOutput* child = gsf_outfile_new_child(d->current(), n.c_str(), TRUE);
    if (!child)
        return d->fail("Cannot write " + d->path + ": storage " + quoted(name) +
                       " cannot be added.");
    d->open.emplace_back(GSF_OUTFILE(child));
    return true;
}

bool Writer::end()
{
    if (!d->ready())
        return false;
    if (d->open.empty())
        return d->fail("Cannot write " + d->path + ": no storage is open to be finished.");
    return d->closeStorage();
}

bool Writer::writeStream(std::string_view name, std::span<const std::uint8_t> bytes)
{
    if (!d->ready())
        return false;
    if (std::string problem = nameProblem(name); !problem.empty())
        return d->fail(std::move(problem));
    const std::string n(name);
    GRef<GsfOutput> child(gsf_outfile_new_child(d->current(), n.c_str(), FALSE));
    if (!child)
        return d->fail("Cannot write " + d->path + ": stream " + quoted(name) +
                       " cannot be added.");
    // An empty stream is only opened and closed, which still gives it an entry.
    if (!bytes.empty() && !gsf_output_write(child.get(), bytes.size(), bytes.data()))
        return d->fail("Cannot write " + d->path + ": " +
                       outputMessage(child.get(), "stream " + quoted(name) + " failed") + ".");
    if (!gsf_output_close(child.get()))
        return d->fail("Cannot write " + d->path + ": " +
                       outputMessage(child.get(), "stream " + quoted(name) + " failed") + ".");
    return true;
}

bool Writer::commit()
{
    if (!d->ready())
        return false;
    return d->finish();
}

const std::string& Writer::error() const
{
    return d->error;
}

} // namespace corvane::storage
