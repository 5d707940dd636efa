/*
 * Checks the JSON layer in both directions. The writer is compared byte for byte with golden files
 * and inline tables in its three styles, including escaping, invalid UTF-8 and numbers. The parser
 * is tested for what it refuses, for its depth limit and for keeping key order. The decoding tests
 * then go through a parsed object and a reader that converts values to C++ types, throwing instead
 * of coercing a wrong type.
 */
#include "HavlornLogic/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

using namespace havlorn;

namespace {

// Reads in binary mode so that the bytes are compared unchanged. A missing file is reported and
// yields an empty string, so the caller's comparison fails as well.
std::string readGolden(const std::string& name) {
    std::ifstream in(std::string(HAVLORN_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "missing golden " << name;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // A golden file may end with one line feed that the writer does not write.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One value exercising every rule of the writer. Keys are set out of order so
// field order and sorted order differ at every level.
Json sampleDocument() {
    Json doc = Json::object();
    doc["zeta"] = "last key";
    doc["path"] = "/usr/local/bin/claude";
    doc["emptyArray"] = Json::array();
    doc["emptyObject"] = Json::object();
    Json nested = Json::object();
    nested["z"] = Json::object();
    nested["y"] = Json::array({Json::array(), Json::object(), 1});
    nested["B"] = true;
    nested["a"] = nullptr;
    doc["nested"] = nested;
    doc["unicode"] = "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80";
    // Two kinds of broken UTF-8: 0xFF can never occur in it, and E2 82 is a three-byte sequence
    // cut short. Each is written as one U+FFFD, so this string does not come back unchanged.
    doc["invalid"] = "ok\xFFok\xE2\x82";
    doc["controls"] = "q\"b\\ \b\f\n\r\t\x01\x1F\x7F";
    Json numbers = Json::object();
    numbers["integralDouble"] = 2.0;
    numbers["double"] = 0.1;
    numbers["negativeDouble"] = -1.5;
    numbers["negative"] = -42;
    numbers["zero"] = 0;
    numbers["uint64Max"] = std::numeric_limits<std::uint64_t>::max();
    numbers["int64Min"] = std::numeric_limits<std::int64_t>::min();
    numbers["huge"] = 1e21;
    numbers["tiny"] = 1.5e-7;
    doc["numbers"] = numbers;
    doc["Upper"] = false;
    return doc;
}

struct GoldenCase {
    JsonStyle style;
    bool escapeSlash;
    const char* file;
};

} // namespace

TEST(JsonWrite, GoldensForEachStyle) {
    const GoldenCase cases[] = {
        {JsonStyle::CompactFieldOrder, true, "compact-field-order.json"},
        {JsonStyle::CompactFieldOrder, false, "compact-field-order-plain-slash.json"},
        {JsonStyle::CompactSorted, true, "compact-sorted.json"},
        {JsonStyle::CompactSorted, false, "compact-sorted-plain-slash.json"},
        {JsonStyle::PrettySorted, true, "pretty-sorted.json"},
        {JsonStyle::PrettySorted, false, "pretty-sorted-plain-slash.json"},
    };
    const Json doc = sampleDocument();
    // HAVLORN_WRITE_GOLDENS=1 rewrites the files (review the diff before committing).
    const bool rewrite = std::getenv("HAVLORN_WRITE_GOLDENS") != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (rewrite) {
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before readGolden opens it below. The line feed added here is the
            // one readGolden removes.
            std::ofstream(std::string(HAVLORN_FIXTURES_DIR) + "/json/" + c.file, std::ios::binary)
                << json::write(doc, c.style, c.escapeSlash) << '\n';
        }
        EXPECT_EQ(json::write(doc, c.style, c.escapeSlash), readGolden(c.file));
    }
}

TEST(JsonWrite, EmptyContainersAndScalarsAtTopLevel) {
    struct Case {
        Json value;
        JsonStyle style;
        const char* expected;
    };
    // The pretty style puts an empty line between the brackets of an empty container, at any depth
    // shown here, and a space on both sides of the colon. These exact bytes matter to readers that
    // compare text.
    const Case cases[] = {
        {Json::array(), JsonStyle::CompactFieldOrder, "[]"},
        {Json::object(), JsonStyle::CompactFieldOrder, "{}"},
        {Json::array(), JsonStyle::CompactSorted, "[]"},
        {Json::object(), JsonStyle::CompactSorted, "{}"},
        {Json::array(), JsonStyle::PrettySorted, "[\n\n]"},
        {Json::object(), JsonStyle::PrettySorted, "{\n\n}"},
        {Json::array({Json::array()}), JsonStyle::PrettySorted, "[\n  [\n\n  ]\n]"},
        {Json{{"a", Json::object()}}, JsonStyle::PrettySorted, "{\n  \"a\" : {\n\n  }\n}"},
        {Json{{"a", Json::array({1, 2})}}, JsonStyle::PrettySorted, "{\n  \"a\" : [\n    1,\n    2\n  ]\n}"},
        {Json(nullptr), JsonStyle::PrettySorted, "null"},
        {Json(true), JsonStyle::CompactSorted, "true"},
        {Json("x"), JsonStyle::CompactSorted, "\"x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::write(c.value, c.style, true), c.expected);
    }
}

TEST(JsonWrite, StringEscapes) {
    struct Case {
        std::string in;
        bool escapeSlash;
        std::string out;
    };
    // The NUL case passes an explicit length, since a plain literal would end at the first zero
    // byte. The C1 case splits its literal before "b" because a hex escape takes as many hex
    // digits as follow, and "\x9Fb" would be read as one oversized escape.
    const Case cases[] = {
        {"plain", true, "\"plain\""},
        {"a/b", true, "\"a\\/b\""},
        {"a/b", false, "\"a/b\""},
        {"\"", true, "\"\\\"\""},
        {"\\", true, "\"\\\\\""},
        {"\b\f\n\r\t", true, "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x00", 1), true, "\"\\u0000\""},
        {"\x01\x1B\x1F", true, "\"\\u0001\\u001b\\u001f\""},
        {"\xC3\xA9", true, "\"\xC3\xA9\""},                 // é written as UTF-8
        {"\xF0\x9F\x98\x80", true, "\"\xF0\x9F\x98\x80\""}, // emoji as UTF-8
        {"\xE2\x80\x8B", true, "\"\xE2\x80\x8B\""},         // U+200B, no control, as UTF-8
        {"\x7F", true, "\"\x7F\""},
        // What would act on a terminal the text is printed to: C1 (CSI), the
        // bidirectional controls, the line separator.
        {"a\xC2\x80\xC2\x9B\xC2\x9F"
         "b",
         true, "\"a\\u0080\\u009b\\u009fb\""},
        {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9", true, "\"\\u202a\\u202e\\u2066\\u2069\""},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", true, "\"\\u200e\\u200f\\u061c\""},
        {"\xE2\x80\xA8", true, "\"\\u2028\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string written = json::write(Json(c.in), JsonStyle::CompactFieldOrder, c.escapeSlash);
        EXPECT_EQ(written, c.out);
        // Whatever was escaped must read back as the original bytes, so escaping changes the
        // spelling and never the value.
        const auto back = json::parse(written);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->get<std::string>(), c.in);
    }
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out; // without the quotes
    };
    // A sequence that starts correctly but is cut off gives one replacement: E2 82 is a valid
    // beginning, so it counts once. A byte that cannot continue what came before is replaced
    // separately: after E0 the byte 80 is not allowed, so E0 80 AF gives three. Valid text on
    // either side of the damage is kept.
    const Case cases[] = {
        {"\xFF", R},
        {"a\xFF"
         "b",
         "a" + R + "b"},
        {"\x80", R},     // lone continuation byte
        {"\xC3", R},     // truncated at end
        {"\xE2\x82", R}, // truncated 3-byte sequence: one U+FFFD
        {"\xE2\x82"
         "A",
         R + "A"},
        {"\xF0\x9F\x98", R},                 // truncated 4-byte sequence
        {"\xC0\xAF", R + R},                 // overlong
        {"\xE0\x80\xAF", R + R + R},         // overlong 3-byte
        {"\xED\xA0\x80", R + R + R},         // UTF-16 surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\xF5\x80", R + R},
        {"\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + R + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(json::write(Json(c.in), JsonStyle::CompactFieldOrder, true), "\"" + c.out + "\"");
    }
    // Keys too, and the result parses.
    Json obj = Json::object();
    // The two invalid bytes differ, but both become U+FFFD. Distinct invalid keys could therefore
    // end up with the same written name.
    obj["k\xFF"] = "v\xFE";
    const std::string text = json::write(obj, JsonStyle::CompactSorted, true);
    EXPECT_EQ(text, "{\"k" + R + "\":\"v" + R + "\"}");
    EXPECT_TRUE(json::parse(text).has_value());
}

TEST(JsonWrite, Numbers) {
    struct Case {
        Json value;
        const char* out;
    };
    // Integers keep their full 64-bit value at both ends of the range. A double with a whole value
    // loses its ".0", so 2.0 is written "2" and reads back as an integer. Other doubles use the
    // shortest digits that give the same value again, hence "0.1" and not a 17-digit form.
    const Case cases[] = {
        {Json(0), "0"},
        {Json(-1), "-1"},
        {Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(2.0), "2"},
        {Json(-2.0), "-2"},
        {Json(0.0), "0"},
        {Json(0.1), "0.1"},
        {Json(-0.5), "-0.5"},
        {Json(1.0 / 3.0), "0.3333333333333333"},
        {Json(600.0), "600"},
        {Json(1e21), "1e+21"},
        {Json(1.5e-7), "1.5e-07"},
        {Json(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(json::write(c.value, JsonStyle::CompactFieldOrder, true), c.out);
    }
}

TEST(JsonWrite, DoublesRoundTripExactly) {
    // The fixed seed repeats the same sequence on a given library, so a failing value can be found
    // again.
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> small(-1e6, 1e6);
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds stay within a million of zero. Even rounds scale by a power of two from -300
        // to 299, which brings in very large and very small magnitudes and so the exponent form.
        double d = i % 2 ? small(rng) : std::ldexp(small(rng), static_cast<int>(rng() % 600) - 300);
        const std::string text = json::write(Json(d), JsonStyle::CompactFieldOrder, true);
        auto back = json::parse(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->get<double>(), d) << text;
    }
}

TEST(JsonWrite, NonFiniteNumbersAreAnEncodingError) {
    for (double d :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The bad number sits in an array behind a valid field, so the error must be raised from
        // inside the nested value and not just for a top-level number.
        Json v = Json{{"ok", 1}, {"bad", Json::array({d})}};
        for (auto style : {JsonStyle::CompactFieldOrder, JsonStyle::CompactSorted, JsonStyle::PrettySorted}) {
            try {
                json::write(v, style, true);
                // Reached only when the write did not throw; without it, a writer that printed
                // some text for NaN would pass unnoticed.
                ADD_FAILURE() << "no error for " << d;
            } catch (const HavlornError& e) {
                EXPECT_EQ(e.code(), ErrorCode::Encoding);
            }
        }
    }
}

TEST(JsonWrite, SortedStylesSortByBytesAtEveryLevel) {
    Json inner = Json::object();
    inner["b"] = 1;
    inner["A"] = 2;
    // The order is by raw byte value, without regard to language or case: "B" is 0x42, "_" is 0x5F
    // and "a" is 0x61, so they sort in that order. The empty key comes first and a prefix comes
    // before the longer key, "a" before "aa". The object inside the array is sorted as well.
    Json v = Json::object();
    v["\xC3\xA9"] = 1; // é, bytes above ASCII sort last
    v["aa"] = 2;
    v["a"] = 3;
    v["_"] = 4;
    v["B"] = 5;
    v[""] = 6;
    v["n"] = Json::array({inner});
    EXPECT_EQ(json::write(v, JsonStyle::CompactSorted, true),
              "{\"\":6,\"B\":5,\"_\":4,\"a\":3,\"aa\":2,\"n\":[{\"A\":2,\"b\":1}],\"\xC3\xA9\":1}");
    EXPECT_EQ(json::write(v, JsonStyle::CompactFieldOrder, true),
              "{\"\xC3\xA9\":1,\"aa\":2,\"a\":3,\"_\":4,\"B\":5,\"\":6,\"n\":[{\"b\":1,\"A\":2}]}");
}

TEST(JsonWrite, RoundTripsInEveryStyle) {
    const Json doc = sampleDocument();
    Json expected = doc;
    // The writer replaces the broken bytes, so the parsed document can only equal the sample once
    // this field holds the replacements.
    expected["invalid"] = "ok\xEF\xBF\xBDok\xEF\xBF\xBD";
    for (auto style : {JsonStyle::CompactFieldOrder, JsonStyle::CompactSorted, JsonStyle::PrettySorted}) {
        for (bool slash : {true, false}) {
            auto back = json::parse(json::write(doc, style, slash));
            ASSERT_TRUE(back.has_value());
            // Compare independent of key order.
            EXPECT_EQ(nlohmann::json(*back), nlohmann::json(expected));
            // Here the second write also shows that the parser kept the key order of the text. The
            // sorted styles would hide a change of order.
            if (style == JsonStyle::CompactFieldOrder) {
                EXPECT_EQ(json::write(*back, style, slash), json::write(doc, style, slash));
            }
        }
    }
}

TEST(JsonParse, AcceptsAndRefuses) {
    struct Case {
        std::string text;
        bool ok;
        bool object;
    };
    // The last two columns separate valid JSON from a valid top-level object, since parseObject
    // gives no value for an array or a scalar. Refused are trailing commas, trailing text,
    // comments, single quotes, NaN, raw line breaks in strings and invalid UTF-8. The writer
    // repairs bad bytes; the parser does not.
    const Case cases[] = {
        {"{}", true, true},
        {" {\"a\":[1,2,{\"b\":null}]}\n", true, true},
        {"{\"a\":\"x\\/y\"}", true, true},
        {"[]", true, false},
        {"1", true, false},
        {"\"s\"", true, false},
        {"null", true, false},
        {"", false, false},
        {"   ", false, false},
        {"{", false, false},
        {"{\"a\":1,}", false, false},
        {"{\"a\":1} x", false, false},
        {"{'a':1}", false, false},
        {"{\"a\":1} // c", false, false},
        {"{\"a\":NaN}", false, false},
        {"{\"a\":\"\xFF\"}", false, false},
        {"{\"a\":\"line\nbreak\"}", false, false},
        {std::string(100000, '['), false, false},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that a failure does not print the 100,000-bracket text.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json::parse(c.text).has_value(), c.ok);
        EXPECT_EQ(json::parseObject(c.text).has_value(), c.object);
    }
    auto v = json::parse("{\"a\":\"x\\/y\"}");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"], "x/y");
}

// Copying and writing a value recurse per level: a parse builds no value
// deeper than the limit, however deep the text, and takes one at the limit.
TEST(JsonParse, NestingIsBoundedAtTheDepthLimit) {
    // The argument is the exact number of nested levels: arrays(2) gives "[[]]".
    const auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The innermost "{}" is itself one level, so the loop adds depth - 1 wrappers: objects(3)
    // gives {"a":{"a":{}}}. The depth must be at least 1, as depth - 1 would wrap around at 0.
    const auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 1; i < depth; ++i)
            text += "{\"a\":";
        return text + "{}" + std::string(depth - 1, '}');
    };
    for (const auto& make : {std::function<std::string(std::size_t)>(arrays), std::function(objects)}) {
        const auto atLimit = json::parse(make(json::maxDepth));
        ASSERT_TRUE(atLimit);
        // A real copy on purpose: copying recurses once per level, as does the write below, so
        // both are exercised at the deepest value the parser lets through.
        const Json copy = *atLimit;
        EXPECT_EQ(json::parse(json::write(copy, JsonStyle::PrettySorted, false)), copy);
        EXPECT_FALSE(json::parse(make(json::maxDepth + 1)));
        // Far past the limit, the text must be refused without using stack space for its whole
        // depth.
        EXPECT_FALSE(json::parse(make(200'000)));
    }
    // Depth is counted down each branch: many siblings at the limit are
    // taken, one sibling past it refuses the whole text.
    std::string wide = "[";
    // The outer bracket is already level one, so siblings of maxDepth - 1 just reach the limit.
    // The same text ending in a sibling of maxDepth goes one level too deep. The "1]" and the last
    // sibling below also follow the trailing comma left by this loop.
    for (int i = 0; i < 100; ++i)
        wide += arrays(json::maxDepth - 1) + ",";
    EXPECT_TRUE(json::parse(wide + "1]"));
    EXPECT_FALSE(json::parse(wide + arrays(json::maxDepth) + "]"));
}

TEST(JsonParse, KeepsFieldOrder) {
    auto v = json::parseObject("{\"b\":1,\"a\":2}");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::write(*v, JsonStyle::CompactFieldOrder, true), "{\"b\":1,\"a\":2}");
}

// ---- strict decoding ----------------------------------------------------------

namespace {

// Tells whether the JSON text decodes as T when stored under the key "k", and stores the value if
// asked. Only a DecodeError counts as "no", and it must quote the key and carry the decoding code;
// another exception leaves the function and fails the test. Text that does not parse is a test
// failure too, so a typo in a table is not mistaken for a refused type.
template <typename T> bool decodes(const std::string& valueText, T* out = nullptr) {
    auto v = json::parseObject("{\"k\":" + valueText + "}");
    EXPECT_TRUE(v) << valueText;
    if (!v) return false;
    try {
        T t = json::ObjectReader(*v).required<T>("k");
        if (out) *out = t;
        return true;
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("\"k\""), std::string::npos) << e.what();
        EXPECT_EQ(e.code(), ErrorCode::Decoding);
        return false;
    }
}

} // namespace

TEST(JsonDecode, IntegerRanges) {
    struct Case {
        const char* text;
        bool int32, int64, uint16, uint64;
    };
    // A number written as a double is taken when it is whole and in range: "3.0" and "1e2" pass,
    // "3.5" does not. The edge to watch is 2^64: the largest uint64 rounds up to 2^64 as a double,
    // so a range check against that rounded limit would let 18446744073709551616 through. The same
    // applies to 2^63 and int64. Negative zero counts as 0, for unsigned types too.
    const Case cases[] = {
        {"0", true, true, true, true},
        {"123", true, true, true, true},
        {"-1", true, true, false, false},
        {"2147483647", true, true, false, true},
        {"2147483648", false, true, false, true},
        {"-2147483648", true, true, false, false},
        {"-2147483649", false, true, false, false},
        {"65535", true, true, true, true},
        {"65536", true, true, false, true},
        {"9223372036854775807", false, true, false, true},
        {"9223372036854775808", false, false, false, true},
        {"-9223372036854775808", false, true, false, false},
        {"18446744073709551615", false, false, false, true},
        {"18446744073709551616", false, false, false, false}, // parsed as a double 2^64
        {"3.0", true, true, true, true},
        {"3.5", false, false, false, false},
        {"-3.0", true, true, false, false},
        {"1e2", true, true, true, true},
        {"65536.0", true, true, false, true},
        {"9223372036854775808.0", false, false, false, true}, // 2^63 as a double
        {"1e300", false, false, false, false},
        {"-0.0", true, true, true, true},
        {"\"3\"", false, false, false, false},
        {"true", false, false, false, false},
        {"[]", false, false, false, false},
        {"{}", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodes<std::int32_t>(c.text), c.int32);
        EXPECT_EQ(decodes<std::int64_t>(c.text), c.int64);
        EXPECT_EQ(decodes<std::uint16_t>(c.text), c.uint16);
        EXPECT_EQ(decodes<std::uint64_t>(c.text), c.uint64);
    }
}

TEST(JsonDecode, ExactValues) {
    std::uint64_t u = 0;
    ASSERT_TRUE(decodes<std::uint64_t>("18446744073709551615", &u));
    EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());
    // This is 2^53 + 1, the first whole number a double cannot hold; through a double it would
    // come out as 9007199254740992.
    ASSERT_TRUE(decodes<std::uint64_t>("9007199254740993", &u));
    EXPECT_EQ(u, 9007199254740993ULL); // beyond 2^53: no trip through double
    std::int32_t pid = 0;
    ASSERT_TRUE(decodes<std::int32_t>("3.0", &pid));
    EXPECT_EQ(pid, 3);
    std::int64_t i = 0;
    ASSERT_TRUE(decodes<std::int64_t>("-9223372036854775808", &i));
    EXPECT_EQ(i, std::numeric_limits<std::int64_t>::min());
    double d = 0;
    ASSERT_TRUE(decodes<double>("3", &d));
    EXPECT_EQ(d, 3.0);
    // Only acceptance is checked: the largest uint64 has no exact double, so the result is a
    // rounded value.
    ASSERT_TRUE(decodes<double>("18446744073709551615", &d));
    ASSERT_TRUE(decodes<double>("-0.25", &d));
    EXPECT_EQ(d, -0.25);
}

TEST(JsonDecode, TypesAreStrict) {
    struct Case {
        const char* text;
        bool asBool, asString, asDouble, asTimestamp, asVector;
    };
    // No conversion between kinds: true is not 1 and 0 is not false. A timestamp must be a string
    // in whole seconds ending in Z, so a fraction, a "+00:00" offset and 1772357400, the same
    // instant in Unix seconds, are refused. One unsuitable element refuses the whole vector.
    const Case cases[] = {
        {"true", true, false, false, false, false},
        {"false", true, false, false, false, false},
        {"0", false, false, true, false, false},
        {"1.5", false, false, true, false, false},
        {"\"x\"", false, true, false, false, false},
        {"\"2026-03-01T09:30:00Z\"", false, true, false, true, false},
        {"\"2026-03-01T09:30:00.5Z\"", false, true, false, false, false},
        {"\"2026-03-01T09:30:00+00:00\"", false, true, false, false, false},
        {"1772357400", false, false, true, false, false},
        {"[1,2]", false, false, false, false, true},
        {"[]", false, false, false, false, true},
        {"[1,\"2\"]", false, false, false, false, false},
        {"[1.5]", false, false, false, false, false},
        {"{}", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodes<bool>(c.text), c.asBool);
        EXPECT_EQ(decodes<std::string>(c.text), c.asString);
        EXPECT_EQ(decodes<double>(c.text), c.asDouble);
        EXPECT_EQ(decodes<Timestamp>(c.text), c.asTimestamp);
        EXPECT_EQ(decodes<std::vector<std::int32_t>>(c.text), c.asVector);
        EXPECT_TRUE(decodes<Json>(c.text));
    }
    Timestamp t;
    ASSERT_TRUE(decodes<Timestamp>("\"2026-03-01T09:30:00Z\"", &t));
    EXPECT_EQ(t.iso8601(), "2026-03-01T09:30:00Z");
}

TEST(JsonDecode, RequiredOptionalAndNull) {
    auto v = json::parseObject(R"({"present":5,"nullValue":null,"wrong":"x"})");
    ASSERT_TRUE(v);
    const json::ObjectReader r(*v);

    EXPECT_EQ(r.required<int>("present"), 5);
    EXPECT_EQ(r.optional<int>("present"), 5);
    // Missing and null both mean "no value" to optional and are both errors to required. A value
    // of the wrong type throws from either, so a malformed field is not silently treated as
    // absent.
    EXPECT_EQ(r.optional<int>("missing"), std::nullopt);
    EXPECT_EQ(r.optional<int>("nullValue"), std::nullopt);
    EXPECT_THROW(r.optional<int>("wrong"), DecodeError);
    EXPECT_THROW(r.required<int>("wrong"), DecodeError);
    EXPECT_THROW(r.required<int>("missing"), DecodeError);
    EXPECT_THROW(r.required<int>("nullValue"), DecodeError);

    EXPECT_TRUE(r.has("present"));
    EXPECT_TRUE(r.has("wrong"));
    EXPECT_FALSE(r.has("missing"));
    EXPECT_FALSE(r.has("nullValue"));
    EXPECT_EQ(r.raw("missing"), nullptr);
    EXPECT_EQ(r.raw("nullValue"), nullptr);
    ASSERT_NE(r.raw("present"), nullptr);
    EXPECT_EQ(*r.raw("present"), 5);
    // Compares addresses: the reader refers to the caller's object instead of copying it, so that
    // object must outlive the reader.
    EXPECT_EQ(&r.object(), &*v);

    try {
        r.required<std::string>("missing");
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    }
}

TEST(JsonDecode, ReaderRefusesNonObjects) {
    // "[{}]" checks that an object inside an array is not unwrapped. The texts are valid JSON, so
    // the refusal comes from the reader and not from the parser.
    for (const char* text : {"[]", "1", "\"s\"", "null", "true", "[{}]"}) {
        SCOPED_TRACE(text);
        auto v = json::parse(text);
        ASSERT_TRUE(v);
        EXPECT_THROW(json::ObjectReader{*v}, DecodeError);
    }
    const Json empty = Json::object();
    EXPECT_NO_THROW(json::ObjectReader{empty});
}

TEST(JsonDecode, AsReportsTheGivenName) {
    try {
        json::as<int>(Json("x"), "pid");
        ADD_FAILURE();
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("pid"), std::string::npos);
    }
    // 0.5 is exact in binary, so narrowing to float loses nothing and plain equality is enough.
    EXPECT_EQ(json::as<float>(Json(0.5), "f"), 0.5f);
    EXPECT_EQ(json::as<std::uint8_t>(Json(255), "b"), 255);
    // 256 and -129 lie one step outside the 8-bit ranges; they must throw, where a plain cast
    // would wrap them to 0 and 127.
    EXPECT_THROW(json::as<std::uint8_t>(Json(256), "b"), DecodeError);
    EXPECT_THROW(json::as<std::int8_t>(Json(-129), "b"), DecodeError);
    EXPECT_EQ(json::as<std::vector<std::string>>(Json::array({"a", "b"}), "v"),
              (std::vector<std::string>{"a", "b"}));
}
