// Decoding helpers shared by the disk values: enumerations stored as their
// case names (an unknown text fails), dates as the JSON store writes them
// (seconds since 2001), and arrays that must be present.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/settings/JSONStore.h"
#include "HavlornLogic/foundation/Json.h"

#include <optional>
#include <string>
#include <string_view>

namespace havlorn::diskjson {

// The error names both the key and the text that was not recognised. Callers pass the matching
// text-to-value function, so this helper needs no knowledge of the tables.
template <typename Enum>
Enum requiredEnum(const json::ObjectReader& r, std::string_view key,
                  std::optional<Enum> (*fromString)(std::string_view)) {
    const auto text = r.required<std::string>(key);
    auto value = fromString(text);
    if (!value) throw DecodeError(std::string(key) + ": unknown value \"" + text + "\"");
    return *value;
}

// Only absence gives nullopt. Text that is present but unknown still throws through requiredEnum,
// so bad data is not mistaken for no data.
template <typename Enum>
std::optional<Enum> optionalEnum(const json::ObjectReader& r, std::string_view key,
                                 std::optional<Enum> (*fromString)(std::string_view)) {
    if (!r.has(key)) return std::nullopt;
    return requiredEnum(r, key, fromString);
}

inline Timestamp requiredDate(const json::ObjectReader& r, std::string_view key) {
    const Json* v = r.raw(key);
    if (!v) throw DecodeError(std::string(key) + ": required key is missing or null");
    return JSONStore::decodeDate(*v, key);
}

// Differs from requiredDate only when there is no value; one that is present goes through the same
// decoding.
inline std::optional<Timestamp> optionalDate(const json::ObjectReader& r, std::string_view key) {
    const Json* v = r.raw(key);
    if (!v) return std::nullopt;
    return JSONStore::decodeDate(*v, key);
}

// Returns a reference, not a copy, so the JSON behind the reader must outlive its use, including a
// loop over the result.
inline const Json& requiredArray(const json::ObjectReader& r, std::string_view key) {
    const Json* v = r.raw(key);
    if (!v) throw DecodeError(std::string(key) + ": required key is missing or null");
    if (!v->is_array()) throw DecodeError(std::string(key) + ": expected an array");
    return *v;
}

// Checks presence only and passes the value on whatever its type; cleanActionFromJson then wraps
// it in its own ObjectReader.
inline const Json& requiredObject(const json::ObjectReader& r, std::string_view key) {
    const Json* v = r.raw(key);
    if (!v) throw DecodeError(std::string(key) + ": required key is missing or null");
    return *v;
}

} // namespace havlorn::diskjson
