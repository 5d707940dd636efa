// PinStore: which applications the user pinned in the per-application tables,
// kept as a sorted text list under "apps.pinned" in a small string-list
// defaults store (StringListDefaults: the application passes its settings
// store, tests a fake). Called by the views on the GUI thread.
// Thread-safe: as safe as the defaults store it is given.
#pragma once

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
