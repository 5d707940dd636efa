/*
 * Pins how Timestamp converts between whole microseconds since 1970, text, and floating-point
 * seconds counted from 1970 or from 2001. Most tests walk a table and name the failing row through
 * SCOPED_TRACE. Two parsers are held apart: parseIso8601 takes just the form that iso8601()
 * writes, while parseRfc3339 also takes fractions, offsets and lower-case letters. Expected values
 * are integers wherever possible, so floating-point error cannot hide a wrong result.
 */
#include "HavlornLogic/foundation/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

using namespace havlorn;

namespace {
// The 64-bit type matters: the year 9999 row multiplies 253402300799 by this and reaches about
// 2.5e17, far beyond 32 bits.
constexpr std::int64_t kS = 1'000'000; // microseconds per second
Timestamp us(std::int64_t v) { return Timestamp::fromMicrosSince1970(v); }
} // namespace

TEST(Time, Iso8601WriteAndReadTable) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {978307200, "2001-01-01T00:00:00Z"},
        {1772357400, "2026-03-01T09:30:00Z"},
        {951782400, "2000-02-29T00:00:00Z"}, // leap day of a 400-year leap year
        {1709164800, "2024-02-29T00:00:00Z"},
        {1735689599, "2024-12-31T23:59:59Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {-86400, "1969-12-31T00:00:00Z"},
        {-2208988800, "1900-01-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row is checked in both directions, so the text has to be exactly what the writer
        // produces and not merely something the parser accepts.
        EXPECT_EQ(us(c.seconds * kS).iso8601(), c.text);
        auto parsed = Timestamp::parseIso8601(c.text);
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->microsSince1970(), c.seconds * kS);
        // For whole seconds in UTC the wider parser must agree with the strict one.
        auto rfc = Timestamp::parseRfc3339(c.text);
        ASSERT_TRUE(rfc.has_value());
        EXPECT_EQ(*rfc, *parsed);
    }
}

TEST(Time, FractionIsDroppedNotRounded) {
    struct Case {
        std::int64_t micros;
        const char* text;
    };
    // Rounding goes down, not toward zero. -1 µs lies in the second that starts at -1'000'000, so
    // it prints 23:59:59; plain integer division would give 0 and print 1970. -1'000'001 is one
    // microsecond past that second's start and already prints 23:59:58.
    const Case cases[] = {
        {999'999, "1970-01-01T00:00:00Z"},
        {1772357400 * kS + 999'000, "2026-03-01T09:30:00Z"},
        {1772357459 * kS + 999'999, "2026-03-01T09:30:59Z"},
        {-1, "1969-12-31T23:59:59Z"}, // floored before 1970 too
        {-999'999, "1969-12-31T23:59:59Z"},
        {-1'000'000, "1969-12-31T23:59:59Z"},
        {-1'000'001, "1969-12-31T23:59:58Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(us(c.micros).iso8601(), c.text);
        // Writing and reading back loses exactly the fraction, so the result must equal
        // wholeSeconds(). The two have to floor alike, also before 1970. An empty optional
        // compares unequal and fails here without being dereferenced.
        EXPECT_EQ(Timestamp::parseIso8601(us(c.micros).iso8601()), us(c.micros).wholeSeconds());
    }
    auto t = Timestamp::parseRfc3339("2026-03-01T09:30:00.999Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->iso8601(), "2026-03-01T09:30:00Z");
    EXPECT_EQ(us(-1).wholeSeconds(), us(-kS));
    EXPECT_EQ(us(1'500'000).wholeSeconds(), us(kS));
}

TEST(Time, StrictIso8601Refusals) {
    // One fixed shape of 20 characters is accepted, so a missing leading zero, stray white space
    // or a sign is enough to refuse. The row with \xEF\xBC\x90 puts a non-ASCII digit where a
    // plain 0 belongs. Its literal is split in two because a hex escape takes in every hex digit
    // after it, and the following 0 would otherwise become part of \x90.
    const char* refused[] = {
        "",
        "2026-03-01T09:30:00",      // missing zone
        "2026-03-01T09:30:00z",     // lower-case z
        "2026-03-01t09:30:00Z",     // lower-case t
        "2026-03-01T09:30:00.000Z", // fraction
        "2026-03-01T09:30:00.5Z",
        "2026-03-01T09:30:00+00:00", // offset
        "2026-03-01T09:30:00+01:00",
        "2026-03-01 09:30:00Z", // space
        " 2026-03-01T09:30:00Z",
        "2026-03-01T09:30:00Z ",
        "2026-03-01T09:30:00Z\n",
        "2026-3-01T09:30:00Z",
        "26-03-01T09:30:00Z",
        "+2026-03-01T09:30:00Z",
        "2026-03-01T9:30:00Z",
        "2026-03-01T09:30Z",
        "20260301T093000Z",
        "2026-13-01T00:00:00Z", // month
        "2026-00-01T00:00:00Z",
        "2026-01-00T00:00:00Z", // day
        "2026-01-32T00:00:00Z",
        "2026-04-31T00:00:00Z",
        "2026-02-29T00:00:00Z", // not a leap year
        "1900-02-29T00:00:00Z", // century, not a leap year
        "2026-03-01T24:00:00Z", // hour
        "2026-03-01T23:60:00Z", // minute
        "2026-03-01T23:59:60Z", // second (no leap seconds)
        "2026-03-01T0a:00:00Z",
        "2026-03-01T\xEF\xBC\x90"
        "0:00:00Z",
        "2026/03/01T09:30:00Z",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Timestamp::parseIso8601(text).has_value());
    }
    // February 29 passes in a year divisible by 400 and in an ordinary leap year, which shows that
    // the refusals above come from the year and not from the date itself.
    EXPECT_TRUE(Timestamp::parseIso8601("2000-02-29T00:00:00Z"));
    EXPECT_TRUE(Timestamp::parseIso8601("2028-02-29T23:59:59Z"));
}

TEST(Time, Rfc3339Table) {
    const std::int64_t base = 1772357400; // 2026-03-01T09:30:00Z
    struct Case {
        const char* text;
        std::int64_t micros;
    };
    // The offset is subtracted from the written time: 10:30 at +01:00 and 04:00 at -05:30 both
    // give 09:30 UTC. A fraction is read as microseconds, so .5 is 500'000 and digits after the
    // sixth are cut. It is added forward in time even before 1970: 23:59:59.5 is -1 s plus 0.5 s,
    // hence -500'000.
    const Case cases[] = {
        {"2026-03-01T09:30:00Z", base * kS},
        {"2026-03-01T09:30:00z", base * kS},
        {"2026-03-01t09:30:00Z", base * kS},
        {"2026-03-01T09:30:00.5Z", base * kS + 500'000},
        {"2026-03-01T09:30:00.123456Z", base * kS + 123'456},
        {"2026-03-01T09:30:00.1234567Z", base * kS + 123'456},   // truncated to µs
        {"2026-03-01T09:30:00.999999999Z", base * kS + 999'999}, // not rounded up
        {"2026-03-01T09:30:00.000Z", base * kS},
        {"2026-03-01T10:30:00+01:00", base * kS},
        {"2026-03-01T04:00:00-05:30", base * kS},
        {"2026-03-01T09:30:00+00:00", base * kS},
        {"2026-03-01T09:30:00-00:00", base * kS},
        {"2026-03-01T11:30:00.25+02:00", base * kS + 250'000},
        {"2026-03-02T00:30:00+15:00", base * kS}, // across a day
        {"2026-02-28T23:30:00-10:00", base * kS}, // across a month
        {"1970-01-01T00:00:00.000001Z", 1},
        {"1969-12-31T23:59:59.5Z", -500'000},
        {"1970-01-01T01:00:00+01:00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = Timestamp::parseRfc3339(c.text);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->microsSince1970(), c.micros);
    }
}

TEST(Time, Rfc3339Refusals) {
    // The wider parser still has limits. A fraction needs a dot and at least one digit, and an
    // offset needs two digits, a colon and two digits, with hour 24 and minute 60 out of range. A
    // space in place of the T and a second of 60 stay refused as in the strict form.
    const char* refused[] = {
        "",
        "2026-03-01T09:30:00",   // no zone
        "2026-03-01T09:30:00.Z", // empty fraction
        "2026-03-01T09:30:00,5Z",
        "2026-03-01T09:30:00+0100",
        "2026-03-01T09:30:00+01",
        "2026-03-01T09:30:00+1:00",
        "2026-03-01T09:30:00+24:00",
        "2026-03-01T09:30:00+01:60",
        "2026-03-01T09:30:00ZZ",
        "2026-03-01T09:30:00Z ",
        "2026-03-01 09:30:00Z",
        "2026-03-01T09:30Z",
        "2026-02-30T09:30:00Z",
        "2026-03-01T09:30:60Z",
        "2026-03-01T25:30:00Z",
        "2026-03-01",
        "not a date",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Timestamp::parseRfc3339(text).has_value());
    }
}

TEST(Time, EpochConversions) {
    // Dereferenced unchecked; the same text is a row of the first table, which tests that it
    // parses.
    const Timestamp t2001 = *Timestamp::parseIso8601("2001-01-01T00:00:00Z");
    // Exact comparison of doubles is fine here, since whole seconds of this size have an exact
    // binary form.
    EXPECT_EQ(t2001.secondsSince2001(), 0.0);
    EXPECT_EQ(t2001.secondsSince1970(), 978307200.0);
    EXPECT_EQ(t2001.microsSince1970(), 978307200LL * kS);
    EXPECT_EQ(Timestamp::fromSecondsSince2001(0), t2001);
    EXPECT_EQ(Timestamp::fromSecondsSince1970(978307200.0), t2001);
    EXPECT_EQ(Timestamp::kSecondsFrom1970To2001, 978307200.0);

    struct Case {
        double since1970;
        std::int64_t micros;
    };
    // Near 1.77e9 neighbouring doubles lie about 0.24 µs apart, so 1772357400.123456 is stored
    // slightly off. Rounding to the nearest microsecond recovers 123'456, where truncating could
    // give 123'455.
    const Case cases[] = {
        {0.0, 0},
        {1.5, 1'500'000},
        {-1.5, -1'500'000},
        {0.000001, 1},
        {0.1, 100'000}, // rounded to the nearest µs, not truncated
        {1772357400.25, 1772357400 * kS + 250'000},
        {1772357400.123456, 1772357400 * kS + 123'456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since1970);
        const Timestamp t = Timestamp::fromSecondsSince1970(c.since1970);
        EXPECT_EQ(t.microsSince1970(), c.micros);
        EXPECT_DOUBLE_EQ(t.secondsSince1970(), c.since1970);
        // The same instant counted from 2001. The subtraction brings its own small error, which
        // rounding must absorb as well.
        EXPECT_EQ(Timestamp::fromSecondsSince2001(c.since1970 - 978307200.0).microsSince1970(), c.micros);
    }
    // A quarter of a second is exact in binary, so the round trips below can demand equality.
    const Timestamp t = us(1772357400 * kS + 250'000);
    EXPECT_EQ(t.secondsSince2001(), 1772357400.25 - 978307200.0);
    EXPECT_EQ(Timestamp::fromSecondsSince2001(t.secondsSince2001()), t);
    EXPECT_EQ(Timestamp::fromSecondsSince1970(t.secondsSince1970()), t);
    EXPECT_EQ(Timestamp::fromSecondsSince2001(-1.0).iso8601(), "2000-12-31T23:59:59Z");
}

TEST(Time, ArithmeticAndOrder) {
    const Timestamp a = us(10 * kS);
    // Adding or subtracting a number of seconds gives a Timestamp, while subtracting a Timestamp
    // gives signed seconds as a double.
    EXPECT_EQ(a + 1.5, us(11'500'000));
    EXPECT_EQ(a - 0.25, us(9'750'000));
    EXPECT_EQ((a + 600.0) - a, 600.0);
    EXPECT_EQ(a - us(12 * kS), -2.0);
    Timestamp b = a;
    // One microsecond is the smallest step the type holds, and it must be enough to order two
    // values.
    b += 0.000001;
    EXPECT_EQ(b.microsSince1970(), 10 * kS + 1);
    EXPECT_LT(a, b);
    EXPECT_GT(b, a);
    EXPECT_EQ(Timestamp(), us(0));
}

TEST(Time, NowIsTheRealtimeClock) {
    timespec ts{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &ts), 0);
    const Timestamp n = Timestamp::now();
    // tv_sec leaves out the nanoseconds, so up to a second of difference is expected even on a
    // fast run; 5 s leaves room for a slow one.
    EXPECT_NEAR(n.secondsSince1970(), static_cast<double>(ts.tv_sec), 5.0);
    EXPECT_LE(Timestamp::now() - n, 5.0);
    EXPECT_GE(Timestamp::now() - n, 0.0);
}
