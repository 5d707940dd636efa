#include "HavlornLogic/foundation/Text.h"

#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/foundation/Time.h"

#include <gtest/gtest.h>

#include <vector>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace havlorn::text {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// ---- Grapheme clusters -------------------------------------------------------

struct GraphemeCase {
    const char* name;
    std::string text;
    std::size_t count;
};

TEST(TextTest, GraphemeCountsUserPerceivedCharacters) {
    const GraphemeCase cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"crlf is one", "a\r\nb", 3},
        {"lf cr is two", "\n\r", 2},
        {"combining acute", "e\xCC\x81", 1},
        {"two combining marks",
         "a\xCC\x81\xCC\xA7"
         "b",
         2},
        {"family with zwj", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"two flags", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},
        {"odd regional indicator", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB", 2},
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},
        {"hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},
        {"cjk", "\xE4\xBD\xA0\xE5\xA5\xBD", 2},
        {"invalid byte counts as one",
         "a\xFF"
         "b",
         3},
        {"truncated sequence counts as one", "a\xE2\x82", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.name;
}

struct PrefixCase {
    const char* name;
    std::string text;
    std::size_t n;
    std::string expected;
};

TEST(TextTest, GraphemePrefixNeverSplitsACluster) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string de = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string fr = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
    const PrefixCase cases[] = {
        {"zero", "abc", 0, ""},
        {"ascii", "abcdef", 3, "abc"},
        {"more than there is", "ab", 10, "ab"},
        {"crlf kept whole", "a\r\nb", 2, "a\r\n"},
        {"combining mark kept", "e\xCC\x81x", 1, "e\xCC\x81"},
        {"zwj family kept", family + "x", 1, family},
        {"flags", de + fr + "x", 1, de},
        {"two flags", de + fr + "x", 2, de + fr},
        {"invalid input comes back sanitized",
         "a\xFF"
         "bc",
         2, "a" + kFFFD},
        {"all of an invalid input", "a\xFF", 5, "a" + kFFFD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphemePrefix(c.text, c.n), c.expected) << c.name;
}

// ---- Sanitizing --------------------------------------------------------------

struct SanitizeCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(TextTest, SanitizeReplacesEachMaximalInvalidSubsequence) {
    const SanitizeCase cases[] = {
        {"valid stays", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80",
         "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"empty", "", ""},
        {"nul byte is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"truncated 3-byte at end", "a\xE2\x82", "a" + kFFFD},
        {"truncated 4-byte at end", "\xF0\x9F\x98", kFFFD},
        {"truncated then valid", "\xE2\x82\xE2\x82\xAC", kFFFD + "\xE2\x82\xAC"},
        {"truncated then ascii",
         "\xF0\x9F"
         "a",
         kFFFD + "a"},
        {"overlong 2-byte", "\xC0\xAF", kFFFD + kFFFD},
        {"overlong 3-byte", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF", kFFFD + kFFFD + kFFFD + kFFFD},
        {"surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a" + kFFFD + "b"},
        {"two continuation bytes", "\x80\xBF", kFFFD + kFFFD},
        {"invalid lead bytes", "\xF5\xFF\xFE", kFFFD + kFFFD + kFFFD},
        {"highest scalar is valid", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitizeUtf8(c.input), c.expected) << c.name;
        EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.name;
        EXPECT_EQ(toUtf8(toUtf32(c.input)), c.expected) << c.name;
    }
}

TEST(TextTest, Utf32RoundTripAndBadScalars) {
    EXPECT_EQ(toUtf32("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xE9, 0x1F600}));
    EXPECT_EQ(toUtf8(char32_t{0xD800}), kFFFD);
    EXPECT_EQ(toUtf8(char32_t{0x110000}), kFFFD);
    EXPECT_EQ(toUtf8(char32_t{0x7F}), "\x7F");
    EXPECT_EQ(toUtf8(char32_t{0x80}), "\xC2\x80");
    EXPECT_EQ(toUtf8(char32_t{0xFFFF}), "\xEF\xBF\xBF");
    EXPECT_EQ(toUtf8(char32_t{0x10000}), "\xF0\x90\x80\x80");
}

TEST(TextTest, TerminalSafeEscapesWhatATerminalWouldObey) {
    const SanitizeCase cases[] = {
        {"plain and international text stays", "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 a/b c",
         "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 a/b c"},
        {"clear screen and a forged line", "evil\x1B[2J\nroot  9999  python3\r",
         "evil\\e[2J\\nroot  9999  python3\\r"},
        {"clipboard through OSC 52", "\x1B]52;c;ZXZpbA==\x07x", "\\e]52;c;ZXZpbA==\\x07x"},
        {"tab, NUL, DEL", std::string("a\tb\0c\x7F", 6), "a\\tb\\x00c\\x7f"},
        {"C1 control as a character",
         "a\xC2\x9B"
         "2Jb\xC2\x85",
         "a\\u009b2Jb\\u0085"},
        {"C1 control as a bare byte",
         "a\x9B"
         "2J",
         "a\\x9b2J"},
        {"bidi override and isolates",
         "txt.\xE2\x80\xAE"
         "exe\xE2\x81\xA6\xE2\x81\xA9",
         "txt.\\u202eexe\\u2066\\u2069"},
        {"marks and separators", "\xE2\x80\x8F\xD8\x9C\xE2\x80\xA8\xE2\x80\xA9",
         "\\u200f\\u061c\\u2028\\u2029"},
        {"a backslash cannot pose as an escape", "C:\\e\\n", "C:\\\\e\\\\n"},
        {"invalid UTF-8, byte by byte",
         "a\xE2\x82"
         "b\xFF\xC0\xAF",
         "a\\xe2\\x82b\\xff\\xc0\\xaf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalSafe(c.input), c.expected) << c.name;
}

// ---- Case and classes ----------------------------------------------------------

TEST(TextTest, CasingUsesFullMappingsOfTheRootLocale) {
    EXPECT_EQ(lowercased("\xC3\x80\xC3\x89 STRASSE Claude"), "\xC3\xA0\xC3\xA9 strasse claude");
    EXPECT_EQ(uppercased("stra\xC3\x9F"
                         "e"),
              "STRASSE");
    EXPECT_EQ(uppercased("i"), "I");                // no Turkish dotted capital
    EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87"); // U+0130 keeps its dot
    EXPECT_EQ(lowercased("A\xFF"), "a" + kFFFD);
    // ASCII on its own: only the letters change, every other byte stays.
    const std::string ascii = "@Zaz[`{/ A-Z_0.9~\x01\x7F";
    EXPECT_EQ(lowercased(ascii), "@zaz[`{/ a-z_0.9~\x01\x7F");
    EXPECT_EQ(uppercased(ascii), "@ZAZ[`{/ A-Z_0.9~\x01\x7F");
    EXPECT_EQ(lowercased(""), "");
}

TEST(TextTest, CharacterClasses) {
    struct Case {
        char32_t c;
        bool ws, nl, letter, digit, alnum;
    };
    const Case cases[] = {
        {U' ', true, false, false, false, false},   {U'\t', true, false, false, false, false},
        {U'\n', false, true, false, false, false},  {0x0B, false, true, false, false, false},
        {0x0C, false, true, false, false, false},   {U'\r', false, true, false, false, false},
        {0x85, false, true, false, false, false},   {0x2028, false, true, false, false, false},
        {0x2029, false, true, false, false, false}, {0xA0, true, false, false, false, false},
        {0x3000, true, false, false, false, false}, {0x200B, false, false, false, false, false},
        {U'a', false, false, true, false, true},    {0xE9, false, false, true, false, true},
        {0x0301, false, false, true, false, true},  {U'5', false, false, false, true, true},
        {0x0665, false, false, false, true, true},  {0xBD, false, false, false, false, true},
        {U'_', false, false, false, false, false},  {U'-', false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto at = testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(isWhitespace(c.c), c.ws) << at;
        EXPECT_EQ(isNewline(c.c), c.nl) << at;
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.ws || c.nl) << at;
        EXPECT_EQ(isLetter(c.c), c.letter) << at;
        EXPECT_EQ(isDigit(c.c), c.digit) << at;
        EXPECT_EQ(isAlphanumeric(c.c), c.alnum) << at;
    }
}

TEST(TextTest, TrimsJudgeEachScalar) {
    struct Case {
        const char* name;
        std::string input, whitespace, whitespaceAndNewlines;
    };
    const Case cases[] = {
        {"empty", "", "", ""},
        {"only spaces", " \t ", "", ""},
        {"inner space kept", " \t a b \t ", "a b", "a b"},
        {"line breaks stop the plain trim", " \n a \r\n ", "\n a \r\n", "a"},
        {"nbsp and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x", "x"},
        {"line separator", "\xE2\x80\xA8x\xC2\x85", "\xE2\x80\xA8x\xC2\x85", "x"},
        {"zero-width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
        // The space is trimmed although it forms one cluster with the mark.
        {"combining mark after a space", " \xCC\x81x ", "\xCC\x81x", "\xCC\x81x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhitespace(c.input), c.whitespace) << c.name;
        EXPECT_EQ(trimWhitespaceAndNewlines(c.input), c.whitespaceAndNewlines) << c.name;
    }
}

// ---- Numbers -------------------------------------------------------------------

TEST(TextTest, IntegersInPlainDecimal) {
    EXPECT_EQ(formatInt(0), "0");
    EXPECT_EQ(formatInt(-42), "-42");
    EXPECT_EQ(formatInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatUInt(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(TextTest, FormatFixedMatchesPrintfInTheCLocale) {
    struct Case {
        double v;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "0"},
        {0, 1, "0.0"},
        {1.0, 1, "1.0"},
        {0.05, 1, "0.1"},
        {0.15, 1, "0.1"},
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {999.96, 1, "1000.0"},
        {-1.25, 1, "-1.2"},
        {-0.04, 1, "-0.0"},
        {9.995, 2, "9.99"},
        {1234567.891, 2, "1234567.89"},
        {1e21, 0, "1000000000000000000000"},
        {1.5, -3, "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.v, c.decimals), c.expected) << c.v << " / " << c.decimals;
        if (c.decimals >= 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", c.decimals, c.v);
            EXPECT_EQ(formatFixed(c.v, c.decimals), buf) << "printf disagrees for " << c.v;
        }
    }
}

TEST(TextTest, FormatShortestGoldens) {
    struct Case {
        double v;
        const char* expected;
    };
    const Case cases[] = {
        {0.1, "0.1"},
        {2, "2"},
        {-2.25, "-2.25"},
        {0, "0"},
        {100000, "100000"},
        {1e21, "1e+21"},
        {1e16, "1e+16"},
        {1234567890123456, "1234567890123456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e300, "1.5e+300"},
        {1773912345.5, "1773912345.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatShortest(c.v), c.expected) << c.expected;
}

TEST(TextLines, EachLineWithoutItsBreakAndNoEmptyLineAfterTheLast) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> expected;
    };
    for (const auto& c : std::vector<Case>{{"", {}},
                                           {"\n", {""}},
                                           {"a", {"a"}},
                                           {"a\n", {"a"}},
                                           {"a\n\nb", {"a", "", "b"}},
                                           {"a\r\nb\n\n", {"a\r", "b", ""}}}) {
        std::vector<std::string_view> got;
        for (std::string_view line : lines(c.text))
            got.push_back(line);
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(TextGrouped, TheLocaleChoosesTheSeparator) {
    struct Case {
        std::int64_t v;
        std::string_view locale;
        std::string_view expected;
    };
    const std::vector<Case> cases = {
        {1204, "en_US", "1,204"},   {1234567, "en_US", "1,234,567"}, {999, "en_US", "999"},
        {-1204, "en_US", "-1,204"}, {1204, "de_DE", "1.204"},        {1234567, "de_DE", "1.234.567"},
        {0, "de_DE", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGrouped(c.v, c.locale), c.expected) << c.v << " " << c.locale;
}

TEST(TextCounted, OneTakesTheSingularEveryOtherCountThePlural) {
    EXPECT_EQ(counted(1, "ghost"), "1 ghost");
    EXPECT_EQ(counted(0, "ghost"), "0 ghosts");
    EXPECT_EQ(counted(2, "ghost"), "2 ghosts");
    EXPECT_EQ(counted(1, "process", "processes"), "1 process");
    EXPECT_EQ(counted(12, "process", "processes"), "12 processes");
    EXPECT_EQ(counted(-1, "day"), "-1 days");
}

TEST(TextTest, RelativeDateNamesTheLargestWholeUnit) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    constexpr double minute = 60, hour = 3600, day = 86400;
    struct Case {
        double offset; // seconds from now
        const char* locale;
        const char* expected;
    };
    const std::vector<Case> cases{
        {0, "en_US", "now"},
        {-0.6, "en_US", "now"}, // a fraction of a second is no whole unit
        {-1, "en_US", "1 second ago"},
        {-59, "en_US", "59 seconds ago"},
        {-5 * minute - 59, "en_US", "5 minutes ago"}, // whole units only
        {-hour, "en_US", "1 hour ago"},
        {-23 * hour, "en_US", "23 hours ago"},
        {-day, "en_US", "yesterday"},
        {-day - 23 * hour, "en_US", "yesterday"},
        {-2 * day, "en_US", "2 days ago"},
        {-7 * day, "en_US", "last week"},
        {-20 * day, "en_US", "2 weeks ago"},
        {-30 * day, "en_US", "last month"},
        {-300 * day, "en_US", "10 months ago"},
        {-365 * day, "en_US", "last year"},
        {-3 * 365 * day, "en_US", "3 years ago"},
        {3 * hour, "en_US", "in 3 hours"},
        {day, "en_US", "tomorrow"},
        {-day, "de_DE", "gestern"},
        {-3 * day, "de_DE", "vor 3 Tagen"},
        {-2 * day, "", "-2 d"}, // root locale: still a text, never empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeDate(now + c.offset, now, c.locale), c.expected) << c.offset << " " << c.locale;
}

TEST(TextTest, RelativeDateElapsedCountsWholeMinutesAndHoursInAnyLocale) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    const std::vector<std::pair<double, std::string>> cases = {
        {-30, "just now"},     {0, "just now"},        {59, "just now"},          {60, "1 minute ago"},
        {119, "1 minute ago"}, {120, "2 minutes ago"}, {3599, "59 minutes ago"},  {3600, "1 hour ago"},
        {7199, "1 hour ago"},  {7200, "2 hours ago"},  {150 * 60, "2 hours ago"}, {3 * 86400, "72 hours ago"},
    };
    for (const auto& [seconds, text] : cases)
        for (const char* locale : {"", "en_US", "de_DE"})
            EXPECT_EQ(relativeDate(now - seconds, now, locale, RelativeStyle::elapsed), text)
                << seconds << " " << locale;
}

// Debian's usual C and C.UTF-8 locales: the C library names them as set,
// Qt's locale calls both "C"; the texts still take English plurals.
TEST(TextTest, RelativeDateInTheCLocaleTakesEnglishPlurals) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    for (const std::string value : {"C", "C.UTF-8"}) {
        test::ScopedEnvironment environment;
        environment.set("LANG", value);
        environment.set("LC_ALL", value);
        std::string processLocale;
        {
            const std::string previous = std::setlocale(LC_ALL, nullptr);
            const char* name = std::setlocale(LC_ALL, "");
            processLocale = name ? name : "";
            std::setlocale(LC_ALL, previous.c_str());
        }
        EXPECT_EQ(processLocale, value);
        for (const std::string& id : {processLocale, std::string("C"), std::string("POSIX")}) {
            EXPECT_EQ(relativeDate(now - 1, now, id), "1 second ago") << id;
            EXPECT_EQ(relativeDate(now - 60, now, id), "1 minute ago") << id;
            EXPECT_EQ(relativeDate(now - 150, now, id), "2 minutes ago") << id;
        }
    }
}

TEST(Text, listedNamesReadAsASentence) {
    EXPECT_EQ(listed({}), "");
    EXPECT_EQ(listed({"a"}), "a");
    EXPECT_EQ(listed({"a", "b"}), "a and b");
    EXPECT_EQ(listed({"a", "b", "c"}), "a, b and c");
    EXPECT_EQ(listed({"b", "a", "a"}), "b, a and a") << "unchanged order, duplicates kept";
}

} // namespace
} // namespace havlorn::text
