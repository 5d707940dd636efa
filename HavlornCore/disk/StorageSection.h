// Where the storage workspace's sidebar points: one safety level, one
// category, the overview, the apps, the orphans or the history. The
// storage state keeps the selection and the views read it, so it lives
// beside DiskSafety rather than in either of them.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/disk/DiskItem.h"

#include <optional>
#include <string>

namespace havlorn {

struct StorageSection {
    enum class Kind { safety, category, overview, apps, orphans, history };

    Kind kind = Kind::overview;
    // Set for safety and category only.
    std::optional<DiskSafety> safety;
    std::optional<DiskCategory> category;

    static StorageSection of(DiskSafety s) { return {Kind::safety, s, std::nullopt}; }
    static StorageSection of(DiskCategory c) { return {Kind::category, std::nullopt, c}; }
    static StorageSection overview() { return {}; }
    static StorageSection apps() { return {Kind::apps, std::nullopt, std::nullopt}; }
    static StorageSection orphans() { return {Kind::orphans, std::nullopt, std::nullopt}; }
    static StorageSection history() { return {Kind::history, std::nullopt, std::nullopt}; }

    bool operator==(const StorageSection&) const = default;
};

// "overview", "apps", "safety:safe", "category:docker", …
std::string toString(const StorageSection& section);

} // namespace havlorn
