/*
 * Keeps the pinned names as a set over a stored string list, reading the store again on each call;
 * a missing list counts as no pins.
 */
#include "HavlornCore/settings/PinStore.h"

namespace havlorn {

std::set<std::string> PinStore::pinned() const {
    auto list = defaults_->stringList(key);
    if (!list) return {};
    return {list->begin(), list->end()};
}

bool PinStore::isPinned(std::string_view name) const { return pinned().contains(std::string(name)); }

void PinStore::toggle(const std::string& name) {
    std::set<std::string> names = pinned();
    // erase returns 0 for an absent name, which is then added.
    if (!names.erase(name)) names.insert(name);
    defaults_->setStringList(key, std::vector<std::string>(names.begin(), names.end()));
}

} // namespace havlorn
