// The registers of one simulated drive, by program address, as a station
// starts with them: served addresses with their first values, the moving
// ones, and the addresses with a behaviour of their own. Every address not
// in `registers` (or a motion) answers exception 2.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::drivesim {

// Fixed addresses of every drive.
inline constexpr std::uint16_t modelCodeAddress = 0x300;
inline constexpr std::uint16_t capacityAddress = 0x301;
inline constexpr std::uint16_t voltageAddress = 0x302;
inline constexpr std::uint16_t dataFileVersionAddress = 0x303;
inline constexpr std::uint16_t statusWordAddress = 0x305;
inline constexpr std::uint16_t runCommandAddress = 0x382;
inline constexpr std::uint16_t codeVersionAddress = 0xE0B;

// Values written to the run command, and what they do to the status word:
// bits 0-3 := 1 (forward), 2 (reverse) or 0 (stop); reset clears bits 12-15
// and the trip and warning codes.
inline constexpr int runForward = 3;
inline constexpr int runReverse = 1;
inline constexpr int runStop = 0;
inline constexpr int runReset = 4;

// Pole word with 4 poles for both motors (bits 0-5 motor 1, 6-11 motor 2).
inline constexpr std::uint16_t defaultPoleWord = 4 | 4 << 6;

enum class MotionKind {
    Wave,     // min ... max and back over periodMs, by the simulator's clock
    Tagged,   // taggedValue(station tag, address, reads so far)
    Constant, // min
};

struct Motion {
    std::uint16_t address = 0;
    MotionKind kind = MotionKind::Wave;
    int min = 0;
    int max = 0;
    int periodMs = 20000;
};

// A tagged register reads as its station's tag (bits 15-11), the low 3 bits
// of its address (bits 10-8) and the number of reads it has served, modulo
// 256 (bits 7-0): a value filed under another station or address, or a stale
// one, is recognisable. Addresses of one station's tagged motions should
// differ in their low 3 bits.
constexpr std::uint16_t taggedValue(int stationTag, std::uint16_t address, int counter)
{
    return static_cast<std::uint16_t>((stationTag & 0x1F) << 11 | (address & 0x7) << 8
                                      | (counter & 0xFF));
}

struct TaggedParts {
    int stationTag = 0;
    int addressBits = 0;
    int counter = 0;
};

constexpr TaggedParts splitTagged(std::uint16_t value)
{
    return {value >> 11 & 0x1F, value >> 8 & 0x7, value & 0xFF};
}

// What a parameter takes from a write (function 6); a write it refuses is
// answered with exception 3 and changes nothing.
struct WriteLimit {
    int min = 0;
    int max = 0;
    bool signed16 = false;   // the word is a signed 16-bit number (display type 0)
    bool zeroPasses = false; // attribute 0x4: 0 passes whatever the range
    bool readOnly = false;   // attribute 0x1: every write is refused

    bool accepts(std::uint16_t word) const
    {
        if (readOnly)
            return false;
        const int v = signed16 ? static_cast<std::int16_t>(word) : static_cast<int>(word);
        return (v >= min && v <= max) || (v == 0 && zeroPasses);
    }
};

struct StationImage {
    // Served addresses and their first values (16 bits; set() masks).
    std::map<std::uint16_t, std::uint16_t> registers;
    // Moving addresses (served as well, whether in `registers` or not).
    std::vector<Motion> motions;
    // Writes to the pole word are counted.
    std::optional<std::uint16_t> poleWordAddress;
    // Where trip and warning faults put their codes.
    std::optional<std::uint16_t> tripCodeAddress;
    std::optional<std::uint16_t> warningCodeAddress;
    // The limits of the parameters, by program address; writes elsewhere
    // are taken as they come. Empty: no range checks.
    std::map<std::uint16_t, WriteLimit> limits;
    // Fault texts (Fault::parse) in force from the start.
    std::vector<std::string> faults;
    // What the station simulates, for messages ("RK4 1.03").
    std::string description;

    void set(std::uint16_t address, int value)
    {
        registers[address] = static_cast<std::uint16_t>(value & 0xFFFF);
    }
};

// Reads a model description and builds the image of a drive of that model
// running code version `codeVersion` ("1.03"; empty: the newest version).
// Throws std::runtime_error with the reason.
StationImage loadStationImage(const std::filesystem::path& description,
                              const std::string& codeVersion = {});

} // namespace corvane::drivesim
