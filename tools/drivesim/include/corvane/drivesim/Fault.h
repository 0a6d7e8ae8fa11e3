// What a simulated station does to a request instead of answering it
// normally, written as one line of text (the same text on the command line,
// on standard input and in a model's "sim" member):
//
//     KIND [ARGUMENT] [at ADDRESS[-ADDRESS]] [on read|write] [count N] [after N]
//
//     silence                no reply at all
//     delay MS               the normal reply, MS milliseconds late
//     exception CODE         an exception reply with CODE (1 to 255)
//     bad-crc                the reply with its CRC spoiled (RTU)
//     short [N]              only the first N bytes of the reply (default:
//                            all but the last byte)
//     split MS               the reply in two writes, MS milliseconds apart
//     mbap-length N          the reply with N in its MBAP length field (TCP)
//     raw HEX                these bytes in place of the reply ("0183025bc0")
//     close                  the connection closed, nothing sent (TCP)
//     trip CODE              the drive trips: trip code register := CODE and
//                            status word bits 12-15 := 8 (until reset)
//     warning CODE           a warning: warning code register := CODE and
//                            status word bits 12-15 := 4 (until reset)
//     answer V               reads answer V (0 to 65535) for the addresses
//                            it covers, whatever was written there (a drive
//                            that normalises a value); writes are served as
//                            usual and do not count
//
// `at` limits a request fault to requests touching those program addresses;
// `on` to reads (function 3) or writes (function 6) only;
// `count` ends it after N requests it took (otherwise it lasts until the
// station's faults are cleared); `after` lets the station's next N requests
// (any of them) pass untouched before it takes any, so "silence after 40"
// ends a drive at its 41st request. Numbers are decimal or 0x-hex. Trip and
// warning take effect at once and take neither option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::drivesim {

struct Fault {
    enum class Kind {
        Silence,
        Delay,
        Exception,
        BadCrc,
        Short,
        Split,
        MbapLength,
        Raw,
        Close,
        Trip,
        Warning,
        Answer,
    };

    Kind kind = Kind::Silence;
    // Delay and split: milliseconds; exception, trip, warning: the code;
    // short: bytes kept (-1: all but the last); mbap-length: the field;
    // answer: the value reads answer.
    int value = 0;
    std::vector<std::uint8_t> bytes; // raw
    bool anyAddress = true;
    std::uint16_t first = 0; // program addresses, inclusive, when !anyAddress
    std::uint16_t last = 0xFFFF;
    int count = 0; // requests it takes; 0: until cleared
    int after = 0; // the station's requests it lets pass first
    // Which requests it takes: any function, reads (3) or writes (6) only.
    enum class Access { Any, Read, Write };
    Access on = Access::Any;

    // Throws std::invalid_argument with the reason when the text is not a fault.
    static Fault parse(std::string_view text);
    // The text parse() reads back to this fault.
    std::string text() const;

    // Faults only meaningful on one bus.
    bool tcpOnly() const { return kind == Kind::MbapLength || kind == Kind::Close; }
    bool rtuOnly() const { return kind == Kind::BadCrc; }
    // Trip and warning change the image instead of a request.
    bool changesImage() const { return kind == Kind::Trip || kind == Kind::Warning; }
};

// Parses a number written in decimal or as 0x-hex; throws
// std::invalid_argument naming `what` when it is not one.
long parseNumber(std::string_view text, std::string_view what);

} // namespace corvane::drivesim
