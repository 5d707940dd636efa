// CLIOutput: the command-line tool's JSON documents and their one encoder.
// Rules common to every document: one object whose `schema` member is
// schemaVersion; keys are the field names as written; an absent optional is
// left out (never null); numbers are integers (durations whole seconds, sizes
// bytes); no dates as values; slashes are written plainly; arrays keep the
// builder's order and object members are sorted by key at every level.
// Decoding accepts a missing or null optional, fails on a missing required
// key or a wrong type, ignores other keys and does not examine `schema`.
// Documents: CLIOutputLs.h, CLIOutputGhosts.h, CLIOutputDisk.h, CLIOutputApps.h. Only the tool calls them.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::CLIOutput {

inline constexpr std::int64_t schemaVersion = 1;

// Pretty printed, sorted keys, unescaped slashes; no trailing newline.
// Throws HavlornError (ErrorCode::Encoding) for what JSON cannot hold.
std::string encode(const Json& document);

template <typename Document>
requires requires(const Document& d) { d.toJson(); }
std::string encode(const Document& document) { return encode(document.toJson()); }

// The `schema` member must be there (any value); throws DecodeError.
void requireSchema(const json::ObjectReader& reader);

// Nested records of the documents: T has toJson() and a static fromJson().
template <typename T> Json toJsonArray(const std::vector<T>& list) {
    Json out = Json::array();
    for (const auto& value : list)
        out.push_back(value.toJson());
    return out;
}

// Throws DecodeError when the key is missing or a value does not decode.
template <typename T> T requiredObject(const json::ObjectReader& r, std::string_view key) {
    const Json* value = r.raw(key);
    if (!value) throw DecodeError(std::string(key) + ": missing");
    return T::fromJson(*value);
}

template <typename T> std::vector<T> requiredObjects(const json::ObjectReader& r, std::string_view key) {
    const Json* list = r.raw(key);
    if (!list) throw DecodeError(std::string(key) + ": missing");
    if (!list->is_array()) throw DecodeError(std::string(key) + ": not an array");
    std::vector<T> out;
    out.reserve(list->size());
    for (const auto& value : *list)
        out.push_back(T::fromJson(value));
    return out;
}

} // namespace havlorn::CLIOutput
