/*
 * Shapes scan items for display: list rows with some rules gathered into groups, lists and totals
 * by safety, and a short gigabyte figure. The functions work on copies and leave the scan result
 * unchanged. Report-only items are counted with the review ones in both the list and the total, so
 * the two agree.
 */
#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace havlorn {

std::uint64_t DiskItemGroup::uniqueBytes() const {
    std::uint64_t total = 0;
    for (const DiskItem& item : items)
        total += item.uniqueBytes;
    return total;
}

// Both alternatives have an id member. The lambda's explicit reference return type avoids
// returning a copy, and the reference lasts only as long as the row's value.
const std::string& DiskListRow::id() const {
    return std::visit([](const auto& v) -> const std::string& { return v.id; }, value);
}

namespace DiskGrouping {

std::vector<DiskListRow> rows(const std::vector<DiskItem>& items, std::int64_t staleDays) {
    const auto grouped = [](const std::string& rule) {
        return std::find(groupedRules.begin(), groupedRules.end(), rule) != groupedRules.end();
    };
    // A first pass gathers the items, since the group's title and the choice between group and
    // single row need the full count before the first item is placed.
    std::map<std::string, std::vector<DiskItem>> gathered;
    for (const DiskItem& item : items)
        if (grouped(item.ruleID)) gathered[item.ruleID].push_back(item);

    std::vector<DiskListRow> out;
    std::set<std::string> shown;
    for (const DiskItem& item : items) {
        const auto it = gathered.find(item.ruleID);
        // Covers both items of ungrouped rules, which are never gathered, and a rule that gathered
        // just one item.
        if (it == gathered.end() || it->second.size() < 2) {
            out.push_back({item});
            continue;
        }
        // The insert succeeds for the first item of a rule only; later ones are already inside the
        // group's row. Items A, N1, B, N2 thus give A, the group of N1 and N2, then B.
        if (!shown.insert(item.ruleID).second) continue;
        DiskItemGroup group;
        // The safety in the id is that of the first item met, so items of one rule share a single
        // group even if their safety differs.
        group.id = "group:" + item.ruleID + ":" + std::string(toString(item.safety));
        group.title = "node_modules in " + text::counted(std::int64_t(it->second.size()), "project") + " untouched for " +
                      text::counted(staleDays, "day");
        group.items = it->second;
        out.push_back({std::move(group)});
    }
    return out;
}

} // namespace DiskGrouping

namespace DiskMenuBarFigure {

std::string gigabytes(std::uint64_t bytes) {
    // 12,500,000,000 bytes round to 13, while 300,000,000 round to 0 and are raised to 1 below.
    const double n = std::round(static_cast<double>(bytes) / 1e9); // halves away from zero
    const auto whole = std::max<std::uint64_t>(static_cast<std::uint64_t>(n), 1);
    return std::to_string(whole) + " GB";
}

std::optional<std::string> text(std::uint64_t safeBytes, const DiskRules& rules, std::int64_t ghostCount) {
    // Any ghost hides the figure, whatever its size. The test for 0 is needed even with a
    // threshold of 0, as gigabytes would show "1 GB" for nothing.
    if (safeBytes == 0 || ghostCount != 0 || !rules.showInMenuBar || safeBytes < rules.menuBarThreshold)
        return std::nullopt;
    return gigabytes(safeBytes);
}

} // namespace DiskMenuBarFigure

std::vector<DiskItem> safeItems(const DiskScanResult& result) { return result.itemsOf(DiskSafety::safe); }

std::vector<DiskItem> reviewItems(const DiskScanResult& result) {
    std::vector<DiskItem> out = result.itemsOf(DiskSafety::review);
    // itemsOf returns a list of its own, so its items can be moved out without touching the
    // result.
    for (DiskItem& item : result.itemsOf(DiskSafety::reportOnly))
        out.push_back(std::move(item));
    return out;
}

std::uint64_t safeTotal(const DiskScanResult& result) { return result.total(DiskSafety::safe); }

std::uint64_t reviewTotal(const DiskScanResult& result) {
    return result.total(DiskSafety::review) + result.total(DiskSafety::reportOnly);
}

std::vector<DiskItem> preTickable(const DiskScanResult& result) {
    std::vector<DiskItem> out;
    std::copy_if(result.items.begin(), result.items.end(), std::back_inserter(out),
                 [](const DiskItem& item) { return item.isPreTickable(); });
    return out;
}

} // namespace havlorn
