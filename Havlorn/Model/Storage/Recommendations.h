// What the recommendations list shows for one filter and the search: the
// items split into sections by safety level (in the scan result's order),
// each section's rows with grouped rules gathered, its header figures, and
// the message shown when no section has an item.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/StorageSection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct RecommendationFilter {
    enum class Kind { safety, category, all };
    Kind kind = Kind::all;
    DiskSafety safety = DiskSafety::safe;
    DiskCategory category = DiskCategory::safeToClear;

    static RecommendationFilter of(DiskSafety s) { return {Kind::safety, s, DiskCategory::safeToClear}; }
    static RecommendationFilter of(DiskCategory c) { return {Kind::category, DiskSafety::safe, c}; }
    static RecommendationFilter all() { return {}; }
    // The list's filter for a section that shows one; none for the others.
    static std::optional<RecommendationFilter> forSection(const StorageSection& section);
    bool operator==(const RecommendationFilter&) const = default;
};

struct RecommendationGroup {
    DiskSafety safety = DiskSafety::safe;
    std::vector<DiskItem> items;
    std::vector<DiskListRow> rows;
    std::uint64_t bytes = 0;

    std::string title() const;
    // "about 4.2 GB · 3 items"
    std::string figures() const;
    bool operator==(const RecommendationGroup&) const = default;
};

struct Recommendations {
    std::vector<RecommendationGroup> groups;
    // Set when no group has an item.
    std::optional<std::string> emptyText;
    bool operator==(const Recommendations&) const = default;

    // `matches` is the storage state's search test; `search` the raw text.
    static Recommendations of(const DiskScanResult& result, const RecommendationFilter& filter,
                              const std::string& search, const std::function<bool(const DiskItem&)>& matches,
                              std::int64_t staleDays);

    static constexpr const char* nothingHere = "Nothing here.";
    static constexpr const char* nothingSafeYet =
        "Nothing is marked safe yet. Rules become safe once they're verified on Linux.";
};

} // namespace havlorn
