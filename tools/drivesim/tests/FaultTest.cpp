/*
 * Pins down the text form of a fault in both directions. One test parses valid texts, compares the
 * resulting fields and turns the fault back into text, which must match the canonical spelling.
 * The other feeds in malformed or contradictory texts and expects std::invalid_argument for each.
 * Nothing here needs a simulator or a station, so a failure points at the parser or the writer
 * alone.
 */
#include "corvane/drivesim/Fault.h"

#include <gtest/gtest.h>

#include <stdexcept>

using corvane::drivesim::Fault;

TEST(DriveSimFault, TextReadsBackToItself)
{
    // text, kind, value, range, count
    struct Case {
        // Also the expected output of text(), so rows must be written canonically: addresses as
        // four upper-case hex digits, and `at` before `on` before `count`.
        const char* text;
        Fault::Kind kind;
        // 0 where the text gives no number, except for a bare "short", which reads as -1 and so
        // differs from a given length.
        int value;
        // True when the text has no `at`; the range is then 0 to 0xFFFF. A single address gives
        // first == last.
        bool anyAddress;
        int first;
        int last;
        // 0 stands for no `count` in the text, which is why "count 0" is refused in the other
        // test.
        int count;
    };
    const Case cases[] = {
        {"silence", Fault::Kind::Silence, 0, true, 0, 0xFFFF, 0},
        {"delay 300 at 0x0305 count 2", Fault::Kind::Delay, 300, false, 0x305, 0x305, 2},
        {"exception 20", Fault::Kind::Exception, 20, true, 0, 0xFFFF, 0},
        {"bad-crc count 1", Fault::Kind::BadCrc, 0, true, 0, 0xFFFF, 1},
        {"short", Fault::Kind::Short, -1, true, 0, 0xFFFF, 0},
        {"short 3", Fault::Kind::Short, 3, true, 0, 0xFFFF, 0},
        {"split 30", Fault::Kind::Split, 30, true, 0, 0xFFFF, 0},
        {"mbap-length 9", Fault::Kind::MbapLength, 9, true, 0, 0xFFFF, 0},
        {"close at 0x0300-0x030F", Fault::Kind::Close, 0, false, 0x300, 0x30F, 0},
        {"trip 5", Fault::Kind::Trip, 5, true, 0, 0xFFFF, 0},
        {"warning 3", Fault::Kind::Warning, 3, true, 0, 0xFFFF, 0},
        {"exception 20 at 0x1203 on write", Fault::Kind::Exception, 20, false, 0x1203, 0x1203, 0},
        {"silence on read count 1", Fault::Kind::Silence, 0, true, 0, 0xFFFF, 1},
        {"short 2 on write", Fault::Kind::Short, 2, true, 0, 0xFFFF, 0},
        {"answer 9300 at 0x1B01", Fault::Kind::Answer, 9300, false, 0x1B01, 0x1B01, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Fault f = Fault::parse(c.text);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.value, c.value);
        EXPECT_EQ(f.anyAddress, c.anyAddress);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.last, c.last);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.text(), c.text);
    }
    // `after` reads back after `count`, whatever the order written.
    const Fault after = Fault::parse("close after 40 on write count 2");
    EXPECT_EQ(after.after, 40);
    EXPECT_EQ(after.count, 2);
    EXPECT_EQ(after.text(), "close on write count 2 after 40");
    EXPECT_EQ(Fault::parse("silence").after, 0);
    EXPECT_EQ(Fault::parse("silence").on, Fault::Access::Any);
    EXPECT_EQ(Fault::parse("close on read").on, Fault::Access::Read);
    EXPECT_EQ(Fault::parse("delay 5 on write at 0x10").on, Fault::Access::Write);
    // Decimal addresses, extra blanks and upper-case hex read the same.
    EXPECT_EQ(Fault::parse("  delay  300   at 773  count 2 ").text(), "delay 300 at 0x0305 count 2");
    const Fault raw = Fault::parse("raw 0183025BC0");
    // Two digits make one byte, hence the refusal of "raw 123" below. Bytes are written back in
    // lower case, unlike addresses.
    EXPECT_EQ(raw.bytes, (std::vector<std::uint8_t>{0x01, 0x83, 0x02, 0x5B, 0xC0}));
    EXPECT_EQ(raw.text(), "raw 0183025bc0");
}

TEST(DriveSimFault, RefusesWhatIsNotAFault)
{
    // Covers missing and out-of-range values (an exception must be 1 to 255), reversed ranges, and
    // options without their argument. A trip takes none of `count`, `after` and `on`, and a delay
    // still needs its number when an option follows.
    for (const char* text : {"", "boom", "delay", "delay soon", "exception 0", "exception 256",
                             "raw", "raw 0g", "raw 123", "silence at", "silence at 0x310-0x300",
                             "silence at 0x10000", "silence count 0", "silence now",
                             "trip 5 count 2", "short at", "silence on",
                             "silence after", "silence after 0", "trip 5 after 3",
                             "silence on both", "delay on read", "trip 5 on read"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Fault::parse(text), std::invalid_argument);
    }
}
