// Faults on purpose, with the crash-dump handler installed.
//
//     crash_probe        prints "ready", waits for a line on stdin, faults
//     crash_probe busy   faults while another thread loops in malloc/free
//
// It holds two markers that a dump with memory shows: one in .data and one
// built at run time on the heap (its text is nowhere else in memory).
#include "corvane/crashdump.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr char kKey = 0x5a;

template<std::size_t N>
constexpr std::array<char, N> encode(const char (&text)[N])
{
    std::array<char, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = char(text[i] ^ kKey);
    return out;
}

constexpr auto kHeapMarker = encode("CORVANE-HEAP-MARKER-4e2a");

} // namespace

// In .data: initialised and writable.
__attribute__((used)) char dataMarker[] = "CORVANE-DATA-MARKER-9c41";

extern "C" __attribute__((visibility("default"), noinline)) void crash_probe_fault_here()
{
    // Address 16 rather than null, which the undefined-behaviour checks of
    // a debug build would report before any fault.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

int main(int argc, char** argv)
{
    corvane::crashdump::InstallCrashDumpHandler("crash_probe", "1");

    auto* heap = static_cast<volatile char*>(std::malloc(kHeapMarker.size()));
    for (std::size_t i = 0; i < kHeapMarker.size(); ++i)
        heap[i] = char(kHeapMarker[i] ^ kKey);

    if (argc > 1 && std::strcmp(argv[1], "busy") == 0) {
        std::atomic<bool> started{false};
        std::thread([&started] {
            for (unsigned n = 0;; ++n) {
                void* p = std::malloc(16 + n % 4096);
                started.store(true);
                std::free(p);
            }
        }).detach();
        while (!started.load()) {
        }
        ::usleep(20000);
        crash_probe_fault_here();
    }

    // No stdio: it would allocate and map memory after the test has read
    // this process's maps.
    const char ready[] = "ready\n";
    if (::write(1, ready, sizeof ready - 1) < 0)
        return 2;
    char c = 0;
    while (::read(0, &c, 1) == 1 && c != '\n') {
    }
    crash_probe_fault_here();
    return 0;
}
