// In-memory user defaults for the vitals tests: one typed value per key, so a
// value of another type reads as absent, as the real store reports it.
#pragma once

#include "HavlornCore/settings/PinStore.h"

#include <map>
#include <string>
#include <variant>

namespace havlorn::test {

// Gives data its own type in the variant. As a plain std::string it would be the same alternative
// as text, and std::get_if does not compile for a type listed twice.
struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

class FakeDefaults : public UserDefaults {
  public:
    using Value = std::variant<bool, double, std::int64_t, Blob, std::string, std::vector<std::string>>;
    // Public, so a test can seed or inspect it directly. The transparent std::less<> lets find
    // take a string_view without building a string.
    std::map<std::string, Value, std::less<>> values;

    // Matches the stored type exactly and converts nothing: an integer 1 read as a double gives
    // nullopt, just like a missing key.
    template <typename T> std::optional<T> get(std::string_view key) const {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (auto v = std::get_if<T>(&it->second)) return *v;
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> stringList(std::string_view key) const override {
        return get<std::vector<std::string>>(key);
    }
    void setStringList(std::string_view key, const std::vector<std::string>& value) override {
        values[std::string(key)] = value;
    }
    std::optional<bool> boolValue(std::string_view key) const override { return get<bool>(key); }
    std::optional<double> doubleValue(std::string_view key) const override { return get<double>(key); }
    std::optional<std::int64_t> intValue(std::string_view key) const override {
        return get<std::int64_t>(key);
    }
    // Unwraps the Blob; a key that holds a plain string reads as absent here.
    std::optional<std::string> dataValue(std::string_view key) const override {
        auto b = get<Blob>(key);
        return b ? std::optional<std::string>(b->bytes) : std::nullopt;
    }
    // Each setter replaces the whole value, so a key that held a double no longer answers
    // doubleValue after this.
    void setBool(std::string_view key, bool value) override { values[std::string(key)] = value; }
    void setDouble(std::string_view key, double value) override { values[std::string(key)] = value; }
    void setInt(std::string_view key, std::int64_t value) override { values[std::string(key)] = value; }
    void setData(std::string_view key, const std::string& bytes) override {
        values[std::string(key)] = Blob{bytes};
    }
};

} // namespace havlorn::test
