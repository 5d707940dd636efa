// The one JSON serializer and the strict decoding helpers every record uses.
//
// Values are nlohmann::ordered_json, so objects keep the order their fields were
// set in ("field order"); the sorted styles sort keys (byte order) while writing.
// Text forms:
//   CompactFieldOrder  {"b":1,"a":[]}            JSON Lines records
//   CompactSorted      {"a":[],"b":1}            MCP replies, widget snapshot
//   PrettySorted       {\n  "a" : [\n\n  ],\n  "b" : 1\n}   documents, stores
// Pretty: two-space indent, `"key" : value`, empty array `[\n\n]` and empty
// object `{\n\n}` at their indent (the platform encoder's form), no trailing
// newline (callers add one where a file wants it).
// Slashes: `/` is written `\/` when escapeSlash is true, plain otherwise.
// Numbers: integers as integers; doubles in the shortest form that reads back
// exactly, an integral double without a fraction ("2", not "2.0"); NaN and
// infinity are an EncodingError. Strings with invalid UTF-8 are written with
// U+FFFD in place of each bad sequence (text::sanitizeUtf8), never refused.
// String escapes: \" \\ \b \f \n \r \t, other C0 controls \u00xx, and the
// non-ASCII scalars that act on a terminal (text::isTerminalControl: C1, the
// bidirectional controls, the line and paragraph separators) \uxxxx, so a
// document printed to a terminal cannot act on it (lower-case hex);
// everything else, DEL and other non-ASCII included, is written as is.
// Sorted styles sort keys at every nesting level. Errors: HavlornError with
// ErrorCode::Encoding for NaN/infinity (and binary values).
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Time.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace havlorn {

using Json = nlohmann::ordered_json;

enum class JsonStyle { CompactFieldOrder, CompactSorted, PrettySorted };

namespace json {

std::string write(const Json& value, JsonStyle style, bool escapeSlash);

// The deepest nesting of arrays and objects a parsed text may hold. Copying,
// comparing and writing a value recurse once per level, so a value nested
// deeper than this (which no file or peer of Havlorn's writes) is never built.
inline constexpr std::size_t maxDepth = 512;

// Builds the value of a parse as nlohmann's own reader does, down to
// maxDepth levels: an array or object deeper than that is read over without
// being built, null stands in its place, and tooDeep() is set. The parser
// itself does not recurse, so a text of any depth is read in bounded stack.
// Readers that watch a parse (the MCP request reader) derive from it.
class BoundedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    explicit BoundedReader(Json& result) : Base(result, /*allow_exceptions=*/false) {}

    bool tooDeep() const { return tooDeep_; }

    bool start_object(std::size_t length) { return skipping(true) || (++depth_, Base::start_object(length)); }
    bool end_object() { return skipping(false) || (--depth_, Base::end_object()); }
    bool start_array(std::size_t length) { return skipping(true) || (++depth_, Base::start_array(length)); }
    bool end_array() { return skipping(false) || (--depth_, Base::end_array()); }
    bool key(std::string& name) { return skipped_ > 0 || Base::key(name); }
    bool null() { return skipped_ > 0 || Base::null(); }
    bool boolean(bool value) { return skipped_ > 0 || Base::boolean(value); }
    bool number_integer(std::int64_t value) { return skipped_ > 0 || Base::number_integer(value); }
    bool number_unsigned(std::uint64_t value) { return skipped_ > 0 || Base::number_unsigned(value); }
    bool number_float(double value, const std::string& text) {
        return skipped_ > 0 || Base::number_float(value, text);
    }
    bool string(std::string& value) { return skipped_ > 0 || Base::string(value); }
    bool binary(Json::binary_t& value) { return skipped_ > 0 || Base::binary(value); }

  private:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

    // True when the event belongs to a level that is not built: one past
    // maxDepth starts the skip, with null in the value's place.
    bool skipping(bool opening) {
        if (opening && (skipped_ > 0 || depth_ == maxDepth)) {
            if (skipped_++ == 0) {
                tooDeep_ = true;
                Base::null();
            }
            return true;
        }
        if (!opening && skipped_ > 0) {
            --skipped_;
            return true;
        }
        return false;
    }

    std::size_t depth_ = 0;
    std::size_t skipped_ = 0;
    bool tooDeep_ = false;
};

// Parses text; nullopt on any syntax error and on nesting deeper than
// maxDepth (never throws). Invalid UTF-8 in strings is a syntax error here;
// use sanitize first if the bytes are foreign.
std::optional<Json> parse(std::string_view text);

// Whether parse would take text, found without building the value (a few
// bytes per level of nesting, whatever its size).
bool accepts(std::string_view text);

// Parses text whose top level must be an object; nullopt otherwise.
std::optional<Json> parseObject(std::string_view text);

// Strict field access for decoding records. Every failure throws DecodeError
// naming the key, and the caller drops the whole record.
//  - required: key missing or null -> error; wrong type -> error.
//  - optional: key missing or null -> nullopt; wrong type -> error.
// Integers are range-checked for the target type: int32 pids, exact uint64
// (no negative, no fraction), a negative into an unsigned field fails.
// Doubles accept any JSON number. Bools accept only true/false.
class ObjectReader {
  public:
    // Throws DecodeError when value is not an object.
    explicit ObjectReader(const Json& value);

    template <typename T> T required(std::string_view key) const;
    template <typename T> std::optional<T> optional(std::string_view key) const;

    bool has(std::string_view key) const;        // present and not null
    const Json* raw(std::string_view key) const; // nullptr when missing or null
    const Json& object() const { return *value_; }

  private:
    const Json* value_;
};

// Conversion of one JSON value to T with the rules above; throws DecodeError.
// Supported T: bool, std::string, double, float, every integer type,
// Timestamp (strict ISO 8601 text), std::vector<T> of supported T, and Json.
template <typename T> T as(const Json& value, std::string_view what);

} // namespace json
} // namespace havlorn

#include "HavlornLogic/foundation/JsonDecode.inl"
