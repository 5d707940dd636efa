/*
 * Turns a scan result into the sections of the recommendations list. A selected section first
 * becomes a filter through forSection. The filter decides which safety levels are walked, and each
 * level collects its passing items into one group, whose byte sum and rows are derived from
 * exactly those items. If no group ends up with an item, a message is chosen to explain why.
 */
#include "Havlorn/Model/Storage/Recommendations.h"

#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

// A section whose kind and payload disagree gives no filter instead of a default one. The
// notScanned category gives none either.
std::optional<RecommendationFilter> RecommendationFilter::forSection(const StorageSection& section) {
    switch (section.kind) {
    case StorageSection::Kind::safety:
        if (section.safety) return of(*section.safety);
        return std::nullopt;
    case StorageSection::Kind::category:
        if (section.category && *section.category != DiskCategory::notScanned) return of(*section.category);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::string RecommendationGroup::title() const { return std::string(havlorn::title(safety)); }

std::string RecommendationGroup::figures() const {
    const std::size_t n = items.size();
    return "about " + DiskSize::text(bytes) + " \u00b7 " + text::counted(std::int64_t(n), "item");
}

Recommendations Recommendations::of(const DiskScanResult& result, const RecommendationFilter& filter,
                                    const std::string& search,
                                    const std::function<bool(const DiskItem&)>& matches,
                                    std::int64_t staleDays) {
    Recommendations out;
    const auto levels =
        filter.kind == RecommendationFilter::Kind::safety
            ? std::vector<DiskSafety>{filter.safety}
            : std::vector<DiskSafety>{DiskSafety::safe, DiskSafety::review, DiskSafety::reportOnly};
    bool anyItem = false;
    for (const DiskSafety level : levels) {
        RecommendationGroup group;
        group.safety = level;
        for (DiskItem& item : result.itemsOf(level)) {
            if (filter.kind == RecommendationFilter::Kind::category && item.category != filter.category)
                continue;
            // An empty function counts as no search, so every item passes.
            if (matches && !matches(item)) continue;
            group.bytes += item.uniqueBytes;
            group.items.push_back(std::move(item));
        }
        // A filter on one safety level keeps its group even when empty, so groups can be non-empty
        // while emptyText is set. Other filters drop empty levels.
        if (group.items.empty() && filter.kind != RecommendationFilter::Kind::safety) continue;
        anyItem = anyItem || !group.items.empty();
        group.rows = DiskGrouping::rows(group.items, staleDays);
        out.groups.push_back(std::move(group));
    }
    // The search text wins over the other reasons. The "safe yet" message needs the safe filter
    // and a scan that found items of some other kind or that the matcher turned away.
    if (!anyItem) {
        if (!search.empty())
            out.emptyText = "Nothing matches \u201c" + search + "\u201d.";
        else if (filter == RecommendationFilter::of(DiskSafety::safe) && !result.items.empty())
            out.emptyText = nothingSafeYet;
        else
            out.emptyText = nothingHere;
    }
    return out;
}

} // namespace havlorn
