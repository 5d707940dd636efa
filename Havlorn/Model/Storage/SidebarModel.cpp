/*
 * Builds the sidebar top to bottom in display order: the overview, the safety levels, the
 * categories, the optional apps group and the history. The item figures are summed first in a
 * single pass, into arrays indexed by enum value, and the rows then read from those arrays.
 * Selectable rows go through one helper that keeps the badge and the spoken text in step for
 * sizes, while counts are set on the badge afterwards.
 */
#include "Havlorn/Model/Storage/SidebarModel.h"

#include "Havlorn/Model/Storage/StoragePalette.h"
#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/DiskSize.h"

#include <array>

namespace havlorn::SidebarModel {

namespace {

// The spoken text is copied before the title is moved from; swapping the two lines would leave it
// unspecified.
SidebarRow header(std::string title) {
    SidebarRow row;
    row.header = true;
    row.accessibleText = title;
    row.title = std::move(title);
    return row;
}

SidebarRow row(std::string title, std::string symbol, ColorRole tint, StorageSection section,
               std::optional<std::uint64_t> sized) {
    // The values are positional and must follow the field order of SidebarRow. The parameter title
    // is moved from here, so the next line reads r.title.
    SidebarRow r{false, std::move(title), std::move(symbol), tint, section, std::nullopt, {}};
    r.accessibleText = r.title;
    if (sized) {
        r.badge = DiskSize::text(*sized);
        r.accessibleText += ", " + DiskSize::spoken(*sized);
    }
    return r;
}

// Both an unknown count and a count of 0 give no badge.
std::optional<std::string> countBadge(std::optional<std::size_t> count) {
    if (!count || *count < 1) return std::nullopt;
    return std::to_string(*count);
}

} // namespace

std::vector<SidebarRow> rows(const std::optional<DiskScanResult>& result,
                             const std::optional<SidebarApps>& apps) {
    // One pass over the items: sums per safety and per category.
    std::array<std::uint64_t, 3> safety{};
    // Kept beside the sums so that a level whose items add up to 0 bytes can be told from a level
    // without items. The three slots require DiskSafety values of 0 to 2; another level needs
    // larger arrays.
    std::array<std::size_t, 3> safetyCount{};
    std::array<std::uint64_t, allDiskCategories.size()> category{};
    if (result)
        for (const DiskItem& item : result->items) {
            safety[static_cast<std::size_t>(item.safety)] += item.uniqueBytes;
            ++safetyCount[static_cast<std::size_t>(item.safety)];
            category[static_cast<std::size_t>(item.category)] += item.uniqueBytes;
        }

    std::vector<SidebarRow> out;
    // Slot 0 belongs to the safety level whose enum value is 0, so reordering DiskSafety would
    // change this figure. With a scan the badge appears even for 0 bytes; without one there is
    // none.
    out.push_back(row("Overview", "chart.pie", ColorRole::accent, StorageSection::overview(),
                      result ? std::optional(safety[0]) : std::nullopt));

    out.push_back(header("Leftovers"));
    const std::array<std::pair<DiskSafety, const char*>, 3> levels = {
        {{DiskSafety::safe, "checkmark.seal"},
         {DiskSafety::review, "eye"},
         {DiskSafety::reportOnly, "doc.text.magnifyingglass"}}};
    for (const auto& [level, symbol] : levels) {
        const auto i = static_cast<std::size_t>(level);
        // The test is on the item count: two items of 0 bytes still give the level a badge, while
        // categories below test the bytes and would show none.
        out.push_back(row(std::string(title(level)), symbol, StoragePalette::color(level),
                          StorageSection::of(level),
                          safetyCount[i] > 0 ? std::optional(safety[i]) : std::nullopt));
    }

    out.push_back(header("Categories"));
    for (const DiskCategory c : allDiskCategories) {
        const auto i = static_cast<std::size_t>(c);
        if (c == DiskCategory::notScanned) {
            SidebarRow r = row(std::string(title(c)), StoragePalette::symbolName(c), StoragePalette::color(c),
                               StorageSection::of(c), std::nullopt);
            // This badge counts places left out of the scan, which have no size here, so it is set
            // directly and not through the sized argument.
            if (result) r.badge = countBadge(result->notScanned.size());
            out.push_back(std::move(r));
        } else {
            out.push_back(row(std::string(title(c)), StoragePalette::symbolName(c), StoragePalette::color(c),
                              StorageSection::of(c),
                              result && category[i] > 0 ? std::optional(category[i]) : std::nullopt));
        }
    }

    if (apps) {
        out.push_back(header("Apps"));
        SidebarRow listed =
            row("Apps", "square.grid.2x2", ColorRole::accent, StorageSection::apps(), std::nullopt);
        listed.badge = countBadge(apps->uninstallable);
        out.push_back(std::move(listed));
        SidebarRow orphans =
            row("Orphaned app files", "questionmark.app.dashed", StoragePalette::color(DiskSafety::review),
                StorageSection::orphans(), std::nullopt);
        // Needs both a measured size and at least one group, so a finished search without orphans
        // shows no badge.
        if (apps->orphanBytes && apps->orphanGroups > 0) orphans.badge = DiskSize::text(*apps->orphanBytes);
        out.push_back(std::move(orphans));
    }

    out.push_back(row("History", "clock.arrow.circlepath", ColorRole::secondary, StorageSection::history(),
                      std::nullopt));
    return out;
}

} // namespace havlorn::SidebarModel
