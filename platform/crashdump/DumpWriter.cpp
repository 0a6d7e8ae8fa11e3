// The dump itself. Everything here runs inside a signal handler: only
// async-signal-safe calls, no allocation, no locale, no stdio. Buffers are
// static; the handler lets one crash at a time in.
#include "corvane/crashdump.h"

#include "DumpState.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::crashdump {

namespace {

constexpr char kExtension[] = ".dmp";

// Writes `value` as 16 lower-case hexadecimal digits (no terminator).
void hexDigits(char* dst, std::uint64_t value)
{
    // Fills from the right, lowest digit first: 0x2f ends in "2f" after fourteen zeros. The fixed
    // width lets writeSection() overwrite an address in place.
    for (int i = 15; i >= 0; --i) {
        dst[i] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    }
}

// Text output through a static buffer. A failed write marks the dump as
// not written.
struct Out {
    int fd = -1;
    bool failed = false;
    std::size_t used = 0;
    char buffer[8192];

    // Empties the buffer, going on after short writes and interrupted calls. The buffer counts as
    // empty even after an error, because put() would otherwise find no room and loop forever.
    void flush()
    {
        std::size_t done = 0;
        while (done < used) {
            const ssize_t n = ::write(fd, buffer + done, used - done);
            if (n > 0) {
                done += std::size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                failed = true;
                break;
            }
        }
        used = 0;
    }
    // Text longer than the free room is split: with 8000 bytes used, 300 more become 192, a flush
    // and 108. The last part stays in the buffer until the next flush().
    void put(const char* text, std::size_t size)
    {
        while (size > 0) {
            if (used == sizeof buffer)
                flush();
            const std::size_t n = size < sizeof buffer - used ? size : sizeof buffer - used;
            std::memcpy(buffer + used, text, n);
            used += n;
            text += n;
            size -= n;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void putChar(char c) { put(&c, 1); }
    void putDec(std::uint64_t value)
    {
        // Digits come out lowest first and are sent in reverse; the largest 64-bit value has 20.
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            putChar(digits[--n]);
    }
    void putSigned(std::int64_t value)
    {
        if (value < 0) {
            putChar('-');
            // Negating as unsigned also works for the smallest 64-bit value, which has no positive
            // counterpart.
            putDec(std::uint64_t(0) - std::uint64_t(value));
        } else {
            putDec(std::uint64_t(value));
        }
    }
    // Lower-case hexadecimal, 16 digits.
    void putHex(std::uint64_t value)
    {
        char digits[16];
        hexDigits(digits, value);
        put(digits, sizeof digits);
    }
    void line(const char* key, std::uint64_t value)
    {
        put(key);
        putChar(' ');
        putDec(value);
        putChar('\n');
    }
};

Out out;
// Holds the oldest dump's name while prune() runs and then the new dump's name, so the two uses
// must not overlap.
char nameBuffer[64];
char dirBuffer[32768];
char mapsBuffer[16384];
char lineBuffer[PATH_MAX + 256];
// One byte per page from mincore(). With 4096-byte pages one filling covers 256 MiB.
unsigned char residency[65536];
void* frames[128];

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilTime civilFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds towards zero, so times before 1970 are moved to the day before: -1 becomes
    // day -1 with 86399 seconds, 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts from 1 March of year 0 instead, so that a leap day is the last day of its year. An
    // era is 400 years, 146097 days, and repeats exactly; the adjustment for negative days makes
    // the division round down.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    // Takes the leap days out before dividing by 365. Day 1460, the 29 February that closes the
    // fourth year, gives 1459 / 365 = 3; without the correction it would be 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, and five of them from there have 153 days. Day 305 of the year
    // gives mp = 1527 / 153 = 9, which is December, and day 305 - 275 + 1 = 31.
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime t{};
    t.day = doy - (153 * mp + 2) / 5 + 1;
    t.month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so the calendar year is
    // one higher.
    t.year = std::int64_t(yoe) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = unsigned(rest / 3600);
    t.minute = unsigned(rest / 60 % 60);
    t.second = unsigned(rest % 60);
    return t;
}

// Appends decimal digits of `value` to buf at *pos, without leading zeros.
void appendDec(char* buf, std::size_t size, std::size_t* pos, std::uint64_t value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && *pos + 1 < size)
        buf[(*pos)++] = digits[--n];
    buf[*pos] = '\0';
}

void appendText(char* buf, std::size_t size, std::size_t* pos, const char* text)
{
    while (*text && *pos + 1 < size)
        buf[(*pos)++] = *text++;
    buf[*pos] = '\0';
}

// Compares the end of the name without regard to ASCII case, so "A.DMP" counts. A bare ".dmp" does
// not. The part before the extension is not looked at: prune() counts and deletes such files
// whatever their prefix.
bool isDumpName(const char* name)
{
    const std::size_t n = std::strlen(name);
    const std::size_t e = sizeof kExtension - 1;
    if (n <= e)
        return false;
    for (std::size_t i = 0; i < e; ++i) {
        char c = name[n - e + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kExtension[i])
            return false;
    }
    return true;
}

struct Dirent64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Calls visit(name, stat) for each regular dump file of the folder.
template<class Visit>
void forEachDump(int dir, Visit visit)
{
    ::lseek(dir, 0, SEEK_SET);
    // The raw call is used because opendir() allocates memory. The rewind above lets prune() walk
    // the same descriptor again and again.
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, dirBuffer, sizeof dirBuffer);
        if (n <= 0)
            return;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const Dirent64*>(dirBuffer + at);
            at += entry->reclen;
            if (!isDumpName(entry->name))
                continue;
            struct stat st {};
            if (::fstatat(dir, entry->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
            visit(entry->name, st);
        }
    }
}

// Deletes the oldest dumps (by modification time, then name) so that with
// the new one the folder holds at most `keep` dumps.
void prune(int dir, unsigned keep)
{
    long count = 0;
    forEachDump(dir, [&count](const char*, const struct stat&) { ++count; });
    // One more than the surplus, to make room for the new dump: 10 files with keep 10 remove 1.
    // Fewer files than keep give zero or less, and nothing is deleted.
    for (long remove = count - long(keep) + 1; remove > 0; --remove) {
        // Without memory to sort a list, each round walks the whole folder for the single oldest
        // file and deletes it.
        bool found = false;
        timespec oldest{};
        forEachDump(dir, [&](const char* name, const struct stat& st) {
            const timespec& m = st.st_mtim;
            const bool older = !found || m.tv_sec < oldest.tv_sec
                               || (m.tv_sec == oldest.tv_sec
                                   && (m.tv_nsec < oldest.tv_nsec
                                       || (m.tv_nsec == oldest.tv_nsec
                                           && std::strcmp(name, nameBuffer) < 0)));
            if (older) {
                found = true;
                oldest = m;
                std::size_t pos = 0;
                appendText(nameBuffer, sizeof nameBuffer, &pos, name);
            }
        });
        // With keep 0 the count asks for one round more than there are files; the round that finds
        // none ends it. A failed delete also ends it, as the next round would pick the same file.
        if (!found || ::unlinkat(dir, nameBuffer, 0) != 0)
            return;
    }
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// The time is the local civil time, with the offset in seconds behind it: one hour east of UTC is
// written as "utc+3600". Without info the code and address are written as 0.
void writeHeader(int signal, const siginfo_t* info, const CivilTime& t, long offset)
{
    const detail::DumpState& s = detail::state();
    out.put("crash dump\n");
    out.put("product ");
    out.put(s.product);
    out.put("\nversion ");
    out.put(s.version);
    out.put("\ntime ");
    out.putSigned(t.year);
    for (const unsigned part : {t.month, t.day, t.hour, t.minute, t.second}) {
        out.putChar('-');
        out.putDec(part);
    }
    out.put(" utc");
    out.putChar(offset < 0 ? '-' : '+');
    out.putDec(std::uint64_t(offset < 0 ? -offset : offset));
    out.putChar('\n');
    out.line("pid", std::uint64_t(::getpid()));
    out.line("tid", std::uint64_t(::syscall(SYS_gettid)));
    out.put("signal ");
    out.putDec(std::uint64_t(signal));
    out.putChar(' ');
    out.put(signalName(signal));
    out.putChar('\n');
    out.put("code ");
    out.putSigned(info ? info->si_code : 0);
    out.put("\naddress 0x");
    out.putHex(info ? std::uint64_t(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0);
    out.putChar('\n');
}

void writeRegisters(const void* context)
{
    out.put("== registers\n");
#if defined(__x86_64__)
    static const char* const names[] = {"r8",  "r9",  "r10", "r11",    "r12", "r13",
                                        "r14", "r15", "rdi", "rsi",    "rbp", "rbx",
                                        "rdx", "rax", "rcx", "rsp",    "rip", "eflags",
                                        "csgsfs", "err", "trapno", "oldmask", "cr2"};
    // Catches a change in the number of registers but not in their order: names must follow the
    // index order of gregs.
    static_assert(sizeof names / sizeof names[0] == NGREG);
    if (context) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        for (int i = 0; i < NGREG; ++i) {
            out.put(names[i]);
            out.put(" 0x");
            out.putHex(std::uint64_t(uc->uc_mcontext.gregs[i]));
            out.putChar('\n');
        }
    }
#else
    (void)context;
#endif
}

void writeBacktrace()
{
    out.put("== backtrace\n");
    // backtrace_symbols_fd() writes straight to the descriptor, so buffered text has to go out
    // first or it would land after the frames.
    out.flush();
    const int n = ::backtrace(frames, int(sizeof frames / sizeof frames[0]));
    ::backtrace_symbols_fd(frames, n, out.fd);
}

void writeMaps()
{
    out.put("== maps\n");
    out.flush();
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    for (;;) {
        const ssize_t n = ::read(maps, mapsBuffer, sizeof mapsBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.put(mapsBuffer, std::size_t(n));
    }
    ::close(maps);
    out.flush();
}

// One section: "memory <start> <end>\n" (16 hex digits each) and then the
// bytes. Bytes that cannot be read (EFAULT) end the section there; the
// rest of the range continues after the unreadable page.
void writeSection(std::uintptr_t start, std::uintptr_t end)
{
    char header[7 + 16 + 1 + 16 + 1];
    while (start < end && !out.failed) {
        // An empty buffer and the current file position belong together here: the header then
        // starts at out.buffer[0] and at file offset `at`, where it can be corrected later.
        out.flush();
        const off_t at = ::lseek(out.fd, 0, SEEK_CUR);
        out.put("memory ");
        out.putHex(start);
        out.putChar(' ');
        out.putHex(end);
        out.putChar('\n');
        std::memcpy(header, out.buffer, sizeof header);
        out.flush();
        std::uintptr_t p = start;
        bool fault = false;
        while (p < end) {
            const std::size_t chunk = end - p < (std::size_t(1) << 30) ? end - p : std::size_t(1) << 30;
            // A raw system call: the kernel reports unreadable memory as
            // EFAULT, where a wrapper that checks the buffer would not.
            const long n = ::syscall(SYS_write, out.fd, reinterpret_cast<const void*>(p), chunk);
            if (n > 0) {
                p += std::uintptr_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EFAULT) {
                fault = true;
                break;
            } else {
                out.failed = true;
                return;
            }
        }
        if (!fault)
            return;
        if (p == start) {
            // Nothing readable: take the header back.
            ::ftruncate(out.fd, at);
            ::lseek(out.fd, at, SEEK_SET);
        } else {
            // Correct the end in the header to what was written.
            hexDigits(header + 7 + 16 + 1, p);
            ::pwrite(out.fd, header, sizeof header, at);
        }
        const std::uintptr_t page = detail::state().pageSize;
        // Rounds down to the page and adds one, which needs a page size that is a power of two:
        // with 4096, a fault at 0x7010 or 0x7000 goes on at 0x8000.
        start = (p & ~(page - 1)) + page;
    }
}

// Writes the resident pages of [start, end) as sections; pages that were
// never touched (reserved address space, which may be huge) are left out.
void writeRange(std::uintptr_t start, std::uintptr_t end)
{
    const std::size_t pageSize = detail::state().pageSize;
    // Both outlive the window loop, so a run of resident pages that crosses from one filling of
    // residency into the next stays one section.
    std::uintptr_t runStart = 0;
    bool inRun = false;
    for (std::uintptr_t at = start; at < end && !out.failed;) {
        const std::size_t left = (end - at + pageSize - 1) / pageSize;
        const std::size_t pages = left < sizeof residency ? left : sizeof residency;
        const std::size_t length = pages * pageSize;
        // Where residency cannot be asked, the range is left out rather
        // than risking a write of unbounded reserved space.
        const bool known = ::mincore(reinterpret_cast<void*>(at), length, residency) == 0;
        for (std::size_t i = 0; i < pages; ++i) {
            // Eight pages at a time while nothing changes: reserved space
            // can be terabytes.
            if (known && i + 8 <= pages) {
                std::uint64_t word;
                std::memcpy(&word, residency + i, sizeof word);
                // Only the lowest bit of each byte tells about residency. The mask keeps that bit
                // for eight pages, and the step is taken only if all eight agree with the current
                // state.
                const std::uint64_t bits = word & 0x0101010101010101ull;
                if (bits == (inRun ? 0x0101010101010101ull : 0)) {
                    i += 7;
                    continue;
                }
            }
            // When mincore() failed, each page of the window counts as absent, which also closes
            // an open run.
            const bool resident = known && (residency[i] & 1);
            const std::uintptr_t page = at + i * pageSize;
            if (resident && !inRun) {
                runStart = page;
                inRun = true;
            } else if (!resident && inRun) {
                writeSection(runStart, page);
                inRun = false;
            }
        }
        at += length;
    }
    // A run that reaches the end of the range has no absent page after it to close it.
    if (inRun)
        writeSection(runStart, end);
}

bool parseHex(const char*& p, std::uintptr_t* value)
{
    std::uintptr_t v = 0;
    const char* begin = p;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + std::uintptr_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + std::uintptr_t(c - 'a' + 10);
        else
            break;
    }
    *value = v;
    return p != begin;
}

// Which flags a line of /proc/self/maps matches.
unsigned mappingFlags(const char* line, std::uintptr_t* start, std::uintptr_t* end)
{
    // The line reads start-end, permissions, offset, device, inode and path. For "1000-3000 rw-p 0
    // 00:00 0" the result is 0x2 | 0x200 = 0x202.
    const char* p = line;
    if (!parseHex(p, start) || *p++ != '-' || !parseHex(p, end) || *p++ != ' ')
        return 0;
    const char perms[4] = {p[0], p[1], p[2], p[3]};
    p += 4;
    // Skip offset and device, then read the inode.
    for (int field = 0; field < 2; ++field) {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    while (*p == ' ')
        ++p;
    bool fileBacked = false;
    while (*p >= '0' && *p <= '9') {
        if (*p != '0')
            fileBacked = true;
        ++p;
    }
    const bool readable = perms[0] == 'r';
    const bool writable = perms[1] == 'w';
    const bool isPrivate = perms[3] == 'p';
    unsigned flags = 0;
    // The bits overlap: a private, readable and writable file mapping gets 0x203. writeMemory()
    // takes a mapping as soon as one of its bits is wanted.
    if (writable && fileBacked)
        flags |= 0x1;
    if (readable)
        flags |= 0x2;
    if (readable && writable && isPrivate)
        flags |= 0x200;
    return flags;
}

void writeMemory(unsigned wanted)
{
    out.put("== memory\n");
    out.flush();
    if (wanted == 0)
        return;
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    // Lines are collected from the reads one at a time; a line too long for
    // the buffer is cut, which keeps its addresses and permissions.
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(maps, mapsBuffer, sizeof mapsBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !out.failed; ++i) {
            const char c = mapsBuffer[i];
            if (c != '\n') {
                // used is kept across reads, so a line split between two of them is joined.
                if (used + 1 < sizeof lineBuffer)
                    lineBuffer[used++] = c;
                continue;
            }
            lineBuffer[used] = '\0';
            std::uintptr_t start = 0, end = 0;
            if (mappingFlags(lineBuffer, &start, &end) & wanted)
                writeRange(start, end);
            used = 0;
        }
    }
    ::close(maps);
}

} // namespace

// Returns 1 when the writes went through and 0 otherwise. On 1 the signal handler sets the core
// file limit to 0; on 0 it leaves the limit alone, so the system can still write a core.
int WriteCrashDump(int signal, const siginfo_t* info, const void* context)
{
    const detail::DumpState& s = detail::state();
    if (s.programFolder[0] == '\0')
        return 0;
    const int folder = ::open(s.programFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    ::mkdirat(folder, "dump", 0755);
    const int dir = ::openat(folder, "dump", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    if (dir < 0)
        return 0;

    // Has to come before the name is built, because prune() uses nameBuffer for the files it
    // deletes.
    prune(dir, s.dumpCount);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long offset = s.utcOffset.load(std::memory_order_relaxed);
    const CivilTime t = civilFromSeconds(std::int64_t(now.tv_sec) + offset);
    std::size_t pos = 0;
    appendText(nameBuffer, sizeof nameBuffer, &pos, s.prefix);
    appendText(nameBuffer, sizeof nameBuffer, &pos, "_");
    appendDec(nameBuffer, sizeof nameBuffer, &pos, std::uint64_t(t.year));
    // Parts have no leading zeros, as in "Pellion7_2024-3-5-14-7-9.dmp", so names do not sort by
    // time; prune() goes by modification time.
    for (const unsigned part : {t.month, t.day, t.hour, t.minute, t.second}) {
        appendText(nameBuffer, sizeof nameBuffer, &pos, "-");
        appendDec(nameBuffer, sizeof nameBuffer, &pos, part);
    }
    appendText(nameBuffer, sizeof nameBuffer, &pos, kExtension);

    const int fd = ::openat(dir, nameBuffer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return 0;
    out.fd = fd;
    out.failed = false;
    out.used = 0;
    writeHeader(signal, info, t, offset);
    writeRegisters(context);
    writeBacktrace();
    writeMaps();
    writeMemory(s.memoryFlags);
    out.put("== end\n");
    // failed is read after this last flush, since the final buffer may be the one that cannot be
    // written.
    out.flush();
    ::close(fd);
    return out.failed ? 0 : 1;
}

} // namespace corvane::crashdump
