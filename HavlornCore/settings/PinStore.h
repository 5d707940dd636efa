// PinStore: which applications the user pinned in the per-application tables,
// kept as a sorted text list under "apps.pinned" in a small string-list
// defaults store (StringListDefaults: the application passes its settings
// store, tests a fake). Called by the views on the GUI thread.
// Thread-safe: as safe as the defaults store it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// The user-defaults seam: a text list per key.
class StringListDefaults {
  public:
    virtual ~StringListDefaults() = default;
    // nullopt when the key is missing or holds something other than a text list.
    virtual std::optional<std::vector<std::string>> stringList(std::string_view key) const = 0;
    virtual void setStringList(std::string_view key, const std::vector<std::string>& value) = 0;
};

// The full user-defaults seam: typed values per key, for the vitals and alert
// settings ("alerts.*", "monitor.today", "history.keepDays"). Each getter
// gives nullopt when the key is missing or holds another type; in a text
// store (QSettings' INI file) that means text that does not parse as the type.
class UserDefaults : public StringListDefaults {
  public:
    virtual std::optional<bool> boolValue(std::string_view key) const = 0;
    virtual std::optional<double> doubleValue(std::string_view key) const = 0;
    virtual std::optional<std::int64_t> intValue(std::string_view key) const = 0;
    // Raw bytes (a JSON document, for instance).
    virtual std::optional<std::string> dataValue(std::string_view key) const = 0;
    virtual void setBool(std::string_view key, bool value) = 0;
    virtual void setDouble(std::string_view key, double value) = 0;
    virtual void setInt(std::string_view key, std::int64_t value) = 0;
    virtual void setData(std::string_view key, const std::string& bytes) = 0;
};

class PinStore {
  public:
    static constexpr std::string_view key = "apps.pinned";

    explicit PinStore(StringListDefaults& defaults) : defaults_(&defaults) {}

    std::set<std::string> pinned() const;
    bool isPinned(std::string_view name) const;
    // Adds or removes the name and writes the whole set back, sorted.
    void toggle(const std::string& name);

  private:
    StringListDefaults* defaults_;
};

} // namespace havlorn
