// How the views present a scan: stale node_modules folders gathered into one
// row of the recommendations list, the safe and review figures with the items
// ticked for the user by default, and the menu bar's whole-gigabyte figure.
// Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornCore/disk/DiskRules.h"
#include "HavlornCore/disk/DiskScanResult.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace havlorn {

struct DiskItemGroup {
    std::string id;
    std::string title;
    std::vector<DiskItem> items;

    std::uint64_t uniqueBytes() const;
    bool operator==(const DiskItemGroup&) const = default;
};

// One row of the recommendations list: an item or a group of items.
struct DiskListRow {
    std::variant<DiskItem, DiskItemGroup> value;

    const std::string& id() const;
    bool operator==(const DiskListRow&) const = default;
};

namespace DiskGrouping {

// Rules whose items are gathered into one row.
inline constexpr std::array<std::string_view, 1> groupedRules = {"node-modules-stale"};

// The group row stands where the first item of its rule stood; a rule with a
// single item keeps an item row.
std::vector<DiskListRow> rows(const std::vector<DiskItem>& items, std::int64_t staleDays);

} // namespace DiskGrouping

namespace DiskMenuBarFigure {

// Whole gigabytes of 10^9 bytes, halves away from zero, never below 1: "13 GB".
std::string gigabytes(std::uint64_t bytes);
// The figure when the menu bar should show one: safe bytes above 0 and at
// least the threshold, no ghosts, and the setting on.
std::optional<std::string> text(std::uint64_t safeBytes, const DiskRules& rules, std::int64_t ghostCount);

} // namespace DiskMenuBarFigure

// The result's safe items; the review items followed by the report-only ones
// (each as itemsOf orders them); their uniqueBytes totals.
std::vector<DiskItem> safeItems(const DiskScanResult& result);
std::vector<DiskItem> reviewItems(const DiskScanResult& result);
std::uint64_t safeTotal(const DiskScanResult& result);
std::uint64_t reviewTotal(const DiskScanResult& result);
// In stored order: safe, with an action, not blocked, not agent history.
std::vector<DiskItem> preTickable(const DiskScanResult& result);

} // namespace havlorn
